// Site passwords in the desktop's keyring, against a real gnome-keyring-daemon
// on a private D-Bus session bus that this program starts and stops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "profiles/desktop_keyring.h"
#include "profiles/profile_store.h"

namespace vantrel {
namespace {

// The bus and the keyring, started once per test program (each test runs in
// a program of its own under ctest).
class PrivateKeyring {
 public:
  static PrivateKeyring& get() {
    static PrivateKeyring keyring;
    return keyring;
  }

  // Why the keyring could not be started; empty when it runs.
  const QString& missing() const { return missing_; }

  void stopKeyring() {
    if (keyring_.state() == QProcess::NotRunning) return;
    keyring_.kill();
    keyring_.waitForFinished(-1);
    // The name goes when the bus sees the connection close.
    waitForName(false);
  }

  ~PrivateKeyring() {
    stopKeyring();
    bus_.kill();
    bus_.waitForFinished(-1);
  }

 private:
  PrivateKeyring() {
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty()) {
      missing_ = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup installs them)");
      return;
    }
    const QString root = dir_.path();
    QDir().mkpath(root + "/home/.local/share/keyrings");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A session bus of its own, with no service files: nothing is started
    // behind the test's back, and a keyring that is not running is absent.
    QFile config(root + "/bus.conf");
    config.open(QIODevice::WriteOnly);
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" + root.toUtf8() + "/run</listen>"
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    bus_.start(busDaemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted(-1) || !bus_.waitForReadyRead(-1)) {
      missing_ = QStringLiteral("dbus-daemon did not start: ") + bus_.readAllStandardError();
      return;
    }
    const QByteArray address = bus_.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
    keyring_.setProcessEnvironment(env);
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --unlock reads the log-in password from its input and makes the
    // "login" keyring with it: the one a desktop log-in unlocks.
    keyring_.start(keyringDaemon, {"--foreground", "--components=secrets", "--unlock"});
    if (!keyring_.waitForStarted(-1)) {
      missing_ = QStringLiteral("gnome-keyring-daemon did not start");
      return;
    }
    // Written out before the channel closes: no event loop runs here.
    keyring_.write("test log-in password");
    keyring_.waitForBytesWritten(-1);
    keyring_.closeWriteChannel();
    if (!waitForName(true)) missing_ = QStringLiteral("gnome-keyring-daemon took no name on the bus");
  }

  // Until the Secret Service's name is (or is no longer) on the bus, or
  // the daemon ended.
  bool waitForName(bool present) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return false;
    for (;;) {
      if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() == present) return true;
      if (present && keyring_.state() == QProcess::NotRunning) return false;
      QThread::msleep(20);
    }
  }

  QTemporaryDir dir_;
  QProcess bus_;
  QProcess keyring_;
  QString missing_;
};

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateKeyring::get().missing().isEmpty()) GTEST_SKIP() << PrivateKeyring::get().missing().toStdString();
    SecretBox::setKeyringNotice([this](const QString& why) { notices_ << why; });
  }
  void TearDown() override { SecretBox::setKeyringNotice(nullptr); }

  // A store as the program sees it after a restart: nothing kept from before.
  ProfileStore restarted() {
    DesktopKeyring::dropKeptAnswers();
    return ProfileStore(ini(), SecretBox(dir_.filePath("vantrel.key"), service_));
  }
  QString ini() const { return dir_.filePath("Vantrel.ini"); }

  static SiteProfile site(const QString& name, const QString& password) {
    SiteProfile p;
    p.Name = name;
    p.Host = name.toLower() + ".example.test";
    p.User = "user";
    p.Password = password;
    return p;
  }

  // The keyring entry a stored value names, read past the kept answers.
  std::optional<QString> entry(const QString& stored) {
    DesktopKeyring::dropKeptAnswers();
    return SecretBox(dir_.filePath("vantrel.key"), service_).revealFromKeyring(stored, nullptr);
  }

  QTemporaryDir dir_;
  QString service_ = QStringLiteral("Vantrel test %1").arg(QCoreApplication::applicationPid());
  QStringList notices_;
};

const char* const kSecrets[] = {"site pässword", "proxy secret", "key passphrase", "dial-up secret"};

