#pragma once

#include <QString>
#include <QStringList>

#include "fileops/text_application.h"

namespace vantrel {

// How a local copy was opened for editing.
enum class EditOpening {
  DefaultApplication,  // the desktop's application for the file's type
  TextEditor,          // the desktop's text editor, in place of one that would run the file
  Failed,
};

// Where the desktop keeps its application entries and their defaults; the
// user's XDG folders unless a caller names others.
struct DesktopFolders {
  QStringList Config;
  QStringList Applications;
  static DesktopFolders User();
};

// A file whose type is a program or a script, a script by its first line
// ("#!"), or one listed with an execute permission: opening it with the
// desktop's default would run it.
bool RunsWhenOpened(const QString& localPath, const QString& remoteAttributes = {});

// A desktop entry whose program is a launcher or an interpreter, which runs
// the file it is given instead of showing it.
bool IsProgramRunner(const ProgramStart& start);

// Opens a local file for editing with the default application of its MIME
// type (its parent types in turn), started without a shell; a file that
// would run, or whose default application runs files, opens in the text
// editor instead. `started` receives the program start (empty on failure).
EditOpening OpenForEditing(const QString& localPath, const QString& remoteAttributes, const DesktopFolders& folders,
                           ProgramStart* started = nullptr);

}  // namespace vantrel
