// FileZilla's site list ("sitemanager.xml"): <FileZilla3><Servers> holding
// <Server> entries and <Folder> entries (the folder's name is its first
// text, before its children), each <Server> a flat list of fields.
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "profiles/import_text.h"
#include "profiles/site_import.h"

namespace vantrel {

namespace {

// FileZilla's numbers for the protocols the program speaks.
enum FzProtocol { FzFtp = 0, FzSftp = 1, FzFtps = 3, FzFtpes = 4, FzInsecureFtp = 6 };
enum FzLogon { FzAnonymous = 0, FzNormal = 1, FzAsk = 2, FzInteractive = 3, FzAccount = 4, FzKey = 5 };

struct FzServer {
  QHash<QString, QString> fields;
  QString passEncoding;
  QStringList folders;
};

// "1 0 4 home 3 bob": the server type, a prefix given as length and text,
// then each folder segment as length and text; for Unix-like servers the
// path is "/" and the segments joined by "/". Empty optional when broken.
std::optional<QString> decodeRemoteDir(const QString& text, bool* unixLike) {
  qsizetype i = 0;
  auto number = [&]() -> std::optional<int> {
    const qsizetype start = i;
    while (i < text.size() && text[i].isDigit()) ++i;
    if (i == start || i - start > 6) return std::nullopt;
    const int value = text.mid(start, i - start).toInt();
    if (i < text.size() && text[i] == u' ') ++i;
    return value;
  };
  auto chunk = [&](int length) -> std::optional<QString> {
    if (length == 0) return QString();  // an empty prefix takes no room
    if (length < 0 || i + length > text.size()) return std::nullopt;
    QString part = text.mid(i, length);
    i += length;
    if (i < text.size()) {
      if (text[i] != u' ') return std::nullopt;
      ++i;
    }
    return part;
  };
  const auto type = number();
  const auto prefixLength = number();
  if (!type || !prefixLength) return std::nullopt;
  const auto prefix = chunk(*prefixLength);
  if (!prefix) return std::nullopt;
  QStringList segments;
  while (i < text.size()) {
    const auto length = number();
    if (!length) return std::nullopt;
    const auto segment = chunk(*length);
    if (!segment) return std::nullopt;
    segments.append(*segment);
  }
  // 0 (default) and 1 are Unix; the others (VMS, DOS, MVS...) are shown
  // joined by "/", which those servers may not take.
  *unixLike = *type <= 1 && prefix->isEmpty();
  return *prefix + u'/' + segments.join(u'/');
}

QString encodeRemoteDir(const QString& path) {
  QString out = QStringLiteral("1 0");
  for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts))
    out += QStringLiteral(" %1 %2").arg(segment.size()).arg(segment);
  return out;
}

