#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace vantrel {

// The properties of one file-list entry, as the listing gave them; nothing
// is asked of the server.
class TfrmFileProperties : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFileProperties(QWidget* parent = nullptr);

  // Shown centred on the screen of `near` (the primary screen when null).
  void CentreOnScreen(QWidget* near);

  QLabel* Image1;
  QLabel* lblFilename;
  QLabel* lblFiletype;
  QLabel* lblHost;
  QLabel* lblLocation;
  QLabel* lblSize;
  QLabel* lblAttribs;
  QLabel* lblModified;
  QPushButton* btnOK;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void centre();
  QPointer<QWidget> near_;
};

}  // namespace vantrel
