#include "sftp/sftp_worker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "ftp/async_socket.h"
#include "ftp/line_ends.h"
#include "platform/event_errors.h"
#include "sftp/known_hosts.h"
#include "sftp/sftp_client.h"
#include "sftp/sftp_write_channel.h"

namespace vantrel {

struct SftpWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  TSftpClient* engine = nullptr;  // null once the engine has let go
  quint64 id = 0;
  std::deque<SftpJob> jobs;
  bool cancelled = false;
  bool finished = false;
  std::atomic<bool> stopTransfer{false};
  std::atomic<bool> progressQueued{false};
  std::atomic<qint64> progress{0};
  int fd = -1;  // shut down by Cancel; -1 once libssh has closed it

  // Lines for the log not handed over yet: one posted event carries all
  // that come before the next notice of another kind.
  std::shared_ptr<QStringList> lines;

  // Runs f on the engine's thread, if the engine is still there.
  void Post(std::function<void(TSftpClient*)> f) {
    std::lock_guard lock(mutex);
    if (!engine || cancelled) return;
    lines.reset();  // later lines go after this notice
    TSftpClient* e = engine;
    QMetaObject::invokeMethod(
        e, [e, f = std::move(f)] { GuardEvent([&] { f(e); }); }, Qt::QueuedConnection);
  }
  bool Cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
};

namespace {

constexpr int kReadBlock = 128 * 1024;   // bytes per read request
constexpr int kReadsInFlight = 16;        // read requests the server holds at once
// Bytes asked for at once: kept where a server answers less per read.
constexpr int kBytesInFlight = kReadBlock * kReadsInFlight;
constexpr int kMostReadsInFlight = 64;
// What a resume compares before it continues a file: the stretch before
// its offset, on both sides.
constexpr qint64 kOverlap = 64 * 1024;
constexpr int kWriteBlock = 240 * 1024;   // under OpenSSH's 256 KiB message limit

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// A byte count as a message gives it: "1,000".
QString Count(qint64 n) { return QLocale(QLocale::English).toString(n); }

// The size the server gives for an open file; -1 where it gives none.
qint64 RemoteSize(sftp_file file) {
  sftp_attributes a = sftp_fstat(file);
  if (!a) return -1;
  const qint64 size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? qint64(a->size) : -1;
  sftp_attributes_free(a);
  return size;
}

// The stretch before `offset` of an open remote file against the same bytes
// of a local one: empty where they are the same, else why not.
QString CompareOverlap(sftp_file remote, int fd, qint64 offset) {
  const qint64 n = qMin(kOverlap, offset);
  const qint64 from = offset - n;
  QByteArray here(n, Qt::Uninitialized), there(n, Qt::Uninitialized);
  if (::pread(fd, here.data(), size_t(n), from) != n) return QStringLiteral("the local copy could not be read");
  sftp_seek64(remote, quint64(from));
  qint64 got = 0;
  while (got < n) {
    const ssize_t k = sftp_read(remote, there.data() + got, size_t(n - got));
    if (k < 0) return QStringLiteral("the server's copy could not be read");
    if (k == 0) break;
    got += k;
  }
  if (got < n) return QStringLiteral("the server's copy ends before byte %1").arg(offset);
  if (here != there)
    return QStringLiteral("the %1 bytes before byte %2 differ between the two copies").arg(n).arg(offset);
  return {};
}

QString SftpErrorText(int code) {
  switch (code) {
    case SSH_FX_EOF: return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("No such file or folder");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE: return QStringLiteral("Failure (a folder that is not empty, or a name in use)");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("Bad message");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("No connection");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("Connection lost");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("Not supported by the server");
    case SSH_FX_INVALID_HANDLE: return QStringLiteral("Invalid handle");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("No such path");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("Already exists");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("Write protected");
    case SSH_FX_NO_MEDIA: return QStringLiteral("No media");
    default: return QStringLiteral("SFTP error %1").arg(code);
  }
}

int WsaOf(int err) {
  switch (err) {
    case ECONNREFUSED: return wsa::ConnectionRefused;
    case ETIMEDOUT: return wsa::TimedOut;
    case EHOSTUNREACH: return wsa::HostUnreachable;
    case ENETUNREACH: return wsa::NetworkUnreachable;
    case ECONNRESET: return wsa::ConnectionReset;
    case ENETDOWN: return wsa::NetworkDown;
    default: return wsa::ConnectionRefused;
  }
}

// OpenSSH's private key files say whether a passphrase protects them.
bool KeyFileEncrypted(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = f.read(64 * 1024);
  if (text.contains("Proc-Type: 4,ENCRYPTED") || text.contains("BEGIN ENCRYPTED PRIVATE KEY")) return true;
  const qsizetype begin = text.indexOf("-----BEGIN OPENSSH PRIVATE KEY-----");
  if (begin < 0) return false;
  const qsizetype bodyStart = text.indexOf('\n', begin) + 1;
  const qsizetype end = text.indexOf("-----END", bodyStart);
  if (bodyStart <= 0 || end < 0) return false;
  QByteArray b64 = text.mid(bodyStart, end - bodyStart);
  b64.replace("\n", "").replace("\r", "");
  const QByteArray raw = QByteArray::fromBase64(b64);
  const QByteArray magic("openssh-key-v1\0", 15);
  if (!raw.startsWith(magic) || raw.size() < 19) return false;
  const quint32 len = (quint8(raw[15]) << 24) | (quint8(raw[16]) << 16) | (quint8(raw[17]) << 8) | quint8(raw[18]);
  return raw.mid(19, len) != "none";
}

QByteArray ModeText(const sftp_attributes a) {
  char m[11];
  std::memset(m, '-', 10);
  m[10] = 0;
  const quint32 p = a->permissions;
  switch (a->type) {
    case SSH_FILEXFER_TYPE_DIRECTORY: m[0] = 'd'; break;
    case SSH_FILEXFER_TYPE_SYMLINK: m[0] = 'l'; break;
    case SSH_FILEXFER_TYPE_SPECIAL: m[0] = (p & S_IFMT) == S_IFCHR ? 'c' : (p & S_IFMT) == S_IFBLK ? 'b' : 'p'; break;
    default:
      if ((p & S_IFMT) == S_IFDIR) m[0] = 'd';
      else if ((p & S_IFMT) == S_IFLNK) m[0] = 'l';
      break;
  }
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (p & (0400 >> i)) m[1 + i] = rwx[i];
  if (p & S_ISUID) m[3] = (p & 0100) ? 's' : 'S';
  if (p & S_ISGID) m[6] = (p & 0010) ? 's' : 'S';
  if (p & S_ISVTX) m[9] = (p & 0001) ? 't' : 'T';
  return QByteArray(m);
}

// The date as ls -l shows it: the time for the last six months, else the year.
QByteArray DateText(quint64 mtime, const QDateTime& now) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(mtime));
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = t.date();
  const bool recent = t <= now.addSecs(3600) && t > now.addDays(-182);
  const QByteArray tail = recent ? t.time().toString(QStringLiteral("HH:mm")).toLatin1()
                                 : QByteArray::number(d.year()).rightJustified(5, ' ');
  return QByteArray(months[d.month() - 1]) + ' ' + QByteArray::number(d.day()).rightJustified(2, ' ') + ' ' + tail;
}

}  // namespace

// The session itself, on the worker's thread.
class SftpSessionRunner {
 public:
  explicit SftpSessionRunner(std::shared_ptr<SftpWorker::Shared> shared) : keep_(std::move(shared)), sh_(*keep_) {}
  ~SftpSessionRunner() { Close(); }

