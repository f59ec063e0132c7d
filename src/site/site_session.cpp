// The site window as controller of its FTP session: profile, connection,
// proxy log-in, the completion dispatcher, reconnection and keep-alive.
#include <QApplication>
#include <QComboBox>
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
#include "platform/private_files.h"
#include "profiles/certificate_trust.h"
#include "profiles/profile_store.h"
#include "profiles/window_state_file.h"
#include "sftp/engine_factory.h"
#include "site/session_keeper.h"
#include "site/sftp_site.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "ui/pictures.h"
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

// A file transfer takes a stop at its next block; one whose data does not
// come (a silent server) is ended after this long.
constexpr int kStopGraceMs = 2000;

}  // namespace

bool TfrmBrowsSite::Blocking(bool (TFtpClient::*call)()) {
  ++waitDepth_;
  const bool ok = (FTP->*call)();
  // A stop asks for the request that was running; left set, it would abort
  // every listing after it until the next file began.
  AbortRequested = false;
  if (--waitDepth_ == 0) {
    // The stop was for the command that has now ended. One that ended the
    // session too is remembered until the next command, so that no
    // automatic attempt follows it.
    if (FTP->Connected()) keeper_->ClearStop();
    if (freeWhenIdle_) {
      freeWhenIdle_ = false;
      deleteLater();
    }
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
  // Manual connections to one host share one section of the store, and the
  // latest one's server is written there: a window that already has its
  // temporary profile keeps it, or a reconnection would log in elsewhere.
  if (Profile.Temporary && !Profile.Host.isEmpty()) {
    AsciiExtensions = host_.Store->readSettings().AsciiExtensions;
    return;
  }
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
    // Lent to the queue, the session is busy between its requests too.
    if (sessionLent_) throw FtpException(QStringLiteral("lent"));
    FTP->CheckReady();
  } catch (const FtpException&) {
    if (report) {
      LogLine(QStringLiteral("!! FTP session is BUSY !!"));
      UiServices::instance().beep(100, 100);
    }
    return false;
  }
  // A user's command (report) is never taken and then left unsent: a
  // session that dropped is connected again first.
  return !report || ReadyForCommand(SelectedFolder());
}

bool TfrmBrowsSite::ReadyForCommand(const QString& returnTo) {
  if (Closing) return false;
  keeper_->ClearStop();
  const QPointer<TfrmBrowsSite> alive(this);
  if (FTP->Connected() && !loginCompleted_) {
    // Connected but never logged in (a refused or cancelled SSH log-in
    // keeps its connection): a command there would go nowhere. The session
    // is ended quietly, and the command logs in afresh below.
    const bool stopped = keeper_->Stopped();
    {
      DetachedDispatcher detached(*this);
      keeper_->StopAsked();
      FTP->Abort();
    }
    if (!alive) return false;
    if (!stopped) keeper_->ClearStop();
  }
  // Down is a session that closed after it had opened, or one that never
  // showed anything; otherwise the command goes to the engine as it is.
  if (FTP->Connected() || (!keeper_->SessionDropped() && tvFolders->topLevelItem(0))) return true;
  if (!tvFolders->topLevelItem(0)) {
    // Nothing is shown (the first log-in failed or was stopped, or an
    // automatic reconnection cleared the views): connected as when the
    // window opened, which lists the starting folder; that listing is the
    // answer to the command.
    keeper_->CancelAttempt();
    LoadProfile(Tag);
    ClearViews();
    ConnectSession();
    return false;
  }
  const bool up = keeper_->Restore(returnTo, Profile.AutoReconnect);
  if (!alive || Closing) return false;
  if (!up) ReportFailedConnection(true);
  return up;
}

bool TfrmBrowsSite::FolderChangeAllowed() {
  // Busy (a transfer, a listing): refused as any command would be, with the
  // busy message. Down: connected again first; the folder change itself
  // enters the folder.
  if (CheckNotBusy(false) ? ReadyForCommand(QString()) : CheckNotBusy(true)) return true;
  if (Closing) return false;
  // The tree goes back to the folder the list shows, now and once more when
  // the view has finished with the click that moved the selection.
  SelectShownFolder();
  QTimer::singleShot(0, this, [this] { SelectShownFolder(); });
  return false;
}

