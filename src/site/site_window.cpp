// The site window: creation, layout, window messages, tray and closing. The
// session controller is in site_session.cpp, the views in
// directory/directory_views.cpp.
#include "sftp/engine_factory.h"
#include "site/sftp_site.h"
#include "site/site_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "directory/file_list_selection.h"
#include "directory/listing_cache.h"
#include "edit/site_edits.h"
#include "platform/event_errors.h"
#include "app/splash_form.h"
#include "profiles/file_view_settings.h"
#include "profiles/profile_store.h"
#include "profiles/window_state_file.h"
#include "site/open_sites.h"
#include "site/session_keeper.h"
#include "site/session_log.h"
#include "site/stop_box_message.h"
#include "profiles/certificate_trust.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_engines.h"
#include "ui/certificate_question.h"
#include "ui/pane_width.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"
#include "ui/about_window.h"
#include "ui/help_pages.h"
#include "ui/local_browser.h"
#include "ui/window_helpers.h"
#include "ui/window_placement.h"

namespace vantrel {

namespace {

// Design widths in pixels, one for each FileListModel column in logical order. buildWindow indexes
// this by every column up to ColumnCount, so a new column needs an entry here too.
constexpr int kDefaultColumnWidths[] = {120, 80, 100, 120, 100};

// The tiled background of the top bar and the statistics panel.
QBrush tileBrush(const QColor& base) {
  QPixmap tile(8, 8);
  tile.fill(base);
  QPainter p(&tile);
  p.setPen(base.lighter(112));
  // The line runs from corner to corner of the 8 by 8 tile, so repeated tiles join into unbroken
  // diagonal stripes, slightly lighter than the base colour.
  p.drawLine(0, 7, 7, 0);
  return QBrush(tile);
}

// The result is a child that belongs to no layout: eventFilter copies the panel's size to it on
// every resize. A panel that gets a fill therefore also needs the event filter and a line there.
// It is lowered so that the panel's controls stay in front.
QWidget* makeFill(QWidget* parent, const char* name, const QColor& base) {
  auto* fill = new QWidget(parent);
  fill->setObjectName(QLatin1String(name));
  fill->setAutoFillBackground(true);
  QPalette p = fill->palette();
  p.setBrush(QPalette::Window, tileBrush(base));
  fill->setPalette(p);
  fill->lower();
  return fill;
}

// The button belongs to its parent, so callers keep a plain pointer and never delete it.
QToolButton* toolButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(icon);
  b->setIconSize(QSize(20, 20));
  b->setAutoRaise(true);
  b->setToolTip(hint);
  // A picture only: the hint is what a screen reader says.
  b->setAccessibleName(hint);
  return b;
}

// The "Modified" texts are in the user's date and time formats: the column
// starts as wide as the widest of them, so that none ends in "...".
int modifiedColumnWidth(const QTreeView* view) {
  const QFontMetrics metrics(view->font());
  int widest = 0;
  // One sample for each month, because month names differ in width. Day 28 exists in every month
  // and, like 23:58:58, has two digits in each part, so it stands for the longer texts.
  for (int month = 1; month <= 12; ++month)
    widest = qMax(widest, metrics.horizontalAdvance(RenderModified(QDateTime(QDate(2026, month, 28), QTime(23, 58, 58)))));
  // Room for the cell's own margins on both sides plus 12 spare pixels. With a style margin of 2
  // this gives 2 * (2 + 1) + 12 = 18.
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 12;
  // The measured width can only widen the column: short formats keep the design width.
  return qMax(kDefaultColumnWidths[FileListModel::Modified], widest + margins);
}

}  // namespace

