/*
 * Picks an application to edit a local file with and starts it, turning to the plain text
 * application where the usual one would execute the file. Two filters decide: the file is judged
 * by permissions, first bytes and MIME type, and the application found for it by its program name.
 * A file that fails the first filter, or whose application fails the second, goes to the plain
 * text application, which must pass the second filter too. Nothing is kept between calls except
 * two constant name sets, built on first use.
 */
#include "edit/edit_opener.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace vantrel {

namespace {

// Types whose "opening" is running: programs, scripts, launchers,
// installers that execute what they are given.
const QSet<QString>& runnableTypes() {
  static const QSet<QString> types = {
      QStringLiteral("application/x-desktop"),
      QStringLiteral("application/x-executable"),
      QStringLiteral("application/x-pie-executable"),
      QStringLiteral("application/x-sharedlib"),
      QStringLiteral("application/x-shellscript"),
      QStringLiteral("application/x-csh"),
      QStringLiteral("application/x-perl"),
      QStringLiteral("application/x-ruby"),
      QStringLiteral("application/x-php"),
      QStringLiteral("application/x-awk"),
      QStringLiteral("application/x-tcl"),
      QStringLiteral("text/x-tcl"),
      QStringLiteral("text/x-python"),
      QStringLiteral("text/x-python3"),
      QStringLiteral("application/x-bat"),
      QStringLiteral("application/x-ms-dos-executable"),
      QStringLiteral("application/x-msdownload"),
      QStringLiteral("application/x-msi"),
      QStringLiteral("application/x-ms-shortcut"),
      QStringLiteral("application/vnd.microsoft.portable-executable"),
      QStringLiteral("application/vnd.appimage"),
      QStringLiteral("application/x-iso9660-appimage"),
      QStringLiteral("application/x-java-archive"),
      QStringLiteral("application/x-java-jnlp-file"),
      QStringLiteral("application/vnd.flatpak.ref"),
      QStringLiteral("application/vnd.flatpak.repo"),
  };
  return types;
}

// Programs that run the file handed to them.
const QSet<QString>& runnerPrograms() {
  static const QSet<QString> programs = {
      QStringLiteral("sh"),        QStringLiteral("bash"),      QStringLiteral("dash"),     QStringLiteral("zsh"),
      QStringLiteral("ksh"),       QStringLiteral("csh"),       QStringLiteral("tcsh"),     QStringLiteral("fish"),
      QStringLiteral("python"),    QStringLiteral("python2"),   QStringLiteral("python3"),  QStringLiteral("perl"),
      QStringLiteral("ruby"),      QStringLiteral("php"),       QStringLiteral("node"),     QStringLiteral("nodejs"),
      QStringLiteral("java"),      QStringLiteral("wine"),      QStringLiteral("wine64"),   QStringLiteral("mono"),
      QStringLiteral("gtk-launch"), QStringLiteral("dex"),      QStringLiteral("xdg-open"), QStringLiteral("gio"),
      QStringLiteral("kioclient"), QStringLiteral("kioclient5"), QStringLiteral("exo-open"), QStringLiteral("env"),
      QStringLiteral("setsid"),    QStringLiteral("nohup"),     QStringLiteral("flatpak"),  QStringLiteral("x-terminal-emulator"),
      QStringLiteral("xterm"),     QStringLiteral("lxterminal"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
  };
  return programs;
}

// A file that cannot be opened or is shorter than two bytes compares unequal and counts as no
// script.
bool startsAsScript(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

// The type and its parents, nearest first.
QStringList typeAndParents(const QMimeType& type) {
  QStringList out{type.name()};
  // Aliases go in as well, because the desktop's defaults or the set above may know the type under
  // its other name.
  for (const QString& alias : type.aliases()) out << alias;
  for (const QString& parent : type.allAncestors())
    if (!out.contains(parent)) out << parent;
  return out;
}

}  // namespace

DesktopFolders DesktopFolders::User() {
  return {QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
          QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)};
}

bool RunsWhenOpened(const QString& localPath, const QString& remoteAttributes) {
  const QFileInfo info(localPath);
  if (info.isExecutable()) return true;
  // "-rwxr-xr-x": any execute bit on the server makes it a program there.
  if (remoteAttributes.size() >= 10 && !remoteAttributes.startsWith(u'd')) {
    // Positions 3, 6 and 9 hold the execute letters of owner, group and others: "-rw-r-xr--" has
    // '-', 'x' and '-' there and counts because of position 6. Lowercase s and t mean execute
    // together with set-id or sticky; uppercase S and T mean execute is off, so they do not match.
    for (const int i : {3, 6, 9}) {
      const QChar c = remoteAttributes[i];
      if (c == u'x' || c == u's' || c == u't') return true;
    }
  }
  if (startsAsScript(localPath)) return true;
  const QMimeDatabase db;
  // Asked twice, since content may decide the first answer while the extension alone decides the
  // second. One runnable name among either type, its aliases or its ancestors is enough.
  for (const QMimeType& type : {db.mimeTypeForFile(localPath), db.mimeTypeForFile(localPath, QMimeDatabase::MatchExtension)})
    for (const QString& name : typeAndParents(type))
      if (runnableTypes().contains(name)) return true;
  return false;
}

bool IsProgramRunner(const ProgramStart& start) {
  QString program = QFileInfo(start.Program).fileName();
  // "python3.11", "wine-stable" and the like.
  const qsizetype stop = program.indexOf(QRegularExpression(QStringLiteral("[-.][0-9a-z.]*$")));
  if (runnerPrograms().contains(program)) return true;
  if (stop > 0 && runnerPrograms().contains(program.left(stop))) return true;
  return false;
}

EditOpening OpenForEditing(const QString& localPath, const QString& remoteAttributes, const DesktopFolders& folders,
                           ProgramStart* started) {
  if (started) *started = {};
  const QFileInfo info(localPath);
  if (!info.isFile()) return EditOpening::Failed;
  // The program starts in the file's own folder, where a path relative to our working folder would
  // no longer resolve.
  const QString file = info.absoluteFilePath();
  auto start = [&](const ProgramStart& s) {
    if (s.Program.isEmpty() || !QProcess::startDetached(s.Program, s.Arguments, info.absolutePath())) return false;
    if (started) *started = s;
    return true;
  };

  if (!RunsWhenOpened(file, remoteAttributes)) {
    const QMimeDatabase db;
    for (const QString& type : typeAndParents(db.mimeTypeForFile(file))) {
      const QString entry = FindDefaultApplication(type, folders.Config, folders.Applications);
      // A type without an application passes the turn to the next name in the list, so a source
      // file type with no entry can end at text/plain.
      if (entry.isEmpty()) continue;
      const ProgramStart s = DesktopEntryStart(entry, file);
      // The nearest type with an application decides; a runner there means
      // the text editor, not the next parent's application.
      if (IsProgramRunner(s)) break;
      if (start(s)) return EditOpening::DefaultApplication;
      // A failed start ends the search as well and leads to the text application below.
      break;
    }
  }
  const QString editor = FindPlainTextApplication(folders.Config, folders.Applications);
  if (!editor.isEmpty()) {
    const ProgramStart s = DesktopEntryStart(editor, file);
    // The text application gets the same test, so an entry that starts through a terminal such as
    // xterm is refused and the result is Failed.
    if (!IsProgramRunner(s) && start(s)) return EditOpening::TextEditor;
  }
  return EditOpening::Failed;
}

}  // namespace vantrel
