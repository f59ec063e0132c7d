// Transfer throughput of the engine against curl, through a real local FTP
// server (vsftpd when running as root, else pyftpdlib): 1 GiB down into
// /dev/null and up from the page cache, passive and active, each client
// started as its own process and measured with wait4 (wall, CPU, peak RSS).
// Usage: transfer_bench [rounds [case-name-part]]   (default 3, all cases)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"

extern char** environ;

using namespace vantrel;

namespace {

struct Run {
  double wall = 0;
  double cpu = 0;
  double peakMB = 0;
  bool ok = false;
};

Run spawnAndMeasure(const QStringList& args) {
  std::vector<QByteArray> storage;
  for (const QString& a : args) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.wall = double(clock.nsecsElapsed()) / 1e9;
  r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.peakMB = double(usage.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool makeFile(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 7) & 0xFF);
  for (qint64 done = 0; done < size; done += block.size()) f.write(block.constData(), qMin<qint64>(block.size(), size - done));
  return true;
}

// One engine transfer in this (child) process: --engine get|put passive host port user pass remote local
int engineChild(const QStringList& a) {
  TFtpClient ftp;
  ftp.HostName = a[3];
  ftp.Port = a[4];
  ftp.UserName = a[5];
  ftp.PassWord = a[6];
  ftp.Passive = a[2] == "1";
  ftp.Timeout = 60;
  if (!ftp.Connect() || !ftp.TypeSet()) return 2;
  ftp.HostFileName = a[7];
  ftp.LocalFileName = a[8];
  const bool ok = a[1] == "get" ? ftp.Get() : ftp.Put();
  if (!ok) std::fprintf(stderr, "engine: %s\n", qPrintable(ftp.ErrorMessage()));
  ftp.Quit();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 1 && args[1] == "--engine") return engineChild(args.mid(1));
  const int rounds = args.size() > 1 ? qMax(1, args[1].toInt()) : 3;
  const QString only = args.size() > 2 ? args[2] : QString();  // run only the cases whose name contains this
  const QString self = QCoreApplication::applicationFilePath();

  // Everything in memory, so that the disk does not set the pace.
  QTemporaryDir remote(QStringLiteral("/dev/shm/vantrel-bench-remote-XXXXXX"));
  QTemporaryDir local(QStringLiteral("/dev/shm/vantrel-bench-local-XXXXXX"));
  constexpr qint64 kGiB = qint64(1) << 30, k16MiB = qint64(16) << 20;
  makeFile(remote.filePath("big.bin"), kGiB);
  makeFile(remote.filePath("small.bin"), k16MiB);
  makeFile(local.filePath("big.bin"), kGiB);

  QString user, password, serverName;
  quint16 port = 0;
  std::unique_ptr<testing::VsftpdServer> vsftpd;
  std::unique_ptr<testing::PyFtpServer> pyftpd;
  if (geteuid() == 0) vsftpd = std::make_unique<testing::VsftpdServer>(remote.path(), true);
  if (vsftpd && vsftpd->running()) {
    serverName = "vsftpd";
    user = testing::VsftpdServer::user();
    password = vsftpd->password();
    port = vsftpd->port();
  } else {
    pyftpd = std::make_unique<testing::PyFtpServer>(remote.path());
    if (!pyftpd->running()) {
      std::fprintf(stderr, "no FTP server: %s\n", qPrintable(pyftpd->error()));
      return 1;
    }
    serverName = "pyftpdlib";
    user = testing::PyFtpServer::user();
    password = testing::PyFtpServer::password();
    port = pyftpd->port();
  }
  const QString portText = QString::number(port);
  const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(user, password, portText);

  std::printf("server: %s on 127.0.0.1:%u, %d rounds per client, 1 GiB each\n\n", qPrintable(serverName), port, rounds);
  std::printf("%-18s %10s %10s %7s %10s %10s %10s\n", "transfer", "engine MB/s", "curl MB/s", "ratio", "engine cpu",
              "curl cpu", "engine MB");

