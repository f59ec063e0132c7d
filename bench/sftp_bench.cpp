// The SFTP cases of transfer_bench: 1 GiB down and up against OpenSSH's
// sftp-server (the test fixture's sshd, pinned to the server core), the
// engine against OpenSSH's sftp client and lftp's sftp://, every command
// measured whole with wait4 on the client core; and the engine's peak
// memory for 16 MiB and 1 GiB, down and up.
//
// Usage: transfer_bench [rounds] sftp     (the FTP cases are not run then)
//        transfer_bench [rounds] sftp-cap (only the read-capped server's case)
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <array>
#include <memory>
#include <cstdio>

#include "bench_support.h"
#include "sftp/sftp_client.h"
#include "support/ssh_server.h"

namespace vantrel {

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 k16MiB = qint64(16) << 20;

// The engine in a process of its own: connect, one transfer, quit; prints
// the negotiated algorithms.
int EngineChild(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();  // self --sftp-engine get|put port user key knownhosts remote local
  // The highest index read below is a[8], so nine entries are needed, the program's own name
  // included.
  if (a.size() < 9) return 2;
  TSftpClient sftp;
  sftp.HostName = QStringLiteral("127.0.0.1");
  sftp.Port = a[3];
  sftp.UserName = a[4];
  sftp.KeyFile = a[5];
  sftp.KnownHostsFile = a[6];
  // With no system-wide known hosts, no agent and an identity folder that does not exist, the
  // result depends on the key and known-hosts file given on the command line and not on the SSH
  // set-up of whoever runs the benchmark.
  sftp.SystemKnownHostsFiles = {};
  sftp.UseAgent = false;
  sftp.IdentityFolder = QStringLiteral("/nonexistent");
  sftp.Timeout = 120;
  sftp.OnHostKey = [](TCustomFtpClient*, const HostKeyInfo&) { return HostKeyDecision::ThisTime; };
  if (!sftp.Connect()) {
    std::fprintf(stderr, "%s\n", qPrintable(sftp.ErrorMessage()));
    return 1;
  }
  // RunSftpBench takes the child's whole standard output as the cipher text, so nothing else may
  // be printed there; errors go to stderr.
  std::printf("cipher: %s\n", qPrintable(sftp.CipherDescription()));
  sftp.HostFileName = a[7];
  sftp.LocalFileName = a[8];
  const bool ok = a[2] == u"get" ? sftp.Get() : sftp.Put();
  if (!ok) std::fprintf(stderr, "%s\n", qPrintable(sftp.ErrorMessage()));
  sftp.Quit();
  // SpawnAndMeasure turns this exit status into Run::ok, so a failed transfer must not end with 0.
  return ok ? 0 : 1;
}

// The values index the rate and cpu arrays and the names table in RunSftpBench, so their order
// must match that table; kClients is the count and stays last.
enum Client { Engine, Sftp, Lftp, kClients };

// 1 GiB down from a server that answers each read with at most 64 KiB (as
// older sftp-servers do) against the same server answering in full: the
// tests' scripted SFTP subsystem both times, rounds taken in turn, the
// engine in a process of its own.
QString CapBench(const QString& self, const QString& remoteFile, const QString& target, const QString& keys,
                 bool pinned, int rounds) {
  // Index 0 is the server answering in full and index 1 the capped one, here and in rate and cpu
  // below. Both stay up for all rounds.
  std::unique_ptr<testing::SshServer> servers[2];
  QString knownHosts[2];
  for (int capped = 0; capped < 2; ++capped) {
    testing::SshServer::Options options;
    options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER) +
                        (capped ? QStringLiteral(" --read-cap 65536") : QString());
    servers[capped] = std::make_unique<testing::SshServer>(QFileInfo(remoteFile).path(), options);
    // The message does not begin with "bench", which is how the sftp-cap run tells a failure from
    // a result line.
    if (!servers[capped]->running()) return QStringLiteral("no sshd: ") + servers[capped]->error();
    knownHosts[capped] = QDir(keys).filePath(QStringLiteral("known_hosts_cap%1").arg(capped));
    // f is closed at the end of this pass of the loop, which writes its buffer out before a client
    // reads the file.
    QFile f(knownHosts[capped]);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(servers[capped]->knownHostsLine().toLatin1() + '\n');
  }
  std::vector<double> rate[2], cpu[2];
  // 1 GiB is 1073.7 MB in millions of bytes, so a transfer that takes 2 s counts as 537 MB/s.
  const double mb = double(kGiB) / 1e6;
  for (int r = 0; r < rounds; ++r) {
    for (int capped = 0; capped < 2; ++capped) {
      const testing::SshServer& server = *servers[capped];
      const bench::Run run = bench::SpawnAndMeasure(
          {self, "--sftp-engine", "get", QString::number(server.port()), server.user(), server.keyFile(),
           knownHosts[capped], remoteFile, target},
          pinned, false);
      // A zero exit status is not enough: the file must also have its full length before its time
      // counts.
      const bool whole = run.ok && QFileInfo(target).size() == kGiB;
      std::printf("round %d get %s: %s %.1f s, %.0f MB/s, CPU %.2f s/GiB\n", r + 1,
                  capped ? "capped at 64 KiB" : "uncapped", whole ? "ok" : "FAILED", run.wall,
                  whole ? mb / run.wall : 0, run.cpu);
      // Shows each round as it ends even when the output goes to a pipe or a file.
      std::fflush(stdout);
      // Removed whether or not the run succeeded: a full-sized file left behind could pass the
      // size check of the next run, and it holds 1 GiB of memory.
      QFile::remove(target);
      if (!whole) continue;
      rate[capped].push_back(mb / run.wall);
      cpu[capped].push_back(run.cpu);
    }
  }
  // Failed rounds added nothing to these lists. If all of them failed the median is 0, and the
  // ratio below is then given as 0 instead of dividing by it.
  const double capped = bench::Median(rate[1]), uncapped = bench::Median(rate[0]);
  return QStringLiteral("bench sftp-get-1GiB-cap64k: capped_MBps=%1 uncapped_MBps=%2 ratio=%3 "
                        "capped_cpu_s_per_GiB=%4 uncapped_cpu_s_per_GiB=%5")
      .arg(capped, 0, 'f', 0)
      .arg(uncapped, 0, 'f', 0)
      .arg(uncapped > 0 ? capped / uncapped : 0, 0, 'f', 2)
      .arg(bench::Median(cpu[1]), 0, 'f', 2)
      .arg(bench::Median(cpu[0]), 0, 'f', 2);
}

}  // namespace

