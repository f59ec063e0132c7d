#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace vantrel {

// Lets a download's reader wake once a worthwhile amount has arrived instead
// of at every few segments (the socket's SO_RCVLOWAT), in step with the rate:
// about one wake every few milliseconds at any rate, so progress, a stop and
// the time-outs keep their pace on a slow link, while a fast one is read in
// large pieces.
//
// Measured per GiB downloaded from vsftpd over loopback (bench/transfer_bench
// with the VM's free page reporting held, two runs of five rounds each way,
// interleaved): the engine's own CPU, median of ten transfers, went from
// 0.63 s to 0.40 s for a file in passive mode, from 0.58 s to 0.43 s in
// active mode, and from 0.54 s to 0.18 s into /dev/null.
//
// A rate that falls, or a server that pauses with less than the mark
// waiting, is caught by a guard: a tick in which nothing was read puts the
// mark back to one byte, and the kernel hands over what waits at once.
class ReceivePacer : public QObject {
 public:
  explicit ReceivePacer(QObject* parent = nullptr);

  // After each read of a download: the data socket (-1 where the bytes pass
  // through TLS, which this leaves alone) and the bytes received so far.
  void Received(int fd, qint64 total);
  // The download ended: nothing more to pace; the socket is left as it is.
  void Stop();

  int Mark() const { return mark_; }

  // One wake per this many milliseconds of data, and no more than this
  // much per wake: a larger mark measured no better, and holds more of a
  // stopped transfer unread.
  static constexpr qint64 kWakeMs = 4;
  static constexpr int kMaxMark = 256 * 1024;

 private:
  void SetMark(int mark);
  void Tick();

  int fd_ = -1;
  int mark_ = 1;
  qint64 windowStartTotal_ = 0;
  qint64 lastTotal_ = 0;
  QElapsedTimer window_;
  bool readSinceTick_ = false;
  QTimer guard_;
};

}  // namespace vantrel
