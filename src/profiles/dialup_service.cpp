#include "profiles/dialup_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QThread>
#include <QVariantMap>

namespace vantrel {

namespace {

using NmSettings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");

bool isDialUpType(const QString& type) {
  return type == u"ppp" || type == u"pppoe" || type == u"gsm" || type == u"cdma";
}

class UnavailableDialUp : public DialUpService {
 public:
  bool Available() const override { return false; }
  QStringList Entries() const override { return {}; }
  bool Credentials(const QString&, QString&, QString&) const override { return false; }
  bool ConnectionUp() const override { return true; }  // nothing to dial: on line as far as we can tell
  void Dial(const QString&, const QString&, const QString&) override {
    throw DialError(QStringLiteral("Dial-up networking is not available on this system"));
  }
  void HangUp() override {}
};

class NetworkManagerDialUp : public DialUpService {
 public:
  NetworkManagerDialUp() { qDBusRegisterMetaType<NmSettings>(); }

  bool Available() const override { return true; }

  QStringList Entries() const override {
    QStringList names;
    for (const auto& [path, settings] : connections()) names << settings.value("connection").value("id").toString();
    return names;
  }

  bool Credentials(const QString& entry, QString& user, QString& password) const override {
    for (const auto& [path, settings] : connections()) {
      if (settings.value("connection").value("id").toString() != entry) continue;
      const QString type = settings.value("connection").value("type").toString();
      const QString section = type == u"pppoe" ? QStringLiteral("pppoe") : type;
      user = settings.value(section).value("username").toString();
      password.clear();  // secrets stay with NetworkManager's agent
      return true;
    }
    return false;
  }

  bool ConnectionUp() const override {
    QDBusInterface nm(kService, kPath, kService, QDBusConnection::systemBus());
    const QVariant active = nm.property("ActiveConnections");
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(active)) {
      QDBusInterface ac(kService, path.path(), kService + QStringLiteral(".Connection.Active"),
                        QDBusConnection::systemBus());
      if (isDialUpType(ac.property("Type").toString()) && ac.property("State").toUInt() == 2) return true;
    }
    return false;
  }

  void Dial(const QString& entry, const QString&, const QString&) override {
    for (const auto& [path, settings] : connections()) {
      if (settings.value("connection").value("id").toString() != entry) continue;
      QDBusInterface nm(kService, kPath, kService, QDBusConnection::systemBus());
      QDBusReply<QDBusObjectPath> reply =
          nm.call(QStringLiteral("ActivateConnection"), QVariant::fromValue(QDBusObjectPath(path)),
                  QVariant::fromValue(QDBusObjectPath("/")), QVariant::fromValue(QDBusObjectPath("/")));
      if (!reply.isValid()) throw DialError(reply.error().message());
      activated_ = reply.value().path();
      // Wait for the connection to come up (state 2) or fail, 60 s at most.
      QElapsedTimer clock;
      clock.start();
      QDBusInterface ac(kService, activated_, kService + QStringLiteral(".Connection.Active"),
                        QDBusConnection::systemBus());
      while (clock.elapsed() < 60000) {
        const uint state = ac.property("State").toUInt();
        if (state == 2) return;
        if (state >= 3 || !ac.isValid()) throw DialError(QStringLiteral("The connection \"%1\" failed").arg(entry));
        // The windows stay alive while we wait (a Stop button among them).
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        QThread::msleep(20);
      }
      throw DialError(QStringLiteral("The connection \"%1\" timed out").arg(entry));
    }
    throw DialError(QStringLiteral("No dial-up entry named \"%1\"").arg(entry));
  }

  void HangUp() override {
    if (activated_.isEmpty()) return;
    QDBusInterface nm(kService, kPath, kService, QDBusConnection::systemBus());
    nm.call(QStringLiteral("DeactivateConnection"), QVariant::fromValue(QDBusObjectPath(activated_)));
    activated_.clear();
  }

 private:
  std::vector<std::pair<QString, NmSettings>> connections() const {
    std::vector<std::pair<QString, NmSettings>> out;
    QDBusInterface settings(kService, kPath + QStringLiteral("/Settings"), kService + QStringLiteral(".Settings"),
                            QDBusConnection::systemBus());
    QDBusReply<QList<QDBusObjectPath>> list = settings.call(QStringLiteral("ListConnections"));
    if (!list.isValid()) return out;
    for (const QDBusObjectPath& path : list.value()) {
      QDBusInterface c(kService, path.path(), kService + QStringLiteral(".Settings.Connection"),
                       QDBusConnection::systemBus());
      QDBusReply<NmSettings> s = c.call(QStringLiteral("GetSettings"));
      if (s.isValid() && isDialUpType(s.value().value("connection").value("type").toString()))
        out.emplace_back(path.path(), s.value());
    }
    return out;
  }

  QString activated_;
};

}  // namespace

std::unique_ptr<DialUpService> CreateUnavailableDialUpService() { return std::make_unique<UnavailableDialUp>(); }

std::unique_ptr<DialUpService> CreateSystemDialUpService() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value())
    return std::make_unique<NetworkManagerDialUp>();
  return CreateUnavailableDialUpService();
}

}  // namespace vantrel
