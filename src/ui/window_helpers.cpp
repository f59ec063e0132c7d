#include "ui/window_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>
#include <QWindow>

#include "ui/window_placement.h"

namespace vantrel {

namespace {

constexpr char kToolTipsProperty[] = "vantrelToolTips";

// Swallows tool-tip events of widgets whose window chain has tips off.
class ToolTipGate : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType() && !ToolTipsShown(static_cast<QWidget*>(watched)))
      return true;
    return false;
  }
};

class StarPasswordStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return u'*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void KeepFormOnScreen(QWidget* window) {
  QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (!window->isVisible()) {
    // A window whose layout fixes its size takes that size once polished
    // and laid out: kept on the screen at its unpolished size, it grew
    // past the screen's edge.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
  }
  // Until the desktop has framed it (before its first show, or just after)
  // a window's frame is the desktop's usual one, or its title bar would
  // push it below the screen's bottom.
  QRect frame = window->frameGeometry();
  if (!window->isVisible() || frame == window->geometry())
    frame = QRect(window->pos(), window->size().grownBy(FrameMarginsOf(window)));
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  window->move(frame.topLeft());
}

void SetWindowTopmost(QWidget* window, bool on) {
  window = window->window();
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
  QWindow* handle = window->windowHandle();
  if (!handle) {
    // Not yet created: the flag is simply taken up when it is.
    window->overrideWindowFlags(flags);
    return;
  }
  // QWidget::setWindowFlags re-parents the widget, which hides it (and ends a
  // modal loop running in it). The platform window takes the new flags in
  // place: on X11 the window manager is asked to change _NET_WM_STATE_ABOVE
  // of the mapped window.
  window->overrideWindowFlags(flags);
  handle->setFlags(flags);
}

void SetToolTipsShown(QWidget* window, bool on) {
  static QPointer<ToolTipGate> gate;
  if (!gate && qApp) {
    gate = new ToolTipGate(qApp);
    qApp->installEventFilter(gate);
  }
  window->setProperty(kToolTipsProperty, on);
}

bool ToolTipsShown(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kToolTipsProperty);
    if (v.isValid()) return v.toBool();
  }
  return true;
}

void MakePasswordField(QLineEdit* field) {
  // One style for every field; it lives as long as the application.
  static QPointer<StarPasswordStyle> style;
  if (!style) {
    // Over the application's own style, so that the field looks like the rest.
    style = new StarPasswordStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(qApp);
  }
  field->setStyle(style);
  field->setEchoMode(QLineEdit::Password);
}

void WrapCheckBoxText(QCheckBox* box, int width) {
  QStyleOptionButton option;
  option.initFrom(box);
  // What the indicator and its spacing take from the width.
  const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                        box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
  const int room = width - indicator;
  const QFontMetrics metrics(box->font());
  const QStringList words = box->text().simplified().split(u' ');
  QStringList lines;
  QString line;
  for (const QString& word : words) {
    const QString candidate = line.isEmpty() ? word : line + u' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > room) {
      lines << line;
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.isEmpty()) lines << line;
  box->setText(lines.join(u'\n'));
}

}  // namespace vantrel
