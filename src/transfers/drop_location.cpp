#include "transfers/drop_location.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_services.h"

namespace vantrel {

TfrmDropLocation::TfrmDropLocation(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDropLocation"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pale = palette();
  pale.setColor(QPalette::Window, QColor(255, 255, 206));
  // Dark text on the pale fill, in a dark palette too.
  pale.setColor(QPalette::WindowText, QColor(32, 32, 32));
  setPalette(pale);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Select the remote drop location:"), this);
  cbxLocations = new QComboBox(this);
  cbxLocations->setObjectName(QStringLiteral("cbxLocations"));
  cbxLocations->setEditable(true);
  cbxLocations->setInsertPolicy(QComboBox::NoInsert);
  cbxLocations->setMinimumContentsLength(28);
  cbxLocations->setAccessibleName(QStringLiteral("Remote drop location"));
  cbxLocations->lineEdit()->setAccessibleName(QStringLiteral("Remote drop location"));
  label->setBuddy(cbxLocations);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  for (QPushButton* b : {btnOK, btnCancel}) {
    b->setToolTip(QStringLiteral("Back to Main Window"));
    b->setAutoDefault(false);
  }
  btnOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addWidget(label);
  layout->addWidget(cbxLocations);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &TfrmDropLocation::okClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Result.clear();
    reject();
  });
  // The line edit keeps an Enter that only accepts the inline completion
  // of a typed folder (or clears the selection of its text): the dialog
  // would need a second one. One Enter takes the text as it stands.
  cbxLocations->lineEdit()->installEventFilter(this);
  cbxLocations->setFocus();
}

bool TfrmDropLocation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbxLocations->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      okClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmDropLocation::okClick() {
  if (cbxLocations->currentText().trimmed().isEmpty()) {
    UiServices::instance().error(this, QStringLiteral("Location invalid !"));
    return;
  }
  Result = cbxLocations->currentText();
  accept();
}

void TfrmDropLocation::keyPressEvent(QKeyEvent* e) {
  // Enter anywhere is OK and Escape anywhere is Cancel, the combo box's own
  // list included once it is closed.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    okClick();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    Result.clear();
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace vantrel
