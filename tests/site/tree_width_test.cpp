// The folder tree keeps the width the user left it with, across a restart
// of the window and while the window is made wider.
#include <QSplitter>
#include <QTest>

#include "profiles/window_state_file.h"
#include "site_fixture.h"

namespace vantrel::testing {
namespace {

class TreeWidth : public SiteWindowFixture {};

TEST_F(TreeWidth, TheFolderTreeComesBackAsWideAsItWasLeft) {
  // Port 1: nothing answers there, and the window stays for the test.
  const int number = addSite(QStringLiteral("Wide"), 1);
  WindowStateFile(host.WindowStatePath).writeProperty("SavedWindows_Sites_Wide", "tvFolders", "Width", "230");
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  Pump(50);
  EXPECT_EQ(w->tvFolders->width(), 230);
  // Wider: the file list takes the room.
  w->resize(w->width() + 200, w->height());
  Pump(50);
  EXPECT_EQ(w->tvFolders->width(), 230);

  // Left at 310, it comes back at 310.
  auto* splitter = w->findChild<QSplitter*>("splFolders");
  const QList<int> sizes = splitter->sizes();
  splitter->setSizes({310, sizes[0] + sizes[1] - 310});
  Pump(20);
  ASSERT_EQ(w->tvFolders->width(), 310);
  w->close();
  Pump(100);
  TfrmBrowsSite* again = open(number);
  ASSERT_TRUE(again);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
  Pump(50);
  EXPECT_EQ(again->tvFolders->width(), 310);
}

}  // namespace
}  // namespace vantrel::testing
