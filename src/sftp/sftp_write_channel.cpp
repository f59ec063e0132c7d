#include "sftp/sftp_write_channel.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

// SFTP version 3 (draft-ietf-secsh-filexfer-02): the packets this channel
// sends and the replies it takes.
constexpr quint8 kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kWrite = 6, kFstat = 8;
constexpr quint8 kStatus = 101, kHandle = 102, kAttrs = 105, kExtended = 200, kExtendedReply = 201;
constexpr quint32 kOpenWrite = 0x02, kOpenAppend = 0x04, kOpenCreate = 0x08, kOpenTruncate = 0x10;
constexpr quint32 kAttrSize = 0x01;

// The replies taken here are small; anything larger is no reply of ours.
constexpr quint32 kLargestReply = 256 * 1024;
// A server's handle is at most 256 bytes (the draft's own limit).
constexpr int kLargestHandle = 256;
// Data of one WRITE: what the server's limits allow, at most just under
// OpenSSH's 256 KiB message, and 32 KiB where the server says nothing
// (every server takes that much).
constexpr quint64 kLargestBlock = 255 * 1024;
constexpr int kDefaultBlock = 32 * 1024;
// Bytes on their way at once, whatever the block: enough to fill SSH's
// channel window twice over on a fast link.
constexpr int kBytesInFlight = 4 * 1024 * 1024;
constexpr int kFewestInFlight = 16, kMostInFlight = 128;
// How often a wait for the server looks at the stop.
constexpr int kSliceMs = 200;

void Put32(char* p, quint32 v) {
  p[0] = char(v >> 24);
  p[1] = char(v >> 16);
  p[2] = char(v >> 8);
  p[3] = char(v);
}
void Put64(char* p, quint64 v) {
  Put32(p, quint32(v >> 32));
  Put32(p + 4, quint32(v));
}
void Append32(QByteArray& b, quint32 v) {
  char p[4];
  Put32(p, v);
  b.append(p, 4);
}
void AppendString(QByteArray& b, const QByteArray& s) {
  Append32(b, quint32(s.size()));
  b.append(s);
}
quint32 Get32(const char* p) {
  return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
         quint32(quint8(p[3]));
}

// Reads fields of one reply, never past its end: a field that does not fit
// marks the whole reply bad.
class Reader {
 public:
  explicit Reader(const QByteArray& b) : p_(b.constData()), left_(b.size()) {}
  // The reader points into the bytes: a temporary would be gone before the
  // first field is read.
  explicit Reader(QByteArray&&) = delete;
  bool ok() const { return ok_; }
  qsizetype left() const { return left_; }
  quint32 U32() {
    if (!Need(4)) return 0;
    const quint32 v = Get32(p_);
    Skip(4);
    return v;
  }
  quint64 U64() {
    const quint64 high = U32();
    return (high << 32) | U32();
  }
  QByteArray String(qsizetype largest) {
    const quint32 n = U32();
    if (!ok_ || n > quint64(largest) || !Need(n)) {
      ok_ = false;
      return {};
    }
    QByteArray s(p_, qsizetype(n));
    Skip(n);
    return s;
  }

 private:
  bool Need(quint64 n) {
    if (ok_ && n <= quint64(left_)) return true;
    ok_ = false;
    left_ = 0;
    return false;
  }
  void Skip(quint64 n) {
    p_ += n;
    left_ -= qsizetype(n);
  }
  const char* p_;
  qsizetype left_;
  bool ok_ = true;
};

// A server's message goes into the log: one line, printable, not endless.
QString Printable(const QByteArray& text) {
  QString s = QString::fromUtf8(text.left(300));
  for (QChar& c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
  return s.trimmed();
}

}  // namespace

bool SftpSessionGone(ssh_session session) {
  return !ssh_is_connected(session) || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

namespace {

class LibsshChannelIo : public SftpChannelIo {
 public:
  explicit LibsshChannelIo(ssh_session session) : session_(session) {}
  ~LibsshChannelIo() override { Close(); }
  bool Open() override {
    Close();
    channel_ = ssh_channel_new(session_);
    return channel_ && ssh_channel_open_session(channel_) == SSH_OK &&
           ssh_channel_request_subsystem(channel_, "sftp") == SSH_OK;
  }
  bool IsOpen() override { return channel_ && !ssh_channel_is_closed(channel_); }
  int Write(const char* data, int n) override { return ssh_channel_write(channel_, data, uint32_t(n)); }
  int Read(char* buffer, int n, int waitMs) override {
    return waitMs > 0 ? ssh_channel_read_timeout(channel_, buffer, uint32_t(n), 0, waitMs)
                      : ssh_channel_read_nonblocking(channel_, buffer, uint32_t(n), 0);
  }
  bool Ended() override {
    return ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_) || SftpSessionGone(session_);
  }
  bool SessionGone() override { return SftpSessionGone(session_); }
  quint32 Window() override { return ssh_channel_window_size(channel_); }
  QString Error() override { return QString::fromUtf8(ssh_get_error(session_)); }
  void Close() override {
    // Closing the channel ends the server's SFTP process, which closes the
    // file: nothing waits for the replies still owed.
    if (channel_) ssh_channel_free(channel_);
    channel_ = nullptr;
  }

 private:
  ssh_session session_;
  ssh_channel channel_ = nullptr;
};

}  // namespace

