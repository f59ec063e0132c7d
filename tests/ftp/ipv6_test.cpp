// IPv6 against a real server on ::1 (pyftpdlib): EPSV and EPRT data
// connections, literal addresses with and without brackets, and a name
// whose first address refuses.
#include <gtest/gtest.h>

#include <QDir>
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

// A name with an IPv4 and an IPv6 address, the server on the IPv6 one only:
// the refused first address is followed by the second. The lookup's answer
// is set here, as no name on this machine has both.
TEST_F(Ipv6, EachAddressOfANameIsTriedInTurn) {
  TAsyncSocket* control = ftp.ControlSocket();
  const TAsyncSocket::Event lookupDone = control->OnDnsLookupDone;
  control->OnDnsLookupDone = [&](TAsyncSocket* sender, quint16 error) {
    control->DnsResults = {"127.0.0.1", "::1"};
    control->DnsResult = "127.0.0.1";
    lookupDone(sender, error);
  };
  ftp.HostName = "127.0.0.1";
  ftp.Passive = true;
  ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
  EXPECT_EQ(log.filter(QRegularExpression("^! 127\\.0\\.0\\.1: Connection refused, trying ::1$")).size(), 1)
      << failure().toStdString();
  ftp.LocalFileName = QDir(local.path()).filePath("list.txt");
  ASSERT_TRUE(ftp.Dir()) << failure().toStdString();
  EXPECT_FALSE(log.filter("> EPSV").isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