// Returns the exit status of an SFTP run, or -1 when the arguments ask for none, on which
// transfer_bench's main goes on with its own cases.
int RunSftpBench(int argc, char** argv) {
  // Must come before the pinning: taskset has already put this child on the client core, and
  // PinToServerCore would move it to the server's.
  if (argc > 1 && QByteArray(argv[1]) == "--sftp-engine") return EngineChild(argc, argv);
  if (!(argc > 2 && QByteArray(argv[2]).contains("sftp"))) return -1;
  // Done before QCoreApplication exists and before sshd starts, because threads and processes
  // inherit the core from the thread that creates them.
  const bool pinned = bench::PinToServerCore();
  QCoreApplication app(argc, argv);
  // Text that is not a number reads as 0 and so gives one round.
  const int rounds = qMax(1, app.arguments().value(1).toInt());
  const QString self = QCoreApplication::applicationFilePath();
  // Must live until the function returns: its destructor puts the reporting order back, on the
  // early returns too.
  const bench::HeldPages heldPages;  // VANTREL_BENCH_HOLD_PAGES=1: see bench_support.h
  std::printf("load average at start: %s\n", qPrintable(bench::LoadAverage()));
  std::printf("%s\n", qPrintable(heldPages.State()));
  std::printf("pinning: %s\n", pinned ? "sshd and benchmark on core 0, every client on core 1" : "none");

  // Both ends of a transfer lie in memory, so no disk sets the pace. The folders and what is in
  // them go away when the function returns.
  QTemporaryDir remote(QStringLiteral("/dev/shm/vantrel-sftp-remote-XXXXXX"));
  QTemporaryDir local(QStringLiteral("/dev/shm/vantrel-sftp-local-XXXXXX"));
  QTemporaryDir keys;
  bench::MakeFile(remote.filePath("big.bin"), kGiB);
  // "sftp-cap": only the server that answers reads short, and the same
  // server answering in full.
  if (app.arguments().value(2) == u"sftp-cap") {
    const QString line = CapBench(self, remote.filePath("big.bin"), local.filePath("down.bin"), keys.path(), pinned, rounds);
    std::printf("load average at end: %s\n%s\n", qPrintable(bench::LoadAverage()), qPrintable(line));
    // Only a finished CapBench returns a line that begins with "bench"; anything else is its error
    // message and makes the exit status 1.
    return line.startsWith(u"bench") ? 0 : 1;
  }
  bench::MakeFile(remote.filePath("small.bin"), k16MiB);
  bench::MakeFile(local.filePath("big.bin"), kGiB);
  bench::MakeFile(local.filePath("small-up.bin"), k16MiB);
  testing::SshServer server(remote.path());
  if (!server.running()) {
    std::fprintf(stderr, "no sshd: %s\n", qPrintable(server.error()));
    return 1;
  }
  const QString knownHosts = keys.filePath("known_hosts");
  {
    // The inner block closes the file, and so writes out its buffer, before any client looks for
    // the host key in it.
    QFile f(knownHosts);
    f.open(QIODevice::WriteOnly);
    f.write(server.knownHostsLine().toLatin1() + '\n');
  }
  const QString port = QString::number(server.port());
  const QString user = server.user();
  const QString key = server.keyFile();
  // Split at spaces for sftp and put whole into lftp's ssh command, so neither path may contain a
  // space.
  const QString sshOptions =
      QStringLiteral("-o UserKnownHostsFile=%1 -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -i %2")
          .arg(knownHosts, key);
  const bool haveLftp = QFile::exists("/usr/bin/lftp");

  // Builds the command line for one transfer. localPath is written by a download and read by an
  // upload. For sftp it also writes the batch file, which happens before SpawnAndMeasure starts
  // its clock.
  auto command = [&](Client c, bool get, const QString& remoteName, const QString& localPath) -> QStringList {
    const QString remotePath = remote.filePath(remoteName);
    switch (c) {
      case Engine:
        return {self, "--sftp-engine", get ? "get" : "put", port, user, key, knownHosts, remotePath, localPath};
      case Sftp: {
        const QString batch = keys.filePath(get ? "get.batch" : "put.batch");
        QFile f(batch);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The order of the two paths follows the direction: "get remote local" but "put local
        // remote".
        f.write((get ? "get " + remotePath + ' ' + localPath : "put " + localPath + ' ' + remotePath).toLocal8Bit() + '\n');
        f.close();
        // In batch mode sftp ends with a non-zero status when its transfer fails, which Run::ok
        // depends on.
        return QStringList{"sftp", "-q", "-b", batch, "-P", port} + sshOptions.split(' ') + QStringList{user + "@127.0.0.1"};
      }
      case Lftp:
        // The host key and login key reach lftp through the ssh command it is told to run. All
        // four values go in with one arg() call, so a percent sign inside a path is not taken for
        // a placeholder.
        return {"lftp", "-c",
                QStringLiteral("set sftp:connect-program 'ssh -a -x %1'; open -u %2, sftp://127.0.0.1:%3; %4")
                    .arg(sshOptions, user, port,
                         get ? QStringLiteral("get %1 -o %2").arg(remotePath, localPath)
                             : QStringLiteral("put %1 -o %2").arg(localPath, remotePath))};
      default: return {};
    }
  };
  // In the order of Client, which indexes it.
  const char* names[] = {"engine", "sftp", "lftp"};
  const double mb = double(kGiB) / 1e6;
  QString cipher;
  QStringList lines;
  for (const bool get : {true, false}) {
    // New for each direction, so the medians of downloads and uploads never mix.
    std::array<std::vector<double>, kClients> rate, cpu;
    for (int r = 0; r < rounds; ++r) {
      for (int c = 0; c < kClients; ++c) {
        // Without lftp its lists stay empty, and its figures come out as 0.
        if (c == Lftp && !haveLftp) continue;
        // On an upload this is the source, not the destination. Uploads arrive as up.bin, so the
        // server's big.bin stays intact for the downloads.
        const QString target = get ? local.filePath("down.bin") : local.filePath("big.bin");
        const QString remoteName = get ? QStringLiteral("big.bin") : QStringLiteral("up.bin");
        // Only the engine's output is kept, for the cipher it prints.
        const bench::Run run = bench::SpawnAndMeasure(command(Client(c), get, remoteName, target), pinned, c == Engine);
        if (c == Engine && cipher.isEmpty()) cipher = QString::fromLocal8Bit(run.output).trimmed();
        // Measured where the data arrives: the local file after a download, the server's after an
        // upload.
        const qint64 size = QFileInfo(get ? target : remote.filePath(remoteName)).size();
        const bool whole = run.ok && size == kGiB;
        std::printf("round %d %s %s: %s %.1f s, %.0f MB/s, CPU %.2f s/GiB, peak %.1f MB\n", r + 1,
                    get ? "get" : "put", names[c], whole ? "ok" : "FAILED", run.wall, whole ? mb / run.wall : 0,
                    run.cpu, run.peakMB);
        std::fflush(stdout);
        if (!whole) continue;
        rate[c].push_back(mb / run.wall);
        cpu[c].push_back(run.cpu);
        // Deletes the copy just received, never the source, which later rounds and the memory runs
        // still need.
        QFile::remove(get ? target : remote.filePath(remoteName));
      }
    }
    const double e = bench::Median(rate[Engine]), s = bench::Median(rate[Sftp]), l = bench::Median(rate[Lftp]);
    // The engine is held against the faster of the two: 500 MB/s against 400 for sftp and 0 for a
    // missing lftp gives a ratio of 1.25.
    const double peer = qMax(s, l);
    lines << QStringLiteral("bench sftp-%1-1GiB: engine_MBps=%2 sftp_MBps=%3 lftp_MBps=%4 ratio=%5 "
                            "engine_cpu_s_per_GiB=%6 sftp_cpu_s_per_GiB=%7 lftp_cpu_s_per_GiB=%8")
                 .arg(get ? "get" : "put")
                 .arg(e, 0, 'f', 0)
                 .arg(s, 0, 'f', 0)
                 .arg(l, 0, 'f', 0)
                 .arg(peer > 0 ? e / peer : 0, 0, 'f', 2)
                 .arg(bench::Median(cpu[Engine]), 0, 'f', 2)
                 .arg(bench::Median(cpu[Sftp]), 0, 'f', 2)
                 .arg(bench::Median(cpu[Lftp]), 0, 'f', 2);
  }
  // Peak memory of the engine's download: flat from 16 MiB to 1 GiB.
  const bench::Run small =
      bench::SpawnAndMeasure(command(Engine, true, "small.bin", local.filePath("small.bin")), pinned, false);
  const bench::Run big =
      bench::SpawnAndMeasure(command(Engine, true, "big.bin", local.filePath("down.bin")), pinned, false);
  // And of its upload, whose writes are many on their way at once.
  const bench::Run smallUp =
      bench::SpawnAndMeasure(command(Engine, false, "small-up.bin", local.filePath("small-up.bin")), pinned, false);
  const bench::Run bigUp =
      bench::SpawnAndMeasure(command(Engine, false, "up.bin", local.filePath("big.bin")), pinned, false);
  std::printf("\ncipher of the engine (sftp and lftp run OpenSSH's ssh with its defaults, the same first choice): %s\n",
              qPrintable(cipher));
  // The first sshd is stopped before CapBench starts two of its own, so it takes no time from the
  // core they run on.
  server.kill();
  lines << CapBench(self, remote.filePath("big.bin"), local.filePath("down.bin"), keys.path(), pinned, rounds);
  std::printf("load average at end: %s\n", qPrintable(bench::LoadAverage()));
  // Held back until now so that the result lines stand together below the progress of the rounds.
  for (const QString& line : lines) std::printf("%s\n", qPrintable(line));
  // The CPU figures need no scaling, since the big transfers are 1 GiB each.
  std::printf("bench sftp-memory: peak_MB_16MiB=%.1f peak_MB_1GiB=%.1f cpu_s_per_GiB=%.2f put_peak_MB_16MiB=%.1f "
              "put_peak_MB_1GiB=%.1f put_cpu_s_per_GiB=%.2f\n",
              small.peakMB, big.peakMB, big.cpu, smallUp.peakMB, bigUp.peakMB, bigUp.cpu);
  return 0;
}

}  // namespace vantrel
