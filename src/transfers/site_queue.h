#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vantrel {

struct QueueExistingAnswer;
struct QueueExistingQuestion;

// The question about a file that is there already, as a queue asks it; tests
// put their own answers in place of the dialog.
using QueueExistingAsk = std::function<QueueExistingAnswer(QWidget* parent, const QueueExistingQuestion&)>;
QueueExistingAsk& QueueExistingQuestionHook();
QueueExistingAnswer AskQueueExisting(QWidget* parent, const QueueExistingQuestion& question);

class ProfileStore;
class TCustomFtpClient;
class TfrmBrowsSite;
class TransferQueue;

// A site window's transfer queue as the user meets it: the queue itself,
// the pane that lists its entries (below the file list, shown while there
// is something in it), and what the window shows of it (the statistics
// panel's totals, the status bar, the log). The window hands its batches
// over when more than one transfer at once is wanted; with one, it runs
// them itself, in the order and with the dialogue it always had.
class SiteQueue : public QObject {
  Q_OBJECT

 public:
  SiteQueue(TfrmBrowsSite& window, ProfileStore* store, QSplitter* area,
            std::function<void(TCustomFtpClient&)> prepareEngine);
  ~SiteQueue() override;

  TransferQueue& Queue() { return *queue_; }
  // Transfers at once for the window's profile: its own override, else the
  // program's option.
  int Simultaneous() const;
  // Whether the window's transfers go through the queue now.
  bool Wanted() const;

  // The window's batch (BatchFiles and BatchFolders of the selected folder
  // into DownloadDir; BatchFiles into BatchRemoteDir) as entries of the
  // queue. False when the window runs it itself.
  bool TakeDownloadBatch();
  bool TakeUploadBatch();
  bool TakeFolderDownload(const QString& remoteFolder, const QString& localFolder);
  // One local file sent as remotePath (absolute), its name decided and the
  // server's copy looked at by the caller: nothing is asked about it. ended
  // hears once, after the entry finished (true: sent whole) or was removed,
  // from the event loop rather than from inside the queue's work, and
  // refreshes what the window shows as it sees fit. False when the window
  // sends it itself.
  bool TakeFileUpload(const QString& localPath, const QString& remotePath, std::function<void(bool sent)> ended);
  // A drag-out's fetch, ahead of what waits; blocks until it ended, reporting
  // the bytes there (an answer of true stops it). True when complete.
  bool Fetch(const QString& remotePath, const QString& localPath, const std::function<bool(qint64)>& progress);
  // The stop button: true when it stopped the queue.
  bool Stop();

  QWidget* Pane() const { return pane_; }
  QTreeWidget* List() const { return list_; }

 signals:
  // A queue run ended: its files, failures and length.
  void Finished(int files, int failures, qint64 elapsedMs);

 private:
  void Prepare();
  void Added(int id);
  void Changed(int id);
  void Removed(int id);
  void ShowProgress();
  void RunEnded(int files, int failures, qint64 elapsedMs);
  void ContextMenu(const QPoint& pos);

  TfrmBrowsSite& window_;
  ProfileStore* store_;
  TransferQueue* queue_;
  QWidget* pane_;
  QTreeWidget* list_;
  QLabel* totals_;
  QPushButton* stop_;
  QPushButton* retry_;
  QPushButton* clear_;
  QHash<int, QTreeWidgetItem*> items_;
  QTimer* tick_ = nullptr;
  bool uploaded_ = false;
  // The status bar's word for the last run, taken away when the next begins.
  QString endShown_;
};

}  // namespace vantrel
