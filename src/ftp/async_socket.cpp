#include "ftp/async_socket.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QTcpServer>
#include <QTimer>

#include "platform/event_errors.h"

namespace vantrel {

namespace {

int wsaFrom(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return wsa::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError: return 0;
    case QAbstractSocket::HostNotFoundError: return wsa::HostNotFound;
    case QAbstractSocket::SocketTimeoutError: return wsa::TimedOut;
    case QAbstractSocket::NetworkError: return wsa::NetworkUnreachable;
    case QAbstractSocket::AddressInUseError: return wsa::AddressInUse;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return wsa::ConnectionReset;
  }
}

// The service name of a port ("ftp") or its number.
quint16 portNumber(const QString& port) {
  bool ok = false;
  const uint n = port.toUInt(&ok);
  if (ok) return n <= 65535 ? quint16(n) : 0;
  if (const servent* entry = ::getservbyname(port.toLatin1().constData(), "tcp"))
    return quint16(ntohs(quint16(entry->s_port)));
  return port.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 ? 21 : 0;
}

// A listening socket that hands over raw descriptors, as accept() does, so
// that another TAsyncSocket can take the connection over.
class RawServer : public QTcpServer {
 public:
  using QTcpServer::QTcpServer;
  std::function<void(qintptr)> onIncoming;

 protected:
  void incomingConnection(qintptr handle) override { onIncoming(handle); }
};

}  // namespace

QString SocketErrorDesc(int error) {
  switch (error) {
    case 0: return QStringLiteral("No Error");
    case wsa::WouldBlock: return QStringLiteral("Operation would block");
    case wsa::AddressInUse: return QStringLiteral("Address already in use");
    case wsa::NetworkDown: return QStringLiteral("Network is down");
    case wsa::NetworkUnreachable: return QStringLiteral("Network is unreachable");
    case wsa::ConnectionAborted: return QStringLiteral("Connection aborted");
    case wsa::ConnectionReset: return QStringLiteral("Connection reset by peer");
    case wsa::NotConnected: return QStringLiteral("Socket is not connected");
    case wsa::TimedOut: return QStringLiteral("Connection timed out");
    case wsa::ConnectionRefused: return QStringLiteral("Connection refused");
    case wsa::HostUnreachable: return QStringLiteral("No route to host");
    case wsa::HostNotFound: return QStringLiteral("Host not found");
    case wsa::TryAgain: return QStringLiteral("Host not found, try again");
    case wsa::NoData: return QStringLiteral("No data record of the requested type");
    default: return QStringLiteral("Socket error %1").arg(error);
  }
}

TAsyncSocket::TAsyncSocket(QObject* parent) : QObject(parent) {}

TAsyncSocket::~TAsyncSocket() {
  // No events from a socket that is going away.
  OnDnsLookupDone = OnSessionConnected = OnSessionAvailable = OnDataAvailable = OnDataSent = OnSessionClosed = nullptr;
  CancelDnsLookup();
  releaseSocket();
  for (qintptr handle : pending_) ::close(int(handle));
}

void TAsyncSocket::fire(const Event& event, quint16 error) {
  if (!event) return;
  // A copy: the handler may replace or clear the event it runs from.
  const Event handler = event;
  GuardEvent([&] { handler(this, error); });
}

void TAsyncSocket::DnsLookup(const QString& host) {
  CancelDnsLookup();
  DnsResult.clear();
  lookupId_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) { finishLookup(info.lookupId(), info); });
}

void TAsyncSocket::finishLookup(int id, const QHostInfo& info) {
  if (id != lookupId_) return;
  lookupId_ = -1;
  int error = 0;
  if (info.error() == QHostInfo::NoError) {
    error = wsa::NoData;
    for (const QHostAddress& address : info.addresses())
      if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        DnsResult = address.toString();
        error = 0;
        break;
      }
  } else {
    error = info.error() == QHostInfo::HostNotFound ? wsa::HostNotFound : wsa::TryAgain;
  }
  lastError_ = error;
  fire(OnDnsLookupDone, quint16(error));
}

