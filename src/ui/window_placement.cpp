#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "profiles/window_state_file.h"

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
  QRect r = placement->NormalPosition;
  // Fixed-size windows keep their size; the others take the saved one.
  if (window->minimumSize() == window->maximumSize()) r.setSize(window->size());
  // Kept on the screen in the terms it was saved in (the window's own area):
  // before the first show the frame is not known, and moving by the frame
  // would shift the window a little at every reopening.
  const QRect area = screen->availableGeometry();
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  window->setGeometry(r);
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
