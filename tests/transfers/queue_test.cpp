// The transfer queue against real servers on loopback: trees both ways with
// one and several sessions, a server that takes only two sessions, a server
// killed in the middle of a file, refusals that are final, and the question
// about files that are there already.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "ftp/ftp_client.h"
#include "ftp/shaped_ftp_server.h"
#include "support/files.h"
#include "support/ftp_servers.h"
#include "transfer_files.h"
#include "transfers/transfer_queue.h"

// Readable failures: QString prints as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel::testing {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  writeFile(path, bytes);
}

// A tree with empty, small and larger files, nested folders and an empty one.
void MakeTree(const QString& root) {
  int seed = 0;
  for (const char* folder : {"", "one/", "one/two/", "three/"})
    for (int i = 0; i < 6; ++i) {
      const qsizetype size = i == 0 ? 0 : i == 5 ? 150000 : 700 * i;
      Put(root + u'/' + QString::fromLatin1(folder) + QStringLiteral("f%1.bin").arg(i), PatternBytes(size, ++seed));
    }
  QDir().mkpath(root + QStringLiteral("/empty"));
}

// The queue's own pyftpdlib, started again on the same port when asked.
class QueueServer {
 public:
  QueueServer(const QString& root, const QStringList& options) : root_(root), options_(options) { start(0); }
  ~QueueServer() { StopProcess(process_); }
  bool start(quint16 port) {
    port_ = StartPythonFtpServer(process_,
                                 QStringList{QStringLiteral(QUEUE_FTP_SERVER), QStringLiteral("--root"), root_,
                                             QStringLiteral("--port"), QString::number(port)} +
                                     options_,
                                 error_);
    return port_ > 0;
  }
  void kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }

 private:
  QString root_;
  QStringList options_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

class Queue : public ::testing::Test {
 protected:
  SiteProfile profileFor(quint16 port, const QString& user = QStringLiteral("tester"),
                         const QString& password = QStringLiteral("secret")) {
    SiteProfile p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = port;
    p.User = user;
    p.Password = password;
    p.Passive = true;
    p.TimeOut = 30;
    return p;
  }

  std::unique_ptr<TransferQueue> makeQueue(const SiteProfile& profile, int sessions) {
    auto q = std::make_unique<TransferQueue>(profile);
    q->SetLimit(sessions);
    q->SetWorkFolder(work.path());
    q->SetRetryDelays({200, 400, 800});
    QObject::connect(q.get(), &TransferQueue::Dialogue, [this](int session, const QString& line) {
      dialogue << QStringLiteral("%1 %2").arg(session).arg(line);
    });
    QObject::connect(q.get(), &TransferQueue::LogLine, [this](const QString& line) { log << line; });
    return q;
  }

  static bool runToEnd(TransferQueue& q, int ms = 120000) {
    QCoreApplication::processEvents();
    return WaitFor([&] { return !q.Running(); }, ms);
  }

  QStringList commands(const QString& prefix) const {
    QStringList out;
    for (const QString& line : dialogue) {
      const qsizetype at = line.indexOf(QStringLiteral("> "));
      if (at >= 0 && line.mid(at + 2).startsWith(prefix)) out << line.mid(at + 2);
    }
    return out;
  }

  QTemporaryDir served, local, work;
  QStringList dialogue, log;
};

struct TreeCase {
  const char* server;
  int sessions;
};

