#pragma once

#include <QWidget>

class QCheckBox;

namespace vantrel {

class ProfileStore;

// The "Security" page of the options: whether site passwords live in the
// desktop's keyring. Off unless the user turns it on; apply() moves the
// passwords when the choice changed and says so when no keyring answers.
class KeyringOption : public QWidget {
  Q_OBJECT

 public:
  explicit KeyringOption(ProfileStore& store, QWidget* parent = nullptr);

  // Moves the passwords (into the keyring or back into the file) when the
  // box differs from the store; on failure the box goes back and the user
  // is told why.
  void apply();

 private:
  ProfileStore& store_;
  QCheckBox* cbxKeyring_;
};

}  // namespace vantrel
