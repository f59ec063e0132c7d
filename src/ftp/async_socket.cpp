/*
 * A non-blocking TCP socket, optionally with TLS, driven by a read and a write notifier and
 * reporting through event callbacks. adopt takes a descriptor in and dropDescriptor lets it go;
 * both raise generation_, and queued calls made under an older value do nothing. Reading is one
 * event at a time: the read notifier goes off before OnDataAvailable and Receive turns it on
 * again. Bytes from Send that the socket cannot take wait in writeQueue_, and OnDataSent tells
 * when all is gone. Under TLS the same notifiers serve OpenSSL, with flags for a read that waits
 * to write and the reverse.
 */
#include "ftp/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

#include "ftp/zero_copy.h"
#include "platform/event_errors.h"

namespace vantrel {

namespace {

// Kept apart from -1, which stands for no lookup running.
constexpr int kLiteralLookup = -2;  // a dotted address "looked up" without QHostInfo

// Counts how deep the code is inside notifier slots, so that dropDescriptor knows whether a
// notifier may be deleted at once. A counter and not a flag, because a handler that runs a nested
// event loop can bring in a second slot.
struct NotifierScope {
  int& depth;
  explicit NotifierScope(int& d) : depth(d) { ++depth; }
  ~NotifierScope() { --depth; }
};

// Gives the Windows Sockets number of an errno. Values without a case are moved up by 10000:
// EINVAL, 22 on Linux, becomes 10022. EAGAIN covers EWOULDBLOCK too, as both are the same number
// on Linux.
int wsaFromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EAGAIN: return wsa::WouldBlock;
    case EACCES: return 10013;
    case EADDRINUSE: return wsa::AddressInUse;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return wsa::NetworkDown;
    case ENETUNREACH: return wsa::NetworkUnreachable;
    case ECONNABORTED: return wsa::ConnectionAborted;
    case ECONNRESET: return wsa::ConnectionReset;
    case EPIPE: return wsa::ConnectionAborted;
    case ENOTCONN: return wsa::NotConnected;
    case ETIMEDOUT: return wsa::TimedOut;
    case ECONNREFUSED: return wsa::ConnectionRefused;
    case EHOSTUNREACH: return wsa::HostUnreachable;
    case EMFILE: return 10024;
    case ENOBUFS: return 10055;
    default: return 10000 + e;
  }
}

// The service name of a port ("ftp") or its number; 0 when unknown.
quint16 portNumber(const QString& port) {
  bool ok = false;
  const uint n = port.toUInt(&ok);
  // A number out of range gives 0, the same as an unknown name; "70000" is not looked up as a
  // service.
  if (ok) return n <= 65535 ? quint16(n) : 0;
  if (const servent* entry = ::getservbyname(port.toLatin1().constData(), "tcp"))
    return quint16(ntohs(quint16(entry->s_port)));
  // Keeps "ftp" working on a system whose services database lacks it.
  return port.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 ? 21 : 0;
}

// A socket address of an IPv4 or IPv6 text ("" and "0.0.0.0": any IPv4
// address); false when the text is neither.
bool socketAddress(const QString& text, quint16 port, sockaddr_storage& out, socklen_t& length) {
  out = {};
  QString host = text.trimmed();
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  if (host.contains(u':')) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&out);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    const QByteArray latin = host.section(u'%', 0, 0).toLatin1();
    if (::inet_pton(AF_INET6, latin.constData(), &six->sin6_addr) != 1) return false;
    // The part after "%" names the interface of a link-local address: fe80::1%eth0 becomes fe80::1
    // with the index of eth0 as its scope.
    if (host.contains(u'%')) six->sin6_scope_id = ::if_nametoindex(host.section(u'%', 1).toLatin1().constData());
    length = sizeof(sockaddr_in6);
    return true;
  }
  auto* four = reinterpret_cast<sockaddr_in*>(&out);
  four->sin_family = AF_INET;
  four->sin_port = htons(port);
  length = sizeof(sockaddr_in);
  if (host.isEmpty() || host == u"0.0.0.0") {
    four->sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  return ::inet_pton(AF_INET, host.toLatin1().constData(), &four->sin_addr) == 1;
}

// A literal IPv4 or IPv6 address (brackets allowed), as text; empty when
// the host is a name.
QString literalAddress(const QString& host) {
  QString h = host.trimmed();
  if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
  in_addr four{};
  in6_addr six{};
  if (::inet_pton(AF_INET, h.toLatin1().constData(), &four) == 1) return h;
  if (::inet_pton(AF_INET6, h.section(u'%', 0, 0).toLatin1().constData(), &six) == 1) return h;
  return {};
}

QHostAddress addressOf(const sockaddr_storage& storage) {
  QHostAddress address;
  address.setAddress(reinterpret_cast<const sockaddr*>(&storage));
  return address;
}

}  // namespace

