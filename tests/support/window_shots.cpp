// Shows the site management window, the profile editor, the options dialog,
// the manual connection, the about and welcome windows and the local browser
// under the current platform and saves a picture of each into the folder
// given, to look at them as a user would (run under Xvfb).
#include <QApplication>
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
#include "ui/about_window.h"
#include "ui/local_browser.h"
#include "ui/welcome_window.h"

using namespace vantrel;

namespace {

void shoot(QWidget& w, const QString& path) {
  w.show();
  w.raise();
  w.activateWindow();
  // The window manager maps, places and frames the window in its own time.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QScreen* screen = w.screen();
  const QRect frame = w.frameGeometry();
  screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // "--run NAME": one window alone, for walking through it with xdotool;
  // prints how it ended and where the keyboard was on the way.
  if (argc > 2 && QString::fromLocal8Bit(argv[1]) == "--run") {
    const QString name = QString::fromLocal8Bit(argv[2]);
    QObject::connect(&app, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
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
      browser->setAttribute(Qt::WA_DeleteOnClose);
      browser->show();
      return app.exec();
    }
    if (!dialog) return 2;
    const int result = dialog->exec();
    std::printf("result %d\n", result);
    if (auto* m = dynamic_cast<TfrmManualConnect*>(dialog.get()))
      std::printf("host %s user %s\n", qPrintable(m->Profile().Host), qPrintable(m->Profile().User));
    if (auto* w = dynamic_cast<TfrmWelcome*>(dialog.get())) std::printf("stop %d\n", int(w->DontShowAgain()));
    return 0;
  }
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  ProfileStore store(dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key")));
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  select.move(200, 100);
  shoot(select, out + "/select.png");
  select.hide();
  TfrmNewSite editor(0, 3);
  editor.findChild<QLineEdit*>("edtName")->setText("My server");
  editor.findChild<QLineEdit*>("edtHost")->setText("ftp.example.invalid");
  editor.move(100, 100);
  shoot(editor, out + "/editor.png");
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
  for (int i = 0; i < 30; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  shoot(browser, out + "/browser.png");
  return 0;
}
