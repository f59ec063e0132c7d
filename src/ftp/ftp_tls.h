#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct ssl_st;
struct ssl_ctx_st;

namespace vantrel {

// How a session is protected: the profile key "Security" stores the number.
enum class TFtpSecurity {
  ftpSecurityNone = 0,           // plain FTP
  ftpSecurityExplicitOptional = 1,  // AUTH TLS when the server offers it, plain otherwise
  ftpSecurityExplicit = 2,       // AUTH TLS or no session
  ftpSecurityImplicit = 3,       // TLS from the first byte (port 990)
};

// What the user is shown of a server certificate, and what a trust decision
// is kept by. No private data: everything here is what the server sends to
// anyone who connects.
struct TlsCertificateInfo {
  QString Host;
  quint16 Port = 0;
  QString Subject;
  QString Issuer;
  QDateTime ValidFrom;  // UTC
  QDateTime ValidTo;    // UTC
  QString Fingerprint;  // SHA-256 of the DER form, "AB:CD:..."
  QString Problem;      // why it did not verify; empty when it did
  QByteArray Der;

  bool Verified() const { return Problem.isEmpty(); }
};

// The program's TLS client context: TLS 1.2 and 1.3 only, the system's
// trust store, no renegotiation. Made once, on first use.
ssl_ctx_st* FtpTlsContext();

// The certificate the peer of this connection showed, with the verdict of
// the handshake's verification (chain and host name).
TlsCertificateInfo PeerCertificate(ssl_st* ssl);

// "TLSv1.3, cipher TLS_AES_256_GCM_SHA384" of an established connection.
QString TlsSessionText(ssl_st* ssl);

}  // namespace vantrel
