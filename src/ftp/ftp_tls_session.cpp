// FTP over TLS (RFC 4217) and the features of a session (FEAT, RFC 2389):
// AUTH TLS, PBSZ 0 and PROT P after the greeting, the certificate check,
// TLS on every data connection, and FEAT / OPTS UTF8 ON after the login.
#include <openssl/ssl.h>

#include "ftp/ftp_client.h"
#include "platform/event_errors.h"
#include "platform/text.h"

namespace vantrel {

QString TCustomFtpClient::ServerName() const {
  QString name = HostName.trimmed();
  if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
  return name;
}

bool TCustomFtpClient::HasFeature(QStringView name) const {
  for (const QString& line : features_) {
    const QStringView head = QStringView(line).left(line.indexOf(u' ') < 0 ? line.size() : line.indexOf(u' '));
    if (head.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void TCustomFtpClient::StartAuth() {
  SetState(TFtpState::ftpAwaitingReply);
  next_ = &TCustomFtpClient::AuthReply;
  TransmitCommand(QStringLiteral("AUTH TLS"));
}

void TCustomFtpClient::TlsRefused(const QString& message, int code) {
  // The login is not sent in the clear: the session ends here.
  DisplayLine(QStringLiteral("! ") + message);
  errorMessage_ = QStringLiteral("%1 %2").arg(code).arg(message);
  replyCode_ = code;
  requestError_ = code;
  stopReading_ = true;
  control_->Close();
}

void TCustomFtpClient::AuthReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 234) {
    // Whatever came after the 234 in the clear is not the server's TLS: a
    // reply slipped in before the handshake would be read as protected.
    rcvCount_ = 0;
    stopReading_ = true;
    if (!control_->StartTls(FtpTlsContext(), ServerName(), nullptr))
      TlsRefused(QStringLiteral("TLS could not start"), 426);
    return;
  }
  if (Security == TFtpSecurity::ftpSecurityExplicitOptional) {
    if (!PlainFallbackAccepted()) return;
    DisplayLine(QStringLiteral("! The server offers no FTP over TLS: this session is not protected"));
    FinishRequest(0);
    return;
  }
  TlsRefused(QStringLiteral("The server refused AUTH TLS (%1), and this site requires FTP over TLS").arg(lastReply_),
             replyCode_ >= 400 ? replyCode_ : 534);
}

bool TCustomFtpClient::PlainFallbackAccepted() {
  if (!OnPlainFallback) return true;
  const TFtpPlainFallback handler = OnPlainFallback;
  const quint64 serial = sessionSerial_;
  certificateQuestion_ = true;
  const bool accepted = handler(this, ServerName(), control_->Addr, control_->PeerPort());
  if (serial != sessionSerial_) return false;
  certificateQuestion_ = false;
  KeepWaiting();
  // The question let events run: the session may have ended meanwhile.
  if (!session_ || control_->State() != TSocketState::wsConnected) return false;
  if (!accepted) {
    TlsRefused(QStringLiteral("The server offers no FTP over TLS: the login was not sent in the clear"), 534);
    return false;
  }
  ReadWaitingLines();
  return true;
}

void TCustomFtpClient::ReadWaitingLines() {
  QMetaObject::invokeMethod(
      this, [this, serial = sessionSerial_] {
        if (serial == sessionSerial_ && control_->State() == TSocketState::wsConnected)
          GuardEvent([this] { ControlDataAvailable(); });
      },
      Qt::QueuedConnection);
}

void TCustomFtpClient::ControlTlsDone() {
  TlsCertificateInfo info = PeerCertificate(control_->TlsHandle());
  info.Host = ServerName();
  info.Port = control_->PeerPort();
  if (!info.Verified()) {
    DisplayLine(QStringLiteral("! The server's certificate did not verify: ") + info.Problem);
    bool trusted = false;
    if (OnVerifyCertificate) {
      const TFtpVerifyCertificate handler = OnVerifyCertificate;
      const quint64 serial = sessionSerial_;
      certificateQuestion_ = true;
      trusted = handler(this, info);
      if (serial != sessionSerial_) return;
      certificateQuestion_ = false;
      KeepWaiting();
    }
    // The question let events run: the session may have ended meanwhile.
    if (!session_ || control_->State() != TSocketState::wsConnected) return;
    if (!trusted) {
      // Refused by the engine itself: final. A handler says so itself when
      // the refusal is the user's (and not a question left for later).
      if (!OnVerifyCertificate) peerRefused_ = true;
      TlsRefused(QStringLiteral("The server's certificate was refused (%1): the session ends").arg(info.Problem), 426);
      return;
    }
    // Lines that arrived during the question were left waiting: read them.
    ReadWaitingLines();
  }
  controlProtected_ = true;
  serverCertificate_ = info.Der;
  tlsDescription_ = TlsSessionText(control_->TlsHandle());
  DisplayLine(QStringLiteral("! TLS: ") + tlsDescription_);
  if (Security == TFtpSecurity::ftpSecurityImplicit) return;  // the greeting comes now
  next_ = &TCustomFtpClient::PbszReply;
  TransmitCommand(QStringLiteral("PBSZ 0"));
}

void TCustomFtpClient::PbszReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  next_ = &TCustomFtpClient::ProtReply;
  TransmitCommand(QStringLiteral("PROT P"));
}

void TCustomFtpClient::ProtReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 200) {
    dataProtected_ = true;
  } else if (Security == TFtpSecurity::ftpSecurityExplicitOptional) {
    DisplayLine(QStringLiteral("! The server refused PROT P: data connections are not protected"));
  } else {
    TlsRefused(QStringLiteral("The server refused PROT P (%1), and this site requires FTP over TLS").arg(lastReply_),
               replyCode_ >= 400 ? replyCode_ : 534);
    return;
  }
  requestError_ = 0;
  FinishRequest(0);
}

