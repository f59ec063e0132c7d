// Shows the site management window, the profile editor and the options
// dialog under the current platform and saves a picture of each into the
// folder given, to look at them as a user would (run under Xvfb).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "profiles/site_manager.h"

using namespace vantrel;

namespace {

void shoot(QWidget& w, const QString& path) {
  w.show();
  QApplication::processEvents();
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  QScreen* screen = w.screen();
  const QRect frame = w.frameGeometry();
  screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QTemporaryDir dir;
  ProfileStore store(dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key")));
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  select.move(200, 100);
  shoot(select, out + "/select.png");
  TfrmNewSite editor(0, 3);
  editor.findChild<QLineEdit*>("edtName")->setText("My server");
  editor.findChild<QLineEdit*>("edtHost")->setText("ftp.example.invalid");
  editor.move(100, 100);
  shoot(editor, out + "/editor.png");
  for (int i = 0; i < 2; ++i) editor.findChild<QPushButton*>("btnForward")->click();
  shoot(editor, out + "/editor-pictures.png");
  TfrmOptions options(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  options.move(100, 100);
  shoot(options, out + "/options.png");
  return 0;
}
