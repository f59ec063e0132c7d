#include "support/ftp_servers.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace vantrel::testing {

// Port 0 lets the system choose a free one. The listener closes on return, which leaves the port
// for the server to bind.
quint16 freeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  return probe.serverPort();
}

namespace {

// A server's log goes to a file, not to a pipe: a caller that waits on
// something else without an event loop (a benchmark timing a child) reads
// no pipe, and a server that logs every transfer then blocks on a full one
// mid-session (seen as a "426 Timeout" hundreds of files into a run).
const char* const kLogProperty = "vantrelServerLog";

// The process id keeps test programs that run side by side apart, the counter the servers within
// one program, for example vantrel-pyftpd-4711-0.log and then vantrel-pyftpd-4711-1.log.
QString ServerLogPath() {
  static std::atomic<int> counter{0};
  return QDir::temp().filePath(QStringLiteral("vantrel-pyftpd-%1-%2.log")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(counter.fetch_add(1)));
}

// Hands out the log once: the file and the property are gone afterwards, and a second call returns
// an empty text. StopProcess() calls it just for this tidying.
QString TakeServerLog(QProcess& process) {
  const QString path = process.property(kLogProperty).toString();
  if (path.isEmpty()) return {};
  QFile file(path);
  const QString text = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  file.remove();
  process.setProperty(kLogProperty, QVariant());
  return text;
}

}  // namespace

void StopProcess(QProcess& process) {
  // A server that ended by itself still has its log file, so that is removed here too.
  if (process.state() == QProcess::NotRunning) {
    TakeServerLog(process);
    return;
  }
  // The gentle way first, end of input and SIGTERM. A process that is still there after 3 seconds
  // is killed.
  process.closeWriteChannel();
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
  TakeServerLog(process);
}

// The script is expected to print "PORT " and its number as the first line of its standard output.
// Returns that number, or 0 with the reason and the server's log in the error text.
quint16 StartPythonFtpServer(QProcess& process, const QStringList& arguments, QString& error) {
  // Standard error must stay out of the output, where the port line is looked for.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  const QString log = ServerLogPath();
  process.setStandardErrorFile(log);
  process.setProperty(kLogProperty, log);
  process.start(QStringLiteral("/usr/bin/python3"), arguments);
  if (!process.waitForStarted(10000)) {
    error = QStringLiteral("pyftpdlib did not start: ") + process.errorString();
    return 0;
  }
  QElapsedTimer clock;
  clock.start();
  // Ends with a whole line, after 15 seconds or with the process, whichever comes first. In the
  // last two cases the check for "PORT " below turns it into a failure.
  while (!process.canReadLine() && clock.elapsed() < 15000 && process.state() == QProcess::Running)
    process.waitForReadyRead(500);
  const QByteArray line = process.readLine().trimmed();
  if (!line.startsWith("PORT ")) {
    // Ended before its log is read, so that the text is complete and nobody writes to the file
    // once it is removed.
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(3000);
    }
    error = QStringLiteral("pyftpdlib failed: ") + TakeServerLog(process);
    return 0;
  }
  // "PORT 40123" without its first 5 characters is the number.
  return quint16(line.mid(5).toUInt());
}

// True only when the tool ended normally with exit code 0. Its output, errors included, is handed
// over in the failed case as well, so that a caller can show it.
bool RunTool(const QString& program, const QStringList& args, const QByteArray& input, QByteArray* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  p.write(input);
  // The tool sees the end of its input here; one that reads to the end, such as chpasswd, would
  // wait for ever without it.
  p.closeWriteChannel();
  const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output) *output = p.readAll();
  return ok;
}

TestAccountLock::TestAccountLock() {
  const char* path = QDir(QStringLiteral("/run/lock")).exists() ? "/run/lock/vantrel-test-accounts.lock"
                                                                 : "/tmp/vantrel-test-accounts.lock";
  // Close-on-exec, because a flock belongs to the open file and lasts until its last descriptor is
  // closed: a server started meanwhile would otherwise inherit the lock and keep it.
  fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Waits, without a limit, until the current holder lets go.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

TestAccountLock::~TestAccountLock() {
  // Closing the descriptor releases the lock. The file itself stays for the next holder.
  if (fd_ >= 0) ::close(fd_);
}

// Polls until something accepts a connection on the port, for at most 20 seconds or until the
// process ends. On failure the process is left as it is; the callers read its output and then stop
// it.
bool StartListeningServer(QProcess& process, const QString& program, const QStringList& arguments, quint16 port) {
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return false;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (probe.waitForConnected(200)) return true;
    // A refused connection comes back at once, so without this pause the loop would spin.
    QThread::msleep(50);
  }
  return false;
}

