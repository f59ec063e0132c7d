#pragma once

class QWidget;

namespace vantrel {

// Moves a window so that it lies wholly on the screen it is mostly on.
void KeepFormOnScreen(QWidget* window);

}  // namespace vantrel
