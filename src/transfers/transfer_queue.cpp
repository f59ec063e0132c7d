#include "transfers/transfer_queue.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "directory/listing_parser.h"
#include "ftp/async_socket.h"
#include "ftp/ftp_client.h"
#include "ftp/server_text.h"
#include "transfers/part_file.h"
#include "transfers/transfer_engines.h"

namespace vantrel {

namespace {

constexpr int kProgressShowMs = 250;
// Lines of at least this length can be listing entries.
constexpr int kShortestListingLine = 20;
// What the engine reports when the queue's own watch ends a silent request.
constexpr int kTimedOut = 10060;
// A stopped transfer ends at its next block; one whose server sends nothing
// is cut off after this long.
constexpr int kStopGraceMs = 2000;
// How a transfer the user stopped ends, as the engine ends a host's abort.
constexpr int kStoppedCode = 426;
// A transfer whose bytes do not prove the server's file.
constexpr int kNotProven = 554;

QString JoinRemote(const QString& folder, const QString& name) {
  if (folder.endsWith(u'/')) return folder + name;
  return folder + u'/' + name;
}

QString LastPart(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? path : path.mid(slash + 1);
}

QString ParentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

// A transfer cut off by the connection or the server's state, which a fresh
// session may complete; refusals of the file itself are final.
bool Transient(int code, const QString& message) {
  if (code >= 10000 || code == kTimedOut) return true;  // socket errors
  if (code == 421 || code == 425 || code == 426 || code == 450 || code == 451) return true;
  // The data connection that could not be made is not the file's fault.
  return message.contains(QStringLiteral("Unable to establish data connection"));
}

// A server that takes no further session: the limit comes down, nothing fails.
bool RefusesAnotherSession(int code, const QString& message) {
  if (code == 421 || code == wsa::ConnectionRefused) return true;
  if (code == 530) {
    const QString lower = message.toLower();
    return lower.contains(QStringLiteral("too many")) || lower.contains(QStringLiteral("connections"));
  }
  return false;
}

}  // namespace

// ---- files that are there already -------------------------------------------------

void QueueExistingDecisions::Begin() {
  forRest_.reset();
  cancelled_ = false;
}

ExistingChoice QueueExistingDecisions::Resolve(ExistingChoice choice, const QueueExistingQuestion& q) {
  switch (choice) {
    case ExistingChoice::OverwriteIfNewer:
      // Not known which is newer: the file there stays.
      return q.ExistingModified.isValid() && q.IncomingModified.isValid() && q.IncomingModified > q.ExistingModified
                 ? ExistingChoice::Overwrite
                 : ExistingChoice::Skip;
    case ExistingChoice::OverwriteIfSizeDiffers:
      return q.File.ExistingSize < 0 || q.File.IncomingSize < 0 || q.File.ExistingSize != q.File.IncomingSize
                 ? ExistingChoice::Overwrite
                 : ExistingChoice::Skip;
    case ExistingChoice::Resume: return q.Resumable ? ExistingChoice::Resume : ExistingChoice::Skip;
    default: return choice;
  }
}

ExistingChoice QueueExistingDecisions::Decide(const QueueExistingQuestion& question, const Ask& ask) {
  if (cancelled_) return ExistingChoice::Cancel;
  if (forRest_ && (*forRest_ == ExistingChoice::Skip || !ExistingFileDecisions::IsHidden(question.File.Name)))
    return Resolve(*forRest_, question);
  const QueueExistingAnswer answer = ask(question);
  if (answer.Choice == ExistingChoice::Cancel)
    cancelled_ = true;
  else if (answer.ApplyToRest)
    forRest_ = answer.Choice;
  return Resolve(answer.Choice, question);
}

// One session of the queue: an engine of its own and the request it runs.
class QueueSession : public QObject {
 public:
  // `lent`: the window's own session, logged in already, which the queue
  // holds until it has no work for it.
  QueueSession(TransferQueue& queue, int number, TCustomFtpClient* lent = nullptr)
      : Number(number), queue_(queue), lent_(lent), isLent_(lent != nullptr) {
    if (lent) {
      engine.reset(lent);
      saved_ = {lent->OnDisplay, lent->OnRequestDone, lent->OnProgress, lent->OnSessionClosed};
      LoggedIn = lent->Connected();
    } else {
      engine = MakeTransferEngine(queue.Profile());
      engine->setParent(nullptr);
    }
    TCustomFtpClient* e = engine.get();
    e->OnDisplay = [this](TCustomFtpClient*, QString& msg) { emit queue_.Dialogue(Number, msg); };
    e->OnRequestDone = [this](TCustomFtpClient*, TFtpRequest, quint16 error) { Done(error); };
    e->OnProgress = [this](TCustomFtpClient*, qint64 count, bool& abort) {
      // A stop ends the transfer through the engine, which resets an
      // upload's data connection and fails the request whatever the
      // server answers.
      abort = Stopping;
      if (Stopping) return;
      if (watchdog.isActive()) watchdog.start();
      if (QueueEntry* entry = queue_.Find(EntryId)) {
        if (count > entry->Transferred) {
          queue_.moved_ += count - entry->Transferred;
          entry->Transferred = count;
          entry->MovedMs = queue_.Clock();
        }
        queue_.NoteProgress();
      }
    };
    e->OnSessionClosed = [this](TCustomFtpClient*, quint16) {
      LoggedIn = false;
      // A session closed while idle is simply gone; one with a request
      // hears of it through that request's end.
      if (!then_) queue_.DropSession(this);
    };
    if (!lent && queue.PrepareEngine) queue.PrepareEngine(*e);
    watchdog.setSingleShot(true);
    watchdog.setInterval(qMax(1, queue.timeoutSeconds_) * 1000);
    connect(&watchdog, &QTimer::timeout, this, [this] { TimedOut(); });
    idle.setSingleShot(true);
    connect(&idle, &QTimer::timeout, this, [this] { Close(); });
    stopGrace_.setSingleShot(true);
    stopGrace_.setInterval(kStopGraceMs);
    connect(&stopGrace_, &QTimer::timeout, this, [this] {
      if (!then_) return;
      engine->Abort();
      failure_ = QStringLiteral("426 Operation aborted.");
      Done(kStoppedCode);
    });
  }

  ~QueueSession() override { Shut(); }

  // Ends the session now: no notice of it reaches the queue any more, and
  // no byte more is written or sent.
  void Shut() {
    watchdog.stop();
    idle.stop();
    stopGrace_.stop();
    then_ = nullptr;
    if (engine && isLent_) {
      // The window's session goes back as it was lent; a request still
      // running ends with it, and the window hears of the loss.
      if (lent_) {
        const TFtpState state = engine->State();
        if (state != TFtpState::ftpIdle && state != TFtpState::ftpBetweenSteps) engine->Abort();
        engine->OnDisplay = saved_.display;
        engine->OnRequestDone = saved_.done;
        engine->OnProgress = saved_.progress;
        engine->OnSessionClosed = saved_.closed;
      }
      engine.release();
      lent_ = nullptr;
      isLent_ = false;
      if (queue_.ReturnSession) queue_.ReturnSession();
      return;
    }
    if (engine) {
      engine->OnDisplay = nullptr;
      engine->OnRequestDone = nullptr;
      engine->OnProgress = nullptr;
      engine->OnSessionClosed = nullptr;
      engine->OnVerifyCertificate = nullptr;
      engine->OnPlainFallback = nullptr;
      if (engine->Connected() || engine->State() != TFtpState::ftpIdle) engine->Abort();
      engine.release()->deleteLater();
    }
  }
  bool Lent() const { return isLent_; }

