/*
 * Keeps local copies of remote files while they are edited and sends saved changes back to the
 * server. Edit fetches and opens a copy; watcher notices then go through a settling timer to
 * Check, which may ask the user, and on to StartUpload, which compares the server's file with the
 * remembered stamp before emitting UploadRequested. The receiver must answer through
 * UploadFinished, or the file stays marked as uploading. The steps share the records in files_,
 * keyed by local path. Session calls and questions can outlast this object or a record, so code
 * after them tests a QPointer and looks the record up again.
 */
#include "edit/remote_edits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>

#include "edit/edit_questions.h"
#include "ftp/server_text.h"
#include "platform/event_errors.h"
#include "transfers/transfer_rules.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

QString joinRemote(const QString& folder, const QString& name) {
  // The root already ends in a slash: "/" and "a" give "/a", while "/pub" and "a" give "/pub/a".
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace

RemoteEdits::RemoteEdits(RemoteEditSession& session, QString siteName, QWidget* questionParent, QObject* parent)
    : QObject(parent),
      session_(session),
      siteName_(std::move(siteName)),
      questionParent_(questionParent),
      watcher_(new QFileSystemWatcher(this)),
      retry_(new QTimer(this)) {
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { Changed(path); });
  // An editor that saves by writing a new file and renaming it over the old
  // one leaves the watch on a file that is gone; the folder sees the rename.
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
    for (const File& f : std::as_const(files_))
      if (QFileInfo(f.Local).absolutePath() == folder) Changed(f.Local);
  });
  // Fires once per start; code that still finds the session busy has to start it again.
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, [this] { GuardEvent([this] { RetryDue(); }); });
}

RemoteEdits::~RemoteEdits() = default;

QString RemoteEdits::RemotePath(const File& f) const { return joinRemote(f.RemoteFolder, f.RemoteName); }

// Mirrors the remote folders under LocalRoot: "/pub//docs" and "a.txt" give LocalRoot +
// "/pub/docs/a.txt" when ReadableName leaves the names as they are. Names are tested before and
// after ReadableName, since the changed text is what reaches the disk. An empty result means
// refused, and Edit stops there.
QString RemoteEdits::LocalPath(const QString& remoteFolder, const QString& remoteName) const {
  if (LocalRoot.isEmpty() || !remoteFolder.startsWith(u'/') || !IsSafeLocalName(remoteName)) return {};
  QString path = LocalRoot;
  for (const QString& part : remoteFolder.split(u'/', Qt::SkipEmptyParts)) {
    // The folder names came from the server's listings: each must stay one
    // folder of the local copy's path.
    if (!IsSafeLocalName(part) || !IsSafeLocalName(ReadableName(part))) return {};
    path += u'/' + ReadableName(part);
  }
  const QString name = ReadableName(remoteName);
  if (!IsSafeLocalName(name)) return {};
  return path + u'/' + name;
}

// Empty means the file could not be opened. A file of zero bytes still gives a 32-byte digest, so
// callers can tell the two apart.
QByteArray RemoteEdits::Hash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

// Called again after saves, because QFileSystemWatcher drops a file that was removed or renamed.
// The lookups keep a path from being added twice.
void RemoteEdits::Watch(const File& f) {
  const QString folder = QFileInfo(f.Local).absolutePath();
  if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
  if (QFileInfo::exists(f.Local) && !watcher_->files().contains(f.Local)) watcher_->addPath(f.Local);
}

// Two levels of answer: the outer optional is empty when the folder could not be listed, the inner
// one when the listing holds no such file. A folder of the same name does not count. `attributes`
// is written only when the file is found.
std::optional<std::optional<RemoteEdits::Stamp>> RemoteEdits::ServerStamp(const QString& folder, const QString& name,
                                                                          QString* attributes) {
  const std::optional<QList<ListingEntry>> entries = session_.List(folder);
  if (!entries) return std::nullopt;
  for (const ListingEntry& e : *entries)
    if (e.Name == name && !e.IsFolder) {
      if (attributes) *attributes = e.Attributes;
      return std::optional<Stamp>(Stamp{e.Size, e.ModifiedAt});
    }
  return std::optional<Stamp>();
}