QString SocketErrorDesc(int error) {
  switch (error) {
    case 0: return QStringLiteral("No Error");
    case 10013: return QStringLiteral("Permission denied");
    case 10024: return QStringLiteral("Too many open files");
    case wsa::WouldBlock: return QStringLiteral("Operation would block");
    case wsa::AddressInUse: return QStringLiteral("Address already in use");
    case 10049: return QStringLiteral("Cannot assign requested address");
    case wsa::NetworkDown: return QStringLiteral("Network is down");
    case wsa::NetworkUnreachable: return QStringLiteral("Network is unreachable");
    case wsa::ConnectionAborted: return QStringLiteral("Connection aborted");
    case wsa::ConnectionReset: return QStringLiteral("Connection reset by peer");
    case 10055: return QStringLiteral("No buffer space available");
    case wsa::NotConnected: return QStringLiteral("Socket is not connected");
    case wsa::TimedOut: return QStringLiteral("Connection timed out");
    case wsa::ConnectionRefused: return QStringLiteral("Connection refused");
    case wsa::HostUnreachable: return QStringLiteral("No route to host");
    case wsa::HostNotFound: return QStringLiteral("Host not found");
    case wsa::TryAgain: return QStringLiteral("Host not found, try again");
    case wsa::NoData: return QStringLiteral("No data record of the requested type");
    case wsa::TlsFailure: return QStringLiteral("TLS failure");
    default: return QStringLiteral("Socket error %1").arg(error);
  }
}

TAsyncSocket::TAsyncSocket(QObject* parent) : QObject(parent) {}

TAsyncSocket::~TAsyncSocket() {
  // No events from a socket that is going away.
  OnDnsLookupDone = OnSessionConnected = OnSessionAvailable = OnDataAvailable = OnDataSent = OnSessionClosed = nullptr;
  CancelDnsLookup();
  dropDescriptor();
}

// The handler may close, reconnect or restart this socket before fire returns. Code that goes on
// afterwards has to compare generation_ again, as continueHandshake does.
void TAsyncSocket::fire(const Event& event, quint16 error) {
  if (!event) return;
  // A copy: the handler may replace or clear the event it runs from.
  const Event handler = event;
  GuardEvent([&] { handler(this, error); });
}

// ---- name lookup -----------------------------------------------------------

void TAsyncSocket::DnsLookup(const QString& host) {
  CancelDnsLookup();
  DnsResult.clear();
  DnsResults.clear();
  if (const QString literal = literalAddress(host); !literal.isEmpty()) {
    // A dotted address needs no lookup; QHostInfo would make a reverse one,
    // which off line can take seconds. Still reported later, by event.
    const quint64 generation = generation_;
    lookupId_ = kLiteralLookup;
    QMetaObject::invokeMethod(
        this,
        [this, generation, address = literal] {
          // Does nothing if the descriptor was replaced or dropped in the meantime, or if
          // lookupId_ no longer stands for a literal lookup.
          if (generation != generation_ || lookupId_ != kLiteralLookup) return;
          lookupId_ = -1;
          DnsResult = address;
          DnsResults = {address};
          lastError_ = 0;
          fire(OnDnsLookupDone, 0);
        },
        Qt::QueuedConnection);
    return;
  }
  lookupId_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) { finishLookup(info.lookupId(), info); });
}

void TAsyncSocket::finishLookup(int id, const QHostInfo& info) {
  // A result whose id is not the current one belongs to an earlier lookup and is ignored.
  if (id != lookupId_) return;
  lookupId_ = -1;
  int error = 0;
  if (info.error() == QHostInfo::NoError) {
    // Stands until an IPv4 or IPv6 address turns up: a lookup that succeeds without one is
    // reported as NoData.
    error = wsa::NoData;
    DnsResults.clear();
    for (const QHostAddress& address : info.addresses())
      if (address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol)
        DnsResults << address.toString();
    if (!DnsResults.isEmpty()) {
      DnsResult = DnsResults.first();
      error = 0;
    }
  } else {
    // Failures other than an unknown host are all reported as TryAgain.
    error = info.error() == QHostInfo::HostNotFound ? wsa::HostNotFound : wsa::TryAgain;
  }
  lastError_ = error;
  fire(OnDnsLookupDone, quint16(error));
}

void TAsyncSocket::CancelDnsLookup() {
  if (lookupId_ < 0) return;
  if (lookupId_ != kLiteralLookup) QHostInfo::abortHostLookup(lookupId_);
  lookupId_ = -1;
}

// ---- descriptors and notifiers -----------------------------------------------

void TAsyncSocket::adopt(int fd, TSocketState state) {
  // Takes ownership of fd. The old descriptor has to go first: dropDescriptor closes whatever fd_
  // holds and clears the queue and the TLS state, so after the assignment below it would close the
  // new one.
  dropDescriptor();
  ++generation_;
  fd_ = fd;
  state_ = state;
  sentTotal_ = 0;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  // An idle socket is nearly always writable, so this notifier is on only while something waits
  // for room; otherwise the event loop would spin.
  writeNotifier_->setEnabled(false);
  const quint64 generation = generation_;
  connect(readNotifier_, &QSocketNotifier::activated, this, [this, generation] {
    if (generation != generation_) return;
    const NotifierScope inside(insideNotifier_);
    // What readiness means depends on the state: a new connection, the next handshake step, or a
    // TLS write that had to wait for the peer's data and is now resumed as a write. Only otherwise
    // is it incoming data.
    if (state_ == TSocketState::wsListening)
      onIncoming();
    else if (tlsHandshaking_)
      continueHandshake();
    else if (tlsWriteWantsRead_)
      onWritable();
    else
      onReadable();
  });
  connect(writeNotifier_, &QSocketNotifier::activated, this, [this, generation] {
    if (generation != generation_) return;
    const NotifierScope inside(insideNotifier_);
    if (state_ == TSocketState::wsConnecting) {
      onConnectDone();
    } else if (tlsHandshaking_) {
      continueHandshake();
    } else if (tlsReadWantsWrite_) {
      // The stalled read can go on, so the engine is told to call Receive again. The notifier
      // stays on only if queued bytes need it as well.
      tlsReadWantsWrite_ = false;
      writeNotifier_->setEnabled(writeOffset_ < writeQueue_.size());
      queueDataAvailable();
    } else {
      onWritable();
    }
  });
}

