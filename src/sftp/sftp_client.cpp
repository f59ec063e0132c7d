/*
 * Turns FTP-style requests into lists of steps that a worker carries out over SFTP. Each request
 * goes through Run, which checks it, copies the settings into a job, resets the per-request state
 * and submits the job. The worker's calls carry its id and are dropped unless Current finds it is
 * still the engine's worker. A request ends in FinishRequest, reached from WorkerDone,
 * WorkerHungUp or Abort, and finished_ keeps a late outcome from ending it again. Log-in questions
 * pass through the Answer methods, which must allow for the engine being deleted while a dialog is
 * open.
 */
#include "sftp/sftp_client.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace vantrel {

using Op = SftpJob::Step;
using R = TFtpRequest;

TSftpClient::TSftpClient(QObject* parent) : TFtpClient(parent) {
  Port = QStringLiteral("22");
  IdentityFolder = QDir::homePath() + QStringLiteral("/.ssh");
}

TSftpClient::~TSftpClient() {
  // The handlers go first, so that no question reaches their owner while the workers are taken
  // down.
  OnHostKey = nullptr;
  OnPrompt = nullptr;
  // The answers typed for the window's sessions go with its engine.
  if (!BesideWindow && Answers) Answers->Wipe();
  // Workers hold a pointer to this engine, so they are destroyed here, while its members still
  // exist.
  worker_.reset();
  retired_.clear();
}

// True from the moment an open is submitted, before the log-in has succeeded; session_ tells
// whether the session is up.
bool TSftpClient::Connected() const { return worker_ != nullptr; }

// Cancels the worker without waiting for its thread. Moving it out leaves worker_ null, so Current
// fails for its id at once and whatever it still reports is ignored.
void TSftpClient::RetireWorker() {
  if (worker_) {
    worker_->Cancel();
    retired_.push_back(std::move(worker_));
  }
  // Threads that have ended are joined now; one still leaving (its socket
  // is shut down) is joined later, or with the engine.
  std::erase_if(retired_, [](const std::unique_ptr<SftpWorker>& w) { return w->Finished(); });
}

