// Shared main of the test programs: an application object for the event
// loops, the offscreen platform, and Qt's test paths so that no test touches
// the user's real configuration.
#include <gtest/gtest.h>

#include <QStandardPaths>

#ifdef VANTREL_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  TestApplication::setOrganizationName(QStringLiteral("Corvane Ltd"));
  TestApplication::setApplicationName(QStringLiteral("Vantrel"));
  return RUN_ALL_TESTS();
}