void TfrmBrowsSite::SelectShownFolder() {
  QTreeWidgetItem* node = FindFolderNode(shownFolder_);
  if (!node) return;
  if (tvFolders->currentItem() != node) {
    const bool wasOff = treeEventsOff_;
    treeEventsOff_ = true;
    tvFolders->setCurrentItem(node);
    treeEventsOff_ = wasOff;
  }
  // The Folder box too, unless the user is typing in it.
  if (!cbxRemoteDir->hasFocus() && cbxRemoteDir->currentText() != shownFolder_) {
    const QSignalBlocker quiet(cbxRemoteDir);
    cbxRemoteDir->setEditText(shownFolder_);
  }
}

bool TfrmBrowsSite::LogInAgain(const QString& folder) {
  const QPointer<TfrmBrowsSite> alive(this);
  const bool proxyLogIn = PrepareConnection();
  loginCompleted_ = false;
  bool up = false;
  {
    // The views stay as they are: the log-in is not dispatched, and the
    // folder shown is entered again without listing it.
    DetachedDispatcher detached(*this);
    up = Blocking(&TFtpClient::Connect) && alive && FTP->Connected();
    if (up && proxyLogIn) ProxySiteLogIn();
    if (up && !folder.isEmpty()) {
      FTP->HostDirName = folder;
      LogLine(QStringLiteral("CWD ") + folder);
      up = Blocking(&TFtpClient::Cwd) && alive;
    }
    if (!up && alive && FTP->Connected()) {
      // Connected but not logged in (530), or not where the views are: a
      // command would act on the wrong folder. The session is ended
      // quietly; the next command tries again.
      const bool stopped = keeper_->Stopped();
      keeper_->StopAsked();
      FTP->Abort();
      if (!stopped) keeper_->ClearStop();
    }
  }
  if (!alive) return false;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  lblLock->setVisible(FTP->Protected() && FTP->Connected());
  if (!up) return false;
  loginCompleted_ = true;
  RegisterDropTargets();
  return true;
}

void TfrmBrowsSite::ReportFailedConnection(bool show) {
  ListingState = 2;
  CloseSplashIfUp();
  HideChangeFolderAnimation();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (keeper_->Stopped()) {
    LogLine(QStringLiteral("!! Stopped by the user !!"));
    return;
  }
  const QString message = FTP->ErrorMessage().isEmpty() ? QStringLiteral("426 Connection failed") : FTP->ErrorMessage();
  LogLine(QStringLiteral("!! ") + message + QStringLiteral(" !!"));
  if (show && isVisible()) {
    errorDialogOpen_ = true;
    const QPointer<TfrmBrowsSite> alive(this);
    UiServices::instance().error(this, ErrorCaption(FTP) + message);
    if (alive) errorDialogOpen_ = false;
  }
}

bool TfrmBrowsSite::StopRunningRequest() {
  if (CheckNotBusy(false)) return false;  // idle: nothing to stop
  CheckNotBusy(true);  // busy: the busy message and the beep, as for any command
  keeper_->StopAsked();
  switch (FTP->RqType()) {
    case TFtpRequest::GetAsync:
    case TFtpRequest::PutAsync:
    case TFtpRequest::AppendAsync:
    case TFtpRequest::RestGetAsync: {
      // The abort flag ends the transfer at its next block and keeps the
      // session; a server that sends nothing would keep it waiting for the
      // whole time-out.
      const TFtpRequest kind = FTP->RqType();
      QTimer::singleShot(kStopGraceMs, this, [this, kind] {
        if (AbortRequested && FTP->RqType() == kind && !CheckNotBusy(false)) FTP->Abort();
      });
      break;
    }
    default:
      // A log-in, a listing or a command waiting for its reply reads no
      // abort flag: it is ended now, and the session with it.
      FTP->Abort();
      break;
  }
  return true;
}

