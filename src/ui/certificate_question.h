#pragma once

#include <QObject>
#include <QSet>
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

// The answers about a server's security given in one site window, shared by
// its session and its queue's: a certificate accepted once (for this time
// included) is taken by the other sessions without a question; one refused,
// and plain FTP refused, are refused again unasked until the next command
// of the user's (NewRun); while one session asks, another that meets the
// same question leaves it for a later try instead of asking too.
class SecurityAnswers : public QObject {
  Q_OBJECT

 public:
  // The answers of the window whose session this engine is (made with it).
  static SecurityAnswers& Of(TCustomFtpClient& windowEngine);
  void NewRun() { refused_.clear(); }

  enum class Known { No, Accepted, Refused, BeingAsked };
  Known Check(const QString& key) const;
  void Asking(const QString& key) { asking_.insert(key); }
  void Answered(const QString& key, bool accepted);

 private:
  explicit SecurityAnswers(QObject* parent) : QObject(parent) {}
  QSet<QString> accepted_;
  QSet<QString> refused_;
  QSet<QString> asking_;
};

// Lets the engine ask what the session's security needs the user for (the
// certificates, and plain FTP where TLS was wanted),
// through UiServices over parent, with the decisions kept in trustFile:
// - a certificate that does not verify; one trusted always passes;
// - a server without FTP over TLS under "TLS when offered", before USER;
//   one accepted always or earlier in this run passes, and so does a
//   loopback address.
// The log (the engine's display) says what was decided.
// With answers, the user's answers are kept there; a session beside the
// window's (reuse) also takes what they say without asking. The window's
// own session always asks: the user may connect again to change an answer.
void AskAboutCertificates(TCustomFtpClient& ftp, QWidget* parent, const QString& trustFile,
                          SecurityAnswers* answers = nullptr, bool reuse = false);

}  // namespace vantrel
