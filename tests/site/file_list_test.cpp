// The file list's model: its sort rules and its contract as a Qt model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <ostream>

#include "directory/file_list_model.h"
#include "directory/file_types.h"
#include "directory/listing_cache.h"

namespace vantrel::testing {
namespace {

FileRow folder(const QString& name, qint64 when = 0) {
  FileRow r;
  r.Name = name;
  r.Type = QStringLiteral("<dir>");
  r.Folder = true;
  r.When = when;
  return r;
}

FileRow file(const QString& name, qint64 size, const QString& type = QStringLiteral("Text"), qint64 when = 0) {
  FileRow r;
  r.Name = name;
  r.Size = QString::number(size);
  r.SizeValue = size;
  r.Type = type;
  r.When = when;
  return r;
}

FileRow parent() {
  FileRow r = folder(QStringLiteral(".."), 99);
  r.Parent = true;
  return r;
}

QStringList order(const FileListModel& m) {
  QStringList out;
  for (const FileRow& r : m.rows()) out << r.Name;
  return out;
}

struct SortCase {
  int column;
  Qt::SortOrder order;
  QStringList expected;
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << "column " << c.column << (c.order == Qt::AscendingOrder ? " ascending" : " descending");
}

std::string SortCaseName(const ::testing::TestParamInfo<SortCase>& info) {
  static const char* const kNames[] = {"Filename", "Size", "FileType", "Modified", "Attributes"};
  return std::string(kNames[info.param.column]) + (info.param.order == Qt::AscendingOrder ? "Up" : "Down");
}

class FileListSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(FileListSort, ParentFirstThenFoldersThenFilesByColumn) {
  FileTypeCache types;
  FileListModel model(types);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // ".." sits in the middle so that its place comes from the sort alone.
  model.setRows({file("b.txt", 300, "Text", 2), folder("zeta", 5), file("a.txt", 5000000000LL, "Archive", 3), parent(),
                 folder("alpha", 1), file("c.bin", 20, "Binary", FileRow::kUnreadableDate)});
  model.sort(GetParam().column, GetParam().order);
  EXPECT_EQ(order(model), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FileListSort,
    ::testing::Values(
        SortCase{FileListModel::Filename, Qt::AscendingOrder, {"..", "alpha", "zeta", "a.txt", "b.txt", "c.bin"}},
        SortCase{FileListModel::Filename, Qt::DescendingOrder, {"..", "zeta", "alpha", "c.bin", "b.txt", "a.txt"}},
        // Sizes are 64-bit: a file of 5 GB is the largest, not 0.
        SortCase{FileListModel::Size, Qt::DescendingOrder, {"..", "zeta", "alpha", "a.txt", "b.txt", "c.bin"}},
        SortCase{FileListModel::FileType, Qt::AscendingOrder, {"..", "zeta", "alpha", "a.txt", "c.bin", "b.txt"}},
        // An unreadable date is the earliest.
        SortCase{FileListModel::Modified, Qt::AscendingOrder, {"..", "alpha", "zeta", "c.bin", "b.txt", "a.txt"}},
        // "Attributes": all equal, the order stays.
        SortCase{FileListModel::Attributes, Qt::DescendingOrder, {"..", "zeta", "alpha", "b.txt", "a.txt", "c.bin"}}),
    SortCaseName);

// The list's own sort (groups, both directions, rows equal under the
// collation kept in their order) gives the collator's order in a real
// locale, numbers by value.
TEST(FileList, NamesSortInTheCollatorsOrderUnderEnUs) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QStringList names{"file10", "file9",  "File9",  "file09", "file01.txt", "file1.txt", "a b",   "a-b",
                          "a_b",    "Ab",     "ab",     "résumé", "resume",     "Résumé",    "файл",  "zebra",
                          "_x",     "~x",     "x10y",   "x2y",    "ÆRØ",        "aero",      "straße", "strasse"};
  QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
  collator.setCaseSensitivity(Qt::CaseSensitive);
  collator.setNumericMode(true);
  for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    FileTypeCache types;
    FileListModel model(types);
    std::vector<FileRow> rows;
    for (const QString& n : names) rows.push_back(file(n, 1));
    model.setRows(std::move(rows));
    model.sort(FileListModel::Filename, direction);
    QStringList expected = names;
    std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
      const int c = collator.compare(a, b);
      return direction == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    EXPECT_EQ(order(model), expected);
    const bool nineFirst = order(model).indexOf("file9") < order(model).indexOf("file10");
    EXPECT_EQ(nineFirst, direction == Qt::AscendingOrder);
  }
  QLocale::setDefault(before);
}

TEST(FileList, SortKeepsTheSelectionOnItsRows) {
  FileTypeCache types;
  FileListModel model(types);
  model.setRows({file("b", 1), file("c", 2), file("a", 3)});
  QPersistentModelIndex c = model.index(1, 0);
  model.sort(FileListModel::Filename, Qt::AscendingOrder);
  EXPECT_EQ(c.row(), 2);
  EXPECT_EQ(c.data().toString(), "c");
}

// Sizes read as a file manager shows them, in the decimal units the queue
// uses too; the exact count stays in the row (Properties, the status bar,
// sorting) and in the tool tip.
TEST(FileList, SizesShowInUnitsWithTheExactCountInTheToolTip) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  FileTypeCache types;
  FileListModel model(types);
  FileRow odd = file("odd", 0);
  odd.Size = QStringLiteral("n/a");  // what the listing wrote
  model.setRows({file("big", 300000000), file("small", 12), file("empty", 0), file("huge", 5000000000LL), odd,
                 folder("dir")});
  auto cell = [&](int row, int role) { return model.index(row, FileListModel::Size).data(role).toString(); };
  const QStringList shown{cell(0, Qt::DisplayRole), cell(1, Qt::DisplayRole), cell(2, Qt::DisplayRole),
                          cell(3, Qt::DisplayRole), cell(4, Qt::DisplayRole), cell(5, Qt::DisplayRole)};
  EXPECT_EQ(shown, (QStringList{"300.0 MB", "12 bytes", "0 bytes", "5.0 GB", "n/a", ""}));
  EXPECT_EQ(cell(0, Qt::ToolTipRole), "300,000,000 bytes");
  EXPECT_EQ(cell(4, Qt::ToolTipRole), "");
  EXPECT_EQ(model.at(0).Size, "300000000");
  QLocale::setDefault(before);
}

