#include "app/vantrel_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

namespace vantrel {

TfrmVantrelMain::TfrmVantrelMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setObjectName(QStringLiteral("frmVantrelMain"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vantrel - Corvane"));
  setWindowTitle(QString());
  folders_ = settleProgramFolders();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  constexpr int kBarWidth = 45;
  setGeometry(screen.right() - kBarWidth + 1, screen.top(), kBarWidth, screen.height());
}

void TfrmVantrelMain::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A tool window does not count as the last window of the application, so
  // the bar ends the run itself.
  if (event->isAccepted()) QCoreApplication::quit();
}

}  // namespace vantrel
