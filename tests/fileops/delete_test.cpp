// Deleting on a real server: batches of the list selection, whole folder
// trees, folders that cannot be entered, and the Delete key.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include "ops_fixture.h"

namespace vantrel::testing {
namespace {

const QString kDeleteQuestion = QStringLiteral("Do you want to remove the selected files and/or directories ? ");

class DeleteOps : public RemoteOpsFixture {
 protected:
  // The Part's folder P holding one file f and one empty folder s, beside
  // loose files in the root.
  void SetUp() override {
    RemoteOpsFixture::SetUp();
    file(QStringLiteral("P/f"));
    folder(QStringLiteral("P/s"));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "two..dots.txt", "z.txt"}) file(QString::fromLatin1(name));
  }
};

struct BatchCase {
  const char* title;
  QStringList selection;
  QStringList commands;  // after the question, without PASV
  QStringList gone, kept;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.title; }

class DeleteBatch : public DeleteOps, public ::testing::WithParamInterface<BatchCase> {};

const QStringList kFolderP = {"PWD", "CWD /P", "LIST", "DELE f", "PWD", "CWD /P/s", "LIST",
                              "CWD /P", "RMD /P/s", "CWD /", "RMD /P"};

TEST_P(DeleteBatch, DeletesTheSelectionLastEntryFirst) {
  const BatchCase& c = GetParam();
  startServer();
  TfrmBrowsSite* w = openListed();
  select(w, c.selection);
  ui.ui->answers.push_back(true);
  const qsizetype from = logLines(w).size();
  w->btnDelete->click();
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).size() >= c.commands.size(); }))
      << sentSince(w, from).join(" | ").toStdString();
  Pump(200);
  EXPECT_EQ(sentSince(w, from), c.commands);
  EXPECT_EQ(ui.ui->asked, QStringList{kDeleteQuestion});
  EXPECT_EQ(w->btnDelete->toolTip(), "Remove selected file(s)");
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  for (const QString& name : c.gone) {
    EXPECT_FALSE(exists(name)) << name.toStdString();
    EXPECT_EQ(rowOf(w, name), -1) << name.toStdString();
  }
  for (const QString& name : c.kept) EXPECT_TRUE(exists(name)) << name.toStdString();
  EXPECT_EQ(w->SelectedFolder(), "/");
  EXPECT_EQ(w->BatchRemaining, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DeleteBatch,
    ::testing::Values(
        BatchCase{"three_files_last_first_one_listing",
                  {"a.txt", "b.txt", "c.txt"},
                  {"TYPE A", "DELE c.txt", "DELE b.txt", "DELE a.txt", "LIST"},
                  {"a.txt", "b.txt", "c.txt"},
                  {"z.txt", "P/f"}},
        BatchCase{"name_with_two_full_stops_left_out",
                  {"a.txt", "two..dots.txt"},
                  {"TYPE A", "DELE a.txt", "LIST"},
                  {"a.txt"},
                  {"two..dots.txt"}},
        // A root-level folder is /P, never //P, and goes with all it holds;
        // the file below it in the list goes first, the folder is listed
        // again after the folder and once more at the end of the batch.
        BatchCase{"folder_and_file_below_it",
                  {"P", "z.txt"},
                  QStringList{"TYPE A", "DELE z.txt"} + kFolderP + QStringList{"CWD /", "PWD", "LIST", "LIST"},
                  {"z.txt", "P"},
                  {"a.txt"}}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.title); });

TEST_F(DeleteOps, DeletingARootFolderRemovesItsNodeAndLogsTheWalk) {
  startServer();
  TfrmBrowsSite* w = openListed();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  ASSERT_EQ(childLabels(root), QStringList{"P"});
  select(w, {"P"});
  WriteText(w->CachedListingName("/P"), "stale");
  ui.ui->answers.push_back(true);
  const qsizetype from = logLines(w).size();
  w->btnDeleteClick();
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 4; }));
  EXPECT_TRUE(childLabels(root).isEmpty());
  EXPECT_EQ(node(w, "/P"), nullptr);
  const QStringList log = logLines(w).mid(from);
  for (const char* line : {"DEL P", "Removing /P", "DEL f", "Removing /P/s"})
    EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
  EXPECT_TRUE(log.filter("!! ").isEmpty()) << log.join("\n").toStdString();
  EXPECT_TRUE(w->Animate1->isHidden());
  // The cached listing of the folder went with it.
  EXPECT_FALSE(QFile::exists(w->CachedListingName("/P")));
}

TEST_F(DeleteOps, TheAnswerNoDeletesNothing) {
  startServer();
  TfrmBrowsSite* w = openListed();
  select(w, {"a.txt"});
  const qsizetype from = logLines(w).size();
  w->btnDeleteClick();
  Pump(100);
  EXPECT_EQ(ui.ui->asked, QStringList{kDeleteQuestion});
  EXPECT_TRUE(sentSince(w, from).isEmpty());
  EXPECT_TRUE(exists("a.txt"));
}

