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
#include "transfers/transfer_outcome.h"
#include "transfers/transfer_rules.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// A folder is descended into only when it carries no attribute but being a
// folder: not hidden, not read-only, not a link to somewhere else.
bool PlainFolder(const QFileInfo& info) {
  return info.isDir() && !info.isSymLink() && !info.fileName().startsWith(u'.') &&
         info.permissions().testFlag(QFileDevice::WriteOwner);
}

}  // namespace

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

void TfrmBrowsSite::btnUploadClick() {
  if (!CheckNotBusy(true)) return;
  const QStringList chosen =
      UiServices::instance().chooseFilesAndFolders(this, QStringLiteral("Select file(s) to upload..."));
  if (chosen.isEmpty()) return;
  BatchFiles.clear();
  const QString ownFiles = WithTrailingBackslash(QDir::cleanPath(TempDir));
  for (const QString& path : chosen) {
    if (path.contains(QStringLiteral(".."))) continue;
    if (WithTrailingBackslash(QFileInfo(path).absolutePath()) == ownFiles) continue;
    BatchFiles << path;
  }
  BatchRemoteDir = SelectedFolder();
  if (!BatchFiles.isEmpty()) PostWindowMessage(this, MsgStartUpload);
}

void TfrmBrowsSite::StartUploadBatch() {
  StartBatch();
  if (!CheckNotBusy(true)) {
    DragBlocked = false;
    EndBatch();
    return;
  }
  FTP->SetBinary(rbtnBinary->isChecked());
  Blocking(&TFtpClient::TypeSet);
  BatchRemaining = int(BatchFiles.size());
  DragBlocked = true;
  UploadNext();
}

void TfrmBrowsSite::UploadNext() { RunBatchStep(&TfrmBrowsSite::UploadOne); }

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
    if (alive) PostWindowMessage(this, MsgNextUpload);
    return;
  }

  try {
    FTP->HostFileName = LowerCaseNames ? QLocale().toLower(info.fileName()) : info.fileName();
    FTP->LocalFileName = path;
    LogLine(QStringLiteral("PUT ") + FTP->LocalFileName + u' ' + FTP->HostFileName);
    PrepareUpload(FTP->LocalFileName);
    PutAndReport();
    if (!alive) return;
  } catch (const std::exception& e) {
    if (!alive) throw;
    DragBlocked = false;
    FinishTransferDisplay(QString());
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    EndBatch();
    UiServices::instance().error(this, QStringLiteral("Error during PUT: ") + QString::fromStdString(e.what()));
    throw;
  }
}

void TfrmBrowsSite::PrepareUpload(const QString& localPath) {
  AbortRequested = false;
  TransferSize = LocalFileSize(localPath);
  TransferStartTick = TransferClock()();
  TransferElapsed = 0;
  FTP->SetBinary(TransferIsBinary(localPath));
  Blocking(&TFtpClient::TypeSet);
}

bool TfrmBrowsSite::PutAndReport() {
  const QPointer<TfrmBrowsSite> alive(this);
  const bool ok = Blocking(&TFtpClient::Put);
  if (!alive) return false;
  const QString remoteFile = WithTrailingBackslash(FTP->HostDirName) + FTP->HostFileName;
  FinishTransferDisplay(FinishUpload(remoteFile, TransferEndOf(ok, FTP->AbortedByHost()), FTP->ByteCount()));
  return ok;
}

bool TfrmBrowsSite::UploadFolder(const QString& localFolder, const QString& remoteFolder) {
  const QPointer<TfrmBrowsSite> alive(this);
  HeldWindow held(*this);
  const QString returnTo = FTP->HostDirName;
  bool result = false;

  FTP->HostFileName = remoteFolder;
  Blocking(&TFtpClient::Mkd);  // an existing folder is no error here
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
    const QFileInfoList entries =
        QDir(localFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::DirsLast);
    bool failed = false;
    for (const QFileInfo& entry : entries) {
      if (entry.isDir()) continue;
      if (!alive || Closing) return false;
      if (StopRequested) break;
      const QString remoteName = LowerCaseNames ? QLocale().toLower(entry.fileName()) : entry.fileName();
      QCoreApplication::processEvents();
      if (!alive || Closing) return false;
      LogLine(QStringLiteral("PUT ") + WithTrailingBackslash(remoteFolder) + remoteName);
      try {
        FTP->LocalFileName = entry.filePath();
        FTP->HostFileName = remoteName;
        PrepareUpload(FTP->LocalFileName);
        lblFilename->setText(entry.fileName());
        lblNum->clear();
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

    for (const QFileInfo& entry : entries) {
      if (failed || StopRequested) break;
      if (!entry.isDir() || !PlainFolder(entry)) continue;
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

  if (!alive || Closing) return false;
  return EndFolderTransfer(localFolder, returnTo, result);
}

}  // namespace vantrel
