// The always-on-top toggle under a real X11 window manager (openbox): the
// window manager's own state and stacking are read back with xprop, since
// Qt only knows what it asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "ui/window_helpers.h"

namespace vantrel::testing {
namespace {

QString xprop(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xprop"), args);
  p.waitForFinished(10000);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString windowId(const QWidget& w) { return QStringLiteral("0x%1").arg(quintptr(w.winId()), 0, 16); }

bool above(const QWidget& w) {
  return xprop({"-id", windowId(w), "_NET_WM_STATE"}).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

// WM_STATE is the window manager's word: Normal while the window is mapped.
bool mapped(const QWidget& w) {
  return xprop({"-id", windowId(w), "WM_STATE"}).contains(QStringLiteral("window state: Normal"));
}

// Position in the window manager's stacking order, bottom first; -1 when absent.
int stackIndex(const QWidget& w) {
  const QString list = xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
  QStringList ids;
  for (const auto& m : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(list)) ids << m.captured();
  return int(ids.indexOf(windowId(w)));
}

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

TEST(Topmost, ModalDialogStaysMappedAndItsLoopRunsWhileToggled) {
  QDialog dialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  dialog.setWindowTitle(QStringLiteral("modal"));
  dialog.resize(300, 200);
  bool walked = false;
  QTimer::singleShot(0, &dialog, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const WId id = dialog.winId();
    ASSERT_TRUE(waitFor([&] { return above(dialog); }));
    for (bool on : {false, true, false, true}) {
      SetWindowTopmost(&dialog, on);
      EXPECT_TRUE(waitFor([&] { return above(dialog) == on; })) << "on=" << on;
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(mapped(dialog));
      EXPECT_EQ(dialog.winId(), id);  // not recreated
      EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
    }
    walked = true;
    dialog.accept();
  });
  // A hidden dialog would have ended the loop with Rejected.
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(walked);
}

TEST(Topmost, StackingFollowsTheFlag) {
  QWidget other;
  other.setWindowTitle(QStringLiteral("other"));
  other.setGeometry(100, 100, 400, 300);
  QWidget top;
  top.setWindowTitle(QStringLiteral("top"));
  top.setGeometry(200, 150, 400, 300);
  SetWindowTopmost(&top, true);  // before it exists: taken up at creation
  other.show();
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  ASSERT_TRUE(waitFor([&] { return above(top); }));

  other.raise();
  other.activateWindow();
  QTest::qWait(300);
  EXPECT_GT(stackIndex(top), stackIndex(other)) << "a topmost window stays above a raised one";

  SetWindowTopmost(&top, false);
  ASSERT_TRUE(waitFor([&] { return !above(top); }));
  other.raise();
  other.activateWindow();
  EXPECT_TRUE(waitFor([&] { return stackIndex(other) > stackIndex(top); })) << "no longer topmost: it can be covered";
  EXPECT_TRUE(mapped(top));

  SetWindowTopmost(&top, true);
  EXPECT_TRUE(waitFor([&] { return stackIndex(top) > stackIndex(other); })) << "topmost again: back above";
}

}  // namespace
}  // namespace vantrel::testing
