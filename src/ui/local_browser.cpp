/*
 * Shows the local disks in one window, a folder tree beside a file list, and copies what is
 * dropped on either. A folder opened in the list, picked in the folder box or named by a caller
 * goes to ShowFolder, which moves the tree's current row; that change then roots the list at the
 * folder and refills the box, so the tree leads and the other two follow. Drops on both views end
 * in CopyDroppedFiles, which asks its questions at once and copies on a pool thread. The
 * constructor has to build tree, list and box before its first ShowFolder, since that call uses
 * all three.
 */
#include "ui/local_browser.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "profiles/profile_store.h"
#include "ui/ui_services.h"
#include "ui/window_placement.h"

namespace vantrel {

namespace {

// The QPointer turns null by itself when the window is deleted, so nothing has to clear it and the
// next Open makes a new browser.
QPointer<TfrmBrowser>& instance() {
  static QPointer<TfrmBrowser> browser;
  return browser;
}

// ---- drag and drop ----

QList<QUrl> localUrls(const QMimeData* data) {
  // Empty means no data, no URLs or only remote ones; the drag handlers refuse the event in each
  // case. A mixed drag keeps just its local part.
  QList<QUrl> urls;
  if (!data || !data->hasUrls()) return urls;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) urls << url;
  return urls;
}

// Copies one entry, calling itself for the contents of a folder. A failure is noted by its source
// path and the remaining entries still get their turn.
void copyEntry(const QString& source, const QString& target, QStringList& failed) {
  const QFileInfo info(source);
  // A link to a folder is not walked, so a link that points back up the tree cannot make the
  // recursion endless.
  if (info.isDir() && !info.isSymLink()) {
    // mkpath also succeeds when the folder exists, so a replaced folder is merged: files found
    // only in the target stay.
    if (!QDir().mkpath(target)) {
      failed << source;
      return;
    }
    // Without Hidden and System, dot files and the like would be left out with no word in
    // `failed`. NoDotAndDotDot keeps the recursion from entering the folder itself or its parent.
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) copyEntry(entry.filePath(), target + u'/' + entry.fileName(), failed);
    return;
  }
  // Only reached for a name the user agreed to replace, or inside a folder
  // being replaced.
  if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) QFile::remove(target);
  // QFile::copy refuses to overwrite, hence the removal before it. exists() follows links and is
  // false for a dangling one, so isSymLink() is asked as well.
  if (!QFile::copy(source, target)) failed << source;
}

}  // namespace

