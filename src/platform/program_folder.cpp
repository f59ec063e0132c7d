/*
 * Decides where the program reads and writes its files. The writable program folder and the
 * read-only installed folder are each settled on first use and kept in function-local statics.
 * Settling the program folder may ask for the installed one, so the installed one must not come to
 * depend on the program folder in turn. File lookups try the program's or the executable's folder
 * first and the installed copy second.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/private_files.h"

namespace vantrel {

namespace {

QString settleInstalledDataFolder() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  // Only an executable in a folder named "bin" can count as installed: /usr/bin leads to
  // /usr/share/vantrel, provided that this folder exists.
  if (exeDir.isEmpty() || QFileInfo(exeDir).fileName() != QLatin1String("bin")) return {};
  const QString data = QDir::cleanPath(exeDir + QStringLiteral("/../share/vantrel"));
  return QFileInfo(data).isDir() ? data : QString();
}

QString settleProgramFolder() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_HOME");
  if (!fromEnv.isEmpty()) {
    MakePrivateFolder(fromEnv);
    // A relative value is resolved against the current folder once, here, so a later change of the
    // current folder does not move the program's files.
    return QDir(fromEnv).absolutePath();
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  if (!exeDir.isEmpty() && installedDataFolder().isEmpty() && QFileInfo(exeDir).isWritable())
    return exeDir;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/vantrel");
  MakePrivateFolder(data);
  return data;
}

}  // namespace

QString programFolder() {
  // The first answer holds for the whole run; changing VANTREL_HOME afterwards has no effect.
  static const QString folder = settleProgramFolder();
  return folder;
}

QString installedDataFolder() {
  static const QString folder = settleInstalledDataFolder();
  return folder;
}

QString programPath(const QString& name) { return programFolder() + QLatin1Char('/') + name; }

QString programFile(const QString& name) {
  const QString own = programPath(name);
  if (QFileInfo::exists(own)) return own;
  const QString installed = installedDataFolder();
  if (!installed.isEmpty() && QFileInfo::exists(installed + QLatin1Char('/') + name))
    return installed + QLatin1Char('/') + name;
  return own;
}

// Unlike programFile(), this starts from the executable's folder, so VANTREL_HOME has no influence
// on which copy is found.
QString shippedFile(const QString& name) {
  const QString own = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
  if (QFileInfo::exists(own)) return own;
  const QString installed = installedDataFolder();
  if (!installed.isEmpty() && QFileInfo::exists(installed + QLatin1Char('/') + name))
    return installed + QLatin1Char('/') + name;
  return own;
}

QString mainIniPath() { return programPath(QStringLiteral("Vantrel.ini")); }

ProgramFolders settleProgramFolders() {
  auto ensure = [](const QString& name) {
    const QString path = programPath(name);
    // mkpath also succeeds for a folder that already exists, so the fallback is taken only on a
    // real failure.
    return QDir().mkpath(path) ? path : programFolder();
  };
  // Temp and Cache hold copies and listings of the user's remote files.
  auto ensurePrivate = [](const QString& name) {
    const QString path = programPath(name);
    return MakePrivateFolder(path) ? path : programFolder();
  };
  // An installed program reads the help pages installed with it: the
  // user's folder gets no empty "Help" of its own.
  const QString installedHelp = installedDataFolder().isEmpty() ? QString() : installedDataFolder() + QStringLiteral("/Help");
  // A Help folder already in the program folder wins over the installed pages; one is created only
  // when neither is there.
  const bool ownHelp = QFileInfo(programPath(QStringLiteral("Help"))).isDir();
  const QString help =
      !ownHelp && !installedHelp.isEmpty() && QFileInfo(installedHelp).isDir() ? installedHelp : ensure(QStringLiteral("Help"));
  return {help, ensurePrivate(QStringLiteral("Temp")), ensurePrivate(QStringLiteral("Cache"))};
}

QString userConfigFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QDir().mkpath(folder);
  return folder;
}

}  // namespace vantrel
