#pragma once

#include <QtGlobal>

namespace vantrel {

// ASCII transfers (RFC 959, TYPE A): the wire carries CR LF at every line
// end, the local file this system's own convention, LF. The two directions
// keep one byte of state, so a CR LF cut between two blocks is still one
// line end. Both run in one pass over the block, copying runs between line
// ends with memcpy; bench/line_ends_bench measures them.

// Wire to local file: CR LF becomes LF; a lone CR or LF is kept as it is.
class LineEndDecoder {
 public:
  // Converts n bytes from `in` into `out`, which has room for n + 1 bytes
  // (a CR held back from the block before may come first). Returns the
  // bytes written. A CR at the end of the block is held back until the next
  // block shows whether an LF follows.
  qint64 Decode(const char* in, qint64 n, char* out);
  // The CR still held back at the end of the data (0 or 1 byte, into out).
  qint64 Finish(char* out);
  bool HoldsCr() const { return heldCr_; }
  void Reset() { heldCr_ = false; }

 private:
  bool heldCr_ = false;
};

// Local file to wire: an LF becomes CR LF unless a CR is already before it.
class LineEndEncoder {
 public:
  // Converts n bytes from `in` into `out`, which has room for 2 * n bytes.
  // Returns the bytes written.
  qint64 Encode(const char* in, qint64 n, char* out);
  void Reset() { lastWasCr_ = false; }

 private:
  bool lastWasCr_ = false;
};

}  // namespace vantrel
