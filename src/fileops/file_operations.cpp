// The site window's remote file operations: deleting files and whole folder
// trees, new folders, renaming in place, viewing a file and its properties.
#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "directory/file_list_model.h"
#include "directory/file_types.h"
#include "directory/listing_parser.h"
#include "fileops/file_properties.h"
#include "ftp/server_text.h"
#include "platform/event_errors.h"
#include "platform/text.h"
#include "site/site_window.h"
#include "ui/ui_services.h"
#include "sftp/engine_factory.h"

namespace vantrel {

namespace {

const QString kNewFolder = QStringLiteral("New Folder");

// Ends a label edit without writing the text: the window decides what the
// label becomes once the editor is gone, because it talks to the server and
// may show a message, and a dialog opened while the editor is up takes its
// focus and ends the same edit a second time.
class LabelEditDelegate : public QStyledItemDelegate {
 public:
  using Edited = std::function<void(const QPersistentModelIndex&, const QString&)>;
  LabelEditDelegate(QObject* window, Edited edited) : QStyledItemDelegate(window), edited_(std::move(edited)) {}

  bool Editing() const { return editors_ > 0; }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) ++editors_;
    return editor;
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    --editors_;
    QStyledItemDelegate::destroyEditor(editor, index);
  }
  // The tree's labels are the server's names; they show as the list's do.
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    if (value.typeId() == QMetaType::QString) return ReadableName(value.toString());
    return QStyledItemDelegate::displayText(value, locale);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setText(ReadableName(index.data(Qt::DisplayRole).toString()));
      line->selectAll();
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    const QPersistentModelIndex at(index);
    const QString text = line->text();
    Edited edited = edited_;
    QMetaObject::invokeMethod(
        parent(), [edited, at, text] { edited(at, text); }, Qt::QueuedConnection);
  }

 private:
  Edited edited_;
  mutable int editors_ = 0;
};

bool labelBeingEdited(QAbstractItemDelegate* delegate) {
  auto* d = dynamic_cast<LabelEditDelegate*>(delegate);
  return d && d->Editing();
}

// The Delete key of the tree and the list, Backspace of the list.
class DeleteKeyFilter : public QObject {
 public:
  explicit DeleteKeyFilter(TfrmBrowsSite* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    bool acted = false;
    GuardEvent([&] {
      if (watched == window_->lvFiles) acted = window_->lvFilesKeyDown(key);
      else if (watched == window_->tvFolders) acted = window_->tvFoldersKeyDown(key);
    });
    return acted;
  }

 private:
  TfrmBrowsSite* window_;
};

// The listed names of a folder: only what the views would show, so that no
// listed name can lead a DELE, CWD or RMD outside the folder (an entry
// "../x", "/" or " .." is skipped); `skipped` tells whether any was.
struct FolderContents {
  QStringList Files, Folders;
  bool Skipped = false;
};

FolderContents readContents(const QString& text, ListingFormat format) {
  FolderContents out;
  const QDateTime now = QDateTime::currentDateTime();
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    qsizetype stop = end;
    if (stop > start && text[stop - 1] == u'\r') --stop;
    const QStringView line = QStringView(text).sliced(start, stop - start);
    start = end + 1;
    if (line.size() < 20) continue;
    bool hostile = false;
    const std::optional<ListingEntry> entry = ParseListingLine(format, line, now, &hostile);
    if (!entry) {
      out.Skipped = out.Skipped || hostile;
      continue;
    }
    const QStringView trimmed = TrimmedView(entry->Name);
    if (trimmed == u"." || trimmed == u"..") {
      out.Skipped = true;
      continue;
    }
    (entry->IsFolder ? out.Folders : out.Files) << entry->Name;
  }
  return out;
}

}  // namespace

void TfrmBrowsSite::SetUpFileOperations() {
  lvFiles->setItemDelegateForColumn(
      FileListModel::Filename, new LabelEditDelegate(this, [this](const QPersistentModelIndex& at, const QString& text) {
        if (at.isValid()) GuardEvent([&] { lvFilesEdited(at.row(), text); });
      }));
  tvFolders->setItemDelegate(new LabelEditDelegate(this, [this](const QPersistentModelIndex& at, const QString& text) {
    if (QTreeWidgetItem* node = at.isValid() ? tvFolders->itemFromIndex(at) : nullptr)
      GuardEvent([&] { tvFoldersEdited(node, text); });
  }));
  btnDelete->setToolTip(QStringLiteral("Remove selected file(s)"));
  // F2, or a click on the selected entry, edits its label.
  lvFiles->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tvFolders->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // A view ends with the first file fetched; a batch that ends otherwise (a
  // refused file, nothing left to fetch) must not leave the next ordinary
  // download to be opened as a view.
  connect(this, &TfrmBrowsSite::BatchEnded, this, [this] { ViewAfterDownload = false; });
  // The listing after a rename shows the entry under its new name, selected
  // as it was before.
  connect(lvFilesModel, &QAbstractItemModel::modelReset, this, [this] { ReselectRenamed(); });
  auto* keys = new DeleteKeyFilter(this);
  lvFiles->installEventFilter(keys);
  tvFolders->installEventFilter(keys);
}

