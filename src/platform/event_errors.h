#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace vantrel {

// Errors raised inside event handlers (a reply handler, a chain step, a
// host's OnRequestDone) must not cross Qt's event dispatch. They are caught
// at the program's own event boundaries and handed to the innermost blocking
// wait that is running, which then returns false; with no wait running they
// go to the application's error report.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

  bool failed() const { return static_cast<bool>(error_); }
  QString message() const;

 private:
  friend void DeliverEventException(std::exception_ptr error);
  std::exception_ptr error_;
  WaitScope* outer_;
};

void DeliverEventException(std::exception_ptr error);

// Where errors with no wait to take them go; the default writes a warning.
void SetApplicationErrorReport(std::function<void(const QString& message)> report);

QString ExceptionText(const std::exception_ptr& error);

// Runs f, catching anything it throws at this event boundary.
template <class F>
void GuardEvent(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    DeliverEventException(std::current_exception());
  }
}

// Set when the application is about to end: running waits give up.
bool ApplicationEnding();
void SetApplicationEnding(bool ending);

}  // namespace vantrel
