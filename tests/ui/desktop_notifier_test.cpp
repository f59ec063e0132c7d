// Notifications against a real notification service: dunst on an X server
// and a D-Bus session of the test's own, nothing of the user's desktop.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support/ftp_servers.h"
#include "ui/desktop_notifier.h"

namespace vantrel::testing {
namespace {

// A bus, an X server and, when asked, dunst on them.
class PrivateSession {
 public:
  // Brings up the bus, then the X server, then the test's own bus connection. A step that fails
  // returns early and leaves connection_ empty, so callers check missing() first and ready() next.
  PrivateSession() {
    for (const char* tool : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) missing_ += QString::fromLatin1(tool) + u' ';
    if (!missing_.isEmpty()) return;
    // No service folders: nothing is started on demand, a missing service
    // stays missing.
    QFile config(home_.filePath("bus.conf"));
    config.open(QIODevice::WriteOnly);
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=" +
                 QFile::encodeName(home_.path()) +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    // With --nofork the daemon stays the child that QProcess watches, so the destructor can stop
    // it. Its address is made up at start because of unix:tmpdir, and --print-address=1 writes it
    // to standard output, where the next lines read it.
    bus_.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
    if (!bus_.waitForReadyRead(10000)) return;
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    // The X server picks a free display and says which.
    x_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    if (!x_.waitForReadyRead(10000)) return;
    // Xvfb prints the bare number, so a line "99" becomes the display ":99".
    display_ = u':' + QString::fromUtf8(x_.readLine()).trimmed();
    // The name is the key by which the destructor closes the connection. Each test's session uses
    // the same name, so the old one has to be gone before the next connects.
    connection_ = QDBusConnection::connectToBus(address_, QStringLiteral("notifier-test"));
  }
  // Clients go before servers: dunst uses both the bus and the X server, and the named connection
  // is dropped while its bus still runs.
  ~PrivateSession() {
    StopProcess(dunst_);
    QDBusConnection::disconnectFromBus(QStringLiteral("notifier-test"));
    StopProcess(x_);
    StopProcess(bus_);
  }
  QString missing() const { return missing_; }
  bool ready() const { return connection_ && connection_->isConnected(); }
  // Dereferences the optional unchecked, so call it only once ready() is true.
  QDBusConnection bus() const { return *connection_; }

  // The system environment, redirected: both the bus and the display are the private ones, Wayland
  // is hidden so that X is used, and the home and config folders are the temporary one, which
  // keeps the user's dunst settings out.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    env.insert("DISPLAY", display_);
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", home_.path());
    env.insert("HOME", home_.path());
    return env;
  }
  bool startDunst() {
    dunst_.setProcessEnvironment(environment());
    dunst_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dunst_.start("dunst", {});
    if (!dunst_.waitForStarted()) return false;
    QDBusConnectionInterface* names = connection_->interface();
    // A started process does not yet own its name on the bus. A notice sent before that would find
    // no service, so this polls until the name is registered.
    return QTest::qWaitFor([names] { return names->isServiceRegistered("org.freedesktop.Notifications").value(); },
                           20000);
  }
  // Blocks until the command ends and returns its standard output. No event loop runs meanwhile,
  // so signals it causes are delivered in a later qWaitFor.
  QByteArray dunstctl(const QStringList& arguments) const {
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    ctl.start("dunstctl", arguments);
    ctl.waitForFinished(20000);
    return ctl.readAllStandardOutput();
  }

 private:
  QString missing_, address_, display_;
  // Declared before the processes and so destroyed after them: the folder holds the bus socket and
  // configuration.
  QTemporaryDir home_;
  QProcess bus_, x_, dunst_;
  std::optional<QDBusConnection> connection_;
};

// The history wraps a value in an object with a "data" member. Going through QVariant gives text
// for strings and numbers alike, and a missing field gives an empty string.
QString field(const QJsonObject& notice, const char* name) {
  return notice.value(QLatin1String(name)).toObject().value("data").toVariant().toString();
}

TEST(DesktopNotifier, ARealServiceShowsTheNoticeAndItsActionBringsTheWindowBack) {
  PrivateSession session;
  if (!session.missing().isEmpty()) GTEST_SKIP() << "not installed: " << session.missing().toStdString();
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(session.startDunst());
  DesktopNotifier notifier(session.bus());
  QSignalSpy sent(&notifier, &DesktopNotifier::Sent);
  int activated = 0, fellBack = 0;
  notifier.Notify("Site <one>", "3 files transferred, 1 failed", [&] { ++activated; }, [&] { ++fellBack; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 20000));
  // A shown notice carries the service's id, which is above zero; the test without a service
  // expects 0 here.
  EXPECT_GT(sent.at(0).at(0).toUInt(), 0u);
  EXPECT_EQ(fellBack, 0);

  // The user takes the notice's action.
  session.dunstctl({"action", "0"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return activated == 1; }, 20000));

  // What the service was given, as its history keeps it.
  session.dunstctl({"close-all"});
  QJsonObject notice;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // "data" is a list of lists, and the notices are in its first one. Output that is empty or
        // not JSON falls through as an empty array, and the poll tries again.
        const QJsonArray all =
            QJsonDocument::fromJson(session.dunstctl({"history"})).object().value("data").toArray().at(0).toArray();
        if (all.isEmpty()) return false;
        notice = all.at(0).toObject();
        return true;
      },
      20000));
  EXPECT_EQ(field(notice, "summary"), "Site <one>");
  EXPECT_EQ(field(notice, "body"), "3 files transferred, 1 failed");
  EXPECT_EQ(field(notice, "appname"), "Vantrel");
  // The id in the history equals the one Sent carried, so both speak of the same notice.
  EXPECT_EQ(notice.value("id").toObject().value("data").toInt(), int(sent.at(0).at(0).toUInt()));
}

// The session is used without startDunst(), and its bus has no service folders to start one from,
// so the call to the notification service must fail. Sent still arrives once, with id 0.
TEST(DesktopNotifier, WithoutAServiceTheFallbackTellsIt) {
  PrivateSession session;
  if (!session.missing().isEmpty()) GTEST_SKIP() << "not installed: " << session.missing().toStdString();
  ASSERT_TRUE(session.ready());
  DesktopNotifier notifier(session.bus());
  QSignalSpy sent(&notifier, &DesktopNotifier::Sent);
  int activated = 0, fellBack = 0;
  notifier.Notify("Site", "1 file transferred", [&] { ++activated; }, [&] { ++fellBack; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 20000));
  EXPECT_EQ(sent.at(0).at(0).toUInt(), 0u);
  EXPECT_EQ(fellBack, 1);
  EXPECT_EQ(activated, 0);
}

}  // namespace
}  // namespace vantrel::testing
