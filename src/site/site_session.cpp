// The site window as controller of its FTP session: profile, connection,
// proxy log-in, the completion dispatcher, reconnection and keep-alive.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <stdexcept>

#include "app/splash_form.h"
#include "directory/listing_cache.h"
#include "platform/event_errors.h"
#include "profiles/certificate_trust.h"
#include "profiles/profile_store.h"
#include "profiles/window_state_file.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "ui/certificate_question.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// The error the dispatcher raises after a failed request: it ends the
// blocking engine call that is waiting, which then returns false.
class FtpRequestError : public std::runtime_error {
 public:
  explicit FtpRequestError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

constexpr int kFirstReconnectDelayMs = 100;
constexpr int kLongestReconnectDelayMs = 60000;

}  // namespace

bool TfrmBrowsSite::Blocking(bool (TFtpClient::*call)()) {
  ++waitDepth_;
  const bool ok = (FTP->*call)();
  // A stop asks for the request that was running; left set, it would abort
  // every listing after it until the next file began.
  AbortRequested = false;
  if (--waitDepth_ == 0 && freeWhenIdle_) {
    freeWhenIdle_ = false;
    deleteLater();
  }
  return ok;
}

void TfrmBrowsSite::AttachDispatcher() {
  FTP->OnRequestDone = [this](TCustomFtpClient* sender, TFtpRequest request, quint16 error) {
    FTPRequestDone(sender, request, error);
  };
}

TfrmBrowsSite::DetachedDispatcher::DetachedDispatcher(TfrmBrowsSite& window)
    : window_(&window), wasAttached_(bool(window.FTP->OnRequestDone)) {
  window.FTP->OnRequestDone = nullptr;
}

TfrmBrowsSite::DetachedDispatcher::~DetachedDispatcher() {
  if (window_ && wasAttached_) window_->AttachDispatcher();
}

QString TfrmBrowsSite::ListingFile() const {
  // One listing file per window: a nested wait of one window may let another
  // window's LIST run, and that must not overwrite the file being read.
  return TempDir + u'/' + QString::number(Tag) + QStringLiteral("/ftpdir.txt");
}

void TfrmBrowsSite::LoadProfile(int number) {
  const SiteProfile stored = host_.Store->read(number);
  Profile = stored;
  AsciiExtensions = host_.Store->readSettings().AsciiExtensions;
  if (Profile.AutoLocate && !stored.LastVisit.isEmpty()) Profile.RemoteDir = stored.LastVisit;
}

void TfrmBrowsSite::SaveLastVisit(int number) {
  try {
    Profile.Name = host_.Store->name(number);
    const QString folder = SelectedFolder();
    if (Profile.AutoLocate && !folder.isEmpty() && !Profile.Name.isEmpty())
      host_.Store->writeLastVisit(Profile.Name, folder);
  } catch (...) {
    // Losing the last visited folder costs a click next time, nothing more.
  }
}

bool TfrmBrowsSite::CheckNotBusy(bool report) {
  try {
    FTP->CheckReady();
    return true;
  } catch (const FtpException&) {
    if (report) {
      LogLine(QStringLiteral("!! FTP session is BUSY !!"));
      UiServices::instance().beep(100, 100);
    }
    return false;
  }
}

void TfrmBrowsSite::FTPDisplay(TCustomFtpClient*, QString& msg) { LogLine(MaskedDialogueLine(msg, MaskedPassword)); }

void TfrmBrowsSite::FTPSessionConnected(TCustomFtpClient*, quint16) { LogLine(QStringLiteral("Connected")); }