  struct Case {
    const char* name;
    bool get;
    bool passive;
  };
  const Case cases[] = {{"get-1GiB-passive", true, true},
                        {"get-1GiB-active", true, false},
                        {"put-1GiB-passive", false, true},
                        {"put-1GiB-active", false, false}};
  QStringList resultLines;
  for (const Case& c : cases) {
    if (!QString::fromLatin1(c.name).contains(only)) continue;
    std::vector<double> eRate, cRate, eCpu, cCpu, ePeak;
    for (int r = 0; r < rounds; ++r) {
      const QString remoteName = c.get ? "big.bin" : QStringLiteral("up-%1.bin").arg(r);
      const QString localFile = c.get ? "/dev/null" : local.filePath("big.bin");
      const Run e = spawnAndMeasure({self, "--engine", c.get ? "get" : "put", c.passive ? "1" : "0", "127.0.0.1",
                                     portText, user, password, remoteName, localFile});
      QFile::remove(remote.filePath(remoteName.startsWith("up") ? remoteName : "none"));
      QStringList curlArgs{"curl", "-s", "-S"};
      if (!c.passive) curlArgs << "--ftp-port" << "127.0.0.1";
      if (c.get)
        curlArgs << url + "big.bin" << "-o" << "/dev/null";
      else
        curlArgs << "-T" << local.filePath("big.bin") << url + QStringLiteral("curl-%1.bin").arg(r);
      const Run k = spawnAndMeasure(curlArgs);
      QFile::remove(remote.filePath(QStringLiteral("curl-%1.bin").arg(r)));
      if (!e.ok || !k.ok) std::fprintf(stderr, "%s round %d: engine %s, curl %s\n", c.name, r, e.ok ? "ok" : "FAILED",
                                        k.ok ? "ok" : "FAILED");
      const double mb = double(kGiB) / 1e6;
      eRate.push_back(mb / e.wall);
      cRate.push_back(mb / k.wall);
      eCpu.push_back(e.cpu);
      cCpu.push_back(k.cpu);
      ePeak.push_back(e.peakMB);
    }
    const double er = median(eRate), cr = median(cRate);
    std::printf("%-18s %10.0f %10.0f %7.2f %10.2f %10.2f %10.1f\n", c.name, er, cr, er / cr, median(eCpu),
                median(cCpu), *std::max_element(ePeak.begin(), ePeak.end()));
    resultLines << QStringLiteral("bench %1: engine_MBps=%2 curl_MBps=%3 ratio=%4 engine_cpu_s=%5 curl_cpu_s=%6 "
                                  "engine_peak_MB=%7")
                       .arg(c.name)
                       .arg(er, 0, 'f', 0)
                       .arg(cr, 0, 'f', 0)
                       .arg(er / cr, 0, 'f', 2)
                       .arg(median(eCpu), 0, 'f', 2)
                       .arg(median(cCpu), 0, 'f', 2)
                       .arg(*std::max_element(ePeak.begin(), ePeak.end()), 0, 'f', 1);
  }

  // Peak memory does not grow with the file.
  const Run small = spawnAndMeasure({self, "--engine", "get", "1", "127.0.0.1", portText, user, password, "small.bin",
                                     "/dev/null"});
  const Run big = spawnAndMeasure({self, "--engine", "get", "1", "127.0.0.1", portText, user, password, "big.bin",
                                   "/dev/null"});
  std::printf("\npeak memory of a download: 16 MiB file %.1f MB, 1 GiB file %.1f MB\n\n", small.peakMB, big.peakMB);
  for (const QString& line : resultLines) std::printf("%s\n", qPrintable(line));
  std::printf("bench memory: peak_MB_16MiB=%.1f peak_MB_1GiB=%.1f\n", small.peakMB, big.peakMB);

  return 0;
}
