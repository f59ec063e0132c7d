/*
 * Keeps windows on their screen and clear of the program's bar, and carries their positions to and
 * from the window state file. A tracker on the bar writes its current frame into one shared
 * rectangle, which the fitting code reads each time it places a window. Fitting is done on the
 * outer frame, while the positions set and saved are those of the client area, so placing converts
 * between the two. Frame sizes are known only after a window is shown, hence the repeated checks
 * after a show event.
 */
#include "ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "profiles/window_state_file.h"

namespace vantrel {

namespace {

// May still be null when there is no screen at all, so callers check the result.
QScreen* screenOf(const QWidget* window) {
  QScreen* s = window->screen();
  return s ? s : QGuiApplication::primaryScreen();
}

// The one copy of the bar's frame. A null rectangle means no bar is showing, which FitFrame takes
// as nothing to avoid.
QRect& barFrame() {
  static QRect frame;
  return frame;
}

// Null margins here mean "not known yet" as well as "no frame"; FrameMarginsOf looks elsewhere
// when it gets them.
QMargins marginsOf(const QWidget* w) {
  if (!w->isVisible() || !w->windowHandle()) return {};
  return w->windowHandle()->frameMargins();
}

QRect FitOnItsScreen(const QWidget* window, const QRect& frame) {
  // The centre of the wanted frame picks the screen, not the one the window is on now. When the
  // centre lies on no screen, such as a position saved for a monitor since removed, the window's
  // own screen is used.
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = screenOf(window);
  if (!screen) return frame;
  return FitFrame(frame, screen->availableGeometry(), BarFrame());
}

// Checks a placed window again once the desktop has framed it: the frame
// guessed before the first show may differ from the one it got.
class FrameCheck : public QObject {
 public:
  // A child of the window it watches, so it is deleted along with it; its pending timers then
  // never fire, as it is their context object.
  explicit FrameCheck(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      // The frame extents come from the window manager after the map.
      for (const int ms : {0, 150, 500}) QTimer::singleShot(ms, this, [this] { check(); });
    }
    return false;
  }

 private:
  void check() {
    // The size and place of a maximized or full-screen window are not ours to correct.
    if (!window_ || !window_->isVisible() || window_->isMaximized() || window_->isFullScreen()) return;
    const QRect frame = window_->frameGeometry();
    const QRect fitted = FitOnItsScreen(window_, frame);
    if (fitted.topLeft() != frame.topLeft()) {
      const QRect client = window_->geometry();
      window_->setGeometry(client.translated(fitted.topLeft() - frame.topLeft()));
    }
  }
  QPointer<QWidget> window_;
};

class BarTracker : public QObject {
 public:
  explicit BarTracker(QWidget* bar) : QObject(bar), bar_(bar) { bar->installEventFilter(this); }
  // Runs while the bar is being destroyed, so it touches the shared rectangle only and not the
  // bar.
  ~BarTracker() override { SetBarFrame({}); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != bar_) return false;
    switch (event->type()) {
      case QEvent::Show:
        for (const int ms : {0, 150, 500}) QTimer::singleShot(ms, this, [this] { keepOnScreen(); });
        // A show also records the frame at once, without waiting for the timers.
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
        if (bar_->isVisible()) SetBarFrame(bar_->frameGeometry());
        break;
      case QEvent::Hide:
        SetBarFrame({});
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void keepOnScreen() {
    if (!bar_ || !bar_->isVisible()) return;
    QScreen* screen = screenOf(bar_);
    if (!screen) return;
    const QRect frame = bar_->frameGeometry();
    // Fitted with no bar rectangle, or the bar would be pushed away from its own recorded place.
    const QRect fitted = FitFrame(frame, screen->availableGeometry(), {});
    if (fitted.topLeft() != frame.topLeft()) bar_->move(fitted.topLeft());
    // Recorded even if nothing moved, since the frame margins may have arrived after the show
    // event.
    SetBarFrame(bar_->frameGeometry());
  }
  QPointer<QWidget> bar_;
};

}  // namespace

// The bar owns its tracker. Each call adds another one, so call it once per bar.
void TrackBarFrame(QWidget* bar) { new BarTracker(bar); }

// Left and top are clamped last, so a frame larger than the area keeps its top left corner, and
// with it the title bar, in view. With an area of x 0 to 1919 and a bar from 1840, a frame 400
// wide at x 1700 is first moved to 1520, then to 1440, where it ends at 1839 just beside the bar.
QRect FitFrame(QRect frame, const QRect& area, const QRect& bar) {
  if (area.isEmpty()) return frame;
  auto clamp = [&](QRect r) {
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
  };
  frame = clamp(frame);
  if (bar.isEmpty() || !frame.intersects(bar)) return frame;
  QRect left = frame;
  left.moveRight(bar.left() - 1);
  if (left.left() >= area.left()) return left;
  QRect right = frame;
  right.moveLeft(bar.right() + 1);
  if (right.right() <= area.right()) return right;
  // No room beside the bar: on the screen is what matters most.
  return frame;
}

static bool Framed(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
         !w->windowFlags().testFlag(Qt::FramelessWindowHint);
}

QMargins FrameMarginsOf(const QWidget* window) {
  if (!Framed(window)) return {};
  const QMargins own = marginsOf(window);
  if (!own.isNull()) return own;
  // Before its first show a window has no margins of its own, so those of another framed window
  // already on the screen serve as the estimate.
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !Framed(w)) continue;
    const QMargins m = marginsOf(w);
    if (!m.isNull()) return m;
  }
  return {};
}

