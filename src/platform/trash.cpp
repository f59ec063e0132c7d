#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

bool MoveToTrash(const QString& path) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) return false;
  const QString trash = dataHome + QStringLiteral("/Trash");
  if (!QFileInfo(trash).isDir()) {
    if (!QDir().mkpath(trash)) return false;
    // The trash holds what the user threw away: theirs alone.
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info")))
    return false;
  QString where;
  if (!QFile::moveToTrash(path, &where)) return false;
  if (QDir::isAbsolutePath(where)) return true;
  // Not where a trash belongs: put it back and let the caller delete it.
  QFile::rename(where, path);
  return false;
}

}  // namespace vantrel
