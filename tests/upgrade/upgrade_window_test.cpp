// The upgrade window against a real FTP server (pyftpdlib) that holds an
// index and releases signed by a test key, reached through the route hook.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "profiles/site_manager.h"
#include "support/files.h"
#include "support/ftp_servers.h"
#include "support/scripted_ui.h"
#include "upgrade/upgrade_window.h"
#include "upgrade_fixture.h"

namespace vantrel::testing {
namespace {

// The .invalid domain is reserved and never resolves, so a run can reach a server only if the
// route hook rewrites the address.
const QString kSite = QStringLiteral("upgrade.invalid");
const QString kRelease = QStringLiteral("vantrel-1.02.run");
const QString kNoUpdate = QStringLiteral("There is currently no update available !");

// The expected question, compared as a whole text. Release and file are filled in by one arg()
// call, so a percent sign in the first is not taken for a placeholder of the second; the size then
// fills the third place.
QString question(const QString& release, const QString& file, qint64 size) {
  return QStringLiteral("The below upgrade is available for Download:\r\rRelease: %1\rFile: %2\rDownload size: %3 "
                        "bytes \r\rWould you like to upgrade now ?")
      .arg(release, file)
      .arg(size);
}

// Looks a widget up by its object name. A missing one is recorded as a failure under that name,
// and the caller gets null.
template <class T>
T* child(QObject& parent, const char* name) {
  auto* w = parent.findChild<T*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Serves "/pub/vantrel" of a temporary folder; "ftp.upgrade.invalid" port 21
// is routed to it.
class UpgradeRun : public ::testing::Test {
 protected:
  void SetUp() override { folder = cleanProgramFolder(); }

  // Has to run before offer() and putRelease(), because it creates the folder they write to and
  // sets the key their signatures are checked against.
  void serve(const UpgradeServer::Options& options = {}) {
    QDir(root.path()).mkpath("pub/vantrel");
    server = std::make_unique<UpgradeServer>(root.path(), options);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    const quint16 port = server->port();
    upgradeHooks().route = [this, port](QString& host, QString& p) {
      routed << host + u':' + p;
      if (host == QStringLiteral("ftp.") + kSite) {
        host = QStringLiteral("127.0.0.1");
        p = QString::number(port);
      }
    };
    ASSERT_TRUE(key.valid());
    upgradeHooks().releaseKey = key.publicKey();
  }
  QString served(const QString& name) const { return root.filePath("pub/vantrel/" + name); }
  void offer(const QByteArray& index) { writeFile(served("vtrlupgrds"), index); }
  // A release that records in "ran" that it was started, signed by `signer`.
  QByteArray putRelease(const TestSigningKey& signer, bool sign = true) {
    // The script finds its folder through $0, so "ran" appears beside the release wherever it is
    // started from. The long last line is a shell comment that only adds size.
    const QByteArray program = "#!/bin/sh\necho started > \"$(dirname \"$0\")/ran\"\n# " + QByteArray(4000, 'x') + "\n";
    writeFile(served(kRelease), program);
    if (sign) {
      EXPECT_TRUE(signer.sign(served(kRelease), kRelease));
    }
    // The first line belongs to another version and the second has blanks around its fields, so a
    // run must pick the right line and trim it to get the file name.
    offer("1.00|Vantrel 1.01|old.run\n1.01B1 | Vantrel 1.02 | " + kRelease.toUtf8() + "\n");
    return program;
  }
  std::unique_ptr<TfrmUpgradeInfo> window() {
    auto w = std::make_unique<TfrmUpgradeInfo>(nullptr, settings.filePath("Harlune"));
    child<QComboBox>(*w, "cbxSite")->setEditText(kSite);
    return w;
  }
  // What a run may leave behind: files in the program folder's Temp and the release itself. An
  // empty list means that neither a partial download nor a kept release remains.
  QStringList leftovers() const {
    return QDir(folder + "/Temp").entryList(QDir::Files) + QDir(folder).entryList({kRelease});
  }

  QString folder;
  QTemporaryDir root, settings;
  TestSigningKey key;
  // Copies the hooks before serve() changes them and puts them back when the fixture goes. The
  // route set by serve() holds `this`, so it must not outlive the fixture.
  UpgradeHooksScope hooks;
  std::unique_ptr<UpgradeServer> server;
  QStringList routed;
  ScriptedUiScope scope;
  // Refers into `scope` and so has to be declared after it.
  ScriptedUi& ui = *scope.ui;
};

TEST_F(UpgradeRun, OffersTheLineForThisVersionAndNoDownloadsNothing) {
  serve();
  putRelease(key);
  auto w = window();
  w->show();
  w->Button1Click();
  // One routed address and one login, although the run fetched the index and asked for the size:
  // both went over the same connection.
  EXPECT_EQ(routed, QStringList({"ftp.upgrade.invalid:21"}));
  EXPECT_EQ(server->logins(), QStringList({"anonymous"}));
  EXPECT_EQ(ui.asked, QStringList({question("Vantrel 1.02", kRelease, QFileInfo(served(kRelease)).size())}));
  EXPECT_FALSE(w->UpgradeAccepted);
  EXPECT_TRUE(w->isHidden());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  EXPECT_TRUE(ui.informed.isEmpty() && ui.errors.isEmpty());
  EXPECT_TRUE(readFile(settings.filePath("Harlune")).contains("cbxSite_Text=upgrade.invalid"));
}

TEST_F(UpgradeRun, NoLineForThisVersionOrNoIndexMeansNoUpdate) {
  serve();
  // The first index holds only near misses of 1.01B1. The empty one stands for no index file at
  // all, as offer() is then skipped; both must end in the same message.
  for (const QByteArray& index : {QByteArray("1.01b1|A|a.run\n1.01B10|B|b.run\n"), QByteArray()}) {
    // `ui` lives through both rounds, so the first message must go before the second is counted.
    ui.informed.clear();
    QFile::remove(served("vtrlupgrds"));
    if (!index.isEmpty()) offer(index);
    auto w = window();
    w->Button1Click();
    EXPECT_EQ(ui.informed, QStringList({kNoUpdate})) << index.constData();
    EXPECT_TRUE(ui.asked.isEmpty());
    EXPECT_TRUE(w->isHidden());
  }
}

TEST_F(UpgradeRun, ServerThatRefusesSizeAsksWithZeroBytes) {
  UpgradeServer::Options options;
  options.refuseSize = true;
  serve(options);
  putRelease(key);
  window()->Button1Click();
  // An unknown size does not stop the offer; the question just shows 0 bytes.
  EXPECT_EQ(ui.asked, QStringList({question("Vantrel 1.02", kRelease, 0)}));
}

TEST_F(UpgradeRun, ProxyLoginNamesTheUpgradeHostAndPort) {
  UpgradeServer::Options options;
  // The login carries the user, the real host and its port, since the connection itself goes to
  // the proxy. The server accepts this user as well as checking nothing about the host in it.
  options.login = QStringLiteral("anonymous@ftp.upgrade.invalid:21");
  serve(options);
  putRelease(key);
  auto w = window();
  // The blanks must be trimmed: the routed address expected below has none.
  child<QLineEdit>(*w, "edtProxy")->setText(" 127.0.0.1 ");
  child<QLineEdit>(*w, "edtProxyPort")->setText(QString::number(server->port()));
  w->Button1Click();
  EXPECT_EQ(routed, QStringList({"127.0.0.1:" + QString::number(server->port())}));
  EXPECT_EQ(server->logins(), QStringList({"anonymous@ftp.upgrade.invalid:21"}));
  EXPECT_EQ(ui.asked.size(), 1);
}

TEST_F(UpgradeRun, SignedReleaseIsKeptInTheProgramsFolder) {
  serve();
  const QByteArray program = putRelease(key);
  ui.answers = {true};
  auto w = window();
  w->show();
  w->Button1Click();
  EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join('|').toStdString();
  ASSERT_TRUE(w->UpgradeAccepted);
  EXPECT_EQ(w->ReleasePath(), folder + "/" + kRelease);
  EXPECT_EQ(readFile(w->ReleasePath()), program);
  EXPECT_TRUE(child<QCheckBox>(*w, "cbxChecking")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(*w, "cbxRequestingFile")->isChecked());
  // isHidden() tells whether the box itself was hidden, so it stays false here although the whole
  // window has closed by now.
  EXPECT_FALSE(child<QCheckBox>(*w, "cbxDownloading")->isHidden());
  auto* bar = child<QProgressBar>(*w, "pbStatus");
  // The bar counts bytes: its maximum is the size of the release, and a finished download fills
  // it.
  EXPECT_EQ(bar->maximum(), program.size());
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(QDir(folder + "/Temp").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(w->isHidden());
}

class UntrustedRelease : public UpgradeRun, public ::testing::WithParamInterface<const char*> {};

// Each kind spoils one thing about an otherwise good release. The answer is yes, so the release is
// downloaded first and refused afterwards, and both the Temp folder and the program folder must
// end up without it.
TEST_P(UntrustedRelease, IsRemovedAndNothingIsAccepted) {
  serve();
  const std::string kind = GetParam();
  TestSigningKey other;
  // "wrong_key" signs with `other` while the release key hook still holds `key`.
  // "missing_signature" writes no .sig at all.
  putRelease(kind == "wrong_key" ? other : key, kind != "missing_signature");
  if (kind == "tampered") {
    QFile f(served(kRelease));
    // Appended after signing, so the signature on the server no longer fits the content.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("rm -rf ~\n");
  } else if (kind == "damaged_signature") {
    // Cuts the signature from 64 bytes to 40.
    writeFile(served(kRelease + ".sig"), readFile(served(kRelease + ".sig")).left(40));
  } else if (kind == "renamed") {
    // Signed for another name: a release cannot be passed off as another.
    ASSERT_TRUE(key.sign(served(kRelease), "vantrel-0.99.run"));
  }
  ui.answers = {true};
  auto w = window();
  w->Button1Click();
  EXPECT_FALSE(w->UpgradeAccepted);
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("The downloaded upgrade cannot be trusted")) << ui.errors[0].toStdString();
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  EXPECT_TRUE(w->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UntrustedRelease,
                         ::testing::Values("tampered", "wrong_key", "missing_signature", "damaged_signature",
                                           "renamed"));

TEST_F(UpgradeRun, StopDuringTheDownloadKeepsNothing) {
  UpgradeServer::Options options;
  // 64 KiB a second makes the 1 MiB release take about 16 seconds, so the 20 ms poll has ample
  // time to press stop in the middle.
  options.rate = 64 * 1024;
  serve(options);
  const QByteArray big = QByteArray(1024 * 1024, 'b');
  writeFile(served(kRelease), big);
  ASSERT_TRUE(key.sign(served(kRelease), kRelease));
  offer("1.01B1|Vantrel 1.02|" + kRelease.toUtf8() + "\n");
  ui.answers = {true};
  auto w = window();
  w->show();
  QTimer poll;
  bool sawProgress = false;
  // Button1Click returns only when the run is over, so the stop button has to be pressed from a
  // timer that fires while it works.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* stop = w->findChild<QPushButton*>("Button3");
    // Ticks before the download has begun are skipped; the button can be pressed only once it is
    // shown.
    if (w->findChild<QCheckBox*>("cbxDownloading")->isHidden() || stop->isHidden()) return;
    sawProgress = w->StatusText().endsWith(" of " + QString::number(big.size()));
    // Stopped before the click, so that no later tick presses the button again.
    poll.stop();
    QTest::mouseClick(stop, Qt::LeftButton);
  });
  poll.start(20);
  w->Button1Click();
  EXPECT_TRUE(sawProgress) << w->StatusText().toStdString();
  EXPECT_FALSE(w->UpgradeAccepted);
  EXPECT_TRUE(w->isHidden());
  // A stop by the user is neither an error nor a missing update, so no message appears.
  EXPECT_TRUE(ui.errors.isEmpty() && ui.informed.isEmpty());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(UpgradeRun, UnsafeFileNameInTheIndexIsRefused) {
  serve();
  offer("1.01B1|Evil|../evil.run\n");
  window()->Button1Click();
  // The name is refused before the question, so the user is never offered a file outside the
  // program's folder.
  EXPECT_TRUE(ui.asked.isEmpty());
  EXPECT_EQ(ui.errors, QStringList({"Error occurred: \r\r   The upgrade index names no usable file: \"../evil.run\""}));
}

TEST_F(UpgradeRun, UnreachableServerIsAnErrorNotNoUpdate) {
  // No server is started here; the route leads to a loopback port where the connection is expected
  // to fail. Unlike a missing index, this must give an error, and the error names the upgrade
  // host, not the routed address.
  upgradeHooks().route = [](QString& host, QString& port) {
    host = QStringLiteral("127.0.0.1");
    port = QString::number(freeLoopbackPort());
  };
  window()->Button1Click();
  EXPECT_TRUE(ui.informed.isEmpty());
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("Error occurred: \r\r   Unable to reach the upgrade server ftp.upgrade.invalid"))
      << ui.errors[0].toStdString();
}

TEST_F(UpgradeRun, ReleaseMissingOnTheServerIsAnError) {
  serve();
  offer("1.01B1|Vantrel 1.02|" + kRelease.toUtf8() + "\n");
  ui.answers = {true};
  auto w = window();
  w->Button1Click();
  // The question still comes, with 0 bytes, because the index names the release. The missing file
  // shows only when the download is tried, with the server's 550 reply in the error.
  EXPECT_EQ(ui.asked, QStringList({question("Vantrel 1.02", kRelease, 0)}));
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("Error occurred: \r\r   The upgrade could not be downloaded: 550"))
      << ui.errors[0].toStdString();
  EXPECT_FALSE(w->UpgradeAccepted);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The window must not vanish while its run goes on behind it.
TEST_F(UpgradeRun, CancelWhileCheckingStopsTheRun) {
  // The system completes the connection for a listening socket, so the run gets past connecting
  // and then waits for a greeting that never comes.
  QTcpServer silent;  // accepts and never greets
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  upgradeHooks().route = [&](QString& host, QString& port) {
    host = QStringLiteral("127.0.0.1");
    port = QString::number(silent.serverPort());
  };
  auto w = window();
  w->show();
  // Set before Button1Click, which blocks until the run ends; the timer fires inside it and
  // presses cancel while running() is still true.
  QTimer::singleShot(300, [&] {
    EXPECT_TRUE(w->running());
    QTest::mouseClick(child<QPushButton>(*w, "Button2"), Qt::LeftButton);
  });
  w->Button1Click();
  EXPECT_FALSE(w->running());
  EXPECT_TRUE(w->isHidden());
  EXPECT_TRUE(ui.errors.isEmpty() && ui.informed.isEmpty() && ui.asked.isEmpty());
}

TEST_F(UpgradeRun, EmptySiteDoesNothing) {
  bool routedAny = false;
  upgradeHooks().route = [&](QString&, QString&) { routedAny = true; };
  auto w = window();
  // Blanks count as no site. The run must end before any address is routed, with the window left
  // open for another try.
  child<QComboBox>(*w, "cbxSite")->setEditText("  ");
  w->show();
  w->Button1Click();
  EXPECT_FALSE(routedAny);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(child<QWidget>(*w, "gbxStatus")->isHidden());
}

TEST(UpgradeWindow, ControlsFollowTheProxyAndItsType) {
  QTemporaryDir dir;
  TfrmUpgradeInfo w(nullptr, dir.filePath("Harlune"));
  auto* proxy = child<QLineEdit>(w, "edtProxy");
  auto* type = child<QComboBox>(w, "cbxProxyType");
  // One digit for each control in the order listed, 1 for enabled: "1100" means that the port and
  // the proxy type can be used, but not the user and password.
  auto enabled = [&] {
    QString s;
    for (const char* name : {"edtProxyPort", "cbxProxyType", "edtProxyUser", "edtProxyPassword"})
      s += child<QWidget>(w, name)->isEnabled() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(w.windowTitle(), "Automatic upgrade settings");
  EXPECT_EQ(w.size(), QSize(405, 340));
  EXPECT_EQ(child<QComboBox>(w, "cbxSite")->currentText(), TfrmUpgradeInfo::UpgradeSites().first());
  EXPECT_EQ(enabled(), "0000");
  // A proxy name of blanks counts as none, so nothing is enabled.
  proxy->setText("  ");
  EXPECT_EQ(enabled(), "0000");
  proxy->setText("proxy.example.invalid");
  EXPECT_EQ(enabled(), "1100");
  type->setCurrentText("Proxy Authentication");
  EXPECT_EQ(enabled(), "1111");
  for (const char* hidden : {"gbxStatus", "cbxRequestingFile", "cbxDownloading", "Button3", "lblStatus", "pbStatus"})
    EXPECT_TRUE(child<QWidget>(w, hidden)->isHidden()) << hidden;
  EXPECT_TRUE(child<QPushButton>(w, "Button1")->isDefault());
}

// The first built-in site, with blanks around it trimmed, uses "/pub". The second and a site typed
// by hand use "/pub/vantrel", the folder the fixture serves.
TEST(UpgradeWindow, UpgradeFolderDependsOnTheSite) {
  EXPECT_EQ(TfrmUpgradeInfo::UpgradeFolder(" " + TfrmUpgradeInfo::UpgradeSites()[0] + " "), "/pub");
  EXPECT_EQ(TfrmUpgradeInfo::UpgradeFolder(TfrmUpgradeInfo::UpgradeSites()[1]), "/pub/vantrel");
  EXPECT_EQ(TfrmUpgradeInfo::UpgradeFolder("mirror.example.invalid"), "/pub/vantrel");
}

TEST(UpgradeWindow, SettingsAreKeptWithTheProxyPasswordProtected) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Harlune");
  {
    TfrmUpgradeInfo w(nullptr, path);
    child<QComboBox>(w, "cbxSite")->setEditText("mirror.example.invalid");
    child<QLineEdit>(w, "edtProxy")->setText("proxy.example.invalid");
    child<QLineEdit>(w, "edtProxyPort")->setText("8021");
    child<QComboBox>(w, "cbxProxyType")->setCurrentIndex(1);
    child<QLineEdit>(w, "edtProxyUser")->setText("anna");
    child<QLineEdit>(w, "edtProxyPassword")->setText("s3cret-pw");
    w.show();
    // Escape closes the window without a run, and that alone must save the settings.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isHidden());
  }
  const QByteArray stored = readFile(path);
  EXPECT_TRUE(stored.contains("[AutoUpgradeSettings]"));
  EXPECT_TRUE(stored.contains("edtProxyPort_Text=8021"));
  EXPECT_TRUE(stored.contains("cbxProxyType_Text=Proxy Authentication"));
  // The password must not stand in the file as typed, yet the second window below has to read it
  // back unchanged.
  EXPECT_FALSE(stored.contains("s3cret-pw"));
  TfrmUpgradeInfo again(nullptr, path);
  EXPECT_EQ(child<QComboBox>(again, "cbxSite")->currentText(), "mirror.example.invalid");
  EXPECT_EQ(child<QLineEdit>(again, "edtProxy")->text(), "proxy.example.invalid");
  EXPECT_EQ(child<QLineEdit>(again, "edtProxyPort")->text(), "8021");
  EXPECT_EQ(child<QComboBox>(again, "cbxProxyType")->currentIndex(), 1);
  EXPECT_EQ(child<QLineEdit>(again, "edtProxyUser")->text(), "anna");
  EXPECT_EQ(child<QLineEdit>(again, "edtProxyPassword")->text(), "s3cret-pw");
  // Enabled only if loading restored both the proxy and its type and then updated the controls.
  EXPECT_TRUE(child<QWidget>(again, "edtProxyPassword")->isEnabled());
}

TEST(UpgradeWindow, RefusedSettingsWriteIsReportedAndTheWindowCloses) {
  ScriptedUiScope scope;
  QTemporaryDir dir;
  // A plain file stands where the settings path needs a folder, so the write fails whatever rights
  // the user running the test has.
  writeFile(dir.filePath("file"), "not a folder");
  TfrmUpgradeInfo w(nullptr, dir.filePath("file/Harlune"));
  w.show();
  w.reject();
  EXPECT_TRUE(w.isHidden());
  ASSERT_EQ(scope.ui->errors.size(), 1);
  EXPECT_TRUE(scope.ui->errors[0].startsWith("Unable to write to ")) << scope.ui->errors[0].toStdString();
}

// From the management window's menu to the started release.
TEST_F(UpgradeRun, MenuItemRunsTheUpgradeStartsTheReleaseAndEndsTheProgram) {
  serve();
  putRelease(key);
  ui.answers = {true};
  int ended = 0;
  // Replaces ending the program with a counter, so the test process lives on to check the started
  // release.
  upgradeHooks().endProgram = [&] { ++ended; };
  QTemporaryDir dir;
  ProfileStore store(dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key")));
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  select.show();
  QAction* item = nullptr;
  for (QAction* a : child<QToolButton>(select, "SpeedButton1")->menu()->actions())
    if (a->text() == "Upgrade vantrel") item = a;
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  // Queued before trigger(), which blocks while the modal upgrade window is open; the lambda then
  // runs inside that window's event loop and finds it as a child of `select`.
  QTimer::singleShot(0, [&] {
    auto* w = select.findChild<TfrmUpgradeInfo*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isModal());
    w->findChild<QComboBox*>("cbxSite")->setEditText(kSite);
    QTest::mouseClick(w->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  });
  item->trigger();
  EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join('|').toStdString();
  EXPECT_EQ(ended, 1);
  // The release runs as a process of its own and may finish after trigger() returns, so its file
  // is awaited for up to 10 seconds.
  QDeadlineTimer deadline(10000);
  while (!QFile::exists(folder + "/ran") && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(readFile(folder + "/ran"), "started\n");
}

TEST_F(UpgradeRun, MenuItemWithARefusedReleaseGoesOn) {
  serve();
  putRelease(key);
  ui.answers = {false};
  int ended = 0;
  upgradeHooks().endProgram = [&] { ++ended; };
  QTemporaryDir dir;
  ProfileStore store(dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key")));
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  QTimer::singleShot(0, [&] {
    auto* w = select.findChild<TfrmUpgradeInfo*>();
    ASSERT_NE(w, nullptr);
    w->findChild<QComboBox*>("cbxSite")->setEditText(kSite);
    // Return presses Button1, the window's default button, so this run starts from the keyboard.
    QTest::keyClick(w, Qt::Key_Return);
  });
  select.OpenUpgrade();
  EXPECT_EQ(ui.asked.size(), 1);
  // After a no the program must go on and nothing may be downloaded: the end hook is not called
  // and no release lies in the folder.
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(QFile::exists(folder + "/" + kRelease));
}

}  // namespace
}  // namespace vantrel::testing
