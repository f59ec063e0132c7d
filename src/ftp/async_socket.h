#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSocketNotifier>
#include <deque>
#include <functional>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace vantrel {

enum class TSocketState { wsInvalidState, wsOpened, wsBound, wsConnecting, wsConnected, wsAccepting, wsListening, wsClosed };
enum class TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

// Windows Sockets error numbers, kept so that codes and texts read the same
// on every platform.
namespace wsa {
constexpr int WouldBlock = 10035;
constexpr int AddressInUse = 10048;
constexpr int NetworkDown = 10050;
constexpr int NetworkUnreachable = 10051;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NotConnected = 10057;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int HostUnreachable = 10065;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoData = 11004;
// Not a Windows Sockets number: a TLS handshake or record failed
// (TAsyncSocket::TlsErrorText says how).
constexpr int TlsFailure = 10999;
}  // namespace wsa

// Readable text of a socket error number.
QString SocketErrorDesc(int error);

// The asynchronous TCP socket under the FTP engine: a non-blocking POSIX
// socket driven by QSocketNotifier, name lookups through QHostInfo. It gives
// the engine the semantics it was written against, those of Windows Sockets:
// - DnsLookup/Connect/Listen return at once and report by event;
// - OnDataAvailable fires once per readiness and again after each Receive
//   while bytes remain; Receive returns what is there (0 once the peer has
//   closed, -1 with 10035 when nothing waits); a peer's close is delivered
//   as OnSessionClosed after the data that came before it;
// - Send queues any amount; OnDataSent fires once the queue is empty;
// - Close fires OnSessionClosed synchronously, at most once per connection.
// Reads and writes go straight between the kernel and the engine's buffers:
// no copy through QTcpSocket's buffers, which cost a third of the
// throughput of a loopback transfer. Events are plain assignable functions,
// so detaching one is exact. An exception thrown by a handler never crosses
// Qt's event dispatch: it goes to the innermost running blocking wait
// (see event_errors.h).
class TAsyncSocket : public QObject {
  Q_OBJECT

 public:
  using Event = std::function<void(TAsyncSocket* sender, quint16 error)>;

  explicit TAsyncSocket(QObject* parent = nullptr);
  ~TAsyncSocket() override;

  QString Addr;
  QString Port;
  QString Proto = QStringLiteral("tcp");
  QString DnsResult;
  // Every address the lookup found, IPv6 and IPv4, in the resolver's order
  // (DnsResult is the first); a literal address is its only one.
  QStringList DnsResults;
  TSocketLingerOnOff LingerOnOff = TSocketLingerOnOff::wsLingerNoSet;
  int LingerTimeout = 0;

  TSocketState State() const { return state_; }
  int LastError() const { return lastError_; }

  Event OnDnsLookupDone;
  Event OnSessionConnected;
  Event OnSessionAvailable;
  Event OnDataAvailable;
  Event OnDataSent;
  Event OnSessionClosed;

  void DnsLookup(const QString& host);
  void CancelDnsLookup();
  void Connect();
  // Listens on Addr/Port ("0" lets the system choose).
  void Listen();
  // The descriptor of a waiting connection, -1 when there is none.
  qintptr Accept();
  // Connections that arrived and wait for Accept.
  bool PendingConnections() const { return !pending_.empty(); }
  // Takes over an accepted connection.
  void Dup(qintptr handle);
  // Bytes read; 0 when the peer has closed (or size is 0); -1 with LastError
  // 10035 when nothing is waiting.
  qint64 Receive(char* buffer, qint64 size);
  qint64 Send(const char* data, qint64 count);
  qint64 SendStr(const QByteArray& text) { return Send(text.constData(), text.size()); }
  void Close();
  void Shutdown(int how);
  // Local address and port of the connection or the listening socket.
  bool GetSockName(QHostAddress& address, quint16& port) const;
  QHostAddress PeerAddress() const;
  quint16 PeerPort() const;
  void SetLingerOption();
  static void ProcessMessages();