// Ends all that hangs on the descriptor: notifiers, queue, file send and TLS session. state_ is
// left to the caller, and sentTotal_ stands until the next adopt. Raising generation_ first turns
// queued calls for the old descriptor into no-ops.
void TAsyncSocket::dropDescriptor() {
  ++generation_;
  for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
    if (!n) continue;
    n->setEnabled(false);
    // Inside a notifier's own signal it must outlive the call. Elsewhere it
    // goes now: a deferred delete waits for the outermost event loop, and a
    // session runs its transfers inside nested waits.
    if (insideNotifier_ > 0)
      n->deleteLater();
    else
      delete n;
  }
  readNotifier_ = writeNotifier_ = nullptr;
  if (fd_ >= 0) {
    // Lingering for zero seconds makes close() reset the connection and throw away unsent data. It
    // is set here once more because the two fields may have changed since SetLingerOption ran.
    if (LingerOnOff == TSocketLingerOnOff::wsLingerOn && LingerTimeout == 0) {
      const linger hard{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd_);
    fd_ = -1;
  }
  writeQueue_.clear();
  writeOffset_ = 0;
  // Only forgotten, not closed: the file belongs to the caller of SendFile.
  sendFileFd_ = -1;
  fileLeft_ = 0;
  if (ssl_) {
    // SSL_set_fd does not hand over the descriptor, so freeing the session does not close it a
    // second time.
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  tlsHandshaking_ = tlsReadWantsWrite_ = tlsWriteWantsRead_ = tlsBroken_ = tlsShutdownPending_ = false;
}

void TAsyncSocket::enableRead(bool on) {
  if (readNotifier_) readNotifier_->setEnabled(on);
}

// ---- connecting ------------------------------------------------------------------

void TAsyncSocket::Connect() {
  sockaddr_storage to{};
  socklen_t length = 0;
  const quint16 port = portNumber(Port);
  // Addr has to be an address in text form by now; host names go through DnsLookup first.
  const bool known = socketAddress(Addr, port, to, length);
  const int fd = ::socket(known ? to.ss_family : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int error = 0;
  if (fd < 0) {
    error = wsaFromErrno(errno);
  } else if (port == 0 || !known) {
    error = 10049;
  }
  // Done before the outcome is known, so an earlier connection is dropped even when this connect
  // fails at once.
  if (fd >= 0) adopt(fd, TSocketState::wsConnecting);
  // EINPROGRESS is the normal answer of a non-blocking connect. One that succeeds at once takes
  // the same path, since the write notifier then fires straight away.
  if (error == 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0 && errno != EINPROGRESS)
    error = wsaFromErrno(errno);
  if (error != 0) {
    // Reported like any failed connect: later, by event.
    lastError_ = error;
    dropDescriptor();
    // Read only after dropDescriptor has raised it; a value taken earlier would make the queued
    // report look stale. Until that report runs, the state stays wsConnecting, as for a connect
    // under way.
    const quint64 generation = generation_;
    state_ = TSocketState::wsConnecting;
    QMetaObject::invokeMethod(
        this,
        [this, generation, error] {
          if (generation != generation_) return;
          state_ = TSocketState::wsClosed;
          fire(OnSessionConnected, quint16(error));
        },
        Qt::QueuedConnection);
    return;
  }
  // Readiness to read would end up in onReadable, which expects an established connection, so it
  // is held back until onConnectDone.
  enableRead(false);
  writeNotifier_->setEnabled(true);  // writable once the connect is done
}

void TAsyncSocket::onConnectDone() {
  // SO_ERROR holds the outcome of the connect; being writable alone does not mean it succeeded.
  int soError = 0;
  socklen_t length = sizeof soError;
  ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length);
  writeNotifier_->setEnabled(false);
  if (soError != 0) {
    lastError_ = wsaFromErrno(soError);
    dropDescriptor();
    state_ = TSocketState::wsClosed;
    fire(OnSessionConnected, quint16(lastError_));
    return;
  }
  // State, options and read notifier are set before the event, so the handler can send, receive or
  // start TLS right away.
  state_ = TSocketState::wsConnected;
  SetLingerOption();
  enableRead(true);
  fire(OnSessionConnected, 0);
}

// ---- listening -------------------------------------------------------------------

void TAsyncSocket::Listen() {
  sockaddr_storage at{};
  socklen_t length = 0;
  // Without a Port the kernel picks a free one, which GetSockName then tells.
  const bool known = socketAddress(Addr, portNumber(Port.isEmpty() ? QStringLiteral("0") : Port), at, length);
  const int fd = ::socket(known ? at.ss_family : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || !known || ::bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || ::listen(fd, 4) != 0) {
    // Unlike Connect, a failure here shows at once in the state and lastError_, with no event.
    lastError_ = wsaFromErrno(errno);
    if (fd >= 0) ::close(fd);
    state_ = TSocketState::wsClosed;
    return;
  }
  adopt(fd, TSocketState::wsListening);
}

void TAsyncSocket::onIncoming() {
  // Taken at once, so that the readiness does not repeat while the engine
  // has no handler yet; Accept hands them out.
  for (;;) {
    // The flags are given again because Linux does not pass them on from the listening socket.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // EAGAIN, no more connections waiting, is the usual way out; other errors end the loop the
    // same way.
    if (fd < 0) break;
    pending_.push_back(fd);
  }
  // One event may stand for several connections. A handler that accepts only one leaves the rest
  // in pending_ until it calls Accept again.
  if (!pending_.empty()) fire(OnSessionAvailable, 0);
}

// Hands out the oldest waiting connection. It leaves pending_, so Close no longer closes it: the
// caller owns it now and can pass it to Dup. Gives -1 with WouldBlock when none is waiting.
qintptr TAsyncSocket::Accept() {
  if (pending_.empty()) {
    lastError_ = wsa::WouldBlock;
    return -1;
  }
  const qintptr handle = pending_.front();
  pending_.pop_front();
  return handle;
}

// Takes over the handle itself, not a copy, so the caller must not close it. No OnSessionConnected
// is fired.
void TAsyncSocket::Dup(qintptr handle) {
  adopt(int(handle), TSocketState::wsConnected);
  SetLingerOption();
}

// ---- reading ----------------------------------------------------------------------

void TAsyncSocket::onReadable() {
  int available = 0;
  // Bytes that OpenSSL has already read do not show in FIONREAD, so a zero there would be mistaken
  // for the end of the connection.
  const bool tlsHolds = ssl_ && SSL_has_pending(ssl_);
  if (!tlsHolds && ::ioctl(fd_, FIONREAD, &available) == 0 && available == 0) {
    // Readable with nothing to read: the peer has closed, or the connection broke.
    int soError = 0;
    socklen_t length = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length);
    // Without a pending socket error this is 0, and the close is reported as an orderly one.
    lastError_ = wsaFromErrno(soError);
    const quint16 error = quint16(lastError_);
    dropDescriptor();
    state_ = TSocketState::wsClosed;
    fire(OnSessionClosed, error);
    return;
  }
  // Quiet until the engine reads, as Windows Sockets does: a handler that
  // leaves the data where it is does not make the loop spin.
  enableRead(false);
  fire(OnDataAvailable, 0);
}

