#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace vantrel {

// What the upgrade reaches outside the program. The program uses the
// defaults; tests point the server at loopback, sign with a key pair of
// their own and keep the test program alive.
struct UpgradeHooks {
  // Applied to the host and port the engine connects to ("ftp." + site and
  // "21", or the proxy's); the default leaves them as they are.
  std::function<void(QString& host, QString& port)> route;
  // The Ed25519 key that releases must be signed with.
  QByteArray releaseKey;
  // Ends the program at once once a release has been started.
  std::function<void()> endProgram;
};

// The hooks in force; starts as the program's own.
UpgradeHooks& upgradeHooks();
UpgradeHooks DefaultUpgradeHooks();

// Makes the verified release executable and starts it detached, in the
// program's folder. False, with the reason, when it could not be started.
bool StartRelease(const QString& path, QString* problem = nullptr);

}  // namespace vantrel
