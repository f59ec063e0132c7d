// Downloads of the site window: the download command, batches of selected
// files, and whole folders fetched recursively with the dispatcher detached.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "directory/listing_parser.h"
#include "ftp/server_text.h"
#include "platform/event_errors.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "profiles/profile_store.h"
#include "transfers/part_file.h"
#include "transfers/transfer_evidence.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_outcome.h"
#include "transfers/existing_file_dialog.h"
#include "transfers/transfer_engines.h"
#include "transfers/transfer_rules.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// Lines of at least this length can be listing entries; shorter ones are
// totals and blank lines.
constexpr int kShortestListingLine = 20;

bool NodeInTree(QTreeWidget* tree, const QTreeWidgetItem* node) {
  if (!node) return false;
  const QTreeWidgetItem* top = node;
  while (top->parent()) top = top->parent();
  return tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(top)) >= 0;
}

}  // namespace

// A folder transfer lets pending events run between files; a close among
// them frees the window only once the transfer has returned.
TfrmBrowsSite::HeldWindow::HeldWindow(TfrmBrowsSite& window) : window_(window) { ++window_.waitDepth_; }

TfrmBrowsSite::HeldWindow::~HeldWindow() {
  if (--window_.waitDepth_ == 0 && window_.freeWhenIdle_) {
    window_.freeWhenIdle_ = false;
    window_.deleteLater();
  }
}

TransferMode TfrmBrowsSite::transferMode() const {
  if (rbtnBinary->isChecked()) return TransferMode::Binary;
  if (rbtnAscii->isChecked()) return TransferMode::Ascii;
  return TransferMode::Autodetect;
}

bool TfrmBrowsSite::TransferIsBinary(const QString& localName, bool asIs) {
  const TransferMode mode = transferMode();
  if (NeedsServerSystem(*FTP, mode, AsciiExtensions, localName, asIs) && FTP->Connected() &&
      FTP->State() == TFtpState::ftpIdle) {
    DetachedDispatcher detached(*this);
    Blocking(&TFtpClient::Syst);
  }
  const TransferTypeChoice type = ChooseTransferTypeOn(*FTP, mode, AsciiExtensions, localName, asIs);
  if (!type.Binary || asIs || (mode == TransferMode::Autodetect && IsTextName(AsciiExtensions, localName)))
    LogLine(QStringLiteral("MODE ") + localName.section(u'/', -1) + QStringLiteral(": ") + type.Why);
  return type.Binary;
}

QString TfrmBrowsSite::ChooseDestinationFolder() {
  return UiServices::instance().chooseFolder(this, QStringLiteral("Select destination folder"));
}

void TfrmBrowsSite::StartBatch() {
  batchActive_ = true;
  StopRequested = false;
  existingFiles_.Begin();
  batchRemoteFiles_.reset();
}

bool TfrmBrowsSite::MayReplace(const ExistingFileQuestion& question) {
  const bool cancelledBefore = existingFiles_.Cancelled();
  ExistingFileAction action;
  {
    // The question waits for the user; a close meanwhile frees the window
    // only after the transfer has returned.
    HeldWindow held(*this);
    action = existingFiles_.Decide(question, [this](const ExistingFileQuestion& q) {
      return ExistingFileQuestions::instance().ask(this, q);
    });
  }
  // A window closed meanwhile starts no further file.
  if (Closing) {
    StopRequested = true;
    return false;
  }
  const QString path = WithTrailingBackslash(question.Folder) + question.Name;
  switch (action) {
    case ExistingFileAction::Overwrite: return true;
    case ExistingFileAction::Skip: LogLine(QStringLiteral("SKIP ") + path); return false;
    case ExistingFileAction::Cancel: break;
  }
  if (!cancelledBefore)
    LogLine(QStringLiteral("!! Cancelled before ") + path + QStringLiteral(": the rest of the transfer is left undone !!"));
  StopRequested = true;
  FinishTransferDisplay(QStringLiteral("cancelled"));
  return false;
}