// Returns the bytes read, 0 at the peer's end (or for an empty buffer), or -1 with the reason in
// lastError_. WouldBlock only means that another OnDataAvailable will follow.
qint64 TAsyncSocket::Receive(char* buffer, qint64 size) {
  if (fd_ < 0 || state_ != TSocketState::wsConnected) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  if (size <= 0) return 0;
  if (ssl_) {
    if (tlsHandshaking_) {
      lastError_ = wsa::WouldBlock;
      return -1;
    }
    // Record after record until the buffer is full or nothing is left: one
    // event per 16 KiB record would cost more than the decryption.
    qint64 total = 0;
    for (;;) {
      // SSL_get_error also looks at the thread's error queue; an entry left from another call
      // would make a plain "try again" look fatal.
      ERR_clear_error();
      size_t got = 0;
      // With room for 65536 bytes and records of 16384, 16384 and 7232 waiting, three rounds give
      // 40000; the fourth wants more input and the 40000 are returned.
      const int r = SSL_read_ex(ssl_, buffer + total, size_t(size - total), &got);
      if (r == 1) {
        total += qint64(got);
        if (total < size) continue;
        // Records already decrypted bring no readiness of the descriptor.
        if (SSL_has_pending(ssl_))
          queueDataAvailable();
        else
          enableRead(true);
        return total;
      }
      // Kept at once, since the calls that follow may change errno.
      const int savedErrno = errno;
      const int error = SSL_get_error(ssl_, r);
      if (total > 0) {
        // What came is delivered; the state that stopped the loop is met again
        // by the next Receive.
        if (error == SSL_ERROR_WANT_READ)
          enableRead(true);
        else
          queueDataAvailable();
        ERR_clear_error();
        return total;
      }
      switch (error) {
        case SSL_ERROR_WANT_READ:
          enableRead(true);
          lastError_ = wsa::WouldBlock;
          return -1;
        case SSL_ERROR_WANT_WRITE:
          // OpenSSL has to send something before it can read on. The write notifier sees this flag
          // and queues a new OnDataAvailable, which brings the engine back here.
          tlsReadWantsWrite_ = true;
          writeNotifier_->setEnabled(true);
          lastError_ = wsa::WouldBlock;
          return -1;
        case SSL_ERROR_ZERO_RETURN:
          // The peer's close_notify (or its plain close, which
          // SSL_OP_IGNORE_UNEXPECTED_EOF reads the same way): the end, as a
          // peer's close is for a plain socket.
          queuePeerClosed(0);
          return 0;
        default:
          tlsFailed(QString(), savedErrno != 0 ? wsaFromErrno(savedErrno) : wsa::TlsFailure);
          // The close is queued, so OnSessionClosed does not run while the caller is still inside
          // Receive.
          queuePeerClosed(quint16(lastError_));
          return -1;
      }
    }
  }
  const ssize_t n = ::recv(fd_, buffer, size_t(size), 0);
  // Turned on whatever the result was. After a 0 the descriptor is ready again, and onReadable
  // then finds the end and reports the close.
  enableRead(true);
  if (n >= 0) return n;
  lastError_ = wsaFromErrno(errno);
  return -1;
}

