#include "site/session_keeper.h"

namespace vantrel {

SessionKeeper::SessionKeeper(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SessionKeeper::AttemptDue);
}

void SessionKeeper::ScheduleAttempt() {
  if (timer_.isActive()) return;
  // A session that closes again before its log-in completed waits longer
  // each time, so that a server refusing every connection is not hammered.
  delayMs_ = fresh_ ? kFirstDelayMs : qMin(delayMs_ * 2, kLongestDelayMs);
  fresh_ = false;
  timer_.start(delayMs_);
}

void SessionKeeper::CancelAttempt() { timer_.stop(); }

void SessionKeeper::LoggedIn() {
  fresh_ = true;
  dropped_ = false;
  failureShown_ = false;
}

bool SessionKeeper::ShowFailure() {
  const bool show = !automatic_ || !failureShown_;
  failureShown_ = true;
  return show;
}

bool SessionKeeper::Restore(const QString& folder, bool automatic) {
  timer_.stop();
  stopped_ = false;
  automatic_ = false;
  const bool up = LogInAgain && LogInAgain(folder);
  if (up) {
    LoggedIn();
  } else if (automatic) {
    ScheduleAttempt();
  }
  return up;
}

}  // namespace vantrel
