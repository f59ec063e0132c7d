#pragma once

#include <QDateTime>
#include <QHash>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "directory/listing_parser.h"
#include "profiles/site_profile.h"
#include "transfers/existing_files.h"
#include "transfers/transfer_evidence.h"
#include "transfers/transfer_outcome.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

class TCustomFtpClient;
class QueueSession;

// What the queue may do with a file that is at the destination already:
// the answers of the replace question, and those a queue adds.
enum class ExistingChoice { Overwrite, Skip, Cancel, Resume, OverwriteIfNewer, OverwriteIfSizeDiffers };

struct QueueExistingQuestion {
  ExistingFileQuestion File;
  // The file there is smaller than the one coming: it can be continued.
  bool Resumable = false;
  QDateTime ExistingModified;  // invalid: not known
  QDateTime IncomingModified;
};

struct QueueExistingAnswer {
  ExistingChoice Choice = ExistingChoice::Cancel;
  bool ApplyToRest = false;  // "apply to the rest of this queue"
};

// The answers of one queue run. An answer for the rest is taken for every
// later file without asking, the conditional ones decided file by file
// (newer, size differs, smaller); a hidden file is never replaced unasked.
// After Cancel nothing more is asked or sent.
class QueueExistingDecisions {
 public:
  using Ask = std::function<QueueExistingAnswer(const QueueExistingQuestion&)>;
  void Begin();
  // Overwrite, Skip, Cancel or Resume for this file.
  ExistingChoice Decide(const QueueExistingQuestion& question, const Ask& ask);
  bool Cancelled() const { return cancelled_; }

 private:
  static ExistingChoice Resolve(ExistingChoice choice, const QueueExistingQuestion& question);
  std::optional<ExistingChoice> forRest_;
  bool cancelled_ = false;
};

// One file or folder of a transfer queue.
struct QueueEntry {
  enum class Kind { Download, Upload, FolderDownload, FolderUpload };
  enum class State { Waiting, Active, Done, Failed, Skipped };

  int Id = 0;
  Kind What = Kind::Download;
  State Now = State::Waiting;
  QString RemotePath;  // absolute path on the server
  QString LocalPath;
  qint64 Size = -1;          // -1: not known
  qint64 Transferred = 0;    // bytes of the file there so far, resumed ones included
  // An upload's remote file that is there already; -1: none; kNotLooked:
  // not known, the session looks (SIZE) before it sends.
  qint64 ExistingSize = -1;
  static constexpr qint64 kNotLooked = -2;
  int Attempts = 0;          // failed tries that were retried
  int DoneInRun = 0;         // the run in which it completed or was skipped
  QString Reason;            // why it failed
  qint64 StartedMs = 0;      // on the queue's clock, when this try began
  qint64 MovedMs = 0;        // on the queue's clock, when its bytes last moved
  qint64 ResumedFrom = 0;    // bytes that were there when this try began
  qint64 NotBeforeMs = 0;    // a retry waits until then
  QDateTime RemoteModified;  // as listed, where a listing gave it
  // Written straight into LocalPath, no part, never asked about: a copy the
  // program makes for itself (a drag-out's fetch).
  bool Direct = false;
  // Failed because the user stopped the queue or cancelled at a question:
  // not done, and no failure of the server's either.
  bool ByUser = false;
  // An upload continues the server's copy where it ends (APPE).
  bool ResumeUpload = false;
  // An earlier try of this upload wrote the server's copy: a retry may
  // continue it. A copy that was there before is never continued unasked.
  bool OwnCopyThere = false;
  // Binary whatever the transfer mode: an editor's saved file goes as the
  // editor wrote it.
  bool AsIs = false;
  // Folder levels below the folder the download was asked for.
  int Depth = 0;
  // A try whose bytes did not prove the server's file was made again from
  // byte 0; a second such try fails the entry.
  bool ProofRetried = false;
  // A link listed as a folder: tried as one, and fetched as a file when the
  // server refuses to enter it.
  bool Link = false;

  bool IsFolder() const { return What == Kind::FolderDownload || What == Kind::FolderUpload; }
  bool Finished() const { return Now == State::Done || Now == State::Failed || Now == State::Skipped; }
};

