// Local files dropped onto a site window's list and tree, as the desktop's
// drag and drop delivers them (text/uri-list), uploaded to a real pyftpdlib.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "transfer_fixture.h"

namespace vantrel::testing {
namespace {

// Plays a drag by hand: local paths become file URLs in mime data, then enter, move and drop
// events go straight to a viewport, and a refusal at one stage ends the attempt there. Each test
// opens a site window first. Where an upload is expected it waits for the batch and then for the
// listing to settle, and only then compares the files on disk with what the window shows.
class Drops : public TransferFixture {
 protected:
  static std::unique_ptr<QMimeData> uriList(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
  }
  // Enter, move and drop at `at` in the viewport; whether the target took it.
  static bool dropOn(QWidget* viewport, const QStringList& paths, QPoint at,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::DropAction* action = nullptr) {
    // The events hold a bare pointer to this data, so it must outlive all three; sendEvent returns
    // only after delivery, so a local is enough.
    const auto data = uriList(paths);
    // A move is offered as well, so a copy at the end is the target's choice and not the only
    // action left.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), offered, data.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &drop);
    // Written only once the drop itself was sent; a refusal at enter or move leaves the caller's
    // value alone.
    if (action) *action = drop.dropAction();
    return drop.isAccepted();
  }
};

TEST_F(Drops, OntoTheListUploadsFilesAndFoldersIntoTheSelectedFolderAndNeverMoves) {
  QDir(served.path()).mkpath("in");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  ASSERT_TRUE(openFolder(w, "in"));
  WriteText(local.filePath("one.bin"), "1");
  WriteText(local.filePath("tree/two.bin"), "2");
  // A file from the window's own temporary folder goes along with two ordinary ones: the drop is
  // still taken, but this file must not be uploaded.
  WriteText(w->TempDir + "/own.bin", "mine");
  // Starts as IgnoreAction, so the CopyAction expected below can only come from the drop event.
  Qt::DropAction action = Qt::IgnoreAction;
  // The move modifier held: still a copy.
  ASSERT_TRUE(dropOn(w->lvFiles->viewport(), {local.filePath("one.bin"), local.filePath("tree"), w->TempDir + "/own.bin"},
                     QPoint(20, 20), Qt::ShiftModifier, &action));
  EXPECT_EQ(action, Qt::CopyAction);
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(FileBytes(served.filePath("in/one.bin")), "1");
  EXPECT_EQ(FileBytes(served.filePath("in/tree/two.bin")), "2");
  EXPECT_FALSE(QFile::exists(served.filePath("in/own.bin")));
  // A move would have removed the source.
  EXPECT_TRUE(QFile::exists(local.filePath("one.bin")));
  EXPECT_EQ(names(w), (QStringList{"..", "tree", "one.bin"}));
}

TEST_F(Drops, OntoAnotherTreeFolderUploadsThereAndKeepsTheSelection) {
  QDir(served.path()).mkpath("target");
  QDir(served.path()).mkpath("shown");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  // Both folders become tree nodes; "shown" stays selected.
  ASSERT_TRUE(openFolder(w, "target"));
  // Back to the root first, because "shown" is opened from the root's listing, not from inside
  // "target".
  w->tvFolders->setCurrentItem(w->tvFolders->topLevelItem(0));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->SelectedFolder() == "/"; }));
  ASSERT_TRUE(openFolder(w, "shown"));
  QTreeWidgetItem* target = nullptr;
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->text(0) == "target") target = root->child(i);
  ASSERT_TRUE(target);
  // Planted before the drop: an upload into a folder that is not shown has to discard its cached
  // listing, or a later visit would show the old contents.
  WriteText(w->CachedListingName("/target"), "stale");
  WriteText(local.filePath("folder/deep.bin"), "d");
  // visualItemRect answers in viewport coordinates, the same ones the drop events use.
  const QPoint at = w->tvFolders->visualItemRect(target).center();
  ASSERT_TRUE(dropOn(w->tvFolders->viewport(), {local.filePath("folder")}, at));
  ASSERT_TRUE(waitForBatch(w));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1 && w->CheckNotBusy(false); }));
  EXPECT_EQ(FileBytes(served.filePath("target/folder/deep.bin")), "d");
  EXPECT_FALSE(QFile::exists(w->CachedListingName("/target")));
  EXPECT_EQ(w->SelectedFolder(), "/shown");
}

TEST_F(Drops, TheWindowsOwnCopiesAreRefusedOnTheTreeAndNothingBeforeLogIn) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  WriteText(w->TempDir + "/own.bin", "mine");
  // Here the window's own file is all there is to drop, so the whole drop is refused, unlike the
  // mixed one on the list.
  EXPECT_FALSE(dropOn(w->tvFolders->viewport(), {w->TempDir + "/own.bin"}, QPoint(5, 5)));
  // Detached before a reconnection: nothing is taken.
  w->RevokeDropTargets();
  WriteText(local.filePath("x.bin"), "x");
  EXPECT_FALSE(dropOn(w->lvFiles->viewport(), {local.filePath("x.bin")}, QPoint(5, 5)));
  EXPECT_FALSE(w->lvFiles->viewport()->acceptDrops());
  // Gives an upload started by mistake time to reach the server before its absence is checked.
  Pump(100);
  EXPECT_FALSE(QFile::exists(served.filePath("x.bin")));
}

}  // namespace
}  // namespace vantrel::testing