bool TfrmBrowsSite::MayDownloadOver(const QString& localPath, qint64 incomingSize) {
  const QFileInfo there(localPath);
  if (!there.exists() && !there.isSymLink()) return true;
  if (there.isDir() && !there.isSymLink()) return true;  // no file to lose; the transfer fails on its own
  // The window's own copies (drag-outs, files fetched for viewing) are
  // replaced as they always were.
  const QString temp = WithTrailingBackslash(QDir::cleanPath(QFileInfo(TempDir).absoluteFilePath()));
  if (QDir::cleanPath(there.absoluteFilePath()).startsWith(temp)) return true;
  return MayReplace({there.fileName(), QDir::cleanPath(there.absolutePath()), false,
                     there.isSymLink() && !there.exists() ? -1 : there.size(), incomingSize});
}

void TfrmBrowsSite::EndBatch() {
  if (!batchActive_) return;
  batchActive_ = false;
  emit BatchEnded();
}

void TfrmBrowsSite::FinishTransferDisplay(const QString& status) {
  pnlStatus2->setText(status);
  pnlStatistics->hide();
}

void TfrmBrowsSite::FinishTransferDisplay(const TransferReport& report) {
  FinishTransferDisplay(report.Status);
  if (!report.Log.isEmpty()) LogLine(report.Log);
}

bool TfrmBrowsSite::GetIntoPartFile(PartFile& part) {
  if (!part.Usable()) {
    LogLine(QStringLiteral("!! Left out, something else is in the way of ") + part.Path() + QStringLiteral(" !!"));
    FinishTransferDisplay(QStringLiteral("failed"));
    return false;
  }
  const QPointer<TfrmBrowsSite> alive(this);
  const QString remote = FTP->HostFileName;
  // A "226" is not the proof: the bytes here must be the size the server
  // gives (TransferSize 0 is a size not known), and its checksum where it
  // offers one.
  const ProofFacts facts{false, remote, part.Path(), TransferSize > 0 ? TransferSize : -1, false, FTP->Binary()};
  bool stopped = false;
  const ProvenTransfer done = RunProvenTransfer(
      *FTP,
      [&] {
        if (!alive) return false;
        FTP->HostFileName = remote;
        FTP->LocalFileName = part.Path();
        const bool ok = Blocking(&TFtpClient::Get);
        stopped = alive && FTP->AbortedByHost();
        return ok;
      },
      [&](void (TCustomFtpClient::*request)()) {
        if (!alive) return false;
        DetachedDispatcher detached(*this);
        return Blocking(BlockingRequest(request));
      },
      facts, ChecksumRuleOf(host_.Store ? host_.Store->readSettings().VerifyChecksums : -1),
      [&](const QString& line) {
        if (alive) LogLine(line);
      });
  if (!alive) return false;
  FTP->HostFileName = remote;
  FTP->LocalFileName = part.Target();
  if (!done.Reason.isEmpty()) LogLine(QStringLiteral("!! ") + done.Reason + QStringLiteral(": ") + remote + QStringLiteral(" !!"));
  FinishTransferDisplay(FinishDownload(part, TransferEndOf(done.Ok, stopped)));
  return done.Ok;
}

void TfrmBrowsSite::RunFolderTransfer(bool listAfter, const std::function<void()>& transfer) {
  QTreeWidgetItem* remembered = tvFolders->currentItem();
  DetachedDispatcher detached(*this);
  // However the transfer ends: the node that was current is current again
  // (without listing it a second time before the refresh does), and the
  // refresh either lists it with the dispatcher attached again, or, still
  // detached, only drops its cache and changes the engine back to it.
  struct Cleanup {
    TfrmBrowsSite* w;
    QTreeWidgetItem* remembered;
    bool listAfter;
    ~Cleanup() {
      w->Animate1->hide();
      GuardEvent([this] {
        if (NodeInTree(w->tvFolders, remembered) && w->tvFolders->currentItem() != remembered) {
          w->treeEventsOff_ = true;
          w->tvFolders->setCurrentItem(remembered);
          w->treeEventsOff_ = false;
        }
        if (listAfter) w->AttachDispatcher();
        w->btnRefreshClick();
      });
    }
  } cleanup{this, remembered, listAfter};
  Animate1->show();
  transfer();
}

