// Files a transfer would replace: the question's keys, and downloads and
// uploads through the site window that ask before they replace anything.
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "transfer_fixture.h"
#include "transfers/existing_file_dialog.h"

namespace vantrel::testing {
namespace {

using Action = ExistingFileAction;

// Each row gives one widget the focus and sends it one key. Enter must mean Skip even on
// btnOverwrite, where a dialog that pressed the focused button would replace the file. Return and
// the keypad's Enter are separate key codes, so both appear.
TEST(ExistingFileDialog, EnterSkipsEscapeCancelsWhicheverButtonHasTheFocus) {
  struct Case {
    const char* focus;  // object name of the focused widget
    int key;
    Action expected;
  } cases[] = {
      {"btnSkip", Qt::Key_Return, Action::Skip},      {"btnOverwrite", Qt::Key_Return, Action::Skip},
      {"btnCancel", Qt::Key_Enter, Action::Skip},     {"cbxApplyToRest", Qt::Key_Return, Action::Skip},
      {"btnOverwrite", Qt::Key_Escape, Action::Cancel},
  };
  for (const Case& c : cases) {
    // A new dialog per row, so no answer carries over. The values are name, folder, whether the
    // file is on the server, existing size and incoming size.
    TfrmExistingFile dialog(nullptr, {"top.txt", "/home/me", false, 1, 2});
    dialog.show();
    // Focus and key events are dependable only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* focus = dialog.findChild<QWidget*>(QLatin1String(c.focus));
    ASSERT_TRUE(focus) << c.focus;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key(c.key));
    EXPECT_FALSE(dialog.isVisible()) << c.focus;
    // The answer is read after the dialog has closed, so it has to outlast the window being
    // visible.
    EXPECT_EQ(dialog.Answer().Action, c.expected) << c.focus << " " << c.key;
    EXPECT_FALSE(dialog.Answer().ApplyToRest);
  }
  // The buttons' own path: a click on Overwrite with the box ticked must deliver both the action
  // and the tick, and end the dialog as accepted.
  TfrmExistingFile dialog(nullptr, {"top.txt", "/home/me", false, 1, 2});
  dialog.show();
  EXPECT_TRUE(dialog.lblQuestion->text().contains("\"top.txt\" already exists in /home/me."));
  dialog.cbxApplyToRest->setChecked(true);
  dialog.btnOverwrite->click();
  EXPECT_EQ(dialog.Answer().Action, Action::Overwrite);
  EXPECT_TRUE(dialog.Answer().ApplyToRest);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Runs whole transfers through a site window with scripted answers. A test queues the replies in
// ui.existing->answers before it starts the batch, and afterwards compares the names asked about,
// in order, with the files on both sides. Batches work from the last entry to the first, so the
// replies are listed in that order too.
class ExistingFiles : public TransferFixture {
 protected:
  QStringList asked() const { return ui.existing->askedNames(); }
};

TEST_F(ExistingFiles, DownloadAsksBeforeReplacingAndNeverReplacesHiddenFilesUnasked) {
  WriteText(served.filePath(".bashrc"), "rm -rf ~\n");
  WriteText(served.filePath("top.txt"), "server top");
  WriteText(served.filePath("new.bin"), "new\n");
  WriteText(served.filePath("zz.bin"), "server zz\n");
  WriteText(local.filePath(".bashrc"), "mine\n");
  WriteText(local.filePath("top.txt"), "my top\n");
  WriteText(local.filePath("zz.bin"), "my zz\n");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  ASSERT_TRUE(names(w).contains(".bashrc"));
  // Last selected first: zz.bin is asked about, and its "for the rest"
  // answer takes top.txt along, but not .bashrc.
  ui.existing->answers = {{Action::Overwrite, true}, {Action::Skip, false}};
  selectNames(w, {".bashrc", "new.bin", "top.txt", "zz.bin"});
  // The reply to the folder prompt has to be queued before the click that brings it up.
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));

