#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace vantrel {

// Keeps one site session usable after it dropped: a server's idle time-out
// (421), a server restart, a connection cut in the middle of a listing or a
// download. There are two ways back. The automatic attempt ("AutoReconnect")
// follows a drop at once, and after an attempt that failed (the server
// refused, or hung up before the log-in completed) the next one waits twice
// as long, up to a minute. And a command given while the session is down
// logs in again first, goes back to the folder shown and then runs; when
// that fails the command is not run, its error is shown, and the next
// command tries again.
//
// It knows no widget: the window hands it the means to log in again and
// shows what it reports.
class SessionKeeper : public QObject {
  Q_OBJECT

 public:
  explicit SessionKeeper(QObject* parent = nullptr);

  static constexpr int kFirstDelayMs = 100;
  static constexpr int kLongestDelayMs = 60000;

  // ---- the automatic attempt
  // Starts the wait for the next automatic attempt unless one waits already.
  void ScheduleAttempt();
  void CancelAttempt();
  bool AttemptWaiting() const { return timer_.isActive(); }
  // The wait of the last attempt scheduled.
  int DelayMs() const { return delayMs_; }

  // ---- what became of the session
  // The server or the network closed the session; it is down until a
  // log-in completes.
  void Dropped() { dropped_ = true; }
  bool SessionDropped() const { return dropped_; }
  // A log-in completed: the next drop is a new outage, its first attempt
  // follows at once and its first failure is shown.
  void LoggedIn();
  // A connection attempt starts: `automatic` when no command asked for it.
  void AttemptStarting(bool automatic) { automatic_ = automatic; }
  // Whether the failure of the attempt that runs is shown: always when a
  // command asked for it; of the automatic attempts only the first of an
  // outage. Every later one goes to the log alone, so that a server that
  // stays down does not bring up a box each minute.
  bool ShowFailure();

  // ---- a command given while the session is down
  // Logs in again without rebuilding the views and goes back to the folder
  // given (none: the command changes the folder itself); true when both
  // went well. Set by the window.
  std::function<bool(const QString& folder)> LogInAgain;
  // True when the session is up again and back in `folder`. The waiting
  // automatic attempt is not needed any more; when this one fails, it is
  // scheduled again (with `automatic`), waiting longer.
  bool Restore(const QString& folder, bool automatic);

  // ---- the user's stop
  // A stop ends the request that runs, a log-in included, and the session
  // with it: that drop is the user's, not one to reconnect from at once,
  // and its failure is no error to show. Cleared by the next command.
  void StopAsked() { stopped_ = true; }
  bool Stopped() const { return stopped_; }
  void ClearStop() { stopped_ = false; }

 signals:
  // Time for the automatic attempt.
  void AttemptDue();

 private:
  QTimer timer_;
  int delayMs_ = 0;
  bool fresh_ = true;  // no attempt failed since the last log-in
  bool dropped_ = false;
  bool failureShown_ = false;
  bool automatic_ = false;
  bool stopped_ = false;
};

}  // namespace vantrel
