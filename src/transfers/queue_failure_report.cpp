#include "transfers/queue_failure_report.h"

#include <QTimer>
#include <QWidget>
#include <utility>

#include "transfers/transfer_queue.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// Files named in the box; the rest are counted.
constexpr int kNamed = 8;

}  // namespace

QueueFailureReport::QueueFailureReport(QWidget& window, TransferQueue& queue)
    : QObject(&queue), window_(&window), queue_(queue) {
  connect(&queue, &TransferQueue::EntryChanged, this, &QueueFailureReport::Noted);
  connect(&queue, &TransferQueue::Finished, this, &QueueFailureReport::RunEnded);
}

void QueueFailureReport::Noted(int id) {
  const QueueEntry* e = queue_.Entry(id);
  // Stopped or cancelled by the user: no failure to tell of.
  if (e && e->Now == QueueEntry::State::Failed && !e->ByUser && !failed_.contains(id)) failed_ << id;
}

void QueueFailureReport::RunEnded() {
  QList<Failure> failures;
  for (int id : std::exchange(failed_, {})) {
    const QueueEntry* e = queue_.Entry(id);
    // Retried meanwhile and done, or removed from the list: nothing to say.
    if (!e || e->Now != QueueEntry::State::Failed || e->ByUser) continue;
    const bool download = e->What == QueueEntry::Kind::Download || e->What == QueueEntry::Kind::FolderDownload;
    failures << Failure{download ? e->RemotePath : e->LocalPath, e->Reason};
  }
  if (failures.isEmpty() || !window_ || !window_->isVisible()) return;
  const QString text = Text(failures);
  // From the event loop: the box waits for the user, and the queue's own
  // bookkeeping of the run's end must be over before anything can retry.
  QTimer::singleShot(0, window_, [window = window_, text] {
    if (window && window->isVisible()) UiServices::instance().error(window, text);
  });
}

QString QueueFailureReport::Text(const QList<Failure>& failures) {
  // Folder entries fail too (a folder that cannot be listed): the count
  // is of transfers, the queue's totals give the files.
  QString text = failures.size() == 1 ? QStringLiteral("1 transfer failed:")
                                      : QStringLiteral("%1 transfers failed:").arg(failures.size());
  for (qsizetype i = 0; i < failures.size() && i < kNamed; ++i)
    text += u'\r' + failures[i].Path + QStringLiteral(": ") + failures[i].Reason;
  if (failures.size() > kNamed) text += QStringLiteral("\rand %1 more").arg(failures.size() - kNamed);
  text += failures.size() == 1 ? QStringLiteral("\r\rIt stays in the transfer queue; \"Retry failed\" tries it again.")
                               : QStringLiteral("\r\rThey stay in the transfer queue; \"Retry failed\" tries them again.");
  return text;
}

}  // namespace vantrel
