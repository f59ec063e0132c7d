// The vsftpd fixture's accounts: one per server, usable while concurrent
// servers run, without a login shell, and gone when their server stops or,
// after a crash, when the next server starts. ProFTPD and Pure-FTPd from the
// unpacked packages: a login over TLS, and nothing left once they stop.
// pyftpdlib in active mode with two sessions of one client.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

std::optional<QString> shellOf(const QString& account) {
  const QByteArray name = account.toLocal8Bit();
  if (const passwd* pw = ::getpwnam(name.constData())) return QString::fromLocal8Bit(pw->pw_shell);
  return std::nullopt;
}

bool exists(const QString& account) { return shellOf(account).has_value(); }

// A login and an upload through curl; empty when both worked, else curl's account.
std::string uploadFails(const VsftpdServer& server, const QString& name) {
  QProcess curl;
  curl.setProcessChannelMode(QProcess::MergedChannels);
  curl.start("curl", {"-sS", "-v", "--max-time", "20", "-T", "-",
                      QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
                          .arg(server.user(), server.password())
                          .arg(server.port())
                          .arg(name)});
  curl.write("data");
  curl.closeWriteChannel();
  const bool ok = curl.waitForFinished(30000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
  return ok ? std::string() : curl.readAll().toStdString();
}

bool addAccount(const QString& name, const QString& comment) {
  QProcess p;
  p.start("useradd", {"-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", "-c", comment, name});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

void removeAccount(const QString& name) {
  QProcess p;
  p.start("userdel", {name});
  p.waitForFinished(30000);
}

class VsftpdAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "vsftpd needs root; skipped";
  }
  QTemporaryDir rootA, rootB;
};

TEST_F(VsftpdAccounts, ConcurrentServersKeepTheirOwnAccountsUntilTheyStop) {
  auto a = std::make_unique<VsftpdServer>(rootA.path(), true);
  ASSERT_TRUE(a->running()) << a->error().toStdString();
  auto b = std::make_unique<VsftpdServer>(rootB.path(), true);
  ASSERT_TRUE(b->running()) << b->error().toStdString();
  const QString userA = a->user(), userB = b->user();
  EXPECT_NE(userA, userB);
  EXPECT_TRUE(userA.startsWith(VsftpdServer::kAccountPrefix));
  EXPECT_EQ(shellOf(userA), "/usr/sbin/nologin");

  // Starting b did not take a's login away.
  EXPECT_EQ(uploadFails(*a, "a1.txt"), "");
  EXPECT_EQ(uploadFails(*b, "b1.txt"), "");

  a.reset();
  EXPECT_FALSE(exists(userA));
  EXPECT_TRUE(exists(userB));
  EXPECT_EQ(uploadFails(*b, "b2.txt"), "");
  b.reset();
  EXPECT_FALSE(exists(userB));
}

TEST_F(VsftpdAccounts, LeftoversAreRemovedOnlyWhenTheirProcessIsGone) {
  const qint64 self = ::getpid();
  const qint64 started = VsftpdServer::processStartTicks(self);
  ASSERT_GT(started, 0);
  const QString prefix = VsftpdServer::kAccountPrefix;
  // A process id beyond any the kernel hands out, and this process's id
  // with another start time (the id came round again): both are gone.
  const QString noProcess = prefix + "99999999-0";
  const QString reusedId = prefix + QString::number(self) + "-900";
  const QString alive = prefix + QString::number(self) + "-901";
  ASSERT_TRUE(addAccount(noProcess, VsftpdServer::accountComment(99999999, 1)));
  ASSERT_TRUE(addAccount(reusedId, VsftpdServer::accountComment(self, started + 1)));
  ASSERT_TRUE(addAccount(alive, VsftpdServer::accountComment(self, started)));

  {
    const VsftpdServer server(rootA.path(), true);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    EXPECT_FALSE(exists(noProcess));
    EXPECT_FALSE(exists(reusedId));
    EXPECT_TRUE(exists(alive));
  }
  EXPECT_TRUE(exists(alive));
  removeAccount(alive);
  removeAccount(noProcess);
  removeAccount(reusedId);
}

// The processes whose command is `name` and whose parent is `parent`.
int childrenNamed(qint64 parent, const QByteArray& name) {
  int n = 0;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < 0) continue;
    const QList<QByteArray> fields = text.sliced(close + 2).split(' ');
    if (text.sliced(open + 1, close - open - 1) == name && fields.value(1).toLongLong() == parent) ++n;
  }
  return n;
}

