/*
 * Decides whether a session may go on with a certificate that could not be verified or without
 * TLS. AskAboutCertificates hangs two callbacks on an engine; each looks at the stored decisions
 * first, then at the answers given in this window, and asks the user last. SecurityAnswers holds
 * the window's answers and the questions still open, so that sessions sharing it do not ask the
 * same thing twice. The callbacks return true to go on, and a refusal is also marked on the engine
 * with SetPeerRefused.
 */
#include "ui/certificate_question.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ftp/ftp_client.h"
#include "profiles/certificate_trust.h"
#include "profiles/plain_ftp_consent.h"
#include "ui/ui_services.h"

namespace vantrel {

// trustedBefore is empty unless a different fingerprint was trusted for this server; only a filled
// one puts the warning in front. Dates are shown in local time.
QString CertificateQuestionText(const TlsCertificateInfo& c, const QString& trustedBefore) {
  const QLocale locale;
  auto when = [&](const QDateTime& t) { return locale.toString(t.toLocalTime(), QLocale::ShortFormat); };
  QString text;
  if (!trustedBefore.isEmpty())
    text = QStringLiteral("WARNING: the certificate of %1:%2 has CHANGED since you chose to trust it.\r"
                          "Someone may be pretending to be this server.\r"
                          "SHA-256 fingerprint trusted before:\r%3\r\r")
               .arg(c.Host)
               .arg(c.Port)
               .arg(trustedBefore);
  text += QStringLiteral("The certificate of %1:%2 could not be verified: %3.\r\r").arg(c.Host).arg(c.Port).arg(c.Problem);
  // One arg call with several texts fills the places in a single pass, so a "%3" inside a subject
  // stays as it is.
  text += QStringLiteral("Subject: %1\rIssuer: %2\rValid from %3 to %4\rSHA-256 fingerprint:\r%5\r\r")
              .arg(c.Subject, c.Issuer, when(c.ValidFrom), when(c.ValidTo), c.Fingerprint);
  text += QStringLiteral("Do you trust this certificate? Nothing is sent to the server before you decide.");
  return text;
}

// Finds the answers kept with this engine or makes them on first use. They are a child of the
// engine and are destroyed with it. Only direct children count, so answers belonging to an object
// nested deeper are not picked up.
SecurityAnswers& SecurityAnswers::Of(TCustomFtpClient& windowEngine) {
  if (auto* found = windowEngine.findChild<SecurityAnswers*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new SecurityAnswers(&windowEngine);
}

SecurityAnswers::Known SecurityAnswers::Check(const QString& key) const {
  if (accepted_.contains(key)) return Known::Accepted;
  if (refused_.contains(key)) return Known::Refused;
  if (asking_.contains(key)) return Known::BeingAsked;
  return Known::No;
}

// Taking the key out of asking_ ends the wait: a session that tries again finds the answer through
// Check.
void SecurityAnswers::Answered(const QString& key, bool accepted) {
  asking_.remove(key);
  (accepted ? accepted_ : refused_).insert(key);
}

namespace {

// What the window knew already; nullopt when the user is to be asked.
std::optional<bool> KnownAnswer(TCustomFtpClient* sender, SecurityAnswers* answers, bool reuse, const QString& key,
                                const QString& what) {
  // Without a shared store there is nothing to look up or to mark, so the question is put.
  if (!answers) return std::nullopt;
  // With `reuse` off, earlier answers are passed over, yet the key is still marked as being asked
  // below.
  switch (reuse ? answers->Check(key) : SecurityAnswers::Known::No) {
    case SecurityAnswers::Known::Accepted:
      sender->DisplayLine(QStringLiteral("! ") + what + QStringLiteral(" was accepted in this window"));
      return true;
    case SecurityAnswers::Known::Refused:
      sender->DisplayLine(QStringLiteral("! ") + what + QStringLiteral(" was refused in this window: refused again"));
      sender->SetPeerRefused();
      return false;
    case SecurityAnswers::Known::BeingAsked:
      // Not a refusal: this session tries again once the user has answered.
      sender->DisplayLine(QStringLiteral("! ") + what + QStringLiteral(" is being asked about: this session waits"));
      return false;
    case SecurityAnswers::Known::No: break;
  }
  // Marked before the question opens, so that another session arriving meanwhile gets BeingAsked
  // instead of a second question. A caller that receives nullopt has to call Answered, or the key
  // stays marked.
  answers->Asking(key);
  return std::nullopt;
}

bool AcceptCertificate(TCustomFtpClient* sender, const QPointer<QWidget>& owner, const QString& trustFile,
                       const QPointer<SecurityAnswers>& answers, bool reuse, const TlsCertificateInfo& info) {
  CertificateTrust trust(trustFile);
  const CertificateTrust::Verdict verdict = trust.Check(info);
  if (verdict == CertificateTrust::Verdict::Trusted) {
    sender->DisplayLine(QStringLiteral("! The certificate is one you trust always"));
    return true;
  }
  // The fingerprint is part of the key, so an answer holds for this one certificate; another one
  // from the same server is asked about again.
  const QString key = CertificateTrust::ServerKey(info.Host, info.Port) + u' ' + info.Fingerprint;
  if (const std::optional<bool> known = KnownAnswer(sender, answers.data(), reuse, key, QStringLiteral("The certificate")))
    return *known;
  const QString before = verdict == CertificateTrust::Verdict::Changed ? trust.TrustedFingerprint(info) : QString();
  const auto answer = UiServices::instance().askCertificate(owner.data(), CertificateQuestionText(info, before));
  // Tested again because the store may have been destroyed while the question was open.
  if (answers) answers->Answered(key, answer != UiServices::CertificateAnswer::Refuse);
  if (answer == UiServices::CertificateAnswer::Refuse) sender->SetPeerRefused();
  // The result does not depend on the file: when the write fails, that is logged and the
  // certificate is still accepted for now.
  if (answer == UiServices::CertificateAnswer::Always) {
    try {
      trust.TrustAlways(info);
    } catch (const StoreWriteError&) {
      sender->DisplayLine(QStringLiteral("! Unable to write to ") + trustFile);
    }
  }
  return answer != UiServices::CertificateAnswer::Refuse;
}

bool AcceptPlainFtp(TCustomFtpClient* sender, const QPointer<QWidget>& owner, const QString& trustFile,
                    const QPointer<SecurityAnswers>& answers, bool reuse, const QString& host,
                    const QString& address, quint16 port) {
  PlainFtpConsent consent(trustFile);
  // Three of the decisions settle the matter without the user; only Ask goes on to the window's
  // answers and the question.
  switch (consent.Decide(host, address, port)) {
    case PlainFtpConsent::Decision::Loopback:
      sender->DisplayLine(QStringLiteral("! No FTP over TLS on the loopback address %1: the password does not leave "
                                         "this machine, so nobody was asked")
                              .arg(address));
      return true;
    case PlainFtpConsent::Decision::AcceptedAlways:
      sender->DisplayLine(QStringLiteral("! No FTP over TLS: plain FTP to this server is accepted always"));
      return true;
    case PlainFtpConsent::Decision::AcceptedThisRun:
      sender->DisplayLine(QStringLiteral("! No FTP over TLS: plain FTP to this server was accepted earlier"));
      return true;
    case PlainFtpConsent::Decision::Ask:
      break;
  }
  const QString server = CertificateTrust::ServerKey(host, port);
  // The prefix keeps this key apart from the certificate keys, which lie in the same sets and
  // start with the server key.
  const QString key = QStringLiteral("plain ") + server;
  if (const std::optional<bool> known = KnownAnswer(sender, answers.data(), reuse, key, QStringLiteral("Plain FTP")))
    return *known;
  sender->DisplayLine(QStringLiteral("! ") + QLatin1String(kPlainFtpQuestion) + QStringLiteral(" (") + server + u')');
  const auto answer = UiServices::instance().askPlainFtp(owner.data(), QLatin1String(kPlainFtpQuestion), server);
  if (answers) answers->Answered(key, answer != UiServices::PlainFtpAnswer::Cancel);
  switch (answer) {
    case UiServices::PlainFtpAnswer::Cancel:
      sender->DisplayLine(QStringLiteral("! Cancel: the login is not sent"));
      sender->SetPeerRefused();
      return false;
    case UiServices::PlainFtpAnswer::ConnectAnyway:
      sender->DisplayLine(QStringLiteral("! Connect anyway: plain FTP to this server until the program ends"));
      consent.AcceptThisRun(host, port);
      return true;
    case UiServices::PlainFtpAnswer::Always:
      sender->DisplayLine(QStringLiteral("! Always for this server: plain FTP accepted"));
      // The consent for this run is given first, so it holds even when the write below fails.
      consent.AcceptThisRun(host, port);
      try {
        consent.AcceptAlways(host, port);
      } catch (const StoreWriteError&) {
        sender->DisplayLine(QStringLiteral("! Unable to write to ") + trustFile);
      }
      return true;
  }
  // Reached only by a value outside the three cases above, which counts as no consent.
  return false;
}

}  // namespace

// Sets both callbacks, replacing those the engine had. They outlive this call, so trustFile is
// copied, and the window and the answers are held by QPointer, which turns null when its object is
// destroyed. `shared` may be null; then no answer is remembered for the window.
void AskAboutCertificates(TCustomFtpClient& ftp, QWidget* parent, const QString& trustFile,
                          SecurityAnswers* shared, bool reuse) {
  const QPointer<QWidget> owner(parent);
  const QPointer<SecurityAnswers> answers(shared);
  ftp.OnVerifyCertificate = [owner, trustFile, answers, reuse](TCustomFtpClient* sender,
                                                               const TlsCertificateInfo& info) {
    return AcceptCertificate(sender, owner, trustFile, answers, reuse, info);
  };
  ftp.OnPlainFallback = [owner, trustFile, answers, reuse](TCustomFtpClient* sender, const QString& host,
                                                           const QString& address, quint16 port) {
    return AcceptPlainFtp(sender, owner, trustFile, answers, reuse, host, address, port);
  };
}

}  // namespace vantrel