// The order of the steps matters. The engine exists before buildWindow, which shows its protocol;
// buildWindow makes the widgets that the queue, the menus and the settings steps reach for;
// SiteName is set before the steps that read settings under that name. No connection is made here:
// that waits for the first show.
TfrmBrowsSite::TfrmBrowsSite(const SiteHost& host)
    : QWidget(nullptr, Qt::Window),
      FTP(CreateEngine(host.Store->read(CurrentSiteNumber).Protocol, this)),
      host_(host) {
  keeper_ = new SessionKeeper(this);
  setObjectName(QStringLiteral("frmBrowsSite"));
  // Qt must not delete the window on close, since a close can arrive from inside one of the
  // window's own waits. FinishClose decides when the object goes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  buildWindow();
  // The queue is handed the splitter "splLog", looked up by object name, so buildWindow must have
  // run and the name must stay the same in both places. The callback prepares an engine it is
  // given: it shares this window's session with it and sets up the certificate questions with this
  // window as their parent.
  transfers_ = new SiteQueue(*this, host_.Store, findChild<QSplitter*>(QStringLiteral("splLog")),
                             [this](TCustomFtpClient& engine) {
                               ShareWindowSession(*FTP, engine);
                               // The certificate file lies beside the window state file. An empty
                               // WindowStatePath means the default state file, so its path is
                               // asked for instead. The answers are those kept for the window's
                               // own engine.
                               AskAboutCertificates(engine, this,
                                                    CertificateTrust::PathBeside(host_.WindowStatePath.isEmpty()
                                                                                     ? WindowStateFile().file().path()
                                                                                     : host_.WindowStatePath),
                                                    &SecurityAnswers::Of(*FTP), true);
                             });
  buildMenus();
  SetUpFileOperations();
  // Drags start from the views' mouse events; drops are taken only once
  // the drop targets are attached.
  for (QWidget* view : {lvFiles->viewport(), tvFolders->viewport()}) view->installEventFilter(this);

  // Engine design values.
  FTP->Timeout = 15;
  FTP->SetBinary(true);
  // The callbacks capture this window and call straight into its members, which is why the
  // destructor has to clear them.
  FTP->OnDisplay = [this](TCustomFtpClient* s, QString& msg) { FTPDisplay(s, msg); };
  FTP->OnSessionConnected = [this](TCustomFtpClient* s, quint16 e) { FTPSessionConnected(s, e); };
  FTP->OnSessionClosed = [this](TCustomFtpClient* s, quint16 e) { FTPSessionClosed(s, e); };
  FTP->OnProgress = [this](TCustomFtpClient* s, qint64 count, bool& abort) { FTPProgress(s, count, abort); };
  AttachDispatcher();
  keeper_->LogInAgain = [this](const QString& folder) { return LogInAgain(folder); };
  connect(keeper_, &SessionKeeper::AttemptDue, this, [this] { GuardEvent([this] { AutomaticAttempt(); }); });

  // 1. Tiled backgrounds.
  const ProgramSettings settings = host_.Store->readSettings();
  // The fills are widgets of their own, so hiding them uncovers the plain background of the panel
  // without touching its palette.
  LMDFill1->setVisible(settings.TileImages);
  LMDFill2->setVisible(settings.TileImages);
  // 2.
  Shown = AbortRequested = Closing = false;
  // The flags and states in these steps are set before any view or engine event can be handled,
  // because the constructor does not return to the event loop in between.
  PopulatingList = false;
  ListingFormat = vantrel::ListingFormat::Undetected;
  frmInfo->clear();
  // 3.
  TempDir = host_.ProgramFolder + QStringLiteral("/Temp");
  CacheDir = host_.ProgramFolder + QStringLiteral("/Cache");
  // When the cache folder cannot be made, cache files go straight into the program folder, so
  // CacheDir is set either way. The history path below is built from it.
  if (!QDir().mkpath(CacheDir)) CacheDir = host_.ProgramFolder;
  // 4.
  BatchFiles.clear();
  FolderPaths.clear();
  DragBlocked = Downloading = false;
  ListingState = 0;
  // 5.
  LoadInterfaceOptions();
  // 6.
  SiteName = SiteSectionTable().value(CurrentSiteNumber);
  setWindowTitle(SiteName);
  // Fixed for the window's life: a later manual connection to the same host
  // rewrites the profile's section.
  CacheName = SiteCacheName(SiteName, host_.Store->read(CurrentSiteNumber));
  // 7.
  cbxRemoteDir->blockSignals(true);
  cbxRemoteDir->addItems(ReadFolderHistory(HistoryFilePath(CacheDir, CacheName)));
  // Adding entries to an empty box makes the first one current. Index -1 takes that back, so the
  // box starts without a folder, and the blocked signals keep the passing change from reaching a
  // listener.
  cbxRemoteDir->setCurrentIndex(-1);
  cbxRemoteDir->blockSignals(false);
  // 8.
  restoreFileListSettings();
  // 9.
  FolderIconIndex = Types.folderIcon();
  // 10.
  for (int i = 0; i < FileListModel::ColumnCount; ++i)
    lvFiles->header()->resizeSection(i, host_.Store->columnWidth(SiteName, i, lvFiles->header()->sectionSize(i)));
  // 11.
  restorePlacement();
  // 12.
  sortColumn_ = qBound(0, host_.Store->lastSortColumn(CurrentSiteNumber), FileListModel::ColumnCount - 1);
  sortAscending_ = host_.Store->lastSortAscending(CurrentSiteNumber);
  // The values just read count as already written. The column was clamped first: with five columns
  // a stored 9 becomes 4, and 4 is also what is remembered here.
  lastWrittenSortColumn_ = sortColumn_;
  lastWrittenAscending_ = sortAscending_;
  ApplySortIndicator();
  // Needs the menus as well as the views, because it looks up actions in both, so it cannot move
  // ahead of buildMenus.
  UpdateCommandStates();
  // Made last, when the window it refers to is complete. The list's activated handler tests Edits
  // for null because it is connected long before this.
  Edits = new SiteEdits(*this, host_.Store);
}

TfrmBrowsSite::~TfrmBrowsSite() {
  // The engine goes with the window; nothing of it may call back now.
  FTP->OnDisplay = nullptr;
  // A callback fired while the engine is being torn down would run on members of a window already
  // destroyed. A new engine callback that captures the window needs a line here as well.
  FTP->OnSessionConnected = nullptr;
  FTP->OnSessionClosed = nullptr;
  FTP->OnProgress = nullptr;
  FTP->OnRequestDone = nullptr;
  OpenSiteWindows().remove(Tag);
}