void TfrmBrowsSite::PrepareDownload(const QString& remoteName, bool binary, qint64 listedSize) {
  AbortRequested = false;
  FTP->SetBinary(binary);
  // Every command is a round trip, and on a distant server round trips are
  // what a folder of small files costs: the type goes only when it changes,
  // and SIZE only when the listing did not say.
  if (!FTP->TypeConfirmed()) Blocking(&TFtpClient::TypeSet);
  // Asked in the file's own type: some servers answer SIZE only in binary.
  TransferSize = listedSize >= 0 ? listedSize : RemoteFileSize(remoteName);
  TransferStartTick = TransferClock()();
  TransferElapsed = 0;
}

qint64 TfrmBrowsSite::RemoteFileSize(const QString& name) {
  const QString remembered = FTP->HostFileName;
  FTP->HostFileName = name;
  // A server that refuses SIZE (many do in ASCII mode) only leaves the size
  // unknown; it is no error worth a dialog before every file.
  qint64 size = 0;
  {
    DetachedDispatcher detached(*this);
    if (Blocking(&TFtpClient::Size)) size = FTP->SizeResult();
  }
  FTP->HostFileName = remembered;
  return size;
}

void TfrmBrowsSite::lvFilesDblClick(QObject* sender) {
  if (!CheckNotBusy(true)) return;
  QTreeWidgetItem* node = tvFolders->currentItem();

  // With the tree focused the command is the tree's own Download.
  if (tvFolders->hasFocus()) {
    Download2Click();
    return;
  }

  const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
  if (selected.isEmpty() || !node) return;
  QList<int> rows;
  for (const QModelIndex& index : selected) rows << index.row();
  std::sort(rows.begin(), rows.end());
  // ".." goes up a folder only when it is all that is selected; among other
  // entries it is no entry to download.
  QList<int> entries;
  for (int row : std::as_const(rows))
    if (!lvFilesModel->at(row).Parent) entries << row;
  if (entries.isEmpty()) {
    if (node->parent()) tvFolders->setCurrentItem(node->parent());
    return;
  }
  // A link is tried as a folder; one the server will not enter is the
  // file it leads to, downloaded like any other.
  if (entries.size() == 1 && lvFilesModel->at(entries.first()).Link && lvFilesModel->at(entries.first()).Folder)
    LinkEntersAsFolder(SelectedFolder(), lvFilesModel->at(entries.first()).Name);
  if (entries.first() >= lvFilesModel->rowCount()) return;
  const FileRow& first = lvFilesModel->at(entries.first());

  if (entries.size() == 1 && first.Folder) {
    if (sender != btnDownload) {
      FTP->HostDirName = first.Name;
      SelectChildFolder(node, first.Name);
      return;
    }
    const QString chosen = ChooseDestinationFolder();
    if (chosen.isEmpty()) return;
    if (!IsSafeLocalName(first.Name)) {
      LogLine(QStringLiteral("!! Not a name for a local folder: ") + first.Name + QStringLiteral(" !!"));
      return;
    }
    const QString remote = SelectedFolder();
    if (transfers_->TakeFolderDownload(WithTrailingBackslash(remote) + first.Name,
                                       WithTrailingBackslash(chosen) + ReadableName(first.Name)))
      return;
    StopRequested = false;
    existingFiles_.Begin();
    RunFolderTransfer(true, [&] {
      DownloadFolder(WithTrailingBackslash(remote) + first.Name, WithTrailingBackslash(chosen) + ReadableName(first.Name));
    });
    return;
  }

  // Files, or several entries: one batch in which every selected folder
  // arrives whole.
  if (ViewAfterDownload) {
    DownloadDir = TempDir;
  } else {
    const QString chosen = ChooseDestinationFolder();
    if (chosen.isEmpty()) return;
    DownloadDir = chosen;
  }
  BatchFiles.clear();
  BatchFolders.clear();
  for (int row : std::as_const(entries)) {
    const FileRow& item = lvFilesModel->at(row);
    if (item.Name.contains(QStringLiteral(".."))) continue;
    // Only a file can be opened for viewing.
    if (ViewAfterDownload && item.Folder) continue;
    BatchFiles << item.Name;
    BatchFolders << item.Folder;
  }
  if (BatchFiles.isEmpty()) {
    ViewAfterDownload = false;
    return;
  }
  PostWindowMessage(this, MsgStartDownload);
}