  // TLS (OpenSSL) on this connection, as its client: the handshake runs on
  // the socket's own readiness events and OnTlsDone (error 0) fires when it
  // is done; a failed handshake closes the connection (OnSessionClosed with
  // wsa::TlsFailure). Until then Receive has nothing and Send queues. After
  // it, Receive and Send carry plain bytes as before, Shutdown and Close
  // send the TLS close first. serverName is checked against the
  // certificate (a name or a literal address); resume, when not null, is a
  // session to resume (data connections of FTP over TLS). False when TLS
  // could not even start (not connected).
  Event OnTlsDone;
  bool StartTls(ssl_ctx_st* context, const QString& serverName, ssl_session_st* resume);
  bool Tls() const { return ssl_ != nullptr; }
  bool TlsEstablished() const { return ssl_ && !tlsHandshaking_; }
  ssl_st* TlsHandle() const { return ssl_; }
  // Why the last TLS failure happened, readable.
  const QString& TlsErrorText() const { return tlsError_; }

  // Bytes queued for sending and not yet taken by the kernel.
  qint64 BytesToSend() const { return writeQueue_.size() - writeOffset_ + fileLeft_; }

  // Zero-copy reading (zero_copy.h): the connection's descriptor, -1 when
  // not connected, for a read done in place of Receive; ReceivedDirect
  // (errno of a failure, or 0) must follow, as it arms the next
  // data-available event the way Receive does.
  int DirectHandle() const { return state_ == TSocketState::wsConnected && !ssl_ ? fd_ : -1; }
  void ReceivedDirect(int errorNumber);
  // Queues up to count bytes of a regular file from its position, fewer
  // when the file ends sooner; the kernel sends them from the page cache.
  // OnDataSent fires once they have gone, as after Send. Returns the bytes
  // queued (0 at the end of the file), -1 with LastError on a socket error,
  // kSendFileRefused when the kernel will not send from this file (nothing
  // was taken: the caller reads and uses Send instead).
  static constexpr qint64 kSendFileRefused = -2;
  qint64 SendFile(int fileFd, qint64 count);
  // Hands the kernel what it takes of count bytes now and keeps no copy of
  // the rest: the caller offers it again when OnDataSent fires. Returns the
  // bytes taken (0 when the socket is full), -1 with LastError on failure
  // (errno EFAULT when the bytes could not be read), kSendFileRefused over
  // TLS or while Send's queue still drains.
  qint64 SendNoCopy(const char* data, qint64 count);
  // Bytes handed to Send on this connection that the peer has acknowledged:
  // what really left, however much the kernel's buffers hold.
  qint64 BytesDelivered() const;

 private:
  void fire(const Event& event, quint16 error);
  void adopt(int fd, TSocketState state);
  void dropDescriptor();
  void onReadable();
  void onWritable();
  void onConnectDone();
  void onIncoming();
  void finishLookup(int id, const QHostInfo& info);
  void flushQueue();
  bool continueFileSend();
  void enableRead(bool on);
  // OnDataSent once the queue is empty, said later and never from inside the
  // send, so that a sender that sends again from the event does not recurse.
  void queueDataSent();

  void continueHandshake();
  // Encrypts and sends what the write queue holds; false when it must wait.
  bool flushTls(bool fromSend);
  void tlsFailed(const QString& why, int error);
  void finishTlsShutdown();
  void queueDataAvailable();
  void queuePeerClosed(quint16 error);

  TSocketState state_ = TSocketState::wsClosed;
  int lastError_ = 0;
  int fd_ = -1;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  std::deque<qintptr> pending_;
  QByteArray writeQueue_;
  qsizetype writeOffset_ = 0;
  qint64 sentTotal_ = 0;  // bytes Send accepted on this connection
  int sendFileFd_ = -1;   // the file SendFile is sending from
  qint64 fileLeft_ = 0;   // its bytes still to go
  int lookupId_ = -1;
  quint64 generation_ = 0;  // bumped per connection, so stale queued events are dropped
  int insideNotifier_ = 0;  // depth of notifier signals running on this socket

  ssl_st* ssl_ = nullptr;
  bool tlsHandshaking_ = false;
  bool tlsReadWantsWrite_ = false;  // SSL_read waits for the socket to take bytes
  bool tlsWriteWantsRead_ = false;  // SSL_write waits for bytes from the peer
  bool tlsBroken_ = false;          // no close_notify may follow a fatal error
  bool tlsShutdownPending_ = false; // Shutdown asked while bytes were still queued
  int tlsShutdownHow_ = 1;
  QString tlsError_;
};

}  // namespace vantrel
