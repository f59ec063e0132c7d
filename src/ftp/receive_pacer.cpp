#include "ftp/receive_pacer.h"

#include <sys/socket.h>

#include <algorithm>

namespace vantrel {

namespace {

// The rate is measured over at least this long before the mark follows it.
constexpr qint64 kRateWindowMs = 10;
constexpr int kGuardMs = 100;

}  // namespace

ReceivePacer::ReceivePacer(QObject* parent) : QObject(parent) {
  guard_.setInterval(kGuardMs);
  connect(&guard_, &QTimer::timeout, this, [this] { Tick(); });
}

void ReceivePacer::Received(int fd, qint64 total) {
  if (fd < 0) return;
  if (fd != fd_) {
    // A new data connection starts with the kernel's own mark.
    fd_ = fd;
    mark_ = 1;
    windowStartTotal_ = total;
    window_.start();
    guard_.start();
  }
  lastTotal_ = total;
  readSinceTick_ = true;
  const qint64 elapsed = window_.elapsed();
  if (elapsed < kRateWindowMs) return;
  const qint64 perWake = (total - windowStartTotal_) * kWakeMs / elapsed;
  const int mark = int(std::clamp<qint64>(perWake, 1, kMaxMark));
  // Only a change of more than half (or back to one byte) is worth a call.
  if (mark == 1 || mark > mark_ * 3 / 2 || mark < mark_ * 2 / 3) SetMark(mark);
  windowStartTotal_ = total;
  window_.restart();
}

void ReceivePacer::Stop() {
  guard_.stop();
  fd_ = -1;
  mark_ = 1;
}

void ReceivePacer::SetMark(int mark) {
  if (mark == mark_ || fd_ < 0) return;
  // Setting it also wakes the reader at once if enough waits already.
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0) mark_ = mark;
}

void ReceivePacer::Tick() {
  if (!readSinceTick_ && mark_ > 1) {
    SetMark(1);
    windowStartTotal_ = lastTotal_;
    window_.restart();
  }
  readSinceTick_ = false;
}

}  // namespace vantrel
