#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class TCustomFtpClient;
struct TlsCertificateInfo;

// The question about a server certificate that did not verify, with its
// subject, issuer, validity and SHA-256 fingerprint; changed says that the
// host showed another certificate before, which the user trusted.
QString CertificateQuestionText(const TlsCertificateInfo& certificate, bool changed);

// Lets the engine ask about certificates that do not verify: one the user
// trusts always (kept in trustFile) passes without a question; any other is
// put to the user through UiServices, over parent.
void AskAboutCertificates(TCustomFtpClient& ftp, QWidget* parent, const QString& trustFile);

}  // namespace vantrel
