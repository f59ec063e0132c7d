#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>
#include <limits>
#include <optional>
#include <vector>

namespace vantrel {

class FileTypeCache;

// One row of the file list: the texts shown, and the values it sorts by.
struct FileRow {
  QString Name;
  QString Size;  // empty for folders
  QString Type;  // "<dir>" for folders
  QString Modified;
  QString Attributes;
  qint64 SizeValue = 0;
  qint64 When = 0;  // local wall-clock milliseconds; kUnreadableDate when unknown
  int Icon = -1;
  bool Folder = false;
  bool Parent = false;  // the ".." row

  static constexpr qint64 kUnreadableDate = std::numeric_limits<qint64>::min();
};

// The site window's file list: one model over a vector of rows, so that a
// folder of 100,000 entries costs one reset and the view asks only for the
// rows on screen.
class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Filename, Size, FileType, Modified, Attributes, ColumnCount };

  explicit FileListModel(const FileTypeCache& types, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Stable: rows that compare equal keep their order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // A new listing replaces the rows in one reset.
  void setRows(std::vector<FileRow> rows);
  void clear() { setRows({}); }
  // The caption of one row after a rename; the order stays until the next sort.
  void setName(int row, const QString& name);
  const FileRow& at(int row) const { return rows_[size_t(row)]; }
  const std::vector<FileRow>& rows() const { return rows_; }
  // The files (not the folders) listed, by name, with their sizes: what a
  // transfer looks up once per batch rather than once per file.
  QHash<QString, qint64> FileSizes() const;

  // The "Size" column's text: "286.1 MB" for 300000000 bytes, "12 bytes";
  // a size that is not a count of bytes as the listing wrote it.
  static QString SizeText(const FileRow& row);

  // The sort order: ".." first, then folders, then files, each way round.
  bool lessThan(const FileRow& a, int ia, const FileRow& b, int ib, int column, bool ascending) const;

 private:
  int compareColumn(const FileRow& a, int ia, const FileRow& b, int ib, int column) const;
  void prepareKeys(int column);

  const FileTypeCache& types_;
  std::vector<FileRow> rows_;
  QCollator collator_;
  bool plainCompare_ = false;
  // Computed on the first sort by a column after each new listing.
  std::vector<QCollatorSortKey> nameKeys_;
  bool nameKeysReady_ = false;
  std::vector<int> typeRanks_;
  bool typeRanksReady_ = false;
};

}  // namespace vantrel
