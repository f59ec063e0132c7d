// Real pyftpdlib shaped like the servers users meet: cut off halfway, slow
// to store, or writing names in Windows-1252.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "ftp/ftp_client.h"
#include "ftp/shaped_ftp_server.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

// A fixed pattern that shows lost or shifted data. 7919 is odd, so 256 bytes in a row within one
// 512-byte block all differ, and i >> 9 adds one for each further block: byte 0 is 0, byte 1 is
// 0xEF, byte 512 is 1. A block that lands in its neighbour's place therefore fails the comparison.
QByteArray randomishBytes(qsizetype n) {
  QByteArray out(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) out[i] = char((i * 7919 + (i >> 9)) & 0xFF);
  return out;
}

// Run on the zero-copy path (true) and on the copying path.
class ShapedServer : public ::testing::TestWithParam<bool> {
 protected:
  // Returns a bool because the ASSERT macros need a void function; callers wrap the call in
  // ASSERT_TRUE. The type is sent only after a successful login.
  bool connect(const QStringList& options, bool passive = true) {
    server = std::make_unique<ShapedFtpServer>(remote.path(), options);
    if (!server->running()) {
      ADD_FAILURE() << server->error().toStdString();
      return false;
    }
    ftp.HostName = "127.0.0.1";
    ftp.Port = QString::number(server->port());
    ftp.UserName = "tester";
    ftp.PassWord = "secret";
    ftp.Passive = passive;
    ftp.ZeroCopy = GetParam();
    ftp.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    ftp.OnRequestDone = [this](TCustomFtpClient*, TFtpRequest rq, quint16 e) { done.push_back({rq, e}); };
    return ftp.Connect() && ftp.TypeSet();
  }
  QString localPath(const QString& name) const { return QDir(local.path()).filePath(name); }
  QString remotePath(const QString& name) const { return QDir(remote.path()).filePath(name); }
  std::string failure() const { return (ftp.ErrorMessage() + "\n" + log.join('\n')).toStdString(); }

  // The directories are declared before the server, so on destruction the server process is gone
  // before its root is removed.
  QTemporaryDir remote, local;
  std::unique_ptr<ShapedFtpServer> server;
  TFtpClient ftp;
  QStringList log;
  std::vector<std::pair<TFtpRequest, int>> done;
};

TEST_P(ShapedServer, DownloadCutOffHalfwayIsAFailure) {
  const qint64 total = 8 << 20;
  writeFile(remotePath("big.bin"), QByteArray(total, 'b'));
  ASSERT_TRUE(connect({"--write-rate", "2000000"})) << failure();
  ftp.OnProgress = [this](TCustomFtpClient*, qint64 count, bool&) {
    // At 2000000 bytes a second the 8 MiB would take over four seconds, so a cut after 512 KiB
    // falls well inside the transfer. Progress may be reported again afterwards; kill() then finds
    // no running process and returns.
    if (count > 512 * 1024) server->kill();  // control and data connections close together
  };
  ftp.HostFileName = "big.bin";
  ftp.LocalFileName = localPath("big.bin");
  EXPECT_FALSE(ftp.Get());
  EXPECT_TRUE(ftp.ErrorMessage().startsWith("426 ")) << failure();
  EXPECT_EQ(done.back(), std::make_pair(TFtpRequest::GetAsync, 426));
  EXPECT_LT(QFileInfo(localPath("big.bin")).size(), total);
  EXPECT_FALSE(log.filter("bytes received/sent").size()) << "a cut-off transfer has no statistics line";
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

// A server that stores 64 KB/s: the upload takes three times the time-out,
// yet data moves all along, and the host sees it move.
TEST_P(ShapedServer, SlowUploadDoesNotTimeOutWhileDataMoves) {
  const QByteArray bytes = randomishBytes(384 * 1024);
  writeFile(localPath("up.bin"), bytes);
  // The small receive buffer keeps the kernel from taking in much of the file at once, which would
  // make the progress jump instead of following the server's pace.
  ASSERT_TRUE(connect({"--read-rate", "65536", "--rcvbuf", "16384"})) << failure();
  // 393216 bytes at 65536 a second take six seconds, so a limit of two on the whole transfer,
  // rather than on silence, would fail here.
  ftp.Timeout = 2;
  QList<qint64> counts;
  ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) { counts << count; };
  ftp.HostFileName = "up.bin";
  ftp.LocalFileName = localPath("up.bin");
  ASSERT_TRUE(ftp.Put()) << failure();
  EXPECT_EQ(readFile(remotePath("up.bin")), bytes);
  // Shown moving in steps well below the whole file, never going back.
  EXPECT_GE(counts.size(), 10);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  // A count of 0 or of the full 393216 says nothing about movement in between, so only the counts
  // strictly inside are taken.
  EXPECT_GE(std::count_if(counts.begin(), counts.end(), [&](qint64 c) { return c > 0 && c < bytes.size(); }), 5);
}

// The session writes names back as the server wrote them, UTF-8 or not.
TEST_P(ShapedServer, NamesWithAccentsGoBackAsTheServerWroteThem) {
  for (const char* encoding : {"cp1252", "utf8"}) {
    SCOPED_TRACE(encoding);
    // The client belongs to the fixture and still holds the previous round's session when the
    // second encoding starts.
    ftp.Abort();
    writeFile(remotePath(QStringLiteral("café.txt")), "coffee");
    ASSERT_TRUE(connect({"--encoding", encoding})) << failure();
    ftp.HostFileName.clear();
    ftp.LocalFileName = localPath("ftpdir.txt");
    ASSERT_TRUE(ftp.Dir()) << failure();
    const QByteArray raw = readFile(localPath("ftpdir.txt"));
    EXPECT_EQ(raw.contains("caf\xe9.txt"), QByteArray(encoding) == "cp1252");
    // The encoding has to be settled anew for each session: if cp1252 stayed from the first round,
    // the UTF-8 bytes C3 A9 would read as two characters and the name would not be found.
    const QString listing = ftp.DecodeServerText(raw);
    ASSERT_TRUE(listing.contains(QStringLiteral("café.txt"))) << listing.toStdString();

    ftp.HostFileName = QStringLiteral("café.txt");
    ftp.LocalFileName = localPath("cafe");
    EXPECT_TRUE(ftp.Get()) << failure();
    EXPECT_EQ(readFile(localPath("cafe")), "coffee");

    writeFile(localPath("summer"), "sun");
    ftp.HostFileName = QStringLiteral("été.txt");  // typed by the user
    ftp.LocalFileName = localPath("summer");
    EXPECT_TRUE(ftp.Put()) << failure();
    EXPECT_EQ(readFile(remotePath(QStringLiteral("été.txt"))), "sun");
    // Otherwise the second round could pass on the file that the first one stored.
    QFile::remove(remotePath(QStringLiteral("été.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShapedServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "zerocopy" : "copying");
                         });

}  // namespace
}  // namespace vantrel::testing
