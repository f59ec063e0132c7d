// The site window's folder tree, file list, folder history and listing
// cache: how a folder is opened and how a listing file becomes rows.
#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "directory/listing_cache.h"
#include "directory/listing_parser.h"
#include "ftp/server_text.h"
#include "platform/text.h"
#include "profiles/profile_store.h"
#include "site/site_window.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// Local wall-clock milliseconds: a listing's dates carry no zone.
qint64 wallClockKey(const QDateTime& when) {
  if (!when.isValid()) return FileRow::kUnreadableDate;
  return when.date().toJulianDay() * 86400000 + when.time().msecsSinceStartOfDay();
}

qint64 sizeValue(const QString& size) {
  bool ok = false;
  const qint64 value = size.toLongLong(&ok);
  return ok ? value : 0;
}

// No folder can hold an entry of such a name; a listing with one is broken
// or hostile, and a path made from it would lead elsewhere.
bool impossibleName(const QString& name) {
  return name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\') ||
         name.contains(QChar(0));
}

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
};

}  // namespace

QString TfrmBrowsSite::NodePath(const QTreeWidgetItem* node) const {
  if (!node) return {};
  bool ok = false;
  const int index = node->data(0, Qt::UserRole).toInt(&ok);
  return ok && index >= 0 && index < FolderPaths.size() ? FolderPaths.at(index) : QString();
}

QString TfrmBrowsSite::SelectedFolder() const { return NodePath(tvFolders->currentItem()); }

QString TfrmBrowsSite::CachedListingName(const QString& folder) const {
  return CachedListingPath(CacheDir, CacheName, folder);
}

QTreeWidgetItem* TfrmBrowsSite::AddFolderNode(QTreeWidgetItem* parent, const QString& name) {
  const QString parentPath = NodePath(parent);
  auto* node = new QTreeWidgetItem(QStringList{name});
  node->setIcon(0, folderIcon_);
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  FolderPaths << (parentPath == u"/" ? u'/' + name : parentPath + u'/' + name);
  node->setData(0, Qt::UserRole, int(FolderPaths.size() - 1));
  const bool wasOff = treeEventsOff_;
  treeEventsOff_ = true;
  parent->addChild(node);
  SortSiblings(parent);
  treeEventsOff_ = wasOff;
  return node;
}

bool TfrmBrowsSite::FindChildFolder(QTreeWidgetItem* node, const QString& name) const {
  if (!node) return false;
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == name) return true;
  return false;
}

void TfrmBrowsSite::SelectChildFolder(QTreeWidgetItem* node, const QString& name) {
  if (!node) return;
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == name) {
      tvFolders->setCurrentItem(node->child(i));
      return;
    }
}

QTreeWidgetItem* TfrmBrowsSite::EnsureFolderPath(const QString& path) {
  QTreeWidgetItem* remembered = tvFolders->currentItem();
  const bool wasOff = treeEventsOff_;
  treeEventsOff_ = true;
  tvFolders->setUpdatesEnabled(false);
  QTreeWidgetItem* result = nullptr;
  try {
    QTreeWidgetItem* at = remembered;
    QString rest = path;
    if (rest.startsWith(u'/')) {
      at = tvFolders->topLevelItem(0);
      rest.remove(0, 1);
    }
    if (at) {
      const int count = CountFields(rest, u'/');
      for (int i = 1; i <= count; ++i) {
        const QString segment = TrimmedView(FieldAt(i, rest, u'/')).toString();
        // "a//b", a trailing "/" and "." name no folder of their own, and
        // ".." is the parent: none of them becomes a node.
        if (segment.isEmpty() || segment == u".") continue;
        if (segment == u"..") {
          if (at->parent()) at = at->parent();
          continue;
        }
        QTreeWidgetItem* next = nullptr;
        for (int c = 0; c < at->childCount() && !next; ++c)
          if (at->child(c)->text(0) == segment) next = at->child(c);
        at = next ? next : AddFolderNode(at, segment);
      }
      result = at;
    }
  } catch (...) {
    result = nullptr;
  }
  tvFolders->setCurrentItem(remembered);
  tvFolders->setUpdatesEnabled(true);
  treeEventsOff_ = wasOff;
  return result;
}

QTreeWidgetItem* TfrmBrowsSite::FindOrCreateFolderNode(const QString& path) {
  for (QTreeWidgetItemIterator it(tvFolders); *it; ++it)
    if (NodePath(*it) == path) return *it;
  return EnsureFolderPath(path);
}

