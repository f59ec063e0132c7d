/*
 * Puts the question about one file that is already there and returns what the user chose.
 * ExistingFileQuestions::instance() hands out the current asker, by default a DialogQuestions,
 * whose ask() runs a TfrmExistingFile and reads Answer() once it has closed. install() puts
 * another asker in its place.
 */
#include "transfers/existing_file_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace vantrel {

TfrmExistingFile::TfrmExistingFile(QWidget* parent, const ExistingFileQuestion& question) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExistingFile"));
  setWindowTitle(QCoreApplication::applicationName());
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // QuestionText() breaks lines with CR, which become LF for the label. The label is plain text,
  // so markup in a file name is shown as typed and not rendered.
  lblQuestion = new QLabel(ExistingFileDecisions::QuestionText(question).replace(u'\r', u'\n'), this);
  lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
  lblQuestion->setTextFormat(Qt::PlainText);
  lblQuestion->setWordWrap(true);
  layout->addWidget(lblQuestion);
  cbxApplyToRest = new QCheckBox(QStringLiteral("Apply to the rest of this transfer"), this);
  cbxApplyToRest->setObjectName(QStringLiteral("cbxApplyToRest"));
  layout->addWidget(cbxApplyToRest);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto button = [&](const char* name, const QString& caption, ExistingFileAction action) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    // Only the default button takes Enter, whichever button has the focus.
    b->setAutoDefault(false);
    // The action is stored before the dialog closes, because Answer() is read after exec()
    // returns.
    connect(b, &QPushButton::clicked, this, [this, action] {
      action_ = action;
      action == ExistingFileAction::Cancel ? reject() : accept();
    });
    buttons->addWidget(b);
    return b;
  };
  btnOverwrite = button("btnOverwrite", QStringLiteral("Overwrite"), ExistingFileAction::Overwrite);
  btnSkip = button("btnSkip", QStringLiteral("Skip"), ExistingFileAction::Skip);
  btnCancel = button("btnCancel", QStringLiteral("Cancel"), ExistingFileAction::Cancel);
  btnSkip->setDefault(true);
  btnSkip->setFocus();
  layout->addLayout(buttons);
  // Escape and the window's close button end in reject(): Cancel.
  connect(this, &QDialog::rejected, this, [this] { action_ = ExistingFileAction::Cancel; });
}

// The box may be ticked along with Cancel; Decide() looks at Cancel first and then ignores the
// tick.
ExistingFileAnswer TfrmExistingFile::Answer() const { return {action_, cbxApplyToRest->isChecked()}; }

namespace {

class DialogQuestions : public ExistingFileQuestions {
 public:
  ExistingFileAnswer ask(QWidget* parent, const ExistingFileQuestion& question) override {
    TfrmExistingFile dialog(parent, question);
    dialog.exec();
    return dialog.Answer();
  }
};

std::unique_ptr<ExistingFileQuestions>& current() {
  static std::unique_ptr<ExistingFileQuestions> questions;
  return questions;
}

}  // namespace

// Made at the first call, and again after install(nullptr), so there is an asker to refer to.
ExistingFileQuestions& ExistingFileQuestions::instance() {
  if (!current()) current() = std::make_unique<DialogQuestions>();
  return *current();
}

// A reference taken from instance() before this call must not be used after it.
void ExistingFileQuestions::install(ExistingFileQuestions* questions) { current().reset(questions); }

}  // namespace vantrel
