#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "profiles/site_profile.h"

namespace vantrel {

class ProfileStore;

// Site lists of other clients that the program reads. Nothing here writes
// to a source file: each is read whole into memory, checked, and only then
// turned into sites, so a file that is broken anywhere gives its message and
// no site at all.
enum class ImportFormat { FileZilla, WinScp, OpenSsh, Netrc };

QString ImportFormatName(ImportFormat format);

// One site found in a source, in the program's terms.
struct ImportedSite {
  // Name is the source's own (folders joined by " - "); it may still be one
  // the store cannot hold: the plan below changes it visibly.
  SiteProfile profile;
  // What the source said that the program cannot hold, or why a password
  // did not come along; shown in the preview beside the site.
  QStringList notes;
};

struct ImportReading {
  QList<ImportedSite> sites;
  // Entries passed over as a whole (another protocol, a wildcard), and
  // notes on the file as a whole.
  QStringList notes;
  // Not empty: the file could not be read as a whole and nothing comes of it.
  QString error;
};

// Larger files are no site list of a person (and are not read whole).
constexpr qint64 kImportMaxFileSize = 8 * 1024 * 1024;
// Deeper folders are no one's site tree.
constexpr int kImportMaxDepth = 32;

ImportReading ReadFileZillaSites(const QByteArray& data);
ImportReading ReadWinScpSessions(const QByteArray& data);
// home replaces "~" and "%d" in key file paths; localUser replaces "%u".
ImportReading ReadSshConfig(const QByteArray& data, const QString& home, const QString& localUser);
ImportReading ReadNetrc(const QByteArray& data);

// Reads the file at path (with the size limit) and hands it to its reader.
ImportReading ReadImportFile(ImportFormat format, const QString& path);

// The chosen sites in FileZilla's site list format; passwords only when
// asked for (base64, the only form FileZilla reads without its master
// password).
QByteArray WriteFileZillaSites(const QList<SiteProfile>& sites, bool withPasswords);

// Writes the profiles of the given numbers to path in FileZilla's format;
// the file is written whole or not at all, and only its owner may read it
// when it holds passwords. Returns the message of a failure, else empty.
QString ExportSites(const ProfileStore& store, const QList<int>& numbers, bool withPasswords, const QString& path);

// A source found where its program keeps it.
struct ImportSource {
  ImportFormat format;
  QString path;
};
// Sources present under home (FileZilla's, OpenSSH's and the .netrc file;
// WinSCP keeps its file on Windows, so it is only ever chosen by hand).
QList<ImportSource> FindImportSources(const QString& home);

// One row of the preview.
struct ImportCandidate {
  ImportedSite site;
  // The name the site will get; renamed when the source's could not be
  // kept (a character the store cannot hold, or the name of another site).
  QString name;
  bool renamed = false;
  // The existing site with the same host, port, user and protocol.
  QString duplicateOf;
  // What the user picked; duplicates start unpicked.
  bool chosen = true;
};

// Names made safe and unique (against existing sites and each other, case
// ignored as the store compares section names), duplicates marked.
QList<ImportCandidate> PlanImport(const ProfileStore& store, const QList<ImportedSite>& sites);

// A name the store holds and reads back, from any text; empty text gives
// an empty result.
QString StorableSiteName(const QString& name);

// Profile numbers the bar's table holds; import never hands out more.
constexpr int kHighestProfileNumber = 999;

struct ImportOutcome {
  int added = 0;
  QString error;  // not empty: nothing was added
};

// Adds the chosen candidates in one write: all or nothing. desktop: each
// gets a button on the bar; otherwise they are alternate sites.
ImportOutcome ApplyImport(ProfileStore& store, const QList<ImportCandidate>& candidates, bool desktop);

}  // namespace vantrel
