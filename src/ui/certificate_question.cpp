#include "ui/certificate_question.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include "ftp/ftp_client.h"
#include "profiles/certificate_trust.h"
#include "ui/ui_services.h"

namespace vantrel {

QString CertificateQuestionText(const TlsCertificateInfo& c, bool changed) {
  const QLocale locale;
  auto when = [&](const QDateTime& t) { return locale.toString(t.toLocalTime(), QLocale::ShortFormat); };
  QString text;
  if (changed)
    text = QStringLiteral("WARNING: the certificate of %1:%2 has CHANGED since you chose to trust it.\r"
                          "Someone may be pretending to be this server.\r\r")
               .arg(c.Host)
               .arg(c.Port);
  text += QStringLiteral("The certificate of %1:%2 could not be verified: %3.\r\r").arg(c.Host).arg(c.Port).arg(c.Problem);
  text += QStringLiteral("Subject: %1\rIssuer: %2\rValid from %3 to %4\rSHA-256 fingerprint:\r%5\r\r")
              .arg(c.Subject, c.Issuer, when(c.ValidFrom), when(c.ValidTo), c.Fingerprint);
  text += QStringLiteral("Do you trust this certificate? Nothing is sent to the server before you decide.");
  return text;
}

void AskAboutCertificates(TCustomFtpClient& ftp, QWidget* parent, const QString& trustFile) {
  const QPointer<QWidget> owner(parent);
  ftp.OnVerifyCertificate = [owner, trustFile](TCustomFtpClient* sender, const TlsCertificateInfo& info) {
    CertificateTrust trust(trustFile);
    const CertificateTrust::Verdict verdict = trust.Check(info);
    if (verdict == CertificateTrust::Verdict::Trusted) {
      sender->DisplayLine(QStringLiteral("! The certificate is one you trust always"));
      return true;
    }
    const auto answer = UiServices::instance().askCertificate(
        owner.data(), CertificateQuestionText(info, verdict == CertificateTrust::Verdict::Changed));
    if (answer == UiServices::CertificateAnswer::Always) {
      try {
        trust.TrustAlways(info);
      } catch (const StoreWriteError&) {
        sender->DisplayLine(QStringLiteral("! Unable to write to ") + trustFile);
      }
    }
    return answer != UiServices::CertificateAnswer::Refuse;
  };
}

}  // namespace vantrel
