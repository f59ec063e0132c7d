#include "ftp/zero_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ftp/ftp_client.h"

namespace vantrel {

namespace {

// The kernel says "not for this pair of descriptors", not "something broke".
bool refusal(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF || e == ESPIPE; }

// One pipe's worth per step: large enough that a step drains what a fast
// loopback sender put in the socket buffer since the last visit.
constexpr int kPipeSize = 1 << 20;

}  // namespace

bool ZeroCopyByDefault() {
  static const bool enabled = [] {
    const char* value = std::getenv("VANTREL_ZERO_COPY_TRANSFERS");
    return value && std::atoi(value) != 0;
  }();
  return enabled;
}

SpliceReceiver::~SpliceReceiver() {
  for (int& fd : pipe_)
    if (fd >= 0) ::close(fd);
}

bool SpliceReceiver::openPipe() {
  if (pipe_[0] >= 0) return true;
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Larger pipes need privileges beyond the system's limit: the default of
  // 64 KiB still works, with more steps.
  ::fcntl(pipe_[1], F_SETPIPE_SZ, kPipeSize);
  return true;
}

bool SpliceReceiver::drain(int fileFd, qint64& written) {
  while (inPipe_ > 0) {
    const ssize_t n = ::splice(pipe_[0], nullptr, fileFd, nullptr, size_t(inPipe_), SPLICE_F_MOVE);
    if (n > 0) {
      inPipe_ -= n;
      written += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && refusal(errno)) {
      // Copied out of the pipe instead, so nothing that left the socket is lost.
      active_ = false;
      char buffer[64 * 1024];
      while (inPipe_ > 0) {
        const ssize_t got = ::read(pipe_[0], buffer, size_t(qMin<qint64>(inPipe_, qint64(sizeof buffer))));
        if (got <= 0) return false;
        for (ssize_t off = 0; off < got;) {
          const ssize_t put = ::write(fileFd, buffer + off, size_t(got - off));
          if (put < 0 && errno == EINTR) continue;
          if (put <= 0) return false;
          off += put;
        }
        inPipe_ -= got;
        written += got;
      }
      return true;
    }
    if (n == 0) errno = ENOSPC;
    return false;
  }
  return true;
}

SpliceReceiver::Result SpliceReceiver::Receive(int socketFd, int fileFd, qint64 max) {
  Result result;
  if (!openPipe()) {
    active_ = false;
    result.status = Status::WouldBlock;
    return result;
  }
  // One pipe's worth per splice; several while the socket has more, so a
  // fast sender is drained in one visit of the event loop.
  for (;;) {
    const ssize_t n = ::splice(socketFd, nullptr, pipe_[1], nullptr,
                               size_t(qMin<qint64>(max - result.bytes, kPipeSize)), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n <= 0 && result.bytes > 0) {
      // What comes next (nothing, the close, an error) is for the next call.
      result.status = Status::Moved;
      return result;
    }
    if (n < 0) {
      const int e = errno;
      if (e == EAGAIN || e == EINTR) {
        result.status = Status::WouldBlock;
      } else if (refusal(e)) {
        active_ = false;  // nothing left the socket: the caller copies it
        result.status = Status::WouldBlock;
      } else {
        result.status = Status::SocketError;
        result.errorNumber = e;
      }
      return result;
    }
    if (n == 0) {
      result.status = Status::PeerClosed;
      return result;
    }
    inPipe_ += n;
    if (!drain(fileFd, result.bytes)) {
      result.status = Status::FileError;
      result.errorNumber = errno;
      return result;
    }
    if (!active_ || result.bytes >= max) {
      result.status = Status::Moved;
      return result;
    }
  }
}

namespace {

// Large enough that remapping is rare, small enough that the pages the
// program maps stay a few megabytes whatever the file's size.
constexpr qint64 kMapWindow = qint64(8) << 20;

}  // namespace

MappedFileWindow::~MappedFileWindow() { unmap(); }

void MappedFileWindow::unmap() {
  if (base_) ::munmap(base_, size_t(size_));
  base_ = nullptr;
  size_ = 0;
}

MappedFileWindow::Status MappedFileWindow::At(int fileFd, qint64 pos, qint64 max, const char*& bytes,
                                              qint64& length) {
  if (!base_ || pos < offset_ || pos >= offset_ + size_) {
    unmap();
    struct stat st {};
    if (::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) return Status::Refused;
    if (pos >= qint64(st.st_size)) return Status::EndOfFile;
    static const qint64 page = ::sysconf(_SC_PAGESIZE);
    offset_ = pos - pos % page;
    size_ = qMin<qint64>(kMapWindow, qint64(st.st_size) - offset_);
    void* mapped = ::mmap(nullptr, size_t(size_), PROT_READ, MAP_SHARED | MAP_POPULATE, fileFd, off_t(offset_));
    if (mapped == MAP_FAILED) {
      base_ = nullptr;
      size_ = 0;
      return Status::Refused;
    }
    base_ = static_cast<char*>(mapped);
  }
  bytes = base_ + (pos - offset_);
  length = qMin<qint64>(max, offset_ + size_ - pos);
  return Status::Mapped;
}

qint64 SendFileChunk(int socketFd, int fileFd, qint64 count, bool& refused) {
  refused = false;
  for (;;) {
    const ssize_t n = ::sendfile(socketFd, fileFd, nullptr, size_t(count));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    refused = refusal(errno);
    return -1;
  }
}

}  // namespace vantrel

