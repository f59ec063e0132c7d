#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/vantrel_main.h"
#include "platform/display_check.h"

int main(int argc, char* argv[]) {
  if (const QString problem = vantrel::missingDisplayMessage(); !problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Ltd"));
  QApplication::setApplicationName(QStringLiteral("Vantrel"));

  vantrel::TfrmVantrelMain bar;
  bar.show();

  // Smoke tests start the real program and need it to end by itself.
  if (const int ms = qEnvironmentVariableIntValue("VANTREL_EXIT_AFTER_MS"); ms > 0)
    QTimer::singleShot(ms, &app, [] { QCoreApplication::exit(0); });
  return app.exec();
}
