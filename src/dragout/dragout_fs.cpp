#define FUSE_USE_VERSION 31
#include "dragout/dragout_fs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <fuse.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>

namespace vantrel {

using namespace std::chrono_literals;

struct DragOutFs::Fetch {
  enum class State { Starting, Running, Done, Failed };
  quint64 Ticket = 0;
  State FetchState = State::Starting;
  std::string LocalPath;
  qint64 Available = 0;
  qint64 FinalSize = -1;
  // The host may end a fetch inside StartFetch, before it named the file.
  int EarlyEnd = 0;  // 0 none, 1 ok, 2 failed
  int Readers = 0;   // open handles
};

struct DragOutFs::Node {
  enum class Listing { Synthetic, Unlisted, Listing, Listed, Failed };
  std::string Name;
  bool IsFolder = false;
  qint64 Size = 0;
  QString Key;
  time_t Time = 0;
  Listing ListState = Listing::Synthetic;
  std::map<std::string, std::shared_ptr<Node>> Children;
  std::shared_ptr<Fetch> CurrentFetch;
};

// What the FUSE threads hold on to. It outlives the object when a loop that
// cannot be stopped is left behind, so a late request finds no object rather
// than a freed one.
struct DragOutFs::Link {
  std::shared_mutex Gate;
  DragOutFs* Fs = nullptr;
};

struct DragOutFs::Handle {
  std::shared_ptr<Fetch> Source;
  int Fd = -1;
};

namespace {

std::atomic<int> mountSerial{0};

// A remote name may only become one part of a path in the mount.
bool UsableName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::shared_ptr<DragOutFs::Node> MakeNode(const DragOutEntry& entry, time_t now) {
  auto node = std::make_shared<DragOutFs::Node>();
  node->Name = entry.Name.toStdString();
  node->IsFolder = entry.IsFolder;
  node->Size = entry.IsFolder ? 0 : qMax<qint64>(entry.Size, 0);
  node->Key = entry.Key;
  node->Time = now;
  node->ListState = entry.IsFolder ? DragOutFs::Node::Listing::Unlisted : DragOutFs::Node::Listing::Synthetic;
  return node;
}

// Makes a folder only we can enter; refuses one that someone else could have
// prepared for us (another owner, a link).
bool PrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

// The host runs on one of our own threads, so a request of ours that waited
// for it (a stat or a content sniff of the GUI thread) could wait for itself
// for ever. Our own requests therefore never start host work.
bool FromOurOwnProcess() {
  char task[64];
  std::snprintf(task, sizeof task, "/proc/self/task/%d", int(fuse_get_context()->pid));
  return ::access(task, F_OK) == 0;
}

bool LazyUnmount(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::umount2(native.constData(), MNT_DETACH) == 0) return true;
  // Without privileges only the setuid helper may unmount a FUSE mount.
  return QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), path}) == 0;
}

}  // namespace

// The FUSE callbacks: they run on FUSE's worker threads and reach the host
// only through queued calls on the object's own thread.
struct DragOutOps {
  // The object for one request, kept alive until the request returns.
  struct Entered {
    std::shared_lock<std::shared_mutex> Lock;
    DragOutFs* Fs;
  };
  static Entered Enter() {
    auto* link = static_cast<DragOutFs::Link*>(fuse_get_context()->private_data);
    std::shared_lock lock(link->Gate);
    DragOutFs* fs = link->Fs;
    return {std::move(lock), fs};
  }

  // The node of a path, found with the object's lock held; no node and the
  // error number when there is none (EIO: the object is going away).
  struct Found {
    Entered In;
    std::unique_lock<std::mutex> Lock;
    std::shared_ptr<DragOutFs::Node> Node;
    int Error = EIO;
  };
  static Found Find(const char* path) {
    Found found{Enter(), {}, nullptr, EIO};
    DragOutFs* self = found.In.Fs;
    if (!self) return found;
    found.Lock = std::unique_lock(self->mutex_);
    found.Error = 0;
    found.Node = self->ResolveLocked(found.Lock, path, found.Error);
    return found;
  }

  static void* Init(struct fuse_conn_info*, struct fuse_config* cfg) {
    // Reads must reach us: the kernel would otherwise cut them at the listed
    // size and serve stale pages of an earlier, failed fetch.
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->entry_timeout = 1;
    cfg->attr_timeout = 1;
    cfg->negative_timeout = 0;
    return fuse_get_context()->private_data;
  }

