/*
 * Hands the site window's transfers to a TransferQueue and shows that queue in a pane of the
 * window. The Take methods return false when the queue is not wanted, and nothing has been touched
 * then; otherwise they call Prepare(), add entries and return while the transfers are still to
 * run. Fetch() alone waits for its entry to end. The queue's signals keep the rows in step through
 * items_, a timer refreshes the figures during a run, and RunEnded() passes the end on to the
 * window.
 */
#include "transfers/site_queue.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QGridLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ftp/server_text.h"
#include "platform/byte_size.h"
#include "profiles/profile_store.h"
#include "sftp/keyboard_answers.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "transfers/existing_file_dialog.h"
#include "transfers/queue_failure_report.h"
#include "transfers/transfer_engines.h"
#include "transfers/transfer_queue.h"
#include "transfers/close_question.h"
#include "ui/certificate_question.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

namespace {

// The order must match the header labels set in the constructor. Two columns also carry data under
// Qt::UserRole: ColName the entry's id, ColState whether the row was active when last drawn.
enum Column { ColName, ColState, ColDone, ColRate, ColLeft, ColPath, ColumnCount };

// The root already ends in a slash: "/" and "a" give "/a", while "/pub" and "a" give "/pub/a".
QString JoinRemote(const QString& folder, const QString& name) {
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString StateText(const QueueEntry& e) {
  switch (e.Now) {
    case QueueEntry::State::Waiting: return e.Attempts > 0 ? QStringLiteral("retrying") : QStringLiteral("waiting");
    case QueueEntry::State::Active: return e.IsFolder() ? QStringLiteral("listing") : QStringLiteral("active");
    case QueueEntry::State::Done: return QStringLiteral("done");
    case QueueEntry::State::Skipped: return QStringLiteral("skipped");
    // A stop or a cancel is the user's, not a failure.
    case QueueEntry::State::Failed: return e.ByUser ? e.Reason : QStringLiteral("failed: ") + e.Reason;
  }
  return {};
}

// The status bar's word for a run's end, as the window's own transfers say
// it; a queue with failed, stopped or cancelled entries is never "done".
QString EndText(QueueEnd end, int failures) {
  // Added to the word for the end when there were failures: a cancelled run with 2 of them reads
  // "cancelled, 2 failed".
  const QString failed = QStringLiteral("%1 failed").arg(failures);
  switch (end) {
    case QueueEnd::Done: return QStringLiteral("done");
    case QueueEnd::Failed: return failed;
    case QueueEnd::Cancelled:
      return failures > 0 ? QStringLiteral("cancelled, ") + failed : QStringLiteral("cancelled");
    case QueueEnd::Stopped: return failures > 0 ? QStringLiteral("stopped, ") + failed : QStringLiteral("stopped");
  }
  return {};
}

// The files of the list and their listed times (wall-clock, as shown).
QHash<QString, QDateTime> ListedTimes(const FileListModel& list) {
  // FileRow::When counts milliseconds from Julian day 0, and a day has 86400000 of them: the
  // quotient is the day, the remainder the time. A remainder of 3600000 is 01:00. Folders and
  // unreadable dates get no entry, so looking them up gives an invalid QDateTime, for which the
  // question shows no line.
  QHash<QString, QDateTime> times;
  for (const FileRow& row : list.rows())
    if (!row.Folder && row.When != FileRow::kUnreadableDate)
      times.insert(row.Name, QDateTime(QDate::fromJulianDay(row.When / 86400000),
                                       QTime::fromMSecsSinceStartOfDay(int(row.When % 86400000))));
  return times;
}

QString SizeText(qint64 bytes) { return ByteSizeText(bytes); }

}  // namespace

// Empty until someone assigns to the returned reference; from then on the queue's question goes to
// that function and no dialog opens.
QueueExistingAsk& QueueExistingQuestionHook() {
  static QueueExistingAsk hook;
  return hook;
}

// Runs the queue's own form of the question, with three more choices than TfrmExistingFile. The
// answer starts as Cancel and only a button changes it, so Escape and the close box cancel. The
// button handlers hold references to locals here, which is sound because exec() returns before
// those locals go.
QueueExistingAnswer AskQueueExisting(QWidget* parent, const QueueExistingQuestion& question) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("frmQueueExisting"));
  dialog.setWindowTitle(QCoreApplication::applicationName());
  auto* layout = new QVBoxLayout(&dialog);
  QString text = ExistingFileDecisions::QuestionText(question.File).replace(u'\r', u'\n');
  if (question.ExistingModified.isValid())
    text += QStringLiteral("\nExisting file: ") + QLocale().toString(question.ExistingModified, QLocale::ShortFormat);
  if (question.IncomingModified.isValid())
    text += QStringLiteral("\nReplacing it with: ") + QLocale().toString(question.IncomingModified, QLocale::ShortFormat);
  auto* label = new QLabel(text, &dialog);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* rest = new QCheckBox(QStringLiteral("Apply to the rest of this queue"), &dialog);
  rest->setObjectName(QStringLiteral("cbxApplyToRest"));
  layout->addWidget(rest);
  auto* buttons = new QGridLayout;
  ExistingChoice choice = ExistingChoice::Cancel;
  int column = 0;
  auto button = [&](const char* name, const QString& caption, ExistingChoice action, int row) {
    auto* b = new QPushButton(caption, &dialog);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, &dialog, [&choice, &dialog, action] {
      choice = action;
      action == ExistingChoice::Cancel ? dialog.reject() : dialog.accept();
    });
    // The counter runs on over both rows: the first three buttons get columns 0, 1 and 2, the next
    // three count 3, 4 and 5, less 3, and land below them. The three of row 0 must therefore be
    // created first.
    buttons->addWidget(b, row, row == 0 ? column++ : column++ - 3);
    return b;
  };
  button("btnOverwrite", QStringLiteral("Overwrite"), ExistingChoice::Overwrite, 0);
  QPushButton* skip = button("btnSkip", QStringLiteral("Skip"), ExistingChoice::Skip, 0);
  button("btnCancel", QStringLiteral("Cancel"), ExistingChoice::Cancel, 0);
  button("btnIfNewer", QStringLiteral("Overwrite if newer"), ExistingChoice::OverwriteIfNewer, 1);
  button("btnIfSizeDiffers", QStringLiteral("Overwrite if size differs"), ExistingChoice::OverwriteIfSizeDiffers, 1);
  QPushButton* resume = button("btnResume", QStringLiteral("Resume"), ExistingChoice::Resume, 1);
  // Resume stays visible but disabled when the file cannot be resumed, so the buttons keep their
  // places from one question to the next.
  resume->setEnabled(question.Resumable);
  skip->setDefault(true);
  skip->setFocus();
  layout->addLayout(buttons);
  dialog.exec();
  return {choice, rest->isChecked()};
}