bool TfrmBrowsSite::LinkEntersAsFolder(const QString& folder, const QString& name) {
  bool entered = false;
  int code = 0;
  {
    DetachedDispatcher detached(*this);
    FTP->HostDirName = WithTrailingBackslash(folder) + name;
    LogLine(QStringLiteral("CWD ") + FTP->HostDirName);
    entered = Blocking(&TFtpClient::Cwd);
    code = FTP->ReplyCode();
    // Back where the list is, whichever way it went: the folder change or
    // the download that follows starts from there.
    FTP->HostDirName = folder;
    if (entered) Blocking(&TFtpClient::Cwd);
  }
  // Only a refusal says what the link is; a lost connection says nothing.
  if (entered || code < 500 || code > 599) return true;
  LogLine(QStringLiteral("Not a folder, taken as a file: ") + name);
  if (folder != SelectedFolder()) return false;
  for (int row = 0; row < lvFilesModel->rowCount(); ++row)
    if (lvFilesModel->at(row).Name == name && lvFilesModel->at(row).Link) {
      const FileTypeCache::Type type = Types.lookup(name);
      lvFilesModel->setLinkIsFile(row, type.Name, type.Icon);
    }
  if (QTreeWidgetItem* node = tvFolders->currentItem())
    for (int i = 0; i < node->childCount(); ++i)
      if (node->child(i)->text(0) == name) {
        treeEventsOff_ = true;
        delete node->takeChild(i);
        treeEventsOff_ = false;
        break;
      }
  return false;
}

void TfrmBrowsSite::Download2Click() {
  if (!CheckNotBusy(true)) return;
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return;
  const QString chosen = ChooseDestinationFolder();
  if (chosen.isEmpty()) return;
  const QString name = node->parent() ? node->text(0) : QString();
  if (node->parent() && !IsSafeLocalName(name)) {
    LogLine(QStringLiteral("!! Not a name for a local folder: ") + name + QStringLiteral(" !!"));
    return;
  }
  const QString folder = SelectedFolder();
  if (transfers_->TakeFolderDownload(folder, name.isEmpty() ? chosen : WithTrailingBackslash(chosen) + ReadableName(name)))
    return;
  StopRequested = false;
  existingFiles_.Begin();
  RunFolderTransfer(true, [&] {
    DownloadFolder(folder, name.isEmpty() ? chosen : WithTrailingBackslash(chosen) + ReadableName(name));
  });
}

void TfrmBrowsSite::StartDownloadBatch() {
  if (transfers_->TakeDownloadBatch()) return;
  StartBatch();
  // The message may come while another request runs (a drop during a
  // listing): the batch is turned away as any command would be.
  if (!CheckNotBusy(true)) {
    EndBatch();
    return;
  }
  FTP->SetBinary(rbtnBinary->isChecked());
  if (!FTP->TypeConfirmed()) Blocking(&TFtpClient::TypeSet);
  BatchRemoteDir = SelectedFolder();
  BatchRemaining = int(BatchFiles.size());
  DownloadNext();
}