void TAsyncSocket::CancelDnsLookup() {
  if (lookupId_ < 0) return;
  QHostInfo::abortHostLookup(lookupId_);
  lookupId_ = -1;
}

void TAsyncSocket::adopt(QTcpSocket* socket) {
  releaseSocket();
  ++generation_;
  socket_ = socket;
  peerClosed_ = false;
  peerCloseError_ = 0;
  dataEventQueued_ = false;
  const quint64 generation = generation_;
  connect(socket, &QTcpSocket::connected, this, [this, generation] {
    if (generation != generation_) return;
    setState(TSocketState::wsConnected);
    SetLingerOption();
    fire(OnSessionConnected, 0);
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, generation] {
    if (generation == generation_) scheduleDataEvent();
  });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, generation] {
    if (generation == generation_ && socket_ && socket_->bytesToWrite() == 0) fire(OnDataSent, 0);
  });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, generation](QAbstractSocket::SocketError error) {
    if (generation != generation_) return;
    if (state_ == TSocketState::wsConnecting) {
      lastError_ = wsaFrom(error);
      const int code = lastError_ ? lastError_ : wsa::ConnectionRefused;
      releaseSocket();
      setState(TSocketState::wsClosed);
      fire(OnSessionConnected, quint16(code));
      return;
    }
    onPeerGone(error);
  });
  connect(socket, &QTcpSocket::disconnected, this, [this, generation] {
    if (generation == generation_) onPeerGone(QAbstractSocket::RemoteHostClosedError);
  });
}

void TAsyncSocket::Connect() {
  const quint16 port = portNumber(Port);
  auto* socket = new QTcpSocket(this);
  adopt(socket);
  setState(TSocketState::wsConnecting);
  if (port == 0) {
    // Reported like any failed connect: later, by event.
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation] {
      if (generation != generation_) return;
      releaseSocket();
      setState(TSocketState::wsClosed);
      lastError_ = 10049;
      fire(OnSessionConnected, 10049);
    });
    return;
  }
  socket->connectToHost(QHostAddress(Addr), port);
}

void TAsyncSocket::Listen() {
  releaseSocket();
  auto* server = new RawServer(this);
  server->onIncoming = [this](qintptr handle) {
    pending_.push_back(handle);
    fire(OnSessionAvailable, 0);
  };
  server_ = server;
  ++generation_;
  const QHostAddress address = Addr.isEmpty() || Addr == u"0.0.0.0" ? QHostAddress(QHostAddress::AnyIPv4)
                                                                    : QHostAddress(Addr);
  if (!server->listen(address, portNumber(Port.isEmpty() ? QStringLiteral("0") : Port))) {
    lastError_ = wsaFrom(server->serverError());
    setState(TSocketState::wsClosed);
    return;
  }
  setState(TSocketState::wsListening);
}

qintptr TAsyncSocket::Accept() {
  if (pending_.empty()) {
    lastError_ = wsa::WouldBlock;
    return -1;
  }
  const qintptr handle = pending_.front();
  pending_.pop_front();
  return handle;
}

void TAsyncSocket::Dup(qintptr handle) {
  auto* socket = new QTcpSocket(this);
  adopt(socket);
  if (!socket->setSocketDescriptor(handle)) {
    lastError_ = wsa::NotConnected;
    releaseSocket();
    setState(TSocketState::wsClosed);
    return;
  }
  setState(TSocketState::wsConnected);
  SetLingerOption();
  if (socket->bytesAvailable() > 0) scheduleDataEvent();
}

void TAsyncSocket::scheduleDataEvent() {
  if (dataEventQueued_) return;
  dataEventQueued_ = true;
  const quint64 generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        if (generation != generation_) return;
        dataEventQueued_ = false;
        deliverData();
      },
      Qt::QueuedConnection);
}

