// Transfer throughput of the engine against curl and lftp through a real
// local FTP server (vsftpd when running as root, else pyftpdlib), measured
// the way users transfer: 1 GiB downloaded into a file on tmpfs and uploaded
// from a file in the page cache, passive and active; a download into
// /dev/null for reference, and a plain loopback TCP stream beside them (for
// reference only: the server, on one core, is the ceiling of every client).
//
// What the engine must reach in each of the four file cases (get/put,
// passive/active): a data rate at least that of the faster of curl and lftp
// (ratio >= 1.00), at no more CPU per GiB than the thriftier of the two
// (engine_cpu_s_per_GiB <= peer_cpu_s_per_GiB). CPU is user + system time
// of the client's process, that of its login taken off as for the rate; it
// is far steadier than the rate on a shared or virtual machine, and it is
// what a data path costs. The "target" column says whether a case met both.
//
// The server (and this program) run on core 0, every client on core 1, in
// every round: left to the scheduler, client and server sometimes share a
// core and the figures jump between two modes. Rounds interleave the
// clients, so a busy spell hits them all alike. Each client is its own
// process, measured with wait4 (wall, CPU, peak RSS). Login is timed apart:
// the same command fetching an empty file, whose median is taken off every
// transfer's wall time, so the rate is that of the data. The engine runs
// twice: as it is (its copying path), and with the kernel's zero-copy paths
// (engine-kernel: splice down, a mapping of the file up), so that every run
// shows what those paths would cost on this machine.
//
// With vsftpd, the same 1 GiB goes down and up over explicit FTP over TLS
// (a certificate made by the test fixture, TLS required for data, session
// reuse required), engine against curl --ssl-reqd and lftp: the tls-* cases.
//
// Usage: transfer_bench [rounds [case-name-part]]   (default 5, all cases;
// "verify": only verify-1GiB, the cost of proving a 1 GiB download with
// ProFTPD's checksum, which needs the servers scripts/setup unpacks)
// VANTREL_ZERO_COPY_TRANSFERS=1 gives the engine column the zero-copy paths too;
// VANTREL_BENCH_SERVER=pyftpdlib uses pyftpdlib even as root;
// VANTREL_BENCH_VSFTPD_CONFIG adds lines to vsftpd's configuration.
// VANTREL_BENCH_HOLD_PAGES=1 (root): no free page reporting to a VM's host
// during the run (bench_support.h says why).
// VANTREL_BENCH_EACH=1 prints a line for every transfer of every round,
// with the kernel's receive counts that tell a slow transfer from a fast one.
// server_core_busy: how busy the server's core was while the engine, curl
// and lftp ran (1.00: the server set the pace); server_cpu_s_per_GiB: the
// seconds that core worked for each of them, which on an upload is what
// sets the rate.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"
#include "transfers/transfer_evidence.h"

extern char** environ;

using namespace vantrel;

using bench::Run;
using bench::Median;

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 k16MiB = qint64(16) << 20;

bool pinned = false;  // two cores or more: server on 0, clients on 1

// What the kernel did for a download, which tells its two modes apart: the
// NET_RX softirqs run on the client's core, and the times the client's
// receive buffer was full (the kernel wanted to advertise a zero window).
// With the buffer full, the server's segments go out only as the client's
// reads open the window, and each goes out from the softirq of the client's
// own ACK, on the client's core: that core then does the TCP work of both
// ends and the transfer stays slow. Whichever client falls behind first
// stays behind, so each transfer lands in a fast or a slow mode.
struct ReceiveCounts {
  qint64 netRx = 0;
  qint64 zeroWindow = 0;
};

ReceiveCounts receiveCounts(int core) {
  ReceiveCounts c;
  QFile softirqs(QStringLiteral("/proc/softirqs"));
  if (softirqs.open(QIODevice::ReadOnly))
    for (const QByteArray& line : softirqs.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() > core + 1 && fields[0] == "NET_RX:") c.netRx = fields[core + 1].toLongLong();
    }
  // /proc/net/netstat: a line of names, then a line of values, per group.
  QFile netstat(QStringLiteral("/proc/net/netstat"));
  if (netstat.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); i += 2) {
      const QList<QByteArray> names = lines[i].simplified().split(' ');
      const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
      const int at = int(names.indexOf("TCPWantZeroWindowAdv"));
      if (at > 0 && at < values.size()) c.zeroWindow = values[at].toLongLong();
    }
  }
  return c;
}

