#include "ftp/ftp_client.h"

#include <QCoreApplication>
#include <cstring>
#include <QTimer>

#include "platform/event_errors.h"
#include "platform/text.h"

namespace vantrel {

namespace {

constexpr const char* kRequestNames[] = {
    "none", "OpenAsync", "UserAsync", "PassAsync", "CwdAsync", "ConnectAsync", "ReceiveAsync", "DirAsync",
    "LsAsync", "PortAsync", "GetAsync", "DirectoryAsync", "ListAsync", "SystemAsync", "SystAsync", "QuitAsync",
    "SizeAsync", "PutAsync", "AppendAsync", "FileSizeAsync", "RqAbort", "MkdAsync", "RmdAsync", "RenameAsync",
    "DeleAsync", "RenAsync", "RenToAsync", "RenFromAsync", "DeleteAsync", "MkdirAsync", "RmdirAsync", "PwdAsync",
    "QuoteAsync", "CDupAsync", "DoQuoteAsync", "TransmitAsync", "TypeSetAsync", "RestAsync", "RestGetAsync",
    "RestartGetAsync",
};
static_assert(std::size(kRequestNames) == 40);

// A number as reply codes are read: blanks, CR and LF skipped, an optional
// sign, then decimal digits; 0 when there are none. pos moves past it.
qint64 ReadReplyNumber(QStringView s, qsizetype& pos) {
  while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'\t' || s[pos] == u'\r' || s[pos] == u'\n')) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) negative = s[pos++] == u'-';
  qint64 value = 0;
  while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
    if (value < (qint64(1) << 56)) value = value * 10 + (s[pos].unicode() - u'0');
    ++pos;
  }
  return negative ? -value : value;
}


qint64 monotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

const char* FtpRequestName(TFtpRequest request) {
  const int i = int(request);
  return i >= 0 && i < 40 ? kRequestNames[i] : "?";
}

const char* FtpStateName(TFtpState state) {
  switch (state) {
    case TFtpState::ftpOffline: return "ftpOffline";
    case TFtpState::ftpIdle: return "ftpIdle";
    case TFtpState::ftpBetweenSteps: return "ftpBetweenSteps";
    case TFtpState::ftpResolving: return "ftpResolving";
    case TFtpState::ftpOnline: return "ftpOnline";
    case TFtpState::ftpAborting: return "ftpAborting";
    case TFtpState::ftpAwaitingGreeting: return "ftpAwaitingGreeting";
    case TFtpState::ftpAwaitingReply: return "ftpAwaitingReply";
  }
  return "?";
}

TCustomFtpClient::TCustomFtpClient(QObject* parent)
    : QObject(parent), control_(new TAsyncSocket(this)), data_(new TAsyncSocket(this)) {
  control_->OnDataAvailable = [this](TAsyncSocket*, quint16) { ControlDataAvailable(); };
  control_->OnSessionClosed = [this](TAsyncSocket*, quint16 error) {
    if (error == wsa::TlsFailure && closeReason_.isEmpty())
      closeReason_ = QStringLiteral("426 TLS failure: ") + control_->TlsErrorText();
    ControlSessionClosed(error);
  };
  control_->OnTlsDone = [this](TAsyncSocket*, quint16) { ControlTlsDone(); };
  control_->OnDnsLookupDone = [this](TAsyncSocket*, quint16 error) { DnsLookupDone(error); };
  control_->OnSessionConnected = [this](TAsyncSocket*, quint16 error) { ControlConnected(error); };
  uploadWatch_.setInterval(250);
  connect(&uploadWatch_, &QTimer::timeout, this, [this] { GuardEvent([this] { WatchUpload(); }); });
}

TCustomFtpClient::~TCustomFtpClient() {
  // The sockets go with the engine; none of their events may reach it now.
  for (TAsyncSocket* s : {control_, data_})
    s->OnDnsLookupDone = s->OnSessionConnected = s->OnSessionAvailable = s->OnDataAvailable = s->OnDataSent =
        s->OnSessionClosed = s->OnTlsDone = nullptr;
}

TFtpShareMode TCustomFtpClient::ShareMode() const {
  switch (shareFlag_) {
    case 0x00: return TFtpShareMode::ftpShareCompat;
    case 0x20: return TFtpShareMode::ftpShareDenyWrite;
    case 0x30: return TFtpShareMode::ftpShareDenyRead;
    case 0x40: return TFtpShareMode::ftpShareDenyNone;
    default: return TFtpShareMode::ftpShareExclusive;
  }
}

