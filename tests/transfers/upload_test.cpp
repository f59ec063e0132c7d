// Uploads through the site window to a real pyftpdlib: batches, whole local
// folders, the Temp folder's own files and local files that cannot be opened.
#include <QProcess>
#include <QSignalSpy>

#include "transfer_fixture.h"

namespace vantrel::testing {
namespace {

// Sends local files to a running server and checks what arrives on disk, in the log and in the
// window's listing. A batch starts either from the upload button, with the dialog's answer queued
// beforehand, or by filling BatchFiles and BatchRemoteDir and then posting MsgStartUpload, in that
// order. The work runs in the event loop, so the tests pump events until the batch has ended. The
// folder is listed again after that, so tests that read the listing wait a second time.
class Uploads : public TransferFixture {};

TEST_F(Uploads, ChosenFilesGoLastFirstAndTheFolderIsListedAgain) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QStringList chosen;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    WriteText(local.filePath(name), QByteArray(name) + "\n");
    chosen << local.filePath(name);
  }
  // The window's own drag-out copies never go back up.
  WriteText(w->TempDir + "/own.txt", "mine");
  // Appended last, this file would be the first one sent if it were not dropped. The counters
  // below say "of 3", so it is dropped before the files are counted.
  chosen << w->TempDir + "/own.txt";
  QStringList counters;
  TFtpProgress shown = w->FTP->OnProgress;
  w->FTP->OnProgress = [&](TCustomFtpClient* s, qint64 count, bool& abort) {
    // The window's own handler runs first, so the label is read after it has dealt with the event.
    // One file can report many times, so only changes of the text are kept.
    shown(s, count, abort);
    if (counters.isEmpty() || counters.last() != w->lblNum->text()) counters << w->lblNum->text();
  };
  // The spy must exist before the click, or it could miss the signal.
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  ui.ui->files.push_back(chosen);
  w->btnUpload->click();
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return names(w).size() == 3; }));

  EXPECT_EQ(ui.ui->dialogTitles, QStringList{"Select file(s) to upload..."});
  QStringList puts;
  // The name starts at the third word of the line; taking everything from there keeps a name with
  // spaces whole.
  for (const QString& line : linesStarting(w, "PUT ")) puts << line.section(u' ', 2);
  EXPECT_EQ(puts, (QStringList{"c.txt", "b.txt", "a.txt"}));
  EXPECT_EQ(counters, (QStringList{"File 1 of 3", "File 2 of 3", "File 3 of 3"}));
  EXPECT_EQ(names(w), (QStringList{"a.txt", "b.txt", "c.txt"}));
  EXPECT_FALSE(QFile::exists(served.filePath("own.txt")));
  EXPECT_EQ(FileBytes(served.filePath("b.txt")), "b.txt\n");
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(w->DragBlocked);
}

TEST_F(Uploads, OnlyTheTempFolderOwnFilesIsAnEmptyBatch) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  WriteText(w->TempDir + "/own.txt", "mine");
  const qsizetype from = logLines(w).size();
  // Neither entry leaves anything to send: the first lies in TempDir, and the test creates no file
  // for the second.
  ui.ui->files.push_back({w->TempDir + "/own.txt", local.path() + "/../x"});
  w->btnUpload->click();
  // That no command is sent cannot be waited for, so the test allows a fixed time instead.
  Pump(100);
  EXPECT_TRUE(commandsSince(w, from).isEmpty());
  EXPECT_FALSE(w->BatchActive());
}