  static void Fill(const DragOutFs::Node& node, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_mtime = st->st_atime = st->st_ctime = node.Time;
    if (node.IsFolder) {
      // The modes the copies should get: file managers copy them along, and
      // a dropped file the user cannot change would only be a nuisance.
      // Writing is refused all the same (the file system is read-only).
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
    } else {
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      // The listed size until the copy is complete, then the copy's own: a
      // text file fetched in ASCII has this system's line ends and can be
      // shorter than the server's listing said. Reads end at the copy's end
      // either way (direct_io: the kernel does not cut them at st_size).
      const auto& fetch = node.CurrentFetch;
      st->st_size = fetch && fetch->FetchState == DragOutFs::Fetch::State::Done ? fetch->FinalSize : node.Size;
      st->st_blocks = (st->st_size + 511) / 512;
    }
  }

  static int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
    const Found found = Find(path);
    if (!found.Node) return -found.Error;
    Fill(*found.Node, st);
    return 0;
  }

  static int ReadDir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
                     enum fuse_readdir_flags) {
    Found found = Find(path);
    const auto& node = found.Node;
    if (!node) return -found.Error;
    if (!node->IsFolder) return -ENOTDIR;
    if (!found.In.Fs->ListLocked(found.Lock, node)) return -EIO;
    filler(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    filler(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto& [name, child] : node->Children) {
      struct stat st;
      Fill(*child, &st);
      filler(buf, name.c_str(), &st, 0, fuse_fill_dir_flags(0));
    }
    return 0;
  }

  static int Open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const Found found = Find(path);
    const auto& node = found.Node;
    if (!node) return -found.Error;
    DragOutFs* self = found.In.Fs;
    if (node->IsFolder) return -EISDIR;
    if (self->stopping_ || FromOurOwnProcess()) return -EIO;
    // A finished copy is reused while its local file lasts; a failed one is
    // tried again by the next reader.
    auto fetch = node->CurrentFetch;
    bool reusable = fetch && fetch->FetchState != DragOutFs::Fetch::State::Failed;
    if (reusable && fetch->FetchState == DragOutFs::Fetch::State::Done &&
        ::access(fetch->LocalPath.c_str(), R_OK) != 0)
      reusable = false;
    if (!reusable) fetch = self->StartFetchLocked(node);
    auto* handle = new DragOutFs::Handle;
    handle->Source = fetch;
    ++fetch->Readers;
    fi->fh = reinterpret_cast<uint64_t>(handle);
    fi->direct_io = 1;
    return 0;
  }

  static int Read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    const Entered entered = Enter();
    DragOutFs* self = entered.Fs;
    if (!self) return -EIO;
    auto* handle = reinterpret_cast<DragOutFs::Handle*>(fi->fh);
    using State = DragOutFs::Fetch::State;
    std::unique_lock lock(self->mutex_);
    const auto& fetch = handle->Source;
    const qint64 wanted = qint64(offset) + qint64(size);
    for (;;) {
      if (self->stopping_ || fetch->FetchState == State::Failed) return -EIO;
      if (fetch->FetchState == State::Done) break;
      if (fetch->FetchState == State::Running && fetch->Available >= wanted) break;
      // A reader that gives up (Ctrl+C) must not stay stuck in the kernel.
      self->changed_.wait_for(lock, 250ms);
    }
    if (handle->Fd < 0) {
      handle->Fd = ::open(fetch->LocalPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (handle->Fd < 0) return -EIO;
    }
    const int fd = handle->Fd;
    const qint64 limit = fetch->FetchState == State::Done ? fetch->FinalSize : fetch->Available;
    lock.unlock();
    if (qint64(offset) >= limit) return 0;
    const size_t count = size_t(qMin<qint64>(qint64(size), limit - qint64(offset)));
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd, buf + done, count - done, offset + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -EIO;
      // The host said these bytes exist; a shorter file means it lost them,
      // and a short read here would end the copy as if it were complete.
      if (n == 0) return -EIO;
      done += size_t(n);
    }
    return int(done);
  }

  static int Release(const char*, struct fuse_file_info* fi) {
    auto* handle = reinterpret_cast<DragOutFs::Handle*>(fi->fh);
    if (handle->Fd >= 0) ::close(handle->Fd);
    const Entered entered = Enter();
    if (DragOutFs* self = entered.Fs) {
      std::lock_guard guard(self->mutex_);
      auto& fetch = *handle->Source;
      using State = DragOutFs::Fetch::State;
      // The last reader gave up (a copy cancelled in the file manager):
      // the rest of the download would only keep the session busy. The
      // next reader starts it again.
      if (--fetch.Readers == 0 && (fetch.FetchState == State::Starting || fetch.FetchState == State::Running) &&
          !self->stopping_) {
        const quint64 ticket = fetch.Ticket;
        QMetaObject::invokeMethod(self, [self, ticket] { self->host_.AbandonFetch(ticket); }, Qt::QueuedConnection);
      }
    }
    delete handle;
    return 0;
  }

  // A target that moves the dropped entries deletes them here once it has
  // its copy: the entry leaves the file system, the remote one stays. Only
  // announced entries can go; nothing else can be changed.
  static int Remove(const char* path, bool folder) {
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of('/');
    if (slash == std::string_view::npos || slash + 1 >= whole.size()) return -EBUSY;
    const std::string parentPath(slash == 0 ? std::string_view("/") : whole.substr(0, slash));
    const std::string name(whole.substr(slash + 1));
    Found found = Find(parentPath.c_str());
    const auto& parent = found.Node;
    if (!parent) return -found.Error;
    DragOutFs* self = found.In.Fs;
    if (parent == self->root_) return -EACCES;  // the drags' own folders
    const auto child = parent->Children.find(name);
    if (child == parent->Children.end()) return -ENOENT;
    const auto node = child->second;
    if (node->IsFolder != folder) return folder ? -ENOTDIR : -EISDIR;
    if (folder) {
      // The mover empties a folder before removing it; one never listed
      // has contents nobody has seen.
      if (!self->ListLocked(found.Lock, node)) return -EIO;
      if (!node->Children.empty()) return -ENOTEMPTY;
    }
    parent->Children.erase(name);
    return 0;
  }
  static int Unlink(const char* path) { return Remove(path, false); }
  static int RmDir(const char* path) { return Remove(path, true); }
  // Everything else that would change the file system.
  static int RefuseMake(const char*, mode_t) { return -EROFS; }
  static int RefuseCreate(const char*, mode_t, struct fuse_file_info*) { return -EROFS; }
  static int RefuseNode(const char*, mode_t, dev_t) { return -EROFS; }
  static int RefusePair(const char*, const char*) { return -EROFS; }
  static int RefuseRename(const char*, const char*, unsigned int) { return -EROFS; }
  static int RefuseMode(const char*, mode_t, struct fuse_file_info*) { return -EROFS; }
  static int RefuseOwner(const char*, uid_t, gid_t, struct fuse_file_info*) { return -EROFS; }
  static int RefuseTruncate(const char*, off_t, struct fuse_file_info*) { return -EROFS; }
  static int RefuseTimes(const char*, const struct timespec*, struct fuse_file_info*) { return -EROFS; }
  static int RefuseWrite(const char*, const char*, size_t, off_t, struct fuse_file_info*) { return -EROFS; }

  static struct fuse_operations Table() {
    struct fuse_operations ops {};
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.mkdir = RefuseMake;
    ops.create = RefuseCreate;
    ops.mknod = RefuseNode;
    ops.symlink = RefusePair;
    ops.link = RefusePair;
    ops.rename = RefuseRename;
    ops.chmod = RefuseMode;
    ops.chown = RefuseOwner;
    ops.truncate = RefuseTruncate;
    ops.utimens = RefuseTimes;
    ops.write = RefuseWrite;
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    return ops;
  }
};