void TCustomFtpClient::SetShareMode(TFtpShareMode mode) {
  static constexpr int kFlags[] = {0x00, 0x10, 0x20, 0x30, 0x40};
  shareFlag_ = kFlags[int(mode)];
}

bool TCustomFtpClient::Connected() const { return control_->State() != TSocketState::wsClosed; }

void TCustomFtpClient::SetState(TFtpState state) {
  if (state == state_) return;
  state_ = state;
  if (OnStateChange) {
    const TNotifyEvent handler = OnStateChange;
    handler(this);
  }
}

void TCustomFtpClient::CheckReady() const {
  if (state_ != TFtpState::ftpIdle && state_ != TFtpState::ftpBetweenSteps)
    throw FtpException(Protocol() + QStringLiteral(" component not ready"));
}

void TCustomFtpClient::DisplayLine(const QString& line) {
  if (!OnDisplay) return;
  QString msg = line;  // the handler may change its copy; that has no effect
  const TFtpDisplay handler = OnDisplay;
  handler(this, msg);
}

void TCustomFtpClient::DisplayReply() { DisplayLine(QStringLiteral("< ") + lastReply_); }

void TCustomFtpClient::NoteError() {
  if (errorMessage_.isEmpty()) errorMessage_ = lastReply_;
}

void TCustomFtpClient::RefuseLineBreak(const QString& command) {
  // A second command smuggled in through a name or folder never reaches the
  // server. Checked before a step changes any state, and again on sending.
  if (command.contains(u'\r') || command.contains(u'\n'))
    throw FtpCommandRefused(QStringLiteral("Command refused: it contains a line break"));
}

QString TCustomFtpClient::PrepareCommand(QString command) {
  if (OnCommand) {
    const TFtpCommand handler = OnCommand;
    handler(this, command);
  }
  RefuseLineBreak(command);  // an OnCommand handler may have added one
  return command;
}

void TCustomFtpClient::TransmitCommand(const QString& command) {
  // The password stays out of every log.
  if (command.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
    DisplayLine(QStringLiteral("> PASS ******"));
  else
    DisplayLine(QStringLiteral("> ") + command);
  if (control_->State() == TSocketState::wsConnected) control_->SendStr(EncodeServerText(command) + "\r\n");
}

void TCustomFtpClient::SendCommandLine(QString command) { TransmitCommand(PrepareCommand(std::move(command))); }

void TCustomFtpClient::BeginRequest(TFtpRequest kind) {
  abortedByHost_ = false;
  mismatch_.clear();
  if (inChain_) return;  // the chain's kind stays, and so does its first failure
  rqType_ = kind;
  errorMessage_.clear();
}

QString TCustomFtpClient::DecodeServerText(const QByteArray& bytes) {
  if (encoding_ == ServerTextEncoding::Undecided) encoding_ = EncodingShownBy(bytes);
  return DecodeServerBytes(bytes, encoding_);
}

QByteArray TCustomFtpClient::EncodeServerText(const QString& text) const {
  return EncodeServerString(text, encoding_);
}

int TCustomFtpClient::ParseCode(qsizetype* end) const {
  qsizetype pos = 0;
  const qint64 code = ReadReplyNumber(lastReply_, pos);
  if (end) *end = pos;
  return int(code);
}

bool TCustomFtpClient::IsFinalReplyLine() const {
  const QString& s = lastReply_;
  if (s.isEmpty() || s[0] < u'0' || s[0] > u'9') return false;
  qsizetype i = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
  return !(i < s.size() && s[i] == u'-');
}

void TCustomFtpClient::ExecuteCommand(TFtpRequest kind, const QString& command, std::initializer_list<int> okCodes,
                                      Handler completionHook) {
  CheckReady();
  if (!session_) throw FtpException(QStringLiteral("FTP component not connected"));
  const QString line = PrepareCommand(command);
  BeginRequest(kind);
  okCount_ = 0;
  for (int code : okCodes)
    if (okCount_ < int(okCodes_.size())) okCodes_[size_t(okCount_++)] = code;
  finished_ = false;
  next_ = &TCustomFtpClient::HandleCommandReply;
  doneHook_ = completionHook;
  SetState(TFtpState::ftpAwaitingReply);
  TransmitCommand(line);
}

void TCustomFtpClient::HandleCommandReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  qsizetype afterCode = 0;
  replyCode_ = ParseCode(&afterCode);
  bool accepted = false;
  if (okCount_ > 0) {
    for (int i = 0; i < okCount_ && okCodes_[size_t(i)] != 0; ++i)
      if (okCodes_[size_t(i)] == replyCode_) accepted = true;
  } else {
    accepted = replyCode_ < 500;
  }
  if (accepted) {
    requestError_ = 0;
  } else {
    requestError_ = replyCode_;
    NoteError();
  }
  if (Passive && (replyCode_ == 227 || replyCode_ == 229)) pasvReply_ = lastReply_;

  // What the server last agreed to for TYPE; a command typed by the user
  // may have changed it behind our back.
  if (step_ == TFtpStep::TypeSet) confirmedType_ = requestError_ == 0 ? typeLetter_ : 0;
  if (step_ == TFtpStep::Quote) confirmedType_ = 0;
  if (step_ == TFtpStep::Syst) {
    systemAsked_ = true;
    systemName_ = requestError_ == 0 ? lastReply_.mid(afterCode).trimmed() : QString();
  }
  if (requestError_ == 0) {
    if (step_ == TFtpStep::Size) {
      // The number after the code, read like the code itself.
      qsizetype pos = afterCode;
      sizeResult_ = ReadReplyNumber(lastReply_, pos);
    } else if (step_ == TFtpStep::Cwd || step_ == TFtpStep::Mkd || step_ == TFtpStep::Pwd ||
               step_ == TFtpStep::CDup) {
      replyPath_.clear();
      qsizetype i = afterCode;
      while (i < lastReply_.size() && lastReply_[i] == u' ') ++i;
      if (i < lastReply_.size() && lastReply_[i] == u'"') {
        for (++i; i < lastReply_.size(); ++i) {
          if (lastReply_[i] == u'"') {
            if (i + 1 < lastReply_.size() && lastReply_[i + 1] == u'"') {
              replyPath_ += u'"';
              ++i;
              continue;
            }
            break;
          }
          replyPath_ += lastReply_[i];
        }
      }
    }
  }
  if (doneHook_)
    (this->*doneHook_)();
  else
    FinishRequest(requestError_);
}

