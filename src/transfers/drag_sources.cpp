// Remote files and folders dragged out of the site window's list and tree.
// The drag offers paths in the window's drag-out file system, so a file is
// fetched when, and only as far as, the receiving program reads it. Where no
// such file system can be mounted, the drag offers placeholders in TempDir
// instead and fetches the entries the first time the target asks for the
// data after the drop.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/drag_cursors.h"
#include "ftp/server_text.h"
#include "platform/event_errors.h"
#include "platform/trash.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "transfers/drag_out.h"
#include "transfers/transfer_rules.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

constexpr int kDragDistance = 10;

bool DragButtons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  return (buttons == Qt::LeftButton || buttons == Qt::RightButton) && modifiers == Qt::NoModifier;
}

// A drag may start: none running, one plain button, 10 px from the press.
bool DragMayStart(const TfrmBrowsSite& w, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                  const QPoint& pos) {
  return !w.DragBlocked && DragButtons(buttons, modifiers) &&
         (std::abs(pos.x() - w.DragStartX) >= kDragDistance || std::abs(pos.y() - w.DragStartY) >= kDragDistance);
}

// The placeholders' data: asked for after the drop, it first has the window
// fetch the entries, then names only those that arrived.
class PlaceholderDragData : public QMimeData {
 public:
  PlaceholderDragData(TfrmBrowsSite* window, bool fromTree) : window_(window), fromTree_(fromTree) {}

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    // A target may look before the drop (while the button is held); only
    // the data asked for after it is worth the download.
    if (!fetched_ && window_ && QGuiApplication::mouseButtons() == Qt::NoButton) {
      fetched_ = true;
      auto* self = const_cast<PlaceholderDragData*>(this);
      const bool go = fromTree_ ? window_->DropFileSource2Drop() : window_->DropFileSource1Drop();
      QList<QUrl> arrived;
      if (go)
        for (const QUrl& url : urls())
          if (QFileInfo::exists(url.toLocalFile())) arrived << url;
      self->setUrls(arrived);
    }
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  QPointer<TfrmBrowsSite> window_;
  bool fromTree_;
  mutable bool fetched_ = false;
};

}  // namespace

void TfrmBrowsSite::lvFilesMouseDown(const QPoint& pos) {
  DragStartX = pos.x();
  DragStartY = pos.y();
}

void TfrmBrowsSite::tvFoldersMouseDown(const QPoint& pos) { lvFilesMouseDown(pos); }

void TfrmBrowsSite::lvFilesMouseUp() { DragBlocked = false; }

void TfrmBrowsSite::tvFoldersMouseUp() { DragBlocked = false; }

bool TfrmBrowsSite::lvFilesMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos) {
  if (!DragMayStart(*this, buttons, modifiers, pos)) return false;
  const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  if (selected.isEmpty()) return false;
  QList<int> rows;
  for (const QModelIndex& index : selected) rows << index.row();
  std::sort(rows.begin(), rows.end());
  QList<DragOutEntry> entries;
  for (int row : std::as_const(rows)) {
    const FileRow& item = lvFilesModel->at(row);
    if (item.Parent || item.Name.contains(QStringLiteral(".."))) continue;
    // Handed over under the name as it reads; fetched by the server's own.
    entries.append({ReadableName(item.Name), item.Folder ? 0 : item.SizeValue, item.Folder, ItemPath(item.Name)});
  }
  if (entries.isEmpty()) return false;
  return StartDragOut(entries, false);
}

bool TfrmBrowsSite::tvFoldersMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                       const QPoint& pos) {
  if (!DragMayStart(*this, buttons, modifiers, pos)) return false;
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return false;
  const QString label = node->text(0);
  if (label.contains(QStringLiteral("..")) || !IsSafeLocalName(label)) return false;
  return StartDragOut({{ReadableName(label), 0, true, NodePath(node)}}, true);
}

