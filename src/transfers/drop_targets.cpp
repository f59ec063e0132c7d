// Local files and folders dropped onto the site window's list or onto a
// folder of its tree are uploaded there; the window's own drag-out copies
// in TempDir never go back up, and a drop never moves anything.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include "platform/event_errors.h"
#include "site/site_window.h"
#include "transfers/drag_out.h"
#include "transfers/drop_location.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

namespace {

// For a folder this is its parent: "/home/a/pics" gives "/home/a" with the separator added, so
// files and folders alike are compared by where they lie.
QString FolderPart(const QString& path) { return WithTrailingBackslash(QFileInfo(path).absolutePath()); }

}  // namespace

QStringList DroppedLocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  // Web addresses and other URLs that are not local are passed over, so a drag of nothing else
  // gives an empty list.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
  return paths;
}

void TfrmBrowsSite::RegisterDropTargets() {
  if (dropTargetsAttached_) return;
  dropTargetsAttached_ = true;
  for (QWidget* target : {lvFiles->viewport(), tvFolders->viewport()}) target->setAcceptDrops(true);
}

void TfrmBrowsSite::RevokeDropTargets() {
  if (!dropTargetsAttached_) return;
  dropTargetsAttached_ = false;
  for (QWidget* target : {lvFiles->viewport(), tvFolders->viewport()}) target->setAcceptDrops(false);
  // Forgotten too, so that no tree item is held once drops are off.
  DropTargetNode = nullptr;
}

// Only the first path sets the source folder; drtReceiveDropDrop() tests each path again, so a
// mixed drag is still filtered.
void TfrmBrowsSite::drtReceiveDropEnter(const QStringList& paths) {
  if (!paths.isEmpty()) DropSourceDir = FolderPart(paths.first());
}

bool TfrmBrowsSite::drtReceiveDropGetDropEffect() const {
  return !IsDraggedOutFolder(DropSourceDir, TempDir);
}

// Over the empty space beside the items the current folder becomes the target; with no current
// item either, the target is null.
void TfrmBrowsSite::drtDropFileTreeDragOver(const QPoint& viewportPos) {
  QTreeWidgetItem* under = tvFolders->itemAt(viewportPos);
  DropTargetNode = under ? under : tvFolders->currentItem();
}

void TfrmBrowsSite::drtReceiveDropDrop(bool onTree, const QStringList& paths) {
  BatchFiles.clear();
  for (const QString& path : paths) {
    if (IsDraggedOutFolder(FolderPart(path), TempDir)) continue;
    if (path.contains(QStringLiteral(".."))) continue;
    BatchFiles << path;
  }
  if (onTree) {
    if (DropTargetNode) {
      BatchRemoteDir = NodePath(DropTargetNode);
      // The upload is about to change that folder, so a listing kept from before would no longer
      // match it.
      ForgetCachedListing(BatchRemoteDir);
    }
  } else {
    BatchRemoteDir = SelectedFolder();
  }
  // Nothing is sent here: the batch and its folder must be in place before the message is posted.
  // With every path left out, no upload starts.
  if (!BatchFiles.isEmpty()) PostWindowMessage(this, MsgStartUpload);
}

// True means the event is used up here; events of other widgets, and all events while the targets
// are revoked, get false.
bool TfrmBrowsSite::DropEventFilter(QObject* watched, QEvent* e) {
  if (!dropTargetsAttached_) return false;
  const bool onTree = watched == tvFolders->viewport();
  if (!onTree && watched != lvFiles->viewport()) return false;
  switch (e->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(e);
      const QStringList paths = DroppedLocalPaths(enter->mimeData());
      if (paths.isEmpty()) {
        enter->ignore();
        return true;
      }
      // Only the tree refuses the window's own copies during the drag; the list accepts them, and
      // drtReceiveDropDrop() then leaves them out.
      if (onTree) {
        drtReceiveDropEnter(paths);
        drtDropFileTreeDragOver(enter->position().toPoint());
        if (!drtReceiveDropGetDropEffect()) {
          enter->ignore();
          return true;
        }
      }
      // Always a copy, whatever modifier is held: dropped files stay put.
      enter->setDropAction(Qt::CopyAction);
      enter->accept();
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(e);
      if (onTree) {
        drtDropFileTreeDragOver(move->position().toPoint());
        if (!drtReceiveDropGetDropEffect()) {
          move->ignore();
          return true;
        }
      }
      move->setDropAction(Qt::CopyAction);
      move->accept();
      return true;
    }
    case QEvent::DragLeave: return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(e);
      const QStringList paths = DroppedLocalPaths(drop->mimeData());
      // The target is worked out once more from the point of release, so it does not depend on the
      // last move event.
      if (onTree) drtDropFileTreeDragOver(drop->position().toPoint());
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      GuardEvent([&] { drtReceiveDropDrop(onTree, paths); });
      return true;
    }
    default: return false;
  }
}

}  // namespace vantrel
