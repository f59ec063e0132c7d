#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace vantrel {

class ProfileStore;

// What the bar lends to the site windows it opens.
struct SiteHost {
  // The folder of "Vantrel.ini", "Temp" and "Cache".
  QString ProgramFolder;
  ProfileStore* Store = nullptr;
  // The bar itself: site windows are closed and freed with it, and it takes
  // the always-on-top place back after a site window appeared.
  QPointer<QWidget> Bar;
  // TopmostOn (true) / TopmostOff (false) of the bar; nothing when unset.
  std::function<void(bool on)> BarTopmost;
  // DialUpCheck with the bar's settings, service and host; may throw.
  std::function<void()> DialUpCheck;
  // The window-state file; empty: the user's "vantrel".
  QString WindowStatePath;
};

}  // namespace vantrel
