// Line-end conversion of ASCII transfers against a plain copy of the same
// blocks: source-code-like text (lines of 0 to 99 bytes), 1 MiB blocks as
// the engine moves them, one core, buffers reused as the engine reuses them.
#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ftp/line_ends.h"

namespace {

// Both text() and the steps rely on this size: each step reads exactly kBlock bytes.
constexpr qint64 kBlock = 1024 * 1024;
constexpr qint64 kTotal = qint64(256) * kBlock;
constexpr int kRounds = 5;

// A xorshift generator with a fixed seed, so every run converts the same bytes. x % 100 gives the
// length of a line, where 0 makes an empty one, and x % 26 the letter that fills it.
QByteArray text(bool crlf) {
  QByteArray out;
  out.reserve(kBlock * 2);
  quint32 x = 2463534242u;
  while (out.size() < kBlock) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.append(QByteArray(int(x % 100), char('a' + x % 26)));
    out.append(crlf ? "\r\n" : "\n");
  }
  // The loop overshoots by up to 100 bytes. The cut may fall inside a line, or between its CR and
  // LF.
  out.truncate(kBlock);
  return out;
}

// Calls step once per block, 256 times a round, and returns the fastest round, the one least
// disturbed by other work. The rate counts input bytes, whatever step writes: 268.4 MB in 0.1 s
// gives 2684 MB/s.
template <class Step>
double bestMBps(Step step) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    qint64 sink = 0;
    for (qint64 done = 0; done < kTotal; done += kBlock) sink += step();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (sink < 0) std::puts("");  // keeps the work
    best = std::max(best, double(kTotal) / 1e6 / seconds);
  }
  return best;
}

}  // namespace

int main() {
  const QByteArray wire = text(true);
  const QByteArray local = text(false);
  // Encoding at most doubles a block, when it is nothing but LF; one byte is left over beyond
  // that.
  std::vector<char> out(size_t(2 * kBlock + 1));
  vantrel::LineEndDecoder decoder;
  vantrel::LineEndEncoder encoder;

  // Returning a byte of the copied block gives the copy a visible result, so it cannot be
  // optimised away.
  const double copy = bestMBps([&] {
    std::memcpy(out.data(), wire.constData(), size_t(kBlock));
    return qint64(out[size_t(kBlock / 2)]);
  });
  const double decode = bestMBps([&] { return decoder.Decode(wire.constData(), kBlock, out.data()); });
  const double encode = bestMBps([&] { return encoder.Encode(local.constData(), kBlock, out.data()); });

  std::printf("%-28s %10s\n", "256 MiB in 1 MiB blocks", "MB/s");
  std::printf("%-28s %10.0f\n", "memcpy", copy);
  std::printf("%-28s %10.0f\n", "decode (CR LF -> LF)", decode);
  std::printf("%-28s %10.0f\n", "encode (LF -> CR LF)", encode);
  std::printf("bench line-ends: copy_MBps=%.0f decode_MBps=%.0f encode_MBps=%.0f\n", copy, decode, encode);
  return 0;
}