// Jiffies of one core from /proc/stat: how busy the server's core was while
// a client ran tells whether the client or the server set the pace.
struct CoreTimes {
  qint64 busy = 0;
  qint64 total = 0;
};

CoreTimes coreTimes(int core) {
  QFile stat(QStringLiteral("/proc/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray prefix = "cpu" + QByteArray::number(core) + ' ';
  for (const QByteArray& line : stat.readAll().split('\n')) {
    if (!line.startsWith(prefix)) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    CoreTimes t;
    for (int i = 1; i < fields.size(); ++i) {
      const qint64 value = fields[i].toLongLong();
      t.total += value;
      if (i != 4 && i != 5) t.busy += value;  // idle and iowait are not work
    }
    return t;
  }
  return {};
}

// The core's busy seconds between two readings (/proc/stat counts in
// hundredths of a second): with the server alone on its core, what serving
// one client's transfer cost it.
double busySecondsBetween(const CoreTimes& before, const CoreTimes& after) {
  return double(after.busy - before.busy) / double(sysconf(_SC_CLK_TCK));
}

double busyBetween(const CoreTimes& before, const CoreTimes& after) {
  const qint64 total = after.total - before.total;
  return total > 0 ? double(after.busy - before.busy) / double(total) : 0;
}

Run spawnAndMeasure(QStringList args, bool captureOutput = false) {
  return bench::SpawnAndMeasure(std::move(args), pinned, captureOutput);
}

// One engine transfer in this (child) process:
// --engine get|put passive host port user pass remote local [tls]
int engineChild(const QStringList& a) {
  TFtpClient ftp;
  if (a.size() > 9 && a[9] == "tls") {
    ftp.Security = TFtpSecurity::ftpSecurityExplicit;
    // The fixture's own certificate, which curl and lftp are given as their CA.
    ftp.OnVerifyCertificate = [](TCustomFtpClient*, const TlsCertificateInfo&) { return true; };
  }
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

// One proof of a downloaded file in this (child) process:
// --verify every|none host port user pass remote local. "every" asks the
// server's checksum (and SIZE), "none" only SIZE: the difference is what
// verification costs.
int verifyChild(const QStringList& a) {
  TFtpClient ftp;
  ftp.HostName = a[2];
  ftp.Port = a[3];
  ftp.UserName = a[4];
  ftp.PassWord = a[5];
  ftp.Passive = true;
  ftp.AskFeatures = true;
  ftp.Timeout = 120;
  if (!ftp.Connect()) return 2;
  ftp.SetBinary(true);
  if (!ftp.TypeSet()) return 2;
  const ProofFacts facts{false, a[6], a[7], QFileInfo(a[7]).size(), false, true};
  const ProofResult r = ProveTransferNow(
      ftp, [&](void (TCustomFtpClient::*request)()) { return (ftp.*BlockingRequest(request))(); }, facts,
      a[1] == "every" ? ChecksumRule::Every : ChecksumRule::None);
  for (const QString& line : r.Log) std::fprintf(stderr, "%s\n", qPrintable(line));
  const bool checked = a[1] != "every" || r.Log.join(u' ').contains(QStringLiteral("checksum matches"));
  ftp.Quit();
  return r.Proven && r.Error == 0 && checked ? 0 : 1;
}

// What proving a 1 GiB download costs against ProFTPD with mod_digest:
// the proof with the server's checksum less the one with SIZE only, median
// of `rounds`. The line, or empty when ProFTPD is not there.
QString verifyBench(const QString& self, const QString& remoteFolder, const QString& localFile, int rounds) {
  testing::FtpServerOptions options;
  options.digest = true;
  testing::ProFtpdServer proftpd(remoteFolder, options);
  if (!proftpd.running()) {
    std::fprintf(stderr, "verify-1GiB skipped: %s\n", qPrintable(proftpd.error()));
    return {};
  }
  std::vector<double> wall, cpu, serverCpu;
  for (int r = 0; r < rounds; ++r) {
    Run runs[2];
    double server[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const CoreTimes before = coreTimes(0);
      runs[i] = spawnAndMeasure({self, "--verify", i == 0 ? "every" : "none", "127.0.0.1",
                                 QString::number(proftpd.port()), proftpd.user(), proftpd.password(), "/big.bin",
                                 localFile});
      server[i] = busySecondsBetween(before, coreTimes(0));
    }
    if (!runs[0].ok || !runs[1].ok) {
      std::fprintf(stderr, "verify round %d FAILED\n", r + 1);
      continue;
    }
    wall.push_back(runs[0].wall - runs[1].wall);
    cpu.push_back(runs[0].cpu - runs[1].cpu);
    serverCpu.push_back(server[0] - server[1]);
    std::printf("verify round %d of %d done (load %s)\n", r + 1, rounds, qPrintable(bench::LoadAverage()));
  }
  if (wall.empty()) return {};
  const double gib = double(QFileInfo(localFile).size()) / double(kGiB);
  std::printf("\nverifying a 1 GiB download with ProFTPD's SHA-256 (HASH), beyond SIZE, median of %d rounds: "
              "%.2f s; CPU %.2f s/GiB here, %.2f s/GiB on the server's core\n",
              int(wall.size()), Median(wall), Median(cpu) / gib, Median(serverCpu) / gib);
  return QStringLiteral("bench verify-1GiB: seconds=%1 engine_cpu_s_per_GiB=%2 server_cpu_s_per_GiB=%3")
      .arg(Median(wall), 0, 'f', 2)
      .arg(Median(cpu) / gib, 0, 'f', 2)
      .arg(Median(serverCpu) / gib, 0, 'f', 2);
}

// The physical reference: 1 GiB through a plain loopback TCP connection.
// --tcp-recv: listens, prints the port, receives until the peer closes and
// prints the data rate from the first to the last byte.
// --tcp-send port: connects and sends 1 GiB from one buffer.
constexpr int kTcpBlock = 1 << 20;

int tcpReceiver() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0) return 1;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  std::fprintf(stderr, "%u\n", ntohs(at.sin_port));  // read by the parent through a pipe on stderr
  std::fflush(stderr);
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return 1;
  std::vector<char> buffer(kTcpBlock);
  qint64 total = 0;
  QElapsedTimer clock;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    if (total == 0) clock.start();
    total += n;
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  std::printf("%.0f\n", seconds > 0 ? double(total) / 1e6 / seconds : 0);
  return total == kGiB ? 0 : 1;
}

int tcpSender(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
  std::vector<char> buffer(kTcpBlock, 'x');
  for (qint64 left = kGiB; left > 0;) {
    const ssize_t n = ::send(fd, buffer.data(), size_t(qMin<qint64>(left, kTcpBlock)), 0);
    if (n <= 0) return 1;
    left -= n;
  }
  ::close(fd);
  return 0;
}

// One loopback TCP measurement: receiver on the client core, sender here
// (the server core). MB/s, 0 on failure.
double loopbackTcp(const QString& self) {
  int errPipe[2];
  if (::pipe(errPipe) != 0) return 0;
  bench::SpawnLine line({self, "--tcp-recv"}, pinned);
  std::vector<char*>& argv = line.argv;
  char outName[] = "/dev/shm/vantrel-bench-tcp-XXXXXX";
  const int outFd = ::mkstemp(outName);
  ::unlink(outName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  double rate = 0;
  if (spawned == 0) {
    char line[32] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof line) - 1) {
      const ssize_t n = ::read(errPipe[0], line + got, 1);
      if (n <= 0 || line[got] == '\n') break;
      ++got;
    }
    const quint16 port = quint16(QByteArray(line).trimmed().toUInt());
    const bool sent = port != 0 && tcpSender(port) == 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::lseek(outFd, 0, SEEK_SET);
    char out[64] = {};
    const ssize_t n = ::read(outFd, out, sizeof out - 1);
    if (sent && n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) rate = QByteArray(out).trimmed().toDouble();
  }
  ::close(errPipe[0]);
  ::close(outFd);
  return rate;
}


