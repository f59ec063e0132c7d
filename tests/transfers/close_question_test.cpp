// Closing a site window, or the bar, while transfers run or wait asks
// first, Cancel by default; Yes stops them and the part stays for a resume.
#include <QPointer>

#include "site/open_sites.h"
#include "transfer_fixture.h"
#include "transfers/close_question.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

class CloseQuestion : public TransferFixture {
 protected:
  // A download the throttled server keeps going for minutes, on the queue.
  TfrmBrowsSite* startSlowDownload() {
    WriteText(served.filePath("big.bin"), PatternBytes(4 * 1000 * 1000, 7));
    ProgramSettings s = store->readSettings();
    s.SimultaneousTransfers = 2;
    store->writeSettings(s);
    TfrmBrowsSite* w = startAndOpen({QStringLiteral("--rate"), QStringLiteral("20000")});
    if (!w) return nullptr;
    selectNames(w, {"big.bin"});
    ui.ui->folders.push_back(local.path());
    w->btnDownload->click();
    if (!WaitUntil([&] { return w->Transfers()->Queue().Totals().Active == 1; })) return nullptr;
    return w;
  }
};

TEST_F(CloseQuestion, ClosingTheWindowAsksAndCancelKeepsTheDownloadGoing) {
  QPointer<TfrmBrowsSite> w = startSlowDownload();
  ASSERT_TRUE(w);
  const QString question = "1 transfers are running or waiting. Stop them and close the window?";
  w->close();  // no answer: Cancel, the default
  Pump(50);
  ASSERT_EQ(ui.ui->askedCancelFirst, QStringList{question});
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->Transfers()->Queue().Totals().Active, 1);

  ui.ui->answers.push_back(true);
  w->close();
  ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
  EXPECT_EQ(ui.ui->askedCancelFirst.size(), 2);
  // Stopped, not lost: what arrived stays for a resume.
  EXPECT_TRUE(QFile::exists(local.filePath("big.bin.part")) || QFile::exists(local.filePath("big.bin")));
}

// The bar counts the transfers of every window for its own question (the
// same text); once it was answered Yes, its closing of the windows asks
// nothing more.
TEST_F(CloseQuestion, TheBarsCountCoversEveryWindowAndItsYesClosesThemUnasked) {
  QPointer<TfrmBrowsSite> w = startSlowDownload();
  ASSERT_TRUE(w);
  EXPECT_EQ(TransferCloseQuestion::UnderWayEverywhere(), 1);
  TransferCloseQuestion::AgreeEverywhere();
  CloseAllConnections();
  ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
  EXPECT_TRUE(ui.ui->askedCancelFirst.isEmpty());
}

TEST_F(CloseQuestion, AnIdleWindowClosesUnasked) {
  WriteText(served.filePath("a.bin"), "a");
  QPointer<TfrmBrowsSite> w = startAndOpen();
  ASSERT_TRUE(w);
  w->close();
  ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
  EXPECT_TRUE(ui.ui->askedCancelFirst.isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