void addSite(const FzServer& server, ImportReading& reading) {
  const auto& f = server.fields;
  auto field = [&](const char* name) { return f.value(QLatin1String(name)).trimmed(); };
  ImportedSite site;
  SiteProfile& p = site.profile;
  QStringList path = server.folders;
  path.append(field("Name").isEmpty() ? field("Host") : field("Name"));
  p.Name = path.join(QStringLiteral(" - "));
  const QString shown = path.join(u'/');

  bool numeric = false;
  const int protocol = field("Protocol").isEmpty() ? FzFtp : field("Protocol").toInt(&numeric);
  if (!field("Protocol").isEmpty() && !numeric) {
    reading.notes.append(QStringLiteral("%1: protocol \"%2\" is unknown; the site was left out.").arg(shown, field("Protocol")));
    return;
  }
  switch (protocol) {
    case FzFtp: p.Security = 1; break;
    case FzFtpes: p.Security = 2; break;
    case FzFtps: p.Security = 3; break;
    case FzInsecureFtp: p.Security = 0; break;
    case FzSftp: p.Protocol = QStringLiteral("SFTP"); break;
    default:
      reading.notes.append(
          QStringLiteral("%1: its protocol (FileZilla's number %2) is not FTP, FTPS or SFTP; the site was left out.")
              .arg(shown)
              .arg(protocol));
      return;
  }
  p.Host = field("Host");
  if (p.Host.isEmpty()) {
    reading.notes.append(QStringLiteral("%1: no host; the site was left out.").arg(shown));
    return;
  }
  const int defaultPort = p.IsSftp() ? 22 : protocol == FzFtps ? 990 : 21;
  const int port = field("Port").toInt(&numeric);
  p.Port = numeric && port > 0 && port < 65536 ? port : defaultPort;
  if (!field("Port").isEmpty() && p.Port != port)
    site.notes.append(QStringLiteral("Port \"%1\" is not a port number; %2 is used.").arg(field("Port")).arg(defaultPort));

  const int logon = field("Logontype").isEmpty() ? FzNormal : field("Logontype").toInt();
  p.User = f.value(QStringLiteral("User"));
  QString pass = f.value(QStringLiteral("Pass"));
  if (server.passEncoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
    const auto decoded = QByteArray::fromBase64Encoding(pass.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QString error;
    pass = decoded ? DecodeImportText(*decoded, &error) : QString();
    if (!decoded || !error.isEmpty()) {
      pass.clear();
      site.notes.append(QStringLiteral("The stored password is damaged; the site comes without one."));
    }
  } else if (!server.passEncoding.isEmpty()) {
    pass.clear();
    site.notes.append(QStringLiteral("The password is locked with FileZilla's master password; the site comes without one."));
  }
  switch (logon) {
    case FzAnonymous:
      p.User = QStringLiteral("anonymous");
      p.Password = QStringLiteral("anonymous@");
      break;
    case FzAsk:
    case FzInteractive:
      site.notes.append(QStringLiteral("FileZilla asks for its password at each connection; none is stored."));
      break;
    case FzKey:
      p.KeyFile = field("Keyfile");
      break;
    default: p.Password = pass; break;
  }
  if (logon == FzAccount && !field("Account").isEmpty())
    site.notes.append(QStringLiteral("The account \"%1\" (ACCT) cannot be kept.").arg(field("Account")));
  if (!p.IsSftp() && !p.KeyFile.isEmpty()) p.KeyFile.clear();

  const QString remote = field("RemoteDir");
  if (!remote.isEmpty()) {
    bool unixLike = true;
    const auto dir = decodeRemoteDir(remote, &unixLike);
    if (!dir) {
      site.notes.append(QStringLiteral("The remote folder could not be read; the server's own is used."));
    } else {
      p.RemoteDir = *dir;
      if (!unixLike) site.notes.append(QStringLiteral("The remote folder is not a Unix path; check it."));
    }
  }
  p.Passive = field("PasvMode") != QLatin1String("MODE_ACTIVE");
  const int connections = field("MaximumMultipleConnections").toInt();
  if (connections > 0) p.SimultaneousTransfers = qBound(1, connections, 10);

  // Fields the program has no place for, named when they say something.
  const struct {
    const char* key;
    const char* unset;
    const char* what;
  } dropped[] = {
      {"Comments", "", "comments"},
      {"LocalDir", "", "local folder"},
      {"PostLoginCommands", "", "commands after login"},
      {"TimezoneOffset", "0", "time zone offset"},
      {"EncodingType", "Auto", "character set"},
      {"BypassProxy", "0", "bypass of the proxy"},
      {"SyncBrowsing", "0", "synchronised browsing"},
      {"Colour", "0", "colour"},
  };
  for (const auto& d : dropped) {
    const QString value = field(d.key);
    if (!value.isEmpty() && value != QLatin1String(d.unset))
      site.notes.append(QStringLiteral("Its %1 cannot be kept.").arg(QLatin1String(d.what)));
  }
  reading.sites.append(site);
}

}  // namespace

