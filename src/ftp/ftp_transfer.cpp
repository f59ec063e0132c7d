// The data side of the engine: PORT/PASV, the receiving steps (RETR, LIST,
// NLST), the sending steps (STOR, APPE), REST, progress and statistics.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "ftp/ftp_client.h"
#include "platform/event_errors.h"

namespace vantrel {

namespace {

// Measured per GiB with bench/transfer_bench (CPU seconds, vsftpd over
// loopback): 1 MiB blocks cost the least CPU both ways. Smaller ones cost
// more (256 KiB: about a fifth more down, 64 KiB: a third more up): each
// block is a wake-up, and each read down opens the window, an ACK on which
// the server's queued segments go out in our process's time, not its own.
// Larger ones saved nothing measurable. Memory stays constant. A read
// takes what has arrived, so a slow download still reports every piece; an
// upload's block can take minutes to drain on a slow link, so the upload
// watch reports what the server has taken in between. The zero-copy steps
// move blocks of the same size, so progress and an abort by the host keep
// the same pace on both paths.
constexpr qint64 kReceiveBlock = 1024 * 1024;
constexpr qint64 kSendBlock = 1024 * 1024;

// An upload's socket reports room (and takes bytes) only while less than
// this waits in it unsent; what is in flight is not limited. Without it
// the socket queues megabytes, and each ACK from the server, as it opens
// the window, sends the next of them in the server's time: over loopback
// to vsftpd its core, the ceiling of the rate, then worked a tenth more per
// GiB (bench/transfer_bench, server_cpu_s_per_GiB). The less waits, the
// more segments leave in our own sends: against 512 KiB, 64 KiB took the
// server's CPU per GiB uploaded from 0.36-0.73 s to 0.35-0.43 s over four
// runs, at no more of ours (16 KiB saved nothing more and cost us more
// wake-ups). In flight it limits nothing, so a long fast link still fills;
// the 64 KiB unsent bridges half a millisecond of a busy event loop at a
// gigabit, and the in-flight data the rest.
constexpr int kUnsentLimit = 64 * 1024;

void LimitUnsentBytes(int fd) {
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLimit, sizeof kUnsentLimit);
}

QHostAddress peerOfHandle(qintptr handle) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(int(handle), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  QHostAddress address;
  address.setAddress(reinterpret_cast<const sockaddr*>(&storage));
  return address;
}

}  // namespace

// ---- PORT / PASV -----------------------------------------------------------

void TCustomFtpClient::PortAsync() {
  CheckReady();
  if (!session_) throw FtpException(QStringLiteral("FTP component not connected"));
  data_->Close();
  data_->Proto = QStringLiteral("tcp");
  data_->Addr = QStringLiteral("0.0.0.0");
  data_->Port = QStringLiteral("0");
  data_->OnSessionAvailable = nullptr;
  data_->OnSessionClosed = nullptr;
  data_->OnDataAvailable = nullptr;

  QHostAddress local;
  quint16 unusedPort = 0;
  control_->GetSockName(local, unusedPort);
  const quint32 a = local.toIPv4Address();

  QString command;
  const bool extended = ExtendedDataCommands();
  if (Passive) {
    command = extended ? QStringLiteral("EPSV") : QStringLiteral("PASV");
  } else {
    data_->LingerOnOff = TSocketLingerOnOff::wsLingerOn;
    data_->LingerTimeout = 10;
    // Only on the interface the server is reached through, not on all of them.
    data_->Addr = local.toString();
    data_->Listen();
    QHostAddress listening;
    quint16 dataPort = 0;
    data_->GetSockName(listening, dataPort);
    if (extended)
      command = QStringLiteral("EPRT |2|%1|%2|").arg(local.toString()).arg(dataPort);
    else if (control_->Addr == u"127.0.0.1")
      command = QStringLiteral("PORT 127,0,0,1,%1,%2").arg(dataPort / 256).arg(dataPort % 256);
    else
      command = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                    .arg(a >> 24)
                    .arg((a >> 16) & 0xFF)
                    .arg((a >> 8) & 0xFF)
                    .arg(a & 0xFF)
                    .arg(dataPort / 256)
                    .arg(dataPort % 256);
  }
  step_ = TFtpStep::Port;
  ExecuteCommand(TFtpRequest::PortAsync, command, {200, 227, 229});
}

