#pragma once

class QStatusBar;
class QWidget;

namespace vantrel {

class ProfileStore;
class TFtpClient;
struct SiteProfile;

// What a site window does for a site over SSH, beside the FTP settings:
// the profile's key file and kept passphrase, and the questions the SSH
// log-in asks (host key, passphrase, keyboard-interactive prompts). A
// passphrase the user asks to keep goes to the profile, protected. Does
// nothing for an FTP engine.
void PrepareSshSession(TFtpClient& engine, const SiteProfile& profile, QWidget* window, ProfileStore* store);

// "SFTP" in the status bar of a window whose engine speaks it.
void ShowProtocol(QStatusBar* status, const TFtpClient& engine);

}  // namespace vantrel
