#include "app/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/trash.h"

namespace vantrel {

void CleanTempFolder(const QString& tempFolder, const QString& programFolder) {
  if (QFileInfo(tempFolder).canonicalFilePath() == QFileInfo(programFolder).canonicalFilePath()) {
    QFile::remove(QDir(tempFolder).filePath(QStringLiteral("ftpdir.txt")));
    return;
  }
  const QDir dir(tempFolder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    if (entry.isDir() && !entry.isSymLink()) {
      // The trash where the file system has one, as the original's silent
      // delete to the recycle bin; Temp is the program's scratch space, so
      // where no trash can take it the folder is deleted outright.
      if (!MoveToTrash(path)) QDir(path).removeRecursively();
    } else {
      QFile::remove(path);
    }
  }
}

}  // namespace vantrel
