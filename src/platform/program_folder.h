#pragma once

#include <QString>

namespace vantrel {

// The folder that holds "Vantrel.ini", "Temp", "Cache" and "Help": the
// executable's folder, or $VANTREL_HOME when set (tests, portable use), or the
// per-user data folder when the executable's folder is not writable (a system
// install under /usr). Settled once, on first use; needs a QCoreApplication.
QString programFolder();

// Path of a file or folder inside programFolder().
QString programPath(const QString& name);

// The file of profiles and options inside programFolder().
QString mainIniPath();

// Per-user configuration folder, created on demand: the window-state file and
// the password key live here.
QString userConfigFolder();

}  // namespace vantrel
