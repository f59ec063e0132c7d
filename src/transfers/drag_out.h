#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>

#include "dragout/dragout_fs.h"

namespace vantrel {

class TfrmBrowsSite;

// Serves a site window's drag-out file system: fetches and listings asked
// for by whoever copies the dragged paths are queued and run one at a time
// on the window's engine, whenever the window has no other work in hand.
class SiteDragOut : public QObject, public DragOutHost {
  Q_OBJECT
 public:
  explicit SiteDragOut(TfrmBrowsSite& window);
  ~SiteDragOut() override;

  // Mounts the file system on first use. False when no mount can be made
  // here; the window then drags placeholders (the reason is logged once).
  bool Ready();
  QStringList Announce(const QList<DragOutEntry>& entries);
  // Fetches and listings waiting or running.
  int Pending() const { return int(jobs_.size()) + (running_ ? 1 : 0); }
  // Unmounts; readers still waiting get an I/O error.
  void Shutdown();

  QString StartFetch(quint64 ticket, const QString& key) override;
  void StartListing(quint64 ticket, const QString& key) override;
  void AbandonFetch(quint64 ticket) override;

 private:
  struct Job {
    bool Listing = false;
    quint64 Ticket = 0;
    QString Key;
    QString Local;
  };
  void Pump();
  void Run(const Job& job);

  TfrmBrowsSite& window_;
  std::unique_ptr<DragOutFs> fs_;
  bool tried_ = false;
  std::deque<Job> jobs_;
  QTimer retry_;
  bool running_ = false;
  quint64 runningTicket_ = 0;
  bool abandoned_ = false;  // the running fetch lost its last reader
};

// Whether a local path lies in a drag-out file system of this user: such
// paths are the windows' own remote entries and never go back up.
bool IsDragOutPath(const QString& path);
// Whether a dropped path's folder (with its trailing slash) holds what the
// program itself dragged out: the placeholders in the Temp folder or the
// entries of a drag-out mount. Such drops are refused.
bool IsDraggedOutFolder(const QString& folder, const QString& tempDir);

}  // namespace vantrel
