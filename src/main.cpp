#include <QApplication>
#include <cstdio>

#include "app/ftp_url_launch.h"
#include "app/main_block.h"
#include "platform/display_check.h"
#include "platform/quit_signals.h"

int main(int argc, char* argv[]) {
  const QStringList urls = vantrel::TakeFtpUrlArguments(argc, argv);
  if (const QString problem = vantrel::missingDisplayMessage(); !problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
  }
  // Asked for through the environment, which Qt reads as it starts, and
  // taken back at once: programs started from here (a browser, a file
  // manager) choose for themselves.
  const QString windowSystem = vantrel::ChooseWindowSystem();
  if (!windowSystem.isEmpty()) qputenv("QT_QPA_PLATFORM", windowSystem.toLatin1());
  QApplication app(argc, argv);
  if (!windowSystem.isEmpty()) qunsetenv("QT_QPA_PLATFORM");
  QApplication::setOrganizationName(QStringLiteral("Corvane Ltd"));
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  vantrel::QuitOnTerminationSignals();
  // Desktop shells match the windows to the desktop entry by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
  return vantrel::RunVantrel(urls);
}