// Runs one request as a single job of one or more steps. The checks that throw come before
// BeginRequest, so a refused call starts nothing. Only a list with Open makes a worker; other
// lists need the one already there.
void TSftpClient::Run(TFtpRequest kind, std::initializer_list<Op> ops) {
  bool opens = false, transfer = false, rest = false;
  QString command;
  // Each step with a command overwrites the one before, so a chain is announced by its last such
  // step: Open, Cwd, Get, Quit with a folder and the file "a.txt" gives "RETR a.txt". Lists such
  // as Pwd alone leave the command empty, and PrepareCommand is not called.
  for (Op op : ops) {
    opens |= op == Op::Open;
    transfer |= op == Op::Get || op == Op::Put || op == Op::Append;
    rest |= op == Op::Rest;
    switch (op) {
      case Op::Cwd: if (!HostDirName.isEmpty()) command = QStringLiteral("CWD ") + HostDirName; break;
      case Op::Get: command = QStringLiteral("RETR ") + HostFileName; break;
      case Op::Put: command = QStringLiteral("STOR ") + HostFileName; break;
      case Op::Append: command = QStringLiteral("APPE ") + HostFileName; break;
      case Op::Dir: command = QStringLiteral("LIST ") + HostFileName; break;
      case Op::Ls: command = QStringLiteral("NLST ") + HostFileName; break;
      case Op::Size: command = QStringLiteral("SIZE ") + HostFileName; break;
      case Op::Mkd: command = QStringLiteral("MKD ") + HostFileName; break;
      case Op::Rmd: command = QStringLiteral("RMD ") + HostFileName; break;
      case Op::Dele: command = QStringLiteral("DELE ") + HostFileName; break;
      case Op::RenFrom: command = QStringLiteral("RNFR ") + HostFileName; break;
      // A rename takes its new name from LocalFileName, and Quote below takes its command text
      // from there too.
      case Op::RenTo: command = QStringLiteral("RNTO ") + LocalFileName; break;
      case Op::Quote: command = LocalFileName; break;
      default: break;
    }
  }
  if (opens && worker_) throw FtpException(QStringLiteral("SFTP session already connected"));
  CheckReady();
  if (!opens && !worker_) throw FtpException(QStringLiteral("SFTP session not connected"));
  if (opens && HostName.isEmpty()) throw FtpException(QStringLiteral("HostName empty"));
  if (transfer && LocalFileName.isEmpty()) throw FtpException(QStringLiteral("LocalFileName empty"));
  // OnCommand sees the request as the FTP command it stands for, and a
  // name with a line break is refused as it is for FTP.
  if (!command.isEmpty()) PrepareCommand(command);

  SftpJob job;
  job.Steps.assign(ops.begin(), ops.end());
  job.Host = HostName;
  bool portOk = false;
  const uint port = Port.toUInt(&portOk);
  // Anything but a number from 1 to 65535 falls back to 22: "2222" is used as it is, while "", "0"
  // and "70000" all give 22.
  job.Port = portOk && port > 0 && port < 65536 ? quint16(port) : 22;
  job.User = UserName;
  job.Password = PassWord;
  job.KeyFile = KeyFile;
  job.KeyPassphrase = KeyPassphrase;
  job.KnownHostsFile = KnownHostsFile;
  job.SystemKnownHostsFiles = SystemKnownHostsFiles;
  job.PinnedHostKey = PinnedHostKey;
  job.IdentityFolder = IdentityFolder;
  job.UseAgent = UseAgent;
  // Tells the worker whether a prompt handler is set; it is read when the job is made, so a
  // handler set later counts from the next request.
  job.CanAsk = bool(OnPrompt);
  job.TimeoutSeconds = Timeout > 0 ? Timeout : 60;
  job.HostDirName = HostDirName;
  job.HostFileName = HostFileName;
  job.LocalFileName = LocalFileName;
  job.Binary = Binary();
  job.Cwd = cwd_;
  job.RenameFrom = renameFrom_;
  if (rest) {
    const QFileInfo info(LocalFileName);
    // A restart goes on from what is already on disk: a local file of 5000 bytes gives offset
    // 5000, an absent or empty one gives 0 and so a full download.
    restartOffset_ = info.isFile() && info.size() > 0 ? info.size() : 0;
  } else {
    restartOffset_ = 0;
  }
  job.RestartOffset = restartOffset_;
  job.AppendFrom = qMax<qint64>(0, AppendFrom);
  // A resumed upload counts, as a resumed download does, from its offset.
  bool appends = false;
  for (Op op : ops) appends |= op == Op::Append;
  if (appends) restartOffset_ = job.AppendFrom;

  BeginRequest(kind);
  requestError_ = 0;
  finished_ = false;
  byteCount_ = 0;
  localBytes_ = 0;
  progressShown_ = 0;
  // Lets WorkerProgress and the transfer part of WorkerDone act; for other requests they leave the
  // byte counts alone.
  transferActive_ = transfer;
  sending_ = false;
  startTick_.invalidate();
  if (transfer) startTick_.start();
  if (opens) {
    // A new session starts with nothing of the last one. The job was filled from cwd_ and
    // renameFrom_ above, so its copies have to be cleared as well.
    ++sessionSerial_;
    logInCancelled_ = false;
    versionLogged_ = false;
    controlProtected_ = false;
    tlsDescription_.clear();
    serverVersion_.clear();
    cwd_.clear();
    job.Cwd.clear();
    renameFrom_.clear();
    job.RenameFrom.clear();
    RetireWorker();
    // Ids only go up, so a message still on its way from an earlier worker can't be taken for one
    // from this worker.
    worker_ = std::make_unique<SftpWorker>(this, ++nextWorkerId_);
    SetState(TFtpState::ftpResolving);
  } else {
    SetState(TFtpState::ftpAwaitingReply);
  }
  // Submitted last, when the counters, flags and state that the worker's reports are read against
  // have been set.
  worker_->Submit(std::move(job));
}

void TSftpClient::WorkerDisplay(quint64 worker, const QString& line) {
  if (Current(worker)) DisplayLine(line);
}

void TSftpClient::WorkerProgress(quint64 worker, qint64 count) {
  // A count that arrives after the request has ended, or for one that moves no file, would spoil
  // the final figures.
  if (!Current(worker) || finished_ || !transferActive_) return;
  byteCount_ = count;
  ReportProgress();
}

void TSftpClient::WorkerRestarted(quint64 worker) {
  // The transfer began again from the first byte, so the offset worked out in Run no longer holds.
  if (Current(worker)) restartOffset_ = 0;
}