void TfrmBrowsSite::RunBatchStep(void (TfrmBrowsSite::*step)()) {
  if (batchStepRunning_) {
    batchStepAgain_ = true;
    return;
  }
  const QPointer<TfrmBrowsSite> alive(this);
  batchStepRunning_ = true;
  struct Reset {
    QPointer<TfrmBrowsSite> w;
    ~Reset() {
      if (w) w->batchStepRunning_ = w->batchStepAgain_ = false;
    }
  } reset{alive};
  do {
    batchStepAgain_ = false;
    (this->*step)();
  } while (alive && batchStepAgain_);
}

void TfrmBrowsSite::DownloadNext() { RunBatchStep(&TfrmBrowsSite::DownloadOne); }

void TfrmBrowsSite::DownloadOne() {
  const QPointer<TfrmBrowsSite> alive(this);
  --BatchRemaining;
  if (BatchRemaining < 0) {
    EndBatch();
    return;
  }
  FTP->HostDirName = BatchRemoteDir;
  const QString name = BatchFiles.value(BatchRemaining);
  const int count = int(BatchFiles.size());
  // Local copies are named as the name reads; the server keeps its bytes.
  const QString fileName = LowerCaseNames ? LowerCaseAsciiLetters(ReadableName(name)) : ReadableName(name);
  FTP->LocalFileName = WithTrailingBackslash(DownloadDir) + fileName;

  // The name came from the server: it may only ever name an entry of the
  // destination folder.
  if (!IsSafeLocalName(name) || !LiesDirectlyIn(DownloadDir, FTP->LocalFileName)) {
    LogLine(QStringLiteral("!! Left out, not a name inside the destination folder: ") + name + QStringLiteral(" !!"));
    PostWindowMessage(this, MsgNextDownload);
    return;
  }
  if (!ViewAfterDownload && !QFileInfo(FTP->LocalFileName).isDir() && !PartFile(FTP->LocalFileName).Usable()) {
    LogLine(QStringLiteral("!! Left out, something else is in the way of ") + PartFile::PathFor(FTP->LocalFileName) +
            QStringLiteral(" !!"));
    PostWindowMessage(this, MsgNextDownload);
    return;
  }
  lblFilename->setText(fileName);
  lblNum->setText(QStringLiteral("File ") + QString::number(count - BatchRemaining) + QStringLiteral(" of ") +
                  QString::number(count));
  FTP->HostFileName = name;

  // A folder the user selected arrives whole; any other entry is fetched as a
  // folder when a local folder of its name is waiting for it.
  bool selectedFolder = BatchFolders.size() == BatchFiles.size() && BatchFolders.value(BatchRemaining);
  if (selectedFolder && BatchRemoteDir == SelectedFolder() && lvFilesModel->IsLink(name) &&
      !LinkEntersAsFolder(BatchRemoteDir, name)) {
    if (!alive) return;
    selectedFolder = false;
  }
  if (selectedFolder || QFileInfo(FTP->LocalFileName).isDir()) {
    const QString localFolder = FTP->LocalFileName;
    LogLine(QStringLiteral("RETRIEVE ") + FTP->HostFileName + u' ' + localFolder);
    RunFolderTransfer(false, [&] {
      try {
        DownloadFolder(WithTrailingBackslash(BatchRemoteDir) + name, localFolder);
      } catch (const std::exception& e) {
        // The rest of the selection still comes.
        if (alive) LogLine(QStringLiteral("!! ") + QString::fromUtf8(e.what()) + QStringLiteral(" !!"));
      }
    });
    if (alive) PostWindowMessage(this, MsgNextDownload);
    return;
  }

  if (!batchRemoteFiles_ && BatchRemoteDir == SelectedFolder()) batchRemoteFiles_ = lvFilesModel->FileSizes();
  const qint64 listedSize = batchRemoteFiles_ ? batchRemoteFiles_->value(name, -1) : -1;
  if (!MayDownloadOver(FTP->LocalFileName, listedSize)) {
    if (alive) PostWindowMessage(this, MsgNextDownload);
    return;
  }

  LogLine(QStringLiteral("GET ") + FTP->HostFileName + u' ' + FTP->LocalFileName);
  try {
    Animate1->show();
    PrepareDownload(FTP->HostFileName, TransferIsBinary(FTP->LocalFileName), listedSize);
    if (ViewAfterDownload) {
      // A copy to look at, in the Temp folder, opened as soon as it arrived.
      const bool ok = Blocking(&TFtpClient::Get);
      if (!alive) return;
      FinishTransferDisplay(ok ? QStringLiteral("done") : QStringLiteral("failed"));
    } else {
      PartFile part(FTP->LocalFileName);
      GetIntoPartFile(part);
      if (!alive) return;
    }
    Animate1->hide();
  } catch (const std::exception& e) {
    if (!alive) throw;
    Animate1->hide();
    DragBlocked = false;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    FinishTransferDisplay(QString());
    EndBatch();
    UiServices::instance().error(this, QStringLiteral("Error during GET: ") + QString::fromStdString(e.what()));
    throw;
  }
}

