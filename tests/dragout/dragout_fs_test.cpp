// The drag-out file system as a file manager meets it: real `cp` processes
// copying from the mount while a host on this thread serves the bytes slowly.
#include "dragout/dragout_fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "support/files.h"

namespace vantrel {
namespace {

using vantrel::testing::readFile;
using vantrel::testing::writeFile;

// The fixed seed makes a failing run repeatable with the same bytes. The loop writes each byte, so
// the array can start uninitialized.
QByteArray RandomBytes(qsizetype size, unsigned seed) {
  std::mt19937 generator(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (auto& byte : bytes) byte = char(generator());
  return bytes;
}

// Reads the kernel's mount table instead of asking the path itself, because a mount whose process
// died still stands in the table while stat on it fails. The spaces round the path make it match a
// whole field, so /x/1 is not found in /x/12. The path must hold no space of its own, as the
// kernel writes one as \040.
bool IsMounted(const QString& path) {
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly)) return false;
  return mounts.readAll().contains(" " + QFile::encodeName(path) + " ");
}

// Serves local files and folders under their own paths as keys, a block at a
// time on a timer, the way the engine's download reports progress.
class SlowHost : public DragOutHost {
 public:
  explicit SlowHost(const QString& scratch) : scratch_(scratch) {}
  // Set after both objects exist, since the file system takes the host in its constructor. Each
  // answer of the host goes through it, so it must be valid before the first request.
  DragOutFs* Fs = nullptr;
  int BlockSize = 64 * 1024;
  int FailAfterBlocks = -1;  // -1: never
  bool RefuseStart = false;
  bool Stall = false;        // starts, then never answers
  // Counts attempts that were not refused by RefuseStart, including stalled ones. Listings are not
  // counted.
  int Started = 0;
  int Running = 0;
  // The highest value Running has reached, which shows whether fetches overlapped.
  int MostAtOnce = 0;
  std::function<void(const QString& key)> OnEnd;

  // Returns the path of a local file that grows with each timer tick, or an empty string when the
  // fetch cannot start. The size so far is reported through FetchProgress and the end through
  // FetchEnded, both under the same ticket.
  QString StartFetch(quint64 ticket, const QString& key) override {
    if (RefuseStart) return {};
    ++Started;
    // The ticket in the name keeps fetches apart, even two of the same key.
    const QString local = scratch_ + QStringLiteral("/fetch-%1").arg(ticket);
    auto job = std::make_shared<Job>();
    job->Source.setFileName(key);
    job->Target.setFileName(local);
    if (!job->Source.open(QIODevice::ReadOnly) || !job->Target.open(QIODevice::WriteOnly)) return {};
    // The job has no other owner yet, so it ends here and closes both files. The caller holds a
    // path to an empty file and hears nothing more, and Running stays as it was.
    if (Stall) return local;
    MostAtOnce = std::max(MostAtOnce, ++Running);
    job->Timer.setInterval(2);
    QObject::connect(&job->Timer, &QTimer::timeout, [this, ticket, job] {
      const QByteArray block = job->Source.read(BlockSize);
      bool ok = true;
      // A zero-byte source gives an empty block on the first tick and so ends well without any
      // progress report.
      bool done = block.isEmpty();
      // Compared with the blocks already sent, so 3 lets 3 x 65536 = 196608 bytes through. The
      // fourth tick throws its block away and reports failure.
      if (FailAfterBlocks >= 0 && job->Blocks == FailAfterBlocks) {
        ok = false;
        done = true;
      }
      if (!done) {
        ++job->Blocks;
        job->Target.write(block);
        // The bytes must have left QFile's buffer before they are reported, or a reader with its
        // own handle on the file would miss them.
        job->Target.flush();
        Fs->FetchProgress(ticket, job->Target.size());
        return;
      }
      job->Timer.stop();
      job->Target.close();
      --Running;
      // Called before FetchEnded, so a test can look at the copy while the file system does not
      // yet know that the download is complete.
      if (OnEnd) OnEnd(job->Source.fileName());
      Fs->FetchEnded(ticket, ok);
      jobs_.erase(ticket);
    });
    job->Timer.start();
    jobs_[ticket] = job;
    return local;
  }