// ---- writing -----------------------------------------------------------------------

qint64 TAsyncSocket::Send(const char* data, qint64 count) {
  if (fd_ < 0 || state_ != TSocketState::wsConnected) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  qint64 sent = 0;
  // Counts accepted bytes, queued ones included; BytesDelivered subtracts what is still on its
  // way.
  sentTotal_ += count;
  if (ssl_) {
    // Writing straight through is open only when nothing waits ahead. Otherwise the new bytes
    // would overtake the queue, or break OpenSSL's rule that an unfinished write is repeated with
    // the same data.
    if (writeOffset_ >= writeQueue_.size() && !tlsHandshaking_ && !tlsWriteWantsRead_) {
      // Encrypted straight from the caller's buffer; only what the socket
      // cannot take now is copied. OpenSSL accepts the rest from the queue
      // as the same bytes at another address (ACCEPT_MOVING_WRITE_BUFFER).
      qint64 done = 0;
      while (done < count) {
        ERR_clear_error();
        size_t written = 0;
        const int r = SSL_write_ex(ssl_, data + done, size_t(count - done), &written);
        if (r == 1) {
          done += qint64(written);
          continue;
        }
        const int savedErrno = errno;
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_WRITE) {
          writeNotifier_->setEnabled(true);
          break;
        }
        if (error == SSL_ERROR_WANT_READ) {
          // The write goes on when the peer's data arrives: the read notifier checks this flag and
          // calls onWritable.
          tlsWriteWantsRead_ = true;
          enableRead(true);
          break;
        }
        tlsFailed(QString(), savedErrno != 0 ? wsaFromErrno(savedErrno) : wsa::TlsFailure);
        sentTotal_ -= count;
        return -1;
      }
      writeQueue_.clear();
      writeOffset_ = 0;
      if (done < count) {
        writeQueue_.append(data + done, count - done);
      } else {
        if (tlsShutdownPending_) finishTlsShutdown();
        queueDataSent();
      }
      return count;
    }
    // Cuts off the part already sent, so that the queue does not keep growing under a steady
    // sender.
    if (writeOffset_ > 0) {
      writeQueue_.remove(0, writeOffset_);
      writeOffset_ = 0;
    }
    writeQueue_.append(data, count);
    if (!tlsHandshaking_ && !tlsWriteWantsRead_ && !flushTls(true)) return -1;
    return count;
  }
  if (writeQueue_.size() == writeOffset_) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE could end
    // the whole process.
    const ssize_t n = ::send(fd_, data, size_t(count), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN) {
      lastError_ = wsaFromErrno(errno);
      sentTotal_ -= count;
      return -1;
    }
    // A full socket gives -1 with EAGAIN, which counts as nothing sent. If the kernel takes 60000
    // of 100000 bytes, 40000 are queued and 100000 is returned.
    sent = qMax<ssize_t>(n, 0);
  }
  if (sent < count) {
    if (writeOffset_ > 0) {
      writeQueue_.remove(0, writeOffset_);
      writeOffset_ = 0;
    }
    writeQueue_.append(data + sent, count - sent);
    writeNotifier_->setEnabled(true);
  } else {
    // All taken by the kernel: the queue is empty. Said later, never from
    // inside Send, so that a sender that sends again from OnDataSent does
    // not recurse.
    queueDataSent();
  }
  return count;
}

void TAsyncSocket::queueDataSent() {
  const quint64 generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        // Checked again when the call runs: if a later Send has left bytes waiting, the event is
        // left to onWritable, which fires it once they are gone.
        if (generation == generation_ && BytesToSend() == 0) fire(OnDataSent, 0);
      },
      Qt::QueuedConnection);
}

// For a reader that takes its data from the descriptor without Receive: turns the read notifier on
// again and records the error, which is passed as an errno.
void TAsyncSocket::ReceivedDirect(int errorNumber) {
  enableRead(true);
  if (errorNumber != 0) lastError_ = wsaFromErrno(errorNumber);
}

// Sends from the file's current position. kSendFileRefused means that nothing was sent and the
// caller has to send the bytes another way; -1 is a real socket error.
qint64 TAsyncSocket::SendFile(int fileFd, qint64 count) {
  if (fd_ < 0 || state_ != TSocketState::wsConnected) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  if (ssl_) return kSendFileRefused;  // the kernel cannot encrypt here
  struct stat st {};
  const off_t position = ::lseek(fileFd, 0, SEEK_CUR);
  // Queued bytes have to go out first, and only a regular file has a size and a position to work
  // from.
  if (BytesToSend() > 0 || ::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode) || position < 0)
    return kSendFileRefused;
  // Limited to what the file holds: at position 100 of a 1000-byte file, a count of 5000 becomes
  // 900, and that is the value returned.
  count = qMin<qint64>(count, st.st_size - position);
  if (count <= 0) return 0;
  bool refused = false;
  const qint64 n = SendFileChunk(fd_, fileFd, count, refused);
  if (n < 0) {
    if (refused) return kSendFileRefused;
    lastError_ = wsaFromErrno(errno);
    return -1;
  }
  sentTotal_ += count;
  if (n < count) {
    // The descriptor is remembered, not duplicated. The caller has to keep it open and leave its
    // position alone until OnDataSent or the end of the connection, since continueFileSend goes on
    // from there.
    sendFileFd_ = fileFd;
    fileLeft_ = count - n;
    writeNotifier_->setEnabled(true);
  } else {
    queueDataSent();
  }
  return count;
}

