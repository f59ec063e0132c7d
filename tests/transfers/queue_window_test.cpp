// The site window with more than one transfer at once: its batches go to
// the transfer queue, which the window shows and whose sessions are its own.
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

#include "support/own_connections.h"
#include "transfer_fixture.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

class QueueWindow : public TransferFixture {
 protected:
  void simultaneous(int n) {
    ProgramSettings s = store->readSettings();
    s.SimultaneousTransfers = n;
    store->writeSettings(s);
  }
  static bool waitForQueue(TfrmBrowsSite* w) {
    Pump(20);
    return WaitUntil([&] { return !w->Transfers()->Queue().Running(); }, 60000);
  }
};

// Closing a window ends its session and its queue's: after three windows
// opened, used and closed, the program holds no connection to the server.
TEST_F(QueueWindow, SessionsEndWithTheirWindow) {
  for (int i = 0; i < 6; ++i) WriteText(served.filePath(QStringLiteral("tree/f%1.bin").arg(i)), PatternBytes(20000 + i, i));
  simultaneous(3);
  server = std::make_unique<PyFtpServer>(served.path());
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  const int number = addSite(QStringLiteral("Closing"), server->port());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TfrmBrowsSite* w = open(number);
    ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
    QTemporaryDir into;
    selectNames(w, {"tree"});
    ui.ui->folders.push_back(into.path());
    w->btnDownload->click();
    ASSERT_TRUE(waitForQueue(w));
    EXPECT_GE(OwnConnectionsTo(server->port()), 2);
    const QPointer<TfrmBrowsSite> window(w);
    w->close();
    ASSERT_TRUE(WaitUntil([&] { return !window; }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return OwnConnectionsTo(server->port()) == 0; }, 10000))
        << OwnConnectionsTo(server->port()) << " connections left";
  }
}

TEST_F(QueueWindow, FolderBothWaysOnTheQueuesOwnSessions) {
  for (int i = 0; i < 12; ++i)
    WriteText(served.filePath(QStringLiteral("tree/%1/f%2.bin").arg(i % 3).arg(i)), PatternBytes(4000 + i * 1000, i));
  QDir(served.path()).mkpath("back");
  simultaneous(3);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  const qsizetype from = logLines(w).size();
  selectNames(w, {"tree"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(TreeDigest(local.filePath("tree")), TreeDigest(served.filePath("tree")));
  // The window's own session stayed free for browsing: no transfer on it.
  for (const QString& c : commandsSince(w, from)) EXPECT_FALSE(c.startsWith("RETR")) << c.toStdString();
  EXPECT_TRUE(w->Transfers()->Pane()->isVisible());
  EXPECT_EQ(w->Transfers()->List()->topLevelItemCount(), int(w->Transfers()->Queue().Entries().size()));
  EXPECT_EQ(w->pnlStatus2->text(), "done");
  EXPECT_TRUE(w->pnlStatistics->isHidden());
  EXPECT_LE(w->Transfers()->Queue().MostSessions(), 3);

  // The next run under way is not told as the last one ended.
  QTemporaryDir again;
  selectNames(w, {"tree"});
  ui.ui->folders.push_back(again.path());
  w->btnDownload->click();
  EXPECT_TRUE(w->Transfers()->Queue().Running());
  EXPECT_EQ(w->pnlStatus2->text(), "");
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(w->pnlStatus2->text(), "done");

  // And back up, as a batch of the selected folder.
  ASSERT_TRUE(openFolder(w, "back"));
  w->BatchFiles = {local.filePath("tree")};
  w->BatchRemoteDir = w->SelectedFolder();
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(TreeDigest(served.filePath("back/tree")), TreeDigest(served.filePath("tree")));
  // The folder shown is listed again with what arrived.
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tree"); }));
}

TEST_F(QueueWindow, FailedEntriesAreNotDoneAreToldOnceAndRetryFetchesThem) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteText(served.filePath(name), name);
  simultaneous(2);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  // Gone from the server after the list showed them: RETR gets 550.
  QFile::remove(served.filePath("b.bin"));
  QFile::remove(served.filePath("c.bin"));
  selectNames(w, {"a.bin", "b.bin", "c.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(w->pnlStatus2->text(), "2 failed");
  EXPECT_EQ(FileBytes(local.filePath("a.bin")), "a.bin");
  EXPECT_FALSE(QFile::exists(local.filePath("b.bin")));
  EXPECT_EQ(linesStarting(w, "!! 550").size(), 2) << logLines(w).join("\n").toStdString();
  // One box for the run, naming each file and why, not one per failure.
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }));
  Pump(200);
  ASSERT_EQ(ui.ui->errors.size(), 1) << ui.ui->errors.join("|").toStdString();
  const QString told = ui.ui->errors[0];
  EXPECT_TRUE(told.startsWith("2 transfers failed:")) << told.toStdString();
  EXPECT_TRUE(told.contains("\r/b.bin: 550") && told.contains("\r/c.bin: 550")) << told.toStdString();
  EXPECT_FALSE(told.contains("a.bin")) << told.toStdString();

  // Retried with one of them back: the box of that run names only the one
  // that failed in it.
  WriteText(served.filePath("b.bin"), "b.bin");
  auto* retry = w->Transfers()->Pane()->findChild<QPushButton*>("btnQueueRetry");
  ASSERT_TRUE(retry);
  ASSERT_TRUE(retry->isEnabled());
  retry->click();
  ASSERT_TRUE(waitForQueue(w));
  ASSERT_TRUE(WaitUntil([&] { return ui.ui->errors.size() == 2; }));
  EXPECT_EQ(FileBytes(local.filePath("b.bin")), "b.bin");
  EXPECT_TRUE(ui.ui->errors[1].startsWith("1 transfer failed:\r/c.bin: 550")) << ui.ui->errors[1].toStdString();
  EXPECT_EQ(w->pnlStatus2->text(), "1 failed");

  WriteText(served.filePath("c.bin"), "c.bin");
  retry->click();
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(FileBytes(local.filePath("c.bin")), "c.bin");
  EXPECT_EQ(w->pnlStatus2->text(), "done");
  Pump(200);
  EXPECT_EQ(ui.ui->errors.size(), 2);
}

