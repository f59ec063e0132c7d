/*
 * Shows one check box for keeping passwords in the keyring and, when apply() is called, has the
 * store move them if the box and the store disagree.
 */
#include "profiles/keyring_option.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "profiles/profile_store.h"
#include "ui/ui_services.h"

namespace vantrel {

KeyringOption::KeyringOption(ProfileStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("tsSecurity"));
  cbxKeyring_ = new QCheckBox(QStringLiteral("Keep site passwords in the desktop's keyring"), this);
  cbxKeyring_->setObjectName(QStringLiteral("cbxKeyring"));
  cbxKeyring_->setChecked(store_.keyringInUse());
  auto* note = new QLabel(QStringLiteral("When this is on, Vantrel.ini holds no password: the keyring (GNOME Keyring, KWallet) keeps them and "
                                         "unlocks them with your desktop log-in. When it is off, the passwords are "
                                         "kept in Vantrel.ini, encrypted with a key only you can read."),
                          this);
  note->setWordWrap(true);
  auto* l = new QVBoxLayout(this);
  l->addWidget(cbxKeyring_);
  l->addWidget(note);
  l->addStretch();
}

void KeyringOption::apply() {
  const bool on = cbxKeyring_->isChecked();
  // An untouched box costs nothing here, so apply() can be called whether or not the user changed
  // this page.
  if (on == store_.keyringInUse()) return;
  QString problem;
  {
    // Moving talks to the keyring once per password.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty string means success; any other text is the reason shown to the user below, once
    // the normal cursor is back.
    problem = store_.moveSecrets(on);
    QApplication::restoreOverrideCursor();
  }
  if (problem.isEmpty()) return;
  // Asks the store again instead of flipping the box, so the box shows the state really in use.
  cbxKeyring_->setChecked(store_.keyringInUse());
  UiServices::instance().error(window(), problem);
}

}  // namespace vantrel
