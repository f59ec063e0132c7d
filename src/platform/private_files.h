#pragma once

#include <QString>

namespace vantrel {

// What the program keeps about its user (hosts, user names, encrypted
// passwords, listings of private folders, trusted keys) is for that user
// alone: files 0600, folders 0700. A new home folder on Debian is 0755, so
// nothing above these files can be relied on to hide them.

// Takes the group's and others' rights from a file or folder; the owner's
// stay as they are (a settings file the user made read-only stays so).
// Symbolic links are left alone. False when the rights could not be changed.
bool MakePrivate(const QString& path);

// Creates the folder (and its parents) when missing and makes the folder
// itself private. False when it does not exist afterwards.
bool MakePrivateFolder(const QString& folder);

// Creates an empty file with owner-only rights when none exists, so that a
// file written over it by replacement (QSaveFile keeps the rights of the
// file it replaces) is never readable by others, not even for a moment.
void PrepareNewPrivateFile(const QString& path);

// MakePrivate for the folder and everything below it, without following
// symbolic links or crossing into other file systems (a drag-out mount).
// Returns how many entries were changed.
int MakeTreePrivate(const QString& folder);

// At start: the settings file, the listing cache, Temp, the window-state,
// trust, upgrade and key files of earlier versions are tightened, and the
// per-user program folder is made 0700.
void TightenStoredFiles();

}  // namespace vantrel
