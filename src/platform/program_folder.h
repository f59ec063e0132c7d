#pragma once

#include <QString>

namespace vantrel {

// The folder that holds "Vantrel.ini", "Temp", "Cache" and "Help": the
// executable's folder, or $VANTREL_HOME when set (tests, portable use), or the
// per-user data folder ("~/.local/share/vantrel") when the executable's folder
// is not writable or the program is installed (root may write to /usr/bin,
// but settings there would belong to the package). Settled once, on first
// use; needs a QCoreApplication.
QString programFolder();

// The read-only files installed with the program (help pages, click sound):
// "<prefix>/share/vantrel" beside the executable's "<prefix>/bin". Empty when
// there is none, as in a build folder or a folder copied by hand.
QString installedDataFolder();

// A file the program reads from its folder ("Help/tarnMainHelp.html"): the
// one in programFolder() when it is there, else the installed copy when that
// exists, else the path in programFolder().
QString programFile(const QString& name);

// A file shipped beside the executable ("click.wav"): the executable's own
// folder first, then the installed copy.
QString shippedFile(const QString& name);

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