DragOutFs::DragOutFs(DragOutHost& host, const QString& baseFolder, QObject* parent)
    : QObject(parent), host_(host), baseFolder_(baseFolder.isEmpty() ? DefaultBaseFolder() : baseFolder) {
  root_ = std::make_shared<Node>();
  root_->IsFolder = true;
  root_->Time = ::time(nullptr);
}

DragOutFs::~DragOutFs() { Unmount(); }

QString DragOutFs::DefaultBaseFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime + QStringLiteral("/vantrel-drag");
  return QStringLiteral("/tmp/vantrel-drag-%1").arg(::geteuid());
}

int DragOutFs::CleanStaleMounts(const QString& baseFolder) {
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)-\\d+$"));
  int cleaned = 0;
  const QByteArray base = QFile::encodeName(baseFolder);
  struct stat baseStat {};
  if (::stat(base.constData(), &baseStat) != 0) return 0;
  const QStringList names = QDir(baseFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  for (const QString& name : names) {
    const auto match = pattern.match(name);
    if (!match.hasMatch()) continue;
    const pid_t pid = pid_t(match.captured(1).toLongLong());
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM) continue;
    const QString path = baseFolder + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // A dead FUSE server leaves "Transport endpoint is not connected"; a
    // mount that still answers sits on another device than its folder.
    const bool mounted = ::stat(native.constData(), &st) != 0 ? errno == ENOTCONN : st.st_dev != baseStat.st_dev;
    if (mounted && !LazyUnmount(path)) continue;
    if (::rmdir(native.constData()) == 0 || mounted) ++cleaned;
  }
  return cleaned;
}

