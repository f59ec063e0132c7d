// Finding and starting the desktop's plain-text application: desktop
// entries, mimeapps.list defaults, and file names that must reach the
// program as one argument.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "fileops/text_application.h"

// Kept in the global namespace because GoogleTest finds PrintTo by argument-dependent lookup and
// QString lives there. Moved into vantrel it would no longer be found, and a failed comparison
// would not show the text in quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel {

// Brackets round each argument make the boundaries visible: two arguments print as [a] [b], one
// argument with a space as [a b]. An empty list and a single empty argument both print as [].
void PrintTo(const ProgramStart& s, std::ostream* os) {
  *os << s.Program.toStdString() << " [" << s.Arguments.join("] [").toStdString() << "]";
}

namespace {

// One Exec line and file name with the start expected from them. An expected value of {} is a
// default ProgramStart, the result wanted when the line names no usable program.
struct ExecCase {
  const char* title;
  QString exec, file;
  ProgramStart expected;
};

void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.title; }

class DesktopExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExec, Expands) {
  const ExecCase& c = GetParam();
  EXPECT_EQ(ExpandDesktopExec(c.exec, c.file), c.expected);
}

const QString kFile = QStringLiteral("/tmp/v/a b\"c'$(x).txt");

// The titles become test names, so they must be unique and made of letters, digits and
// underscores. In other_codes_stand_for_nothing, %i and %k vanish as whole arguments, --class=%c
// keeps its fixed part as "--class=", and 100%% gives "100%".
INSTANTIATE_TEST_SUITE_P(
    Lines, DesktopExec,
    ::testing::Values(
        ExecCase{"file_code", "mousepad %F", kFile, {"mousepad", {kFile}}},
        ExecCase{"url_code", "gedit %U", "/tmp/a b.txt", {"gedit", {"file:///tmp/a%20b.txt"}}},
        ExecCase{"quoted_program_and_options", R"("/opt/my editor/ed" --new-window %f)", kFile,
                 {"/opt/my editor/ed", {"--new-window", kFile}}},
        ExecCase{"escapes_inside_quotes", R"(ed "a \"q\" \\ \$ \`" %f)", kFile, {"ed", {R"(a "q" \ $ `)", kFile}}},
        ExecCase{"no_code_appends_the_file", "featherpad", kFile, {"featherpad", {kFile}}},
        ExecCase{"other_codes_stand_for_nothing", "ed %i --class=%c %k %f 100%%", kFile,
                 {"ed", {"--class=", kFile, "100%"}}},
        ExecCase{"a_code_in_the_file_name_stays", "ed %f", "/tmp/100%f.txt", {"ed", {"/tmp/100%f.txt"}}},
        ExecCase{"one_file_for_two_codes", "ed %f %F", kFile, {"ed", {kFile}}},
        ExecCase{"unbalanced_quote", R"("ed %f)", kFile, {}},
        ExecCase{"empty", "", kFile, {}},
        ExecCase{"only_codes", "%f", kFile, {}}),
    [](const ::testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.title); });

class TextApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // write() opens files but creates no folders, so the three folders must exist before a test
    // writes into them.
    QDir(dir.path()).mkpath("config");
    QDir(dir.path()).mkpath("apps");
    QDir(dir.path()).mkpath("system-apps");
  }
  QString path(const QString& relative) const { return dir.filePath(relative); }
  // The ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
  void write(const QString& relative, const QByteArray& text) {
    QFile f(path(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // A caller's extra replaces the MimeType line instead of adding to it, so passing "" writes an
  // entry that claims no type at all.
  void entry(const QString& relative, const QByteArray& exec, const QByteArray& extra = "MimeType=text/plain;\n") {
    write(relative, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + exec + "\n" + extra);
  }
  QString find() const {
    return FindPlainTextApplication({path("config")}, {path("apps"), path("system-apps")});
  }

  QTemporaryDir dir;
};

TEST_F(TextApplication, TheDesktopsDefaultComesFirst) {
  entry("apps/aaa.desktop", "sh %f");
  // This entry claims no MIME type, so only its place in the defaults list can get it chosen.
  entry("system-apps/viewer.desktop", "sh %f", "");
  // A default that is not installed, or cannot run here, is passed over.
  entry("apps/broken.desktop", "no-such-program-here %f");
  // aaa.desktop would run and claims text/plain, yet it appears here only as an added association
  // and as the text/html default; neither may win over the text/plain defaults, which are tried
  // from left to right.
  write("config/mimeapps.list",
        "[Added Associations]\ntext/plain=aaa.desktop;\n"
        "[Default Applications]\ntext/html=aaa.desktop\ntext/plain=gone.desktop;broken.desktop;viewer.desktop;\n");
  EXPECT_EQ(find(), path("system-apps/viewer.desktop"));
}

TEST_F(TextApplication, WithoutADefaultAnInstalledTextApplicationServes) {
  // Each of the three entries has a program that exists and fails on one point only: it needs a
  // terminal, is hidden, or handles another type.
  entry("apps/a-terminal.desktop", "sh %f", "MimeType=text/plain;\nTerminal=true\n");
  entry("apps/b-hidden.desktop", "sh %f", "MimeType=text/plain;\nHidden=true\n");
  entry("apps/c-images.desktop", "sh %f", "MimeType=image/png;\n");
  EXPECT_EQ(find(), QString());
  // text/plain stands second in the list, so matching just the first type would miss this entry.
  entry("apps/d-editor.desktop", "sh %f", "MimeType=text/x-c;text/plain;\n");
  EXPECT_EQ(find(), path("apps/d-editor.desktop"));
}

// The name reaches the program as one argument, exactly: no shell sees it.
TEST_F(TextApplication, StartsTheApplicationWithTheFileAsOneArgument) {
  const QString record = path("args");
  // The script records the argument count and then each argument, all followed by "|". It writes
  // to a .tmp name and renames it, so the loop below, which waits for the record to exist, can't
  // read a half-written one.
  write("record.sh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.toUtf8() + ".tmp\"\nmv \"" +
                         record.toUtf8() + ".tmp\" \"" + record.toUtf8() + "\"\n");
  // A file created through QFile isn't executable, and the script is started directly as the
  // program.
  QFile::setPermissions(path("record.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  entry("apps/recorder.desktop", "\"" + path("record.sh").toUtf8() + "\" --view %f");
  const QString file = path("my notes \"1\" $(touch pwned) `x`;.txt");
  write(QFileInfo(file).fileName(), "notes\n");
  ASSERT_TRUE(OpenWithPlainTextApplication(file, {path("config")}, {path("apps")}));
  // The record is made by another process, so it is polled for up to five seconds; if it never
  // comes, opening it below fails the test.
  QDeadlineTimer deadline(5000);
  while (!QFile::exists(record) && !deadline.hasExpired()) QThread::msleep(20);
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), "2|--view|" + file + "|");
  // A shell running the touch would create pwned in its working directory, which could be the
  // temporary folder or the test's own, so both are checked.
  EXPECT_FALSE(QFile::exists(path("pwned")));
  EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(TextApplication, NothingStartsForAMissingFileOrWithoutAnApplication) {
  entry("apps/viewer.desktop", "sh %f");
  EXPECT_FALSE(OpenWithPlainTextApplication(path("missing.txt"), {path("config")}, {path("apps")}));
  write("there.txt", "x");
  // The file exists this time, but system-apps is empty, so the missing application is the only
  // reason left to refuse.
  EXPECT_FALSE(OpenWithPlainTextApplication(path("there.txt"), {path("config")}, {path("system-apps")}));
}

}  // namespace
}  // namespace vantrel