  // Starts one engine request; `done` gets its result code (0: success).
  // A request the engine refuses to start ends at once with 550.
  // `proof`: a request that looks at a transfer's result (or at the
  // server's copy before one): what the last transfer began stays as it was.
  void Run(void (TCustomFtpClient::*request)(), std::function<void(int)> done, bool proof = false) {
    if (Stopping) {
      // Stopped between two requests of a file: nothing more is sent.
      failure_ = QStringLiteral("426 Operation aborted.");
      QMetaObject::invokeMethod(this, [done] { done(kStoppedCode); }, Qt::QueuedConnection);
      return;
    }
    if (!proof)
      transferBegun_ = request == &TCustomFtpClient::GetAsync || request == &TCustomFtpClient::RestGetAsync ||
                       request == &TCustomFtpClient::PutAsync || request == &TCustomFtpClient::AppendAsync;
    then_ = std::move(done);
    watchdog.start();
    try {
      (engine.get()->*request)();
    } catch (const std::exception& e) {
      watchdog.stop();
      failure_ = QString::fromStdString(e.what());
      auto next = std::move(then_);
      then_ = nullptr;
      QMetaObject::invokeMethod(this, [next, this] { next(550); }, Qt::QueuedConnection);
      return;
    }
    failure_.clear();
  }

  // Why the last request failed, for the entry and the log.
  QString Failure(int code) const {
    if (!failure_.isEmpty()) return failure_;
    if (code == kTimedOut && timedOut_) return QStringLiteral("No answer from the server in time");
    const QString message = engine->ErrorMessage().isEmpty() ? engine->LastReply() : engine->ErrorMessage();
    return message.trimmed().isEmpty() ? QStringLiteral("Error %1").arg(code) : message.trimmed();
  }

  void Connect(std::function<void(int)> done) {
    Run(&TCustomFtpClient::ConnectAsync, [this, done](int error) {
      LoggedIn = error == 0 && engine->Connected();
      done(LoggedIn ? 0 : (error ? error : 421));
    });
  }

  // The type of the next file, sent only when the session is in another.
  void EnsureType(bool binary, std::function<void(int)> done) {
    engine->SetBinary(binary);
    if (engine->TypeConfirmed()) {
      done(0);
      return;
    }
    Run(&TCustomFtpClient::TypeSetAsync, std::move(done));
  }

  bool Busy() const { return EntryId >= 0 || closing_ || !LoggedIn; }
  // Whether the request now running moves a file's data.
  bool Transferring() const { return then_ && transferBegun_; }
  // Whether the last request was a file's transfer (it may have cut the
  // destination short).
  bool TransferBegun() const { return transferBegun_; }
  // The user's stop: the transfer ends at its next block, or after a grace
  // time without one.
  void StopTransfer() {
    Stopping = true;
    stopGrace_.start();
  }
  bool Stopping = false;
  void BecameIdle() {
    EntryId = -1;
    // The window's own session goes back once nothing waits (see
    // SchedulePending), not after the idle time.
    if (!Lent() && queue_.idleCloseMs_ >= 0) idle.start(queue_.idleCloseMs_);
  }

  std::unique_ptr<TCustomFtpClient> engine;
  int Number;
  bool LoggedIn = false;
  int EntryId = -1;
  QTimer watchdog;
  QTimer idle;

 private:
  void Done(int error) {
    watchdog.stop();
    stopGrace_.stop();
    if (!then_) return;
    auto next = std::move(then_);
    then_ = nullptr;
    next(error);
  }

  void TimedOut() {
    if (!then_) return;
    // A log-in waiting for the user's answer is not the server's silence:
    // the watch starts again when the question closes.
    if (queue_.OtherQuestionOpen && queue_.OtherQuestionOpen()) {
      watchdog.start();
      return;
    }
    timedOut_ = true;
    engine->Abort();
    Done(kTimedOut);
  }

  void Close() {
    if (EntryId >= 0 || closing_) return;
    closing_ = true;
    if (Lent() || !engine->Connected()) {
      queue_.DropSession(this);
      return;
    }
    Run(&TCustomFtpClient::QuitAsync, [this](int) { queue_.DropSession(this); });
  }

  TransferQueue& queue_;
  // The window's session while lent; null once handed back (or gone with
  // its window).
  QPointer<TCustomFtpClient> lent_;
  bool isLent_ = false;
  struct Handlers {
    TFtpDisplay display;
    TFtpRequestDone done;
    TFtpProgress progress;
    TSessionClosed closed;
  } saved_;
  std::function<void(int)> then_;
  QString failure_;
  QTimer stopGrace_;
  bool transferBegun_ = false;
  bool timedOut_ = false;
  bool closing_ = false;
};

TransferQueue::TransferQueue(const SiteProfile& profile, QObject* parent) : QObject(parent), profile_(profile) {
  clock_.start();
  Clock = [this] { return clock_.elapsed(); };
  timeoutSeconds_ = profile.TimeOut > 0 ? profile.TimeOut : 60;
  workFolder_ = QDir::tempPath();
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { Schedule(); });
  progressTimer_.setSingleShot(true);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { emit Progress(); });
}

TransferQueue::~TransferQueue() {
  for (QueueSession* s : sessions_) delete s;
  sessions_.clear();
}

void TransferQueue::SetLimit(int sessions) {
  configuredLimit_ = qBound(1, sessions, 10);
  limit_ = configuredLimit_;
  Schedule();
}

void TransferQueue::SetTransferMode(TransferMode mode, const QString& asciiExtensions) {
  mode_ = mode;
  asciiExtensions_ = asciiExtensions;
}

bool TransferQueue::IsBinary(const QueueEntry& entry) const {
  return ChooseTransferType(mode_, asciiExtensions_, entry.LocalPath, autodetectConverts_, {}, entry.AsIs).Binary;
}

bool TransferQueue::TypeOn(QueueSession* session, const QueueEntry& entry) {
  const TCustomFtpClient& engine = *session->engine;
  if (const std::optional<bool> converts = engine.AutodetectConvertsText()) autodetectConverts_ = *converts;
  const TransferTypeChoice type = ChooseTransferTypeOn(engine, mode_, asciiExtensions_, entry.LocalPath, entry.AsIs);
  if (!type.Binary || entry.AsIs || (mode_ == TransferMode::Autodetect && IsTextName(asciiExtensions_, entry.LocalPath)))
    emit LogLine(QStringLiteral("MODE ") + LastPart(entry.RemotePath) + QStringLiteral(": ") + type.Why);
  return type.Binary;
}

bool TransferQueue::AskSystemFirst(QueueSession* session, QueueEntry& entry,
                                   void (TransferQueue::*then)(QueueSession*, QueueEntry&)) {
  if (!NeedsServerSystem(*session->engine, mode_, asciiExtensions_, entry.LocalPath, entry.AsIs)) return false;
  const int id = entry.Id;
  session->Run(&TCustomFtpClient::SystAsync, [this, session, id, then](int error) {
    QueueEntry* e = Find(id);
    if (!e) return Completed(session, id, 0, {});
    // A refusal is an answer too; a session that went asks nothing more.
    if (!session->engine->SystemAsked()) return Completed(session, id, error ? error : 421, session->Failure(error));
    (this->*then)(session, *e);
  });
  return true;
}

// ---- entries -------------------------------------------------------------------------

int TransferQueue::Add(QueueEntry entry, int at) {
  entry.Id = nextId_++;
  // A file or folder asked for again takes the place of its entry that
  // did not complete: left in the list, that one would go on saying
  // "failed" or "stopped" of what is done now.
  for (int i = int(entries_.size()) - 1; i >= 0; --i) {
    const QueueEntry& old = entries_[i];
    if (old.Now != QueueEntry::State::Failed || old.What != entry.What || old.RemotePath != entry.RemotePath ||
        old.LocalPath != entry.LocalPath || old.Direct != entry.Direct)
      continue;
    const int gone = old.Id;
    entries_.removeAt(i);
    if (i < at) --at;
    emit EntryRemoved(gone);
  }
  if (expanding_ && cancelledRun_) {
    // Found in a folder listed after the user cancelled: nothing more starts.
    entry.Now = QueueEntry::State::Failed;
    entry.ByUser = true;
    entry.Reason = QStringLiteral("cancelled");
  }
  if (at < 0 || at > entries_.size()) at = int(entries_.size());
  entries_.insert(at, entry);
  emit EntryAdded(entry.Id);
  if (!running_) BeginRun();
  Schedule();
  return entry.Id;
}