bool TCustomFtpClient::ExtendedDataCommands() const {
  QHostAddress local;
  quint16 port = 0;
  if (!control_->GetSockName(local, port)) return false;
  bool mapped = false;
  local.toIPv4Address(&mapped);
  return local.protocol() == QAbstractSocket::IPv6Protocol && !mapped;
}

bool TCustomFtpClient::DataPortFromPasv(const QString& reply) {
  // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2). The address is never
  // used: the data connection goes where the control connection went.
  qsizetype i = reply.indexOf(u'(');
  if (i < 0) return false;
  if (reply.startsWith(QLatin1String("229"))) {
    // 229 Entering Extended Passive Mode (|||port|): any delimiter, no address.
    const QStringView inside = QStringView(reply).sliced(i + 1);
    if (inside.size() < 5) return false;
    const QChar d = inside[0];
    if (inside[1] != d || inside[2] != d) return false;
    const qsizetype end = inside.indexOf(d, 3);
    if (end < 0) return false;
    bool ok = false;
    const int port = inside.sliced(3, end - 3).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) return false;
    data_->Port = QString::number(port);
    data_->Addr = control_->Addr;
    data_->LingerOnOff = TSocketLingerOnOff::wsLingerOff;
    data_->LingerTimeout = 0;
    return true;
  }
  QStringView rest = QStringView(reply).sliced(i + 1);
  for (int n = 0; n < 4; ++n) {
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0) return false;
    rest = rest.sliced(comma + 1);
  }
  const qsizetype comma = rest.indexOf(u',');
  const qsizetype close = rest.indexOf(u')');
  if (comma < 0 || close < comma) return false;
  bool ok1 = false, ok2 = false;
  const int p1 = rest.first(comma).trimmed().toInt(&ok1);
  const int p2 = rest.sliced(comma + 1, close - comma - 1).trimmed().toInt(&ok2);
  if (!ok1 || !ok2 || p1 < 0 || p1 > 255 || p2 < 0 || p2 > 255 || p1 * 256 + p2 == 0) return false;
  data_->Port = QString::number(p1 * 256 + p2);
  data_->Addr = control_->Addr;
  data_->LingerOnOff = TSocketLingerOnOff::wsLingerOff;
  data_->LingerTimeout = 0;
  return true;
}

qintptr TCustomFtpClient::AcceptFromServer() {
  // Only the server of the control connection may connect to the port we
  // announced; anyone else is turned away and the wait goes on.
  for (;;) {
    const qintptr handle = data_->Accept();
    if (handle < 0) return -1;
    const QHostAddress peer = peerOfHandle(handle);
    const QHostAddress server = control_->PeerAddress();
    if (peer.isEqual(server, QHostAddress::ConvertV4MappedToIPv4)) {
      data_->Close();  // the listening socket
      return handle;
    }
    ::close(int(handle));
    DisplayLine(QStringLiteral("! Data connection from %1 refused: not the server").arg(peer.toString()));
  }
}

void TCustomFtpClient::AcceptEarlyConnection(Handler accept) {
  // Some servers (pyftpdlib) connect as soon as they get PORT, before the
  // data command: that connection is already waiting and brings no new event.
  if (Passive || !data_->PendingConnections()) return;
  QMetaObject::invokeMethod(
      this,
      [this, accept] {
        GuardEvent([&] {
          if (data_->State() == TSocketState::wsListening) (this->*accept)();
        });
      },
      Qt::QueuedConnection);
}

// ---- failures shared by the receiving and the sending steps ----------------

void TCustomFtpClient::PasvUnusable(const QString& reply) {
  // No port numbers to connect to: a failed request, never a hung one.
  lastReply_ = reply;
  replyCode_ = 550;
  NoteError();
  ReleaseLocalFile();
  requestError_ = 550;
  FinishRequest(550);
}

void TCustomFtpClient::DataConnectFailed(quint16 error) {
  lastReply_ = QStringLiteral("Unable to establish data connection, error #%1").arg(error);
  replyCode_ = 550;
  NoteError();
  data_->Close();
  ReleaseLocalFile();
  requestError_ = 550;
  FinishRequest(550);
}

void TCustomFtpClient::FirstReplyFailed() {
  NoteError();
  next_ = nullptr;
  data_->Close();
  ReleaseLocalFile();
  restartOffset_ = 0;
  requestError_ = replyCode_;
  FinishRequest(replyCode_);
}