PyFtpServer::PyFtpServer(const QString& root, const QStringList& options) {
  // On failure this is 0, and the reason is in error_.
  port_ = StartPythonFtpServer(
      process_,
      QStringList{QStringLiteral(VANTREL_TEST_SUPPORT_DIR "/ftp_server.py"), QStringLiteral("--root"), root} + options,
      error_);
}

PyFtpServer::~PyFtpServer() { StopProcess(process_); }

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold
// spaces): the first is the state, field 3 of the file.
QList<QByteArray> statFields(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = f.readAll();
  // The last bracket is searched for, as the name may hold brackets too. From "812 (a (b) c) S 1
  // ..." this leaves "S", "1" and so on, so field n of the file has index n - 3: the parent, field
  // 4, is at 1.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return {};
  return text.sliced(close + 1).simplified().split(' ');
}

// A folder in /proc with a number for a name is a process. It may end before its files are read,
// which the helpers here answer with an empty value or -1.
QList<qint64> processIds() {
  QList<qint64> out;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (ok) out << pid;
  }
  return out;
}

qint64 uidOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  while (!f.atEnd()) {
    const QByteArray line = f.readLine();
    // The line holds four ids, the real one first. The -1 for a process that is gone matches no
    // account.
    if (line.startsWith("Uid:")) return line.mid(4).simplified().split(' ').value(0).toLongLong();
  }
  return -1;
}

QByteArray commandOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

struct Process {
  qint64 pid = 0;
  qint64 startTicks = -1;  // tells a process from a later one with its id
};

// Every process below `root`, deepest last.
QList<Process> descendantsOf(qint64 root) {
  // One pass over /proc groups the processes by parent, so that the tree can be walked without
  // reading it again.
  QHash<qint64, QList<Process>> children;
  for (const qint64 pid : processIds()) {
    const QList<QByteArray> fields = statFields(pid);
    // Index 19 is the start time; a process that ended in between has no fields and is left out.
    if (fields.size() > 19) children[fields[1].toLongLong()] << Process{pid, fields[19].toLongLong()};
  }
  QList<Process> out;
  // The list grows while it is walked, and index -1 stands for the root itself. With 11 below 10
  // and 12 below 11, starting from 10: step -1 adds 11, step 0 adds 12, step 1 adds nothing and
  // the loop ends.
  for (qsizetype i = -1; i < out.size(); ++i) out << children.value(i < 0 ? root : out[i].pid);
  return out;
}

std::optional<uid_t> accountUid(const QString& name) {
  const QByteArray n = name.toLocal8Bit();
  // The entry lies in a static buffer that the next look-up overwrites, so only the id is taken
  // from it.
  if (const passwd* pw = ::getpwnam(n.constData())) return pw->pw_uid;
  return std::nullopt;
}

}  // namespace

// userdel refuses an account that still has processes, so these are killed first. A killed process
// may linger a moment, hence up to 20 rounds with 100 ms between them. An account that does not
// exist is left at once. The callers here hold the TestAccountLock.
void RemoveTestAccount(const QString& name) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto uid = accountUid(name);
    if (!uid) return;
    for (const qint64 pid : processIds())
      if (uidOf(pid) == qint64(*uid)) ::kill(pid_t(pid), SIGKILL);
    if (RunTool(QStringLiteral("userdel"), {name})) return;
    QThread::msleep(100);
  }
}

