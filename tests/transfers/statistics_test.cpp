// The statistics panel and the stop button while a real transfer runs.
#include <QSignalSpy>
#include <QToolButton>

#include "transfer_fixture.h"

namespace vantrel::testing {
namespace {

class Statistics : public TransferFixture {
 protected:
  void TearDown() override {
    TfrmBrowsSite::TransferClock() = savedClock;
    TransferFixture::TearDown();
  }
  std::function<qint64()> savedClock = TfrmBrowsSite::TransferClock();

  // Presses the stop button once the running transfer has moved `bytes`,
  // as a user watching the figures would.
  static void pressStopPast(TfrmBrowsSite* w, qint64 bytes, bool& pressed) {
    TFtpProgress shown = w->FTP->OnProgress;
    w->FTP->OnProgress = [w, bytes, &pressed, shown](TCustomFtpClient* s, qint64 count, bool& abort) {
      if (count > bytes && !pressed) {
        pressed = true;
        w->SpeedButton1->click();
      }
      shown(s, count, abort);
    };
  }
};

TEST_F(Statistics, PanelShowsFiguresOncePerSecondOfAnInjectedClock) {
  WriteText(served.filePath("big.bin"), PatternBytes(2000000, 4));
  TfrmBrowsSite* w = startAndOpen({"--rate", "1000000"});
  ASSERT_TRUE(w);
  // The copying path reports smaller blocks, so there are more events to see.
  w->FTP->ZeroCopy = false;
  // Every reading of the clock is half a second later.
  qint64 now = 0;
  TfrmBrowsSite::TransferClock() = [&] { return now += 500; };
  struct Seen {
    QString transferred, rate, elapsed, status;
    bool panel;
  };
  QList<Seen> seen;
  TFtpProgress shown = w->FTP->OnProgress;
  w->FTP->OnProgress = [&](TCustomFtpClient* s, qint64 count, bool& abort) {
    shown(s, count, abort);
    if (seen.isEmpty() || seen.last().elapsed != w->lblElapsed->text())
      seen << Seen{w->lblTransferred->text(), w->lblRate->text(), w->lblElapsed->text(), w->pnlStatus2->text(),
                   w->pnlStatistics->isVisible()};
  };
  selectNames(w, {"big.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));

  ASSERT_GE(seen.size(), 3);
  EXPECT_TRUE(seen[0].elapsed.isEmpty());  // nothing in the first second
  for (int i = 1; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].panel);
    EXPECT_EQ(seen[i].status, "big.bin");
    EXPECT_TRUE(seen[i].transferred.endsWith(" of 2000000 bytes")) << seen[i].transferred.toStdString();
    EXPECT_TRUE(seen[i].rate.endsWith("/sec")) << seen[i].rate.toStdString();
    EXPECT_TRUE(seen[i].elapsed.endsWith(" sec"));
  }
  // Each whole second at most once.
  QStringList seconds;
  for (const Seen& s : seen) seconds << s.elapsed;
  EXPECT_EQ(seconds.removeDuplicates(), 0);
  EXPECT_EQ(w->pnlStatus2->text(), "done");
  EXPECT_FALSE(w->pnlStatistics->isVisible());
  EXPECT_EQ(FileBytes(local.filePath("big.bin")), PatternBytes(2000000, 4));
}

// A stop is the user's own doing: the log and the status bar say what it
// left behind, no error box. The file being fetched stays in its part file,
// and a local file of its name is not touched.
TEST_F(Statistics, StopButtonStopsTheRunningBatchAndDoesNothingWhenIdle) {
  WriteText(served.filePath("slow1.bin"), PatternBytes(3000000, 5));
  WriteText(served.filePath("slow2.bin"), PatternBytes(3000000, 6));
  WriteText(local.filePath("slow2.bin"), "the copy from last week");
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  const qsizetype before = logLines(w).size();
  w->SpeedButton1->click();
  EXPECT_EQ(logLines(w).size(), before);
  EXPECT_TRUE(ui.ui->beeps.isEmpty());

  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  bool pressed = false;
  pressStopPast(w, 200000, pressed);
  selectNames(w, {"slow1.bin", "slow2.bin"});
  ui.ui->folders.push_back(local.path());
  ui.existing->answers = {{ExistingFileAction::Overwrite, false}};  // slow2.bin, there already
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(logLines(w).contains("!! FTP session is BUSY !!"));
  EXPECT_FALSE(ui.ui->beeps.isEmpty());
  EXPECT_TRUE(logLines(w).contains("! Abort requested"));
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  EXPECT_EQ(w->pnlStatus2->text(), "stopped");
  const QString part = local.filePath("slow2.bin.part");
  EXPECT_EQ(linesStarting(w, "!! Stopped: "),
            QStringList{"!! Stopped: " + local.filePath("slow2.bin") + " is incomplete; the part received is kept in " +
                        part + " !!"});
  EXPECT_GT(QFileInfo(part).size(), 0);
  EXPECT_LT(QFileInfo(part).size(), 3000000);
  EXPECT_EQ(FileBytes(local.filePath("slow2.bin")), "the copy from last week");
  // The batch went no further than the file it was in.
  EXPECT_FALSE(QFile::exists(local.filePath("slow1.bin")));
  EXPECT_FALSE(QFile::exists(local.filePath("slow1.bin.part")));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(w->CheckNotBusy(false));
  // The stop was for that transfer only: the next listing is whole.
  w->btnRefreshClick();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(names(w), (QStringList{"slow1.bin", "slow2.bin"}));
}

// In a folder download the stop leaves the file it was in as a part file,
// and the log says which file and which folder are incomplete.
TEST_F(Statistics, StopInAFolderDownloadKeepsThePartAndSaysSo) {
  WriteText(served.filePath("top/a.bin"), PatternBytes(1000, 1));
  WriteText(served.filePath("top/slow.bin"), PatternBytes(3000000, 2));
  WriteText(served.filePath("top/z.bin"), PatternBytes(1000, 3));
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  bool pressed = false;
  pressStopPast(w, 200000, pressed);
  selectNames(w, {"top"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return pressed && w->ListingState == 1 && w->CheckNotBusy(false); }, 20000));
  const QString slow = local.filePath("top/slow.bin");
  EXPECT_EQ(linesStarting(w, "!! Stopped: "),
            (QStringList{"!! Stopped: " + slow + " is incomplete; the part received is kept in " + slow + ".part !!",
                         "!! Stopped: /top is incomplete !!"}));
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  EXPECT_EQ(FileBytes(local.filePath("top/a.bin")), PatternBytes(1000, 1));
  EXPECT_FALSE(QFile::exists(slow));
  EXPECT_GT(QFileInfo(slow + ".part").size(), 0);
  EXPECT_FALSE(QFile::exists(local.filePath("top/z.bin")));
}

// A stopped upload is never reported as stored, however the server answers
// the cut (pyftpdlib: "226 Transfer complete"); the log names the file the
// server now holds only part of.
TEST_F(Statistics, StoppedUploadSaysTheServersCopyIsIncomplete) {
  WriteText(served.filePath("big.bin"), PatternBytes(3000000, 7));
  WriteText(local.filePath("big.bin"), PatternBytes(3000000, 8));
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  bool pressed = false;
  pressStopPast(w, 200000, pressed);
  const qsizetype from = logLines(w).size();
  ui.ui->files.push_back({local.filePath("big.bin")});
  ui.existing->answers = {{ExistingFileAction::Overwrite, false}};  // the server's copy is replaced
  w->btnUpload->click();
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false); }));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  const QStringList since = logLines(w).mid(from);
  EXPECT_TRUE(since.contains("Done (request=PutAsync  error code=426)")) << since.join('\n').toStdString();
  EXPECT_TRUE(since.contains("!! Stopped: /big.bin is incomplete on the server !!")) << since.join('\n').toStdString();
  EXPECT_NE(w->pnlStatus2->text(), "done");
  EXPECT_LT(QFileInfo(served.filePath("big.bin")).size(), 3000000);
}

}  // namespace
}  // namespace vantrel::testing
