#pragma once

#include <QtGlobal>

namespace vantrel {

// Zero-copy data steps for binary transfers: the kernel moves the bytes
// between the data socket and the local file (splice down, sendfile or a
// mapping of the file up), so they never pass through the engine's buffers.
// Where the kernel refuses a pair of descriptors (EINVAL, ENOSYS,
// EOPNOTSUPP: a file system without splice support, a file opened for
// appending) the caller goes on with its copying path; no byte is lost or
// doubled by the switch.
//
// They are not the engine's default. Measured per GiB with vsftpd over
// loopback (bench/transfer_bench), none costs less CPU than copying on every
// machine: the copy they save is the cheap one, from a buffer the cache
// still holds, while the expensive work (a cold read of every byte, the
// page cache's allocation of every page written) stays; what they add
// (pipe buffers per page; mapping, populating and unmapping the window;
// the server reading cold pages by itself after sendfile) made them cost
// up to 2.5 times the copying path's CPU on some machines.
//
// Those machines' figures were taken before the benchmark could hold a
// VM's free page reporting (bench_support.h), which puts host page faults
// into any download's writes. Held, on one machine: splice downloads cost
// 0.30 s per GiB against copying's 0.33-0.34 (medians of 15 transfers),
// and the mapped uploads 0.72 against 0.32. Copying stays the default until
// splice is measured that way on others too.

// The default of the engine's ZeroCopy property: false, unless the
// environment sets VANTREL_ZERO_COPY_TRANSFERS to a non-zero number (the
// benchmark's way of measuring these paths). Read once.
bool ZeroCopyByDefault();

// socket -> pipe -> file, one descriptor pair per transfer.
class SpliceReceiver {
 public:
  enum class Status {
    Moved,        // bytes are in the file
    WouldBlock,   // nothing waits on the socket
    PeerClosed,   // the peer has closed and nothing is left
    SocketError,  // errorNumber holds errno
    FileError,    // writing the file failed; errorNumber holds errno
  };
  struct Result {
    Status status = Status::WouldBlock;
    qint64 bytes = 0;     // bytes written into the file by this call
    int errorNumber = 0;  // errno of a failure
  };

  SpliceReceiver() = default;
  ~SpliceReceiver();
  SpliceReceiver(const SpliceReceiver&) = delete;
  SpliceReceiver& operator=(const SpliceReceiver&) = delete;

  // False once the kernel has refused this pair; the caller copies from then on.
  bool Active() const { return active_; }

  // Moves what waits on socketFd, at most max bytes, to fileFd at the file's
  // position. When the kernel refuses, whatever already left the socket is
  // copied into the file before returning, Active() turns false and the
  // call still reports the bytes written.
  Result Receive(int socketFd, int fileFd, qint64 max);

 private:
  bool openPipe();
  // Empties the pipe into the file; false with errno set on a write error.
  bool drain(int fileFd, qint64& written);

  int pipe_[2] = {-1, -1};
  qint64 inPipe_ = 0;
  bool active_ = true;
};

// A read-only window of a file that moves along as an upload proceeds: the
// socket copies straight from the page cache, one copy fewer than read and
// send, and the memory mapped stays bounded. The bytes are only ever handed
// to the kernel, never read here, so a file cut short meanwhile makes the
// send fail with EFAULT instead of raising SIGBUS.
class MappedFileWindow {
 public:
  enum class Status { Mapped, EndOfFile, Refused };
  MappedFileWindow() = default;
  ~MappedFileWindow();
  MappedFileWindow(const MappedFileWindow&) = delete;
  MappedFileWindow& operator=(const MappedFileWindow&) = delete;

  // Up to max bytes of fileFd from position pos on: their address and
  // length when Mapped; EndOfFile at or beyond the file's current end;
  // Refused when the file cannot be mapped (the caller copies instead).
  Status At(int fileFd, qint64 pos, qint64 max, const char*& bytes, qint64& length);

 private:
  void unmap();
  char* base_ = nullptr;
  qint64 offset_ = 0;
  qint64 size_ = 0;
};

// sendfile of up to count bytes from fileFd's position to a non-blocking
// socket. Returns the bytes the kernel took (0 when the socket is full or
// the file is at its end), -1 with errno on failure. refused is set (and
// nothing moved) when the kernel does not support this pair.
qint64 SendFileChunk(int socketFd, int fileFd, qint64 count, bool& refused);

}  // namespace vantrel
