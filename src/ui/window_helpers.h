#pragma once

class QWidget;

namespace vantrel {

// Moves a window so that it lies wholly on the screen it is mostly on.
void KeepFormOnScreen(QWidget* window);

// Takes a window into or out of the always-on-top layer. Safe on a visible
// window, a modal one included: it is never hidden or recreated.
void SetWindowTopmost(QWidget* window, bool on);

}  // namespace vantrel
