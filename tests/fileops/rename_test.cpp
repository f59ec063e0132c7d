// New folders and renaming in place on a real server, through the label
// editors as a user types.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include "ops_fixture.h"

namespace vantrel::testing {
namespace {

// Drives renames and new folders through the window, then compares the commands sent with the
// served folder, the list and the tree. The fixture fills the folder before it starts the server,
// so the first listing already shows alpha, pub and a.txt. Tests note the log length, act through
// an editor, a menu action or a direct handler call, and where a refresh follows they wait for its
// LIST, which ends the expected sequence.
class RenameOps : public RemoteOpsFixture {
 protected:
  void SetUp() override {
    RemoteOpsFixture::SetUp();
    folder(QStringLiteral("alpha"));
    folder(QStringLiteral("pub/deep"));
    file(QStringLiteral("a.txt"));
    startServer();
  }

  // The open editor is a child of the view's viewport, so it is looked up there until it appears.
  // When the wait runs out the result is null, which is why callers assert on it before typing.
  static QLineEdit* editorOf(QAbstractItemView* view) {
    QLineEdit* editor = nullptr;
    WaitUntil([&] { return (editor = view->viewport()->findChild<QLineEdit*>()) != nullptr; }, 2000);
    return editor;
  }
  // Clears the label first, so an empty text leaves it empty and Return commits an empty name.
  static void type(QLineEdit* editor, const QString& text) {
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  // Takes the direct children in display order, so one comparison checks both the sorting and the
  // path built for each node.
  static QStringList folderPathsOf(TfrmBrowsSite* w, QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) out << w->NodePath(parent->child(i));
    return out;
  }
};

TEST_F(RenameOps, AFileRenamedInTheListIsRenamedOnTheServer) {
  TfrmBrowsSite* w = openListed();
  select(w, {"a.txt"});
  const qsizetype from = logLines(w).size();
  w->lvFiles->edit(w->lvFilesModel->index(rowOf(w, "a.txt"), 0));
  QLineEdit* editor = editorOf(w->lvFiles);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "a.txt");
  type(editor, "renamed 'file\".txt");
  // LIST is the last command of the sequence, so once it is logged the whole exchange can be
  // compared.
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 1; }))
      << sentSince(w, from).join(" | ").toStdString();
  // The space and both kinds of quote travel in RNTO as typed, without escaping.
  EXPECT_EQ(sentSince(w, from),
            (QStringList{"RNFR a.txt", "RNTO renamed 'file\".txt", "CWD /", "PWD", "LIST"}));
  EXPECT_TRUE(exists("renamed 'file\".txt"));
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(names(w), (QStringList{"alpha", "pub", "renamed 'file\".txt"}));
  // Still the selected entry, under its new name.
  const QModelIndexList selected = w->lvFiles->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(w->lvFilesModel->at(selected[0].row()).Name, "renamed 'file\".txt");
  EXPECT_EQ(w->RenameTo, "renamed 'file\".txt");
}

TEST_F(RenameOps, AFolderRenamedInTheTreeIsRenamedFromItsParent) {
  TfrmBrowsSite* w = openListed();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  QTreeWidgetItem* pub = node(w, "/pub");
  w->tvFolders->setCurrentItem(pub);
  // Waiting for the finished listing as well keeps the commands that open /pub out of the part of
  // the log read below.
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/pub" && w->ListingState == 1; }));
  const qsizetype from = logLines(w).size();
  w->tvFolders->setFocus();
  QTest::keyClick(w->tvFolders, Qt::Key_F2);
  QLineEdit* editor = editorOf(w->tvFolders);
  ASSERT_NE(editor, nullptr);
  type(editor, "aardvark");
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 1; }))
      << sentSince(w, from).join(" | ").toStdString();
  // The root opens from its cached listing, so that the server's folder is
  // the parent; after RNTO it is listed afresh.
  EXPECT_EQ(sentSince(w, from), (QStringList{"CWD /", "RNFR pub", "RNTO aardvark", "CWD /", "PWD", "LIST"}));
  EXPECT_TRUE(exists("aardvark"));
  EXPECT_FALSE(exists("pub"));
  EXPECT_EQ(w->SelectedFolder(), "/");
  // Sorted again, the renamed node keeps its place in the paths.
  EXPECT_EQ(childLabels(root), (QStringList{"aardvark", "alpha"}));
  EXPECT_EQ(folderPathsOf(w, root), (QStringList{"/aardvark", "/alpha"}));
  // A folder below follows, so that it still opens.
  QTreeWidgetItem* deep = node(w, "/aardvark/deep");
  ASSERT_NE(deep, nullptr);
  w->tvFolders->setCurrentItem(deep);
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/aardvark/deep" && w->ListingState == 1; }));
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

