#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

struct fuse;

namespace vantrel {

// One remote file or folder handed to a drag. The key is the host's own
// (typically a remote path); the file system only passes it back.
struct DragOutEntry {
  QString Name;
  qint64 Size = 0;
  bool IsFolder = false;
  QString Key;
};

// The side that talks to the FTP engine. Every call arrives on the thread the
// DragOutFs object lives on (the GUI thread), never on the FUSE thread; the
// host answers through DragOutFs's Fetch* / Listing* members, from any thread,
// at once or later.
class DragOutHost {
 public:
  virtual ~DragOutHost() = default;
  // Starts fetching the file `key` and returns the local file that will
  // receive its bytes, or an empty string when it cannot start (the reader
  // then gets an I/O error). Progress goes to FetchProgress, the end to
  // FetchEnded, both with `ticket`.
  virtual QString StartFetch(quint64 ticket, const QString& key) = 0;
  // Lists the folder `key`; the answer goes to ListingEnded with `ticket`.
  virtual void StartListing(quint64 ticket, const QString& key) = 0;
  // Nobody reads the fetch `ticket` any more before it ended; the host may
  // stop it and end it as failed (a later reader starts a new one).
  virtual void AbandonFetch(quint64 ticket) { Q_UNUSED(ticket); }
};

// A small read-only FUSE file system through which remote files leave the
// program by drag and drop: a file manager copies announced paths, and each
// read waits until the host has fetched the bytes asked for. Files are
// therefore downloaded only when, and as far as, someone reads them, and a
// copy streams while the download runs.
class DragOutFs : public QObject {
  Q_OBJECT
 public:
  // baseFolder holds the mount points; empty = "vantrel-drag" in the user's
  // runtime folder (a private folder in /tmp when there is none).
  explicit DragOutFs(DragOutHost& host, const QString& baseFolder = {}, QObject* parent = nullptr);
  ~DragOutFs() override;

  // Mounts the file system (after removing stale mounts of crashed runs).
  // False means drag-out through FUSE is unavailable here; ErrorString says
  // why and the caller falls back to placeholders.
  bool Mount();
  bool Mounted() const { return fuse_ != nullptr; }
  QString MountPoint() const { return mountPoint_; }
  QString ErrorString() const { return error_; }

  // Makes the entries visible, each group in a folder of its own so that
  // equal names of different drags never meet, and returns their paths in
  // the mount (empty when not mounted). Names that could not be a file name
  // are left out.
  QStringList Announce(const QList<DragOutEntry>& entries);

  // The host's answers; thread-safe. `bytes` counts bytes already readable
  // through the local file (written and flushed).
  void FetchProgress(quint64 ticket, qint64 bytes);
  void FetchEnded(quint64 ticket, bool ok);
  void ListingEnded(quint64 ticket, bool ok, const QList<DragOutEntry>& children);

  // Unmounts and removes the mount points under baseFolder whose program is
  // no longer running (a crash leaves its mount behind). Returns how many.
  static int CleanStaleMounts(const QString& baseFolder);
  // The default base folder (see the constructor).
  static QString DefaultBaseFolder();

  struct Node;
  struct Fetch;
  struct Handle;
  struct Link;

 private:
  friend struct DragOutOps;
  std::shared_ptr<Node> ResolveLocked(std::unique_lock<std::mutex>& lock, const char* path, int& error);
  bool ListLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Node>& folder);
  std::shared_ptr<Fetch> StartFetchLocked(const std::shared_ptr<Node>& file);
  static void FinishLocked(Fetch& fetch, bool ok);
  void Unmount();

  DragOutHost& host_;
  QString baseFolder_;
  QString mountPoint_;
  QString error_;
  struct fuse* fuse_ = nullptr;
  Link* link_ = nullptr;
  std::thread loop_;
  std::future<void> loopEnded_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Node> root_;
  std::map<quint64, std::weak_ptr<Fetch>> fetches_;
  std::map<quint64, std::weak_ptr<Node>> listings_;
  quint64 nextTicket_ = 1;
  quint64 nextGroup_ = 1;
  bool stopping_ = false;
};

}  // namespace vantrel
