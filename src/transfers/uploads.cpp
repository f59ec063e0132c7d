// Uploads of the site window: the Upload button, batches of local paths, and
// whole local folders sent recursively with the dispatcher detached.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/event_errors.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "profiles/profile_store.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_evidence.h"
#include "transfers/transfer_outcome.h"
#include "transfers/transfer_rules.h"
#include "transfers/upload_choice.h"
#include "ui/ui_services.h"

namespace vantrel {

// Returns -1 for a path that does not exist and throws when the file cannot be opened for both
// reading and writing, so a file the user may only read is refused too. ExistingOnly keeps the
// open from creating a file. PrepareUpload stores the result in TransferSize, where a negative
// value makes FTPProgress show no figures.
qint64 TfrmBrowsSite::LocalFileSize(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return -1;
  // Opened for reading and writing, as a check that no other program is
  // writing the file while it is sent.
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
    throw std::runtime_error((file.errorString() + QStringLiteral(" (") + path + u')').toStdString());
  return file.size();
}

// Collects the chosen paths in BatchFiles and posts MsgStartUpload instead of sending here. A path
// dropped on the way, by a filter or a refused question, does not hold up the rest; when none is
// left nothing is posted.
void TfrmBrowsSite::btnUploadClick() {
  if (!CheckNotBusy(true)) return;
  const QStringList chosen =
      UiServices::instance().chooseFilesAndFolders(this, QStringLiteral("Select file(s) to upload..."));
  if (chosen.isEmpty()) return;
  BatchFiles.clear();
  const QString ownFiles = WithTrailingBackslash(QDir::cleanPath(TempDir));
  for (const QString& path : chosen) {
    if (path.contains(QStringLiteral(".."))) continue;
    // Skips entries lying directly in TempDir; both sides get the same ending so that they compare
    // equal.
    if (WithTrailingBackslash(QFileInfo(path).absolutePath()) == ownFiles) continue;
    // A big folder is sent only when the user knows what it holds.
    if (QFileInfo(path).isDir()) {
      const LocalFolderTotals totals = CountUploadFiles(path);
      if (UploadNeedsConfirmation(totals) &&
          !UiServices::instance().confirm(this, UploadConfirmationText(path, totals)))
        continue;
    }
    BatchFiles << path;
  }
  BatchRemoteDir = SelectedFolder();
  if (!BatchFiles.isEmpty()) PostWindowMessage(this, MsgStartUpload);
}

// Begins the batch held in BatchFiles, unless the queue takes it over. StartBatch comes before the
// busy test, so the way out from there has to call EndBatch, while the queue's way out has nothing
// to undo.
void TfrmBrowsSite::StartUploadBatch() {
  if (transfers_->TakeUploadBatch()) {
    DragBlocked = false;
    return;
  }
  StartBatch();
  if (!CheckNotBusy(true)) {
    DragBlocked = false;
    EndBatch();
    return;
  }
  FTP->SetBinary(rbtnBinary->isChecked());
  if (!FTP->TypeConfirmed()) Blocking(&TFtpClient::TypeSet);
  // UploadOne counts down before it reads an entry, so the full count is the right start.
  BatchRemaining = int(BatchFiles.size());
  DragBlocked = true;
  UploadNext();
}

void TfrmBrowsSite::UploadNext() { RunBatchStep(&TfrmBrowsSite::UploadOne); }

// Handles one entry per call, from the end of the list: with three entries BatchRemaining goes
// from 3 to 2, entry 2 is sent first and the label reads "File 1 of 3". The call that brings it to
// -1 ends the batch. The window can be destroyed during a blocking request, which is why `alive`
// is tested before members are touched again.
void TfrmBrowsSite::UploadOne() {
  const QPointer<TfrmBrowsSite> alive(this);
  --BatchRemaining;
  if (BatchRemaining < 0) {
    DragBlocked = false;
    EndBatch();
    return;
  }
  const QString path = BatchFiles.value(BatchRemaining);
  const int count = int(BatchFiles.size());
  const QFileInfo info(path);
  lblFilename->setText(info.fileName());
  lblNum->setText(QStringLiteral("File ") + QString::number(count - BatchRemaining) + QStringLiteral(" of ") +
                  QString::number(count));

  // Files go out under bare names, so the engine has to be in the target folder first; the command
  // is left out when HostDirName names that folder already.
  if (FTP->HostDirName != BatchRemoteDir) {
    FTP->HostDirName = BatchRemoteDir;
    DetachedDispatcher detached(*this);
    LogLine(QStringLiteral("CWD ") + FTP->HostDirName);
    const bool entered = Blocking(&TFtpClient::Cwd);
    if (!alive) return;
    if (!entered) {
      // What follows would land in whatever folder the engine is in.
      LogLine(QStringLiteral("!! Unable to enter ") + BatchRemoteDir + QStringLiteral(", nothing is sent there !!"));
      DragBlocked = false;
      EndBatch();
      return;
    }
  }

  if (info.isDir()) {
    LogLine(QStringLiteral("SEND ") + path + u' ' + info.fileName());
    RunFolderTransfer(true, [&] { UploadFolder(path, WithTrailingBackslash(BatchRemoteDir) + info.fileName()); });
    // Folders and files the user chose not to replace post the next step themselves.
    if (alive) PostWindowMessage(this, MsgNextUpload);
    return;
  }

  const QString remoteName = LowerCaseNames ? QLocale().toLower(info.fileName()) : info.fileName();
  if (!batchRemoteFiles_) {
    if (BatchRemoteDir == SelectedFolder()) {
      batchRemoteFiles_ = lvFilesModel->FileSizes();
    } else {
      // A drop on another folder of the tree: nothing of it is shown, so it
      // is listed once for the batch.
      batchRemoteFiles_ = RemoteFilesHere().value_or(QHash<QString, qint64>{});
      if (!alive) return;
    }
  }
  // The known names answer first; UnlistedFileSize is tried only for a name they lack. An empty
  // result means that no old file is known, and MayReplace is not asked.
  std::optional<qint64> existing;
  if (const auto there = batchRemoteFiles_->constFind(remoteName); there != batchRemoteFiles_->constEnd())
    existing = there.value();
  else
    existing = UnlistedFileSize(remoteName);
  if (!alive) return;
  if (existing && !MayReplace({remoteName, BatchRemoteDir, true, *existing, info.size()})) {
    if (alive) PostWindowMessage(this, MsgNextUpload);
    return;
  }
  // A second file of the same name later in the batch (a drop from two
  // folders) would replace this one.
  batchRemoteFiles_->insert(remoteName, info.size());

  try {
    FTP->HostFileName = remoteName;
    FTP->LocalFileName = path;
    LogLine(QStringLiteral("PUT ") + FTP->LocalFileName + u' ' + FTP->HostFileName);
    PrepareUpload(FTP->LocalFileName);
    PutAndReport();
    if (!alive) return;
  } catch (const std::exception& e) {
    // With the window gone no member may be touched, so the exception leaves at once. Otherwise
    // the display, the cursor and the batch are put in order before the message appears; one file
    // that throws ends the whole batch.
    if (!alive) throw;
    DragBlocked = false;
    FinishTransferDisplay(QString());
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    EndBatch();
    UiServices::instance().error(this, QStringLiteral("Error during PUT: ") + QString::fromStdString(e.what()));
    throw;
  }
}

// Lists the folder the engine is in, so the caller must have entered the right one. Gives names
// and sizes of files only. nullopt means that the listing failed, could not be read or the window
// went away; callers that go on treat it as an empty folder.
std::optional<QHash<QString, qint64>> TfrmBrowsSite::RemoteFilesHere() {
  const QPointer<TfrmBrowsSite> alive(this);
  DetachedDispatcher detached(*this);
  if (!ListIntoListingFile() || !alive) return std::nullopt;
  const std::optional<QList<ListingEntry>> entries = ReadListingFile();
  if (!entries) return std::nullopt;
  QHash<QString, qint64> files;
  for (const ListingEntry& entry : *entries)
    if (!entry.IsFolder) files.insert(entry.Name, entry.Size.toLongLong());
  return files;
}

// Asks the server for a file's size when ListingMayHide says that a listing may leave the name
// out. nullopt covers several cases alike: a name that needs no asking, a request that failed, a
// window that is gone.
std::optional<qint64> TfrmBrowsSite::UnlistedFileSize(const QString& name) {
  if (!ListingMayHide(name)) return std::nullopt;
  const QPointer<TfrmBrowsSite> alive(this);
  DetachedDispatcher detached(*this);
  // Name and type are engine state shared with the transfer being set up, so both are put back at
  // the end, except when the window is gone.
  const QString remembered = FTP->HostFileName;
  const bool binary = FTP->Binary();
  // Asked in binary: servers (pyftpdlib) refuse SIZE in ASCII as they
  // refuse it for a file that is not there.
  FTP->SetBinary(true);
  if (!FTP->TypeConfirmed()) Blocking(&TFtpClient::TypeSet);
  if (!alive) return std::nullopt;
  FTP->HostFileName = name;
  std::optional<qint64> size;
  if (Blocking(&TFtpClient::Size)) size = FTP->SizeResult();
  if (!alive) return std::nullopt;
  FTP->HostFileName = remembered;
  // Puts the wanted type back without sending it; PrepareUpload looks at TypeConfirmed before the
  // next transfer and sends it if needed.
  FTP->SetBinary(binary);
  return size;
}

// Resets what FTPProgress reads and sets the transfer type. It must run before PutAndReport, which
// records the type in its proof facts. LocalFileSize can throw, so callers keep this call inside
// their try block. Only AbortRequested is cleared here: StopRequested stays as it is, which lets
// one stop end a whole folder.
void TfrmBrowsSite::PrepareUpload(const QString& localPath, bool asIs) {
  AbortRequested = false;
  TransferSize = LocalFileSize(localPath);
  TransferStartTick = TransferClock()();
  TransferElapsed = 0;
  FTP->SetBinary(TransferIsBinary(localPath, asIs));
  if (!FTP->TypeConfirmed()) Blocking(&TFtpClient::TypeSet);
}

// Runs the put together with its proof and reports the outcome; HostFileName and LocalFileName
// have to be set before. Both names are copied at the start because requests made in between may
// change them: the put sets them again for each attempt, and they are set once more for the
// report.
bool TfrmBrowsSite::PutAndReport() {
  const QPointer<TfrmBrowsSite> alive(this);
  const QString name = FTP->HostFileName;
  const QString local = FTP->LocalFileName;
  // The dispatcher may change folders once the last file of a batch is
  // sent: the proof names the file by its whole path.
  const QString remoteFile = name.startsWith(u'/') ? name : WithTrailingBackslash(FTP->HostDirName) + name;
  const ProofFacts facts{true, remoteFile, local, -1, false, FTP->Binary()};
  bool stopped = false;
  const ProvenTransfer done = RunProvenTransfer(
      *FTP,
      [&] {
        if (!alive) return false;
        FTP->HostFileName = name;
        FTP->LocalFileName = local;
        const bool ok = Blocking(&TFtpClient::Put);
        // Read right after the put, before a checking request can change it; the report uses it to
        // tell a stopped transfer from a failed one.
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
  FTP->HostFileName = name;
  FTP->LocalFileName = local;
  if (!done.Reason.isEmpty())
    LogLine(QStringLiteral("!! ") + done.Reason + QStringLiteral(": ") + remoteFile + QStringLiteral(" !!"));
  FinishTransferDisplay(FinishUpload(remoteFile, TransferEndOf(done.Ok, stopped), FTP->ByteCount()));
  return done.Ok;
}

// Sends one file under its full remote path, so the engine does not have to change folders. Unlike
// UploadOne it does not pass errors on: they are logged and the result is false.
bool TfrmBrowsSite::PutFileAs(const QString& localPath, const QString& remoteFolder, const QString& remoteName) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  DetachedDispatcher detached(*this);
  const QString remotePath = WithTrailingBackslash(remoteFolder) + remoteName;
  LogLine(QStringLiteral("PUT ") + localPath + u' ' + remotePath);
  lblFilename->setText(QFileInfo(localPath).fileName());
  lblNum->clear();
  bool ok = false;
  try {
    Animate1->show();
    PrepareUpload(localPath, true);
    FTP->HostFileName = remotePath;
    FTP->LocalFileName = localPath;
    ok = PutAndReport();
    if (!alive) return false;
  } catch (const std::exception& e) {
    if (!alive) return false;
    FinishTransferDisplay(QString());
    LogLine(QStringLiteral("!! ") + QString::fromStdString(e.what()) + QStringLiteral(" !!"));
  }
  Animate1->hide();
  return ok;
}

// Sends one local folder and, by calling itself, its plain sub-folders. Files go first because
// they are named relative to the engine's folder, which a sub-folder changes. `result` turns false
// after an exception, while a folder that cannot be entered is logged and leaves it true.
// EndFolderTransfer is given the folder the engine started in.
bool TfrmBrowsSite::UploadFolder(const QString& localFolder, const QString& remoteFolder) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  const QString returnTo = FTP->HostDirName;
  bool result = false;

  FTP->HostFileName = remoteFolder;
  // A failed MKD may mean that the folder exists or that it was refused; the CWD below settles
  // whether it can be used.
  const bool created = Blocking(&TFtpClient::Mkd);  // an existing folder is no error here
  if (!alive || Closing) return false;
  FTP->HostDirName = remoteFolder;
  if (!Blocking(&TFtpClient::Cwd)) {
    if (!alive) return false;
    // Sending now would put the files into whatever folder the engine is in.
    LogLine(QStringLiteral("!! Unable to enter ") + remoteFolder + QStringLiteral(", ") + localFolder +
            QStringLiteral(" left out !!"));
    result = true;
  } else {
    result = true;
    // A folder that was there already may hold files of the same names.
    QHash<QString, qint64> there;
    // A folder made just now is empty, so neither the listing nor the questions about old files
    // are needed.
    if (!created) {
      there = RemoteFilesHere().value_or(QHash<QString, qint64>{});
      if (!alive || Closing) return false;
    }
    const QFileInfoList entries =
        QDir(localFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::DirsLast);
    bool failed = false;
    for (const QFileInfo& entry : entries) {
      if (entry.isDir()) continue;
      if (!alive || Closing) return false;
      if (StopRequested) break;
      const QString remoteName = LowerCaseNames ? QLocale().toLower(entry.fileName()) : entry.fileName();
      // Lets waiting events in between files, such as a click on the stop button; one of them may
      // close the window, hence the test that follows.
      QCoreApplication::processEvents();
      if (!alive || Closing) return false;
      std::optional<qint64> existing;
      if (const auto old = there.constFind(remoteName); old != there.constEnd())
        existing = old.value();
      else if (!created)
        existing = UnlistedFileSize(remoteName);
      if (!alive || Closing) return false;
      if (existing && !MayReplace({remoteName, remoteFolder, true, *existing, entry.size()})) {
        if (!alive || Closing) return false;
        continue;
      }
      LogLine(QStringLiteral("PUT ") + WithTrailingBackslash(remoteFolder) + remoteName);
      try {
        FTP->LocalFileName = entry.filePath();
        FTP->HostFileName = remoteName;
        PrepareUpload(FTP->LocalFileName);
        lblFilename->setText(entry.fileName());
        lblNum->clear();
        // The return value is left aside: a put that fails without an exception was reported in
        // there, and the loop goes on with the next file.
        PutAndReport();
        if (!alive) return false;
      } catch (const std::exception& e) {
        if (!alive) throw;
        FinishTransferDisplay(QString());
        LogLine(QStringLiteral("!! ") + QString::fromStdString(e.what()) + QStringLiteral(" !!"));
        result = false;
        failed = true;
        break;
      }
      QCoreApplication::processEvents();
    }

    // A file that threw or a stop keeps the sub-folders from being started. Folders that are not
    // plain are passed over, as in CountUploadFiles. Folder names keep their case; LowerCaseNames
    // acts on files alone.
    for (const QFileInfo& entry : entries) {
      if (failed || StopRequested) break;
      if (!entry.isDir() || !IsPlainLocalFolder(entry)) continue;
      if (!alive || Closing) return false;
      // Sub-folders go by their full path: a relative one could not be
      // returned to from two levels down.
      const Descent next = DescendInto(remoteFolder, result, [&] {
        return UploadFolder(entry.filePath(), WithTrailingBackslash(remoteFolder) + entry.fileName());
      });
      if (next == Descent::WindowGone) return false;
      if (next == Descent::Stop) break;
    }
  }

  // Leaving here skips the return to the starting folder, since the window is gone or closing.
  if (!alive || Closing) return false;
  return EndFolderTransfer(localFolder, returnTo, result);
}

}  // namespace vantrel
