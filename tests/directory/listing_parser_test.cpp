/*
 * Feeds single server listing lines in five layouts to the listing parser and compares the name,
 * kind, size, rights and date that come back. A table of rows drives one parameterised test, where
 * a fixed "now" settles lines without a year and small builders mark links, quiet rejections and
 * hostile names. Zone-dependent dates are checked in a child process with its own time zone and
 * locale, because the table rows take both from the machine. The remaining tests cover how a
 * layout is detected and kept from one listing to the next, and the text helpers whose index bases
 * and empty results are easy to get wrong.
 */
#include "directory/listing_parser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

// Failures show texts and dates as they read.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Milliseconds are printed so that two times within the same second do not look equal in a failure
// message.
inline void PrintTo(const QDateTime& d, std::ostream* os) { *os << d.toString(Qt::ISODateWithMs).toStdString(); }
QT_END_NAMESPACE

namespace vantrel {
namespace {

// A fixed "now" so that no row depends on the day the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// The expected `Modified`, rendered by QLocale directly rather than by the
// parser's cached renderer.
QString rendered(const QDateTime& when, bool dateOnly = false) {
  // The formats come from the machine's own locale, so the rows state dates and never a rendered
  // text.
  const QLocale locale = QLocale::system();
  const QString date = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
  // Midnight counts as "no time given": a line with only a year, such as "Jan 16  2003", shows
  // just the date. A real 12:00AM, as in row d04, looks the same.
  if (dateOnly || when.time() == QTime(0, 0)) return date;
  return date + ' ' + locale.toString(when.time(), locale.timeFormat(QLocale::LongFormat));
}

// Rows are filled by position, so the order of these fields is part of the table: moving or
// inserting one shifts the values in the rows below. The defaults let a rejected row stop after
// `accepted`. The name also becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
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
  // Set for layouts that list a day without a time. The expected time is then midnight even when
  // `Modified` holds another one, as in s04, where it is noon of kNow.
  bool dateOnly = false;
  bool hostile = false;  // rejected for its name
  // Last in the struct and set through link(), so that a link row need not spell out the two flags
  // before it.
  bool IsLink = false;
};

// Works on its own copy of the row and changes nothing else, so it can wrap a complete row inside
// the table.
Row link(Row r) {
  r.IsLink = true;
  return r;
}

// GoogleTest finds this overload through the namespace of Row. Without it a failure would dump the
// struct as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A line turned down quietly: no entry, and the hostile flag must come back false. Use it for
// headers, totals, devices and the "." and ".." folders.
Row rejected(const char* name, ListingFormat format, const QString& line) { return {name, format, line, false}; }

// Also no entry, but here the flag must come back true, because the line was well formed up to a
// name that is missing or unusable.
Row hostile(const char* name, ListingFormat format, const QString& line) {
  Row r{name, format, line, false};
  r.hostile = true;
  return r;
}

// Gives local time. Without an hour it is midnight, which rendered() shows as a date alone.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) { return {QDate(y, m, d), QTime(h, min)}; }

// An MLSD time (UTC) as the local wall-clock time it is shown as.
QDateTime utc(int y, int m, int d, int h, int min, int sec) {
  // The result depends on the zone the tests run in: 17:53:01 UTC in January reads 18:53:01 in
  // Berlin. Converting here lets the MLSD rows pass in other zones too.
  const QDateTime local = QDateTime(QDate(y, m, d), QTime(h, min, sec), Qt::UTC).toLocalTime();
  // Rebuilt from the bare date and time, so the value is a plain local one like those at() makes.
  return {local.date(), local.time()};
}

class ParseRow : public ::testing::TestWithParam<Row> {};

// Checks the flag first, then whether there is an entry, and only then the fields, since a
// rejected line has none to compare.
TEST_P(ParseRow, GivesTheExpectedEntry) {
  const Row& r = GetParam();
  // Starts as the opposite of the expected value. For d11 it starts true and must end false, so a
  // parser that returned early without writing it would fail here.
  bool hostileName = !r.hostile;  // must be set either way
  const auto entry = ParseListingLine(r.format, r.line, kNow, &hostileName);
  EXPECT_EQ(hostileName, r.hostile);
  // Must stop the test on a mismatch: the checks below dereference the entry and compare it with
  // fields that a rejected row leaves at their defaults.
  ASSERT_EQ(entry.has_value(), r.accepted);
  if (!entry) return;
  EXPECT_EQ(entry->Name, r.Name);
  EXPECT_EQ(entry->IsFolder, r.IsFolder);
  EXPECT_EQ(entry->IsLink, r.IsLink);
  EXPECT_EQ(entry->Size, r.Size);
  EXPECT_EQ(entry->Attributes, r.Attributes);
  // The text is checked apart from the value below, because an entry could carry the right date
  // and still show it wrongly.
  EXPECT_EQ(entry->Modified, rendered(r.Modified, r.dateOnly));
  // The value beside the text: the listed wall-clock date and time.
  EXPECT_EQ(entry->ModifiedAt.date(), r.Modified.date());
  // For s04 the row holds kNow, 12:00, yet the listed value must be 00:00 of that day.
  EXPECT_EQ(entry->ModifiedAt.time(), r.dateOnly ? QTime(0, 0) : r.Modified.time());
  // Compares the point in time as well. A value with the same date and clock time but in another
  // zone would pass the two checks above and fail this one.
  EXPECT_EQ(entry->ModifiedAt.toMSecsSinceEpoch(),
            QDateTime(r.Modified.date(), r.dateOnly ? QTime(0, 0) : r.Modified.time()).toMSecsSinceEpoch());
}

using F = ListingFormat;

// The first letter of a row's name gives its layout: u Unix, d Dos, s DataSetTable, b
// BracketedRights, m Mlsd, x undetected. Dates hang on kNow, 15 June 2026: "Dec 24" without a year
// becomes 2025, while "Jun 16", one day ahead, stays in 2026; the two-digit year 99 becomes 1999
// and 27 becomes 2027. An unreadable date falls back to kNow in the Unix, Dos and Mlsd rows, but
// rejects the line in s05. An impossible time in a Unix line, as in u09, costs only the time.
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
        link(Row{"u05_symlink_is_folder", F::Unix, "lrwxrwxrwx   1 user group 11 Jan 16 18:53 www -> /var/www",
                 true, "www", true, "11", "lrwxrwxrwx", at(2026, 1, 16, 18, 53)}),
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
        Row{"u12_name_keeps_inner_and_trailing_spaces", F::Unix, "-rw-r--r--   1 u g 5 Jan 16 18:53 two  spaces ",
            true, "two  spaces ", false, "5", "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        rejected("u13_char_device", F::Unix, "crw-rw-rw-   1 root root 1, 3 Jan 16 18:53 null"),
        rejected("u14_pipe", F::Unix, "prw-r--r--   1 user group 0 Jan 16 18:53 fifo"),
        rejected("u15_total_line", F::Unix, "total 1234567890123456789"),
        rejected("u16_too_few_words", F::Unix, "-rw-r--r-- 1 user"),
        // The name follows the date words at their own position, never an
        // earlier field that holds the same text (a real vsftpd line).
        Row{"u17_year_inside_size", F::Unix, "-rw-r--r-- 1 u g 20246643 Apr 04  2024 f001763.dat", true,
            "f001763.dat", false, "20246643", "-rw-r--r--", at(2024, 4, 4)},
        Row{"u18_time_as_owner", F::Unix, "-rw-r--r-- 1 18:53 g 5 Jan 16 18:53 x y", true, "x y", false, "5",
            "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        Row{"u19_no_group_year_inside_size", F::Unix, "-rw-r--r-- 1 user 12003 Jan 16  2003 a", true, "a", false,
            "12003", "-rw-r--r--", at(2003, 1, 16)},
        Row{"u20_arrow_in_a_file_name", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 a -> b", true, "a -> b", false,
            "5", "-rw-r--r--", at(2026, 1, 16, 18, 53)},
        Row{"u21_arrow_in_a_folder_name", F::Unix, "drwxr-xr-x 2 u g 5 Jan 16 18:53 x->y", true, "x->y", true, "5",
            "drwxr-xr-x", at(2026, 1, 16, 18, 53)},
        link(Row{"u22_link_cut_at_first_arrow", F::Unix, "lrwxrwxrwx 1 u g 5 Jan 16 18:53 x -> y -> z", true, "x",
                 true, "5", "lrwxrwxrwx", at(2026, 1, 16, 18, 53)}),
        // busybox and inetutils list names with blanks at either end as
        // they are; only the line's own CR goes.
        Row{"u33_leading_blanks_busybox", F::Unix,
            "-rw-r--r--    1 0        0               5 Dec 18 11:00   leading two spaces.txt", true,
            "  leading two spaces.txt", false, "5", "-rw-r--r--", at(2025, 12, 18, 11, 0)},
        Row{"u34_trailing_blanks_before_cr", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16  2003 trailing  \r", true,
            "trailing  ", false, "5", "-rw-r--r--", at(2003, 1, 16)},
        link(Row{"u35_link_with_a_leading_blank", F::Unix, "lrwxrwxrwx 1 u g 5 Jan 16 18:53  lead -> t", true, " lead",
                 true, "5", "lrwxrwxrwx", at(2026, 1, 16, 18, 53)}),
        Row{"u36_no_group_leading_blank", F::Unix, "-rw-r--r-- 1 user 1024 Jan 16  2003  a b ", true, " a b ", false,
            "1024", "-rw-r--r--", at(2003, 1, 16)},
        hostile("u37_only_blanks", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53    "),
        hostile("u23_slash", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 ../../etc/passwd"),
        hostile("u24_backslash", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 a\\b"),
        hostile("u25_nul", F::Unix, QStringLiteral("-rw-r--r-- 1 u g 5 Jan 16 18:53 a") + QChar(0) + "b"),
        hostile("u26_no_name", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 "),
        hostile("u26a_carriage_return", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 hx-cr\rname.txt"),
        hostile("u27_link_without_name", F::Unix, "lrwxrwxrwx 1 u g 5 Jan 16 18:53  -> target"),
        hostile("u28_link_to_a_slash_name", F::Unix, "lrwxrwxrwx 1 u g 5 Jan 16 18:53 a/b -> c"),
        // Every "ls -a" style listing has these; not a warning.
        rejected("u29_dot", F::Unix, "drwxr-xr-x 2 u g 512 Jan 16 18:53 ."),
        rejected("u30_dot_dot", F::Unix, "drwxr-xr-x 2 u g 512 Jan 16 18:53 .."),
        Row{"u32_year_beyond_any_date_is_now", F::Unix, "-rw-r--r-- 1 u g 5 Jan 1 1444444411 far", true, "far",
            false, "5", "-rw-r--r--", kNow},
        Row{"u31_three_dots_is_a_name", F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 ...", true, "...", false, "5",
            "-rw-r--r--", at(2026, 1, 16, 18, 53)},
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
        hostile("d10_no_name", F::Dos, "01-15-03  10:22AM       <DIR>           "),
        rejected("d11_no_space", F::Dos, "0123456789012345678901234"),
        Row{"d12_arrow_in_a_name", F::Dos, "12-23-02  04:31PM                  827 a->b.txt", true, "a->b.txt",
            false, "827", "", at(2002, 12, 23, 16, 31)},
        hostile("d13_backslash", F::Dos, "12-23-02  04:31PM                  827 ..\\boot.ini"),
        rejected("d14_dot_dot", F::Dos, "01-15-03  10:22AM       <DIR>          .."),
        rejected("s01_header", F::DataSetTable, "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"),
        rejected("s02_migrated", F::DataSetTable, "Migrated                                                ACCT.OLD"),
        Row{"s03_data_set", F::DataSetTable, "WYOSPT 3420   2003/03/11  1   10  FB      80  3120  PS  ACCT.DATA", true,
            "ACCT.DATA", false, "3420", "----------", at(2003, 3, 11), true},
        Row{"s04_no_date_is_today", F::DataSetTable, "WYOSPT 3420   **NONE**    1   10  FB      80  3120  PS  X.Y",
            true, "X.Y", false, "3420", "----------", kNow, true},
        rejected("s05_impossible_date", F::DataSetTable, "WYOSPT 3420   2003/13/11  1   10  FB  80  3120  PS  A.B"),
        hostile("s06_no_name", F::DataSetTable, "WYOSPT 3420   2003/03/11  1   10  FB      80  3120  PS"),
        hostile("s07_slash", F::DataSetTable, "WYOSPT 3420   2003/03/11  1   10  FB  80  3120  PS  A/B"),
        Row{"b01_eight_fields", F::BracketedRights, "d [RWCEAFMS] admin 512 Jan 16 18:53 login", true, "login", true,
            "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        Row{"b02_nine_fields", F::BracketedRights, "d [RWCEAFMS] admin staff 512 Jan 16 18:53 login", true, "login",
            true, "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        Row{"b03_file_year_runs_of_spaces", F::BracketedRights, "- [R----F--]  admin    1024 Jan 16  2003 a.txt",
            true, "a.txt", false, "1024", "[R----F--]", at(2003, 1, 16)},
        rejected("b04_other_kind", F::BracketedRights, "x [RWCEAFMS] admin 512 Jan 16 18:53 login"),
        rejected("b05_twenty_chars", F::BracketedRights, "d [RWCEA] ad 5 Jan 1"),
        hostile("b06_trailing_blank_no_name", F::BracketedRights, "d [RWCEAFMS] admin 512 Jan 16 18:53 "),
        Row{"b07_arrow_in_a_name", F::BracketedRights, "- [RWCEAFMS] admin 512 Jan 16 18:53 a->b", true, "a->b",
            false, "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        rejected("b08_dot", F::BracketedRights, "d [RWCEAFMS] admin 512 Jan 16 18:53 ."),
        Row{"b09_name_keeps_its_blanks", F::BracketedRights, "- [RWCEAFMS] admin 512 Jan 16 18:53  my  file ", true,
            " my  file ", false, "512", "[RWCEAFMS]", at(2026, 1, 16, 18, 53)},
        Row{"b10_group_and_a_name_with_blanks", F::BracketedRights,
            "- [RWCEAFMS] admin staff 512 Jan 16 18:53 my file", true, "my file", false, "512", "[RWCEAFMS]",
            at(2026, 1, 16, 18, 53)},
        Row{"m01_file_with_spaces_and_mode", F::Mlsd,
            "type=file;size=12;modify=20260116175301;UNIX.mode=0644; name with spaces.txt", true,
            "name with spaces.txt", false, "12", "-rw-r--r--", utc(2026, 1, 16, 17, 53, 1)},
        Row{"m02_folder_with_perm", F::Mlsd, "Type=dir;Sizd=4096;Modify=20250630235959;Perm=flcdmpe; pub", true,
            "pub", true, "4096", "flcdmpe", utc(2025, 6, 30, 23, 59, 59)},
        link(Row{"m03_symlink_is_folder", F::Mlsd,
                 "type=OS.unix=slink:/etc;modify=20260116175301;UNIX.mode=0777; etc", true, "etc", true, "",
                 "lrwxrwxrwx", utc(2026, 1, 16, 17, 53, 1)}),
        Row{"m04_fractional_seconds", F::Mlsd, "type=file;size=0;modify=20260116175301.250; f", true, "f", false,
            "0", "", utc(2026, 1, 16, 17, 53, 1)},
        Row{"m05_no_time_is_now", F::Mlsd, "type=file;size=1; x", true, "x", false, "1", "", kNow},
        Row{"m06_bad_time_is_now", F::Mlsd, "type=file;size=1;modify=20261399999999; x", true, "x", false, "1", "",
            kNow},
        Row{"m07_name_keeps_its_spaces", F::Mlsd, "type=file;size=1;modify=20260116175301;  two  ", true,
            " two  ", false, "1", "", utc(2026, 1, 16, 17, 53, 1)},
        rejected("m08_current_folder", F::Mlsd, "type=cdir;modify=20260116175301; /pub"),
        rejected("m09_parent_folder", F::Mlsd, "type=pdir;modify=20260116175301; .."),
        rejected("m10_no_facts", F::Mlsd, "plain name"),
        rejected("m11_unknown_type", F::Mlsd, "type=weird;size=1; x"),
        hostile("m12_slash", F::Mlsd, "type=file;size=1;modify=20260116175301; ../etc/passwd"),
        hostile("m13_no_name", F::Mlsd, "type=file;size=1;modify=20260116175301; "),
        hostile("m13a_carriage_return", F::Mlsd, "type=file;size=1;modify=20260116175301; a\rb"),
        rejected("x01_undetected_parses_nothing", F::Undetected, "drwxr-xr-x   2 user group 512 Jan 16 18:53 d")),
    [](const auto& info) { return std::string(info.param.name); });

// A long time format that shows the zone must show the zone of the entry's
// own date, and the value must be the listed date: reading the text back
// would be an hour off in summer and put two-digit years in 1926. The zone
// and locale are the process's own, so the checks run in a child process.
TEST(ListingDatesInZone, EntriesKeepTheZoneAndYearOfTheirOwnDate) {
  // The first run has no marker, so it only starts the child and judges its result. The child sees
  // the marker and goes on to the real checks; without it each child would start another.
  if (qEnvironmentVariable("VANTREL_ZONE_CHILD") != "1") {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_ZONE_CHILD", "1");
    // Berlin changes between CET and CEST, so an entry read with the wrong date's offset is off by
    // an hour and shows the wrong letters.
    env.insert("TZ", "Europe/Berlin");
    // LC_ALL takes precedence over the other locale variables, so settings inherited from the
    // machine cannot change the expected texts.
    env.insert("LC_ALL", "en_US.UTF-8");
    env.insert("LANG", "en_US.UTF-8");
    child.setProcessEnvironment(env);
    // Error output joins the normal output, so the messages printed by the parent hold all that
    // the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same program with only this test. The filter repeats the suite and test name, so
    // renaming either means changing it here too.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ListingDatesInZone.EntriesKeepTheZoneAndYearOfTheirOwnDate"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since a filter that matches no test can also end with 0.
    // The summary line proves that one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  // The texts below are written for en_US. If the system did not take that locale, stop here and
  // not with a misleading mismatch in each case.
  ASSERT_EQ(QLocale::system().name(), "en_US");
  const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
  // Lines without a year are read from June 2026, so the October ones fall in 2025, the year whose
  // clock change they are meant to straddle. The last two cases list no time and therefore show no
  // zone.
  const struct {
    ListingFormat format;
    QString line;
    QString modified;
    QDateTime at;
  } cases[] = {
      {F::Unix, "-rw-r--r-- 1 u g 5 May 16 18:53 summer", "5/16/26 6:53:00 PM CEST", at(2026, 5, 16, 18, 53)},
      {F::Unix, "-rw-r--r-- 1 u g 5 Jan 16 18:53 winter", "1/16/26 6:53:00 PM CET", at(2026, 1, 16, 18, 53)},
      // The autumn change of 2025, at 03:00 of 26 October: the day itself
      // has two zones.
      {F::Unix, "-rw-r--r-- 1 u g 5 Oct 25 12:00 before", "10/25/25 12:00:00 PM CEST", at(2025, 10, 25, 12, 0)},
      {F::Unix, "-rw-r--r-- 1 u g 5 Oct 26 01:30 early", "10/26/25 1:30:00 AM CEST", at(2025, 10, 26, 1, 30)},
      {F::Unix, "-rw-r--r-- 1 u g 5 Oct 26 12:00 later", "10/26/25 12:00:00 PM CET", at(2025, 10, 26, 12, 0)},
      {F::Dos, "05-16-26  06:53PM                  827 dos", "5/16/26 6:53:00 PM CEST", at(2026, 5, 16, 18, 53)},
      {F::Dos, "12-23-02  04:31PM                  827 old", "12/23/02 4:31:00 PM CET", at(2002, 12, 23, 16, 31)},
      {F::Unix, "-rw-r--r-- 1 u g 5 Jul 04  2024 yearonly", "7/4/24", at(2024, 7, 4)},
      {F::DataSetTable, "WYOSPT 3420   2003/07/11  1   10  FB  80  3120  PS  A.B", "7/11/03", at(2003, 7, 11)},
  };
  // The hostile argument is left out here, which also covers calls by those who do not ask for the
  // reason of a rejection.
  for (const auto& c : cases) {
    const auto e = ParseListingLine(c.format, c.line, now);
    ASSERT_TRUE(e) << c.line.toStdString();
    EXPECT_EQ(e->Modified, c.modified) << c.line.toStdString();
    EXPECT_EQ(e->ModifiedAt.date(), c.at.date()) << c.line.toStdString();
    EXPECT_EQ(e->ModifiedAt.time(), c.at.time()) << c.line.toStdString();
    // Equality of two QDateTime values compares points in time, so this adds the offset to the
    // date and clock time checked above.
    EXPECT_EQ(e->ModifiedAt, c.at) << c.line.toStdString();
  }
  // 02:30 on the spring-forward night exists on the server, not here: the
  // entry keeps its date and time and reads it in the zone before the jump.
  const auto gap = ParseListingLine(F::Unix, "-rw-r--r-- 1 u g 5 Mar 29 02:30 gap", now);
  ASSERT_TRUE(gap);
  // CET and not CEST: the zone shown is the one in force before the clocks go from 02:00 to 03:00.
  EXPECT_EQ(gap->Modified, "3/29/26 2:30:00 AM CET");
  ASSERT_TRUE(gap->ModifiedAt.isValid());
  EXPECT_EQ(gap->ModifiedAt.time(), QTime(2, 30));
  // 02:30 at one hour ahead of UTC is 01:30 UTC. An ordinary conversion of that moment back to
  // Berlin time would read 03:30, which is why the clock time is checked separately above.
  EXPECT_EQ(gap->ModifiedAt.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
  // Sorting by value puts the entries in listed order around the change.
  const auto a = ParseListingLine(F::Unix, "-rw-r--r-- 1 u g 5 Mar 29 01:59 a", now);
  const auto b = ParseListingLine(F::Unix, "-rw-r--r-- 1 u g 5 Mar 29 03:01 b", now);
  ASSERT_TRUE(a && b);
  // 01:59 CET is 00:59 UTC and 03:01 CEST is 01:01 UTC, so the two are only two minutes apart
  // though their clock times differ by over an hour.
  EXPECT_LT(a->ModifiedAt, b->ModifiedAt);
  EXPECT_EQ(b->Modified, "3/29/26 3:01:00 AM CEST");
  // Calls the renderer without the parser. It must give the same text as the "summer" line, which
  // has the same date and time.
  EXPECT_EQ(RenderModified(QDateTime(QDate(2026, 5, 16), QTime(18, 53))), "5/16/26 6:53:00 PM CEST");
}

// Blank lines before the first real one are skipped, also when they hold only spaces, tabs or
// carriage returns. The bracketed layout needs a blank after the kind letter: "D [" is
// BracketedRights while "d[" falls to Unix. MLSD facts may come in any order, so
// "size=1;type=file" counts as well. A listing with nothing but blanks leaves the format
// undetected.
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
      {"type=cdir;modify=20260116175301; /pub\r\ntype=file;size=1; x\r\n", F::Mlsd},
      {"size=1;type=file; x\r\n", F::Mlsd},
      {"", F::Undetected},
      {"  \r\n\r\n", F::Undetected},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectListingFormatFromText(F::Undetected, QString::fromUtf8(c.listing)), c.expected) << c.listing;
}

// Walks one format value through several listings, as they would follow each other in a window.
// The order of the steps matters, because each call gets what the one before returned.
TEST(ListingDetection, OnceDecidedNeverChangesAndEmptyListingsDecideNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ftpdir.txt");
  // Truncating makes each call replace the whole listing at the same path, and the file is closed
  // on return, so the detector reads complete contents. The ASSERT leaves only this lambda; the
  // test itself would go on.
  auto writeListing = [&](const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  ListingFormat format = F::Undetected;
  writeListing("");  // the window's first folder is empty
  // An empty listing must not settle on a default, or the folder that comes next would be read in
  // the wrong layout.
  format = DetectListingFormat(format, path);
  EXPECT_EQ(format, F::Undetected);
  writeListing("01-15-03  10:22AM       <DIR>          Docs\r\n");
  format = DetectListingFormat(format, path);
  EXPECT_EQ(format, F::Dos);
  writeListing("drwxr-xr-x   2 user group 512 Jan 16 18:53 d\n");
  // The file now holds a Unix line, but the decision for Dos was made by the listing before and
  // stands.
  EXPECT_EQ(DetectListingFormat(format, path), F::Dos);
  // A file that cannot be found gives Unix, unlike an empty one, which stays undetected.
  EXPECT_EQ(DetectListingFormat(F::Undetected, dir.filePath("missing.txt")), F::Unix);
}

// MLSD listings and cached LIST listings alternate in one window.
TEST(ListingDetection, MlsdIsToldFromEveryListing) {
  // The exception to the rule that a decided format stays: MLSD is told apart anew for each
  // listing, in both directions.
  const QString mlsd = "type=file;size=1;modify=20260116175301; x\r\n";
  const QString unix = "-rw-r--r-- 1 u g 5 Jan 16 18:53 x\r\n";
  EXPECT_EQ(DetectListingFormatFromText(F::Unix, mlsd), F::Mlsd);
  // The blank line in front shows that the MLSD check, too, looks at the first line with text.
  EXPECT_EQ(DetectListingFormatFromText(F::Dos, "\r\n" + mlsd), F::Mlsd);
  EXPECT_EQ(DetectListingFormatFromText(F::Mlsd, unix), F::Unix);
  EXPECT_EQ(DetectListingFormatFromText(F::Mlsd, mlsd), F::Mlsd);
  // Between two layouts that are not MLSD the earlier decision holds, even though this line on its
  // own would be Unix.
  EXPECT_EQ(DetectListingFormatFromText(F::Dos, unix), F::Dos);
}

// Index bases differ: WordAt and PackedWordAt count from 0, FieldAt from 1, and LastSpacePos gives
// a position from 1 so that 0 can mean "none". An index out of range gives an empty text, not a
// failure.
TEST(ListingHelpers, BehaveAsTheParsersNeed) {
  // A run of blanks separates words just as one blank does, but a blank at the very start makes
  // word 0 empty.
  EXPECT_EQ(WordAt(u"a  b   c", 0), "a");
  EXPECT_EQ(WordAt(u"a  b   c", 2), "c");  // the last word too
  EXPECT_EQ(WordAt(u"a b", 2), "");
  EXPECT_EQ(WordAt(u" a b", 0), "");        // not trimmed first
  // Blanks at both ends are dropped first, leaving a, b and c. Word 1 is "b", which can be
  // returned because "c" still follows it.
  EXPECT_EQ(PackedWordAt(u"  a   b  c ", 1), "b");
  EXPECT_EQ(PackedWordAt(u"a b c", 2), "");  // the last word is never returned
  EXPECT_EQ(PackedWordAt(u"a b", 5), "");
  // Trims the result at both ends, so it does not suit names whose own blanks must be kept, as in
  // row u12. An empty marker gives the whole text, trimmed.
  EXPECT_EQ(TextAfter(u"x 18:53 my name ", u"18:53"), "my name");
  EXPECT_EQ(TextAfter(u"  whole line ", u""), "whole line");
  // In "ab cd e" the last blank is the sixth character, counted from 1.
  EXPECT_EQ(LastSpacePos(u"ab cd e"), 6);
  EXPECT_EQ(LastSpacePos(u"abc"), 0);
  EXPECT_EQ(MonthNumber(u"jAN"), 1);
  EXPECT_EQ(MonthNumber(u"Dec"), 12);
  // Only the three-letter English names count, in either case. Both a foreign name and a full one
  // give -1, so callers must check before building a date.
  EXPECT_EQ(MonthNumber(u"Mai"), -1);
  EXPECT_EQ(MonthNumber(u"January"), -1);
  // Two separators make three fields. A text of blanks alone has none, not one.
  EXPECT_EQ(CountFields(u"a|b|c  ", u'|'), 3);
  EXPECT_EQ(CountFields(u"   ", u'|'), 0);
  // The blank after "b" stays: fields are cut at the separator and not trimmed.
  EXPECT_EQ(FieldAt(2, u"a|b |c", u'|'), "b ");
  EXPECT_EQ(FieldAt(4, u"a|b|c", u'|'), "");
  EXPECT_EQ(FieldAt(0, u"a|b|c", u'|'), "");
  // No double blank may be left: a single pass over the five blanks would turn them into three, so
  // the replacing has to go on until nothing matches.
  EXPECT_EQ(ReplaceText("a     b  c", "  ", " "), "a b c");
  // The search ignores case, so both spellings are replaced.
  EXPECT_EQ(ReplaceText("Dir dIR", "dir", "x"), "x x");
  // A long run must also shrink to a single blank, which shows that the repeated replacing copes
  // with far longer lines than a server normally sends.
  EXPECT_EQ(ReplaceText(QString(100000, ' '), "  ", " "), " ");
}

}  // namespace
}  // namespace vantrel