int TransferQueue::AddDownload(const QString& remotePath, const QString& localPath, qint64 size, bool front,
                               const QDateTime& remoteModified) {
  QueueEntry e;
  e.RemoteModified = remoteModified;
  e.What = QueueEntry::Kind::Download;
  e.RemotePath = remotePath;
  e.LocalPath = localPath;
  e.Size = size;
  int at = -1;
  if (front) {
    // Ahead of everything that waits, behind what runs.
    at = 0;
    while (at < entries_.size() && entries_[at].Now != QueueEntry::State::Waiting) ++at;
  }
  return Add(e, at);
}

int TransferQueue::AddFetch(const QString& remotePath, const QString& localPath) {
  QueueEntry e;
  e.What = QueueEntry::Kind::Download;
  e.RemotePath = remotePath;
  e.LocalPath = localPath;
  e.Direct = true;
  int at = 0;
  while (at < entries_.size() && entries_[at].Now != QueueEntry::State::Waiting) ++at;
  return Add(e, at);
}

int TransferQueue::AddUpload(const QString& localPath, const QString& remotePath, qint64 existingSize,
                             const QDateTime& remoteModified, bool asIs) {
  QueueEntry e;
  e.AsIs = asIs;
  e.RemoteModified = remoteModified;
  e.What = QueueEntry::Kind::Upload;
  e.RemotePath = remotePath;
  e.LocalPath = localPath;
  e.Size = QFileInfo(localPath).size();
  e.ExistingSize = existingSize;
  return Add(e, -1);
}

int TransferQueue::AddFolderDownload(const QString& remotePath, const QString& localPath, bool link) {
  QueueEntry e;
  e.What = QueueEntry::Kind::FolderDownload;
  e.Link = link;
  e.RemotePath = remotePath;
  e.LocalPath = localPath;
  return Add(e, -1);
}

int TransferQueue::AddFolderUpload(const QString& localPath, const QString& remotePath) {
  QueueEntry e;
  e.What = QueueEntry::Kind::FolderUpload;
  e.RemotePath = remotePath;
  e.LocalPath = localPath;
  return Add(e, -1);
}

int TransferQueue::IndexOf(int id) const {
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_[i].Id == id) return i;
  return -1;
}

QueueEntry* TransferQueue::Find(int id) {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : &entries_[i];
}

const QueueEntry* TransferQueue::Entry(int id) const {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : &entries_[i];
}

void TransferQueue::Changed(const QueueEntry& entry) {
  TrackTransferTime();
  emit EntryChanged(entry.Id);
}

void TransferQueue::TrackTransferTime() {
  const bool moving = running_ && std::any_of(entries_.begin(), entries_.end(), [](const QueueEntry& e) {
                        return e.Now == QueueEntry::State::Active && !e.IsFolder();
                      });
  if (moving && transferSince_ < 0) transferSince_ = Clock();
  if (!moving && transferSince_ >= 0) {
    transferMs_ += Clock() - transferSince_;
    transferSince_ = -1;
  }
}

qint64 TransferQueue::TransferMs() const {
  return transferMs_ + (transferSince_ >= 0 ? Clock() - transferSince_ : 0);
}

bool TransferQueue::Stalled(const QueueEntry& e) const {
  return e.Now == QueueEntry::State::Active && !e.IsFolder() && Clock() - e.MovedMs >= kStalledAfterMs;
}

void TransferQueue::NoteProgress() {
  if (!progressTimer_.isActive()) progressTimer_.start(kProgressShowMs);
}

QueueTotals TransferQueue::Totals() const {
  QueueTotals t;
  for (const QueueEntry& e : entries_) {
    if (e.Now == QueueEntry::State::Failed) ++(e.ByUser ? t.Stopped : t.Failed);
    if (e.Now == QueueEntry::State::Active) ++t.Active;
    if (e.Now == QueueEntry::State::Waiting) ++t.Waiting;
    if (e.IsFolder()) continue;
    // A skipped file is settled like a done one: nothing of it is left to do.
    const bool settled = e.Now == QueueEntry::State::Done || e.Now == QueueEntry::State::Skipped;
    // The totals are this run's: what an earlier run settled stays listed
    // until it is cleared, but is no part of what is left to do.
    if (settled && e.DoneInRun != run_) continue;
    ++t.Files;
    if (settled) ++t.FilesDone;
    if (e.Now == QueueEntry::State::Skipped) ++t.Skipped;
    // A completed file counts the bytes that moved, never the listed size.
    const bool done = e.Now == QueueEntry::State::Done;
    if (done)
      t.Bytes += e.Transferred;
    else if (e.Size >= 0)
      t.Bytes += e.Size;
    t.BytesDone += done ? e.Transferred : settled && e.Size >= 0 ? e.Size : e.Transferred;
  }
  t.ElapsedMs = TransferMs();
  if (t.ElapsedMs > 0) t.BytesPerSecond = moved_ * 1000 / t.ElapsedMs;
  bool underWay = false, allStalled = true;
  for (const QueueEntry& e : entries_) {
    if (e.Now != QueueEntry::State::Active || e.IsFolder()) continue;
    underWay = true;
    allStalled = allStalled && Stalled(e);
  }
  t.Stalled = underWay && allStalled;
  if (t.BytesPerSecond > 0 && t.Bytes >= t.BytesDone) t.SecondsLeft = (t.Bytes - t.BytesDone) / t.BytesPerSecond;
  return t;
}

// ---- running ---------------------------------------------------------------------------

QueueEnd TransferQueue::LastEnd() const {
  if (stoppedRun_) return QueueEnd::Stopped;
  if (cancelledRun_) return QueueEnd::Cancelled;
  // Entries an earlier run left undone keep the queue from being done.
  bool stopped = false, cancelled = false;
  for (const QueueEntry& e : entries_) {
    if (e.Now != QueueEntry::State::Failed) continue;
    if (!e.ByUser) return QueueEnd::Failed;
    (e.Reason == QStringLiteral("cancelled") ? cancelled : stopped) = true;
  }
  return stopped ? QueueEnd::Stopped : cancelled ? QueueEnd::Cancelled : QueueEnd::Done;
}

void TransferQueue::BeginRun() {
  running_ = true;
  ++run_;
  stoppedRun_ = false;
  cancelledRun_ = false;
  limit_ = configuredLimit_;
  runStartMs_ = Clock();
  moved_ = 0;
  transferMs_ = 0;
  transferSince_ = -1;
  mostSessions_ = int(sessions_.size());
  existing_.Begin();
  emit RunningChanged(true);
}

void TransferQueue::Schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        SchedulePending();
      },
      Qt::QueuedConnection);
}

QueueEntry* TransferQueue::NextReady(qint64 now, qint64* soonest) {
  const bool asking = asking_ || (OtherQuestionOpen && OtherQuestionOpen());
  for (QueueEntry& e : entries_) {
    if (e.Now != QueueEntry::State::Waiting || e.Id == deciding_) continue;
    if (e.NotBeforeMs > now) {
      if (*soonest < 0 || e.NotBeforeMs < *soonest) *soonest = e.NotBeforeMs;
      continue;
    }
    if (asking && NeedsQuestion(e)) continue;
    return &e;
  }
  return nullptr;
}