TEST_F(Keyring, PasswordsMoveInAndOutAndNoneStaysInTheFile) {
  {
    ProfileStore store = restarted();
    SiteProfile a = site("Alpha", kSecrets[0]);
    a.Proxy = "proxy.example.test";
    a.ProxyPassword = kSecrets[1];
    SiteProfile b = site("Beta", "");
    b.Protocol = "SFTP";
    b.KeyFile = "/k";
    b.KeyPassphrase = kSecrets[2];
    store.add(a);
    store.add(b);
    ProgramSettings s;
    s.DialPassword = kSecrets[3];
    store.writeSettings(s);
    EXPECT_FALSE(store.keyringInUse());
    ASSERT_EQ(store.moveSecrets(true), "");
  }
  const QByteArray inKeyring = contents(ini());
  EXPECT_FALSE(inKeyring.contains(SecretBox::kMark)) << inKeyring.constData();
  for (const char* secret : kSecrets) EXPECT_FALSE(inKeyring.contains(secret));
  EXPECT_EQ(inKeyring.count(SecretBox::kKeyringMark), 4);

  // After a restart every password comes from the keyring.
  ProfileStore store = restarted();
  EXPECT_TRUE(store.keyringInUse());
  EXPECT_EQ(store.read(1).Password, kSecrets[0]);
  EXPECT_EQ(store.read(1).ProxyPassword, kSecrets[1]);
  EXPECT_EQ(store.read(2).KeyPassphrase, kSecrets[2]);
  EXPECT_EQ(store.readSettings().DialPassword, kSecrets[3]);

  // A site saved again gets a new entry; the old one goes from the keyring.
  const QString before = *store.file().read().value(u"Alpha", u"Password");
  store.replace(1, site("Alpha", "changed"));
  const QString after = *store.file().read().value(u"Alpha", u"Password");
  EXPECT_TRUE(SecretBox::isInKeyring(after));
  EXPECT_FALSE(entry(before).has_value());
  EXPECT_EQ(entry(after), "changed");
  // A new site goes straight to the keyring; a removed one takes its entry along.
  const int gamma = store.add(site("Gamma", "g-secret"));
  const QString gammaStored = *store.file().read().value(u"Gamma", u"Password");
  EXPECT_TRUE(SecretBox::isInKeyring(gammaStored));
  store.remove(gamma);
  EXPECT_FALSE(entry(gammaStored).has_value());

  // Back into the file, protected; the keyring keeps nothing of ours.
  const QString dialStored = *store.file().read().value(u"Dialup", u"Password");
  ASSERT_EQ(store.moveSecrets(false), "");
  const QByteArray inFile = contents(ini());
  EXPECT_FALSE(inFile.contains(SecretBox::kKeyringMark)) << inFile.constData();
  EXPECT_FALSE(inFile.contains("Keyring"));
  EXPECT_EQ(inFile.count(SecretBox::kMark), 3);  // Alpha's proxy password went with its edit
  EXPECT_FALSE(entry(after).has_value());
  EXPECT_FALSE(entry(dialStored).has_value());
  ProfileStore again = restarted();
  EXPECT_FALSE(again.keyringInUse());
  EXPECT_EQ(again.read(1).Password, "changed");
  EXPECT_EQ(again.read(2).KeyPassphrase, kSecrets[2]);
  EXPECT_EQ(again.readSettings().DialPassword, kSecrets[3]);
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join(u'|').toStdString();
}

TEST_F(Keyring, WithoutAKeyringNothingIsLostAndTheUserIsTold) {
  {
    ProfileStore store = restarted();
    store.add(site("Kept", "in the keyring"));
    ASSERT_EQ(store.moveSecrets(true), "");
  }
  {
    ProfileStore other(dir_.filePath("Other.ini"), SecretBox(dir_.filePath("vantrel.key"), service_));
    other.add(site("Plain", "in the file"));
  }
  PrivateKeyring::get().stopKeyring();

  // Switching on: refused with a message, the file as it was.
  DesktopKeyring::dropKeptAnswers();
  ProfileStore other(dir_.filePath("Other.ini"), SecretBox(dir_.filePath("vantrel.key"), service_));
  const QByteArray before = contents(dir_.filePath("Other.ini"));
  const QString refused = other.moveSecrets(true);
  EXPECT_TRUE(refused.startsWith("No desktop keyring answered")) << refused.toStdString();
  EXPECT_EQ(contents(dir_.filePath("Other.ini")), before);
  EXPECT_EQ(other.read(1).Password, "in the file");

  // Switching off: the passwords cannot be had, so nothing moves.
  ProfileStore store = restarted();
  const QByteArray held = contents(ini());
  const QString kept = store.moveSecrets(false);
  EXPECT_TRUE(kept.contains("stay there")) << kept.toStdString();
  EXPECT_EQ(contents(ini()), held);
  EXPECT_TRUE(store.keyringInUse());

  // Reading says why the password is missing; a site saved meanwhile keeps
  // its password, protected in the file.
  notices_.clear();
  EXPECT_EQ(store.read(1).Password, "");
  EXPECT_EQ(notices_.size(), 1);
  store.add(site("Saved", "while away"));
  const QString stored = *store.file().read().value(u"Saved", u"Password");
  EXPECT_TRUE(SecretBox::isProtected(stored)) << stored.toStdString();
  EXPECT_EQ(store.read(2).Password, "while away");
  EXPECT_EQ(notices_.size(), 2);
}

}  // namespace
}  // namespace vantrel
