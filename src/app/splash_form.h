#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace vantrel {

// The program's busy animation: a 32 x 32 ring of spokes that turns while
// it is shown.
class BusyAnimation : public QWidget {
 public:
  explicit BusyAnimation(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_;
  int frame_ = 0;
};

// The splash window: at start-up ("Preparing application...") and again as
// the notice while a site window is prepared and connects. One shared
// instance at a time.
class TSplashForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kVersionLine[] = "Version 1.01 - Beta release 1";

  TSplashForm();

  // The status line; painted at once, since the callers go on working
  // without returning to the event loop.
  void SetStatus(const QString& text);
  QString status() const;

  // The shared instance, or null.
  static TSplashForm* Shared();
  // Replaces the shared instance by a new one, shows it with the status
  // text (the first text when empty) and paints it.
  static TSplashForm* ShowShared(const QString& status = {});
  // Closes and frees the shared instance, if any.
  static void CloseShared();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* lblNotify_;
  QLabel* lblVersion_;
  BusyAnimation* animation_;
};

// The application's title, "Vantrel - Corvane": the splash shows it.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace vantrel
