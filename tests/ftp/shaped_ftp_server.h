#pragma once

#include <QProcess>
#include <QStringList>

#include "support/ftp_servers.h"

namespace vantrel::testing {

// A real pyftpdlib shaped by shaped_ftp_server.py (rates, buffers, name
// encoding), on a free loopback port. kill() ends it the hard way, as a
// crashed or cut-off server ends: the kernel closes its connections.
class ShapedFtpServer {
 public:
  ShapedFtpServer(const QString& root, const QStringList& options) {
    port_ = StartPythonFtpServer(
        process_, QStringList{QStringLiteral(SHAPED_FTP_SERVER), QStringLiteral("--root"), root} + options, error_);
  }
  ~ShapedFtpServer() {
    kill();
    StopProcess(process_);  // and its log goes
  }

  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  QString error() const { return error_; }
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace vantrel::testing