void TCustomFtpClient::FinalReplyFailed(const QString& note) {
  NoteError();
  ReleaseLocalFile();
  data_->Close();
  DisplayLine(note);
  if (listingCut_) {
    ListingTooLarge();
    return;
  }
  if (abortedByHost_) {
    // The server's "426 Transfer aborted; 180879360 bytes transmitted." is
    // its answer to our stop, not a failure of its own.
    AbortedTransferFails();
    return;
  }
  requestError_ = replyCode_;
  FinishRequest(replyCode_);
}

void TCustomFtpClient::ListingTooLarge() {
  const QString folder = HostFileName.isEmpty() ? HostDirName : HostFileName;
  errorMessage_ = QStringLiteral("552 The listing of %1 passed %2 bytes: stopped").arg(folder).arg(ListingLimit);
  replyCode_ = 552;
  requestError_ = 552;
  FinishRequest(552);
}

void TCustomFtpClient::AbortedTransferFails() {
  overlapExpected_.clear();
  if (!mismatch_.isEmpty()) {
    errorMessage_ = QStringLiteral("554 Not continued: ") + mismatch_;
    replyCode_ = 554;
    requestError_ = 554;
    FinishRequest(554);
    return;
  }
  errorMessage_ = QStringLiteral("426 Operation aborted.");
  replyCode_ = 426;
  requestError_ = 426;
  FinishRequest(426);
}

// ---- local files -------------------------------------------------------------

bool TCustomFtpClient::OpenLocalFile(bool forReading) {
  ReleaseLocalFile();
  auto file = std::make_unique<QFile>(LocalFileName);
  bool ok = false;
  if (forReading) {
    ok = file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) && (restartOffset_ <= 0 || file->seek(restartOffset_));
  } else if (restartOffset_ > 0) {
    ok = file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered) &&
         file->seek(restartOffset_);
  } else {
    ok = file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
  }
  if (!ok) return false;
  localFile_ = std::move(file);
  return true;
}

void TCustomFtpClient::ReleaseLocalFile() {
  // A CR at the very end of a text download was held back for an LF that
  // never came: it is the file's own last byte.
  if (localFile_ && convertLineEnds_ && !sending_ && decoder_.HoldsCr()) {
    char cr = 0;
    const qint64 n = decoder_.Finish(&cr);
    if (localFile_->write(&cr, n) == n) localBytes_ += n;
  }
  convertLineEnds_ = false;
  mappedSend_.reset();
  localFile_.reset();
  splicer_.reset();
  receivePacer_.Stop();
}

// ---- receiving -----------------------------------------------------------------

void TCustomFtpClient::RetrStep() { ReceiveStep("RETR", TFtpRequest::GetAsync); }
void TCustomFtpClient::ListStep() { ReceiveStep("LIST", TFtpRequest::DirAsync); }
void TCustomFtpClient::NlstStep() { ReceiveStep("NLST", TFtpRequest::LsAsync); }