// engine-kernel: the engine with its zero-copy paths, beside the default.
enum Client { Engine, EngineKernel, Curl, Lftp, kClients };
const char* const kClientNames[kClients] = {"engine", "engine-kernel", "curl", "lftp"};

struct Case {
  const char* name;
  bool get;
  bool passive;
  bool devnull;
};

struct Server {
  QString user, password, port;
  QString caFile;  // set: explicit FTP over TLS with this certificate as the CA
  QString url() const { return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(user, password, port); }
};

// The command of one client for one transfer. remote: the server's name;
// local: the local file (read for uploads, written for downloads).
QStringList command(Client client, const QString& self, const Server& s, bool get, bool passive,
                    const QString& remote, const QString& local) {
  switch (client) {
    case Engine:
    case EngineKernel:
      return (client == EngineKernel ? QStringList{"env", "VANTREL_ZERO_COPY_TRANSFERS=1"} : QStringList()) +
             QStringList{self,   "--engine", get ? "get" : "put", passive ? "1" : "0", "127.0.0.1", s.port,
                         s.user, s.password, remote, local} +
             (s.caFile.isEmpty() ? QStringList() : QStringList{"tls"});
    case Curl: {
      QStringList args{"curl", "-s", "-S"};
      if (!s.caFile.isEmpty()) args << "--ssl-reqd" << "--cacert" << s.caFile;
      if (!passive) args << "--ftp-port" << "127.0.0.1";
      if (get)
        args << s.url() + remote << "-o" << local;
      else
        args << "-T" << local << s.url() + remote;
      return args;
    }
    case Lftp:
    default: {
      const QString script =
          QStringLiteral(
              "set cmd:interactive no; set net:max-retries 1; set net:timeout 30; %6"
              "set xfer:clobber yes; set ftp:passive-mode %1; open -u %2,%3 -p %4 127.0.0.1; %5")
              .arg(passive ? "yes" : "no", s.user, s.password, s.port,
                   get ? QStringLiteral("get %1 -o %2").arg(remote, local)
                       : QStringLiteral("put %1 -o %2").arg(local, remote),
                   s.caFile.isEmpty() ? QStringLiteral("set ftp:ssl-allow no; ")
                                      : QStringLiteral("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; "
                                                       "set ssl:ca-file %1; ")
                                            .arg(s.caFile));
      return {"lftp", "-c", script};
    }
  }
}

}  // namespace