  // Each child's key is its absolute path, which a later StartFetch or StartListing can open as it
  // stands.
  void StartListing(quint64 ticket, const QString& key) override {
    QList<DragOutEntry> children;
    const QDir folder(key);
    // A missing folder is answered from inside this call, before StartListing has returned, unlike
    // the delayed answer below.
    if (!folder.exists()) return Fs->ListingEnded(ticket, false, {});
    for (const QFileInfo& info : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      children.append({info.fileName(), info.isDir() ? 0 : info.size(), info.isDir(), info.absoluteFilePath()});
    // Answered later, as the engine's listing would be.
    QTimer::singleShot(20, [fs = Fs, ticket, children] { fs->ListingEnded(ticket, true, children); });
  }

 private:
  struct Job {
    QFile Source, Target;
    QTimer Timer;
    int Blocks = 0;
  };
  QString scratch_;
  std::map<quint64, std::shared_ptr<Job>> jobs_;
};

// ExitCode and Errors are filled in by Finish. Until then the code is -1, which no check can take
// for success.
struct Copy {
  std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
  int ExitCode = -1;
  QString Errors;
};

// cp must run in another process: its reads block until this thread answers.
std::unique_ptr<Copy> StartCopy(const QStringList& sources, const QString& target,
                                const QString& program = QStringLiteral("cp")) {
  auto copy = std::make_unique<Copy>();
  // Only cp needs -r for folders. mv moves them without it, and touch would take -r as the option
  // that names a reference file.
  const QStringList options = program == u"cp" ? QStringList{QStringLiteral("-r")} : QStringList{};
  // The target comes last, so with no sources the command is just the program and one path, as
  // touch and mkdir need.
  copy->Process->start(program, options + sources + QStringList{target});
  return copy;
}

// Runs this thread's event loop, and with it the host's timers, until the last process has ended
// or the time is up. A test that waited without the loop would leave the copies blocked on their
// reads.
void Finish(const std::vector<Copy*>& copies, int timeoutMs = 60000) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(timeoutMs);
  auto running = [&] {
    return std::any_of(copies.begin(), copies.end(),
                       [](Copy* c) { return c->Process->state() != QProcess::NotRunning; });
  };
  // The loop is also the context object, so these connections go with it and no later signal can
  // reach the captured locals.
  for (Copy* c : copies)
    QObject::connect(c->Process.get(), &QProcess::finished, &loop, [&] {
      if (!running()) loop.quit();
    });
  // With nothing running, no finished signal would be left to end the loop, and it would sit until
  // the deadline.
  if (running()) loop.exec();
  for (Copy* c : copies) {
    if (c->Process->state() != QProcess::NotRunning) {
      c->Process->kill();
      c->Process->waitForFinished();
      ADD_FAILURE() << "cp did not end: " << qPrintable(c->Process->arguments().join(' '));
    }
    // A killed or crashed process has no exit code of its own and gets -1, so it fails the checks
    // for 0.
    c->ExitCode = c->Process->exitStatus() == QProcess::NormalExit ? c->Process->exitCode() : -1;
    c->Errors = QString::fromLocal8Bit(c->Process->readAllStandardError());
  }
}

// Every file below `a` equals the one at the same place below `b`, and the
// two trees hold the same names.
void ExpectSameTree(const QString& a, const QString& b) {
  // Paths relative to the root make the two trees comparable. Folders and hidden names are listed
  // too, so a lost empty folder shows up.
  auto names = [](const QString& root) {
    QStringList list;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) list << QDir(root).relativeFilePath(it.next());
    // Folder iteration promises no order, so both lists are sorted before they are compared.
    list.sort();
    return list;
  };
  const QStringList left = names(a);
  // Ends this function alone, not the calling test. Past it, each name is known to exist in both
  // trees.
  ASSERT_EQ(left, names(b));
  for (const QString& name : left) {
    if (QFileInfo(a + "/" + name).isDir()) continue;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole files, so just the name
    // appears.
    EXPECT_TRUE(readFile(a + "/" + name) == readFile(b + "/" + name)) << qPrintable(name);
  }
}

class DragOutFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // base takes the mount, remote plays the server, scratch receives the host's downloads and
    // local is where the copies go.
    for (const char* sub : {"base", "remote", "scratch", "local"}) ASSERT_TRUE(QDir(dir_.path()).mkdir(sub));
    host_ = std::make_unique<SlowHost>(Path("scratch"));
    fs_ = std::make_unique<DragOutFs>(*host_, Path("base"));
    host_->Fs = fs_.get();
    // Skipping here leaves out the test body, but TearDown still runs.
    if (!fs_->Mount()) GTEST_SKIP() << "no FUSE mount here: " << qPrintable(fs_->ErrorString());
  }
  // Ends the mount while the host it refers to and the folder it lies in still exist.
  void TearDown() override { fs_.reset(); }

  QString Path(const QString& relative) const { return dir_.path() + "/" + relative; }
  // Reads the size from disk at the time of the call, so the file must be written first. The
  // absolute path becomes the key that SlowHost opens.
  DragOutEntry Remote(const QString& relative) const {
    const QFileInfo info(Path("remote/" + relative));
    return {info.fileName(), info.isDir() ? 0 : info.size(), info.isDir(), info.absoluteFilePath()};
  }

  // Members go in reverse order: file system, host, then the folder. Moving fs_ up would leave it
  // with a dead host.
  QTemporaryDir dir_;
  std::unique_ptr<SlowHost> host_;
  std::unique_ptr<DragOutFs> fs_;
};

TEST_F(DragOutFsTest, CopiesOfAnnouncedFilesAndFoldersAreByteIdenticalAndFetchedOnlyWhenRead) {
  // With 64 KiB blocks this is 48 full ones and a last one of 17 bytes, so both the long stream
  // and a short end are covered.
  writeFile(Path("remote/big.bin"), RandomBytes(3 * 1024 * 1024 + 17, 1));
  ASSERT_TRUE(QDir().mkpath(Path("remote/tree/inner/empty")));
  writeFile(Path("remote/tree/a.txt"), "alpha\n");
  writeFile(Path("remote/tree/inner/b.bin"), RandomBytes(300000, 2));
  writeFile(Path("remote/tree/inner/zero"), "");

  const QStringList paths = fs_->Announce({Remote("big.bin"), Remote("tree")});
  ASSERT_EQ(paths.size(), 2);
  // A file manager's first look: the listed size, and nothing downloaded.
  EXPECT_EQ(QFileInfo(paths[0]).size(), 3 * 1024 * 1024 + 17);
  EXPECT_TRUE(QFileInfo(paths[1]).isDir());
  // Looking at size and kind must not have started a download.
  EXPECT_EQ(host_->Started, 0);
  // The copy streams: cp has written bytes before the download ends.
  qint64 copiedBeforeEnd = -1;
  host_->OnEnd = [&](const QString& key) {
    if (key.endsWith("big.bin")) copiedBeforeEnd = QFileInfo(Path("local/big.bin")).size();
  };

  auto copy = StartCopy(paths, Path("local"));
  Finish({copy.get()});
  ASSERT_EQ(copy->ExitCode, 0) << qPrintable(copy->Errors);
  EXPECT_TRUE(readFile(Path("local/big.bin")) == readFile(Path("remote/big.bin")));
  ExpectSameTree(Path("remote/tree"), Path("local/tree"));
  // One fetch for each file: big.bin, a.txt, b.bin and the empty zero.
  EXPECT_EQ(host_->Started, 4);
  // -1 would mean that the callback never ran for big.bin, and 0 that cp got nothing until the
  // download was over.
  EXPECT_GT(copiedBeforeEnd, 0);
}

TEST_F(DragOutFsTest, AMoveTakesTheEntriesOutAndLeavesTheRemoteOnesAlone) {
  writeFile(Path("remote/file.bin"), RandomBytes(200000, 7));
  ASSERT_TRUE(QDir().mkpath(Path("remote/tree/inner")));
  writeFile(Path("remote/tree/inner/deep.txt"), "deep\n");
  const QStringList paths = fs_->Announce({Remote("file.bin"), Remote("tree")});
  // The mount is a file system of its own, so mv cannot rename across. It copies and then deletes
  // the sources, which the mount has to allow.
  auto move = StartCopy(paths, Path("local"), QStringLiteral("mv"));
  Finish({move.get()});
  ASSERT_EQ(move->ExitCode, 0) << qPrintable(move->Errors);
  EXPECT_TRUE(readFile(Path("local/file.bin")) == readFile(Path("remote/file.bin")));
  ExpectSameTree(Path("remote/tree"), Path("local/tree"));
  EXPECT_FALSE(QFileInfo::exists(paths[0]));
  EXPECT_FALSE(QFileInfo::exists(paths[1]));
  EXPECT_TRUE(QFileInfo::exists(Path("remote/tree/inner/deep.txt")));
  // Nothing else changes.
  const QString group = QFileInfo(paths[0]).path();
  auto touch = StartCopy({}, group + "/new.txt", QStringLiteral("touch"));
  auto mkdir = StartCopy({}, group + "/new", QStringLiteral("mkdir"));
  Finish({touch.get(), mkdir.get()});
  EXPECT_NE(touch->ExitCode, 0);
  EXPECT_NE(mkdir->ExitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(group + "/new.txt"));
}

