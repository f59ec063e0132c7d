#pragma once

#include <QDialog>

class QCheckBox;

namespace vantrel {

class ProfileStore;

// The welcome window: shown at start-up with "Don't show this again", and
// from the site management window's "Welcome..." without it.
class TfrmWelcome : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmWelcome(bool withCheckBox, QWidget* parent = nullptr);

  // Checked and shown: the caller stops showing the window at start-up.
  bool DontShowAgain() const;

  // Opens one of the window's links: a web page, or a page beside the
  // program named relative to its folder. The error names the link when
  // nothing could open it.
  static void OpenLink(QWidget* parent, const QString& link);
  static QString LinkError(const QString& link);

 private:
  QCheckBox* RzCheckBox1_;
};

// The start-up step: unless "StopWelcome" of "History" is set, the welcome
// window modally with its check box, and "StopWelcome" set when the box was
// checked as it closed. The bar takes itself out of the always-on-top layer
// around the call.
void ShowWelcomeAtStartup(ProfileStore& store, QWidget* parent = nullptr);

}  // namespace vantrel