void TCustomFtpClient::ReceiveStep(const char* verb, TFtpRequest kind) {
  const QString verbText = QString::fromLatin1(verb);
  if (!session_) throw FtpException(verbText + QStringLiteral(": not connected"));
  if (LocalFileName.isEmpty() && !DisplayFileFlag) throw FtpException(QStringLiteral("LocalFileName empty"));
  // A folder listing goes by MLSD where the server has it (exact sizes and
  // UTC times); a LIST with an argument may name files, which MLSD cannot.
  const bool mlsd = verbText == u"LIST" && HostFileName.isEmpty() && ListsByMlsd();
  const QString sent = mlsd ? QStringLiteral("MLSD") : verbText;
  const QString command = PrepareCommand(HostFileName.isEmpty() ? sent : sent + u' ' + HostFileName);
  BeginRequest(kind);
  transferActive_ = true;
  sending_ = false;
  dataVerb_ = verbText;
  listingCut_ = false;
  finalReplySeen_ = false;
  dataClosed_ = false;
  finished_ = false;
  byteCount_ = 0;
  localBytes_ = 0;
  dataCloseError_ = 0;
  startTick_.invalidate();
  data_->OnSessionAvailable = [this](TAsyncSocket*, quint16) { DataAccept(); };
  AcceptEarlyConnection(&TCustomFtpClient::DataAccept);

  // Only the stretch before the offset is looked at: the local file is
  // the one about to be sent, never written. Without a REST the server
  // took there is nothing to compare.
  const bool checkOnly = OverlapOnly && verbText == u"RETR";
  if (checkOnly && overlapExpected_.isEmpty()) {
    mismatch_ = QStringLiteral("the server did not restart at byte %1").arg(overlapAt_);
    lastReply_ = QStringLiteral("554 ") + mismatch_;
    replyCode_ = 554;
    NoteError();
    data_->Close();
    requestError_ = 554;
    FinishRequest(554);
    return;
  }
  if (!DisplayFileFlag && !checkOnly && !OpenLocalFile(false)) {
    lastReply_ = QStringLiteral("Unable to open local file ") + LocalFileName;
    replyCode_ = 550;
    NoteError();
    data_->Close();
    requestError_ = 550;
    FinishRequest(550);
    return;
  }
  // A file fetched in ASCII gets this system's line ends. A listing is read
  // by the program itself, which takes either form.
  convertLineEnds_ = !Binary() && !DisplayFileFlag && verbText == u"RETR";
  decoder_.Reset();
  PrepareZeroCopy(false);
  if (Passive) {
    if (!DataPortFromPasv(pasvReply_)) {
      PasvUnusable(pasvReply_);
      return;
    }
    data_->OnSessionConnected = [this](TAsyncSocket*, quint16 error) { DataConnected(error); };
    data_->Connect();
  }
  SetState(TFtpState::ftpAwaitingReply);
  next_ = &TCustomFtpClient::ReceiveFirstReply;
  TransmitCommand(command);
}

void TCustomFtpClient::DataAccept() {
  const qintptr handle = AcceptFromServer();
  if (handle < 0) return;
  data_->OnSessionClosed = [this](TAsyncSocket*, quint16 error) { DataClosed(error); };
  data_->OnDataAvailable = [this](TAsyncSocket*, quint16) { DataBlock(); };
  data_->OnDataSent = nullptr;
  data_->Dup(handle);
  startTick_.start();
  StartDataTls();
}

void TCustomFtpClient::DataConnected(quint16 error) {
  data_->OnSessionClosed = [this](TAsyncSocket*, quint16 e) { DataClosed(e); };
  data_->OnDataAvailable = [this](TAsyncSocket*, quint16) { DataBlock(); };
  data_->OnDataSent = nullptr;
  startTick_.start();
  if (error != 0) {
    DataConnectFailed(error);
    return;
  }
  StartDataTls();
}

void TCustomFtpClient::ReceiveFirstReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 125 || replyCode_ == 150) {
    next_ = &TCustomFtpClient::ReceiveFinalReply;
    return;
  }
  FirstReplyFailed();
}

void TCustomFtpClient::ReceiveFinalReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 125 || replyCode_ == 226 || replyCode_ == 250) {
    finalReplySeen_ = true;
    TransferEndTest();
    return;
  }
  FinalReplyFailed(QStringLiteral("! RETR/LIST/NLST Failed"));
}