namespace vantrel { int RunSftpBench(int argc, char** argv); }  // sftp_bench.cpp

int main(int argc, char** argv) {
  if (const int sftp = vantrel::RunSftpBench(argc, argv); sftp >= 0) return sftp;
  if (argc > 1 && QByteArray(argv[1]) == "--tcp-recv") return tcpReceiver();
  // Before any thread exists, so that every thread, and the server started
  // below, inherit the server core.
  if (!(argc > 1 && (QByteArray(argv[1]) == "--engine" || QByteArray(argv[1]) == "--verify")))
    pinned = bench::PinToServerCore();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 1 && args[1] == "--engine") return engineChild(args.mid(1));
  if (args.size() > 1 && args[1] == "--verify") return verifyChild(args.mid(1));
  const int rounds = args.size() > 1 ? qMax(1, args[1].toInt()) : 5;
  const QString only = args.size() > 2 ? args[2] : QString();  // only the cases whose name contains this
  const QString self = QCoreApplication::applicationFilePath();

  const bench::HeldPages heldPages;
  std::printf("load average at start: %s\n", qPrintable(bench::LoadAverage()));
  std::printf("%s\n", qPrintable(heldPages.State()));
  std::printf("pinning: %s\n", pinned ? "server and benchmark on core 0, every client on core 1"
                                      : "none (fewer than two cores)");
  if (qEnvironmentVariableIntValue("VANTREL_ZERO_COPY_TRANSFERS") != 0)
    std::printf("engine: zero-copy paths in both engine columns\n");

  // Everything in memory, so that no disk sets the pace.
  QTemporaryDir remote(QStringLiteral("/dev/shm/vantrel-bench-remote-XXXXXX"));
  QTemporaryDir local(QStringLiteral("/dev/shm/vantrel-bench-local-XXXXXX"));
  bench::MakeFile(remote.filePath("big.bin"), kGiB);
  bench::MakeFile(remote.filePath("small.bin"), k16MiB);
  bench::MakeFile(remote.filePath("empty.bin"), 0);
  bench::MakeFile(local.filePath("big.bin"), kGiB);
  bench::MakeFile(local.filePath("empty.bin"), 0);

  if (only == QStringLiteral("verify")) {
    const QString line = verifyBench(self, remote.path(), local.filePath("big.bin"), rounds);
    if (!line.isEmpty()) std::printf("%s\n", qPrintable(line));
    return line.isEmpty() ? 1 : 0;
  }

  Server server;
  QString serverName;
  std::unique_ptr<testing::VsftpdServer> vsftpd;
  std::unique_ptr<testing::PyFtpServer> pyftpd;
  if (geteuid() == 0 && qgetenv("VANTREL_BENCH_SERVER") != "pyftpdlib")
    vsftpd = std::make_unique<testing::VsftpdServer>(remote.path(), true,
                                                     QString::fromLocal8Bit(qgetenv("VANTREL_BENCH_VSFTPD_CONFIG")));
  if (vsftpd && vsftpd->running()) {
    serverName = "vsftpd";
    server = {vsftpd->user(), vsftpd->password(), QString::number(vsftpd->port()), {}};
  } else {
    pyftpd = std::make_unique<testing::PyFtpServer>(remote.path());
    if (!pyftpd->running()) {
      std::fprintf(stderr, "no FTP server: %s\n", qPrintable(pyftpd->error()));
      return 1;
    }
    serverName = "pyftpdlib";
    server = {testing::PyFtpServer::user(), testing::PyFtpServer::password(), QString::number(pyftpd->port()), {}};
  }
  const bool haveLftp = QFile::exists("/usr/bin/lftp");
  std::printf("server: %s on 127.0.0.1:%s; %d interleaved rounds; 1 GiB per transfer%s\n\n", qPrintable(serverName),
              qPrintable(server.port), rounds, haveLftp ? "" : "; lftp missing, its column stays 0");

  const Case cases[] = {{"get-1GiB-passive", true, true, false},
                        {"get-1GiB-active", true, false, false},
                        {"put-1GiB-passive", false, true, false},
                        {"put-1GiB-active", false, false, false},
                        {"get-1GiB-devnull", true, true, true}};
  std::vector<const Case*> selected;
  for (const Case& c : cases)
    if (QString::fromLatin1(c.name).contains(only)) selected.push_back(&c);

  // rate[case][client], cpu[case][client]: one entry per round.
  // dataCpu: CPU seconds per GiB of the transfer itself (login's CPU taken off).
  std::map<QString, std::array<std::vector<double>, kClients>> rate, cpu, dataCpu, wholeRate, serverCore,
      serverCpu;
  std::array<std::vector<double>, kClients> login, loginCpu;
  std::vector<double> tcp, enginePeak;
  const double mb = double(kGiB) / 1e6;

  // VANTREL_BENCH_EACH=1: a line per transfer, to see how the rounds spread.
  const bool eachTransfer = qEnvironmentVariableIntValue("VANTREL_BENCH_EACH") != 0;
  for (int r = 0; r < rounds; ++r) {
    tcp.push_back(loopbackTcp(self));
    // Login: the whole command for an empty file, passive.
    for (int c = 0; c < kClients; ++c) {
      if (c == Lftp && !haveLftp) continue;
      const Run e = spawnAndMeasure(
          command(Client(c), self, server, true, true, "empty.bin", local.filePath("login.out")));
      if (e.ok) {
        login[c].push_back(e.wall);
        loginCpu[c].push_back(e.cpu);
      }
    }
    for (const Case* k : selected) {
      // Each round starts with another client, so none is always first after a pause.
      for (int i = 0; i < kClients; ++i) {
        const Client c = Client((i + r) % kClients);
        if (c == Lftp && !haveLftp) continue;
        const QString remoteName =
            k->get ? QStringLiteral("big.bin") : QStringLiteral("up-%1.bin").arg(kClientNames[c]);
        const QString localName = k->devnull ? QStringLiteral("/dev/null")
                                  : k->get   ? local.filePath(QStringLiteral("down-%1.bin").arg(kClientNames[c]))
                                             : local.filePath("big.bin");
        const CoreTimes serverBefore = coreTimes(0);
        const ReceiveCounts kernelBefore = receiveCounts(1);
        const Run e = spawnAndMeasure(command(c, self, server, k->get, k->passive, remoteName, localName));
        const CoreTimes serverAfter = coreTimes(0);
        const ReceiveCounts kernelAfter = receiveCounts(1);
        const double serverBusy = busyBetween(serverBefore, serverAfter);
        const qint64 size = QFileInfo(k->get ? localName : remote.filePath(remoteName)).size();
        const bool whole = k->devnull || size == kGiB;
        if (!k->get) QFile::remove(remote.filePath(remoteName));
        if (k->get && !k->devnull) QFile::remove(localName);
        if (!e.ok || !whole) {
          std::fprintf(stderr, "%s round %d: %s FAILED\n", k->name, r + 1, kClientNames[c]);
          continue;
        }
        const double loginSeconds = login[c].empty() ? 0 : Median(login[c]);
        rate[k->name][c].push_back(mb / qMax(1e-3, e.wall - loginSeconds));
        wholeRate[k->name][c].push_back(mb / e.wall);
        cpu[k->name][c].push_back(e.cpu);
        const double loginCpuSeconds = loginCpu[c].empty() ? 0 : Median(loginCpu[c]);
        dataCpu[k->name][c].push_back(qMax(0.0, e.cpu - loginCpuSeconds));  // every transfer is 1 GiB
        serverCore[k->name][c].push_back(serverBusy);
        serverCpu[k->name][c].push_back(busySecondsBetween(serverBefore, serverAfter));
        if (c == Engine) enginePeak.push_back(e.peakMB);
        if (eachTransfer)
          std::printf(
              "  %s round %d %s: %.0f MB/s, %.2f CPU s/GiB, server %.2f s/GiB, client core NET_RX %lld, "
              "zero windows %lld\n",
              k->name, r + 1, kClientNames[c], rate[k->name][c].back(), dataCpu[k->name][c].back(),
              serverCpu[k->name][c].back(), kernelAfter.netRx - kernelBefore.netRx,
              kernelAfter.zeroWindow - kernelBefore.zeroWindow);
      }
    }
    std::printf("round %d of %d done (load %s)\n", r + 1, rounds, qPrintable(bench::LoadAverage()));
    std::fflush(stdout);
  }

  const double tcpRate = Median(tcp);
  std::printf("\ndata rate, MB/s (login time taken off; whole command in brackets), median of %d rounds\n", rounds);
  std::printf("CPU: seconds per GiB of the transfer (login's taken off; the whole command's in brackets)\n");
  std::printf("%-18s %16s %16s %16s %16s %7s %12s %12s %12s %12s %7s\n", "transfer", "engine", "engine-kernel", "curl",
              "lftp", "ratio", "eng cpu", "kernel cpu", "curl cpu", "lftp cpu", "target");
  QStringList resultLines;
  for (const Case* k : selected) {
    double m[kClients], w[kClients], u[kClients], d[kClients];
    for (int c = 0; c < kClients; ++c) {
      m[c] = Median(rate[k->name][c]);
      w[c] = Median(wholeRate[k->name][c]);
      u[c] = Median(cpu[k->name][c]);
      d[c] = Median(dataCpu[k->name][c]);
    }
    const double peer = qMax(m[Curl], m[Lftp]);
    const double ratio = peer > 0 ? m[Engine] / peer : 0;
    const double vsTcp = tcpRate > 0 ? m[Engine] / tcpRate : 0;
    // The thriftier peer of those that ran.
    const double peerCpu = d[Lftp] > 0 && (d[Curl] <= 0 || d[Lftp] < d[Curl]) ? d[Lftp] : d[Curl];
    const bool met = ratio >= 1.0 && d[Engine] > 0 && d[Engine] <= peerCpu;
    auto cell = [](double rateValue, double wholeValue, int decimals) {
      return QStringLiteral("%1 [%2]").arg(rateValue, 0, 'f', decimals).arg(wholeValue, 0, 'f', decimals);
    };
    std::printf("%-18s %16s %16s %16s %16s %7.2f %12s %12s %12s %12s %7s\n", k->name,
                qPrintable(cell(m[Engine], w[Engine], 0)), qPrintable(cell(m[EngineKernel], w[EngineKernel], 0)),
                qPrintable(cell(m[Curl], w[Curl], 0)), qPrintable(cell(m[Lftp], w[Lftp], 0)), ratio,
                qPrintable(cell(d[Engine], u[Engine], 2)), qPrintable(cell(d[EngineKernel], u[EngineKernel], 2)),
                qPrintable(cell(d[Curl], u[Curl], 2)), qPrintable(cell(d[Lftp], u[Lftp], 2)), met ? "met" : "missed");
    resultLines << QStringLiteral("bench %1: engine_MBps=%2 curl_MBps=%3 lftp_MBps=%4 ratio=%5 "
                                  "engine_cpu_s_per_GiB=%11 peer_cpu_s_per_GiB=%12 engine_vs_tcp=%6 "
                                  "engine_kernel_MBps=%7 server_core_busy=%8/%9/%10 "
                                  "server_cpu_s_per_GiB=%13/%14/%15")
                       .arg(k->name)
                       .arg(m[Engine], 0, 'f', 0)
                       .arg(m[Curl], 0, 'f', 0)
                       .arg(m[Lftp], 0, 'f', 0)
                       .arg(ratio, 0, 'f', 2)
                       .arg(vsTcp, 0, 'f', 2)
                       .arg(m[EngineKernel], 0, 'f', 0)
                       .arg(Median(serverCore[k->name][Engine]), 0, 'f', 2)
                       .arg(Median(serverCore[k->name][Curl]), 0, 'f', 2)
                       .arg(Median(serverCore[k->name][Lftp]), 0, 'f', 2)
                       .arg(d[Engine], 0, 'f', 2)
                       .arg(peerCpu, 0, 'f', 2)
                       .arg(Median(serverCpu[k->name][Engine]), 0, 'f', 2)
                       .arg(Median(serverCpu[k->name][Curl]), 0, 'f', 2)
                       .arg(Median(serverCpu[k->name][Lftp]), 0, 'f', 2);
  }
  std::printf("\nloopback TCP, pinned the same way (reference, not a target): %.0f MB/s (median)\n", tcpRate);
  std::printf("login (whole command for an empty file), ms: engine %.0f, curl %.0f, lftp %.0f\n",
              Median(login[Engine]) * 1000, Median(login[Curl]) * 1000, Median(login[Lftp]) * 1000);

  // Peak memory does not grow with the file.
  const Run small = spawnAndMeasure(
      command(Engine, self, server, true, true, "small.bin", local.filePath("mem-small.bin")));
  const Run big = spawnAndMeasure(command(Engine, self, server, true, true, "big.bin", local.filePath("mem-big.bin")));
  QFile::remove(local.filePath("mem-small.bin"));
  QFile::remove(local.filePath("mem-big.bin"));
  std::printf("peak memory of a download into a file: 16 MiB %.1f MB, 1 GiB %.1f MB\n\n", small.peakMB, big.peakMB);

  // FTP over TLS: a second vsftpd on the same folder, after the plain
  // rounds (its account takes the folder over).
  QStringList tlsLines;
  const bool wantTls = QStringLiteral("tls-get-1GiB tls-put-1GiB").contains(only) || only.isEmpty();
  if (vsftpd && vsftpd->running() && wantTls) {
    vsftpd.reset();
    QTemporaryDir keys;
    const testing::TestCertificate certificate = testing::MakeTestCertificate(keys.path());
    testing::VsftpdServer tlsServer(remote.path(), true, testing::VsftpdTlsConfig(certificate));
    if (!tlsServer.running() || !certificate.error.isEmpty()) {
      std::fprintf(stderr, "no TLS server: %s%s\n", qPrintable(tlsServer.error()), qPrintable(certificate.error));
    } else {
      const Server tls{tlsServer.user(), tlsServer.password(), QString::number(tlsServer.port()),
                       certificate.certificateFile};
      const Client tlsClients[] = {Engine, Curl, Lftp};
      std::map<QString, std::array<std::vector<double>, kClients>> tlsRate;
      std::vector<double> tlsPeak;
      for (int r = 0; r < rounds; ++r) {
        for (const bool get : {true, false}) {
          const QString name = get ? QStringLiteral("tls-get-1GiB") : QStringLiteral("tls-put-1GiB");
          for (int i = 0; i < 3; ++i) {
            const Client c = tlsClients[(i + r) % 3];
            if (c == Lftp && !haveLftp) continue;
            const QString remoteName =
                get ? QStringLiteral("big.bin") : QStringLiteral("tls-up-%1.bin").arg(kClientNames[c]);
            const QString localName = get ? local.filePath(QStringLiteral("tls-down-%1.bin").arg(kClientNames[c]))
                                          : local.filePath("big.bin");
            const Run e = spawnAndMeasure(command(c, self, tls, get, true, remoteName, localName));
            const qint64 size = QFileInfo(get ? localName : remote.filePath(remoteName)).size();
            if (!get) QFile::remove(remote.filePath(remoteName));
            if (get) QFile::remove(localName);
            if (!e.ok || size != kGiB) {
              std::fprintf(stderr, "%s round %d: %s FAILED\n", qPrintable(name), r + 1, kClientNames[c]);
              continue;
            }
            // Login time (with the TLS handshakes) is part of the whole command here.
            tlsRate[name][c].push_back(mb / e.wall);
            if (c == Engine && get) tlsPeak.push_back(e.peakMB);
          }
        }
        std::printf("TLS round %d of %d done (load %s)\n", r + 1, rounds, qPrintable(bench::LoadAverage()));
        std::fflush(stdout);
      }
      std::printf("\nFTP over TLS (explicit, passive, session reuse required), MB/s of the whole command, "
                  "median of %d rounds\n", rounds);
      for (const QString& name : {QStringLiteral("tls-get-1GiB"), QStringLiteral("tls-put-1GiB")}) {
        const double e = Median(tlsRate[name][Engine]);
        const double c = Median(tlsRate[name][Curl]);
        const double l = Median(tlsRate[name][Lftp]);
        const double peer = qMax(c, l);
        std::printf("%-14s engine %6.0f  curl %6.0f  lftp %6.0f  ratio %5.2f\n", qPrintable(name), e, c, l,
                    peer > 0 ? e / peer : 0);
        tlsLines << QStringLiteral("bench %1: engine_MBps=%2 curl_MBps=%3 lftp_MBps=%4 ratio=%5")
                        .arg(name)
                        .arg(e, 0, 'f', 0)
                        .arg(c, 0, 'f', 0)
                        .arg(l, 0, 'f', 0)
                        .arg(peer > 0 ? e / peer : 0, 0, 'f', 2);
      }
      std::printf("peak memory of the engine's TLS download of 1 GiB: %.1f MB\n", Median(tlsPeak));
      tlsLines << QStringLiteral("bench tls-memory: peak_MB_1GiB=%1").arg(Median(tlsPeak), 0, 'f', 1);
    }
  }

  if (only.isEmpty()) {
    const QString verify = verifyBench(self, remote.path(), local.filePath("big.bin"), rounds);
    if (!verify.isEmpty()) tlsLines << verify;
  }
  for (const QString& line : resultLines + tlsLines) std::printf("%s\n", qPrintable(line));
  std::printf("bench loopback-tcp: MBps=%.0f\n", tcpRate);
  std::printf("bench login: engine_ms=%.0f curl_ms=%.0f lftp_ms=%.0f\n", Median(login[Engine]) * 1000,
              Median(login[Curl]) * 1000, Median(login[Lftp]) * 1000);
  std::printf("bench memory: peak_MB_16MiB=%.1f peak_MB_1GiB=%.1f\n", small.peakMB, big.peakMB);
  return 0;
}