void TCustomFtpClient::FinishRequest(int error) {
  if (finished_) return;
  finished_ = true;
  if (error == 0 && continuation_) {
    if (state_ != TFtpState::ftpAborting) SetState(TFtpState::ftpBetweenSteps);
    (this->*continuation_)();
    return;
  }
  continuation_ = nullptr;
  SetState(TFtpState::ftpIdle);
  if (data_->State() != TSocketState::wsClosed) data_->Close();
  if (inChain_ && savedCode_ >= 0) {
    lastReply_ = savedReply_;
    replyCode_ = savedCode_;
  }
  inChain_ = false;
  transferActive_ = false;
  uploadWatch_.stop();
  const quint16 code = quint16(error);
  // OnRequestDone never runs inside the socket event that ended the request.
  // The kind is the one of the request that ended, whatever runs when the
  // notice arrives; and an aborted session's notice that is still queued
  // when the next session opens is dropped, not mistaken for its news.
  const TFtpRequest kind = rqType_;
  const quint64 serial = sessionSerial_;
  QMetaObject::invokeMethod(
      this,
      [this, kind, code, serial] {
        if (serial != sessionSerial_ && serial == abortedSerial_) return;
        if (!OnRequestDone) return;
        const TFtpRequestDone handler = OnRequestDone;
        GuardEvent([&] { handler(this, kind, code); });
      },
      Qt::QueuedConnection);
}

void TCustomFtpClient::RunChain(TFtpRequest kind, TFtpStepSet steps) {
  if (session_ && steps.contains(TFtpStep::Open)) throw FtpException(QStringLiteral("FTP component already connected"));
  CheckReady();
  if (AskFeatures && steps.contains(TFtpStep::Open)) steps.include(TFtpStep::Feat);
  savedReply_ = lastReply_;
  savedCode_ = -1;
  rqType_ = kind;
  requestError_ = 0;
  abortedByHost_ = false;
  mismatch_.clear();
  overlapExpected_.clear();
  overlapSeen_ = 0;
  pending_ = steps;
  step_ = TFtpStep::None;
  chainResult_ = 0;
  inChain_ = true;
  lastReply_.clear();
  errorMessage_.clear();
  NextChainStep();
}

