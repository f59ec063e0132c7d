#pragma once

#include <QDialog>

#include "ftp/ftp_client.h"
#include "profiles/window_state_file.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace vantrel {

// The automatic upgrade window: asks the maker's upgrade server for a
// release newer than this one, offers it, downloads it with its signature
// and keeps it only when the signature verifies. The caller starts the
// release when UpgradeAccepted is set after the window has closed.
class TfrmUpgradeInfo : public QDialog {
  Q_OBJECT

 public:
  // The two upgrade servers of the maker; the first keeps its releases in
  // "/pub", any other site in "/pub/vantrel".
  static const QStringList& UpgradeSites();
  static QString UpgradeFolder(const QString& site);
  // The settings file "Harlune", beside the window-state file.
  static QString SettingsPath();

  explicit TfrmUpgradeInfo(QWidget* parent = nullptr, const QString& settingsPath = SettingsPath());
  ~TfrmUpgradeInfo() override;

  bool UpgradeAccepted = false;
  QString ReleaseName;
  QString ReleaseFile;
  qint64 ReleaseSize = 0;
  bool DownloadingRelease = false;

  // The verified release in the program's folder (set with UpgradeAccepted).
  QString ReleasePath() const;
  TFtpClient& FTP() { return *ftp_; }
  QString StatusText() const;
  bool running() const { return running_; }

  void Button1Click();
  void Button3Click();

 public slots:
  void reject() override;
  void done(int result) override;

 private:
  void buildControls();
  void updateEnabling();
  void restoreSettings();
  void saveSettings();
  void setStatusText(const QString& text);
  void check(const QString& site);
  void download();
  void noUpdate();
  void reportError(const QString& text);
  void finish();
  void ftpProgress(qint64 count);
  QString tempPath(const QString& name) const;

  TFtpClient* ftp_;
  WindowStateFile settings_;
  bool settingsSaved_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  bool closed_ = false;
  bool sawProgress_ = false;
  int progressShift_ = 0;  // the bar counts in units of 2^shift bytes above 2 GiB

  QLabel* lblExplain_;
  QGroupBox* gbxSettings_;
  QComboBox* cbxSite_;
  QLineEdit* edtProxy_;
  QLineEdit* edtProxyPort_;
  QComboBox* cbxProxyType_;
  QLineEdit* edtProxyUser_;
  QLineEdit* edtProxyPassword_;
  QGroupBox* gbxStatus_;
  QCheckBox* cbxChecking_;
  QCheckBox* cbxRequestingFile_;
  QCheckBox* cbxDownloading_;
  QPushButton* Button1_;
  QPushButton* Button2_;
  QPushButton* Button3_;
  QStatusBar* sbStatus_;
  QLabel* lblStatus_;
  QProgressBar* pbStatus_;
  QLabel* lblStatusText_;
};

}  // namespace vantrel