TEST_F(DragOutFsTest, TwoCopiesAtOnceBothComplete) {
  // 32 blocks at 2 ms or more each take at least 64 ms, which gives the two downloads time to
  // overlap.
  writeFile(Path("remote/one.bin"), RandomBytes(2 * 1024 * 1024, 3));
  writeFile(Path("remote/two.bin"), RandomBytes(2 * 1024 * 1024 + 5, 4));
  const QStringList first = fs_->Announce({Remote("one.bin")});
  const QStringList second = fs_->Announce({Remote("two.bin")});
  ASSERT_TRUE(QDir().mkpath(Path("local/a")) && QDir().mkpath(Path("local/b")));

  auto a = StartCopy(first, Path("local/a"));
  auto b = StartCopy(second, Path("local/b"));
  Finish({a.get(), b.get()});
  ASSERT_EQ(a->ExitCode, 0) << qPrintable(a->Errors);
  ASSERT_EQ(b->ExitCode, 0) << qPrintable(b->Errors);
  EXPECT_TRUE(readFile(Path("local/a/one.bin")) == readFile(Path("remote/one.bin")));
  EXPECT_TRUE(readFile(Path("local/b/two.bin")) == readFile(Path("remote/two.bin")));
  // Both downloads ran side by side: neither copy waited for the other.
  EXPECT_EQ(host_->MostAtOnce, 2);
}

