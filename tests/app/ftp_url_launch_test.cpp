// ftp:// addresses on the command line: the password hidden from the process
// list, the first start opening its address once the bar is up, and a second
// start handing its address to the running program through the
// single-instance channel (the real program, a real server).
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "app/ftp_url_launch.h"
#include "app/instance_guard.h"
#include "bar_fixture.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

TEST(FtpUrlArguments, AreTakenWithTheirPasswordsAndMaskedInArgv) {
  QByteArray program("vantrel"), first("ftp://tester:s%40cret@127.0.0.1:2121/pub"), option("--other"),
      second("FTP://u:p@ss@h.invalid/a:b@c"), plain("ftp://h.invalid/x:y@z"), sftp("sftp://me:pw@h.invalid:2222/x");
  char* argv[] = {program.data(), first.data(), option.data(), second.data(), plain.data(), sftp.data(), nullptr};
  EXPECT_EQ(TakeFtpUrlArguments(6, argv),
            QStringList({"ftp://tester:s%40cret@127.0.0.1:2121/pub", "FTP://u:p@ss@h.invalid/a:b@c",
                         "ftp://h.invalid/x:y@z", "sftp://me:pw@h.invalid:2222/x"}));
  EXPECT_STREQ(argv[1], "ftp://tester:********@127.0.0.1:2121/pub");
  EXPECT_STREQ(argv[2], "--other");
  EXPECT_STREQ(argv[3], "FTP://u:****@h.invalid/a:b@c");
  EXPECT_STREQ(argv[4], "ftp://h.invalid/x:y@z");
  EXPECT_STREQ(argv[5], "sftp://me:**@h.invalid:2222/x");
}

TEST(FtpUrlArguments, ARefusalNamesTheAddressWithoutItsPassword) {
  EXPECT_EQ(FtpUrlErrorText("ftp://tester:secret@h.invalid:0/", "The port must be a number from 1 to 65535."),
            "Unable to open the address\r\r   ftp://tester:***@h.invalid:0/\r\rThe port must be a number from 1 "
            "to 65535.");
}

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of every file below a folder, for a listing that came in.
bool anyFileHolds(const QString& folder, const QByteArray& text) {
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) return true;
  }
  return false;
}

bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > ms) return false;
    QThread::msleep(50);
  }
  return true;
}

TEST(SecondInstance, HandsItsFtpAddressToTheRunningProgramWhichOpensThatFolder) {
  QTemporaryDir dir;
  const QString run = dir.filePath("run"), home = dir.filePath("home"), served = dir.filePath("served");
  QDir().mkpath(run);
  QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  writeFile(served + "/first/first-folder-marker.txt", "1");
  writeFile(served + "/pub/pub-folder-marker.txt", "2");
  writeFile(home + "/Vantrel.ini", afterFirstRun(profiles("D")));
  PyFtpServer server(served);
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  const QString address = QStringLiteral("ftp://tester:secret@127.0.0.1:%1").arg(server.port());

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VANTREL_HOME", home);
  env.insert("XDG_RUNTIME_DIR", run);
  env.remove("VANTREL_EXIT_AFTER_MS");
  QProcess first;
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  // The first start opens its own address once the bar is up.
  first.start(VANTREL_EXECUTABLE, {address + "/first"});
  ASSERT_TRUE(first.waitForStarted());
  struct Stop {
    QProcess& p;
    ~Stop() { StopProcess(p); }
  } stop{first};
  EXPECT_TRUE(waitFor([&] { return anyFileHolds(home + "/Cache", "first-folder-marker.txt"); }));
  ASSERT_TRUE(waitFor([&] { return QFile::exists(run + "/vantrelOpenUpPlease"); }));

  // A second start with an address ends at once, without the question of a
  // second instance (which would wait for an answer forever), and the
  // running program opens the folder.
  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(VANTREL_EXECUTABLE, {address + "/pub"});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(waitFor([&] { return anyFileHolds(home + "/Cache", "pub-folder-marker.txt"); }));
  const QByteArray ini = contents(home + "/Vantrel.ini");
  // Named by user, host and port: two links to one host can be told apart.
  EXPECT_TRUE(ini.contains("[Temporary tester@127.0.0.1:")) << ini.constData();
  EXPECT_TRUE(ini.contains("RemoteDir=/pub")) << ini.constData();
  EXPECT_TRUE(ini.contains("User=tester")) << ini.constData();
  EXPECT_FALSE(ini.contains("secret")) << "the password is stored encrypted only";

  // The running program checks what it is handed itself: a hostile address
  // is refused with the reason and stored nowhere.
  EXPECT_EQ(SendOpenUrl("ftp://tester:secret%0D%0ADELE%20x@127.0.0.1:21/evil", 10000, run),
            "The password is not valid.");
  EXPECT_FALSE(contents(home + "/Vantrel.ini").contains("evil"));
  // A name of the reserved ".invalid" domain is refused at once, for SFTP
  // as for FTP, its password nowhere.
  for (const QString& url : {"sftp://tester:s3cr%65t@nowhere.invalid:2222/pub", "ftp://nowhere.invalid/pub"}) {
    EXPECT_EQ(SendOpenUrl(url, 10000, run),
              "There is no server called nowhere.invalid: names ending in \".invalid\" never name one.");
  }
  EXPECT_FALSE(contents(home + "/Vantrel.ini").contains("nowhere"));
  EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace vantrel::testing
