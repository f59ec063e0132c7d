// The transfer-type rule, the local-name guards and the statistics texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "transfers/transfer_rules.h"

namespace vantrel {
namespace {

// Checks functions that need no window or server: literal inputs go in and the results are
// compared. The first two tests share this extension list, and each table row is one independent
// case. The guard tests work on plain strings, except the link test, which builds a real temporary
// tree because links have to be resolved on disk. The statistics tests differ in that successive
// calls share elapsed and lastShown, so a call's result depends on the calls before it and their
// order must be kept.
const QString kDefaultList = QStringLiteral(".txt;.html;.htm;.c;.bat;.p;.cgi");

// Autodetect looks up the extension in the list, ignoring case on both sides, and a hit means
// text: "/tmp/readme.TXT" matches ".txt". The other two modes ignore the list, so "setup.exe" goes
// as ASCII when that mode is set.
TEST(TransferType, FollowsTheModeAndTheExtensionList) {
  struct Case {
    TransferMode mode;
    QString list, name;
    bool binary;
  } cases[] = {
      {TransferMode::Autodetect, kDefaultList, "/tmp/readme.TXT", false},
      {TransferMode::Autodetect, kDefaultList, "setup.exe", true},
      {TransferMode::Autodetect, kDefaultList, "run.cgi", false},  // the last entry counts
      {TransferMode::Autodetect, kDefaultList, "Makefile", true},
      {TransferMode::Autodetect, kDefaultList, "dir.txt/file", true},  // only the name part
      {TransferMode::Autodetect, ".txt;;.c", "Makefile", false},       // an empty entry: no extension
      {TransferMode::Autodetect, ".txt;;.c", "main.c", false},
      {TransferMode::Autodetect, ".txt;.c   ", "main.c", false},       // trailing blanks go
      {TransferMode::Autodetect, "", "readme.txt", true},               // an empty list: all binary
      {TransferMode::Autodetect, ".TXT", "a.txt", false},
      {TransferMode::Binary, kDefaultList, "readme.txt", true},
      {TransferMode::Ascii, kDefaultList, "setup.exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransferIsBinary(c.mode, c.list, c.name), c.binary) << c.list.toStdString() << " " << c.name.toStdString();
}

// Text files convert only where the server keeps other line ends; the
// ASCII button is the user's choice; an edited file goes as saved.
TEST(TransferType, TextConvertsOnlyWhereTheServerKeepsOtherLineEnds) {
  // An edited file overrides every other input: the last row has the ASCII button, a listed
  // extension and a converting server, and still expects binary.
  struct Case {
    TransferMode mode;
    const char* name;
    bool converts;  // the server is not Unix-like
    bool asIs;
    bool binary;
    const char* why;
  } cases[] = {
      {TransferMode::Autodetect, "page.txt", false, false, true, "binary (Autodetect: a text type, but unix-note)"},
      {TransferMode::Autodetect, "page.txt", true, false, false, "ASCII (Autodetect: a text type, and windows-note)"},
      {TransferMode::Autodetect, "pic.png", true, false, true, "binary (Autodetect: not a text type)"},
      {TransferMode::Ascii, "pic.png", false, false, false, "ASCII (the ASCII button; ascii-note)"},
      {TransferMode::Binary, "page.txt", true, false, true, "binary (the Binary button)"},
      {TransferMode::Ascii, "run.cgi", true, true, true, "binary (an edited file goes as the editor saved it)"},
  };
  for (const Case& c : cases) {
    // ASCII mode is tested first, so the ASCII row without conversion gets ascii-note rather than
    // unix-note. The note is passed in every row, but it appears in the reason only where it
    // decided the type.
    const QString note = c.mode == TransferMode::Ascii ? "ascii-note" : c.converts ? "windows-note" : "unix-note";
    const TransferTypeChoice choice = ChooseTransferType(c.mode, kDefaultList, c.name, c.converts, note, c.asIs);
    EXPECT_EQ(choice.Binary, c.binary) << c.why;
    EXPECT_EQ(choice.Why.toStdString(), c.why);
  }
}

// An empty path stays empty, because a separator added to it would turn it into the root folder.
TEST(TransferNames, TrailingSeparatorAndLowerCase) {
  EXPECT_EQ(WithTrailingBackslash(""), "");
  EXPECT_EQ(WithTrailingBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(WithTrailingBackslash("/tmp/"), "/tmp/");
  EXPECT_EQ(LowerCaseAsciiLetters(QStringLiteral("README.TXT")), "readme.txt");
  // Only A to Z: other letters keep their case whatever the locale.
  EXPECT_EQ(LowerCaseAsciiLetters(QStringLiteral("ÄRGER.Doc")), QStringLiteral("Ärger.doc"));
}

// Only the exact names "." and ".." are refused for their dots; "..." and "..x" are ordinary file
// names. A backslash is refused like a slash, although a Unix file name may contain one.
TEST(TransferNames, ServerNamesThatCannotBeALocalName) {
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "/"})
    EXPECT_FALSE(IsSafeLocalName(QString::fromUtf8(bad))) << bad;
  // The NUL is added as a QChar because a char pointer would end at it, and the case would merely
  // repeat the empty name.
  EXPECT_FALSE(IsSafeLocalName(QString(QChar(0)) + "x"));
  for (const char* good : {"a", "...", "..x", "x..", ".hidden", "with space"})
    EXPECT_TRUE(IsSafeLocalName(QString::fromUtf8(good))) << good;
}

TEST(TransferNames, LinksCannotLeadOutOfTheDestination) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir root(dir.path());
  root.mkpath("dest/sub");
  root.mkpath("outside");
  // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
  // the statement.
  QFile(dir.filePath("outside/victim")).open(QIODevice::WriteOnly);
  QFile(dir.filePath("dest/plain")).open(QIODevice::WriteOnly);
  const QString dest = dir.filePath("dest");
  // QFile::link takes the target first and the link's own name second, so dest/escape points to
  // outside/victim.
  ASSERT_TRUE(QFile::link(dir.filePath("outside/victim"), dir.filePath("dest/escape")));
  ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("dest/door")));
  ASSERT_TRUE(QFile::link(dir.filePath("dest/plain"), dir.filePath("dest/inner")));
  // The target does not exist, which a symbolic link allows.
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dest/dangling")));
  ASSERT_TRUE(QFile::link(dest, dir.filePath("viaLink")));