void TfrmBrowsSite::tvFoldersChange(QTreeWidgetItem* node) {
  if (!node) return;
  BusyCursor busy;
  const QString path = NodePath(node);
  FTP->HostDirName = path;
  AddToHistory(path);
  const QString cached = CachedListingName(path);
  QDir().mkpath(QFileInfo(ListingFile()).path());
  if (QFile::exists(cached)) {
    QFile::remove(ListingFile());
    QFile::copy(cached, ListingFile());
    {
      DetachedDispatcher detached(*this);
      LogLine(QStringLiteral("CWD ") + path);
      Blocking(&TFtpClient::Cwd);
    }
    FTPRequestDone(nullptr, TFtpRequest::DirAsync, 0);
    return;
  }
  LogLine(QStringLiteral("CWD ") + path);
  anmChangeFolder->show();
  anmChangeFolder->raise();
  Blocking(&TFtpClient::Cwd);
  // However the chain ended (listed, failed, stopped, or cut off with the
  // session), nothing spins on, and the tree shows the folder the list shows:
  // also where a click or a second path from the Folder box (a completion of
  // the typed text) moved it while the chain ran.
  HideChangeFolderAnimation();
  if (ShownFolder() != path || SelectedFolder() != ShownFolder()) SelectShownFolder();
}

void TfrmBrowsSite::AddListItem(const QString& name, const QString& attributes, const QString& typeText,
                                const QString& modified, const QString& size) {
  FileRow row;
  row.Name = name;
  row.Attributes = attributes;
  row.Modified = modified;
  row.When = FileRow::kUnreadableDate;
  if (IsFolderTypeText(typeText)) {
    row.Folder = true;
    row.Type = typeText;
    row.Icon = FolderIconIndex;
  } else {
    const FileTypeCache::Type type = Types.lookup(name);
    row.Type = type.Name;
    row.Icon = type.Icon;
    row.Size = size;
    row.SizeValue = sizeValue(size);
  }
  if (loading_) {
    loadingRows_.push_back(std::move(row));
    return;
  }
  std::vector<FileRow> rows = lvFilesModel->rows();
  rows.push_back(std::move(row));
  lvFilesModel->setRows(std::move(rows));
}

