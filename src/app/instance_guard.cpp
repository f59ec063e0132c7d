/*
 * Records which processes of one user run the program and lets a new start talk to the one already
 * up. A marker file in the instance folder holds one line per use, and changes to it are made
 * under a lock file. A local socket in the same folder carries one request line and one answer
 * line per connection: the sender blocks for the answer while the server checks the peer's user,
 * picks a handler by the message and returns its result.
 */
#include "app/instance_guard.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace vantrel {

namespace {

constexpr qint64 kMaxLine = 64;
// An address of kMaxFtpUrlLength characters, up to four bytes each, in base64.
constexpr qint64 kMaxUrlLine = 32 * 1024;

bool sameUser(QLocalSocket* socket) {
  // The socket lives in a folder only this user can enter; the peer's
  // credentials are checked as well, in case the folder is not private
  // (no runtime folder set up by the session).
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == getuid();
}

}  // namespace

QString InstanceFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // With no runtime folder, user id 1000 gets a folder such as /tmp/vantrel-1000; the id keeps
  // users apart.
  if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/vantrel-%1").arg(getuid());
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return folder;
}

InstanceMarker::InstanceMarker(QString folder) : path_(folder + QStringLiteral("/vantrelIsRunning")) {}

namespace {

// One line per use: "pid <number>". Older versions wrote a bare count,
// which names no process and so counts as a use of a dead one.
constexpr char kUsePrefix[] = "pid ";
constexpr qint64 kNoProcess = -1;

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists under
// another user. Zero and negative numbers would address process groups, so they count as not
// running, kNoProcess among them.
bool processRuns(qint64 pid) {
  if (pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool InstanceMarker::exists() const { return QFile::exists(path_); }

QList<qint64> InstanceMarker::uses() const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<qint64> result;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    bool ok = false;
    // "pid 812" loses its first four characters and gives 812; "pid x" or a bare "3" leaves ok
    // false and is kept as kNoProcess, still counted as a use.
    const qint64 pid = line.startsWith(kUsePrefix) ? line.sliced(sizeof kUsePrefix - 1).toLongLong(&ok) : 0;
    result << (ok ? pid : kNoProcess);
  }
  return result;
}

void InstanceMarker::write(const QList<qint64>& uses) {
  if (uses.isEmpty()) {
    QFile::remove(path_);
    return;
  }
  QByteArray text;
  for (const qint64 pid : uses) text += pid == kNoProcess ? QByteArray("?\n") : kUsePrefix + QByteArray::number(pid) + '\n';
  // The file is swapped in whole at commit, so exists and count, which take no lock, see the old
  // list or the new one, not half of one.
  QSaveFile file(path_);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(text);
    file.commit();
  }
}

int InstanceMarker::count() const { return int(uses().size()); }

int InstanceMarker::livingCount() const {
  const QList<qint64> all = uses();
  return int(std::count_if(all.begin(), all.end(), processRuns));
}

template <class F>
void InstanceMarker::locked(F change) {
  // The lock spans the read, the change and the write; without it two starts could read the same
  // list and one use would be lost. After three seconds without the lock the change is skipped.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  if (!lock.tryLock(3000)) return;
  change();
}

void InstanceMarker::add() {
  locked([this] {
    QList<qint64> all = uses();
    all << qint64(::getpid());
    write(all);
    // Counted only when a marker is on disk afterwards; with none there, release has nothing to
    // give back.
    if (exists()) ++held_;
  });
}

void InstanceMarker::release() {
  if (held_ == 0) return;
  --held_;
  locked([this] {
    QList<qint64> all = uses();
    // Takes out a single entry: from 812, 812, 900 process 812 leaves 812, 900.
    all.removeOne(qint64(::getpid()));
    write(all);
  });
}

void InstanceMarker::forgetDead() {
  locked([this] {
    QList<qint64> all = uses();
    if (all.removeIf([](qint64 pid) { return !processRuns(pid); }) > 0) write(all);
  });
}

InstanceMarker& ProgramInstanceMarker() {
  static InstanceMarker marker;
  return marker;
}

OpenUpServer::OpenUpServer(std::function<QString()> handler, QObject* parent, QString folder)
    : QObject(parent),
      handler_(std::move(handler)),
      path_(folder + QLatin1Char('/') + QLatin1String(kOpenUpMessage)),
      server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &OpenUpServer::accept);
}

OpenUpServer::~OpenUpServer() = default;

bool OpenUpServer::isListening() const { return server_->isListening(); }

bool OpenUpServer::listen() {
  if (server_->listen(path_)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // The address is taken, so the probe tells a living bar from a socket file left behind. Removing
  // the file without asking would cut a living bar off from later senders.
  QLocalSocket probe;
  probe.connectToServer(path_);
  if (probe.waitForConnected(500)) return false;  // a living bar answers already
  QLocalServer::removeServer(path_);
  return server_->listen(path_);
}

void OpenUpServer::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // The socket is its own receiver here, so this clean-up survives the disconnect(this) in read.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // Data that arrived before readyRead was connected may raise no further signal, so it is read
    // here.
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void OpenUpServer::read(QLocalSocket* socket) {
  const qint64 limit = urlHandler_ ? kMaxUrlLine : kMaxLine;
  if (!socket->canReadLine()) {
    // An unfinished line waits for the next readyRead; one already past the limit ends the
    // connection.
    if (socket->bytesAvailable() > limit) socket->abort();
    return;
  }
  const QByteArray line = socket->readLine(limit + 1).trimmed();
  socket->disconnect(this);  // one message per connection
  const QByteArray urlPrefix = QByteArray(kOpenUrlMessage) + ' ';
  QString answer;
  if (line == kOpenUpMessage) {
    answer = handler_ ? handler_() : QString();
  } else if (urlHandler_ && line.startsWith(urlPrefix)) {
    const auto decoded = QByteArray::fromBase64Encoding(line.sliced(urlPrefix.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      socket->abort();
      return;
    }
    answer = urlHandler_(QString::fromUtf8(*decoded));
  } else {
    socket->abort();
    return;
  }
  // One line, whatever the handler said.
  socket->write(answer.toUtf8().replace('\r', ' ').replace('\n', ' ') + '\n');
  socket->disconnectFromServer();
}

namespace {

QString sendLine(const QByteArray& line, int timeoutMs, const QString& folder) {
  QLocalSocket socket;
  socket.connectToServer(folder + QLatin1Char('/') + QLatin1String(kOpenUpMessage));
  if (!socket.waitForConnected(1000)) return {};
  socket.write(line + '\n');
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
  }
  QElapsedTimer clock;
  clock.start();
  // The wait can wake on part of a line, so it repeats with what is left of the time: of 10000 ms,
  // 6000 remain after 4000. Connecting and writing are not counted in it.
  while (!socket.canReadLine()) {
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0 || !socket.waitForReadyRead(int(left))) return {};
  }
  return QString::fromUtf8(socket.readLine(kMaxUrlLine + 1).trimmed());
}

}  // namespace

QString SendOpenUp(int timeoutMs, const QString& folder) { return sendLine(kOpenUpMessage, timeoutMs, folder); }

QString SendOpenUrl(const QString& url, int timeoutMs, const QString& folder) {
  return sendLine(QByteArray(kOpenUrlMessage) + ' ' + url.toUtf8().toBase64(), timeoutMs, folder);
}

}  // namespace vantrel