void TfrmBrowsSite::FTPDisplay(TCustomFtpClient*, QString& msg) { LogLine(MaskedDialogueLine(msg, MaskedPassword)); }

void TfrmBrowsSite::FTPSessionConnected(TCustomFtpClient*, quint16) { LogLine(QStringLiteral("Connected")); }

bool TfrmBrowsSite::PrepareConnection() {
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
  PrepareSshSession(*FTP, Profile, this, host_.Store);
  AskAboutCertificates(*FTP, this,
                       CertificateTrust::PathBeside(host_.WindowStatePath.isEmpty() ? WindowStateFile().file().path()
                                                                                    : host_.WindowStatePath),
                       &SecurityAnswers::Of(*FTP));

  // FTP proxies do not carry SSH.
  const bool proxy = !Profile.Proxy.trimmed().isEmpty() && !IsSftpEngine(FTP);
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
  return proxy && Profile.ProxyType == 1;
}

void TfrmBrowsSite::ProxySiteLogIn() {
  FTP->LocalFileName = QStringLiteral("USER ") + Profile.User + u'@' + Profile.Host;
  if (Blocking(&TFtpClient::Quote)) {
    FTP->LocalFileName = QStringLiteral("PASS ") + Profile.Password;
    Blocking(&TFtpClient::Quote);
  }
}

void TfrmBrowsSite::ConnectSession(bool automatic) {
  keeper_->ClearStop();
  const bool proxyLogIn = PrepareConnection();
  loginCompleted_ = false;
  keeper_->AttemptStarting(automatic);
  const QPointer<TfrmBrowsSite> alive(this);
  const int reportedBefore = reportedFailures_;
  // A log-in stopped while the name was looked up ends without a reply or
  // a completion; only a completed log-in counts.
  const bool connected = Blocking(&TFtpClient::Connect) && alive && loginCompleted_;
  if (!alive) return;
  // The lock says the session is protected, and there is none to protect
  // before the log-in completed.
  lblLock->setVisible(FTP->Protected() && FTP->Connected() && loginCompleted_);
  lblLock->setPixmap(LockPicture(IsSftpEngine(FTP) ? QStringLiteral("SSH") : QStringLiteral("TLS")));
  lblLock->setToolTip((IsSftpEngine(FTP) ? QStringLiteral("Protected by SSH: ") : QStringLiteral("Protected by TLS: ")) +
                      FTP->TlsDescription());
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (!connected) {
    if (Closing) return;
    // A log-in that ended without a completion (a step that could not start,
    // such as an empty password, a time-out or the user's stop) would
    // otherwise leave the splash up and the user without a word.
    if (reportedFailures_ == reportedBefore) ReportFailedConnection(keeper_->ShowFailure());
    // A server that refused or hung up is tried again later, waiting longer
    // each time; one that stopped at the log-in keeps the session open.
    if (Profile.AutoReconnect && !FTP->Connected() && !keeper_->Stopped()) keeper_->ScheduleAttempt();
    return;
  }
  if (proxyLogIn && FTP->Connected()) ProxySiteLogIn();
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
    // say what a transfer's stop left behind; a log-in's or a listing's is
    // said here.
    if (FTP->AbortedByHost()) return;
    if (keeper_->Stopped()) {
      LogLine(QStringLiteral("!! Stopped by the user !!"));
      return;
    }
    if (!isVisible()) {
      // Only files dropped on the bar's button upload in a hidden window
      // (opened for the drop, or in the tray): their failure is not kept
      // from the user who just dropped them.
      if (request == TFtpRequest::PutAsync || request == TFtpRequest::AppendAsync)
        UiServices::instance().error(this, QStringLiteral("Upload to ") + SiteName + QStringLiteral(" failed: ") +
                                               FTP->LocalFileName + QStringLiteral("\r\r") + ErrorCaption(FTP) +
                                               FTP->ErrorMessage());
      return;
    }
    // Of a server that stays down, one failed attempt is shown.
    if (request == TFtpRequest::ConnectAsync && !keeper_->ShowFailure()) {
      LogLine(QStringLiteral("!! ") + FTP->ErrorMessage() + QStringLiteral(" !!"));
      return;
    }
    const QString text = ErrorCaption(FTP) + FTP->ErrorMessage();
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
  ListingFileGuard listing(FTP->LocalFileName);
  listing.Done(Blocking(&TFtpClient::Dir));
}

