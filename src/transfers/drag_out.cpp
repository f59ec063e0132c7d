// The site window's side of the drag-out file system: whoever copies a
// dragged path has its reads wait here until the window's single engine has
// fetched the bytes, one request at a time, between the window's own work.
#include "transfers/drag_out.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <exception>

#include "ftp/server_text.h"
#include "site/site_window.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

namespace {

QString RemoteChild(const QString& folder, const QString& name) {
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace

bool IsDragOutPath(const QString& path) {
  const QString base = DragOutFs::DefaultBaseFolder();
  return path == base || path.startsWith(base + u'/');
}

bool IsDraggedOutFolder(const QString& folder, const QString& tempDir) {
  return folder == WithTrailingBackslash(tempDir) || IsDragOutPath(folder);
}

SiteDragOut::SiteDragOut(TfrmBrowsSite& window) : QObject(&window), window_(window) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &SiteDragOut::Pump);
  // Destructors of windows still open at the end may never run: the mount
  // must not outlive the program.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SiteDragOut::Shutdown);
}

SiteDragOut::~SiteDragOut() { Shutdown(); }

bool SiteDragOut::Ready() {
  if (fs_) return true;
  if (tried_) return false;
  tried_ = true;
  auto fs = std::make_unique<DragOutFs>(*this);
  if (!fs->Mount()) {
    window_.LogLine(QStringLiteral("!! No drag-out file system (") + fs->ErrorString() +
                    QStringLiteral("): dragged entries are fetched into the Temp folder when dropped !!"));
    return false;
  }
  fs_ = std::move(fs);
  return true;
}

QStringList SiteDragOut::Announce(const QList<DragOutEntry>& entries) {
  return fs_ ? fs_->Announce(entries) : QStringList();
}

void SiteDragOut::Shutdown() {
  jobs_.clear();
  retry_.stop();
  fs_.reset();
}

QString SiteDragOut::StartFetch(quint64 ticket, const QString& key) {
  const QString folder = window_.TempDir + QStringLiteral("/drag-out");
  if (!QDir().mkpath(folder)) return {};
  const QString local = folder + u'/' + QString::number(ticket);
  jobs_.push_back({false, ticket, key, local});
  retry_.start(0);
  return local;
}

void SiteDragOut::StartListing(quint64 ticket, const QString& key) {
  jobs_.push_back({true, ticket, key, {}});
  retry_.start(0);
}

void SiteDragOut::AbandonFetch(quint64 ticket) {
  const auto queued = std::find_if(jobs_.begin(), jobs_.end(),
                                   [ticket](const Job& job) { return !job.Listing && job.Ticket == ticket; });
  if (queued != jobs_.end()) {
    jobs_.erase(queued);
    if (fs_) fs_->FetchEnded(ticket, false);
    return;
  }
  // The engine is told at its next block, as for the stop button.
  if (running_ && runningTicket_ == ticket) abandoned_ = true;
}

void SiteDragOut::Pump() {
  if (running_ || jobs_.empty()) return;
  // The window may be between two requests of a command of its own; the
  // work waits for it, as a second command of the user would.
  if (!window_.FreeForDragOut()) {
    retry_.start(50);
    return;
  }
  const Job job = jobs_.front();
  jobs_.pop_front();
  const QPointer<SiteDragOut> alive(this);
  running_ = true;
  Run(job);
  if (!alive) return;
  running_ = false;
  if (!jobs_.empty()) retry_.start(0);
}

