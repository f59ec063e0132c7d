#pragma once

#include <QDialog>
#include <QWidget>

#include "ui/busy_animation.h"

class QTimer;

namespace vantrel {

inline constexpr char kProgramName[] = "vantrel of Corvane";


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
