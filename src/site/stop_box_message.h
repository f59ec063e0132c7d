#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

// The message window with its "Don't show this message again..." box, shown
// modally; returns the box's state. Replaceable, so that tests answer
// without a dialog.
std::function<bool(QWidget* parent, const QString& text)>& ShowStopBoxMessage();

}  // namespace vantrel