TEST_F(Uploads, FolderAndFilesIntoAnotherFolderWithLowerCaseNames) {
  QDir(served.path()).mkpath("target");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  ProgramSettings settings = store->readSettings();
  // The window is already open, so the stored setting reaches it only through the reload below.
  // File names are lowered at each level, while folder names keep their case: Tree/One.BIN arrives
  // as Tree/one.bin.
  settings.LowerCaseNames = true;
  store->writeSettings(settings);
  w->LoadInterfaceOptions();

  // Three levels, so that returning from the deepest one is tested.
  WriteText(local.filePath("Tree/One.BIN"), PatternBytes(50000, 1));
  WriteText(local.filePath("Tree/sub/two.bin"), PatternBytes(70000, 2));
  WriteText(local.filePath("Tree/sub/deeper/three.bin"), PatternBytes(10, 3));
  WriteText(local.filePath("Tree/sub/later/four.bin"), PatternBytes(20, 4));
  WriteText(local.filePath("Tree/zz/five.bin"), PatternBytes(30, 5));
  WriteText(local.filePath("Tree/.hidden/no.bin"), "n");
  WriteText(local.filePath("Tree/readonly/no.bin"), "n");
  // The file inside had to be written first, as the folder now refuses new entries. The expected
  // tree has no readonly folder: like the hidden one, it is left out.
  QFile::setPermissions(local.filePath("Tree/readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  WriteText(local.filePath("Report.DOC"), "report");
  WriteText(local.filePath("plain.bin"), "plain");

  // The batch is handed over directly because its target is not the folder selected in the window.
  w->BatchFiles = QStringList{local.filePath("Tree"), local.filePath("Report.DOC"), local.filePath("plain.bin")};
  w->BatchRemoteDir = QStringLiteral("/target");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w, 60000));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  // Write permission is restored so that the temporary folder can be removed with its contents.
  QFile::setPermissions(local.filePath("Tree/readonly"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);

  // Files of a folder keep their names' case; the batch's own files do not.
  EXPECT_EQ(TreeDigest(served.filePath("target")),
            (QMap<QString, QString>{
                {"report.doc", TreeDigest(local.path()).value("Report.DOC")},
                {"plain.bin", TreeDigest(local.path()).value("plain.bin")},
                {"Tree/one.bin", TreeDigest(local.path()).value("Tree/One.BIN")},
                {"Tree/sub/two.bin", TreeDigest(local.path()).value("Tree/sub/two.bin")},
                {"Tree/sub/deeper/three.bin", TreeDigest(local.path()).value("Tree/sub/deeper/three.bin")},
                {"Tree/sub/later/four.bin", TreeDigest(local.path()).value("Tree/sub/later/four.bin")},
                {"Tree/zz/five.bin", TreeDigest(local.path()).value("Tree/zz/five.bin")},
            }));
  // Lower case applies to the name on the server; the local file is not renamed.
  EXPECT_TRUE(QFile::exists(local.filePath("Report.DOC")));
  // The batch went to another folder: CWD there, and back to the selected one.
  EXPECT_TRUE(logLines(w).contains("CWD /target"));
  EXPECT_EQ(w->SelectedFolder(), "/");
  EXPECT_EQ(names(w), (QStringList{"target"}));
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_F(Uploads, FolderWhoseRemoteTwinCannotBeEnteredSendsNothingElsewhere) {
  QDir(served.path()).mkpath("locked");
  TfrmBrowsSite* w = startAndOpen({"--deny-enter", "locked"});
  ASSERT_TRUE(w);
  WriteText(local.filePath("locked/file.bin"), "f");
  WriteText(local.filePath("after.bin"), "a");
  // Batches run from the last entry to the first, so the locked folder is tried before after.bin.
  // The arrival of after.bin shows that the batch goes on after the refusal.
  w->BatchFiles = QStringList{local.filePath("after.bin"), local.filePath("locked")};
  w->BatchRemoteDir = QStringLiteral("/");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  // A file here would mean that the upload carried on in the root after the folder was refused.
  EXPECT_FALSE(QFile::exists(served.filePath("file.bin")));
  EXPECT_FALSE(QFile::exists(served.filePath("locked/file.bin")));
  EXPECT_TRUE(QFile::exists(served.filePath("after.bin")));
  EXPECT_EQ(linesStarting(w, "!! Unable to enter /locked").size(), 1);
}

TEST_F(Uploads, BatchForAFolderThatCannotBeEnteredSendsNothing) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  WriteText(local.filePath("a.bin"), "a");
  w->BatchFiles = QStringList{local.filePath("a.bin")};
  // Here the batch's own target is refused, not one folder within it, so no file may be sent,
  // least of all into the current folder.
  w->BatchRemoteDir = QStringLiteral("/missing");
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_FALSE(QFile::exists(served.filePath("a.bin")));
  EXPECT_EQ(linesStarting(w, "!! Unable to enter /missing").size(), 1);
  EXPECT_FALSE(w->DragBlocked);
}

TEST_F(Uploads, LocalFileThatCannotBeOpenedForWritingFailsTheBatch) {
  // A running program's file cannot be opened for writing, not even by root.
  const QString program = local.filePath("busy-program");
  // A private copy is run, because the file to upload must be the very one being executed.
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
  QProcess running;
  running.start(program, {QStringLiteral("30")});
  // The system refuses writing only once the program is running, so the upload must not start
  // earlier.
  ASSERT_TRUE(running.waitForStarted());
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  w->BatchFiles = QStringList{program};
  w->BatchRemoteDir = QStringLiteral("/");
  PostWindowMessage(w, MsgStartUpload);
  // The program has to outlive this wait: its 30 seconds are ample, and it is stopped only after
  // the upload has been tried.
  Pump(300);
  StopProcess(running);
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("Error during PUT: ")) << ui.ui->errors[0].toStdString();
  // The system's own reason, "Text file busy", has to reach the user.
  EXPECT_TRUE(ui.ui->errors[0].contains("busy")) << ui.ui->errors[0].toStdString();
  EXPECT_FALSE(w->DragBlocked);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(QFile::exists(served.filePath("busy-program")));
}


TEST_F(Uploads, BigFolderIsSentOnlyWhenConfirmedWithItsCountAndSize) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  // 101 files is one above the limit and 100 is exactly on it, so only the first folder raises a
  // question and one queued answer is enough.
  for (int i = 0; i < 101; ++i) WriteText(local.filePath(QStringLiteral("many/f%1").arg(i)), "x");
  for (int i = 0; i < 100; ++i) WriteText(local.filePath(QStringLiteral("few/f%1").arg(i)), "y");
  ui.ui->files.push_back({local.filePath("many"), local.filePath("few")});
  ui.ui->answers = {false};
  w->btnUpload->click();
  ASSERT_TRUE(waitForBatch(w, 60000));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(ui.ui->asked, QStringList{"The folder " + local.filePath("many") +
                                      " holds 101 files, 101 bytes in all.\r\rUpload the whole folder?"});
  // The refusal drops this folder alone; the other one in the same batch is still sent whole.
  EXPECT_FALSE(QFile::exists(served.filePath("many")));
  EXPECT_EQ(QDir(served.filePath("few")).entryList(QDir::Files).size(), 100);
}

}  // namespace
}  // namespace vantrel::testing
