#pragma once

#include <QLabel>

namespace vantrel {

// A line of text that acts as a link: blue and underlined while the mouse is
// over it or it has the keyboard, plain text otherwise; a click, Enter or
// Space emits activated(). It takes part in the Tab order, so a dialog's
// links are reachable without a mouse.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
  // Shown in the link colour also while not pointed at, so that it reads as
  // a link among plain text.
  void SetLinkColourAtRest(bool on);
  bool highlighted() const { return highlighted_; }

 signals:
  void activated();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setHighlighted(bool on);

  bool highlighted_ = false;
  bool hovered_ = false;
  bool colourAtRest_ = false;
};

}  // namespace vantrel
