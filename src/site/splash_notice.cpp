/*
 * Keeps one small notice window with the callbacks that drive it, and a modal message with a check
 * box. The default callbacks share a single guarded pointer, so showing, testing, retexting and
 * closing act on the same window. Callers go through the object Splash() returns, which
 * InstallSplash overwrites as a whole.
 */
#include "site/splash_notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The QPointer turns null when the window is destroyed, whoever deletes it, so closing need not
// reset it.
QPointer<QWidget>& splashWindow() {
  static QPointer<QWidget> window;
  return window;
}

void closeDefault() {
  if (QWidget* w = splashWindow()) {
    w->close();
    delete w;
  }
}

// An earlier window is closed first, so showing twice leaves one window, with the newer text.
void showDefault(const QString& text) {
  closeDefault();
  auto* w = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setObjectName(QStringLiteral("SplashForm"));
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setFixedSize(241, 94);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  w->setPalette(p);
  w->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(w);
  auto* title = new QLabel(QStringLiteral("<b>Vantrel</b>"), w);
  auto* note = new QLabel(text, w);
  note->setObjectName(QStringLiteral("lblNotify"));
  auto* version = new QLabel(QStringLiteral("Version 1.01 - Beta release 1"), w);
  layout->addWidget(title);
  layout->addWidget(note);
  layout->addWidget(version);
  // Centred in the available area: with 1920 by 1040 at the origin the centre is 959,519, and
  // taking off 120,47 puts the corner at 839,472.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    w->move(screen->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
  w->show();
  // Draws at once; otherwise the text would wait for the event loop.
  w->repaint();
  splashWindow() = w;
}

SplashNotice defaultNotice() {
  SplashNotice n;
  n.Show = showDefault;
  n.Up = [] { return !splashWindow().isNull(); };
  n.SetNote = [](const QString& text) {
    if (QWidget* w = splashWindow()) {
      if (auto* note = w->findChild<QLabel*>(QStringLiteral("lblNotify"))) note->setText(text);
      w->repaint();
    }
  };
  n.Close = closeDefault;
  return n;
}

// The box is read while the dialog still exists, and its state counts even when the window is
// dismissed without OK.
bool stopBoxDialog(QWidget* parent, const QString& text) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Message"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(text, &dialog);
  message->setObjectName(QStringLiteral("lblMessage"));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignCenter);
  message->setFrameShape(QFrame::StyledPanel);
  message->setMargin(8);
  auto* stop = new QCheckBox(QStringLiteral("Don't show this message again..."), &dialog);
  stop->setObjectName(QStringLiteral("cbxStop"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(message);
  layout->addWidget(stop);
  layout->addWidget(buttons);
  dialog.exec();
  return stop->isChecked();
}

}  // namespace

SplashNotice& Splash() {
  static SplashNotice notice = defaultNotice();
  return notice;
}

void InstallSplash(SplashNotice notice) { Splash() = std::move(notice); }

std::function<bool(QWidget*, const QString&)>& ShowStopBoxMessage() {
  static std::function<bool(QWidget*, const QString&)> show = stopBoxDialog;
  return show;
}

}  // namespace vantrel
