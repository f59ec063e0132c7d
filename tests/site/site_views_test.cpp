// The folder tree, file list, history and cache of a site window, filled
// from listing files as the dispatcher would after a LIST.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include <QTest>

#include "directory/listing_cache.h"
#include "profiles/file_view_settings.h"
#include "site_fixture.h"
#include "ui/help_pages.h"

namespace vantrel::testing {
namespace {

// One line in the form "ls -l" gives. The kind is just the first letter, "d" for a folder and "-"
// for a file; the permissions after it are fixed. The name is passed as bytes, so that a test can
// put a NUL inside it.
QByteArray unixLine(const char* kind, const QByteArray& name, int size = 4096) {
  return QByteArray(kind) + "rwxr-xr-x   2 owner    group    " + QByteArray::number(size).rightJustified(8) +
         " Jan 12  2021 " + name + "\r\n";
}

class SiteViews : public SiteWindowFixture {
 protected:
  // A window whose session "logged in" without a server: the tree has its
  // root and the start folder, and listings are loaded from files.
  TfrmBrowsSite* offline(const QString& name = QStringLiteral("Views"), const QString& remoteDir = {}) {
    const int number = addSite(name, 9, [&](SiteProfile& p) { p.RemoteDir = remoteDir; });
    SiteSectionTable().insert(number, name);
    // Both the section table and the current number must be set before the window is made: the
    // constructor takes the stored sort and column order through them, which
    // SortIsStoredAndComesBackWithTheNextWindow relies on.
    CurrentSiteNumber = number;
    auto* w = new TfrmBrowsSite(host);
    w->Tag = number;
    windows.emplace_back(w);
    w->LoadProfile(number);
    // Plays the part of a connect that ended with result 0, so the window does what follows a
    // login although no session exists.
    w->FTPRequestDone(nullptr, TFtpRequest::ConnectAsync, 0);
    return w;
  }
  void load(TfrmBrowsSite* w, const QByteArray& listing) {
    WriteText(w->ListingFile(), listing);
    w->LoadListingIntoViews();
  }
  // The folder is selected before load() runs, as load() asks the window for its listing file and
  // then fills the views for the folder that is current.
  void openFolder(TfrmBrowsSite* w, const QString& path, const QByteArray& listing) {
    w->tvFolders->setCurrentItem(w->FindOrCreateFolderNode(path));
    load(w, listing);
  }
  // Warnings are told from other log lines by the "!! " in their text.
  int warnings(TfrmBrowsSite* w) { return int(logLines(w).filter(QStringLiteral("!! ")).size()); }

  void TearDown() override {
    // The windows go before the fixture's own TearDown(), because they were built on its host and
    // store.
    for (const QPointer<TfrmBrowsSite>& w : windows) delete w.data();
    SiteWindowFixture::TearDown();
  }

  // Weak pointers: a window that was deleted during the test reads as null here, and deleting null
  // does nothing.
  std::vector<QPointer<TfrmBrowsSite>> windows;
};

TEST_F(SiteViews, RootListingFillsTreeAndListWithoutParentRow) {
  TfrmBrowsSite* w = offline();
  ASSERT_EQ(w->SelectedFolder(), "/");
  load(w, unixLine("d", "pub") + unixLine("-", "readme.txt", 12) + unixLine("d", "incoming"));
  EXPECT_EQ(names(w), (QStringList{"incoming", "pub", "readme.txt"}));
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"incoming", "pub"}));
  EXPECT_TRUE(w->tvFolders->topLevelItem(0)->isExpanded());
  // The paths stand in the order their nodes were made, pub before incoming as the listing had
  // them, although the tree shows them sorted.
  EXPECT_EQ(w->FolderPaths, (QStringList{"/", "/pub", "/incoming"}));
  // The last row is the file, since folders are listed before files.
  const FileRow& readme = w->lvFilesModel->rows().back();
  EXPECT_EQ(readme.Size, "12");
  EXPECT_FALSE(readme.Type.isEmpty());
}