QString TfrmBrowsSite::ItemPath(const QString& name) const {
  const QString folder = SelectedFolder();
  return folder == u"/" ? u'/' + name : folder + u'/' + name;
}

QTreeWidgetItem* TfrmBrowsSite::FindFolderNode(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  for (QTreeWidgetItemIterator it(tvFolders); *it; ++it)
    if (NodePath(*it) == path) return *it;
  return nullptr;
}

QTreeWidgetItem* TfrmBrowsSite::FolderNodeWithIndex(int index) const {
  for (QTreeWidgetItemIterator it(tvFolders); *it; ++it) {
    bool ok = false;
    if ((*it)->data(0, Qt::UserRole).toInt(&ok) == index && ok) return *it;
  }
  return nullptr;
}

void TfrmBrowsSite::MoveFolderPaths(const QString& from, const QString& to) {
  // The folder and every folder below it: a node whose path kept the old
  // name would open a folder that no longer exists.
  if (from.isEmpty() || from == u"/") return;
  const QString below = from + u'/';
  for (QString& path : FolderPaths) {
    if (path == from) path = to;
    else if (path.startsWith(below)) path = to + path.mid(from.size());
  }
}

void TfrmBrowsSite::ReselectRenamed() {
  if (reselect_.second.isEmpty()) return;
  if (SelectedFolder() != reselect_.first) {
    reselect_ = {};
    return;
  }
  const auto& rows = lvFilesModel->rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Name == reselect_.second) {
      reselect_ = {};
      const QModelIndex index = lvFilesModel->index(int(i), 0);
      lvFiles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      lvFiles->scrollTo(index);
      return;
    }
}

bool TfrmBrowsSite::NameUsable(const QString& name) {
  // A "/" or "\" would move the entry into another folder; a line break or
  // NUL would end the command early.
  static const QString kForbidden = QStringLiteral("/\\\r\n") + QChar(0);
  if (std::none_of(name.begin(), name.end(), [](QChar c) { return kForbidden.contains(c); })) return true;
  UiServices::instance().error(
      this, QStringLiteral("The name cannot be used: a file or folder name may not contain \"/\", \"\\\", a line "
                           "break or a NUL character."));
  return false;
}

void TfrmBrowsSite::SortSiblings(QTreeWidgetItem* parent) {
  if (!parent || parent->childCount() < 2) return;
  // The list's collation, so that the tree and the list agree; keys are
  // made once, as a listing may bring thousands of folders.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseSensitive);
  // The C locale collates by code point: no keys to build.
  const bool plain = collator.locale().language() == QLocale::C;
  const int count = parent->childCount();
  std::vector<QString> labels;
  std::vector<QCollatorSortKey> keys;
  labels.reserve(size_t(count));
  if (!plain) keys.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    labels.push_back(parent->child(i)->text(0));
    if (!plain) keys.push_back(collator.sortKey(labels.back()));
  }
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  const auto less = [&](int a, int b) {
    return plain ? QtPrivate::compareStrings(labels[size_t(a)], labels[size_t(b)], Qt::CaseSensitive) < 0
                 : keys[size_t(a)].compare(keys[size_t(b)]) < 0;
  };
  if (std::is_sorted(order.begin(), order.end(), less)) return;
  std::stable_sort(order.begin(), order.end(), less);

  QTreeWidgetItem* current = tvFolders->currentItem();
  const bool wasOff = treeEventsOff_;
  treeEventsOff_ = true;
  // A node taken out of the tree forgets whether it was open.
  QList<QTreeWidgetItem*> open;
  std::function<void(QTreeWidgetItem*)> remember = [&](QTreeWidgetItem* n) {
    if (n->isExpanded()) open << n;
    for (int i = 0; i < n->childCount(); ++i) remember(n->child(i));
  };
  for (int i = 0; i < count; ++i)
    if (parent->child(i)->childCount() > 0) remember(parent->child(i));
  QList<QTreeWidgetItem*> children = parent->takeChildren();
  QList<QTreeWidgetItem*> sorted;
  sorted.reserve(count);
  for (const int i : order) sorted << children[i];
  parent->addChildren(sorted);
  for (QTreeWidgetItem* n : open) n->setExpanded(true);
  if (current && tvFolders->currentItem() != current) tvFolders->setCurrentItem(current);
  treeEventsOff_ = wasOff;
}

