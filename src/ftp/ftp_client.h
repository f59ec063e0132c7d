#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QStringList>

#include "ftp/async_socket.h"
#include "ftp/ftp_tls.h"
#include "ftp/line_ends.h"
#include "ftp/receive_pacer.h"
#include "ftp/server_text.h"
#include "ftp/zero_copy.h"

namespace vantrel {

// Misuse of the engine: raised synchronously by the operation called.
class FtpException : public std::runtime_error {
 public:
  explicit FtpException(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A command the engine will not send: a name or folder with a line break.
class FtpCommandRefused : public FtpException {
 public:
  using FtpException::FtpException;
};

enum class TFtpState {
  ftpOffline = 0,
  ftpIdle = 1,
  ftpBetweenSteps = 2,
  ftpResolving = 3,
  ftpOnline = 4,
  ftpAborting = 5,
  ftpAwaitingGreeting = 7,
  ftpAwaitingReply = 8,
};
const char* FtpStateName(TFtpState state);

enum class TFtpRequest {
  none, OpenAsync, UserAsync, PassAsync, CwdAsync, ConnectAsync, ReceiveAsync, DirAsync, LsAsync, PortAsync,
  GetAsync, DirectoryAsync, ListAsync, SystemAsync, SystAsync, QuitAsync, SizeAsync, PutAsync, AppendAsync,
  FileSizeAsync, RqAbort, MkdAsync, RmdAsync, RenameAsync, DeleAsync, RenAsync, RenToAsync, RenFromAsync,
  DeleteAsync, MkdirAsync, RmdirAsync, PwdAsync, QuoteAsync, CDupAsync, DoQuoteAsync, TransmitAsync,
  TypeSetAsync, RestAsync, RestGetAsync, RestartGetAsync,
};
// The request kind's name, for logs ("CwdAsync").
const char* FtpRequestName(TFtpRequest request);

enum class TFtpStep {
  None, Open, User, Pass, Cwd, CDup, TypeSet, Port, Rest, Get, Put, Append, Dir, Ls, Syst, Mkd, Rmd,
  RenFrom, RenTo, Size, Dele, Pwd, Quote, Quit, Feat, Info,
};

class TFtpStepSet {
 public:
  TFtpStepSet() = default;
  TFtpStepSet(std::initializer_list<TFtpStep> steps) {
    for (TFtpStep s : steps) include(s);
  }
  bool contains(TFtpStep s) const { return bits_ & bit(s); }
  void include(TFtpStep s) { bits_ |= bit(s); }
  void exclude(TFtpStep s) { bits_ &= ~bit(s); }
  bool empty() const { return bits_ == 0; }
  void clear() { bits_ = 0; }

 private:
  static std::uint32_t bit(TFtpStep s) { return std::uint32_t(1) << int(s); }
  std::uint32_t bits_ = 0;
};

enum class TFtpShareMode { ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone };

class TCustomFtpClient;
using TFtpDisplay = std::function<void(TCustomFtpClient* sender, QString& msg)>;
using TFtpCommand = std::function<void(TCustomFtpClient* sender, QString& cmd)>;
using TNotifyEvent = std::function<void(TCustomFtpClient* sender)>;
using TFtpProgress = std::function<void(TCustomFtpClient* sender, qint64 count, bool& abort)>;
using TSessionConnected = std::function<void(TCustomFtpClient* sender, quint16 error)>;
using TSessionClosed = std::function<void(TCustomFtpClient* sender, quint16 error)>;
using TFtpRequestDone = std::function<void(TCustomFtpClient* sender, TFtpRequest rqType, quint16 error)>;
using TFtpReadyToTransmit = std::function<void(TCustomFtpClient* sender, bool& cancel)>;
// A server certificate that did not verify: true to go on with it. Nothing
// is sent to the server until the handler returns.
using TFtpVerifyCertificate = std::function<bool(TCustomFtpClient* sender, const TlsCertificateInfo& certificate)>;
// A server that answers AUTH TLS with a refusal under "TLS when offered":
// true to log in in plain FTP. host is the name the session was opened
// with, address the one it is connected to. USER is not sent until the
// handler returns.
using TFtpPlainFallback =
    std::function<bool(TCustomFtpClient* sender, const QString& host, const QString& address, quint16 port)>;

// The asynchronous FTP client: one control and one data connection to one
// server. Operations check their preconditions, send a command or start a
// chain and return; socket events drive the replies, and the end of every
// request is queued and reported once by OnRequestDone.
class TCustomFtpClient : public QObject {
  Q_OBJECT

 public:
  explicit TCustomFtpClient(QObject* parent = nullptr);
  ~TCustomFtpClient() override;

  // ---- properties
  QString HostName;
  QString Port = QStringLiteral("ftp");
  QString UserName;
  QString PassWord;
  QString HostDirName;
  QString HostFileName;
  QString LocalFileName;
  bool DisplayFlag = false;  // stored only
  bool DisplayFileFlag = false;
  bool Passive = false;
  // Binary RETR lets the kernel move the bytes from the socket into the file
  // (splice) where it can; off (the default), the copying path, which
  // costs no more CPU per GiB on any machine measured and less on most
  // (zero_copy.h says why).
  bool ZeroCopy = ZeroCopyByDefault();
  // Binary STOR/APPE send straight from a read-only mapping of the file
  // (with ZeroCopy), or by sendfile when this is set as well. sendfile
  // costs the client least, but the server then reads every byte cold
  // itself: over loopback to vsftpd its core, the ceiling of the rate,
  // worked a quarter more per byte.
  bool SendFileUploads = false;
  // Bytes of the current or last transfer that the kernel moved by itself.
  qint64 ZeroCopyBytes() const { return zeroCopyBytes_; }
  // Bytes of the local file that the server already has: APPE sends the
  // rest. An upload that was cut off resumes with SIZE, then APPE from its
  // answer: one command without state on the server, where REST before
  // STOR needs two. (ProFTPD refuses both unless AllowStoreRestart is on.)
  qint64 AppendFrom = 0;
  // The most bytes a listing (LIST, MLSD, NLST) may take: 1 GiB, about ten
  // million lines, a thousand times the largest folders met. A server
  // whose listing never ends would otherwise fill the disk; past this the
  // listing is cut off and fails with 552, naming the folder.
  qint64 ListingLimit = qint64(1) << 30;
  // A resumed RETR (RestGetAsync) proves that the server continues the
  // same file at the same place: REST goes this many bytes before the
  // restart offset, and what arrives for that stretch must equal the local
  // file's own bytes there. A difference, or a file that ends inside the
  // stretch, ends the transfer before a byte is written: the request fails
  // with 554 and ResumeMismatch() says why. 0: REST at the offset itself.
  qint64 ResumeOverlap = 0;
  // The restart offset of RestGetAsync; -1: the local file's size.
  qint64 RestartAt = -1;
  // Only the stretch is wanted (the server's copy looked at before an
  // upload continues it): the local file is read, never written, and a
  // byte after the stretch is a mismatch too.
  bool OverlapOnly = false;
  // Why the last resumed RETR did not continue the local file; empty when
  // it did or none ran.
  const QString& ResumeMismatch() const { return mismatch_; }
  // A command of the program's own whose reply only informs (OPTS HASH,
  // HASH, XSHA256): sent as it stands by InfoAsync, with the type the
  // server holds left as it is. A reply from 500 on fails the request.
  QString InfoCommand;

  // FTP over TLS (RFC 4217) for the sessions opened from now on.
  TFtpSecurity Security = TFtpSecurity::ftpSecurityNone;
  // FEAT once logged in (chains that open the session), and what follows
  // from it: OPTS UTF8 ON where UTF8 is listed, MLSD listings where MLST is.
  bool AskFeatures = false;
  bool UseMlsd = true;
  // The control connection, and the data connections, run under TLS.
  bool Protected() const { return controlProtected_; }
  bool DataProtected() const { return dataProtected_; }
  // "TLSv1.3, cipher ..." of the control connection; empty when plain.
  const QString& TlsDescription() const { return tlsDescription_; }
  // The last data connection resumed the control connection's TLS session.
  bool DataSessionResumed() const { return dataResumed_; }
  // FEAT lines of this session, trimmed ("MLST type*;size*;", "UTF8").
  const QStringList& Features() const { return features_; }
  bool HasFeature(QStringView name) const;
  // Listings go by MLSD in this session.
  bool ListsByMlsd() const { return UseMlsd && HasFeature(u"MLST"); }
  // The control connection runs over IPv6: data connections use EPSV and
  // EPRT (RFC 2428) instead of PASV and PORT.
  bool ExtendedDataCommands() const;

  // What the server said it is (SYST: "UNIX Type: L8"), asked once per
  // session when a text file needs it; empty when not asked or refused.
  const QString& SystemName() const { return systemName_; }
  bool SystemAsked() const { return systemAsked_; }
  // Whether a text file under Autodetect goes in ASCII on this server:
  // only where it keeps other line ends than this desktop's LF, that is a
  // server whose SYST is not Unix-like ("Windows_NT"). vsftpd and busybox
  // store an ASCII upload's CR LF as sent, so a Unix server gets binary.
  // Empty until SYST has been asked.
  virtual std::optional<bool> AutodetectConvertsText() const;
  // The words for the log on how this server keeps text: under the ASCII
  // button (ascii) or under Autodetect.
  virtual QString TextNote(bool ascii) const;

  bool Binary() const { return typeLetter_ == 'I'; }
  void SetBinary(bool binary) { typeLetter_ = binary ? 'I' : 'A'; }
  // Whether this session's server has already agreed to the type SetBinary
  // chose, so a TYPE command would only cost a round trip.
  bool TypeConfirmed() const { return confirmedType_ == typeLetter_; }
  TFtpShareMode ShareMode() const;
  void SetShareMode(TFtpShareMode mode);

  const QString& ErrorMessage() const { return errorMessage_; }
  qint64 SizeResult() const { return sizeResult_; }
  const QString& ReplyPath() const { return replyPath_; }
  TFtpState State() const { return state_; }
  const QString& LastReply() const { return lastReply_; }
  int ReplyCode() const { return replyCode_; }
  TFtpRequest RqType() const { return rqType_; }
  qint64 ByteCount() const { return byteCount_; }
  // Bytes of the local file as a download has written it so far (its
  // restart offset included). In ASCII mode this differs from ByteCount,
  // which counts what crossed the data connection.
  qint64 LocalFileBytes() const { return restartOffset_ + localBytes_; }
  // The host stopped the last transfer through OnProgress. The request then
  // failed with 426 "Operation aborted.", whatever the server replied; this
  // holds until the next request starts.
  bool AbortedByHost() const { return abortedByHost_; }
  qint64 RestartOffset() const { return restartOffset_; }
  // The last session ended because the server's identity or security was
  // refused: a certificate or host key the user refused (or that changed),
  // plain FTP the user did not accept. Another try would meet the same, so
  // nothing tries again on its own. Set by the engine, or by a handler of
  // OnVerifyCertificate / OnPlainFallback that refuses for the user.
  bool PeerRefused() const { return peerRefused_; }
  void SetPeerRefused() { peerRefused_ = true; }
  virtual bool Connected() const;
  // What the engine speaks, as its messages name it: "FTP", or "SFTP".
  virtual QString Protocol() const { return QStringLiteral("FTP"); }

  // ---- events
  TFtpDisplay OnDisplay;
  TFtpDisplay OnDisplayFile;
  TFtpCommand OnCommand;
  TNotifyEvent OnResponse;
  TFtpProgress OnProgress;
  TSessionConnected OnSessionConnected;
  TSessionClosed OnSessionClosed;
  TFtpRequestDone OnRequestDone;
  TNotifyEvent OnStateChange;
  TFtpReadyToTransmit OnReadyToTransmit;
  // Without a handler a certificate that does not verify is refused.
  TFtpVerifyCertificate OnVerifyCertificate;
  // Without a handler "TLS when offered" goes on in plain FTP, as it says.
  TFtpPlainFallback OnPlainFallback;

  // ---- operations
  virtual void SendCommandLine(QString command);
  virtual void DisplayLine(const QString& line);
  virtual bool ReportProgress();
  virtual void PortAsync();
  virtual void ReportTransferStats();
  virtual void OpenAsync();
  virtual void UserAsync();
  virtual void PassAsync();
  virtual void ConnectAsync();
  virtual void QuitAsync();
  virtual void Abort();
  virtual void GetAsync();
  virtual void RetrStep();
  virtual void ReceiveAsync();
  virtual void PutAsync();
  virtual void StorStep();
  virtual void TransmitAsync();
  virtual void AppendAsync();
  virtual void AppeStep();
  virtual void AppendTransmitAsync();
  virtual void ListStep();
  virtual void DirAsync();
  virtual void NlstStep();
  virtual void LsAsync();
  virtual void TypeSetAsync();
  virtual void BinaryTypeAsync();
  virtual void AsciiTypeAsync();
  virtual void PwdAsync();
  virtual void CwdAsync();
  virtual void CDupAsync();
  virtual void DirectoryAsync();
  virtual void ListAsync();
  virtual void SystAsync();
  virtual void SystemAsync();
  virtual void SizeAsync();
  virtual void FileSizeAsync();
  virtual void MkdAsync();
  virtual void MkdirAsync();
  virtual void RmdAsync();
  virtual void RmdirAsync();
  virtual void DeleAsync();
  virtual void DeleteAsync();
  virtual void RenFromAsync();
  virtual void RenToAsync();
  virtual void RenAsync();
  virtual void RenameAsync();
  virtual void QuoteAsync();
  virtual void DoQuoteAsync();
  virtual void RestAsync();
  virtual void RestGetAsync();
  virtual void RestartGetAsync();
  virtual void InfoAsync();

  // Raises "FTP component not ready" unless a request may start.
  void CheckReady() const;

  // Text from this server (a listing, a reply) decoded the way the session
  // decodes it; bytes that show the server's encoding settle the session's
  // choice. EncodeServerText gives the bytes a name must be sent as, so a
  // name read from the server goes back to it unchanged.
  QString DecodeServerText(const QByteArray& bytes);
  QByteArray EncodeServerText(const QString& text) const;
  ServerTextEncoding ServerEncoding() const { return encoding_; }

  // The sockets, for tests and the transfer code.
  TAsyncSocket* ControlSocket() const { return control_; }
  TAsyncSocket* DataSocket() const { return data_; }

 protected:
  using Handler = void (TCustomFtpClient::*)();

  void SetState(TFtpState state);
  void ExecuteCommand(TFtpRequest kind, const QString& command, std::initializer_list<int> okCodes,
                      Handler completionHook = nullptr);
  void RunChain(TFtpRequest kind, TFtpStepSet steps);
  void NextChainStep();
  void FinishRequest(int error);
  void DisplayReply();
  void NoteError();
  void SetErrorMessage(const QString& message) { errorMessage_ = message; }
  // OnCommand and the line-break check, before a step changes any state.
  QString PrepareCommand(QString command);
  // Displays and sends a command that PrepareCommand has passed.
  void TransmitCommand(const QString& command);
  // A request starts: no message of an earlier one may outlive it.
  void BeginRequest(TFtpRequest kind);
  bool IsFinalReplyLine() const;
  int ParseCode(qsizetype* end = nullptr) const;

  void HandleCommandReply();
  void QuitDone();
  void ControlDataAvailable();
  void ControlSessionClosed(quint16 error);
  void DnsLookupDone(quint16 error);
  void ControlConnected(quint16 error);
  void GreetingLine();
  void SocketFailure(int error);

  // TLS and features (ftp_tls_session.cpp).
  void StartAuth();
  void AuthReply();
  void ControlTlsDone();
  void PbszReply();
  void ProtReply();
  void TlsRefused(const QString& message, int code);
  // Asks OnPlainFallback; false when the session does not go on (refused,
  // or ended while the user decided).
  bool PlainFallbackAccepted();
  // Reads the lines that waited while the user was asked.
  void ReadWaitingLines();
  void StartDataTls();
  void DataTlsDone();
  void FeatStep();
  void FeatReply();
  void OptsReply();
  // The host name for the certificate check: brackets of "[::1]" dropped.
  QString ServerName() const;
  // A wait for the user (a certificate question) is not the server's silence.
  virtual void KeepWaiting() {}

  // Transfer side (ftp_transfer.cpp).
  void ReceiveStep(const char* verb, TFtpRequest kind);
  void SendStep(bool append);
  bool DataPortFromPasv(const QString& reply);
  bool OpenLocalFile(bool forReading);
  void ReleaseLocalFile();
  void DataAccept();
  void DataConnected(quint16 error);
  void DataSendConnected(quint16 error);
  void DataSendAccept();
  void ReceiveFirstReply();
  void ReceiveFinalReply();
  void SendFirstReply();
  void SendFinalReply();
  void DataBlock();
  void DataDrain();
  void DataClosed(quint16 error);
  void SendNextBlock(quint16 error);
  // Offers the kernel what is left of the block read last; a socket error
  // closes the connection.
  void SendRestOfBlock();
  // The count OnProgress shows: bytes received, or bytes the server took.
  qint64 ProgressCount() const;
  void WatchUpload();
  void StartSending();
  void TransferEndTest();
  // The server's data connection, the listening socket closed; -1 while
  // none has come.
  qintptr AcceptFromServer();
  static void RefuseLineBreak(const QString& command);
  void PasvUnusable(const QString& reply);
  void DataConnectFailed(quint16 error);
  void FirstReplyFailed();
  void FinalReplyFailed(const QString& note);
  // A transfer the host stopped ends as a failure of its own.
  void AbortedTransferFails();
  // A listing cut off at ListingLimit fails as too large.
  void ListingTooLarge();
  // The stretch before a restart offset differs from the local file's:
  // the transfer ends, nothing written.
  void OverlapMismatch(const QString& why);
  // Compares what arrived of the stretch; moves bytes and n past it. False
  // when the transfer ended for a mismatch.
  bool CheckOverlap(const char*& bytes, qint64& n);
  void AcceptEarlyConnection(Handler accept);
  // Zero-copy data steps (zero_copy.cpp): chooses the path for the local
  // file just opened; a receiving block moved by splice (false: copy it).
  void PrepareZeroCopy(bool sending);
  bool ReceiveZeroCopy(qint64 max);
  bool SendMapped();
  QString SendCommandText() const;

  TAsyncSocket* control_;
  TAsyncSocket* data_;

  TFtpState state_ = TFtpState::ftpIdle;
  bool session_ = false;
  TFtpRequest rqType_ = TFtpRequest::none;
  bool finished_ = true;
  // Notices of a session ended by Abort are never delivered into the next
  // session: each notice carries the serial of the session it belongs to.
  quint64 sessionSerial_ = 0;
  quint64 abortedSerial_ = ~quint64(0);
  QString closeReason_;  // why the engine itself closed the control connection
  bool controlProtected_ = false;
  bool dataProtected_ = false;
  bool dataResumed_ = false;
  bool certificateQuestion_ = false;  // the user is being asked about the host; replies wait
  QByteArray serverCertificate_;      // DER of the control connection's certificate
  QString tlsDescription_;
  QStringList features_;
  QStringList addresses_;  // of the host name, tried in turn
  int addressIndex_ = 0;
  ServerTextEncoding encoding_ = ServerTextEncoding::Undecided;
  int requestError_ = 0;
  std::array<int, 16> okCodes_{};
  int okCount_ = 0;
  Handler next_ = nullptr;
  Handler doneHook_ = nullptr;

  TFtpStepSet pending_;
  TFtpStep step_ = TFtpStep::None;
  int chainResult_ = 0;
  bool inChain_ = false;
  Handler continuation_ = nullptr;
  QString savedReply_;
  int savedCode_ = -1;

  static constexpr int kControlBuffer = 4096;
  char rcvBuf_[kControlBuffer + 1] = {};
  int rcvCount_ = 0;
  bool stopReading_ = false;

  QString lastReply_;
  int replyCode_ = 0;
  QString errorMessage_;
  QString replyPath_;
  qint64 sizeResult_ = 0;
  QString systemName_;
  bool systemAsked_ = false;
  char typeLetter_ = 'I';
  char confirmedType_ = 0;
  int shareFlag_ = 0x10;

  // Transfer state.
  QString pasvReply_;
  std::unique_ptr<QFile> localFile_;
  QString dataVerb_;
  bool append_ = false;
  qint64 byteCount_ = 0;
  qint64 restartOffset_ = 0;
  qint64 localBytes_ = 0;
  bool abortedByHost_ = false;
  bool listingCut_ = false;  // the listing passed ListingLimit
  bool peerRefused_ = false;
  QByteArray overlapExpected_;  // the local bytes of the stretch before a restart offset
  qint64 overlapSeen_ = 0;      // of them, compared so far
  qint64 overlapAt_ = 0;        // where the stretch begins in the file
  QString mismatch_;
  // ASCII transfers of files convert line ends (line_ends.h); listings and
  // binary transfers carry the bytes as they are.
  bool convertLineEnds_ = false;
  LineEndDecoder decoder_;
  LineEndEncoder encoder_;
  QByteArray convertBuffer_;
  QElapsedTimer startTick_;
  quint16 dataCloseError_ = 0;
  QByteArray sendBuffer_;
  // What the kernel has not yet taken of the block read last, in
  // sendBuffer_ or convertBuffer_: offered again when the socket has room,
  // not copied into the socket's queue.
  const char* sendRest_ = nullptr;
  qint64 sendRestLength_ = 0;
  QByteArray receiveBuffer_;
  std::unique_ptr<SpliceReceiver> splicer_;  // set while a download goes by splice
  ReceivePacer receivePacer_;
  bool sendFile_ = false;                    // an upload goes by sendfile
  std::unique_ptr<MappedFileWindow> mappedSend_;  // an upload sends from a mapping
  qint64 sendPosition_ = 0;                  // its position in the file
  qint64 zeroCopyBytes_ = 0;
  bool startWhenAccepted_ = false;
  bool transferActive_ = false;
  QString sendCommand_;  // STOR/APPE as OnCommand left it, sent once the data connection is up
  bool finalReplySeen_ = false;
  bool dataClosed_ = false;
  bool endOfFile_ = false;
  bool sendingAllowed_ = false;
  bool sending_ = false;
  // An upload's bytes drain through kernel buffers that can hold minutes of
  // a slow link: this looks at what the server has taken, while it lasts.
  QTimer uploadWatch_;
  qint64 progressShown_ = 0;
};

// The engine with blocking wrappers: each starts one asynchronous operation
// and sleeps in a nested event loop until the engine is idle again, the
// deadline passes without progress, or the application ends.
class TFtpClient : public TCustomFtpClient {
  Q_OBJECT

 public:
  explicit TFtpClient(QObject* parent = nullptr);

  int Timeout = 15;  // seconds without progress; 0 or less: no limit
  bool MultiThreaded = false;

  bool ReportProgress() override;
  void KeepWaiting() override;

  bool Connect() { return RunAndWait(&TCustomFtpClient::ConnectAsync); }
  bool Cwd() { return RunAndWait(&TCustomFtpClient::CwdAsync); }
  bool Pwd() { return RunAndWait(&TCustomFtpClient::PwdAsync); }
  bool TypeSet() { return RunAndWait(&TCustomFtpClient::TypeSetAsync); }
  bool Get() { return RunAndWait(&TCustomFtpClient::GetAsync); }
  bool Put() { return RunAndWait(&TCustomFtpClient::PutAsync); }
  bool Size() { return RunAndWait(&TCustomFtpClient::SizeAsync); }
  bool Syst() { return RunAndWait(&TCustomFtpClient::SystAsync); }
  bool Quit() { return RunAndWait(&TCustomFtpClient::QuitAsync); }
  bool AbortWait() { return RunAndWait(&TCustomFtpClient::Abort); }
  bool Dir() { return RunAndWait(&TCustomFtpClient::DirAsync); }
  bool Mkd() { return RunAndWait(&TCustomFtpClient::MkdAsync); }
  bool Dele() { return RunAndWait(&TCustomFtpClient::DeleAsync); }
  bool Rmd() { return RunAndWait(&TCustomFtpClient::RmdAsync); }
  bool Quote() { return RunAndWait(&TCustomFtpClient::QuoteAsync); }
  bool Info() { return RunAndWait(&TCustomFtpClient::InfoAsync); }

  bool RunAndWait(void (TCustomFtpClient::*operation)());
  bool WaitReady();

 private:
  qint64 deadline_ = 0;  // ms on the engine's monotonic clock
};

}  // namespace vantrel