void TransferQueue::SchedulePending() {
  if (!running_) return;
  for (;;) {
    const qint64 now = Clock();
    qint64 soonest = -1;
    QueueEntry* entry = NextReady(now, &soonest);
    if (!entry) {
      if (soonest >= 0) retryTimer_.start(int(qMax<qint64>(1, soonest - now)));
      break;
    }
    QueueSession* free = nullptr;
    for (QueueSession* s : sessions_)
      if (!s->Busy()) {
        free = s;
        break;
      }
    if (!free && int(sessions_.size()) >= limit_) break;

    const int id = entry->Id;
    deciding_ = id;
    const Go go = DecideExisting(*entry);
    deciding_ = -1;
    entry = Find(id);
    if (!entry || entry->Now != QueueEntry::State::Waiting) continue;
    if (go == Go::Later) continue;
    if (go == Go::Resume && entry->What == QueueEntry::Kind::Upload) entry->ResumeUpload = true;
    if (go == Go::Resume && entry->What == QueueEntry::Kind::Download) {
      // The file there becomes the part its download continues.
      const QString part = PartFile::PathFor(entry->LocalPath);
      if (!QFileInfo::exists(part)) QFile::rename(entry->LocalPath, part);
    }
    if (go == Go::Skip) {
      entry->Now = QueueEntry::State::Skipped;
      entry->DoneInRun = run_;
      Changed(*entry);
      continue;
    }
    if (go == Go::Cancel) {
      // Nothing more is started: what runs ends on its own, what waits
      // stays undone, for "Retry failed".
      cancelledRun_ = true;
      for (QueueEntry& e : entries_)
        if (e.Now == QueueEntry::State::Waiting) EndByUser(e, QStringLiteral("cancelled"), false, 0);
      break;
    }
    // The question may have let another session free up, or taken the one
    // found: looked for again.
    free = nullptr;
    for (QueueSession* s : sessions_)
      if (!s->Busy()) {
        free = s;
        break;
      }
    if (!free && int(sessions_.size()) >= limit_) continue;
    if (!free) {
      free = new QueueSession(*this, nextSessionNumber_++);
      sessions_.push_back(free);
      mostSessions_ = qMax(mostSessions_, int(sessions_.size()));
    }
    StartOn(free, *entry);
  }
  CheckFinished();
}

void TransferQueue::CheckFinished() {
  // The window waits for its own session: it goes back as soon as nothing
  // waits for it.
  const bool waiting = std::any_of(entries_.begin(), entries_.end(),
                                   [](const QueueEntry& e) { return e.Now == QueueEntry::State::Waiting; });
  if (!waiting) {
    const std::vector<QueueSession*> all = sessions_;
    for (QueueSession* s : all)
      if (s->Lent() && s->EntryId < 0) DropSession(s);
  }
  if (!running_) return;
  for (const QueueEntry& e : entries_)
    if (e.Now == QueueEntry::State::Waiting || e.Now == QueueEntry::State::Active) return;
  if (deciding_ >= 0) return;
  running_ = false;
  TrackTransferTime();
  lastRunMs_ = Clock() - runStartMs_;
  int files = 0;
  int failures = 0;
  for (const QueueEntry& e : entries_) {
    // What earlier runs completed is not this run's to report.
    if (!e.IsFolder() && e.Now == QueueEntry::State::Done && e.DoneInRun == run_) ++files;
    if (e.Now == QueueEntry::State::Failed && !e.ByUser) ++failures;
  }
  emit Progress();
  emit RunningChanged(false);
  emit Finished(files, failures, lastRunMs_);
}

bool TransferQueue::NeedsQuestion(const QueueEntry& e) const {
  if (!AskExisting || e.Direct) return false;
  if (e.What == QueueEntry::Kind::Download) {
    const QFileInfo there(e.LocalPath);
    return there.isFile() && !QFileInfo(PartFile::PathFor(e.LocalPath)).isFile();
  }
  return e.What == QueueEntry::Kind::Upload && e.ExistingSize >= 0 && !e.ResumeUpload;
}

TransferQueue::Go TransferQueue::DecideExisting(QueueEntry& entry) {
  if (entry.Attempts > 0 || !NeedsQuestion(entry)) return Go::Transfer;
  if (asking_ || (OtherQuestionOpen && OtherQuestionOpen())) return Go::Later;
  QueueExistingQuestion question;
  ExistingFileQuestion& q = question.File;
  if (entry.What == QueueEntry::Kind::Download) {
    const QFileInfo there(entry.LocalPath);
    q = {there.fileName(), QDir::cleanPath(there.absolutePath()), false, there.size(), entry.Size};
    question.ExistingModified = there.lastModified();
    question.IncomingModified = entry.RemoteModified;
    // Only a binary copy continues byte for byte.
    question.Resumable = IsBinary(entry) && entry.Size > there.size() && there.size() > 0;
  } else {
    const QFileInfo source(entry.LocalPath);
    q = {LastPart(entry.RemotePath), ParentOf(entry.RemotePath), true, entry.ExistingSize, entry.Size};
    question.ExistingModified = entry.RemoteModified;
    question.IncomingModified = source.lastModified();
    // The server's copy is continued with APPE, byte for byte in binary only.
    question.Resumable = IsBinary(entry) && entry.Size > entry.ExistingSize && entry.ExistingSize > 0;
  }
  const bool cancelledBefore = existing_.Cancelled();
  asking_ = true;
  const ExistingChoice choice = existing_.Decide(question, AskExisting);
  asking_ = false;
  Schedule();  // entries held back while the question was open
  const QString path = WithTrailingBackslash(q.Folder) + q.Name;
  switch (choice) {
    case ExistingChoice::Overwrite: return Go::Transfer;
    case ExistingChoice::Resume: return Go::Resume;
    case ExistingChoice::Skip: emit LogLine(QStringLiteral("SKIP ") + path); return Go::Skip;
    default: break;
  }
  if (!cancelledBefore)
    emit LogLine(QStringLiteral("!! Cancelled before ") + path +
                 QStringLiteral(": the rest of the transfer is left undone !!"));
  return Go::Cancel;
}

void TransferQueue::StartOn(QueueSession* session, QueueEntry& entry) {
  session->idle.stop();
  session->EntryId = entry.Id;
  entry.Now = QueueEntry::State::Active;
  entry.StartedMs = Clock();
  entry.MovedMs = entry.StartedMs;
  entry.Reason.clear();
  Changed(entry);
  const int id = entry.Id;
  auto run = [this, session, id] {
    QueueEntry* e = Find(id);
    if (!e) {
      session->BecameIdle();
      Schedule();
      return;
    }
    switch (e->What) {
      case QueueEntry::Kind::Download: RunDownload(session, *e); break;
      case QueueEntry::Kind::Upload: RunUpload(session, *e); break;
      case QueueEntry::Kind::FolderDownload: RunFolderDownload(session, *e); break;
      case QueueEntry::Kind::FolderUpload: RunFolderUpload(session, *e); break;
    }
  };
  if (session->LoggedIn) {
    run();
    return;
  }
  session->Connect([this, session, id, run](int error) {
    if (error == 0) {
      run();
      return;
    }
    SessionLost(session, id, error, session->Failure(error));
  });
}