  // The server closed the connection of a session that waits for work.
  bool PeerClosed() const {
    if (!session_ || socket_ < 0) return false;
    pollfd p{socket_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  SftpOutcome Run(const SftpJob& job);

 private:
  using Step = SftpJob::Step;

  void Display(const QString& line) {
    std::lock_guard lock(sh_.mutex);
    if (!sh_.engine || sh_.cancelled) return;
    if (!sh_.lines) {
      auto batch = std::make_shared<QStringList>();
      sh_.lines = batch;
      TSftpClient* e = sh_.engine;
      const quint64 id = sh_.id;
      auto s = keep_;
      QMetaObject::invokeMethod(
          e,
          [e, id, s, batch] {
            QStringList taken;
            {
              std::lock_guard lock(s->mutex);
              taken.swap(*batch);
              if (s->lines == batch) s->lines.reset();
            }
            GuardEvent([&] {
              for (const QString& l : taken) e->WorkerDisplay(id, l);
            });
          },
          Qt::QueuedConnection);
    }
    sh_.lines->append(line);
  }
  // A resume became a whole transfer: the engine counts from byte 0.
  void Restarted() {
    const quint64 id = sh_.id;
    sh_.Post([id](TSftpClient* e) { e->WorkerRestarted(id); });
  }
  void Progress(qint64 count) {
    sh_.progress = count;
    if (sh_.progressQueued.exchange(true)) return;
    const quint64 id = sh_.id;
    auto s = keep_;
    sh_.Post([id, s](TSftpClient* e) {
      s->progressQueued = false;
      e->WorkerProgress(id, s->progress);
    });
  }
  // Runs the question on the engine's thread and waits for its answer.
  template <class T>
  bool Ask(std::function<T(TSftpClient*)> question, T& answer) {
    return AskLater<T>([question](TSftpClient* e, std::function<void(T)> deliver) { deliver(question(e)); }, answer);
  }

  // As Ask, for a question the engine answers later: `question` gets the
  // function that delivers the answer.
  template <class T>
  bool AskLater(std::function<void(TSftpClient*, std::function<void(T)>)> question, T& answer) {
    auto done = std::make_shared<std::pair<bool, T>>(false, T{});
    auto s = keep_;
    sh_.Post([question, done, s](TSftpClient* e) {
      question(e, [done, s](T value) {
        std::lock_guard lock(s->mutex);
        if (done->first) return;
        done->first = true;
        done->second = std::move(value);
        s->wake.notify_all();
      });
    });
    std::unique_lock lock(sh_.mutex);
    sh_.wake.wait(lock, [&] { return done->first || sh_.cancelled || !sh_.engine; });
    if (!done->first) return false;
    answer = done->second;
    return true;
  }

  bool Fail(SftpOutcome& out, int code, const QString& message) {
    out.Code = code;
    out.Error = message;
    out.Reply = message;
    Display(QStringLiteral("< ") + message);
    return false;
  }
  // A failed libssh or SFTP call: a lost connection, or the server's refusal.
  bool FailCall(SftpOutcome& out, const QString& what) {
    if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
    if (!session_ || !ssh_is_connected(session_)) {
      out.Lost = true;
      const QString why = session_ ? QString::fromUtf8(ssh_get_error(session_)) : QString();
      return Fail(out, 426, QStringLiteral("426 Connection lost: ") + (why.isEmpty() ? QStringLiteral("the server closed it") : why));
    }
    const int code = sftp_ ? sftp_get_error(sftp_) : SSH_FX_FAILURE;
    return Fail(out, 550, QStringLiteral("550 %1: %2").arg(what, SftpErrorText(code)));
  }

  QString Resolve(const QString& name) const {
    if (name.startsWith(u'/')) return name;
    if (name.isEmpty()) return cwd_;
    return cwd_.endsWith(u'/') ? cwd_ + name : cwd_ + u'/' + name;
  }

  bool Open(const SftpJob& job, SftpOutcome& out);
  int ConnectSocket(const SftpJob& job, SftpOutcome& out);
  bool CheckHostKey(const SftpJob& job, SftpOutcome& out);
  bool Authenticate(const SftpJob& job, SftpOutcome& out);
  bool TryKeyFile(const SftpJob& job, const QString& path, bool probe);
  // One keyboard-interactive exchange. Answers kept from earlier log-ins
  // answer rounds that ask the same, those newer than `refused` only;
  // `replayed`: the newest generation of them that did (0: none).
  // `cancelled`: the user cancelled a question.
  bool PasswordQuestion(const SftpJob& job, bool& cancelled);
  bool KeyboardInteractive(const SftpJob& job, quint64 refused, bool& passwordUsed, quint64& replayed,
                           bool& cancelled);
  bool ChangeFolder(const QString& target, SftpOutcome& out);
  bool List(const SftpJob& job, bool namesOnly, SftpOutcome& out);
  bool Download(const SftpJob& job, SftpOutcome& out);
  bool Upload(const SftpJob& job, bool append, SftpOutcome& out);
  // Empty where the server's copy of path is the first `from` bytes of the
  // local file (its size, and the stretch before the offset), else why not.
  QString CheckResume(const QString& path, int fd, qint64 from);
  bool UploadPipelined(const SftpJob& job, SftpWriteChannel::Place place, qint64 from, const QString& path, int fd,
                       SftpOutcome& out);
  bool UploadBlockwise(const SftpJob& job, SftpWriteChannel::Place place, qint64 from, const QString& path, int fd,
                       SftpOutcome& out);
  // The size the server gives for the file once it is written must be
  // where the last byte went.
  bool ProveUpload(const QString& path, qint64 expected, SftpOutcome& out);
  bool FailWrite(const QString& path, SftpOutcome& out);
  void Close();

  std::shared_ptr<SftpWorker::Shared> keep_;
  SftpWorker::Shared& sh_;
  ssh_session session_ = nullptr;
  sftp_session sftp_ = nullptr;
  // The socket handed to libssh, by number and by the kernel's inode of it.
  int socket_ = -1;
  ino_t socketInode_ = 0;
  // Uploads' own channel, opened with the first upload.
  std::unique_ptr<SftpWriteChannel> writer_;
  bool writerRefused_ = false;  // the server opens no second channel
  bool crlfNewline_ = false;    // the server announced CR LF line ends
  QString cwd_;
  QString renameFrom_;
  bool up_ = false;
};

int SftpSessionRunner::ConnectSocket(const SftpJob& job, SftpOutcome& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  QString host = job.Host;
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  const QByteArray port = QByteArray::number(job.Port);
  if (getaddrinfo(Utf8(host).constData(), port.constData(), &hints, &found) != 0 || !found) {
    Fail(out, wsa::HostNotFound,
         QStringLiteral("500 %1 (Winsock error #%2)").arg(SocketErrorDesc(wsa::HostNotFound)).arg(wsa::HostNotFound));
    return -1;
  }
  int lastError = ECONNREFUSED;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    {
      std::lock_guard lock(sh_.mutex);
      sh_.fd = s;
    }
    int error = 0;
    if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        error = ETIMEDOUT;
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + qint64(qMax(1, job.TimeoutSeconds)) * 1000;
        while (!sh_.Cancelled() && QDateTime::currentMSecsSinceEpoch() < deadline) {
          pollfd p{s, POLLOUT, 0};
          if (::poll(&p, 1, 100) > 0) {
            socklen_t len = sizeof error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
            break;
          }
        }
      }
    }
    if (error == 0 && !sh_.Cancelled()) {
      fd = s;
      break;
    }
    lastError = error;
    {
      std::lock_guard lock(sh_.mutex);
      sh_.fd = -1;
    }
    ::close(s);
  }
  freeaddrinfo(found);
  if (fd < 0) {
    if (sh_.Cancelled()) {
      Fail(out, 426, QStringLiteral("426 Operation aborted."));
      return -1;
    }
    const int code = WsaOf(lastError);
    Fail(out, code, QStringLiteral("500 %1 (Winsock error #%2)").arg(SocketErrorDesc(code)).arg(code));
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SftpSessionRunner::Open(const SftpJob& job, SftpOutcome& out) {
  Display(QStringLiteral("> OPEN %1:%2").arg(job.Host).arg(job.Port));
  const int fd = ConnectSocket(job, out);
  if (fd < 0) return false;
  session_ = ssh_new();
  long timeout = qMax(1, job.TimeoutSeconds);
  int yes = 0;
  socket_t sock = fd;
  const QByteArray host = Utf8(job.Host);
  unsigned int port = job.Port;
  ssh_options_set(session_, SSH_OPTIONS_HOST, host.constData());
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session_, SSH_OPTIONS_FD, &sock);
  struct stat st{};
  socket_ = fd;
  socketInode_ = fd >= 0 && ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
  // The profile says where to go and who to be: ~/.ssh/config does not
  // change that behind the user's back.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &yes);
  const QByteArray user = Utf8(job.User);
  if (!user.isEmpty()) ssh_options_set(session_, SSH_OPTIONS_USER, user.constData());
  if (ssh_connect(session_) != SSH_OK) {
    if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
    return Fail(out, 426, QStringLiteral("426 SSH handshake failed: ") + QString::fromUtf8(ssh_get_error(session_)));
  }
  const QString version = QString::fromUtf8(ssh_get_serverbanner(session_));
  const QString algorithms =
      QStringLiteral("%1, MAC %2, key exchange %3")
          .arg(QString::fromUtf8(ssh_get_cipher_out(session_)), QString::fromUtf8(ssh_get_hmac_out(session_)),
               QString::fromUtf8(ssh_get_kex_algo(session_)));
  {
    const quint64 id = sh_.id;
    sh_.Post([id, version, algorithms](TSftpClient* e) { e->WorkerSessionUp(id, version, algorithms); });
  }
  if (!CheckHostKey(job, out)) return false;
  if (!Authenticate(job, out)) return false;
  sftp_ = sftp_new(session_);
  if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
    if (!ssh_is_connected(session_)) return FailCall(out, QString());
    return Fail(out, 426, QStringLiteral("426 The server offers no SFTP subsystem"));
  }
  // SFTP version 3 has no text mode: the bytes written are the bytes
  // stored. A server that keeps CR LF may say so by the "newline"
  // extension; only then does an ASCII transfer convert.
  crlfNewline_ = false;
  for (unsigned i = 0, n = sftp_extensions_get_count(sftp_); i < n; ++i) {
    const char* name = sftp_extensions_get_name(sftp_, i);
    const char* data = sftp_extensions_get_data(sftp_, i);
    if (name && data && qstrcmp(name, "newline") == 0) crlfNewline_ = qstrcmp(data, "\r\n") == 0;
  }
  char* home = sftp_canonicalize_path(sftp_, ".");
  cwd_ = home ? QString::fromUtf8(home) : QStringLiteral("/");
  ssh_string_free_char(home);
  up_ = true;
  out.Opened = true;
  return true;
}