void TCustomFtpClient::NextChainStep() {
  if (state_ == TFtpState::ftpAborting) {
    pending_.clear();
    chainResult_ = 426;
    errorMessage_ = QStringLiteral("426 Operation aborted.");
  }
  continuation_ = &TCustomFtpClient::NextChainStep;

  struct Entry {
    TFtpStep step;
    void (TCustomFtpClient::*run)();
  };
  static constexpr Entry kOrder[] = {
      {TFtpStep::Open, &TCustomFtpClient::OpenAsync},     {TFtpStep::User, &TCustomFtpClient::UserAsync},
      {TFtpStep::Pass, &TCustomFtpClient::PassAsync},     {TFtpStep::Feat, &TCustomFtpClient::FeatStep},
      {TFtpStep::Cwd, &TCustomFtpClient::CwdAsync},
      {TFtpStep::CDup, &TCustomFtpClient::CDupAsync},     {TFtpStep::TypeSet, &TCustomFtpClient::TypeSetAsync},
      {TFtpStep::Port, &TCustomFtpClient::PortAsync},     {TFtpStep::Rest, &TCustomFtpClient::RestAsync},
      {TFtpStep::Get, &TCustomFtpClient::RetrStep},       {TFtpStep::Put, &TCustomFtpClient::StorStep},
      {TFtpStep::Append, &TCustomFtpClient::AppeStep},    {TFtpStep::Dir, &TCustomFtpClient::ListStep},
      {TFtpStep::Ls, &TCustomFtpClient::NlstStep},        {TFtpStep::Syst, &TCustomFtpClient::SystAsync},
      {TFtpStep::Mkd, &TCustomFtpClient::MkdAsync},       {TFtpStep::Rmd, &TCustomFtpClient::RmdAsync},
      {TFtpStep::RenFrom, &TCustomFtpClient::RenFromAsync}, {TFtpStep::RenTo, &TCustomFtpClient::RenToAsync},
      {TFtpStep::Size, &TCustomFtpClient::SizeAsync},     {TFtpStep::Dele, &TCustomFtpClient::DeleAsync},
      {TFtpStep::Pwd, &TCustomFtpClient::PwdAsync},       {TFtpStep::Quote, &TCustomFtpClient::QuoteAsync},
      {TFtpStep::Quit, &TCustomFtpClient::QuitAsync},
  };
  for (const Entry& e : kOrder) {
    if (!pending_.contains(e.step)) continue;
    const TFtpStep previous = step_;
    if (e.step == TFtpStep::Pass && previous == TFtpStep::User && replyCode_ != 331) {
      pending_.exclude(e.step);  // USER answered 230: logged in without PASS
      continue;
    }
    if (e.step == TFtpStep::Cwd && HostDirName.isEmpty()) {
      pending_.exclude(e.step);
      continue;
    }
    if (e.step == TFtpStep::Quit && !session_) {
      pending_.exclude(e.step);  // the server has closed already: nothing to quit
      continue;
    }
    if (e.step == TFtpStep::Get && !(previous == TFtpStep::Rest && restartOffset_ >= 0 && replyCode_ == 350)) {
      restartOffset_ = 0;
      overlapExpected_.clear();
    }
    if (e.step == TFtpStep::Quit) {
      savedReply_ = lastReply_;
      savedCode_ = replyCode_;
    }
    pending_.exclude(e.step);
    step_ = e.step;
    if (previous == TFtpStep::None) {
      (this->*e.run)();  // the first step raises to the caller of the request
      return;
    }
    try {
      (this->*e.run)();
    } catch (const FtpCommandRefused& refused) {
      // A later step refused before it sent anything (a name with a line
      // break): the request ends now, rather than waiting out its time-out
      // for a reply to a command that never went.
      pending_.clear();
      continuation_ = nullptr;
      errorMessage_ = QStringLiteral("501 ") + QString::fromStdString(refused.what());
      lastReply_ = errorMessage_;
      replyCode_ = 501;
      requestError_ = 501;
      finished_ = false;
      FinishRequest(501);
    }
    return;
  }
  continuation_ = nullptr;
  finished_ = false;
  FinishRequest(chainResult_);
}

// ---- control connection --------------------------------------------------

void TCustomFtpClient::OpenAsync() {
  CheckReady();
  if (session_) throw FtpException(QStringLiteral("FTP component already connected"));
  BeginRequest(TFtpRequest::OpenAsync);
  step_ = TFtpStep::Open;
  ++sessionSerial_;
  confirmedType_ = 0;
  systemName_.clear();
  systemAsked_ = false;
  peerRefused_ = false;
  encoding_ = ServerTextEncoding::Undecided;  // a new server may write differently
  closeReason_.clear();
  controlProtected_ = dataProtected_ = dataResumed_ = false;
  certificateQuestion_ = false;
  serverCertificate_.clear();
  tlsDescription_.clear();
  features_.clear();
  finished_ = false;
  rcvCount_ = 0;
  requestError_ = 0;
  SetState(TFtpState::ftpResolving);
  control_->DnsLookup(HostName);
}

