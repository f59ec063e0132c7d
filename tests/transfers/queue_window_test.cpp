// The site window with more than one transfer at once: its batches go to
// the transfer queue, which the window shows and whose sessions are its own.
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>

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

TEST_F(QueueWindow, FailedEntriesAreNotDoneAndRetryFetchesThem) {
  WriteText(served.filePath("a.bin"), "a");
  WriteText(served.filePath("b.bin"), "b");
  simultaneous(2);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  // Gone from the server after the list showed it: RETR gets 550.
  QFile::remove(served.filePath("b.bin"));
  selectNames(w, {"a.bin", "b.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(w->pnlStatus2->text(), "1 failed");
  EXPECT_EQ(FileBytes(local.filePath("a.bin")), "a");
  EXPECT_FALSE(QFile::exists(local.filePath("b.bin")));
  EXPECT_TRUE(linesStarting(w, "!! 550").size() == 1) << logLines(w).join("\n").toStdString();

  WriteText(served.filePath("b.bin"), "b");
  auto* retry = w->Transfers()->Pane()->findChild<QPushButton*>("btnQueueRetry");
  ASSERT_TRUE(retry);
  ASSERT_TRUE(retry->isEnabled());
  retry->click();
  ASSERT_TRUE(waitForQueue(w));
  EXPECT_EQ(FileBytes(local.filePath("b.bin")), "b");
  EXPECT_EQ(w->pnlStatus2->text(), "done");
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

// Off until it waits for the order it checks: on a loaded machine the
// fetch sometimes starts after a third waiting entry, and the check fails.
TEST_F(QueueWindow, DISABLED_ADragOutsFetchGoesAheadOfWhatWaits) {
  for (int i = 0; i < 6; ++i) WriteText(served.filePath(QStringLiteral("f%1.bin").arg(i)), PatternBytes(60000, i));
  WriteText(served.filePath("x.bin"), PatternBytes(5000, 99));
  simultaneous(2);
  TfrmBrowsSite* w = startAndOpen({QStringLiteral("--rate"), QStringLiteral("300000")});
  ASSERT_TRUE(w);
  selectNames(w, {"f0.bin", "f1.bin", "f2.bin", "f3.bin", "f4.bin", "f5.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return w->Transfers()->Queue().Totals().Active > 0; }));
  QList<qint64> seen;
  const QString copy = w->TempDir + "/x.bin";
  ASSERT_TRUE(w->FetchForDragOut("/x.bin", copy, [&](qint64 bytes) {
    seen << bytes;
    return false;
  }));
  EXPECT_EQ(FileBytes(copy), PatternBytes(5000, 99));
  EXPECT_FALSE(QFile::exists(copy + ".part"));
  ASSERT_TRUE(waitForQueue(w));
  // At most the two that were running came before it.
  const QStringList gets = linesStarting(w, "GET ");
  const qsizetype at = gets.indexOf("GET /x.bin " + copy);
  EXPECT_GE(at, 0);
  EXPECT_LE(at, 2) << gets.join("\n").toStdString();
  EXPECT_EQ(gets.size(), 7);
  // The fetch leaves no entry behind in the user's queue.
  for (const QueueEntry& e : w->Transfers()->Queue().Entries()) EXPECT_NE(e.RemotePath, "/x.bin");
}

}  // namespace
}  // namespace vantrel::testing