  // A name that does not exist yet is accepted, since a download normally creates its file.
  EXPECT_TRUE(LiesDirectlyIn(dest, dest + "/new"));
  EXPECT_TRUE(LiesDirectlyIn(dest, dest + "/plain"));
  EXPECT_TRUE(LiesDirectlyIn(dest, dest + "/sub"));
  // A link is judged by where it leads: inner points to dest/plain and passes, while escape and
  // door point outside and fail.
  EXPECT_TRUE(LiesDirectlyIn(dest, dest + "/inner"));
  // The destination is resolved too, so a folder reached through a link equals its real path.
  EXPECT_TRUE(LiesDirectlyIn(dir.filePath("viaLink"), dest + "/new"));
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/escape"));
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/door"));
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/door/new"));
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/dangling"));
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/sub/new"));
  // The text starts with dest, but the path lies beside it, so comparing prefixes would not be
  // enough.
  EXPECT_FALSE(LiesDirectlyIn(dest, dest + "/../new"));
}

// Both texts change unit only above the limit, not at it: 60 stays "60 sec" and 61 becomes "1 min
// 1 sec"; 1000000 is still "1000.00 KB/sec".
TEST(TransferStatistics, TimeAndRateTexts) {
  EXPECT_EQ(TransferTimeText(0), "0 sec");
  EXPECT_EQ(TransferTimeText(60), "60 sec");
  EXPECT_EQ(TransferTimeText(61), "1 min 1 sec");
  EXPECT_EQ(TransferTimeText(125), "2 min 5 sec");
  EXPECT_EQ(TransferTimeText(-3), "-3 sec");
  EXPECT_EQ(TransferRateText(1250000), "1.25 MB/sec");
  EXPECT_EQ(TransferRateText(1000001), "1.00 MB/sec");
  EXPECT_EQ(TransferRateText(1000000), "1000.00 KB/sec");
  EXPECT_EQ(TransferRateText(1500), "1.50 KB/sec");
  EXPECT_EQ(TransferRateText(1000), "1000 bytes/sec");
  EXPECT_EQ(TransferRateText(7), "7 bytes/sec");
}

