#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include "site/site_host.h"

namespace vantrel {

class TfrmBrowsSite;

// The bar's list of open site windows, each known by its profile number.
class OpenSiteWindowList {
 public:
  // The first window of that number, or none.
  TfrmBrowsSite* find(int number) const;
  // Forgets the first window of that number; a site window calls it when it closes.
  void remove(int number);
  void append(TfrmBrowsSite* window);
  // Oldest first; windows already freed are left out.
  QList<TfrmBrowsSite*> windows() const;

 private:
  QList<QPointer<TfrmBrowsSite>> list_;
};

OpenSiteWindowList& OpenSiteWindows();

// Profile names by profile number; the bar fills the entry of a profile just
// before it creates that profile's window, which takes its caption from it.
// Any number is accepted, so manual connections beyond 1010 are named too.
QHash<int, QString>& SiteSectionTable();

// The profile number of the site window being created.
extern int CurrentSiteNumber;

// The bar's open-site handler from the look-up of the window on: an open
// window of the profile is brought back (from the tray, to the front, or
// shown) and connected again when it lost its session; otherwise the window
// is created (dial-up check, "Preparing Site Window" notice, icon, tool tips)
// and shown, or, while files are being dropped on the bar, only connected.
// The new window is added to OpenSiteWindows. Returns the window. An error
// of the dial-up check passes through, and then no window is made.
TfrmBrowsSite* OpenSiteWindow(const SiteHost& host, int number, bool dropInProgress = false);

// "Close &All Connections": closes every open site window, newest first.
void CloseAllConnections();

}  // namespace vantrel
