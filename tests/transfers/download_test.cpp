// Downloads through the site window from a real pyftpdlib: batches, whole
// folders, the transfer type, names from the server and folders that cannot
// be entered.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "transfer_fixture.h"
#include "transfers/transfer_evidence.h"

namespace vantrel::testing {
namespace {

class Downloads : public TransferFixture {};

TEST_F(Downloads, BatchRunsLastSelectedFirstAndCountsUp) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    WriteText(served.filePath(name), PatternBytes(300000, name[0]));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QStringList counters;
  TFtpProgress shown = w->FTP->OnProgress;
  w->FTP->OnProgress = [&](TCustomFtpClient* s, qint64 count, bool& abort) {
    shown(s, count, abort);
    if (counters.isEmpty() || counters.last() != w->lblNum->text()) counters << w->lblNum->text();
  };
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  selectNames(w, {"a.bin", "b.bin", "c.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));

  EXPECT_EQ(ui.ui->dialogTitles, QStringList{"Select destination folder"});
  const QString dir = local.path() + u'/';
  EXPECT_EQ(linesStarting(w, "GET "), (QStringList{"GET c.bin " + dir + "c.bin", "GET b.bin " + dir + "b.bin",
                                                    "GET a.bin " + dir + "a.bin"}));
  EXPECT_EQ(counters, (QStringList{"File 1 of 3", "File 2 of 3", "File 3 of 3"}));
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    EXPECT_EQ(FileBytes(local.filePath(name)), PatternBytes(300000, name[0])) << name;
  EXPECT_FALSE(w->Downloading);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(w->pnlStatus2->text(), "done");
  EXPECT_TRUE(w->pnlStatistics->isHidden());
  // Pyftpdlib refuses SIZE in ASCII mode: no error dialog for any of it.
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_F(Downloads, LongBatchRunsInFlatStack) {
  // Each entry is asked for from inside the previous one's completion; a
  // batch must not nest a wait per file, or thousands of files overflow.
  QStringList all;
  for (int i = 0; i < 60; ++i) {
    all << QStringLiteral("f%1.bin").arg(i);
    WriteText(served.filePath(all.last()), "x");
  }
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  std::vector<quintptr> depths;
  TFtpProgress shown = w->FTP->OnProgress;
  w->FTP->OnProgress = [&](TCustomFtpClient* s, qint64 count, bool& abort) {
    char here;
    depths.push_back(quintptr(&here));
    shown(s, count, abort);
  };
  w->DownloadDir = local.path();
  w->BatchFiles = all;
  PostWindowMessage(w, MsgStartDownload);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 60);
  ASSERT_FALSE(depths.empty());
  const auto [lowest, highest] = std::minmax_element(depths.begin(), depths.end());
  EXPECT_LT(*highest - *lowest, 16u * 1024u);
}

TEST_F(Downloads, TransferTypeFollowsTheRuleForEveryFile) {
  WriteText(served.filePath("readme.TXT"), "one\ntwo\n");
  WriteText(served.filePath("setup.exe"), "MZ\n\x01\n");
  WriteText(served.filePath("run.cgi"), "#!/bin/sh\n");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  auto typesSent = [&](const QStringList& names) {
    const qsizetype from = logLines(w).size();
    selectNames(w, names);
    ui.ui->folders.push_back(local.path());
    w->btnDownload->click();
    EXPECT_TRUE(waitForBatch(w));
    QStringList out;
    for (const QString& c : commandsSince(w, from))
      if (c.startsWith("TYPE ") || c.startsWith("RETR ")) out << c;
    return out;
  };
  // The batch starts in the type of the Binary button, then each file
  // follows the rule (setup.exe, run.cgi, readme.TXT in list order, last
  // first): pyftpdlib says it is a Unix server, whose text files keep this
  // desktop's line ends, so the text files too go in binary.
  EXPECT_EQ(typesSent({"readme.TXT", "run.cgi", "setup.exe"}),
            (QStringList{"TYPE I", "RETR setup.exe", "RETR run.cgi", "RETR readme.TXT"}));
  EXPECT_EQ(logLines(w).filter(QRegularExpression("^MODE (run\\.cgi|readme\\.TXT): binary \\(Autodetect: a text type, "
                                                  "but the server is Unix-like")).size(),
            2)
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(FileBytes(local.filePath("readme.TXT")), "one\ntwo\n");
  w->rbtnBinary->setChecked(true);
  // The first download's copy is there: replacing it is asked about.
  ui.existing->answers = {{ExistingFileAction::Overwrite, false}};
  const QStringList binary = typesSent({"readme.TXT"});
  EXPECT_EQ(ui.existing->askedNames(), QStringList{"readme.TXT"});
  EXPECT_EQ(binary.last(), "RETR readme.TXT");
  EXPECT_FALSE(binary.contains("TYPE A"));
  EXPECT_EQ(FileBytes(local.filePath("readme.TXT")), "one\ntwo\n");
}

TEST_F(Downloads, LowerCaseNamesOnBatchesNotInsideFolders) {
  WriteText(served.filePath("README.TXT"), "x");
  WriteText(served.filePath("Tree/Inner.DOC"), "y");
  ProgramSettings settings = store->readSettings();
  settings.LowerCaseNames = true;
  store->writeSettings(settings);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->LowerCaseNames);
  selectNames(w, {"README.TXT"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_TRUE(QFile::exists(local.filePath("readme.txt")));
  EXPECT_FALSE(QFile::exists(local.filePath("README.TXT")));

  selectNames(w, {"Tree"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false) && QFile::exists(local.filePath("Tree/Inner.DOC")); }));
}

TEST_F(Downloads, FolderByButtonOpensByDoubleClickAndTreeMenu) {
  QDir(served.path()).mkpath("top/mid/empty");
  WriteText(served.filePath("top/a.bin"), PatternBytes(70000, 1));
  WriteText(served.filePath("top/mid/b.bin"), PatternBytes(90000, 2));
  WriteText(served.filePath("top/mid/with space.bin"), "spaced\n");
  WriteText(served.filePath("top/z/c.bin"), PatternBytes(5, 3));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  const QMap<QString, QString> expected = TreeDigest(served.filePath("top"));

  // The Download button fetches the folder recursively, byte for byte.
  selectNames(w, {"top"});
  ui.ui->folders.push_back(local.filePath("viaButton"));
  QDir().mkpath(local.filePath("viaButton"));
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(TreeDigest(local.filePath("viaButton/top")), expected);
  EXPECT_TRUE(QFileInfo(local.filePath("viaButton/top/mid/empty")).isDir());
  EXPECT_EQ(w->SelectedFolder(), "/");
  EXPECT_EQ(names(w), (QStringList{"top"}));
  EXPECT_TRUE(w->lblNum->text().isEmpty());

  // A double-click opens it instead.
  selectNames(w, {"top"});
  w->lvFilesDblClick(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/top" && w->ListingState == 1; }));
  EXPECT_EQ(ui.ui->dialogTitles.size(), 1);

  // The tree's Download fetches the selected folder; the selection stays.
  ui.ui->folders.push_back(local.filePath("viaTree"));
  QDir().mkpath(local.filePath("viaTree"));
  w->Download2Click();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(TreeDigest(local.filePath("viaTree/top")), expected);
  EXPECT_EQ(w->SelectedFolder(), "/top");
  EXPECT_TRUE(linesStarting(w, "Downloading /top/mid/b.bin  ").size() == 2);
}

TEST_F(Downloads, CancelledDialogTransfersNothing) {
  WriteText(served.filePath("a.bin"), "a");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  const qsizetype from = logLines(w).size();
  selectNames(w, {"a.bin"});
  w->btnDownload->click();
  Pump(100);
  EXPECT_FALSE(commandsSince(w, from).join(" ").contains("RETR"));
  EXPECT_FALSE(w->BatchActive());
}

TEST_F(Downloads, BatchFolderEntryIsFetchedAsAFolderOnlyWhenOneExistsLocally) {
  WriteText(served.filePath("pack/inner.bin"), PatternBytes(1000, 9));
  WriteText(served.filePath("single.bin"), PatternBytes(1000, 8));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QDir().mkpath(local.filePath("pack"));
  w->DownloadDir = local.path();
  w->BatchFiles = QStringList{"pack", "single.bin"};
  PostWindowMessage(w, MsgStartDownload);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(FileBytes(local.filePath("pack/inner.bin")), PatternBytes(1000, 9));
  EXPECT_EQ(FileBytes(local.filePath("single.bin")), PatternBytes(1000, 8));
  EXPECT_EQ(linesStarting(w, "RETRIEVE ").size(), 1);
}

TEST_F(Downloads, FailedEntryEndsTheBatchAndSaysSo) {
  WriteText(served.filePath("a.bin"), "a");
  WriteText(served.filePath("c.bin"), "c");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  QSignalSpy ended(w, &TfrmBrowsSite::BatchEnded);
  w->DownloadDir = local.path();
  w->BatchFiles = QStringList{"a.bin", "gone.bin", "c.bin"};
  PostWindowMessage(w, MsgStartDownload);
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(QFile::exists(local.filePath("c.bin")));
  EXPECT_FALSE(QFile::exists(local.filePath("a.bin")));  // never started
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("FTP Error: ")) << ui.ui->errors[0].toStdString();
  EXPECT_EQ(w->BatchRemaining, 1);
  EXPECT_TRUE(w->Downloading == false);
}

// A file is fetched into "<name>.part" and takes its name once complete: an
// existing copy stays whole until then, and survives a download that fails.
TEST_F(Downloads, AFileTakesItsNameOnlyWhenComplete) {
  WriteText(served.filePath("new.bin"), PatternBytes(1500000, 2));
  // Slow enough that the part file is seen while it grows, however fast the
  // machine.
  TfrmBrowsSite* w = startAndOpen({"--rate", "500000"});
  ASSERT_TRUE(w);
  WriteText(local.filePath("new.bin"), "old");
  WriteText(local.filePath("gone.bin"), "keep me");
  QStringList seenDuring;
  TFtpProgress shown = w->FTP->OnProgress;
  w->FTP->OnProgress = [&](TCustomFtpClient* s, qint64 count, bool& abort) {
    shown(s, count, abort);
    if (seenDuring.isEmpty() && QFileInfo(local.filePath("new.bin.part")).size() > 0)
      seenDuring << FileBytes(local.filePath("new.bin"));
  };
  w->DownloadDir = local.path();
  w->BatchFiles = QStringList{"gone.bin", "new.bin"};  // new.bin first
  // Both are there already: the user lets the download replace them.
  ui.existing->answers = {{ExistingFileAction::Overwrite, true}};
  PostWindowMessage(w, MsgStartDownload);
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(seenDuring, QStringList{"old"});
  EXPECT_EQ(FileBytes(local.filePath("new.bin")), PatternBytes(1500000, 2));
  EXPECT_FALSE(QFile::exists(local.filePath("new.bin.part")));
  // The server refused gone.bin: the error is shown, the old copy stays,
  // and no empty part is left behind.
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("FTP Error: 550")) << ui.ui->errors[0].toStdString();
  EXPECT_EQ(FileBytes(local.filePath("gone.bin")), "keep me");
  EXPECT_FALSE(QFile::exists(local.filePath("gone.bin.part")));
  EXPECT_EQ(w->pnlStatus2->text(), "failed");
}

TEST_F(Downloads, NamesThatWouldLeaveTheDestinationAreLeftOut) {
  WriteText(served.filePath("victim"), "from the server");
  WriteText(served.filePath("fine.bin"), "fine");
  WriteText(served.filePath("linked.bin"), "from the server");
  QDir(local.path()).mkpath("dest");
  QDir(local.path()).mkpath("outside");
  WriteText(local.filePath("outside/victim"), "keep me");
  ASSERT_TRUE(QFile::link(local.filePath("outside/victim"), local.filePath("dest/victim")));
  // Nor may the file it is first written to.
  ASSERT_TRUE(QFile::link(local.filePath("outside/victim"), local.filePath("dest/linked.bin.part")));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  w->DownloadDir = local.filePath("dest");
  w->BatchFiles = QStringList{"fine.bin", "../escaped", "victim", "a/b", "linked.bin"};
  PostWindowMessage(w, MsgStartDownload);
  ASSERT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false) && QFile::exists(local.filePath("dest/fine.bin")); }));
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(FileBytes(local.filePath("outside/victim")), "keep me");
  EXPECT_FALSE(QFile::exists(local.filePath("escaped")));
  EXPECT_EQ(linesStarting(w, "!! Left out").size(), 4);
  EXPECT_EQ(linesStarting(w, "GET ").size(), 1);
  EXPECT_FALSE(QFile::exists(local.filePath("dest/linked.bin")));
}

