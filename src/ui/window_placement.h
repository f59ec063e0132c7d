#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class WindowStateFile;

// A window's position in its section of the window-state file, as the
// program's windows keep it: restored when they are created, saved when
// they close. A position saved on another screen or at another pixel
// density is not applied; the window is kept on the screen either way.
bool RestoreWindowPlacement(QWidget* window, const WindowStateFile& state, const QString& section);
void SaveWindowPlacement(const QWidget* window, WindowStateFile& state, const QString& section);

}  // namespace vantrel
