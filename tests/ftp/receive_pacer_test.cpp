// The read mark of a download's socket follows the rate up, and never
// leaves bytes unread when the sender pauses below it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>

#include "ftp/receive_pacer.h"

namespace vantrel::testing {
namespace {

// A TCP connection over loopback: the mark is a TCP socket's.
struct LoopbackPair {
  int writer = -1;
  int reader = -1;
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    writer = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
    reader = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    ::close(listener);
  }
  ~LoopbackPair() {
    ::close(writer);
    ::close(reader);
  }
};

template <class Pred>
bool waitFor(Pred pred, int ms) {
  QDeadlineTimer deadline(ms);
  while (!pred() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

TEST(ReceivePacer, RaisesTheMarkForAFastStreamAndHandsOverWhatWaitsWhenItPauses) {
  LoopbackPair pair;
  ASSERT_GE(pair.reader, 0);
  ReceivePacer pacer;
  qint64 received = 0;
  QSocketNotifier readable(pair.reader, QSocketNotifier::Read);
  QObject::connect(&readable, &QSocketNotifier::activated, [&] {
    static char buffer[1 << 20];
    pacer.Received(pair.reader, received);
    const ssize_t n = ::recv(pair.reader, buffer, sizeof buffer, 0);
    if (n > 0) received += n;
  });

  // A fast stream: the writer keeps the connection full for a while.
  static char block[64 * 1024] = {};
  qint64 sent = 0;
  int highestMark = 1;
  QDeadlineTimer streaming(300);
  while (!streaming.hasExpired() || highestMark == 1) {
    const ssize_t n = ::send(pair.writer, block, sizeof block, 0);
    if (n > 0) sent += n;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    highestMark = qMax(highestMark, pacer.Mark());
    if (!streaming.hasExpired()) continue;
    ASSERT_LT(sent, qint64(4) << 30) << "the mark never rose";
  }
  EXPECT_GT(highestMark, 1);
  EXPECT_LE(highestMark, ReceivePacer::kMaxMark);

  // Then a pause with a few bytes waiting, far below any mark: they must
  // still reach the reader, and the mark go back to a byte.
  ASSERT_TRUE(waitFor([&] { return received == sent; }, 10000)) << received << " of " << sent;
  ASSERT_EQ(::send(pair.writer, "tail", 4, 0), 4);
  sent += 4;
  EXPECT_TRUE(waitFor([&] { return received == sent; }, 10000)) << received << " of " << sent;
  EXPECT_TRUE(waitFor([&] { return pacer.Mark() == 1; }, 10000));

  pacer.Stop();
  EXPECT_EQ(pacer.Mark(), 1);
}

}  // namespace
}  // namespace vantrel::testing
