#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QString>
#include <limits>
#include <optional>
#include <vector>

#include "directory/name_order.h"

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
  // A link whose target's kind the listing did not tell: a folder until
  // the server refuses to enter it.
  bool Link = false;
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
  // Empties the list in one reset and hands over the rows' block, still
  // allocated, for the next listing to fill: a window's listings reuse one
  // block rather than each faulting in a new one.
  std::vector<FileRow> takeRows();
  // The caption of one row after a rename; the order stays until the next sort.
  void setName(int row, const QString& name);
  bool IsLink(const QString& name) const;
  // A link the server would not enter: a file of this type from now on.
  void setLinkIsFile(int row, const QString& type, int icon);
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
  void permuteRows();

  const FileTypeCache& types_;
  std::vector<FileRow> rows_;
  QCollator collator_;  // "File type"
  NameOrder names_;     // "Filename"
  // Computed on the first sort by a column after each new listing.
  std::vector<int> typeRanks_;
  bool typeRanksReady_ = false;

  // One sort's work, in blocks kept from sort to sort and listing to
  // listing: each row's key and group side by side, then the new order.
  struct Slot {
    qint64 value;        // size, date or type rank; the name's length
    const QChar* text;   // the name
    int row;             // where the row stands before the sort
    std::uint8_t group;  // ".." first, then folders, then files
    bool simple;         // the name may take NameOrder's table
  };
  std::vector<Slot> slots_;
  std::vector<Slot> merged_;  // the merge sort's other half
  std::vector<int> newRowOf_;
};

}  // namespace vantrel
