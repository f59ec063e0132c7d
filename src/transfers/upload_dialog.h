#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;

namespace vantrel {

// The Upload button's dialog (dlgSelectFiles): Qt's own file dialog, in
// which Open takes the selected files and folders as they are, since an
// upload may be of both. A folder is only ever sent when it was selected in
// the views and Open confirmed it: a folder path typed into the file name
// field opens that folder, as in any file dialog. (Qt selects the folder a
// typed path names as the user types, so a selection alone does not tell.)
class TdlgSelectFiles : public QFileDialog {
  Q_OBJECT

 public:
  TdlgSelectFiles(QWidget* parent, const QString& title);

  // The absolute paths chosen, once the dialog was accepted.
  QStringList Chosen() const { return chosen_; }

  void accept() override;

 private:
  QLineEdit* fileNameEdit() const;
  // The folder that the text of the file name field names; empty when it
  // names none (or several names, or none at all).
  QString TypedFolder() const;
  QStringList chosen_;
};

}  // namespace vantrel