bool DragOutFs::Mount() {
  if (fuse_) return true;
  if (!QDir().mkpath(QFileInfo(baseFolder_).absolutePath()) || !PrivateFolder(baseFolder_)) {
    error_ = QStringLiteral("cannot use the folder %1").arg(baseFolder_);
    return false;
  }
  CleanStaleMounts(baseFolder_);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    error_ = QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  mountPoint_ = QStringLiteral("%1/%2-%3").arg(baseFolder_).arg(::getpid()).arg(mountSerial.fetch_add(1));
  const QByteArray point = QFile::encodeName(mountPoint_);
  if (::mkdir(point.constData(), 0700) != 0 && errno != EEXIST) {
    error_ = QStringLiteral("%1: %2").arg(mountPoint_, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }

  // Not mounted read-only: a target that moves the drop must be able to
  // delete what it took (see Remove); every other change is refused.
  const char* argv[] = {"vantrel", "-o", "fsname=vantrel,subtype=vantrel-drag"};
  struct fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  const struct fuse_operations ops = DragOutOps::Table();
  link_ = new Link;
  link_->Fs = this;
  fuse_ = fuse_new(&args, &ops, sizeof ops, link_);
  if (fuse_ && fuse_mount(fuse_, point.constData()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
  }
  if (!fuse_) {
    delete link_;
    link_ = nullptr;
    ::rmdir(point.constData());
    error_ = QStringLiteral("the FUSE mount at %1 failed").arg(mountPoint_);
    mountPoint_.clear();
    return false;
  }
  struct fuse* f = fuse_;
  std::promise<void> ended;
  loopEnded_ = ended.get_future();
  loop_ = std::thread([f, ended = std::move(ended)]() mutable {
    // Signals are the GUI thread's business.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    fuse_loop_mt(f, 0);
    ended.set_value();
  });
  return true;
}

void DragOutFs::Unmount() {
  if (!fuse_) return;
  {
    // Waiting readers get an I/O error rather than a file cut short.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  {
    // Requests in flight see stopping_ and return; later ones find no object.
    std::unique_lock gate(link_->Gate);
    link_->Fs = nullptr;
  }
  struct stat st {};
  const QByteArray point = QFile::encodeName(mountPoint_);
  const bool haveDevice = ::stat(point.constData(), &st) == 0;
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  // A lazy unmount leaves the connection alive while a reader still holds a
  // file open; aborting the connection ends the worker threads all the same.
  if (haveDevice) {
    QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(minor(st.st_dev)));
    if (abort.open(QIODevice::WriteOnly)) abort.write("1");
  }
  // Without the right to abort, a process that keeps a file of the mount
  // open keeps the connection alive; the program must still be able to end,
  // so the loop is then left behind rather than waited for.
  if (loopEnded_.wait_for(3s) == std::future_status::ready) {
    loop_.join();
    fuse_destroy(fuse_);
    delete link_;
  } else {
    qWarning("drag-out file system still in use at %s; left to end with the program", qPrintable(mountPoint_));
    loop_.detach();
  }
  fuse_ = nullptr;
  link_ = nullptr;
  ::rmdir(point.constData());
}

QStringList DragOutFs::Announce(const QList<DragOutEntry>& entries) {
  QStringList paths;
  if (!fuse_) return paths;
  const time_t now = ::time(nullptr);
  auto group = std::make_shared<Node>();
  group->IsFolder = true;
  group->Time = now;
  std::lock_guard guard(mutex_);
  group->Name = std::to_string(nextGroup_++);
  for (const DragOutEntry& entry : entries) {
    if (!UsableName(entry.Name)) continue;
    auto node = MakeNode(entry, now);
    if (!group->Children.emplace(node->Name, node).second) continue;
    paths << mountPoint_ + QLatin1Char('/') + QString::fromStdString(group->Name) + QLatin1Char('/') + entry.Name;
  }
  root_->Children.emplace(group->Name, group);
  return paths;
}

std::shared_ptr<DragOutFs::Node> DragOutFs::ResolveLocked(std::unique_lock<std::mutex>& lock, const char* path,
                                                          int& error) {
  std::shared_ptr<Node> node = root_;
  const std::string_view whole(path);
  size_t at = 0;
  while (at < whole.size()) {
    if (whole[at] == '/') {
      ++at;
      continue;
    }
    const size_t end = std::min(whole.find('/', at), whole.size());
    const std::string part(whole.substr(at, end - at));
    at = end;
    if (!node->IsFolder) {
      error = ENOTDIR;
      return nullptr;
    }
    // Looking inside a remote folder needs its listing; the folder's own
    // stat (a file manager's first look) does not.
    if (!ListLocked(lock, node)) {
      error = EIO;
      return nullptr;
    }
    const auto child = node->Children.find(part);
    if (child == node->Children.end()) {
      error = ENOENT;
      return nullptr;
    }
    node = child->second;
  }
  return node;
}

bool DragOutFs::ListLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Node>& folder) {
  using Listing = Node::Listing;
  if (folder->ListState == Listing::Synthetic || folder->ListState == Listing::Listed) return true;
  if (stopping_ || FromOurOwnProcess()) return false;
  if (folder->ListState == Listing::Unlisted || folder->ListState == Listing::Failed) {
    const quint64 ticket = nextTicket_++;
    folder->ListState = Listing::Listing;
    listings_[ticket] = folder;
    const QString key = folder->Key;
    QMetaObject::invokeMethod(this, [this, ticket, key] { host_.StartListing(ticket, key); }, Qt::QueuedConnection);
  }
  while (folder->ListState == Listing::Listing && !stopping_) {
    changed_.wait_for(lock, 250ms);
    if (fuse_interrupted()) return false;
  }
  return folder->ListState == Listing::Synthetic || folder->ListState == Listing::Listed;
}

