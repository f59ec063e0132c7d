#include "support/ssh_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

#include "support/ftp_servers.h"

namespace vantrel::testing {

namespace {

bool run(const QString& program, const QStringList& args, const QByteArray& input = {}, QByteArray* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  p.write(input);
  p.closeWriteChannel();
  const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output) *output = p.readAll();
  return ok;
}

// The same lock and account names as the FTP fixture's accounts, so that
// either fixture removes the other's leftovers of crashed tests.
class AccountLock {
 public:
  AccountLock() {
    const char* path = QDir(QStringLiteral("/run/lock")).exists() ? "/run/lock/vantrel-test-accounts.lock"
                                                                   : "/tmp/vantrel-test-accounts.lock";
    fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~AccountLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

std::atomic<int> accountsMade{0};

void removeAccount(const QString& name) {
  const QByteArray n = name.toLocal8Bit();
  for (int attempt = 0; attempt < 20; ++attempt) {
    const passwd* pw = ::getpwnam(n.constData());
    if (!pw) return;
    const uid_t uid = pw->pw_uid;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool ok = false;
      const qint64 pid = entry.toLongLong(&ok);
      if (!ok) continue;
      QFile status(QStringLiteral("/proc/%1/status").arg(pid));
      if (!status.open(QIODevice::ReadOnly)) continue;
      while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("Uid:")) {
          if (line.mid(4).simplified().split(' ').value(0).toLongLong() == qint64(uid)) ::kill(pid_t(pid), SIGKILL);
          break;
        }
      }
    }
    if (run(QStringLiteral("userdel"), {name})) return;
    QThread::msleep(100);
  }
}

bool waitListening(quint16 port, QProcess& process) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000 && process.state() == QProcess::Running) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (s.waitForConnected(500)) return true;
    QThread::msleep(50);
  }
  return false;
}

}  // namespace