namespace {

// Accounts of fixtures whose process is gone. The account of fixtures
// before per-server accounts ("vantreltest", one for all) is removed only
// while no vsftpd runs at all, as one of them may still be using it.
void removeLeftoverAccounts() {
  QFile passwdFile(QStringLiteral("/etc/passwd"));
  if (!passwdFile.open(QIODevice::ReadOnly)) return;
  const QString prefix = QLatin1String(VsftpdServer::kAccountPrefix);
  // The old name is the prefix without its last character. It does not start with the prefix
  // itself, so it needs a branch of its own.
  const QString legacy = prefix.chopped(1);
  QStringList gone;
  while (!passwdFile.atEnd()) {
    const QStringList fields = QString::fromLocal8Bit(passwdFile.readLine()).split(u':');
    if (fields.size() < 5) continue;
    const QString& name = fields[0];
    if (name == legacy) {
      const qint64 uid = fields[2].toLongLong();
      const QList<qint64> pids = processIds();
      const bool inUse = std::any_of(pids.begin(), pids.end(), [&](qint64 pid) {
        return uidOf(pid) == uid || commandOf(pid) == "vsftpd";
      });
      if (!inUse) gone << name;
      continue;
    }
    if (!name.startsWith(prefix)) continue;
    // Only a comment in the form of accountComment(), five words with the first three fixed, marks
    // an account as ours. Any other account is left alone, even if its name starts with the
    // prefix.
    const QStringList comment = fields[4].split(u' ');
    if (comment.size() != 5 || QStringList(comment.mid(0, 3)) != QStringList{"vantrel", "test", "fixture"}) continue;
    // A maker that is gone gives -1, and a new process with the same id gives another start time;
    // both differ from the stored number. While the maker lives, the two are equal and the account
    // stays.
    if (VsftpdServer::processStartTicks(comment[3].toLongLong()) != comment[4].toLongLong()) gone << name;
  }
  // Removed only after the reading, as userdel changes the file that the loop above goes through.
  for (const QString& name : gone) RemoveTestAccount(name);
}

// Tells apart the accounts of several servers in one test program, which share the process id.
std::atomic<int> accountsMade{0};

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sessions outlive a listening process; they are its server's too. Each is
// ended only while its id still names the same process.
void endProcessTree(QProcess& process) {
  // The sessions go before their parent: once that has ended they are handed to another parent and
  // can no longer be found below it.
  if (process.processId() > 0) KillDescendants(process.processId());
  StopProcess(process);
}

}  // namespace

void LetEveryoneWalkInto(const QString& root) {
  // From the served folder up to, but not including, "/". A temporary folder is open to its owner
  // alone, and one such folder on the way would stop the server's account.
  for (QDir dir(root); !dir.isRoot(); dir.cdUp()) {
    const QByteArray path = QFile::encodeName(dir.path());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) continue;
    // Bits are only added: 0700 becomes 0755, and 0755 stays and needs no chmod.
    const mode_t wanted = st.st_mode | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    if (wanted != st.st_mode) ::chmod(path.constData(), wanted & 07777);
  }
}

// The root itself is not touched. The start time is read again just before each kill, so an id
// that was given to another process since the list was made is passed over.
void KillDescendants(qint64 root) {
  for (const Process& p : descendantsOf(root))
    if (VsftpdServer::processStartTicks(p.pid) == p.startTicks) ::kill(pid_t(p.pid), SIGKILL);
}

// removeLeftoverAccounts() takes this text apart by its spaces, so the two must change together.
QString VsftpdServer::accountComment(qint64 pid, qint64 startTicks) {
  return QStringLiteral("vantrel test fixture %1 %2").arg(pid).arg(startTicks);
}

// Returns -1 when there is no such process. The value is counted from the start of the system, so
// an id together with it names one process.
qint64 VsftpdServer::processStartTicks(qint64 pid) {
  const QList<QByteArray> fields = statFields(pid);
  // starttime is field 22 of the file.
  return fields.size() > 19 ? fields[19].toLongLong() : -1;
}