std::shared_ptr<DragOutFs::Fetch> DragOutFs::StartFetchLocked(const std::shared_ptr<Node>& file) {
  auto fetch = std::make_shared<Fetch>();
  fetch->Ticket = nextTicket_++;
  file->CurrentFetch = fetch;
  fetches_[fetch->Ticket] = fetch;
  const quint64 ticket = fetch->Ticket;
  const QString key = file->Key;
  QMetaObject::invokeMethod(
      this,
      [this, ticket, key] {
        const QString local = host_.StartFetch(ticket, key);
        std::lock_guard guard(mutex_);
        const auto found = fetches_.find(ticket);
        if (found == fetches_.end()) return;
        const auto fetch = found->second.lock();
        if (!fetch) return;
        if (local.isEmpty()) {
          fetches_.erase(found);
          FinishLocked(*fetch, false);
        } else {
          fetch->LocalPath = QFile::encodeName(local).toStdString();
          fetch->FetchState = Fetch::State::Running;
          if (fetch->EarlyEnd) {
            fetches_.erase(found);
            FinishLocked(*fetch, fetch->EarlyEnd == 1);
          }
        }
        changed_.notify_all();
      },
      Qt::QueuedConnection);
  return fetch;
}

void DragOutFs::FetchProgress(quint64 ticket, qint64 bytes) {
  {
    std::lock_guard guard(mutex_);
    const auto found = fetches_.find(ticket);
    if (found == fetches_.end()) return;
    const auto fetch = found->second.lock();
    if (!fetch) return;
    fetch->Available = qMax(fetch->Available, bytes);
  }
  changed_.notify_all();
}

void DragOutFs::FetchEnded(quint64 ticket, bool ok) {
  {
    std::lock_guard guard(mutex_);
    const auto found = fetches_.find(ticket);
    if (found == fetches_.end()) return;
    const auto fetch = found->second.lock();
    if (!fetch) {
      fetches_.erase(found);
      return;
    }
    if (fetch->FetchState == Fetch::State::Starting) {
      fetch->EarlyEnd = ok ? 1 : 2;
      return;
    }
    fetches_.erase(found);
    FinishLocked(*fetch, ok);
  }
  changed_.notify_all();
}

void DragOutFs::FinishLocked(Fetch& fetch, bool ok) {
  struct stat st {};
  if (ok && ::stat(fetch.LocalPath.c_str(), &st) != 0) ok = false;
  fetch.FinalSize = ok ? qint64(st.st_size) : -1;
  fetch.FetchState = ok ? Fetch::State::Done : Fetch::State::Failed;
}

void DragOutFs::ListingEnded(quint64 ticket, bool ok, const QList<DragOutEntry>& children) {
  const time_t now = ::time(nullptr);
  {
    std::lock_guard guard(mutex_);
    const auto found = listings_.find(ticket);
    if (found == listings_.end()) return;
    const auto folder = found->second.lock();
    listings_.erase(found);
    if (!folder) return;
    if (ok) {
      folder->Children.clear();
      for (const DragOutEntry& entry : children) {
        if (!UsableName(entry.Name)) continue;
        auto node = MakeNode(entry, now);
        folder->Children.emplace(node->Name, node);
      }
    }
    folder->ListState = ok ? Node::Listing::Listed : Node::Listing::Failed;
  }
  changed_.notify_all();
}

}  // namespace vantrel