void TCustomFtpClient::DataBlock() {
  if (!ReportProgress()) return;
  if (localFile_) receivePacer_.Received(data_->DirectHandle(), byteCount_);
  const bool proving = !overlapExpected_.isEmpty() && (OverlapOnly || overlapSeen_ < overlapExpected_.size());
  if (!proving && splicer_ && splicer_->Active() && ReceiveZeroCopy(kReceiveBlock)) return;
  if (receiveBuffer_.size() < kReceiveBlock) receiveBuffer_.resize(kReceiveBlock);
  qint64 n = data_->Receive(receiveBuffer_.data(), kReceiveBlock);
  if (n == 0) return;
  if (n < 0) {
    if (data_->State() == TSocketState::wsConnected && data_->LastError() != wsa::WouldBlock) {
      DisplayLine(QStringLiteral("! Data: Receive error %1").arg(data_->LastError()));
      data_->Shutdown(2);
    }
    return;
  }
  const char* received = receiveBuffer_.constData();
  if (proving && (!CheckOverlap(received, n) || n == 0)) return;
  byteCount_ += n;
  if (localFile_) {
    const char* bytes = received;
    qint64 length = n;
    if (convertLineEnds_) {
      if (convertBuffer_.size() < n + 1) convertBuffer_.resize(kReceiveBlock + 1);
      length = decoder_.Decode(bytes, n, convertBuffer_.data());
      bytes = convertBuffer_.constData();
    }
    if (localFile_->write(bytes, length) != length) {
      DisplayLine(QStringLiteral("! Error writing local file"));
      data_->Shutdown(2);
      return;
    }
    localBytes_ += length;
  }
  if (dataVerb_ != u"RETR" && byteCount_ > ListingLimit && !listingCut_) {
    listingCut_ = true;
    DisplayLine(QStringLiteral("! Listing passed %1 bytes: cut off").arg(ListingLimit));
    ReleaseLocalFile();
    data_->Close();
    return;
  }
  if (DisplayFileFlag && OnDisplayFile) {
    const TFtpDisplay handler = OnDisplayFile;
    const QByteArrayView block(receiveBuffer_.constData(), n);
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    qsizetype i = 0;
    if (isBreak(block[0])) {
      QString empty;
      handler(this, empty);
    }
    while (i < block.size()) {
      while (i < block.size() && isBreak(block[i])) ++i;
      if (i >= block.size()) break;
      const qsizetype start = i;
      while (i < block.size() && !isBreak(block[i])) ++i;
      QString line = DecodeServerText(block.sliced(start, i - start).toByteArray());
      handler(this, line);
    }
  }
}

void TCustomFtpClient::DataClosed(quint16 error) {
  if (error == wsa::TlsFailure) DisplayLine(QStringLiteral("! Data connection: TLS failure: ") + data_->TlsErrorText());
  ReleaseLocalFile();
  dataClosed_ = true;
  dataCloseError_ = error;
  TransferEndTest();
}

bool TCustomFtpClient::CheckOverlap(const char*& bytes, qint64& n) {
  const qint64 take = qMin<qint64>(overlapExpected_.size() - overlapSeen_, n);
  if (take > 0 && std::memcmp(bytes, overlapExpected_.constData() + overlapSeen_, size_t(take)) != 0) {
    qint64 at = 0;
    while (bytes[at] == overlapExpected_[overlapSeen_ + at]) ++at;
    OverlapMismatch(QStringLiteral("the server's byte %1 differs from the local file's").arg(overlapAt_ + overlapSeen_ + at));
    return false;
  }
  overlapSeen_ += take;
  bytes += take;
  n -= take;
  if (n > 0 && OverlapOnly) {
    OverlapMismatch(QStringLiteral("the server's copy is longer than %1 bytes").arg(restartOffset_));
    return false;
  }
  return true;
}

void TCustomFtpClient::OverlapMismatch(const QString& why) {
  mismatch_ = why;
  DisplayLine(QStringLiteral("! Not continued: ") + why);
  abortedByHost_ = true;
  data_->Close();
}

void TCustomFtpClient::TransferEndTest() {
  if (!finalReplySeen_ || !dataClosed_) return;
  ReportTransferStats();
  if (mismatch_.isEmpty() && !overlapExpected_.isEmpty() && overlapSeen_ < overlapExpected_.size() &&
      dataVerb_ == u"RETR") {
    mismatch_ = QStringLiteral("the server's file ends at byte %1, before the restart offset %2")
                    .arg(overlapAt_ + overlapSeen_)
                    .arg(restartOffset_);
    DisplayLine(QStringLiteral("! Not continued: ") + mismatch_);
    abortedByHost_ = true;
  }
  overlapExpected_.clear();
  restartOffset_ = 0;
  if (listingCut_) {
    ListingTooLarge();
    return;
  }
  // A server that stores what it got of a stopped upload, or sends 226 for
  // a download we cut off, still has only part of the file: a stop is
  // never a success.
  if (abortedByHost_) {
    AbortedTransferFails();
    return;
  }
  requestError_ = dataCloseError_;
  FinishRequest(dataCloseError_);
}

// ---- sending ---------------------------------------------------------------------

void TCustomFtpClient::StorStep() { SendStep(false); }
void TCustomFtpClient::AppeStep() { SendStep(true); }