TEST_F(DeleteOps, ARefusedFileStopsTheBatchWithTheError) {
  startServer();
  TfrmBrowsSite* w = openListed();
  select(w, {"a.txt", "b.txt"});
  QFile::remove(served.filePath("b.txt"));  // gone behind the window's back
  ui.ui->answers.push_back(true);
  const qsizetype from = logLines(w).size();
  w->btnDeleteClick();
  Pump(200);
  EXPECT_EQ(sentSince(w, from), (QStringList{"TYPE A", "DELE b.txt"}));
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("FTP Error: ")) << ui.ui->errors[0].toStdString();
  EXPECT_TRUE(exists("a.txt"));
}

// The tree's Delete key on a folder whose first sub-folder cannot be
// entered: P's own file goes, s1 keeps its contents, s2 is not visited, and
// the RMDs the server refuses are logged.
TEST_F(DeleteOps, AFolderThatCannotBeEnteredKeepsItsContents) {
  QDir(served.filePath("P/s")).removeRecursively();
  file("P/s1/inner.txt");
  file("P/s2/keep.txt");
  startServer({QStringLiteral("P/s1")});
  TfrmBrowsSite* w = openListed();
  w->tvFolders->setCurrentItem(node(w, "/P"));
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/P" && rowOf(w, "s1") >= 0; }));
  ui.ui->answers.push_back(true);
  const qsizetype from = logLines(w).size();
  w->tvFolders->setFocus();
  QTest::keyClick(w->tvFolders, Qt::Key_Delete);
  ASSERT_TRUE(WaitUntil([&] { return logLines(w).mid(from).contains("!! Error: Unable to remove /P"); }))
      << logLines(w).mid(from).join("\n").toStdString();
  EXPECT_EQ(ui.ui->asked, QStringList{"Do you want to remove the entire directory: \r\r/P"});
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 2; }))
      << logLines(w).mid(from).join("\n").toStdString();
  // The root opens from its cached listing, then the walk, then the refresh.
  const QStringList sent = sentSince(w, from);
  EXPECT_EQ(sent, (QStringList{"CWD /", "PWD", "CWD /P", "LIST", "DELE f", "PWD", "CWD /P/s1", "CWD /P", "RMD /P/s1",
                               "CWD /", "RMD /P", "CWD /", "PWD", "LIST"}))
      << sent.join(" | ").toStdString();
  const QStringList warnings = logLines(w).mid(from).filter("!! ");
  EXPECT_EQ(warnings, (QStringList{"!! Error: Unable to remove /P/s1", "!! Error: Unable to remove /P"}));
  EXPECT_FALSE(exists("P/f"));
  EXPECT_TRUE(exists("P/s1/inner.txt"));
  EXPECT_TRUE(exists("P/s2/keep.txt"));
  EXPECT_FALSE(sent.contains("CWD /P/s2"));
  EXPECT_NE(node(w, "/P"), nullptr);  // still there, as on the server
  EXPECT_EQ(w->SelectedFolder(), "/");
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

TEST_F(DeleteOps, TheRootNodeCannotBeDeleted) {
  startServer();
  TfrmBrowsSite* w = openListed();
  ASSERT_EQ(w->SelectedFolder(), "/");
  const qsizetype from = logLines(w).size();
  w->tvFolders->setFocus();
  QTest::keyClick(w->tvFolders, Qt::Key_Delete);
  w->Delete2Click();
  Pump(100);
  EXPECT_TRUE(ui.ui->asked.isEmpty());
  EXPECT_TRUE(sentSince(w, from).isEmpty());
  emit w->tvFolders->customContextMenuRequested(QPoint(2, 2));
  EXPECT_FALSE(w->mnuFolders->findChild<QAction*>(QStringLiteral("Delete2"))->isEnabled());
  w->mnuFolders->close();
}

TEST_F(DeleteOps, TheDeleteKeyWhileALabelIsEditedEditsTheLabel) {
  startServer();
  TfrmBrowsSite* w = openListed();
  const qsizetype from = logLines(w).size();
  // In the list.
  select(w, {"a.txt"});
  w->lvFiles->setFocus();
  w->lvFiles->edit(w->lvFilesModel->index(rowOf(w, "a.txt"), 0));
  auto* editor = w->lvFiles->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->text(), "a.txt");
  editor->setCursorPosition(0);
  QTest::keyClick(editor, Qt::Key_Delete);
  EXPECT_EQ(editor->text(), ".txt");
  EXPECT_FALSE(w->lvFilesKeyDown(Qt::Key_Delete));
  QTest::keyClick(editor, Qt::Key_Escape);
  // In the tree.
  w->tvFolders->setFocus();
  w->tvFolders->editItem(node(w, "/P"));
  auto* treeEditor = w->tvFolders->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(treeEditor, nullptr);
  treeEditor->setCursorPosition(0);
  QTest::keyClick(treeEditor, Qt::Key_Delete);
  EXPECT_EQ(treeEditor->text(), "");
  EXPECT_FALSE(w->tvFoldersKeyDown(Qt::Key_Delete));
  QTest::keyClick(treeEditor, Qt::Key_Escape);
  Pump(100);
  EXPECT_TRUE(ui.ui->asked.isEmpty());
  EXPECT_TRUE(sentSince(w, from).isEmpty());
  EXPECT_TRUE(exists("a.txt"));
  // Not editing any more: the key asks.
  w->lvFiles->setFocus();
  QTest::keyClick(w->lvFiles, Qt::Key_Delete);
  EXPECT_EQ(ui.ui->asked, QStringList{kDeleteQuestion});
}

}  // namespace
}  // namespace vantrel::testing
