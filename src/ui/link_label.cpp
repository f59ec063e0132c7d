/*
 * Draws a label as a link according to hover, keyboard focus and the at-rest setting. The enter,
 * leave and focus handlers decide whether it is highlighted, and setHighlighted turns that into
 * font and palette.
 */
#include "ui/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace vantrel {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setTextFormat(Qt::PlainText);
}

void LinkLabel::SetLinkColourAtRest(bool on) {
  colourAtRest_ = on;
  setHighlighted(highlighted_);
}

void LinkLabel::setHighlighted(bool on) {
  highlighted_ = on;
  QFont f = font();
  f.setUnderline(on);
  setFont(f);
  QPalette p = palette();
  // Colours come from the parent, since the label's own WindowText is overwritten below. A window
  // lightness of 50 takes the palette's link colour, 240 takes blue.
  const QPalette around = parentWidget() ? parentWidget()->palette() : QPalette();
  // Blue on a light window; on a dark one blue cannot be read, and the
  // palette's own link colour is taken.
  const QColor link = around.color(QPalette::Window).lightness() < 128 ? around.color(QPalette::Link) : QColor(Qt::blue);
  p.setColor(QPalette::WindowText, on || colourAtRest_ ? link : around.color(QPalette::WindowText));
  setPalette(p);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  setHighlighted(true);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  hovered_ = false;
  // Losing the mouse keeps the highlight while the label has focus; focusOutEvent does the reverse
  // through hovered_.
  setHighlighted(hasFocus());
  QLabel::leaveEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
  setHighlighted(true);
  QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
  setHighlighted(hovered_);
  QLabel::focusOutEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing the button outside the label cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit activated();
      // Skipping the base class leaves the key accepted, so Enter does not also reach the dialog's
      // default button.
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

}  // namespace vantrel
