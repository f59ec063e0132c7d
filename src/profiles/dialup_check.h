#pragma once

#include <functional>

#include "profiles/dialup_service.h"
#include "profiles/site_profile.h"

namespace vantrel {

// What the check needs of the windows around it.
struct DialUpHost {
  std::function<bool(const QString& question)> ask;
  std::function<void()> topmostOff;
  std::function<void()> topmostOn;
  std::function<void(bool busy)> busyCursor;
  // Lets pending events run for about ms milliseconds.
  std::function<void(int ms)> pause;
  // True once the user asked to stop a series of attempts.
  std::function<bool()> stopRequested;
};

// Set when the program dialled the connection itself; program-wide.
extern bool DialledByProgram;

// Attempts whose error says "PROTOCOL" count toward the eleven but do not
// end the series themselves; this bounds them, so that a series always ends.
constexpr int kMaxProtocolRetries = 30;

// Before a site window is created or connects: when dialling is on and no
// dial-up connection is up, offer to dial and dial with retries. Returns
// normally when the machine may be on line; throws DialError after the last
// failed attempt (or when the user stops the series).
void DialUpCheck(const ProgramSettings& settings, DialUpService& service, const DialUpHost& host);

// At exit: offer to hang up a connection that the program dialled itself.
void HangUpAtExit(const ProgramSettings& settings, DialUpService& service, const DialUpHost& host);

}  // namespace vantrel

class QWidget;

namespace vantrel {

// The host of the running program: questions through UiServices, the
// hourglass, and a small "Dialling..." window whose Stop button ends a series.
DialUpHost DesktopDialUpHost(std::function<void()> topmostOff, std::function<void()> topmostOn);

}  // namespace vantrel