bool SftpSessionRunner::CheckHostKey(const SftpJob& job, SftpOutcome& out) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session_, &key) != SSH_OK || !key)
    return Fail(out, 426, QStringLiteral("426 The server showed no host key"));
  HostKeyInfo info;
  info.Host = job.Host;
  info.Port = job.Port;
  info.Type = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK && b64) {
    info.Blob = QByteArray::fromBase64(QByteArray(b64));
    ssh_string_free_char(b64);
  }
  ssh_key_free(key);
  info.Fingerprint = KnownHosts::Fingerprint(info.Blob);
  const quint64 id = sh_.id;
  auto accepted = [&] {
    sh_.Post([id, info](TSftpClient* e) { e->WorkerHostKeyAccepted(id, info); });
    return true;
  };
  if (!job.PinnedHostKey.Blob.isEmpty()) {
    // A session opened beside another takes the key that one accepted, and
    // nothing else: no question, whatever known_hosts says.
    const HostKeyInfo& pinned = job.PinnedHostKey;
    if (pinned.Blob == info.Blob) {
      Display(QStringLiteral("! Host key %1 %2 is the one the site's window accepted").arg(info.TypeName(), info.Fingerprint));
      return accepted();
    }
    out.Refused = true;
    return Fail(out, 426,
                QStringLiteral("426 WARNING: THE HOST KEY OF %1 HAS CHANGED! Someone may be listening in, or the "
                               "server was reinstalled. Accepted by the site's window: %2 %3; offered now: %4 %5. "
                               "The connection is refused.")
                    .arg(KnownHosts::HostField(job.Host, job.Port), pinned.TypeName(), pinned.Fingerprint,
                         info.TypeName(), info.Fingerprint));
  }
  KnownHosts known(job.KnownHostsFile, job.SystemKnownHostsFiles);
  switch (known.Check(info)) {
    case KnownHosts::Verdict::Known:
      Display(QStringLiteral("! Host key %1 %2 is known").arg(info.TypeName(), info.Fingerprint));
      return accepted();
    case KnownHosts::Verdict::Revoked:
      out.Refused = true;
      return Fail(out, 426,
                  QStringLiteral("426 The host key of %1 (%2 %3) is marked as revoked in your known hosts file: the "
                                 "connection is refused")
                      .arg(KnownHosts::HostField(job.Host, job.Port), info.TypeName(), info.Fingerprint));
    case KnownHosts::Verdict::Changed:
      out.Refused = true;
      return Fail(out, 426,
                  QStringLiteral("426 WARNING: THE HOST KEY OF %1 HAS CHANGED! Someone may be listening in, or the "
                                 "server was reinstalled. Known: %2 %3; offered now: %4 %5. The connection is "
                                 "refused. If the change is expected, remove line %6 of %7 and connect again.")
                      .arg(KnownHosts::HostField(job.Host, job.Port), HostKeyInfo::TypeNameOf(info.OldType),
                           info.OldFingerprint, info.TypeName(), info.Fingerprint)
                      .arg(info.Line)
                      .arg(info.File));
    case KnownHosts::Verdict::Unknown: break;
  }
  HostKeyDecision decision = HostKeyDecision::Refuse;
  if (!Ask<HostKeyDecision>([id, info](TSftpClient* e) { return e->AnswerHostKey(id, info); }, decision))
    return Fail(out, 426, QStringLiteral("426 Operation aborted."));
  out.Refused = decision == HostKeyDecision::Refuse;
  if (decision == HostKeyDecision::Refuse)
    return Fail(out, 426, QStringLiteral("426 Host key not accepted: nothing was sent to the server"));
  return accepted();
}

bool SftpSessionRunner::TryKeyFile(const SftpJob& job, const QString& path, bool probe) {
  const QByteArray file = Utf8(path);
  ssh_key pub = nullptr;
  if (probe && ssh_pki_import_pubkey_file(Utf8(path + QStringLiteral(".pub")).constData(), &pub) == SSH_OK) {
    // Only a key the server would take is worth a passphrase.
    const int rc = ssh_userauth_try_publickey(session_, nullptr, pub);
    ssh_key_free(pub);
    if (rc != SSH_AUTH_SUCCESS) return false;
  }
  ssh_key priv = nullptr;
  QString passphrase = job.KeyPassphrase;
  bool store = false;
  if (!KeyFileEncrypted(path)) {
    if (ssh_pki_import_privkey_file(file.constData(), nullptr, nullptr, nullptr, &priv) != SSH_OK) return false;
  } else {
    for (int attempt = 0; attempt < 4 && !priv; ++attempt) {
      if (attempt > 0 || passphrase.isEmpty()) {
        SftpPrompt prompt;
        prompt.Type = SftpPrompt::Kind::Passphrase;
        prompt.KeyFile = path;
        prompt.Title = path;
        prompt.Text = QStringLiteral("Enter passphrase for key '%1':").arg(path);
        const quint64 id = sh_.id;
        std::pair<bool, SftpPrompt> answer{false, {}};
        if (!Ask<std::pair<bool, SftpPrompt>>(
                [id, prompt](TSftpClient* e) {
                  SftpPrompt p = prompt;
                  const bool ok = e->AnswerPrompt(id, p);
                  return std::make_pair(ok, p);
                },
                answer) ||
            !answer.first)
          return false;
        passphrase = answer.second.Answer;
        store = answer.second.Store;
      }
      const QByteArray secret = Utf8(passphrase);
      if (ssh_pki_import_privkey_file(file.constData(), secret.constData(), nullptr, nullptr, &priv) != SSH_OK) {
        priv = nullptr;
        if (attempt < 3) Display(QStringLiteral("! Wrong passphrase for ") + path);
      }
    }
    if (!priv) return false;
  }
  const int rc = ssh_userauth_publickey(session_, nullptr, priv);
  ssh_key_free(priv);
  if (rc != SSH_AUTH_SUCCESS) return false;
  {
    // Sessions opened beside this one log in with the same key, without
    // asking again.
    const quint64 id = sh_.id;
    sh_.Post([id, path, passphrase](TSftpClient* e) { e->WorkerKeyUsed(id, path, passphrase); });
  }
  if (store) {
    const quint64 id = sh_.id;
    sh_.Post([id, path, passphrase](TSftpClient* e) { e->WorkerStorePassphrase(id, path, passphrase); });
  }
  return true;
}

