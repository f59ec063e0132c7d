#pragma once

#include <QString>

class QSystemTrayIcon;

namespace vantrel {

// A message from the tray icon, for a desktop without a notification
// service. Qt places the balloon at the icon's place in the tray; an icon
// that has just been shown has none yet, and the balloon came up at the top
// left of the screen. The message waits until the tray has placed the icon.
// Nothing is shown where the desktop has no tray.
void ShowTrayBalloon(QSystemTrayIcon& tray, const QString& title, const QString& text);

}  // namespace vantrel
