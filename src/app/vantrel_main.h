#pragma once

#include <QWidget>

namespace vantrel {

// The desktop bar: a narrow, always-on-top window along the right edge of
// the screen, the application's main window.
class TfrmVantrelMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmVantrelMain(QWidget* parent = nullptr);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace vantrel