void TfrmBrowsSite::LoadListingIntoViews() {
  // The last listing goes first, and its block of rows holds the next one:
  // the memory its rows and text held is then free for the new text, not
  // a further 20 MB to fault in beside it.
  listEventsOff_ = true;
  loadingRows_ = lvFilesModel->takeRows();
  const QString listing = ListingFile();
  QFile file(listing);
  // The listing is read once, for the format and for the lines. Its bytes
  // become text in the session's own encoding, so that every name goes back
  // to the server as the bytes it came as.
  const bool readable = file.open(QIODevice::ReadOnly);
  QByteArray bytes = readable ? file.readAll() : QByteArray();
  // Counted in the bytes, where memchr goes at full speed; a line feed is
  // one in either encoding.
  qsizetype lineCount = 1;
  for (const char *at = bytes.constData(), *end = at + bytes.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))) != nullptr; ++at)
    ++lineCount;
  // Names and sizes share this text rather than each being a copy: a folder
  // of 100,000 entries makes no allocation per name.
  QString decoded = readable ? FTP->DecodeServerText(bytes) : QString();
  QChar* const writable = decoded.data();  // the only reference yet: no copy
  const QString& text = decoded;           // read only from here: a read never copies it
  bytes = QByteArray();
  file.close();
  ListingFormat = readable ? DetectListingFormatFromText(ListingFormat, text)
                           : DetectListingFormat(ListingFormat, listing);
  QCoreApplication::processEvents();
  loading_ = true;
  lvFiles->setUpdatesEnabled(false);

  struct Finish {
    TfrmBrowsSite* w;
    ~Finish() {
      w->loading_ = false;
      w->lvFilesModel->setRows(std::move(w->loadingRows_));
      w->loadingRows_ = {};
      w->listEventsOff_ = false;
      w->PopulatingList = true;
      w->SortFileList();
      w->PopulatingList = false;
      w->lvFiles->setUpdatesEnabled(true);
      w->UpdateCommandStates();
      QCoreApplication::processEvents();
    }
  } finish{this};

  if (!file.exists()) return;
  QTreeWidgetItem* selected = tvFolders->currentItem();
  const QString folder = NodePath(selected);
  const QDateTime now = QDateTime::currentDateTime();
  if (selected && folder != u"/") {
    FileRow up;
    up.Name = QStringLiteral("..");
    up.Type = QStringLiteral("<dir>");
    up.Folder = up.Parent = true;
    up.Icon = FolderIconIndex;
    up.Modified = RenderModified(now);
    up.When = wallClockKey(now);
    loadingRows_.push_back(std::move(up));
  }
  if (!readable) return;

  QSet<QString> children;
  children.reserve(lineCount / 4 + (selected ? selected->childCount() : 0));
  if (selected)
    for (int i = 0; i < selected->childCount(); ++i) children.insert(selected->child(i)->text(0));
  QList<QTreeWidgetItem*> newNodes;
  bool impossible = false;
  int unsendable = 0;
  loadingRows_.reserve(loadingRows_.size() + size_t(lineCount));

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
    std::optional<ListingEntry> entry = ParseListingLine(ListingFormat, line, now, &hostile, &text);
    if (!entry) {
      // Names that cannot be sent back are counted apart: they are no
      // server's trick, just names this client cannot ask for.
      if (hostile && HoldsUnsendableName(line))
        ++unsendable;
      else
        impossible = impossible || hostile;
      continue;
    }
    // A name or size that shares the text ends in a NUL, as the text of
    // any string does: the line is parsed, and nothing reads its
    // characters again but through the strings that share them.
    const auto place = [&](const QString& part) {
      return qsizetype(reinterpret_cast<quintptr>(part.constData()) - reinterpret_cast<quintptr>(writable)) /
             qsizetype(sizeof(QChar));
    };
    const auto inLine = [&](const QString& part) {
      const qsizetype at = place(part);
      return !part.isEmpty() && at >= line.data() - writable && at + part.size() <= end;
    };
    if (inLine(entry->Name)) writable[place(entry->Name) + entry->Name.size()] = QChar(0);
    if (inLine(entry->Size)) {
      const qsizetype after = place(entry->Size) + entry->Size.size();
      const bool inName = inLine(entry->Name) && after >= place(entry->Name) &&
                          after < place(entry->Name) + entry->Name.size();
      if (!inName) writable[after] = QChar(0);
    }
    const QStringView trimmed = TrimmedView(entry->Name);
    if (entry->IsFolder && (trimmed == u"." || trimmed == u"..")) continue;  // the server's own entries
    if (impossibleName(entry->Name) || trimmed == u"." || trimmed == u"..") {
      impossible = true;
      continue;
    }
    if (entry->IsFolder) {
      FileRow row;
      row.Name = entry->Name;
      row.Type = QStringLiteral("<dir>");
      row.Folder = true;
      row.Link = entry->IsLink;
      row.Icon = FolderIconIndex;
      row.Modified = entry->Modified;
      row.When = wallClockKey(entry->ModifiedAt);
      row.Attributes = entry->Attributes;
      loadingRows_.push_back(std::move(row));
      if (selected && !children.contains(entry->Name)) {
        children.insert(entry->Name);
        // The tree outlives the listing: its own copy of the name, so
        // that it holds no reference to the whole text.
        auto* node = new QTreeWidgetItem(QStringList{QString(entry->Name.constData(), entry->Name.size())});
        node->setIcon(0, folderIcon_);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        FolderPaths << (folder == u"/" ? u'/' + entry->Name : folder + u'/' + entry->Name);
        node->setData(0, Qt::UserRole, int(FolderPaths.size() - 1));
        newNodes << node;
      }
    } else {
      const FileTypeCache::Type type = Types.lookup(entry->Name);
      FileRow row;
      row.Name = entry->Name;
      row.Type = type.Name;
      row.Icon = type.Icon;
      row.Size = entry->Size;
      row.SizeValue = sizeValue(entry->Size);
      row.Modified = entry->Modified;
      row.When = wallClockKey(entry->ModifiedAt);
      row.Attributes = entry->Attributes;
      loadingRows_.push_back(std::move(row));
    }
  }
  if (selected) {
    treeEventsOff_ = true;
    selected->addChildren(newNodes);
    // Servers list in an order of their own (pyftpdlib, vsftpd: the
    // directory's), and nodes made for a path came before the listing.
    if (!newNodes.isEmpty()) SortSiblings(selected);
    selected->setExpanded(true);
    treeEventsOff_ = false;
  }
  if (unsendable > 0) LogLine(UnsendableNamesNote(unsendable, folder));
  if (impossible)
    LogLine(QStringLiteral("!! The listing of ") + folder +
            QStringLiteral(" holds names no folder can hold; those entries are not shown !!"));
}

void TfrmBrowsSite::AddToHistory(const QString& path) {
  const QSignalBlocker quiet(cbxRemoteDir);
  bool known = false;
  for (int i = 0; i < cbxRemoteDir->count() && !known; ++i)
    known = cbxRemoteDir->itemText(i).compare(path, Qt::CaseInsensitive) == 0;
  if (!known) {
    int at = 0;
    while (at < cbxRemoteDir->count() && cbxRemoteDir->itemText(at).compare(path, Qt::CaseInsensitive) < 0) ++at;
    cbxRemoteDir->insertItem(at, path);
    QStringList entries;
    for (int i = 0; i < cbxRemoteDir->count(); ++i) entries << cbxRemoteDir->itemText(i);
    WriteFolderHistory(HistoryFilePath(CacheDir, CacheName), entries);
  }
  if (cbxRemoteDir->currentText() != path) cbxRemoteDir->setEditText(path);
}

