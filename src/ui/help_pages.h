#pragma once

#include <QString>

class QWidget;

namespace vantrel {

// The two pages of the "Help" folder beside the program.
inline constexpr char kMainHelpPage[] = "tarnMainHelp.html";
inline constexpr char kSiteHelpPage[] = "tarnSiteHelp.html";

// The program's "Help" folder, or the program's folder itself when "Help"
// could not be made there; for an installed program whose folder has no
// pages, the installed "share/vantrel/Help".
QString HelpFolder();

// Writes each help page that is missing from `folder` from the copy built
// into the program; pages already there are left as they are. False when a
// page could not be written.
bool InstallHelpPages(const QString& folder);

// The error that names the page to open by hand.
QString HelpPageError(const QString& page);

// Opens a page of the help folder with the desktop's viewer. When that fails
// the error above is shown; a window that stays on top (the bar, the site
// management window) is taken out of that layer while the error is up, so
// that the message is not hidden behind it. True when the page was opened.
bool OpenHelpPage(QWidget* parent, const QString& page);

}  // namespace vantrel