void TransferQueue::SessionLost(QueueSession* session, int id, int code, const QString& message) {
  if (session->engine->PeerRefused()) {
    // The user refused the server's certificate, its host key (or it
    // changed), or plain FTP: another connection would meet the same, so
    // nothing is tried again and what waits in this run fails with it.
    emit LogLine(QStringLiteral("!! ") + message + QStringLiteral(": the transfers waiting in this run fail !!"));
    DropSession(session);
    if (QueueEntry* e = Find(id)) Fail(*e, message, false, false, 0);
    for (QueueEntry& other : entries_)
      if (other.Now == QueueEntry::State::Waiting) Fail(other, message, false, false, 0);
    Schedule();
    return;
  }
  const int others = int(sessions_.size()) - 1;
  int loggedIn = 0;
  for (const QueueSession* s : sessions_)
    if (s != session && s->LoggedIn) ++loggedIn;
  const bool cancelled = LogInCancelledByUser(*session->engine);
  QueueEntry* e = Find(id);
  // A refused connection says the server is at its limit only while it
  // serves another of our sessions; refusing them all, it is down (killed,
  // restarting), and the file waits for its next try at the number set.
  // A further session that could not log in (a refused log-in, a question
  // the user cancelled) takes nothing from the run: the sessions there are
  // go on with its entry.
  const bool refused =
      cancelled || (code != wsa::ConnectionRefused && (code == 530 || RefusesAnotherSession(code, message)));
  const bool atLimit = refused || (code == wsa::ConnectionRefused && loggedIn > 0);
  if (others > 0 && atLimit) {
    limit_ = qMax(1, others);
    if (cancelled)
      emit LogLine(QStringLiteral("The log-in question was cancelled: going on with %1").arg(limit_));
    else
      emit LogLine(QStringLiteral("The server takes no further connection (") + message +
                   QStringLiteral("): going on with %1").arg(limit_));
    if (e) {
      e->Now = QueueEntry::State::Waiting;
      Changed(*e);
    }
    DropSession(session);
    Schedule();
    return;
  }
  if (others == 0 && refused && !session->Lent() && BorrowSession) {
    // None of the queue's own: the window's session, where it can be lent,
    // runs the entries one after another.
    DropSession(session);
    if (TCustomFtpClient* lent = BorrowSession()) {
      emit LogLine((cancelled ? QStringLiteral("The log-in question was cancelled")
                              : QStringLiteral("No further session (") + message + u')') +
                   QStringLiteral(": going on in the window's own session"));
      limit_ = 1;
      auto* own = new QueueSession(*this, nextSessionNumber_++, lent);
      sessions_.push_back(own);
      mostSessions_ = qMax(mostSessions_, int(sessions_.size()));
      if (QueueEntry* again = Find(id)) {
        again->Now = QueueEntry::State::Waiting;
        Changed(*again);
      }
      Schedule();
      return;
    }
    session = nullptr;
  }
  if (cancelled) {
    // The user said no to the only session there was, and the window's
    // could not be had: nothing more starts, and what waits stays undone,
    // for "Retry failed", as after a cancel at any question of the run.
    emit LogLine(QStringLiteral("!! The log-in question was cancelled: the transfers are left undone !!"));
    if (session) DropSession(session);
    cancelledRun_ = true;
    e = Find(id);
    if (e) EndByUser(*e, QStringLiteral("cancelled"), false, 0);
    for (QueueEntry& other : entries_)
      if (other.Now == QueueEntry::State::Waiting) EndByUser(other, QStringLiteral("cancelled"), false, 0);
    Schedule();
    return;
  }
  e = Find(id);
  if (e) Fail(*e, message, code != 530, false, 0);
  if (session) DropSession(session);
  Schedule();
}

void TransferQueue::Completed(QueueSession* session, int id, int code, const QString& message, bool unfinished) {
  QueueEntry* e = Find(id);
  // A stop that came after the server had the whole file is let through:
  // the file is complete.
  const bool stopped = code != 0 && session->Stopping;
  const bool transient = code != 0 && !stopped && Transient(code, message);
  const qint64 sent = session->engine ? session->engine->ByteCount() : 0;
  if (e && e->Now == QueueEntry::State::Active) {
    // The server accepted the STOR and took bytes of it: its copy is ours.
    if (e->What == QueueEntry::Kind::Upload && session->TransferBegun() &&
        (sent > 0 || e->Transferred > e->ResumedFrom))
      e->OwnCopyThere = true;
    if (code == 0) {
      e->Now = QueueEntry::State::Done;
      e->DoneInRun = run_;
      if (e->Size < 0 && !e->IsFolder()) e->Size = e->Transferred;
      e->ResumeUpload = false;
      Changed(*e);
    } else if (stopped) {
      EndByUser(*e, QStringLiteral("stopped"), session->TransferBegun(), sent);
    } else {
      Fail(*e, message, transient, unfinished && session->TransferBegun(), sent);
    }
  }
  // A session that was cut off or stopped is not trusted with the next file.
  if (session->Stopping || transient || !session->engine->Connected())
    DropSession(session);
  else
    session->BecameIdle();
  NoteProgress();
  Schedule();
}

void TransferQueue::QuestionClosed() {
  // The time the user took is not counted against the sessions' servers.
  for (QueueSession* s : sessions_)
    if (s->watchdog.isActive()) s->watchdog.start();
  Schedule();
}

void TransferQueue::Fail(QueueEntry& entry, const QString& reason, bool transient, bool unfinished,
                         qint64 bytesSent) {
  if (transient && entry.Attempts < retryDelays_.size()) {
    const int delay = retryDelays_.value(entry.Attempts);
    ++entry.Attempts;
    entry.Now = QueueEntry::State::Waiting;
    entry.NotBeforeMs = Clock() + delay;
    entry.Reason = reason;
    // No warning ("!! "): the file is not lost yet, and what watches for
    // failures (a hidden window's drop) must not report one.
    emit LogLine(QStringLiteral("Trying again in %1 s: ").arg(qMax(1, (delay + 999) / 1000)) + entry.RemotePath +
                 QStringLiteral(" (") + reason + u')');
    // A cut-off upload continues where the server's copy ends.
    if (entry.What == QueueEntry::Kind::Upload && entry.OwnCopyThere && IsBinary(entry))
      entry.ResumeUpload = true;
  } else {
    entry.Now = QueueEntry::State::Failed;
    entry.Reason = reason;
    emit LogLine(QStringLiteral("!! ") + reason + QStringLiteral(": ") + entry.RemotePath + QStringLiteral(" !!"));
    if (unfinished) ReportUnfinished(entry, TransferEnd::Failed, bytesSent);
  }
  Changed(entry);
}

void TransferQueue::EndByUser(QueueEntry& entry, const QString& why, bool begun, qint64 bytesSent) {
  entry.Now = QueueEntry::State::Failed;
  entry.ByUser = true;
  entry.Reason = why;
  // "Retry failed" continues what the stop left on the server.
  if (entry.What == QueueEntry::Kind::Upload && entry.OwnCopyThere && IsBinary(entry))
    entry.ResumeUpload = true;
  if (begun) ReportUnfinished(entry, TransferEnd::Stopped, bytesSent);
  Changed(entry);
}

void TransferQueue::ReportUnfinished(const QueueEntry& entry, TransferEnd end, qint64 bytesSent) {
  TransferReport report;
  switch (entry.What) {
    case QueueEntry::Kind::Download:
      if (entry.Direct) return;
      {
        PartFile part(entry.LocalPath);
        report = FinishDownload(part, end);
      }
      break;
    case QueueEntry::Kind::Upload: report = FinishUpload(entry.RemotePath, end, bytesSent); break;
    case QueueEntry::Kind::FolderDownload:
    case QueueEntry::Kind::FolderUpload:
      if (end == TransferEnd::Stopped)
        report.Log = QStringLiteral("!! Stopped: ") +
                     (entry.What == QueueEntry::Kind::FolderDownload ? entry.LocalPath : entry.RemotePath) +
                     QStringLiteral(" is incomplete !!");
      break;
  }
  if (!report.Log.isEmpty()) emit LogLine(report.Log);
}

void TransferQueue::Requeue(QueueSession* session, QueueEntry& entry) {
  entry.Now = QueueEntry::State::Waiting;
  Changed(entry);
  session->BecameIdle();
  Schedule();
}

void TransferQueue::DropSession(QueueSession* session) {
  const auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it == sessions_.end()) return;
  sessions_.erase(it);
  session->EntryId = -1;
  session->Shut();
  session->deleteLater();
  Schedule();
}

// ---- the work of one entry ------------------------------------------------------------------