TestCertificate MakeTestCertificate(const QString& folder, const QString& commonName, const QString& fileStem) {
  TestCertificate out;
  out.certificateFile = QDir(folder).filePath(fileStem + QStringLiteral(".crt"));
  out.keyFile = QDir(folder).filePath(fileStem + QStringLiteral(".key"));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"),
          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
           "-subj", "/CN=" + commonName + "/O=Vantrel Test", "-addext",
           "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1", "-keyout", out.keyFile, "-out",
           out.certificateFile});
  // Also false when openssl could not be started at all.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    out.error = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(p.readAll());
    return out;
  }
  // The server reads them after it has given up root for the session's user.
  QFile::setPermissions(out.keyFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  QFile::setPermissions(out.certificateFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  return out;
}

// Lines for the extraConfig of a VsftpdServer with a local user. Plain logins and plain data
// connections are refused, and a data connection must resume the TLS session of its control
// connection.
QString VsftpdTlsConfig(const TestCertificate& certificate, bool implicit) {
  return QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                        "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n"
                        "ssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n%3")
      .arg(certificate.certificateFile, certificate.keyFile,
           implicit ? QStringLiteral("implicit_ssl=YES\n") : QString());
}

VsftpdServer::VsftpdServer(const QString& root, bool localUser, const QString& extraConfig) {
  if (::geteuid() != 0) {
    error_ = QStringLiteral("vsftpd needs root; skipped");
    return;
  }
  if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd"))) {
    error_ = QStringLiteral("vsftpd is not installed");
    return;
  }
  // Needed before the start, for the anonymous user as well as for the account made below.
  LetEveryoneWalkInto(root);
  const QString empty = work_.filePath(QStringLiteral("empty"));
  QDir().mkpath(empty);
  const quint16 port = freeLoopbackPort();
  // First port of the passive range, which is 20 ports longer but ends at 65535: 40000 gives 40000
  // to 40020, and 65530 gives 65530 to 65535.
  const quint16 pasv = freeLoopbackPort();
  const QString config = work_.filePath(QStringLiteral("vsftpd.conf"));
  QFile file(config);
  file.open(QIODevice::WriteOnly);
  // Without a local user the server offers the folder to anonymous users, for reading only.
  QString access = QStringLiteral("anonymous_enable=YES\nno_anon_password=YES\nanon_root=%1\n"
                                  "local_enable=NO\nwrite_enable=NO\n").arg(root);
  if (localUser) {
    // A throw-away account of this server's own with a fresh random
    // password: a shared one would get a new password from each concurrent
    // server and fail the logins of the others.
    QFile random(QStringLiteral("/dev/urandom"));
    random.open(QIODevice::ReadOnly);
    // 12 bytes become 24 hex digits, which hold no colon or line break to upset the
    // "user:password" line for chpasswd.
    password_ = QString::fromLatin1(random.read(12).toHex());
    const qint64 pid = ::getpid();
    user_ = QStringLiteral("%1%2-%3").arg(QLatin1String(kAccountPrefix)).arg(pid).arg(accountsMade++);
    bool made = false;
    {
      // The lock covers the cleaning up and the making of the account, and must be released at the
      // end of this block: stopServer() below takes it through a descriptor of its own and would
      // otherwise wait for it for ever.
      TestAccountLock lock;
      removeLeftoverAccounts();
      made = RunTool(QStringLiteral("useradd"), {"-M", "-d", root, "-s", "/usr/sbin/nologin", "-c",
                                             accountComment(pid, processStartTicks(pid)), user_}) &&
             RunTool(QStringLiteral("chpasswd"), {"-c", "SHA512"}, (user_ + u':' + password_).toUtf8() + '\n');
    }
    // The account has to own the files to write to them. This changes the owner of the whole
    // served folder.
    if (!made || !RunTool(QStringLiteral("chown"), {"-R", user_, root})) {
      error_ = QStringLiteral("could not prepare the test account ") + user_;
      // user_ is already set, so an account that was only half made is removed as well.
      stopServer();
      return;
    }
    // No login shell: vsftpd's own shell check is off, and Debian's "vsftpd"
    // PAM service, which insists on a shell from /etc/shells (pam_shells),
    // is replaced by a service name without a file of its own, which
    // Linux-PAM answers with "other": the common password and account checks.
    access = QStringLiteral("anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                            "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=%1\n"
                            "check_shell=NO\npam_service_name=vantrel-test-vsftpd\nuserlist_enable=NO\n")
                 .arg(root);
  }
  // Several pasv ports: a test may open data connections in quick succession.
  file.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                            "background=NO\n%2pasv_enable=YES\npasv_address=127.0.0.1\n"
                            "pasv_min_port=%3\npasv_max_port=%4\nseccomp_sandbox=NO\nsecure_chroot_dir=%5\n"
                            "xferlog_enable=NO\nuse_localtime=YES\nftpd_banner=vsftpd ready\n%6")
                 .arg(port)
                 .arg(access)
                 .arg(pasv)
                 .arg(qMin(65535, pasv + 20))
                 .arg(empty)
                 .arg(extraConfig)
                 .toUtf8());
  // Written out in full before the server reads it.
  file.close();
  if (!StartListeningServer(process_, QStringLiteral("/usr/sbin/vsftpd"), {config}, port)) {
    error_ = QStringLiteral("vsftpd did not start: ") + QString::fromLocal8Bit(process_.readAllStandardError());
    stopServer();
    return;
  }
  // Set last, once the server has accepted a connection.
  port_ = port;
}