void TSftpClient::WorkerSessionUp(quint64 worker, const QString& version, const QString& algorithms) {
  if (!Current(worker)) return;
  session_ = true;
  SetState(TFtpState::ftpAwaitingReply);
  serverVersion_ = version;
  tlsDescription_ = algorithms;
  controlProtected_ = true;
  // The version and algorithm lines are shown once for each open; Run clears the flag.
  if (!versionLogged_) {
    versionLogged_ = true;
    DisplayLine(QStringLiteral("< ") + version);
    DisplayLine(QStringLiteral("! Encryption: ") + algorithms);
  }
  if (OnSessionConnected) {
    // The handler is called through a copy, as it may replace OnSessionConnected or delete the
    // engine while it runs. The other handlers are copied for the same reason.
    const TSessionConnected handler = OnSessionConnected;
    handler(this, 0);
  }
}

void TSftpClient::WorkerStorePassphrase(quint64 worker, const QString& keyFile, const QString& passphrase) {
  if (!Current(worker) || !OnStorePassphrase) return;
  const auto handler = OnStorePassphrase;
  handler(this, keyFile, passphrase);
}

void TSftpClient::WorkerHostKeyAccepted(quint64 worker, const HostKeyInfo& key) {
  // Kept so that sessions opened beside this one can be given it as their PinnedHostKey.
  if (Current(worker)) acceptedHostKey_ = key;
}

void TSftpClient::WorkerKeyUsed(quint64 worker, const QString& keyFile, const QString& passphrase) {
  if (!Current(worker)) return;
  usedKeyFile_ = keyFile;
  usedPassphrase_ = passphrase;
}

HostKeyDecision TSftpClient::AnswerHostKey(quint64 worker, const HostKeyInfo& key) {
  if (!Current(worker)) return HostKeyDecision::Refuse;
  DisplayLine(QStringLiteral("! The host key of %1 is not known: %2 key fingerprint is %3")
                  .arg(KnownHosts::HostField(key.Host, key.Port), key.TypeName(), key.Fingerprint));
  // With no handler set, the answer stays Refuse.
  HostKeyDecision decision = HostKeyDecision::Refuse;
  // The question runs an event loop of its own, in which this engine may be
  // deleted (its window closed, its queue session dropped): nothing of it
  // is touched once that happened.
  const QPointer<TSftpClient> self(this);
  if (OnHostKey) {
    const TSftpHostKey handler = OnHostKey;
    decision = handler(this, key);
  }
  if (!self) return HostKeyDecision::Refuse;
  KeepWaiting();
  if (!Current(worker)) return HostKeyDecision::Refuse;  // ended while the user decided
  switch (decision) {
    case HostKeyDecision::Always: {
      QString error;
      // A failed write is only reported: the decision is still returned as Always, and the key
      // holds for this session.
      if (KnownHosts(KnownHostsFile).Add(key, &error))
        DisplayLine(QStringLiteral("! Trusted always: added to ") + KnownHostsFile);
      else
        DisplayLine(QStringLiteral("! Unable to write to %1: %2 (trusted for this session)").arg(KnownHostsFile, error));
      break;
    }
    case HostKeyDecision::ThisTime: DisplayLine(QStringLiteral("! Trusted for this session only")); break;
    case HostKeyDecision::Refuse: DisplayLine(QStringLiteral("! Host key refused")); break;
  }
  return decision;
}

// True only if the user answered and the worker that asked is still current. A cancel, no handler,
// a deleted engine and an ended session all give false, so the caller can't tell them apart from
// the result.
bool TSftpClient::AnswerPrompt(quint64 worker, SftpPrompt& prompt) {
  if (!Current(worker) || !OnPrompt) return false;
  const TSftpPrompt handler = OnPrompt;
  // As for a host key: the engine may be gone when the user has answered.
  const QPointer<TSftpClient> self(this);
  const bool ok = handler(this, prompt);
  if (!self) return false;
  KeepWaiting();
  return ok && Current(worker);
}

