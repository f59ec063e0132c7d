#include "ftp/line_ends.h"

#include <cstring>

namespace vantrel {

qint64 LineEndDecoder::Decode(const char* in, qint64 n, char* out) {
  char* const start = out;
  qint64 i = 0;
  if (heldCr_ && n > 0) {
    heldCr_ = false;
    // The CR before this block ends a line only when an LF opens this one.
    if (in[0] != '\n') *out++ = '\r';
  }
  while (i < n) {
    const void* found = std::memchr(in + i, '\r', size_t(n - i));
    const qint64 cr = found ? static_cast<const char*>(found) - in : n;
    std::memcpy(out, in + i, size_t(cr - i));
    out += cr - i;
    if (cr >= n) break;
    if (cr + 1 == n) {
      heldCr_ = true;  // the next block decides
      break;
    }
    // CR LF: the LF alone is written by the next run; a lone CR stays.
    if (in[cr + 1] != '\n') *out++ = '\r';
    i = cr + 1;
  }
  return out - start;
}

qint64 LineEndDecoder::Finish(char* out) {
  if (!heldCr_) return 0;
  heldCr_ = false;
  *out = '\r';
  return 1;
}

qint64 LineEndEncoder::Encode(const char* in, qint64 n, char* out) {
  char* const start = out;
  qint64 i = 0;
  while (i < n) {
    const void* found = std::memchr(in + i, '\n', size_t(n - i));
    const qint64 lf = found ? static_cast<const char*>(found) - in : n;
    std::memcpy(out, in + i, size_t(lf - i));
    out += lf - i;
    if (lf >= n) break;
    const bool crBefore = lf > 0 ? in[lf - 1] == '\r' : lastWasCr_;
    if (!crBefore) *out++ = '\r';
    *out++ = '\n';
    i = lf + 1;
  }
  if (n > 0) lastWasCr_ = in[n - 1] == '\r';
  return out - start;
}

}  // namespace vantrel