void TCustomFtpClient::StartDataTls() {
  if (!dataProtected_) return;
  dataResumed_ = false;
  data_->OnTlsDone = [this](TAsyncSocket*, quint16) { DataTlsDone(); };
  // The control connection's session, resumed: servers (vsftpd with
  // require_ssl_reuse) refuse a data connection that starts a new one.
  SSL_SESSION* session = control_->TlsHandle() ? SSL_get_session(control_->TlsHandle()) : nullptr;
  if (!data_->StartTls(FtpTlsContext(), ServerName(), session)) data_->Close();
}

void TCustomFtpClient::DataTlsDone() {
  SSL* ssl = data_->TlsHandle();
  dataResumed_ = SSL_session_reused(ssl) == 1;
  // The data connection must come from the server the user accepted.
  if (!dataResumed_ && PeerCertificate(ssl).Der != serverCertificate_) {
    DisplayLine(QStringLiteral("! Data connection refused: its certificate is not the server's"));
    data_->Close();
  }
}

void TCustomFtpClient::FeatStep() {
  step_ = TFtpStep::Feat;
  // Only ever a step of a login chain, which reports its own kind.
  ExecuteCommand(TFtpRequest::ConnectAsync, QStringLiteral("FEAT"), {});
  next_ = &TCustomFtpClient::FeatReply;
}

void TCustomFtpClient::FeatReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) {
    if (lastReply_.startsWith(u' ')) features_ << TrimmedView(lastReply_).toString();
    return;
  }
  replyCode_ = ParseCode();
  if (replyCode_ != 211) features_.clear();
  // A server without FEAT is a server without features, not a failure.
  requestError_ = 0;
  if (HasFeature(u"UTF8")) {
    encoding_ = ServerTextEncoding::Utf8;
    next_ = &TCustomFtpClient::OptsReply;
    TransmitCommand(QStringLiteral("OPTS UTF8 ON"));
    return;
  }
  FinishRequest(0);
}

void TCustomFtpClient::OptsReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  requestError_ = 0;
  FinishRequest(0);
}

}  // namespace vantrel
