#pragma once

#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "directory/file_list_model.h"
#include "directory/file_types.h"
#include "directory/listing_parser.h"
#include "dragout/dragout_fs.h"
#include "ftp/ftp_client.h"
#include "profiles/site_profile.h"
#include "site/site_host.h"
#include "site/site_messages.h"
#include "transfers/transfer_outcome.h"
#include "transfers/existing_files.h"
#include "transfers/transfer_rules.h"

class QAction;
class QMimeData;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantrel {

class PartFile;
class SiteEdits;
class SessionKeeper;
class SiteQueue;
class SiteDragOut;
class TSessionLog;
class TfrmBrowsSite;

// One site window: the controller of one FTP session and its views.
class TfrmBrowsSite : public QWidget {
  Q_OBJECT

 public:
  // The bar sets CurrentSiteNumber and the SiteSectionTable entry first.
  explicit TfrmBrowsSite(const SiteHost& host);
  ~TfrmBrowsSite() override;

  // The profile number (the window's tag).
  int Tag = 0;

  // ---- session members
  SiteProfile Profile;
  QString SiteName;
  // The base of the cache file names (listings, history); SiteName but for
  // a manual connection, whose user and port join in.
  QString CacheName;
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
  QPushButton* btnUpload;
  QPushButton* btnDelete;
  QRadioButton* rbtnAuto;
  QRadioButton* rbtnBinary;
  QRadioButton* rbtnAscii;
  QLabel* lblTransferred;
  QLabel* lblRate;
  QLabel* lblElapsed;
  QLabel* lblLeft;
  QLabel* lblFilename;
  QLabel* lblNum;
  QToolButton* SpeedButton1;  // stop

  // ---- session operations
  void StartSession();
  void LoadProfile(int number);
  // The connection sequence; `automatic` for the attempt that follows a
  // drop, whose failure is shown only when it is the first of the outage.
  void ConnectSession(bool automatic = false);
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
  // the guard attaches it again however they end, unless it was detached
  // already when the guard began (a step of a larger detached operation).
  class DetachedDispatcher {
   public:
    explicit DetachedDispatcher(TfrmBrowsSite& window);
    ~DetachedDispatcher();
    DetachedDispatcher(const DetachedDispatcher&) = delete;
    DetachedDispatcher& operator=(const DetachedDispatcher&) = delete;

   private:
    QPointer<TfrmBrowsSite> window_;
    bool wasAttached_;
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
  // Tries the link `name` in `folder` as a folder; false when the server
  // refuses to enter it, and the list (where it shows that folder) then
  // shows it as a file. The engine stays in the folder it was in.
  bool LinkEntersAsFolder(const QString& folder, const QString& name);
  // A click on a column header: the same column again reverses the order,
  // another column starts ascending.
  void lvFilesHeaderClick(int column);
  void SortFileList();
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }

  // ---- transfers
  void Download2Click();
  void StartDownloadBatch();
  void DownloadNext();
  bool DownloadFolder(const QString& remoteFolder, const QString& localFolder);
  qint64 RemoteFileSize(const QString& name);
  // The type set on the server and the statistics started for one file.
  // listedSize: the size the listing gave, or -1 to ask the server.
  void PrepareDownload(const QString& remoteName, bool binary, qint64 listedSize = -1);
  // asIs: an edited file, sent as the editor saved it.
  void PrepareUpload(const QString& localPath, bool asIs = false);
  // The file's type on this server (asking it what it is, once, where
  // that decides), said in the log where it is a choice.
  bool TransferIsBinary(const QString& localName, bool asIs = false);
  void btnUploadClick();
  void StartUploadBatch();
  void UploadNext();
  bool UploadFolder(const QString& localFolder, const QString& remoteFolder);
  static qint64 LocalFileSize(const QString& path);
  void FTPProgress(TCustomFtpClient* sender, qint64 count, bool& abort);
  void SpeedButton1Click();
  // Whether a download or upload batch is running; BatchEnded is emitted
  // however it ends (last entry, a failed entry, an error, a stop, viewing).
  bool BatchActive() const { return batchActive_; }
  // Set by the stop button until the next command: a batch or a recursive
  // transfer goes no further than the file it was in.
  bool StopRequested = false;