TEST(TransferStatistics, RefreshesOncePerWholeSecondAcrossTransfers) {
  // The arguments are bytes so far, expected size, start and current time in milliseconds. The
  // first call spans 999 ms, which is 0 whole seconds.
  qint64 elapsed = 0, lastShown = 0;
  // The first second of a file of known size shows nothing.
  EXPECT_FALSE(TransferProgressFigures(500000, 5000000, 1000, 1999, elapsed, lastShown));
  // 2.5 million bytes after 2 s: 1.25 MB/sec, 2 s left for the rest.
  auto f = TransferProgressFigures(2500000, 5000000, 1000, 3000, elapsed, lastShown);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Transferred, "2500000 of 5000000 bytes");
  EXPECT_EQ(f->Rate, "1.25 MB/sec");
  EXPECT_EQ(f->Elapsed, "2 sec");
  EXPECT_EQ(f->Left, "2 sec");
  EXPECT_EQ(lastShown, 2);
  // The same whole second again: nothing.
  EXPECT_FALSE(TransferProgressFigures(2600000, 5000000, 1000, 3900, elapsed, lastShown));
  // Another transfer whose first refresh falls on the same second skips it.
  EXPECT_FALSE(TransferProgressFigures(100, 900, 50000, 52500, elapsed, lastShown));
  // 3500 ms is second 3, which differs from the 2 shown last, so the figures return.
  EXPECT_TRUE(TransferProgressFigures(100, 900, 50000, 53500, elapsed, lastShown));
  // Too few bytes for one a second: nothing.
  EXPECT_FALSE(TransferProgressFigures(3, 900, 0, 5000, elapsed, lastShown));
  // More bytes than expected: the time left goes to zero or below.
  f = TransferProgressFigures(3000, 1000, 0, 1000, elapsed, lastShown);
  ASSERT_TRUE(f);
  // 3000 bytes in 1 s leave (1000 - 3000) / 3000, which truncates to 0.
  EXPECT_EQ(f->Left, "0 sec");
  f = TransferProgressFigures(3000, 1000, 0, 20000, elapsed, lastShown);
  ASSERT_TRUE(f);
  // After 20 s the rate is 150 bytes a second, and -2000 / 150 truncates to -13.
  EXPECT_EQ(f->Left, "-13 sec");
}

TEST(TransferStatistics, UnknownSizeAndListings) {
  // lastShown starts at 7 so that a write to it by either call would be noticed.
  qint64 elapsed = 0, lastShown = 7;
  auto f = TransferProgressFigures(4096, 0, 0, 0, elapsed, lastShown);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Transferred, "4096 of 0 bytes");
  EXPECT_TRUE(f->Rate.isEmpty() && f->Elapsed.isEmpty() && f->Left.isEmpty());
  // 99 seconds differ from 7, so it is the size of -1 that suppresses the figures, not the
  // once-a-second rule.
  EXPECT_FALSE(TransferProgressFigures(4096, -1, 0, 99999, elapsed, lastShown));
  EXPECT_EQ(lastShown, 7);
}

}  // namespace
}  // namespace vantrel