QMimeData* FileDragData(const QModelIndexList& selected, const QFileSystemModel* model) {
  QList<QUrl> urls;
  // A row selected in the details view comes as one index per column: two files over four columns
  // are eight indexes, and column 0 leaves two URLs.
  for (const QModelIndex& index : selected)
    if (index.column() == 0) urls << QUrl::fromLocalFile(model->filePath(index));
  // Null tells the caller that there is nothing to drag; otherwise the caller owns the data until
  // a QDrag takes it.
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

namespace {

void startCopyDrag(QAbstractItemView* view, QFileSystemModel* model) {
  QMimeData* data = FileDragData(view->selectionModel()->selectedIndexes(), model);
  if (!data) return;
  auto* drag = new QDrag(view);
  drag->setMimeData(data);
  // first() needs a selection that is not empty, which the test of `data` above has shown.
  const QIcon icon = model->fileIcon(view->selectionModel()->selectedIndexes().first());
  drag->setPixmap(icon.pixmap(32, 32));
  // Copies only: a program that takes the files never removes them here.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// The folder a drop at `pos` goes into: the folder under it, else `fallback`.
QString dropFolder(QAbstractItemView* view, const QPoint& pos, const QString& fallback) {
  auto* model = qobject_cast<QFileSystemModel*>(view->model());
  const QModelIndex index = view->indexAt(pos);
  // A file row or the empty space is no target of its own, so both lead to the fallback.
  if (model && index.isValid() && model->isDir(index)) return model->filePath(index);
  return fallback;
}

// Answers enter and move events alike, as both derive from QDropEvent.
bool acceptDrag(QDropEvent* event) {
  if (localUrls(event->mimeData()).isEmpty()) {
    event->ignore();
    return false;
  }
  // The action is set before the event is accepted: a source that proposes a move is then told
  // that a copy was made and keeps its files.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

// Empty for a view without a root index. The folder tree is such a view, so a drop beside its rows
// has no target, while the details view falls back to the folder it shows.
QString shownFolder(QAbstractItemView* view) {
  auto* model = qobject_cast<QFileSystemModel*>(view->model());
  return model && view->rootIndex().isValid() ? model->filePath(view->rootIndex()) : QString();
}

// ---- pictures ----

QBrush tileBrush() {
  QPixmap pixmap(8, 8);
  pixmap.fill(QColor(0xe8, 0xec, 0xf2));
  QPainter p(&pixmap);
  p.setPen(QColor(0xd6, 0xdd, 0xe7));
  // The line runs from corner to corner, so repeated tiles join into unbroken slanting lines.
  p.drawLine(0, 7, 7, 0);
  // The painter must let go of the pixmap before the brush takes it.
  p.end();
  return QBrush(pixmap);
}

void fillStrip(QWidget* strip, bool tiles) {
  // A child widget does not paint its Window brush by default; without this the strip would show
  // its parent's background.
  strip->setAutoFillBackground(true);
  QPalette p = strip->palette();
  p.setBrush(QPalette::Window, tiles ? tileBrush() : QApplication::palette().window());
  strip->setPalette(p);
}

// Pictures of the four views, drawn as the views look.
QIcon viewPicture(TShellList::ViewStyle style) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  const QColor box(0x3a, 0x78, 0xb8), line(0x50, 0x50, 0x50);
  switch (style) {
    case TShellList::LargeIcons:
      // Boxes of 6 pixels at 1 and 9 cover 1 to 6 and 9 to 14, which leaves a gap of two between
      // them and a margin of one around.
      for (int x : {1, 9})
        for (int y : {1, 9}) p.fillRect(x, y, 6, 6, box);
      break;
    case TShellList::SmallIcons:
      for (int x : {1, 9})
        for (int y : {2, 7, 12}) {
          p.fillRect(x, y, 2, 2, box);
          p.fillRect(x + 3, y, 3, 1, line);
        }
      break;
    case TShellList::List:
      for (int y : {2, 7, 12}) {
        p.fillRect(1, y, 2, 2, box);
        p.fillRect(4, y, 10, 1, line);
      }
      break;
    case TShellList::Details:
      // Each box starts one pixel above its lines, so the last one covers 13 and 14 and still fits
      // into the 16 rows.
      for (int y : {2, 6, 10, 14}) {
        p.fillRect(1, y - 1, 2, 2, box);
        p.fillRect(4, y, 5, 1, line);
        p.fillRect(11, y, 4, 1, line);
      }
      break;
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// Settles first which entries are to be copied, with all questions asked on the calling thread,
// and then hands the finished list to the worker, which needs no answer from the user.
void CopyDroppedFiles(const QList<QUrl>& urls, const QString& folder, QWidget* parent) {
  UiServices& ui = UiServices::instance();
  QList<QPair<QString, QString>> jobs;
  for (const QUrl& url : urls) {
    // cleanPath drops a trailing slash; with it, fileName() of a folder would be empty and the
    // target would be the drop folder itself.
    const QString source = QDir::cleanPath(url.toLocalFile());
    // /a/b dropped into /a/b/c gives the target /a/b/c/b, which begins with /a/b/ and is skipped
    // below. The added slash there keeps /a/bc from counting as inside /a/b.
    const QString target = QDir::cleanPath(folder + u'/' + QFileInfo(source).fileName());
    // A file dropped where it already is, or a folder into itself.
    if (source == target || target.startsWith(source + u'/')) continue;
    // Declining leaves out this entry alone. Agreeing to a folder covers its whole contents: files
    // inside it are replaced without another question.
    if (QFileInfo(target).exists() &&
        !ui.confirm(parent, QStringLiteral("\"%1\" is already in the folder \"%2\".\r\rDo you want to replace it ?")
                                .arg(QFileInfo(target).fileName(), folder)))
      continue;
    jobs.append({source, target});
  }
  if (jobs.isEmpty()) return;
  // The list is captured by value because the worker outlives this call.
  QThreadPool::globalInstance()->start([jobs] {
    QStringList failed;
    for (const auto& [source, target] : jobs) copyEntry(source, target, failed);
    if (failed.isEmpty()) return;
    // Message boxes belong to the GUI thread, so the report is queued to qApp, which lives there.
    // It has no parent window, since the browser may be closed by the time the copy ends.
    QMetaObject::invokeMethod(
        qApp,
        [failed] {
          UiServices::instance().error(nullptr, QStringLiteral("Unable to copy:\r\r  ") + failed.join(u"\r  "));
        },
        Qt::QueuedConnection);
  });
}

void ShellTreeView::startDrag(Qt::DropActions) {
  startCopyDrag(this, qobject_cast<QFileSystemModel*>(model()));
}

void ShellTreeView::dragEnterEvent(QDragEnterEvent* event) {
  // The base handler is not called, so the dragging state that it would set is set here; dropEvent
  // puts it back.
  if (acceptDrag(event)) setState(DraggingState);
}

void ShellTreeView::dragMoveEvent(QDragMoveEvent* event) {
  QTreeView::dragMoveEvent(event);  // scrolls near the edges
  const QString target = dropFolder(this, event->position().toPoint(), shownFolder(this));
  // The base class has just answered the event by what the model accepts. This answer has to come
  // after it to prevail.
  if (target.isEmpty() || !acceptDrag(event)) event->ignore();
}

// The base handler would let the model carry out the drop, so it is bypassed and its clean-up, the
// end of scrolling and of the dragging state, is done by hand.
void ShellTreeView::dropEvent(QDropEvent* event) {
  stopAutoScroll();
  setState(NoState);
  const QString target = dropFolder(this, event->position().toPoint(), shownFolder(this));
  const QList<QUrl> urls = localUrls(event->mimeData());
  if (target.isEmpty() || urls.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The questions get the whole window as parent, not this view.
  CopyDroppedFiles(urls, target, window());
}

void ShellListView::startDrag(Qt::DropActions) {
  startCopyDrag(this, qobject_cast<QFileSystemModel*>(model()));
}

void ShellListView::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptDrag(event)) setState(DraggingState);
}

void ShellListView::dragMoveEvent(QDragMoveEvent* event) {
  QListView::dragMoveEvent(event);
  // Overrides the answer of the base class, as in the tree. The position is not tested: away from
  // a folder row, the drop goes into the folder shown.
  acceptDrag(event);
}

// Ends the scrolling and the dragging state itself, because the base handler is not called.
void ShellListView::dropEvent(QDropEvent* event) {
  stopAutoScroll();
  setState(NoState);
  const QList<QUrl> urls = localUrls(event->mimeData());
  if (urls.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  CopyDroppedFiles(urls, dropFolder(this, event->position().toPoint(), shownFolder(this)), window());
}

// ---- the file list ----

namespace {

template <class View>
void setUpView(View* view, QFileSystemModel* model) {
  // setModel gives the view a new selection model, so the shared selection can only be set up
  // after this.
  view->setModel(model);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setDragEnabled(true);
  view->setAcceptDrops(true);
  view->setDropIndicatorShown(true);
  view->setDragDropMode(QAbstractItemView::DragDrop);
  view->setDefaultDropAction(Qt::CopyAction);
  // Double-click is left out of the edit triggers because it opens the entry; F2 or a click on a
  // selected name starts the renaming.
  view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

}  // namespace

// Two views serve four styles: `icons_` for the first three and `details_` for the table. Both
// stay attached to the model, so a change of style loads nothing anew.
TShellList::TShellList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileList"));
  model_ = new QFileSystemModel(this);
  model_->setReadOnly(false);  // names are edited in place
  // Without QDir::Hidden in the filter, hidden files do not appear in the list, though a copied
  // folder still brings its own along.
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  stack_ = new QStackedWidget(this);
  icons_ = new ShellListView(stack_);
  icons_->setObjectName(QStringLiteral("lvIcons"));
  icons_->setAccessibleName(QStringLiteral("Files"));
  details_ = new ShellTreeView(stack_);
  details_->setObjectName(QStringLiteral("lvDetails"));
  details_->setAccessibleName(QStringLiteral("Files"));
  setUpView(icons_, model_);
  setUpView(details_, model_);
  details_->setRootIsDecorated(false);
  // Folders do not unfold in place; opening one goes through folderOpened and changes the root of
  // the list.
  details_->setItemsExpandable(false);
  details_->setUniformRowHeights(true);
  details_->setSortingEnabled(true);
  // Sorting a column sorts the model itself, so the icon view follows the order chosen in the
  // table.
  details_->sortByColumn(0, Qt::AscendingOrder);
  details_->header()->resizeSection(0, 180);
  // One selection for the four views.
  icons_->setSelectionModel(details_->selectionModel());
  stack_->addWidget(icons_);
  stack_->addWidget(details_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(details_)}) {
    connect(v, &QAbstractItemView::activated, this, &TShellList::activate);
    setFocusProxy(details_);
  }
  // Backspace and Alt+Up go to the folder above, as in a file manager.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)}) {
    // The shortcut works while the focus is in the list or its children, and leaves Backspace
    // alone elsewhere in the window.
    auto* up = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(up, &QShortcut::activated, this, [this] {
      QDir dir(folder());
      // At the root cdUp() fails and nothing happens. The list only announces the folder; whoever
      // listens decides and calls SetFolder.
      if (dir.cdUp()) emit folderOpened(dir.absolutePath());
    });
  }
  // Comes last, as it switches pages and sets up views that must be in the stack by now.
  SetViewStyle(Details);
}

QAbstractItemView* TShellList::currentView() const {
  return style_ == Details ? static_cast<QAbstractItemView*>(details_) : icons_;
}

void TShellList::SetViewStyle(ViewStyle style) {
  style_ = style;
  if (style == Details) {
    stack_->setCurrentWidget(details_);
  } else {
    // The view mode goes first, since changing it can alter the flow, wrapping and movement set
    // after it.
    icons_->setViewMode(style == LargeIcons ? QListView::IconMode : QListView::ListMode);
    icons_->setIconSize(style == LargeIcons ? QSize(32, 32) : QSize(16, 16));
    // List fills one column downwards before it starts the next; the two icon styles fill rows.
    icons_->setFlow(style == List ? QListView::TopToBottom : QListView::LeftToRight);
    icons_->setWrapping(true);
    icons_->setResizeMode(QListView::Adjust);  // icons arranged anew as the window changes
    icons_->setMovement(QListView::Static);
    icons_->setWordWrap(style == LargeIcons);
    // An empty size switches the grid off, so in List the items take the size they need.
    icons_->setGridSize(style == LargeIcons ? QSize(86, 64) : style == SmallIcons ? QSize(160, 20) : QSize());
    // Names under large icons may wrap onto more lines, so those items are measured one by one.
    icons_->setUniformItemSizes(style != LargeIcons);
    icons_->setDragDropMode(QAbstractItemView::DragDrop);  // IconMode changes it
    stack_->setCurrentWidget(icons_);
  }
  // Focus given to the list has to land in the view on top, not in the hidden one.
  setFocusProxy(currentView());
}

void TShellList::SetFolder(const QString& path) {
  // The index is there at once, while the model reads the rows in the background. Both views get
  // it, so the hidden one shows the same folder when its turn comes.
  const QModelIndex root = model_->setRootPath(path);
  icons_->setRootIndex(root);
  details_->setRootIndex(root);
}

// The model's root path is the one record of the shown folder.
QString TShellList::folder() const { return model_->rootPath(); }

void TShellList::activate(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QString path = model_->filePath(index);
  // A folder is only announced here. In the browser the signal leads to ShowFolder, and the list
  // moves when the tree has.
  if (model_->isDir(index))
    emit folderOpened(path);
  else
    UiServices::instance().openFile(path);
}

// ---- the window ----

TfrmBrowser* TfrmBrowser::Current() { return instance(); }

TfrmBrowser* TfrmBrowser::Open(const ProfileStore& store, WindowStateFile state) {
  // A browser that is already open keeps its own settings, so `store` and `state` are not used on
  // this way.
  if (TfrmBrowser* open = instance()) {
    // show() alone would leave a minimized window minimized.
    if (open->isMinimized()) open->showNormal();
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* browser = new TfrmBrowser(store.readSettings().TileImages, std::move(state));
  // Closing deletes the window, which in turn empties instance().
  browser->setAttribute(Qt::WA_DeleteOnClose);
  instance() = browser;
  browser->show();
  return browser;
}

TfrmBrowser::TfrmBrowser(bool tileImages, WindowStateFile state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(std::move(state)) {
  setObjectName(QStringLiteral("frmBrowser"));
  setWindowTitle(QStringLiteral("Browse for Folders and Files"));
  resize(490, 375);
  // An open browser does not keep the program running once the bar has gone.
  setAttribute(Qt::WA_QuitOnClose, false);
  // As an open browser does not hold the program back, quitting can find it open; closing it then
  // saves its place through closeEvent.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);

  auto* pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setFixedHeight(28);
  fillStrip(pnlTop, tileImages);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(3, 2, 3, 2);
  top->setSpacing(1);
  viewButtons_ = new QButtonGroup(this);
  struct ViewButton {
    const char* name;
    const char* hint;
    TShellList::ViewStyle style;
  };
  for (const ViewButton& v : {ViewButton{"LargeBtn", "Large Icons", TShellList::LargeIcons},
                              ViewButton{"SmallBtn", "Small Icons", TShellList::SmallIcons},
                              ViewButton{"ListBtn", "List", TShellList::List},
                              ViewButton{"DetailsBtn", "Details", TShellList::Details}}) {
    auto* b = new QToolButton(pnlTop);
    b->setObjectName(QLatin1String(v.name));
    b->setToolTip(QLatin1String(v.hint));
    b->setAccessibleName(QLatin1String(v.hint));
    b->setIcon(viewPicture(v.style));
    b->setAutoRaise(true);
    b->setCheckable(true);
    b->setFixedSize(24, 24);
    // The style is the button's id, so that idClicked can be turned straight back into a
    // ViewStyle.
    viewButtons_->addButton(b, v.style);
    top->addWidget(b);
  }
  // Matches the style in which TShellList starts.
  viewButtons_->button(TShellList::Details)->setChecked(true);
  top->addSpacing(6);
  cbxFolders_ = new QComboBox(pnlTop);
  cbxFolders_->setObjectName(QStringLiteral("cbxFolders"));
  cbxFolders_->setToolTip(QStringLiteral("Folder"));
  top->addWidget(cbxFolders_, 1);

  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  // Starts the model at the root. The tree gets no root index, so it shows everything from the top
  // down.
  folders_->setRootPath(QDir::rootPath());
  PTSplitter1_ = new QSplitter(Qt::Horizontal, this);
  PTSplitter1_->setObjectName(QStringLiteral("PTSplitter1"));
  PTSplitter1_->setChildrenCollapsible(false);
  ShellTree_ = new ShellTreeView(PTSplitter1_);
  ShellTree_->setObjectName(QStringLiteral("ShellTree"));
  ShellTree_->setAccessibleName(QStringLiteral("Folders"));
  ShellTree_->setModel(folders_);
  // Column 0 holds the name; size, type and date have no room in the tree.
  for (int c = 1; c < folders_->columnCount(); ++c) ShellTree_->hideColumn(c);
  ShellTree_->setHeaderHidden(true);
  ShellTree_->setUniformRowHeights(true);
  ShellTree_->setDragEnabled(true);
  ShellTree_->setAcceptDrops(true);
  ShellTree_->setDragDropMode(QAbstractItemView::DragDrop);
  // A drag that rests 700 ms on a closed folder unfolds it, so the drop can go deeper.
  ShellTree_->setAutoExpandDelay(700);
  FileList_ = new TShellList(PTSplitter1_);
  PTSplitter1_->addWidget(ShellTree_);
  PTSplitter1_->addWidget(FileList_);
  PTSplitter1_->setStretchFactor(0, 0);
  PTSplitter1_->setStretchFactor(1, 1);
  // 157 for the tree and 333 for the list, as long as no saved position replaces them in
  // restoreState.
  PTSplitter1_->setSizes({kInitialSplitter, 490 - kInitialSplitter});

  auto* pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(26);
  fillStrip(pnlBottom, tileImages);
  auto* note = new QLabel(QStringLiteral("You may drag files/folders and drop them on the remote site and vice versa"),
                          pnlBottom);
  note->setObjectName(QStringLiteral("lblNote"));
  note->setAlignment(Qt::AlignCenter);
  QFont bold = note->font();
  bold.setBold(true);
  note->setFont(bold);
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(4, 0, 4, 0);
  bottom->addWidget(note);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(pnlTop);
  root->addWidget(PTSplitter1_, 1);
  root->addWidget(pnlBottom);

  connect(viewButtons_, &QButtonGroup::idClicked, this,
          [this](int id) { FileList_->SetViewStyle(TShellList::ViewStyle(id)); });
  // The selection model comes with setModel, so this connection must stay below it.
  connect(ShellTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { treeCurrentChanged(index); });
  connect(FileList_, &TShellList::folderOpened, this, &TfrmBrowser::ShowFolder);
  // `activated` is sent only for a choice by the user, so refilling the box in fillFolderBox does
  // not call ShowFolder again.
  connect(cbxFolders_, &QComboBox::activated, this, [this](int i) {
    const QString path = cbxFolders_->itemData(i).toString();
    if (!path.isEmpty()) ShowFolder(path);
  });

  // The folders load in the background: the shown folder is brought into
  // view again once the rows of the folders on its way have arrived and the
  // view has laid them out.
  followCurrent_ = new QTimer(this);
  // Each start() begins the 120 ms anew, so a burst of loaded folders ends in one scroll.
  followCurrent_->setSingleShot(true);
  followCurrent_->setInterval(120);
  connect(followCurrent_, &QTimer::timeout, this,
          [this] { ShellTree_->scrollTo(ShellTree_->currentIndex(), QAbstractItemView::PositionAtCenter); });
  connect(folders_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    const QModelIndex current = ShellTree_->currentIndex();
    const QString path = folders_->filePath(current);
    // Only the shown folder or one above it matters. For /home/a, a loaded /home passes as /home/
    // but /ho does not; the root already ends in a slash, and a second one would match nothing.
    if (!current.isValid() || !(path == loaded || path.startsWith(loaded == u"/" ? loaded : loaded + u'/'))) return;
    followCurrent_->start();
  });
  setTabOrder(cbxFolders_, ShellTree_);
  setTabOrder(ShellTree_, FileList_);
  ShowFolder(QDir::currentPath());
  // Runs when the splitter has both panes and its initial sizes, which a saved position then
  // overrides.
  restoreState();
  FileList_->setFocus(Qt::OtherFocusReason);
}

TfrmBrowser::~TfrmBrowser() = default;

void TfrmBrowser::ShowFolder(const QString& path) {
  // A path that the model cannot find gives an invalid index, and the browser stays where it is.
  const QModelIndex index = folders_->index(QDir(path).absolutePath());
  if (!index.isValid()) return;
  // Unfolds each folder on the way up, or the row would be hidden inside a closed one.
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ShellTree_->expand(up);
  ShellTree_->setCurrentIndex(index);  // the tree drives the list
  ShellTree_->scrollTo(index, QAbstractItemView::EnsureVisible);
  // Needed when the row was current already, since no signal comes then. After a real change it
  // finds the folder set and returns.
  treeCurrentChanged(index);
}

void TfrmBrowser::treeCurrentChanged(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QString path = folders_->filePath(index);
  // The same folder can arrive twice, by signal and by direct call. The box is empty only before
  // the first folder, and then it is filled even if the list already stands there.
  if (path == FileList_->folder() && cbxFolders_->count() > 0) return;
  FileList_->SetFolder(path);
  fillFolderBox(path);
}

QString TfrmBrowser::folder() const { return FileList_->folder(); }

void TfrmBrowser::fillFolderBox(const QString& path) {
  // The way from the root down to the shown folder, then the home folder.
  QStringList chain;
  // /home/a/b gives the chain /, /home, /home/a, /home/a/b. The climb also ends where a parent
  // cannot be entered.
  for (QDir dir(path);; ) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  cbxFolders_->clear();
  for (int depth = 0; depth < chain.size(); ++depth) {
    const QString& p = chain[depth];
    // The root has no file name, so its path is shown instead.
    const QString name = depth == 0 ? p : QFileInfo(p).fileName();
    // Two spaces per level show the depth, four for /home/a. The bare path travels as item data,
    // so the indented text never has to be read back.
    cbxFolders_->addItem(folders_->fileIcon(folders_->index(p)), QString(depth * 2, u' ') + name, p);
  }
  const QString home = QDir::homePath();
  // The home folder is added only if it is not on the way already, so it does not appear twice.
  if (!chain.contains(home)) {
    cbxFolders_->insertSeparator(cbxFolders_->count());
    cbxFolders_->addItem(folders_->fileIcon(folders_->index(home)), home, home);
  }
  // The shown folder is the last of the chain, item 3 for /home/a/b; the separator and the home
  // folder stand behind it.
  cbxFolders_->setCurrentIndex(int(chain.size()) - 1);
}

int TfrmBrowser::splitterPosition() const { return PTSplitter1_->sizes().value(0); }

void TfrmBrowser::restoreState() {
  const QString section = QLatin1String(kStateSection);
  RestoreWindowPlacement(this, state_, section);
  bool ok = false;
  // A missing or unreadable entry leaves `ok` false and the initial sizes in force.
  const int position = state_.readProperty(section, QStringLiteral("PTSplitter1"), QStringLiteral("Position")).toInt(&ok);
  if (ok && position > 0) {
    // The list keeps at least 50: a position of 600 in a window of 490 gives a total of 650, not a
    // negative rest.
    const int total = qMax(width(), position + 50);
    PTSplitter1_->setSizes({position, total - position});
  }
}

void TfrmBrowser::saveState() {
  const QString section = QLatin1String(kStateSection);
  // Only a failed write is swallowed; other exceptions pass on.
  try {
    SaveWindowPlacement(this, state_, section);
    state_.writeProperty(section, QStringLiteral("PTSplitter1"), QStringLiteral("Position"),
                         QString::number(splitterPosition()));
  } catch (const StoreWriteError&) {
    // Where the browser stood is a convenience; closing goes on.
  }
}

void TfrmBrowser::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only a view that has its size can bring a row into view.
  followCurrent_->start();
}

void TfrmBrowser::closeEvent(QCloseEvent* event) {
  // A close can come again, for instance at quitting before the window is deleted. The place is
  // saved the first time only.
  if (!saved_) {
    saved_ = true;
    saveState();
  }
  event->accept();
}

}  // namespace vantrel
