#pragma once

// What the benchmark programs share: child processes measured with wait4,
// medians, files made of a fixed pattern, the load average.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <vector>

extern char** environ;

namespace vantrel::bench {

struct Run {
  double wall = 0;
  double cpu = 0;
  double peakMB = 0;
  bool ok = false;
  QByteArray output;  // standard output, when captured
};

// The program's own process on core 0 (the server's, which it starts);
// false with fewer than two cores, where nothing is pinned.
inline bool PinToServerCore() {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// A command line as posix_spawn takes it, on core 1 through taskset when
// pinned; storage keeps the bytes argv points into.
struct SpawnLine {
  SpawnLine(QStringList args, bool pinned) {
    if (pinned) args = QStringList{"taskset", "-c", "1"} + args;
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    for (QByteArray& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
  std::vector<QByteArray> storage;
  std::vector<char*> argv;
};

// Runs args (through taskset on core 1 when pinned) and waits for it.
inline Run SpawnAndMeasure(QStringList args, bool pinned, bool captureOutput) {
  SpawnLine line(std::move(args), pinned);
  std::vector<char*>& argv = line.argv;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  char outName[] = "/dev/shm/vantrel-bench-out-XXXXXX";
  const int outFd = ::mkstemp(outName);
  ::unlink(outName);
  if (captureOutput)
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run r;
  if (spawned == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.wall = double(clock.nsecsElapsed()) / 1e9;
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (captureOutput) {
      ::lseek(outFd, 0, SEEK_SET);
      char buffer[4096];
      for (ssize_t n; (n = ::read(outFd, buffer, sizeof buffer)) > 0;) r.output.append(buffer, n);
    }
  }
  ::close(outFd);
  return r;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A file of `size` bytes of a fixed pattern; small files cost no large block.
inline bool MakeFile(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray block(qMin<qint64>(size, 1 << 20), Qt::Uninitialized);
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 7) & 0xFF);
  for (qint64 done = 0; done < size; done += block.size())
    f.write(block.constData(), qMin<qint64>(block.size(), size - done));
  return true;
}

// "0.12 0.34 0.56": the three load averages.
inline QString LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : QStringLiteral("?");
}

// Free page reporting: a virtual machine may give the pages it frees back to
// its host, which backs them afresh when the guest uses them again. A
// download written into tmpfs then pays a host page fault for every such
// page, inside the kernel's copy into the file, on whichever client was
// handed those pages: the same client on the same path swings between 0.3
// and 1.6 CPU s per GiB from one transfer to the next (a profile of a slow
// one: two thirds of its time in copy_folio_from_iter_atomic under the
// tmpfs write; of a fast one, an eighth).
//
// VANTREL_BENCH_HOLD_PAGES=1, as root: no reporting while the benchmark runs
// (the reporting order raised past the largest block, and put back at the
// end), and 4 GiB written to tmpfs and freed first, so that every round
// starts on pages the host has backed. Every client is measured alike.
class HeldPages {
 public:
  HeldPages() {
    QFile order(kOrder);
    if (!order.open(QIODevice::ReadOnly)) return;
    saved_ = order.readAll().trimmed();
    if (qEnvironmentVariableIntValue("VANTREL_BENCH_HOLD_PAGES") == 0 || geteuid() != 0) return;
    if (!write(kNoBlockIsLargeEnough)) return;
    held_ = true;
    warmUp();
  }
  ~HeldPages() {
    if (held_) write(saved_);
  }
  HeldPages(const HeldPages&) = delete;
  HeldPages& operator=(const HeldPages&) = delete;

  QString State() const {
    if (saved_.isEmpty()) return QStringLiteral("free page reporting: none");
    if (held_)
      return QStringLiteral("free page reporting: held for this run (order %1 put back at the end), "
                            "4 GiB of tmpfs backed first")
          .arg(QString::fromLatin1(saved_));
    return QStringLiteral("free page reporting: on (order %1): writes into tmpfs may pay host page faults; "
                          "VANTREL_BENCH_HOLD_PAGES=1 holds it for a run")
        .arg(QString::fromLatin1(saved_));
  }

 private:
  static constexpr const char* kOrder = "/sys/module/page_reporting/parameters/page_reporting_order";
  static constexpr const char* kNoBlockIsLargeEnough = "11";

  static bool write(const QByteArray& value) {
    QFile order(kOrder);
    return order.open(QIODevice::WriteOnly) && order.write(value + '\n') > 0;
  }

  static void warmUp() {
    const QString path = QStringLiteral("/dev/shm/vantrel-bench-warm-up");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      const QByteArray chunk(1 << 20, '\x5a');
      for (int i = 0; i < 4096; ++i)
        if (file.write(chunk) != chunk.size()) break;
      file.close();
    }
    QFile::remove(path);
  }

  QByteArray saved_;
  bool held_ = false;
};

}  // namespace vantrel::bench
