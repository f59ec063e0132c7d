#pragma once

#include <QDialog>
#include <functional>

#include "profiles/profile_store.h"
#include "profiles/window_state_file.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vantrel {

class ProtocolFields;

// Manual connections take the numbers from 1000 up; the bar's table of
// profile names ends at 1010, so at most eleven can be open at once.
inline constexpr int kFirstManualSiteNumber = 1000;
inline constexpr int kLastSiteNumber = 1010;

// The dialog of a one-off connection to a server that has no profile. It
// starts with the values of the previous one: its fields and position live
// in "SavedWindows_TempConnections", both passwords protected.
class TfrmManualConnect : public QDialog {
  Q_OBJECT

 public:
  static constexpr char kStateSection[] = "SavedWindows_TempConnections";

  explicit TfrmManualConnect(WindowStateFile state = WindowStateFile(), QWidget* parent = nullptr);
  ~TfrmManualConnect() override;

  // The temporary profile the fields describe, named "Temporary " + host.
  SiteProfile Profile() const;

  // Clear for an anonymous login (the password is then an e-mail address),
  // masked for any other user.
  void ApplyPasswordDisplay();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void restoreState();
  void saveState();

  WindowStateFile state_;
  bool saved_ = false;
  ProtocolFields* protocol_ = nullptr;
  QLineEdit* edtHost_;
  QLineEdit* edtUser_;
  QLineEdit* edtPassword_;
  QLineEdit* edtPort_;
  QLineEdit* edtTimeOut_;
  QCheckBox* cbxPassive_;
  QComboBox* cbxSecurity_;
  QLineEdit* edtProxy_;
  QLineEdit* edtProxyUser_;
  QLineEdit* edtProxyPassword_;
  QLineEdit* edtProxyPort_;
  QComboBox* cbxProxyType_;
};

// The first number from 1000 up with no open site window, or 0 when all
// numbers up to 1010 are taken.
int ManualSiteNumber(const std::function<bool(int)>& isOpen);

// What the bar hands to the "Manual FTP connection" command.
struct ManualConnectionHooks {
  // Whether the site window of a profile number is open.
  std::function<bool(int)> isOpen;
  // Opens the site window of the temporary profile just written (the bar
  // posts its open-from-menu request with the number).
  std::function<void(int)> openSite;
  // Called with the dialog before it is shown (tests drive it from here).
  std::function<void(TfrmManualConnect&)> onDialogCreated;
};

// What the command does once the dialog is accepted, for a profile made
// elsewhere (an ftp:// address): the profile is written as a temporary one
// under the first free number from 1000 and the window is asked for. Shows
// nothing: returns the number, or 0 with `error` set (all numbers taken,
// the store refused the write).
int OpenTemporarySite(ProfileStore& store, const SiteProfile& profile, const ManualConnectionHooks& hooks,
                      QString* error);

// The "Manual FTP connection" command: the dialog, then the temporary
// profile under the first free number from 1000 and the request to open its
// window. Returns the number opened, or 0 when the dialog was cancelled, all
// numbers were taken or the store refused the write (each reported to the
// user). The caller takes its always-on-top windows out of that layer
// around the call.
int ManualFtpConnection(ProfileStore& store, const ManualConnectionHooks& hooks, QWidget* parent = nullptr,
                        WindowStateFile state = WindowStateFile());

}  // namespace vantrel
