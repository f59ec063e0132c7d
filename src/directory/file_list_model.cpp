#include "directory/file_list_model.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <numeric>

#include "directory/file_types.h"
#include "ftp/server_text.h"

namespace vantrel {

FileListModel::FileListModel(const FileTypeCache& types, QObject* parent)
    : QAbstractTableModel(parent), types_(types) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
  // The C locale collates by code point: no keys to build.
  plainCompare_ = collator_.locale().language() == QLocale::C;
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
  return QLocale().formattedDataSize(r.SizeValue, 1, QLocale::DataSizeTraditionalFormat);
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
  nameKeysReady_ = false;
  emit dataChanged(index(row, Filename), index(row, Filename));
}

void FileListModel::setRows(std::vector<FileRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  nameKeys_.clear();
  nameKeysReady_ = false;
  typeRanks_.clear();
  typeRanksReady_ = false;
  endResetModel();
}

void FileListModel::prepareKeys(int column) {
  if (column == Filename && !nameKeysReady_ && !plainCompare_) {
    nameKeys_.clear();
    nameKeys_.reserve(rows_.size());
    for (const FileRow& r : rows_) nameKeys_.push_back(collator_.sortKey(r.Name));
    nameKeysReady_ = true;
  }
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
      return plainCompare_ ? QtPrivate::compareStrings(a.Name, b.Name, Qt::CaseSensitive)
                           : nameKeys_[size_t(ia)].compare(nameKeys_[size_t(ib)]);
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
int groupOf(const FileRow& r) { return r.Parent ? 0 : r.Folder ? 1 : 2; }

// The rows' order for one column, from keys laid out side by side: the
// comparisons then read one small array instead of 100,000 rows scattered
// over the heap.
template <typename Key, typename Compare>
std::vector<int> stableOrder(const std::vector<FileRow>& rows, Key key, Compare compare, bool ascending) {
  using Value = decltype(key(0));
  struct Keyed {
    Value value;
    int group;
    int row;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keyed.push_back({key(int(i)), groupOf(rows[i]), int(i)});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.group != b.group) return a.group < b.group;
    return ascending ? compare(a.value, b.value) < 0 : compare(a.value, b.value) > 0;
  });
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
  return order;
}

int compareNumbers(qint64 a, qint64 b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

void FileListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= ColumnCount) return;
  prepareKeys(column);
  const bool ascending = order == Qt::AscendingOrder;
  std::vector<int> order_;
  switch (column) {
    case Filename:
      if (plainCompare_)
        order_ = stableOrder(
            rows_, [&](int i) { return QStringView(rows_[size_t(i)].Name); },
            [](QStringView a, QStringView b) { return QtPrivate::compareStrings(a, b, Qt::CaseSensitive); },
            ascending);
      else
        order_ = stableOrder(
            rows_, [&](int i) { return &nameKeys_[size_t(i)]; },
            [](const QCollatorSortKey* a, const QCollatorSortKey* b) { return a->compare(*b); }, ascending);
      break;
    case Size:
      order_ = stableOrder(rows_, [&](int i) { return rows_[size_t(i)].SizeValue; }, compareNumbers, ascending);
      break;
    case FileType:
      order_ = stableOrder(rows_, [&](int i) { return qint64(typeRanks_[size_t(i)]); }, compareNumbers, ascending);
      break;
    case Modified:
      order_ = stableOrder(rows_, [&](int i) { return rows_[size_t(i)].When; }, compareNumbers, ascending);
      break;
    default:  // "Attributes": all rows equal
      order_ = stableOrder(rows_, [](int) { return qint64(0); }, compareNumbers, ascending);
      break;
  }
  // Servers list in name order: the first sort of a listing often moves
  // nothing, and then neither the rows nor the view's layout need to change.
  bool moved = false;
  for (size_t i = 0; i < order_.size() && !moved; ++i) moved = order_[i] != int(i);
  if (!moved) return;

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i) newRowOf[size_t(order_[i])] = int(i);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) after << this->index(newRowOf[size_t(index.row())], index.column());
  changePersistentIndexList(before, after);

  auto permute = [&](auto& values) {
    std::remove_reference_t<decltype(values)> sorted;
    sorted.reserve(values.size());
    for (int from : order_) sorted.push_back(std::move(values[size_t(from)]));
    values = std::move(sorted);
  };
  permute(rows_);
  if (nameKeysReady_) permute(nameKeys_);
  if (typeRanksReady_) permute(typeRanks_);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QHash<QString, qint64> FileListModel::FileSizes() const {
  QHash<QString, qint64> sizes;
  sizes.reserve(qsizetype(rows_.size()));
  for (const FileRow& row : rows_)
    if (!row.Folder) sizes.insert(row.Name, row.SizeValue);
  return sizes;
}

}  // namespace vantrel
