/*
 * Runs a real sshd and ssh-agent for tests. The SshServer constructor makes a system account, then
 * the keys in a temporary folder, and last calls start(), which writes the configuration and waits
 * for the port. A step that fails there leaves error_ set and port_ at 0, which callers see as not
 * running. The port is kept once it has worked, so a restart with a new host key comes back at the
 * same address. Destruction ends sshd first and then removes the account.
 */
#include "support/ssh_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>

#include "support/ftp_servers.h"

namespace vantrel::testing {

namespace {

// Tells apart the accounts of several servers in one test process, as the pid alone would not:
// process 4321 makes names ending in "4321-s0", then "4321-s1".
std::atomic<int> accountsMade{0};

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
  // 12 random bytes give 24 hex digits, none of which can be a colon or a line break and so upset
  // the "user:password" line that chpasswd reads.
  password_ = QString::fromLatin1(random.read(12).toHex());
  const qint64 pid = ::getpid();
  user_ = QStringLiteral("%1%2-s%3").arg(QLatin1String(VsftpdServer::kAccountPrefix)).arg(pid).arg(accountsMade++);
  bool made = false;
  {
    TestAccountLock lock;
    // -M makes no home folder, since root is there already. The password is set only if useradd
    // succeeded.
    made = RunTool(QStringLiteral("useradd"),
               {"-M", "-d", root, "-s", "/bin/sh", "-c",
                VsftpdServer::accountComment(pid, VsftpdServer::processStartTicks(pid)), user_}) &&
           RunTool(QStringLiteral("chpasswd"), {"-c", "SHA512"}, (user_ + u':' + password_).toUtf8() + '\n');
  }
  if (!made) {
    error_ = QStringLiteral("could not make the test account ") + user_;
    return;
  }
  // The account walks into its home and owns it.
  LetEveryoneWalkInto(root);
  RunTool(QStringLiteral("chown"), {"-R", user_, root});
  keyFile_ = work_.filePath(QStringLiteral("user_key"));
  QByteArray out;
  if (!RunTool(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "vantrel-test", "-f", keyFile_}, {},
           &out) ||
      !RunTool(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f",
                                          work_.filePath(QStringLiteral("host_key"))}, {}, &out)) {
    error_ = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(out);
    return;
  }
  QFile::copy(keyFile_ + QStringLiteral(".pub"), work_.filePath(QStringLiteral("authorized_keys")));
  // sshd reads this file with the rights of the account logging in, while root owns it, so others
  // must be able to read it. For the same reason the temporary folder, private to its owner when
  // made, is opened to 0755 below.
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
  // StrictModes is off so that sshd does not refuse the authorised keys for the owner or mode of
  // the folders above them. MaxAuthTries leaves room for many failed tries on one connection.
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
  QString program = QStringLiteral("/usr/sbin/sshd");
  if (!options_.pamNotice.isEmpty()) {
    // Done on the first start only, so a restart keeps the line last given to setPamNotice(). The
    // name is set before the file is written, so the destructor also removes a file that was left
    // incomplete.
    if (pamService_.isEmpty()) {
      pamService_ = user_ + QStringLiteral("-pam");
      QFile service(QStringLiteral("/etc/pam.d/") + pamService_);
      if (!setPamNotice(options_.pamNotice) || !service.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("could not write the PAM service ") + service.fileName();
        return false;
      }
      service.write(QStringLiteral("auth required pam_echo.so file=%1\n@include common-auth\n"
                                   "@include common-account\nsession required pam_permit.so\n")
                        .arg(work_.filePath(QStringLiteral("pam_notice")))
                        .toUtf8());
    }
    program = work_.filePath(pamService_);
    if (!QFile::exists(program)) QFile::link(QStringLiteral("/usr/sbin/sshd"), program);
  }
  // -e sends sshd's log to standard error; merging the channels puts it into the message below. -D
  // keeps sshd in the foreground, so process_ is the listener itself and can be stopped through
  // it.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  if (!StartListeningServer(process_, program, {"-D", "-e", "-f", config}, port)) {
    error_ = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(process_.readAll());
    stop();
    return false;
  }
  port_ = port;
  return true;
}

bool SshServer::setPamNotice(const QString& line) {
  QFile notice(work_.filePath(QStringLiteral("pam_notice")));
  if (!notice.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // pam_echo opens the file at each log-in, so a running server shows the new line without a
  // restart.
  notice.write(line.toUtf8() + '\n');
  notice.close();
  notice.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  return true;
}

bool SshServer::replaceHostKey() {
  stop();
  const QString key = work_.filePath(QStringLiteral("host_key"));
  // ssh-keygen asks before it overwrites a key, so the old pair goes first. If making the new one
  // fails, the server stays stopped.
  QFile::remove(key);
  QFile::remove(key + QStringLiteral(".pub"));
  if (!RunTool(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key})) return false;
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
  // The descendants go first: once the listener has ended, its children get another parent and can
  // no longer be found from its process id.
  KillDescendants(process_.processId());
  process_.kill();
  process_.waitForFinished(10000);
}

SshServer::~SshServer() {
  stop();
  if (!pamService_.isEmpty()) QFile::remove(QStringLiteral("/etc/pam.d/") + pamService_);
  // user_ is set before the account is made, so a creation that failed halfway is cleaned up too.
  // It is empty where the constructor gave up earlier.
  if (!user_.isEmpty()) {
    TestAccountLock lock;
    RemoveTestAccount(user_);
  }
}

SshAgent::SshAgent() {
  socket_ = work_.filePath(QStringLiteral("agent.sock"));
  QByteArray out;
  if (!RunTool(QStringLiteral("ssh-agent"), {"-a", socket_, "-s"}, {}, &out)) return;
  const qsizetype at = out.indexOf("SSH_AGENT_PID=");
  if (at < 0) return;
  // ssh-agent goes into the background and prints its pid as "SSH_AGENT_PID=4321;". The 14 is the
  // length of the text up to and including "=": with at = 40 the semicolon is at 58, which leaves
  // 58 - 40 - 14 = 4 digits.
  pid_ = out.mid(at + 14, out.indexOf(';', at) - at - 14).toLongLong();
}

SshAgent::~SshAgent() {
  // A pid of 0 must not get here, as kill() would then signal the whole process group of the
  // tests.
  if (pid_ > 0) ::kill(pid_t(pid_), SIGTERM);
}

bool SshAgent::add(const QString& keyFile) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set for ssh-add alone; the environment of the test process stays as it is.
  env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket_);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("ssh-add"), {"-q", keyFile});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

}  // namespace vantrel::testing