// Returns what the kernel took, from 0 up to count. Unlike Send it queues nothing: the rest stays
// with the caller, who offers it again after OnDataSent.
qint64 TAsyncSocket::SendNoCopy(const char* data, qint64 count) {
  if (fd_ < 0 || state_ != TSocketState::wsConnected) {
    lastError_ = wsa::NotConnected;
    return -1;
  }
  if (ssl_ || BytesToSend() > 0) return kSendFileRefused;
  ssize_t n;
  do {
    n = ::send(fd_, data, size_t(count), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN) {
    lastError_ = wsaFromErrno(errno);
    return -1;
  }
  n = qMax<ssize_t>(n, 0);
  // Only the bytes taken are counted, because the caller will pass in the rest again.
  sentTotal_ += n;
  if (n < count)
    writeNotifier_->setEnabled(true);  // OnDataSent once there is room
  else
    queueDataSent();
  return n;
}

// The rest of a SendFile; false when the socket is full for now.
bool TAsyncSocket::continueFileSend() {
  while (fileLeft_ > 0) {
    bool refused = false;
    const qint64 n = SendFileChunk(fd_, sendFileFd_, fileLeft_, refused);
    if (n > 0) {
      fileLeft_ -= n;
      continue;
    }
    if (n == 0) {
      // Socket full, or the file became shorter than it was.
      struct stat st {};
      // At the file's end the missing bytes will never come, so they are taken off the total and
      // the send counts as finished.
      if (::fstat(sendFileFd_, &st) == 0 && ::lseek(sendFileFd_, 0, SEEK_CUR) >= st.st_size) {
        sentTotal_ -= fileLeft_;
        fileLeft_ = 0;
        break;
      }
      return false;
    }
    // Returning true with fileLeft_ still above zero is how onWritable tells a failed send from a
    // finished one.
    if (!refused) return true;  // the send error shows on the queue below
    // The kernel gave up on this file half way: the rest goes by copy.
    QByteArray rest(fileLeft_, Qt::Uninitialized);
    const ssize_t got = ::read(sendFileFd_, rest.data(), size_t(fileLeft_));
    // Bytes that could not be read are taken off the total: with 5000 left and 3000 read, 2000 go.
    // The 3000 join writeQueue_, which onWritable sends next.
    sentTotal_ -= fileLeft_ - qMax<ssize_t>(got, 0);
    if (got > 0) writeQueue_.append(rest.constData(), got);
    fileLeft_ = 0;
  }
  sendFileFd_ = -1;
  return true;
}

void TAsyncSocket::onWritable() {
  if (ssl_) {
    // The wait may have ended through the read notifier, which calls here too. If the write has to
    // wait for input again, flushTls sets the flag anew.
    tlsWriteWantsRead_ = false;
    flushTls(false);
    return;
  }
  // The file goes before the queue. While the socket is full the write notifier stays on, so the
  // next readiness resumes here.
  if (fileLeft_ > 0 && !continueFileSend()) return;
  if (fileLeft_ > 0) {
    lastError_ = wsaFromErrno(errno);
    writeNotifier_->setEnabled(false);
    sentTotal_ -= fileLeft_;
    fileLeft_ = 0;
    sendFileFd_ = -1;
    fire(OnDataSent, quint16(lastError_));
    return;
  }
  while (writeOffset_ < writeQueue_.size()) {
    const ssize_t n =
        ::send(fd_, writeQueue_.constData() + writeOffset_, size_t(writeQueue_.size() - writeOffset_), MSG_NOSIGNAL);
    if (n < 0) {
      // The offset keeps the place and the notifier is still on, so the next call goes on with the
      // first unsent byte.
      if (errno == EAGAIN) return;
      lastError_ = wsaFromErrno(errno);
      // The queue is given up but the descriptor stays open; the error reaches the engine through
      // OnDataSent.
      writeNotifier_->setEnabled(false);
      writeQueue_.clear();
      writeOffset_ = 0;
      fire(OnDataSent, quint16(lastError_));
      return;
    }
    writeOffset_ += n;
  }
  writeQueue_.clear();
  writeOffset_ = 0;
  // Turned off before the event, because the handler may Send more and need it turned on again.
  writeNotifier_->setEnabled(false);
  fire(OnDataSent, 0);
}

// ---- closing and options ---------------------------------------------------------------

void TAsyncSocket::Close() {
  CancelDnsLookup();
  // Connections taken by onIncoming but never fetched with Accept still belong to this socket.
  for (qintptr handle : pending_) ::close(int(handle));
  pending_.clear();
  if (state_ == TSocketState::wsClosed && fd_ < 0) return;
  const bool wasOpen = state_ != TSocketState::wsClosed;
  if (ssl_ && !tlsHandshaking_ && !tlsBroken_ && state_ == TSocketState::wsConnected) {
    // A clean TLS end: our close_notify, if the socket takes it now.
    ERR_clear_error();
    // One attempt without waiting for the peer's answer, as the descriptor is closed right after.
    // Once TLS has failed it is left out, since OpenSSL does not allow a shutdown then.
    SSL_shutdown(ssl_);
  }
  dropDescriptor();
  state_ = TSocketState::wsClosed;
  // Fired from inside Close, also for a socket that was connecting or listening. The state is
  // already wsClosed, so a handler that calls Close again does nothing more.
  if (wasOpen) fire(OnSessionClosed, 0);
}

qint64 TAsyncSocket::BytesDelivered() const {
  int unacknowledged = 0;  // sent or unsent, not yet acknowledged by the peer
  if (fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
  // With 100000 accepted, 20000 still queued here and 30000 not acknowledged, 50000 are delivered.
  // Under TLS the kernel counts encrypted records, which are larger than the data in them, so the
  // difference could fall below zero without the bound.
  return qBound<qint64>(0, sentTotal_ - BytesToSend() - unacknowledged, sentTotal_);
}

// how is 0 to stop receiving, 1 to stop sending and 2 for both.
void TAsyncSocket::Shutdown(int how) {
  if (fd_ < 0) return;
  if (ssl_ && how != 0 && !tlsBroken_) {
    // close_notify goes after the bytes still queued, then the TCP half-close.
    tlsShutdownPending_ = true;
    tlsShutdownHow_ = how;
    // With a handshake running or bytes still queued, the shutdown is left to continueHandshake or
    // flushTls, which look at the pending flag.
    if (!tlsHandshaking_ && writeOffset_ >= writeQueue_.size()) finishTlsShutdown();
    return;
  }
  ::shutdown(fd_, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
}

// ---- TLS ---------------------------------------------------------------------------

bool TAsyncSocket::StartTls(ssl_ctx_st* context, const QString& serverName, ssl_session_st* resume) {
  // Needs a connected socket without a TLS session. A true only means that the handshake is on its
  // way: success comes as OnTlsDone, failure as OnSessionClosed.
  if (fd_ < 0 || state_ != TSocketState::wsConnected || ssl_) return false;
  ssl_ = SSL_new(context);
  if (!ssl_) return false;
  tlsError_.clear();
  SSL_set_fd(ssl_, fd_);
  SSL_set_connect_state(ssl_);
  const QByteArray name = serverName.toUtf8();
  // Server name indication carries host names only, so an IP address is not sent but compared with
  // the addresses in the certificate. Whether a mismatch ends the handshake depends on the verify
  // mode of the context.
  if (QHostAddress(serverName).isNull()) {
    SSL_set_tlsext_host_name(ssl_, name.constData());
    SSL_set1_host(ssl_, name.constData());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.constData());
  }
  // OpenSSL takes its own reference to the session; the caller keeps its one.
  if (resume) SSL_set_session(ssl_, resume);
  // From here on Send only queues, Receive answers WouldBlock and both notifiers lead to
  // continueHandshake.
  tlsHandshaking_ = true;
  // The handshake speaks first; queued plain bytes wait for it.
  QMetaObject::invokeMethod(
      this,
      [this, generation = generation_] {
        if (generation == generation_ && tlsHandshaking_) GuardEvent([this] { continueHandshake(); });
      },
      Qt::QueuedConnection);
  return true;
}

void TAsyncSocket::continueHandshake() {
  ERR_clear_error();
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    tlsHandshaking_ = false;
    enableRead(true);
    writeNotifier_->setEnabled(false);
    const quint64 generation = generation_;
    fire(OnTlsDone, 0);
    // The OnTlsDone handler may have closed or replaced the connection, and ssl_ with it.
    if (generation != generation_ || !ssl_) return;
    if (writeOffset_ < writeQueue_.size())
      flushTls(false);
    else if (tlsShutdownPending_)
      finishTlsShutdown();
    // Data that arrived together with the last handshake message is already inside OpenSSL and
    // brings no readiness of the descriptor. The generation is compared again because flushTls
    // fires an event too.
    if (generation == generation_ && ssl_ && SSL_has_pending(ssl_)) queueDataAvailable();
    return;
  }
  const int savedErrno = errno;
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      // Only the notifier for the awaited direction stays on; the other would fire over and over
      // without moving the handshake on.
      writeNotifier_->setEnabled(false);
      enableRead(true);
      return;
    case SSL_ERROR_WANT_WRITE:
      enableRead(false);
      writeNotifier_->setEnabled(true);
      return;
    default: {
      tlsFailed(QString(), wsa::TlsFailure);
      // Empty when OpenSSL gave no reason, as when the peer simply hangs up; errno or a fixed text
      // fills in. dropDescriptor does not clear it, so the handler can still read it.
      if (tlsError_.isEmpty())
        tlsError_ = savedErrno != 0 ? SocketErrorDesc(wsaFromErrno(savedErrno))
                                    : QStringLiteral("the server ended the connection during the TLS handshake");
      dropDescriptor();
      state_ = TSocketState::wsClosed;
      fire(OnSessionClosed, quint16(wsa::TlsFailure));
    }
  }
}