void TfrmBrowsSite::DispatchSuccess(TCustomFtpClient* sender, TFtpRequest request) {
  switch (request) {
    case TFtpRequest::QuitAsync: return;
    case TFtpRequest::ConnectAsync: {
      loginCompleted_ = true;
      keeper_->LoggedIn();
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
      QString first = Profile.RemoteDir.isEmpty() ? HomeFolder(FTP) : Profile.RemoteDir;
      if (first.isEmpty()) {
        // A site without a folder opens where the server put the user
        // (inetutils, vsftpd's local users: the home folder, not "/").
        DetachedDispatcher detached(*this);
        if (Blocking(&TFtpClient::Pwd) && FTP->ReplyPath().startsWith(u'/')) first = FTP->ReplyPath();
      }
      if (!first.isEmpty())
        if (QTreeWidgetItem* node = EnsureFolderPath(first)) start = node;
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
        MakePrivate(cached);
      }
      struct HideAnimation {
        TfrmBrowsSite* w;
        ~HideAnimation() { w->HideChangeFolderAnimation(); }
      } hide{this};
      LoadListingIntoViews();
      shownFolder_ = FTP->HostDirName;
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
  if (!Closing) keeper_->Dropped();
  // Without "AutoReconnect", and after the user's stop, the session stays
  // down until the next command, which connects again first.
  if (!Profile.AutoReconnect || Closing || keeper_->Stopped()) return;
  LogLine(QStringLiteral("Automatically connecting again..."));
  SaveLastVisit(Tag);
  LoadProfile(Tag);
  try {
    ClearViews();
  } catch (...) {
    treeEventsOff_ = listEventsOff_ = false;
  }
  RevokeDropTargets();
  keeper_->ScheduleAttempt();
}

void TfrmBrowsSite::AutomaticAttempt() {
  if (Closing || FTP->Connected()) return;
  // The error box of a failed attempt is read first; another attempt
  // behind it would stack box upon box. A command connecting meanwhile
  // decides for itself.
  if (errorDialogOpen_ || !CheckNotBusy(false)) {
    QTimer::singleShot(SessionKeeper::kFirstDelayMs, keeper_, [this] { AutomaticAttempt(); });
    return;
  }
  QCoreApplication::processEvents();
  PostWindowMessage(this, MsgReconnect);
}

int TfrmBrowsSite::ReconnectDelayMs() const { return keeper_->DelayMs(); }

TFtpClient* TfrmBrowsSite::LendSession() {
  if (sessionLent_ || !FTP->Connected() || !FreeForDragOut()) return nullptr;
  sessionLent_ = true;
  timKeepOpen->stop();
  // The queue hears of the requests; the window's dispatcher is back with
  // the session.
  FTP->OnRequestDone = nullptr;
  LogLine(QStringLiteral("The transfer queue goes on in this window's session"));
  return FTP;
}

void TfrmBrowsSite::SessionReturned() {
  if (!sessionLent_) return;
  sessionLent_ = false;
  AttachDispatcher();
  if (Closing) return;
  timKeepOpen->start();
  if (!FTP->Connected()) {
    // Lost while lent: the window hears of it as of its own loss.
    FTPSessionClosed(FTP, 0);
    return;
  }
  // The queue's folders are behind it: back to the one shown.
  const QString folder = SelectedFolder();
  if (folder.isEmpty()) return;
  FTP->HostDirName = folder;
  DetachedDispatcher detached(*this);
  LogLine(QStringLiteral("CWD ") + folder);
  Blocking(&TFtpClient::Cwd);
}

void TfrmBrowsSite::KeepAlive() {
  if (!FTP->Connected() || !CheckNotBusy(false)) return;
  DetachedDispatcher detached(*this);
  Blocking(&TFtpClient::Pwd);
}

}  // namespace vantrel
