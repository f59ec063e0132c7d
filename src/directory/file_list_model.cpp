#include "directory/file_list_model.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <numeric>

#include "directory/file_types.h"
#include "directory/listing_heap.h"
#include "ftp/server_text.h"
#include "platform/byte_size.h"

namespace vantrel {

FileListModel::FileListModel(const FileTypeCache& types, QObject* parent)
    : QAbstractTableModel(parent), types_(types) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
  KeepListingHeap();
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

namespace {

// A size as the listing gave it, when it is a plain count of bytes.
bool exactByteCount(const FileRow& r) { return r.SizeValue > 0 || (r.SizeValue == 0 && r.Size.trimmed() == u"0"); }

}  // namespace

QString FileListModel::SizeText(const FileRow& r) {
  // Made for the rows on screen only: a folder of 100,000 files keeps no
  // second text per row. A size the server wrote otherwise stays as written.
  if (!exactByteCount(r)) return r.Size;
  return ByteSizeText(r.SizeValue);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const FileRow& r = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case Filename: return ReadableName(r.Name);
        case Size: return SizeText(r);
        case FileType: return r.Type;
        case Modified: return r.Modified;
        case Attributes: return r.Attributes;
        default: return {};
      }
    case Qt::DecorationRole:
      if (index.column() == Filename) return types_.icon(r.Icon);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ToolTipRole:
      // The exact count behind "286.1 MB".
      if (index.column() == Size && exactByteCount(r))
        return QLocale().toString(r.SizeValue) + QStringLiteral(" bytes");
      return {};
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    static const char* const kCaptions[] = {"Filename", "Size", "File type", "Modified", "Attributes"};
    if (section >= 0 && section < ColumnCount) return QString::fromLatin1(kCaptions[section]);
  }
  if (role == Qt::TextAlignmentRole && section == Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  // A name can be edited in place (a rename); ".." names no entry of its own.
  if (index.column() == Filename && size_t(index.row()) < rows_.size() && !rows_[size_t(index.row())].Parent)
    flags |= Qt::ItemIsEditable;
  return flags;
}

void FileListModel::setName(int row, const QString& name) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  rows_[size_t(row)].Name = name;
  emit dataChanged(index(row, Filename), index(row, Filename));
}

bool FileListModel::IsLink(const QString& name) const {
  for (const FileRow& r : rows_)
    if (r.Link && r.Folder && r.Name == name) return true;
  return false;
}

void FileListModel::setLinkIsFile(int row, const QString& type, int icon) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  FileRow& r = rows_[size_t(row)];
  r.Folder = false;
  r.Type = type;
  r.Icon = icon;
  typeRanksReady_ = false;
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void FileListModel::setRows(std::vector<FileRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  typeRanks_.clear();
  typeRanksReady_ = false;
  endResetModel();
}

std::vector<FileRow> FileListModel::takeRows() {
  beginResetModel();
  std::vector<FileRow> block;
  block.swap(rows_);
  block.clear();  // the rows go, the block stays
  typeRanks_.clear();
  typeRanksReady_ = false;
  endResetModel();
  return block;
}

void FileListModel::prepareKeys(int column) {
  if (column == FileType && !typeRanksReady_) {
    // A listing has few types: rank the distinct ones once.
    QHash<QString, int> rank;
    for (const FileRow& r : rows_) rank.insert(r.Type, 0);
    QStringList distinct = rank.keys();
    std::sort(distinct.begin(), distinct.end(),
              [this](const QString& a, const QString& b) { return collator_.compare(a, b) < 0; });
    for (int i = 0; i < distinct.size(); ++i) {
      // Types equal under the collation share a rank.
      rank[distinct[i]] = (i > 0 && collator_.compare(distinct[i - 1], distinct[i]) == 0) ? rank[distinct[i - 1]] : i;
    }
    typeRanks_.clear();
    typeRanks_.reserve(rows_.size());
    for (const FileRow& r : rows_) typeRanks_.push_back(rank.value(r.Type));
    typeRanksReady_ = true;
  }
}

int FileListModel::compareColumn(const FileRow& a, int ia, const FileRow& b, int ib, int column) const {
  switch (column) {
    case Filename:
      return names_.compare(a.Name, b.Name);
    case FileType: return typeRanks_[size_t(ia)] - typeRanks_[size_t(ib)];
    case Size: return a.SizeValue < b.SizeValue ? -1 : a.SizeValue > b.SizeValue ? 1 : 0;
    case Modified: return a.When < b.When ? -1 : a.When > b.When ? 1 : 0;
    default: return 0;  // "Attributes": all rows equal
  }
}

bool FileListModel::lessThan(const FileRow& a, int ia, const FileRow& b, int ib, int column, bool ascending) const {
  if (a.Parent != b.Parent) return a.Parent;
  if (a.Folder != b.Folder) return a.Folder;
  const int c = compareColumn(a, ia, b, ib, column);
  return ascending ? c < 0 : c > 0;
}

