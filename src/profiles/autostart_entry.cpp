/*
 * Maintains a single desktop entry in the autostart folder. The file name is fixed, so writing
 * again replaces the earlier entry instead of adding a second one.
 */
#include "profiles/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace vantrel {

namespace {

// A quoted argument of an Exec key (Desktop Entry Specification).
QString execQuoted(const QString& path) {
  QString out = QStringLiteral("\"");
  for (const QChar c : path) {
    // In a path holding a$b the dollar sign becomes \$ here and \\$ in the second layer below.
    // Percent signs are doubled there because Exec reserves them for field codes.
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    out += c;
  }
  out += u'"';
  // The key's own escaping doubles every backslash once more.
  return out.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("%%"));
}

}  // namespace

AutostartEntry::AutostartEntry()
    : folder_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")) {}

QString AutostartEntry::path() const { return folder_ + QStringLiteral("/vantrel - Corvane Ltd.desktop"); }

bool AutostartEntry::exists() const { return QFile::exists(path()); }

bool AutostartEntry::write(const QString& program, const QString& workingFolder) const {
  QDir().mkpath(folder_);
  // The text goes to a temporary file that commit() moves into place, so a failed write leaves an
  // existing entry whole.
  QSaveFile file(path());
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Both values go into one arg() call: chained calls would take a "%2" inside the program's path
  // for the second marker.
  const QString text = QStringLiteral(
                           "[Desktop Entry]\nType=Application\nName=vantrel - Corvane Ltd\n"
                           "Comment=vantrel - Corvane Ltd\nExec=%1\nPath=%2\nTerminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n")
                           .arg(execQuoted(program), workingFolder);
  file.write(text.toUtf8());
  // An earlier write error also makes commit() fail, so the result of write() needs no check.
  return file.commit();
}

void AutostartEntry::remove() const { QFile::remove(path()); }

}  // namespace vantrel
