// The engine against real servers that the tests start on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

// The server serves the same temporary folder that local() points into, so a test can check on
// disk what each command really did instead of relying on the reply.
class PyFtpdLibControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    ftp.HostName = "127.0.0.1";
    ftp.Port = QString::number(server.port());
    ftp.UserName = PyFtpServer::user();
    ftp.PassWord = PyFtpServer::password();
    ftp.Timeout = 15;
  }
  QString local(const QString& name) const { return QDir(root.path()).filePath(name); }

  QTemporaryDir root;
  // Declared after root because its initialiser uses root.path(). Members are built in this order
  // and destroyed in reverse, so the server goes before its folder does.
  PyFtpServer server{root.path()};
  TFtpClient ftp;
};

TEST_F(PyFtpdLibControl, FolderAndFileOperations) {
  QFile file(local("note.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(1234, 'n'));
  // Closing flushes the buffered bytes to disk. Before that, SIZE could report fewer than 1234.
  file.close();

  ASSERT_TRUE(ftp.Connect()) << ftp.ErrorMessage().toStdString();
  // The space in the name checks that the path is taken whole from the server's reply and not cut
  // at the first blank.
  ftp.HostFileName = "new folder";
  ASSERT_TRUE(ftp.Mkd()) << ftp.ErrorMessage().toStdString();
  EXPECT_TRUE(QFileInfo(local("new folder")).isDir());
  EXPECT_EQ(ftp.ReplyPath(), "/new folder");

  ftp.HostDirName = "/new folder";
  ASSERT_TRUE(ftp.Cwd());
  ASSERT_TRUE(ftp.Pwd());
  EXPECT_EQ(ftp.ReplyPath(), "/new folder");
  ftp.HostDirName = "/";
  ASSERT_TRUE(ftp.Cwd());

  ftp.HostFileName = "new folder";
  // A rename takes the old name from HostFileName and the new one from LocalFileName, which here
  // names a folder on the server.
  ftp.LocalFileName = "renamed";
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RenAsync)) << ftp.ErrorMessage().toStdString();
  EXPECT_TRUE(QFileInfo(local("renamed")).isDir());

  ftp.HostFileName = "renamed";
  ASSERT_TRUE(ftp.Rmd());
  EXPECT_FALSE(QFileInfo::exists(local("renamed")));

  ftp.HostFileName = "note.txt";
  ASSERT_TRUE(ftp.TypeSet());  // servers refuse SIZE in ASCII mode
  ASSERT_TRUE(ftp.Size()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(ftp.SizeResult(), 1234);
  ASSERT_TRUE(ftp.Dele());
  EXPECT_FALSE(QFileInfo::exists(local("note.txt")));
  EXPECT_FALSE(ftp.Size());  // gone now
  EXPECT_EQ(ftp.ReplyCode(), 550);

  ASSERT_TRUE(ftp.Quit());
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(PyFtpdLibControl, WrongPasswordFailsWith530) {
  ftp.PassWord = "wrong";
  // Starts at a value that no reply code can have, so a missing report is not mistaken for
  // success.
  int reported = -1;
  ftp.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest, quint16 error) { reported = error; };
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(reported, 530);
  EXPECT_TRUE(ftp.ErrorMessage().startsWith("530")) << ftp.ErrorMessage().toStdString();
}

}  // namespace
}  // namespace vantrel::testing
