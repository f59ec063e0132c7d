/*
 * Runs the upgrade dialog: it connects to an FTP server, reads the upgrade index, asks the user,
 * downloads the release with its signature and moves it to the program's folder once verified.
 * Button1Click() drives a run and calls check(), which calls download(); failures travel back to
 * it as exceptions. Cancel can arrive while the engine waits, so stopRequested_ is tested between
 * steps, and closed_ tells Button1Click() whether finish() has already closed the window. The
 * dialog result is Rejected even after success: UpgradeAccepted and ReleasePath() carry the
 * outcome, and the release is not started here.
 */
#include "upgrade/upgrade_window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "platform/program_folder.h"
#include "platform/text.h"
#include "ui/ui_services.h"
#include "upgrade/release_signature.h"
#include "upgrade/upgrade_hooks.h"
#include "upgrade/upgrade_index.h"
#include "sftp/engine_factory.h"

namespace vantrel {

namespace {

const QString kSection = QStringLiteral("AutoUpgradeSettings");
const QString kIndexName = QStringLiteral("vtrlupgrds");
const QString kNoUpdate = QStringLiteral("There is currently no update available !");
// Both an item of cbxProxyType_ and the text updateEnabling() compares with. It is also what the
// settings store, so after a change here restoreSettings() would no longer recognise a saved
// choice.
const QString kAuthentication = QStringLiteral("Proxy Authentication");
// The anonymous login's password: an address of the maker, as servers ask.
const QString kAnonymousPassword = QStringLiteral("upgrade@corvane.com");

// Ends a run from inside check() or download(); Button1Click() catches it and shows the text
// through reportError(). The text is held as UTF-8 and must be read back with fromUtf8().
class RunError : public std::runtime_error {
 public:
  explicit RunError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Restores the cursor however the step ends.
class BusyCursor {
 public:
  explicit BusyCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack; a copy would pop it twice for one push.
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Bold marks the phase under way; when it is over, its box is ticked and the bold taken off.
void setBold(QCheckBox* box, bool bold) {
  QFont f = box->font();
  f.setBold(bold);
  box->setFont(f);
}

QString trimmed(const QString& text) { return TrimmedView(text).toString(); }

}  // namespace

// The first entry has a double role: it is preselected in cbxSite_, and UpgradeFolder() gives it a
// folder of its own. Reordering the list changes both.
const QStringList& TfrmUpgradeInfo::UpgradeSites() {
  static const QStringList sites{QStringLiteral("corvane.com"), QStringLiteral("corvane.net")};
  return sites;
}

// Case and outer blanks do not matter, as the site can be typed by hand. A site that is not the
// first of the list, even one the list does not hold, gets the longer folder.
QString TfrmUpgradeInfo::UpgradeFolder(const QString& site) {
  return trimmed(site).compare(UpgradeSites().first(), Qt::CaseInsensitive) == 0 ? QStringLiteral("/pub")
                                                                                 : QStringLiteral("/pub/vantrel");
}

QString TfrmUpgradeInfo::SettingsPath() { return userConfigFolder() + QStringLiteral("/Harlune"); }

TfrmUpgradeInfo::TfrmUpgradeInfo(QWidget* parent, const QString& settingsPath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ftp_(CreateEngine(SiteProtocol::Ftp, this)),
      settings_(settingsPath) {
  setObjectName(QStringLiteral("frmUpgradeInfo"));
  setWindowTitle(QStringLiteral("Automatic upgrade settings"));
  setFixedSize(405, 340);
  buildControls();
  // Needs the finished controls: their initial texts serve as the defaults for missing settings.
  restoreSettings();
  // Called outright because a restored text equal to the current one emits no change signal: a
  // proxy that stays blank would leave its port field enabled.
  updateEnabling();
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  ftp_->setObjectName(QStringLiteral("FTP"));
  // Passive: an anonymous download from a public server must also work from
  // behind a firewall or NAT, where the server cannot connect back.
  ftp_->Passive = true;
  ftp_->OnDisplay = [this](TCustomFtpClient*, QString& line) { setStatusText(line); };
  ftp_->OnProgress = [this](TCustomFtpClient*, qint64 count, bool&) { ftpProgress(count); };
}

TfrmUpgradeInfo::~TfrmUpgradeInfo() {
  // Both callbacks hold this window, so they are cleared before Quit(), which could still report
  // through them while the window is being destroyed.
  ftp_->OnDisplay = nullptr;
  ftp_->OnProgress = nullptr;
  if (ftp_->Connected()) ftp_->Quit();
}

void TfrmUpgradeInfo::buildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 6, 8, 0);
  root->setSpacing(4);

