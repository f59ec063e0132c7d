#include <QApplication>
#include <cstdio>

#include "app/main_block.h"
#include "platform/display_check.h"
#include "platform/quit_signals.h"

int main(int argc, char* argv[]) {
  if (const QString problem = vantrel::missingDisplayMessage(); !problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Ltd"));
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  vantrel::QuitOnTerminationSignals();
  return vantrel::RunVantrel();
}