void TransferQueue::RunDownload(QueueSession* session, QueueEntry& entry) {
  if (AskSystemFirst(session, entry, &TransferQueue::RunDownload)) return;
  const int id = entry.Id;
  if (entry.Direct) {
    entry.Transferred = entry.ResumedFrom = 0;
    emit LogLine(QStringLiteral("GET ") + entry.RemotePath + u' ' + entry.LocalPath);
    session->EnsureType(TypeOn(session, entry), [this, session, id](int error) {
      if (error != 0) return Completed(session, id, error, session->Failure(error));
      QueueEntry* e = Find(id);
      if (!e) return Completed(session, id, 0, {});
      session->engine->HostFileName = e->RemotePath;
      session->engine->LocalFileName = e->LocalPath;
      const ProofFacts facts{false, e->RemotePath, e->LocalPath, e->Size, false, session->engine->Binary()};
      session->Run(&TCustomFtpClient::GetAsync, [this, session, id, facts](int error) {
        if (error != 0) return Completed(session, id, error, session->Failure(error));
        Prove(session, id, facts, [this, session, id, facts] {
          if (QueueEntry* e = Find(id)) e->Transferred = QFileInfo(facts.LocalPath).size();
          Completed(session, id, 0, {});
        });
      });
    });
    return;
  }
  const QString target = entry.LocalPath;
  PartFile part(target);
  if (!part.Usable()) {
    Completed(session, id, 550, QStringLiteral("Something else is in the way of ") + part.Path());
    return;
  }
  const QString folder = QFileInfo(target).absolutePath();
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
    Completed(session, id, 553, QStringLiteral("Unable to make the local folder ") + folder);
    return;
  }
  const bool binary = TypeOn(session, entry);
  // A part left by an earlier try is continued where it ended; in ASCII the
  // server's offsets do not count local bytes, so that starts over.
  const QFileInfo partInfo(part.Path());
  bool resume = binary && partInfo.isFile() && partInfo.size() > 0;
  if (resume && entry.Size >= 0 && partInfo.size() >= entry.Size) {
    QFile::remove(part.Path());
    resume = false;
  }
  entry.ResumedFrom = resume ? partInfo.size() : 0;
  entry.Transferred = entry.ResumedFrom;
  emit LogLine(QStringLiteral("GET ") + entry.RemotePath + u' ' + target +
               (resume ? QStringLiteral(" (from byte %1)").arg(entry.ResumedFrom) : QString()));
  session->EnsureType(binary, [this, session, id, target, resume, binary](int error) {
    if (error != 0) {
      Completed(session, id, error, session->Failure(error));
      return;
    }
    QueueEntry* e = Find(id);
    if (!e) return Completed(session, id, 0, {});
    TCustomFtpClient& ftp = *session->engine;
    ftp.HostFileName = e->RemotePath;
    ftp.LocalFileName = PartFile::PathFor(target);
    // A resume first fetches again the stretch before the part's end: a
    // server that ignores REST, or restarts elsewhere, is caught there.
    ftp.ResumeOverlap = resume ? kResumeOverlap : 0;
    const ProofFacts facts{false, e->RemotePath, PartFile::PathFor(target), e->Size, resume, binary};
    session->Run(resume ? &TCustomFtpClient::RestGetAsync : &TCustomFtpClient::GetAsync,
                 [this, session, id, target, facts](int error) {
                   session->engine->ResumeOverlap = 0;
                   if (error != 0) {
                     const QString mismatch = session->engine->ResumeMismatch();
                     QueueEntry* e = Find(id);
                     if (!mismatch.isEmpty() && e && e->Now == QueueEntry::State::Active && !session->Stopping) {
                       emit LogLine(QStringLiteral("Starting again from byte 0: ") + e->RemotePath +
                                    QStringLiteral(" (") + mismatch + u')');
                       QFile::remove(PartFile::PathFor(target));
                       e->Transferred = e->ResumedFrom = 0;
                       return Requeue(session, *e);
                     }
                     PartFile done(target);
                     done.Keep();
                     QString message = session->Failure(error);
                     if (e && e->Link) message = QStringLiteral("A link to nothing the server can send: ") + message;
                     return Completed(session, id, error, message);
                   }
                   Prove(session, id, facts, [this, session, id, target] {
                     PartFile done(target);
                     const TransferReport named = FinishDownload(done, TransferEnd::Complete);
                     if (!named.Log.isEmpty()) {
                       // Complete, but under the part's name: said once, and no
                       // "incomplete" about it.
                       emit LogLine(named.Log);
                       return Completed(session, id, 553, QStringLiteral("Unable to name the download"), false);
                     }
                     if (QueueEntry* e = Find(id)) e->Transferred = QFileInfo(target).size();
                     Completed(session, id, 0, {});
                   });
                 });
  });
}

void TransferQueue::RunUpload(QueueSession* session, QueueEntry& entry) {
  if (AskSystemFirst(session, entry, &TransferQueue::RunUpload)) return;
  const int id = entry.Id;
  const QFileInfo info(entry.LocalPath);
  if (!info.isFile() || !info.isReadable()) {
    Completed(session, id, 550, QStringLiteral("Unable to read ") + entry.LocalPath, false);
    return;
  }
  entry.Size = info.size();
  entry.Transferred = 0;
  entry.ResumedFrom = 0;
  const bool binary = TypeOn(session, entry);
  if (!binary) entry.ResumeUpload = false;
  // A file the listings did not show, or one continued: the server's copy
  // is looked at first. SIZE goes in binary whatever the file's type:
  // servers (pyftpdlib among them) refuse it in ASCII, and that refusal
  // reads like "no such file", so an existing file would be replaced unasked.
  const bool look = entry.ExistingSize == QueueEntry::kNotLooked || entry.ResumeUpload;
  session->EnsureType(binary || look, [this, session, id, binary, look](int error) {
    if (error != 0) return Completed(session, id, error, session->Failure(error), false);
    QueueEntry* e = Find(id);
    if (!e) return Completed(session, id, 0, {});
    if (!look) return SendUpload(session, id, 0);
    session->engine->HostFileName = e->RemotePath;
    session->Run(&TCustomFtpClient::SizeAsync, [this, session, id, binary](int error) {
      QueueEntry* e = Find(id);
      if (!e) return Completed(session, id, 0, {});
      const qint64 there = error == 0 ? session->engine->SizeResult() : -1;
      if (error != 0 && Transient(error, session->Failure(error)))
        return Completed(session, id, error, session->Failure(error), false);
      qint64 from = 0;
      if (e->ResumeUpload) {
        // Continued from where the server's copy ends; a copy that is not
        // shorter than the file, or none, is sent whole.
        const bool shorter = there > 0 && there < e->Size;
        if (!shorter) e->ResumeUpload = false;
        from = shorter ? there : 0;
      } else {
        e->ExistingSize = there >= 0 ? there : -1;
        if (NeedsQuestion(*e)) return Requeue(session, *e);
      }
      // Back to the file's own type for the data.
      session->EnsureType(binary, [this, session, id, from](int error) {
        if (error != 0) return Completed(session, id, error, session->Failure(error), false);
        ContinueUpload(session, id, from);
      });
    });
  });
}

void TransferQueue::SendUpload(QueueSession* session, int id, qint64 from) {
  QueueEntry* e = Find(id);
  if (!e) return Completed(session, id, 0, {});
  e->ResumedFrom = from;
  e->Transferred = from;
  emit LogLine(QStringLiteral("PUT ") + e->LocalPath + u' ' + e->RemotePath +
               (from > 0 ? QStringLiteral(" (from byte %1)").arg(from) : QString()));
  TCustomFtpClient& ftp = *session->engine;
  ftp.HostFileName = e->RemotePath;
  ftp.LocalFileName = e->LocalPath;
  ftp.AppendFrom = from;
  const ProofFacts facts{true, e->RemotePath, e->LocalPath, -1, from > 0, ftp.Binary()};
  session->Run(from > 0 ? &TCustomFtpClient::AppendAsync : &TCustomFtpClient::PutAsync,
               [this, session, id, from, facts](int error) {
                 session->engine->AppendFrom = 0;
                 if (error != 0) return Completed(session, id, error, session->Failure(error));
                 // The server took the STOR: its copy is ours, whatever the proof finds.
                 QueueEntry* e = Find(id);
                 if (e) e->OwnCopyThere = true;
                 const qint64 sent = from + session->engine->ByteCount();
                 Prove(session, id, facts, [this, session, id, sent] {
                   if (QueueEntry* e = Find(id)) e->Transferred = sent;
                   Completed(session, id, 0, {});
                 });
               });
}

