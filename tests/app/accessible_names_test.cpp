// Every window as a screen reader reads it: Qt serves AT-SPI from its
// accessibility tree, so a control that is focusable there without a name
// is one a screen reader announces as nothing. Each window is walked whole.
#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>
#include <cmath>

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
#include "ui/link_label.h"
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

namespace vantrel::testing {
namespace {

// In a dark palette the windows with fills of their own keep their text
// readable: light text on the pale fills was not.
TEST(DarkPalette, TextOnTheProgramsOwnFillsStaysReadable) {
  const QPalette before = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(55, 55, 60));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Link, QColor(110, 170, 255));
  QApplication::setPalette(dark);
  // The contrast ratio of WCAG: 1 (none) to 21 (black on white).
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  auto contrast = [&](const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  {
    TfrmDropLocation drop;
    EXPECT_GT(contrast(drop.palette().color(QPalette::WindowText), drop.palette().color(QPalette::Window)), 4.5);
    TfrmWelcome welcome(true);
    welcome.show();
    for (auto* link : welcome.findChildren<LinkLabel*>())
      EXPECT_GT(contrast(link->palette().color(QPalette::WindowText), welcome.palette().color(QPalette::Window)), 3.0)
          << link->objectName().toStdString();
    TfrmHelp* help = TfrmHelp::Show(kMainHelpPage);
    auto* page = help->findChild<QTextBrowser*>("tbHelp");
    // The pages' own colours are for a light page.
    EXPECT_GT(page->palette().color(QPalette::Base).lightness(), 200);
    EXPECT_GT(contrast(page->palette().color(QPalette::Text), page->palette().color(QPalette::Base)), 4.5);
    help->close();
  }
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace vantrel::testing