SshServer::SshServer(const QString& root, const Options& options) : options_(options), root_(root) {
  if (::geteuid() != 0) {
    error_ = QStringLiteral("sshd needs root; skipped");
    return;
  }
  if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
    error_ = QStringLiteral("openssh-server is not installed");
    return;
  }
  // sshd's privilege separation folder, made at boot where the service runs.
  QDir().mkpath(QStringLiteral("/run/sshd"));
  ::chmod("/run/sshd", 0755);
  QFile random(QStringLiteral("/dev/urandom"));
  random.open(QIODevice::ReadOnly);
  password_ = QString::fromLatin1(random.read(12).toHex());
  const qint64 pid = ::getpid();
  user_ = QStringLiteral("%1%2-s%3").arg(QLatin1String(VsftpdServer::kAccountPrefix)).arg(pid).arg(accountsMade++);
  bool made = false;
  {
    AccountLock lock;
    made = run(QStringLiteral("useradd"),
               {"-M", "-d", root, "-s", "/bin/sh", "-c",
                VsftpdServer::accountComment(pid, VsftpdServer::processStartTicks(pid)), user_}) &&
           run(QStringLiteral("chpasswd"), {"-c", "SHA512"}, (user_ + u':' + password_).toUtf8() + '\n');
  }
  if (!made) {
    error_ = QStringLiteral("could not make the test account ") + user_;
    return;
  }
  // The account walks into its home and owns it.
  for (QDir dir(root); !dir.isRoot(); dir.cdUp()) {
    const QByteArray path = QFile::encodeName(dir.path());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) continue;
    const mode_t wanted = st.st_mode | S_IXOTH;
    if (wanted != st.st_mode) ::chmod(path.constData(), wanted & 07777);
  }
  run(QStringLiteral("chown"), {"-R", user_, root});
  keyFile_ = work_.filePath(QStringLiteral("user_key"));
  QByteArray out;
  if (!run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "vantrel-test", "-f", keyFile_}, {},
           &out) ||
      !run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f",
                                          work_.filePath(QStringLiteral("host_key"))}, {}, &out)) {
    error_ = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(out);
    return;
  }
  QFile::copy(keyFile_ + QStringLiteral(".pub"), work_.filePath(QStringLiteral("authorized_keys")));
  QFile::setPermissions(work_.filePath(QStringLiteral("authorized_keys")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  ::chmod(QFile::encodeName(work_.path()).constData(), 0755);
  start();
}

QString SshServer::hostPublicKeyFile() const { return work_.filePath(QStringLiteral("host_key.pub")); }

QString SshServer::knownHostsLine() const {
  QFile f(hostPublicKeyFile());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QStringList parts = QString::fromLatin1(f.readAll()).simplified().split(u' ');
  return QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(port_).arg(parts.value(0), parts.value(1));
}

bool SshServer::start() {
  const quint16 port = port_ ? port_ : freeLoopbackPort();
  const QString subsystem =
      options_.subsystem.isEmpty() ? QStringLiteral("/usr/lib/openssh/sftp-server") : options_.subsystem;
  const QString config = work_.filePath(QStringLiteral("sshd_config"));
  QFile file(config);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  auto yesNo = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
  file.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\nUsePAM yes\n"
                            "PermitRootLogin no\nAllowUsers %3\nAuthorizedKeysFile %4\nStrictModes no\n"
                            "PasswordAuthentication %5\nKbdInteractiveAuthentication %6\nPubkeyAuthentication %7\n"
                            "DisableForwarding yes\nPermitTTY no\nPrintMotd no\nMaxAuthTries 20\n"
                            "LoginGraceTime 60\nSubsystem sftp %8\n")
                 .arg(port)
                 .arg(work_.filePath(QStringLiteral("host_key")), user_,
                      work_.filePath(QStringLiteral("authorized_keys")), yesNo(options_.password),
                      yesNo(options_.keyboardInteractive), yesNo(options_.publicKey), subsystem)
                 .toUtf8());
  file.close();
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral("/usr/sbin/sshd"), {"-D", "-e", "-f", config});
  if (!process_.waitForStarted(10000) || !waitListening(port, process_)) {
    error_ = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(process_.readAll());
    stop();
    return false;
  }
  port_ = port;
  return true;
}

bool SshServer::replaceHostKey() {
  stop();
  const QString key = work_.filePath(QStringLiteral("host_key"));
  QFile::remove(key);
  QFile::remove(key + QStringLiteral(".pub"));
  if (!run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key})) return false;
  return start();
}

void SshServer::stop() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
}

void SshServer::kill() {
  // The listener and every session below it (privileged monitor, the
  // user's process, sftp-server) end at once, as in a crash.
  if (process_.state() == QProcess::NotRunning) return;
  QList<qint64> tree{process_.processId()};
  QHash<qint64, QList<qint64>> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.sliced(text.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() > 1) children[fields[1].toLongLong()] << pid;
  }
  for (qsizetype i = 0; i < tree.size(); ++i) tree += children.value(tree[i]);
  for (const qint64 pid : tree) ::kill(pid_t(pid), SIGKILL);
  process_.waitForFinished(10000);
}

SshServer::~SshServer() {
  stop();
  if (!user_.isEmpty()) {
    AccountLock lock;
    removeAccount(user_);
  }
}

SshAgent::SshAgent() {
  socket_ = work_.filePath(QStringLiteral("agent.sock"));
  QByteArray out;
  if (!run(QStringLiteral("ssh-agent"), {"-a", socket_, "-s"}, {}, &out)) return;
  const qsizetype at = out.indexOf("SSH_AGENT_PID=");
  if (at < 0) return;
  pid_ = out.mid(at + 14, out.indexOf(';', at) - at - 14).toLongLong();
}

SshAgent::~SshAgent() {
  if (pid_ > 0) ::kill(pid_t(pid_), SIGTERM);
}

bool SshAgent::add(const QString& keyFile) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket_);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("ssh-add"), {"-q", keyFile});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

}  // namespace vantrel::testing
