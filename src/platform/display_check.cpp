#include "platform/display_check.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vantrel {

QString missingDisplayMessage() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith(u"xcb") && !platform.startsWith(u"wayland"))
    return {};  // offscreen, vnc, eglfs, ...: Qt needs no display server
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return {};
  const QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty())
    return QStringLiteral("vantrel: no display found; set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM=offscreen)");
  // A local display ":N" lives on a socket; a remote one is left to Qt.
  static const QRegularExpression local(QStringLiteral("^:(\\d+)(\\.\\d+)?$"));
  const auto m = local.match(display);
  if (m.hasMatch() && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(1)))
    return QStringLiteral("vantrel: cannot reach display %1; is the X server running?").arg(display);
  return {};
}

QString ChooseWindowSystem() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY")) return {};
  return QStringLiteral("xcb");
}

}  // namespace vantrel
