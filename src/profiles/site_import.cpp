/*
 * Brings another client's site list into the profile store and writes stored profiles out as a
 * FileZilla list. On the way in, ReadImportFile loads the bytes and passes them to the reader for
 * the format, PlanImport gives each site a free name and marks duplicates, and ApplyImport stores
 * the rows still chosen. Planning only reads the store, so the user can change the picks before
 * ApplyImport writes. Failures come back as messages, and an empty message means that there was
 * none.
 */
#include "profiles/site_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include "profiles/import_text.h"
#include "profiles/profile_store.h"

namespace vantrel {

QString ImportFormatName(ImportFormat format) {
  switch (format) {
    case ImportFormat::FileZilla: return QStringLiteral("FileZilla site list");
    case ImportFormat::WinScp: return QStringLiteral("WinSCP sessions");
    case ImportFormat::OpenSsh: return QStringLiteral("OpenSSH configuration");
    case ImportFormat::Netrc: return QStringLiteral(".netrc file");
  }
  return {};
}

QString DecodeImportText(const QByteArray& data, QString* error) {
  // ASCII characters in UTF-16 carry a zero byte each, so NUL bytes pass here when a UTF-16 mark
  // leads. The decoded text is checked again below.
  if (data.contains('\0') && !data.startsWith("\xFF\xFE") && !data.startsWith("\xFE\xFF")) {
    *error = QStringLiteral("It is not a text file (it holds NUL bytes).");
    return {};
  }
  // Windows programs write UTF-16 with a byte order mark; everything else
  // is read as UTF-8 and nothing else, so that no name or password comes
  // out changed by a wrong guess.
  auto encoding = QStringConverter::Utf8;
  QByteArrayView body(data);
  if (data.startsWith("\xEF\xBB\xBF")) {
    body = body.sliced(3);
  } else if (data.startsWith("\xFF\xFE")) {
    encoding = QStringConverter::Utf16LE;
    body = body.sliced(2);
  } else if (data.startsWith("\xFE\xFF")) {
    encoding = QStringConverter::Utf16BE;
    body = body.sliced(2);
  }
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  // Storing the result in a QString runs the decoding, so hasError() means something only after
  // this line.
  QString text = decoder.decode(body);
  // A UTF-16 unit takes two bytes, so a body of 7 bytes was cut off and is refused whatever the
  // decoder reports.
  if (decoder.hasError() || (encoding != QStringConverter::Utf8 && body.size() % 2 != 0)) {
    *error = encoding == QStringConverter::Utf8
                 ? QStringLiteral("It is not written in UTF-8 (another character set was used).")
                 : QStringLiteral("Its UTF-16 text is damaged.");
    return {};
  }
  if (text.contains(QChar(0))) {
    *error = QStringLiteral("It is not a text file (it holds NUL characters).");
    return {};
  }
  return text;
}

ImportReading ReadImportFile(ImportFormat format, const QString& path) {
  ImportReading failed;
  const QString shown = QFileInfo(path).fileName();
  QFile file(path);
  if (!QFileInfo(path).isFile()) {
    failed.error = QStringLiteral("\"%1\" is not a file.").arg(shown);
    return failed;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    failed.error = QStringLiteral("Unable to read \"%1\": %2").arg(shown, file.errorString());
    return failed;
  }
  if (file.size() > kImportMaxFileSize) {
    failed.error = QStringLiteral("\"%1\" is too large for a list of sites (%2 MB; at most %3 MB are read).")
                       .arg(shown)
                       .arg(file.size() / (1024 * 1024))
                       .arg(kImportMaxFileSize / (1024 * 1024));
    return failed;
  }
  // A file that grows while it is read is cut at the limit and then
  // refused as broken, never read in part.
  const QByteArray data = file.read(kImportMaxFileSize + 1);
  // The read asked for one byte beyond the limit. A file of exactly 8 MB passes, and one that grew
  // after the size check above shows itself by that extra byte.
  if (data.size() > kImportMaxFileSize) {
    failed.error = QStringLiteral("\"%1\" is too large for a list of sites.").arg(shown);
    return failed;
  }
  ImportReading reading;
  switch (format) {
    case ImportFormat::FileZilla: reading = ReadFileZillaSites(data); break;
    case ImportFormat::WinScp: reading = ReadWinScpSessions(data); break;
    case ImportFormat::OpenSsh:
      reading = ReadSshConfig(data, QDir::homePath(), qEnvironmentVariable("USER"));
      break;
    case ImportFormat::Netrc: reading = ReadNetrc(data); break;
  }
  // The reader's message gets the file name and format around it. Sites gathered before the
  // failure are dropped, so an error never arrives together with sites.
  if (!reading.error.isEmpty()) {
    reading.error = QStringLiteral("\"%1\" could not be read as a %2, so nothing was imported.\r\r%3")
                        .arg(shown, ImportFormatName(format), reading.error);
    reading.sites.clear();
  }
  return reading;
}

QString ExportSites(const ProfileStore& store, const QList<int>& numbers, bool withPasswords, const QString& path) {
  QList<SiteProfile> sites;
  for (int n : numbers) {
    // A blank name marks an unused number; PlanImport skips those as well.
    if (store.name(n).trimmed().isEmpty()) continue;
    sites.append(store.read(n));
  }
  const QByteArray xml = WriteFileZillaSites(sites, withPasswords);
  const auto owner = QFile::ReadOwner | QFile::WriteOwner;
  // The new file takes an existing one's rights; wider rights must not
  // carry passwords to other users, not even for a moment.
  if (withPasswords && QFileInfo::exists(path)) QFile::setPermissions(path, owner);
  QSaveFile file(path);
  // The order matters: rights are narrowed after the temporary file is opened but before the first
  // byte goes in, and commit() replaces path last. If an earlier step fails, the old contents of
  // path stay.
  if (!file.open(QIODevice::WriteOnly) || (withPasswords && !file.setPermissions(owner)) ||
      file.write(xml) != xml.size() || !file.commit())
    return QStringLiteral("Unable to write to %1").arg(path);
  return {};
}

QList<ImportSource> FindImportSources(const QString& home) {
  const struct {
    ImportFormat format;
    const char* path;
  } places[] = {
      {ImportFormat::FileZilla, "/.config/filezilla/sitemanager.xml"},
      {ImportFormat::FileZilla, "/.filezilla/sitemanager.xml"},
      {ImportFormat::OpenSsh, "/.ssh/config"},
      {ImportFormat::Netrc, "/.netrc"},
  };
  QList<ImportSource> found;
  for (const auto& place : places) {
    const QString path = home + QLatin1String(place.path);
    if (QFileInfo(path).isFile()) found.append({place.format, path});
  }
  return found;
}

QString StorableSiteName(const QString& name) {
  QString out;
  out.reserve(name.size());
  // Example: "Work [old]=main" becomes "Work (old)-main".
  for (QChar c : name) {
    // "]" would end the section header, "=" the key of a column width
    // ("<name>_Column0"), "[" opens a header; controls split lines.
    if (c == u']')
      out += u')';
    else if (c == u'[')
      out += u'(';
    else if (c == u'=')
      out += u'-';
    else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
             c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      out += u' ';
    else
      out += c;
  }
  // Joins runs of blanks, including those just put in for controls: "a\r\nb" ends as "a b".
  out = out.simplified();
  // A name beginning with ";" makes its column-width keys comment lines; a
  // name quoted at both ends loses its quotes when read back.
  while (!out.isEmpty() && (out.front() == u';' || out.front() == u'#' || out.front() == u' ')) out.remove(0, 1);
  // Nested pairs are peeled one at a time, so "'Home'" in double quotes becomes Home. The size
  // test leaves a lone quote alone.
  while (out.size() >= 2 && (out.front() == u'"' || out.front() == u'\'') && out.back() == out.front())
    out = out.sliced(1, out.size() - 2).trimmed();
  // Room left in a stored value for the "_ColumnN" keys and a " (NN)" suffix.
  constexpr int kLongestName = 100;
  // The cut can fall just after a space, hence the second trim. PlanImport adds its suffix later,
  // so a planned name can reach 104 characters with " (2)".
  if (out.size() > kLongestName) out = out.left(kLongestName).trimmed();
  return out;
}

namespace {

// Two sites are duplicates when these keys match. Case is ignored in the host but counts in the
// user name, and FTP sites that differ only in Security share a key. The line feeds keep port 2
// with user "1x" apart from port 21 with user "x".
QString hostKey(const SiteProfile& p) {
  return QStringLiteral("%1\n%2\n%3\n%4")
      .arg(p.Host.trimmed().toLower(), QString::number(p.Port), p.User, p.IsSftp() ? "sftp" : "ftp");
}

}  // namespace

QList<ImportCandidate> PlanImport(const ProfileStore& store, const QList<ImportedSite>& sites) {
  QSet<QString> taken;
  QHash<QString, QString> existingByHost;
  for (int n = 1; n <= store.count(); ++n) {
    const QString name = store.name(n).trimmed();
    if (name.isEmpty()) continue;
    taken.insert(name.toLower());
    const SiteProfile p = store.read(n);
    // If several stored sites share a key, the one with the highest number is named as the
    // duplicate.
    existingByHost.insert(hostKey(p), name);
  }
  QList<ImportCandidate> plan;
  for (const ImportedSite& site : sites) {
    ImportCandidate c;
    c.site = site;
    QString base = StorableSiteName(site.profile.Name);
    if (base.isEmpty()) base = StorableSiteName(site.profile.Host);
    if (base.isEmpty()) base = QStringLiteral("Imported site");
    QString name = base;
    // With "work" and "work (2)" taken, "Work" becomes "Work (3)". Each result joins the taken
    // names, so later sites of the same list avoid it too.
    for (int i = 2; taken.contains(name.toLower()); ++i) name = QStringLiteral("%1 (%2)").arg(base).arg(i);
    taken.insert(name.toLower());
    c.name = name;
    c.renamed = name != site.profile.Name;
    // Only stored sites are compared here. Two equal entries within the source both stay chosen,
    // under different names.
    c.duplicateOf = existingByHost.value(hostKey(site.profile));
    c.chosen = c.duplicateOf.isEmpty();
    plan.append(c);
  }
  return plan;
}

ImportOutcome ApplyImport(ProfileStore& store, const QList<ImportCandidate>& candidates, bool desktop) {
  ImportOutcome outcome;
  QList<SiteProfile> profiles;
  for (const ImportCandidate& c : candidates) {
    if (!c.chosen) continue;
    SiteProfile p = c.site.profile;
    p.Name = c.name;
    p.Desktop = desktop;
    p.Temporary = false;
    if (!ProfileNameProblem(p.Name).isEmpty() || p.Name.trimmed().isEmpty()) {
      outcome.error = QStringLiteral("The name \"%1\" cannot be stored; nothing was imported.").arg(p.Name);
      return outcome;
    }
    profiles.append(p);
  }
  // Zero added without an error tells the caller that no candidate was chosen.
  if (profiles.isEmpty()) return outcome;
  // With 990 profiles stored there is room for 9, so choosing 10 refuses them all rather than
  // storing a part.
  const int room = kHighestProfileNumber - store.count();
  if (profiles.size() > room) {
    outcome.error = QStringLiteral("There is room for %1 more site profiles only, and %2 were chosen; "
                                   "nothing was imported.")
                        .arg(qMax(room, 0))
                        .arg(profiles.size());
    return outcome;
  }
  try {
    store.addAll(profiles);
  } catch (const std::exception& e) {
    outcome.error = QString::fromUtf8(e.what());
    return outcome;
  }
  outcome.added = int(profiles.size());
  return outcome;
}

}  // namespace vantrel
