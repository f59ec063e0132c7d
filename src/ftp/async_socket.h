#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <deque>
#include <functional>

class QTcpServer;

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
}  // namespace wsa

// Readable text of a socket error number.
QString SocketErrorDesc(int error);

// The asynchronous TCP socket under the FTP engine, over Qt Network, with the
// operations and events the engine was written against:
// - DnsLookup/Connect/Listen return at once and report by event;
// - OnDataAvailable fires again after each handler while bytes remain
//   (QTcpSocket's readyRead does not repeat for data already buffered);
// - Send queues any amount; OnDataSent fires once the queue is empty;
// - Close fires OnSessionClosed synchronously, at most once per connection;
// - a peer's close is delivered after the data that came before it.
// Events are plain assignable functions, so detaching one is exact. An
// exception thrown by a handler never crosses Qt's event dispatch: it goes to
// the innermost running blocking wait (see event_errors.h).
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
  void SetLingerOption();
  static void ProcessMessages();

  // Bytes queued for sending and not yet written.
  qint64 BytesToSend() const;

 private:
  void adopt(QTcpSocket* socket);
  void setState(TSocketState s) { state_ = s; }
  void fire(const Event& event, quint16 error);
  void scheduleDataEvent();
  void deliverData();
  void onPeerGone(QAbstractSocket::SocketError error);
  void releaseSocket();
  void finishLookup(int id, const QHostInfo& info);

  TSocketState state_ = TSocketState::wsClosed;
  int lastError_ = 0;
  QTcpSocket* socket_ = nullptr;
  QTcpServer* server_ = nullptr;
  std::deque<qintptr> pending_;
  int lookupId_ = -1;
  bool dataEventQueued_ = false;
  bool peerClosed_ = false;
  int peerCloseError_ = 0;
  quint64 generation_ = 0;  // bumped per connection, so stale queued events are dropped
};

}  // namespace vantrel
