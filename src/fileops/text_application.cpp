/*
 * Finds the desktop application for a MIME type and starts it on a local file. The lookup first
 * follows the mimeapps.list files and then scans the .desktop entries themselves. A candidate
 * counts only if usableStart can turn it into a program present on this machine, and the same
 * function later builds the real command line. Nothing is cached: the files are read again on each
 * lookup.
 */
#include "fileops/text_application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vantrel {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

// Key-value groups of a desktop entry or mimeapps.list file; only the keys
// without a locale are kept, which is all that is looked at here.
using Group = QHash<QString, QString>;

// A file that cannot be opened gives no groups. The first value of a repeated key wins, a group
// that appears twice is merged, and lines before the first group header are dropped.
QHash<QString, Group> readGroups(const QString& path) {
  QHash<QString, Group> groups;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return groups;
  QString current;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      current = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Skips lines without "=" and lines with nothing before it.
    if (eq <= 0 || current.isEmpty()) continue;
    const QString key = line.left(eq).trimmed();
    if (key.contains(u'[')) continue;
    Group& group = groups[current];
    if (!group.contains(key)) group.insert(key, line.mid(eq + 1).trimmed());
  }
  return groups;
}

// The escapes of a string value: \s \n \t \r \\.
QString unescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  // Done in one pass, so that \\s becomes a backslash and an s, not a backslash and a space. A
  // lone backslash at the end and an unknown escape are kept as written.
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != u'\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar n = value[++i];
    if (n == u's') out += u' ';
    else if (n == u'n') out += u'\n';
    else if (n == u't') out += u'\t';
    else if (n == u'r') out += u'\r';
    else if (n == u'\\') out += u'\\';
    else out += QStringLiteral("\\") + n;
  }
  return out;
}

bool isTrue(const QString& value) { return value == u"true"; }

// The entry's program start for the file, when the entry can run here.
ProgramStart usableStart(const QString& entryPath, const QString& file) {
  const Group entry = readGroups(entryPath).value(QStringLiteral("Desktop Entry"));
  if (entry.isEmpty() || isTrue(entry.value(QStringLiteral("Hidden"))) ||
      isTrue(entry.value(QStringLiteral("Terminal"))))  // no terminal is at hand to show it in
    return {};
  // A missing Type is let through; only a different one rules the entry out.
  if (const QString type = entry.value(QStringLiteral("Type")); !type.isEmpty() && type != u"Application") return {};
  // Two layers, outer one first: the escapes of the entry file are undone before the quoting rules
  // of Exec are applied.
  ProgramStart start = ExpandDesktopExec(unescapeValue(entry.value(QStringLiteral("Exec"))), file);
  if (start.Program.isEmpty()) return {};
  const QString found = QFileInfo(start.Program).isAbsolute()
                            ? (QFileInfo(start.Program).isExecutable() ? start.Program : QString())
                            : QStandardPaths::findExecutable(start.Program);
  if (found.isEmpty()) return {};
  // The full path that was found replaces a bare name, so the program started is the one tested
  // here.
  start.Program = found;
  return start;
}

