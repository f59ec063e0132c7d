#pragma once

#include <QDialog>

#include "ftp/ftp_client.h"
#include "profiles/site_profile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace vantrel {

class ProtocolFields;

// The profile editor: three pages moved through with Back and Forward,
// Finish ends it with Accepted. It owns an engine for its connection test;
// a test's session stays open until the editor closes.
class TfrmNewSite : public QDialog {
  Q_OBJECT

 public:
  enum Kind { DesktopSite = 0, AlternateSite = 1 };
  enum class TestMode { Login, Proxy, LoginAndFolder };

  TfrmNewSite(int kind, int initialPicture, QWidget* parent = nullptr);
  ~TfrmNewSite() override;

  int kind() const { return kind_; }
  // Fills every field from a stored profile.
  void LoadProfile(const SiteProfile& profile);
  // The profile the fields describe (number 0; the caller numbers it).
  SiteProfile Profile();
  TFtpClient& FTP() { return *ftp_; }
  ProtocolFields& Protocol() { return *protocol_; }

  void ConnectionTest(TestMode mode);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void goTo(int page);
  // "Finis&h": the name is checked first.
  void finish();
  void fillImages();
  void updateChecks();

  int kind_;
  int initialPicture_;
  TFtpClient* ftp_;
  bool testFailed_ = false;

  QStackedWidget* pages_;
  ProtocolFields* protocol_ = nullptr;
  QString keptPassphrase_;  // of the profile loaded; not shown
  QString loadedKeyFile_;
  QLineEdit* edtName_;
  QLineEdit* edtHost_;
  QLineEdit* edtUser_;
  QLineEdit* edtPassword_;
  QLineEdit* edtPort_;
  QLineEdit* edtTimeOut_;
  QPushButton* btnTestConnection_;
  QCheckBox* cbxPassive_;
  QComboBox* cbxSecurity_;
  QCheckBox* cbxAutoLocate_;
  QLabel* lblRemoteDir_;
  QLineEdit* edtRemoteDir_;
  QPushButton* btnCheckValidation_;
  QLineEdit* edtProxy_;
  QLineEdit* edtProxyUser_;
  QLineEdit* edtProxyPassword_;
  QLineEdit* edtProxyPort_;
  QPushButton* btnCheckProxy_;
  QComboBox* cbxProxyType_;
  QCheckBox* cbxAutoConnect_;
  QSpinBox* edtSimultaneous_;
  QListWidget* lvImages_;
  QPushButton* btnCancel_;
  QPushButton* btnBack_;
  QPushButton* btnForward_;
  QPushButton* btnFinish_;
};

}  // namespace vantrel