class QueueTrees : public Queue, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(QueueTrees, TreeBothWaysArrivesWhole) {
  const TreeCase c = GetParam();
  MakeTree(served.filePath("tree"));
  std::unique_ptr<QueueServer> py;
  std::unique_ptr<VsftpdServer> vs;
  SiteProfile profile;
  if (QByteArray(c.server) == "vsftpd") {
    // vsftpd writes as its own account: the folder must let it in.
    QFile::setPermissions(served.path(), QFileDevice::Permissions(0x7777));
    vs = std::make_unique<VsftpdServer>(served.path(), true);
    if (!vs->running()) GTEST_SKIP() << vs->error().toStdString();
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), served.path()});
    profile = profileFor(vs->port(), vs->user(), vs->password());
  } else {
    py = std::make_unique<QueueServer>(served.path(), QStringList{});
    ASSERT_GT(py->port(), 0) << py->error().toStdString();
    profile = profileFor(py->port());
  }
  const QString remoteRoot = vs ? QStringLiteral("/") : QStringLiteral("/");
  auto q = makeQueue(profile, c.sessions);
  int finishedFiles = -1, finishedFailures = -1;
  QObject::connect(q.get(), &TransferQueue::Finished, [&](int files, int failures, qint64) {
    finishedFiles = files;
    finishedFailures = failures;
  });
  q->AddFolderDownload(remoteRoot + QStringLiteral("tree"), local.filePath("tree"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(TreeDigest(local.filePath("tree")), TreeDigest(served.filePath("tree")));
  EXPECT_TRUE(QFileInfo(local.filePath("tree/empty")).isDir());
  EXPECT_EQ(finishedFiles, 24);
  EXPECT_EQ(finishedFailures, 0);
  EXPECT_LE(q->MostSessions(), c.sessions);
  // Sizes come from the listing; the type is set once per session.
  EXPECT_TRUE(commands("SIZE").isEmpty());
  EXPECT_LE(commands("TYPE").size(), c.sessions);

  q->AddFolderUpload(local.filePath("tree"), remoteRoot + QStringLiteral("back"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(TreeDigest(served.filePath("back")), TreeDigest(served.filePath("tree")));
  EXPECT_TRUE(QFileInfo(served.filePath("back/empty")).isDir());
  EXPECT_EQ(q->Totals().Failed, 0);
  // The totals count the upload's run, not the download's files beside it.
  EXPECT_EQ(q->Totals().Files, 24);
  EXPECT_EQ(q->Totals().FilesDone, 24);
  for (const QueueEntry& e : q->Entries()) EXPECT_EQ(e.Now, QueueEntry::State::Done) << e.RemotePath.toStdString();
  if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Servers, QueueTrees,
                         ::testing::Values(TreeCase{"pyftpdlib", 1}, TreeCase{"pyftpdlib", 2},
                                           TreeCase{"pyftpdlib", 4}, TreeCase{"vsftpd", 1},
                                           TreeCase{"vsftpd", 4}),
                         [](const auto& info) {
                           return std::string(info.param.server) + "_n" + std::to_string(info.param.sessions);
                         });

TEST_F(Queue, OneSessionSendsTheFilesInOrderOnOneConnection) {
  for (const char* name : {"c.bin", "a.bin", "b.bin"}) Put(served.filePath(name), PatternBytes(3000, name[0]));
  QueueServer py(served.path(), {});
  auto q = makeQueue(profileFor(py.port()), 1);
  for (const char* name : {"c.bin", "a.bin", "b.bin"})
    q->AddDownload(QStringLiteral("/") + name, local.filePath(name), 3000);
  ASSERT_TRUE(runToEnd(*q));
  const QStringList sent = [&] {
    QStringList out;
    for (const QString& line : dialogue) {
      const qsizetype at = line.indexOf(QStringLiteral("> "));
      if (at >= 0) out << line.mid(at + 2);
    }
    return out;
  }();
  // One log-in, the type once, and per file its data connection and RETR.
  EXPECT_EQ(sent, (QStringList{"USER tester", "PASS ******", "TYPE I", "PASV", "RETR /c.bin", "PASV", "RETR /a.bin",
                               "PASV", "RETR /b.bin"}));
  for (const QString& line : dialogue) EXPECT_TRUE(line.startsWith("1 ")) << line.toStdString();
}

TEST_F(Queue, ServerThatTakesTwoSessionsServesFourOnTwo) {
  for (int i = 0; i < 16; ++i) Put(served.filePath(QStringLiteral("d/f%1.bin").arg(i)), PatternBytes(20000, i));
  QueueServer py(served.path(), {QStringLiteral("--max-cons"), QStringLiteral("2"), QStringLiteral("--delay-ms"),
                                 QStringLiteral("30")});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 4);
  q->AddFolderDownload(QStringLiteral("/d"), local.filePath("d"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(TreeDigest(local.filePath("d")), TreeDigest(served.filePath("d")));
  EXPECT_EQ(q->Totals().Failed, 0);
  for (const QueueEntry& e : q->Entries()) EXPECT_EQ(e.Attempts, 0) << e.RemotePath.toStdString();
  EXPECT_EQ(q->Limit(), 2);
}

TEST_F(Queue, KilledServerMidFileIsRetriedAndResumed) {
  const QByteArray big = PatternBytes(3 * 1024 * 1024, 7);
  Put(served.filePath("big.bin"), big);
  QueueServer py(served.path(), {QStringLiteral("--rate"), QStringLiteral("600000")});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  const quint16 port = py.port();
  auto q = makeQueue(profileFor(port), 2);
  q->SetRetryDelays({300, 1500, 4000});
  const int id = q->AddDownload(QStringLiteral("/big.bin"), local.filePath("big.bin"), big.size());
  ASSERT_TRUE(WaitFor([&] { return q->Entry(id)->Transferred > 400000; }));
  py.kill();
  ASSERT_TRUE(py.start(port)) << py.error().toStdString();
  ASSERT_TRUE(runToEnd(*q));
  const QueueEntry* e = q->Entry(id);
  EXPECT_EQ(e->Now, QueueEntry::State::Done) << e->Reason.toStdString();
  EXPECT_GE(e->Attempts, 1);
  EXPECT_GT(e->ResumedFrom, 0);
  EXPECT_EQ(readFile(local.filePath("big.bin")), big);
  EXPECT_FALSE(QFile::exists(local.filePath("big.bin.part")));
  const QStringList rest = commands("REST ");
  ASSERT_FALSE(rest.isEmpty());
  // The stretch before the part's end comes again, to be compared.
  EXPECT_EQ(rest.last(), QStringLiteral("REST %1").arg(qMax<qint64>(0, e->ResumedFrom - kResumeOverlap)));
}

// A server that is down refuses every session: that is no limit of its
// sessions, and once it is back the run goes on at the number set.
TEST_F(Queue, ServerDownForAWhileKeepsTheNumberOfSessions) {
  const QByteArray one = PatternBytes(2 * 1024 * 1024, 21), two = PatternBytes(2 * 1024 * 1024, 22);
  Put(served.filePath("one.bin"), one);
  Put(served.filePath("two.bin"), two);
  QueueServer py(served.path(), {QStringLiteral("--rate"), QStringLiteral("600000")});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  const quint16 port = py.port();
  auto q = makeQueue(profileFor(port), 2);
  q->SetRetryDelays({300, 3000, 6000});
  const int a = q->AddDownload(QStringLiteral("/one.bin"), local.filePath("one.bin"), one.size());
  const int b = q->AddDownload(QStringLiteral("/two.bin"), local.filePath("two.bin"), two.size());
  ASSERT_TRUE(WaitFor([&] { return q->Entry(a)->Transferred > 200000 && q->Entry(b)->Transferred > 200000; }));
  py.kill();
  // Both were refused by the server that is down before it comes back.
  ASSERT_TRUE(WaitFor([&] { return q->Entry(a)->Attempts >= 2 && q->Entry(b)->Attempts >= 2; }))
      << log.join("\n").toStdString();
  ASSERT_TRUE(py.start(port)) << py.error().toStdString();
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(readFile(local.filePath("one.bin")), one);
  EXPECT_EQ(readFile(local.filePath("two.bin")), two);
  EXPECT_EQ(q->Limit(), 2);
  EXPECT_TRUE(log.filter("takes no further connection").isEmpty()) << log.join("\n").toStdString();
}

TEST_F(Queue, RefusedFileFailsAtOnceAndStaysForRetry) {
  Put(served.filePath("there.bin"), "here");
  QueueServer py(served.path(), {});
  auto q = makeQueue(profileFor(py.port()), 2);
  int failures = -1, files = -1;
  QObject::connect(q.get(), &TransferQueue::Finished, [&](int n, int f, qint64) {
    files = n;
    failures = f;
  });
  const int missing = q->AddDownload(QStringLiteral("/missing.bin"), local.filePath("missing.bin"));
  const int there = q->AddDownload(QStringLiteral("/there.bin"), local.filePath("there.bin"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(q->Entry(missing)->Now, QueueEntry::State::Failed);
  EXPECT_EQ(q->Entry(missing)->Attempts, 0);
  EXPECT_TRUE(q->Entry(missing)->Reason.startsWith("550")) << q->Entry(missing)->Reason.toStdString();
  EXPECT_EQ(q->Entry(there)->Now, QueueEntry::State::Done);
  EXPECT_EQ(commands("RETR /missing.bin").size(), 1);

  // Once the file is there, "Retry failed" fetches it.
  Put(served.filePath("missing.bin"), "now");
  q->RetryFailed();
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Entry(missing)->Now, QueueEntry::State::Done);
  EXPECT_EQ(readFile(local.filePath("missing.bin")), "now");
  EXPECT_EQ(failures, 0);
  // The run of the retry completed one file; the other was the first run's.
  EXPECT_EQ(files, 1);
}

// Downloading a file again, rather than retrying its entry, leaves no
// entry behind that says "failed" of a file that is there now.
TEST_F(Queue, AFileAskedForAgainTakesThePlaceOfItsFailedEntry) {
  Put(served.filePath("there.bin"), "here");
  QueueServer py(served.path(), {});
  auto q = makeQueue(profileFor(py.port()), 2);
  q->AddDownload(QStringLiteral("/missing.bin"), local.filePath("missing.bin"));
  q->AddDownload(QStringLiteral("/there.bin"), local.filePath("there.bin"));
  ASSERT_TRUE(runToEnd(*q));
  ASSERT_EQ(q->LastEnd(), QueueEnd::Failed);

  Put(served.filePath("missing.bin"), "now");
  const int again = q->AddDownload(QStringLiteral("/missing.bin"), local.filePath("missing.bin"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(readFile(local.filePath("missing.bin")), "now");
  ASSERT_EQ(q->Entries().size(), 2);
  EXPECT_EQ(q->Entries()[1].Id, again);
  EXPECT_EQ(q->Entries()[0].RemotePath, "/there.bin");
  EXPECT_EQ(q->LastEnd(), QueueEnd::Done);
  EXPECT_EQ(q->Totals().Failed, 0);
}

TEST_F(Queue, UnwritableLocalFileIsNotRetried) {
  Put(served.filePath("a.bin"), "abc");
  QueueServer py(served.path(), {});
  auto q = makeQueue(profileFor(py.port()), 1);
  // The part's place is taken by a folder.
  QDir().mkpath(local.filePath("a.bin.part"));
  const int id = q->AddDownload(QStringLiteral("/a.bin"), local.filePath("a.bin"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Entry(id)->Now, QueueEntry::State::Failed);
  EXPECT_EQ(q->Entry(id)->Attempts, 0);
}

TEST_F(Queue, ExistingFilesAreAskedOneAtATimeAndApplyToTheRest) {
  for (int i = 0; i < 6; ++i) {
    Put(served.filePath(QStringLiteral("f%1.bin").arg(i)), "new");
    if (i >= 2) Put(local.filePath(QStringLiteral("f%1.bin").arg(i)), "old");
  }
  QueueServer py(served.path(), {QStringLiteral("--delay-ms"), QStringLiteral("10")});
  auto q = makeQueue(profileFor(py.port()), 4);
  QStringList asked;
  int open = 0, mostOpen = 0;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    asked << question.File.Name;
    mostOpen = qMax(mostOpen, ++open);
    // The user takes a moment: the other sessions go on meanwhile.
    QDeadlineTimer wait(200);
    while (!wait.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    --open;
    if (asked.size() == 1) return QueueExistingAnswer{ExistingChoice::Overwrite, false};
    return QueueExistingAnswer{ExistingChoice::Skip, true};
  };
  for (int i = 0; i < 6; ++i)
    q->AddDownload(QStringLiteral("/f%1.bin").arg(i), local.filePath(QStringLiteral("f%1.bin").arg(i)), 3);
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(mostOpen, 1);
  EXPECT_EQ(asked, (QStringList{"f2.bin", "f3.bin"}));
  EXPECT_EQ(readFile(local.filePath("f0.bin")), "new");
  EXPECT_EQ(readFile(local.filePath("f2.bin")), "new");
  for (int i = 3; i < 6; ++i) EXPECT_EQ(readFile(local.filePath(QStringLiteral("f%1.bin").arg(i))), "old") << i;
  EXPECT_EQ(log.filter("SKIP ").size(), 3);
  // Skipped files are settled: the run's totals end whole.
  EXPECT_EQ(q->Totals().Skipped, 3);
  EXPECT_EQ(q->Totals().FilesDone, 6);
  EXPECT_EQ(q->Totals().Files, 6);
}

// Only time spent transferring counts: ten minutes at each existing-file
// question add nothing to the run's time (and so to the time left), and a
// file that stops moving is told as stalled until bytes move again.
TEST_F(Queue, OnlyTransferTimeCountsAndAStallIsTold) {
  for (int i = 0; i < 2; ++i) {
    Put(served.filePath(QStringLiteral("f%1.bin").arg(i)), PatternBytes(400000, i));
    Put(local.filePath(QStringLiteral("f%1.bin").arg(i)), "old");
  }
  // Steady small steps: each file takes a second or two.
  ShapedFtpServer py(served.path(), {QStringLiteral("--write-rate"), QStringLiteral("300000")});
  ASSERT_TRUE(py.running()) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 1);
  QElapsedTimer real;
  real.start();
  qint64 skipped = 0;  // time the clock is moved on by
  q->Clock = [&] { return real.elapsed() + skipped; };
  int questions = 0;
  q->AskExisting = [&](const QueueExistingQuestion&) {
    ++questions;
    skipped += 10 * 60 * 1000;
    return QueueExistingAnswer{ExistingChoice::Overwrite, false};
  };
  bool stallChecked = false, stalled = false, entryStalled = false, movedAgain = false;
  qint64 bytesAtStall = 0;
  QObject::connect(q.get(), &TransferQueue::Progress, q.get(), [&] {
    const QueueTotals t = q->Totals();
    if (t.Active == 0 || t.BytesDone == 0) return;
    if (!stallChecked) {
      // Nothing moves for a while (as the clock sees it).
      stallChecked = true;
      skipped += TransferQueue::kStalledAfterMs;
      stalled = q->Totals().Stalled;
      for (const QueueEntry& e : q->Entries())
        if (e.Now == QueueEntry::State::Active) entryStalled = q->Stalled(e);
      bytesAtStall = q->Totals().BytesDone;
    } else if (t.BytesDone > bytesAtStall && !movedAgain) {
      movedAgain = !t.Stalled;
    }
  });
  q->AddDownload("/f0.bin", local.filePath("f0.bin"), 400000);
  q->AddDownload("/f1.bin", local.filePath("f1.bin"), 400000);
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(readFile(local.filePath("f1.bin")), PatternBytes(400000, 1));
  const QueueTotals t = q->Totals();
  EXPECT_LT(t.ElapsedMs, 10 * 60 * 1000) << t.ElapsedMs;
  EXPECT_GE(t.ElapsedMs, TransferQueue::kStalledAfterMs);  // the stall was transfer time
  EXPECT_GT(t.BytesPerSecond, 800000 * 1000 / (10 * 60 * 1000));
  EXPECT_TRUE(stallChecked);
  EXPECT_TRUE(stalled);
  EXPECT_TRUE(entryStalled);
  EXPECT_TRUE(movedAgain);
  EXPECT_FALSE(t.Stalled);
}

// Each answer given for the rest, over files that differ in size and age.
TEST_F(Queue, AnswersForTheRestDecideFileByFile) {
  const QByteArray full = PatternBytes(40000, 9);
  const QDateTime old = QDateTime::currentDateTime().addDays(-30);
  const QDateTime young = QDateTime::currentDateTime().addDays(30);
  struct Case {
    ExistingChoice choice;
    QByteArray local;     // what is there before
    QDateTime localTime;  // its modification time
    QByteArray expected;  // what is there after
  };
  const QByteArray shortPrefix = full.left(10000);
  const QList<Case> cases = {
      {ExistingChoice::Resume, shortPrefix, old, full},          // smaller: continued
      {ExistingChoice::Resume, PatternBytes(40000, 1), old, PatternBytes(40000, 1)},  // not smaller: left
      {ExistingChoice::OverwriteIfNewer, "x", old, full},        // the server's is newer
      {ExistingChoice::OverwriteIfNewer, "x", young, "x"},       // the local one is newer
      {ExistingChoice::OverwriteIfSizeDiffers, "x", old, full},
      {ExistingChoice::OverwriteIfSizeDiffers, PatternBytes(40000, 1), old, PatternBytes(40000, 1)},
  };
  Put(served.filePath("src.bin"), full);
  QueueServer py(served.path(), {});
  for (const Case& c : cases) {
    const QString target = local.filePath("target.bin");
    Put(target, c.local);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(c.localTime, QFileDevice::FileModificationTime));
    f.close();
    auto q = makeQueue(profileFor(py.port()), 2);
    int asked = 0;
    q->AskExisting = [&](const QueueExistingQuestion& question) {
      ++asked;
      EXPECT_EQ(question.Resumable, c.local.size() < full.size());
      return QueueExistingAnswer{c.choice, true};
    };
    // The listing's time of the server's file: now.
    q->AddDownload("/src.bin", target, full.size(), false, QDateTime::currentDateTime());
    ASSERT_TRUE(runToEnd(*q));
    EXPECT_EQ(readFile(target), c.expected) << int(c.choice) << " " << c.local.size();
    EXPECT_EQ(asked, 1);
    if (c.choice == ExistingChoice::Resume && c.expected == full) {
      // The whole part is the stretch compared before the rest is appended.
      EXPECT_EQ(commands("REST ").value(0), "REST 0");
    }
    QFile::remove(target);
    dialogue.clear();
  }
}

TEST_F(Queue, StopEndsEverythingAndRetryResumes) {
  const QByteArray big = PatternBytes(2 * 1024 * 1024, 3);
  Put(served.filePath("big.bin"), big);
  Put(served.filePath("small.bin"), "small");
  // Steady small steps: a stop finds the file half there.
  ShapedFtpServer py(served.path(), {QStringLiteral("--write-rate"), QStringLiteral("400000")});
  ASSERT_TRUE(py.running()) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 1);
  const int bigId = q->AddDownload(QStringLiteral("/big.bin"), local.filePath("big.bin"), big.size());
  const int smallId = q->AddDownload(QStringLiteral("/small.bin"), local.filePath("small.bin"), 5);
  ASSERT_TRUE(WaitFor([&] { return q->Entry(bigId)->Transferred > 300000; }));
  q->Stop();
  // The transfer ends at its next block, as the engine ends a host's stop.
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Entry(bigId)->Now, QueueEntry::State::Failed);
  EXPECT_EQ(q->Entry(smallId)->Now, QueueEntry::State::Failed);
  EXPECT_TRUE(q->Entry(bigId)->ByUser);
  EXPECT_EQ(q->LastEnd(), QueueEnd::Stopped);
  EXPECT_EQ(q->Totals().Failed, 0);
  EXPECT_EQ(q->Totals().Stopped, 2);
  EXPECT_EQ(log.filter("!! Stopped: " + local.filePath("big.bin") + " is incomplete; the part received is kept in ").size(), 1)
      << log.join("\n").toStdString();
  EXPECT_GT(QFileInfo(local.filePath("big.bin.part")).size(), 0);
  q->RetryFailed();
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(readFile(local.filePath("big.bin")), big);
  EXPECT_EQ(readFile(local.filePath("small.bin")), "small");
  EXPECT_GT(q->Entry(bigId)->ResumedFrom, 0);
  EXPECT_EQ(q->LastEnd(), QueueEnd::Done);
  if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
}

// An upload continues the server's copy from where it ends: when the user
// answers Resume, and when a try was cut off by the server.
TEST_F(Queue, UploadResumeAppendsFromTheServersCopy) {
  const QByteArray full = PatternBytes(40000, 11);
  Put(local.filePath("up.bin"), full);
  Put(served.filePath("up.bin"), full.left(10000));
  QueueServer py(served.path(), {});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 2);
  int asked = 0;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    ++asked;
    EXPECT_TRUE(question.Resumable);
    EXPECT_TRUE(question.File.Remote);
    return QueueExistingAnswer{ExistingChoice::Resume, false};
  };
  const int id = q->AddUpload(local.filePath("up.bin"), QStringLiteral("/up.bin"), 10000);
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(q->Entry(id)->Now, QueueEntry::State::Done) << q->Entry(id)->Reason.toStdString();
  EXPECT_EQ(q->Entry(id)->ResumedFrom, 10000);
  EXPECT_EQ(readFile(served.filePath("up.bin")), full);
  EXPECT_EQ(commands("APPE "), QStringList{"APPE /up.bin"});
  EXPECT_TRUE(commands("STOR ").isEmpty());
  if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
}

TEST_F(Queue, KilledServerMidUploadIsRetriedFromWhereItsCopyEnds) {
  const QByteArray big = PatternBytes(3 * 1024 * 1024, 12);
  Put(local.filePath("big.bin"), big);
  // The server's older, shorter copy is replaced (STOR), never continued.
  Put(served.filePath("big.bin"), PatternBytes(1000, 13));
  QueueServer py(served.path(), {QStringLiteral("--rate"), QStringLiteral("600000")});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  const quint16 port = py.port();
  auto q = makeQueue(profileFor(port), 2);
  q->SetRetryDelays({300, 1500, 4000});
  const int id = q->AddUpload(local.filePath("big.bin"), QStringLiteral("/big.bin"), QueueEntry::kNotLooked);
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(served.filePath("big.bin")).size() > 400000; }));
  py.kill();
  ASSERT_TRUE(py.start(port)) << py.error().toStdString();
  ASSERT_TRUE(runToEnd(*q));
  const QueueEntry* e = q->Entry(id);
  EXPECT_EQ(e->Now, QueueEntry::State::Done) << e->Reason.toStdString();
  EXPECT_GE(e->Attempts, 1);
  EXPECT_GT(e->ResumedFrom, 0);
  EXPECT_EQ(readFile(served.filePath("big.bin")), big);
  EXPECT_EQ(commands("STOR ").size(), 1);
  EXPECT_FALSE(commands("APPE ").isEmpty());
  if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
}

