#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

namespace vantrel {

// A note with "Don't show this message again...": the caller sets the text,
// shows it modally and reads the check box.
class TfrmMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMessage(QWidget* parent = nullptr);

  void SetText(const QString& text);
  bool DontShowAgain() const;

 private:
  QLabel* lblMessage_;
  QCheckBox* cbxStop_;
};

}  // namespace vantrel
