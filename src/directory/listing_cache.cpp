/*
 * Flattens site and folder names into file names within one cache folder, and reads, writes and
 * clears the files there. Both path builders pass names through ProfileCacheName before adding the
 * suffix that ClearListingCache later matches.
 */
#include "directory/listing_cache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "directory/listing_parser.h"
#include "platform/private_files.h"
#include "platform/trash.h"

namespace vantrel {

QString ProfileCacheName(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    switch (c.unicode()) {
      case u'?': case u'*': case u'\\': case u'/': case u'.': case u',': case u'+': c = u'_'; break;
      default: break;
    }
  return out;
}

QString SiteCacheName(const QString& siteName, const SiteProfile& profile) {
  if (!profile.Temporary) return siteName;
  // User "bob" on port 21 turns "Temporary h" into "Temporary h bob@21".
  return siteName + u' ' + profile.User + u'@' + QString::number(profile.Port);
}

QString CachedListingPath(const QString& cacheDir, const QString& siteName, const QString& folder) {
  // The suffix joins after the replacement, which would turn its dot into "_": "a.b" and "/pub"
  // give "a_b-_pub.dch".
  return cacheDir + u'/' + ProfileCacheName(siteName + u'-' + folder) + QStringLiteral(".dch");
}

QString HistoryFilePath(const QString& cacheDir, const QString& siteName) {
  return cacheDir + u'/' + ProfileCacheName(siteName) + QStringLiteral(".che");
}

QStringList ReadFolderHistory(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList entries;
  for (const QString& line : DecodeListingText(file.readAll()).split(u'\n')) {
    // Splitting at LF leaves the CR that WriteFolderHistory put before it; kept, it would become
    // part of the entry.
    const QString entry = line.endsWith(u'\r') ? line.chopped(1) : line;
    if (!entry.isEmpty()) entries << entry;
  }
  return entries;
}

bool WriteFolderHistory(const QString& path, const QStringList& entries) {
  PrepareNewPrivateFile(path);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const QString& entry : entries) file.write(entry.toUtf8() + "\r\n");
  // A failed write above surfaces here: commit() then returns false and leaves the previous
  // history in place.
  return file.commit();
}

QString ClearListingCache(const QString& cacheDir) {
  const QDir dir(cacheDir);
  // The names are collected before the first removal, so deleting cannot disturb the walk.
  const QStringList names =
      dir.entryList({QStringLiteral("*.dch"), QStringLiteral("*.che")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    // A desktop without a trash can still forget its listings.
    if (!MoveToTrash(path) && !QFile::remove(path)) return path;
  }
  return {};
}

}  // namespace vantrel
