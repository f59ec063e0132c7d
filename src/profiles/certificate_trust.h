#pragma once

#include <QString>

#include "ftp/ftp_tls.h"
#include "profiles/ini_file.h"

namespace vantrel {

// Certificates the user trusts always although they do not verify: the
// SHA-256 fingerprint per host and port, in the file "vantrel-trust" beside
// the window-state file. Only what every client of the server sees is kept.
class CertificateTrust {
 public:
  enum class Verdict { Unknown, Trusted, Changed };

  explicit CertificateTrust(QString path);
  // The trust file beside this window-state file.
  static QString PathBeside(const QString& windowStatePath);
  // Beside the program's window-state file.
  static QString DefaultPath();

  Verdict Check(const TlsCertificateInfo& certificate) const;
  // The fingerprint trusted always for this certificate's host and port;
  // empty when there is none.
  QString TrustedFingerprint(const TlsCertificateInfo& certificate) const;
  // Throws StoreWriteError when the file cannot be written.
  void TrustAlways(const TlsCertificateInfo& certificate);

  // One spelling per server: "host:port", names in lower case, IPv6
  // addresses in their short form ("2001:db8::5:990").
  static QString ServerKey(const QString& host, quint16 port);

 private:
  static QString key(const TlsCertificateInfo& certificate);
  IniFile file_;
};

}  // namespace vantrel