bool SftpSessionRunner::KeyboardInteractive(const SftpJob& job, quint64 refused, bool& passwordUsed,
                                            quint64& replayed, bool& cancelled) {
  int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  for (int index = 0; rc == SSH_AUTH_INFO; ++index) {
    KeyboardRound round;
    round.Name = QString::fromUtf8(ssh_userauth_kbdint_getname(session_));
    round.Instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(session_));
    const int n = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < n; ++i) {
      char echo = 0;
      const QString text = QString::fromUtf8(ssh_userauth_kbdint_getprompt(session_, unsigned(i), &echo));
      round.Prompts.append(KeyboardPrompt{text, echo != 0});
    }
    QStringList answers;
    bool replayedNow = false;
    // A lone hidden prompt is the password question of PAM: the saved
    // password answers it once, as it would answer "password".
    if (n == 1 && !round.Prompts[0].Echo && !passwordUsed && !job.Password.isEmpty()) {
      passwordUsed = true;
      answers << job.Password;
    } else if (n > 0) {
      const quint64 id = sh_.id;
      KeyboardReply reply;
      if (!AskLater<KeyboardReply>(
              [id, index, refused, round](TSftpClient* e, std::function<void(KeyboardReply)> answer) {
                e->AnswerRound(id, index, refused, round, [answer](const KeyboardReply& r) { answer(r); });
              },
              reply) ||
          !reply.Ok) {
        cancelled = true;
        return false;
      }
      answers = reply.Answers;
      replayedNow = reply.Replayed;
      // Typed or replayed, these are the answers a refusal refuses.
      replayed = qMax(replayed, reply.Generation);
      KeyboardAnswers::Scrub(reply.Answers);
    }
    for (int i = 0; i < n; ++i) {
      Display(QStringLiteral("> ANSWER \"%1\" ******%2")
                  .arg(round.Prompts[i].Text.trimmed(),
                       replayedNow ? QStringLiteral(" (as answered before)") : QString()));
      QByteArray secret = Utf8(answers.value(i));
      ssh_userauth_kbdint_setanswer(session_, unsigned(i), secret.constData());
      secret.fill(0);
    }
    KeyboardAnswers::Scrub(answers);
    rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  }
  return rc == SSH_AUTH_SUCCESS;
}

// The "password" method: the profile's password once, then the user's, as
// keyboard-interactive asks (kept in memory for the window's other
// sessions), until the server accepts one, ends the connection or stops
// offering the method.
bool SftpSessionRunner::PasswordQuestion(const SftpJob& job, bool& cancelled) {
  auto offered = [&] {
    return ssh_is_connected(session_) && (ssh_userauth_list(session_, nullptr) & SSH_AUTH_METHOD_PASSWORD);
  };
  if (!job.Password.isEmpty()) {
    Display(QStringLiteral("> AUTH password ******"));
    QByteArray secret = Utf8(job.Password);
    const int rc = ssh_userauth_password(session_, nullptr, secret.constData());
    secret.fill(0);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) return false;
  }
  if (!job.CanAsk) return false;
  KeyboardRound round;
  round.Name = QStringLiteral("SSH password");
  round.Instruction = QStringLiteral("%1@%2").arg(job.User, job.Host);
  round.Prompts << KeyboardPrompt{QStringLiteral("Password:"), false};
  // The round's place among the kept answers: the first, as a password
  // log-in has no other.
  constexpr int kIndex = 0;
  quint64 refused = 0;
  while (offered() && !sh_.Cancelled()) {
    const quint64 id = sh_.id;
    KeyboardReply reply;
    if (!AskLater<KeyboardReply>(
            [id, refused, round](TSftpClient* e, std::function<void(KeyboardReply)> answer) {
              e->AnswerRound(id, kIndex, refused, round, [answer](const KeyboardReply& r) { answer(r); });
            },
            reply) ||
        !reply.Ok) {
      cancelled = !sh_.Cancelled();
      return false;
    }
    Display(QStringLiteral("> AUTH password ******%1")
                .arg(reply.Replayed ? QStringLiteral(" (as answered before)") : QString()));
    QByteArray secret = Utf8(reply.Answers.value(0));
    KeyboardAnswers::Scrub(reply.Answers);
    const int rc = ssh_userauth_password(session_, nullptr, secret.constData());
    secret.fill(0);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) return false;
    Display(QStringLiteral("! The password was not accepted"));
    refused = qMax(refused, reply.Generation);
  }
  return false;
}

bool SftpSessionRunner::Authenticate(const SftpJob& job, SftpOutcome& out) {
  Display(QStringLiteral("> USER ") + job.User);
  int rc = ssh_userauth_none(session_, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) return FailCall(out, QStringLiteral("log-in"));
  QStringList tried;
  auto methods = [&] { return ssh_userauth_list(session_, nullptr); };
  auto done = [&](const QString& how) {
    Display(QStringLiteral("< 230 Logged in (%1)").arg(how));
    return true;
  };
  if (methods() & SSH_AUTH_METHOD_PUBLICKEY) {
    tried << QStringLiteral("public key");
    if (job.UseAgent && !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
      Display(QStringLiteral("> AUTH publickey (ssh-agent)"));
      if (ssh_userauth_agent(session_, nullptr) == SSH_AUTH_SUCCESS) return done(QStringLiteral("ssh-agent key"));
    }
    QStringList files;
    if (!job.KeyFile.isEmpty()) files << job.KeyFile;
    const QString folder = job.IdentityFolder.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : job.IdentityFolder;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) files << folder + u'/' + QLatin1String(name);
    for (const QString& path : files) {
      if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
      if (!QFileInfo(path).isFile()) continue;
      Display(QStringLiteral("> AUTH publickey ") + path);
      if (TryKeyFile(job, path, path != job.KeyFile)) return done(QStringLiteral("key ") + path);
      if (!ssh_is_connected(session_)) return FailCall(out, QStringLiteral("log-in"));
    }
  }
  bool passwordUsed = false;
  if (methods() & SSH_AUTH_METHOD_INTERACTIVE) {
    tried << QStringLiteral("keyboard-interactive");
    Display(QStringLiteral("> AUTH keyboard-interactive"));
    quint64 replayed = 0;
    bool cancelled = false;
    bool ok = KeyboardInteractive(job, 0, passwordUsed, replayed, cancelled);
    // Refused answers (a typing error, a one-time code used up, a changed
    // password) are asked again, as often as the server lets the user try:
    // it ends the connection, or stops offering the method, when it has had
    // enough.
    while (!ok && !cancelled && !sh_.Cancelled() && ssh_is_connected(session_) &&
           (methods() & SSH_AUTH_METHOD_INTERACTIVE)) {
      Display(QStringLiteral("! The answers were not accepted: asking again"));
      Display(QStringLiteral("> AUTH keyboard-interactive"));
      const quint64 refused = replayed;
      ok = KeyboardInteractive(job, refused, passwordUsed, replayed, cancelled);
      // A try that asked nothing would only be tried again in a loop.
      if (!ok && replayed == refused) break;
    }
    if (ok) return done(QStringLiteral("keyboard-interactive"));
    if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
    if (cancelled) return Fail(out, 530, QStringLiteral("530 Log-in cancelled"));
    if (!ssh_is_connected(session_)) return FailCall(out, QStringLiteral("log-in"));
  }
  if (methods() & SSH_AUTH_METHOD_PASSWORD) {
    tried << QStringLiteral("password");
    bool cancelled = false;
    if (PasswordQuestion(job, cancelled)) return done(QStringLiteral("password"));
    if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
    if (cancelled) return Fail(out, 530, QStringLiteral("530 Log-in cancelled"));
    // A server that has had enough tries ends the connection: still a
    // refused log-in, said as one.
  }
  if (tried.isEmpty()) tried << QStringLiteral("none the server offers");
  return Fail(out, 530, QStringLiteral("530 Login incorrect: the server accepted no key or password of %1 (tried: %2)")
                            .arg(job.User, tried.join(QStringLiteral(", "))));
}

