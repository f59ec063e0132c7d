#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "profiles/window_state_file.h"
#include "ui/window_helpers.h"

namespace vantrel {

namespace {

QScreen* screenOf(const QWidget* window) {
  QScreen* s = window->screen();
  return s ? s : QGuiApplication::primaryScreen();
}

}  // namespace

bool RestoreWindowPlacement(QWidget* window, const WindowStateFile& state, const QString& section) {
  QScreen* screen = screenOf(window);
  if (!screen) return false;
  const auto placement = state.restorePlacement(section, screen->size(), qRound(screen->logicalDotsPerInch()));
  if (!placement || placement->NormalPosition.isEmpty()) return false;
  const QRect r = placement->NormalPosition;
  // Fixed-size windows keep their size; the others take the saved one.
  if (window->minimumSize() == window->maximumSize())
    window->setGeometry(QRect(r.topLeft(), window->size()));
  else
    window->setGeometry(r);
  KeepFormOnScreen(window);
  if (placement->ShowCmd == 3) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  return true;
}

void SaveWindowPlacement(const QWidget* window, WindowStateFile& state, const QString& section) {
  QScreen* screen = screenOf(window);
  if (!screen) return;
  WindowPlacement placement;
  placement.ShowCmd = window->isMaximized() ? 3 : window->isMinimized() ? 2 : 1;
  const QRect normal = window->normalGeometry();
  placement.NormalPosition = normal.isEmpty() ? window->geometry() : normal;
  state.savePlacement(section, placement, screen->size(), qRound(screen->logicalDotsPerInch()));
}

}  // namespace vantrel
