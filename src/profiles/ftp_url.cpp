#include "profiles/ftp_url.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <optional>

namespace vantrel {

namespace {

const QString kFtpScheme = QStringLiteral("ftp://");
const QString kSftpScheme = QStringLiteral("sftp://");
// What an anonymous login customarily sends as its password (the manual
// connection's default).
const QString kAnonymousPassword = QStringLiteral("guest@example.com");

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// One round of percent-decoding into UTF-8 text; nothing when a "%" is not
// followed by two hex digits, the bytes are not UTF-8, or the result holds a
// control character.
std::optional<QString> decodePart(QStringView part) {
  QByteArray bytes;
  bytes.reserve(part.size());
  for (qsizetype i = 0; i < part.size(); ++i) {
    const QChar c = part[i];
    if (c != u'%') {
      bytes += c.unicode() < 0x80 ? QByteArray(1, char(c.unicode())) : QString(c).toUtf8();
      continue;
    }
    if (i + 2 >= part.size()) return std::nullopt;
    const int high = hexValue(part[i + 1]), low = hexValue(part[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += char(high * 16 + low);
    i += 2;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return std::nullopt;
  for (const char32_t c : text.toUcs4())
    if (isControl(c)) return std::nullopt;
  return text;
}

FtpUrl refused(const QString& why) {
  FtpUrl url;
  url.Error = why;
  return url;
}

// Where the user information ends and the host begins: the last "@" of the
// authority, as browsers read an unencoded "@" in a password.
qsizetype hostStart(QStringView authority) { return authority.lastIndexOf(u'@') + 1; }

}  // namespace

bool IsFtpUrlArgument(const QString& argument) {
  return argument.startsWith(kFtpScheme, Qt::CaseInsensitive) || argument.startsWith(kSftpScheme, Qt::CaseInsensitive);
}

QString LinkSiteName(const QString& user, const QString& host, int port) {
  // The name is also the site's section of the store: brackets of a user
  // name from outside must not end or open a section (control characters
  // were refused already).
  QString who = user;
  who.replace(u'[', u'(').replace(u']', u')');
  // An IPv6 address has colons of its own; brackets are out (see above).
  const QString place = host.contains(u':') ? host + QStringLiteral(" port ") + QString::number(port)
                                            : host + u':' + QString::number(port);
  return QStringLiteral("Temporary ") + (who.isEmpty() ? QString() : who + u'@') + place;
}

FtpUrl ParseFtpUrl(const QString& input) {
  const QString text = input.trimmed();
  if (text.size() > kMaxFtpUrlLength) return refused(QStringLiteral("The address is too long."));
  if (!IsFtpUrlArgument(text)) return refused(QStringLiteral("Only ftp:// and sftp:// addresses can be opened."));
  const bool sftp = text.startsWith(kSftpScheme, Qt::CaseInsensitive);
  for (const QChar c : text)
    if (c.unicode() <= 0x20 || isControl(c.unicode()))
      return refused(QStringLiteral("The address holds a space or a control character."));

  // ftp://authority/path;type=x?query#fragment: a query or fragment means
  // nothing to an FTP server and is left out.
  QStringView rest = QStringView(text).sliced((sftp ? kSftpScheme : kFtpScheme).size());
  for (const QChar stop : {u'?', u'#'})
    if (const qsizetype end = rest.indexOf(stop); end >= 0) rest = rest.first(end);
  const qsizetype slash = rest.indexOf(u'/');
  const QStringView authority = slash < 0 ? rest : rest.first(slash);
  QStringView rawPath = slash < 0 ? QStringView() : rest.sliced(slash);

  const qsizetype at = hostStart(authority);
  const QStringView userInfo = at > 0 ? authority.first(at - 1) : QStringView();
  QStringView hostPort = authority.sliced(at);

  // The port: after the closing bracket of an IPv6 address, or after the
  // host name's last colon.
  QStringView host = hostPort, portText;
  bool hasPort = false;
  if (hostPort.startsWith(u'[')) {
    const qsizetype close = hostPort.indexOf(u']');
    if (close < 0) return refused(QStringLiteral("The server's address is not valid."));
    host = hostPort.first(close + 1);
    const QStringView after = hostPort.sliced(close + 1);
    if (!after.isEmpty()) {
      if (!after.startsWith(u':')) return refused(QStringLiteral("The server's address is not valid."));
      hasPort = true;
      portText = after.sliced(1);
    }
  } else if (const qsizetype colon = hostPort.lastIndexOf(u':'); colon >= 0) {
    host = hostPort.first(colon);
    portText = hostPort.sliced(colon + 1);
    hasPort = true;
  }
  int port = sftp ? 22 : 21;
  if (hasPort && !portText.isEmpty()) {
    bool ok = portText.size() <= 5;
    for (const QChar c : portText) ok = ok && c.isDigit() && c.unicode() < 0x80;
    port = ok ? portText.toInt() : 0;
    if (port < 1 || port > 65535) return refused(QStringLiteral("The port must be a number from 1 to 65535."));
  }

  if (host.isEmpty()) return refused(QStringLiteral("The address names no server."));
  QString hostName;
  if (host.startsWith(u'[')) {
    const QStringView literal = host.sliced(1, host.size() - 2);
    QHostAddress address;
    if (!address.setAddress(literal.toString()) || address.protocol() != QAbstractSocket::IPv6Protocol)
      return refused(QStringLiteral("The server's address is not valid."));
    hostName = address.toString();
  } else {
    // Letters, digits, dots and hyphens, or an international name, which
    // is looked up in its ASCII form.
    QUrl probe;
    probe.setHost(host.toString(), QUrl::StrictMode);
    hostName = probe.host(QUrl::FullyEncoded);
    if (!probe.isValid() || hostName.isEmpty() || host.contains(u'%') || hostName.contains(u':'))
      return refused(QStringLiteral("The server's address is not valid."));
  }

  QString user, password;
  bool hasPassword = false;
  if (!userInfo.isEmpty()) {
    const qsizetype colon = userInfo.indexOf(u':');
    const auto name = decodePart(colon < 0 ? userInfo : userInfo.first(colon));
    if (!name) return refused(QStringLiteral("The user name is not valid."));
    user = *name;
    if (colon >= 0) {
      const auto secret = decodePart(userInfo.sliced(colon + 1));
      if (!secret) return refused(QStringLiteral("The password is not valid."));
      password = *secret;
      hasPassword = true;
    }
  }

  // A type code (";type=a", RFC 1738) says how to fetch a file; the folder
  // is what is opened here. SFTP has none: there it is part of a name.
  static const QRegularExpression typeCode(QStringLiteral(";type=[aid]$"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (const auto match = typeCode.match(rawPath.toString()); !sftp && match.hasMatch())
    rawPath = rawPath.first(match.capturedStart());
  const auto decodedPath = decodePart(rawPath);
  if (!decodedPath) return refused(QStringLiteral("The folder is not valid."));
  QString folder;
  if (!decodedPath->isEmpty() && *decodedPath != u"/") {
    folder = QDir::cleanPath(*decodedPath);
    // Above the root is the root, as a server takes "CWD /..".
    while (folder.startsWith(QStringLiteral("/..")) && (folder.size() == 3 || folder[3] == u'/'))
      folder = folder.size() == 3 ? QStringLiteral("/") : folder.sliced(3);
  } else if (*decodedPath == u"/") {
    folder = QStringLiteral("/");
  }

  FtpUrl url;
  SiteProfile& p = url.Profile;
  p.Temporary = true;
  p.Desktop = false;
  p.Host = hostName;
  if (sftp) {
    // No user: the SSH session logs in as the local user, as ssh does.
    p.User = user;
    p.Password = password;
    p.Protocol = QStringLiteral("SFTP");
  } else {
    p.User = user.isEmpty() ? QStringLiteral("anonymous") : user;
    const bool anonymous = p.User.compare(u"anonymous", Qt::CaseInsensitive) == 0;
    p.Password = anonymous && !hasPassword ? kAnonymousPassword : password;
  }
  p.Port = port;
  p.Name = LinkSiteName(p.User, hostName, port);
  p.RemoteDir = folder;
  p.ImageIndex = 0;
  p.Passive = true;
  p.AutoLocate = false;
  p.TimeOut = 60;
  p.AutoReconnect = false;
  p.Security = 1;
  return url;
}

QString RedactedFtpUrl(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) shown += isControl(c.unicode()) ? QChar(u'?') : c;
  const qsizetype scheme = shown.indexOf(QStringLiteral("://"));
  const qsizetype start = scheme < 0 ? 0 : scheme + 3;
  // In an address that reads, the user information ends before the folder.
  // One that does not may have a "/", "?" or "#" in its password: there
  // everything up to the last "@" is taken for it, whatever it hides.
  qsizetype end = shown.size();
  if (ParseFtpUrl(text).ok())
    for (const QChar stop : {u'/', u'?', u'#'})
      if (const qsizetype i = shown.indexOf(stop, start); i >= 0) end = qMin(end, i);
  if (const qsizetype at = hostStart(QStringView(shown).sliced(start, end - start)); at > 0) {
    const qsizetype userInfoEnd = start + at - 1;
    const qsizetype colon = shown.indexOf(u':', start);
    if (colon >= 0 && colon < userInfoEnd) shown.replace(colon + 1, userInfoEnd - colon - 1, QStringLiteral("***"));
  }
  constexpr qsizetype kShown = 200;
  if (shown.size() > kShown) shown = shown.first(kShown) + QStringLiteral("...");
  return shown;
}

}  // namespace vantrel
