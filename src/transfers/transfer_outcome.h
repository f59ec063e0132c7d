#pragma once

#include <QString>
#include <QtGlobal>

namespace vantrel {

class PartFile;

// How one file's transfer ended. A stop the user asked for is no failure to
// put in an error box, and no success either.
enum class TransferEnd { Complete, Failed, Stopped };
TransferEnd TransferEndOf(bool succeeded, bool stoppedByUser);

// What the status bar and the log say once a file's transfer has ended.
struct TransferReport {
  QString Status;  // "done", "failed", "stopped"
  QString Log;     // a warning for the log, or empty
};

// Finishes a download written into its part file: complete, the part takes
// the target's name; otherwise the part stays (unless empty) and the log
// names it.
TransferReport FinishDownload(PartFile& part, TransferEnd end);

// An upload that did not complete may have left part of the file on the
// server, under the file's own name: the log says so. bytesSent counts what
// went on the wire.
TransferReport FinishUpload(const QString& remoteFile, TransferEnd end, qint64 bytesSent);

}  // namespace vantrel
