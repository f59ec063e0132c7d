#pragma once

// One fuzz input as a server's side of a control connection, played into a
// live engine over loopback: a greeting, replies to the login and to a run
// of requests started whenever the engine is idle, cut into chunks of
// varying size so that lines arrive in pieces, then a reset. Shared by the
// libFuzzer target and by the test that replays the kept corpus.
//
// Input: [first request][chunk seed][data length][server bytes...]; the
// last <data length> bytes are what the server sends on each data
// connection. Data steps run in active mode only: a PASV reply from the
// fuzzer must never send the engine to an arbitrary port of this machine;
// for a PORT command the harness connects to the engine's own listening
// port, sends the data and half-closes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ftp/ftp_client.h"
#include "ftp/server_text.h"
#include "platform/event_errors.h"

namespace vantrel {

namespace reply_fuzz {

struct Listener {
  int fd = -1;
  quint16 port = 0;
  QTemporaryDir dir;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    port = ntohs(at.sin_port);
    QFile upload(dir.filePath(QStringLiteral("up.bin")));
    if (upload.open(QIODevice::WriteOnly)) upload.write(QByteArray(3000, 'u'));
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

inline Listener& listener() {
  static Listener instance;
  return instance;
}

// Ends a harness connection with a reset: nothing lingers in TIME_WAIT.
inline void ResetClose(int& fd) {
  if (fd < 0) return;
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  fd = -1;
}

// The server's side of an active-mode data connection to the port of a
// "PORT 127,0,0,1,p1,p2" command.
inline int ConnectData(const QByteArray& portLine, const QByteArray& data) {
  const QList<QByteArray> numbers = portLine.mid(5).split(',');
  if (numbers.size() != 6 || numbers[0] != "127") return -1;
  const int port = numbers[4].toInt() * 256 + numbers[5].toInt();
  if (port <= 0 || port > 65535) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(quint16(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  if (!data.isEmpty()) ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  return fd;
}

inline void pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
}

// The requests a host can start on an idle session, in the order they are tried.
inline void StartRequest(TFtpClient& ftp, int which, std::vector<TFtpRequest>& started) {
  const QString dir = listener().dir.path();
  struct Op {
    TFtpRequest kind;
    void (TCustomFtpClient::*run)();
  };
  static const Op ops[] = {
      {TFtpRequest::PwdAsync, &TCustomFtpClient::PwdAsync},     {TFtpRequest::CwdAsync, &TCustomFtpClient::CwdAsync},
      {TFtpRequest::SizeAsync, &TCustomFtpClient::SizeAsync},   {TFtpRequest::QuoteAsync, &TCustomFtpClient::QuoteAsync},
      {TFtpRequest::GetAsync, &TCustomFtpClient::GetAsync},     {TFtpRequest::DirAsync, &TCustomFtpClient::DirAsync},
      {TFtpRequest::PutAsync, &TCustomFtpClient::PutAsync},     {TFtpRequest::MkdAsync, &TCustomFtpClient::MkdAsync},
      {TFtpRequest::RenAsync, &TCustomFtpClient::RenAsync},     {TFtpRequest::TypeSetAsync, &TCustomFtpClient::TypeSetAsync},
      {TFtpRequest::RestGetAsync, &TCustomFtpClient::RestGetAsync}, {TFtpRequest::LsAsync, &TCustomFtpClient::LsAsync},
      {TFtpRequest::SystAsync, &TCustomFtpClient::SystAsync},   {TFtpRequest::QuitAsync, &TCustomFtpClient::QuitAsync},
  };
  const Op& op = ops[size_t(which) % std::size(ops)];
  ftp.HostDirName = QStringLiteral("/d");
  ftp.HostFileName = QStringLiteral("f");
  ftp.LocalFileName = op.kind == TFtpRequest::QuoteAsync ? QStringLiteral("NOOP")
                      : op.kind == TFtpRequest::PutAsync  ? QDir(dir).filePath(QStringLiteral("up.bin"))
                      : op.kind == TFtpRequest::RenAsync  ? QStringLiteral("g")
                                                          : QDir(dir).filePath(QStringLiteral("down.bin"));
  ftp.DisplayFileFlag = op.kind == TFtpRequest::DirAsync;
  try {
    (ftp.*op.run)();
    started.push_back(op.kind);
  } catch (const FtpException&) {
  }
}

}  // namespace reply_fuzz

// Empty when every rule held; otherwise what broke.
inline QString RunReplyFuzzInput(const uint8_t* data, size_t size) {
  using namespace reply_fuzz;
  if (size < 3) return {};
  const QByteArray payload(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
  const qsizetype dataLength = qMin<qsizetype>(data[2], payload.size());
  const QByteArray server = payload.first(payload.size() - dataLength);
  const QByteArray dataBytes = payload.last(dataLength);

  // Names must go back to the server as the bytes they came as, whatever
  // the session decided.
  for (ServerTextEncoding e : {ServerTextEncoding::Undecided, ServerTextEncoding::Utf8, ServerTextEncoding::Windows1252})
    if (EncodeServerString(DecodeServerBytes(server, e), e) != server) return QStringLiteral("text round trip broke");

  Listener& l = listener();
  if (l.fd < 0) return QStringLiteral("no listener");
  static const bool quiet = [] {
    SetApplicationErrorReport([](const QString&) {});
    return true;
  }();
  (void)quiet;

  TFtpClient ftp;
  ftp.HostName = QStringLiteral("127.0.0.1");
  ftp.Port = QString::number(l.port);
  ftp.UserName = QStringLiteral("u");
  ftp.PassWord = QStringLiteral("p");
  qsizetype touched = 0;
  ftp.OnDisplay = [&](TCustomFtpClient*, QString& m) { touched += m.size(); };
  ftp.OnDisplayFile = [&](TCustomFtpClient*, QString& m) { touched += m.size(); };
  ftp.OnResponse = [&](TCustomFtpClient* s) { touched += s->LastReply().size(); };
  ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) { touched += count; };
  std::vector<TFtpRequest> started{TFtpRequest::ConnectAsync};
  std::vector<TFtpRequest> reported;
  ftp.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest kind, quint16) { reported.push_back(kind); };

