#include "upgrade/upgrade_hooks.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "upgrade/release_signature.h"

namespace vantrel {

UpgradeHooks DefaultUpgradeHooks() {
  UpgradeHooks hooks;
  hooks.releaseKey = release_signature::BuiltInKey();
  // At once: the new release replaces this one, so nothing may run after it
  // starts, and the instance marker stays so that the next start asks.
  hooks.endProgram = [] {
    std::fflush(nullptr);
    ::_exit(0);
  };
  return hooks;
}

UpgradeHooks& upgradeHooks() {
  static UpgradeHooks hooks = DefaultUpgradeHooks();
  return hooks;
}

bool StartRelease(const QString& path, QString* problem) {
  QFile file(path);
  if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser)) {
    if (problem) *problem = file.errorString();
    return false;
  }
  QProcess process;
  process.setProgram(QFileInfo(path).absoluteFilePath());
  process.setWorkingDirectory(QFileInfo(path).absolutePath());
  if (!process.startDetached()) {
    if (problem) *problem = process.errorString();
    return false;
  }
  return true;
}

}  // namespace vantrel