SftpWriteChannel::SftpWriteChannel(ssh_session session, int timeoutSeconds, std::function<bool()> stop)
    : SftpWriteChannel(std::make_unique<LibsshChannelIo>(session), timeoutSeconds, std::move(stop)) {}

SftpWriteChannel::SftpWriteChannel(std::unique_ptr<SftpChannelIo> io, int timeoutSeconds, std::function<bool()> stop)
    : io_(std::move(io)), timeoutMs_(qMax(1, timeoutSeconds) * 1000), stop_(std::move(stop)) {}

SftpWriteChannel::~SftpWriteChannel() { Abandon(); }

bool SftpWriteChannel::Fail(Failure f, const QString& text) {
  if (failure_ == Failure::None || (failure_ == Failure::Server && f != Failure::Server)) {
    // A refusal is kept as the first error; a fault of the channel after it
    // still has to be known, as the channel cannot be used again.
    if (failure_ == Failure::None) error_ = text;
    failure_ = f;
  }
  return false;
}

bool SftpWriteChannel::FailStatus(const QByteArray& body) {
  Reader r(body);
  const quint32 code = r.U32();
  // Version 3 servers send a message and a language tag; a bare code is
  // taken as well.
  const QByteArray message = r.left() > 0 ? r.String(64 * 1024) : QByteArray();
  if (!r.ok()) return Fail(Failure::Protocol, QStringLiteral("the server sent a malformed status reply"));
  if (failure_ == Failure::None) {
    failure_ = Failure::Server;
    status_ = code;
    error_ = Printable(message);
  }
  return false;
}

bool SftpWriteChannel::SendPacket(const QByteArray& packet) {
  const int n = io_->Write(packet.constData(), int(packet.size()));
  if (n == packet.size()) return true;
  if (!io_->SessionGone() && io_->IsOpen())
    return Fail(Failure::TimedOut, QStringLiteral("the server took no more data"));
  return Fail(Failure::Lost, io_->Error());
}

// One whole packet (its length, type and body) from the channel, or with
// !wait nothing where none has come yet.
bool SftpWriteChannel::ReadPacket(QByteArray& packet, bool wait) {
  packet.clear();
  QElapsedTimer quiet;
  quiet.start();
  for (;;) {
    if (input_.size() >= 4) {
      const quint32 length = Get32(input_.constData());
      if (length < 1 || length > kLargestReply)
        return Fail(Failure::Protocol, QStringLiteral("the server sent a reply of %1 bytes").arg(length));
      if (quint64(input_.size()) >= 4 + quint64(length)) {
        packet = input_.mid(4, length);
        input_.remove(0, qsizetype(4 + length));
        return true;
      }
    }
    char buffer[16 * 1024];
    const int n = io_->Read(buffer, int(sizeof buffer), wait ? kSliceMs : 0);
    if (n > 0) {
      // The time-out is the whole reply's: a server that trickles it a
      // byte at a time is as silent as one that sends nothing.
      input_.append(buffer, n);
      continue;
    }
    if (n < 0 || io_->Ended()) {
      const QString why = io_->Error();
      return Fail(Failure::Lost, !io_->SessionGone() || why.isEmpty()
                                     ? QStringLiteral("the server ended the SFTP channel")
                                     : why);
    }
    if (!wait) return true;
    if (stop_ && stop_()) return Fail(Failure::Stopped, QStringLiteral("stopped"));
    if (quiet.hasExpired(timeoutMs_))
      return Fail(Failure::TimedOut,
                  QStringLiteral("the server did not answer for %1 seconds").arg(timeoutMs_ / 1000));
  }
}

bool SftpWriteChannel::Await(quint32 id, Reply& reply) {
  QByteArray packet;
  if (!ReadPacket(packet, true)) return false;
  if (packet.size() < 5) return Fail(Failure::Protocol, QStringLiteral("the server sent a reply without an id"));
  reply.type = quint8(packet[0]);
  reply.id = Get32(packet.constData() + 1);
  reply.body = packet.mid(5);
  if (reply.id != id)
    return Fail(Failure::Protocol, QStringLiteral("the server answered request %1 where %2 was asked").arg(reply.id).arg(id));
  return true;
}

