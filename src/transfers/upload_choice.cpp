/*
 * Measures what a local folder would send and words the question put to the user before it goes.
 * CountUploadFiles walks the folder and fills LocalFolderTotals, UploadNeedsConfirmation holds
 * those totals against two limits, and UploadConfirmationText turns them into the question. The
 * walk puts sub-folders through IsPlainLocalFolder, the test the upload itself makes, so the two
 * must change together.
 */
#include "transfers/upload_choice.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

namespace vantrel {

namespace {
constexpr qint64 kConfirmFiles = 100;
constexpr qint64 kConfirmBytes = 100 * 1000 * 1000;
}  // namespace

bool IsPlainLocalFolder(const QFileInfo& info) {
  return info.isDir() && !info.isSymLink() && !info.fileName().startsWith(u'.') &&
         info.permissions().testFlag(QFileDevice::WriteOwner);
}

LocalFolderTotals CountUploadFiles(const QString& folder, qint64 limit) {
  LocalFolderTotals totals;
  QStringList pending{folder};
  while (!pending.isEmpty()) {
    const QString current = pending.takeLast();
    // The same entries the upload takes: files of every kind, sub-folders
    // only when plain.
    const QFileInfoList entries =
        QDir(current).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
      // isDir follows links, so a link to a folder lands here and is dropped by the plain test,
      // which also keeps the walk out of link loops.
      if (entry.isDir()) {
        if (IsPlainLocalFolder(entry)) pending << entry.filePath();
        continue;
      }
      // Tested before counting: exactly `limit` files still leave Complete true, one more clears
      // it.
      if (totals.Files >= limit) {
        totals.Complete = false;
        return totals;
      }
      ++totals.Files;
      totals.Bytes += entry.size();
    }
  }
  return totals;
}

bool UploadNeedsConfirmation(const LocalFolderTotals& totals) {
  return totals.Files > kConfirmFiles || totals.Bytes > kConfirmBytes;
}

QString ByteCountText(qint64 bytes) {
  if (bytes < 1000) return QString::number(bytes) + QStringLiteral(" bytes");
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = double(bytes);
  // Starts at -1 because at least one division follows: 2500000 becomes 2500, then 2.5 with unit
  // 1, giving "2.50 MB".
  int unit = -1;
  while (value >= 1000 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  return QString::number(value, 'f', 2) + u' ' + QLatin1String(units[unit]);
}

QString UploadConfirmationText(const QString& folder, const LocalFolderTotals& totals) {
  return QStringLiteral("The folder ") + folder + QStringLiteral(" holds ") + (totals.Complete ? QString() : QStringLiteral("more than ")) +
         QString::number(totals.Files) + (totals.Files == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
         QStringLiteral(", ") + (totals.Complete ? QString() : QStringLiteral("at least ")) + ByteCountText(totals.Bytes) +
         QStringLiteral(" in all.\r\rUpload the whole folder?");
}

}  // namespace vantrel