void TAsyncSocket::tlsFailed(const QString& why, int error) {
  // After a fatal error the session must not be used for a close_notify; Close, Shutdown and
  // queuePeerClosed check this flag.
  tlsBroken_ = true;
  lastError_ = error;
  QString text = why;
  if (text.isEmpty()) {
    char buffer[256];
    // Takes the oldest entry of the queue, the one nearest to the cause. The long form in buffer
    // serves only when OpenSSL has no reason text for the code.
    if (const unsigned long code = ERR_get_error()) {
      ERR_error_string_n(code, buffer, sizeof buffer);
      const char* reason = ERR_reason_error_string(code);
      text = reason ? QString::fromLatin1(reason) : QString::fromLatin1(buffer);
    }
  }
  if (!text.isEmpty()) tlsError_ = text;
  ERR_clear_error();
}

// Encrypts and sends the queue as far as the socket allows. False means a fatal error; having to
// wait still counts as true. With fromSend, no event fires inside the call: the caller gets the
// error as the return value and OnDataSent comes later.
bool TAsyncSocket::flushTls(bool fromSend) {
  while (writeOffset_ < writeQueue_.size()) {
    ERR_clear_error();
    size_t written = 0;
    const int r = SSL_write_ex(ssl_, writeQueue_.constData() + writeOffset_,
                               size_t(writeQueue_.size() - writeOffset_), &written);
    if (r == 1) {
      // The offset moves only by what was accepted, so a write that has to be repeated starts at
      // the same bytes, as OpenSSL demands.
      writeOffset_ += qsizetype(written);
      continue;
    }
    const int savedErrno = errno;
    switch (SSL_get_error(ssl_, r)) {
      case SSL_ERROR_WANT_WRITE:
        writeNotifier_->setEnabled(true);
        return true;
      case SSL_ERROR_WANT_READ:
        tlsWriteWantsRead_ = true;
        // More room would not help while OpenSSL waits for input, so a writable socket must not
        // keep waking the loop.
        writeNotifier_->setEnabled(false);
        enableRead(true);
        return true;
      default:
        tlsFailed(QString(), savedErrno != 0 ? wsaFromErrno(savedErrno) : wsa::TlsFailure);
        writeNotifier_->setEnabled(false);
        writeQueue_.clear();
        writeOffset_ = 0;
        if (fromSend) return false;
        fire(OnDataSent, quint16(lastError_));
        return false;
    }
  }
  writeQueue_.clear();
  writeOffset_ = 0;
  writeNotifier_->setEnabled(false);
  // The queue is out, so a Shutdown that was waiting for it can follow.
  if (tlsShutdownPending_) {
    finishTlsShutdown();
    if (!ssl_) return true;
  }
  if (fromSend)
    queueDataSent();
  else
    fire(OnDataSent, 0);
  return true;
}

