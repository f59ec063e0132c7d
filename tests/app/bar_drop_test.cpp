// Files dropped on a desktop site button of the bar, uploaded to a real
// pyftpdlib through the drop location dialog and the site window.
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "bar_fixture.h"
#include "dragout/dragout_fs.h"
#include "site/open_sites.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "support/ftp_servers.h"
#include "transfers/drop_location.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class BarDrop : public BarTest {
 protected:
  void SetUp() override {
    BarTest::SetUp();
    ASSERT_TRUE(served.isValid() && local.isValid());
    QDir(served.path()).mkpath("start");
    QDir(served.path()).mkpath("target/deeper");
    server = std::make_unique<PyFtpServer>(served.path());
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    writeFile(local.filePath("one.bin"), "1");
    writeFile(local.filePath("folder/two.bin"), "2");
  }
  void TearDown() override {
    // The windows borrow the bar's store: they close before it goes.
    CloseAllConnections();
    QTest::qWait(50);
    bar.reset();
    BarTest::TearDown();
  }

  TfrmVantrelMain& newBar() {
    CloseAllConnections();
    bar.reset();
    bar = std::make_unique<TfrmVantrelMain>();
    settle();
    return *bar;
  }

  // One transfer at a time unless asked: the window's own upload, as written.
  void seedSite(const QByteArray& extra, int simultaneous = 1) {
    seed(afterFirstRun("[Main]\nNumSites=1\nSite1=P1\n[P1]\nDesktop=1\nHost=127.0.0.1\nUser=tester\nPassword=secret\n"
                       "Port=" + QByteArray::number(server->port()) + "\nRemoteDir=/start\n" + extra +
                       "[Transfer]\nSimultaneous=" + QByteArray::number(simultaneous) + "\n"));
  }

  // The drag of the file manager: enter, move, drop; whether it was taken.
  static bool dropOn(QToolButton* button, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at = button->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &drop);
    return drop.isAccepted();
  }

  // Answers the drop location dialog: records what it offered, then types
  // `answer` and presses Enter (Escape when answer is null).
  void answerDialog(const char* answer) {
    whenModal<TfrmDropLocation>([this, answer](TfrmDropLocation& d) {
      offeredCaption = d.windowTitle();
      offered = d.cbxLocations->currentText();
      QWidget* edit = d.cbxLocations->lineEdit();
      if (!answer) {
        QTest::keyClick(edit, Qt::Key_Escape);
        return;
      }
      d.cbxLocations->setEditText(QString::fromUtf8(answer));
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }

  QTemporaryDir served, local;
  std::unique_ptr<PyFtpServer> server;
  QString offered, offeredCaption;
  std::unique_ptr<TfrmVantrelMain> bar;
};

TEST_F(BarDrop, OnAClosedSiteConnectsHiddenAndUploadsIntoTheChosenFolder) {
  seedSite("AutoLocate=0\n");
  TfrmVantrelMain& bar = newBar();
  QToolButton* button = bar.Buttons().value(0);
  ASSERT_TRUE(button);
  answerDialog("/target/deeper");
  ASSERT_TRUE(dropOn(button, {local.filePath("one.bin"), local.filePath("folder")}));
  EXPECT_EQ(offeredCaption, "P1");
  EXPECT_EQ(offered, "/start");
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(served.filePath("target/deeper/folder/two.bin")) && !w->BatchActive(); }));
  EXPECT_EQ(QFile(served.filePath("target/deeper/one.bin")).size(), 1);
  // The folder was not in the tree yet: its nodes were made and selected.
  EXPECT_EQ(w->SelectedFolder(), "/target/deeper");
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(QFile::exists(local.filePath("one.bin")));
}