VsftpdServer::~VsftpdServer() { stopServer(); }

// May run twice, after a failed start and again from the destructor; the second time no process
// and no account are found. The account comes after the processes, since it cannot be removed
// while they use it.
void VsftpdServer::stopServer() {
  endProcessTree(process_);
  if (!user_.isEmpty()) {
    TestAccountLock lock;
    RemoveTestAccount(user_);
  }
  port_ = 0;
}

// ---- ProFTPD and Pure-FTPd, unpacked by scripts/setup ----------------------

QString UnpackedServersFolder() {
  // The folder from the environment is tried first, then the built-in list, which is separated by
  // "|". The first one with a usr/sbin wins; a folder without it is passed over, even the one from
  // the environment.
  QStringList candidates;
  const QString fromEnvironment = qEnvironmentVariable("VANTREL_TEST_SERVERS");
  if (!fromEnvironment.isEmpty()) candidates << fromEnvironment;
  candidates << QString::fromUtf8(VANTREL_TEST_SERVERS_DIRS).split(u'|', Qt::SkipEmptyParts);
  for (const QString& folder : candidates)
    if (QFileInfo(QDir(folder).filePath(QStringLiteral("usr/sbin"))).isDir()) return folder;
  return {};
}

namespace {

// Output of a helper tool, or an empty optional when it failed.
std::optional<QByteArray> output(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  // Unlike RunTool(), this keeps standard error out of the result, which is used as data, such as
  // a password hash.
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return std::nullopt;
  p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return p.readAllStandardOutput();
}

// A user and group id that /etc/passwd and /etc/group do not hold, the same
// for every server: a virtual account needs no entry of its own.
uint unusedId() {
  // The ids are looked up but not reserved, so servers that run at the same time share them. 64999
  // is used when the whole range is taken.
  for (uint id = 62000; id < 64000; ++id)
    if (!::getpwuid(id) && !::getgrgid(id)) return id;
  return 64999;
}

}  // namespace

UnpackedFtpServer::UnpackedFtpServer() = default;

UnpackedFtpServer::~UnpackedFtpServer() { stopServer(); }

