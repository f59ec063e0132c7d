#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

namespace vantrel {

class WindowStateFile;

// A window's position in its section of the window-state file, as the
// program's windows keep it: restored when they are created, saved when
// they close. A position saved on another screen or at another pixel
// density is not applied; the window is kept on the screen either way.
// The window's own area (without the frame) is what is kept, so a window
// reopens where it was, whatever the frame of the desktop.
bool RestoreWindowPlacement(QWidget* window, const WindowStateFile& state, const QString& section);
void SaveWindowPlacement(const QWidget* window, WindowStateFile& state, const QString& section);

// The frame rectangle moved fully into area and, where there is room,
// clear of the bar: to its left, else to its right. Moved, never resized;
// a frame larger than the area keeps its top-left corner in it.
QRect FitFrame(QRect frame, const QRect& area, const QRect& bar);

// The frame the desktop puts around a window: the window's own once it is
// shown and framed, else that of another shown window of the program, else
// none known.
QMargins FrameMarginsOf(const QWidget* window);

// Where the desktop bar stands (its frame), for other windows to keep clear
// of; the bar keeps it up to date. Empty while there is no bar.
void SetBarFrame(const QRect& frame);
QRect BarFrame();
// Makes `bar` the bar: its frame is followed as it moves, shows and hides,
// and once shown and framed it is kept on the screen (a frame above the
// screen's top would hide its title bar).
void TrackBarFrame(QWidget* bar);

// Gives the window the area `client` (without frame), moved so that its
// frame is on the screen and clear of the bar; once the window is shown
// and its real frame known, it is checked again.
void PlaceWindow(QWidget* window, const QRect& client);

}  // namespace vantrel
