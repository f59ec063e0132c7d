#pragma once

// One fuzz input as the server's side of an SFTP write channel: the
// greeting, the limits, the OPEN (and FSTAT) replies and the replies to a
// run of WRITEs, arriving in pieces of varying size. Shared by the
// libFuzzer target and by the test that replays the kept corpus. The result
// names the broken promise; empty when all held.
//
// Input: [flags][server bytes...]. Flags: bit 0 appends (FSTAT asked),
// bits 1-3 the number of blocks sent, bit 4 a closed SSH window (replies
// are read before every write), bits 5-7 how the bytes are cut.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sftp/sftp_write_channel.h"

namespace vantrel {

namespace write_channel_fuzz {

class ScriptedIo : public SftpChannelIo {
 public:
  ScriptedIo(QByteArray replies, int cut, bool closedWindow)
      : replies_(std::move(replies)), cut_(cut), closedWindow_(closedWindow) {}
  bool Open() override {
    open_ = true;
    return true;
  }
  bool IsOpen() override { return open_; }
  int Write(const char*, int n) override {
    written += n;
    return n;
  }
  int Read(char* buffer, int n, int) override {
    if (at_ >= replies_.size()) return 0;
    // Pieces of 1 to 64 bytes in a pattern the input picks, or whole.
    int piece = cut_ == 0 ? n : 1 + int((at_ * 7 + cut_ * 13) % 64);
    piece = int(qMin<qsizetype>(qMin(piece, n), replies_.size() - at_));
    memcpy(buffer, replies_.constData() + at_, size_t(piece));
    at_ += piece;
    return piece;
  }
  bool Ended() override { return at_ >= replies_.size(); }
  bool SessionGone() override { return false; }
  quint32 Window() override { return closedWindow_ ? 0 : 1u << 30; }
  QString Error() override { return QStringLiteral("the script ended"); }
  void Close() override { open_ = false; }

  qint64 written = 0;

 private:
  QByteArray replies_;
  qsizetype at_ = 0;
  int cut_;
  bool closedWindow_;
  bool open_ = false;
};

}  // namespace write_channel_fuzz

inline std::string RunWriteChannelFuzzInput(const uint8_t* data, size_t size) {
  using write_channel_fuzz::ScriptedIo;
  if (size < 1) return {};
  const quint8 flags = data[0];
  const bool append = flags & 1;
  const int blocks = (flags >> 1) & 7;
  auto io = std::make_unique<ScriptedIo>(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)),
                                         flags >> 5, (flags & 0x10) != 0);
  ScriptedIo& script = *io;
  SftpWriteChannel channel(std::move(io), 1, [] { return false; });
  qint64 sent = 0;
  bool ok = channel.Ready();
  if (ok) {
    if (channel.BlockSize() < 512 || channel.BlockSize() > 255 * 1024) return "a block size out of bounds";
    if (channel.requestsInFlight() < 16 || channel.requestsInFlight() > 128) return "requests in flight out of bounds";
    quint64 start = ~0ull;
    using Place = SftpWriteChannel::Place;
    ok = channel.OpenFile("/upload", append ? Place::End : Place::Replace, 0, &start);
    if (ok && !append && start != 0) return "a new file that does not start at 0";
    for (int i = 0; ok && i < blocks; ++i) {
      const int n = i % 2 ? channel.BlockSize() : 100 + i;
      memset(channel.Block(), 'x', size_t(n));
      ok = channel.Send(n);
      if (ok) sent += n;
    }
    ok = channel.Finish() && ok;
  }
  if (!ok && channel.failure() == SftpWriteChannel::Failure::None) return "a failure without a reason";
  if (ok && channel.failure() != SftpWriteChannel::Failure::None) return "a success with a failure";
  if (channel.acknowledged() > quint64(sent)) return "more bytes acknowledged than sent";
  if (ok && channel.acknowledged() != quint64(sent)) return "a finished file with bytes not acknowledged";
  if (script.written < 0) return "negative bytes written";
  for (const QChar c : channel.error())
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return "a control character in the error text";
  return {};
}

}  // namespace vantrel
