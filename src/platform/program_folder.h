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

// The folders beside the program, each created when missing; a folder that
// cannot be created is replaced by the program's folder itself.
struct ProgramFolders {
  QString Help;
  QString Temp;
  QString Cache;
};
ProgramFolders settleProgramFolders();

// Per-user configuration folder, created on demand: the window-state file and
// the password key live here.
QString userConfigFolder();

}  // namespace vantrel