template <typename Server>
void loginOverTlsThenLeaveNothing(const QByteArray& command) {
  QTemporaryDir keys, root, work;
  const TestCertificate certificate = MakeTestCertificate(keys.path());
  ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
  QString folder;
  {
    FtpServerOptions options;
    options.tls = certificate;
    Server server(root.path(), options);
    if (!server.running()) GTEST_SKIP() << server.error().toStdString();
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    curl.start("curl", {"-sS", "--ssl-reqd", "--cacert", certificate.certificateFile, "--max-time", "20", "-T", "-",
                        QStringLiteral("ftp://%1:%2@localhost:%3/stored.txt")
                            .arg(server.user(), server.password())
                            .arg(server.port())});
    curl.write("over TLS");
    curl.closeWriteChannel();
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAll().toStdString() << server.log().toStdString();
    QFile stored(QDir(root.path()).filePath("stored.txt"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "over TLS");
    // Plain FTP is refused: TLS is required.
    curl.start("curl", {"-sS", "--max-time", "20",
                        QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(server.user(), server.password()).arg(server.port())});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_NE(curl.exitCode(), 0);
  }
  EXPECT_EQ(childrenNamed(::getpid(), command), 0) << "the server still runs";
  EXPECT_FALSE(QFileInfo::exists("/run/pure-ftpd")) << "Pure-FTPd left its session folder";
}

TEST(UnpackedServers, ProFtpdServesOverTlsAndLeavesNothing) { loginOverTlsThenLeaveNothing<ProFtpdServer>("proftpd"); }

TEST(UnpackedServers, PureFtpdServesOverTlsAndLeavesNothing) {
  loginOverTlsThenLeaveNothing<PureFtpdServer>("pure-ftpd");
}

// A control connection spoken by hand, so that two sessions' commands can be
// interleaved exactly.
class RawSession {
 public:
  explicit RawSession(quint16 port) {
    control_.connectToHost(QHostAddress::LocalHost, port);
    control_.waitForConnected(10000);
    reply();
    command("USER " + PyFtpServer::user());
    command("PASS " + PyFtpServer::password());
    command("TYPE I");
  }
  // The final line of the next reply; empty when none came in time.
  QString reply() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
      while (control_.canReadLine()) {
        const QString line = QString::fromLatin1(control_.readLine()).trimmed();
        if (line.size() >= 4 && line[3] == u' ') return line;
      }
      control_.waitForReadyRead(500);
    }
    return {};
  }
  QString command(const QString& text) {
    control_.write(text.toLatin1() + "\r\n");
    return reply();
  }
  // PORT for a listener of the caller's.
  QString port(const QTcpServer& listener) {
    const quint16 p = listener.serverPort();
    return command(QStringLiteral("PORT 127,0,0,1,%1,%2").arg(p / 256).arg(p % 256));
  }

 private:
  QTcpSocket control_;
};

// Reads a data connection to its end; the bytes, or fewer when it went quiet.
qint64 readToEnd(QTcpSocket& data) {
  qint64 total = 0;
  while (true) {
    total += data.readAll().size();
    if (data.state() != QAbstractSocket::ConnectedState && data.bytesAvailable() == 0) return total;
    if (!data.waitForReadyRead(15000) && data.state() == QAbstractSocket::ConnectedState) return total;
  }
}

// pyftpdlib's connector of a session's last PORT, closed at that session's
// next PORT, forgot nothing when it handed its socket over: it took the
// descriptor's number off the server's loop, and by then the number was
// another session's data connection, whose file then never ended ("125" and
// silence). The fixture's server keeps every session's connection its own.
TEST(PyFtpServerFixture, ActiveSessionsKeepTheirDataConnections) {
  QTemporaryDir root;
  writeFile(root.filePath("small.bin"), QByteArray(1000, 's'));
  const qint64 big = 8 << 20;
  writeFile(root.filePath("big.bin"), QByteArray(big, 'b'));
  PyFtpServer server(root.path());
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  RawSession a(server.port()), b(server.port());

  // B's file comes and goes: its data connection's number is free again.
  QTcpServer forB;
  ASSERT_TRUE(forB.listen(QHostAddress::LocalHost, 0));
  ASSERT_TRUE(b.port(forB).startsWith("200"));
  ASSERT_TRUE(forB.waitForNewConnection(10000));
  std::unique_ptr<QTcpSocket> dataB(forB.nextPendingConnection());
  ASSERT_TRUE(b.command("RETR small.bin").startsWith("125"));
  EXPECT_EQ(readToEnd(*dataB), 1000);
  EXPECT_TRUE(b.reply().startsWith("226"));

  // A's data connection takes that number in the server, and its file
  // starts; A reads nothing yet, so the server still has most of it to send.
  QTcpServer forA;
  ASSERT_TRUE(forA.listen(QHostAddress::LocalHost, 0));
  ASSERT_TRUE(a.port(forA).startsWith("200"));
  ASSERT_TRUE(forA.waitForNewConnection(10000));
  std::unique_ptr<QTcpSocket> dataA(forA.nextPendingConnection());
  ASSERT_TRUE(a.command("RETR big.bin").startsWith("125"));

  // B's next PORT closes B's last connector.
  QTcpServer forB2;
  ASSERT_TRUE(forB2.listen(QHostAddress::LocalHost, 0));
  ASSERT_TRUE(b.port(forB2).startsWith("200"));

  EXPECT_EQ(readToEnd(*dataA), big);
  EXPECT_TRUE(a.reply().startsWith("226"));
}

}  // namespace
}  // namespace vantrel::testing