bool RemoteEdits::Edit(const QString& remoteFolder, const QString& remoteName) {
  const QString local = LocalPath(remoteFolder, remoteName);
  const QString remotePath = joinRemote(remoteFolder, remoteName);
  if (local.isEmpty()) {
    session_.Log(QStringLiteral("!! Not a name for a local file, not opened for editing: ") + remotePath +
                 QStringLiteral(" !!"));
    return false;
  }
  QString attributes;
  const bool tracked = files_.contains(local);
  // Synced is the hash of the content last fetched or uploaded, so a different one on disk means
  // unsent work. This branch needs no session, and such a copy opens even while a transfer runs.
  if (tracked && QFileInfo::exists(local) && Hash(local) != files_.value(local).Synced) {
    // Changes not uploaded yet are the user's work: never fetched over.
    session_.Log(QStringLiteral("EDIT ") + remotePath + QStringLiteral(" (the copy with changes not uploaded) ") + local);
  } else {
    if (!session_.Free()) return false;
    const QPointer<RemoteEdits> alive(this);
    const std::optional<std::optional<Stamp>> before = ServerStamp(remoteFolder, remoteName, &attributes);
    if (!alive) return false;
    const auto known = files_.constFind(local);
    // Needs a successful listing both times and a file that was there: two lookups that found
    // nothing say nothing about the content.
    if (known != files_.constEnd() && before && known->ServerKnown && *before == known->Server && known->Server &&
        QFileInfo::exists(local)) {
      // Nothing changed on either side: the copy an editor may still show
      // is opened again rather than fetched over.
      Watch(*known);
      session_.Log(QStringLiteral("EDIT ") + remotePath + u' ' + local);
      return Open(local, attributes);
    }
    // Ends the watch on the copy about to be removed; Watch below sets it on the new one.
    if (tracked) watcher_->removePath(local);
    QDir().mkpath(QFileInfo(local).absolutePath());
    // With the old copy gone, the isFile test after the fetch cannot take it for a fresh download.
    QFile::remove(local);
    session_.Log(QStringLiteral("EDIT ") + remotePath + u' ' + local);
    const bool fetched = session_.Fetch(remotePath, local);
    if (!alive) return false;
    if (!fetched || !QFileInfo(local).isFile()) {
      QFile::remove(local);
      files_.remove(local);
      session_.Log(QStringLiteral("!! Not opened for editing, the file could not be fetched: ") + remotePath +
                   QStringLiteral(" !!"));
      return false;
    }
    // Private to the user, and never a program, whatever it was on the server.
    QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    File f;
    f.RemoteFolder = remoteFolder;
    f.RemoteName = remoteName;
    f.Local = local;
    // Both start at the downloaded content, so notices caused by the download itself find nothing
    // new in Check.
    f.Synced = f.Seen = Hash(local);
    // Without a listing there is no stamp to compare with, and StartUpload skips its conflict
    // question.
    f.ServerKnown = before.has_value();
    if (before) f.Server = *before;
    files_.insert(local, f);
  }
  Watch(files_[local]);
  return Open(local, attributes);
}

bool RemoteEdits::Open(const QString& local, const QString& attributes) {
  ProgramStart started;
  switch (OpenForEditing(local, attributes, Folders, &started)) {
    case EditOpening::DefaultApplication: return true;
    case EditOpening::TextEditor:
      session_.Log(QStringLiteral("Opened in the text editor, as a file that would run: ") + local);
      return true;
    case EditOpening::Failed: break;
  }
  session_.Log(QStringLiteral("!! Could not open the file \"") + QFileInfo(local).fileName() +
               QStringLiteral("\" for editing: no application for it !!"));
  return false;
}

void RemoteEdits::Changed(const QString& path) {
  if (!files_.contains(path)) return;
  // Saves come in bursts (truncate, write, rename): the content is looked
  // at once they have settled.
  QTimer*& timer = settling_[path];
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, path] { GuardEvent([this, path] { Check(path); }); });
  }
  // Starting a running timer pushes its end back: three notices in quick succession lead to one
  // Check, SettleMs after the last.
  timer->start(SettleMs);
}