// Folders come in the server's order, and nodes made for a path before
// their parent was listed come first; the tree shows them sorted all the same.
TEST_F(SiteViews, TreeFoldersAreSortedWhateverOrderTheyCameIn) {
  // The start folder makes the nodes zeta and inner before the root has been listed, so zeta is
  // the oldest child and has to move behind the three that come later.
  TfrmBrowsSite* w = offline(QStringLiteral("Views"), QStringLiteral("/zeta/inner"));
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  QTreeWidgetItem* zeta = root->child(0);
  ASSERT_NE(zeta, nullptr);
  // Opened on purpose: a QTreeWidgetItem that is taken out and put back comes back folded, so
  // sorting has to restore this state.
  zeta->setExpanded(true);
  w->tvFolders->setCurrentItem(root);
  load(w, unixLine("d", "mid") + unixLine("d", "beta") + unixLine("d", "zeta") + unixLine("d", "Alpha") +
              unixLine("-", "a.txt", 1));
  EXPECT_EQ(childLabels(root), (QStringList{"Alpha", "beta", "mid", "zeta"}));
  // The node that moved keeps its place in the paths, its children and its state.
  EXPECT_EQ(w->NodePath(zeta), "/zeta");
  EXPECT_EQ(childLabels(zeta), QStringList{"inner"});
  EXPECT_TRUE(zeta->isExpanded());
  EXPECT_EQ(w->tvFolders->currentItem(), root);
  // A node made for a typed path takes its place among them too.
  w->EnsureFolderPath(QStringLiteral("/gamma"));
  EXPECT_EQ(childLabels(root), (QStringList{"Alpha", "beta", "gamma", "mid", "zeta"}));
}

TEST_F(SiteViews, ModifiedColumnShowsItsDatesWhole) {
  TfrmBrowsSite* w = offline();
  // The two lines cover both date forms of a listing, a time for the first file and a year for the
  // second.
  load(w, "-rw-r--r--   1 owner    group        300 Dec 28 23:58 late.txt\r\n" + unixLine("-", "b.txt", 1));
  const QFontMetrics metrics(w->lvFiles->font());
  const int width = w->lvFiles->header()->sectionSize(FileListModel::Modified);
  // Each date needs its text width plus 8 pixels within the column.
  for (const FileRow& row : w->lvFilesModel->rows())
    EXPECT_LE(metrics.horizontalAdvance(row.Modified) + 8, width) << row.Modified.toStdString();
}

TEST_F(SiteViews, SubFolderListedTwiceGivesTwoItemsAndOneNode) {
  TfrmBrowsSite* w = offline();
  load(w, unixLine("d", "twice") + unixLine("d", "twice") + unixLine("-", "file.bin", 3));
  // The list shows the lines as the server sent them, while the tree keeps one node per name, as a
  // path must lead to a single node.
  EXPECT_EQ(names(w).count("twice"), 2);
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), QStringList{"twice"});
  // Listing the folder again adds no node either.
  load(w, unixLine("d", "twice"));
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), QStringList{"twice"});
}

TEST_F(SiteViews, ParentRowComesFirstInBothDirectionsAndFoldersBeforeFiles) {
  TfrmBrowsSite* w = offline();
  openFolder(w, QStringLiteral("/pub"),
             unixLine("-", "big.iso", 9000) + unixLine("d", "docs") + unixLine("-", "small.txt", 10) +
                 unixLine("d", "archive"));
  // Before any click the sort is by name, ascending, within the folders and within the files.
  EXPECT_EQ(names(w), (QStringList{"..", "archive", "docs", "big.iso", "small.txt"}));
  w->lvFilesHeaderClick(FileListModel::Size);  // another column: ascending
  EXPECT_EQ(names(w), (QStringList{"..", "archive", "docs", "small.txt", "big.iso"}));
  // Only the files change places. The two folders have the same size, 4096, and stay in name order
  // in both directions.
  w->lvFilesHeaderClick(FileListModel::Size);  // the same again: descending
  EXPECT_EQ(names(w), (QStringList{"..", "archive", "docs", "big.iso", "small.txt"}));
  w->lvFilesHeaderClick(FileListModel::Filename);
  // The first click changes the column and starts ascending again; this second one turns it round,
  // for folders and files alike, while ".." stays on top.
  w->lvFilesHeaderClick(FileListModel::Filename);
  EXPECT_EQ(names(w), (QStringList{"..", "docs", "archive", "small.txt", "big.iso"}));
  EXPECT_EQ(w->lvFilesModel->at(0).Size, QString());
}