TEST_F(RenameOps, AFolderRenamedInTheListRenamesItsTreeNode) {
  TfrmBrowsSite* w = openListed();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  const qsizetype from = logLines(w).size();
  // Calls the edit handler directly, without an editor. The root is already the open folder, so no
  // CWD precedes RNFR, unlike a rename of the open folder in the tree.
  w->lvFilesEdited(rowOf(w, "alpha"), "zulu");
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 1; }));
  EXPECT_EQ(sentSince(w, from), (QStringList{"RNFR alpha", "RNTO zulu", "CWD /", "PWD", "LIST"}));
  EXPECT_TRUE(exists("zulu"));
  EXPECT_EQ(childLabels(root), (QStringList{"pub", "zulu"}));
  EXPECT_EQ(folderPathsOf(w, root), (QStringList{"/pub", "/zulu"}));
}

// "Rename" of both right-click menus starts the same edit as F2.
TEST_F(RenameOps, RenameOfTheMenusEditsTheNameInPlace) {
  TfrmBrowsSite* w = openListed();
  QAction* rename1 = w->mnuFiles->findChild<QAction*>(QStringLiteral("Rename1"));
  QAction* rename2 = w->mnuFolders->findChild<QAction*>(QStringLiteral("Rename2"));
  ASSERT_NE(rename1, nullptr);
  ASSERT_NE(rename2, nullptr);
  EXPECT_EQ(rename1->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(rename2->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_FALSE(rename2->isEnabled());  // the root keeps its name

  select(w, {"a.txt"});
  EXPECT_TRUE(rename1->isEnabled());
  qsizetype from = logLines(w).size();
  rename1->trigger();
  QLineEdit* editor = editorOf(w->lvFiles);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "a.txt");
  type(editor, "b.txt");
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 1; }));
  // Compares just the rename pair; the refresh after it is covered by the first test.
  EXPECT_EQ(sentSince(w, from).mid(0, 2), (QStringList{"RNFR a.txt", "RNTO b.txt"}));
  EXPECT_TRUE(exists("b.txt"));

  w->tvFolders->setCurrentItem(node(w, "/alpha"));
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/alpha" && w->ListingState == 1; }));
  EXPECT_TRUE(rename2->isEnabled());
  // ".." names no entry of its own.
  select(w, {".."});
  // The row is selected, yet the action stays off, so it depends on which entry is selected and
  // not just on there being one.
  EXPECT_FALSE(rename1->isEnabled());
  // The position is taken again because the first rename has already logged a LIST, and the wait
  // below needs to count from zero.
  from = logLines(w).size();
  rename2->trigger();
  editor = editorOf(w->tvFolders);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "alpha");
  type(editor, "omega");
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 1; }))
      << sentSince(w, from).join(" | ").toStdString();
  EXPECT_TRUE(exists("omega"));
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"omega", "pub"}));
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

