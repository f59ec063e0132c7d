/*
 * Routes exceptions caught at event boundaries to the blocking wait that is innermost at that
 * moment. Each WaitScope remembers the one it was built inside, which makes a stack headed by
 * `innermost`, so scopes must end in the reverse order of their construction.
 * DeliverEventException keeps the error in the top scope, or passes its text to the report
 * function when no scope exists.
 */
#include "platform/event_errors.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <stdexcept>

namespace vantrel {

namespace {

WaitScope* innermost = nullptr;
bool ending = false;

std::function<void(const QString&)>& report() {
  static std::function<void(const QString&)> fn = [](const QString& message) {
    qWarning("vantrel: %s", qPrintable(message));
  };
  return fn;
}

}  // namespace

WaitScope::WaitScope() : outer_(innermost) { innermost = this; }

WaitScope::~WaitScope() { innermost = outer_; }

QString WaitScope::message() const { return ExceptionText(error_); }

QString ExceptionText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void DeliverEventException(std::exception_ptr error) {
  if (innermost) {
    // The first error of a wait is kept; later ones are dropped.
    if (!innermost->error_) innermost->error_ = std::move(error);
    return;
  }
  // Reported outside the handler that failed, as a message loop would.
  if (report()) report()(ExceptionText(error));
}

void SetApplicationErrorReport(std::function<void(const QString&)> fn) { report() = std::move(fn); }

bool ApplicationEnding() { return ending || QCoreApplication::closingDown(); }

void SetApplicationEnding(bool value) { ending = value; }

}  // namespace vantrel
