// Byte-identical transfers through real servers, in active and passive mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

enum class Server { PyFtpdLib, Vsftpd };
struct Mode {
  Server server;
  bool passive;
};

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.server == Server::PyFtpdLib ? "pyftpdlib" : "vsftpd") +
         (info.param.passive ? "_passive" : "_active");
}

QByteArray randomBytes(qsizetype n) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(20261215);
  for (qsizetype i = 0; i < n; ++i) out[i] = char(rng.generate() & 0xFF);
  return out;
}

class RealTransfer : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    QDir(remote.path()).mkdir("sub");
    if (GetParam().server == Server::PyFtpdLib) {
      py = std::make_unique<PyFtpServer>(remote.path());
      ASSERT_TRUE(py->running()) << py->error().toStdString();
      ftp.Port = QString::number(py->port());
      ftp.UserName = PyFtpServer::user();
      ftp.PassWord = PyFtpServer::password();
    } else {
      vs = std::make_unique<VsftpdServer>(remote.path(), true);
      if (!vs->running()) GTEST_SKIP() << vs->error().toStdString();
      ftp.Port = QString::number(vs->port());
      ftp.UserName = VsftpdServer::user();
      ftp.PassWord = vs->password();
    }
    ftp.HostName = "127.0.0.1";
    ftp.Passive = GetParam().passive;
    ftp.Timeout = 30;
    ftp.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
    ASSERT_TRUE(ftp.TypeSet());
  }

  bool upload(const QString& localName, const QString& remoteName) {
    ftp.LocalFileName = QDir(local.path()).filePath(localName);
    ftp.HostFileName = remoteName;
    return ftp.Put();
  }
  bool download(const QString& remoteName, const QString& localName) {
    ftp.LocalFileName = QDir(local.path()).filePath(localName);
    ftp.HostFileName = remoteName;
    return ftp.Get();
  }
  QString localPath(const QString& name) const { return QDir(local.path()).filePath(name); }
  QString remotePath(const QString& name) const { return QDir(remote.path()).filePath(name); }
  QString failure() const { return ftp.ErrorMessage() + "\n" + log.join('\n'); }

  QTemporaryDir remote, local;
  std::unique_ptr<PyFtpServer> py;
  std::unique_ptr<VsftpdServer> vs;
  TFtpClient ftp;
  QStringList log;
};

TEST_P(RealTransfer, RoundTripsAreByteIdentical) {
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"empty", {}},
      {"one", "x"},
      {"frames", randomBytes(1514 * 7)},
      {"blocks", randomBytes(256 * 1024 * 3)},
      {"random10M", randomBytes(10'000'000)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    writeFile(localPath(f.name), f.bytes);
    ASSERT_TRUE(upload(f.name, f.name)) << failure().toStdString();
    EXPECT_EQ(readFile(remotePath(f.name)), f.bytes);
    const QString back = QString(f.name) + ".back";
    ASSERT_TRUE(download(f.name, back)) << failure().toStdString();
    EXPECT_EQ(readFile(localPath(back)), f.bytes);
  }
}

TEST_P(RealTransfer, ListingIntoAFile) {
  writeFile(remotePath("listed file.txt"), "abc");
  ftp.LocalFileName = localPath("ftpdir.txt");
  ftp.HostFileName.clear();
  ASSERT_TRUE(ftp.Dir()) << failure().toStdString();
  const QByteArray listing = readFile(localPath("ftpdir.txt"));
  EXPECT_TRUE(listing.contains("listed file.txt")) << listing.constData();
  EXPECT_TRUE(listing.contains(" sub")) << listing.constData();
}

TEST_P(RealTransfer, AppendExtendsTheRemoteFile) {
  writeFile(localPath("part1"), "first half,");
  writeFile(localPath("part2"), "second half");
  ASSERT_TRUE(upload("part1", "joined"));
  ftp.LocalFileName = localPath("part2");
  ftp.HostFileName = "joined";
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::AppendAsync)) << failure().toStdString();
  EXPECT_EQ(readFile(remotePath("joined")), "first half,second half");
}

TEST_P(RealTransfer, InterruptedDownloadResumesWithRest) {
  const QByteArray bytes = randomBytes(3'000'000);
  writeFile(remotePath("resume.bin"), bytes);
  if (vs) QFile::setPermissions(remotePath("resume.bin"), QFile::permissions(remotePath("resume.bin")) | QFile::ReadOther);
  // The first attempt is cut off by the host after some data.
  ftp.OnProgress = [](TCustomFtpClient*, qint64 count, bool& abort) { abort = count > 500'000; };
  download("resume.bin", "resume.bin");
  ftp.OnProgress = nullptr;
  const qint64 partial = QFileInfo(localPath("resume.bin")).size();
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, bytes.size());
  if (!ftp.Connected()) {
    ASSERT_TRUE(ftp.Connect());
  }
  ASSERT_TRUE(ftp.TypeSet());
  ftp.LocalFileName = localPath("resume.bin");
  ftp.HostFileName = "resume.bin";
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RestGetAsync)) << failure().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("> REST %1").arg(partial)));
  EXPECT_EQ(readFile(localPath("resume.bin")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealTransfer,
                         ::testing::Values(Mode{Server::PyFtpdLib, true}, Mode{Server::PyFtpdLib, false},
                                           Mode{Server::Vsftpd, true}, Mode{Server::Vsftpd, false}),
                         modeName);

}  // namespace
}  // namespace vantrel::testing