void TransferQueue::ContinueUpload(QueueSession* session, int id, qint64 from) {
  QueueEntry* e = Find(id);
  if (!e) return Completed(session, id, 0, {});
  // SFTP sessions prove their resumes with reads at offsets of their own.
  if (from <= 0 || profile_.IsSftp()) return SendUpload(session, id, from);
  // The server's last stretch before `from` must be the file's own bytes
  // there, and nothing after it: only then does APPE continue the same file
  // at the same place.
  TCustomFtpClient& ftp = *session->engine;
  ftp.HostFileName = e->RemotePath;
  ftp.LocalFileName = e->LocalPath;
  ftp.RestartAt = from;
  ftp.ResumeOverlap = kResumeOverlap;
  ftp.OverlapOnly = true;
  session->Run(
      &TCustomFtpClient::RestGetAsync,
      [this, session, id, from](int error) {
        TCustomFtpClient& ftp = *session->engine;
        const QString mismatch = ftp.ResumeMismatch();
        ftp.RestartAt = -1;
        ftp.ResumeOverlap = 0;
        ftp.OverlapOnly = false;
        if (error == 0) return SendUpload(session, id, from);
        if (session->Stopping || (mismatch.isEmpty() && ConnectionFailure(error)))
          return Completed(session, id, error, session->Failure(error), false);
        QueueEntry* e = Find(id);
        if (!e) return Completed(session, id, 0, {});
        e->ResumeUpload = false;
        emit LogLine(QStringLiteral("Sending again from byte 0: ") + e->RemotePath + QStringLiteral(" (") +
                     (mismatch.isEmpty() ? session->Failure(error) : mismatch) + u')');
        SendUpload(session, id, 0);
      },
      true);
}

void TransferQueue::Prove(QueueSession* session, int id, const ProofFacts& facts, std::function<void()> ok) {
  const RunRequest run = [session](void (TCustomFtpClient::*request)(), std::function<void(int)> done) {
    session->Run(request, std::move(done), true);
  };
  ProveTransfer(*session->engine, run, facts, checksums_, [this, session, id, ok = std::move(ok)](const ProofResult& r) {
    for (const QString& line : r.Log) emit LogLine(line);
    if (r.Error != 0) return Completed(session, id, r.Error, session->Failure(r.Error));
    if (!r.Proven) return NotProven(session, id, r.Reason);
    ok();
  });
}

void TransferQueue::NotProven(QueueSession* session, int id, const QString& reason) {
  QueueEntry* e = Find(id);
  if (e && e->Now == QueueEntry::State::Active && !e->ProofRetried && !session->Stopping) {
    e->ProofRetried = true;
    emit LogLine(QStringLiteral("Trying again from byte 0: ") + e->RemotePath + QStringLiteral(" (") + reason + u')');
    if (e->What == QueueEntry::Kind::Download && !e->Direct) QFile::remove(PartFile::PathFor(e->LocalPath));
    e->ResumeUpload = false;
    e->Transferred = e->ResumedFrom = 0;
    return Requeue(session, *e);
  }
  // Final: the entry fails with the reason; a download's part is kept.
  Completed(session, id, kNotProven, reason);
}

void TransferQueue::RunFolderDownload(QueueSession* session, QueueEntry& entry) {
  const int id = entry.Id;
  if (const QString refused = FolderDescentRefusal(entry.Depth, entry.LocalPath); !refused.isEmpty()) {
    Completed(session, id, 553, refused, false);
    return;
  }
  emit LogLine(QStringLiteral("RETRIEVE ") + entry.RemotePath + u' ' + entry.LocalPath);
  TCustomFtpClient& ftp = *session->engine;
  ftp.HostDirName = entry.RemotePath;
  session->Run(&TCustomFtpClient::CwdAsync, [this, session, id](int error) {
    QueueEntry* e = Find(id);
    // A link the server will not enter is the file it leads to.
    if (error >= 500 && error <= 599 && e && e->Link) {
      emit LogLine(QStringLiteral("Not a folder, taken as a file: ") + e->RemotePath);
      e->What = QueueEntry::Kind::Download;
      e->Size = -1;
      Changed(*e);
      return RunDownload(session, *e);
    }
    if (error != 0) return Completed(session, id, error, session->Failure(error));
    // Made only now that the server entered it: a link to a file leaves no
    // empty folder.
    if (e && !QFileInfo(e->LocalPath).isDir() && !QDir().mkpath(e->LocalPath))
      return Completed(session, id, 553, QStringLiteral("Unable to make the local folder ") + e->LocalPath);
    TCustomFtpClient& ftp = *session->engine;
    const QString listing = WithTrailingBackslash(workFolder_) + QStringLiteral("queue-listing-%1.txt").arg(session->Number);
    QDir().mkpath(workFolder_);
    QFile::remove(listing);
    ftp.HostFileName.clear();
    ftp.LocalFileName = listing;
    session->Run(&TCustomFtpClient::DirAsync, [this, session, id, listing](int error) {
      if (error != 0) {
        // What a failed or stopped listing wrote is no use, and may be large.
        QFile::remove(listing);
        return Completed(session, id, error, session->Failure(error));
      }
      QFile file(listing);
      if (!file.open(QIODevice::ReadOnly))
        return Completed(session, id, 550, QStringLiteral("Unable to read the listing ") + listing);
      const QString text = session->engine->DecodeServerText(file.readAll());
      file.close();
      QFile::remove(listing);
      if (QueueEntry* e = Find(id)) ExpandRemoteFolder(*e, text);
      Completed(session, id, 0, {});
    });
  });
}

void TransferQueue::ExpandRemoteFolder(QueueEntry& listed, const QString& text) {
  // A copy: adding entries moves the list's own.
  const QueueEntry folder = listed;
  listingFormat_ = DetectListingFormatFromText(listingFormat_, text);
  const QDateTime now = QDateTime::currentDateTime();
  QList<QueueEntry> files;
  QList<QueueEntry> folders;
  int unsendable = 0;
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.size() < kShortestListingLine) continue;
    bool hostile = false;
    const std::optional<ListingEntry> listed = ParseListingLine(listingFormat_, line, now, &hostile);
    if (!listed) {
      if (hostile && HoldsUnsendableName(line)) ++unsendable;
      continue;
    }
    const QString local = WithTrailingBackslash(folder.LocalPath) + ReadableName(listed->Name);
    // A name from the server may only ever name an entry of the folder.
    if (!IsSafeLocalName(listed->Name) || !LiesDirectlyIn(folder.LocalPath, local)) {
      emit LogLine(QStringLiteral("!! Left out, not a name inside ") + folder.LocalPath + QStringLiteral(": ") +
                   listed->Name + QStringLiteral(" !!"));
      continue;
    }
    QueueEntry e;
    e.RemotePath = JoinRemote(folder.RemotePath, listed->Name);
    e.LocalPath = local;
    e.Depth = folder.Depth + 1;
    if (listed->IsFolder) {
      e.What = QueueEntry::Kind::FolderDownload;
      e.Link = listed->IsLink;
      folders << e;
    } else {
      e.What = QueueEntry::Kind::Download;
      bool sized = false;
      const qint64 size = listed->Size.toLongLong(&sized);
      e.Size = sized ? size : -1;
      e.RemoteModified = listed->ModifiedAt;
      files << e;
    }
  }
  if (unsendable > 0) emit LogLine(UnsendableNamesNote(unsendable, folder.RemotePath));
  int at = IndexOf(folder.Id) + 1;
  expanding_ = true;
  // Each after the one before: an entry added may take the place of one
  // listed earlier.
  for (QueueEntry& e : files) at = IndexOf(Add(e, at)) + 1;
  for (QueueEntry& e : folders) at = IndexOf(Add(e, at)) + 1;
  expanding_ = false;
}

