// The kernel path on its own: what it moves, and how it hands over to the
// copying path without losing a byte when the kernel refuses a file.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "ftp/zero_copy.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd);
  }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeWriter() {
    ::close(fd[1]);
    fd[1] = -1;
  }
};

QByteArray pattern(qsizetype n) {
  QByteArray out(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) out[i] = char((i * 37 + i / 251) & 0xFF);
  return out;
}

// Receives until the writer's close; returns what the receiver reported.
qint64 receiveAll(SpliceReceiver& receiver, int socketFd, int fileFd, bool& sawClose) {
  qint64 total = 0;
  sawClose = false;
  for (int spins = 0; spins < 10000 && receiver.Active(); ++spins) {
    const SpliceReceiver::Result r = receiver.Receive(socketFd, fileFd, 1 << 20);
    total += r.bytes;
    EXPECT_NE(r.status, SpliceReceiver::Status::SocketError) << r.errorNumber;
    EXPECT_NE(r.status, SpliceReceiver::Status::FileError) << r.errorNumber;
    if (r.status == SpliceReceiver::Status::PeerClosed) {
      sawClose = true;
      break;
    }
  }
  return total;
}

TEST(SpliceReceiver, MovesEverythingIntoTheFileAndSeesTheClose) {
  QTemporaryDir dir;
  const QByteArray data = pattern(100'000);
  SocketPair pair;
  ASSERT_EQ(::write(pair.fd[1], data.constData(), data.size()), data.size());
  pair.closeWriter();
  const QString path = dir.filePath("down.bin");
  const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  SpliceReceiver receiver;
  bool closed = false;
  EXPECT_EQ(receiveAll(receiver, pair.fd[0], file, closed), data.size());
  ::close(file);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(receiver.Active());
  EXPECT_EQ(readFile(path), data);
}

// splice refuses a file opened for appending once the bytes are already in
// its pipe: they must still reach the file, and the caller copies the rest.
TEST(SpliceReceiver, AFileTheKernelRefusesLosesNothing) {
  QTemporaryDir dir;
  const QByteArray data = pattern(300'000);
  SocketPair pair;
  const QString path = dir.filePath("append.bin");
  writeFile(path, "head:");
  const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(pair.fd[1], data.constData(), 100'000), 100'000);
  SpliceReceiver receiver;
  const SpliceReceiver::Result r = receiver.Receive(pair.fd[0], file, 1 << 20);
  EXPECT_FALSE(receiver.Active());
  EXPECT_EQ(r.status, SpliceReceiver::Status::Moved);
  // What the copying path then does with the rest.
  ASSERT_EQ(::write(pair.fd[1], data.constData() + 100'000, data.size() - 100'000), data.size() - 100'000);
  pair.closeWriter();
  qint64 copied = r.bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(pair.fd[0], buffer, sizeof buffer)) > 0; copied += n)
    ASSERT_EQ(::write(file, buffer, size_t(n)), n);
  ::close(file);
  EXPECT_EQ(copied, data.size());
  EXPECT_EQ(readFile(path), "head:" + data);
}

TEST(SendFileChunk, SendsFromTheFilePositionAndAdvancesIt) {
  QTemporaryDir dir;
  const QByteArray data = pattern(50'000);
  const QString path = dir.filePath("up.bin");
  writeFile(path, data);
  const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_EQ(::lseek(file, 1000, SEEK_SET), 1000);
  SocketPair pair;
  bool refused = true;
  const qint64 n = SendFileChunk(pair.fd[0], file, 20'000, refused);
  EXPECT_FALSE(refused);
  ASSERT_EQ(n, 20'000);
  EXPECT_EQ(::lseek(file, 0, SEEK_CUR), 21'000);
  QByteArray got(n, Qt::Uninitialized);
  EXPECT_EQ(::read(pair.fd[1], got.data(), size_t(n)), n);
  EXPECT_EQ(got, data.mid(1000, 20'000));
  ::close(file);
}

}  // namespace
}  // namespace vantrel::testing