  // ---- dropping local files onto the list and the tree
  // Attached when a log-in completes, detached before a reconnection: before
  // the first log-in nothing can be dropped on the window.
  void RegisterDropTargets();
  void RevokeDropTargets();
  bool DropTargetsAttached() const { return dropTargetsAttached_; }
  void drtReceiveDropEnter(const QStringList& paths);
  bool drtReceiveDropGetDropEffect() const;  // false: no drop
  void drtDropFileTreeDragOver(const QPoint& viewportPos);
  void drtReceiveDropDrop(bool onTree, const QStringList& paths);
  QString DropSourceDir;
  QTreeWidgetItem* DropTargetNode = nullptr;

  // ---- dragging remote entries out of the list and the tree
  // Where a mouse button last went down in the list or the tree.
  int DragStartX = 0;
  int DragStartY = 0;
  void lvFilesMouseDown(const QPoint& pos);
  void tvFoldersMouseDown(const QPoint& pos);
  // True when the move started a drag (which has ended when they return).
  bool lvFilesMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos);
  bool tvFoldersMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos);
  void lvFilesMouseUp();
  void tvFoldersMouseUp();
  // Where no drag-out file system can be mounted the drag hands over
  // placeholders in TempDir, and these download the entries the first time
  // the receiving program asks for the data after the drop. False cancels
  // the drop (the session was busy).
  bool DropFileSource1Drop();
  bool DropFileSource2Drop();
  // The drop effect's cursor, with the scroll mark when the target scrolls.
  static QCursor DropFileSource1Feedback(Qt::DropAction effect, bool scroll);
  // Off: drags always hand over placeholders, as where FUSE is missing.
  bool DragOutThroughFs = true;
  SiteDragOut* DragOut() const { return dragOut_; }
  // The transfer queue: batches go there when more than one transfer at
  // once is wanted.
  SiteQueue* Transfers() const { return transfers_; }
  // Fetches one remote file (absolute path) into a local file for the
  // drag-out, reporting the bytes written as they arrive (an answer of true
  // stops it); runs with the dispatcher detached. The transfer mode's rule
  // applies, as for the Download button. False when it failed, was stopped
  // or the window went away.
  bool FetchForDragOut(const QString& remotePath, const QString& localPath,
                       const std::function<bool(qint64)>& progress);
  // Sends one local file as remoteName into remoteFolder (absolute), with
  // the dispatcher detached; the edited files' uploads come here.
  bool PutFileAs(const QString& localPath, const QString& remoteFolder, const QString& remoteName);
  // Remote files opened for editing (edit/site_edits.h).
  SiteEdits* Edits = nullptr;
  // Lists a remote folder for the drag-out; nullopt when it failed.
  std::optional<QList<ListingEntry>> ListForDragOut(const QString& remoteFolder);
  // Whether the engine is free for the drag-out's queued work: idle, and
  // no command of the window in progress between two of its requests.
  bool FreeForDragOut();
  // The window's own session, lent to its transfer queue when none of the
  // queue's own could log in; null when it is not free now. The window
  // takes no command until it is returned, and then goes back to the
  // folder it shows.
  TFtpClient* LendSession();
  void SessionReturned();
  bool SessionLent() const { return sessionLent_; }

  // Program-wide: the whole second of the last statistics refresh.
  static qint64& LastShownSecond();
  // The millisecond tick of the statistics; tests replace it.
  static std::function<qint64()>& TransferClock();

  // The path of the selected folder; empty when none is selected.
  QString SelectedFolder() const;
  QString NodePath(const QTreeWidgetItem* node) const;
  QString CachedListingName(const QString& folder) const;

  // Milliseconds before the next automatic reconnection attempt.
  int ReconnectDelayMs() const;
  // The stop button's part of the session: ends the request that runs
  // (a log-in, a command waiting for its reply, a listing) at once; a file
  // transfer takes the stop at its next block, or is ended when no block
  // comes soon. False when the engine was idle: nothing to stop.
  bool StopRunningRequest();
  // The folder whose listing the views show.
  const QString& ShownFolder() const { return shownFolder_; }

  // ---- remote file operations (fileops/file_operations.cpp)
  // Marks of the delete batch, one per entry of BatchFiles: true for a folder.
  QList<bool> BatchFolders;
  void btnDeleteClick();
  void StartDeleteBatch();
  void DeleteNext();
  void Delete2Click();
  bool DeleteFolderTree(const QString& path);
  void Newdirectory2Click();
  // The end of a label edit with the text typed; run once the editor closed.
  void tvFoldersEdited(QTreeWidgetItem* node, const QString& text);
  void lvFilesEdited(int row, const QString& text);
  void Viewfile1Click();
  void OpenForViewing(const QString& path);
  void Properties1Click();
  // "Rename" of the list's and the tree's menus: edits the name in place,
  // as F2 does; the end of the edit renames on the server.
  void Rename1Click();
  void Rename2Click();
  // The first selected list row unless it is ".."; -1 when there is none.
  int RenameableRow() const;
  // True when the key acted: Delete deletes; Backspace in the list opens
  // the parent folder, as Enter on ".." does.
  bool lvFilesKeyDown(int key);
  bool tvFoldersKeyDown(int key);
  // The remote path of a file-list entry of the selected folder.
  QString ItemPath(const QString& name) const;

 private:
  void SetUpFileOperations();
  void DeleteOne();
  bool NameUsable(const QString& name);
  // Selects the folder that was selected before a folder was deleted, with
  // the dispatcher still detached, then attaches it and refreshes.
  void ReturnToFolder(const QString& remembered, std::optional<DetachedDispatcher>& detached);
  QTreeWidgetItem* FindFolderNode(const QString& path) const;
  QTreeWidgetItem* FolderNodeWithIndex(int index) const;
  void SortSiblings(QTreeWidgetItem* parent);
  void MoveFolderPaths(const QString& from, const QString& to);
  void ReselectRenamed();
  // Folder and new name of a list entry being renamed, selected again when
  // that folder is listed.
  QPair<QString, QString> reselect_;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 signals:
  void BatchEnded();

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
  // Steps 1 to 5 of the connection sequence; true when a proxy of type 1
  // wants the site's own log-in once the proxy's has completed.
  bool PrepareConnection();
  void ProxySiteLogIn();
  // A user's command may run: the session is up, or was down and is up
  // again, back in `returnTo` (none: the command changes the folder).
  bool ReadyForCommand(const QString& returnTo);
  bool LogInAgain(const QString& folder);
  void ReportFailedConnection(bool show);
  void AutomaticAttempt();
  // A folder selected in the tree is opened only when a command could run
  // now; otherwise the selection goes back to the folder shown.
  bool FolderChangeAllowed();
  void SelectShownFolder();
  void FinishClose();
  void restoreFileListSettings();
  void saveFileListSettings();
  void restorePlacement();
  void savePlacement();
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const QString& name);
  void ApplySortIndicator();
  void StartBatch();
  void EndBatch();
  void FinishTransferDisplay(const QString& status);
  // The status and, where there is one, the warning of a file's end.
  void FinishTransferDisplay(const TransferReport& report);
  // Fetches HostFileName into the part file beside its target, which takes
  // the target's name once complete; the status bar and the log say how it
  // ended. False when it did not complete.
  bool GetIntoPartFile(PartFile& part);
  // Sends LocalFileName as HostFileName; the status bar and the log say how
  // it ended. False when it did not complete.
  bool PutAndReport();
  // A recursive transfer, run with the dispatcher detached and the busy
  // animation showing; afterwards the selected folder is refreshed.
  void RunFolderTransfer(bool listAfter, const std::function<void()>& transfer);
  // One sub-folder of a recursive transfer, and the change back to its
  // parent however it went; `result` turns false on any failure.
  enum class Descent { Continue, Stop, WindowGone };
  Descent DescendInto(const QString& parent, bool& result, const std::function<bool()>& transfer);
  // The end of a recursive transfer's folder: the stop noted, and the
  // engine back in the folder it started from.
  bool EndFolderTransfer(const QString& folder, const QString& returnTo, bool result);
  QString ChooseDestinationFolder();
  TransferMode transferMode() const;
  // Before a transfer writes over a file that is there: the answers of this
  // transfer, or the user's. Skip is logged; Cancel stops the transfer and
  // says so. True when the file may be written.
  bool MayReplace(const ExistingFileQuestion& question);
  // The same for a local file; copies into Temp are never asked about.
  bool MayDownloadOver(const QString& localPath, qint64 incomingSize);
  ExistingFileDecisions existingFiles_;
  // The files (and sizes) a batch's remote folder is known to hold, once its
  // first file is due.
  std::optional<QHash<QString, qint64>> batchRemoteFiles_;
  // The files of the engine's current remote folder as LIST shows them
  // (the dispatcher is detached); nullopt when the listing failed.
  std::optional<QHash<QString, qint64>> RemoteFilesHere();
  // The size of a file the listing may have left out (a dotfile), asked of
  // the server; empty when it is not there.
  std::optional<qint64> UnlistedFileSize(const QString& name);
  bool batchActive_ = false;
  bool dropTargetsAttached_ = false;
  SiteDragOut* dragOut_ = nullptr;
  SiteQueue* transfers_ = nullptr;
  // The drag itself; the mime data names the paths handed over.
  bool StartDragOut(const QList<DragOutEntry>& entries, bool fromTree);
  bool MakePlaceholders(const QList<DragOutEntry>& entries);
  bool DownloadPlaceholders(bool fromTree);
  QList<DragOutEntry> draggedEntries_;
  bool DragSourceEventFilter(QObject* watched, QEvent* e);
  // A press on an item: moves with the button held drag it rather than
  // select a range. A press on a row of a multiple selection keeps the
  // selection until the release, so that all of it can be dragged.
  bool pressOnItem_ = false;
  int pressOnSelectedRow_ = -1;
  bool dragRan_ = false;
  // The parsed entries of the listing file the engine just wrote; nullopt
  // when there is none.
  std::optional<QList<ListingEntry>> ReadListingFile();
  // LIST of the engine's current folder into the listing file, with no
  // old listing left to be read when it fails; Dir's result.
  bool ListIntoListingFile();
  bool DropEventFilter(QObject* watched, QEvent* e);
  int reportedFailures_ = 0;  // failures the dispatcher has reported
  bool sessionLent_ = false;
  // The next entry of a batch is asked for from inside the completion of the
  // previous one; running it there would nest one wait per file, and a
  // batch of thousands of files would run out of stack. The step running
  // further up takes it instead, as soon as its own wait has returned.
  void RunBatchStep(void (TfrmBrowsSite::*step)());
  void DownloadOne();
  void UploadOne();
  bool batchStepRunning_ = false;
  bool batchStepAgain_ = false;
  class HeldWindow {
   public:
    explicit HeldWindow(TfrmBrowsSite& window);
    ~HeldWindow();
    HeldWindow(const HeldWindow&) = delete;
    HeldWindow& operator=(const HeldWindow&) = delete;

   private:
    TfrmBrowsSite& window_;
  };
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
  bool loginCompleted_ = false;
  SessionKeeper* keeper_ = nullptr;
  QString shownFolder_;
  int waitDepth_ = 0;  // own frames inside a blocking engine call or folder transfer
  bool freeWhenIdle_ = false;
  QIcon folderIcon_;
  QIcon rootIcon_;
  // Rows of the listing being loaded; handed to the list in one reset.
  std::vector<FileRow> loadingRows_;
  bool loading_ = false;
};

}  // namespace vantrel