// ---- deleting

void TfrmBrowsSite::btnDeleteClick() {
  if (!CheckNotBusy(true)) return;
  if (!lvFiles->selectionModel()->hasSelection()) return;
  if (!UiServices::instance().confirm(this,
                                      QStringLiteral("Do you want to remove the selected files and/or directories ? ")))
    return;
  // The question let other work run; the session may be busy now.
  if (!CheckNotBusy(true)) return;
  StartDeleteBatch();
}

void TfrmBrowsSite::StartDeleteBatch() {
  FTP->SetBinary(rbtnBinary->isChecked());
  if (!Blocking(&TFtpClient::TypeSet)) return;
  BatchRemoteDir = SelectedFolder();
  BatchFiles.clear();
  BatchFolders.clear();
  QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : selected) {
    const FileRow& row = lvFilesModel->at(index.row());
    if (row.Name.contains(QStringLiteral(".."))) continue;
    BatchFiles << row.Name;
    BatchFolders << IsFolderTypeText(row.Type);
  }
  BatchRemaining = int(BatchFiles.size());
  DeleteNext();
}

// Each entry starts from the completion of the one before; the step running
// further up takes it, so that a selection of thousands of files does not
// nest a wait per file.
void TfrmBrowsSite::DeleteNext() { RunBatchStep(&TfrmBrowsSite::DeleteOne); }

void TfrmBrowsSite::DeleteOne() {
  --BatchRemaining;
  if (BatchRemaining < 0) return;
  // Another batch may have taken the shared members over in the meantime.
  if (BatchRemaining >= BatchFiles.size()) return;
  const QString name = BatchFiles.at(BatchRemaining);
  FTP->HostDirName = BatchRemoteDir;
  FTP->HostFileName = name;
  LogLine(QStringLiteral("DEL ") + name);
  if (!BatchFolders.value(BatchRemaining)) {
    Blocking(&TFtpClient::Dele);
    return;
  }

  HeldWindow held(*this);
  const QString path = BatchRemoteDir == u"/" ? u'/' + name : BatchRemoteDir + u'/' + name;
  std::exception_ptr failure;
  std::optional<DetachedDispatcher> detached(std::in_place, *this);
  const QString remembered = SelectedFolder();
  Animate1->show();
  try {
    ForgetCachedListing(path);
    DeleteFolderTree(path);
  } catch (...) {
    failure = std::current_exception();
  }
  Animate1->hide();
  ReturnToFolder(remembered, detached);
  if (failure) std::rethrow_exception(failure);
  PostWindowMessage(this, MsgNextDelete);
}

void TfrmBrowsSite::ReturnToFolder(const QString& remembered, std::optional<DetachedDispatcher>& detached) {
  std::exception_ptr failure;
  try {
    QTreeWidgetItem* node = FindFolderNode(remembered);
    if (node && node != tvFolders->currentItem()) tvFolders->setCurrentItem(node);
  } catch (...) {
    failure = std::current_exception();
  }
  detached.reset();
  if (failure) std::rethrow_exception(failure);
  if (!Closing) btnRefreshClick();
}

void TfrmBrowsSite::Delete2Click() {
  if (!CheckNotBusy(true)) return;
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node || !node->parent()) return;  // the root stays
  const QString path = NodePath(node);
  const QString parentPath = NodePath(node->parent());
  if (!UiServices::instance().confirm(this, QStringLiteral("Do you want to remove the entire directory: \r\r") + path))
    return;
  if (!CheckNotBusy(true)) return;
  HeldWindow held(*this);
  // The tree may have changed while the question was up.
  QTreeWidgetItem* parent = FindFolderNode(parentPath);
  if (!parent || !FindFolderNode(path)) return;
  if (parent != tvFolders->currentItem()) tvFolders->setCurrentItem(parent);
  QCoreApplication::processEvents();
  if (Closing) return;

  std::exception_ptr failure;
  std::optional<DetachedDispatcher> detached(std::in_place, *this);
  const QString remembered = SelectedFolder();
  Animate1->show();
  try {
    ForgetCachedListing(path);
    DeleteFolderTree(path);
  } catch (...) {
    failure = std::current_exception();
  }
  Animate1->hide();
  ReturnToFolder(remembered, detached);
  if (failure) std::rethrow_exception(failure);
}

