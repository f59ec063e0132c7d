#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

namespace vantrel::testing {

// A real pyftpdlib shaped by shaped_ftp_server.py (rates, buffers, name
// encoding), on a free loopback port. kill() ends it the hard way, as a
// crashed or cut-off server ends: the kernel closes its connections.
class ShapedFtpServer {
 public:
  ShapedFtpServer(const QString& root, const QStringList& options) {
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(SHAPED_FTP_SERVER), QStringLiteral("--root"), root} + options);
    if (!process_.waitForStarted(10000)) return;
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && clock.elapsed() < 15000 && process_.state() == QProcess::Running)
      process_.waitForReadyRead(500);
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("PORT ")) port_ = quint16(line.mid(5).toUInt());
    error_ = QString::fromLocal8Bit(process_.readAllStandardError());
  }
  ~ShapedFtpServer() { kill(); }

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