void TCustomFtpClient::SocketFailure(int error) {
  lastReply_ = QStringLiteral("500 %1 (Winsock error #%2)").arg(SocketErrorDesc(error)).arg(error);
  replyCode_ = 500;
  NoteError();
  requestError_ = error;
}

void TCustomFtpClient::DnsLookupDone(quint16 error) {
  if (state_ != TFtpState::ftpResolving) return;
  if (error != 0) {
    SocketFailure(error);
    FinishRequest(error);
    return;
  }
  addresses_ = control_->DnsResults;
  addressIndex_ = 0;
  control_->Addr = control_->DnsResult;
  control_->Proto = QStringLiteral("tcp");
  // Implicit TLS has a port of its own (990, "ftps"), unless one was set.
  control_->Port = Security == TFtpSecurity::ftpSecurityImplicit && Port == u"ftp" ? QStringLiteral("990") : Port;
  SetState(TFtpState::ftpAwaitingGreeting);
  control_->Connect();
}

void TCustomFtpClient::ControlConnected(quint16 error) {
  if (error != 0 && state_ == TFtpState::ftpAwaitingGreeting && addressIndex_ + 1 < addresses_.size()) {
    // A name with IPv6 and IPv4 addresses: the next one is tried.
    const QString next = addresses_[++addressIndex_];
    DisplayLine(QStringLiteral("! %1: %2, trying %3").arg(control_->Addr, SocketErrorDesc(error), next));
    control_->Addr = next;
    control_->Connect();
    return;
  }
  if (error != 0) {
    SocketFailure(error);
    continuation_ = nullptr;
    FinishRequest(error);
    control_->Close();
    SetState(TFtpState::ftpIdle);
    return;
  }
  session_ = true;
  // Implicit TLS: the handshake comes first, the greeting under it.
  if (Security == TFtpSecurity::ftpSecurityImplicit && !control_->StartTls(FtpTlsContext(), ServerName(), nullptr)) {
    closeReason_ = QStringLiteral("426 TLS could not start");
    control_->Close();
  }
}

void TCustomFtpClient::ControlDataAvailable() {
  // While the user decides on the certificate the server's lines wait
  // (an implicit-TLS greeting would otherwise finish the login's first step).
  if (certificateQuestion_) return;
  const qint64 n = control_->Receive(rcvBuf_ + rcvCount_, kControlBuffer - rcvCount_);
  if (n == 0) {
    // The server closed, or a line longer than the buffer filled it.
    if (rcvCount_ >= kControlBuffer) closeReason_ = QStringLiteral("426 Reply line longer than the control buffer");
    control_->Close();
    return;
  }
  if (n < 0) return;
  rcvCount_ += int(n);
  rcvBuf_[rcvCount_] = 0;
  stopReading_ = false;
  while (rcvCount_ > 0 && !stopReading_) {
    const QByteArrayView held(rcvBuf_, rcvCount_);
    const qsizetype eol = held.indexOf("\r\n");
    if (eol < 0) break;
    lastReply_ = DecodeServerText(held.first(eol).toByteArray());
    // A FEAT reply listing UTF8 (RFC 2640) says how names are written.
    if (encoding_ == ServerTextEncoding::Undecided && lastReply_.size() > 1 && lastReply_[0] == u' ' &&
        TrimmedView(lastReply_).compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0)
      encoding_ = ServerTextEncoding::Utf8;
    const int rest = rcvCount_ - int(eol) - 2;
    std::memmove(rcvBuf_, rcvBuf_ + eol + 2, size_t(rest));
    rcvCount_ = rest;
    rcvBuf_[rcvCount_] = 0;
    if (OnResponse) {
      const TNotifyEvent handler = OnResponse;
      handler(this);
    }
    switch (state_) {
      case TFtpState::ftpAwaitingGreeting: GreetingLine(); break;
      case TFtpState::ftpAwaitingReply:
        if (!next_) throw FtpException(QStringLiteral("Program error: FNext is nil"));
        (this->*next_)();
        break;
      default: DisplayReply(); break;
    }
  }
}

