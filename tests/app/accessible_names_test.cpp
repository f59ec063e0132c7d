// Every window as a screen reader reads it: Qt serves AT-SPI from its
// accessibility tree, so a control that is focusable there without a name
// is one a screen reader announces as nothing. Each window is walked whole.
#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include "app/message_form.h"
#include "bar_fixture.h"
#include "platform/program_folder.h"
#include "profiles/autostart_entry.h"
#include "profiles/dialup_service.h"
#include "profiles/manual_connect.h"
#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "profiles/site_manager.h"
#include "transfers/drop_location.h"
#include "transfers/existing_file_dialog.h"
#include "ui/about_window.h"
#include "ui/help_pages.h"
#include "ui/help_window.h"
#include "ui/local_browser.h"
#include "ui/welcome_window.h"
#include "upgrade/upgrade_window.h"

namespace vantrel::testing {
namespace {

// The focusable controls of a window that have no accessible name, each as
// "objectName (role)".
QStringList unnamed(QWidget* window) {
  QStringList found;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || depth > 40) return;
    const QAccessible::State state = node->state();
    auto* widget = qobject_cast<QWidget*>(node->object());
    // Controls, not the rows and cells of a list (those are named by what
    // they hold).
    if (widget && state.focusable && !state.invisible && widget->isVisibleTo(window) &&
        node->text(QAccessible::Name).trimmed().isEmpty())
      found << QStringLiteral("%1 (%2)").arg(widget->objectName(), widget->metaObject()->className());
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(window), 0);
  return found;
}

class AccessibleNames : public BarTest {
 protected:
  void check(QWidget* window) {
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(unnamed(window).join(", ").toStdString(), "") << window->objectName().toStdString();
    window->hide();
  }
};

TEST_F(AccessibleNames, EveryFocusableControlOfEveryWindowHasAName) {
  seed(afterFirstRun(profiles("DA")));
  auto dialUp = CreateUnavailableDialUpService();
  QTemporaryDir autostart;
  ProfileStore store(mainIniPath());
  TfrmVantrelMain bar;
  check(&bar);
  TfrmOptions options(store, *dialUp, AutostartEntry(autostart.path()));
  check(&options);
  TfrmSelect manager(store, *dialUp, AutostartEntry(autostart.path()));
  check(&manager);
  for (int kind : {0, 1}) {
    TfrmNewSite editor(kind, 0);
    check(&editor);
  }
  TfrmManualConnect manual;
  check(&manual);
  TfrmAbout about;
  check(&about);
  TfrmWelcome welcome(true);
  check(&welcome);
  TfrmDropLocation drop;
  check(&drop);
  TfrmExistingFile existing(nullptr, {"a.txt", "/home/me", false, 12, 34});
  check(&existing);
  TfrmMessage message;
  check(&message);
  TfrmUpgradeInfo upgrade(nullptr, home + "/Harlune");
  check(&upgrade);
  TfrmBrowser browser(false, WindowStateFile(home + "/state"));
  check(&browser);
  InstallHelpPages(HelpFolder());
  TfrmHelp* help = TfrmHelp::Show(kMainHelpPage);
  check(help);
  help->close();
}

}  // namespace
}  // namespace vantrel::testing
