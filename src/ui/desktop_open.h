#pragma once

#include <QString>
#include <functional>

class QUrl;

namespace vantrel {

// Hands a file or an address to the desktop's opener, xdg-open, and tells
// when nothing took it. xdg-open exits non-zero when no program can open the
// address ("xdg-open: no method available"), which a detached start never
// sees; here the opener runs as a child and its end is watched. `failed`
// runs once, on the GUI thread, with the opener's last words, when the
// opener is missing, did not start or ended with an error; it may run
// before this returns. An opener that keeps running (it waits for the
// browser it started) has succeeded.
void OpenOnDesktop(const QUrl& url, std::function<void(const QString& why)> failed);

}  // namespace vantrel