// Uploads into a folder that is there already ask about the files its
// listing shows, as downloads ask about local ones.
TEST_F(Queue, FolderUploadIntoAnExistingFolderAsksAboutWhatIsThere) {
  Put(served.filePath("back/same.bin"), "server");
  Put(local.filePath("back/same.bin"), "mine");
  Put(local.filePath("back/new.bin"), "new");
  QueueServer py(served.path(), {});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 2);
  QStringList asked;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    asked << question.File.Name;
    return QueueExistingAnswer{ExistingChoice::Skip, false};
  };
  q->AddFolderUpload(local.filePath("back"), QStringLiteral("/back"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(asked, QStringList{"same.bin"});
  EXPECT_EQ(readFile(served.filePath("back/same.bin")), "server");
  EXPECT_EQ(readFile(served.filePath("back/new.bin")), "new");
  EXPECT_EQ(log.filter("SKIP ").size(), 1);
}

// An ASCII upload into a folder no listing showed: the server's copy is
// looked at in binary, so the question comes before it is replaced.
// pyftpdlib refuses SIZE in ASCII ("550", as for a missing file); vsftpd
// answers it in either type and must see no difference.
class QueueAsciiUpload : public Queue, public ::testing::WithParamInterface<const char*> {};

TEST_P(QueueAsciiUpload, AnExistingFileIsAskedAboutBeforeItIsReplaced) {
  Put(served.filePath("sub/there.txt"), "server's own\n");
  Put(local.filePath("there.txt"), "mine\n");
  Put(local.filePath("new.txt"), "new\nlines\n");
  std::unique_ptr<QueueServer> py;
  std::unique_ptr<VsftpdServer> vs;
  SiteProfile profile;
  if (QByteArray(GetParam()) == "vsftpd") {
    QFile::setPermissions(served.path(), QFileDevice::Permissions(0x7777));
    vs = std::make_unique<VsftpdServer>(served.path(), true);
    if (!vs->running()) GTEST_SKIP() << vs->error().toStdString();
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), served.path()});
    profile = profileFor(vs->port(), vs->user(), vs->password());
  } else {
    py = std::make_unique<QueueServer>(served.path(), QStringList{});
    ASSERT_GT(py->port(), 0) << py->error().toStdString();
    profile = profileFor(py->port());
  }
  auto q = makeQueue(profile, 1);
  q->SetTransferMode(TransferMode::Ascii, {});
  QList<qint64> existingSizes;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    existingSizes << question.File.ExistingSize;
    return QueueExistingAnswer{ExistingChoice::Skip, false};
  };
  q->AddUpload(local.filePath("there.txt"), QStringLiteral("/sub/there.txt"), QueueEntry::kNotLooked);
  q->AddUpload(local.filePath("new.txt"), QStringLiteral("/sub/new.txt"), QueueEntry::kNotLooked);
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(existingSizes, QList<qint64>{QByteArray("server's own\n").size()});
  EXPECT_EQ(readFile(served.filePath("sub/there.txt")), "server's own\n");
  // The file that was not there went as text (the server may keep CR LF).
  EXPECT_EQ(readFile(served.filePath("sub/new.txt")).replace("\r", ""), "new\nlines\n");
  EXPECT_EQ(commands("STOR"), QStringList{"STOR /sub/new.txt"});
  // Each SIZE was asked in binary, each STOR sent in ASCII.
  QString type;
  for (const QString& line : dialogue) {
    const qsizetype at = line.indexOf(QStringLiteral("> "));
    if (at < 0) continue;
    const QString command = line.mid(at + 2);
    if (command.startsWith("TYPE ")) type = command.mid(5);
    if (command.startsWith("SIZE ")) {
      EXPECT_EQ(type, "I") << command.toStdString();
    }
    if (command.startsWith("STOR ")) {
      EXPECT_EQ(type, "A") << command.toStdString();
    }
  }
  if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Servers, QueueAsciiUpload, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const auto& info) { return std::string(info.param); });