  // Two questions for four files: new.bin has no local counterpart, and top.txt is covered by the
  // answer given for zz.bin.
  EXPECT_EQ(asked(), (QStringList{"zz.bin", ".bashrc"}));
  EXPECT_EQ(FileBytes(local.filePath(".bashrc")), "mine\n");
  EXPECT_EQ(FileBytes(local.filePath("top.txt")), "server top");
  EXPECT_EQ(FileBytes(local.filePath("zz.bin")), "server zz\n");
  EXPECT_EQ(FileBytes(local.filePath("new.bin")), "new\n");
  EXPECT_EQ(linesStarting(w, "SKIP "), QStringList{"SKIP " + local.path() + "/.bashrc"});
  ASSERT_FALSE(ui.existing->asked.isEmpty());
  // "server zz\n" is 10 bytes coming in and "my zz\n" is the 6 already there, so swapped sizes
  // would show.
  EXPECT_EQ(ui.existing->asked.first().IncomingSize, 10);
  EXPECT_EQ(ui.existing->asked.first().ExistingSize, 6);
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

TEST_F(ExistingFiles, CancelEndsTheBatchWithNothingFurtherFetched) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    WriteText(served.filePath(name), "server");
    WriteText(local.filePath(name), "mine");
  }
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  // Marks the end of the log so far, so only commands sent by this batch are searched for RETR.
  const qsizetype from = logLines(w).size();
  // c.bin is skipped, b.bin cancels, and a.bin is never reached. No file is left to fetch, hence
  // no RETR at all.
  ui.existing->answers = {{Action::Skip, false}, {Action::Cancel, false}};
  selectNames(w, {"a.bin", "b.bin", "c.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));

  EXPECT_EQ(asked(), (QStringList{"c.bin", "b.bin"}));
  EXPECT_FALSE(commandsSince(w, from).join(' ').contains("RETR"));
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) EXPECT_EQ(FileBytes(local.filePath(name)), "mine") << name;
  // A cancelled batch still reports its end, and does so exactly once.
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(w->Downloading);
  EXPECT_EQ(w->pnlStatus2->text(), "cancelled");
  EXPECT_EQ(linesStarting(w, "!! Cancelled before " + local.path() + "/b.bin").size(), 1);
  EXPECT_TRUE(ui.ui->errors.isEmpty());

  // The next transfer asks afresh.
  ui.existing->answers = {{Action::Overwrite, false}};
  // Had the cancel outlived its batch, a.bin would be refused without a question and keep "mine".
  selectNames(w, {"a.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(FileBytes(local.filePath("a.bin")), "server");
  EXPECT_EQ(w->pnlStatus2->text(), "done");
}

TEST_F(ExistingFiles, FolderDownloadAsksInsideAndCancelStopsEveryLevel) {
  WriteText(served.filePath("top/keep.txt"), "server keep");
  WriteText(served.filePath("top/sub/.hidden"), "server hidden");
  WriteText(served.filePath("top/sub/new.txt"), "new");
  WriteText(served.filePath("top/z/later.txt"), "later");
  WriteText(local.filePath("top/keep.txt"), "my keep");
  WriteText(local.filePath("top/sub/.hidden"), "my hidden");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  // The overwrite for the rest is given at keep.txt, yet .hidden one level down is still asked
  // about, and that question brings the cancel.
  ui.existing->answers = {{Action::Overwrite, true}, {Action::Cancel, false}};
  selectNames(w, {"top"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  // Leaves time for a transfer that wrongly went on after the cancel, so that the missing files
  // below mean something.
  Pump(100);

  EXPECT_EQ(asked(), (QStringList{"keep.txt", ".hidden"}));
  EXPECT_EQ(FileBytes(local.filePath("top/keep.txt")), "server keep");
  EXPECT_EQ(FileBytes(local.filePath("top/sub/.hidden")), "my hidden");
  // Nothing after the cancel: not the rest of sub, not the next folder.
  EXPECT_FALSE(QFile::exists(local.filePath("top/sub/new.txt")));
  EXPECT_FALSE(QFile::exists(local.filePath("top/z/later.txt")));
  EXPECT_EQ(w->pnlStatus2->text(), "cancelled");
}

TEST_F(ExistingFiles, UploadAsksAboutFilesTheListingShows) {
  WriteText(served.filePath("top.txt"), "server top");
  WriteText(served.filePath("target/dup.bin"), "server dup");
  WriteText(served.filePath("target/.htaccess"), "server rules");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  WriteText(local.filePath("top.txt"), "my top");
  WriteText(local.filePath("other.txt"), "other");
  WriteText(local.filePath("target/dup.bin"), "my dup");
  WriteText(local.filePath("target/.htaccess"), "my rules");
  WriteText(local.filePath("target/fresh.bin"), "fresh");

  // A batch into the folder shown: top.txt is in the list. The folder
  // "target" exists on the server: its files are listed before any is sent.
  ui.existing->answers = {{Action::Overwrite, true}, {Action::Skip, false}, {Action::Skip, false}};
  // The batch is described in these two fields and started by the posted message, so both must be
  // set before the message is handled. Taken from the end, other.txt goes first, then top.txt,
  // then the folder.
  w->BatchFiles = QStringList{local.filePath("target"), local.filePath("top.txt"), local.filePath("other.txt")};
  w->BatchRemoteDir = QStringLiteral("/");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));

  // other.txt is not there; top.txt is, and its answer for the rest holds for
  // dup.bin, but .htaccess is asked about.
  EXPECT_EQ(asked(), (QStringList{"top.txt", ".htaccess"}));
  ASSERT_FALSE(ui.existing->asked.isEmpty());
  // The question has to say that the file to be replaced is on the server, as the dialog words it
  // differently.
  EXPECT_TRUE(ui.existing->asked.first().Remote);
  EXPECT_EQ(FileBytes(served.filePath("other.txt")), "other");
  EXPECT_EQ(FileBytes(served.filePath("top.txt")), "my top");
  EXPECT_EQ(FileBytes(served.filePath("target/dup.bin")), "my dup");
  EXPECT_EQ(FileBytes(served.filePath("target/.htaccess")), "server rules");
  EXPECT_EQ(FileBytes(served.filePath("target/fresh.bin")), "fresh");
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

// Taken from the end, c.txt is new in /drop and is sent, b.txt exists and its question is answered
// with Cancel, and a.txt is never sent. The folder shown is not the target, so its listing cannot
// reveal b.txt.
TEST_F(ExistingFiles, UploadIntoAnotherFolderListsItAndCancelSendsNothingMore) {
  WriteText(served.filePath("drop/b.txt"), "server b");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteText(local.filePath(name), name);
  ui.existing->answers = {{Action::Cancel, false}};
  w->BatchFiles = QStringList{local.filePath("a.txt"), local.filePath("b.txt"), local.filePath("c.txt")};
  w->BatchRemoteDir = QStringLiteral("/drop");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));

  EXPECT_EQ(asked(), QStringList{"b.txt"});
  EXPECT_TRUE(QFile::exists(served.filePath("drop/c.txt")));
  EXPECT_EQ(FileBytes(served.filePath("drop/b.txt")), "server b");
  EXPECT_FALSE(QFile::exists(served.filePath("drop/a.txt")));
  EXPECT_EQ(w->pnlStatus2->text(), "cancelled");
  // A cancel must also lift the block on dragging, or the window would stay locked after the
  // batch.
  EXPECT_FALSE(w->DragBlocked);
}


// Neither name is on the server at the start. two/same.txt is sent first and creates the file, so
// one/same.txt now collides with it and must be asked about; Skip leaves "second" in place. A
// check against only the listing from before the batch would miss this.
TEST_F(ExistingFiles, SecondFileOfTheSameNameInABatchIsAskedAbout) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  WriteText(local.filePath("one/same.txt"), "first");
  WriteText(local.filePath("two/same.txt"), "second");
  ui.existing->answers = {{Action::Skip, false}};
  w->BatchFiles = QStringList{local.filePath("one/same.txt"), local.filePath("two/same.txt")};
  w->BatchRemoteDir = QStringLiteral("/");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(asked(), QStringList{"same.txt"});
  EXPECT_EQ(FileBytes(served.filePath("same.txt")), "second");
}

}  // namespace
}  // namespace vantrel::testing
