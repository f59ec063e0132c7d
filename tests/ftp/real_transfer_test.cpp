// Byte-identical transfers through real servers, in active and passive mode,
// on the copying path (the engine's default) and on the kernel paths (splice
// down; up from a mapping of the file, or by sendfile).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

enum class Server { PyFtpdLib, Vsftpd };
// Copying: the engine as it comes. Kernel: splice down, mapped file up.
enum class Path { Copying, Kernel, SendFile };
struct Mode {
  Server server;
  bool passive;
  Path path;
};

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.server == Server::PyFtpdLib ? "pyftpdlib" : "vsftpd") +
         (info.param.passive ? "_passive" : "_active") +
         (info.param.path == Path::Copying ? "_copying" : info.param.path == Path::Kernel ? "_zerocopy" : "_sendfile");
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
      ftp.UserName = vs->user();
      ftp.PassWord = vs->password();
    }
    ftp.HostName = "127.0.0.1";
    ftp.Passive = GetParam().passive;
    // The copying path is what a client gets without asking: ZeroCopyBytes
    // stays 0 below only if that holds.
    if (GetParam().path != Path::Copying) ftp.ZeroCopy = true;
    ftp.SendFileUploads = GetParam().path == Path::SendFile;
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
      {"random20M", randomBytes(20'000'003)},  // beyond two windows of a mapped upload
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    writeFile(localPath(f.name), f.bytes);
    // Progress only ever grows and never passes the file, on either path.
    qint64 lastProgress = 0;
    ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) {
      EXPECT_GE(count, lastProgress);
      EXPECT_LE(count, f.bytes.size());
      lastProgress = count;
    };
    ASSERT_TRUE(upload(f.name, f.name)) << failure().toStdString();
    EXPECT_EQ(readFile(remotePath(f.name)), f.bytes);
    EXPECT_EQ(ftp.ZeroCopyBytes(), GetParam().path == Path::SendFile ? f.bytes.size() : 0) << "upload path";
    const QString back = QString(f.name) + ".back";
    lastProgress = 0;
    ASSERT_TRUE(download(f.name, back)) << failure().toStdString();
    EXPECT_EQ(readFile(localPath(back)), f.bytes);
    EXPECT_EQ(ftp.ZeroCopyBytes(), GetParam().path != Path::Copying ? f.bytes.size() : 0) << "download path";
  }
}

// ASCII mode: CR LF on the wire, this system's LF in the local file, both
// ways; pyftpdlib keeps LF on its side. A text file therefore comes back as
// it went. Such transfers never take the kernel path.
TEST_P(RealTransfer, AsciiTransfersKeepLocalLineEnds) {
  if (!py) GTEST_SKIP() << "vsftpd does not convert line ends unless configured to";
  ftp.SetBinary(false);
  ASSERT_TRUE(ftp.TypeSet());
  writeFile(localPath("up.txt"), "one\ntwo\r\n");
  ASSERT_TRUE(upload("up.txt", "up.txt")) << failure().toStdString();
  EXPECT_EQ(readFile(remotePath("up.txt")), "one\ntwo\n");
  EXPECT_EQ(ftp.ZeroCopyBytes(), 0);
  writeFile(remotePath("readme.txt"), "hello\n");
  ASSERT_TRUE(download("readme.txt", "readme.txt")) << failure().toStdString();
  EXPECT_EQ(readFile(localPath("readme.txt")), "hello\n");
  EXPECT_EQ(ftp.ByteCount(), 7) << "the wire's count";
  EXPECT_EQ(ftp.ZeroCopyBytes(), 0);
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

TEST_P(RealTransfer, AbortedUploadStoresAPrefixAndFails) {
  const QByteArray bytes = randomBytes(20'000'000);
  writeFile(localPath("cut"), bytes);
  ftp.OnProgress = [](TCustomFtpClient*, qint64 count, bool& abort) { abort = count > 1'000'000; };
  // Servers store the part they got and mostly say 226; a stop is still no success.
  EXPECT_FALSE(upload("cut", "cut"));
  ftp.OnProgress = nullptr;
  EXPECT_EQ(ftp.ErrorMessage(), "426 Operation aborted.");
  EXPECT_TRUE(log.contains("! Abort requested"));
  const QByteArray stored = readFile(remotePath("cut"));
  EXPECT_LT(stored.size(), bytes.size());
  EXPECT_TRUE(bytes.startsWith(stored));
}

// A file cut short while it goes up (another program rewrote it): the
// upload ends, with at most what was there, and the program lives on. On
// the mapped path the kernel meets the missing pages, which must never
// become a SIGBUS.
TEST_P(RealTransfer, AFileCutShortDuringItsUploadEndsItWithoutHarm) {
  const QByteArray bytes = randomBytes(20'000'000);
  writeFile(localPath("shrinking"), bytes);
  bool cut = false;
  ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) {
    if (!cut && count > 1'000'000) cut = QFile::resize(localPath("shrinking"), 2'000'000);
  };
  upload("shrinking", "shrinking");  // the verdict depends on the path
  ftp.OnProgress = nullptr;
  EXPECT_TRUE(cut);
  const QByteArray stored = readFile(remotePath("shrinking"));
  EXPECT_LT(stored.size(), bytes.size());
  // Up to the cut the file never changed. Beyond it, what was already on
  // its way is whatever the pages held (sendfile sends them by reference,
  // and the cut clears the rest of the last page).
  const qsizetype kept = qMin<qsizetype>(stored.size(), 2'000'000);
  EXPECT_EQ(stored.left(kept), bytes.left(kept));
  // The session goes on.
  writeFile(localPath("after"), "after");
  EXPECT_TRUE(upload("after", "after")) << failure().toStdString();
  EXPECT_EQ(readFile(remotePath("after")), "after");
}

std::vector<Mode> allModes() {
  std::vector<Mode> modes;
  for (Server server : {Server::PyFtpdLib, Server::Vsftpd})
    for (bool passive : {true, false})
      for (Path path : {Path::Kernel, Path::SendFile, Path::Copying}) modes.push_back({server, passive, path});
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealTransfer, ::testing::ValuesIn(allModes()), modeName);

}  // namespace
}  // namespace vantrel::testing
