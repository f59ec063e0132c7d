#pragma once

namespace vantrel {

class TfrmBrowsSite;
class TfrmVantrelMain;

// The bar's view of a site's transfer queue: a small progress mark on the
// site's button while the queue runs (the window may be hidden or in the
// tray), and a desktop notification when a run that took longer than
// kNotifyAfterMs ends. Once per window; a second call does nothing.
void WatchSiteQueue(TfrmVantrelMain& bar, TfrmBrowsSite* window, int number);

inline constexpr int kNotifyAfterMs = 10000;

}  // namespace vantrel