ImportReading ReadFileZillaSites(const QByteArray& data) {
  ImportReading reading;
  QString error;
  const QString text = DecodeImportText(data, &error);
  if (!error.isEmpty()) {
    reading.error = error;
    return reading;
  }
  QXmlStreamReader xml(text);
  QStringList folders;            // names of the open <Folder> elements
  QList<bool> folderNamed;        // whether each has had its name yet
  std::optional<FzServer> server;  // the <Server> being read
  QString field;                  // the field of the server being read
  QString fieldText;
  bool rootSeen = false, inServers = false;
  int depth = 0;
  auto fail = [&](const QString& why) {
    reading = ImportReading();
    reading.error = why;
    return reading;
  };
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::DTD:
        // A site list never declares entities; a file that does is either
        // not FileZilla's or built to expand into something huge.
        return fail(QStringLiteral("It declares a document type or entities, which a site list never has."));
      case QXmlStreamReader::EntityReference:
        return fail(QStringLiteral("It refers to an entity \"%1\" that is not declared.").arg(xml.name()));
      case QXmlStreamReader::StartElement: {
        if (++depth > kImportMaxDepth + 4) return fail(QStringLiteral("Its folders are nested too deeply."));
        const QString name = xml.name().toString();
        if (!rootSeen) {
          rootSeen = true;
          if (name != QLatin1String("FileZilla3"))
            return fail(QStringLiteral("It is not a FileZilla site list (it begins with <%1>).").arg(name));
          break;
        }
        if (server) {
          if (!field.isEmpty()) return fail(QStringLiteral("A field of a site holds other elements."));
          field = name;
          fieldText.clear();
          if (name == QLatin1String("Pass")) server->passEncoding = xml.attributes().value("encoding").toString();
        } else if (name == QLatin1String("Servers") && depth == 2) {
          inServers = true;
        } else if (inServers && name == QLatin1String("Folder")) {
          if (!folderNamed.isEmpty() && !folderNamed.back()) folderNamed.back() = true;
          folders.append(QString());
          folderNamed.append(false);
        } else if (inServers && name == QLatin1String("Server")) {
          if (!folderNamed.isEmpty()) folderNamed.back() = true;
          server = FzServer();
          server->folders = folders;
          for (QString& f : server->folders)
            if (f.isEmpty()) f = QStringLiteral("Folder");
        }
        break;
      }
      case QXmlStreamReader::Characters:
        if (server && !field.isEmpty()) {
          fieldText += xml.text();
        } else if (!folderNamed.isEmpty() && !folderNamed.back() && !xml.isWhitespace()) {
          folders.back() = xml.text().toString().trimmed();
          folderNamed.back() = true;
        }
        break;
      case QXmlStreamReader::EndElement: {
        --depth;
        const QStringView name = xml.name();
        if (server && !field.isEmpty()) {
          if (!server->fields.contains(field)) server->fields.insert(field, fieldText);
          field.clear();
        } else if (server && name == QLatin1String("Server")) {
          addSite(*server, reading);
          server.reset();
        } else if (inServers && name == QLatin1String("Folder")) {
          folders.removeLast();
          folderNamed.removeLast();
        } else if (name == QLatin1String("Servers")) {
          inServers = false;
        }
        break;
      }
      default: break;
    }
  }
  if (xml.hasError())
    return fail(QStringLiteral("Its XML is broken at line %1: %2.").arg(xml.lineNumber()).arg(xml.errorString()));
  if (!rootSeen) return fail(QStringLiteral("It holds no XML."));
  return reading;
}

QByteArray WriteFileZillaSites(const QList<SiteProfile>& sites, bool withPasswords) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("FileZilla3"));
  xml.writeAttribute(QStringLiteral("platform"), QStringLiteral("*nix"));
  xml.writeStartElement(QStringLiteral("Servers"));
  for (const SiteProfile& p : sites) {
    xml.writeStartElement(QStringLiteral("Server"));
    xml.writeTextElement(QStringLiteral("Host"), p.Host.trimmed());
    xml.writeTextElement(QStringLiteral("Port"), QString::number(p.Port));
    int protocol = FzInsecureFtp;
    if (p.IsSftp())
      protocol = FzSftp;
    else if (p.Security == 1)
      protocol = FzFtp;
    else if (p.Security == 2)
      protocol = FzFtpes;
    else if (p.Security == 3)
      protocol = FzFtps;
    xml.writeTextElement(QStringLiteral("Protocol"), QString::number(protocol));
    xml.writeTextElement(QStringLiteral("Type"), QStringLiteral("0"));
    xml.writeTextElement(QStringLiteral("User"), p.User);
    int logon = FzAsk;
    if (p.IsSftp() && !p.KeyFile.isEmpty()) {
      logon = FzKey;
      xml.writeTextElement(QStringLiteral("Keyfile"), p.KeyFile);
    } else if (withPasswords && !p.Password.isEmpty()) {
      logon = FzNormal;
      xml.writeStartElement(QStringLiteral("Pass"));
      xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
      xml.writeCharacters(QString::fromLatin1(p.Password.toUtf8().toBase64()));
      xml.writeEndElement();
    } else if (p.User.isEmpty() || p.User.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0) {
      logon = FzAnonymous;
    }
    xml.writeTextElement(QStringLiteral("Logontype"), QString::number(logon));
    xml.writeTextElement(QStringLiteral("PasvMode"), p.Passive ? QStringLiteral("MODE_PASSIVE") : QStringLiteral("MODE_ACTIVE"));
    if (p.SimultaneousTransfers > 0)
      xml.writeTextElement(QStringLiteral("MaximumMultipleConnections"), QString::number(p.SimultaneousTransfers));
    xml.writeTextElement(QStringLiteral("Name"), p.Name);
    if (!p.RemoteDir.trimmed().isEmpty()) xml.writeTextElement(QStringLiteral("RemoteDir"), encodeRemoteDir(p.RemoteDir.trimmed()));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return out;
}

}  // namespace vantrel