// Gets the answers for one round and hands them to reply, which every path calls once, with Ok
// false where there are none. The turn may run long after this returns, so it captures copies, not
// the caller's references.
void TSftpClient::AnswerRound(quint64 worker, int index, quint64 refused, const KeyboardRound& round,
                              std::function<void(const KeyboardReply&)> reply) {
  if (!Current(worker) || !Answers) return reply({});
  // The turn shares ownership of the answers, so they stay valid even if the engine goes while it
  // waits or asks.
  const std::shared_ptr<KeyboardAnswers> answers = Answers;
  const QPointer<TSftpClient> self(this);
  answers->Take([self, answers, worker, index, refused, round, reply] {
    KeyboardReply out;
    if (!self || !self->Current(worker)) return reply(out);
    // Looked up when the turn runs, not when it was queued: answers typed in an earlier turn can
    // serve this one without a question. It also comes before the check for declined questions, so
    // kept answers are used even after a cancel.
    if (const std::optional<KeyboardReply> kept = answers->Replay(index, round, refused)) return reply(*kept);
    if (self->BesideWindow && answers->Declined()) {
      self->logInCancelled_ = true;
      return reply(out);
    }
    QStringList typed;
    // A round without prompts skips the loop, asks nothing and succeeds with an empty list.
    for (const KeyboardPrompt& asked : round.Prompts) {
      SftpPrompt prompt;
      prompt.Type = SftpPrompt::Kind::Question;
      prompt.Title = round.Name;
      prompt.Instruction = round.Instruction;
      prompt.Text = asked.Text;
      prompt.Echo = asked.Echo;
      // self is tested for every prompt, since the dialog before may have deleted the engine.
      const bool ok = self && self->AnswerPrompt(worker, prompt);
      if (!ok) {
        KeyboardAnswers::Scrub(prompt.Answer);
        // One cancelled prompt ends the whole round: if the first of two was answered and the
        // second cancelled, the first answer is scrubbed and neither is sent.
        KeyboardAnswers::Scrub(typed);
        if (self) self->logInCancelled_ = true;
        // Other sessions beside the window then give up their questions in the Declined check
        // above; the window's own session still asks.
        if (self && self->BesideWindow) answers->DeclineQueueQuestions();
        return reply(out);
      }
      typed << prompt.Answer;
      KeyboardAnswers::Scrub(prompt.Answer);
    }
    answers->Keep(index, round, typed);
    out.Ok = true;
    out.Answers = typed;
    // Read after Keep, so it is the number of the answers just typed. If the server turns them
    // down, that number can come back as refused, and Replay then passes them over.
    out.Generation = answers->Generation();
    reply(out);
  });
}

void TSftpClient::SessionEnded(const QString& note) {
  RetireWorker();
  if (!note.isEmpty()) DisplayLine(QStringLiteral("! ") + note);
  // A session that never came up has no closing to announce: its worker is retired, but state and
  // OnSessionClosed are left alone.
  if (!session_) return;
  // Cleared before the state change and the handler, so both see the session as closed and a
  // second call announces nothing.
  session_ = false;
  controlProtected_ = false;
  SetState(TFtpState::ftpOffline);
  if (OnSessionClosed) {
    const TSessionClosed handler = OnSessionClosed;
    handler(this, 0);
  }
}

// With no request running, this only closes the session. A request still open is also failed, with
// code 426, as no outcome for it can get past Current once the worker is retired.
void TSftpClient::WorkerHungUp(quint64 worker) {
  if (!Current(worker)) return;
  // A request sent as the worker found the connection closed is not left
  // waiting: it failed with the session.
  const bool running = !finished_;
  SessionEnded(QStringLiteral("The server closed the connection"));
  if (!running) return;
  errorMessage_ = QStringLiteral("426 Connection lost: the server closed it");
  replyCode_ = 426;
  requestError_ = 426;
  FinishRequest(426);
}