void SiteDragOut::Run(const Job& job) {
  const QPointer<SiteDragOut> alive(this);
  if (job.Listing) {
    const std::optional<QList<ListingEntry>> listed = window_.ListForDragOut(job.Key);
    if (!alive || !fs_) return;
    QList<DragOutEntry> children;
    if (listed) {
      for (const ListingEntry& entry : *listed) {
        if (!IsSafeLocalName(entry.Name)) continue;
        children.append({ReadableName(entry.Name), entry.IsFolder ? 0 : entry.Size.toLongLong(), entry.IsFolder,
                         RemoteChild(job.Key, entry.Name)});
      }
    }
    fs_->ListingEnded(job.Ticket, listed.has_value(), children);
    return;
  }
  const quint64 ticket = job.Ticket;
  runningTicket_ = ticket;
  abandoned_ = false;
  // The copy is what the Download button would have written: a text file
  // in ASCII gets this system's line ends, and may then be shorter than the
  // listed size. The file system hands out only the bytes written and
  // reports the copy's own size once it is complete; readers read to the
  // end of the file, not to the listed size.
  const bool ok = window_.FetchForDragOut(job.Key, job.Local, [this, alive, ticket](qint64 bytes) {
    if (!alive) return true;
    if (fs_) fs_->FetchProgress(ticket, bytes);
    return abandoned_;
  });
  if (!alive) return;
  runningTicket_ = 0;
  if (abandoned_) window_.LogLine(QStringLiteral("! Copy cancelled, download of ") + job.Key + QStringLiteral(" stopped"));
  if (fs_) fs_->FetchEnded(ticket, ok);
}

// ---- the window's part ------------------------------------------------------

bool TfrmBrowsSite::FreeForDragOut() {
  return waitDepth_ == 0 && !batchActive_ && !batchStepRunning_ && !Closing && CheckNotBusy(false);
}

bool TfrmBrowsSite::FetchForDragOut(const QString& remotePath, const QString& localPath,
                                    const std::function<bool(qint64)>& progress) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  // Through the queue, ahead of what waits there, where it runs transfers.
  if (transfers_->Wanted()) return transfers_->Fetch(remotePath, localPath, progress);
  DetachedDispatcher detached(*this);
  const TFtpProgress shown = FTP->OnProgress;
  FTP->OnProgress = [shown, progress](TCustomFtpClient* sender, qint64 count, bool& abort) {
    if (shown) shown(sender, count, abort);
    // What the local file holds, which an ASCII download's count of the
    // wire's bytes overstates.
    if (progress && progress(sender->LocalFileBytes())) abort = true;
  };
  const QString name = remotePath.section(u'/', -1);
  LogLine(QStringLiteral("GET ") + remotePath + u' ' + localPath);
  lblFilename->setText(name);
  lblNum->clear();
  pnlStatus2->setText(name);  // not the "done" of the file before
  bool ok = false;
  try {
    Animate1->show();
    PrepareDownload(remotePath, TransferIsBinary(name));
    FTP->HostFileName = remotePath;
    FTP->LocalFileName = localPath;
    ok = Blocking(&TFtpClient::Get);
  } catch (const std::exception& e) {
    if (alive) LogLine(QStringLiteral("!! ") + QString::fromUtf8(e.what()) + QStringLiteral(" !!"));
  }
  if (!alive) return false;
  FTP->OnProgress = shown;
  Animate1->hide();
  FinishTransferDisplay(ok ? QStringLiteral("done") : QString());
  if (!ok) LogLine(QStringLiteral("!! Not fetched: ") + remotePath + QStringLiteral(" !!"));
  return ok;
}

std::optional<QList<ListingEntry>> TfrmBrowsSite::ListForDragOut(const QString& remoteFolder) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  DetachedDispatcher detached(*this);
  std::optional<QList<ListingEntry>> entries;
  try {
    Blocking(&TFtpClient::Pwd);
    if (!alive) return std::nullopt;
    const QString returnTo = FTP->HostDirName;
    FTP->HostDirName = remoteFolder;
    FTP->HostFileName = remoteFolder;
    if (Blocking(&TFtpClient::Cwd) && alive) {
      if (ListIntoListingFile() && alive) entries = ReadListingFile();
      if (!alive) return std::nullopt;
      FTP->HostDirName = returnTo;
      Blocking(&TFtpClient::Cwd);
    }
  } catch (const std::exception& e) {
    if (alive) LogLine(QStringLiteral("!! ") + QString::fromUtf8(e.what()) + QStringLiteral(" !!"));
  }
  if (!alive) return std::nullopt;
  if (!entries) LogLine(QStringLiteral("!! Unable to list ") + remoteFolder + QStringLiteral(" !!"));
  return entries;
}

}  // namespace vantrel