void TCustomFtpClient::GreetingLine() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 220) {
    SetState(TFtpState::ftpOnline);
    if (OnSessionConnected) {
      const TSessionConnected handler = OnSessionConnected;
      handler(this, 0);
    }
    if (Security == TFtpSecurity::ftpSecurityExplicit || Security == TFtpSecurity::ftpSecurityExplicitOptional) {
      StartAuth();
      return;
    }
    if (Security == TFtpSecurity::ftpSecurityImplicit) {
      SetState(TFtpState::ftpAwaitingReply);
      next_ = &TCustomFtpClient::PbszReply;
      TransmitCommand(QStringLiteral("PBSZ 0"));
      return;
    }
    FinishRequest(0);
    return;
  }
  NoteError();
  requestError_ = replyCode_;
  stopReading_ = true;
  control_->Close();
}

void TCustomFtpClient::ControlSessionClosed(quint16 error) {
  stopReading_ = true;
  const bool aborting = state_ == TFtpState::ftpAborting;
  if (session_) {
    session_ = false;
    if (!aborting) SetState(TFtpState::ftpOffline);
    if (OnSessionClosed) {
      const TSessionClosed handler = OnSessionClosed;
      handler(this, error);
    }
  }
  // The server has given its verdict on a download and closed; the data
  // still on its way completes the transfer (State stays busy until then).
  if (!finished_ && !aborting && transferActive_ && finalReplySeen_ && !dataClosed_ &&
      data_->State() != TSocketState::wsClosed)
    return;
  if (state_ != TFtpState::ftpAborting) SetState(TFtpState::ftpBetweenSteps);
  // A request still waiting for its reply (a greeting, a command, a
  // transfer's final reply) did not succeed: the connection went first.
  // QUIT asked for the close, and a failed reply has its own code.
  if (!finished_ && requestError_ == 0 && step_ != TFtpStep::Quit) {
    QString message;
    if (aborting)
      message = QStringLiteral("426 Operation aborted.");
    else if (!closeReason_.isEmpty())
      message = closeReason_;
    else if (error != 0)
      message = QStringLiteral("426 Connection lost: %1 (Winsock error #%2)").arg(SocketErrorDesc(error)).arg(error);
    else
      message = QStringLiteral("426 Connection closed by the server");
    if (!aborting) DisplayLine(QStringLiteral("! ") + message.mid(4));
    if (aborting || errorMessage_.isEmpty()) errorMessage_ = message;
    replyCode_ = 426;
    requestError_ = 426;
  }
  FinishRequest(requestError_);
}

void TCustomFtpClient::QuitDone() { control_->Close(); }

void TCustomFtpClient::Abort() {
  const bool wasResolving = state_ == TFtpState::ftpResolving;
  abortedSerial_ = sessionSerial_;
  SetState(TFtpState::ftpAborting);
  if (wasResolving) control_->CancelDnsLookup();
  if (control_->State() != TSocketState::wsClosed) control_->Close();
  if (data_->State() != TSocketState::wsClosed) data_->Close();
  ReleaseLocalFile();
  uploadWatch_.stop();
  session_ = false;
  SetState(TFtpState::ftpIdle);
}

// ---- single commands and chains ------------------------------------------

void TCustomFtpClient::UserAsync() {
  if (UserName.isEmpty()) throw FtpException(QStringLiteral("UserName emtpy"));
  step_ = TFtpStep::User;
  ExecuteCommand(TFtpRequest::UserAsync, QStringLiteral("USER ") + UserName, {331, 230});
}

void TCustomFtpClient::PassAsync() {
  if (PassWord.isEmpty()) throw FtpException(QStringLiteral("Password emtpy"));
  step_ = TFtpStep::Pass;
  ExecuteCommand(TFtpRequest::PassAsync, QStringLiteral("PASS ") + PassWord, {230});
}

void TCustomFtpClient::CwdAsync() {
  if (HostDirName.isEmpty()) throw FtpException(QStringLiteral("HostDirName emtpy"));
  step_ = TFtpStep::Cwd;
  ExecuteCommand(TFtpRequest::CwdAsync, QStringLiteral("CWD ") + HostDirName, {200, 250, 257});
}

void TCustomFtpClient::CDupAsync() {
  step_ = TFtpStep::CDup;
  ExecuteCommand(TFtpRequest::CDupAsync, QStringLiteral("CDUP"), {250});
}

void TCustomFtpClient::PwdAsync() {
  step_ = TFtpStep::Pwd;
  ExecuteCommand(TFtpRequest::PwdAsync, QStringLiteral("PWD"), {250, 257});
}

void TCustomFtpClient::TypeSetAsync() {
  step_ = TFtpStep::TypeSet;
  ExecuteCommand(TFtpRequest::TypeSetAsync, QStringLiteral("TYPE ") + QChar(typeLetter_), {200});
}