// Creates the child widgets from top to bottom (bar, views with log, buttons, status bar) and
// connects their signals. It runs once, from the constructor. Several object names are more than
// labels: splLog and splFolders are looked up by name elsewhere, so renaming them breaks those
// lookups.
void TfrmBrowsSite::buildWindow() {
  resize(760, 560);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Top bar: commands and the folder history.
  pnlTopBar = new QWidget(this);
  pnlTopBar->setObjectName(QStringLiteral("pnlTopBar"));
  pnlTopBar->setAutoFillBackground(true);
  QPalette caption = pnlTopBar->palette();
  // The bar takes the colours of a selected item. Its child labels inherit the palette, so their
  // text gets the matching HighlightedText colour; the fill below uses the same Highlight as its
  // base.
  caption.setColor(QPalette::Window, caption.color(QPalette::Highlight));
  caption.setColor(QPalette::WindowText, caption.color(QPalette::HighlightedText));
  pnlTopBar->setPalette(caption);
  LMDFill1 = makeFill(pnlTopBar, "LMDFill1", caption.color(QPalette::Highlight));
  auto* top = new QHBoxLayout(pnlTopBar);
  top->setContentsMargins(4, 2, 4, 2);
  QStyle* st = style();
  btnRefresh = toolButton(pnlTopBar, "btnRefresh", st->standardIcon(QStyle::SP_BrowserReload),
                          QStringLiteral("Refresh the folder from the server"));
  btnTray = toolButton(pnlTopBar, "btnTray", st->standardIcon(QStyle::SP_TitleBarMinButton),
                       QStringLiteral("Minimize to tray"));
  btnBrowser = toolButton(pnlTopBar, "btnBrowser", st->standardIcon(QStyle::SP_DirHomeIcon),
                          QStringLiteral("Local browser"));
  btnHelp = toolButton(pnlTopBar, "btnHelp", st->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("Help"));
  btnAbout = toolButton(pnlTopBar, "btnAbout", st->standardIcon(QStyle::SP_MessageBoxInformation),
                        QStringLiteral("About Vantrel"));
  auto* folderLabel = new QLabel(QStringLiteral("Folder:"), pnlTopBar);
  cbxRemoteDir = new QComboBox(pnlTopBar);
  cbxRemoteDir->setObjectName(QStringLiteral("cbxRemoteDir"));
  cbxRemoteDir->setEditable(true);
  // Typing a path and pressing Enter must not add an entry by itself; the box would otherwise
  // insert whatever was typed, valid folder or not.
  cbxRemoteDir->setInsertPolicy(QComboBox::NoInsert);
  cbxRemoteDir->setMaxVisibleItems(16);
  // Together with the size policy on the next line this fixes the box's wish at 24 characters, so
  // a long visited path cannot force the window wider.
  cbxRemoteDir->setMinimumContentsLength(24);
  cbxRemoteDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxRemoteDir->setToolTip(QStringLiteral("Visited folders; type a path to open it"));
  cbxRemoteDir->setAccessibleName(QStringLiteral("Folder"));
  cbxRemoteDir->lineEdit()->setAccessibleName(QStringLiteral("Folder"));
  folderLabel->setBuddy(cbxRemoteDir);
  cbxRemoteDir->setContextMenuPolicy(Qt::CustomContextMenu);
  top->addWidget(btnRefresh);
  top->addWidget(btnTray);
  top->addSpacing(8);
  top->addWidget(folderLabel);
  top->addWidget(cbxRemoteDir, 1);
  top->addSpacing(8);
  top->addWidget(btnBrowser);
  top->addWidget(btnHelp);
  top->addWidget(btnAbout);
  pnlTopBar->installEventFilter(this);
  // The fill covers the whole bar, so a press on an empty spot lands on the fill and not on the
  // bar. Both need the filter for dragging to work.
  LMDFill1->installEventFilter(this);
  root->addWidget(pnlTopBar);

  // Folder tree and file list.
  auto* vertical = new QSplitter(Qt::Vertical, this);
  vertical->setObjectName(QStringLiteral("splLog"));
  auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
  horizontal->setObjectName(QStringLiteral("splFolders"));
  tvFolders = new QTreeWidget(horizontal);
  tvFolders->setObjectName(QStringLiteral("tvFolders"));
  tvFolders->setAccessibleName(QStringLiteral("Folders"));
  tvFolders->setHeaderHidden(true);
  tvFolders->setIndentation(19);
  // No click or key opens the name editor on its own. Code asks for it explicitly, as the
  // MsgEditNewFolder message does with editItem.
  tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFolders->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFolders->setContextMenuPolicy(Qt::CustomContextMenu);
  tvFolders->setUniformRowHeights(true);

  auto* listHolder = new QWidget(horizontal);
  auto* listLayout = new QGridLayout(listHolder);
  listLayout->setContentsMargins(0, 0, 0, 0);
  lvFiles = new QTreeView(listHolder);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setAccessibleName(QStringLiteral("Files"));
  lvFilesModel = new FileListModel(Types, lvFiles);
  // setModel gives the view a new selection model, so the selectionChanged connection further down
  // must come after it. Setting another model later would silently drop that connection.
  lvFiles->setModel(lvFilesModel);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setItemsExpandable(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setAllColumnsShowFocus(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  KeepParentOutOfSelectAll(lvFiles, lvFilesModel);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  // The view does not sort by itself. A header click goes to lvFilesHeaderClick, and the header
  // only displays the indicator that the window sets.
  lvFiles->setSortingEnabled(false);
  QHeaderView* header = lvFiles->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setStretchLastSection(false);
  for (int i = 0; i < FileListModel::ColumnCount; ++i) header->resizeSection(i, kDefaultColumnWidths[i]);
  // Replaces the design width just set for this one column. The constructor later passes the
  // resulting widths to the store together with the site's name, so they are the starting point
  // for a site's own widths.
  header->resizeSection(FileListModel::Modified, modifiedColumnWidth(lvFiles));
  anmChangeFolder = new QProgressBar(listHolder);
  anmChangeFolder->setObjectName(QStringLiteral("anmChangeFolder"));
  // An empty range, 0 to 0, turns the bar into a busy indicator that moves without showing a
  // percentage.
  anmChangeFolder->setRange(0, 0);
  anmChangeFolder->setTextVisible(false);
  anmChangeFolder->setFixedSize(120, 14);
  anmChangeFolder->hide();
  listLayout->addWidget(lvFiles, 0, 0);
  // The list and the bar share cell 0, 0, so the bar floats over the middle of the list and
  // showing it does not shift the rows.
  listLayout->addWidget(anmChangeFolder, 0, 0, Qt::AlignCenter);
  horizontal->addWidget(tvFolders);
  horizontal->addWidget(listHolder);
  // Extra width goes to the file list alone: the tree has stretch 0 and keeps its width when the
  // window grows.
  horizontal->setStretchFactor(0, 0);
  horizontal->setStretchFactor(1, 1);
  // 200 and 560 add up to the 760 pixels the window is first given.
  horizontal->setSizes({200, 560});

  // Log and statistics.
  auto* bottom = new QWidget(vertical);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  frmInfo = new TSessionLog(bottom);
  pnlStatistics = new QWidget(bottom);
  pnlStatistics->setObjectName(QStringLiteral("pnlStatistics"));
  // A fixed width keeps the panel, and with it the log beside it, from moving as the values change
  // length.
  pnlStatistics->setFixedWidth(330);
  LMDFill2 = makeFill(pnlStatistics, "LMDFill2", pnlStatistics->palette().color(QPalette::Button));
  {
    auto* grid = new QGridLayout(pnlStatistics);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // Makes one bold value label. Its text can be selected with the mouse, so that a value can be
    // copied.
    auto value = [this](const char* name) {
      auto* label = new QLabel(pnlStatistics);
      label->setObjectName(QLatin1String(name));
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      return label;
    };
    lblTransferred = value("lblTransferred");
    lblRate = value("lblRate");
    lblElapsed = value("lblElapsed");
    lblLeft = value("lblLeft");
    lblFilename = value("lblFilename");
    lblNum = value("lblNum");
    // Counts the grid rows: the pairs take 0 to 3, the separator 4, the file name 5 and lblNum 6.
    // The row is raised only after the second widget of a line, so caption and value stay side by
    // side. Row 7 stays empty and takes the stretch, which pushes the rest to the top.
    int row = 0;
    for (auto [caption, label] : {std::pair{"Transferred:", lblTransferred}, std::pair{"Rate:", lblRate},
                                  std::pair{"Elapsed:", lblElapsed}, std::pair{"Left:", lblLeft}}) {
      grid->addWidget(new QLabel(QLatin1String(caption), pnlStatistics), row, 0);
      grid->addWidget(label, row++, 1);
    }
    auto* separator = new QFrame(pnlStatistics);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    grid->addWidget(separator, row++, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("File:"), pnlStatistics), row, 0);
    grid->addWidget(lblFilename, row++, 1);
    grid->addWidget(lblNum, row++, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
  }
  LMDFill2->installEventFilter(this);
  pnlStatistics->installEventFilter(this);
  pnlStatistics->hide();
  bottomLayout->addWidget(frmInfo, 1);
  bottomLayout->addWidget(pnlStatistics);
  vertical->addWidget(horizontal);
  vertical->addWidget(bottom);
  // Of any extra height the views get three parts and the log with its statistics one part.
  vertical->setStretchFactor(0, 3);
  vertical->setStretchFactor(1, 1);
  vertical->setSizes({380, 130});
  root->addWidget(vertical, 1);

  // Buttons and the busy animation of transfers.
  pnlButtons = new QWidget(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(4, 2, 4, 2);
  btnDownload = new QPushButton(QStringLiteral("&Download"), pnlButtons);
  btnDownload->setObjectName(QStringLiteral("btnDownload"));
  // A click leaves the focus where it was: with the tree focused, Download
  // fetches the tree's folder, with the list focused the list's selection.
  btnDownload->setFocusPolicy(Qt::TabFocus);
  btnUpload = new QPushButton(QStringLiteral("&Upload"), pnlButtons);
  btnUpload->setObjectName(QStringLiteral("btnUpload"));
  btnDelete = new QPushButton(QStringLiteral("D&elete"), pnlButtons);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  auto* modeLabel = new QLabel(QStringLiteral("FTP Transfer mode:"), pnlButtons);
  rbtnAuto = new QRadioButton(QStringLiteral("Autodetect"), pnlButtons);
  rbtnAuto->setObjectName(QStringLiteral("rbtnAuto"));
  rbtnBinary = new QRadioButton(QStringLiteral("Binary"), pnlButtons);
  rbtnBinary->setObjectName(QStringLiteral("rbtnBinary"));
  rbtnAscii = new QRadioButton(QStringLiteral("ASCII"), pnlButtons);
  rbtnAscii->setObjectName(QStringLiteral("rbtnAscii"));
  rbtnAuto->setChecked(true);
  auto* modes = new QButtonGroup(pnlButtons);
  for (QRadioButton* b : {rbtnAuto, rbtnBinary, rbtnAscii}) modes->addButton(b);
  pnlImage = new QWidget(pnlButtons);
  pnlImage->setObjectName(QStringLiteral("pnlImage"));
  auto* imageLayout = new QHBoxLayout(pnlImage);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  Animate1 = new QProgressBar(pnlImage);
  Animate1->setObjectName(QStringLiteral("Animate1"));
  Animate1->setRange(0, 0);
  Animate1->setTextVisible(false);
  Animate1->setFixedSize(48, 12);
  Animate1->hide();
  imageLayout->addWidget(Animate1);
  buttons->addWidget(btnDownload);
  buttons->addWidget(btnUpload);
  buttons->addWidget(btnDelete);
  buttons->addSpacing(16);
  buttons->addWidget(modeLabel);
  buttons->addWidget(rbtnAuto);
  buttons->addWidget(rbtnBinary);
  buttons->addWidget(rbtnAscii);
  buttons->addStretch(1);
  buttons->addWidget(pnlImage);
  root->addWidget(pnlButtons);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(true);
  pnlStatus1 = new QLabel(status);
  pnlStatus1->setObjectName(QStringLiteral("pnlStatus1"));
  pnlStatus2 = new QLabel(status);
  pnlStatus2->setObjectName(QStringLiteral("pnlStatus2"));
  SpeedButton1 = toolButton(status, "SpeedButton1", st->standardIcon(QStyle::SP_BrowserStop),
                             QStringLiteral("Stop the transfer"));
  SpeedButton1->setIconSize(QSize(16, 16));
  // An ordinary status bar widget, which a temporary message may cover. The ones added as
  // permanent stay visible beside such a message.
  status->addWidget(pnlStatus1, 1);
  status->addPermanentWidget(pnlStatus2);
  status->addPermanentWidget(SpeedButton1);
  lblLock = new QLabel(status);
  lblLock->setObjectName(QStringLiteral("lblLock"));
  lblLock->setPixmap(LockPicture());
  lblLock->hide();
  status->addPermanentWidget(lblLock);
  ShowProtocol(status, *FTP);
  root->addWidget(status);

  timKeepOpen = new QTimer(this);
  timKeepOpen->setObjectName(QStringLiteral("timKeepOpen"));
  // One minute. The timer runs from the window's creation, before there is a session, and is not
  // tied to the connection here, so KeepAlive must cope with an engine that is not connected.
  timKeepOpen->setInterval(60000);
  connect(timKeepOpen, &QTimer::timeout, this, [this] { GuardEvent([this] { KeepAlive(); }); });
  timKeepOpen->start();

  // Only created here. The icon stays invisible until btnTrayClick shows it.
  Tray = new QSystemTrayIcon(this);
  Tray->setObjectName(QStringLiteral("Tray"));
  Tray->setToolTip(QStringLiteral("FTP Site"));
  connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a single click. A double click may report both reasons, which does no harm, since
    // restoring a window that is already back changes nothing more.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });

  folderIcon_ = QIcon::fromTheme(QStringLiteral("folder"), st->standardIcon(QStyle::SP_DirIcon));
  // The open folder pictures are added to the same icon for the Selected mode, so a view draws the
  // selected row with an open folder without any code at selection time.
  const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), st->standardIcon(QStyle::SP_DirOpenIcon));
  for (const QSize& size : {QSize(16, 16), QSize(22, 22), QSize(32, 32)})
    folderIcon_.addPixmap(open.pixmap(size), QIcon::Selected);
  rootIcon_ = QIcon::fromTheme(QStringLiteral("network-server"), st->standardIcon(QStyle::SP_DriveNetIcon));

  connect(tvFolders, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) {
            // Nothing happens while treeEventsOff_ is set. The current item is null when the tree
            // has been emptied, and then there is no folder to change to.
            if (treeEventsOff_ || !current) return;
            GuardEvent([&] {
              // The change may have waited for a log-in, which lets a
              // drop clear the tree meanwhile.
              if (FolderChangeAllowed() && tvFolders->currentItem() == current) tvFoldersChange(current);
            });
          });
  connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!listEventsOff_) lvFilesChange();
  });
  connect(lvFiles, &QAbstractItemView::activated, this, [this] {
    GuardEvent([this] {
      // SiteEdits is asked first; when it returns true the activation is dealt with. When it
      // returns false, or Edits does not exist yet, the row gets its usual double-click action.
      if (!Edits || !Edits->Activated()) lvFilesDblClick();
    });
  });
  connect(header, &QHeaderView::sectionClicked, this,
          [this](int column) { GuardEvent([&] { lvFilesHeaderClick(column); }); });
  // The Folder box opens a folder when Enter is pressed or an entry of its
  // list is chosen; while a path is typed, each keystroke would name a
  // folder of its own ("/p" on the way to "/pub"). One Enter reaches the
  // box by more than one way (the line's returnPressed, twice when the line
  // passes the key on, and the box's own activation of a known entry): the
  // first of them is taken, once the key press is over.
  struct FolderBoxRequest {
    bool pending = false;
    QString text;
  };
  // Shared, because openTyped is copied into both connections and into the timer's function. With
  // a copy of the state in each, the second signal of an Enter would not see that the first is
  // pending.
  auto request = std::make_shared<FolderBoxRequest>();
  // No completer: completing a typed path to a visited folder it begins
  // with ("/pub" for "/pub/deep") activated that folder as a second request
  // of the same Enter, and the tree went there while the list showed the
  // typed one.
  cbxRemoteDir->setCompleter(nullptr);
  auto openTyped = [this, request](const QString& text) {
    // Example: Enter on the known entry "/pub" brings textActivated, which stores "/pub" and
    // starts the timer. The returnPressed of the same key finds pending set and returns, so the
    // folder is opened once.
    if (request->pending) return;
    request->pending = true;
    request->text = text;
    QTimer::singleShot(0, this, [this, request] {
      // Cleared before the folder change runs, so the box accepts the next Enter however this
      // change ends.
      request->pending = false;
      GuardEvent([&] { cbxRemoteDirChange(request->text); });
    });
  };
  connect(cbxRemoteDir, &QComboBox::textActivated, this, openTyped);
  connect(cbxRemoteDir->lineEdit(), &QLineEdit::returnPressed, this,
          [this, openTyped] { openTyped(cbxRemoteDir->currentText()); });
  connect(btnRefresh, &QToolButton::clicked, this, [this] { GuardEvent([this] { btnRefreshClick(); }); });
  connect(btnTray, &QToolButton::clicked, this, [this] { GuardEvent([this] { btnTrayClick(); }); });
  connect(btnHelp, &QToolButton::clicked, this, [this] { btnHelpClick(); });
  // F1 anywhere in the window opens its help, as the bar's F1 opens the bar's.
  auto* help = new QAction(this);
  help->setObjectName(QStringLiteral("actHelp"));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::WindowShortcut);
  connect(help, &QAction::triggered, this, [this] { btnHelpClick(); });
  addAction(help);
  connect(btnAbout, &QToolButton::clicked, this, [this] { btnAboutClick(); });
  connect(btnBrowser, &QToolButton::clicked, this, [this] { btnBrowserClick(); });
  // lvFilesDblClick is told who asked: this button, the Download action of the files menu, or
  // nobody when a row was activated.
  connect(btnDownload, &QPushButton::clicked, this, [this] { GuardEvent([this] { lvFilesDblClick(btnDownload); }); });
  connect(btnUpload, &QPushButton::clicked, this, [this] { GuardEvent([this] { btnUploadClick(); }); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { GuardEvent([this] { SpeedButton1Click(); }); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { GuardEvent([this] { btnDeleteClick(); }); });
}

// Runs after buildWindow, since it attaches the menus to the views, the folder box and the tray
// icon made there. The action names given here are the keys by which UpdateCommandStates finds the
// actions again.
void TfrmBrowsSite::buildMenus() {
  auto action = [this](QMenu* menu, const char* name, const char* text, std::function<void()> command) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(QLatin1String(name));
    // An empty command leaves the action unconnected. Download1 uses this, because its handler
    // needs the action itself as an argument and is connected by the caller.
    if (command) connect(a, &QAction::triggered, this, [command] { GuardEvent(command); });
    return a;
  };
  mnuFiles = new QMenu(this);
  mnuFiles->setObjectName(QStringLiteral("mnuFiles"));
  QAction* download = action(mnuFiles, "Download1", "&Download", {});
  connect(download, &QAction::triggered, this, [this, download] { GuardEvent([&] { lvFilesDblClick(download); }); });
  mnuFiles->setDefaultAction(download);
  action(mnuFiles, "Viewfile1", "&View file", [this] { Viewfile1Click(); });
  mnuFiles->addSeparator();
  action(mnuFiles, "Refresh1", "&Refresh", [this] { btnRefreshClick(); });
  action(mnuFiles, "Clearcache1", "&Clear cache", [this] { Clearcache1Click(); });
  action(mnuFiles, "ClearHistory1", "Clear &History", [this] { ClearHistory1Click(); });
  mnuFiles->addSeparator();
  action(mnuFiles, "Newdirectory1", "&New directory", [this] { Newdirectory2Click(); });
  action(mnuFiles, "Delete1", "D&elete", [this] { btnDeleteClick(); });
  // F2 in the views edits the name too; the menu shows the key.
  action(mnuFiles, "Rename1", "Rena&me", [this] { Rename1Click(); })->setShortcut(QKeySequence(Qt::Key_F2));
  mnuFiles->addSeparator();
  action(mnuFiles, "Properties1", "&Properties", [this] { Properties1Click(); });

  mnuFolders = new QMenu(this);
  mnuFolders->setObjectName(QStringLiteral("mnuFolders"));
  action(mnuFolders, "Newdirectory2", "&New directory", [this] { Newdirectory2Click(); });
  action(mnuFolders, "Delete2", "&Delete", [this] { Delete2Click(); });
  action(mnuFolders, "Rename2", "Rena&me", [this] { Rename2Click(); })->setShortcut(QKeySequence(Qt::Key_F2));
  mnuFolders->addSeparator();
  action(mnuFolders, "Download2", "&Download", [this] { Download2Click(); });

  mnuMRU = new QMenu(this);
  mnuMRU->setObjectName(QStringLiteral("mnuMRU"));
  action(mnuMRU, "Clearlist1", "&Clear list", [this] { Clearlist1Click(); });

  mnuSite = new QMenu(this);
  mnuSite->setObjectName(QStringLiteral("mnuSite"));
  QAction* open = mnuSite->addAction(MenuPicture(0), QStringLiteral("&Open"));
  open->setObjectName(QStringLiteral("Open1"));
  open->setData(1);
  mnuSite->setDefaultAction(open);
  mnuSite->addSeparator();
  QAction* closeConnection = mnuSite->addAction(MenuPicture(1), QStringLiteral("&Close Connection"));
  closeConnection->setObjectName(QStringLiteral("CloseConnection1"));
  closeConnection->setData(2);
  connect(open, &QAction::triggered, this, [this] { RestoreFromTray(); });
  // Goes through closeEvent like any other close, so the session is ended and the settings are
  // saved from the tray as well.
  connect(closeConnection, &QAction::triggered, this, [this] { close(); });
  // The tray icon does not take ownership of the menu; the window, as its parent, keeps and frees
  // it.
  Tray->setContextMenu(mnuSite);

  // The states are refreshed just before the menu opens, so they fit the selection of that moment.
  // The position is in viewport coordinates; mapping it from the view itself would be off by the
  // height of the header.
  connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateCommandStates();
    mnuFiles->popup(lvFiles->viewport()->mapToGlobal(at));
  });
  connect(tvFolders, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateCommandStates();
    mnuFolders->popup(tvFolders->viewport()->mapToGlobal(at));
  });
  connect(cbxRemoteDir, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { mnuMRU->popup(cbxRemoteDir->mapToGlobal(at)); });
  if (QLineEdit* edit = cbxRemoteDir->lineEdit()) {
    // The line edit covers most of the box and would show its own editing menu there. It gets the
    // same history menu, with the position mapped from the edit's own coordinates.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit](const QPoint& at) { mnuMRU->popup(edit->mapToGlobal(at)); });
  }
}

