// IPv6 against a real server on ::1 (pyftpdlib): EPSV and EPRT data
// connections, literal addresses with and without brackets, and a name
// whose first address refuses.
#include <gtest/gtest.h>

#include <QDir>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

class Ipv6 : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    port = StartPythonFtpServer(
        server, {QStringLiteral(FTP_SERVER_SCRIPT), "--root", remote.path(), "--address", "::1"},
        error);
    ASSERT_GT(port, 0) << error.toStdString();
    ftp.Port = QString::number(port);
    ftp.UserName = PyFtpServer::user();
    ftp.PassWord = PyFtpServer::password();
    ftp.Timeout = 20;
    ftp.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
  }
  void TearDown() override { StopProcess(server); }
  QString failure() const { return ftp.ErrorMessage() + "\n" + log.join('\n'); }

  QTemporaryDir remote, local;
  QProcess server;
  quint16 port = 0;
  TFtpClient ftp;
  QStringList log;
};

TEST_F(Ipv6, ExtendedDataCommandsInBothModesAndLiteralAddresses) {
  const QByteArray bytes(300'000, 'v');
  writeFile(QDir(remote.path()).filePath("down.bin"), bytes);
  writeFile(QDir(local.path()).filePath("up.bin"), bytes);
  const struct {
    const char* host;
    bool passive;
    const char* dataCommand;
  } cases[] = {{"::1", true, "> EPSV"}, {"[::1]", false, "> EPRT |2|::1|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    log.clear();
    ftp.HostName = c.host;
    ftp.Passive = c.passive;
    ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
    ftp.LocalFileName = QDir(local.path()).filePath("down.bin");
    ftp.HostFileName = "down.bin";
    ASSERT_TRUE(ftp.Get()) << failure().toStdString();
    EXPECT_EQ(readFile(ftp.LocalFileName), bytes);
    ftp.LocalFileName = QDir(local.path()).filePath("up.bin");
    ftp.HostFileName = "up.bin";
    ASSERT_TRUE(ftp.Put()) << failure().toStdString();
    EXPECT_EQ(readFile(QDir(remote.path()).filePath("up.bin")), bytes);
    ftp.LocalFileName = QDir(local.path()).filePath("list.txt");
    ftp.HostFileName.clear();
    ASSERT_TRUE(ftp.Dir()) << failure().toStdString();
    EXPECT_TRUE(readFile(ftp.LocalFileName).contains("down.bin"));
    EXPECT_FALSE(log.filter(c.dataCommand).isEmpty()) << failure().toStdString();
    EXPECT_TRUE(log.filter(QRegularExpression("^> (PASV|PORT)")).isEmpty());
    ASSERT_TRUE(ftp.Quit());
  }
}

// "localhost" has 127.0.0.1 and ::1 here; the server listens on ::1 only.
TEST_F(Ipv6, EachAddressOfANameIsTriedInTurn) {
  const QHostInfo info = QHostInfo::fromName("localhost");
  QStringList kinds;
  for (const QHostAddress& a : info.addresses()) kinds << (a.protocol() == QAbstractSocket::IPv6Protocol ? "6" : "4");
  if (!kinds.contains("6") || !kinds.contains("4")) GTEST_SKIP() << "localhost lacks an IPv4 or an IPv6 address";
  ftp.HostName = "localhost";
  ftp.Passive = true;
  ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
  EXPECT_TRUE(ftp.Connected());
  if (kinds.first() == "4") EXPECT_EQ(log.filter(QRegularExpression("^! 127\\.0\\.0\\.1: .*, trying ::1$")).size(), 1);
}

}  // namespace
}  // namespace vantrel::testing