// The totals the queue shows.
struct QueueTotals {
  int Files = 0;      // file entries known so far
  int FilesDone = 0;  // completed or skipped ones
  int Skipped = 0;    // skipped at the existing-file question
  int Failed = 0;   // failures, not counting those the user stopped
  int Stopped = 0;  // stopped or cancelled by the user
  int Active = 0;
  int Waiting = 0;
  qint64 Bytes = 0;  // of the files whose size is known
  qint64 BytesDone = 0;
  // Time spent transferring: while at least one file is under way. A wait
  // for a question, a retry's pause or a folder's listing alone do not count.
  qint64 ElapsedMs = 0;
  qint64 BytesPerSecond = 0;
  qint64 SecondsLeft = -1;  // -1: not known
  // Files are under way and none has moved a byte for kStalledAfterMs.
  bool Stalled = false;
};

// How a run of the queue ended, for what the window says of it.
enum class QueueEnd { Done, Failed, Cancelled, Stopped };

// The transfers of one site: every file and folder to download or upload,
// handed to up to Limit() sessions of the queue's own, each logged in with
// the site's profile, opened when there is work and closed when idle. No
// widgets: the window shows what the signals say.
//
// Per file a session sends only what the file needs: TYPE when the type
// changes, REST where a part is resumed, the data connection's PASV or PORT,
// and the transfer, by absolute path; sizes come from the listings.
// A transfer cut off (connection lost, 421, 426, no answer in time) is
// tried again on a fresh session after each of RetryDelays(), from where the
// part ended; a refusal (550, 553, a local file that cannot be written) is
// final. A server that turns down a further session lowers the limit for
// the rest of the run instead.
class TransferQueue : public QObject {
  Q_OBJECT

 public:
  explicit TransferQueue(const SiteProfile& profile, QObject* parent = nullptr);
  ~TransferQueue() override;

