/*
 * Shows a site's transfer queue on the bar while its window may be out of sight. WatchSiteQueue
 * ties the queue's signals to the bar: running and progress changes redraw a thin progress mark on
 * the site's button, and the end of a long run raises a notification. Buttons are looked up by
 * number at each update and never stored, since the bar can replace them at a rebuild.
 */
#include "app/bar_queue_marks.h"

#include <QPointer>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QToolButton>

#include "app/vantrel_main.h"
#include "site/site_window.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"
#include "ui/desktop_notifier.h"
#include "ui/tray_balloon.h"

namespace vantrel {

namespace {

// The object name is how ShowMark finds an existing mark again, which keeps it to one per button.
const char kMarkName[] = "pbQueueMark";

// Null when the site has no button on the bar; ShowMark then draws nothing.
QToolButton* ButtonOf(TfrmVantrelMain& bar, int number) {
  for (QToolButton* b : bar.Buttons())
    if (b && b->property("tag").toInt() == number) return b;
  return nullptr;
}

// The mark: a thin bar along the button's foot, made when first needed
// (the bar rebuilds its buttons when the sites change).
void ShowMark(TfrmVantrelMain& bar, int number, const TransferQueue& queue) {
  QToolButton* button = ButtonOf(bar, number);
  if (!button) return;
  auto* mark = button->findChild<QProgressBar*>(QLatin1String(kMarkName));
  if (!queue.Running()) {
    if (mark) mark->hide();
    return;
  }
  if (!mark) {
    mark = new QProgressBar(button);
    mark->setObjectName(QLatin1String(kMarkName));
    mark->setTextVisible(false);
    mark->setRange(0, 1000);
    // Clicks on the strip must still reach the button beneath it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  mark->setGeometry(2, button->height() - 6, button->width() - 4, 4);
  // Failed and stopped files count as dealt with: of 10 files, 3 done, 1 failed and 1 stopped give
  // 1000 * 5 / 10 = 500, half the bar. The tooltip counts only the 3 done.
  const QueueTotals t = queue.Totals();
  // Files, not bytes: the sizes of a folder still being listed are not known.
  mark->setValue(t.Files > 0 ? int(1000LL * (t.FilesDone + t.Failed + t.Stopped) / t.Files) : 0);
  mark->setToolTip(QStringLiteral("%1 of %2 files").arg(t.FilesDone).arg(t.Files));
  mark->show();
  mark->raise();
}

// The desktop's notification service where one answers, whose action
// brings the site window back; else the window's tray icon, where the
// desktop has a tray.
void Notify(TfrmBrowsSite* window, const QString& title, const QString& text) {
  // The user may answer the notification after the window has closed, so both callbacks check this
  // pointer first.
  QPointer<TfrmBrowsSite> target(window);
  DesktopNotifier::Program().Notify(
      title, text,
      [target] {
        if (!target) return;
        if (target->MinimizedToTray()) {
          target->RestoreFromTray();
          return;
        }
        target->showNormal();
        target->raise();
        target->activateWindow();
      },
      [target, title, text] {
        if (target && target->Tray) ShowTrayBalloon(*target->Tray, title, text);
      });
}

}  // namespace

void WatchSiteQueue(TfrmVantrelMain& bar, TfrmBrowsSite* window, int number) {
  // The property set below marks the window as watched; a second set of connections would notify
  // twice for each run.
  if (!window || !window->Transfers() || window->property("barWatchesQueue").toBool()) return;
  window->setProperty("barWatchesQueue", true);
  TransferQueue* queue = &window->Transfers()->Queue();
  QPointer<TfrmVantrelMain> barAlive(&bar);
  auto update = [barAlive, queue, number] {
    if (barAlive) ShowMark(*barAlive, number, *queue);
  };
  QObject::connect(queue, &TransferQueue::RunningChanged, &bar, update);
  QObject::connect(queue, &TransferQueue::Progress, &bar, update);
  QObject::connect(queue, &TransferQueue::Finished, &bar, [window = QPointer<TfrmBrowsSite>(window), queue](
                                                               int files, int failures, qint64 elapsedMs) {
    // A run of exactly kNotifyAfterMs stays silent; only a longer one is reported.
    if (elapsedMs <= kNotifyAfterMs || !window) return;
    QString text =
        files == 1 ? QStringLiteral("1 file transferred") : QStringLiteral("%1 files transferred").arg(files);
    if (failures > 0) text += QStringLiteral(", %1 failed").arg(failures);
    if (queue->LastEnd() == QueueEnd::Stopped) text += QStringLiteral(", stopped");
    if (queue->LastEnd() == QueueEnd::Cancelled) text += QStringLiteral(", cancelled");
    Notify(window, window->SiteName, text);
  });
}

}  // namespace vantrel