void RemoteEdits::Check(const QString& local) {
  auto it = files_.find(local);
  if (it == files_.end()) return;
  if (!QFileInfo::exists(local)) return;  // between an editor's delete and its rename: the folder tells again
  Watch(*it);
  // The question's event loop keeps delivering timers, so another save can get here while it is
  // open. Only a flag is kept, and the content is looked at again later.
  if (it->Asking || it->Uploading) {
    it->CheckAgain = true;
    return;
  }
  const QByteArray now = Hash(local);
  if (now.isEmpty() || now == it->Seen) return;  // touched, not changed
  // Recorded before asking, so "Not now" is not asked again for the same content. A return to the
  // synced content is recorded too: with A synced, saves of B, A and B again ask twice.
  it->Seen = now;
  if (now == it->Synced) return;  // changed back to what the server has
  if (it->WithoutAsking) {
    StartUpload(local);
    return;
  }
  const QString text = QStringLiteral("Upload the changed ") + ReadableName(it->RemoteName) + QStringLiteral(" to ") +
                       siteName_ + u':' + ReadableName(RemotePath(*it)) + u'?';
  it->Asking = true;
  const QPointer<RemoteEdits> alive(this);
  const RemoteEditQuestions::Changed answer = RemoteEditQuestions::instance().askChanged(questionParent_, text);
  if (!alive) return;
  it = files_.find(local);
  if (it == files_.end()) return;
  it->Asking = false;
  switch (answer) {
    case RemoteEditQuestions::Changed::NotNow:
      session_.Log(QStringLiteral("Not uploaded for now: ") + RemotePath(*it));
      break;
    case RemoteEditQuestions::Changed::UploadWithoutAsking:
      // Skips only this question for later saves; StartUpload still asks when the server's copy
      // changed.
      it->WithoutAsking = true;
      [[fallthrough]];
    case RemoteEditQuestions::Changed::Upload: StartUpload(local); return;
  }
  if (it->CheckAgain) {
    it->CheckAgain = false;
    Check(local);
  }
}

void RemoteEdits::StartUpload(const QString& local) {
  auto it = files_.find(local);
  if (it == files_.end()) return;
  if (it->Uploading) {
    it->CheckAgain = true;
    return;
  }
  if (!session_.Free()) {
    // A transfer or a listing of the window runs: the upload follows it.
    it->UploadDue = true;
    session_.Status(QStringLiteral("Upload of ") + ReadableName(it->RemoteName) + QStringLiteral(" waits for the session"));
    retry_->start(RetryMs);
    return;
  }
  it->UploadDue = false;
  const QPointer<RemoteEdits> alive(this);
  QString remoteName = it->RemoteName;
  const QString remotePath = RemotePath(*it);
  const std::optional<std::optional<Stamp>> now = ServerStamp(it->RemoteFolder, it->RemoteName, nullptr);
  if (!alive) return;
  it = files_.find(local);
  if (it == files_.end()) return;
  if (!now) {
    session_.Log(QStringLiteral("!! Not uploaded: the server's copy of ") + remotePath +
                 QStringLiteral(" could not be looked at; save again to try once more !!"));
    session_.Status(QStringLiteral("Not uploaded: ") + ReadableName(it->RemoteName));
    it->Seen.clear();  // the next save asks again, even with the same content
    return;
  }
  // Either part of the stamp is enough: a size of 120 then and 150 now asks, and so does a file
  // that has since been deleted on the server, as its stamp is now empty.
  if (it->ServerKnown && *now != it->Server) {
    const QString beside = it->RemoteName + QStringLiteral(".mine");
    it->Asking = true;
    const RemoteEditQuestions::Conflict answer = RemoteEditQuestions::instance().askConflict(
        questionParent_, QStringLiteral("The file on the server changed since you opened it"), ReadableName(beside));
    if (!alive) return;
    it = files_.find(local);
    if (it == files_.end()) return;
    it->Asking = false;
    switch (answer) {
      case RemoteEditQuestions::Conflict::Overwrite: break;
      case RemoteEditQuestions::Conflict::SaveBeside: remoteName = beside; break;
      case RemoteEditQuestions::Conflict::Cancel:
        session_.Log(QStringLiteral("Not uploaded, the server's copy changed since it was opened: ") + remotePath);
        session_.Status(QStringLiteral("Not uploaded: ") + ReadableName(it->RemoteName));
        it->Seen.clear();
        return;
    }
  }
  it->Uploading = true;
  it->SendingAs = remoteName;
  // Hashed before the upload is requested, so content saved while it runs is not counted as sent
  // afterwards.
  it->Sending = Hash(local);
  session_.Status(QStringLiteral("Uploading ") + ReadableName(it->RemoteName));
  const QString folder = it->RemoteFolder;
  emit UploadRequested(local, folder, remoteName);
}