TEST_F(Downloads, FolderThatCannotBeEnteredIsNeitherListedNorDescended) {
  WriteText(served.filePath("top/a.bin"), "a");
  WriteText(served.filePath("top/locked/secret.bin"), "s");
  WriteText(served.filePath("top/locked/deeper/x.bin"), "x");
  WriteText(served.filePath("top/open/b.bin"), "b");
  TfrmBrowsSite* w = startAndOpen({"--deny-enter", "top/locked"});
  ASSERT_TRUE(w);
  selectNames(w, {"top"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(TreeDigest(local.filePath("top")).keys(), (QStringList{"a.bin", "open/b.bin"}));
  EXPECT_EQ(linesStarting(w, "!! Unable to enter /top/locked").size(), 1);
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}


TEST_F(Downloads, EverySelectedEntryArrivesFoldersWhole) {
  WriteText(served.filePath("docs/a.txt"), "a");
  WriteText(served.filePath("docs/inner/b.bin"), PatternBytes(5000, 2));
  WriteText(served.filePath("projects/p.bin"), PatternBytes(7000, 3));
  WriteText(served.filePath("manuals/m.bin"), PatternBytes(100, 4));
  WriteText(served.filePath("LICENSE"), "free\n");
  WriteText(served.filePath("drag me.bin"), PatternBytes(300, 5));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  struct Case {
    QStringList selected;
    QStringList retrieved;  // folder entries, in the order fetched
  } cases[] = {
      {{"docs", "projects"}, {"projects", "docs"}},
      {{"manuals", "LICENSE", "drag me.bin"}, {"manuals"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString into = local.filePath(QString::number(++n));
    QDir().mkpath(into);
    const qsizetype from = logLines(w).size();
    selectNames(w, c.selected);
    ui.ui->folders.push_back(into);
    w->btnDownload->click();
    ASSERT_TRUE(waitForBatch(w));
    ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
    for (const QString& name : c.selected) EXPECT_EQ(TreeDigest(into + u'/' + name), TreeDigest(served.filePath(name))) << name.toStdString();
    QStringList retrieved;
    for (const QString& line : logLines(w).mid(from))
      if (line.startsWith("RETRIEVE ")) retrieved << line.section(u' ', 1, 1);
    EXPECT_EQ(retrieved, c.retrieved);
    EXPECT_EQ(w->SelectedFolder(), "/");
  }
  // Separate files arrive as files beside the folders.
  EXPECT_EQ(FileBytes(local.filePath("2/LICENSE")), "free\n");
  EXPECT_EQ(FileBytes(local.filePath("2/drag me.bin")), PatternBytes(300, 5));
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_F(Downloads, SelectAllLeavesTheParentOutAndDownloadStaysInTheFolder) {
  WriteText(served.filePath("pub/one.bin"), "one");
  WriteText(served.filePath("pub/sub/two.bin"), "two");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  ASSERT_TRUE(openFolder(w, "pub"));
  ASSERT_EQ(names(w), (QStringList{"..", "sub", "one.bin"}));
  w->lvFiles->setFocus();
  QTest::keyClick(w->lvFiles, Qt::Key_A, Qt::ControlModifier);
  QStringList selected;
  for (const QModelIndex& index : w->lvFiles->selectionModel()->selectedRows())
    selected << w->lvFilesModel->at(index.row()).Name;
  selected.sort();
  EXPECT_EQ(selected, (QStringList{"one.bin", "sub"}));

  // ".." picked by hand among other entries is no entry either.
  selectNames(w, {"..", "one.bin", "sub"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(TreeDigest(local.path()).keys(), (QStringList{"one.bin", "sub/two.bin"}));
  EXPECT_EQ(w->SelectedFolder(), "/pub");

  // Alone, it still goes up.
  selectNames(w, {".."});
  w->lvFilesDblClick(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/" && w->ListingState == 1; }));
}

// The window's own batches prove their files as the queue does: the size
// the server gives must be the bytes here (the listing's for a small file,
// asked again for a large one). A file that does not match goes once more,
// then fails with the reason; a download stays a part.
TEST_F(Downloads, BytesThatDoNotMatchTheServersSizeFailWithTheReason) {
  WriteText(served.filePath("short.bin"), "ten bytes!");
  QProcess liar;
  QString error;
  const quint16 port = StartPythonFtpServer(
      liar, {QStringLiteral(LYING_FTP_SERVER), "--root", served.path(), "--size", "1000"}, error);
  ASSERT_GT(port, 0) << error.toStdString();
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Liar"), port));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));

  w->DownloadDir = local.path();
  w->BatchFiles = QStringList{"short.bin"};
  PostWindowMessage(w, MsgStartDownload);
  // The batch ends with the first try's 226; the proof and the second try follow.
  ASSERT_TRUE(WaitUntil([&] { return !linesStarting(w, "!! the server sent").isEmpty(); }));
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_FALSE(QFile::exists(local.filePath("short.bin")));
  EXPECT_EQ(FileBytes(local.filePath("short.bin.part")), "ten bytes!");
  EXPECT_EQ(linesStarting(w, "!! the server sent 10 bytes of 1,000: short.bin !!").size(), 1);
  EXPECT_EQ(linesStarting(w, "Trying again from byte 0: short.bin").size(), 1);

  const QByteArray big = PatternBytes(kProvenFileSize, 4);
  WriteText(local.filePath("big.bin"), big);
  w->BatchFiles = QStringList{local.filePath("big.bin")};
  w->BatchRemoteDir = "/";
  PostWindowMessage(w, MsgStartUpload);
  ASSERT_TRUE(WaitUntil([&] { return !linesStarting(w, "!! the server holds").isEmpty(); }))
      << logLines(w).join('\n').toStdString();
  ASSERT_TRUE(waitForBatch(w));
  EXPECT_EQ(linesStarting(w, "!! the server holds 1,000 bytes of 1,048,576: /big.bin !!").size(), 1)
      << logLines(w).join('\n').toStdString();
  StopProcess(liar);
}

}  // namespace
}  // namespace vantrel::testing