// ---- the engine's zero-copy steps ---------------------------------------------

namespace vantrel {

void TCustomFtpClient::PrepareZeroCopy(bool sending) {
  splicer_.reset();
  sendFile_ = false;
  mappedSend_.reset();
  zeroCopyBytes_ = 0;
  // ASCII transfers and listings keep the copying path: their bytes are
  // looked at (OnDisplayFile) or belong to text the server converts.
  // Protected data is encrypted in the engine; the kernel only moves plain bytes.
  // Listings are counted block by block against ListingLimit.
  if (!ZeroCopy || !Binary() || !localFile_ || DisplayFileFlag || dataProtected_) return;
  if (!sending && dataVerb_ != u"RETR") return;
  if (sending) {
    sendFile_ = SendFileUploads;
    if (!sendFile_) {
      mappedSend_ = std::make_unique<MappedFileWindow>();
      sendPosition_ = localFile_->pos();
    }
    return;
  }
  // Regular files only: into /dev/null or a pipe, splicing what a
  // sendfile-ing server sent over loopback measured a third slower than
  // copying (vsftpd on tmpfs), while into a tmpfs file it was faster.
  struct stat st {};
  if (dataVerb_ == u"RETR" && ::fstat(int(localFile_->handle()), &st) == 0 && S_ISREG(st.st_mode))
    splicer_ = std::make_unique<SpliceReceiver>();
}

bool TCustomFtpClient::ReceiveZeroCopy(qint64 max) {
  const int socketFd = data_->DirectHandle();
  if (socketFd < 0) return false;  // the copying path reports it as Receive does
  const SpliceReceiver::Result r = splicer_->Receive(socketFd, int(localFile_->handle()), max);
  byteCount_ += r.bytes;
  localBytes_ += r.bytes;
  if (splicer_->Active()) zeroCopyBytes_ += r.bytes;
  if (!splicer_->Active()) {
    // The file's own idea of its position follows the bytes written behind its back.
    const off_t position = ::lseek(int(localFile_->handle()), 0, SEEK_CUR);
    if (position >= 0) localFile_->seek(position);
    if (r.bytes == 0 && r.status == SpliceReceiver::Status::WouldBlock) return false;
  }
  switch (r.status) {
    case SpliceReceiver::Status::Moved:
    case SpliceReceiver::Status::WouldBlock:
    case SpliceReceiver::Status::PeerClosed:
      data_->ReceivedDirect(0);
      break;
    case SpliceReceiver::Status::SocketError:
      data_->ReceivedDirect(r.errorNumber);
      if (data_->State() == TSocketState::wsConnected && data_->LastError() != wsa::WouldBlock) {
        DisplayLine(QStringLiteral("! Data: Receive error %1").arg(data_->LastError()));
        data_->Shutdown(2);
      }
      break;
    case SpliceReceiver::Status::FileError:
      data_->ReceivedDirect(0);
      DisplayLine(QStringLiteral("! Error writing local file"));
      data_->Shutdown(2);
      break;
  }
  return true;
}

}  // namespace vantrel
