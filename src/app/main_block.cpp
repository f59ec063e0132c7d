#include "app/main_block.h"

#include <QApplication>
#include <QTimer>

#include "app/ftp_url_launch.h"
#include "app/instance_guard.h"
#include "app/splash_form.h"
#include "app/vantrel_main.h"
#include "dragout/dragout_fs.h"
#include "ui/ui_services.h"

namespace vantrel {

bool MayStartInstance(InstanceMarker& marker) {
  if (!marker.exists()) return true;
  // Asked only when a recorded instance lives and its bar answers: a marker
  // left by a crash (or a session that ended hard) is no other instance.
  marker.forgetDead();
  if (marker.livingCount() == 0 || SendOpenUp().isEmpty()) {
    // What the dead one left: its drag-out mount now, before anything else
    // can list it; its Temp is emptied as the bar is created.
    DragOutFs::CleanStaleMounts(DragOutFs::DefaultBaseFolder());
    return true;
  }
  return UiServices::instance().confirm(
      nullptr, QStringLiteral("There seems to be another instance of vantrel open...\r\rYou might find it on the "
                              "Windows Taskbar tray.\rIf not - simply select to open another instance below...\rDo "
                              "you wish to open a new instance ?"));
}

int RunVantrel(const QStringList& urls) {
  InstanceMarker& marker = ProgramInstanceMarker();
  // A link opened while the program runs: the running bar opens it, and
  // no question is asked.
  if (!urls.isEmpty() && marker.exists() && HandUrlsToRunningBar(urls)) return 0;
  if (!MayStartInstance(marker)) return 0;
  marker.add();
  // The bar is a tool window and may wait hidden in the tray: the run ends
  // when the bar closes, not when a last window does.
  QApplication::setQuitOnLastWindowClosed(false);
  TSplashForm::ShowShared();

  TfrmVantrelMain bar(nullptr, urls);
  QObject::connect(&bar, &TfrmVantrelMain::closed, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  bar.show();

  // Smoke tests and the start-up benchmark start the real program and need
  // it to end by itself.
  if (const int ms = qEnvironmentVariableIntValue("VANTREL_EXIT_AFTER_MS"); ms > 0)
    QTimer::singleShot(ms, qApp, [] { QCoreApplication::exit(0); });
  const int result = QApplication::exec();
  TSplashForm::CloseShared();
  marker.release();
  return result;
}

}  // namespace vantrel
