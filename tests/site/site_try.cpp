// Not a test: opens one site window on a server of your choice, the way the
// bar does, to try it by hand (see "Try it" in README.md).
//
//   site_try HOST PORT USER PASSWORD [START_FOLDER] [--shot FILE] [--security N]
//
// --security: the profile's "Security" (0 plain, 1 TLS when offered,
// 2 TLS required, 3 implicit TLS); without it the profile has no such key.
// With --shot, a picture of the window is saved once the first folder is
// listed, and the program ends.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "profiles/profile_store.h"
#include "site/open_sites.h"
#include "site/site_window.h"
#include "ui/ui_services.h"

using namespace vantrel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Ltd"));
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  QStringList args = app.arguments().mid(1);
  QString shot;
  if (const qsizetype at = args.indexOf(QStringLiteral("--shot")); at >= 0 && at + 1 < args.size()) {
    shot = args.at(at + 1);
    args.remove(at, 2);
  }
  int security = -1;
  if (const qsizetype at = args.indexOf(QStringLiteral("--security")); at >= 0 && at + 1 < args.size()) {
    security = args.at(at + 1).toInt();
    args.remove(at, 2);
  }
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: site_try HOST PORT USER PASSWORD [START_FOLDER] [--shot FILE]\n");
    return 2;
  }
  UiServices::install(createDesktopServices());
  // A program folder of its own: "Vantrel.ini", "Temp" and "Cache" live there.
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Temp"));
  ProfileStore store(home.filePath(QStringLiteral("Vantrel.ini")));
  SiteProfile p;
  p.Name = QStringLiteral("%1 port %2").arg(args[0], args[1]);
  p.Host = args[0];
  p.Port = args[1].toInt();
  p.User = args[2];
  p.Password = args[3];
  p.RemoteDir = args.value(4);
  p.Passive = true;
  p.Security = security;
  const int number = store.add(p);

  SiteHost host;
  host.ProgramFolder = home.path();
  host.Store = &store;
  host.WindowStatePath = home.filePath(QStringLiteral("vantrel"));
  TfrmBrowsSite* window = OpenSiteWindow(host, number);
  QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
  if (!shot.isEmpty()) {
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [=] {
      if (window->ListingState == 0) return;
      poll->stop();
      QTimer::singleShot(500, window, [=] {
        const QRect frame = window->frameGeometry();
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(shot);
        window->close();
      });
    });
    poll->start(100);
  }
  return app.exec();
}