TEST_F(BarDrop, AFolderOnAClosedSiteGoesThroughTheQueue) {
  for (int i = 0; i < 8; ++i) writeFile(local.filePath(QStringLiteral("folder/f%1.bin").arg(i)), QByteArray(5000, char('a' + i)));
  seedSite("AutoLocate=0\n", 3);
  TfrmVantrelMain& bar = newBar();
  answerDialog("/target");
  ASSERT_TRUE(dropOn(bar.Buttons().value(0), {local.filePath("folder")}));
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Transfers());
  TransferQueue& queue = w->Transfers()->Queue();
  ASSERT_TRUE(WaitFor([&] { return queue.Totals().FilesDone == 9 && !queue.Running(); }, 60000))
      << w->frmInfo->Lines().join("\n").toStdString() << "\nentries " << queue.Entries().size();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(QFile(served.filePath(QStringLiteral("target/folder/f%1.bin").arg(i))).size(), 5000) << i;
  EXPECT_EQ(queue.Totals().Failed, 0);
  EXPECT_GE(queue.MostSessions(), 1);
  EXPECT_FALSE(w->isVisible());
  // The button carried the progress mark while the queue ran, and is clear again.
  auto* mark = bar.Buttons().value(0)->findChild<QProgressBar*>("pbQueueMark");
  ASSERT_TRUE(mark);
  EXPECT_FALSE(mark->isVisible());
  EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join("|").toStdString();
}

TEST_F(BarDrop, DefaultLocationAndCancelling) {
  struct Case {
    const char* profileKeys;
    const char* offered;
  } cases[] = {
      {"AutoLocate=1\nLastVisit=/target\n", "/target"},
      {"AutoLocate=0\nLastVisit=/target\n", "/start"},
      {"LastVisit=/target\n", "/target"},  // AutoLocate is on unless it says otherwise
  };
  for (const Case& c : cases) {
    seedSite(c.profileKeys);
    TfrmVantrelMain& bar = newBar();
    answerDialog(nullptr);
    EXPECT_FALSE(dropOn(bar.Buttons().value(0), {local.filePath("one.bin")}));
    EXPECT_EQ(offered, c.offered) << c.profileKeys;
    // Cancelled: no window was opened and nothing was sent.
    EXPECT_EQ(OpenSiteWindows().find(1), nullptr);
  }
  EXPECT_FALSE(QFile::exists(served.filePath("start/one.bin")));
  EXPECT_FALSE(QFile::exists(served.filePath("target/one.bin")));
}

TEST_F(BarDrop, AnOpenSiteOffersItsFolderAndTheWindowsOwnCopiesAreRefused) {
  seedSite("AutoLocate=0\n");
  TfrmVantrelMain& bar = newBar();
  bar.Buttons().value(0)->click();
  ASSERT_TRUE(WaitFor([&] {
    TfrmBrowsSite* open = OpenSiteWindows().find(1);
    return open && open->ListingState == 1 && open->CheckNotBusy(false);
  }));
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  w->tvFolders->setCurrentItem(w->EnsureFolderPath("/target"));
  ASSERT_TRUE(WaitFor([&] { return w->SelectedFolder() == "/target" && w->CheckNotBusy(false); }));
  answerDialog(nullptr);
  EXPECT_FALSE(dropOn(bar.Buttons().value(0), {local.filePath("one.bin")}));
  EXPECT_EQ(offered, "/target");
  writeFile(bar.folders().Temp + "/own.bin", "mine");
  EXPECT_FALSE(dropOn(bar.Buttons().value(0), {bar.folders().Temp + "/own.bin"}));
  // Nor do entries dragged out of a site window.
  EXPECT_FALSE(dropOn(bar.Buttons().value(0), {DragOutFs::DefaultBaseFolder() + "/1-0/2/remote.bin"}));
}

TEST_F(BarDrop, AFailedUploadOnAClosedSiteIsReportedWithTheSiteAndTheFile) {
  // A read-only server: the hidden window's STOR is refused.
  server = std::make_unique<PyFtpServer>(served.path(), QStringList{"--read-only"});
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  seedSite("AutoLocate=0\n");
  TfrmVantrelMain& bar = newBar();
  answerDialog("/target");
  ASSERT_TRUE(dropOn(bar.Buttons().value(0), {local.filePath("one.bin")}));
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(WaitFor([&] { return !ui.errors.isEmpty() && !w->BatchActive(); }));
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("Upload to P1 failed: " + local.filePath("one.bin"))) << ui.errors[0].toStdString();
  EXPECT_TRUE(ui.errors[0].contains("FTP Error: 550")) << ui.errors[0].toStdString();
  EXPECT_FALSE(QFile::exists(served.filePath("target/one.bin")));
}