TEST_F(QueueWindow, AProfileOfOneTransferKeepsTheWindowsOwnBatch) {
  WriteText(served.filePath("a.bin"), "a");
  simultaneous(4);
  TfrmBrowsSite* w = startAndOpen({}, [](SiteProfile& p) { p.SimultaneousTransfers = 1; });
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Transfers()->Simultaneous(), 1);
  selectNames(w, {"a.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(linesStarting(w, "GET "), QStringList{"GET a.bin " + local.filePath("a.bin")});
  EXPECT_TRUE(w->Transfers()->Queue().Entries().isEmpty());
}

TEST_F(QueueWindow, ADragOutsFetchGoesAheadOfWhatWaits) {
  // Many files, not slow ones: pyftpdlib's throttle lets a file below its
  // per-second budget through at once and holds a larger one back long
  // enough to look like a dead server on a loaded machine. Thirty files on
  // two sessions still wait in numbers when the fetch comes.
  QStringList batch;
  for (int i = 0; i < 30; ++i) {
    batch << QStringLiteral("f%1.bin").arg(i);
    WriteText(served.filePath(batch.last()), PatternBytes(50000, i));
  }
  WriteText(served.filePath("x.bin"), PatternBytes(5000, 99));
  simultaneous(2);
  // Active mode, the profile's default: two sessions' PORT connections
  // interleave on one server, and a stalled file would be fetched twice.
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  TransferQueue& queue = w->Transfers()->Queue();
  // What still waited when the fetch came.
  QStringList waitingThen;
  QObject::connect(&queue, &TransferQueue::EntryAdded, w, [&](int id) {
    if (queue.Entry(id)->RemotePath != "/x.bin") return;
    for (const QueueEntry& e : queue.Entries())
      if (e.Now == QueueEntry::State::Waiting && e.Id != id) waitingThen << e.RemotePath;
  });
  selectNames(w, batch);
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return queue.Totals().Active > 0; }));
  const QString copy = w->TempDir + "/x.bin";
  ASSERT_TRUE(w->FetchForDragOut("/x.bin", copy, [&](qint64) { return false; }));
  EXPECT_EQ(FileBytes(copy), PatternBytes(5000, 99));
  EXPECT_FALSE(QFile::exists(copy + ".part"));
  ASSERT_TRUE(waitForQueue(w));
  // Nothing that waited when the fetch came started before it.
  ASSERT_FALSE(waitingThen.isEmpty()) << "the batch was over before the fetch came";
  const QStringList gets = linesStarting(w, "GET ");
  const qsizetype at = gets.indexOf("GET /x.bin " + copy);
  ASSERT_GE(at, 0) << gets.join("\n").toStdString();
  for (qsizetype i = 0; i < at; ++i)
    EXPECT_FALSE(waitingThen.contains(gets[i].section(u' ', 1, 1))) << gets.join("\n").toStdString();
  EXPECT_EQ(gets.size(), batch.size() + 1) << w->frmInfo->Lines().join("\n").toStdString();
  // The fetch leaves no entry behind in the user's queue.
  for (const QueueEntry& e : queue.Entries()) EXPECT_NE(e.RemotePath, "/x.bin");
}