QString TCustomFtpClient::SendCommandText() const {
  return (append_ ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + HostFileName;
}

void TCustomFtpClient::SendStep(bool append) {
  if (!session_) throw FtpException(QStringLiteral("STOR/APPE: not connected"));
  if (LocalFileName.isEmpty()) throw FtpException(QStringLiteral("LocalFileName empty"));
  append_ = append;
  sendCommand_ = PrepareCommand(SendCommandText());
  BeginRequest(append ? TFtpRequest::AppendAsync : TFtpRequest::PutAsync);
  transferActive_ = true;
  sending_ = true;
  progressShown_ = 0;
  finalReplySeen_ = false;
  dataClosed_ = false;
  finished_ = false;
  byteCount_ = 0;
  dataCloseError_ = 0;
  startTick_.invalidate();
  startWhenAccepted_ = false;

  bool cancel = false;
  if (OnReadyToTransmit) {
    const TFtpReadyToTransmit handler = OnReadyToTransmit;
    handler(this, cancel);
  }
  if (cancel) {
    errorMessage_ = QStringLiteral("426 Transmit cancelled by application");
    replyCode_ = 426;
    DisplayLine(QStringLiteral("! ") + errorMessage_);
    requestError_ = 426;
    FinishRequest(426);
    return;
  }
  data_->OnSessionAvailable = [this](TAsyncSocket*, quint16) { DataSendAccept(); };
  AcceptEarlyConnection(&TCustomFtpClient::DataSendAccept);
  restartOffset_ = append ? qMax<qint64>(0, AppendFrom) : 0;
  if (!OpenLocalFile(true)) {
    restartOffset_ = 0;
    errorMessage_ = QStringLiteral("426 Unable to open local file ") + LocalFileName;
    replyCode_ = 426;
    DisplayLine(QStringLiteral("! ") + errorMessage_);
    data_->Close();
    requestError_ = 426;
    FinishRequest(426);
    return;
  }
  endOfFile_ = false;
  sendingAllowed_ = false;
  sendRest_ = nullptr;
  sendRestLength_ = 0;
  convertLineEnds_ = !Binary();
  encoder_.Reset();
  PrepareZeroCopy(true);
  if (Passive) {
    if (!DataPortFromPasv(lastReply_)) {
      PasvUnusable(lastReply_);
      return;
    }
    data_->OnSessionConnected = [this](TAsyncSocket*, quint16 error) { DataSendConnected(error); };
    data_->Connect();
    return;
  }
  SetState(TFtpState::ftpAwaitingReply);
  next_ = &TCustomFtpClient::SendFirstReply;
  TransmitCommand(sendCommand_);
}

void TCustomFtpClient::DataSendAccept() {
  const qintptr handle = AcceptFromServer();
  if (handle < 0) return;
  LimitUnsentBytes(int(handle));
  data_->OnSessionClosed = [this](TAsyncSocket*, quint16 error) { DataClosed(error); };
  data_->OnDataAvailable = [this](TAsyncSocket*, quint16) { DataDrain(); };
  data_->OnDataSent = [this](TAsyncSocket*, quint16 error) { SendNextBlock(error); };
  data_->Dup(handle);
  data_->LingerOnOff = TSocketLingerOnOff::wsLingerOff;
  data_->LingerTimeout = 10;
  data_->SetLingerOption();
  StartDataTls();
  // The server may answer 150 before its connection reaches us; sending
  // then starts here.
  if (startWhenAccepted_) {
    startWhenAccepted_ = false;
    StartSending();
  }
}

void TCustomFtpClient::DataDrain() {
  char scratch[2048];
  data_->Receive(scratch, sizeof scratch);
}

void TCustomFtpClient::DataSendConnected(quint16 error) {
  data_->OnSessionClosed = [this](TAsyncSocket*, quint16 e) { DataClosed(e); };
  // Read (and dropped) so that the server's close is seen after our end of file.
  data_->OnDataAvailable = [this](TAsyncSocket*, quint16) { DataDrain(); };
  data_->OnDataSent = nullptr;
  startTick_.start();
  if (error != 0) {
    DataConnectFailed(error);
    return;
  }
  LimitUnsentBytes(data_->DirectHandle());
  // STOR goes now, not after the handshake: servers (vsftpd) start their
  // side of TLS only once they have the command. Data waits for both.
  SetState(TFtpState::ftpAwaitingReply);
  next_ = &TCustomFtpClient::SendFirstReply;
  TransmitCommand(sendCommand_);
  StartDataTls();
}

void TCustomFtpClient::SendFirstReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 125 || replyCode_ == 150) {
    sendingAllowed_ = true;
    next_ = &TCustomFtpClient::SendFinalReply;
    uploadWatch_.start();
    if (Passive) {
      data_->OnDataSent = [this](TAsyncSocket*, quint16 error) { SendNextBlock(error); };
      SendNextBlock(0);
    } else {
      QMetaObject::invokeMethod(
          this, [this] { GuardEvent([this] { StartSending(); }); }, Qt::QueuedConnection);
    }
    return;
  }
  FirstReplyFailed();
}