void TAsyncSocket::finishTlsShutdown() {
  ERR_clear_error();
  const int r = SSL_shutdown(ssl_);
  // A result of 0 is enough: our close_notify has gone and only the peer's is outstanding. When
  // the socket is full, the write notifier comes back here through onWritable and flushTls, which
  // finds the queue empty and the flag still set.
  if (r < 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_WRITE) {
    writeNotifier_->setEnabled(true);
    return;  // the rest of close_notify goes when the socket takes it
  }
  tlsShutdownPending_ = false;
  ::shutdown(fd_, tlsShutdownHow_ == 1 ? SHUT_WR : SHUT_RDWR);
}

// Stands in for the read notifier when the data is already inside OpenSSL, where the descriptor
// shows nothing.
void TAsyncSocket::queueDataAvailable() {
  QMetaObject::invokeMethod(
      this,
      [this, generation = generation_] {
        if (generation != generation_ || state_ != TSocketState::wsConnected || tlsHandshaking_) return;
        // The same quiet as in onReadable, so that the notifier does not report the same data
        // again before Receive is called.
        enableRead(false);
        fire(OnDataAvailable, 0);
      },
      Qt::QueuedConnection);
}

// Ends the connection from the event loop, after Receive has returned. Reading stops at once,
// because a closed connection stays readable and would keep firing.
void TAsyncSocket::queuePeerClosed(quint16 error) {
  enableRead(false);
  QMetaObject::invokeMethod(
      this,
      [this, generation = generation_, error] {
        // If the socket was closed or given a new descriptor in between, there is nothing left to
        // report.
        if (generation != generation_ || state_ == TSocketState::wsClosed) return;
        tlsBroken_ = tlsBroken_ || error != 0;
        if (!tlsBroken_ && ssl_) {
          ERR_clear_error();
          SSL_shutdown(ssl_);  // our close_notify in answer to the peer's
        }
        dropDescriptor();
        // Set before the event, so the handler finds a closed socket and may connect again.
        state_ = TSocketState::wsClosed;
        fire(OnSessionClosed, error);
      },
      Qt::QueuedConnection);
}

// False, with both outputs untouched, when there is no descriptor or the call fails. After Listen
// without a Port, this is where the chosen port is found.
bool TAsyncSocket::GetSockName(QHostAddress& address, quint16& port) const {
  if (fd_ < 0) return false;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
  address = addressOf(storage);
  port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  return true;
}

QHostAddress TAsyncSocket::PeerAddress() const {
  if (fd_ < 0) return {};
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return addressOf(storage);
}

quint16 TAsyncSocket::PeerPort() const {
  if (fd_ < 0) return 0;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                                       : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

void TAsyncSocket::SetLingerOption() {
  // wsLingerNoSet leaves the system's default in place.
  if (fd_ < 0 || LingerOnOff == TSocketLingerOnOff::wsLingerNoSet) return;
  linger option{};
  option.l_onoff = LingerOnOff == TSocketLingerOnOff::wsLingerOn ? 1 : 0;
  option.l_linger = LingerTimeout;
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// Handles all events now pending, so handlers of this and other sockets may run before it returns;
// the caller should expect a changed state afterwards.
void TAsyncSocket::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace vantrel