bool SftpSessionRunner::ChangeFolder(const QString& target, SftpOutcome& out) {
  char* real = sftp_canonicalize_path(sftp_, Utf8(target).constData());
  if (!real) return FailCall(out, target);
  const QString path = QString::fromUtf8(real);
  ssh_string_free_char(real);
  sftp_attributes a = sftp_stat(sftp_, Utf8(path).constData());
  if (!a) return FailCall(out, path);
  const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
  sftp_attributes_free(a);
  if (!folder) return Fail(out, 550, QStringLiteral("550 %1: Not a folder").arg(path));
  cwd_ = path;
  out.ReplyPath = path;
  out.Reply = QStringLiteral("250 \"%1\" is the current folder").arg(path);
  Display(QStringLiteral("< ") + out.Reply);
  return true;
}

bool SftpSessionRunner::List(const SftpJob& job, bool namesOnly, SftpOutcome& out) {
  const QString path = Resolve(job.HostFileName);
  Display((namesOnly ? QStringLiteral("> NLST ") : QStringLiteral("> LIST ")) + path);
  QFile file(job.LocalFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Fail(out, 550, QStringLiteral("Unable to open local file ") + job.LocalFileName);
  const QDateTime now = QDateTime::currentDateTime();
  int entries = 0;
  int broken = 0;
  auto writeEntry = [&](const sftp_attributes a, const QString& parent) {
    const QByteArray name(a->name ? a->name : "");
    // A name with a line break would end its line early and give the rest
    // as a line of its own: such a name is left out, and counted.
    if (name.contains('\n') || name.contains('\r')) {
      ++broken;
      return;
    }
    if (name != "." && name != "..") ++entries;
    QByteArray line;
    if (namesOnly) {
      line = name;
    } else {
      // The directory gives what lstat would: a link as a link. What it
      // leads to decides how it is shown: a link to a file or a folder as
      // that file or folder (the target's size, what a download gets), one
      // that leads nowhere as a link.
      const QByteArray full = Utf8(parent.endsWith(u'/') ? parent : parent + u'/') + name;
      sftp_attributes target = a->type == SSH_FILEXFER_TYPE_SYMLINK ? sftp_stat(sftp_, full.constData()) : nullptr;
      if (target && target->type != SSH_FILEXFER_TYPE_REGULAR && target->type != SSH_FILEXFER_TYPE_DIRECTORY) {
        sftp_attributes_free(target);
        target = nullptr;
      }
      const sftp_attributes shown = target ? target : a;
      line = ModeText(shown) + ' ' + QByteArray::number(1).rightJustified(4, ' ') + ' ' +
             QByteArray::number(shown->uid).leftJustified(8, ' ') + ' ' +
             QByteArray::number(shown->gid).leftJustified(8, ' ') + ' ' +
             QByteArray::number(quint64(shown->size)).rightJustified(12, ' ') + ' ' + DateText(shown->mtime, now) +
             ' ' + name;
      if (!target && a->type == SSH_FILEXFER_TYPE_SYMLINK) {
        if (char* to = sftp_readlink(sftp_, full.constData())) {
          line += " -> " + QByteArray(to);
          ssh_string_free_char(to);
        }
      }
      if (target) sftp_attributes_free(target);
    }
    file.write(line + "\r\n");
  };
  sftp_dir dir = sftp_opendir(sftp_, Utf8(path).constData());
  if (!dir) {
    // A LIST of a file lists that file.
    sftp_attributes a = sftp_lstat(sftp_, Utf8(path).constData());
    if (!a || a->type == SSH_FILEXFER_TYPE_DIRECTORY) {
      if (a) sftp_attributes_free(a);
      file.close();
      return FailCall(out, path);
    }
    const QString base = path.section(u'/', -1);
    ssh_string_free_char(a->name);
    a->name = strdup(Utf8(base).constData());
    writeEntry(a, path.section(u'/', 0, -2));
    sftp_attributes_free(a);
  } else {
    while (sftp_attributes a = sftp_readdir(sftp_, dir)) {
      writeEntry(a, path);
      sftp_attributes_free(a);
    }
    const bool complete = sftp_dir_eof(dir);
    sftp_closedir(dir);
    if (!complete) {
      file.close();
      return FailCall(out, path);
    }
  }
  file.close();
  if (broken > 0)
    Display(broken == 1 ? QStringLiteral("! A name with a line break is left out of the listing")
                        : QStringLiteral("! %1 names with a line break are left out of the listing").arg(broken));
  out.Reply = QStringLiteral("226 %1 entries").arg(entries);
  Display(QStringLiteral("< %1 entries").arg(entries));
  return true;
}

bool SftpSessionRunner::Download(const SftpJob& job, SftpOutcome& out) {
  const QString path = Resolve(job.HostFileName);
  qint64 offset = qMax<qint64>(0, job.RestartOffset);
  Display(offset > 0 ? QStringLiteral("> GET %1 from byte %2").arg(path).arg(offset) : QStringLiteral("> GET ") + path);
  const QByteArray local = QFile::encodeName(job.LocalFileName);
  const int fd = offset > 0 ? ::open(local.constData(), O_RDWR | O_CLOEXEC)
                            : ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || (offset > 0 && ::lseek(fd, offset, SEEK_SET) != offset)) {
    if (fd >= 0) ::close(fd);
    return Fail(out, 550, QStringLiteral("Unable to open local file ") + job.LocalFileName);
  }
  sftp_file remote = sftp_open(sftp_, Utf8(path).constData(), O_RDONLY, 0);
  if (!remote) {
    ::close(fd);
    return FailCall(out, path);
  }
  const qint64 sizeBefore = offset > 0 ? RemoteSize(remote) : -1;
  const bool ascii = !job.Binary && crlfNewline_;
  if (offset > 0) {
    // A resume continues the same file: the server's bytes just before the
    // offset must be those the part ends with. In ASCII the offsets of the
    // two sides do not match, and nothing can be compared.
    QString why;
    if (sizeBefore >= 0 && sizeBefore < offset)
      why = QStringLiteral("the server's file has %1 bytes, fewer than the %2 here").arg(sizeBefore).arg(offset);
    else if (!ascii)
      why = CompareOverlap(remote, fd, offset);
    if (!why.isEmpty()) {
      Display(QStringLiteral("! Not resumed: %1; downloading from byte 0").arg(why));
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        sftp_close(remote);
        return Fail(out, 550, QStringLiteral("550 Unable to write the local file ") + job.LocalFileName);
      }
      offset = 0;
      Restarted();
    }
  }
  LineEndDecoder decoder;
  std::vector<char> buffer(kReadBlock + 1);
  std::vector<char> converted(ascii ? kReadBlock + 2 : 0);
  struct Request {
    uint32_t id;
    qint64 offset;
    int length;
  };
  std::deque<Request> inFlight;
  // Ranges a short answer left out, asked for again before anything new.
  std::deque<std::pair<qint64, int>> missing;
  // Answers that came before the bytes in front of them: written once those
  // are. At most what is in flight.
  std::map<qint64, QByteArray> early;
  int block = kReadBlock;
  int reads = kReadsInFlight;
  qint64 next = offset;       // the first byte not asked for yet
  qint64 written = offset;    // the next byte to write
  qint64 end = std::numeric_limits<qint64>::max();  // where the server said the file ends
  // A short answer is the server's most at once when data follows it, and
  // the file's end when none does.
  qint64 shortEnd = -1;
  int shortLength = 0;
  bool failed = false;
  bool writeFailed = false;
  bool stopped = false;
  auto issue = [&] {
    while (!failed && !stopped && !writeFailed && int(inFlight.size()) < reads) {
      qint64 at = 0;
      int length = 0;
      if (!missing.empty()) {
        std::tie(at, length) = missing.front();
        missing.pop_front();
        if (at >= end) continue;
      } else if (next < end) {
        at = next;
        length = block;
        next += block;
      } else {
        break;
      }
      sftp_seek64(remote, quint64(at));
      const int id = sftp_async_read_begin(remote, uint32_t(length));
      if (id < 0) {
        failed = true;
        return;
      }
      inFlight.push_back({uint32_t(id), at, length});
    }
  };
  auto write = [&](const char* data, qint64 n) {
    qint64 size = n;
    if (ascii) {
      size = decoder.Decode(data, n, converted.data());
      data = converted.data();
    }
    if (size > 0 && ::write(fd, data, size_t(size)) != size) writeFailed = true;
    out.Bytes += n;
    out.LocalBytes += size;
    written += n;
  };
  issue();
  while (!inFlight.empty()) {
    const Request r = inFlight.front();
    inFlight.pop_front();
    // An end of file seen for one request says nothing of the others.
    sftp_seek64(remote, quint64(r.offset));
    const int n = sftp_async_read(remote, buffer.data(), uint32_t(r.length), r.id);
    if (failed || stopped || writeFailed) {
      if (n < 0) failed = true;
      continue;  // the answers to requests already sent are read and dropped
    }
    if (n < 0) {
      failed = true;
      continue;
    }
    if (n == 0) {
      end = qMin(end, r.offset);
      continue;
    }
    if (shortEnd >= 0 && r.offset >= shortEnd) {
      // Later reads ask for no more than the server answers.
      block = shortLength;
      reads = std::clamp(kBytesInFlight / block, kReadsInFlight, kMostReadsInFlight);
      Display(QStringLiteral("! The server answers reads of at most %1 bytes").arg(block));
      shortEnd = -1;
    }
    if (n < r.length) {
      // The rest of the range is asked for again; the answers on their way
      // are kept.
      missing.emplace_back(r.offset + n, r.length - n);
      if (n < block) {
        shortEnd = r.offset + n;
        shortLength = n;
      }
    }
    if (r.offset == written) {
      write(buffer.data(), n);
      for (auto it = early.begin(); it != early.end() && it->first == written && !writeFailed; it = early.erase(it))
        write(it->second.constData(), it->second.size());
    } else if (r.offset > written) {
      early.emplace(r.offset, QByteArray(buffer.data(), n));
    }
    Progress(out.Bytes);
    if (sh_.stopTransfer || sh_.Cancelled()) stopped = true;
    issue();
  }
  if (ascii && decoder.HoldsCr() && !writeFailed) {
    char cr = 0;
    const qint64 k = decoder.Finish(&cr);
    if (::write(fd, &cr, size_t(k)) == k) out.LocalBytes += k;
  }
  // The size the server gives once the bytes are in: the proof that they
  // are all there.
  const qint64 sizeAfter = failed || stopped || writeFailed ? -1 : RemoteSize(remote);
  ::close(fd);
  sftp_close(remote);
  if (stopped) {
    out.Aborted = true;
    return Fail(out, 426, QStringLiteral("426 Operation aborted."));
  }
  if (failed) return FailCall(out, path);
  if (writeFailed) return Fail(out, 550, QStringLiteral("550 Unable to write the local file ") + job.LocalFileName);
  if (!early.empty() || (sizeAfter >= 0 && written != sizeAfter))
    return Fail(out, 451, QStringLiteral("451 %1: the server sent %2 bytes of %3")
                              .arg(path, Count(written), Count(sizeAfter >= 0 ? sizeAfter : sizeBefore)));
  out.Reply = QStringLiteral("226 %1 bytes received").arg(out.Bytes);
  Display(QStringLiteral("< ") + out.Reply);
  return true;
}