void TSftpClient::WorkerDone(quint64 worker, const SftpOutcome& out) {
  if (!Current(worker) || finished_) return;
  lastReply_ = out.Reply;
  cwd_ = out.Cwd;
  renameFrom_ = out.RenameFrom;
  // An empty path leaves the one from an earlier reply in place.
  if (!out.ReplyPath.isEmpty()) replyPath_ = out.ReplyPath;
  sizeResult_ = out.Size;
  int code = out.Code;
  if (code == 0) {
    // Code 0 means success, and the reply number is then read from the text: "226 Done" gives 226.
    replyCode_ = out.Reply.left(3).toInt();
  } else {
    // Codes under 1000 are shown as reply codes, larger ones as 500, while requestError_ and
    // FinishRequest keep the real code: 550 stays 550, but 1234 gives reply 500 with error 1234.
    // An error message set earlier is not overwritten.
    replyCode_ = code < 1000 ? code : 500;
    if (errorMessage_.isEmpty()) errorMessage_ = out.Error;
  }
  if (transferActive_) {
    byteCount_ = out.Bytes;
    localBytes_ = out.LocalBytes;
    ReportTransferStats();
    // Cleared only after the statistics are reported, so the offset is still set while they are
    // made.
    restartOffset_ = 0;
    // A stop is never a success, whatever the server said.
    if (out.Aborted || abortedByHost_) {
      errorMessage_ = QStringLiteral("426 Operation aborted.");
      replyCode_ = 426;
      code = 426;
    }
  }
  if (out.Refused) peerRefused_ = true;
  // Set before Closed is looked at: a chain that opens and quits in one job has both flags, and
  // SessionEnded announces the closing only if session_ is true.
  if (out.Opened) session_ = true;
  if (out.Closed)
    SessionEnded({});
  else if (out.Lost)
    SessionEnded({});
  requestError_ = code;
  // A log-in that failed never set session_, so SessionEnded did not change the state; it is moved
  // on here.
  if (!session_ && state_ != TFtpState::ftpOffline) SetState(TFtpState::ftpBetweenSteps);
  FinishRequest(code);
}

bool TSftpClient::ReportProgress() {
  const bool go = TFtpClient::ReportProgress();
  // Stops only the transfer. The worker stays current, so its outcome still arrives and WorkerDone
  // ends the request as aborted if it is marked so.
  if (!go && worker_) worker_->CancelTransfer();
  return go;
}

void TSftpClient::KeepWaiting() { TFtpClient::KeepWaiting(); }

// Ends the request and the session at once, without waiting for the worker. The worker is retired
// first, so nothing it reports can mix with the closing notice and the 426 result. A new open is
// needed afterwards.
void TSftpClient::Abort() {
  abortedSerial_ = sessionSerial_;
  SetState(TFtpState::ftpAborting);
  RetireWorker();
  if (session_) {
    session_ = false;
    controlProtected_ = false;
    if (OnSessionClosed) {
      const TSessionClosed handler = OnSessionClosed;
      handler(this, 0);
    }
  }
  // An abort with no request running still closes the session, but has nothing to finish.
  if (!finished_) {
    errorMessage_ = QStringLiteral("426 Operation aborted.");
    replyCode_ = 426;
    requestError_ = 426;
    FinishRequest(426);
  }
  transferActive_ = false;
  SetState(TFtpState::ftpIdle);
}

// ---- requests ------------------------------------------------------------------

