#pragma once

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vantrel {

// Moves a window so that it lies wholly on the screen it is mostly on.
void KeepFormOnScreen(QWidget* window);

// Takes a window into or out of the always-on-top layer. Safe on a visible
// window, a modal one included: it is never hidden or recreated, so a modal
// loop running in it goes on.
void SetWindowTopmost(QWidget* window, bool on);

// Whether tool tips show in a window and in the windows it owns (dialogs
// parented to it), down to one that says otherwise itself.
void SetToolTipsShown(QWidget* window, bool on);
bool ToolTipsShown(const QWidget* widget);

// A password field: every character is shown as "*" whatever the style's
// own bullet.
void MakePasswordField(QLineEdit* field);

// Breaks a check box's caption at blanks so that it fits `width` pixels in
// the box's font (a check box does not wrap its text itself).
void WrapCheckBoxText(QCheckBox* box, int width);

}  // namespace vantrel
