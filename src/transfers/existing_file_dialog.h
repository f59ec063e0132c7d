#pragma once

#include <QDialog>

#include "transfers/existing_files.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantrel {

// The question before a transfer replaces a file: "Overwrite", "Skip" or
// "Cancel", and whether the answer holds for the rest of the transfer.
// Enter is Skip and Escape is Cancel, so that a key pressed in haste never
// replaces anything; closing the window cancels too.
class TfrmExistingFile : public QDialog {
  Q_OBJECT

 public:
  TfrmExistingFile(QWidget* parent, const ExistingFileQuestion& question);

  ExistingFileAnswer Answer() const;

  QLabel* lblQuestion;
  QCheckBox* cbxApplyToRest;
  QPushButton* btnOverwrite;
  QPushButton* btnSkip;
  QPushButton* btnCancel;

 private:
  ExistingFileAction action_ = ExistingFileAction::Cancel;
};

// Where the site window puts the question, so that tests can answer it as
// they answer the other dialogs; the program's own shows TfrmExistingFile.
class ExistingFileQuestions {
 public:
  virtual ~ExistingFileQuestions() = default;
  virtual ExistingFileAnswer ask(QWidget* parent, const ExistingFileQuestion& question) = 0;

  static ExistingFileQuestions& instance();
  // Takes ownership; the previous one is deleted.
  static void install(ExistingFileQuestions* questions);
};

}  // namespace vantrel
