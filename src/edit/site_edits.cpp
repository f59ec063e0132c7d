#include "edit/site_edits.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <QTreeWidget>

#include "edit/file_activation.h"
#include "platform/event_errors.h"
#include "profiles/profile_store.h"
#include "site/site_window.h"
#include "transfers/site_queue.h"

namespace vantrel {

SiteEdits::SiteEdits(TfrmBrowsSite& window, const ProfileStore* store)
    : QObject(&window), window_(window), store_(store) {
  edits_ = new RemoteEdits(*this, window.SiteName, &window, this);
  connect(edits_, &RemoteEdits::UploadRequested, this, &SiteEdits::Upload);

  editAction_ = new QAction(QStringLiteral("&Edit"), window.mnuFiles);
  editAction_->setObjectName(QStringLiteral("Editfile1"));
  editAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F4));
  editAction_->setShortcutContext(Qt::WindowShortcut);
  connect(editAction_, &QAction::triggered, this, [this] { GuardEvent([this] { EditSelected(); }); });
  window.addAction(editAction_);
  // Beside "View file", which it extends.
  QAction* view = window.mnuFiles->findChild<QAction*>(QStringLiteral("Viewfile1"));
  const QList<QAction*> items = window.mnuFiles->actions();
  const qsizetype at = items.indexOf(view);
  window.mnuFiles->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr, editAction_);
  connect(window.mnuFiles, &QMenu::aboutToShow, this, [this] { editAction_->setEnabled(SelectedFile() >= 0); });
  // Shift+F4 must not stay off because the menu last showed a folder.
  connect(window.mnuFiles, &QMenu::aboutToHide, this, [this] { editAction_->setEnabled(true); });

  window.installEventFilter(this);
}

int SiteEdits::SelectedFile() const {
  const QModelIndexList selected = window_.lvFiles->selectionModel()->selectedRows();
  int first = -1;
  for (const QModelIndex& index : selected) {
    const FileRow& row = window_.lvFilesModel->at(index.row());
    if (row.Parent) continue;
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first >= 0 && !window_.lvFilesModel->at(first).Folder ? first : -1;
}

void SiteEdits::EditSelected() {
  const int row = SelectedFile();
  if (row < 0 || !window_.CheckNotBusy(true)) return;
  // The question the session may have asked let other work run.
  const int again = SelectedFile();
  if (again < 0) return;
  // The window's number is known once it is open: one folder per window,
  // so that two sites' files of the same path never meet.
  edits_->LocalRoot = QDir::cleanPath(window_.TempDir) + QStringLiteral("/edit/") + QString::number(window_.Tag);
  edits_->Edit(window_.SelectedFolder(), window_.lvFilesModel->at(again).Name);
}

void SiteEdits::Upload(const QString& localPath, const QString& remoteFolder, const QString& remoteName) {
  const QPointer<SiteEdits> alive(this);
  auto finished = [alive, localPath, remoteFolder, remoteName](bool sent) {
    if (!alive) return;
    TfrmBrowsSite& w = alive->window_;
    // The new size and time show, where the session is free to list.
    if (sent && remoteFolder == w.SelectedFolder() && w.FreeForDragOut()) w.btnRefreshClick();
    if (alive) alive->edits_->UploadFinished(localPath, remoteFolder, remoteName, sent);
  };
  const QString remotePath = remoteFolder.endsWith(u'/') ? remoteFolder + remoteName : remoteFolder + u'/' + remoteName;
  SiteQueue* queue = window_.Transfers();
  if (queue && queue->TakeFileUpload(localPath, remotePath, finished)) return;
  finished(window_.PutFileAs(localPath, remoteFolder, remoteName));
}

bool SiteEdits::Activated() {
  if (window_.tvFolders->hasFocus() || !store_) return false;
  const QModelIndexList selected = window_.lvFiles->selectionModel()->selectedRows();
  if (selected.size() != 1 || SelectedFile() < 0) return false;
  switch (ReadFileActivation(*store_)) {
    case FileActivation::Download: return false;
    case FileActivation::View: window_.Viewfile1Click(); return true;
    case FileActivation::Edit: EditSelected(); return true;
  }
  return false;
}

bool SiteEdits::eventFilter(QObject* watched, QEvent* e) {
  // Asked before the window starts closing its session.
  if (watched == &window_ && e->type() == QEvent::Close && !window_.Closing) {
    bool mayClose = true;
    GuardEvent([&] { mayClose = edits_->MayClose(); });
    if (!mayClose) {
      e->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

bool SiteEdits::Free() {
  if (!window_.FreeForDragOut()) return false;
  // A session that dropped while the file was being edited is logged in again.
  return window_.FTP->Connected() || window_.CheckNotBusy(true);
}

bool SiteEdits::Fetch(const QString& remotePath, const QString& localPath) {
  return window_.FetchForDragOut(remotePath, localPath, {});
}

std::optional<QList<ListingEntry>> SiteEdits::List(const QString& remoteFolder) {
  return window_.ListForDragOut(remoteFolder);
}

void SiteEdits::Log(const QString& line) { window_.LogLine(line); }

void SiteEdits::Status(const QString& text) { window_.pnlStatus1->setText(text); }

}  // namespace vantrel