void TCustomFtpClient::StartSending() {
  if (!localFile_ || !sendingAllowed_) return;
  if (data_->State() != TSocketState::wsConnected) {
    startWhenAccepted_ = true;
    return;
  }
  startTick_.start();
  SendNextBlock(0);
}

void TCustomFtpClient::SendFinalReply() {
  DisplayReply();
  if (!IsFinalReplyLine()) return;
  replyCode_ = ParseCode();
  if (replyCode_ == 226 || replyCode_ == 250) {
    finalReplySeen_ = true;
    // The server has all it will store; our half-closed end may go.
    if (data_->State() != TSocketState::wsClosed) data_->Close();
    TransferEndTest();
    return;
  }
  FinalReplyFailed(QStringLiteral("! STOR Failed"));
}

void TCustomFtpClient::SendNextBlock(quint16 error) {
  if (!localFile_ || !ReportProgress()) return;
  if (error != 0) {
    DisplayLine(QStringLiteral("! Error #%1 sending data").arg(error));
    data_->Close();
    return;
  }
  if (endOfFile_ || !sendingAllowed_) return;
  if (sendRestLength_ > 0) {
    SendRestOfBlock();
    return;
  }
  if (mappedSend_ && SendMapped()) return;
  qint64 n = TAsyncSocket::kSendFileRefused;
  if (sendFile_) {
    n = data_->SendFile(int(localFile_->handle()), kSendBlock);
    if (n == TAsyncSocket::kSendFileRefused) sendFile_ = false;  // copied from here on
    else if (n > 0) zeroCopyBytes_ += n;
  }
  const bool copying = n == TAsyncSocket::kSendFileRefused;
  if (copying) {
    if (sendBuffer_.size() < kSendBlock) sendBuffer_.resize(kSendBlock);
    n = localFile_->read(sendBuffer_.data(), kSendBlock);
  }
  if (n < 0) {
    DisplayLine(QStringLiteral("! Error reading file"));
    endOfFile_ = true;
    data_->Close();
    return;
  }
  if (n == 0) {
    // End of file: a half-close, which the server reads after the last
    // byte. The connection stays open until the server closes it or
    // replies, so the watch still sees the data that drains meanwhile.
    endOfFile_ = true;
    data_->Shutdown(1);
    return;
  }
  const char* bytes = sendBuffer_.constData();
  if (copying && convertLineEnds_) {
    if (convertBuffer_.size() < 2 * n) convertBuffer_.resize(2 * kSendBlock);
    n = encoder_.Encode(bytes, n, convertBuffer_.data());
    bytes = convertBuffer_.constData();
  }
  // What goes on the wire: in ASCII mode more than the file holds.
  byteCount_ += n;
  if (!copying) return;
  sendRest_ = bytes;
  sendRestLength_ = n;
  SendRestOfBlock();
}

void TCustomFtpClient::SendRestOfBlock() {
  // The kernel copies what it takes straight from the block; the rest waits
  // where it is for the next OnDataSent, and the next block is read only
  // once this one has gone: one buffer, reused, and no copy into a queue.
  qint64 n = data_->SendNoCopy(sendRest_, sendRestLength_);
  if (n == TAsyncSocket::kSendFileRefused) {
    // Over TLS: Send encrypts from the block and keeps only what the socket
    // cannot take yet.
    n = data_->Send(sendRest_, sendRestLength_) == sendRestLength_ ? sendRestLength_ : -1;
  }
  if (n < 0) {
    sendRestLength_ = 0;
    DisplayLine(QStringLiteral("! Error #%1 sending data").arg(data_->LastError()));
    data_->Close();
    return;
  }
  sendRest_ += n;
  sendRestLength_ -= n;
}

