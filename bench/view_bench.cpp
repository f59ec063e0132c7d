// A site window (offscreen) filled from a 100,000-line listing through the
// dispatcher's DirAsync step, then sorted by each column, then filled again
// from the same listing (a refresh); prints the times, the minor page faults
// and the heap allocations of each step, and the growth of the process's
// peak memory over an empty window.
//
// Without arguments it runs itself twice, under C.UTF-8 and en_US.UTF-8
// (whose names sort through ICU); "--locale <name>" runs one pass in this
// process under that locale.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "directory/file_list_model.h"
#include "profiles/profile_store.h"
#include "site/open_sites.h"
#include "site/site_window.h"

using namespace vantrel;

// Every heap allocation of the process, counted on its way to glibc's own
// allocator: Qt's, the standard library's and ours alike.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long long> allocCount{0};
std::atomic<unsigned long long> allocBytes{0};
inline void counted(size_t bytes) {
  allocCount.fetch_add(1, std::memory_order_relaxed);
  allocBytes.fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  counted(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  counted(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  counted(n);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  counted(n);
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

// Faults, allocations and time of one step, measured in this process.
struct Cost {
  qint64 ms = 0;
  qint64 cpuMs = 0;  // user and system time of the process: what the load does not inflate
  long faults = 0;
  unsigned long long allocs = 0;
  double allocMB = 0;
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

qint64 cpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

template <typename Step>
Cost measure(Step step) {
  const long faults = minorFaults();
  const qint64 cpu = cpuMicroseconds();
  const unsigned long long count = allocCount.load(), bytes = allocBytes.load();
  QElapsedTimer clock;
  clock.start();
  step();
  Cost c;
  c.ms = clock.elapsed();
  c.cpuMs = (cpuMicroseconds() - cpu) / 1000;
  c.faults = minorFaults() - faults;
  c.allocs = allocCount.load() - count;
  c.allocMB = double(allocBytes.load() - bytes) / 1048576.0;
  return c;
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Written line by line, so that making it raises no peak of its own.
void writeListing(const QString& path, int lines) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* extensions[] = {".txt", ".tar.gz", ".jpg", ".c", ".html", ".pdf", ".iso", ".mp3", "", ".dat"};
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  for (int i = 0; i < lines; ++i) {
    const bool folder = i % 7 == 0;
    QByteArray line;
    line += folder ? "drwxr-xr-x" : "-rw-r--r--";
    line += "   1 owner" + QByteArray::number(i % 5) + " group ";
    line += QByteArray::number(qint64(i) * 977 % 100000000).rightJustified(10);
    line += ' ';
    line += months[i % 12];
    line += ' ' + QByteArray::number(1 + i % 28).rightJustified(2) + ' ';
    line += i % 3 == 0 ? " " + QByteArray::number(1990 + i % 30)
                       : QByteArray::number(i % 24).rightJustified(2, '0') + ':' +
                             QByteArray::number(i % 60).rightJustified(2, '0');
    line += folder ? " folder " + QByteArray::number(i) : " file number " + QByteArray::number(i) + extensions[i % 10];
    line += "\r\n";
    file.write(line);
  }
}

}  // namespace

int runPass(int argc, char** argv, const char* label);

// Runs this program again under one locale and passes its output on.
int runChild(const char* self, const char* locale) {
  const std::string command = std::string("LC_ALL=") + locale + " LANG=" + locale + " '" + self + "' --locale " + locale;
  std::fflush(stdout);
  const int status = std::system(command.c_str());
  return status == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--locale") == 0) {
    const std::string locale = argv[2];
    // Read by Qt and ICU as the application starts.
    setenv("LC_ALL", locale.c_str(), 1);
    setenv("LANG", locale.c_str(), 1);
    const std::string label = locale.rfind("en_US", 0) == 0 ? "view-100k-en_US" : "view-100k";
    return runPass(argc, argv, label.c_str());
  }
  int failed = runChild(argv[0], "C.UTF-8");
  failed |= runChild(argv[0], "en_US.UTF-8");
  return failed;
}

int runPass(int argc, char** argv, const char* label) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  constexpr int kLines = 100000;
  QTemporaryDir home;
  ProfileStore store(home.filePath(QStringLiteral("Vantrel.ini")));
  SiteProfile profile;
  profile.Name = QStringLiteral("Bench");
  profile.Host = QStringLiteral("127.0.0.1");
  const int number = store.add(profile);
  SiteHost host;
  host.ProgramFolder = home.path();
  host.Store = &store;
  host.WindowStatePath = home.filePath(QStringLiteral("vantrel"));
  SiteSectionTable().insert(number, profile.Name);
  CurrentSiteNumber = number;

  // The window as the dispatcher leaves it after log-in, without a server:
  // the root is selected and the LIST has just written the listing file.
  TfrmBrowsSite window(host);
  window.Tag = number;
  window.resize(1000, 700);
  window.Shown = true;  // shown without starting a session: there is no server
  window.show();
  window.LoadProfile(number);
  window.FTPRequestDone(nullptr, TFtpRequest::ConnectAsync, 0);
  QTreeWidgetItem* folder = window.EnsureFolderPath(QStringLiteral("/big"));
  window.tvFolders->setCurrentItem(folder);
  app.processEvents();
  writeListing(window.ListingFile(), kLines);
  window.FTP->HostDirName = QStringLiteral("/big");
  app.processEvents();
  const double emptyPeak = peakMiB();

  const Cost show = measure([&] {
    window.FTPRequestDone(window.FTP, TFtpRequest::DirAsync, 0);
    window.lvFiles->viewport()->repaint();
  });
  const int rows = window.lvFilesModel->rowCount();

  std::printf("%s: %d rows, %d tree nodes under /big, locale %s\n", label, rows, folder->childCount(),
              qPrintable(QLocale::system().name()));
  std::printf("  %-12s %8s %8s %8s %9s %9s\n", "step", "ms", "cpu ms", "faults", "allocs", "alloc MB");
  auto row = [](const char* step, const Cost& c, const char* note) {
    std::printf("  %-12s %8lld %8lld %8ld %9llu %9.1f  %s\n", step, static_cast<long long>(c.ms),
                static_cast<long long>(c.cpuMs), c.faults, c.allocs, c.allocMB, note);
  };
  row("show", show, "");
  Cost resort;  // the worst of the re-sorts, figure by figure
  static const char* names[] = {"Filename", "Size", "File type", "Modified", "Attributes"};
  for (int column = 0; column < FileListModel::ColumnCount; ++column) {
    for (int click = 0; click < 2; ++click) {  // a new column, then the same one reversed
      const Cost c = measure([&] {
        window.lvFilesHeaderClick(column);
        window.lvFiles->viewport()->repaint();
      });
      resort.ms = qMax(resort.ms, c.ms);
      resort.cpuMs = qMax(resort.cpuMs, c.cpuMs);
      resort.faults = qMax(resort.faults, c.faults);
      resort.allocs = qMax(resort.allocs, c.allocs);
      resort.allocMB = qMax(resort.allocMB, c.allocMB);
      row(names[column], c, window.SortAscending() ? "(ascending)" : "(descending)");
    }
  }
  // The same folder listed again (a refresh): what a window pays for its
  // second listing, once its heap and its blocks exist.
  const Cost again = measure([&] {
    window.FTPRequestDone(window.FTP, TFtpRequest::DirAsync, 0);
    window.lvFiles->viewport()->repaint();
  });
  row("show again", again, "");
  const double extra = peakMiB() - emptyPeak;
  std::printf("  peak memory: empty window %.1f MiB, filled %.1f MiB; load average %s\n", emptyPeak,
              emptyPeak + extra, qPrintable(bench::LoadAverage()));
  std::printf(
      "bench %s: show_ms=%lld resort_ms=%lld extra_MB=%.0f show_faults=%ld resort_faults=%ld show_allocs=%llu "
      "resort_allocs=%llu show_alloc_MB=%.1f resort_alloc_MB=%.1f reshow_ms=%lld reshow_faults=%ld "
      "reshow_allocs=%llu show_cpu_ms=%lld resort_cpu_ms=%lld\n",
      label, static_cast<long long>(show.ms), static_cast<long long>(resort.ms), extra, show.faults, resort.faults,
      show.allocs, resort.allocs, show.allocMB, resort.allocMB, static_cast<long long>(again.ms), again.faults,
      again.allocs, static_cast<long long>(show.cpuMs), static_cast<long long>(resort.cpuMs));
  std::fflush(stdout);
  return rows == kLines + 1 && window.lvFilesModel->rowCount() == kLines + 1 ? 0 : 1;
}
