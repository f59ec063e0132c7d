#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

namespace vantrel {

// Notifications through the desktop's freedesktop notification service
// (org.freedesktop.Notifications on the session bus): a summary, a body,
// the program's icon, and an action that brings back what the notice is
// about. Where no service answers, the caller's fallback runs instead (the
// tray balloon). Nothing here waits for the service: calls and answers go
// through the event loop.
class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~DesktopNotifier() override;

  // The one the program uses.
  static DesktopNotifier& Program();

  // activated: the user took the notice's action ("Show"); fallback: no
  // notification service took the notice. Either may never run.
  void Notify(const QString& summary, const QString& body, std::function<void()> activated,
              std::function<void()> fallback);

  // The program's icon as the notice carries it: its theme name and the
  // picture itself, for a desktop whose theme has no such icon.
  static constexpr char kIconName[] = "vantrel";
  void SetIcon(const QIcon& icon) { icon_ = icon; }

 signals:
  // A notice was shown (its id) or could not be (0); for those who watch.
  void Sent(uint id);

 private slots:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QIcon icon_;
  QHash<uint, std::function<void()>> actions_;
};

}  // namespace vantrel
