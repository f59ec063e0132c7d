// Shows the site management window, the profile editor, the options dialog,
// the manual connection, the about and welcome windows and the local browser
// under the current platform and saves a picture of each into the folder
// given, to look at them as a user would (run under Xvfb). "--dark" first
// shows them in a dark palette; QT_SCALE_FACTOR=2 shows them at scale 2.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "profiles/manual_connect.h"
#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "profiles/site_manager.h"
#include "app/vantrel_main.h"
#include "transfers/drop_location.h"
#include "ui/about_window.h"
#include "ui/help_pages.h"
#include "ui/help_window.h"
#include "ui/local_browser.h"
#include "ui/welcome_window.h"

using namespace vantrel;

namespace {

// Takes the picture from the screen and not from the widget, so that the title bar and borders are
// in it. Whatever covers the window is in it too, which is why main() hides each window before it
// shoots the next.
void shoot(QWidget& w, const QString& path) {
  w.show();
  w.raise();
  w.activateWindow();
  // The window manager maps, places and frames the window in its own time.
  QElapsedTimer waited;
  // Events are handled all through the 600 ms, at most about 20 ms a pass; merely sleeping would
  // leave the window unpainted.
  waited.start();
  while (waited.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QScreen* screen = w.screen();
  const QRect frame = w.frameGeometry();
  screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
}

}  // namespace

void darkPalette() {
  // Fusion draws its controls from the palette, where a platform's own style may keep its own
  // colours.
  QApplication::setStyle(QStringLiteral("Fusion"));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(55, 55, 60));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  dark.setColor(QPalette::Link, QColor(110, 170, 255));
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  QApplication::setPalette(dark);
}

int main(int argc, char** argv) {
  // Declared before the application and the windows, so the folder is deleted only after they have
  // gone. The settings, key and autostart paths below lie in it, away from the user's own.
  QTemporaryDir dir;
  qputenv("VANTREL_HOME", dir.filePath("home").toLocal8Bit());
  // QApplication takes Qt's own options, such as -platform, out of argc and argv, so the checks
  // below see what is left.
  QApplication app(argc, argv);
  if (argc > 1 && QString::fromLocal8Bit(argv[1]) == "--dark") {
    darkPalette();
    // Shifts the arguments so that the rest is read as if "--dark" were not there: after "--dark
    // shots", argv[1] is "shots". It therefore has to come first.
    --argc;
    ++argv;
  }
  // "--run NAME": one window alone, for walking through it with xdotool;
  // prints how it ended and where the keyboard was on the way.
  if (argc > 2 && QString::fromLocal8Bit(argv[1]) == "--run") {
    const QString name = QString::fromLocal8Bit(argv[2]);
    QObject::connect(&app, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
      // The object name is printed, so a control without one gives an empty name. now is null when
      // the focus leaves the program. The flush lets a script reading through a pipe see each
      // change at once.
      if (now) std::printf("focus %s\n", qPrintable(now->objectName()));
      std::fflush(stdout);
    });
    const WindowStateFile state(dir.filePath("vantrel"), SecretBox(dir.filePath("key")));
    std::unique_ptr<QDialog> dialog;
    if (name == "manual") dialog = std::make_unique<TfrmManualConnect>(state);
    if (name == "about") dialog = std::make_unique<TfrmAbout>();
    if (name == "welcome") dialog = std::make_unique<TfrmWelcome>(true);
    if (name == "browser") {
      auto* browser = new TfrmBrowser(true, state);
      // Nothing here owns the browser, so it deletes itself when closed. Closing the last window
      // also ends exec(), and no result line is printed for it.
      browser->setAttribute(Qt::WA_DeleteOnClose);
      browser->show();
      return app.exec();
    }
    // A name that is not known ends with status 2, before any window is shown.
    if (!dialog) return 2;
    const int result = dialog->exec();
    std::printf("result %d\n", result);
    // The dialog still exists after exec(), so its fields can be read whether it was accepted or
    // cancelled.
    if (auto* m = dynamic_cast<TfrmManualConnect*>(dialog.get()))
      std::printf("host %s user %s\n", qPrintable(m->Profile().Host), qPrintable(m->Profile().User));
    if (auto* w = dynamic_cast<TfrmWelcome*>(dialog.get())) std::printf("stop %d\n", int(w->DontShowAgain()));
    return 0;
  }
  // The folder has to exist already, since saving a picture does not make one.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  ProfileStore store(dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key")));
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  select.move(200, 100);
  shoot(select, out + "/select.png");
  select.hide();
  TfrmNewSite editor(0, 3);
  // findChild() gives null for a name the window does not have, so a control renamed there has to
  // be renamed here as well.
  editor.findChild<QLineEdit*>("edtName")->setText("My server");
  editor.findChild<QLineEdit*>("edtHost")->setText("ftp.example.invalid");
  editor.move(100, 100);
  shoot(editor, out + "/editor.png");
  // Two steps forward from the first page, then the same window is shot again under another name.
  for (int i = 0; i < 2; ++i) editor.findChild<QPushButton*>("btnForward")->click();
  shoot(editor, out + "/editor-pictures.png");
  editor.hide();
  TfrmOptions options(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  options.move(100, 100);
  shoot(options, out + "/options.png");
  options.hide();
  const WindowStateFile state(dir.filePath("vantrel"), SecretBox(dir.filePath("key")));
  TfrmManualConnect manual(state);
  manual.findChild<QLineEdit*>("edtHost")->setText("ftp.example.invalid");
  shoot(manual, out + "/manual.png");
  manual.hide();
  TfrmAbout about;
  shoot(about, out + "/about.png");
  about.hide();
  TfrmWelcome welcome(true);
  shoot(welcome, out + "/welcome.png");
  welcome.hide();
  TfrmWelcome welcomeAgain(false);
  shoot(welcomeAgain, out + "/welcome-no-box.png");
  welcomeAgain.hide();
  TfrmBrowser browser(true, state);
  browser.move(60, 60);
  browser.ShowFolder(QDir::homePath());
  // Up to 30 passes of about 20 ms let the listing of the folder settle before shoot() begins its
  // own wait.
  for (int i = 0; i < 30; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  shoot(browser, out + "/browser.png");
  browser.hide();
  TfrmDropLocation drop;
  drop.setWindowTitle("My server");
  drop.cbxLocations->addItems({"/pub/incoming", "/home/me"});
  shoot(drop, out + "/drop-location.png");
  drop.hide();
  // The pages are put in place before the help window is asked to show one.
  InstallHelpPages(HelpFolder());
  TfrmHelp* help = TfrmHelp::Show(kMainHelpPage);
  shoot(*help, out + "/help.png");
  help->close();
  {
    // The block closes the file, and so writes it out, before the main window below is made.
    // NumSites has to agree with the SiteN entries, and each of these names the section holding
    // that site's settings: Site2=Second leads to [Second]. The third site differs in having
    // Desktop=0.
    QFile ini(dir.filePath("home/Vantrel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[History]\nSettingsDone=1\nStopWelcome=1\n[Status]\nMainMinimizeMessage=1\n[Main]\nNumSites=3\n"
              "Site1=First\nSite2=Second\nSite3=Third\n[First]\nHost=a.invalid\nDesktop=1\nImageIndex=2\n"
              "[Second]\nHost=b.invalid\nDesktop=1\nImageIndex=5\n[Third]\nHost=c.invalid\nDesktop=0\n");
  }
  TfrmVantrelMain bar;
  // Keeps the width the window chose for itself and sets only the height.
  bar.resize(bar.width(), 400);
  shoot(bar, out + "/bar.png");
  return 0;
}
