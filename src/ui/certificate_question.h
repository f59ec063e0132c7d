#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class TCustomFtpClient;
struct TlsCertificateInfo;

// The question about a server certificate that did not verify, with its
// subject, issuer, validity and SHA-256 fingerprint; trustedBefore, when
// not empty, is the fingerprint of another certificate this host showed
// before and the user trusted: the warning shows both.
QString CertificateQuestionText(const TlsCertificateInfo& certificate, const QString& trustedBefore = {});

// The question about a server that offers no FTP over TLS.
inline constexpr char kPlainFtpQuestion[] =
    "This server does not offer FTP over TLS; the password would cross the network readable";

// Lets the engine ask what the session's security needs the user for (the
// certificates, and plain FTP where TLS was wanted),
// through UiServices over parent, with the decisions kept in trustFile:
// - a certificate that does not verify; one trusted always passes;
// - a server without FTP over TLS under "TLS when offered", before USER;
//   one accepted always or earlier in this run passes, and so does a
//   loopback address.
// The log (the engine's display) says what was decided.
void AskAboutCertificates(TCustomFtpClient& ftp, QWidget* parent, const QString& trustFile);

}  // namespace vantrel
