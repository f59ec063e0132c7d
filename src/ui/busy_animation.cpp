/*
 * Draws a ring of spokes whose darkest one moves round while the widget is visible. The show and
 * hide events start and stop the timer, each tick advances frame_ and asks for a repaint, and
 * paintEvent derives the shades from frame_.
 */
#include "ui/busy_animation.h"

#include <QPainter>
#include <QTimer>

namespace vantrel {

namespace {
// At the timer's 80 ms a full turn takes 12 x 80 = 960 ms.
constexpr int kSpokes = 12;
}  // namespace

TAnimation::TAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("Animate1"));
  setFixedSize(32, 32);
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % kSpokes;
    update();
  });
}

bool TAnimation::running() const { return timer_->isActive(); }

void TAnimation::showEvent(QShowEvent* event) {
  timer_->start();
  QWidget::showEvent(event);
}

void TAnimation::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

void TAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(16, 16);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke of the current frame is the darkest; the ones behind it fade.
    const int age = (frame_ - i + kSpokes) % kSpokes;
    QColor c(0x3a, 0x78, 0xb8);
    // Age 0 gives 255; the oldest, 11, gives 255 - 2200 / 12 = 72 in whole numbers, so no spoke
    // vanishes.
    c.setAlpha(255 - age * 200 / kSpokes);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.save();
    p.rotate(i * 360.0 / kSpokes);
    p.drawLine(0, -8, 0, -14);
    p.restore();
  }
}

}  // namespace vantrel