// What the pane shows: sizes by the file list's rule, the list brought to
// each file as it starts, and "stalled" when nothing moves.
TEST_F(QueueWindow, ThePaneFollowsTheRunningFilesAndTellsAStall) {
  QStringList batch;
  for (int i = 0; i < 40; ++i) {
    batch << QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
    WriteText(served.filePath(batch.last()), PatternBytes(2000, i));
  }
  WriteText(served.filePath("slow.bin"), PatternBytes(400000, 7));
  simultaneous(2);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  TransferQueue& queue = w->Transfers()->Queue();
  QTreeWidget* list = w->Transfers()->List();
  list->setMaximumHeight(120);  // room for a few of the forty rows

  // One rule for sizes: the queue's line says what the file list says.
  const qint64 size = 209715200;
  const int big = queue.AddDownload("/not-there.bin", local.filePath("not-there.bin"), size);
  QTreeWidgetItem* bigItem = nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == big) bigItem = list->topLevelItem(i);
  ASSERT_TRUE(bigItem);
  EXPECT_TRUE(bigItem->text(2).endsWith(" of 209.7 MB")) << bigItem->text(2).toStdString();
  ASSERT_TRUE(queue.Remove(big));

  // The last files start far below the first: the list goes with them.
  selectNames(w, batch);
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForQueue(w));
  ASSERT_GT(list->topLevelItemCount(), 30);
  QTreeWidgetItem* last = list->topLevelItem(list->topLevelItemCount() - 1);
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(last)))
      << "the list stayed where the run began";

  // A file that does not move: the figures say so, with no progress to
  // refresh them.
  QElapsedTimer real;
  real.start();
  qint64 skipped = 0;
  queue.Clock = [&] { return real.elapsed() + skipped; };
  bool seen = false;
  QString rateShown, totalsShown;
  QObject::connect(&queue, &TransferQueue::EntryChanged, w, [&](int id) {
    const QueueEntry* e = queue.Entry(id);
    if (seen || !e || e->Now != QueueEntry::State::Active) return;
    seen = true;
    skipped += TransferQueue::kStalledAfterMs;
    emit queue.Progress();
    rateShown = w->lblRate->text();
    totalsShown = w->Transfers()->Pane()->findChild<QLabel*>("lblQueueTotals")->text();
  });
  QTemporaryDir again;
  selectNames(w, {"slow.bin"});
  ui.ui->folders.push_back(again.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return seen; }));
  EXPECT_EQ(rateShown, "stalled");
  EXPECT_TRUE(totalsShown.endsWith(", stalled")) << totalsShown.toStdString();
  ASSERT_TRUE(waitForQueue(w));
  queue.Clock = [&] { return real.elapsed(); };
}

// The journeys whose end the window's own transfers report, run through the
// window at one transfer at a time (its own session) and at more (the
// queue): the status bar and the log say the same, and nothing stopped or
// cancelled is ever called done.
class SameEndAtAnyN : public QueueWindow, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    QueueExistingQuestionHook() = nullptr;
    QueueWindow::TearDown();
  }

  // The replace question's answer, whichever path asks it.
  void answerExisting(ExistingFileAction action) {
    ui.existing->answers = {{action, false}};
    const ExistingChoice choice = action == ExistingFileAction::Overwrite ? ExistingChoice::Overwrite
                                  : action == ExistingFileAction::Skip    ? ExistingChoice::Skip
                                                                          : ExistingChoice::Cancel;
    QueueExistingQuestionHook() = [this, choice](QWidget*, const QueueExistingQuestion& q) {
      queueAsked << q.File.Name;
      return QueueExistingAnswer{choice, false};
    };
  }

  // Presses the stop button once the transfer has moved `bytes`, as a user
  // watching the figures would: the window's session or the queue's.
  void stopPast(TfrmBrowsSite* w, qint64 bytes) {
    TFtpProgress shown = w->FTP->OnProgress;
    w->FTP->OnProgress = [this, w, bytes, shown](TCustomFtpClient* s, qint64 count, bool& abort) {
      if (count > bytes && !pressed) {
        pressed = true;
        w->SpeedButton1->click();
      }
      shown(s, count, abort);
    };
    TransferQueue* q = &w->Transfers()->Queue();
    QObject::connect(q, &TransferQueue::Progress, w, [this, w, q, bytes] {
      if (q->Totals().BytesDone > bytes && !pressed) {
        pressed = true;
        w->SpeedButton1->click();
      }
    });
  }

  // Runs until the batch has ended, on whichever path it ran.
  static bool waitForEnd(TfrmBrowsSite* w, QSignalSpy& ended) {
    return WaitUntil([&] { return ended.count() > 0 && !w->Transfers()->Queue().Running() && w->CheckNotBusy(false); },
                     60000);
  }

  void expectPath(TfrmBrowsSite* w) {
    EXPECT_EQ(w->Transfers()->Wanted(), GetParam() > 1);
    if (GetParam() > 1) {
      // The queue ran it: nothing it stopped or cancelled counts as failed.
      EXPECT_FALSE(w->Transfers()->Queue().Entries().isEmpty());
      EXPECT_EQ(w->Transfers()->Queue().Totals().Failed, 0);
    } else {
      EXPECT_TRUE(w->Transfers()->Queue().Entries().isEmpty());
    }
  }

  QStringList queueAsked;
  bool pressed = false;
};