QString SftpSessionRunner::CheckResume(const QString& path, int fd, qint64 from) {
  sftp_file remote = sftp_open(sftp_, Utf8(path).constData(), O_RDONLY, 0);
  if (!remote) return QStringLiteral("the server's copy could not be opened");
  const qint64 size = RemoteSize(remote);
  QString why;
  if (size >= 0 && size != from)
    why = QStringLiteral("the server's copy has %1 bytes, not %2").arg(size).arg(from);
  else
    why = CompareOverlap(remote, fd, from);
  sftp_close(remote);
  return why;
}

bool SftpSessionRunner::Upload(const SftpJob& job, bool append, SftpOutcome& out) {
  using Place = SftpWriteChannel::Place;
  const QString path = Resolve(job.HostFileName);
  qint64 from = append ? qMax<qint64>(0, job.AppendFrom) : 0;
  Display((append ? QStringLiteral("> APPEND ") : QStringLiteral("> PUT ")) + path +
          (from > 0 ? QStringLiteral(" from byte %1").arg(from) : QString()));
  const int fd = ::open(QFile::encodeName(job.LocalFileName).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(out, 426, QStringLiteral("426 Unable to open local file ") + job.LocalFileName);
  // A resume continues the server's copy only where that copy is this
  // file's beginning: as long as the offset, and ending with the same
  // bytes. In ASCII with a CR LF server the offsets differ: the copy's end is taken.
  Place place = append ? Place::End : Place::Replace;
  if (from > 0 && (job.Binary || !crlfNewline_)) {
    const QString why = CheckResume(path, fd, from);
    if (why.isEmpty()) {
      place = Place::At;
    } else {
      Display(QStringLiteral("! Not resumed: %1; sending the whole file").arg(why));
      from = 0;
      place = Place::Replace;
      Restarted();
    }
  }
  if (from > 0 && ::lseek(fd, from, SEEK_SET) != from) {
    ::close(fd);
    return Fail(out, 426, QStringLiteral("426 Unable to open local file ") + job.LocalFileName);
  }
  if (!writerRefused_) {
    if (!writer_)
      writer_ = std::make_unique<SftpWriteChannel>(session_, job.TimeoutSeconds,
                                                   [this] { return sh_.stopTransfer || sh_.Cancelled(); });
    if (writer_->Ready()) {
      const bool ok = UploadPipelined(job, place, from, path, fd, out);
      ::close(fd);
      return ok;
    }
    if (writer_->failure() != SftpWriteChannel::Failure::Protocol || sh_.Cancelled() || SftpSessionGone(session_)) {
      ::close(fd);
      return FailWrite(path, out);
    }
    // A server that allows one channel per session, or none more for
    // SFTP, still takes files: one block at a time, on the session's own.
    writerRefused_ = true;
    Display(QStringLiteral("! Uploads wait for each block: ") + writer_->error());
    writer_.reset();
  }
  const bool ok = UploadBlockwise(job, place, from, path, fd, out);
  ::close(fd);
  return ok;
}

bool SftpSessionRunner::ProveUpload(const QString& path, qint64 expected, SftpOutcome& out) {
  qint64 size = -1;
  if (sftp_attributes a = sftp_stat(sftp_, Utf8(path).constData())) {
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) size = qint64(a->size);
    sftp_attributes_free(a);
  } else if (sh_.Cancelled() || SftpSessionGone(session_)) {
    return FailCall(out, path);
  }
  // A server that lets files in but gives no size back (a drop box) has
  // its last word in the replies to the writes.
  if (size < 0) Display(QStringLiteral("! The server gives no size for %1: the size is not proven").arg(path));
  if (size >= 0 && size != expected)
    return Fail(out, 451, QStringLiteral("451 %1: the server holds %2 bytes of %3")
                              .arg(path, Count(size), Count(expected)));
  out.Reply = QStringLiteral("226 %1 bytes sent").arg(out.Bytes);
  Display(QStringLiteral("< ") + out.Reply);
  return true;
}