TEST_F(DragOutFsTest, FailedFetchGivesTheCopyAnIoErrorAndTheNextReadTriesAgain) {
  writeFile(Path("remote/broken.bin"), RandomBytes(1024 * 1024, 5));
  const QStringList paths = fs_->Announce({Remote("broken.bin")});
  // The second case lets 196608 of 1048576 bytes through first, so cp fails in the middle of its
  // reading.
  struct Case {
    const char* name;
    bool refuseStart;
    int failAfterBlocks;
  } cases[] = {{"refused at the start", true, -1}, {"failed part-way", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set each round, so the second case does not inherit the refusal of the
    // first.
    host_->RefuseStart = c.refuseStart;
    host_->FailAfterBlocks = c.failAfterBlocks;
    auto copy = StartCopy(paths, Path("local/out.bin"));
    Finish({copy.get()});
    EXPECT_NE(copy->ExitCode, 0);
    // These are the words for EIO in an English or C locale.
    EXPECT_TRUE(copy->Errors.contains("Input/output error")) << qPrintable(copy->Errors);
  }
  host_->RefuseStart = false;
  host_->FailAfterBlocks = -1;
  // The same announced path is read again: an earlier failure must not stick to the entry.
  auto copy = StartCopy(paths, Path("local/out.bin"));
  Finish({copy.get()});
  ASSERT_EQ(copy->ExitCode, 0) << qPrintable(copy->Errors);
  EXPECT_TRUE(readFile(Path("local/out.bin")) == readFile(Path("remote/broken.bin")));
}

TEST_F(DragOutFsTest, UnreadableFolderGivesAnIoErrorAndBadNamesStayOut) {
  const QStringList paths = fs_->Announce(
      {{"gone", 0, true, Path("remote/gone")}, {"..", 0, true, Path("remote")}, {"a/b", 1, false, "x"}});
  // Only "gone" is taken. ".." and "a/b" are not single path parts. As no such folder exists under
  // remote, its listing fails once cp reads it.
  ASSERT_EQ(paths.size(), 1);
  auto copy = StartCopy(paths, Path("local"));
  Finish({copy.get()});
  EXPECT_NE(copy->ExitCode, 0);
  EXPECT_TRUE(copy->Errors.contains("Input/output error")) << qPrintable(copy->Errors);
}

TEST_F(DragOutFsTest, OwnProcessNeverWaitsForItsOwnHost) {
  ASSERT_TRUE(QDir().mkpath(Path("remote/folder")));
  writeFile(Path("remote/folder/inside"), "x");
  writeFile(Path("remote/file"), "y");
  const QStringList paths = fs_->Announce({Remote("folder"), Remote("file")});
  // This thread is the host's: waiting here would never end.
  EXPECT_TRUE(QDir(paths[0]).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  QFile file(paths[1]);
  // The open has to fail at once instead of waiting for bytes that this very thread would have to
  // deliver.
  EXPECT_FALSE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(host_->Started, 0);
  // Another process is served as usual afterwards.
  auto copy = StartCopy(paths, Path("local"));
  Finish({copy.get()});
  ASSERT_EQ(copy->ExitCode, 0) << qPrintable(copy->Errors);
  // The empty listing given to this process above must not have been kept as the folder's real
  // content.
  EXPECT_EQ(readFile(Path("local/folder/inside")), "x");
}

TEST_F(DragOutFsTest, DestroyingTheObjectEndsBlockedReadsAndRemovesTheMount) {
  writeFile(Path("remote/slow.bin"), RandomBytes(100000, 6));
  host_->Stall = true;
  const QStringList paths = fs_->Announce({Remote("slow.bin")});
  auto copy = StartCopy(paths, Path("local"));
  // Let cp reach its blocked read, then end the program's side.
  QEventLoop loop;
  QTimer::singleShot(500, &loop, &QEventLoop::quit);
  loop.exec();
  // Shows that cp got as far as asking for the bytes. Without this the rest could pass with no
  // read blocked.
  EXPECT_EQ(host_->Started, 1);
  // Taken now, as fs_ is null after the reset.
  const QString point = fs_->MountPoint();
  fs_.reset();
  // A read that is still blocked after ten seconds gets its process killed and reported as a
  // failure.
  Finish({copy.get()}, 10000);
  EXPECT_NE(copy->ExitCode, 0);
  EXPECT_FALSE(IsMounted(point));
  EXPECT_FALSE(QFileInfo::exists(point));
}

TEST(DragOutFsStaleTest, MountOfACrashedRunIsRemovedAtTheNextStart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path() + "/base";
  QProcess crashed;
  crashed.start(QStringLiteral(DRAGOUT_CRASH_HELPER), {base});
  // The helper prints its line only once mounted. If it cannot mount, it exits silently and this
  // check fails.
  ASSERT_TRUE(crashed.waitForReadyRead(10000)) << qPrintable(crashed.readAllStandardError());
  const QString stale = QString::fromLocal8Bit(crashed.readLine()).trimmed();
  ASSERT_TRUE(IsMounted(stale)) << qPrintable(stale);
  // Killing gives the helper no chance to unmount, which leaves the mount behind as a crash does.
  crashed.kill();
  crashed.waitForFinished();
  struct stat st;
  // The mount is still in the table, but nobody serves it. errno is read next, so no other call
  // may come between.
  ASSERT_NE(::stat(QFile::encodeName(stale).constData(), &st), 0);
  EXPECT_EQ(errno, ENOTCONN);

  class NoHost : public DragOutHost {
    QString StartFetch(quint64, const QString&) override { return {}; }
    void StartListing(quint64, const QString&) override {}
  } host;
  DragOutFs next(host, base);
  // Uses the same base folder as the dead run, which is where the stale mount lies.
  ASSERT_TRUE(next.Mount()) << qPrintable(next.ErrorString());
  EXPECT_FALSE(IsMounted(stale));
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(IsMounted(next.MountPoint()));
}

TEST(DragOutFsStaleTest, FolderThatIsNotOursLeavesTheCallerToFallBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  writeFile(dir.path() + "/file", "x");
  ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
  ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", dir.path() + "/link"));
  class NoHost : public DragOutHost {
    QString StartFetch(quint64, const QString&) override { return {}; }
    void StartListing(quint64, const QString&) override {}
  } host;
  // The link leads to a real folder that would do if it were followed, yet it is refused just like
  // the plain file.
  for (const char* base : {"file", "link"}) {
    SCOPED_TRACE(base);
    DragOutFs fs(host, dir.path() + "/" + base);
    EXPECT_FALSE(fs.Mount());
    EXPECT_FALSE(fs.ErrorString().isEmpty());
    // With no mount there are no paths to hand out. The empty list is what tells the caller to use
    // another way.
    EXPECT_TRUE(fs.Announce({{"a", 1, false, "a"}}).isEmpty());
  }
}

}  // namespace
}  // namespace vantrel
