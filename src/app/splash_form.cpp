/*
 * Shows a small fixed-size window with a title, an animation, a status line and a version line
 * while the program is busy. One static guarded pointer holds the current window: ShowShared
 * closes the old one, publishes and paints the new one, and CloseShared lets go of it. Work that
 * blocks the event loop changes the line through SetStatus, which repaints directly.
 */
#include "app/splash_form.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace vantrel {

namespace {

// The guarded pointer turns null by itself if the window is deleted some other way, so Shared does
// not hand out a dangling one.
QPointer<TSplashForm>& shared() {
  static QPointer<TSplashForm> splash;
  return splash;
}

QString& title() {
  static QString t = QStringLiteral("Vantrel - Corvane");
  return t;
}

}  // namespace

QString ApplicationTitle() { return title(); }
// The splash copies the title when it is built, so a new title reaches the next splash and not one
// already showing.
void SetApplicationTitle(const QString& t) { title() = t; }


TSplashForm::TSplashForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("SplashForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ApplicationTitle());
  setFixedSize(241, 94);
  animation_ = new TAnimation(this);
  animation_->move(12, 12);
  auto* name = new QLabel(ApplicationTitle(), this);
  name->setObjectName(QStringLiteral("lblTitle"));
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.15);
  name->setFont(big);
  name->setGeometry(54, 12, 180, 22);
  lblNotify_ = new QLabel(QStringLiteral("Preparing application..."), this);
  lblNotify_->setObjectName(QStringLiteral("lblNotify"));
  lblNotify_->setGeometry(54, 38, 180, 20);
  lblVersion_ = new QLabel(QLatin1String(kVersionLine), this);
  lblVersion_->setObjectName(QStringLiteral("lblVersion"));
  QFont small = lblVersion_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  lblVersion_->setFont(small);
  lblVersion_->setGeometry(12, 68, 220, 18);
  QPalette pal = palette();
  // The background is white whatever the desktop theme, so the text colour is fixed too; a dark
  // theme's light text would vanish on it.
  for (QLabel* l : {name, lblNotify_, lblVersion_}) {
    QPalette lp = l->palette();
    lp.setColor(QPalette::WindowText, QColor(0x20, 0x30, 0x48));
    l->setPalette(lp);
  }
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TSplashForm::paintEvent(QPaintEvent*) {
  // The background picture: white with a soft band of the program's blue
  // along the bottom, under the version line.
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  QLinearGradient band(0, 60, 0, height());
  band.setColorAt(0, QColor(0xff, 0xff, 0xff));
  band.setColorAt(1, QColor(0xd6, 0xe6, 0xf7));
  p.fillRect(QRect(0, 60, width(), height() - 60), band);
  p.setPen(QColor(0x3a, 0x78, 0xb8));
  // The outline's pen reaches one pixel past the rectangle's size, so 241 by 94 is drawn as 240 by
  // 93 to keep the right and bottom edges inside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSplashForm::SetStatus(const QString& text) {
  lblNotify_->setText(text);
  if (isVisible()) repaint();
}

QString TSplashForm::status() const { return lblNotify_->text(); }

TSplashForm* TSplashForm::Shared() { return shared(); }

TSplashForm* TSplashForm::ShowShared(const QString& status) {
  CloseShared();
  auto* splash = new TSplashForm;
  shared() = splash;
  if (!status.isEmpty()) splash->lblNotify_->setText(status);
  splash->show();
  splash->repaint();
  // A window shown on X11 appears only once its map has been handled.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return splash;
}

void TSplashForm::CloseShared() {
  if (TSplashForm* splash = shared()) {
    // Cleared before the close because the deletion is deferred to the event loop: until then the
    // pointer would still name the closed window, and Shared would return it.
    shared() = nullptr;
    splash->close();  // deletes itself
  }
}

}  // namespace vantrel
