/*
 * Builds a small note with a check box and an OK button, centred on the primary screen whenever
 * its text is set. The caller sets the text, runs the dialog and then reads the check box, which
 * keeps its state after the dialog has closed.
 */
#include "app/message_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

TfrmMessage::TfrmMessage(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Message"));
  auto* layout = new QVBoxLayout(this);
  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName(QStringLiteral("lblMessage"));
  lblMessage_->setFrameShape(QFrame::StyledPanel);
  lblMessage_->setAlignment(Qt::AlignCenter);
  lblMessage_->setWordWrap(true);
  lblMessage_->setMargin(12);
  lblMessage_->setMinimumWidth(300);
  cbxStop_ = new QCheckBox(QStringLiteral("Don't show this message again..."), this);
  cbxStop_->setObjectName(QStringLiteral("cbxStop"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(lblMessage_);
  layout->addWidget(cbxStop_);
  layout->addWidget(buttons);
  // Focus starts on OK, not on the check box before it, so that Space closes the note instead of
  // ticking the box.
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}

void TfrmMessage::SetText(const QString& text) {
  lblMessage_->setText(QString(text).replace(u'\r', u'\n'));
  // Must come before the move, which centres by the current size.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TfrmMessage::DontShowAgain() const { return cbxStop_->isChecked(); }

}  // namespace vantrel