// Works everything out afresh from the list's selection and the tree's current node and keeps no
// state, so it may be called at any time once both menus exist.
void TfrmBrowsSite::UpdateCommandStates() {
  const bool selected = lvFiles->selectionModel()->hasSelection();
  QTreeWidgetItem* folder = tvFolders->currentItem();
  btnDownload->setEnabled(selected);
  btnDelete->setEnabled(selected);
  auto enable = [this](QMenu* menu, const char* name, bool on) {
    // A name that is not found is passed over silently. An action renamed in buildMenus without a
    // change here would simply keep its last state.
    if (QAction* a = menu->findChild<QAction*>(QLatin1String(name))) a->setEnabled(on);
  };
  enable(mnuFiles, "Viewfile1", selected);
  enable(mnuFiles, "Newdirectory1", folder != nullptr);
  enable(mnuFiles, "Delete1", selected);
  enable(mnuFiles, "Properties1", selected);
  enable(mnuFiles, "Rename1", RenameableRow() >= 0);
  enable(mnuFolders, "Newdirectory2", folder != nullptr);
  // The top node has no parent: it can be neither deleted nor renamed, though a new directory may
  // be made in it.
  enable(mnuFolders, "Delete2", folder && folder->parent());
  enable(mnuFolders, "Rename2", folder && folder->parent());
}