namespace {

// ".." first, then folders, then files.
std::uint8_t groupOf(const FileRow& r) { return r.Parent ? 0 : r.Folder ? 1 : 2; }

// A bottom-up merge sort through a buffer the caller keeps: it allocates
// nothing, reads its input in runs (the rows of a listing, then their
// names, lie in order in memory), and a range already in order costs one
// comparison per merge. std::sort degrades on the two sorted runs (folders,
// files) that a reversed sort meets, and std::stable_sort allocates.
template <typename T, typename Less>
void mergeSort(std::vector<T>& items, std::vector<T>& buffer, Less less) {
  const size_t n = items.size();
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      T item = items[i];
      size_t j = i;
      for (; j > lo && less(item, items[j - 1]); --j) items[j] = items[j - 1];
      items[j] = item;
    }
  }
  if (n <= kRun) return;
  buffer.resize(n);
  T* from = items.data();
  T* to = buffer.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      if (mid == hi || !less(from[mid], from[mid - 1]))
        std::copy(from + lo, from + hi, to + lo);
      else
        std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
    }
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + n, items.data());
}

}  // namespace

void FileListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= ColumnCount) return;
  prepareKeys(column);
  const bool ascending = order == Qt::AscendingOrder;
  // The keys side by side in one reused block: the comparisons read one
  // small array instead of 100,000 rows scattered over the heap, and the
  // sort allocates nothing. Rows that compare equal keep their order.
  const size_t n = rows_.size();
  slots_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const FileRow& r = rows_[i];
    Slot& s = slots_[i];
    s.row = int(i);
    s.group = groupOf(r);
    s.text = nullptr;
    s.simple = false;
    switch (column) {
      case Filename:
        s.text = r.Name.constData();
        s.value = r.Name.size();
        s.simple = names_.simple(r.Name);
        break;
      case Size: s.value = r.SizeValue; break;
      case FileType: s.value = typeRanks_[i]; break;
      case Modified: s.value = r.When; break;
      default: s.value = 0; break;  // "Attributes": all rows equal
    }
  }
  auto byRow = [](const Slot& a, const Slot& b) { return a.row < b.row; };
  auto ordered = [&](const Slot& a, const Slot& b, int c) {
    if (c != 0) return ascending ? c < 0 : c > 0;
    return byRow(a, b);
  };
  if (column == Filename) {
    mergeSort(slots_, merged_, [&](const Slot& a, const Slot& b) {
      if (a.group != b.group) return a.group < b.group;
      return ordered(a, b,
                     names_.compare(QStringView(a.text, a.value), a.simple, QStringView(b.text, b.value), b.simple));
    });
  } else {
    mergeSort(slots_, merged_, [&](const Slot& a, const Slot& b) {
      if (a.group != b.group) return a.group < b.group;
      return ordered(a, b, a.value < b.value ? -1 : a.value > b.value ? 1 : 0);
    });
  }
  // Servers list in name order: the first sort of a listing often moves
  // nothing, and then neither the rows nor the view's layout need to change.
  bool moved = false;
  for (size_t i = 0; i < n && !moved; ++i) moved = slots_[i].row != int(i);
  if (!moved) return;

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  if (!before.isEmpty()) {
    newRowOf_.resize(n);
    for (size_t i = 0; i < n; ++i) newRowOf_[size_t(slots_[i].row)] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) after << this->index(newRowOf_[size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
  }
  permuteRows();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileListModel::permuteRows() {
  // In place, cycle by cycle: row i of the new order is row slots_[i].row of
  // the old. A row moves once and no second block of rows is made; a place
  // done is marked with -1.
  const bool ranks = typeRanksReady_;
  for (size_t start = 0; start < slots_.size(); ++start) {
    int from = slots_[start].row;
    if (from < 0 || size_t(from) == start) continue;
    FileRow held = std::move(rows_[start]);
    const int heldRank = ranks ? typeRanks_[start] : 0;
    size_t at = start;
    while (true) {
      from = slots_[at].row;
      slots_[at].row = -1;
      if (size_t(from) == start) {
        rows_[at] = std::move(held);
        if (ranks) typeRanks_[at] = heldRank;
        break;
      }
      rows_[at] = std::move(rows_[size_t(from)]);
      if (ranks) typeRanks_[at] = typeRanks_[size_t(from)];
      at = size_t(from);
    }
  }
}

QHash<QString, qint64> FileListModel::FileSizes() const {
  QHash<QString, qint64> sizes;
  sizes.reserve(qsizetype(rows_.size()));
  for (const FileRow& row : rows_)
    if (!row.Folder) sizes.insert(row.Name, row.SizeValue);
  return sizes;
}

}  // namespace vantrel