QString UnpackedFtpServer::log() const {
  QFile f(logFile_);
  return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The first step of both constructors: finds the programs, makes the password, picks the ids and
// opens the served folder. When it returns false, error_ says why and the constructor starts
// nothing.
bool UnpackedFtpServer::prepare(const QString& root, const FtpServerOptions& options) {
  binaries_ = UnpackedServersFolder();
  if (binaries_.isEmpty()) {
    error_ = QStringLiteral("ProFTPD and Pure-FTPd are not unpacked (bash scripts/setup puts them into "
                            "build/test-servers); skipped");
    return false;
  }
  if (::geteuid() != 0) {
    // Both change to the account's user id and chroot it: root only.
    error_ = QStringLiteral("ProFTPD and Pure-FTPd need root; skipped");
    return false;
  }
  if (!work_.isValid()) {
    error_ = QStringLiteral("no temporary folder for the server");
    return false;
  }
  // Its configuration is read as root, its files by the account.
  ::chmod(QFile::encodeName(work_.path()).constData(), 0755);
  QFile random(QStringLiteral("/dev/urandom"));
  random.open(QIODevice::ReadOnly);
  password_ = QString::fromLatin1(random.read(12).toHex());
  uid_ = gid_ = unusedId();
  LetEveryoneWalkInto(root);
  // A read-only server leaves the owner of the folder as it is.
  if (!options.readOnly &&
      !RunTool(QStringLiteral("chown"), {"-R", QStringLiteral("%1:%2").arg(uid_).arg(gid_), root})) {
    error_ = QStringLiteral("could not hand the served folder to the test account");
    return false;
  }
  return true;
}

bool UnpackedFtpServer::start(const QString& program, const QStringList& arguments, quint16 port) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
  if (!StartListeningServer(process_, program, arguments, port)) {
    // Output and log are read before stopServer(), while the text of the failed start is at hand.
    error_ = QFileInfo(program).fileName() + QStringLiteral(" did not start: ") +
             QString::fromLocal8Bit(process_.readAll()) + log();
    stopServer();
    return false;
  }
  port_ = port;
  return true;
}

// Only processes have to go, as the virtual accounts have no entry in the system.
void UnpackedFtpServer::stopServer() {
  endProcessTree(process_);
  port_ = 0;
}

