// Control-connection costs of the engine: blocking PWD round trips against
// a real local server (pyftpdlib), and the processor time of a blocking
// wait on a server that says nothing.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"

using namespace vantrel;

namespace {

// User plus system time of this whole process, all its threads together. One reading alone says
// little: callers subtract an earlier one. RUSAGE_SELF leaves child processes out.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  // ---- PWD round trips against pyftpdlib
  QTemporaryDir root;
  // Held by pointer so that it can be stopped halfway through main, before the second measurement.
  auto server = std::make_unique<testing::PyFtpServer>(root.path());
  if (!server->running()) {
    std::fprintf(stderr, "%s\n", qPrintable(server->error()));
    return 1;
  }
  TFtpClient ftp;
  ftp.HostName = "127.0.0.1";
  ftp.Port = QString::number(server->port());
  ftp.UserName = testing::PyFtpServer::user();
  ftp.PassWord = testing::PyFtpServer::password();
  // Connecting and logging in come before the first clock reading, so the rate is that of PWD
  // alone.
  if (!ftp.Connect()) {
    std::fprintf(stderr, "connect failed: %s\n", qPrintable(ftp.ErrorMessage()));
    return 1;
  }
  const int rounds = 3000;
  QElapsedTimer clock;
  const double cpu0 = cpuSeconds();
  clock.start();
  for (int i = 0; i < rounds; ++i)
    if (!ftp.Pwd()) {
      std::fprintf(stderr, "PWD failed: %s\n", qPrintable(ftp.ErrorMessage()));
      return 1;
    }
  const double wall = double(clock.nsecsElapsed()) / 1e9;
  const double cpu = cpuSeconds() - cpu0;
  ftp.Quit();
  // The first server is gone before the idle wait is timed, so it cannot disturb that figure.
  server.reset();

  // ---- a wait on a silent server: greeting and login, then nothing
  QTcpServer silent;
  // Port 0 lets the system choose a free port; serverPort() tells the client which one.
  silent.listen(QHostAddress("127.0.0.1"), 0);
  // This server lives in the same thread as the client, so its handlers run only while the
  // client's blocking calls let Qt events through. Answering USER with 230 completes the login
  // without a password; a command that does not start with USER gets no reply.
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    QTcpSocket* peer = silent.nextPendingConnection();
    peer->write("220 hello\r\n");
    QObject::connect(peer, &QTcpSocket::readyRead, [peer] {
      if (peer->readAll().startsWith("USER")) peer->write("230 in\r\n");
    });
  });
  TFtpClient idle;
  idle.HostName = "127.0.0.1";
  idle.Port = QString::number(silent.serverPort());
  idle.UserName = "u";
  idle.Connect();
  // Set after Connect, so the short limit governs the wait in Cwd and not the login.
  idle.Timeout = 2;
  idle.HostDirName = "/never";
  const double idleCpu0 = cpuSeconds();
  clock.restart();
  const bool answered = idle.Cwd();
  const double idleWall = double(clock.nsecsElapsed()) / 1e9;
  const double idleCpu = cpuSeconds() - idleCpu0;

  std::printf("%-22s %12s %10s\n", "measure", "value", "cpu s");
  // 3000 round trips in 1.5 s print as 2000 per second; the CPU column is the total for all of
  // them, not for one.
  std::printf("%-22s %12.0f %10.3f\n", "PWD round trips/s", rounds / wall, cpu);
  std::printf("%-22s %12.3f %10.3f  (%s)\n", "silent wait wall s", idleWall, idleCpu,
              answered ? "answered?!" : qPrintable(idle.ErrorMessage()));
  std::printf("bench pwd-roundtrips: per_s=%.0f cpu_s=%.3f\n", rounds / wall, cpu);
  std::printf("bench idle-wait: wall_s=%.3f cpu_s=%.4f\n", idleWall, idleCpu);
  return 0;
}