bool TfrmBrowsSite::DeleteFolderTree(const QString& path) {
  HeldWindow held(*this);
  const QString returnTo = FTP->HostDirName;
  bool result = false;
  Blocking(&TFtpClient::Pwd);
  FTP->HostDirName = path;
  if (Blocking(&TFtpClient::Cwd)) {
    FTP->HostFileName.clear();
    FTP->LocalFileName = ListingFile();
    QDir().mkpath(QFileInfo(FTP->LocalFileName).path());
    TransferSize = -1;
    ListingFileGuard listing(FTP->LocalFileName);
    if (listing.Done(Blocking(&TFtpClient::Dir))) {
      QFile file(FTP->LocalFileName);
      const QString text = file.open(QIODevice::ReadOnly) ? FTP->DecodeServerText(file.readAll()) : QString();
      file.close();
      const FolderContents contents = readContents(text, DetectListingFormatFromText(ListingFormat, text));
      if (contents.Skipped)
        LogLine(QStringLiteral("!! The listing of ") + path +
                QStringLiteral(" holds names no folder can hold; those entries are not removed !!"));
      result = true;
      LogLine(QStringLiteral("Removing ") + path);
      for (const QString& name : contents.Files) {
        QCoreApplication::processEvents();
        if (Closing) break;
        FTP->HostFileName = name;
        LogLine(QStringLiteral("DEL ") + name);
        // A refused file shows only as the server's reply; its folder's
        // RMD then reports what is left.
        Blocking(&TFtpClient::Dele);
      }
      for (const QString& name : contents.Folders) {
        if (Closing) break;
        if (!DeleteFolderTree(path + u'/' + name)) {
          result = false;
          break;
        }
        QCoreApplication::processEvents();
      }
    }
  }
  if (Closing) return false;
  FTP->HostDirName = returnTo;
  Blocking(&TFtpClient::Cwd);
  FTP->HostFileName = path;
  if (!Blocking(&TFtpClient::Rmd)) {
    LogLine(QStringLiteral("!! Error: Unable to remove ") + path);
  } else if (QTreeWidgetItem* node = FindFolderNode(path)) {
    const bool wasOff = treeEventsOff_;
    treeEventsOff_ = true;
    delete node;
    treeEventsOff_ = wasOff;
  }
  return result;
}

// ---- new folder and renaming

void TfrmBrowsSite::Newdirectory2Click() {
  if (!CheckNotBusy(true)) return;
  QTreeWidgetItem* parent = tvFolders->currentItem();
  if (!parent) return;
  HeldWindow held(*this);
  QTreeWidgetItem* node = AddFolderNode(parent, kNewFolder);
  const int index = node->data(0, Qt::UserRole).toInt();
  {
    const bool wasOff = treeEventsOff_;
    treeEventsOff_ = true;
    parent->setExpanded(true);
    treeEventsOff_ = wasOff;
  }
  FTP->HostFileName = kNewFolder;
  const bool made = Blocking(&TFtpClient::Mkd);
  QCoreApplication::processEvents();
  if (Closing) return;
  node = FolderNodeWithIndex(index);
  if (!made) {
    // No folder was made: no node stands for it (a second "New Folder" in
    // the same place is the common case, refused as existing).
    const bool wasOff = treeEventsOff_;
    treeEventsOff_ = true;
    delete node;
    treeEventsOff_ = wasOff;
    return;
  }
  if (!node) return;
  tvFolders->setCurrentItem(node);
  PostWindowMessage(this, MsgEditNewFolder);
}

void TfrmBrowsSite::tvFoldersEdited(QTreeWidgetItem* node, const QString& text) {
  if (!node || !node->parent()) return;
  const QString old = node->text(0);
  // The editor showed the name as it reads.
  if (text.isEmpty() || text == old || text == ReadableName(old)) return;
  if (!NameUsable(text) || !CheckNotBusy(true)) return;
  HeldWindow held(*this);
  const int index = node->data(0, Qt::UserRole).toInt();
  const QString parentPath = NodePath(node->parent());
  RenameTo = text;
  FTP->LocalFileName = text;
  FTP->HostFileName = old;
  // Opening the parent makes it the server's current folder; its listing
  // still holds the old name, which the node carries until then.
  if (node->parent() != tvFolders->currentItem()) tvFolders->setCurrentItem(node->parent());
  if (Closing) return;
  node = FolderNodeWithIndex(index);
  if (!node || NodePath(node->parent()) != parentPath || !CheckNotBusy(true)) return;
  node->setText(0, text);
  SortSiblings(node->parent());
  MoveFolderPaths(FolderPaths.value(index), parentPath == u"/" ? u'/' + text : parentPath + u'/' + text);
  // Opening the parent used the engine's names for its listing.
  FTP->HostFileName = old;
  FTP->LocalFileName = text;
  FTP->RenFromAsync();
}