SiteQueue::SiteQueue(TfrmBrowsSite& window, ProfileStore* store, QSplitter* area,
                     std::function<void(TCustomFtpClient&)> prepareEngine)
    : QObject(&window), window_(window), store_(store), queue_(new TransferQueue(window.Profile, this)) {
  // Set before any entry can be added, so that the queue has it when a run starts.
  queue_->PrepareEngine = std::move(prepareEngine);
  new TransferCloseQuestion(
      window,
      [this] {
        const QueueTotals totals = queue_->Totals();
        // The figure covers both kinds of transfer: 2 active and 3 waiting entries, with a window
        // batch that has 4 files after the present one, give 2 + 3 + 5 = 10.
        int count = totals.Active + totals.Waiting;
        // A batch the window runs itself: the file now and those after it.
        if (window_.BatchActive()) count += qMax(1, window_.BatchRemaining + 1);
        return count;
      },
      [this] { queue_->Stop(); });
  // None of the queue's own sessions could log in: the window's runs its
  // entries, and the window waits for it meanwhile.
  queue_->BorrowSession = [this]() -> TCustomFtpClient* { return window_.LendSession(); };
  queue_->ReturnSession = [this] {
    // Not from inside the queue's own bookkeeping: the window's way back
    // to its folder waits for the server.
    const QPointer<TfrmBrowsSite> window(&window_);
    // Two guards: the call is dropped if this object goes first, and the pointer is tested in case
    // the window has gone.
    QTimer::singleShot(0, this, [window] {
      if (window) window->SessionReturned();
    });
  };
  queue_->AskExisting = [this](const QueueExistingQuestion& q) {
    // The SSH sessions' log-in questions wait while this one is open.
    KeyboardAnswers* door = QuestionDoor(*window_.FTP);
    if (door) door->Hold();
    // Releases the door on every way out, after the answer has been obtained. Without it the
    // log-in questions held back above would stay held after a return. The door may be null, when
    // there was nothing to hold.
    struct Released {
      KeyboardAnswers* door;
      ~Released() {
        if (door) door->Release();
      }
    } released{door};
    if (QueueExistingQuestionHook()) return QueueExistingQuestionHook()(&window_, q);
    return AskQueueExisting(&window_, q);
  };
  // ... and this one waits for theirs.
  if (KeyboardAnswers* door = QuestionDoor(*window_.FTP)) {
    // The two questions keep out of each other's way from both sides: the queue asks the door
    // before it opens a question, and the door tells the queue when it is free again. The queue is
    // held by a QPointer there, since the door may outlive it.
    queue_->OtherQuestionOpen = [door] { return door->Asking(); };
    const QPointer<TransferQueue> queue(queue_);
    door->Freed = [queue] {
      if (queue) queue->QuestionClosed();
    };
  }
  connect(queue_, &TransferQueue::LogLine, &window_, [this](const QString& line) { window_.LogLine(line); });
  // The sessions' dialogue, as the window's own is logged, marked with the
  // session it is from.
  connect(queue_, &TransferQueue::Dialogue, &window_, [this](int session, const QString& line) {
    window_.LogLine(QStringLiteral("[%1] ").arg(session) + MaskedDialogueLine(line, window_.MaskedPassword));
  });
  connect(queue_, &TransferQueue::EntryAdded, this, &SiteQueue::Added);
  connect(queue_, &TransferQueue::EntryChanged, this, &SiteQueue::Changed);
  connect(queue_, &TransferQueue::EntryRemoved, this, &SiteQueue::Removed);
  connect(queue_, &TransferQueue::Progress, this, &SiteQueue::ShowProgress);
  // Connected before the failure report is created below, and Qt calls slots in the order of
  // connection, so the status text is set before the report looks at the run.
  connect(queue_, &TransferQueue::Finished, this, &SiteQueue::RunEnded);
  // A new run is not "done" (or "2 failed") because the last one was.
  connect(queue_, &TransferQueue::RunningChanged, this, [this](bool running) {
    // Cleared only while the status bar still shows the text RunEnded() put there; a message
    // written by something else since then stays.
    if (running && !endShown_.isEmpty() && window_.pnlStatus2->text() == endShown_) window_.pnlStatus2->clear();
    if (running) endShown_.clear();
    // The timer is needed only during a run. RunEnded() draws the final figures itself.
    running ? tick_->start() : tick_->stop();
  });
  // The figures go on while nothing moves: the time, the falling rate and
  // "stalled" are shown when no progress comes to show them.
  tick_ = new QTimer(this);
  tick_->setInterval(1000);
  connect(tick_, &QTimer::timeout, this, &SiteQueue::ShowProgress);
  // One box for what a run could not transfer, where the window's own
  // transfers show one per failed file.
  new QueueFailureReport(window_, *queue_);

  pane_ = new QWidget(area);
  pane_->setObjectName(QStringLiteral("pnlQueue"));
  auto* layout = new QVBoxLayout(pane_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  totals_ = new QLabel(pane_);
  totals_->setObjectName(QStringLiteral("lblQueueTotals"));
  stop_ = new QPushButton(QStringLiteral("Stop"), pane_);
  stop_->setObjectName(QStringLiteral("btnQueueStop"));
  retry_ = new QPushButton(QStringLiteral("Retry failed"), pane_);
  retry_->setObjectName(QStringLiteral("btnQueueRetry"));
  clear_ = new QPushButton(QStringLiteral("Clear finished"), pane_);
  clear_->setObjectName(QStringLiteral("btnQueueClear"));
  bar->addWidget(totals_, 1);
  bar->addWidget(stop_);
  bar->addWidget(retry_);
  bar->addWidget(clear_);
  layout->addLayout(bar);
  list_ = new QTreeWidget(pane_);
  list_->setObjectName(QStringLiteral("lvQueue"));
  list_->setAccessibleName(QStringLiteral("Transfer queue"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Transferred"),
                          QStringLiteral("Rate"), QStringLiteral("Left"), QStringLiteral("Path")});
  list_->header()->resizeSection(ColName, 180);
  list_->header()->resizeSection(ColState, 120);
  // Without this policy the list does not emit customContextMenuRequested, and ContextMenu() would
  // not be called.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list_, 1);
  area->insertWidget(1, pane_);
  // Hidden until Prepare() shows it, so a window that does not use the queue has no empty pane.
  pane_->hide();

  connect(stop_, &QPushButton::clicked, this, [this] { queue_->Stop(); });
  // Prepare() comes first, so that a password or option changed since the failure applies to the
  // new try.
  connect(retry_, &QPushButton::clicked, this, [this] {
    Prepare();
    queue_->RetryFailed();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    queue_->ClearFinished();
    // Entries that are not finished keep the pane open.
    if (queue_->Entries().isEmpty()) pane_->hide();
  });
  connect(list_, &QTreeWidget::customContextMenuRequested, this, &SiteQueue::ContextMenu);
}

SiteQueue::~SiteQueue() = default;

// The profile's own number wins when it is above 0, kept within 1 to 10: 25 becomes 10. At 0 or
// below the program's setting counts, or its default when there is no store.
int SiteQueue::Simultaneous() const {
  if (window_.Profile.SimultaneousTransfers > 0) return qBound(1, window_.Profile.SimultaneousTransfers, 10);
  return store_ ? store_->readSettings().SimultaneousTransfers : ProgramSettings{}.SimultaneousTransfers;
}

// With one transfer at a time the queue is not used and the window runs its batches itself, as it
// also does when the profile allows no further sessions.
bool SiteQueue::Wanted() const { return Simultaneous() > 1 && QueueSessionsPossible(window_.Profile); }

// Must run before entries are added or retried: it passes the window's present settings to the
// queue and shows the pane.
void SiteQueue::Prepare() {
  // The profile and the options as they are now: an edit between two
  // batches applies to the next.
  queue_->SetProfile(window_.Profile);
  AllowQueueQuestions(*window_.FTP);
  // A new command may meet again what the user refused for the last one.
  SecurityAnswers::Of(*window_.FTP).NewRun();
  queue_->SetTimeoutSeconds(window_.Profile.TimeOut > 0 ? window_.Profile.TimeOut : 60);
  // The limit is left alone during a run, so entries added to a running queue go under the number
  // it began with.
  if (!queue_->Running()) queue_->SetLimit(Simultaneous());
  // With neither button checked the mode is Autodetect; the list of extensions goes along in each
  // case.
  const TransferMode mode = window_.rbtnBinary->isChecked() ? TransferMode::Binary
                            : window_.rbtnAscii->isChecked() ? TransferMode::Ascii
                                                             : TransferMode::Autodetect;
  queue_->SetTransferMode(mode, window_.AsciiExtensions);
  queue_->SetChecksumRule(ChecksumRuleOf(store_ ? store_->readSettings().VerifyChecksums : -1));
  // The window's Tag makes this a folder of its own under TempDir, so two windows with different
  // tags do not share work files.
  queue_->SetWorkFolder(window_.TempDir + u'/' + QString::number(window_.Tag));
  pane_->show();
}

// Files to be viewed after the download stay with the window. A return of false leaves the batch
// as it was, for the caller to run; true means it has been taken over, even if some names were
// left out.
bool SiteQueue::TakeDownloadBatch() {
  if (!Wanted() || window_.ViewAfterDownload) return false;
  Prepare();
  const QString remoteDir = window_.SelectedFolder();
  const QHash<QString, qint64> sizes = window_.lvFilesModel->FileSizes();
  const QHash<QString, QDateTime> times = ListedTimes(*window_.lvFilesModel);
  const QString& into = window_.DownloadDir;
  for (qsizetype i = 0; i < window_.BatchFiles.size(); ++i) {
    const QString& name = window_.BatchFiles[i];
    // BatchFolders runs parallel to BatchFiles; an index it does not have counts as a file.
    const bool folder = window_.BatchFolders.value(i, false);
    // Two forms of the name are in use: the server is asked for the name as listed, while the
    // local path is built from the readable form.
    const QString readable = ReadableName(name);
    const QString local =
        WithTrailingBackslash(into) + (window_.LowerCaseNames && !folder ? LowerCaseAsciiLetters(readable) : readable);
    // The name came from the server: it may only ever name an entry of the
    // destination folder.
    if (!IsSafeLocalName(name) || !LiesDirectlyIn(into, local)) {
      window_.LogLine(QStringLiteral("!! Left out, not a name inside the destination folder: ") + name +
                      QStringLiteral(" !!"));
      continue;
    }
    // An entry also goes as a folder when a local folder already has that name, whatever the batch
    // says. For a file, a size of -1 means that the list has none for it.
    if (folder || QFileInfo(local).isDir())
      queue_->AddFolderDownload(JoinRemote(remoteDir, name), local, window_.lvFilesModel->IsLink(name));
    else
      queue_->AddDownload(JoinRemote(remoteDir, name), local, sizes.value(name, -1), false, times.value(name));
  }
  // The entries now belong to the queue; a batch left here could be run a second time by the
  // window.
  window_.BatchFiles.clear();
  window_.BatchFolders.clear();
  return true;
}

// Works on BatchFiles and BatchRemoteDir, which must both be filled in beforehand, as
// drtReceiveDropDrop() does for a drop.
bool SiteQueue::TakeUploadBatch() {
  if (!Wanted()) return false;
  Prepare();
  const QString remoteDir = window_.BatchRemoteDir;
  // Into the folder shown, the list says which files are there; into
  // another, each file's session looks before it sends.
  const bool shown = remoteDir == window_.SelectedFolder();
  const QHash<QString, qint64> there = shown ? window_.lvFilesModel->FileSizes() : QHash<QString, qint64>{};
  // What "Overwrite if newer" compares the local files with.
  const QHash<QString, QDateTime> times = shown ? ListedTimes(*window_.lvFilesModel) : QHash<QString, QDateTime>{};
  for (const QString& path : std::as_const(window_.BatchFiles)) {
    const QFileInfo info(path);
    if (info.isDir()) {
      // A folder keeps its name as it is; LowerCaseNames is applied below to single files only.
      queue_->AddFolderUpload(path, JoinRemote(remoteDir, info.fileName()));
      continue;
    }
    // The look-up uses the name the file will have on the server. If the shown folder has "a.txt"
    // with 120 bytes, "A.TXT" sent in lower case finds 120 and counts as existing, while a new
    // name gives -1. In a folder that is not shown, each file is kNotLooked.
    const QString remoteName = window_.LowerCaseNames ? QLocale().toLower(info.fileName()) : info.fileName();
    // A name the listing may have left out (a dotfile) is looked at first.
    const qint64 existing = !shown                        ? QueueEntry::kNotLooked
                            : there.contains(remoteName)  ? there.value(remoteName)
                            : ListingMayHide(remoteName) ? QueueEntry::kNotLooked
                                                          : -1;
    queue_->AddUpload(path, JoinRemote(remoteDir, remoteName), existing, times.value(remoteName));
  }
  // Tells RunEnded() to refresh the list, which does not yet show the new files.
  uploaded_ = true;
  window_.BatchFiles.clear();
  return true;
}

bool SiteQueue::TakeFolderDownload(const QString& remoteFolder, const QString& localFolder) {
  if (!Wanted()) return false;
  Prepare();
  queue_->AddFolderDownload(remoteFolder, localFolder);
  return true;
}

// Returns true as soon as the upload is queued; the outcome comes later through ended, with true
// only for an entry that is Done. Skipped, failed and removed entries all report false.
bool SiteQueue::TakeFileUpload(const QString& localPath, const QString& remotePath,
                               std::function<void(bool)> ended) {
  if (!Wanted()) return false;
  Prepare();
  // An edited file: the editor's bytes go as they are.
  const int id = queue_->AddUpload(localPath, remotePath, -1, {}, true);
  // Disconnects itself once the entry is over: what the caller does then
  // may use the window's session and must not run inside the queue's own
  // bookkeeping of the entry.
  auto* watch = new QObject(this);
  // Reports once only. deleteLater() leaves the watcher alive until control is back in the event
  // loop, and more signals may reach it before that, so the property marks it as used.
  auto end = [this, watch, ended = std::move(ended)](bool sent) {
    if (watch->property("ended").toBool()) return;
    watch->setProperty("ended", true);
    watch->deleteLater();
    QTimer::singleShot(0, this, [ended, sent] { ended(sent); });
  };
  connect(queue_, &TransferQueue::EntryChanged, watch, [this, id, end](int changed) {
    const QueueEntry* e = changed == id ? queue_->Entry(id) : nullptr;
    if (e && e->Finished()) end(e->Now == QueueEntry::State::Done);
  });
  // An entry taken off the list gets no further change signal; without this the caller would wait
  // for good.
  connect(queue_, &TransferQueue::EntryRemoved, watch, [id, end](int removed) {
    if (removed == id) end(false);
  });
  return true;
}

// Waits for the file in a local event loop, so the window goes on handling events and other code
// can run before this returns. The result is true only if the entry ended as Done. The progress
// function is given the bytes so far and cancels the fetch by returning true.
bool SiteQueue::Fetch(const QString& remotePath, const QString& localPath,
                      const std::function<bool(qint64)>& progress) {
  Prepare();
  const int id = queue_->AddFetch(remotePath, localPath);
  QEventLoop loop;
  bool ok = false;
  bool ended = false;
  // Called by the timer and by the entry's own signal. Once the end has been seen the flag makes
  // further calls do nothing, including any that come while the entry is removed below. An entry
  // that has vanished counts as failed.
  auto check = [&] {
    if (ended) return;
    const QueueEntry* e = queue_->Entry(id);
    if (!e || e->Finished()) {
      ok = e && e->Now == QueueEntry::State::Done;
      ended = true;
      loop.quit();
      return;
    }
    if (progress && progress(e->Transferred)) queue_->Cancel(id);
  };
  QTimer poll;
  // Tied to the loop object, so the connections end with this call; the handlers refer to its
  // local variables.
  connect(&poll, &QTimer::timeout, &loop, check);
  connect(queue_, &TransferQueue::EntryChanged, &loop, [&](int changed) {
    if (changed == id) check();
  });
  poll.start(100);
  // The entry may be over already. A quit() before exec() has no effect, so the loop is entered
  // only if this first check has not seen the end.
  check();
  if (!ended) loop.exec();
  // The copy is the drag's, not one of the user's transfers.
  queue_->Remove(id);
  // Prepare() showed the pane; it goes again if the fetch was all there was.
  if (queue_->Entries().isEmpty()) pane_->hide();
  return ok;
}

// False tells the caller that no run was there to be stopped.
bool SiteQueue::Stop() {
  if (!queue_->Running()) return false;
  queue_->Stop();
  return true;
}

// ---- the pane ----------------------------------------------------------------------

void SiteQueue::Added(int id) {
  const QueueEntry* e = queue_->Entry(id);
  if (!e) return;
  auto* item = new QTreeWidgetItem;
  item->setData(ColName, Qt::UserRole, id);
  // Entered before Changed() is called below, which finds the row through this map and would
  // otherwise leave it blank.
  items_.insert(id, item);
  // In the queue's order: the entries of a listed folder follow it.
  int at = 0;
  while (at < queue_->Entries().size() && queue_->Entries()[at].Id != id) ++at;
  // The bound keeps the position valid when the list has fewer rows than the queue has entries.
  list_->insertTopLevelItem(qBound(0, at, list_->topLevelItemCount()), item);
  Changed(id);
}

// Redraws one row from its entry. Both the queue's signal and ShowProgress() call it, so it must
// give the same result when nothing has changed.
void SiteQueue::Changed(int id) {
  QTreeWidgetItem* item = items_.value(id);
  const QueueEntry* e = queue_->Entry(id);
  if (!item || !e) return;
  const bool download = e->What == QueueEntry::Kind::Download || e->What == QueueEntry::Kind::FolderDownload;
  // The name comes from the local path in both directions; the path column shows the source, which
  // is the server's path for a download and the local one for an upload.
  item->setText(ColName, QFileInfo(e->LocalPath).fileName() + (e->IsFolder() ? QStringLiteral("/") : QString()));
  item->setText(ColState, (download ? QStringLiteral("get ") : QStringLiteral("put ")) + StateText(*e));
  item->setText(ColPath, download ? e->RemotePath : e->LocalPath);
  item->setToolTip(ColState, e->Reason);
  // The list follows the running entries: each one that starts is brought
  // into view.
  const bool active = e->Now == QueueEntry::State::Active;
  // Scrolls only when the row turns active. ShowProgress() comes through here each second, and
  // without the stored flag the list would keep jumping back while the user scrolls.
  if (active && !item->data(ColState, Qt::UserRole).toBool()) list_->scrollToItem(item);
  item->setData(ColState, Qt::UserRole, active);
  if (!e->IsFolder()) {
    // Bytes that moved: a completed file's were proven to be the server's.
    const qint64 done = e->Transferred;
    // With an unknown size, below 0, only the bytes moved are shown.
    item->setText(ColDone, e->Size >= 0 ? SizeText(done) + QStringLiteral(" of ") + SizeText(e->Size) : SizeText(done));
  }
  if (e->Now != QueueEntry::State::Active) {
    item->setText(ColRate, QString());
    item->setText(ColLeft, QString());
  }
}

// Deleting the item also takes it out of the tree. An unknown id gives null, and deleting that
// does nothing.
void SiteQueue::Removed(int id) { delete items_.take(id); }

void SiteQueue::ShowProgress() {
  const QueueTotals t = queue_->Totals();
  const qint64 now = queue_->Clock();
  const TransferQueue* q = queue_;
  for (const QueueEntry& e : q->Entries()) {
    if (e.Now != QueueEntry::State::Active || e.IsFolder()) continue;
    Changed(e.Id);
    QTreeWidgetItem* item = items_.value(e.Id);
    const qint64 ms = now - e.StartedMs;
    // Bytes already there before a resume are not counted: 5000000 transferred, 1000000 of them
    // from before, in 2000 ms give 2000000 a second. With a size of 9000000 the remaining 4000000
    // then take 2 seconds. At 0 ms the rate is 0, which avoids dividing by zero.
    const qint64 rate = ms > 0 ? (e.Transferred - e.ResumedFrom) * 1000 / ms : 0;
    if (!item) continue;
    if (q->Stalled(e)) {
      item->setText(ColRate, QStringLiteral("stalled"));
      item->setText(ColLeft, QString());
      continue;
    }
    item->setText(ColRate, rate > 0 ? TransferRateText(rate) : QString());
    // Needs a rate above 0 to divide by and a known size; a size of -1 fails the comparison and
    // leaves the column empty.
    item->setText(ColLeft, rate > 0 && e.Size >= e.Transferred ? TransferTimeText((e.Size - e.Transferred) / rate)
                                                               : QString());
  }
  QString text = QStringLiteral("%1 of %2 files, %3 of %4").arg(t.FilesDone).arg(t.Files).arg(SizeText(t.BytesDone), SizeText(t.Bytes));
  // "stalled" takes the place of the rate and the time left, which would mean nothing while no
  // bytes move.
  if (t.Stalled && q->Running()) {
    text += QStringLiteral(", stalled");
  } else {
    if (t.BytesPerSecond > 0) text += QStringLiteral(", ") + TransferRateText(t.BytesPerSecond);
    if (t.SecondsLeft >= 0 && q->Running())
      text += QStringLiteral(", ") + TransferTimeText(t.SecondsLeft) + QStringLiteral(" left");
  }
  if (t.Skipped > 0) text += QStringLiteral(", %1 skipped").arg(t.Skipped);
  if (t.Failed > 0) text += QStringLiteral(", %1 failed").arg(t.Failed);
  if (t.Stopped > 0) text += QStringLiteral(", %1 not done").arg(t.Stopped);
  totals_->setText(text);
  stop_->setEnabled(q->Running());
  // Entries that were stopped can be retried as well as those that failed.
  retry_->setEnabled(t.Failed + t.Stopped > 0);

  // The statistics panel shows the whole queue.
  if (!q->Running()) return;
  window_.pnlStatistics->show();
  window_.lblTransferred->setText(SizeText(t.BytesDone) + QStringLiteral(" of ") + SizeText(t.Bytes));
  window_.lblRate->setText(t.Stalled ? QStringLiteral("stalled") : TransferRateText(t.BytesPerSecond));
  window_.lblElapsed->setText(TransferTimeText(t.ElapsedMs / 1000));
  window_.lblLeft->setText(t.SecondsLeft >= 0 && !t.Stalled ? TransferTimeText(t.SecondsLeft) : QString());
  window_.lblFilename->setText(QStringLiteral("%1 at once").arg(t.Active));
  window_.lblNum->setText(QStringLiteral("File %1 of %2").arg(t.FilesDone).arg(t.Files));
}

void SiteQueue::RunEnded(int files, int failures, qint64 elapsedMs) {
  // Draws the last figures before the panel is hidden: ShowProgress() shows the panel if the queue
  // still counts as running, so the other order could leave it open.
  ShowProgress();
  window_.pnlStatistics->hide();
  // Kept so that the next run can tell whether the status bar still shows this text.
  endShown_ = EndText(queue_->LastEnd(), failures);
  window_.pnlStatus2->setText(endShown_);
  // One refresh serves all uploads of the run, and it is made only if the window is not busy with
  // something else.
  if (uploaded_) {
    uploaded_ = false;
    if (window_.CheckNotBusy(false)) window_.btnRefreshClick();
  }
  emit Finished(files, failures, elapsedMs);
  // What watches the window's batches (the bar's drop on a hidden window)
  // hears of the queue's end as of theirs.
  emit window_.BatchEnded();
}

void SiteQueue::ContextMenu(const QPoint& pos) {
  QList<int> ids;
  // The ids are copied before the menu opens: transfers go on while it is up, and Removed() may
  // delete the rows that were selected.
  for (QTreeWidgetItem* item : list_->selectedItems()) ids << item->data(ColName, Qt::UserRole).toInt();
  if (ids.isEmpty()) return;
  QMenu menu(list_);
  QAction* remove = menu.addAction(QStringLiteral("Remove"));
  QAction* retry = menu.addAction(QStringLiteral("Retry"));
  // Null when the menu is closed without a choice, and then neither branch runs.
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(pos));
  if (chosen == remove) {
    for (int id : ids) queue_->Remove(id);
  } else if (chosen == retry) {
    // As for the "Retry failed" button, the present settings go to the queue before the entries
    // do.
    Prepare();
    for (int id : ids) queue_->Retry(id);
  }
}

}  // namespace vantrel
