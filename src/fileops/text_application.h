#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// A program and its arguments, started without a shell in between, so that
// no character of a file name can change what runs.
struct ProgramStart {
  QString Program;
  QStringList Arguments;
  bool operator==(const ProgramStart&) const = default;
};

// The "Exec" value of a freedesktop desktop entry, split into arguments by
// its quoting rules, with the field codes filled in for one local file (the
// file is added at the end when the line has no file code). Empty Program
// when the value cannot be used (unbalanced quotes, nothing to run).
ProgramStart ExpandDesktopExec(const QString& exec, const QString& file);

// The desktop entry file of the application the desktop opens plain text
// with: the "text/plain" default of the first mimeapps.list (config folders
// first, then the application folders) that names an installed entry, else
// the first installed entry (by file name) that declares "text/plain" and
// needs no terminal. Empty when there is none.
QString FindPlainTextApplication(const QStringList& configFolders, const QStringList& applicationFolders);

// The same lookup for any MIME type: its default in mimeapps.list, else an
// entry that declares it.
QString FindDefaultApplication(const QString& mimeType, const QStringList& configFolders,
                              const QStringList& applicationFolders);

// The program start of a desktop entry for one local file; empty Program when
// the entry cannot run here (hidden, needs a terminal, program missing).
ProgramStart DesktopEntryStart(const QString& entryPath, const QString& file);

// Starts that application on the file, detached; false when there is no
// such application or it could not be started.
bool OpenWithPlainTextApplication(const QString& file, const QStringList& configFolders,
                                  const QStringList& applicationFolders);
// The same with the user's XDG folders.
bool OpenWithPlainTextApplication(const QString& file);

}  // namespace vantrel
