#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ftp/ftp_client.h"
#include "sftp/known_hosts.h"

namespace vantrel {

class TSftpClient;

// What one request asks of the session: its steps, in order, and the
// engine's properties as they were when it started (the worker never reads
// the engine).
struct SftpJob {
  enum class Step {
    Open, Cwd, CDup, Pwd, Type, Port, Syst, Rest, Dir, Ls, Get, Put, Append, Size, Mkd, Rmd, Dele, RenFrom, RenTo,
    Quote, Quit,
  };
  std::vector<Step> Steps;
  QString Host;
  quint16 Port = 22;
  QString User;
  QString Password;
  QString KeyFile;
  QString KeyPassphrase;
  QString KnownHostsFile;
  QStringList SystemKnownHostsFiles;
  // Set: exactly this host key is taken, without known_hosts or a question.
  HostKeyInfo PinnedHostKey;
  QString IdentityFolder;
  bool UseAgent = true;
  // Someone answers the session's questions: a password is asked where
  // none is stored or the stored one is refused.
  bool CanAsk = false;
  int TimeoutSeconds = 15;
  QString HostDirName;
  QString HostFileName;
  QString LocalFileName;
  bool Binary = true;
  qint64 RestartOffset = 0;
  // Append: bytes of the local file the server already has.
  qint64 AppendFrom = 0;
  QString Cwd;
  QString RenameFrom;
};

struct SftpOutcome {
  int Code = 0;         // 0 success, else the FTP-style code of the failure
  QString Reply;        // the last reply line ("257 \"/home/u\"")
  QString Error;        // the failure's message
  qint64 Size = 0;
  QString ReplyPath;
  QString Cwd;
  QString RenameFrom;
  qint64 Bytes = 0;     // bytes that crossed the session in the transfer
  qint64 LocalBytes = 0;
  bool Opened = false;   // the session is up and logged in
  bool Closed = false;   // QUIT ended it
  bool Lost = false;     // the connection went
  bool Aborted = false;  // the host's stop ended the transfer
  bool Refused = false;  // the host key was refused, changed or revoked: final
};

// One SSH session and the thread its blocking libssh calls run on. The
// engine owns it; everything the worker says goes to the engine's thread
// as queued calls, which the engine drops once the worker is not its own.
class SftpWorker {
 public:
  struct Shared;

  SftpWorker(TSftpClient* engine, quint64 id);
  // Cancels the session. A thread that has ended is joined; one still in a
  // call nothing can interrupt (a name lookup, a slow local write) is left
  // to end on its own, holding what it uses: the engine's thread never
  // waits for it.
  ~SftpWorker();

  quint64 id() const { return id_; }
  void Submit(SftpJob job);
  // The transfer running stops at its next block; the session stays.
  void CancelTransfer();
  // The session ends now: the socket is shut down and a question waiting
  // for the user is given up.
  void Cancel();
  bool Finished() const;
  // Session threads of every engine that have not ended yet.
  static int ThreadsRunning();

 private:
  static void Main(std::shared_ptr<Shared> shared);

  quint64 id_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vantrel