void TfrmBrowsSite::cbxRemoteDirChange(const QString& text) {
  if (text.isEmpty()) return;
  QTreeWidgetItem* previous = tvFolders->currentItem();
  // Nodes made for a typed path hold indexes from here on.
  const qsizetype known = FolderPaths.size();
  QTreeWidgetItem* node = FindOrCreateFolderNode(text);
  if (!node || node == previous) return;
  const int previousIndex = previous ? previous->data(0, Qt::UserRole).toInt() : -1;
  const int index = node->data(0, Qt::UserRole).toInt();
  const int failuresBefore = reportedFailures_;
  QPointer<TfrmBrowsSite> alive(this);
  tvFolders->setCurrentItem(node);
  if (!alive || Closing || reportedFailures_ == failuresBefore) return;
  // The box shows the folder the list still shows, not the path refused.
  struct ShowOpenFolder {
    TfrmBrowsSite* w;
    ~ShowOpenFolder() {
      const QSignalBlocker quiet(w->cbxRemoteDir);
      w->cbxRemoteDir->setEditText(w->shownFolder_);
    }
  } showOpenFolder{this};
  // A path the server would not open (a typo, "550 No such file or
  // directory") names no folder: the nodes made for it go, and the tree
  // shows the folder that is still open.
  auto madeForPath = [&](const QTreeWidgetItem* n) {
    bool ok = false;
    return n && n->data(0, Qt::UserRole).toInt(&ok) >= known && ok;
  };
  node = FolderNodeWithIndex(index);
  if (!madeForPath(node)) return;
  while (madeForPath(node->parent())) node = node->parent();
  const bool wasOff = treeEventsOff_;
  treeEventsOff_ = true;
  if (QTreeWidgetItem* open = FolderNodeWithIndex(previousIndex)) {
    tvFolders->setCurrentItem(open);
    FTP->HostDirName = NodePath(open);
  }
  delete node;
  treeEventsOff_ = wasOff;
}

void TfrmBrowsSite::Clearlist1Click() {
  {
    const QSignalBlocker quiet(cbxRemoteDir);
    cbxRemoteDir->clear();
  }
  WriteFolderHistory(HistoryFilePath(CacheDir, CacheName), {});
}

void TfrmBrowsSite::ClearHistory1Click() { Clearlist1Click(); }

void TfrmBrowsSite::ForgetCachedListing(const QString& path) { QFile::remove(CachedListingName(path)); }

void TfrmBrowsSite::Clearcache1Click() {
  const QString failed = ClearListingCache(CacheDir);
  if (!failed.isEmpty())
    UiServices::instance().error(this, QStringLiteral("Error: Could not remove directory: ") + failed);
}

void TfrmBrowsSite::btnRefreshClick() {
  if (!CheckNotBusy(true)) return;
  const QString folder = SelectedFolder();
  if (folder.isEmpty()) return;
  FTP->HostDirName = folder;
  ForgetCachedListing(folder);
  Blocking(&TFtpClient::Cwd);
}

void TfrmBrowsSite::lvFilesChange() {
  UpdateCommandStates();
  const QModelIndex current = lvFiles->currentIndex();
  if (!current.isValid()) return;
  const FileRow& row = lvFilesModel->at(current.row());
  if (row.Name.isEmpty()) return;
  pnlStatus1->setText(ReadableName(row.Name) + u' ' + row.Size + u' ' + row.Modified);
}

void TfrmBrowsSite::lvFilesHeaderClick(int column) {
  if (column == sortColumn_) {
    sortAscending_ = !sortAscending_;
  } else {
    sortColumn_ = column;
    sortAscending_ = true;
  }
  SortFileList();
}

void TfrmBrowsSite::ApplySortIndicator() {
  lvFiles->header()->setSortIndicator(sortColumn_, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TfrmBrowsSite::SortFileList() {
  lvFilesModel->sort(sortColumn_, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  ApplySortIndicator();
  if (sortColumn_ == lastWrittenSortColumn_ && sortAscending_ == lastWrittenAscending_) return;
  host_.Store->writeLastSort(Tag, sortColumn_, sortAscending_);
  lastWrittenSortColumn_ = sortColumn_;
  lastWrittenAscending_ = sortAscending_;
}

}  // namespace vantrel
