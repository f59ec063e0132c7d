// A site window (offscreen) filled from a 100,000-line listing through the
// dispatcher's DirAsync step, then sorted by each column; prints the times
// and the growth of the process's peak memory over an empty window.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "directory/file_list_model.h"
#include "profiles/profile_store.h"
#include "site/open_sites.h"
#include "site/site_window.h"

using namespace vantrel;

namespace {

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

int main(int argc, char** argv) {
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

  QElapsedTimer clock;
  clock.start();
  window.FTPRequestDone(window.FTP, TFtpRequest::DirAsync, 0);
  window.lvFiles->viewport()->repaint();
  const qint64 showMs = clock.elapsed();
  const int rows = window.lvFilesModel->rowCount();

  std::printf("view-100k: %d rows, %d tree nodes under /big\n", rows, folder->childCount());
  std::printf("  %-12s %8s\n", "step", "ms");
  std::printf("  %-12s %8lld\n", "show", static_cast<long long>(showMs));
  qint64 slowest = 0;
  static const char* names[] = {"Filename", "Size", "File type", "Modified", "Attributes"};
  for (int column = 0; column < FileListModel::ColumnCount; ++column) {
    for (int click = 0; click < 2; ++click) {  // a new column, then the same one reversed
      clock.restart();
      window.lvFilesHeaderClick(column);
      window.lvFiles->viewport()->repaint();
      const qint64 ms = clock.elapsed();
      slowest = qMax(slowest, ms);
      std::printf("  %-12s %8lld  (%s)\n", names[column], static_cast<long long>(ms),
                  window.SortAscending() ? "ascending" : "descending");
    }
  }
  const double extra = peakMiB() - emptyPeak;
  std::printf("  peak memory: empty window %.1f MiB, filled %.1f MiB\n", emptyPeak, emptyPeak + extra);
  std::printf("bench view-100k: show_ms=%lld resort_ms=%lld extra_MB=%.0f\n", static_cast<long long>(showMs),
              static_cast<long long>(slowest), extra);
  return rows == kLines + 1 ? 0 : 1;
}