bool TfrmBrowsSite::ListIntoListingFile() {
  FTP->HostFileName.clear();
  FTP->LocalFileName = ListingFile();
  QDir().mkpath(QFileInfo(FTP->LocalFileName).path());
  QFile::remove(FTP->LocalFileName);  // a failed LIST must not leave an old listing to be read
  TransferSize = -1;
  ListingFileGuard listing(FTP->LocalFileName);
  return listing.Done(Blocking(&TFtpClient::Dir));
}

std::optional<QList<ListingEntry>> TfrmBrowsSite::ReadListingFile() {
  QFile file(ListingFile());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = FTP->DecodeServerText(file.readAll());
  const QDateTime now = QDateTime::currentDateTime();
  ListingFormat = DetectListingFormatFromText(ListingFormat, text);
  QList<ListingEntry> entries;
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.size() < kShortestListingLine) continue;
    if (std::optional<ListingEntry> entry = ParseListingLine(ListingFormat, line, now, nullptr))
      entries << std::move(*entry);
  }
  return entries;
}

namespace {

// How many folder levels each window's folder download is below the folder
// asked for (the sub-folders of this level are one more). Windows may
// interleave through their waits, so each keeps its own count.
class FolderLevel {
 public:
  explicit FolderLevel(const void* window) : window_(window) { ++Levels()[window_]; }
  ~FolderLevel() {
    if (--Levels()[window_] <= 0) Levels().remove(window_);
  }
  int Depth() const { return Levels().value(window_); }

 private:
  static QHash<const void*, int>& Levels() {
    static QHash<const void*, int> levels;
    return levels;
  }
  const void* window_;
};

}  // namespace

