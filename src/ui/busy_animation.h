#pragma once

#include <QWidget>

class QTimer;

namespace vantrel {

inline constexpr char kVersionLine[] = "Version 1.01 - Beta release 1";

// The program's busy animation: a 32 x 32 ring of spokes that turns only
// while it is shown.
class TAnimation : public QWidget {
  Q_OBJECT

 public:
  explicit TAnimation(QWidget* parent = nullptr);
  bool running() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer* timer_;
  int frame_ = 0;
};

}  // namespace vantrel