void RemoteEdits::UploadFinished(const QString& localPath, const QString& remoteFolder, const QString& remoteName,
                                 bool ok) {
  auto it = files_.find(localPath);
  // Accepts only the result this record waits for. SendingAs is compared instead of RemoteName
  // because the upload may have gone to the ".mine" name.
  if (it == files_.end() || !it->Uploading || it->RemoteFolder != remoteFolder || it->SendingAs != remoteName) return;
  it->Uploading = false;
  const QString shown = siteName_ + u':' + ReadableName(joinRemote(remoteFolder, remoteName));
  if (!ok) {
    session_.Log(QStringLiteral("!! The edited ") + localPath + QStringLiteral(" was not uploaded to ") + shown +
                 QStringLiteral(" !!"));
    session_.Status(QStringLiteral("Upload failed: ") + ReadableName(remoteName));
    // Lets the next save ask again even when its content is the same as the one that failed.
    it->Seen.clear();
  } else {
    session_.Log(QStringLiteral("Uploaded the edited ") + localPath + QStringLiteral(" to ") + shown);
    session_.Status(QStringLiteral("Uploaded ") + ReadableName(remoteName) + QStringLiteral(" to ") + shown);
    // Kept beside the server's copy, the content is safe, but the server's
    // own copy is still the changed one: the next upload asks again.
    it->Synced = it->Sending;
    if (remoteName == it->RemoteName) {
      // The upload itself changes the file's stamp on the server; kept as it was, the next save
      // would look like a conflict with someone else's change. When the session is busy the flag
      // stays set and RetryDue does the refresh.
      it->StampDue = true;
      const QPointer<RemoteEdits> alive(this);
      if (session_.Free()) RefreshStamp(*it);
      if (!alive) return;
      it = files_.find(localPath);
      if (it == files_.end()) return;
      if (it->StampDue) retry_->start(RetryMs);
    }
  }
  if (it->CheckAgain) {
    it->CheckAgain = false;
    const QString local = localPath;
    // Put off to the event loop, so that a new question does not open inside the call that reports
    // the upload.
    QTimer::singleShot(0, this, [this, local] { GuardEvent([this, local] { Check(local); }); });
  }
}

bool RemoteEdits::RefreshStamp(File& f) {
  // Copied first, since `f` may refer to a removed record once the listing returns.
  const QString local = f.Local;
  const QString folder = f.RemoteFolder, name = f.RemoteName;
  const QPointer<RemoteEdits> alive(this);
  const std::optional<std::optional<Stamp>> now = ServerStamp(folder, name, nullptr);
  if (!alive) return false;
  auto it = files_.find(local);
  if (it == files_.end()) return false;
  // Cleared after a failed listing too, so the refresh is not repeated; the stamp then counts as
  // unknown.
  it->StampDue = false;
  it->ServerKnown = now.has_value();
  if (now) it->Server = *now;
  return true;
}

void RemoteEdits::RetryDue() {
  bool waiting = false;
  // A copy of the keys, because the calls in the loop can change files_.
  const QStringList locals = files_.keys();
  for (const QString& local : locals) {
    auto it = files_.find(local);
    if (it == files_.end() || (!it->UploadDue && !it->StampDue)) continue;
    if (!session_.Free()) {
      waiting = true;
      break;
    }
    const QPointer<RemoteEdits> alive(this);
    // The stamp comes before the upload: StartUpload compares with it, and an old one would show
    // our own last upload as a conflict.
    if (it->StampDue) RefreshStamp(*it);
    if (!alive) return;
    it = files_.find(local);
    if (it != files_.end() && it->UploadDue) StartUpload(local);
    if (!alive) return;
  }
  // One busy answer ends the pass for the remaining files too, and the timer brings them all back
  // later.
  if (waiting) retry_->start(RetryMs);
}

QStringList RemoteEdits::Unsent() {
  QStringList out;
  for (const File& f : std::as_const(files_)) {
    const QByteArray now = Hash(f.Local);
    // Compared with Synced and not Seen, so changes answered with "Not now" count. A copy that is
    // gone or unreadable is left out.
    if (!now.isEmpty() && now != f.Synced) out << ReadableName(RemotePath(f));
  }
  out.sort();
  return out;
}

bool RemoteEdits::MayClose() {
  // Hashes the copies anew, so a save whose settling timer is still running counts as well.
  const QStringList unsent = Unsent();
  if (unsent.isEmpty()) return true;
  const QString text = (unsent.size() == 1 ? QStringLiteral("The edited file ") + unsent.first() +
                                                 QStringLiteral(" was not uploaded to ")
                                           : QStringLiteral("The edited files ") + unsent.join(QStringLiteral(", ")) +
                                                 QStringLiteral(" were not uploaded to ")) +
                       siteName_ + QStringLiteral(". Close the window anyway?");
  return UiServices::instance().confirm(questionParent_, text);
}

}  // namespace vantrel
