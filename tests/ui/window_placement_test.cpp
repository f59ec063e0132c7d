// Where windows open: fully on the screen, clear of the desktop bar, and
// again where they were left. The frames of a real window manager are
// checked by hand on an X11 desktop; here the arithmetic and the windows'
// own areas.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "profiles/window_state_file.h"
#include "ui/window_helpers.h"
#include "ui/window_placement.h"

namespace vantrel::testing {
namespace {

TEST(FitFrame, OnTheScreenAndClearOfTheBar) {
  const QRect area(0, 0, 1280, 1024);
  const QRect bar(1220, 0, 60, 100);
  const struct {
    const char* what;
    QRect frame;
    QRect bar;
    QRect expected;
  } rows[] = {
      {"inside stays", {100, 100, 400, 300}, bar, {100, 100, 400, 300}},
      {"above the top comes down", {100, -20, 400, 300}, bar, {100, 0, 400, 300}},
      {"below the bottom comes up", {100, 900, 400, 300}, bar, {100, 724, 400, 300}},
      {"beyond the right comes left of the bar", {1100, 50, 400, 300}, bar, {820, 50, 400, 300}},
      {"under the bar moves left of it", {1000, 30, 329, 416}, bar, {891, 30, 329, 416}},
      {"below the bar stays", {1000, 200, 280, 300}, bar, {1000, 200, 280, 300}},
      {"left of a bar at the left edge: to its right", {10, 10, 300, 200}, {0, 0, 60, 100}, {60, 10, 300, 200}},
      {"no room beside the bar: on the screen", {0, 0, 1250, 300}, bar, {0, 0, 1250, 300}},
      {"no bar", {1100, 50, 400, 300}, {}, {880, 50, 400, 300}},
      {"larger than the screen keeps its corner", {-50, -50, 1400, 1100}, bar, {0, 0, 1400, 1100}},
  };
  for (const auto& row : rows) EXPECT_EQ(FitFrame(row.frame, area, row.bar), row.expected) << row.what;
}

class Placement : public ::testing::Test {
 protected:
  void TearDown() override { SetBarFrame({}); }
  QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  QTemporaryDir dir;
  WindowStateFile state{dir.filePath("vantrel")};
};

TEST_F(Placement, AWindowReopensWhereItWasLeft) {
  QDialog first;
  first.setGeometry(123, 145, 329, 416);
  SaveWindowPlacement(&first, state, "SavedWindows_Test");
  for (int reopening = 0; reopening < 3; ++reopening) {
    QDialog again;
    again.resize(329, 416);
    ASSERT_TRUE(RestoreWindowPlacement(&again, state, "SavedWindows_Test"));
    again.show();
    EXPECT_EQ(again.geometry(), QRect(123, 145, 329, 416)) << reopening;
    SaveWindowPlacement(&again, state, "SavedWindows_Test");
  }
}

TEST_F(Placement, ASavedPlaceOffTheScreenOrUnderTheBarOpensOnTheScreenBesideIt) {
  const QRect a = area();
  const QRect bar(a.right() - 59, a.top(), 60, 100);
  SetBarFrame(bar);
  const QRect offBottom(a.left() + 100, a.bottom() - 100, 490, 375);
  const QRect underBar(a.right() - 300, a.top() + 10, 329, 416);
  for (const QRect& saved : {offBottom, underBar}) {
    QDialog left;
    left.setGeometry(saved);
    SaveWindowPlacement(&left, state, "SavedWindows_Test");
    QDialog window;
    window.resize(saved.size());
    RestoreWindowPlacement(&window, state, "SavedWindows_Test");
    window.show();
    // The frame is known once the window is shown: the place is checked
    // again then.
    QTest::qWait(50);
    const QRect g = window.frameGeometry();
    EXPECT_TRUE(a.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " in " << a.width() << "x" << a.height();
    EXPECT_FALSE(g.intersects(bar)) << g.x() << "," << g.y();
  }
}

TEST_F(Placement, WithoutASavedPlaceTheFirstOpeningIsCentred) {
  QDialog window;
  window.resize(329, 416);
  EXPECT_FALSE(RestoreWindowPlacement(&window, state, "SavedWindows_None"));
  EXPECT_EQ(window.geometry().center(), area().center());
}

// A dialog whose layout fixes its size learns that size only when shown; it
// is kept on the screen at the size it will have, not at the one it had.
TEST(KeepFormOnScreen, ADialogOfFixedSizeIsKeptWholeAtTheSizeItIsShownAt) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* wide = new QLabel(QStringLiteral("wide"));
  wide->setMinimumSize(area.width() * 7 / 8, 100);
  layout->addWidget(wide);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog.move(area.right() - 20, area.top() + 10);
  KeepFormOnScreen(&dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Within the frame's own width: a frame not yet drawn is guessed.
  const int frame = dialog.frameGeometry().width() - dialog.width();
  EXPECT_LE(dialog.frameGeometry().right(), area.right() + frame)
      << dialog.frameGeometry().x() << " + " << dialog.frameGeometry().width();
  EXPECT_GE(dialog.frameGeometry().left(), area.left());
}

}  // namespace
}  // namespace vantrel::testing