TEST_P(SameEndAtAnyN, CancelAtTheReplaceQuestionSendsNothingAndSaysCancelled) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    WriteText(served.filePath(name), "server");
    WriteText(local.filePath(name), "mine");
  }
  simultaneous(GetParam());
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  answerExisting(ExistingFileAction::Cancel);
  selectNames(w, {"a.bin", "b.bin", "c.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForEnd(w, ended));
  Pump(200);  // nothing more comes after the end

  expectPath(w);
  EXPECT_EQ(ui.existing->askedNames().size() + queueAsked.size(), 1);
  EXPECT_EQ(w->pnlStatus2->text(), "cancelled");
  EXPECT_EQ(linesStarting(w, "!! Cancelled before " + local.path() + "/").size(), 1) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(linesStarting(w, "GET ").isEmpty());
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    EXPECT_EQ(FileBytes(local.filePath(name)), "mine") << name;
    EXPECT_FALSE(QFile::exists(local.filePath(name) + ".part")) << name;
  }
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_P(SameEndAtAnyN, StoppedUploadIsIncompleteOnTheServerAndSaysStopped) {
  WriteText(served.filePath("big.bin"), PatternBytes(3000000, 7));
  WriteText(local.filePath("big.bin"), PatternBytes(3000000, 8));
  simultaneous(GetParam());
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  stopPast(w, 200000);
  answerExisting(ExistingFileAction::Overwrite);  // the server's copy is replaced
  ui.ui->files.push_back({local.filePath("big.bin")});
  w->btnUpload->click();
  ASSERT_TRUE(waitForEnd(w, ended));

  EXPECT_TRUE(pressed);
  expectPath(w);
  EXPECT_EQ(w->pnlStatus2->text(), "stopped");
  EXPECT_EQ(linesStarting(w, "!! Stopped: "), QStringList{"!! Stopped: /big.bin is incomplete on the server !!"})
      << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  // Reset, not closed: what was still in the socket did not reach the server.
  EXPECT_LT(QFileInfo(served.filePath("big.bin")).size(), 3000000);
}

TEST_P(SameEndAtAnyN, StoppedDownloadKeepsItsPartAndSaysStopped) {
  WriteText(served.filePath("slow.bin"), PatternBytes(3000000, 5));
  WriteText(local.filePath("slow.bin"), "the copy from last week");
  simultaneous(GetParam());
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  stopPast(w, 200000);
  answerExisting(ExistingFileAction::Overwrite);
  selectNames(w, {"slow.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForEnd(w, ended));

  EXPECT_TRUE(pressed);
  expectPath(w);
  EXPECT_EQ(w->pnlStatus2->text(), "stopped");
  const QString part = local.filePath("slow.bin.part");
  EXPECT_EQ(linesStarting(w, "!! Stopped: "),
            QStringList{"!! Stopped: " + local.filePath("slow.bin") + " is incomplete; the part received is kept in " +
                        part + " !!"})
      << logLines(w).join('\n').toStdString();
  EXPECT_GT(QFileInfo(part).size(), 0);
  EXPECT_LT(QFileInfo(part).size(), 3000000);
  EXPECT_EQ(FileBytes(local.filePath("slow.bin")), "the copy from last week");
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transfers, SameEndAtAnyN, ::testing::Values(1, 2),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

}  // namespace
}  // namespace vantrel::testing