  lblExplain_ = new QLabel(this);
  lblExplain_->setObjectName(QStringLiteral("lblExplain"));
  lblExplain_->setWordWrap(true);
  lblExplain_->setText(
      QStringLiteral("Please provide the below information for successful upgrade.\r\nThe upgrade procdure offers "
                     "two locations to download upgrades from. Both of those servers are located in the USA but have "
                     "different backbones.\r\nAfter download the program will close and reopen after successfully "
                     "finishing the upgrade !")
          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  root->addWidget(lblExplain_);

  // The progress group takes the settings' place while a run goes on.
  auto* stack = new QGridLayout;
  gbxSettings_ = new QGroupBox(QStringLiteral("[ FTP Settings for upgrade ]"), this);
  gbxSettings_->setObjectName(QStringLiteral("gbxSettings"));
  auto* grid = new QGridLayout(gbxSettings_);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(2);
  auto label = [this, grid](const QString& text, QWidget* buddy, int row, int column) {
    auto* l = new QLabel(text, gbxSettings_);
    l->setBuddy(buddy);
    grid->addWidget(l, row, column);
  };
  cbxSite_ = new QComboBox(gbxSettings_);
  cbxSite_->setObjectName(QStringLiteral("cbxSite"));
  cbxSite_->setEditable(true);
  cbxSite_->setAccessibleName(QStringLiteral("Upgrade site"));
  cbxSite_->lineEdit()->setAccessibleName(QStringLiteral("Upgrade site"));
  // A typed site is used as it stands and does not join the list when Enter is pressed.
  cbxSite_->setInsertPolicy(QComboBox::NoInsert);
  cbxSite_->addItems(UpgradeSites());
  cbxSite_->setCurrentIndex(0);
  edtProxy_ = new QLineEdit(gbxSettings_);
  edtProxy_->setObjectName(QStringLiteral("edtProxy"));
  edtProxyPort_ = new QLineEdit(QStringLiteral("21"), gbxSettings_);
  edtProxyPort_->setObjectName(QStringLiteral("edtProxyPort"));
  edtProxyPort_->setMaximumWidth(60);
  cbxProxyType_ = new QComboBox(gbxSettings_);
  cbxProxyType_->setObjectName(QStringLiteral("cbxProxyType"));
  cbxProxyType_->addItems({QStringLiteral("Proxy OPEN"), kAuthentication});
  edtProxyUser_ = new QLineEdit(gbxSettings_);
  edtProxyUser_->setObjectName(QStringLiteral("edtProxyUser"));
  edtProxyPassword_ = new QLineEdit(gbxSettings_);
  edtProxyPassword_->setObjectName(QStringLiteral("edtProxyPassword"));
  edtProxyPassword_->setEchoMode(QLineEdit::Password);

  label(QStringLiteral("Site:"), cbxSite_, 0, 0);
  grid->addWidget(cbxSite_, 0, 1, 1, 2);
  label(QStringLiteral("Proxy (or leave blank for none):"), edtProxy_, 1, 0);
  grid->addWidget(edtProxy_, 1, 1, 1, 2);
  label(QStringLiteral("Proxy port:"), edtProxyPort_, 2, 0);
  grid->addWidget(edtProxyPort_, 2, 1);
  label(QStringLiteral("Type:"), cbxProxyType_, 3, 0);
  grid->addWidget(cbxProxyType_, 3, 1, 1, 2);
  label(QStringLiteral("Proxy User"), edtProxyUser_, 4, 0);
  grid->addWidget(edtProxyUser_, 4, 1, 1, 2);
  label(QStringLiteral("Proxy Password:"), edtProxyPassword_, 5, 0);
  grid->addWidget(edtProxyPassword_, 5, 1, 1, 2);
  grid->setColumnStretch(2, 1);
  stack->addWidget(gbxSettings_, 0, 0);

  gbxStatus_ = new QGroupBox(QStringLiteral("[ Update progress ]"), this);
  gbxStatus_->setObjectName(QStringLiteral("gbxStatus"));
  auto* phases = new QVBoxLayout(gbxStatus_);
  auto phase = [this, phases](const char* name, const QString& text) {
    auto* box = new QCheckBox(text, gbxStatus_);
    box->setObjectName(QLatin1String(name));
    // Marks of the run, not choices of the user.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without focus, the keyboard cannot tick the boxes either.
    box->setFocusPolicy(Qt::NoFocus);
    phases->addWidget(box);
    return box;
  };
  cbxChecking_ = phase("cbxChecking", QStringLiteral("Checking for available upgrade..."));
  setBold(cbxChecking_, true);
  cbxRequestingFile_ = phase("cbxRequestingFile", QStringLiteral("Upgrade available - Requesting file for transfer..."));
  cbxDownloading_ = phase("cbxDownloading", QStringLiteral("Downloading file..."));
  cbxRequestingFile_->hide();
  cbxDownloading_->hide();
  phases->addStretch();
  gbxStatus_->hide();
  stack->addWidget(gbxStatus_, 0, 0);
  root->addLayout(stack, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  Button1_ = new QPushButton(QStringLiteral("Upgrade!"), this);
  Button1_->setObjectName(QStringLiteral("Button1"));
  Button1_->setDefault(true);
  Button2_ = new QPushButton(QStringLiteral("Cancel"), this);
  Button2_->setObjectName(QStringLiteral("Button2"));
  // A focused push button in a QDialog otherwise becomes the default one, and Enter would press
  // Cancel.
  Button2_->setAutoDefault(false);
  Button3_ = new QPushButton(QStringLiteral("Cancel"), this);
  Button3_->setObjectName(QStringLiteral("Button3"));
  Button3_->setAutoDefault(false);
  Button3_->hide();
  for (QPushButton* b : {Button1_, Button2_, Button3_}) buttons->addWidget(b);
  root->addLayout(buttons);

  sbStatus_ = new QStatusBar(this);
  sbStatus_->setObjectName(QStringLiteral("sbStatus"));
  sbStatus_->setSizeGripEnabled(false);
  lblStatus_ = new QLabel(QStringLiteral("Status:"), sbStatus_);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  pbStatus_ = new QProgressBar(sbStatus_);
  pbStatus_->setObjectName(QStringLiteral("pbStatus"));
  pbStatus_->setTextVisible(true);
  pbStatus_->setFormat(QStringLiteral("%p%"));
  pbStatus_->setFixedWidth(120);
  lblStatusText_ = new QLabel(sbStatus_);
  lblStatusText_->setObjectName(QStringLiteral("sbStatusText"));
  // Long server lines are cut, not allowed to widen the fixed window.
  lblStatusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  sbStatus_->addWidget(lblStatus_);
  sbStatus_->addWidget(pbStatus_);
  sbStatus_->addWidget(lblStatusText_, 1);
  lblStatus_->hide();
  pbStatus_->hide();
  root->addWidget(sbStatus_);

  connect(edtProxy_, &QLineEdit::textChanged, this, &TfrmUpgradeInfo::updateEnabling);
  connect(cbxProxyType_, &QComboBox::currentTextChanged, this, &TfrmUpgradeInfo::updateEnabling);
  connect(Button1_, &QPushButton::clicked, this, &TfrmUpgradeInfo::Button1Click);
  // While a run goes on, Cancel stops it: the window must not vanish with a
  // download still running behind it.
  connect(Button2_, &QPushButton::clicked, this, &TfrmUpgradeInfo::reject);
  connect(Button3_, &QPushButton::clicked, this, &TfrmUpgradeInfo::Button3Click);
}

void TfrmUpgradeInfo::updateEnabling() {
  // Blanks alone count as no proxy, the same test Button1Click() applies before it connects.
  const bool proxy = !TrimmedView(edtProxy_->text()).isEmpty();
  edtProxyPort_->setEnabled(proxy);
  cbxProxyType_->setEnabled(proxy);
  const bool authentication = trimmed(cbxProxyType_->currentText()) == kAuthentication;
  edtProxyUser_->setEnabled(authentication);
  edtProxyPassword_->setEnabled(authentication);
}

// Each control's present text is passed as the default, so a setting that is missing leaves the
// value from buildControls(): the port stays 21, the site stays the first of the list.
void TfrmUpgradeInfo::restoreSettings() {
  auto text = [this](const char* component, const QString& def) {
    return settings_.readProperty(kSection, QLatin1String(component), QStringLiteral("Text"), def);
  };
  cbxSite_->setEditText(text("cbxSite", cbxSite_->currentText()));
  edtProxy_->setText(text("edtProxy", edtProxy_->text()));
  edtProxyPort_->setText(text("edtProxyPort", edtProxyPort_->text()));
  edtProxyUser_->setText(text("edtProxyUser", edtProxyUser_->text()));
  const int type = cbxProxyType_->findText(text("cbxProxyType", cbxProxyType_->currentText()));
  // findText() gives -1 for a stored type that is not in the list; the current choice then stays.
  if (type >= 0) cbxProxyType_->setCurrentIndex(type);
  edtProxyPassword_->setText(
      settings_.readSecretProperty(kSection, QStringLiteral("edtProxyPassword"), QStringLiteral("Text")));
}

void TfrmUpgradeInfo::saveSettings() {
  if (settingsSaved_) return;
  // Set before writing, so that a later done() neither writes again nor repeats the message when
  // writing has failed.
  settingsSaved_ = true;
  try {
    auto write = [this](const char* component, const QString& value) {
      settings_.writeProperty(kSection, QLatin1String(component), QStringLiteral("Text"), value);
    };
    write("edtProxy", edtProxy_->text());
    write("edtProxyPort", edtProxyPort_->text());
    write("edtProxyUser", edtProxyUser_->text());
    write("cbxProxyType", cbxProxyType_->currentText());
    write("cbxSite", cbxSite_->currentText());
    settings_.writeSecretProperty(kSection, QStringLiteral("edtProxyPassword"), QStringLiteral("Text"),
                                  edtProxyPassword_->text());
  } catch (const std::exception& e) {
    // Reported, not thrown: the window closes all the same.
    UiServices::instance().error(this, QString::fromUtf8(e.what()));
  }
}

QString TfrmUpgradeInfo::StatusText() const { return lblStatusText_->text(); }

void TfrmUpgradeInfo::setStatusText(const QString& text) { lblStatusText_->setText(text); }

// Meaningful once check() has taken ReleaseFile from the index and IsPlainFileName() has accepted
// it; a file stands there only after download() has renamed it into place.
QString TfrmUpgradeInfo::ReleasePath() const { return programPath(ReleaseFile); }

QString TfrmUpgradeInfo::tempPath(const QString& name) const {
  return settleProgramFolders().Temp + QLatin1Char('/') + name;
}

// Qt also comes here for Escape and for the title bar's close button, so these stop a run just as
// Cancel does. Button3Click() closes through done(), not through reject(), and so does not come
// back here.
void TfrmUpgradeInfo::reject() {
  if (running_) {
    Button3Click();
    return;
  }
  QDialog::reject();
}

// QDialog's accept() and reject() both end in done(), so the settings are saved whichever way the
// window closes.
void TfrmUpgradeInfo::done(int result) {
  saveSettings();
  QDialog::done(result);
}

// The flag is set before AbortWait(), so that check() or download() finds it when the interrupted
// engine call returns. finish() then closes the window while Button1Click() may still be on the
// call stack: the object must outlive that call.
void TfrmUpgradeInfo::Button3Click() {
  UpgradeAccepted = false;
  stopRequested_ = true;
  ftp_->AbortWait();
  finish();
}

void TfrmUpgradeInfo::finish() {
  lblStatus_->hide();
  pbStatus_->hide();
  Button3_->hide();
  Button2_->show();
  // Tells Button1Click() that the window has been closed, so that it does not call finish() a
  // second time.
  closed_ = true;
  done(QDialog::Rejected);
}

// For a server that was reached but has nothing to offer: no such folder, no index, or no line for
// this version. An unreachable server is an error instead and goes through reportError().
void TfrmUpgradeInfo::noUpdate() {
  UiServices::instance().inform(this, kNoUpdate);
  finish();
}

// A text with "aborted" in it, in any case, closes the window without a message: "Transfer
// Aborted" shows nothing, "Connection refused" is shown.
void TfrmUpgradeInfo::reportError(const QString& text) {
  if (!text.toLower().contains(QStringLiteral("aborted")))
    UiServices::instance().error(this, QStringLiteral("Error occurred: \r\r   ") + text);
  finish();
}

void TfrmUpgradeInfo::Button1Click() {
  const QString site = trimmed(cbxSite_->currentText());
  // The engine and the flags serve one run at a time, so a second start during a run is ignored.
  if (site.isEmpty() || running_) return;
  running_ = true;
  // Left over from an earlier run, stopRequested_ would end this one at its first test, closed_
  // would keep the window open at its end, and sawProgress_ would hide the download phase.
  stopRequested_ = closed_ = sawProgress_ = false;
  UpgradeAccepted = false;
  Button1_->setEnabled(false);

  TFtpClient& ftp = *ftp_;
  ftp.HostName = QStringLiteral("ftp.") + site;
  ftp.UserName = QStringLiteral("anonymous");
  ftp.PassWord = kAnonymousPassword;
  ftp.Port = QStringLiteral("21");
  if (const QString proxy = trimmed(edtProxy_->text()); !proxy.isEmpty()) {
    ftp.UserName = ftp.UserName + u'@' + ftp.HostName + u':' + ftp.Port;
    ftp.HostName = proxy;
    ftp.Port = trimmed(edtProxyPort_->text());
  }
  // Comes last so that the hook sees the final host and port, the proxy's if there is one. The
  // hook is empty by default, and calling an empty std::function throws.
  if (upgradeHooks().route) upgradeHooks().route(ftp.HostName, ftp.Port);

  gbxSettings_->hide();
  gbxStatus_->show();
  try {
    check(site);
  } catch (const std::exception& e) {
    // After a stop, Button3Click() has already closed the window, and an error caused by the stop
    // is no news to the user.
    if (!stopRequested_) reportError(QString::fromUtf8(e.what()));
  }
  // An exception during the transfer skips the reset in download(); later progress reports would
  // still move the bar.
  DownloadingRelease = false;
  ftp.Quit();
  // Still open here when the user declined the upgrade or when download() succeeded; neither
  // closes the window itself.
  if (!closed_) finish();
  // Cleared only after Quit(), so that until then closing the window still counts as stopping the
  // run.
  running_ = false;
  Button1_->setEnabled(true);
}

// A plain return means that the run was stopped, declined, finished or already reported to the
// user; RunError carries the other failures to Button1Click().
void TfrmUpgradeInfo::check(const QString& site) {
  TFtpClient& ftp = *ftp_;
  if (!ftp.Connect()) {
    if (stopRequested_) return;
    // Not "no update": nothing is known about updates when the server
    // could not be reached.
    const QString proxy = trimmed(edtProxy_->text());
    const QString where = proxy.isEmpty() ? QStringLiteral("the upgrade server ftp.") + site
                                          : QStringLiteral("the proxy %1:%2").arg(proxy, trimmed(edtProxyPort_->text()));
    throw RunError(QStringLiteral("Unable to reach %1\r   %2").arg(where, ftp.ErrorMessage()));
  }
  if (stopRequested_) return;
  ftp.HostDirName = UpgradeFolder(site);
  // An index read from another folder would describe other releases.
  if (!ftp.Cwd()) {
    if (!stopRequested_) noUpdate();
    return;
  }
  if (stopRequested_) return;
  // The index is text and is fetched in ASCII mode; the switch to binary comes before the
  // release's size is asked.
  ftp.SetBinary(false);
  ftp.TypeSet();
  if (stopRequested_) return;

  const QString indexPath = tempPath(kIndexName);
  bool got = false;
  {
    // Ends with this block, so that the messages further down appear under the normal cursor.
    BusyCursor wait(Qt::WaitCursor);
    // An index left in Temp by an earlier run must not be taken for this one's.
    QFile::remove(indexPath);
    ftp.HostFileName = kIndexName;
    ftp.LocalFileName = indexPath;
    got = ftp.Get();
  }
  if (stopRequested_) return;
  if (!got) {
    QFile::remove(indexPath);
    noUpdate();
    return;
  }
  QFile index(indexPath);
  if (!index.open(QIODevice::ReadOnly))
    throw RunError(QStringLiteral("Unable to read %1: %2").arg(indexPath, index.errorString()));
  const QString text = DecodeText(index.readAll());
  index.close();
  index.remove();
  // With no version given, the search is for kUpgradeVersionKey.
  const auto line = FindUpgradeLine(text);
  if (!line) {
    noUpdate();
    return;
  }
  // This name is only shown to the user. ReleaseFile does the work: it is the name on the server,
  // the name in Temp and in the program's folder, and part of the signed message.
  ReleaseName = line->ReleaseName;
  ReleaseFile = line->ReleaseFile;
  // The name becomes a path in the program's folder.
  if (!IsPlainFileName(ReleaseFile))
    throw RunError(QStringLiteral("The upgrade index names no usable file: \"%1\"").arg(ReleaseFile));

  // SIZE in ASCII mode is refused by many servers (pyftpdlib, ProFTPD) or
  // counts converted line ends; the release goes in binary anyway.
  ftp.SetBinary(true);
  ftp.TypeSet();
  if (stopRequested_) return;
  ftp.HostFileName = ReleaseFile;
  // A server that does not tell the size does not stop the upgrade: the question then says 0
  // bytes, and the bar gets the range 0 to 0, which QProgressBar draws as busy.
  ReleaseSize = ftp.Size() ? ftp.SizeResult() : 0;
  if (stopRequested_) return;

  const QString question = QStringLiteral("The below upgrade is available for Download:\r\rRelease: ") + ReleaseName +
                           QStringLiteral("\r") + QStringLiteral("File: ") + ReleaseFile + QStringLiteral("\r") +
                           QStringLiteral("Download size: ") + QString::number(ReleaseSize) +
                           QStringLiteral(" bytes ") + QStringLiteral("\r\r") +
                           QStringLiteral("Would you like to upgrade now ?");
  if (!UiServices::instance().confirm(this, question) || stopRequested_) return;
  download();
}

// Called by check() after the user has agreed, with ReleaseFile and ReleaseSize set.
// UpgradeAccepted becomes true only if every step succeeds.
void TfrmUpgradeInfo::download() {
  TFtpClient& ftp = *ftp_;
  cbxChecking_->setChecked(true);
  setBold(cbxChecking_, false);
  cbxRequestingFile_->setChecked(false);
  setBold(cbxRequestingFile_, true);
  cbxRequestingFile_->show();
  // QProgressBar counts in int, so larger sizes are halved until they fit: 3,000,000,000 bytes
  // exceed 2,147,483,647, one shift gives a range of 1,500,000,000. ftpProgress() must shift its
  // counts by the same amount.
  progressShift_ = 0;
  while ((ReleaseSize >> progressShift_) > std::numeric_limits<int>::max()) ++progressShift_;
  pbStatus_->setRange(0, int(ReleaseSize >> progressShift_));
  pbStatus_->setValue(0);
  setStatusText(QString());

  // The release and its signature land in Temp and reach the program's
  // folder only once verified: a stopped, failed or forged download never
  // lies where a program is expected.
  const QString partPath = tempPath(ReleaseFile + QStringLiteral(".part"));
  const QString sigPath = tempPath(ReleaseFile + QStringLiteral(".sig"));
  auto discard = [&] {
    QFile::remove(partPath);
    QFile::remove(sigPath);
  };
  // Leftovers of an earlier run go first: an old signature must not stand in for one the server
  // fails to send.
  discard();

  bool got = false;
  {
    // Busy, not waiting: Cancel stays usable.
    BusyCursor busy(Qt::BusyCursor);
    ftp.SetBinary(true);
    ftp.TypeSet();
    // Opens ftpProgress() for this transfer alone; it is cleared before the signature is fetched,
    // whose few bytes would otherwise set the bar back.
    DownloadingRelease = true;
    // finish() swaps the two buttons back.
    Button2_->hide();
    Button3_->show();
    lblStatus_->show();
    pbStatus_->show();
    ftp.HostFileName = ReleaseFile;
    ftp.LocalFileName = partPath;
    got = !stopRequested_ && ftp.Get();
    // Progress comes before each block is read: show the last one arrived.
    if (got && !stopRequested_) ftpProgress(ftp.ByteCount());
    DownloadingRelease = false;
    if (got && !stopRequested_) {
      ftp.HostFileName = ReleaseFile + QStringLiteral(".sig");
      ftp.LocalFileName = sigPath;
      // Not an error yet: without the file the signature stays empty, and Verify() refuses the
      // release.
      if (!ftp.Get()) QFile::remove(sigPath);
    }
  }
  // The engine may call a stopped transfer a success; the user's Stop wins.
  if (stopRequested_) {
    discard();
    return;
  }
  if (!got) {
    discard();
    throw RunError(QStringLiteral("The upgrade could not be downloaded: %1").arg(ftp.ErrorMessage()));
  }

  QByteArray signature;
  // One byte more than a signature has: a longer file yields 65 bytes and fails Verify()'s length
  // test, while reading just 64 would hide the surplus.
  if (QFile sig(sigPath); sig.open(QIODevice::ReadOnly)) signature = sig.read(release_signature::kSignatureBytes + 1);
  // ReleaseFile is part of what was signed, so a genuine release offered under another name is
  // refused too.
  if (!release_signature::Verify(partPath, ReleaseFile, signature, upgradeHooks().releaseKey)) {
    discard();
    UiServices::instance().error(
        this, QStringLiteral("The downloaded upgrade cannot be trusted: it is not signed by Corvane Ltd, or it was "
                             "changed on its way.\r\rIt has been removed and will not be started."));
    // Closes here instead of throwing, as the message has already been shown and reportError()
    // would add a second one.
    finish();
    return;
  }
  QFile::remove(sigPath);
  // rename(2) replaces an older copy of the same name in one step.
  if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(ReleasePath()).constData()) != 0) {
    // Read before discard(), whose file removals can change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    discard();
    // Also the outcome when Temp and the program's folder lie on different file systems, which
    // rename(2) cannot cross.
    throw RunError(QStringLiteral("Unable to put the upgrade into %1: %2").arg(ReleasePath(), reason));
  }
  // Set last, when the verified release stands at ReleasePath().
  UpgradeAccepted = true;
}

// Called by the engine during transfers and once by download() with the final count. The first
// count of a run moves the marks from requesting to downloading.
void TfrmUpgradeInfo::ftpProgress(qint64 count) {
  if (!DownloadingRelease) return;
  if (!sawProgress_) {
    sawProgress_ = true;
    cbxRequestingFile_->setChecked(true);
    setBold(cbxRequestingFile_, false);
    cbxDownloading_->setChecked(false);
    setBold(cbxDownloading_, true);
    cbxDownloading_->show();
  }
  setStatusText(QString::number(count) + QStringLiteral(" of ") + QString::number(ReleaseSize));
  const qint64 scaled = count >> progressShift_;
  // Clamped before the cast to int: with a size of 1000, a count of 1200 shows as 1000, and with
  // an unknown size the value stays 0.
  pbStatus_->setValue(int(qMin<qint64>(scaled, pbStatus_->maximum() > 0 ? pbStatus_->maximum() : 0)));
}

}  // namespace vantrel
