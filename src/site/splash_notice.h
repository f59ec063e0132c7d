#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

// The program's one splash window, re-used as the "Preparing Site Window" and
// "Connecting FTP Site" notice while a site window gets ready. The bar may
// install its own splash window here; the default is a small one of ours.
struct SplashNotice {
  std::function<void(const QString& text)> Show;  // created anew, shown, painted
  std::function<bool()> Up;
  std::function<void(const QString& text)> SetNote;  // repainted at once
  std::function<void()> Close;                       // closed and freed
};

SplashNotice& Splash();
void InstallSplash(SplashNotice notice);

// The message window with its "Don't show this message again..." box;
// returns the box's state. Replaceable, so tests answer without a dialog.
std::function<bool(QWidget* parent, const QString& text)>& ShowStopBoxMessage();

}  // namespace vantrel