void TfrmBrowsSite::ConnectSession() {
  if (host_.DialUpCheck) host_.DialUpCheck();
  LogLine(QStringLiteral("Connecting to ") + Profile.Host + QStringLiteral(" ..."));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();
  MaskedPassword = QString(Profile.Password.size(), u'?');

  FTP->SetBinary(true);
  FTP->HostDirName = Profile.RemoteDir;
  FTP->HostName = Profile.Host;
  FTP->UserName = Profile.User;
  FTP->PassWord = Profile.Password;
  FTP->Port = QString::number(Profile.Port);
  FTP->Passive = Profile.Passive;
  FTP->Timeout = Profile.TimeOut;
  FTP->Security = TFtpSecurity(qMax(0, Profile.Security));
  FTP->AskFeatures = Profile.Security >= 0;
  AskAboutCertificates(*FTP, this,
                       CertificateTrust::PathBeside(host_.WindowStatePath.isEmpty() ? WindowStateFile().file().path()
                                                                                    : host_.WindowStatePath));

  const bool proxy = !Profile.Proxy.trimmed().isEmpty();
  if (proxy && Profile.ProxyType == 0) {
    FTP->HostName = Profile.Proxy;
    FTP->Port = QString::number(Profile.ProxyPort);
    FTP->UserName = Profile.User + u'@' + Profile.Host + u':' + QString::number(Profile.Port);
    FTP->PassWord = Profile.Password;
  } else if (proxy && Profile.ProxyType == 1) {
    FTP->HostName = Profile.Proxy;
    FTP->Port = QString::number(Profile.ProxyPort);
    FTP->UserName = Profile.ProxyUser;
    FTP->PassWord = Profile.ProxyPassword;
  }

  loginCompleted_ = false;
  const QPointer<TfrmBrowsSite> alive(this);
  const int reportedBefore = reportedFailures_;
  const bool connected = Blocking(&TFtpClient::Connect);
  if (!alive) return;
  lblLock->setVisible(FTP->Protected() && FTP->Connected());
  lblLock->setToolTip(QStringLiteral("Protected by TLS: ") + FTP->TlsDescription());
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // A log-in that ended without a completion (a step that could not start,
  // such as an empty password, or a time-out) would otherwise leave the
  // splash up and the user without a word.
  if (!connected && reportedFailures_ == reportedBefore && !Closing) {
    ListingState = 2;
    CloseSplashIfUp();
    LogLine(QStringLiteral("!! ") + FTP->ErrorMessage() + QStringLiteral(" !!"));
    if (isVisible()) UiServices::instance().error(this, QStringLiteral("FTP Error: ") + FTP->ErrorMessage());
    return;
  }

  if (proxy && Profile.ProxyType == 1 && loginCompleted_ && FTP->Connected()) {
    FTP->LocalFileName = QStringLiteral("USER ") + Profile.User + u'@' + Profile.Host;
    if (Blocking(&TFtpClient::Quote)) {
      FTP->LocalFileName = QStringLiteral("PASS ") + Profile.Password;
      Blocking(&TFtpClient::Quote);
    }
  }
}

void TfrmBrowsSite::CloseSplashIfUp() {
  TSplashForm::CloseShared();
}

void TfrmBrowsSite::HideChangeFolderAnimation() { anmChangeFolder->hide(); }

