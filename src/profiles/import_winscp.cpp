// WinSCP's settings file ("WinSCP.ini"): one section "Sessions\<name>" per
// stored session, the name and string values percent-escaped, folders of
// sessions written into the name with "/".
#include <QMap>
#include <QStringDecoder>
#include <QUrl>

#include "profiles/import_text.h"
#include "profiles/site_import.h"

namespace vantrel {

namespace {

enum WinScpProtocol { ScpOnly = 0, Sftp = 1, SftpOnly = 2, Ftp = 5, WebDav = 6, S3 = 7 };
enum WinScpFtps { FtpsNone = 0, FtpsImplicit = 1, FtpsExplicitSsl = 2, FtpsExplicitTls = 3 };

QString unescape(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// The stored form of a password without a master password: each byte as
// two hex digits, each pair x standing for ~(x ^ 0xA3). First a length (or
// the flag 0xFF, then a byte, then the length), then a count of pairs to
// skip, then the bytes; behind the flag the text begins with user + host.
std::optional<QString> decodePassword(const QString& stored, const QString& user, const QString& host) {
  QByteArray pairs;
  for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
    bool ok = false;
    const int value = stored.mid(i, 2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    pairs.append(char(~(value ^ 0xA3) & 0xFF));
  }
  if (stored.size() % 2 != 0 || pairs.isEmpty()) return std::nullopt;
  qsizetype at = 0;
  auto next = [&]() -> std::optional<unsigned char> {
    if (at >= pairs.size()) return std::nullopt;
    return static_cast<unsigned char>(pairs[at++]);
  };
  auto first = next();
  if (!first) return std::nullopt;
  const bool flagged = *first == 0xFF;
  std::optional<unsigned char> length = first;
  if (flagged) {
    if (!next()) return std::nullopt;
    length = next();
  }
  const auto skip = next();
  if (!length || !skip) return std::nullopt;
  at += *skip;
  if (at + *length > pairs.size()) return std::nullopt;
  QByteArray bytes = pairs.mid(at, *length);
  QStringDecoder utf8(QStringConverter::Utf8);
  QString clear = utf8.decode(bytes);
  if (utf8.hasError()) clear = QString::fromLatin1(bytes);
  if (flagged) {
    const QString key = user + host;
    if (!clear.startsWith(key)) return std::nullopt;
    clear = clear.sliced(key.size());
  }
  return clear;
}

}  // namespace

ImportReading ReadWinScpSessions(const QByteArray& data) {
  ImportReading reading;
  QString error;
  const QString text = DecodeImportText(data, &error);
  if (!error.isEmpty()) {
    reading.error = error;
    return reading;
  }
  // Sections in file order, keys case-insensitive, the first of a key wins.
  QList<QPair<QString, QMap<QString, QString>>> sections;
  bool masterPassword = false;
  bool anySection = false;
  int lineNumber = 0;
  for (QStringView line : QStringView(text).split(u'\n')) {
    ++lineNumber;
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) {
        reading.error = QStringLiteral("Line %1 opens a section that is never closed.").arg(lineNumber);
        return reading;
      }
      anySection = true;
      sections.append({line.sliced(1, line.size() - 2).trimmed().toString(), {}});
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || sections.isEmpty()) {
      reading.error = QStringLiteral("Line %1 is neither a section nor a setting.").arg(lineNumber);
      return reading;
    }
    const QString key = line.left(eq).trimmed().toString().toLower();
    auto& values = sections.back().second;
    if (!values.contains(key)) values.insert(key, line.sliced(eq + 1).trimmed().toString());
  }
  if (!anySection) {
    reading.error = QStringLiteral("It holds no sections, so it is not WinSCP's settings file.");
    return reading;
  }
  for (const auto& [name, values] : sections)
    if (name.compare(QLatin1String("Configuration\\Security"), Qt::CaseInsensitive) == 0 &&
        values.value(QStringLiteral("usemasterpassword")).toInt() != 0)
      masterPassword = true;

  const QString prefix = QStringLiteral("Sessions\\");
  for (const auto& [section, values] : sections) {
    if (!section.startsWith(prefix, Qt::CaseInsensitive)) continue;
    const QString shown = unescape(section.sliced(prefix.size()));
    if (shown == QLatin1String("Default Settings")) continue;
    auto value = [&](const char* key) { return unescape(values.value(QLatin1String(key))).trimmed(); };
    auto number = [&](const char* key, int def) {
      bool ok = false;
      const int n = values.value(QLatin1String(key)).toInt(&ok);
      return ok ? n : def;
    };
    ImportedSite site;
    SiteProfile& p = site.profile;
    p.Name = shown.split(u'/', Qt::SkipEmptyParts).join(QStringLiteral(" - "));
    p.Host = value("hostname");
    if (p.Host.isEmpty()) {
      reading.notes.append(QStringLiteral("%1: no host; the session was left out.").arg(shown));
      continue;
    }
    const int protocol = number("fsprotocol", Sftp);
    const int ftps = number("ftps", FtpsNone);
    if (protocol == Ftp) {
      p.Security = ftps == FtpsImplicit ? 3 : (ftps == FtpsExplicitSsl || ftps == FtpsExplicitTls) ? 2 : 0;
    } else if (protocol == Sftp || protocol == SftpOnly || protocol == ScpOnly) {
      p.Protocol = QStringLiteral("SFTP");
      if (protocol == ScpOnly) site.notes.append(QStringLiteral("WinSCP used SCP for it; SFTP is used here."));
    } else {
      reading.notes.append(QStringLiteral("%1: WebDAV and S3 sessions cannot be kept; the session was left out.").arg(shown));
      continue;
    }
    const int defaultPort = p.IsSftp() ? 22 : ftps == FtpsImplicit ? 990 : 21;
    const int port = number("portnumber", defaultPort);
    p.Port = port > 0 && port < 65536 ? port : defaultPort;
    p.User = value("username");
    p.RemoteDir = value("remotedirectory");
    p.Passive = number("ftppasvmode", 1) != 0;
    const QString stored = values.value(QStringLiteral("password")).trimmed();
    if (!stored.isEmpty()) {
      const auto clear = masterPassword ? std::nullopt : decodePassword(stored, p.User, p.Host);
      if (clear)
        p.Password = *clear;
      else if (masterPassword)
        site.notes.append(QStringLiteral("Its password is locked with WinSCP's master password; the site comes without one."));
      else
        site.notes.append(QStringLiteral("Its stored password could not be read; the site comes without one."));
    }
    const QString key = value("publickeyfile");
    if (!key.isEmpty()) {
      if (p.IsSftp()) p.KeyFile = key;
      site.notes.append(QStringLiteral("Its key file \"%1\" is in PuTTY's form (.ppk) and on Windows; "
                                       "convert it with puttygen and choose it in the site's settings.")
                            .arg(key));
    }
    const struct {
      const char* key;
      const char* what;
    } dropped[] = {
        {"localdirectory", "local folder"},
        {"proxyhost", "proxy"},
        {"tunnel", "SSH tunnel"},
        {"postlogincommands", "commands after login"},
        {"note", "note"},
    };
    for (const auto& d : dropped) {
      const QString v = value(d.key);
      if (!v.isEmpty() && v != QLatin1String("0"))
        site.notes.append(QStringLiteral("Its %1 cannot be kept.").arg(QLatin1String(d.what)));
    }
    reading.sites.append(site);
  }
  return reading;
}

}  // namespace vantrel
