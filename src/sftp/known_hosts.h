#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel {

// A server's host key as the SSH handshake showed it, and what the known
// hosts files say about it.
struct HostKeyInfo {
  QString Host;
  quint16 Port = 22;
  QString Type;         // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
  QByteArray Blob;      // the key's wire form
  QString Fingerprint;  // "SHA256:..." as ssh prints it

  // Set by KnownHosts::Check for a changed key: the key on record and where.
  QString OldType;
  QString OldFingerprint;
  QString File;
  int Line = 0;

  // "ED25519", "ECDSA", "RSA": the name ssh gives the type in its messages.
  QString TypeName() const;
  static QString TypeNameOf(const QString& type);
};

// OpenSSH's known hosts files: plain and hashed ("|1|salt|hash") host
// fields, "[host]:port" for ports other than 22, patterns with "*", "?" and
// "!", and "@revoked" lines. New entries are written hashed, as Debian's ssh
// writes them.
class KnownHosts {
 public:
  enum class Verdict { Known, Unknown, Changed, Revoked };

  // The user's file first (the one written), then read-only system files.
  explicit KnownHosts(QString userFile, QStringList systemFiles = {QStringLiteral("/etc/ssh/ssh_known_hosts")});

  // Known: an entry for this host holds this key. Changed: an entry for
  // this host holds another key of the same type (key gets OldType,
  // OldFingerprint, File and Line). Unknown otherwise.
  Verdict Check(HostKeyInfo& key) const;
  // Appends a hashed entry; false with `error` set when the file could not
  // be written. The folder is made (0700) and the file kept at 0600.
  bool Add(const HostKeyInfo& key, QString* error = nullptr) const;

  const QString& userFile() const { return userFile_; }

  // "host" for port 22, "[host]:port" otherwise, as the files name hosts.
  static QString HostField(const QString& host, quint16 port);
  static QString HashedHostField(const QString& host, quint16 port, const QByteArray& salt);
  static QString Fingerprint(const QByteArray& blob);
  static QString DefaultPath();

 private:
  QString userFile_;
  QStringList systemFiles_;
};

}  // namespace vantrel
