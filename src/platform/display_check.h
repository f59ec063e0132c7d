#pragma once

#include <QString>

namespace vantrel {

// Without a display Qt aborts with a page of advice; the program would
// rather say so in one line. Empty when a display is there to use, else the
// line to print.
QString missingDisplayMessage();

// The window system the program asks Qt for, before the application object
// exists. In a Wayland session a window can neither keep itself above the
// others nor choose its place, and the bar must do both: where the session
// offers XWayland (DISPLAY beside WAYLAND_DISPLAY), the program runs as an
// X11 client through it, drops and drags included, which the compositor
// hands between Wayland and X11 windows. A platform the user chose
// (QT_QPA_PLATFORM) stands. Returns "xcb" when it chose XWayland, else empty.
QString ChooseWindowSystem();

}  // namespace vantrel