bool SftpSessionRunner::UploadPipelined(const SftpJob& job, SftpWriteChannel::Place place, qint64 from,
                                        const QString& path, int fd, SftpOutcome& out) {
  using F = SftpWriteChannel::Failure;
  using Place = SftpWriteChannel::Place;
  SftpWriteChannel& w = *writer_;
  quint64 size = 0;
  bool readFailed = false;
  bool stopped = false;
  bool opened = w.OpenFile(Utf8(path), place, quint64(from), &size);
  if (opened && place == Place::At && size != quint64(from)) {
    // The copy changed since it was looked at: nothing is written in the
    // wrong place.
    Display(QStringLiteral("! Not resumed: the server's copy has %1 bytes now, not %2; sending the whole file")
                .arg(size)
                .arg(from));
    Restarted();
    place = Place::Replace;
    from = 0;
    opened = w.Finish() && ::lseek(fd, 0, SEEK_SET) == 0 && w.OpenFile(Utf8(path), place, 0, &size);
  }
  // Where the first byte goes, for the size the file must have at the end.
  const qint64 start = place == Place::Replace ? 0 : place == Place::At ? from : qint64(size);
  if (opened) {
    if (place == Place::End && size > 0)
      Display(QStringLiteral("< The server's copy has %1 bytes: adding from there").arg(size));
    const bool ascii = !job.Binary && crlfNewline_;
    LineEndEncoder encoder;
    // ASCII: a block read is at most doubled by CR LF line ends.
    std::vector<char> plain(ascii ? size_t(w.BlockSize() / 2) : 0);
    for (;;) {
      if (sh_.stopTransfer || sh_.Cancelled()) {
        stopped = true;
        break;
      }
      const ssize_t n = ascii ? ::read(fd, plain.data(), plain.size()) : ::read(fd, w.Block(), size_t(w.BlockSize()));
      if (n < 0) {
        readFailed = true;
        break;
      }
      if (n == 0) break;
      const qint64 length = ascii ? encoder.Encode(plain.data(), n, w.Block()) : n;
      if (!w.Send(int(length))) break;
      out.Bytes += length;
      out.LocalBytes += n;
      Progress(out.Bytes);
    }
  }
  if (stopped || w.failure() == F::Stopped) {
    // The replies still owed are not waited for: closing the channel
    // closes the file on the server, with what it has.
    w.Abandon();
    out.Aborted = true;
    return Fail(out, 426, QStringLiteral("426 Operation aborted."));
  }
  if (readFailed) {
    w.Abandon();
    return Fail(out, 426, QStringLiteral("426 Unable to read local file ") + job.LocalFileName);
  }
  if (opened && w.Finish()) return ProveUpload(path, start + out.Bytes, out);
  return FailWrite(path, out);
}

bool SftpSessionRunner::FailWrite(const QString& path, SftpOutcome& out) {
  using F = SftpWriteChannel::Failure;
  const SftpWriteChannel& w = *writer_;
  if (sh_.Cancelled()) return Fail(out, 426, QStringLiteral("426 Operation aborted."));
  switch (w.failure()) {
    case F::Stopped:
      out.Aborted = true;
      return Fail(out, 426, QStringLiteral("426 Operation aborted."));
    case F::Server:
      // The server's own words where it sent any.
      return Fail(out, 550, QStringLiteral("550 %1: %2").arg(path, w.error().isEmpty() ? SftpErrorText(int(w.statusCode())) : w.error()));
    case F::Protocol:
      return Fail(out, 550, QStringLiteral("550 %1: the server's reply broke the SFTP protocol: %2").arg(path, w.error()));
    case F::TimedOut:
      // A server that does not answer leaves the session in no known state.
      out.Lost = true;
      return Fail(out, 426, QStringLiteral("426 Timed out: ") + w.error());
    default: {
      // Only the uploads' channel went: the session and its own channel
      // are still there.
      if (!SftpSessionGone(session_))
        return Fail(out, 550, QStringLiteral("550 %1: %2").arg(path, w.error()));
      out.Lost = true;
      const QString why = QString::fromUtf8(ssh_get_error(session_));
      return Fail(out, 426, QStringLiteral("426 Connection lost: ") + (why.isEmpty() ? w.error() : why));
    }
  }
}

bool SftpSessionRunner::UploadBlockwise(const SftpJob& job, SftpWriteChannel::Place place, qint64 from,
                                        const QString& path, int fd, SftpOutcome& out) {
  using Place = SftpWriteChannel::Place;
  // The server's own default mode: 0666 less its umask, as for any new file.
  auto open = [&] {
    return sftp_open(sftp_, Utf8(path).constData(),
                     O_WRONLY | O_CREAT | (place == Place::Replace ? O_TRUNC : place == Place::End ? O_APPEND : 0),
                     0666);
  };
  sftp_file remote = open();
  if (!remote) return FailCall(out, path);
  qint64 start = 0;
  if (place != Place::Replace) {
    const qint64 size = RemoteSize(remote);
    if (place == Place::At && size != from) {
      Display(QStringLiteral("! Not resumed: the server's copy has %1 bytes now, not %2; sending the whole file")
                  .arg(size)
                  .arg(from));
      Restarted();
      sftp_close(remote);
      place = Place::Replace;
      from = 0;
      remote = ::lseek(fd, 0, SEEK_SET) == 0 ? open() : nullptr;
      if (!remote) return FailCall(out, path);
    } else {
      start = place == Place::At ? from : qMax<qint64>(0, size);
      sftp_seek64(remote, quint64(start));
    }
  }
  const bool ascii = !job.Binary && crlfNewline_;
  LineEndEncoder encoder;
  std::vector<char> buffer(kWriteBlock / 2);
  std::vector<char> converted(ascii ? kWriteBlock : 0);
  bool failed = false;
  bool stopped = false;
  bool readFailed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      readFailed = true;
      break;
    }
    if (n == 0) break;
    const char* data = buffer.data();
    qint64 size = n;
    if (ascii) {
      size = encoder.Encode(buffer.data(), n, converted.data());
      data = converted.data();
    }
    if (sftp_write(remote, data, size_t(size)) != size) {
      failed = true;
      break;
    }
    out.Bytes += size;
    out.LocalBytes += n;
    Progress(out.Bytes);
    if (sh_.stopTransfer || sh_.Cancelled()) {
      stopped = true;
      break;
    }
  }
  const bool closed = sftp_close(remote) == SSH_OK;
  if (stopped) {
    out.Aborted = true;
    return Fail(out, 426, QStringLiteral("426 Operation aborted."));
  }
  if (readFailed) return Fail(out, 426, QStringLiteral("426 Unable to read local file ") + job.LocalFileName);
  if (failed || !closed) return FailCall(out, path);
  return ProveUpload(path, start + out.Bytes, out);
}

void SftpSessionRunner::Close() {
  writer_.reset();
  writerRefused_ = false;
  if (sftp_) sftp_free(sftp_);
  sftp_ = nullptr;
  if (session_) {
    {
      std::lock_guard lock(sh_.mutex);
      sh_.fd = -1;  // libssh closes it; nobody may shut down its number now
    }
    if (ssh_is_connected(session_)) ssh_disconnect(session_);
    ssh_free(session_);
    // libssh leaves a socket it was handed open: each session that ended
    // kept its connection (CLOSE_WAIT once the server closed its side).
    // Closed here, where the number still names that same socket.
    struct stat st{};
    if (socket_ >= 0 && socketInode_ != 0 && ::fstat(socket_, &st) == 0 && st.st_ino == socketInode_ &&
        S_ISSOCK(st.st_mode))
      ::close(socket_);
  }
  socket_ = -1;
  socketInode_ = 0;
  session_ = nullptr;
  up_ = false;
}

