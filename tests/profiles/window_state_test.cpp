/*
 * Checks that window placements, single properties and protected ones come back from the ini file
 * as they were stored, and that file view settings do the same through QSettings. Each window test
 * writes through the fixture's state object, then compares the raw text of the file or the value
 * read back. The settings test uses the user's own native settings instead, and removes its group
 * at the end.
 */
#include "profiles/file_view_settings.h"
#include "profiles/window_state_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace vantrel {
namespace {

class WindowStateTest : public ::testing::Test {
 protected:
  // Declared before state, since members are built in order: state takes its paths from this
  // folder, and the folder is deleted only after state is gone.
  QTemporaryDir dir;
  WindowStateFile state{dir.filePath("vantrel"), SecretBox(dir.filePath("key"))};
  // Reads the file anew at each call; one that can't be opened gives an empty string, so it shows
  // as a failed comparison.
  QString text() {
    QFile f(dir.filePath("vantrel"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

TEST_F(WindowStateTest, SavesPositionKeysTwiceAndRestoresThem) {
  WindowPlacement p;
  p.ShowCmd = 3;
  // QRect takes x, y, width and height, while the file holds edges: 10 + 300 = 310 and 20 + 400 =
  // 420.
  p.NormalPosition = QRect(10, 20, 300, 400);
  state.savePlacement("SavedWindows_Main", p, QSize(1920, 1080), 96);
  EXPECT_EQ(text(),
            "[SavedWindows_Main]\nFlags=0\nShowCmd=3\nMinMaxPos=-1,-1,-1,-1\nNormPos=10,20,310,420\n"
            "MinMaxPos(1920x1080)=-1,-1,-1,-1\nNormPos(1920x1080)=10,20,310,420\nPixelsPerInch=96\nVisible=0\n");
  EXPECT_EQ(state.restorePlacement("SavedWindows_Main", QSize(1920, 1080), 96), p);
}

TEST_F(WindowStateTest, ScreenSizeVariantFirstPlainSecondAndPpiMustMatch) {
  WindowPlacement big, small;
  big.NormalPosition = QRect(1500, 0, 45, 1080);
  small.NormalPosition = QRect(979, 0, 45, 768);
  state.savePlacement("S", big, QSize(1920, 1080), 96);
  // Replaces the plain keys but only adds a pair for 1024x768, so the 1920x1080 pair is still
  // there to be read.
  state.savePlacement("S", small, QSize(1024, 768), 96);
  EXPECT_EQ(state.restorePlacement("S", QSize(1920, 1080), 96)->NormalPosition, big.NormalPosition);
  EXPECT_EQ(state.restorePlacement("S", QSize(1024, 768), 96)->NormalPosition, small.NormalPosition);
  // An unknown screen size falls back to the last plain position.
  EXPECT_EQ(state.restorePlacement("S", QSize(800, 600), 96)->NormalPosition, small.NormalPosition);
  // The screen size matches, yet a placement saved at 96 is not given back at 120.
  EXPECT_FALSE(state.restorePlacement("S", QSize(1920, 1080), 120).has_value());
  EXPECT_FALSE(state.restorePlacement("Never saved", QSize(1920, 1080), 96).has_value());
}

TEST_F(WindowStateTest, SiteNameEndingInABlankKeepsOneSection) {
  WindowPlacement p;
  p.NormalPosition = QRect(10, 20, 300, 400);
  // The second round has to find the section the first one made, though its header is written
  // without the trailing blank.
  for (int i = 0; i < 2; ++i) {
    state.savePlacement("SavedWindows_Sites_Trail ", p, QSize(1920, 1080), 96);
    state.writeProperty("SavedWindows_Sites_Trail ", "tvFolders", "Width", "180");
  }
  EXPECT_EQ(text().count("[SavedWindows_Sites_Trail]\n"), 1);
  EXPECT_EQ(state.restorePlacement("SavedWindows_Sites_Trail ", QSize(1920, 1080), 96), p);
  EXPECT_EQ(state.readProperty("SavedWindows_Sites_Trail ", "tvFolders", "Width"), "180");
}

TEST_F(WindowStateTest, PropertiesAndProtectedOnes) {
  state.writeProperty("SavedWindows_TempConnections", "edtHost", "Text", "127.0.0.1");
  state.writeSecretProperty("SavedWindows_TempConnections", "edtPassword", "Text", "guest-secret");
  EXPECT_TRUE(text().contains("edtHost_Text=127.0.0.1"));
  EXPECT_FALSE(text().contains("guest-secret"));
  EXPECT_EQ(state.readProperty("SavedWindows_TempConnections", "edtHost", "Text"), "127.0.0.1");
  EXPECT_EQ(state.readSecretProperty("SavedWindows_TempConnections", "edtPassword", "Text"), "guest-secret");
  // The plain text alone is already kMaxValueLength long, and it must still come back uncut.
  const QString longSecret(IniDocument::kMaxValueLength, u's');
  state.writeSecretProperty("SavedWindows_TempConnections", "edtProxyPassword", "Text", longSecret);
  EXPECT_EQ(state.readSecretProperty("SavedWindows_TempConnections", "edtProxyPassword", "Text"), longSecret);
}

TEST(FileViewSettings, RoundTripsUnderTheProfilesKey) {
  EXPECT_EQ(FileViewSettings::read("Never seen"), FileViewSettings{});
  FileViewSettings s{{2, 0, 1, 4, 3}, false, 3};
  s.write("Home site");
  EXPECT_EQ(FileViewSettings::read("Home site"), s);
  // Opens the same store without the class, so a changed key path is noticed even if read and
  // write change together.
  QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Corvane Ltd", "Vantrel");
  EXPECT_EQ(raw.value("CurrentFileView/Home site/Columns/Order").toString(), "2,0,1,4,3");
  EXPECT_EQ(raw.value("CurrentFileView/Home site/Sort/SortCol").toInt(), 3);
  raw.remove("CurrentFileView/Home site");
}

}  // namespace
}  // namespace vantrel
