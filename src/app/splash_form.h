#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/busy_animation.h"

class QLabel;
class QTimer;

namespace vantrel {


// The splash window: at start-up ("Preparing application...") and again as
// the notice while a site window is prepared and connects. One shared
// instance at a time.
class TSplashForm : public QWidget {
  Q_OBJECT

 public:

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
  TAnimation* animation_;
};

// The application's title, "Vantrel - Corvane": the splash shows it.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace vantrel