TEST_F(SiteViews, SortIsStoredAndComesBackWithTheNextWindow) {
  FileViewSettings{}.write(QStringLiteral("Sorted"));  // what an earlier run left
  TfrmBrowsSite* w = offline(QStringLiteral("Sorted"));
  // Two clicks: the first picks the column, ascending, and the second makes it descending, so that
  // both stored values differ from a fresh window's.
  w->lvFilesHeaderClick(FileListModel::Modified);
  w->lvFilesHeaderClick(FileListModel::Modified);
  EXPECT_EQ(store->lastSortColumn(w->Tag), int(FileListModel::Modified));
  EXPECT_FALSE(store->lastSortAscending(w->Tag));
  // Moves column 4 to the front, which pushes the others one place to the right: 4, 0, 1, 2, 3.
  // The order is read back after close().
  w->lvFiles->header()->moveSection(w->lvFiles->header()->visualIndex(4), 0);
  w->close();
  const FileViewSettings saved = FileViewSettings::read(QStringLiteral("Sorted"));
  EXPECT_EQ(saved.Order, (QList<int>{4, 0, 1, 2, 3}));

  CurrentSiteNumber = w->Tag;
  SiteSectionTable().insert(w->Tag, QStringLiteral("Sorted"));
  // Built without LoadProfile() or a login, so the sort and the column order must come from the
  // constructor alone.
  TfrmBrowsSite again(host);
  EXPECT_EQ(again.SortColumn(), int(FileListModel::Modified));
  EXPECT_FALSE(again.SortAscending());
  EXPECT_EQ(again.lvFiles->header()->logicalIndex(0), 4);
}

TEST_F(SiteViews, ImpossibleNamesNeverBecomeNodesOrItems) {
  TfrmBrowsSite* w = offline();
  // An ordinary "ls -a": its own entries go without a word.
  load(w, unixLine("d", ".") + unixLine("d", "..") + unixLine("d", "real"));
  EXPECT_EQ(names(w), QStringList{"real"});
  EXPECT_EQ(warnings(w), 0);

  // Five names that cannot be one folder or file here, and one good one. The length 8 is given for
  // the name with the NUL, which would otherwise end after "nul".
  load(w, unixLine("d", "../../etc") + unixLine("d", "a\\b") + unixLine("-", "..") + unixLine("-", "x/y") +
              unixLine("-", QByteArray("nul\0name", 8)) + unixLine("d", "fine"));
  EXPECT_EQ(names(w), QStringList{"fine"});
  // The list is replaced by each listing, but "real" from the one before keeps its node in the
  // tree.
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"fine", "real"}));
  EXPECT_EQ(warnings(w), 1);  // one per listing, not one per line
  for (const QString& path : w->FolderPaths) EXPECT_FALSE(path.contains("..")) << path.toStdString();
}

TEST_F(SiteViews, PathsCreateTheirMissingNodesAndKeepTheSelection) {
  TfrmBrowsSite* w = offline();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  QTreeWidgetItem* deep = w->EnsureFolderPath(QStringLiteral("/a/b c/d"));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(w->NodePath(deep), "/a/b c/d");
  EXPECT_EQ(w->tvFolders->currentItem(), root);
  // Empty segments, "." and ".." name no folder of their own.
  EXPECT_EQ(w->EnsureFolderPath(QStringLiteral("/a//b c/./d/")), deep);
  // ".." climbs one level: d, back to "b c", then d again. Were it merely skipped, the path would
  // end in a second d below the first.
  EXPECT_EQ(w->EnsureFolderPath(QStringLiteral("/a/b c/d/../d")), deep);
  EXPECT_EQ(w->FindOrCreateFolderNode(QStringLiteral("/a/b c")), deep->parent());
  EXPECT_TRUE(w->FindChildFolder(root, QStringLiteral("a")));
  // Folder names differ by case, as on a Unix server, unlike the entries of the history.
  EXPECT_FALSE(w->FindChildFolder(root, QStringLiteral("A")));
  int nodes = 0;
  for (QTreeWidgetItemIterator it(w->tvFolders); *it; ++it) ++nodes;
  // The root, a, "b c" and d: none of the other spellings above added a node.
  EXPECT_EQ(nodes, 4);
}

