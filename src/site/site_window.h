#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "directory/file_list_model.h"
#include "directory/file_types.h"
#include "directory/listing_parser.h"
#include "ftp/ftp_client.h"
#include "profiles/site_profile.h"
#include "site/site_host.h"
#include "site/site_messages.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantrel {

class TSessionLog;
class TfrmBrowsSite;

// The steps that transfers, remote file operations and drag and drop add to
// the site window. The dispatcher calls them as their completions land; a
// menu command or button of a step that is not installed stays disabled.
struct SiteWindowHooks {
  using Step = std::function<void(TfrmBrowsSite&)>;
  Step StartUploadBatch, StartDownloadBatch;
  Step UploadNext, DownloadNext, DeleteNext;
  std::function<void(TfrmBrowsSite&, const QString& path)> OpenForViewing;
  Step RegisterDropTargets, RevokeDropTargets;
  // Commands of the buttons and menus.
  Step Download, ViewFile, NewDirectory, Delete, Properties, DownloadFolder, NewFolderInTree, DeleteFolder;
};

// One site window: the controller of one FTP session and its views.
class TfrmBrowsSite : public QWidget {
  Q_OBJECT

 public:
  // The bar sets CurrentSiteNumber and the SiteSectionTable entry first.
  explicit TfrmBrowsSite(const SiteHost& host);
  ~TfrmBrowsSite() override;

  // Program-wide: installed once by the later parts of the window.
  static SiteWindowHooks& Hooks();

  // The profile number (the window's tag).
  int Tag = 0;

  // ---- session members
  SiteProfile Profile;
  QString SiteName;
  QString AsciiExtensions;
  bool LowerCaseNames = false;
  QString MaskedPassword;
  QString TempDir;
  QString CacheDir;
  QStringList FolderPaths;
  int ListingState = 0;
  bool Shown = false;
  bool Closing = false;
  bool AbortRequested = false;
  qint64 TransferSize = 0;
  qint64 TransferStartTick = 0;
  qint64 TransferElapsed = 0;
  QStringList BatchFiles;
  int BatchRemaining = 0;
  QString BatchRemoteDir;
  QString DownloadDir;
  bool Downloading = false;
  bool ViewAfterDownload = false;
  bool DragBlocked = false;
  QString RenameTo;

  // ---- view members
  vantrel::ListingFormat ListingFormat = vantrel::ListingFormat::Undetected;
  FileTypeCache Types;  // TypeExtensions, TypeNames, TypeIcons
  int FolderIconIndex = -1;
  bool PopulatingList = false;

  // ---- components
  TFtpClient* FTP;
  QTreeWidget* tvFolders;
  QTreeView* lvFiles;
  FileListModel* lvFilesModel;
  TSessionLog* frmInfo;
  QTimer* timKeepOpen;
  QSystemTrayIcon* Tray;
  QMenu* mnuSite;
  QMenu* mnuFiles;
  QMenu* mnuFolders;
  QMenu* mnuMRU;
  QComboBox* cbxRemoteDir;
  QProgressBar* anmChangeFolder;
  QProgressBar* Animate1;
  QLabel* pnlStatus1;
  QLabel* pnlStatus2;
  QLabel* lblLock = nullptr;  // shown while the session runs under TLS
  QWidget* pnlStatistics;
  QWidget* pnlTopBar;
  QWidget* LMDFill1;
  QWidget* LMDFill2;
  QWidget* pnlButtons;
  QWidget* pnlImage;
  QToolButton* btnRefresh;
  QToolButton* btnTray;
  QToolButton* btnHelp;
  QToolButton* btnAbout;
  QToolButton* btnBrowser;
  QPushButton* btnDownload;
  QPushButton* btnDelete;

  // ---- session operations
  void StartSession();
  void LoadProfile(int number);
  void ConnectSession();
  void SaveLastVisit(int number);
  bool CheckNotBusy(bool report);
  void LoadInterfaceOptions();
  void LogLine(const QString& text);

