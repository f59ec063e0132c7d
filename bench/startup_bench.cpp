// Start-up of the real program: a fresh process with 30 desktop and 10
// alternate profiles, from its start to the bar shown with all its buttons
// (offscreen), and the process's peak memory. The program ends itself on
// its first pass through the event loop after showing the bar, so the time
// measured runs from the spawn to the exit: an upper bound of the time to
// the bar shown, loading and tear-down included.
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
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

QByteArray profilesIni(int desktop, int alternate) {
  QByteArray main = "[Main]\nNumSites=" + QByteArray::number(desktop + alternate) + "\n";
  QByteArray sections;
  for (int i = 1; i <= desktop + alternate; ++i) {
    const QByteArray n = QByteArray::number(i);
    main += "Site" + n + "=Site number " + n + "\n";
    sections += "[Site number " + n + "]\nTemporary=0\nDesktop=" + (i <= desktop ? "1" : "0") + "\nHost=ftp" + n +
                ".example.invalid\nUser=anonymous\nPort=21\nImageIndex=" + QByteArray::number(i % 12) + "\n";
  }
  return main + sections + "[History]\nSettingsDone=1\nStopWelcome=1\n";
}

struct Run {
  double ms;
  double peakMB;
  int status;
};

Run runOnce(const QString& program, const QString& home, const QString& runtime) {
  std::vector<QByteArray> env;
  for (char** e = environ; *e; ++e) {
    const QByteArray entry(*e);
    if (entry.startsWith("VANTREL_") || entry.startsWith("XDG_RUNTIME_DIR=") || entry.startsWith("QT_QPA_PLATFORM="))
      continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("VANTREL_EXIT_AFTER_MS=1");
  env.push_back("VANTREL_HOME=" + home.toLocal8Bit());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  QByteArray path = program.toLocal8Bit();
  char* argv[] = {path.data(), nullptr};

  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, envp.data()) != 0) return {0, 0, -1};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {clock.nsecsElapsed() / 1e6, usage.ru_maxrss / 1024.0, status};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kRuns = 7;
  QTemporaryDir dir;
  const QString home = dir.filePath("home");
  const QString runtime = dir.filePath("run");
  QDir().mkpath(home);
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile ini(home + "/Vantrel.ini");
  if (!ini.open(QIODevice::WriteOnly)) return 1;
  ini.write(profilesIni(30, 10));
  ini.close();

  std::vector<double> times, peaks;
  std::printf("%-4s %12s %10s\n", "run", "to_exit_ms", "peak_MB");
  for (int i = 0; i < kRuns; ++i) {
    const Run r = runOnce(QStringLiteral(VANTREL_EXECUTABLE), home, runtime);
    if (r.status != 0) {
      std::fprintf(stderr, "run %d: the program ended with status %d\n", i, r.status);
      return 1;
    }
    std::printf("%-4d %12.1f %10.1f\n", i, r.ms, r.peakMB);
    times.push_back(r.ms);
    peaks.push_back(r.peakMB);
  }
  std::sort(times.begin(), times.end());
  double loads[3] = {};
  getloadavg(loads, 3);
  std::printf("median of %d runs; load average %.2f\n", kRuns, loads[0]);
  std::printf("bench startup-40-profiles: bar_shown_ms=%.0f peak_MB=%.0f\n", times[kRuns / 2],
              *std::max_element(peaks.begin(), peaks.end()));
  return 0;
}