void TAsyncSocket::deliverData() {
  if (!socket_) return;
  const qint64 before = socket_->bytesAvailable();
  if (before > 0) {
    const quint64 generation = generation_;
    fire(OnDataAvailable, 0);
    if (generation != generation_ || !socket_) return;
    const qint64 after = socket_->bytesAvailable();
    // Again while bytes remain, but only when the handler took some: a
    // handler that stopped reading must not make the loop spin.
    if (after > 0 && after < before) {
      scheduleDataEvent();
      return;
    }
    if (after > 0) return;
  }
  if (peerClosed_ && socket_->bytesAvailable() == 0) {
    // Everything the peer sent has been read: now its close.
    lastError_ = peerCloseError_;
    const quint16 error = quint16(peerCloseError_);
    releaseSocket();
    setState(TSocketState::wsClosed);
    fire(OnSessionClosed, error);
  }
}

void TAsyncSocket::onPeerGone(QAbstractSocket::SocketError error) {
  if (!socket_ || peerClosed_) return;
  peerClosed_ = true;
  peerCloseError_ = wsaFrom(error);
  scheduleDataEvent();
}

qint64 TAsyncSocket::Receive(char* buffer, qint64 size) {
  if (!socket_) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  if (size <= 0) return 0;
  const qint64 available = socket_->bytesAvailable();
  if (available <= 0) {
    if (peerClosed_) return 0;
    lastError_ = wsa::WouldBlock;
    return -1;
  }
  return socket_->read(buffer, qMin(size, available));
}

qint64 TAsyncSocket::Send(const char* data, qint64 count) {
  if (!socket_ || state_ != TSocketState::wsConnected) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  return socket_->write(data, count);
}

qint64 TAsyncSocket::BytesToSend() const { return socket_ ? socket_->bytesToWrite() : 0; }

void TAsyncSocket::releaseSocket() {
  ++generation_;
  dataEventQueued_ = false;
  if (socket_) {
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    const bool abortive = LingerOnOff == TSocketLingerOnOff::wsLingerOn && LingerTimeout == 0;
    if (abortive || socket->state() == QAbstractSocket::UnconnectedState) {
      socket->abort();
      socket->deleteLater();
    } else {
      // Let what was queued reach the peer, then go.
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
      socket->disconnectFromHost();
      if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    }
  }
  if (server_) {
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
}

void TAsyncSocket::Close() {
  CancelDnsLookup();
  if (state_ == TSocketState::wsClosed && !socket_ && !server_) return;
  const bool wasOpen = state_ != TSocketState::wsClosed;
  releaseSocket();
  setState(TSocketState::wsClosed);
  if (wasOpen) fire(OnSessionClosed, 0);
}

void TAsyncSocket::Shutdown(int how) {
  if (!socket_) return;
  const int fd = int(socket_->socketDescriptor());
  if (fd >= 0) ::shutdown(fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
}

bool TAsyncSocket::GetSockName(QHostAddress& address, quint16& port) const {
  if (socket_) {
    address = socket_->localAddress();
    port = socket_->localPort();
    return true;
  }
  if (server_) {
    address = server_->serverAddress();
    port = server_->serverPort();
    return true;
  }
  return false;
}

QHostAddress TAsyncSocket::PeerAddress() const { return socket_ ? socket_->peerAddress() : QHostAddress(); }

void TAsyncSocket::SetLingerOption() {
  if (!socket_ || LingerOnOff == TSocketLingerOnOff::wsLingerNoSet) return;
  const int fd = int(socket_->socketDescriptor());
  if (fd < 0) return;
  linger option{};
  option.l_onoff = LingerOnOff == TSocketLingerOnOff::wsLingerOn ? 1 : 0;
  option.l_linger = LingerTimeout;
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void TAsyncSocket::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace vantrel