bool TfrmBrowsSite::DragSourceEventFilter(QObject* watched, QEvent* e) {
  const bool onTree = watched == tvFolders->viewport();
  if (!onTree && watched != lvFiles->viewport()) return false;
  const auto type = e->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(e);
  const QPoint pos = mouse->position().toPoint();
  switch (type) {
    case QEvent::MouseButtonPress: {
      onTree ? tvFoldersMouseDown(pos) : lvFilesMouseDown(pos);
      dragRan_ = false;
      pressOnSelectedRow_ = -1;
      const bool plain = DragButtons(mouse->buttons(), mouse->modifiers());
      if (onTree) {
        pressOnItem_ = plain && tvFolders->itemAt(pos);
        return false;
      }
      const QModelIndex index = lvFiles->indexAt(pos);
      pressOnItem_ = plain && index.isValid();
      if (pressOnItem_ && mouse->button() == Qt::LeftButton &&
          lvFiles->selectionModel()->isRowSelected(index.row(), {}) &&
          lvFiles->selectionModel()->selectedRows().size() > 1) {
        pressOnSelectedRow_ = index.row();
        lvFiles->setFocus(Qt::MouseFocusReason);
        return true;
      }
      return false;
    }
    case QEvent::MouseMove: {
      if (!pressOnItem_ || !DragButtons(mouse->buttons(), mouse->modifiers())) return false;
      bool dragged = false;
      GuardEvent([&] {
        dragged = onTree ? tvFoldersMouseMove(mouse->buttons(), mouse->modifiers(), pos)
                         : lvFilesMouseMove(mouse->buttons(), mouse->modifiers(), pos);
      });
      if (dragged) {
        dragRan_ = true;
        pressOnItem_ = false;
      }
      return true;
    }
    default: {
      onTree ? tvFoldersMouseUp() : lvFilesMouseUp();
      pressOnItem_ = false;
      const int row = std::exchange(pressOnSelectedRow_, -1);
      if (row < 0 || onTree) return false;
      // A click on a row of a selection (no drag) selects that row alone.
      if (!dragRan_) {
        const QModelIndex index = lvFilesModel->index(row, 0);
        lvFiles->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
      return true;
    }
  }
}

QCursor TfrmBrowsSite::DropFileSource1Feedback(Qt::DropAction effect, bool scroll) {
  return DragCursorFor(effect, scroll);
}

bool TfrmBrowsSite::StartDragOut(const QList<DragOutEntry>& entries, bool fromTree) {
  if (!dragOut_) dragOut_ = new SiteDragOut(*this);
  draggedEntries_ = entries;
  BatchFiles.clear();
  for (const DragOutEntry& entry : entries) BatchFiles << entry.Name;
  DownloadDir = TempDir;

  QStringList paths;
  const bool throughFs = DragOutThroughFs && dragOut_->Ready();
  if (throughFs) {
    paths = dragOut_->Announce(entries);
  } else {
    if (!MakePlaceholders(entries)) return false;
    for (const DragOutEntry& entry : entries) paths << WithTrailingBackslash(TempDir) + entry.Name;
  }
  if (paths.isEmpty()) return false;

  QList<QUrl> urls;
  for (const QString& path : std::as_const(paths)) urls << QUrl::fromLocalFile(path);
  QMimeData* data = throughFs ? new QMimeData : new PlaceholderDragData(this, fromTree);
  data->setUrls(urls);
  QWidget* source = fromTree ? static_cast<QWidget*>(tvFolders) : static_cast<QWidget*>(lvFiles);
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  // Qt's drag knows no scroll state of the target: the plain three apply.
  for (Qt::DropAction effect : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
    drag->setDragCursor(DropFileSource1Feedback(effect, false).pixmap(), effect);

  const QPointer<TfrmBrowsSite> alive(this);
  DragBlocked = true;
  UiServices::instance().runDrag(drag, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  // The drag swallowed the button's release.
  if (alive) DragBlocked = false;
  return true;
}

bool TfrmBrowsSite::MakePlaceholders(const QList<DragOutEntry>& entries) {
  QDir().mkpath(TempDir);
  for (const DragOutEntry& entry : entries) {
    const QString path = WithTrailingBackslash(TempDir) + entry.Name;
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink()) {
      // Temp is the program's scratch space: where no trash can take the
      // old folder it is deleted outright.
      if (!MoveToTrash(path) && !QDir(path).removeRecursively()) {
        UiServices::instance().error(this, QStringLiteral("Error: Could not remove directory: ") + path);
        return false;
      }
    } else if (existing.exists() || existing.isSymLink()) {
      QFile::remove(path);
    }
    bool made = false;
    if (entry.IsFolder) {
      made = QDir().mkdir(path);
    } else {
      QFile file(path);
      made = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("Freaky!\n") == 8;
    }
    if (!made) {
      UiServices::instance().error(this, QStringLiteral("Unable to create ") + path);
      return false;
    }
  }
  return true;
}

bool TfrmBrowsSite::DropFileSource1Drop() {
  DragBlocked = false;
  if (!CheckNotBusy(true)) return false;
  return DownloadPlaceholders(false);
}

bool TfrmBrowsSite::DropFileSource2Drop() {
  DragBlocked = false;
  if (!CheckNotBusy(true)) return false;
  return DownloadPlaceholders(true);
}

bool TfrmBrowsSite::DownloadPlaceholders(bool fromTree) {
  const QPointer<TfrmBrowsSite> alive(this);
  const QList<DragOutEntry> entries = draggedEntries_;
  QStringList failed;
  StopRequested = false;
  Downloading = true;
  if (fromTree && !entries.isEmpty()) {
    const DragOutEntry& folder = entries.first();
    LogLine(QStringLiteral("RETRIEVE ") + folder.Name);
    // Whatever a failed folder download fetched is still handed over.
    RunFolderTransfer(true, [&] {
      try {
        DownloadFolder(folder.Key, WithTrailingBackslash(TempDir) + folder.Name);
      } catch (const std::exception& e) {
        if (alive) LogLine(QStringLiteral("!! ") + QString::fromUtf8(e.what()) + QStringLiteral(" !!"));
      }
    });
  } else {
    // Last selected first, as the download batch takes them.
    RunFolderTransfer(false, [&] {
      for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (!alive || Closing) return;
        const QString local = WithTrailingBackslash(TempDir) + entry->Name;
        bool ok = false;
        if (!StopRequested) {
          if (entry->IsFolder) {
            LogLine(QStringLiteral("RETRIEVE ") + entry->Name + u' ' + local);
            try {
              ok = DownloadFolder(entry->Key, local);
            } catch (const std::exception& e) {
              if (alive) LogLine(QStringLiteral("!! ") + QString::fromUtf8(e.what()) + QStringLiteral(" !!"));
            }
            // What a failed folder download fetched is still handed over.
            ok = true;
          } else {
            ok = FetchForDragOut(entry->Key, local, {});
          }
        }
        if (!alive) return;
        if (!ok) {
          // A placeholder or a partial file must never reach the target as
          // if it were the file.
          QFile::remove(local);
          failed << entry->Name;
        }
      }
    });
  }
  if (!alive) return false;
  Downloading = false;
  if (!failed.isEmpty())
    LogLine(QStringLiteral("!! Not fetched, left out of the drop: ") + failed.join(QStringLiteral(", ")) +
            QStringLiteral(" !!"));
  return true;
}

}  // namespace vantrel
