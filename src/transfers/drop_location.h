#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QMimeData;
class QPushButton;

namespace vantrel {

// The local files and folders a drag carries, as absolute paths.
QStringList DroppedLocalPaths(const QMimeData* data);

// Asks where on the site files dropped on a bar button go. Result is empty
// until OK accepts a location that is not blank; Cancel, Escape and the
// close box leave it empty.
class TfrmDropLocation : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDropLocation(QWidget* parent = nullptr);

  QString Result;
  QComboBox* cbxLocations;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void okClick();
};

}  // namespace vantrel