void TSftpClient::OpenAsync() {
  // A refusal belongs to one attempt to connect: WorkerDone sets the flag, and it is cleared here
  // and in ConnectAsync.
  peerRefused_ = false;
  Run(R::OpenAsync, {Op::Open});
}
// The SSH log-in is one exchange: USER and PASS are part of opening.
void TSftpClient::UserAsync() { Run(R::UserAsync, {Op::Pwd}); }
void TSftpClient::PassAsync() { Run(R::PassAsync, {Op::Pwd}); }
void TSftpClient::ConnectAsync() {
  peerRefused_ = false;
  Run(R::ConnectAsync, {Op::Open});
}
void TSftpClient::QuitAsync() { Run(R::QuitAsync, {Op::Quit}); }
void TSftpClient::PortAsync() { Run(R::PortAsync, {Op::Port}); }
void TSftpClient::TypeSetAsync() { Run(R::TypeSetAsync, {Op::Type}); }
void TSftpClient::PwdAsync() { Run(R::PwdAsync, {Op::Pwd}); }
void TSftpClient::CwdAsync() {
  // A lone folder change needs a folder, while in the chains below an empty HostDirName is let
  // through.
  if (HostDirName.isEmpty()) throw FtpException(QStringLiteral("HostDirName empty"));
  Run(R::CwdAsync, {Op::Cwd});
}
void TSftpClient::CDupAsync() { Run(R::CDupAsync, {Op::CDup}); }
void TSftpClient::SystAsync() { Run(R::SystAsync, {Op::Syst}); }
void TSftpClient::SizeAsync() { Run(R::SizeAsync, {Op::Size}); }
void TSftpClient::MkdAsync() { Run(R::MkdAsync, {Op::Mkd}); }
void TSftpClient::RmdAsync() { Run(R::RmdAsync, {Op::Rmd}); }
void TSftpClient::DeleAsync() { Run(R::DeleAsync, {Op::Dele}); }
void TSftpClient::RenFromAsync() { Run(R::RenFromAsync, {Op::RenFrom}); }
// The old name comes from an earlier RenFrom: WorkerDone keeps it in renameFrom_, and Run copies
// it into this job.
void TSftpClient::RenToAsync() { Run(R::RenToAsync, {Op::RenTo}); }
void TSftpClient::QuoteAsync() { Run(R::QuoteAsync, {Op::Quote}); }
void TSftpClient::RestAsync() { Run(R::RestAsync, {Op::Rest}); }
void TSftpClient::DirAsync() { Run(R::DirAsync, {Op::Dir}); }
void TSftpClient::LsAsync() { Run(R::LsAsync, {Op::Ls}); }
void TSftpClient::GetAsync() { Run(R::GetAsync, {Op::Get}); }
void TSftpClient::PutAsync() { Run(R::PutAsync, {Op::Put}); }
void TSftpClient::AppendAsync() { Run(R::AppendAsync, {Op::Append}); }
// Both steps share one job, because Run sets the offset back to 0 for a job without Rest.
void TSftpClient::RestGetAsync() { Run(R::RestGetAsync, {Op::Rest, Op::Get}); }
// This and the other chains that start with Open are one request with one result, and throw if a
// worker is already there.
void TSftpClient::ReceiveAsync() { Run(R::ReceiveAsync, {Op::Open, Op::Cwd, Op::Get, Op::Quit}); }
void TSftpClient::TransmitAsync() { Run(R::TransmitAsync, {Op::Open, Op::Cwd, Op::Put, Op::Quit}); }
// Reported as TransmitAsync, so a handler that looks at the request kind can't tell it from a
// plain upload.
void TSftpClient::AppendTransmitAsync() { Run(R::TransmitAsync, {Op::Open, Op::Cwd, Op::Append, Op::Quit}); }
void TSftpClient::DirectoryAsync() { Run(R::DirectoryAsync, {Op::Open, Op::Cwd, Op::Dir, Op::Quit}); }
void TSftpClient::ListAsync() { Run(R::ListAsync, {Op::Open, Op::Cwd, Op::Ls, Op::Quit}); }
void TSftpClient::SystemAsync() { Run(R::SystemAsync, {Op::Open, Op::Syst, Op::Quit}); }
void TSftpClient::FileSizeAsync() { Run(R::FileSizeAsync, {Op::Open, Op::Cwd, Op::Size, Op::Quit}); }
// HostFileName is the old name and LocalFileName the new one. RenTo sets the command last, so only
// "RNTO" and the new name reach PrepareCommand.
void TSftpClient::RenameAsync() { Run(R::RenameAsync, {Op::Open, Op::Cwd, Op::RenFrom, Op::RenTo, Op::Quit}); }
void TSftpClient::RenAsync() { Run(R::RenAsync, {Op::RenFrom, Op::RenTo}); }
void TSftpClient::DeleteAsync() { Run(R::DeleteAsync, {Op::Open, Op::Cwd, Op::Dele, Op::Quit}); }
void TSftpClient::MkdirAsync() { Run(R::MkdirAsync, {Op::Open, Op::Cwd, Op::Mkd, Op::Quit}); }
void TSftpClient::RmdirAsync() { Run(R::RmdirAsync, {Op::Open, Op::Cwd, Op::Rmd, Op::Quit}); }
void TSftpClient::DoQuoteAsync() { Run(R::DoQuoteAsync, {Op::Open, Op::Cwd, Op::Quote, Op::Quit}); }
void TSftpClient::RestartGetAsync() { Run(R::RestartGetAsync, {Op::Open, Op::Cwd, Op::Rest, Op::Get, Op::Quit}); }

// The worker moves the data inside Get, Put, Append, Dir and Ls, so these separate steps have
// nothing to act on and throw.
void TSftpClient::RetrStep() { throw FtpException(QStringLiteral("RETR: no data connection over SFTP")); }
void TSftpClient::StorStep() { throw FtpException(QStringLiteral("STOR: no data connection over SFTP")); }
void TSftpClient::AppeStep() { throw FtpException(QStringLiteral("APPE: no data connection over SFTP")); }
void TSftpClient::ListStep() { throw FtpException(QStringLiteral("LIST: no data connection over SFTP")); }
void TSftpClient::NlstStep() { throw FtpException(QStringLiteral("NLST: no data connection over SFTP")); }

}  // namespace vantrel
