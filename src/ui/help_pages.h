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

// Makes the pages built into the program readable as ":/Help/<page>".
void EnsureHelpResources();

// Opens a page of the help folder with the desktop's browser; when none
// takes it (or the folder has lost the page), the program's own help window
// shows it instead, from the built-in copy if need be. Help therefore always
// opens; nothing fails silently.
void OpenHelpPage(QWidget* parent, const QString& page);

}  // namespace vantrel