// "Overwrite if newer" on the way up compares the local file with the time
// the server's listing gives its copy: a copy older than the local file is
// replaced, a newer one stays.
TEST_F(Queue, OverwriteIfNewerSendsOnlyWhatIsNewerThanTheServersCopy) {
  const auto age = [](const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  };
  // Past times within half a year: a listing's dates without a year are
  // read as past ones.
  const QDateTime now = QDateTime::currentDateTime();
  Put(served.filePath("back/stale.bin"), "server, last month");
  Put(served.filePath("back/fresh.bin"), "server, yesterday");
  age(served.filePath("back/stale.bin"), now.addDays(-30));
  age(served.filePath("back/fresh.bin"), now.addDays(-1));
  Put(local.filePath("back/stale.bin"), "mine, last week");
  Put(local.filePath("back/fresh.bin"), "mine, last week");
  age(local.filePath("back/stale.bin"), now.addDays(-7));
  age(local.filePath("back/fresh.bin"), now.addDays(-7));
  QueueServer py(served.path(), {});
  ASSERT_GT(py.port(), 0) << py.error().toStdString();
  auto q = makeQueue(profileFor(py.port()), 2);
  QList<QDateTime> shown;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    shown << question.ExistingModified;
    return QueueExistingAnswer{ExistingChoice::OverwriteIfNewer, true};
  };
  q->AddFolderUpload(local.filePath("back"), QStringLiteral("/back"));
  ASSERT_TRUE(runToEnd(*q));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].isValid());
  EXPECT_EQ(readFile(served.filePath("back/stale.bin")), "mine, last week");
  EXPECT_EQ(readFile(served.filePath("back/fresh.bin")), "server, yesterday");
  EXPECT_EQ(log.filter("SKIP ").size(), 1) << log.join("\n").toStdString();
}

}  // namespace
}  // namespace vantrel::testing