  // ---- settings
  void SetProfile(const SiteProfile& profile) { profile_ = profile; }
  const SiteProfile& Profile() const { return profile_; }
  // 1 to 10 sessions; a lowered limit holds until the next run.
  void SetLimit(int sessions);
  int Limit() const { return limit_; }
  int ConfiguredLimit() const { return configuredLimit_; }
  void SetTransferMode(TransferMode mode, const QString& asciiExtensions);
  void SetRetryDelays(const QList<int>& milliseconds) { retryDelays_ = milliseconds; }
  // Which files are compared with the server's checksum.
  void SetChecksumRule(ChecksumRule rule) { checksums_ = rule; }
  ChecksumRule Checksums() const { return checksums_; }
  const QList<int>& RetryDelays() const { return retryDelays_; }
  void SetIdleCloseMs(int milliseconds) { idleCloseMs_ = milliseconds; }
  // The seconds a session may go without a sign from the server.
  void SetTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }
  // Where the sessions write their listings (one file each).
  void SetWorkFolder(const QString& folder) { workFolder_ = folder; }
  // Called with each new engine before it connects (the window lets it ask
  // about certificates).
  std::function<void(TCustomFtpClient&)> PrepareEngine;
  // The window's own session, for a queue none of whose own sessions could
  // log in (the user cancelled the question, the server turned it away):
  // null when it cannot be lent now. The queue sets the engine's notices
  // while it holds it and restores them before ReturnSession, which it
  // calls once it has no more work for the session (or lost it).
  std::function<TCustomFtpClient*()> BorrowSession;
  std::function<void()> ReturnSession;
  // Asked before a file at the destination is replaced; without it, it is.
  // One question at a time: while it is open the other sessions go on with
  // files that need none.
  QueueExistingDecisions::Ask AskExisting;
  // Whether another question of the window is open (a log-in's): the
  // question about a file waits for it, and QuestionClosed() says when.
  // While one is open no session is dropped for its server's silence.
  std::function<bool()> OtherQuestionOpen;
  void QuestionClosed();

  // ---- entries; front: ahead of every waiting entry (a drag-out's fetch)
  int AddDownload(const QString& remotePath, const QString& localPath, qint64 size = -1, bool front = false,
                  const QDateTime& remoteModified = {});
  // remoteModified: the listed time of the server's copy, where there is one
  // (what "Overwrite if newer" compares).
  int AddUpload(const QString& localPath, const QString& remotePath, qint64 existingSize = -1,
                const QDateTime& remoteModified = {}, bool asIs = false);
  int AddFolderDownload(const QString& remotePath, const QString& localPath, bool link = false);
  // A file the program needs now (a drag-out): ahead of every waiting entry,
  // straight into localPath.
  int AddFetch(const QString& remotePath, const QString& localPath);
  // Ends one entry, running or waiting; it stays as failed ("stopped").
  void Cancel(int id);
  int AddFolderUpload(const QString& localPath, const QString& remotePath);

  // Ends every transfer and forgets what waits; what had not completed
  // stays as failed ("stopped"), parts kept, for "Retry failed".
  void Stop();
  // Failed entries wait again, with a fresh count of tries.
  void RetryFailed();
  void Retry(int id);
  // Removes an entry that is not running; false when it runs or is unknown.
  bool Remove(int id);
  // Removes the entries that completed or were skipped.
  void ClearFinished();

  bool Running() const { return running_; }
  // How the last run ended (while one runs: how it ends so far).
  QueueEnd LastEnd() const;
  const QList<QueueEntry>& Entries() const { return entries_; }
  const QueueEntry* Entry(int id) const;
  QueueTotals Totals() const;
  // An entry under way whose bytes have not moved for this long is stalled.
  static constexpr qint64 kStalledAfterMs = 5000;
  bool Stalled(const QueueEntry& entry) const;
  int OpenSessions() const { return int(sessions_.size()); }
  // The most sessions that were open at once in this run.
  int MostSessions() const { return mostSessions_; }
  // A clock in milliseconds; tests replace it.
  std::function<qint64()> Clock;

 signals:
  void EntryAdded(int id);
  void EntryChanged(int id);
  void EntryRemoved(int id);
  // Bytes moved; at most a few times a second.
  void Progress();
  // A run began (the first entry of an idle queue) or ended.
  void RunningChanged(bool running);
  // A run ended: the files it completed, the failures the list holds (those
  // the user stopped or cancelled are none), and how long it took.
  void Finished(int files, int failures, qint64 elapsedMs);
  // A line for the session log: what the queue did and why.
  void LogLine(const QString& line);
  // The dialogue of the queue's sessions, numbered from 1.
  void Dialogue(int session, const QString& line);

 private:
  friend class QueueSession;
  int Add(QueueEntry entry, int at);
  QueueEntry* Find(int id);
  int IndexOf(int id) const;
  void Schedule();
  void SchedulePending();
  QueueEntry* NextReady(qint64 now, qint64* soonest);
  void StartOn(QueueSession* session, QueueEntry& entry);
  void RunDownload(QueueSession* session, QueueEntry& entry);
  void RunUpload(QueueSession* session, QueueEntry& entry);
  // STOR, or APPE from `from` where the server's copy is continued.
  void SendUpload(QueueSession* session, int id, qint64 from);
  // Proves a transfer the server reported complete; ok runs when it is.
  void Prove(QueueSession* session, int id, const ProofFacts& facts, std::function<void()> ok);
  // The bytes did not prove the server's file: the entry goes once more
  // from byte 0, then fails with the reason; a download's part stays.
  void NotProven(QueueSession* session, int id, const QString& reason);
  // The server's copy was looked at before an upload continues it at `from`.
  void ContinueUpload(QueueSession* session, int id, qint64 from);
  void RunFolderDownload(QueueSession* session, QueueEntry& entry);
  void RunFolderUpload(QueueSession* session, QueueEntry& entry);
  // The session's work on the entry is over; code 0 is success.
  // `unfinished`: what the failed request leaves at the destination is to
  // be reported (a part kept, a server's copy cut short).
  void Completed(QueueSession* session, int id, int code, const QString& message, bool unfinished = true);
  // The session could not log in for the entry.
  void SessionLost(QueueSession* session, int id, int code, const QString& message);
  void DropSession(QueueSession* session);
  void Fail(QueueEntry& entry, const QString& reason, bool transient, bool unfinished, qint64 bytesSent);
  // The user's stop or cancel ends the entry; `begun`: its data had started
  // to move, and what it left is said in the log.
  void EndByUser(QueueEntry& entry, const QString& why, bool begun, qint64 bytesSent);
  // The log line of a file that did not complete: the part kept, or the
  // server's copy that may be cut short.
  void ReportUnfinished(const QueueEntry& entry, TransferEnd end, qint64 bytesSent);
  // An upload's remote file was looked at: it goes back to wait for the
  // question where there is one to ask.
  void Requeue(QueueSession* session, QueueEntry& entry);
  void Changed(const QueueEntry& entry);
  void NoteProgress();
  void CheckFinished();
  void BeginRun();
  // Whether the entry's file goes in binary, by what the sessions learned
  // of the server so far (questions and retries decide by it).
  bool IsBinary(const QueueEntry& entry) const;
  // The type of the entry's file on this session's server, said in the log
  // where it is a choice (a text type, ASCII, an edited file).
  bool TypeOn(QueueSession* session, const QueueEntry& entry);
  // Asks the session's server what it is (SYST) where the entry's type
  // depends on it, then runs `then` again; false when nothing is to be asked.
  bool AskSystemFirst(QueueSession* session, QueueEntry& entry,
                      void (TransferQueue::*then)(QueueSession*, QueueEntry&));
  // Adds the entries of a listed remote folder, or of a local one, right
  // after the folder's own entry.
  void ExpandRemoteFolder(QueueEntry& folder, const QString& listingText);
  struct ListedFile {
    qint64 Size = 0;
    QDateTime Modified;
  };
  // `there`: the remote folder's files, where it existed before.
  void ExpandLocalFolder(QueueEntry& folder, const std::optional<QHash<QString, ListedFile>>& there);
  // The files of a listing, their sizes and times.
  QHash<QString, ListedFile> ListedFiles(const QString& listingText);
  // Whether the entry's destination holds a file it would replace.
  bool NeedsQuestion(const QueueEntry& entry) const;
  enum class Go { Transfer, Resume, Skip, Later, Cancel };
  Go DecideExisting(QueueEntry& entry);

  SiteProfile profile_;
  int configuredLimit_ = 2;
  int limit_ = 2;
  TransferMode mode_ = TransferMode::Binary;
  QString asciiExtensions_;
  // What a session learned of the server: text under Autodetect goes in ASCII.
  bool autodetectConverts_ = false;
  QList<int> retryDelays_{1000, 5000, 15000};
  ChecksumRule checksums_ = ChecksumRule::LargeAndResumed;
  int idleCloseMs_ = 30000;
  int timeoutSeconds_ = 60;
  QString workFolder_;
  QList<QueueEntry> entries_;
  std::vector<QueueSession*> sessions_;
  int nextId_ = 1;
  int nextSessionNumber_ = 1;
  bool running_ = false;
  bool asking_ = false;
  bool expanding_ = false;     // adding the entries of a listed folder
  bool stoppedRun_ = false;    // the user stopped this run
  bool cancelledRun_ = false;  // the user cancelled at a question in this run
  bool scheduled_ = false;
  int mostSessions_ = 0;
  int run_ = 0;  // runs begun, the one running included
  int deciding_ = -1;  // the entry whose question is open
  qint64 runStartMs_ = 0;
  qint64 lastRunMs_ = 0;
  qint64 moved_ = 0;  // bytes moved in this run
  // The run's transfer time: what ended periods held, and since when the
  // current one runs (-1: no file under way).
  qint64 transferMs_ = 0;
  qint64 transferSince_ = -1;
  void TrackTransferTime();
  qint64 TransferMs() const;
  ListingFormat listingFormat_ = ListingFormat::Undetected;
  QTimer retryTimer_;
  QTimer progressTimer_;
  QueueExistingDecisions existing_;
  QElapsedTimer clock_;
};

}  // namespace vantrel
