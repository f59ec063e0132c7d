#pragma once

#include <QString>
#include <QtGlobal>

class QFileInfo;

namespace vantrel {

// A local sub-folder an upload descends into carries no attribute but being
// a folder: not hidden, not read-only, not a link to somewhere else.
bool IsPlainLocalFolder(const QFileInfo& info);

// What a chosen local folder would send: its files, and those of the
// sub-folders the upload descends into. Counting stops at `limit` files
// (Complete then false), so that choosing "/" does not walk the whole disk.
struct LocalFolderTotals {
  qint64 Files = 0;
  qint64 Bytes = 0;
  bool Complete = true;
};
LocalFolderTotals CountUploadFiles(const QString& folder, qint64 limit = 1000000);

// A folder of more than 100 files or more than 100 MB (decimal units, as
// everywhere in the program) is sent only after the user confirmed it.
bool UploadNeedsConfirmation(const LocalFolderTotals& totals);
QString UploadConfirmationText(const QString& folder, const LocalFolderTotals& totals);

// "999 bytes", "1.50 KB", "123.46 MB", "2.00 GB": decimal units.
QString ByteCountText(qint64 bytes);

}  // namespace vantrel
