/*
 * Holds a tray message back until the icon has a place, looking again by timer instead of
 * blocking.
 */
#include "ui/tray_balloon.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vantrel {

namespace {

// Twenty further looks, 50 ms apart: the message waits about a second at most.
constexpr int kLooks = 20;
constexpr int kLookEveryMs = 50;

void showWhenPlaced(QPointer<QSystemTrayIcon> tray, const QString& title, const QString& text, int looksLeft) {
  if (!tray) return;
  if (tray->geometry().isValid() && !tray->geometry().isEmpty()) {
    tray->showMessage(title, text);
    return;
  }
  // Never placed (a tray that tells no places): the message is still given.
  if (looksLeft == 0) {
    tray->showMessage(title, text);
    return;
  }
  // With the icon as context the timer dies with it; the QPointer covers the rest.
  QTimer::singleShot(kLookEveryMs, tray.data(),
                     [tray, title, text, looksLeft] { showWhenPlaced(tray, title, text, looksLeft - 1); });
}

}  // namespace

void ShowTrayBalloon(QSystemTrayIcon& tray, const QString& title, const QString& text) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!tray.isVisible()) tray.show();
  showWhenPlaced(&tray, title, text, kLooks);
}

}  // namespace vantrel