void TfrmBrowsSite::FTPRequestDone(TCustomFtpClient* sender, TFtpRequest request, quint16 error) {
  const QPointer<TfrmBrowsSite> alive(this);
  const bool stopTimer = request != TFtpRequest::QuitAsync;
  if (stopTimer) timKeepOpen->stop();
  // The keep-alive period counts from the last completed request, however
  // the dispatcher ends.
  struct Restart {
    QPointer<TfrmBrowsSite> window;
    bool on;
    ~Restart() {
      if (on && window && !window->Closing) window->timKeepOpen->start();
    }
  } restart{alive, stopTimer};

  LogLine(CompletionLine(request, error));

  if (error != 0) {
    ++reportedFailures_;
    ListingState = 2;
    // A failed entry ends its batch: nothing more of it is started.
    if (request == TFtpRequest::GetAsync || request == TFtpRequest::PutAsync) {
      DragBlocked = false;
      EndBatch();
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    HideChangeFolderAnimation();
    CloseSplashIfUp();
    // A stop the user asked for is no error: the log and the status bar
    // say what it left behind.
    if (!isVisible() || FTP->AbortedByHost()) return;
    const QString text = QStringLiteral("FTP Error: ") + FTP->ErrorMessage();
    errorDialogOpen_ = true;
    UiServices::instance().error(this, text);
    if (alive) errorDialogOpen_ = false;
    throw FtpRequestError(text);
  }
  DispatchSuccess(sender, request);
}

void TfrmBrowsSite::ListCurrentFolder(bool changeCursor) {
  if (changeCursor)
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  FTP->HostFileName.clear();
  FTP->LocalFileName = ListingFile();
  QDir().mkpath(QFileInfo(FTP->LocalFileName).path());
  if (FTP->Binary()) {
    FTP->SetBinary(false);
    Blocking(&TFtpClient::TypeSet);
  }
  TransferSize = -1;
  Blocking(&TFtpClient::Dir);
}

void TfrmBrowsSite::DispatchSuccess(TCustomFtpClient* sender, TFtpRequest request) {
  switch (request) {
    case TFtpRequest::QuitAsync: return;
    case TFtpRequest::ConnectAsync: {
      loginCompleted_ = true;
      while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
      FTP->Passive = Profile.Passive;
      auto* root = new QTreeWidgetItem(QStringList{QStringLiteral("/")});
      root->setIcon(0, rootIcon_);
      FolderPaths << QStringLiteral("/");
      root->setData(0, Qt::UserRole, int(FolderPaths.size() - 1));
      root->setFlags(root->flags() & ~Qt::ItemIsEditable);
      treeEventsOff_ = true;
      tvFolders->addTopLevelItem(root);
      treeEventsOff_ = false;
      QTreeWidgetItem* start = root;
      if (!Profile.RemoteDir.isEmpty())
        if (QTreeWidgetItem* node = EnsureFolderPath(Profile.RemoteDir)) start = node;
      // The first node may already be current without being selected; it is
      // opened all the same, and shown selected.
      const bool alreadyCurrent = tvFolders->currentItem() == start;
      tvFolders->setCurrentItem(start);
      start->setSelected(true);
      if (alreadyCurrent) tvFoldersChange(start);
      RegisterDropTargets();
      return;
    }
    case TFtpRequest::CwdAsync:
    case TFtpRequest::CDupAsync:
    case TFtpRequest::RmdAsync:
    case TFtpRequest::MkdAsync: Blocking(&TFtpClient::Pwd); return;
    case TFtpRequest::PwdAsync: ListCurrentFolder(true); return;
    case TFtpRequest::DirAsync: {
      if (sender) {
        const QString cached = CachedListingName(FTP->HostDirName);
        QFile::remove(cached);
        QFile::copy(ListingFile(), cached);  // no cached copy is no error
      }
      struct HideAnimation {
        TfrmBrowsSite* w;
        ~HideAnimation() { w->HideChangeFolderAnimation(); }
      } hide{this};
      LoadListingIntoViews();
      ListingState = 1;
      CloseSplashIfUp();
      while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
      return;
    }
    case TFtpRequest::PutAsync:
      if (BatchRemaining != 0 && !StopRequested) {
        UploadNext();
        return;
      }
      EndBatch();
      DragBlocked = false;
      if (FTP->HostDirName != SelectedFolder()) {
        FTP->HostDirName = SelectedFolder();
        DetachedDispatcher detached(*this);
        LogLine(QStringLiteral("CWD ") + FTP->HostDirName);
        Blocking(&TFtpClient::Cwd);
      }
      ListCurrentFolder(false);
      return;
    case TFtpRequest::GetAsync:
      if (ViewAfterDownload) {
        ViewAfterDownload = false;
        EndBatch();
        OpenForViewing(FTP->LocalFileName);
        return;
      }
      if (BatchRemaining != 0 && !StopRequested) {
        DownloadNext();
      } else {
        Downloading = false;
        EndBatch();
      }
      return;
    case TFtpRequest::DeleAsync:
      if (BatchRemaining != 0)
        DeleteNext();
      else
        ListCurrentFolder(false);
      return;
    case TFtpRequest::RenFromAsync:
      FTP->LocalFileName = RenameTo;
      FTP->RenToAsync();
      return;
    case TFtpRequest::RenToAsync: btnRefresh->click(); return;
    default: return;
  }
}

void TfrmBrowsSite::ClearViews() {
  treeEventsOff_ = listEventsOff_ = true;
  tvFolders->setUpdatesEnabled(false);
  lvFiles->setUpdatesEnabled(false);
  lvFilesModel->clear();
  tvFolders->clear();
  tvFolders->setUpdatesEnabled(true);
  lvFiles->setUpdatesEnabled(true);
  treeEventsOff_ = listEventsOff_ = false;
}

void TfrmBrowsSite::FTPSessionClosed(TCustomFtpClient*, quint16) {
  lblLock->hide();
  LogLine(QStringLiteral("Disconnected"));
  if (!Profile.AutoReconnect || Closing) return;
  LogLine(QStringLiteral("Automatically connecting again..."));
  SaveLastVisit(Tag);
  LoadProfile(Tag);
  try {
    ClearViews();
  } catch (...) {
    treeEventsOff_ = listEventsOff_ = false;
  }
  RevokeDropTargets();
  // A session that closes again before its log-in completed waits longer each
  // time, so that a server refusing every connection (421) is not hammered.
  if (loginCompleted_ || reconnectDelayMs_ == 0)
    reconnectDelayMs_ = kFirstReconnectDelayMs;
  else
    reconnectDelayMs_ = qMin(reconnectDelayMs_ * 2, kLongestReconnectDelayMs);
  loginCompleted_ = false;
  ScheduleReconnect();
}

void TfrmBrowsSite::ScheduleReconnect() {
  reconnectPending_ = true;
  QTimer::singleShot(reconnectDelayMs_, this, [this] { TryReconnect(); });
}

void TfrmBrowsSite::TryReconnect() {
  if (!reconnectPending_ || Closing) return;
  // The error dialog of the failed attempt is read first; another attempt
  // behind it would stack dialog upon dialog.
  if (errorDialogOpen_) {
    QTimer::singleShot(kFirstReconnectDelayMs, this, [this] { TryReconnect(); });
    return;
  }
  reconnectPending_ = false;
  QCoreApplication::processEvents();
  PostWindowMessage(this, MsgReconnect);
}

void TfrmBrowsSite::KeepAlive() {
  if (!FTP->Connected() || !CheckNotBusy(false)) return;
  DetachedDispatcher detached(*this);
  Blocking(&TFtpClient::Pwd);
}

}  // namespace vantrel