TEST_F(SiteViews, HistoryIsSortedSavedWithCrLfAndCleared) {
  TfrmBrowsSite* w = offline(QStringLiteral("my.site"));
  w->AddToHistory(QStringLiteral("/zeta"));
  w->AddToHistory(QStringLiteral("/Alpha"));
  w->AddToHistory(QStringLiteral("/alpha"));  // known, ignoring case
  const QString file = HistoryFilePath(w->CacheDir, QStringLiteral("my.site"));
  EXPECT_TRUE(file.endsWith("/Cache/my_site.che"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The "/" was put there by the window itself when it opened the root folder.
  EXPECT_EQ(f.readAll(), "/\r\n/Alpha\r\n/zeta\r\n");
  f.close();
  // The box shows the path as it was given last, even though the list keeps the earlier spelling
  // "/Alpha".
  EXPECT_EQ(w->cbxRemoteDir->currentText(), "/alpha");

  w->mnuMRU->findChild<QAction*>(QStringLiteral("Clearlist1"))->trigger();
  EXPECT_EQ(w->cbxRemoteDir->count(), 0);
  EXPECT_TRUE(ReadFolderHistory(file).isEmpty());
}

TEST_F(SiteViews, ClearCacheRemovesOnlyListingsAndHistories) {
  TfrmBrowsSite* w = offline();
  const QString cache = w->CacheDir;
  // Listings and histories of other sites go too; what counts is the ending, .dch or .che.
  WriteText(cache + "/other-site-_pub.dch", "x");
  WriteText(cache + "/other.che", "x");
  WriteText(cache + "/keep.txt", "x");
  w->mnuFiles->findChild<QAction*>(QStringLiteral("Clearcache1"))->trigger();
  EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{"keep.txt"});
  EXPECT_TRUE(ui.ui->errors.isEmpty());
}

TEST_F(SiteViews, SelectingAFileShowsItInTheStatusBar) {
  TfrmBrowsSite* w = offline();
  load(w, unixLine("-", "song.ogg", 1234));
  // Row 0 is the file itself, because the root folder has no ".." row.
  w->lvFiles->setCurrentIndex(w->lvFilesModel->index(0, 0));
  EXPECT_TRUE(w->pnlStatus1->text().startsWith("song.ogg 1234 "));
  // Download and Delete need a selection.
  EXPECT_TRUE(w->btnDownload->isEnabled());
  EXPECT_TRUE(w->btnDelete->isEnabled());
  EXPECT_TRUE(w->mnuFiles->findChild<QAction*>(QStringLiteral("Delete1"))->isEnabled());
  // This leaves the current row in place, so the buttons must go by the selection and not by the
  // current row.
  w->lvFiles->clearSelection();
  EXPECT_FALSE(w->btnDownload->isEnabled());
  EXPECT_FALSE(w->btnDelete->isEnabled());
  EXPECT_FALSE(w->mnuFiles->findChild<QAction*>(QStringLiteral("Delete1"))->isEnabled());
  EXPECT_TRUE(w->mnuFiles->findChild<QAction*>(QStringLiteral("Refresh1"))->isEnabled());
}

TEST_F(SiteViews, F1OpensTheSiteHelp) {
  TfrmBrowsSite* w = offline();
  w->Shown = true;  // no session: shown, it would connect
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // The key is sent to the list and not to the window, so help has to open with the focus in a
  // child widget.
  w->lvFiles->setFocus();
  QTest::keyClick(w->lvFiles, Qt::Key_F1);
  ASSERT_EQ(ui.ui->opened.size(), 1);
  EXPECT_TRUE(ui.ui->opened[0].endsWith(QStringLiteral("/") + kSiteHelpPage)) << ui.ui->opened[0].toStdString();
}

}  // namespace
}  // namespace vantrel::testing