  ftp.ConnectAsync();
  pump();
  pollfd waiting{l.fd, POLLIN, 0};
  if (::poll(&waiting, 1, 2000) != 1) {
    ftp.Abort();
    return QStringLiteral("the engine never connected");
  }
  const int peer = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
  // A reset at the end, so that no closed connection lingers in TIME_WAIT.
  const linger reset{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  pump();

  int next = data[0];
  quint32 chunkState = data[1] | 0x100u;
  QByteArray commands;
  int dataFd = -1;
  // Reads what the engine sent: on control, its commands (a PORT gets its
  // data connection); on data, an upload, dropped.
  auto drain = [&] {
    char sink[4096];
    ssize_t n;
    while ((n = ::recv(peer, sink, sizeof sink, MSG_DONTWAIT)) > 0) commands.append(sink, n);
    for (qsizetype eol; (eol = commands.indexOf("\r\n")) >= 0; commands.remove(0, eol + 2)) {
      if (!commands.startsWith("PORT ")) continue;
      ResetClose(dataFd);
      dataFd = ConnectData(commands.first(eol), dataBytes);
      pump();
    }
    if (dataFd >= 0)
      while (::recv(dataFd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
  };
  for (qsizetype at = 0; at < server.size();) {
    // Mostly one line at a time, as a server answers each command; now and
    // then a piece of any size, so lines also arrive cut and packed.
    chunkState = chunkState * 1103515245u + 12345u;
    qsizetype chunk = 1 + (chunkState >> 16) % 97;
    if ((chunkState >> 12) % 4 != 0) {
      const qsizetype eol = server.indexOf("\r\n", at);
      chunk = eol < 0 ? server.size() - at : eol + 2 - at;
    }
    chunk = qMin<qsizetype>(server.size() - at, chunk);
    if (::send(peer, server.constData() + at, size_t(chunk), MSG_NOSIGNAL) < 0) break;
    at += chunk;
    pump();
    drain();
    if (ftp.State() == TFtpState::ftpIdle && ftp.Connected()) {
      StartRequest(ftp, next++, started);
      pump();
      drain();
    }
  }
  pump();
  drain();
  ResetClose(dataFd);
  ::close(peer);
  pump();
  ftp.Abort();
  pump();

  if (ftp.State() != TFtpState::ftpIdle) return QStringLiteral("not idle at the end");
  if (ftp.Connected()) return QStringLiteral("still connected at the end");
  // Each request is reported at most once, in order, under its own kind.
  size_t s = 0;
  for (TFtpRequest kind : reported) {
    while (s < started.size() && started[s] != kind) ++s;
    if (s == started.size()) return QStringLiteral("a notice under a kind that was not running");
    ++s;
  }
  (void)touched;
  return {};
}

}  // namespace vantrel