SftpOutcome SftpSessionRunner::Run(const SftpJob& job) {
  SftpOutcome out;
  if (!job.Cwd.isEmpty()) cwd_ = job.Cwd;
  renameFrom_ = job.RenameFrom;
  sh_.stopTransfer = false;
  bool ok = true;
  for (const Step step : job.Steps) {
    if (sh_.Cancelled()) {
      ok = Fail(out, 426, QStringLiteral("426 Operation aborted."));
      break;
    }
    if (step != Step::Open && step != Step::Quit && step != Step::Type && step != Step::Port && step != Step::Rest &&
        !up_) {
      // Connected but not logged in, as after a refused password.
      if (session_ && ssh_is_connected(session_)) {
        ok = Fail(out, 530, QStringLiteral("530 Not logged in"));
      } else {
        out.Lost = true;
        ok = Fail(out, 426, QStringLiteral("426 Connection closed by the server"));
      }
      break;
    }
    switch (step) {
      case Step::Open:
        ok = Open(job, out);
        // A refused log-in keeps the connection, as an FTP server's 530
        // does; any other failure to open ends it.
        if (!ok && out.Code != 530) out.Lost = true;
        break;
      case Step::Cwd:
        if (job.HostDirName.isEmpty()) break;
        Display(QStringLiteral("> CWD ") + job.HostDirName);
        ok = ChangeFolder(Resolve(job.HostDirName), out);
        break;
      case Step::CDup:
        Display(QStringLiteral("> CDUP"));
        ok = ChangeFolder(Resolve(QStringLiteral("..")), out);
        break;
      case Step::Pwd: {
        // A round trip, so that a keep-alive finds a session that has gone.
        char* real = sftp_canonicalize_path(sftp_, Utf8(cwd_).constData());
        if (!real) {
          ok = FailCall(out, cwd_);
          break;
        }
        ssh_string_free_char(real);
        out.ReplyPath = cwd_;
        out.Reply = QStringLiteral("257 \"%1\"").arg(cwd_);
        break;
      }
      case Step::Type:
        out.Reply = job.Binary ? QStringLiteral("200 Type set to I")
                               : QStringLiteral("200 Type set to A (line ends converted here)");
        break;
      case Step::Port: out.Reply = QStringLiteral("200 SFTP needs no data connection"); break;
      case Step::Rest: break;
      case Step::Syst: out.Reply = QStringLiteral("215 UNIX Type: L8 (SFTP)"); break;
      case Step::Dir: ok = List(job, false, out); break;
      case Step::Ls: ok = List(job, true, out); break;
      case Step::Get: ok = Download(job, out); break;
      case Step::Put: ok = Upload(job, false, out); break;
      case Step::Append: ok = Upload(job, true, out); break;
      case Step::Size: {
        const QString path = Resolve(job.HostFileName);
        Display(QStringLiteral("> SIZE ") + path);
        sftp_attributes a = sftp_stat(sftp_, Utf8(path).constData());
        if (!a) {
          ok = FailCall(out, path);
          break;
        }
        out.Size = qint64(a->size);
        sftp_attributes_free(a);
        out.Reply = QStringLiteral("213 %1").arg(out.Size);
        Display(QStringLiteral("< ") + out.Reply);
        break;
      }
      case Step::Mkd: {
        const QString path = Resolve(job.HostFileName);
        Display(QStringLiteral("> MKDIR ") + path);
        if (sftp_mkdir(sftp_, Utf8(path).constData(), 0777) != SSH_OK) {
          ok = FailCall(out, path);
          break;
        }
        out.ReplyPath = path;
        out.Reply = QStringLiteral("257 \"%1\" created").arg(path);
        Display(QStringLiteral("< ") + out.Reply);
        break;
      }
      case Step::Rmd: {
        const QString path = Resolve(job.HostFileName);
        Display(QStringLiteral("> RMDIR ") + path);
        if (sftp_rmdir(sftp_, Utf8(path).constData()) != SSH_OK) {
          ok = FailCall(out, path);
          break;
        }
        out.Reply = QStringLiteral("250 Folder removed");
        Display(QStringLiteral("< ") + out.Reply);
        break;
      }
      case Step::Dele: {
        const QString path = Resolve(job.HostFileName);
        Display(QStringLiteral("> DELETE ") + path);
        if (sftp_unlink(sftp_, Utf8(path).constData()) != SSH_OK) {
          ok = FailCall(out, path);
          break;
        }
        out.Reply = QStringLiteral("250 File deleted");
        Display(QStringLiteral("< ") + out.Reply);
        break;
      }
      case Step::RenFrom: {
        const QString path = Resolve(job.HostFileName);
        sftp_attributes a = sftp_lstat(sftp_, Utf8(path).constData());
        if (!a) {
          Display(QStringLiteral("> RENAME ") + path);
          ok = FailCall(out, path);
          break;
        }
        sftp_attributes_free(a);
        renameFrom_ = path;
        out.Reply = QStringLiteral("350 Ready for the new name");
        break;
      }
      case Step::RenTo: {
        const QString to = Resolve(job.LocalFileName);
        Display(QStringLiteral("> RENAME %1 TO %2").arg(renameFrom_, to));
        if (renameFrom_.isEmpty()) {
          ok = Fail(out, 503, QStringLiteral("503 Which file? The old name comes first"));
          break;
        }
        if (sftp_rename(sftp_, Utf8(renameFrom_).constData(), Utf8(to).constData()) != SSH_OK) {
          ok = FailCall(out, renameFrom_);
          break;
        }
        renameFrom_.clear();
        out.Reply = QStringLiteral("250 Renamed");
        Display(QStringLiteral("< ") + out.Reply);
        break;
      }
      case Step::Quote:
        Display(QStringLiteral("> ") + job.LocalFileName);
        ok = Fail(out, 502, QStringLiteral("502 Commands to the server are not available over SFTP"));
        break;
      case Step::Quit:
        Display(QStringLiteral("> QUIT"));
        Close();
        out.Closed = true;
        out.Reply = QStringLiteral("221 Goodbye");
        Display(QStringLiteral("< 221 Goodbye"));
        break;
    }
    if (!ok) break;
  }
  if (out.Lost) Close();
  out.Cwd = cwd_;
  out.RenameFrom = renameFrom_;
  return out;
}

// ---- the thread ----------------------------------------------------------------

namespace {
std::atomic<int> threadsRunning{0};
}

SftpWorker::SftpWorker(TSftpClient* engine, quint64 id) : id_(id), shared_(std::make_shared<Shared>()) {
  shared_->engine = engine;
  shared_->id = id;
  ++threadsRunning;
  thread_ = std::thread(&SftpWorker::Main, shared_);
}

SftpWorker::~SftpWorker() {
  Cancel();
  if (!thread_.joinable()) return;
  if (Finished())
    thread_.join();
  else
    thread_.detach();
}

int SftpWorker::ThreadsRunning() { return threadsRunning; }

void SftpWorker::Submit(SftpJob job) {
  std::lock_guard lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  shared_->wake.notify_all();
}

void SftpWorker::CancelTransfer() { shared_->stopTransfer = true; }

void SftpWorker::Cancel() {
  std::lock_guard lock(shared_->mutex);
  shared_->cancelled = true;
  shared_->engine = nullptr;
  if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RDWR);
  shared_->wake.notify_all();
}

bool SftpWorker::Finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

void SftpWorker::Main(std::shared_ptr<Shared> shared) {
  Shared& sh = *shared;
  {
    SftpSessionRunner runner(shared);
    for (;;) {
      SftpJob job;
      bool hungUp = false;
      {
        std::unique_lock lock(sh.mutex);
        // Between requests the connection is watched: one the server
        // closed is closed here at once (not left in CLOSE_WAIT until the
        // next request finds it gone).
        while (!sh.cancelled && sh.jobs.empty() && !hungUp)
          if (!sh.wake.wait_for(lock, std::chrono::milliseconds(250), [&] { return sh.cancelled || !sh.jobs.empty(); }))
            hungUp = runner.PeerClosed();
        if (sh.cancelled) break;
        if (!hungUp) {
          job = std::move(sh.jobs.front());
          sh.jobs.pop_front();
        }
      }
      if (hungUp) {
        const quint64 id = sh.id;
        sh.Post([id](TSftpClient* e) { e->WorkerHungUp(id); });
        break;
      }
      const SftpOutcome outcome = runner.Run(job);
      const quint64 id = sh.id;
      sh.Post([id, outcome](TSftpClient* e) { e->WorkerDone(id, outcome); });
      if (outcome.Closed || outcome.Lost) break;
    }
  }
  {
    std::lock_guard lock(sh.mutex);
    sh.finished = true;
  }
  --threadsRunning;
}

}  // namespace vantrel
