#include "profiles/dialup_check.h"

namespace vantrel {

bool DialledByProgram = false;

void DialUpCheck(const ProgramSettings& settings, DialUpService& service, const DialUpHost& host) {
  if (settings.NoAutoDial || !service.Available()) return;
  host.pause(100);
  host.pause(100);
  if (service.ConnectionUp()) return;

  host.topmostOff();
  if (!host.ask(QStringLiteral("You are not connected to the Internet...\r\rDo you want to connect now to \"") +
                settings.DialEntry + QStringLiteral("\" ?"))) {
    host.topmostOn();
    return;
  }
  host.busyCursor(true);
  struct Restore {
    const DialUpHost& host;
    ~Restore() {
      host.busyCursor(false);
      host.topmostOn();
    }
  } restore{host};

  int attempts = 0, protocolFailures = 0;
  for (;;) {
    ++attempts;
    try {
      service.Dial(settings.DialEntry, settings.DialUser, settings.DialPassword);
      DialledByProgram = true;
      return;
    } catch (const DialError& e) {
      // Every attempt counts toward the eleven; a "PROTOCOL" failure does not
      // end the series itself, but has a bound of its own.
      const bool protocol = QString::fromUtf8(e.what()).toUpper().contains(QStringLiteral("PROTOCOL"));
      const bool giveUp = protocol ? ++protocolFailures > kMaxProtocolRetries : attempts > 10;
      if (giveUp || (host.stopRequested && host.stopRequested())) {
        DialledByProgram = false;
        throw;
      }
      host.pause(100);
    }
  }
}

void HangUpAtExit(const ProgramSettings& settings, DialUpService& service, const DialUpHost& host) {
  if (settings.NoAutoDial || !DialledByProgram || !service.Available() || !service.ConnectionUp()) return;
  if (!host.ask(QStringLiteral("Do you want to disconnect from \"") + settings.DialEntry + QStringLiteral("\" ?")))
    return;
  try {
    service.HangUp();
  } catch (...) {
    // Hang-up errors are of no consequence to the user.
  }
}

}  // namespace vantrel

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProgressDialog>
#include <memory>

#include "ui/ui_services.h"

namespace vantrel {

DialUpHost DesktopDialUpHost(std::function<void()> topmostOff, std::function<void()> topmostOn) {
  auto progress = std::make_shared<QPointer<QProgressDialog>>();
  DialUpHost host;
  host.ask = [](const QString& question) { return UiServices::instance().confirm(nullptr, question); };
  host.topmostOff = std::move(topmostOff);
  host.topmostOn = std::move(topmostOn);
  host.busyCursor = [progress](bool busy) {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      auto* dialog = new QProgressDialog(QStringLiteral("Dialling..."), QStringLiteral("Stop"), 0, 0);
      dialog->setWindowTitle(QStringLiteral("vantrel"));
      dialog->setMinimumDuration(0);
      dialog->show();
      *progress = dialog;
    } else {
      QApplication::restoreOverrideCursor();
      if (*progress) (*progress)->deleteLater();
      *progress = nullptr;
    }
  };
  host.pause = [](int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, int(until.remainingTime()));
  };
  host.stopRequested = [progress] { return *progress && (*progress)->wasCanceled(); };
  return host;
}

}  // namespace vantrel