void SetBarFrame(const QRect& frame) { barFrame() = frame; }
QRect BarFrame() { return barFrame(); }

// With a title bar of 30 pixels, a client area at y 10 has its frame at -20; fitting to a screen
// that starts at 0 moves the frame down by 20, and the client area by the same amount to y 30.
void PlaceWindow(QWidget* window, const QRect& client) {
  const QMargins margins = FrameMarginsOf(window);
  const QRect frame = client.marginsAdded(margins);
  const QRect fitted = FitOnItsScreen(window, frame);
  window->setGeometry(client.translated(fitted.topLeft() - frame.topLeft()));
  if (!window->findChild<FrameCheck*>(QString(), Qt::FindDirectChildrenOnly)) new FrameCheck(window);
}

bool RestoreWindowPlacement(QWidget* window, const WindowStateFile& state, const QString& section) {
  QScreen* screen = screenOf(window);
  if (!screen) return false;
  const auto placement = state.restorePlacement(section, screen->size(), qRound(screen->logicalDotsPerInch()));
  if (!placement || placement->NormalPosition.isEmpty()) {
    // The first time in the middle of the screen, unless the window chose
    // its place; either way on the screen and clear of the bar.
    QRect r = window->geometry();
    if (!window->testAttribute(Qt::WA_Moved)) r.moveCenter(screen->availableGeometry().center());
    PlaceWindow(window, r);
    return false;
  }
  QRect r = placement->NormalPosition;
  // Fixed-size windows keep their size; the others take the saved one.
  if (window->minimumSize() == window->maximumSize()) r.setSize(window->size());
  PlaceWindow(window, r);
  // 3 is what SaveWindowPlacement writes for a maximized window. It is applied after placing, so
  // the normal position is there to return to. A window saved minimized (2) comes back at its
  // normal position.
  if (placement->ShowCmd == 3) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  return true;
}

void SaveWindowPlacement(const QWidget* window, WindowStateFile& state, const QString& section) {
  QScreen* screen = screenOf(window);
  if (!screen) return;
  WindowPlacement placement;
  placement.ShowCmd = window->isMaximized() ? 3 : window->isMinimized() ? 2 : 1;
  // For a maximized window this is the place it would return to, not the whole screen it fills
  // now. Like geometry(), it leaves out the frame, which is what PlaceWindow expects on restoring.
  const QRect normal = window->normalGeometry();
  placement.NormalPosition = normal.isEmpty() ? window->geometry() : normal;
  state.savePlacement(section, placement, screen->size(), qRound(screen->logicalDotsPerInch()));
}

}  // namespace vantrel