// An id with a "/" could name a file outside the folders and is refused. Folders are tried in
// order, so an entry in an earlier folder hides one of the same name in a later one.
QString installedEntry(const QString& id, const QStringList& applicationFolders) {
  if (id.isEmpty() || id.contains(u'/')) return {};
  for (const QString& folder : applicationFolders) {
    const QString path = QDir(folder).filePath(id);
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

// The order is the priority: listedEntry stops at the first file that gives a usable entry.
QStringList mimeappsFiles(const QStringList& configFolders, const QStringList& applicationFolders) {
  QStringList files;
  for (const QString& folder : configFolders + applicationFolders) files << QDir(folder).filePath(QStringLiteral("mimeapps.list"));
  return files;
}

// The first entry of a group's list for the type, over all files, that runs here.
QString listedEntry(const QStringList& files, const QString& group, const QString& mimeType,
                    const QStringList& applicationFolders) {
  for (const QString& file : files) {
    const QString ids = readGroups(file).value(group).value(mimeType);
    // Ids that are not installed or cannot run are passed over, so "gone.desktop;kate.desktop"
    // ends at the second when only that one is installed.
    for (const QString& id : ids.split(u';', Qt::SkipEmptyParts)) {
      const QString path = installedEntry(id.trimmed(), applicationFolders);
      // "/probe" only fills the file's place: the test is whether a program is found, and
      // usableStart does not look at the file.
      if (!path.isEmpty() && !usableStart(path, QStringLiteral("/probe")).Program.isEmpty()) return path;
    }
  }
  return {};
}

}  // namespace

// Splits into words first and fills in the codes afterwards, so that spaces or quotes in the file
// name cannot make new arguments. For `"my app" --x %f` and /tmp/a b.txt the words are `my app`,
// `--x` and `%f`; the result is Program `my app` with the arguments `--x` and `/tmp/a b.txt`.
ProgramStart ExpandDesktopExec(const QString& exec, const QString& file) {
  // Split by the quoting rules: inside double quotes a backslash takes the
  // next character as it is.
  QStringList words;
  QString word;
  // inWord is kept apart from word because "" begins a word that has no characters; as the program
  // it is refused below.
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      // A closing quote does not end the word: a"b c"d is the single word ab cd.
      if (c == u'\\' && i + 1 < exec.size()) word += exec[++i];
      else if (c == u'"') quoted = false;
      else word += c;
    } else if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else if (c == u'"') {
      quoted = inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return {};
  if (inWord) words << word;

  // The program itself is never the file: a downloaded file is not run.
  if (words.isEmpty() || words.first().isEmpty() || QString(words.first()).remove(QStringLiteral("%%")).contains(u'%'))
    return {};
  QStringList args;
  bool fileGiven = false;
  for (const QString& w : words) {
    QString out;
    bool onlyCodes = true;
    for (qsizetype i = 0; i < w.size(); ++i) {
      if (w[i] != u'%' || i + 1 == w.size()) {
        out += w[i];
        onlyCodes = false;
        continue;
      }
      const QChar code = w[++i];
      if (code == u'%') {
        out += u'%';
        onlyCodes = false;
      } else if ((code == u'f' || code == u'F' || code == u'u' || code == u'U') && !fileGiven) {
        out += code == u'f' || code == u'F' ? file : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        fileGiven = true;
        onlyCodes = false;
      }
      // %i %c %k and the deprecated codes stand for nothing here.
    }
    // A word made only of codes without a value, such as %i, leaves no argument behind, not an
    // empty one.
    if (!out.isEmpty() || !onlyCodes) args << out;
  }
  if (args.isEmpty() || args.first().isEmpty()) return {};
  if (!fileGiven) args << file;
  ProgramStart start;
  // The program has to be taken off the list before the rest is stored as the arguments.
  start.Program = args.takeFirst();
  start.Arguments = args;
  return start;
}

QString FindDefaultApplication(const QString& mimeType, const QStringList& configFolders,
                              const QStringList& applicationFolders) {
  const QStringList files = mimeappsFiles(configFolders, applicationFolders);
  // Two full passes: a default in the last file still comes before an added association in the
  // first.
  QString path = listedEntry(files, QStringLiteral("Default Applications"), mimeType, applicationFolders);
  if (path.isEmpty()) path = listedEntry(files, QStringLiteral("Added Associations"), mimeType, applicationFolders);
  if (!path.isEmpty()) return path;
  // Nothing usable is listed, so the entries are asked directly: folder by folder, by file name
  // within a folder.
  for (const QString& folder : applicationFolders) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const QString types = readGroups(entry.filePath()).value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType"));
      if (!types.split(u';', Qt::SkipEmptyParts).contains(mimeType)) continue;
      if (!usableStart(entry.filePath(), QStringLiteral("/probe")).Program.isEmpty()) return entry.filePath();
    }
  }
  return {};
}

QString FindPlainTextApplication(const QStringList& configFolders, const QStringList& applicationFolders) {
  return FindDefaultApplication(kPlainText, configFolders, applicationFolders);
}

ProgramStart DesktopEntryStart(const QString& entryPath, const QString& file) { return usableStart(entryPath, file); }

bool OpenWithPlainTextApplication(const QString& file, const QStringList& configFolders,
                                  const QStringList& applicationFolders) {
  if (!QFileInfo(file).isFile()) return false;
  const QString entry = FindPlainTextApplication(configFolders, applicationFolders);
  if (entry.isEmpty()) return false;
  // The path must be absolute because the program is started in the file's own folder, where a
  // relative path would point elsewhere.
  const ProgramStart start = usableStart(entry, QFileInfo(file).absoluteFilePath());
  if (start.Program.isEmpty()) return false;
  return QProcess::startDetached(start.Program, start.Arguments, QFileInfo(file).absolutePath());
}

bool OpenWithPlainTextApplication(const QString& file) {
  return OpenWithPlainTextApplication(file, QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
                                      QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

}  // namespace vantrel