ProFtpdServer::ProFtpdServer(const QString& root, const FtpServerOptions& options) {
  if (!prepare(root, options)) return;
  const QString proftpd = QDir(binaries_).filePath(QStringLiteral("usr/sbin/proftpd"));
  const QString modules = QDir(binaries_).filePath(QStringLiteral("usr/lib/proftpd"));
  if (!QFile::exists(proftpd) || !QFile::exists(QDir(modules).filePath(QStringLiteral("mod_tls.so")))) {
    error_ = QStringLiteral("ProFTPD is not unpacked in ") + binaries_ + QStringLiteral("; skipped");
    return;
  }
  // The password goes in through standard input, so it does not appear in the list of processes.
  const auto hash = output(QStringLiteral("openssl"), {"passwd", "-6", "-stdin"}, password_.toUtf8() + '\n');
  if (!hash) {
    error_ = QStringLiteral("openssl passwd failed");
    return;
  }
  // An account file of its own: no system account, no PAM.
  const QString passwd = work_.filePath(QStringLiteral("passwd"));
  const QString group = work_.filePath(QStringLiteral("group"));
  {
    // Both files are closed, and so written out, at the end of this block, before the server
    // starts.
    QFile f(passwd);
    f.open(QIODevice::WriteOnly);
    // The fields of a passwd line. The home folder is the served one, and "DefaultRoot ~" in the
    // configuration locks the account into it.
    f.write(QStringLiteral("tester:%1:%2:%3::%4:/usr/sbin/nologin\n")
                .arg(QString::fromLatin1(hash->trimmed()))
                .arg(uid_)
                .arg(gid_)
                .arg(root)
                .toUtf8());
    QFile g(group);
    g.open(QIODevice::WriteOnly);
    g.write(QStringLiteral("tester:x:%1:\n").arg(gid_).toUtf8());
  }
  // ProFTPD refuses account files that others can read.
  QFile::setPermissions(passwd, QFile::ReadOwner | QFile::WriteOwner);
  QFile::setPermissions(group, QFile::ReadOwner | QFile::WriteOwner);
  const quint16 port = freeLoopbackPort();
  const quint16 pasv = freeLoopbackPort();
  // Where log() reads, so that a failed start can be explained.
  logFile_ = work_.filePath(QStringLiteral("system.log"));
  QString config = QStringLiteral(
                       "ServerName \"vantrel test\"\nServerType standalone\nDefaultServer on\n"
                       "Port %1\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                       "PidFile %2/proftpd.pid\nScoreboardFile %2/proftpd.scoreboard\nSystemLog %3\n"
                       "TransferLog none\nWtmpLog off\nUseLastlog off\nDelayEngine off\nUseReverseDNS off\n"
                       "UseFtpUsers off\nRequireValidShell off\nAuthOrder mod_auth_file.c\n"
                       "AuthUserFile %4\nAuthGroupFile %5\nDefaultRoot ~\nUmask 022\n"
                       "PassivePorts %6 %7\nAllowOverwrite on\n"
                       "MaxInstances 100\nModulePath %8\n")
                       .arg(port)
                       .arg(work_.path(), logFile_, passwd, group)
                       .arg(pasv)
                       .arg(qMin(65535, pasv + 20))
                       .arg(modules);
  // The block is skipped by a server built without mod_ctrls, which would otherwise stop at a
  // directive it does not know.
  config += QStringLiteral("User root\nGroup root\n<IfModule mod_ctrls.c>\nControlsEngine off\n</IfModule>\n");
  // Denies the commands that write, whatever the file permissions would allow.
  if (options.readOnly) config += QStringLiteral("<Limit WRITE>\n  DenyAll\n</Limit>\n");
  // An empty certificate path means a server without TLS.
  if (!options.tls.certificateFile.isEmpty()) {
    // Data connections must resume the control connection's TLS session,
    // as vsftpd's fixture demands too.
    config += QStringLiteral("LoadModule mod_tls.c\nTLSEngine on\nTLSLog %1/tls.log\nTLSProtocol TLSv1.2 TLSv1.3\n"
                             "TLSECCertificateFile %2\nTLSECCertificateKeyFile %3\nTLSRequired on\n"
                             "TLSVerifyClient off\n")
                  .arg(work_.path(), options.tls.certificateFile, options.tls.keyFile);
  }
  if (options.quotaMiB > 0) {
    // mod_quotatab with tables in files, made by the package's own tool: a
    // hard limit on the bytes the account has stored.
    const QString ftpquota = QDir(binaries_).filePath(QStringLiteral("usr/sbin/ftpquota"));
    const QString limits = work_.filePath(QStringLiteral("quota-limit.tab"));
    const QString tally = work_.filePath(QStringLiteral("quota-tally.tab"));
    // The steps build on each other: the record goes into the limit table made first, and a
    // failure skips the rest. A quota of 5 MiB becomes 5242880 bytes; the cast comes before the
    // multiplication, as 2048 MiB would no longer fit an int.
    const bool made =
        RunTool(QStringLiteral("perl"), {ftpquota, "--create-table", "--type=limit", "--table-path=" + limits}) &&
        RunTool(QStringLiteral("perl"), {ftpquota, "--create-table", "--type=tally", "--table-path=" + tally}) &&
        RunTool(QStringLiteral("perl"),
            {ftpquota, "--add-record", "--type=limit", "--name=tester", "--quota-type=user", "--limit-type=hard",
             "--units=B", QStringLiteral("--bytes-upload=%1").arg(qint64(options.quotaMiB) * 1024 * 1024),
             "--table-path=" + limits});
    if (!made) {
      error_ = QStringLiteral("ftpquota could not make the quota tables");
      return;
    }
    config += QStringLiteral("LoadModule mod_quotatab.c\nLoadModule mod_quotatab_file.c\nQuotaEngine on\n"
                             "QuotaLimitTable file:%1\nQuotaTallyTable file:%2\nQuotaLog %3/quota.log\n")
                  .arg(limits, tally, work_.path());
  }
  if (options.digest) config += QStringLiteral("LoadModule mod_digest.c\nDigestEngine on\n");
  // With this the port speaks SSH instead of FTP, so a client needs the host key to recognise the
  // server.
  if (options.sftp) {
    const QString key = work_.filePath(QStringLiteral("ssh_host_rsa_key"));
    if (!RunTool(QStringLiteral("ssh-keygen"), {"-q", "-m", "PEM", "-t", "rsa", "-b", "2048", "-N", "", "-f", key})) {
      error_ = QStringLiteral("ssh-keygen could not make a host key");
      return;
    }
    QFile pub(key + QStringLiteral(".pub"));
    pub.open(QIODevice::ReadOnly);
    const QStringList fields = QString::fromLatin1(pub.readAll()).simplified().split(u' ');
    // The public key file holds type, key and comment; the first two are what a known_hosts line
    // needs. The address stands in brackets with its port, as OpenSSH writes it for a port other
    // than 22.
    knownHostsLine_ = QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(port).arg(fields.value(0), fields.value(1));
    config += QStringLiteral("LoadModule mod_sftp.c\nSFTPEngine on\nSFTPHostKey %1\nSFTPLog %2/sftp.log\n"
                             "SFTPAuthMethods password\nSFTPCompression off\n")
                  .arg(key, work_.path());
  }
  const QString file = work_.filePath(QStringLiteral("proftpd.conf"));
  QFile f(file);
  f.open(QIODevice::WriteOnly);
  f.write(config.toUtf8());
  f.close();
  // "-n" keeps the server in the foreground, so that process_ is the server itself and stopping it
  // ends the server. The result needs no check, as start() has set error_ or port_.
  start(proftpd, {"-n", "-q", "-c", file}, port);
}