bool SftpWriteChannel::Exchange(quint8 type, const QByteArray& body, Reply& reply) {
  const quint32 id = NextId();
  QByteArray packet;
  Append32(packet, quint32(body.size() + 5));
  packet.append(char(type));
  Append32(packet, id);
  packet.append(body);
  return SendPacket(packet) && Await(id, reply);
}

bool SftpWriteChannel::Ready() {
  if (ready_ && io_->IsOpen()) return true;
  Abandon();
  failure_ = Failure::None;
  error_.clear();
  if (!io_->Open()) {
    const QString why = io_->Error();
    return Fail(!io_->SessionGone() ? Failure::Protocol : Failure::Lost,
                QStringLiteral("the server opens no second SFTP channel (%1)").arg(why));
  }
  QByteArray init;
  Append32(init, 5);
  init.append(char(kInit));
  Append32(init, 3);
  QByteArray version;
  if (!SendPacket(init) || !ReadPacket(version, true)) return false;
  if (version.size() < 5 || quint8(version[0]) != kVersion)
    return Fail(Failure::Protocol, QStringLiteral("the server's SFTP greeting is malformed"));
  const QByteArray afterType = version.mid(1);
  Reader fields(afterType);
  const quint32 number = fields.U32();
  if (number != 3)
    return Fail(Failure::Protocol, QStringLiteral("the server speaks SFTP version %1, not 3").arg(number));
  bool limits = false;
  while (fields.ok() && fields.left() > 0) {
    const QByteArray name = fields.String(4096);
    fields.String(64 * 1024);
    limits |= name == "limits@openssh.com";
  }
  if (!fields.ok()) return Fail(Failure::Protocol, QStringLiteral("the server's SFTP extensions are malformed"));

  blockSize_ = kDefaultBlock;
  limitsNote_ = QStringLiteral("32 KiB blocks (the server states no limits)");
  if (limits) {
    QByteArray body;
    AppendString(body, "limits@openssh.com");
    Reply reply;
    if (!Exchange(kExtended, body, reply)) return false;
    if (reply.type == kExtendedReply) {
      Reader l(reply.body);
      const quint64 packet = l.U64();
      l.U64();  // read length
      const quint64 write = l.U64();
      if (!l.ok()) return Fail(Failure::Protocol, QStringLiteral("the server's limits are malformed"));
      quint64 block = write > 0 ? std::min(write, kLargestBlock) : kLargestBlock;
      // The packet holds the header (at most 1 KiB with the largest handle)
      // beside the data.
      if (packet > 0) block = std::min(block, packet > 2048 ? packet - 1024 : packet / 2);
      blockSize_ = int(std::max<quint64>(block, 512));
      limitsNote_ = QStringLiteral("%1 KiB blocks (the server's limits)").arg(blockSize_ / 1024);
    } else if (reply.type != kStatus) {
      return Fail(Failure::Protocol, QStringLiteral("the server answered its limits with packet type %1").arg(reply.type));
    }
  }
  maxInFlight_ = std::clamp(kBytesInFlight / blockSize_, kFewestInFlight, kMostInFlight);
  ready_ = true;
  return true;
}

bool SftpWriteChannel::OpenFile(const QByteArray& path, Place place, quint64 at, quint64* size) {
  failure_ = Failure::None;
  error_.clear();
  status_ = 0;
  pending_.clear();
  acknowledged_ = 0;
  offset_ = 0;
  handle_.clear();
  QByteArray body;
  AppendString(body, path);
  Append32(body, kOpenWrite | kOpenCreate |
                     (place == Place::Replace ? kOpenTruncate : place == Place::End ? kOpenAppend : 0));
  // No attributes: a new file gets the server's own default mode.
  Append32(body, 0);
  Reply reply;
  if (!Exchange(kOpen, body, reply)) return false;
  if (reply.type == kStatus) return FailStatus(reply.body);
  if (reply.type != kHandle)
    return Fail(Failure::Protocol, QStringLiteral("the server answered OPEN with packet type %1").arg(reply.type));
  Reader r(reply.body);
  handle_ = r.String(kLargestHandle);
  if (!r.ok() || handle_.isEmpty()) return Fail(Failure::Protocol, QStringLiteral("the server sent a malformed handle"));
  *size = 0;
  if (place != Place::Replace) {
    QByteArray fstat;
    AppendString(fstat, handle_);
    if (!Exchange(kFstat, fstat, reply)) return false;
    if (reply.type == kStatus) return FailStatus(reply.body);
    Reader a(reply.body);
    const quint32 flags = a.U32();
    const quint64 length = a.U64();
    if (reply.type != kAttrs || !a.ok() || !(flags & kAttrSize))
      return Fail(Failure::Protocol, QStringLiteral("the server did not say how large the file is"));
    *size = length;
    offset_ = place == Place::End ? length : at;
  }
  header_ = 4 + 1 + 4 + 4 + int(handle_.size()) + 8 + 4;
  packet_.resize(size_t(header_ + blockSize_));
  Put32(packet_.data() + 5 + 4, quint32(handle_.size()));
  std::memcpy(packet_.data() + 5 + 4 + 4, handle_.constData(), size_t(handle_.size()));
  return true;
}