void TfrmBrowsSite::lvFilesEdited(int row, const QString& text) {
  if (row < 0 || size_t(row) >= lvFilesModel->rows().size()) return;
  const FileRow& item = lvFilesModel->at(row);
  const QString old = item.Name;
  if (item.Parent || text.isEmpty() || text == old || text == ReadableName(old)) return;
  if (!NameUsable(text) || !CheckNotBusy(true)) return;
  RenameTo = text;
  FTP->LocalFileName = text;
  FTP->HostFileName = old;
  if (item.Folder) {
    if (QTreeWidgetItem* node = FindOrCreateFolderNode(ItemPath(old))) {
      node->setText(0, text);
      MoveFolderPaths(NodePath(node), ItemPath(text));
      SortSiblings(node->parent());
    }
  }
  lvFilesModel->setName(row, text);
  reselect_ = {SelectedFolder(), text};
  FTP->RenFromAsync();
}

bool TfrmBrowsSite::lvFilesKeyDown(int key) {
  if ((key != Qt::Key_Delete && key != Qt::Key_Backspace) ||
      labelBeingEdited(lvFiles->itemDelegateForColumn(FileListModel::Filename)))
    return false;
  if (key == Qt::Key_Delete) {
    btnDeleteClick();
    return true;
  }
  if (!CheckNotBusy(true)) return true;
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (node && node->parent()) tvFolders->setCurrentItem(node->parent());
  return true;
}

bool TfrmBrowsSite::tvFoldersKeyDown(int key) {
  if (key != Qt::Key_Delete || labelBeingEdited(tvFolders->itemDelegate())) return false;
  Delete2Click();
  return true;
}

int TfrmBrowsSite::RenameableRow() const {
  const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  if (selected.isEmpty()) return -1;
  int first = selected.first().row();
  for (const QModelIndex& index : selected) first = qMin(first, index.row());
  return lvFilesModel->at(first).Parent ? -1 : first;
}

void TfrmBrowsSite::Rename1Click() {
  const int row = RenameableRow();
  if (row < 0) return;
  const QModelIndex index = lvFilesModel->index(row, FileListModel::Filename);
  lvFiles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  lvFiles->edit(index);
}

void TfrmBrowsSite::Rename2Click() {
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (node && node->parent()) tvFolders->editItem(node);
}

// ---- viewing and properties

void TfrmBrowsSite::Viewfile1Click() {
  if (!CheckNotBusy(true)) return;
  const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // ".." among other entries is none of them.
  int first = -1;
  for (const QModelIndex& index : selected)
    if (!lvFilesModel->at(index.row()).Parent && (first < 0 || index.row() < first)) first = index.row();
  // Only a file is fetched for viewing; on a folder the command is the
  // Download button's, and a flag left set would turn the next download
  // into a view.
  ViewAfterDownload = first >= 0 && !lvFilesModel->at(first).Folder;
  lvFilesDblClick(btnDownload);
}

void TfrmBrowsSite::OpenForViewing(const QString& path) {
  // Opened as a document, never started as a program: the file came from the
  // server.
  UiServices& ui = UiServices::instance();
  if (ui.openFile(path)) return;
  if (ui.openAsText(path)) return;
  LogLine(QStringLiteral("!! Could not Open the file \"") + QFileInfo(path).fileName() +
          QStringLiteral("\" for Viewing !!"));
}

void TfrmBrowsSite::Properties1Click() {
  const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  int first = selected.first().row();
  for (const QModelIndex& index : selected) first = qMin(first, index.row());
  const FileRow item = lvFilesModel->at(first);
  TfrmFileProperties properties(this);
  properties.lblFilename->setText(ReadableName(item.Name));
  properties.lblFiletype->setText(item.Type);
  properties.lblHost->setText(FTP->HostName);
  properties.lblLocation->setText(SelectedFolder());
  properties.lblSize->setText(item.Size);
  properties.lblAttribs->setText(IsSftpEngine(FTP) ? WithOctalMode(item.Attributes) : item.Attributes);
  properties.lblModified->setText(item.Modified);
  properties.Image1->setPixmap(Types.icon(item.Icon).pixmap(32, 32));
  properties.CentreOnScreen(this);
  properties.exec();
}

}  // namespace vantrel