void TfrmBrowsSite::LoadInterfaceOptions() { LowerCaseNames = host_.Store->readSettings().LowerCaseNames; }

void TfrmBrowsSite::LogLine(const QString& text) { frmInfo->LogLine(text); }

// Sees the events of the two view viewports, the top bar, the statistics panel and their fills.
// Drop handling comes first, then drag starts; whichever returns true ends the event there, and
// the rest is not reached.
bool TfrmBrowsSite::eventFilter(QObject* watched, QEvent* e) {
  if (DropEventFilter(watched, e)) return true;
  if (DragSourceEventFilter(watched, e)) return true;
  // Resizing only copies the new size to the fill and falls through, so the panel still receives
  // the event and can lay out its controls.
  if (e->type() == QEvent::Resize) {
    if (watched == pnlTopBar) LMDFill1->setGeometry(pnlTopBar->rect());
    if (watched == pnlStatistics) LMDFill2->setGeometry(pnlStatistics->rect());
  }
  if (e->type() == QEvent::MouseButtonPress &&
      (watched == pnlTopBar || watched == LMDFill1 || watched == LMDFill2 || watched == pnlStatistics)) {
    // Dragging the top bar moves the window as its caption would.
    if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && windowHandle()) {
      windowHandle()->startSystemMove();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// Receives the window's own messages, whose numbers form one unbroken range from MsgConnect to
// MsgNextDownload. A new message has to lie inside that range and have a case in the switch:
// outside it QWidget gets the event, and without a case it is swallowed.
bool TfrmBrowsSite::event(QEvent* e) {
  const int number = int(e->type());
  if (number < MsgConnect || number > MsgNextDownload) return QWidget::event(e);
  GuardEvent([&] {
    switch (number) {
      case MsgConnect: MsgConnectHandler(); break;
      case MsgStartUpload: StartUploadBatch(); break;
      case MsgStartDownload: StartDownloadBatch(); break;
      case MsgReconnect:
        // The user may have connected again from the bar in the meantime,
        // or a command may be connecting now.
        if (!FTP->Connected() && !Closing && CheckNotBusy(false)) {
          // A command's own attempt that failed leaves the views as they
          // were; the automatic one starts afresh in the folder they showed.
          if (tvFolders->topLevelItem(0)) {
            // The visit is saved first, while the tree still shows its folder. Loading the profile
            // and clearing the views come afterwards.
            SaveLastVisit(Tag);
            LoadProfile(Tag);
            ClearViews();
            RevokeDropTargets();
          }
          ConnectSession(true);
        }
        break;
      // The three "next" messages enter FTPRequestDone with no client and code 0, as if a request
      // of that kind had just ended. Batches thus move on through the same code as real
      // completions, so that method must accept a null client.
      case MsgNextUpload: FTPRequestDone(nullptr, TFtpRequest::PutAsync, 0); break;
      case MsgEditNewFolder:
        // The tree may have been emptied between the sending of the message and its arrival, hence
        // the test.
        if (QTreeWidgetItem* node = tvFolders->currentItem()) tvFolders->editItem(node);
        break;
      case MsgNextDelete: FTPRequestDone(nullptr, TFtpRequest::DeleAsync, 0); break;
      case MsgNextDownload: FTPRequestDone(nullptr, TFtpRequest::GetAsync, 0); break;
      default: break;
    }
  });
  // Every number in the range counts as handled, also when the handler decided to do nothing.
  return true;
}

void TfrmBrowsSite::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for example when a minimized window returns.
  // Those, and later shows such as the return from the tray, must not start another session.
  if (e->spontaneous() || Shown) return;
  // FormShow runs once the window is on the screen, not inside show().
  QTimer::singleShot(0, this, [this] {
    // Tested again because two show events could each have started a timer before the first one
    // ran.
    if (!Shown) FormShow();
  });
}

void TfrmBrowsSite::FormShow() {
  // Set before connecting, so that a show event arriving in the meantime finds it and does not
  // start a second session.
  Shown = true;
  GuardEvent([this] { StartSession(); });
}

// Does not connect directly: the message passes through event() to MsgConnectHandler. An engine
// that is already connected is left alone.
void TfrmBrowsSite::StartSession() {
  // pnlImage keeps to the right edge of the button panel through its layout,
  // whatever the panel's width.
  if (!FTP->Connected()) SendWindowMessage(this, MsgConnect);
}

void TfrmBrowsSite::MsgConnectHandler() {
  if (Shown) {
    // The site window gives up staying on top, and the bar is asked to take that place. BarTopmost
    // may be empty, so it is tested before the call.
    SetWindowTopmost(this, false);
    if (host_.BarTopmost) host_.BarTopmost(true);
  }
  LoadProfile(Tag);
  // Views and profile are brought to a fresh state before connecting, so nothing of an earlier
  // session remains on show while the attempt runs.
  ClearViews();
  if (TSplashForm* splash = TSplashForm::Shared()) splash->SetStatus(QStringLiteral("Connecting FTP Site"));
  ConnectSession();
}

void TfrmBrowsSite::btnTrayClick() {
  if (!host_.Store->readFlag(QStringLiteral("Status"), QStringLiteral("SiteMinimizeMessage"))) {
    // ShowStopBoxMessage returns a function, which is then called with this window and the text.
    // Its answer is stored as the flag read above: true keeps the note away from now on, false
    // brings it back at the next click.
    const bool stop = ShowStopBoxMessage()(
        this, QStringLiteral("This option minimizes the site window to the tray bar on the left of the screen's bottom."));
    try {
      host_.Store->writeFlag(QStringLiteral("Status"), QStringLiteral("SiteMinimizeMessage"), stop);
    } catch (const std::exception&) {
      // The note comes again next time; nothing else depends on it.
    }
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // No tray on this desktop: the task bar keeps the way back.
    showMinimized();
    return;
  }
  Tray->setToolTip(windowTitle());
  // The icon appears before the window is hidden, so there is a way back at every moment. The
  // site's name in the tooltip tells several tray icons apart.
  Tray->show();
  inTray_ = true;
  hide();
}

void TfrmBrowsSite::RestoreFromTray() {
  inTray_ = false;
  Tray->hide();
  // This leads to another show event, but Shown is already set, so the running session is left as
  // it is.
  showNormal();
  raise();
  activateWindow();
}

void TfrmBrowsSite::btnHelpClick() { OpenHelpPage(this, kSiteHelpPage); }

void TfrmBrowsSite::btnAboutClick() { ShowAbout(this); }

void TfrmBrowsSite::btnBrowserClick() {
  if (host_.Store) TfrmBrowser::Open(*host_.Store);
}

// Ends the session, saves what the site remembers, withdraws the window from the open ones and
// hands over to FinishClose. The close is never refused. Each saving step has a try of its own, so
// that one that fails, say on a read-only folder, does not keep the others from running.
void TfrmBrowsSite::closeEvent(QCloseEvent* e) {
  // Set before anything that may wait: a MsgReconnect that arrives during the log-out tests it and
  // does not connect again.
  Closing = true;
  keeper_->CancelAttempt();
  try {
    if (FTP->Connected()) {
      // Comes before the log-out or abort, while the session and the folder on show are still
      // there to be saved.
      SaveLastVisit(Tag);
      if (CheckNotBusy(false)) {
        Blocking(&TFtpClient::Quit);
      } else {
        // A request is running: end it, so that the wait it runs in returns.
        FTP->Abort();
      }
    }
  } catch (...) {
  }
  try {
    savePlacement();
  } catch (...) {
  }
  try {
    saveFileListSettings();
  } catch (...) {
  }
  RevokeDropTargets();
  // From here the site no longer counts as open, even if the object itself lives on until a wait
  // has returned.
  OpenSiteWindows().remove(Tag);
  QApplication::restoreOverrideCursor();
  btnAbout->setEnabled(false);
  // The object may outlast this event, and a late click must not bring up the tray icon of a
  // closed window.
  btnTray->setEnabled(false);
  try {
    for (int i = 0; i < FileListModel::ColumnCount; ++i)
      host_.Store->writeColumnWidth(SiteName, i, lvFiles->header()->sectionSize(i));
  } catch (...) {
  }
  Tray->hide();
  e->accept();
  FinishClose();
}

void TfrmBrowsSite::FinishClose() {
  // Freed once no wait of this window is on the stack any more; a close from
  // inside one of its own waits leaves that wait to return first.
  if (waitDepth_ > 0) {
    freeWhenIdle_ = true;
    return;
  }
  // Not a plain delete, because closeEvent is still running on this object. The event loop frees
  // it afterwards.
  deleteLater();
}

void TfrmBrowsSite::restoreFileListSettings() {
  const FileViewSettings s = FileViewSettings::read(SiteName);
  QHeaderView* header = lvFiles->header();
  if (s.Order.size() == FileListModel::ColumnCount) {
    // The stored order is used only if it is a permutation of the five columns. {0, 0, 2, 3, 4}
    // has the right length but names a column twice, so it is ignored and the present order stays.
    // The literal list has to grow with ColumnCount.
    QList<int> sorted = s.Order;
    std::sort(sorted.begin(), sorted.end());
    // Fills the positions from the left. With {2, 0, 1, 3, 4} column 2 moves to position 0, which
    // shifts 0 and 1 to the right, and the remaining moves find their column already in place.
    // Positions to the left are settled and not disturbed again.
    if (sorted == QList<int>{0, 1, 2, 3, 4})
      for (int visual = 0; visual < s.Order.size(); ++visual)
        header->moveSection(header->visualIndex(s.Order[visual]), visual);
  }
  // Clamped, so that an index out of range still names a real column: -1 becomes 0 and 7 becomes
  // 4.
  sortColumn_ = qBound(0, s.SortCol, FileListModel::ColumnCount - 1);
  sortAscending_ = s.Ascending;
}

void TfrmBrowsSite::saveFileListSettings() {
  FileViewSettings s;
  QHeaderView* header = lvFiles->header();
  // The counterpart of the restore: the entry at each visual position is the logical column shown
  // there.
  for (int visual = 0; visual < header->count(); ++visual) s.Order << header->logicalIndex(visual);
  s.SortCol = sortColumn_;
  s.Ascending = sortAscending_;
  s.write(SiteName);
}

namespace {

// An empty path selects the default state file. Saving and restoring both go through here, so they
// cannot end up with different files.
WindowStateFile stateFile(const SiteHost& host) {
  return host.WindowStatePath.isEmpty() ? WindowStateFile() : WindowStateFile(host.WindowStatePath);
}

}  // namespace

void TfrmBrowsSite::restorePlacement() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  WindowStateFile file = stateFile(host_);
  const QString section = QStringLiteral("SavedWindows_Sites_") + SiteName;
  // The screen's size and logical DPI go along here as they do in savePlacement; both calls must
  // describe the screen in the same way and use the same section name.
  const auto placement = file.restorePlacement(section, screen->size(), int(screen->logicalDotsPerInch()));
  // A missing, invalid or empty rectangle is not used. The window then keeps its built size and is
  // centred in the area that task bars leave free.
  if (placement && placement->NormalPosition.isValid() && !placement->NormalPosition.isEmpty()) {
    // The window's own area, as saved: a move by the frame here made the
    // window open a title bar lower at every reopening.
    PlaceWindow(this, placement->NormalPosition);
    // 3 is what savePlacement writes for a maximized window. The normal area is set first, so
    // leaving the maximized state returns to it. A window saved as minimized, 2, opens in its
    // normal area.
    if (placement->ShowCmd == 3) setWindowState(Qt::WindowMaximized);
  } else {
    QRect first = geometry();
    first.moveCenter(screen->availableGeometry().center());
    PlaceWindow(this, first);
  }
  bool ok = false;
  const int treeWidth = file.readProperty(section, QStringLiteral("tvFolders"), QStringLiteral("Width")).toInt(&ok);
  // A missing or unreadable width leaves ok false, and zero or less is refused as well; the
  // splitter then keeps the sizes from buildWindow.
  if (ok && treeWidth > 0) RestoreFirstPaneWidth(findChild<QSplitter*>(QStringLiteral("splFolders")), treeWidth);
}

void TfrmBrowsSite::savePlacement() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  WindowStateFile file = stateFile(host_);
  const QString section = QStringLiteral("SavedWindows_Sites_") + SiteName;
  WindowPlacement placement;
  placement.ShowCmd = isMaximized() ? 3 : isMinimized() ? 2 : 1;
  // For a maximized window this is the area it would return to, not the whole screen. If Qt has no
  // such area to give, the current geometry is saved instead, so the rectangle is usable at the
  // next opening.
  placement.NormalPosition = normalGeometry().isValid() && !normalGeometry().isEmpty() ? normalGeometry() : geometry();
  file.savePlacement(section, placement, screen->size(), int(screen->logicalDotsPerInch()));
  file.writeProperty(section, QStringLiteral("tvFolders"), QStringLiteral("Width"), QString::number(tvFolders->width()));
}

}  // namespace vantrel
