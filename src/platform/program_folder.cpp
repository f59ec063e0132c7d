#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

namespace {

QString settleProgramFolder() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_HOME");
  if (!fromEnv.isEmpty()) {
    QDir().mkpath(fromEnv);
    return QDir(fromEnv).absolutePath();
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
    return exeDir;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/vantrel");
  QDir().mkpath(data);
  return data;
}

}  // namespace

QString programFolder() {
  static const QString folder = settleProgramFolder();
  return folder;
}

QString programPath(const QString& name) { return programFolder() + QLatin1Char('/') + name; }

QString mainIniPath() { return programPath(QStringLiteral("Vantrel.ini")); }

ProgramFolders settleProgramFolders() {
  auto ensure = [](const QString& name) {
    const QString path = programPath(name);
    return QDir().mkpath(path) ? path : programFolder();
  };
  return {ensure(QStringLiteral("Help")), ensure(QStringLiteral("Temp")), ensure(QStringLiteral("Cache"))};
}

QString userConfigFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QDir().mkpath(folder);
  return folder;
}

}  // namespace vantrel