bool TfrmBrowsSite::DownloadFolder(const QString& remoteFolder, const QString& localFolder) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  Blocking(&TFtpClient::Pwd);
  const QString returnTo = FTP->HostDirName;
  QList<ListingEntry> files;
  QStringList folderNames;

  bool result = false;
  FTP->HostFileName = remoteFolder;
  FTP->HostDirName = remoteFolder;
  const bool entered = Blocking(&TFtpClient::Cwd);
  if (!alive) return false;

  // The local folder is made once the remote one is known to be one: a
  // link to a file, or to nothing, leaves no empty folder behind.
  if (entered && !QFileInfo(localFolder).isDir() && !QDir().mkpath(localFolder)) {
    const int code = errno;
    throw std::runtime_error((QStringLiteral("Unable to make the local folder ") + localFolder + QStringLiteral(": ") +
                              QString::fromLocal8Bit(std::strerror(code ? code : EIO)))
                                 .toStdString());
  }

  if (!entered) {
    // Listing now would list the folder the engine is still in.
    LogLine(QStringLiteral("!! Unable to enter ") + remoteFolder + QStringLiteral(", left out !!"));
    result = true;
  } else {
    ListIntoListingFile();
    if (!alive) return false;
    if (const std::optional<QList<ListingEntry>> entries = ReadListingFile()) {
      for (const ListingEntry& entry : *entries) {
        if (!IsSafeLocalName(entry.Name) ||
            !LiesDirectlyIn(localFolder, WithTrailingBackslash(localFolder) + ReadableName(entry.Name))) {
          LogLine(QStringLiteral("!! Left out, not a name inside ") + localFolder + QStringLiteral(": ") +
                  entry.Name + QStringLiteral(" !!"));
          continue;
        }
        if (entry.IsFolder && entry.IsLink && !LinkEntersAsFolder(remoteFolder, entry.Name)) {
          if (!alive) return false;
          ListingEntry file = entry;
          file.IsFolder = false;
          file.Size.clear();  // the link's own length, not its target's
          files << file;
        } else if (entry.IsFolder) {
          folderNames << entry.Name;
        } else {
          files << entry;
        }
      }
      result = true;
    } else {
      LogLine(QStringLiteral("!! Unable to list ") + remoteFolder + QStringLiteral(" !!"));
    }

    for (const ListingEntry& file : std::as_const(files)) {
      const QString& name = file.Name;
      QCoreApplication::processEvents();
      if (!alive || Closing) return false;
      if (StopRequested) break;
      const QString localPath = WithTrailingBackslash(localFolder) + ReadableName(name);
      bool sized = false;
      const qint64 listedSize = file.Size.toLongLong(&sized);
      if (!MayDownloadOver(localPath, sized ? listedSize : -1)) {
        if (!alive || Closing) return false;
        continue;
      }
      LogLine(QStringLiteral("Downloading ") + WithTrailingBackslash(remoteFolder) + name + QStringLiteral("  ") +
              localPath);
      try {
        FTP->LocalFileName = localPath;
        FTP->HostFileName = name;
        PrepareDownload(name, TransferIsBinary(localPath), sized ? listedSize : -1);
        lblFilename->setText(name);
        lblNum->clear();
        PartFile part(localPath);
        GetIntoPartFile(part);
        if (!alive) return false;
      } catch (...) {
        if (!alive) throw;
        FinishTransferDisplay(QString());
      }
      QCoreApplication::processEvents();
    }

    const FolderLevel level(this);
    for (const QString& name : std::as_const(folderNames)) {
      if (!alive || Closing) return false;
      if (StopRequested) break;
      const QString refused =
          FolderDescentRefusal(level.Depth(), WithTrailingBackslash(localFolder) + ReadableName(name));
      if (!refused.isEmpty()) {
        LogLine(QStringLiteral("!! ") + refused + QStringLiteral(" !!"));
        result = false;
        continue;
      }
      const Descent next = DescendInto(remoteFolder, result, [&] {
        return DownloadFolder(WithTrailingBackslash(remoteFolder) + name,
                              WithTrailingBackslash(localFolder) + ReadableName(name));
      });
      if (next == Descent::WindowGone) return false;
      if (next == Descent::Stop) break;
    }
  }

  if (!alive || Closing) return false;
  return EndFolderTransfer(remoteFolder, returnTo, result);
}

TfrmBrowsSite::Descent TfrmBrowsSite::DescendInto(const QString& parent, bool& result,
                                                  const std::function<bool()>& transfer) {
  const QPointer<TfrmBrowsSite> alive(this);
  bool nested = false;
  try {
    nested = transfer();
  } catch (...) {
    if (!alive) throw;
  }
  if (!alive) return Descent::WindowGone;
  FTP->HostDirName = parent;
  if (!Blocking(&TFtpClient::Cwd)) result = false;
  if (!alive) return Descent::WindowGone;
  if (!nested) {
    result = false;
    return Descent::Stop;
  }
  QCoreApplication::processEvents();
  return Descent::Continue;
}

bool TfrmBrowsSite::EndFolderTransfer(const QString& folder, const QString& returnTo, bool result) {
  if (StopRequested) LogLine(QStringLiteral("!! Stopped: ") + folder + QStringLiteral(" is incomplete !!"));
  FTP->HostDirName = returnTo;
  if (!Blocking(&TFtpClient::Cwd)) result = false;
  return result;
}

}  // namespace vantrel
