/*
 * Builds a small dialog with an icon beside a form of labelled value fields, and places it in the
 * middle of a screen. The constructor creates the widgets and their layout but leaves the values
 * empty, for the caller to fill in through the public label pointers. CentreOnScreen records which
 * widget's screen to use. The move itself happens in centre(), either at once when the dialog is
 * visible already or from showEvent.
 */
#include "fileops/file_properties.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QLabel* valueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // Names and paths can be long and are worth copying.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Long text grows in height, not in width; the minimum width keeps the wrapped column readable.
  label->setWordWrap(true);
  label->setMinimumWidth(220);
  return label;
}

}  // namespace

TfrmFileProperties::TfrmFileProperties(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmFileProperties"));
  setWindowTitle(QStringLiteral("File Properties"));
  // A fixed-size note: no help, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(32, 32);
  Image1->setAlignment(Qt::AlignCenter);

  lblFilename = valueLabel(this, "lblFilename");
  lblFiletype = valueLabel(this, "lblFiletype");
  lblHost = valueLabel(this, "lblHost");
  lblLocation = valueLabel(this, "lblLocation");
  lblSize = valueLabel(this, "lblSize");
  lblAttribs = valueLabel(this, "lblAttribs");
  lblModified = valueLabel(this, "lblModified");

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  form->addRow(QStringLiteral("Filename:"), lblFilename);
  form->addRow(QStringLiteral("File type:"), lblFiletype);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  form->addRow(line);
  form->addRow(QStringLiteral("Host:"), lblHost);
  form->addRow(QStringLiteral("Location:"), lblLocation);
  form->addRow(QStringLiteral("Size:"), lblSize);
  form->addRow(QStringLiteral("Attribs:"), lblAttribs);
  form->addRow(QStringLiteral("Modified:"), lblModified);

  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(form, 1);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnOK->setAutoDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);

  auto* root = new QVBoxLayout(this);
  root->addLayout(top);
  root->addSpacing(8);
  root->addLayout(buttons);
  // Holds the dialog at its layout's size hint, so it follows the label texts and cannot be
  // resized by hand.
  root->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmFileProperties::CentreOnScreen(QWidget* near) {
  // near_ is a QPointer: if the widget is destroyed before the dialog is shown, it reads as null
  // and centre() falls back to the primary screen.
  near_ = near;
  if (isVisible()) centre();
}

void TfrmFileProperties::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Its size is final only now that the layout has run.
  if (!e->spontaneous()) centre();
}

// Centres the outer frame, title bar included, in the area that panels leave free. With 1920x1040
// free at (0, 0) and a 400x300 frame, the top left goes to (760, 370).
void TfrmFileProperties::centre() {
  QScreen* screen = near_ && near_->screen() ? near_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

}  // namespace vantrel
