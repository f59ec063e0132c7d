/*
 * Strips the group and other permission bits from paths, singly or down a whole tree. Both forms
 * end in tighten(), which works from an lstat result, so a link is seen as a link and skipped. The
 * tree walk carries the device number of its root along to stay on one file system.
 */
#include "platform/private_files.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/program_folder.h"

namespace vantrel {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// 1 when changed, 0 when already private or a link, -1 on failure.
int tighten(const QByteArray& native, const struct stat& st) {
  if (S_ISLNK(st.st_mode) || (st.st_mode & kOthers) == 0) return 0;
  // The mask 07777 drops the file type bits, which chmod does not take. 0755 becomes 0700, 0644
  // becomes 0600 and a read-only 0444 becomes 0400.
  return ::chmod(native.constData(), st.st_mode & 07777 & ~kOthers) == 0 ? 1 : -1;
}

int tightenTree(const QString& path, dev_t device) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // An entry that has vanished or lies on another device counts as unchanged, and nothing below it
  // is visited.
  if (::lstat(native.constData(), &st) != 0 || st.st_dev != device) return 0;
  // A failed chmod counts as no change, and the walk still goes on into the folder.
  int changed = tighten(native, st) > 0 ? 1 : 0;
  if (S_ISDIR(st.st_mode)) {
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) changed += tightenTree(path + QLatin1Char('/') + name, device);
  }
  return changed;
}

}  // namespace

bool MakePrivate(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  return tighten(native, st) >= 0;
}

bool MakePrivateFolder(const QString& folder) {
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return false;
  MakePrivate(folder);
  return QFileInfo(folder).isDir();
}

void PrepareNewPrivateFile(const QString& path) {
  QFile file(path);
  // NewOnly makes the open fail if the file appears after the check, so its content is not
  // truncated.
  if (!file.exists()) file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

int MakeTreePrivate(const QString& folder) {
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return 0;
  return tightenTree(folder, st.st_dev);
}

void TightenStoredFiles() {
  const QString program = programFolder();
  // The executable's own folder (a copy run in place) is not the program's
  // to close; a folder of its own (the per-user data folder, VANTREL_HOME) is.
  if (QFileInfo(program).canonicalFilePath() != QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath())
    MakePrivate(program);
  // None of these paths has to exist: a missing one fails its lstat and is passed over.
  MakePrivate(mainIniPath());
  MakeTreePrivate(programPath(QStringLiteral("Cache")));
  MakeTreePrivate(programPath(QStringLiteral("Temp")));
  const QString config = userConfigFolder();
  for (const char* name : {"vantrel", "vantrel-trust", "Harlune"}) MakePrivate(config + QLatin1Char('/') + QLatin1String(name));
  MakeTreePrivate(config + QStringLiteral("/Corvane Ltd"));
}

}  // namespace vantrel
