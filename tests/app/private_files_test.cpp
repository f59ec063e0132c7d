// What the program keeps about its user is readable by that user alone:
// new files 0600 in folders 0700, and files of earlier versions tightened
// when the bar starts.
#include <sys/stat.h>

#include "bar_fixture.h"
#include "directory/listing_cache.h"
#include "platform/private_files.h"
#include "platform/program_folder.h"
#include "profiles/ini_file.h"

namespace vantrel::testing {
namespace {

int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

void setMode(const QString& path, int mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0); }

// A configuration folder of the test's own, and the usual umask of a
// Debian account, whatever the test runner had.
class PrivateFilesTest : public BarTest {
 protected:
  void SetUp() override {
    BarTest::SetUp();
    // The tests' paths (QStandardPaths' test mode) follow HOME.
    savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(user.path()));
    config = userConfigFolder();
    savedMask = ::umask(022);
  }
  void TearDown() override {
    ::umask(savedMask);
    qputenv("HOME", savedHome);
    BarTest::TearDown();
  }
  QTemporaryDir user;
  QString config;
  QByteArray savedHome;
  QString cfg(const QString& name) const { return config + u'/' + name; }
  mode_t savedMask = 0;
};

TEST_F(PrivateFilesTest, FilesOfEarlierVersionsAreTightenedWhenTheBarStarts) {
  seed(afterFirstRun(profiles("D")));
  writeFile(home + "/Cache/P1.che", "/\r\n");
  writeFile(home + "/Cache/P1-_pub.dch", "listing");
  writeFile(cfg("vantrel"), "[SavedWindows_Main]\n");
  writeFile(cfg("vantrel-trust"), "[Certificates]\n");
  writeFile(cfg("Corvane Ltd/vantrel.key"), QByteArray(32, 'k'));
  writeFile(cfg("other-program.conf"), "x");
  writeFile(home + "/Help/tarnMainHelp.html", "<html/>");
  struct Case {
    QString path;
    int before, after;
  };
  const Case cases[] = {
      {home, 0755, 0700},
      {home + "/Vantrel.ini", 0644, 0600},
      {home + "/Cache", 0755, 0700},
      {home + "/Cache/P1.che", 0664, 0600},
      {home + "/Cache/P1-_pub.dch", 0444, 0400},  // read-only stays read-only
      {cfg("vantrel"), 0644, 0600},
      {cfg("vantrel-trust"), 0666, 0600},
      {cfg("Corvane Ltd"), 0755, 0700},
      {cfg("Corvane Ltd/vantrel.key"), 0640, 0600},
      {config, 0755, 0755},                      // the user's, not ours
      {cfg("other-program.conf"), 0644, 0644},
  };
  for (const Case& c : cases) setMode(c.path, c.before);
  { TfrmVantrelMain bar; }
  for (const Case& c : cases) EXPECT_EQ(modeOf(c.path), c.after) << c.path.toStdString();
  EXPECT_EQ(modeOf(home + "/Temp"), 0700);
}

TEST_F(PrivateFilesTest, NewFilesAreOwnerOnly) {
  const ProgramFolders folders = settleProgramFolders();
  EXPECT_EQ(modeOf(folders.Temp), 0700);
  EXPECT_EQ(modeOf(folders.Cache), 0700);
  IniFile(mainIniPath()).writeString(u"Main", u"NumSites", u"0");
  EXPECT_EQ(modeOf(mainIniPath()), 0600);
  ASSERT_TRUE(WriteFolderHistory(folders.Cache + "/P1.che", {"/pub"}));
  EXPECT_EQ(modeOf(folders.Cache + "/P1.che"), 0600);
  // Written again by replacement: still private.
  IniFile(mainIniPath()).writeString(u"Main", u"NumSites", u"1");
  EXPECT_EQ(modeOf(mainIniPath()), 0600);
}

TEST(PrivateFiles, LinksAndOtherFileSystemsAreLeftAlone) {
  QTemporaryDir dir, outside;
  writeFile(outside.filePath("shared.txt"), "x");
  setMode(outside.filePath("shared.txt"), 0644);
  writeFile(dir.filePath("tree/a/b.txt"), "x");
  setMode(dir.filePath("tree/a/b.txt"), 0644);
  ASSERT_TRUE(QFile::link(outside.filePath("shared.txt"), dir.filePath("tree/link.txt")));
  ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("tree/linked-folder")));
  EXPECT_EQ(MakeTreePrivate(dir.filePath("tree")), 3);  // tree, a and b.txt
  EXPECT_EQ(modeOf(dir.filePath("tree/a/b.txt")), 0600);
  EXPECT_EQ(modeOf(outside.filePath("shared.txt")), 0644);
  EXPECT_FALSE(MakePrivate(dir.filePath("missing")));
}

}  // namespace
}  // namespace vantrel::testing