  // The completion dispatcher; sender is null when the window calls it itself.
  void FTPRequestDone(TCustomFtpClient* sender, TFtpRequest request, quint16 error);
  void FTPSessionConnected(TCustomFtpClient* sender, quint16 error);
  void FTPSessionClosed(TCustomFtpClient* sender, quint16 error);
  void FTPDisplay(TCustomFtpClient* sender, QString& msg);
  void KeepAlive();

  // Compound operations run their engine calls with the dispatcher detached;
  // the guard attaches it again however they end.
  class DetachedDispatcher {
   public:
    explicit DetachedDispatcher(TfrmBrowsSite& window);
    ~DetachedDispatcher();
    DetachedDispatcher(const DetachedDispatcher&) = delete;
    DetachedDispatcher& operator=(const DetachedDispatcher&) = delete;

   private:
    QPointer<TfrmBrowsSite> window_;
  };
  void AttachDispatcher();

  // The listing file of this window (each window has its own).
  QString ListingFile() const;

  // ---- window commands
  void btnRefreshClick();
  void btnTrayClick();
  void btnHelpClick();
  void btnAboutClick();
  void btnBrowserClick();
  bool MinimizedToTray() const { return inTray_; }
  void RestoreFromTray();

  // ---- views
  void tvFoldersChange(QTreeWidgetItem* node);
  void LoadListingIntoViews();
  void AddListItem(const QString& name, const QString& attributes, const QString& typeText,
                   const QString& modified, const QString& size);
  bool FindChildFolder(QTreeWidgetItem* node, const QString& name) const;
  void SelectChildFolder(QTreeWidgetItem* node, const QString& name);
  QTreeWidgetItem* EnsureFolderPath(const QString& path);
  QTreeWidgetItem* FindOrCreateFolderNode(const QString& path);
  void AddToHistory(const QString& path);
  void ForgetCachedListing(const QString& path);
  void Clearcache1Click();
  void ClearHistory1Click();
  void Clearlist1Click();
  void cbxRemoteDirChange(const QString& text);
  void lvFilesChange();
  // The download and open command: a double-click or Enter in the list, the
  // Download button (sender btnDownload) and the list menu's Download.
  void lvFilesDblClick(QObject* sender = nullptr);
  // A click on a column header: the same column again reverses the order,
  // another column starts ascending.
  void lvFilesHeaderClick(int column);
  void SortFileList();
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }

  // The path of the selected folder; empty when none is selected.
  QString SelectedFolder() const;
  QString NodePath(const QTreeWidgetItem* node) const;
  QString CachedListingName(const QString& folder) const;

  // Milliseconds before the next automatic reconnection attempt.
  int ReconnectDelayMs() const { return reconnectDelayMs_; }

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // A blocking engine call, counted so that a close from inside it frees the
  // window only after it returned.
  bool Blocking(bool (TFtpClient::*call)());
  void buildWindow();
  void buildMenus();
  void FormShow();
  void MsgConnectHandler();
  void ListCurrentFolder(bool changeCursor);
  void DispatchSuccess(TCustomFtpClient* sender, TFtpRequest request);
  void ClearViews();
  void CloseSplashIfUp();
  void HideChangeFolderAnimation();
  void ScheduleReconnect();
  void TryReconnect();
  void FinishClose();
  void restoreFileListSettings();
  void saveFileListSettings();
  void restorePlacement();
  void savePlacement();
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const QString& name);
  void ApplySortIndicator();
  bool RunHook(const SiteWindowHooks::Step& hook);
  void UpdateCommandStates();

  SiteHost host_;
  int sortColumn_ = 0;
  bool sortAscending_ = true;
  int lastWrittenSortColumn_ = -1;
  bool lastWrittenAscending_ = true;
  bool inTray_ = false;
  bool treeEventsOff_ = false;
  bool listEventsOff_ = false;
  bool errorDialogOpen_ = false;
  bool reconnectPending_ = false;
  bool loginCompleted_ = false;
  int reconnectDelayMs_ = 0;
  int waitDepth_ = 0;  // own frames inside a blocking engine call
  bool freeWhenIdle_ = false;
  QIcon folderIcon_;
  QIcon rootIcon_;
  // Rows of the listing being loaded; handed to the list in one reset.
  std::vector<FileRow> loadingRows_;
  bool loading_ = false;
};

}  // namespace vantrel