TEST(FileTypes, ExtensionsAreCachedIgnoringCaseAndUnknownOnesNamedAfterThem) {
  FileTypeCache types;
  const auto text = types.lookup(QStringLiteral("notes.txt"));
  EXPECT_FALSE(text.Name.isEmpty());
  EXPECT_EQ(types.lookup(QStringLiteral("OTHER.TXT")).Name, text.Name);
  EXPECT_EQ(types.TypeExtensions, QStringList{".txt"});
  EXPECT_EQ(types.lookup(QStringLiteral("data.qqzz")).Name, "qqzz  File");
  EXPECT_EQ(types.lookup(QStringLiteral("noextension")).Name, "File");
  // Icons of these differ from file to file where the lists come from: not kept.
  types.lookup(QStringLiteral("setup.exe"));
  EXPECT_FALSE(types.TypeExtensions.contains(".exe"));
}

TEST(ListingCache, NamesReplaceTheSevenCharacters) {
  EXPECT_EQ(ProfileCacheName(QStringLiteral("a?b*c\\d/e.f,g+h i")), "a_b_c_d_e_f_g_h i");
  EXPECT_EQ(CachedListingPath(QStringLiteral("/c"), QStringLiteral("a.b"), QStringLiteral("/x+y")), "/c/a_b-_x_y.dch");
  EXPECT_EQ(HistoryFilePath(QStringLiteral("/c"), QStringLiteral("my.site")), "/c/my_site.che");
}

}  // namespace
}  // namespace vantrel::testing