TEST_F(BarDrop, AFolderThatCannotBeMadeOnAClosedSiteIsReported) {
  server = std::make_unique<PyFtpServer>(served.path(), QStringList{"--read-only"});
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  seedSite("AutoLocate=0\n");
  TfrmVantrelMain& bar = newBar();
  answerDialog("/target");
  ASSERT_TRUE(dropOn(bar.Buttons().value(0), {local.filePath("folder")}));
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(WaitFor([&] { return !ui.errors.isEmpty() && !w->BatchActive(); }));
  QTest::qWait(200);
  ASSERT_EQ(ui.errors.size(), 1) << ui.errors.join("|").toStdString();
  EXPECT_TRUE(ui.errors[0].startsWith("Upload to P1 failed: " + local.filePath("folder"))) << ui.errors[0].toStdString();
  EXPECT_TRUE(ui.errors[0].contains("!! Unable to enter /target/folder")) << ui.errors[0].toStdString();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(BarDrop, AnOpenSiteWhoseSessionDroppedConnectsAgainForTheDrop) {
  seedSite("AutoLocate=0\nAutoReconnect=0\n");
  TfrmVantrelMain& bar = newBar();
  bar.Buttons().value(0)->click();
  ASSERT_TRUE(WaitFor([&] {
    TfrmBrowsSite* open = OpenSiteWindows().find(1);
    return open && open->ListingState == 1 && open->CheckNotBusy(false);
  }));
  TfrmBrowsSite* w = OpenSiteWindows().find(1);
  // The server restarts: the window's session is gone.
  const quint16 port = server->port();
  server.reset();
  ASSERT_TRUE(WaitFor([&] { return !w->FTP->Connected(); }));
  server = std::make_unique<PyFtpServer>(served.path(), QStringList{"--port", QString::number(port)});
  ASSERT_TRUE(server->running()) << server->error().toStdString();

  answerDialog("/target");
  ASSERT_TRUE(dropOn(bar.Buttons().value(0), {local.filePath("one.bin")}));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(served.filePath("target/one.bin")) && !w->BatchActive(); }));
  EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join("|").toStdString();
}

TEST_F(BarDrop, ADropOnASiteThatCannotBeReachedIsReported) {
  seedSite("AutoLocate=0\nAutoReconnect=0\n");
  server.reset();  // the site's port refuses
  TfrmVantrelMain& bar = newBar();
  answerDialog("/target");
  EXPECT_FALSE(dropOn(bar.Buttons().value(0), {local.filePath("one.bin"), local.filePath("folder")}));
  ASSERT_EQ(ui.errors.size(), 1) << ui.errors.join("|").toStdString();
  EXPECT_TRUE(ui.errors[0].startsWith("Upload to P1 failed: " + local.filePath("one.bin") + ", " +
                                      local.filePath("folder")))
      << ui.errors[0].toStdString();
  EXPECT_TRUE(ui.errors[0].contains("Connection refused")) << ui.errors[0].toStdString();
}

TEST(DropLocation, BlankIsRefusedEscapeCancelsEnterAccepts) {
  ScriptedUiScope scope;
  TfrmDropLocation d;
  d.show();
  QLineEdit* edit = d.cbxLocations->lineEdit();
  d.cbxLocations->setEditText("   ");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(scope.ui->errors, QStringList{"Location invalid !"});
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.Result.isEmpty());
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(d.Result.isEmpty());
  EXPECT_EQ(d.result(), QDialog::Rejected);

  d.show();
  d.cbxLocations->setEditText("/pub");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(d.Result, "/pub");
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.btnOK->toolTip(), "Back to Main Window");
  EXPECT_EQ(d.palette().color(QPalette::Window), QColor(255, 255, 206));
}

// A folder typed until the history completes it: one Enter takes the
// completed folder (the line edit kept the first one for the completion).
TEST(DropLocation, OneEnterTakesAnInlineCompletion) {
  ScriptedUiScope scope;
  TfrmDropLocation d;
  d.cbxLocations->addItems({"/pub/incoming", "/other"});
  d.cbxLocations->setEditText(QString());
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  QLineEdit* edit = d.cbxLocations->lineEdit();
  QTest::keyClicks(edit, "/pub/in");
  ASSERT_EQ(edit->text(), "/pub/incoming");
  ASSERT_EQ(edit->selectedText(), "coming");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.Result, "/pub/incoming");
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vantrel::testing
