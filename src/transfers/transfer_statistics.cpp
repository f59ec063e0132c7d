// The statistics panel and the stop button of the site window.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>

#include "site/site_window.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

qint64& TfrmBrowsSite::LastShownSecond() {
  static qint64 second = 0;
  return second;
}

std::function<qint64()>& TfrmBrowsSite::TransferClock() {
  static std::function<qint64()> clock = [] {
    static const QElapsedTimer started = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return started.elapsed();
  };
  return clock;
}

void TfrmBrowsSite::FTPProgress(TCustomFtpClient*, qint64 count, bool& abort) {
  // Every event hands the stop request over, listings included; the display
  // is refreshed at most once a second.
  abort = AbortRequested;
  if (TransferSize < 0) return;
  const std::optional<TransferFigures> figures =
      TransferProgressFigures(count, TransferSize, TransferStartTick, TransferSize > 0 ? TransferClock()() : 0,
                              TransferElapsed, LastShownSecond());
  if (!figures) return;
  // The file's own name, as the transfer code shows it: the local file may
  // be its part file, or a numbered copy of the drag-out.
  const QString fileName =
      lblFilename->text().isEmpty() ? QFileInfo(FTP->LocalFileName).fileName() : lblFilename->text();
  if (pnlStatus2->text() != fileName) pnlStatus2->setText(fileName);
  lblTransferred->setText(figures->Transferred);
  lblRate->setText(figures->Rate);
  lblElapsed->setText(figures->Elapsed);
  lblLeft->setText(figures->Left);
  if (pnlStatistics->isHidden()) pnlStatistics->show();
}

void TfrmBrowsSite::SpeedButton1Click() {
  if (transfers_->Stop()) return;
  // Idle: nothing to stop (and a stop is no command to connect again for).
  if (!StopRunningRequest()) return;
  AbortRequested = true;
  StopRequested = true;
}

}  // namespace vantrel