// An empty name sends nothing; a name that would name another place or end
// the command early is refused with a message before anything is sent.
TEST_F(RenameOps, EmptyAndUnusableNamesSendNothing) {
  TfrmBrowsSite* w = openListed();
  const qsizetype from = logLines(w).size();
  // The user empties the label in the editor.
  select(w, {"a.txt"});
  w->lvFiles->edit(w->lvFilesModel->index(rowOf(w, "a.txt"), 0));
  QLineEdit* editor = editorOf(w->lvFiles);
  ASSERT_NE(editor, nullptr);
  // Unlike the names in the loop, an empty one is dropped silently: no message and no command.
  type(editor, "");
  Pump(100);
  EXPECT_TRUE(ui.ui->errors.isEmpty());
  const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  // With a line break inside, "a\r\nDELE x" would reach the server as two lines, the second a
  // command of its own.
  for (const QString& name : {QStringLiteral("../up"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                              QStringLiteral("a\rb"), QStringLiteral("a\nb"), QStringLiteral("a\r\nDELE x"), nul}) {
    // Cleared for each name, so the count of two means one message from the list handler and one
    // from the tree handler.
    ui.ui->errors.clear();
    w->lvFilesEdited(rowOf(w, "a.txt"), name);
    w->tvFoldersEdited(node(w, "/pub"), name);
    EXPECT_EQ(ui.ui->errors.size(), 2) << name.toStdString();
    // value(0) gives an empty string when there is no message, so a missing one fails the check
    // instead of indexing past the end.
    EXPECT_TRUE(ui.ui->errors.value(0).contains("may not contain \"/\", \"\\\", a line break")) << name.toStdString();
  }
  // Gives any command still pending time to reach the log before it is checked to be empty.
  Pump(100);
  EXPECT_TRUE(sentSince(w, from).isEmpty()) << sentSince(w, from).join(" | ").toStdString();
  EXPECT_EQ(names(w), (QStringList{"alpha", "pub", "a.txt"}));
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"alpha", "pub"}));
  EXPECT_TRUE(w->RenameTo.isEmpty());
}

TEST_F(RenameOps, ANewFolderIsMadeOpenedAndNamedAsTyped) {
  TfrmBrowsSite* w = openListed();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  const qsizetype from = logLines(w).size();
  w->mnuFolders->findChild<QAction*>(QStringLiteral("Newdirectory2"))->trigger();
  QLineEdit* editor = editorOf(w->tvFolders);
  ASSERT_NE(editor, nullptr);
  // The folder is already made and opened under its default name while the editor is open; the
  // typed name is applied by a rename afterwards.
  EXPECT_TRUE(exists("New Folder"));
  EXPECT_EQ(w->SelectedFolder(), "/New Folder");
  EXPECT_EQ(editor->text(), "New Folder");
  // The whole default name is selected, so the keys typed next replace it without clearing it
  // first.
  EXPECT_EQ(editor->selectedText(), "New Folder");
  QTest::keyClicks(editor, "Docs");
  QTest::keyClick(editor, Qt::Key_Return);
  // The three listings are the root after MKD, the new folder when it opens, and the root again
  // after the rename.
  ASSERT_TRUE(WaitUntil([&] { return sentSince(w, from).count("LIST") == 3; }))
      << sentSince(w, from).join(" | ").toStdString();
  EXPECT_EQ(sentSince(w, from),
            (QStringList{"MKD New Folder", "PWD", "LIST", "CWD /New Folder", "PWD", "LIST", "CWD /", "RNFR New Folder",
                         "RNTO Docs", "CWD /", "PWD", "LIST"}));
  EXPECT_TRUE(exists("Docs"));
  EXPECT_FALSE(exists("New Folder"));
  // Capital letters sort before small ones here, so Docs comes ahead of alpha.
  EXPECT_EQ(childLabels(root), (QStringList{"Docs", "alpha", "pub"}));
  EXPECT_EQ(folderPathsOf(w, root), (QStringList{"/Docs", "/alpha", "/pub"}));
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

// The server refuses a second "New Folder" beside the first: the error is
// shown and no node stands for a folder that was not made.
TEST_F(RenameOps, ARefusedNewFolderLeavesNoNode) {
  // Made after the server has started but before the window opens, so the first listing already
  // shows it.
  folder(QStringLiteral("New Folder"));
  TfrmBrowsSite* w = openListed();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  ASSERT_EQ(childLabels(root), (QStringList{"New Folder", "alpha", "pub"}));
  const qsizetype from = logLines(w).size();
  w->Newdirectory2Click();
  Pump(200);
  // After a successful MKD come PWD and LIST; here nothing follows, so the refusal ends the
  // operation at once.
  EXPECT_EQ(sentSince(w, from), QStringList{"MKD New Folder"});
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("FTP Error: "));
  // A node added before the reply would show as a second "New Folder".
  EXPECT_EQ(childLabels(root), (QStringList{"New Folder", "alpha", "pub"}));
  EXPECT_EQ(w->SelectedFolder(), "/");
  // No editor may be open either, or Return would rename the folder that was there before.
  EXPECT_EQ(w->tvFolders->viewport()->findChild<QLineEdit*>(), nullptr);
}

}  // namespace
}  // namespace vantrel::testing
