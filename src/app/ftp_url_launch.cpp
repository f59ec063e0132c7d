/*
 * Takes FTP addresses from the command line to an open site window. TakeFtpUrlArguments collects
 * them and masks their passwords, HandUrlsToRunningBar offers them to a bar that is already
 * running, and OpenFtpUrlOnBar parses one and opens it as a temporary site.
 */
#include "app/ftp_url_launch.h"

#include <cstring>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "app/bar_messages.h"
#include "app/instance_guard.h"
#include "app/vantrel_main.h"
#include "profiles/ftp_url.h"
#include "profiles/manual_connect.h"
#include "site/open_sites.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// Overwrites the password of one argument in place: the bytes between the
// first ":" of the user information and the last "@" before the folder.
void maskPassword(char* argument) {
  char* authority = std::strstr(argument, "://");
  if (!authority) return;
  authority += 3;
  const size_t length = std::strcspn(authority, "/?#");
  char* at = nullptr;
  for (size_t i = 0; i < length; ++i)
    if (authority[i] == '@') at = authority + i;
  if (!at) return;
  char* colon = static_cast<char*>(std::memchr(authority, ':', size_t(at - authority)));
  if (!colon) return;
  for (char* c = colon + 1; c < at; ++c) *c = '*';
}

void showLater(TfrmVantrelMain& bar, const QString& text) {
  // Deferred to the event loop so the caller gets its answer without waiting for the error box to
  // close.
  QTimer::singleShot(0, &bar, [bar = QPointer<TfrmVantrelMain>(&bar), text] {
    if (!bar) return;
    bar->TopmostOff();
    UiServices::instance().error(bar, text);
    bar->TopmostOn();
  });
}

}  // namespace

QStringList TakeFtpUrlArguments(int argc, char** argv) {
  QStringList urls;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (!IsFtpUrlArgument(argument)) continue;
    // The list keeps the full address; it must be copied before the argument is masked.
    urls << argument;
    maskPassword(argv[i]);
  }
  return urls;
}

bool HandUrlsToRunningBar(const QStringList& urls) {
  bool taken = false;
  for (const QString& url : urls) {
    // An empty reply ends the loop, so true means that at least the first address was taken.
    if (SendOpenUrl(url).isEmpty()) return taken;
    taken = true;
  }
  return taken;
}

QString FtpUrlErrorText(const QString& url, const QString& reason) {
  // Both values go into one arg() call, so a "%2F" inside the address is not taken for the second
  // placeholder.
  return QStringLiteral("Unable to open the address\r\r   %1\r\r%2").arg(RedactedFtpUrl(url), reason);
}

QString OpenFtpUrlOnBar(TfrmVantrelMain& bar, const QString& url) {
  const FtpUrl parsed = ParseFtpUrl(url);
  if (!parsed.ok()) {
    showLater(bar, FtpUrlErrorText(url, parsed.Error));
    return parsed.Error;
  }
  // The reserved ".invalid" domain never names a server: said at once,
  // rather than by a window that waits for a name lookup to fail.
  const QString host = parsed.Profile.Host;
  // Matches "invalid" itself and "x.invalid", but not "myinvalid".
  if (host.compare(u"invalid", Qt::CaseInsensitive) == 0 || host.endsWith(u".invalid", Qt::CaseInsensitive)) {
    const QString reason = QStringLiteral("There is no server called ") + host +
                           QStringLiteral(": names ending in \".invalid\" never name one.");
    showLater(bar, FtpUrlErrorText(url, reason));
    return reason;
  }
  ManualConnectionHooks hooks;
  hooks.isOpen = [](int number) { return OpenSiteWindows().find(number) != nullptr; };
  hooks.openSite = [&bar](int number) {
    QCoreApplication::postEvent(&bar, new BarMessage(BarMsgOpenFromMenu, number));
  };
  QString problem;
  if (OpenTemporarySite(bar.store(), parsed.Profile, hooks, &problem) == 0) {
    showLater(bar, problem);
    return problem;
  }
  return QStringLiteral("opened");
}

}  // namespace vantrel