void TCustomFtpClient::BinaryTypeAsync() {
  SetBinary(true);
  TypeSetAsync();
}

void TCustomFtpClient::AsciiTypeAsync() {
  SetBinary(false);
  TypeSetAsync();
}

void TCustomFtpClient::SystAsync() {
  step_ = TFtpStep::Syst;
  ExecuteCommand(TFtpRequest::SystAsync, QStringLiteral("SYST"), {215});
}

std::optional<bool> TCustomFtpClient::AutodetectConvertsText() const {
  if (!systemAsked_) return std::nullopt;
  // A server that does not say what it is is taken for what nearly every
  // server is now: one that keeps LF, so that nothing is changed unasked.
  if (systemName_.isEmpty()) return false;
  return !systemName_.startsWith(QStringLiteral("UNIX"), Qt::CaseInsensitive);
}

QString TCustomFtpClient::TextNote(bool ascii) const {
  if (ascii) return {};
  if (!systemAsked_) return QStringLiteral("the server was not asked what it is");
  if (systemName_.isEmpty()) return QStringLiteral("the server did not say what it is");
  const QString said = QStringLiteral("SYST \"") + systemName_ + u'"';
  return AutodetectConvertsText().value_or(false) ? QStringLiteral("the server is not Unix-like: ") + said
                                                  : QStringLiteral("the server is Unix-like: ") + said;
}

void TCustomFtpClient::SizeAsync() {
  step_ = TFtpStep::Size;
  sizeResult_ = 0;
  ExecuteCommand(TFtpRequest::SizeAsync, QStringLiteral("SIZE ") + HostFileName, {213});
}

void TCustomFtpClient::MkdAsync() {
  step_ = TFtpStep::Mkd;
  ExecuteCommand(TFtpRequest::MkdAsync, QStringLiteral("MKD ") + HostFileName, {257});
}

void TCustomFtpClient::RmdAsync() {
  step_ = TFtpStep::Rmd;
  ExecuteCommand(TFtpRequest::RmdAsync, QStringLiteral("RMD ") + HostFileName, {250, 257});
}

void TCustomFtpClient::DeleAsync() {
  step_ = TFtpStep::Dele;
  ExecuteCommand(TFtpRequest::DeleAsync, QStringLiteral("DELE ") + HostFileName, {250, 257});
}

void TCustomFtpClient::RenFromAsync() {
  step_ = TFtpStep::RenFrom;
  ExecuteCommand(TFtpRequest::RenFromAsync, QStringLiteral("RNFR ") + HostFileName, {350});
}

void TCustomFtpClient::RenToAsync() {
  step_ = TFtpStep::RenTo;
  ExecuteCommand(TFtpRequest::RenToAsync, QStringLiteral("RNTO ") + LocalFileName, {250, 257});
}

void TCustomFtpClient::QuoteAsync() {
  step_ = TFtpStep::Quote;
  ExecuteCommand(TFtpRequest::QuoteAsync, LocalFileName, {});
}

void TCustomFtpClient::InfoAsync() {
  step_ = TFtpStep::Info;
  ExecuteCommand(TFtpRequest::QuoteAsync, InfoCommand, {});
}

void TCustomFtpClient::QuitAsync() {
  step_ = TFtpStep::Quit;
  ExecuteCommand(TFtpRequest::QuitAsync, QStringLiteral("QUIT"), {221}, &TCustomFtpClient::QuitDone);
}

using S = TFtpStep;
using R = TFtpRequest;

