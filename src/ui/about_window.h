#pragma once

#include <QDialog>
#include <QWidget>

class QTimer;

namespace vantrel {

inline constexpr char kProgramName[] = "vantrel of Corvane";
inline constexpr char kVersionLine[] = "Version 1.01 - Beta release 1";

// The program's busy animation: it turns only while it is shown.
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

// The about window: name, version, the maker's address and contact lines
// (a web page opens in the browser, anything else as a mail address), help
// and OK.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // A contact line as the desktop opens it: a text that names an "HTTP:"
  // page unchanged, any other text as a mail address.
  static QString ContactTarget(const QString& text);
};

// Shows the about window modally. The bar takes itself out of the
// always-on-top layer around the call.
void ShowAbout(QWidget* parent = nullptr);

}  // namespace vantrel