void TransferQueue::RunFolderUpload(QueueSession* session, QueueEntry& entry) {
  const int id = entry.Id;
  if (!QFileInfo(entry.LocalPath).isDir()) {
    Completed(session, id, 550, QStringLiteral("Unable to read ") + entry.LocalPath, false);
    return;
  }
  emit LogLine(QStringLiteral("SEND ") + entry.LocalPath + u' ' + entry.RemotePath);
  TCustomFtpClient& ftp = *session->engine;
  ftp.HostFileName = entry.RemotePath;
  session->Run(&TCustomFtpClient::MkdAsync, [this, session, id](int error) {
    if (error != 0 && Transient(error, session->Failure(error)))
      return Completed(session, id, error, session->Failure(error), false);
    if (error == 0) {
      // A new folder: nothing in it to ask about.
      if (QueueEntry* e = Find(id)) ExpandLocalFolder(*e, QHash<QString, ListedFile>{});
      return Completed(session, id, 0, {});
    }
    // A folder that is there already refuses MKD: its files go in all the
    // same, once its listing says which are there (the question).
    QueueEntry* e = Find(id);
    if (!e) return Completed(session, id, 0, {});
    TCustomFtpClient& ftp = *session->engine;
    ftp.HostDirName = e->RemotePath;
    session->Run(&TCustomFtpClient::CwdAsync, [this, session, id](int error) {
      if (error != 0) return Completed(session, id, error, session->Failure(error), false);
      TCustomFtpClient& ftp = *session->engine;
      const QString listing =
          WithTrailingBackslash(workFolder_) + QStringLiteral("queue-listing-%1.txt").arg(session->Number);
      QDir().mkpath(workFolder_);
      QFile::remove(listing);
      ftp.HostFileName.clear();
      ftp.LocalFileName = listing;
      session->Run(&TCustomFtpClient::DirAsync, [this, session, id, listing](int error) {
        if (error != 0) {
          QFile::remove(listing);
          return Completed(session, id, error, session->Failure(error), false);
        }
        QFile file(listing);
        std::optional<QHash<QString, ListedFile>> there;
        if (file.open(QIODevice::ReadOnly)) {
          const QString text = session->engine->DecodeServerText(file.readAll());
          file.close();
          QFile::remove(listing);
          there = ListedFiles(text);
        }
        if (QueueEntry* e = Find(id)) ExpandLocalFolder(*e, there);
        Completed(session, id, 0, {});
      });
    });
  });
}

QHash<QString, TransferQueue::ListedFile> TransferQueue::ListedFiles(const QString& text) {
  listingFormat_ = DetectListingFormatFromText(listingFormat_, text);
  const QDateTime now = QDateTime::currentDateTime();
  QHash<QString, ListedFile> files;
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.size() < kShortestListingLine) continue;
    const std::optional<ListingEntry> listed = ParseListingLine(listingFormat_, line, now, nullptr);
    if (!listed || listed->IsFolder) continue;
    bool sized = false;
    const qint64 size = listed->Size.toLongLong(&sized);
    files.insert(listed->Name, ListedFile{sized ? size : 0, listed->ModifiedAt});
  }
  return files;
}

void TransferQueue::ExpandLocalFolder(QueueEntry& read, const std::optional<QHash<QString, ListedFile>>& there) {
  const QueueEntry folder = read;
  QDir dir(folder.LocalPath);
  const QFileInfoList found =
      dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  int at = IndexOf(folder.Id) + 1;
  expanding_ = true;
  QList<QFileInfo> folders;
  for (const QFileInfo& info : found) {
    // Links to folders could loop; they are sent as what they point to only when files.
    if (info.isDir()) {
      if (!info.isSymLink()) folders << info;
      continue;
    }
    if (!info.isFile()) continue;
    QueueEntry e;
    e.What = QueueEntry::Kind::Upload;
    e.LocalPath = info.filePath();
    e.RemotePath = JoinRemote(folder.RemotePath, info.fileName());
    e.Size = info.size();
    // Not listed (the listing failed): each file is looked at before it goes.
    if (!there) {
      e.ExistingSize = QueueEntry::kNotLooked;
    } else if (const auto listed = there->constFind(info.fileName()); listed != there->cend()) {
      e.ExistingSize = listed->Size;
      e.RemoteModified = listed->Modified;
    } else {
      e.ExistingSize = ListingMayHide(info.fileName()) ? QueueEntry::kNotLooked : -1;
    }
    at = IndexOf(Add(e, at)) + 1;
  }
  for (const QFileInfo& info : folders) {
    QueueEntry e;
    e.What = QueueEntry::Kind::FolderUpload;
    e.LocalPath = info.filePath();
    e.RemotePath = JoinRemote(folder.RemotePath, info.fileName());
    at = IndexOf(Add(e, at)) + 1;
  }
  expanding_ = false;
}

// ---- the user's commands ---------------------------------------------------------------

void TransferQueue::Stop() {
  retryTimer_.stop();
  bool any = false;
  for (QueueEntry& e : entries_)
    if (e.Now == QueueEntry::State::Waiting) {
      EndByUser(e, QStringLiteral("stopped"), false, 0);
      any = true;
    }
  // Nothing runs, or a second press while the stopped transfers end.
  if (!any && (!running_ || stoppedRun_)) return;
  if (running_) stoppedRun_ = true;
  emit LogLine(QStringLiteral("!! Stopped by the user !!"));
  const std::vector<QueueSession*> all = sessions_;
  for (QueueSession* s : all) {
    if (s->EntryId < 0 || s->Stopping) continue;
    const int id = s->EntryId;
    if (s->Transferring()) {
      // Ends at its next block, through Completed, as the window's own
      // transfers end: what it left is said there.
      s->StopTransfer();
      continue;
    }
    // A log-in, a listing or a command: ended now, and the session with it.
    DropSession(s);
    if (QueueEntry* e = Find(id)) {
      if (e->What == QueueEntry::Kind::Download && !e->Direct) PartFile(e->LocalPath).Keep();
      EndByUser(*e, QStringLiteral("stopped"), e->IsFolder(), 0);
    }
  }
  CheckFinished();
}

void TransferQueue::Cancel(int id) {
  QueueEntry* e = Find(id);
  if (!e || e->Finished()) return;
  if (e->Now == QueueEntry::State::Active) {
    for (QueueSession* s : sessions_)
      if (s->EntryId == id) {
        DropSession(s);
        break;
      }
    e = Find(id);
    if (!e) return;
    if (e->What == QueueEntry::Kind::Download && !e->Direct) PartFile(e->LocalPath).Keep();
  }
  EndByUser(*e, QStringLiteral("stopped"), false, 0);
  Schedule();
}

void TransferQueue::Retry(int id) {
  QueueEntry* e = Find(id);
  if (!e || e->Now != QueueEntry::State::Failed) return;
  e->Now = QueueEntry::State::Waiting;
  e->Attempts = 0;
  e->NotBeforeMs = 0;
  e->ProofRetried = false;
  e->Reason.clear();
  e->ByUser = false;
  Changed(*e);
  if (!running_) {
    BeginRun();
  } else if (stoppedRun_ || cancelledRun_) {
    // Run again: the stop or cancel is over, and questions are asked anew.
    stoppedRun_ = cancelledRun_ = false;
    existing_.Begin();
  }
  Schedule();
}

void TransferQueue::RetryFailed() {
  QList<int> ids;
  for (const QueueEntry& e : entries_)
    if (e.Now == QueueEntry::State::Failed) ids << e.Id;
  for (int id : ids) Retry(id);
}

bool TransferQueue::Remove(int id) {
  const int i = IndexOf(id);
  if (i < 0 || entries_[i].Now == QueueEntry::State::Active) return false;
  entries_.removeAt(i);
  emit EntryRemoved(id);
  CheckFinished();
  return true;
}

void TransferQueue::ClearFinished() {
  QList<int> ids;
  for (const QueueEntry& e : entries_)
    if (e.Now == QueueEntry::State::Done || e.Now == QueueEntry::State::Skipped) ids << e.Id;
  for (int id : ids) Remove(id);
}

}  // namespace vantrel
