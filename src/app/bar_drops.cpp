// Files dropped on a desktop site button are uploaded to that site: the bar
// asks for the remote folder, opens the site window hidden when it is not
// open, waits for its first listing and hands the paths to its upload batch.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

#include "app/bar_messages.h"
#include "app/vantrel_main.h"
#include "directory/listing_cache.h"
#include "platform/event_errors.h"
#include "sftp/engine_factory.h"
#include "site/open_sites.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "transfers/drag_out.h"
#include "transfers/drop_location.h"
#include "transfers/transfer_rules.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"

namespace vantrel {

namespace {

// Runs events until done() holds; false when the program ends meanwhile.
bool PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (ApplicationEnding() || QCoreApplication::closingDown()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The drop's files named in an error box: the first few, then how many more.
QString DroppedNames(const QStringList& paths) {
  constexpr int kNamed = 5;
  QStringList named = paths.mid(0, kNamed);
  QString text = named.join(QStringLiteral(", "));
  if (paths.size() > kNamed) text += QStringLiteral(" and %1 more").arg(paths.size() - kNamed);
  return text;
}

// A drop that uploads nothing is not left without a word: a visible window
// has shown its own error; a hidden one (opened for this drop, or in the
// tray) is spoken for by the bar.
bool DropFailed(QWidget* bar, TfrmBrowsSite* window, const QString& site, const QStringList& paths) {
  if (window && !window->isVisible())
    UiServices::instance().error(bar, QStringLiteral("Upload to ") + site + QStringLiteral(" failed: ") +
                                          DroppedNames(paths) + QStringLiteral("\r\r") + ErrorCaption(window->FTP) +
                                          window->FTP->ErrorMessage());
  return false;
}

// The upload of a hidden window: what went wrong without a failed request
// of its own (a folder that could not be made or entered, a file that could
// not be read) stays in the window's log, unseen; when the batch ends it
// is shown, naming the site and the files.
void WatchHiddenUpload(QWidget* bar, TfrmBrowsSite* window, const QString& site, const QStringList& paths) {
  auto warnings = std::make_shared<QStringList>();
  auto logged = std::make_shared<QMetaObject::Connection>();
  auto ended = std::make_shared<QMetaObject::Connection>();
  *logged = QObject::connect(window->frmInfo, &TSessionLog::LineLogged, bar, [warnings](const QString& line) {
    if (line.startsWith(QStringLiteral("!! ")) && line != QStringLiteral("!! FTP session is BUSY !!")) *warnings << line;
  });
  *ended = QObject::connect(window, &TfrmBrowsSite::BatchEnded, bar, [=] {
    QObject::disconnect(*logged);
    QObject::disconnect(*ended);
    if (warnings->isEmpty() || window->isVisible()) return;
    constexpr int kShown = 3;
    UiServices::instance().error(bar, QStringLiteral("Upload to ") + site + QStringLiteral(" failed: ") +
                                          DroppedNames(paths) + QStringLiteral("\r\r") +
                                          warnings->mid(0, kShown).join(QStringLiteral("\r")));
  });
}

}  // namespace

bool TfrmVantrelMain::siteButtonDropEvent(QToolButton* button, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      const QStringList paths = DroppedLocalPaths(enter->mimeData());
      if (paths.isEmpty()) {
        enter->ignore();
        return true;
      }
      dragSourceDir_ = WithTrailingBackslash(QFileInfo(paths.first()).absolutePath());
      [[fallthrough]];
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      // The site windows' drag-out copies cannot come back through the bar.
      if (IsDraggedOutFolder(dragSourceDir_, folders_.Temp)) {
        move->ignore();
        return true;
      }
      move->setDropAction(Qt::CopyAction);
      move->accept();
      return true;
    }
    case QEvent::DragLeave: return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = DroppedLocalPaths(drop->mimeData());
      const int number = button->property("tag").toInt();
      bool done = false;
      GuardEvent([&] { done = DropOnSiteButton(number, button, paths); });
      drop->setDropAction(done ? Qt::CopyAction : Qt::IgnoreAction);
      if (done)
        drop->accept();
      else
        drop->ignore();
      return true;
    }
    default: return false;
  }
}

