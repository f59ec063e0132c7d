#include "support/ftp_servers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace vantrel::testing {

quint16 freeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  return probe.serverPort();
}

namespace {

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.closeWriteChannel();
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

bool waitUntilListening(quint16 port, QProcess& process) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000 && process.state() == QProcess::Running) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (probe.waitForConnected(200)) return true;
    QThread::msleep(50);
  }
  return false;
}

}  // namespace

PyFtpServer::PyFtpServer(const QString& root) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VANTREL_TEST_SUPPORT_DIR "/ftp_server.py"), QStringLiteral("--root"), root});
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("pyftpdlib did not start: ") + process_.errorString();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  while (!process_.canReadLine() && clock.elapsed() < 15000 && process_.state() == QProcess::Running)
    process_.waitForReadyRead(500);
  const QByteArray line = process_.readLine().trimmed();
  if (!line.startsWith("PORT ")) {
    error_ = QStringLiteral("pyftpdlib failed: ") + QString::fromLocal8Bit(process_.readAllStandardError());
    stop(process_);
    return;
  }
  port_ = quint16(line.mid(5).toUInt());
}

PyFtpServer::~PyFtpServer() { stop(process_); }

namespace {

bool run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  p.write(input);
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

VsftpdServer::VsftpdServer(const QString& root, bool localUser) {
  if (::geteuid() != 0) {
    error_ = QStringLiteral("vsftpd needs root; skipped");
    return;
  }
  if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd"))) {
    error_ = QStringLiteral("vsftpd is not installed");
    return;
  }
  // The server's user must be able to walk into the served folder. Bits are
  // only added, never dropped: /tmp keeps its sticky bit.
  for (QDir dir(root); !dir.isRoot(); dir.cdUp()) {
    const QByteArray path = QFile::encodeName(dir.path());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) continue;
    const mode_t wanted = st.st_mode | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    if (wanted != st.st_mode) ::chmod(path.constData(), wanted & 07777);
  }
  const QString empty = work_.filePath(QStringLiteral("empty"));
  QDir().mkpath(empty);
  const quint16 port = freeLoopbackPort();
  const quint16 pasv = freeLoopbackPort();
  const QString config = work_.filePath(QStringLiteral("vsftpd.conf"));
  QFile file(config);
  file.open(QIODevice::WriteOnly);
  QString access = QStringLiteral("anonymous_enable=YES\nno_anon_password=YES\nanon_root=%1\n"
                                  "local_enable=NO\nwrite_enable=NO\n").arg(root);
  if (localUser) {
    // A throw-away account with a fresh random password for each server.
    QFile random(QStringLiteral("/dev/urandom"));
    random.open(QIODevice::ReadOnly);
    password_ = QString::fromLatin1(random.read(12).toHex());
    const bool exists = run(QStringLiteral("id"), {user()});
    if (!exists && !run(QStringLiteral("useradd"), {"-M", "-s", "/bin/sh", "-d", root, user()})) {
      error_ = QStringLiteral("useradd failed");
      return;
    }
    if (!run(QStringLiteral("usermod"), {"-d", root, user()}) ||
        !run(QStringLiteral("chpasswd"), {"-c", "SHA512"}, (user() + u':' + password_).toUtf8() + '\n') ||
        !run(QStringLiteral("chown"), {"-R", user(), root})) {
      error_ = QStringLiteral("could not prepare the test user");
      return;
    }
    access = QStringLiteral("anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                            "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=%1\n"
                            "pam_service_name=vsftpd\nuserlist_enable=NO\n").arg(root);
  }
  // Several pasv ports: a test may open data connections in quick succession.
  file.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                            "background=NO\n%2pasv_enable=YES\npasv_address=127.0.0.1\n"
                            "pasv_min_port=%3\npasv_max_port=%4\nseccomp_sandbox=NO\nsecure_chroot_dir=%5\n"
                            "xferlog_enable=NO\nuse_localtime=YES\nftpd_banner=vsftpd ready\n")
                 .arg(port)
                 .arg(access)
                 .arg(pasv)
                 .arg(qMin(65535, pasv + 20))
                 .arg(empty)
                 .toUtf8());
  file.close();
  process_.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
  if (!process_.waitForStarted(10000) || !waitUntilListening(port, process_)) {
    error_ = QStringLiteral("vsftpd did not start: ") + QString::fromLocal8Bit(process_.readAllStandardError());
    stop(process_);
    return;
  }
  port_ = port;
}

VsftpdServer::~VsftpdServer() { stop(process_); }

}  // namespace vantrel::testing