bool SftpWriteChannel::TakeWriteReply(bool wait) {
  for (;;) {
    QByteArray packet;
    if (!ReadPacket(packet, wait)) return false;
    // Nothing more waiting: after a refusal nothing more is sent.
    if (packet.isEmpty()) return failure_ == Failure::None;
    if (packet.size() < 5 || quint8(packet[0]) != kStatus)
      return Fail(Failure::Protocol, QStringLiteral("the server answered WRITE with packet type %1").arg(quint8(packet[0])));
    const quint32 id = Get32(packet.constData() + 1);
    const auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
    if (it == pending_.end())
      return Fail(Failure::Protocol, QStringLiteral("the server answered request %1, which was never sent").arg(id));
    const quint32 length = it->length;
    pending_.erase(it);
    const QByteArray body = packet.mid(5);
    Reader r(body);
    const quint32 code = r.U32();
    if (!r.ok()) return Fail(Failure::Protocol, QStringLiteral("the server sent a malformed status reply"));
    if (code != 0) {
      FailStatus(body);
    } else {
      acknowledged_ += length;
    }
    if (wait) return failure_ == Failure::None;
  }
}

bool SftpWriteChannel::Send(int n) {
  if (failure_ != Failure::None) return false;
  n = std::clamp(n, 0, blockSize_);
  if (!TakeWriteReply(false)) return false;
  while (int(pending_.size()) >= maxInFlight_)
    if (!TakeWriteReply(true)) return false;
  const quint32 id = NextId();
  const int total = header_ + n;
  char* p = packet_.data();
  Put32(p, quint32(total - 4));
  p[4] = char(kWrite);
  Put32(p + 5, id);
  Put64(p + header_ - 12, offset_);
  Put32(p + header_ - 4, quint32(n));
  // While SSH's window is too small for the packet, the replies still owed
  // are read: the server's window grows as it answers, and a stop is seen
  // here rather than in a write that cannot move.
  while (io_->Window() < quint32(total) && !pending_.empty())
    if (!TakeWriteReply(true)) return false;
  const int written = io_->Write(p, total);
  if (written != total) {
    if (!io_->SessionGone() && io_->IsOpen())
      return Fail(Failure::TimedOut, QStringLiteral("the server took no more data"));
    return Fail(Failure::Lost, io_->Error());
  }
  pending_.push_back({id, quint32(n)});
  offset_ += quint64(n);
  return true;
}

bool SftpWriteChannel::Finish() {
  if (failure_ != Failure::None && failure_ != Failure::Server) {
    Abandon();
    return false;
  }
  // After a refusal the replies still owed are read all the same: the
  // channel stays in step for the next file.
  while (!pending_.empty()) {
    if (!TakeWriteReply(true) && failure_ != Failure::Server) {
      Abandon();
      return false;
    }
  }
  if (handle_.isEmpty()) return failure_ == Failure::None;
  QByteArray body;
  AppendString(body, handle_);
  handle_.clear();
  Reply reply;
  if (!Exchange(kClose, body, reply)) {
    Abandon();
    return false;
  }
  if (reply.type != kStatus) {
    Fail(Failure::Protocol, QStringLiteral("the server answered CLOSE with packet type %1").arg(reply.type));
    Abandon();
    return false;
  }
  Reader r(reply.body);
  const quint32 code = r.U32();
  if (!r.ok()) {
    Fail(Failure::Protocol, QStringLiteral("the server sent a malformed status reply"));
    Abandon();
    return false;
  }
  // The server's last word on the file: a write it could not complete may
  // only show when it closes.
  if (code != 0) FailStatus(reply.body);
  return failure_ == Failure::None;
}

void SftpWriteChannel::Abandon() {
  io_->Close();
  ready_ = false;
  input_.clear();
  pending_.clear();
  handle_.clear();
}

}  // namespace vantrel