// A step of an upload from the mapped file; false when the copying path
// takes over from the current position (the end of the file: reading finds
// it, and whatever was added meanwhile; or no mapping possible).
bool TCustomFtpClient::SendMapped() {
  const char* bytes = nullptr;
  qint64 length = 0;
  if (mappedSend_->At(int(localFile_->handle()), sendPosition_, kSendBlock, bytes, length) ==
      MappedFileWindow::Status::Mapped) {
    const qint64 n = data_->SendNoCopy(bytes, length);
    const int sendErrno = errno;
    if (n >= 0) {
      sendPosition_ += n;
      byteCount_ += n;
      return true;  // the next step comes with OnDataSent
    }
    if (n == -1) {
      // EFAULT: the file was cut short under the mapping.
      DisplayLine(sendErrno == EFAULT ? QStringLiteral("! Error reading file")
                                      : QStringLiteral("! Error #%1 sending data").arg(data_->LastError()));
      data_->Close();
      return true;
    }
  }
  mappedSend_.reset();
  localFile_->seek(sendPosition_);
  return false;
}

// ---- REST, progress, statistics -----------------------------------------------------

void TCustomFtpClient::RestAsync() {
  step_ = TFtpStep::Rest;
  const QFileInfo info(LocalFileName);
  const qint64 size = RestartAt >= 0 ? RestartAt : !LocalFileName.isEmpty() && info.isFile() ? info.size() : -1;
  restartOffset_ = size;
  overlapExpected_.clear();
  overlapSeen_ = 0;
  if (size <= 0) {
    BeginRequest(TFtpRequest::RestAsync);
    finished_ = false;
    next_ = &TCustomFtpClient::HandleCommandReply;
    doneHook_ = nullptr;
    FinishRequest(0);
    return;
  }
  // The stretch before the offset comes again, to be compared: a server
  // that ignores REST, or restarts elsewhere, shows itself there. In ASCII
  // the server's offsets do not count the local file's bytes.
  qint64 at = size;
  const qint64 overlap = Binary() ? qMin(ResumeOverlap, size) : 0;
  if (overlap > 0) {
    QFile file(LocalFileName);
    if (file.open(QIODevice::ReadOnly) && file.seek(size - overlap)) overlapExpected_ = file.read(overlap);
    if (overlapExpected_.size() == overlap)
      at = size - overlap;
    else
      overlapExpected_.clear();
  }
  overlapAt_ = at;
  ExecuteCommand(TFtpRequest::RestAsync, QStringLiteral("REST %1").arg(at), {});
}

qint64 TCustomFtpClient::ProgressCount() const { return sending_ ? data_->BytesDelivered() : byteCount_; }

void TCustomFtpClient::WatchUpload() {
  if (!transferActive_ || !sending_ || data_->State() != TSocketState::wsConnected) return;
  if (ProgressCount() > progressShown_) ReportProgress();
}

bool TCustomFtpClient::ReportProgress() {
  bool abort = false;
  const qint64 count = ProgressCount();
  progressShown_ = qMax(progressShown_, count);
  if (OnProgress) {
    const TFtpProgress handler = OnProgress;
    handler(this, count + restartOffset_, abort);
  }
  if (abort) {
    // The server has the whole file already: there is nothing left to stop.
    if (sending_ && endOfFile_ && count >= byteCount_) return true;
    abortedByHost_ = true;
    DisplayLine(QStringLiteral("! Abort requested"));
    if (sending_) {
      // What still waits in the kernel's buffers (on a slow link minutes of
      // the file) must not go on to the server after the stop: the
      // connection is reset, not closed.
      data_->LingerOnOff = TSocketLingerOnOff::wsLingerOn;
      data_->LingerTimeout = 0;
      data_->SetLingerOption();
    }
    data_->Close();
    return false;
  }
  return true;
}

void TCustomFtpClient::ReportTransferStats() {
  const qint64 elapsed = startTick_.isValid() ? startTick_.elapsed() : 0;
  QString line = QStringLiteral("%1 bytes received/sent in %2 seconds").arg(byteCount_).arg(elapsed / 1000);
  if (elapsed != 0) {
    const qint64 rate = byteCount_ > 32767 ? (byteCount_ / elapsed) * 1000 : (byteCount_ * 1000) / elapsed;
    line += QStringLiteral(" (%1 Bytes/sec)").arg(rate);
  }
  DisplayLine(QStringLiteral("! ") + line);
}

}  // namespace vantrel
