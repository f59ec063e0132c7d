/*
 * Turns the way one transfer ended into a status word and, where something incomplete or misnamed
 * is left behind, a warning for the log. TransferEndOf picks the end, and the two Finish functions
 * build the report from it; the download one also has the part file renamed or kept.
 */
#include "transfers/transfer_outcome.h"

#include "transfers/part_file.h"

namespace vantrel {

namespace {

QString StatusOf(TransferEnd end) {
  switch (end) {
    case TransferEnd::Complete: return QStringLiteral("done");
    case TransferEnd::Failed: return QStringLiteral("failed");
    case TransferEnd::Stopped: return QStringLiteral("stopped");
  }
  return {};
}

}  // namespace

TransferEnd TransferEndOf(bool succeeded, bool stoppedByUser) {
  // Success is tested first, so a stop that came too late to matter still counts as Complete.
  if (succeeded) return TransferEnd::Complete;
  return stoppedByUser ? TransferEnd::Stopped : TransferEnd::Failed;
}

TransferReport FinishDownload(PartFile& part, TransferEnd end) {
  TransferReport report{StatusOf(end), {}};
  if (end == TransferEnd::Complete) {
    // An empty reason means the rename worked. Log must then stay empty, because RunDownload takes
    // any text there as a failed rename and ends the entry with 553.
    const QString why = part.Complete();
    if (!why.isEmpty()) {
      report.Status = StatusOf(TransferEnd::Failed);
      report.Log = QStringLiteral("!! Unable to name the download ") + part.Target() + QStringLiteral(" (") + why +
                   QStringLiteral("): it is complete in ") + part.Path() + QStringLiteral(" !!");
    }
    return report;
  }
  const QString stopped = end == TransferEnd::Stopped ? QStringLiteral("Stopped: ") : QString();
  // Keep runs for failures too; a failure that leaves no part logs nothing here.
  if (part.Keep())
    report.Log = QStringLiteral("!! ") + stopped + part.Target() + QStringLiteral(" is incomplete; the part received is kept in ") +
                 part.Path() + QStringLiteral(" !!");
  else if (end == TransferEnd::Stopped)
    report.Log = QStringLiteral("!! Stopped: ") + part.Target() + QStringLiteral(" was not fetched !!");
  return report;
}

TransferReport FinishUpload(const QString& remoteFile, TransferEnd end, qint64 bytesSent) {
  TransferReport report{StatusOf(end), {}};
  // A stop warns even at 0 bytes sent, a failure only above 0.
  if (end == TransferEnd::Stopped)
    report.Log = QStringLiteral("!! Stopped: ") + remoteFile + QStringLiteral(" is incomplete on the server !!");
  else if (end == TransferEnd::Failed && bytesSent > 0)
    report.Log = QStringLiteral("!! ") + remoteFile + QStringLiteral(" may be incomplete on the server !!");
  return report;
}

}  // namespace vantrel
