#include "directory/listing_parser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace vantrel {
namespace {

// A fixed "now" so that no row depends on the day the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// The expected `Modified`, rendered by QLocale directly rather than by the
// parser's cached renderer.
QString rendered(const QDateTime& when, bool dateOnly = false) {
  const QLocale locale = QLocale::system();
  const QString date = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
  if (dateOnly || when.time() == QTime(0, 0)) return date;
  return date + ' ' + locale.toString(when.time(), locale.timeFormat(QLocale::LongFormat));
}

struct Row {
  const char* name;  // numbered, so that a failure names its row
  ListingFormat format;
  QString line;
  bool accepted;
  QString Name = {};
  bool IsFolder = false;
  QString Size = {};
  QString Attributes = {};
  QDateTime Modified = {};
  bool dateOnly = false;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

Row rejected(const char* name, ListingFormat format, const QString& line) { return {name, format, line, false}; }

QDateTime at(int y, int m, int d, int h = 0, int min = 0) { return {QDate(y, m, d), QTime(h, min)}; }

class ParseRow : public ::testing::TestWithParam<Row> {};

TEST_P(ParseRow, GivesTheExpectedEntry) {
  const Row& r = GetParam();
  const auto entry = ParseListingLine(r.format, r.line, kNow);
  ASSERT_EQ(entry.has_value(), r.accepted);
  if (!entry) return;
  EXPECT_EQ(entry->Name, r.Name);
  EXPECT_EQ(entry->IsFolder, r.IsFolder);
  EXPECT_EQ(entry->Size, r.Size);
  EXPECT_EQ(entry->Attributes, r.Attributes);
  EXPECT_EQ(entry->Modified, rendered(r.Modified, r.dateOnly));
}

using F = ListingFormat;

INSTANTIATE_TEST_SUITE_P(
    Layouts, ParseRow,
    ::testing::Values(
        Row{"u01_folder_with_group", F::Unix, "drwxr-xr-x   2 user group 512 Jan 16 18:53 My Folder", true,
            "My Folder", true, "512", "drwxr-xr-x", at(2026, 1, 16, 18, 53)},
        Row{"u02_date_ahead_is_last_year", F::Unix, "-rw-r--r--   1 user group 10 Dec 24 10:00 xmas.txt", true,
            "xmas.txt", false, "10", "-rw-r--r--", at(2025, 12, 24, 10, 0)},
        Row{"u03_tomorrow_stays_this_year", F::Unix, "-rw-r--r--   1 user group 10 Jun 16 11:00 soon", true,
            "soon", false, "10", "-rw-r--r--", at(2026, 6, 16, 11, 0)},
        Row{"u04_no_group_with_year", F::Unix, "-rw-r--r--   1 user 1024 Jan 16  2003 a b.txt", true, "a b.txt",
            false, "1024", "-rw-r--r--", at(2003, 1, 16)},
        Row{"u05_symlink_is_folder", F::Unix, "lrwxrwxrwx   1 user group 11 Jan 16 18:53 www -> /var/www", true,
            "www", true, "11", "lrwxrwxrwx", at(2026, 1, 16, 18, 53)},
        Row{"u06_plus_after_rights", F::Unix, "-rw-r--r--+  1 user group 5 Jan 16 18:53 x", true, "x", false, "5",
            "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        Row{"u07_f_is_file", F::Unix, "frw-r--r--   1 user group 5 Jan 16 18:53 x", true, "x", false, "5",
            "frw-r--r--", at(2026, 1, 16, 18, 53)},
        Row{"u08_unknown_month_is_now", F::Unix, "-rw-r--r--   1 user group 5 Foo 16 18:53 x", true, "x", false,
            "5", "-rw-r--r--", kNow},
        Row{"u09_impossible_time_is_midnight", F::Unix, "-rw-r--r--   1 user group 5 Jan 16 25:61 x", true, "x",
            false, "5", "-rw-r--r--", at(2026, 1, 16)},
        Row{"u10_feb29_in_a_common_year_is_now", F::Unix, "-rw-r--r--   1 u g 5 Feb 29 10:00 leap", true, "leap",
            false, "5", "-rw-r--r--", kNow},
        Row{"u11_big_size_text_kept", F::Unix, "-rw-r--r--   1 u g 5000000000 Jan 16 18:53 big.iso", true,
            "big.iso", false, "5000000000", "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        Row{"u12_name_keeps_inner_spaces", F::Unix, "-rw-r--r--   1 u g 5 Jan 16 18:53 two  spaces ", true,
            "two  spaces", false, "5", "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        rejected("u13_char_device", F::Unix, "crw-rw-rw-   1 root root 1, 3 Jan 16 18:53 null"),
        rejected("u14_pipe", F::Unix, "prw-r--r--   1 user group 0 Jan 16 18:53 fifo"),
        rejected("u15_total_line", F::Unix, "total 1234567890123456789"),
        rejected("u16_too_few_words", F::Unix, "-rw-r--r-- 1 user"),
        Row{"d01_folder", F::Dos, "01-15-03  10:22AM       <DIR>          Docs", true, "Docs", true, "0", "",
            at(2003, 1, 15, 10, 22)},
        Row{"d02_file_pm", F::Dos, "12-23-02  04:31PM                  827 file.zip", true, "file.zip", false, "827",
            "", at(2002, 12, 23, 16, 31)},
        Row{"d03_two_digit_year_ahead_is_last_century", F::Dos, "12-23-99  04:31PM                  827 old.zip",
            true, "old.zip", false, "827", "", at(1999, 12, 23, 16, 31)},
        Row{"d04_next_year_stays_this_century", F::Dos, "01-02-27  12:00AM                    1 new.txt", true,
            "new.txt", false, "1", "", at(2027, 1, 2)},
        Row{"d05_name_with_spaces", F::Dos, "12-23-02  04:31PM                  827 my file.zip", true,
            "my file.zip", false, "827", "", at(2002, 12, 23, 16, 31)},
        Row{"d06_size_over_2GiB", F::Dos, "12-23-02  04:31PM           5000000000 big.iso", true, "big.iso", false,
            "5000000000", "", at(2002, 12, 23, 16, 31)},
        Row{"d07_four_digit_year_24h_seconds", F::Dos, "12-23-2002  16:31:05        827 f", true, "f", false,
            "827", "", QDateTime(QDate(2002, 12, 23), QTime(16, 31, 5))},
        Row{"d08_bad_date_is_now", F::Dos, "13-45-02  04:31PM                  827 bad.zip", true, "bad.zip", false,
            "827", "", kNow},
        Row{"d09_hour_13_pm_is_now", F::Dos, "12-23-02  13:31PM                  827 x.zip", true, "x.zip", false,
            "827", "", kNow},
        rejected("d10_no_name", F::Dos, "01-15-03  10:22AM       <DIR>           "),
        rejected("d11_no_space", F::Dos, "0123456789012345678901234"),
        rejected("s01_header", F::DataSetTable, "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"),
        rejected("s02_migrated", F::DataSetTable, "Migrated                                                ACCT.OLD"),
        Row{"s03_data_set", F::DataSetTable, "WYOSPT 3420   2003/03/11  1   10  FB      80  3120  PS  ACCT.DATA", true,
            "ACCT.DATA", false, "3420", "----------", at(2003, 3, 11), true},
        Row{"s04_no_date_is_today", F::DataSetTable, "WYOSPT 3420   **NONE**    1   10  FB      80  3120  PS  X.Y",
            true, "X.Y", false, "3420", "----------", kNow, true},
        rejected("s05_impossible_date", F::DataSetTable, "WYOSPT 3420   2003/13/11  1   10  FB  80  3120  PS  A.B"),
        Row{"b01_eight_fields", F::BracketedRights, "d [RWCEAFMS] admin 512 Jan 16 18:53 login", true, "login", true,
            "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        Row{"b02_nine_fields", F::BracketedRights, "d [RWCEAFMS] admin staff 512 Jan 16 18:53 login", true, "login",
            true, "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        Row{"b03_file_year_runs_of_spaces", F::BracketedRights, "- [R----F--]  admin    1024 Jan 16  2003 a.txt",
            true, "a.txt", false, "1024", "[R----F--]", at(2003, 1, 16)},
        rejected("b04_other_kind", F::BracketedRights, "x [RWCEAFMS] admin 512 Jan 16 18:53 login"),
        rejected("b05_twenty_chars", F::BracketedRights, "d [RWCEA] ad 5 Jan 1"),
        rejected("x01_undetected_parses_nothing", F::Undetected, "drwxr-xr-x   2 user group 512 Jan 16 18:53 d")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingDetection, FirstNonBlankLineDecides) {
  const struct {
    const char* listing;
    ListingFormat expected;
  } cases[] = {
      {"total 12\r\ndrwxr-xr-x 2 u g 512 Jan 16 18:53 d\r\n", F::Unix},
      {"-rw-r--r-- 1 u g 5 Jan 16 18:53 x\n", F::Unix},
      {"VOLUME IN DRIVE C\n", F::DataSetTable},
      {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\n", F::DataSetTable},
      {"\n  \r\n\t\r01-15-03  10:22AM       <DIR>          Docs\r\n", F::Dos},
      {"D [RWCEAFMS] admin 512 Jan 16 18:53 login\n", F::BracketedRights},
      {"- [RWCEAFMS] admin 512 Jan 16 18:53 f\n", F::BracketedRights},
      {"d[RWCEAFMS]\n", F::Unix},
      {"", F::Undetected},
      {"  \r\n\r\n", F::Undetected},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectListingFormatFromText(F::Undetected, QString::fromUtf8(c.listing)), c.expected) << c.listing;
}

TEST(ListingDetection, OnceDecidedNeverChangesAndEmptyListingsDecideNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ftpdir.txt");
  auto writeListing = [&](const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  ListingFormat format = F::Undetected;
  writeListing("");  // the window's first folder is empty
  format = DetectListingFormat(format, path);
  EXPECT_EQ(format, F::Undetected);
  writeListing("01-15-03  10:22AM       <DIR>          Docs\r\n");
  format = DetectListingFormat(format, path);
  EXPECT_EQ(format, F::Dos);
  writeListing("drwxr-xr-x   2 user group 512 Jan 16 18:53 d\n");
  EXPECT_EQ(DetectListingFormat(format, path), F::Dos);
  EXPECT_EQ(DetectListingFormat(F::Undetected, dir.filePath("missing.txt")), F::Unix);
}

TEST(ListingHelpers, BehaveAsTheParsersNeed) {
  EXPECT_EQ(WordAt(u"a  b   c", 0), "a");
  EXPECT_EQ(WordAt(u"a  b   c", 2), "c");  // the last word too
  EXPECT_EQ(WordAt(u"a b", 2), "");
  EXPECT_EQ(WordAt(u" a b", 0), "");        // not trimmed first
  EXPECT_EQ(PackedWordAt(u"  a   b  c ", 1), "b");
  EXPECT_EQ(PackedWordAt(u"a b c", 2), "");  // the last word is never returned
  EXPECT_EQ(PackedWordAt(u"a b", 5), "");
  EXPECT_EQ(TextAfter(u"x 18:53 my name ", u"18:53"), "my name");
  EXPECT_EQ(TextAfter(u"  whole line ", u""), "whole line");
  EXPECT_EQ(LastSpacePos(u"ab cd e"), 6);
  EXPECT_EQ(LastSpacePos(u"abc"), 0);
  EXPECT_EQ(MonthNumber(u"jAN"), 1);
  EXPECT_EQ(MonthNumber(u"Dec"), 12);
  EXPECT_EQ(MonthNumber(u"Mai"), -1);
  EXPECT_EQ(MonthNumber(u"January"), -1);
  EXPECT_EQ(CountFields(u"a|b|c  ", u'|'), 3);
  EXPECT_EQ(CountFields(u"   ", u'|'), 0);
  EXPECT_EQ(FieldAt(2, u"a|b |c", u'|'), "b ");
  EXPECT_EQ(FieldAt(4, u"a|b|c", u'|'), "");
  EXPECT_EQ(FieldAt(0, u"a|b|c", u'|'), "");
  EXPECT_EQ(ReplaceText("a     b  c", "  ", " "), "a b c");
  EXPECT_EQ(ReplaceText("Dir dIR", "dir", "x"), "x x");
  EXPECT_EQ(ReplaceText(QString(100000, ' '), "  ", " "), " ");
}

}  // namespace
}  // namespace vantrel
