#pragma once

#include <QDialog>

#include "profiles/autostart_entry.h"
#include "profiles/dialup_service.h"
#include "profiles/profile_store.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace vantrel {

class KeyringOption;

// The program options: four pages, OK writes every option and maintains the
// start-up entry, Cancel writes nothing.
class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  TfrmOptions(ProfileStore& store, DialUpService& dialUp, AutostartEntry autostart, QWidget* parent = nullptr);

  // Writes the options and the start-up entry (what OK does).
  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void updateEnabling();
  void entryLeft();

  ProfileStore& store_;
  DialUpService& dialUp_;
  AutostartEntry autostart_;
  bool loaded_ = false;

  QTabWidget* pages_;
  QCheckBox* cbxKeepOnTop_;
  QCheckBox* cbxTrayBar_;
  QCheckBox* cbxToolTips_;
  QCheckBox* cbxBalloonShape_;
  QCheckBox* cbxTile_;
  QCheckBox* cbxLowerCase_;
  QLineEdit* edtASCIIMode_;
  QCheckBox* cbxNoDial_;
  QComboBox* edtEntry_;
  QLineEdit* edtUser_;
  QLineEdit* edtPassword_;
  QCheckBox* cbAutoStart_;
  QCheckBox* cbxSoundClicks_;
  QComboBox* cbxDoubleClick_;  // "Double-click on a file:"
  QSpinBox* edtSimultaneous_;
  KeyringOption* keyring_;  // the "Security" page
  QCheckBox* cbxVerify_;
};

}  // namespace vantrel
