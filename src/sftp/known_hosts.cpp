/*
 * Decides whether a server's host key is on record in the known hosts files and appends newly
 * trusted keys to the user's file. Check reads the files in order, lets HostFieldMatches pick the
 * lines that name the host, and compares key types and blobs. Both the lookup and Add build host
 * names through HostField, so an entry written here is found again by the same host and port.
 * Nothing is cached: each Check reads the files anew and sees entries added since.
 */
#include "sftp/known_hosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace vantrel {

namespace {

// ssh's host patterns: "*" any run, "?" one character, case-insensitive.
bool GlobMatch(QStringView pattern, QStringView text) {
  // An exhausted pattern matches only exhausted text, so the whole name must match, not just its
  // start.
  if (pattern.isEmpty()) return text.isEmpty();
  if (pattern[0] == u'*') {
    // Tries each length for the run, the empty one included. With "a*c" and "abc", the rest "c" is
    // tried on "bc", then on "c", which matches.
    for (qsizetype i = 0; i <= text.size(); ++i)
      if (GlobMatch(pattern.mid(1), text.mid(i))) return true;
    return false;
  }
  if (text.isEmpty()) return false;
  if (pattern[0] != u'?' && pattern[0].toLower() != text[0].toLower()) return false;
  return GlobMatch(pattern.mid(1), text.mid(1));
}

bool HostFieldMatches(const QString& field, const QString& host, quint16 port) {
  const QString wanted = KnownHosts::HostField(host, port);
  if (field.startsWith(QLatin1String("|1|"))) {
    // "|1|salt|hash" splits into four parts, the first one empty, so the salt is parts[2]. The
    // hash can't be reversed; the wanted host is hashed with the same salt and the whole fields
    // are compared.
    const QStringList parts = field.split(u'|');
    if (parts.size() != 4) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    return KnownHosts::HashedHostField(host, port, salt) == field;
  }
  bool matched = false;
  for (const QString& pattern : field.split(u',', Qt::SkipEmptyParts)) {
    if (pattern.startsWith(u'!')) {
      // A negated pattern that matches rules the line out at once, wherever it stands in the list.
      // A list of negated patterns alone matches no host.
      if (GlobMatch(QStringView(pattern).mid(1), wanted)) return false;
    } else if (GlobMatch(pattern, wanted)) {
      matched = true;
    }
  }
  return matched;
}

// The key types one host key algorithm family shares: an ECDSA entry of
// another curve is another type.
bool SameFamily(const QString& a, const QString& b) { return a == b; }

}  // namespace

QString HostKeyInfo::TypeNameOf(const QString& type) {
  if (type == u"ssh-ed25519") return QStringLiteral("ED25519");
  if (type.startsWith(QLatin1String("ecdsa-"))) return QStringLiteral("ECDSA");
  if (type == u"ssh-rsa") return QStringLiteral("RSA");
  if (type == u"ssh-dss") return QStringLiteral("DSA");
  if (type.startsWith(QLatin1String("sk-ssh-ed25519"))) return QStringLiteral("ED25519-SK");
  if (type.startsWith(QLatin1String("sk-ecdsa"))) return QStringLiteral("ECDSA-SK");
  return type;
}

QString HostKeyInfo::TypeName() const { return TypeNameOf(Type); }

KnownHosts::KnownHosts(QString userFile, QStringList systemFiles)
    : userFile_(std::move(userFile)), systemFiles_(std::move(systemFiles)) {}

QString KnownHosts::DefaultPath() { return QDir::homePath() + QStringLiteral("/.ssh/known_hosts"); }

QString KnownHosts::HostField(const QString& host, quint16 port) {
  QString h = host;
  // Brackets around an IPv6 address are taken off first, so "[::1]" gives "::1" for port 22 and
  // "[::1]:2222" for port 2222, never doubled brackets.
  if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
  return port == 22 ? h : QStringLiteral("[%1]:%2").arg(h).arg(port);
}

QString KnownHosts::HashedHostField(const QString& host, quint16 port, const QByteArray& salt) {
  const QByteArray mac =
      QMessageAuthenticationCode::hash(HostField(host, port).toUtf8(), salt, QCryptographicHash::Sha1);
  return QStringLiteral("|1|%1|%2").arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(mac.toBase64()));
}

QString KnownHosts::Fingerprint(const QByteArray& blob) {
  QByteArray b64 = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
  return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

KnownHosts::Verdict KnownHosts::Check(HostKeyInfo& key) const {
  bool changed = false;
  QStringList files{userFile_};
  files += systemFiles_;
  for (const QString& path : files) {
    QFile file(path);
    // A file that is absent or can't be read counts as empty; with no readable file the verdict is
    // Unknown.
    if (!file.open(QIODevice::ReadOnly)) continue;
    int lineNumber = 0;
    while (!file.atEnd()) {
      // Counted before blank lines and comments are skipped, so key.Line is the number an editor
      // shows.
      ++lineNumber;
      const QString line = QString::fromUtf8(file.readLine()).trimmed();
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
      QString marker;
      // Taking the marker out leaves host, type and key at places 0, 1 and 2, with or without a
      // marker.
      if (!fields.isEmpty() && fields[0].startsWith(u'@')) marker = fields.takeFirst();
      if (fields.size() < 3 || marker == u"@cert-authority") continue;
      if (!HostFieldMatches(fields[0], key.Host, key.Port)) continue;
      const QByteArray blob = QByteArray::fromBase64(fields[2].toLatin1());
      if (marker == u"@revoked") {
        if (blob == key.Blob) return Verdict::Revoked;
        continue;
      }
      if (fields[1] == key.Type && blob == key.Blob) return Verdict::Known;
      // Only the first differing key is recorded, and the scan goes on, since a later line may
      // still hold the right key or revoke it. A host with only an ssh-rsa entry that now shows
      // ssh-ed25519 ends as Unknown, not Changed.
      if (!changed && SameFamily(fields[1], key.Type)) {
        changed = true;
        key.OldType = fields[1];
        key.OldFingerprint = Fingerprint(blob);
        key.File = path;
        key.Line = lineNumber;
      }
    }
  }
  return changed ? Verdict::Changed : Verdict::Unknown;
}

bool KnownHosts::Add(const HostKeyInfo& key, QString* error) const {
  const QFileInfo info(userFile_);
  if (!info.dir().exists()) {
    if (!QDir().mkpath(info.path())) {
      if (error) *error = QStringLiteral("cannot make the folder ") + info.path();
      return false;
    }
    QFile::setPermissions(info.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QByteArray salt(20, Qt::Uninitialized);
  // fillRange counts in 32-bit words: 5 of them fill the 20 bytes of salt.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 5);
  const QByteArray line = HashedHostField(key.Host, key.Port, salt).toLatin1() + ' ' + key.Type.toLatin1() + ' ' +
                          key.Blob.toBase64() + '\n';
  QFile file(userFile_);
  const bool existed = file.exists();
  // Append mode puts each write at the end whatever the read position is; read access is needed to
  // look at the last byte.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
    if (error) *error = file.errorString();
    return false;
  }
  if (!existed) file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  // A last line without its line end would swallow the new entry.
  if (file.size() > 0) {
    file.seek(file.size() - 1);
    if (file.read(1) != "\n") file.write("\n");
  }
  // The flush hands Qt's buffer to the system, so a write that fails there is reported here rather
  // than lost when the file closes.
  if (file.write(line) != line.size() || !file.flush()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace vantrel
