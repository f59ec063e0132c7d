// Mounts a drag-out file system under the folder given as its argument,
// prints the mount point and waits; the test kills it as a crash would.
#include <cstdio>

#include <QCoreApplication>

#include "dragout/dragout_fs.h"

namespace {
class IdleHost : public vantrel::DragOutHost {
 public:
  QString StartFetch(quint64, const QString&) override { return {}; }
  void StartListing(quint64, const QString&) override {}
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  IdleHost host;
  vantrel::DragOutFs fs(host, QString::fromLocal8Bit(argv[1]));
  if (!fs.Mount()) return 1;
  std::printf("%s\n", qPrintable(fs.MountPoint()));
  std::fflush(stdout);
  return app.exec();
}
