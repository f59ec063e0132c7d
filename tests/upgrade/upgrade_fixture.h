#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "upgrade/upgrade_hooks.h"

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const QString& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << '}';
}

namespace vantrel::testing {

// tests/upgrade/upgrade_server.py: pyftpdlib serving a folder to anonymous.
class UpgradeServer {
 public:
  struct Options {
    QString login;        // a proxy-style user that any password opens
    bool refuseSize = false;
    int rate = 0;         // bytes a second, 0 = unlimited
  };
  UpgradeServer(const QString& root, const Options& options);
  UpgradeServer(const QString& root) : UpgradeServer(root, Options()) {}
  ~UpgradeServer();

  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  // The users that logged in, in order.
  QStringList logins() const;

 private:
  QTemporaryDir work_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// A signing key of the test's own, used through scripts/sign-release.
class TestSigningKey {
 public:
  TestSigningKey();
  bool valid() const { return publicKey_.size() == 32; }
  const QByteArray& publicKey() const { return publicKey_; }
  // Writes `release`.sig for the release offered under `name`.
  bool sign(const QString& release, const QString& name) const;

 private:
  QTemporaryDir dir_;
  QByteArray publicKey_;
};

// Replaces the upgrade hooks for one test and puts the program's back after.
struct UpgradeHooksScope {
  UpgradeHooksScope() : saved(upgradeHooks()) {}
  ~UpgradeHooksScope() { upgradeHooks() = saved; }
  UpgradeHooks saved;
};

// The program's folder of this test program ($VANTREL_HOME), emptied.
QString cleanProgramFolder();

}  // namespace vantrel::testing