bool TfrmVantrelMain::DropOnSiteButton(int number, QToolButton* button, const QStringList& paths) {
  // 1, 2: the default location.
  TfrmBrowsSite* open = OpenSiteWindows().find(number);
  const SiteProfile profile = store_.read(number);
  QString location = profile.AutoLocate && !profile.LastVisit.isEmpty() ? profile.LastVisit : profile.RemoteDir;
  if (open && !open->SelectedFolder().isEmpty()) location = open->SelectedFolder();

  // 3, 4: the dialog beside the button, with the site's folder history.
  QString chosen;
  {
    TfrmDropLocation dialog(this);
    dialog.setWindowTitle(profile.Name);
    dialog.adjustSize();
    const QPoint buttonAt = button ? button->mapTo(this, QPoint(0, 0)) : QPoint();
    const int buttonWidth = button ? button->width() : 0, buttonHeight = button ? button->height() : 0;
    dialog.move(geometry().left() + buttonWidth / 2 - dialog.width(),
                geometry().top() + buttonAt.y() + buttonHeight / 2);
    KeepFormOnScreen(&dialog);
    dialog.cbxLocations->setEditText(location);
    const QStringList history = ReadFolderHistory(HistoryFilePath(folders_.Cache, profile.Name));
    if (!history.isEmpty()) {
      dialog.cbxLocations->addItems(history);
      dialog.cbxLocations->setCurrentIndex(int(history.indexOf(location)));
      dialog.cbxLocations->setEditText(location);
    }
    // 5.
    QApplication::setActiveWindow(this);
    TopmostOff();
    dialog.exec();
    TopmostOn();
    chosen = dialog.Result;
  }
  // 6.
  if (chosen.isEmpty()) return false;

  // 7, 8: the window, opened hidden when it was not open.
  if (!open) {
    dropInProgress_ = true;
    BarMessage message(BarMsgOpenFromButton, number, button);
    QCoreApplication::sendEvent(this, &message);
    dropInProgress_ = false;
  }
  QPointer<TfrmBrowsSite> w = OpenSiteWindows().find(number);
  if (!w) return false;

  // 10 before 9: a window that was just opened has no tree before its log-in
  // completed, and its first listing would select its start folder over
  // the chosen one.
  if (!PumpUntil([&] { return !w || w->ListingState != 0; }) || !w) return false;
  // A window that never logged in has shown nothing to drop into; one whose
  // session dropped since connects again first, as for any command.
  if (!w->FTP->Connected() && (!w->tvFolders->topLevelItem(0) || !w->CheckNotBusy(true) || !w))
    return DropFailed(this, w, profile.Name, paths);
  // 9: the folder's node, made where the tree does not have it yet; opening
  // it lists it.
  if (QTreeWidgetItem* node = w->EnsureFolderPath(chosen)) {
    if (w->tvFolders->currentItem() != node) w->tvFolders->setCurrentItem(node);
  }
  if (!PumpUntil([&] { return !w || w->CheckNotBusy(false); }) || !w) return false;

  // 11.
  if (!w->FTP->Connected()) return DropFailed(this, w, profile.Name, paths);
  w->DragBlocked = true;
  w->BatchFiles.clear();
  for (const QString& path : paths)
    if (!path.contains(QStringLiteral(".."))) w->BatchFiles << path;
  w->BatchRemoteDir = w->SelectedFolder();
  if (w->BatchFiles.isEmpty()) {
    w->DragBlocked = false;
    return false;
  }
  if (!w->isVisible()) WatchHiddenUpload(this, w, profile.Name, w->BatchFiles);
  PostWindowMessage(w, MsgStartUpload);
  return true;
}

}  // namespace vantrel
