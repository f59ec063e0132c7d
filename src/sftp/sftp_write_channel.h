#pragma once

#include <libssh/libssh.h>

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// The session's connection has ended (closed, or failed).
bool SftpSessionGone(ssh_session session);

// The byte stream a write channel speaks over: an SSH channel of the
// session, or, where its reply reader is tried with made-up replies, a
// script.
class SftpChannelIo {
 public:
  virtual ~SftpChannelIo() = default;
  // Opens the channel and its "sftp" subsystem; false when refused.
  virtual bool Open() = 0;
  virtual bool IsOpen() = 0;
  // Bytes written, or fewer when the peer took no more.
  virtual int Write(const char* data, int n) = 0;
  // Bytes read (0: none yet; < 0: a fault); waits up to waitMs when asked.
  virtual int Read(char* buffer, int n, int waitMs) = 0;
  // The peer ended the channel, or the session is gone.
  virtual bool Ended() = 0;
  virtual bool SessionGone() = 0;
  // How many bytes the peer takes now without waiting.
  virtual quint32 Window() = 0;
  // The session's last error, in words.
  virtual QString Error() = 0;
  virtual void Close() = 0;
};

// Uploads over a second "sftp" channel of the session. libssh 0.10's
// sftp_write waits for the reply to each block, so a file went up one round
// trip at a time; here many WRITE requests are on their way at once and
// their replies are read as they come, in SFTP version 3 spoken directly
// (libssh has no public way to send a write without waiting for it). The
// channel belongs to the session's worker thread, as the session does, and
// stays open from one upload to the next.
//
// Every reply is read against its own length: a server cannot make a
// field reach past the packet it came in, and a reply to no request, or
// of a kind not asked for, ends the channel as a protocol fault.
class SftpWriteChannel {
 public:
  enum class Failure {
    None,
    Server,    // the server refused (status code and its message)
    Protocol,  // the server's reply broke the protocol
    Lost,      // the channel or the session went
    TimedOut,  // no reply within the time-out
    Stopped,   // the stop predicate said so while waiting
  };

  // stop is asked while waiting for the server: true gives up the wait.
  SftpWriteChannel(ssh_session session, int timeoutSeconds, std::function<bool()> stop);
  SftpWriteChannel(std::unique_ptr<SftpChannelIo> io, int timeoutSeconds, std::function<bool()> stop);
  ~SftpWriteChannel();
  SftpWriteChannel(const SftpWriteChannel&) = delete;
  SftpWriteChannel& operator=(const SftpWriteChannel&) = delete;

  // Opens the channel, its subsystem and the SFTP handshake on first use.
  bool Ready();
  // Where the writes of a file go: a file created or emptied, one kept
  // with the writes going to its end, or one kept with the writes going
  // from a given offset (a resume, whatever the file's size now).
  enum class Place { Replace, End, At };
  // Opens path for writing. *size: the file's size as opened (End, At).
  bool OpenFile(const QByteArray& path, Place place, quint64 at, quint64* size);
  // Where the next WRITE's data goes, and how much fits.
  char* Block() { return packet_.data() + header_; }
  int BlockSize() const { return blockSize_; }
  // Sends the first n bytes of Block() at the next offset. Waits only when
  // as many requests as the channel allows are still unanswered.
  bool Send(int n);
  // Waits for every reply, closes the file and checks the server's answer.
  bool Finish();
  // Drops the channel at once, without waiting for the replies still owed
  // (a stop, or a fault): the next upload opens a new one.
  void Abandon();

  Failure failure() const { return failure_; }
  // The server's status code, for Failure::Server.
  quint32 statusCode() const { return status_; }
  // What went wrong, in words: the server's own message where it sent one.
  const QString& error() const { return error_; }
  // Bytes acknowledged by the server in this file.
  quint64 acknowledged() const { return acknowledged_; }
  int requestsInFlight() const { return maxInFlight_; }
  // "limits@openssh.com" or the default, for the log.
  const QString& limitsNote() const { return limitsNote_; }

 private:
  struct Reply {
    quint8 type = 0;
    quint32 id = 0;
    QByteArray body;  // after the type and the id
  };
  bool SendPacket(const QByteArray& packet);
  bool ReadPacket(QByteArray& packet, bool wait);
  bool Await(quint32 id, Reply& reply);
  bool TakeWriteReply(bool wait);
  bool Fail(Failure f, const QString& text);
  bool FailStatus(const QByteArray& body);
  quint32 NextId() { return ++lastId_; }
  bool Exchange(quint8 type, const QByteArray& body, Reply& reply);

  std::unique_ptr<SftpChannelIo> io_;
  int timeoutMs_;
  std::function<bool()> stop_;
  bool ready_ = false;
  bool openedOnce_ = false;
  QByteArray input_;
  quint32 lastId_ = 0;
  QByteArray handle_;
  std::vector<char> packet_;
  int header_ = 0;
  int blockSize_ = 32 * 1024;
  int maxInFlight_ = 64;
  struct Pending {
    quint32 id;
    quint32 length;
  };
  std::deque<Pending> pending_;
  quint64 offset_ = 0;
  quint64 acknowledged_ = 0;
  Failure failure_ = Failure::None;
  quint32 status_ = 0;
  QString error_;
  QString limitsNote_;
};

}  // namespace vantrel
