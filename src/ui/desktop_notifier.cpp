/*
 * Sends notices as asynchronous D-Bus calls and ties the service's later signals back to the
 * caller's handlers by notification id. Notify builds the call and returns without waiting; the
 * reply carries the id under which the activated handler is kept in actions_. ActionInvoked looks
 * a handler up there and NotificationClosed drops it. With no bus connection, or on an error
 * reply, the fallback runs instead.
 */
#include "ui/desktop_notifier.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>

namespace vantrel {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kIconSize = 48;

// The "image-data" hint: (iiibiiay) width, height, row stride, alpha,
// bits per sample, channels, the pixels in RGBA order.
struct NotificationImage {
  QImage image;
};

// The order and C++ types of these fields produce the D-Bus signature, so neither may change.
// Converting to RGBA8888 first is what makes the constants true: a 48 by 48 picture gives a stride
// of 192 and 9216 bytes.
QDBusArgument& operator<<(QDBusArgument& out, const NotificationImage& picture) {
  const QImage rgba = picture.image.convertToFormat(QImage::Format_RGBA8888);
  out.beginStructure();
  out << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
      << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
  out.endStructure();
  return out;
}

// Reads nothing: qDBusRegisterMetaType needs both operators, but pictures are only sent.
const QDBusArgument& operator>>(const QDBusArgument& in, NotificationImage&) { return in; }

}  // namespace

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::NotificationImage)

namespace vantrel {

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus), icon_(QApplication::windowIcon()) {
  // QtDBus can marshal the picture inside the hints map only once its type is registered.
  qDBusRegisterMetaType<NotificationImage>();
  bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
               QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
  bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
               QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

DesktopNotifier& DesktopNotifier::Program() {
  static auto* notifier = new DesktopNotifier(QDBusConnection::sessionBus(), qApp);
  return *notifier;
}

void DesktopNotifier::Notify(const QString& summary, const QString& body, std::function<void()> activated,
                             std::function<void()> fallback) {
  // On this path the fallback and Sent(0) run before Notify returns.
  if (!bus_.isConnected()) {
    if (fallback) fallback();
    emit Sent(0);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                     QLatin1String(kInterface), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vantrel"));
  const QImage picture = icon_.pixmap(kIconSize, kIconSize).toImage();
  if (!picture.isNull()) hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{picture}));
  // The argument order and integer types must match the service's method: id 0 asks for a new
  // notice, the action list pairs a key with its label, and -1 leaves the timeout to the service.
  // The key "default" is the one ActionInvoked accepts.
  call << QStringLiteral("Vantrel") << uint(0) << QLatin1String(kIconName) << summary << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, activated = std::move(activated), fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
              if (fallback) fallback();
              emit Sent(0);
              return;
            }
            if (activated) actions_.insert(reply.value(), activated);
            emit Sent(reply.value());
          });
}

void DesktopNotifier::ActionInvoked(uint id, const QString& action) {
  if (action != u"default") return;
  const auto found = actions_.constFind(id);
  if (found == actions_.constEnd()) return;
  // Run from the event loop: the handler may show windows.
  std::function<void()> act = *found;
  // The handler is captured by copy because NotificationClosed may remove the table's entry before
  // the queued call runs.
  QMetaObject::invokeMethod(this, [act] { act(); }, Qt::QueuedConnection);
}

void DesktopNotifier::NotificationClosed(uint id, uint) { actions_.remove(id); }

}  // namespace vantrel
