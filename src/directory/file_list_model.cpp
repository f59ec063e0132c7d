#include "directory/file_list_model.h"

#include <QHash>
#include <algorithm>
#include <numeric>

#include "directory/file_types.h"

namespace vantrel {

FileListModel::FileListModel(const FileTypeCache& types, QObject* parent)
    : QAbstractTableModel(parent), types_(types) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
  // The C locale collates by code point: no keys to build.
  plainCompare_ = collator_.locale().language() == QLocale::C;
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const FileRow& r = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case Filename: return r.Name;
        case Size: return r.Size;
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
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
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

void FileListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= ColumnCount) return;
  prepareKeys(column);
  const bool ascending = order == Qt::AscendingOrder;
  std::vector<int> order_(rows_.size());
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(), [&](int x, int y) {
    return lessThan(rows_[size_t(x)], x, rows_[size_t(y)], y, column, ascending);
  });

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

}  // namespace vantrel
