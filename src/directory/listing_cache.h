#pragma once

#include <QString>
#include <QStringList>

#include "profiles/site_profile.h"

namespace vantrel {

// The name with each of ? * \ / . , + replaced by "_": the base of a site's
// history file and cached listings. Two folders that differ only in those
// characters (/pub/a.b and /pub/a_b) share one cached listing.
QString ProfileCacheName(const QString& name);

// The base of a site window's cache file names. A stored profile's name
// names one server; a manual connection's is "Temporary " and the host
// alone, so its user and port join in, and two servers on one host (another
// port, another account) never share listings or history.
QString SiteCacheName(const QString& siteName, const SiteProfile& profile);

// The cached listing of one folder of a site, and the site's folder history,
// inside the cache folder.
QString CachedListingPath(const QString& cacheDir, const QString& siteName, const QString& folder);
QString HistoryFilePath(const QString& cacheDir, const QString& siteName);

// The history entries, one per line; nothing when the file is missing.
QStringList ReadFolderHistory(const QString& path);
// One entry per line, lines ended by CR LF; false when the file system refused.
bool WriteFolderHistory(const QString& path, const QStringList& entries);

// Moves every ".dch" and ".che" file of the cache folder to the trash (or
// deletes it where there is none). Stops at the first file that cannot be
// removed and returns its path; empty when all went.
QString ClearListingCache(const QString& cacheDir);

}  // namespace vantrel