void TCustomFtpClient::ConnectAsync() { RunChain(R::ConnectAsync, {S::Open, S::User, S::Pass}); }
void TCustomFtpClient::ReceiveAsync() {
  RunChain(R::ReceiveAsync, {S::Open, S::User, S::Pass, S::Cwd, S::TypeSet, S::Port, S::Get, S::Quit});
}
void TCustomFtpClient::DirAsync() { RunChain(R::DirAsync, {S::Port, S::Dir}); }
void TCustomFtpClient::LsAsync() { RunChain(R::LsAsync, {S::Port, S::Ls}); }
void TCustomFtpClient::GetAsync() { RunChain(R::GetAsync, {S::Port, S::Get}); }
void TCustomFtpClient::DirectoryAsync() {
  RunChain(R::DirectoryAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Port, S::Dir, S::Quit});
}
void TCustomFtpClient::ListAsync() {
  RunChain(R::ListAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Port, S::Ls, S::Quit});
}
void TCustomFtpClient::SystemAsync() { RunChain(R::SystemAsync, {S::Open, S::User, S::Pass, S::Syst, S::Quit}); }
void TCustomFtpClient::PutAsync() { RunChain(R::PutAsync, {S::Port, S::Put}); }
void TCustomFtpClient::AppendAsync() { RunChain(R::AppendAsync, {S::Port, S::Append}); }
void TCustomFtpClient::FileSizeAsync() {
  RunChain(R::FileSizeAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Size, S::Quit});
}
void TCustomFtpClient::RenameAsync() {
  RunChain(R::RenameAsync, {S::Open, S::User, S::Pass, S::Cwd, S::RenFrom, S::RenTo, S::Quit});
}
void TCustomFtpClient::RenAsync() { RunChain(R::RenAsync, {S::RenFrom, S::RenTo}); }
void TCustomFtpClient::DeleteAsync() {
  RunChain(R::DeleteAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Dele, S::Quit});
}
void TCustomFtpClient::MkdirAsync() { RunChain(R::MkdirAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Mkd, S::Quit}); }
void TCustomFtpClient::RmdirAsync() { RunChain(R::RmdirAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Rmd, S::Quit}); }
void TCustomFtpClient::DoQuoteAsync() {
  RunChain(R::DoQuoteAsync, {S::Open, S::User, S::Pass, S::Cwd, S::Quote, S::Quit});
}
void TCustomFtpClient::TransmitAsync() {
  RunChain(R::TransmitAsync, {S::Open, S::User, S::Pass, S::Cwd, S::TypeSet, S::Port, S::Put, S::Quit});
}
void TCustomFtpClient::AppendTransmitAsync() {
  RunChain(R::TransmitAsync, {S::Open, S::User, S::Pass, S::Cwd, S::TypeSet, S::Port, S::Append, S::Quit});
}
void TCustomFtpClient::RestGetAsync() { RunChain(R::RestGetAsync, {S::Port, S::Rest, S::Get}); }
void TCustomFtpClient::RestartGetAsync() {
  RunChain(R::RestartGetAsync, {S::Open, S::User, S::Pass, S::Cwd, S::TypeSet, S::Port, S::Rest, S::Get, S::Quit});
}

// ---- blocking wrappers -----------------------------------------------------

TFtpClient::TFtpClient(QObject* parent) : TCustomFtpClient(parent) {}

bool TFtpClient::ReportProgress() {
  const bool go = TCustomFtpClient::ReportProgress();
  if (Timeout > 0) deadline_ = monotonicMs() + qint64(Timeout) * 1000;
  return go;
}

void TFtpClient::KeepWaiting() {
  if (Timeout > 0) deadline_ = monotonicMs() + qint64(Timeout) * 1000;
}

bool TFtpClient::RunAndWait(void (TCustomFtpClient::*operation)()) {
  try {
    (this->*operation)();
  } catch (...) {
    // The caller shows ErrorMessage when a wrapper fails: it says why.
    errorMessage_ = ExceptionText(std::current_exception());
    return false;
  }
  return WaitReady();
}

bool TFtpClient::WaitReady() {
  WaitScope scope;
  deadline_ = monotonicMs() + qint64(Timeout) * 1000;
  // Wakes the sleeping loop at the deadline; nothing else ticks, so a wait
  // on a silent server costs no processor time.
  QTimer wake;
  wake.setSingleShot(true);
  for (;;) {
    if (scope.failed()) {
      if (errorMessage_.isEmpty()) errorMessage_ = scope.message();
      // A step that raised leaves its request half done, and nothing would
      // ever end it: the engine would stay busy for good.
      if (state_ != TFtpState::ftpIdle) Abort();
      return false;
    }
    if (state_ == TFtpState::ftpIdle) {
      // A request ended by a notice of its own (an SFTP worker's result)
      // went idle inside the sendPostedEvents below, which leaves what it
      // posted for the next round: its OnRequestDone would run after the
      // wait had returned, and the caller would act on a request that is
      // still going on (the window's tree went back to the folder it had
      // left while the list showed the new one).
      QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
      return requestError_ == 0;
    }
    const qint64 now = monotonicMs();
    if (ApplicationEnding() || (Timeout > 0 && now > deadline_)) {
      Abort();
      errorMessage_ = QStringLiteral("426 Timeout");
      replyCode_ = 426;
      return false;
    }
    if (Timeout > 0) wake.start(int(qBound<qint64>(1, deadline_ - now + 1, qint64(24) * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The request's own notices are part of this round, so that its
    // OnRequestDone has run before the wait returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
}

}  // namespace vantrel