PureFtpdServer::PureFtpdServer(const QString& root, const FtpServerOptions& options) {
  if (!prepare(root, options)) return;
  const QString pureFtpd = QDir(binaries_).filePath(QStringLiteral("usr/sbin/pure-ftpd"));
  const QString purePw = QDir(binaries_).filePath(QStringLiteral("usr/bin/pure-pw"));
  if (!QFile::exists(pureFtpd) || !QFile::exists(purePw)) {
    error_ = QStringLiteral("Pure-FTPd is not unpacked in ") + binaries_ + QStringLiteral("; skipped");
    return;
  }
  // A virtual account in a database of the server's own, made by its tool.
  const QString passwd = work_.filePath(QStringLiteral("pureftpd.passwd"));
  const QString database = work_.filePath(QStringLiteral("pureftpd.pdb"));
  // "-m" puts the account into the database at once, which is the file the server reads.
  QStringList args{"useradd", "tester", "-u", QString::number(uid_), "-g", QString::number(gid_), "-d", root,
                   "-f", passwd, "-F", database, "-m"};
  if (options.quotaMiB > 0) args << "-N" << QString::number(options.quotaMiB);
  // pure-pw asks for the password twice, so it is sent twice.
  if (!output(purePw, args, (password_ + u'\n' + password_ + u'\n').toUtf8())) {
    error_ = QStringLiteral("pure-pw could not make the test account");
    return;
  }
  const quint16 port = freeLoopbackPort();
  const quint16 pasv = freeLoopbackPort();
  // -E: no anonymous logins, -A: every account chrooted, -H: no name
  // look-ups, -f none: no syslog.
  QStringList serverArgs{"-S", QStringLiteral("127.0.0.1,%1").arg(port), "-l", "puredb:" + database, "-E", "-A",
                         "-H", "-f", "none", "-p", QStringLiteral("%1:%2").arg(pasv).arg(qMin(65535, pasv + 20)),
                         "-g", work_.filePath(QStringLiteral("pure-ftpd.pid"))};
  if (!options.tls.certificateFile.isEmpty()) {
    // Key and certificate in one file; TLS required for logins and data.
    const QString both = work_.filePath(QStringLiteral("pure-ftpd.pem"));
    QFile out(both);
    out.open(QIODevice::WriteOnly);
    out.write(readAll(options.tls.certificateFile) + readAll(options.tls.keyFile));
    out.close();
    // The file holds the private key, so only its owner may read it.
    QFile::setPermissions(both, QFile::ReadOwner | QFile::WriteOwner);
    serverArgs << "-Y" << "3" << "-2" << both;
  }
  // Pure-FTPd keeps a file per session in /run/pure-ftpd, a path built into
  // it. It runs in a mount namespace of its own with an empty /run, so that
  // the folder goes with it; where that cannot be had, it runs as it is and
  // the (empty) folder stays.
  if (!QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
    // The shell gets the server's path as $0 and its arguments as $@. The semicolon lets the
    // server start even if the mount fails, and exec puts it in the shell's place, so that signals
    // to process_ reach it. Private propagation keeps the mount from showing outside.
    start(QStringLiteral("unshare"),
          QStringList{"--mount", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs -o size=4m,mode=0755 tmpfs /run 2>/dev/null; exec \"$0\" \"$@\"", pureFtpd} +
              serverArgs,
          port);
  } else {
    start(pureFtpd, serverArgs, port);
  }
}

}  // namespace vantrel::testing
