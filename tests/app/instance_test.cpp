// Start-up: the Temp clean-up, the instance marker and a second instance
// reaching the running one (the real program in a process of its own).
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <optional>

#include "app/instance_guard.h"
#include "app/main_block.h"
#include "app/temp_folder.h"
#include "dragout/dragout_fs.h"
#include "bar_fixture.h"

namespace vantrel::testing {
namespace {

const QString kSecondInstanceQuestion =
    "There seems to be another instance of vantrel open...\r\rYou might find it on the Windows Taskbar "
    "tray.\rIf not - simply select to open another instance below...\rDo you wish to open a new instance ?";

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(CleanTempFolder, EmptiesNestedFoldersAndHiddenFiles) {
  QTemporaryDir dir;
  const QString temp = dir.filePath("Temp");
  writeFile(temp + "/ftpdir.txt", "listing");
  writeFile(temp + "/.hidden", "x");
  writeFile(temp + "/drag/sub/deeper/file.bin", "data");
  writeFile(temp + "/drag/.dot/x", "data");
  QDir().mkpath(temp + "/empty");
  CleanTempFolder(temp, dir.path());
  EXPECT_EQ(entries(temp), QStringList());
  EXPECT_TRUE(QFileInfo(temp).isDir());
}

TEST(CleanTempFolder, SparesTheProgramsFilesWhenItsFolderStandsInForTemp) {
  QTemporaryDir dir;
  writeFile(dir.filePath("Vantrel.ini"), "[Main]\n");
  writeFile(dir.filePath("click.wav"), "RIFF");
  writeFile(dir.filePath("Help/tarnMainHelp.html"), "<html/>");
  writeFile(dir.filePath("Cache/site.che"), "/\n");
  writeFile(dir.filePath("ftpdir.txt"), "listing");
  CleanTempFolder(dir.path(), dir.path());
  EXPECT_EQ(entries(dir.path()), QStringList({"Cache", "Help", "Vantrel.ini", "click.wav"}));
  EXPECT_EQ(entries(dir.filePath("Help")), QStringList({"tarnMainHelp.html"}));
}

// An account that never had a trash: Qt alone would put the folder in a
// "files" folder of wherever the program was started.
TEST(CleanTempFolder, AnOldFolderGoesToTheTrashNeverIntoTheCurrentFolder) {
  QTemporaryDir home, started, dir;
  const QByteArray savedHome = qgetenv("HOME"), savedData = qgetenv("XDG_DATA_HOME");
  const QString savedCwd = QDir::currentPath();
  qputenv("HOME", QFile::encodeName(home.path()));
  qunsetenv("XDG_DATA_HOME");
  QDir::setCurrent(started.path());
  const QString temp = dir.filePath("Temp");
  writeFile(temp + "/old/copy.txt", "x");
  CleanTempFolder(temp, dir.path());
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  QDir::setCurrent(savedCwd);
  qputenv("HOME", savedHome);
  if (!savedData.isNull()) qputenv("XDG_DATA_HOME", savedData);
  EXPECT_EQ(entries(temp), QStringList());
  EXPECT_EQ(entries(started.path()), QStringList());
  EXPECT_TRUE(trash.startsWith(home.path())) << trash.toStdString();
  EXPECT_TRUE(QFile::exists(trash + "/files/old/copy.txt"));
}

TEST(CleanTempFolder, RunsWhenTheBarIsCreated) {
  ScriptedUiScope scope;
  const QString home = testHome();
  writeFile(home + "/Vantrel.ini", afterFirstRun(profiles("D")));
  writeFile(home + "/Temp/old/copy.txt", "x");
  TfrmVantrelMain bar;
  EXPECT_EQ(entries(home + "/Temp"), QStringList());
}

TEST(InstanceMarker, CountsUsesAndGivesBackOnlyItsOwn) {
  QTemporaryDir dir;
  InstanceMarker first(dir.path()), second(dir.path());
  EXPECT_FALSE(first.exists());
  first.add();
  second.add();
  EXPECT_EQ(first.count(), 2);
  second.release();
  second.release();  // the bar's close and the end of the main block
  EXPECT_TRUE(first.exists());
  EXPECT_EQ(first.count(), 1);
  first.release();
  EXPECT_FALSE(first.exists());
}

// A bar of another instance, answering from a thread of its own (the
// question's sender waits on this one).
class AnsweringBar {
 public:
  explicit AnsweringBar(const QString& folder) {
    thread_.start();
    server_ = new OpenUpServer([] { return QStringLiteral("raised"); }, nullptr, folder);
    server_->moveToThread(&thread_);
    QMetaObject::invokeMethod(server_, [this] { listening_ = server_->listen(); }, Qt::BlockingQueuedConnection);
  }
  ~AnsweringBar() {
    QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  bool listening() const { return listening_; }

 private:
  QThread thread_;
  OpenUpServer* server_ = nullptr;
  bool listening_ = false;
};

// The process id of a program that has ended.
qint64 deadProcess() {
  QProcess p;
  p.start("true", {});
  p.waitForStarted();
  const qint64 pid = p.processId();
  p.waitForFinished();
  return pid > 0 ? pid : 999999999;
}

// The question comes only when a recorded instance lives and answers;
// otherwise the start goes on, the marker forgets the dead, and the dead
// one's drag-out mount folder goes at once.
TEST(SecondInstance, IsAskedOnlyWhenALivingInstanceAnswers) {
  testHome();
  const QString run = InstanceFolder();
  const QString mounts = DragOutFs::DefaultBaseFolder();
  const qint64 dead = deadProcess();
  struct Case {
    const char* name;
    QByteArray marker;  // "%own" and "%dead" stand for process ids
    bool answering;
    bool asked;
    int usesAfter;  // recorded uses left behind
  };
  const Case cases[] = {
      {"no marker", "", false, false, 0},
      {"left by a crash", "pid %dead\n", false, false, 0},
      {"left by an older version", "1\n", false, false, 0},
      {"alive but no bar answers", "pid %own\n", false, false, 1},
      {"alive and answering", "pid %own\n", true, true, 1},
      {"a dead and a living one that answers", "pid %dead\npid %own\n", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(run + "/vantrelIsRunning");
    if (!c.marker.isEmpty()) {
      QByteArray text = c.marker;
      text.replace("%own", QByteArray::number(QCoreApplication::applicationPid()))
          .replace("%dead", QByteArray::number(dead));
      writeFile(run + "/vantrelIsRunning", text);
    }
    const QString stale = mounts + "/" + QString::number(dead) + "-0";
    QDir().mkpath(stale);
    std::optional<AnsweringBar> bar;
    if (c.answering) {
      bar.emplace(run);
      ASSERT_TRUE(bar->listening());
    }
    ScriptedUiScope scope;
    scope.ui->answers = {true};
    InstanceMarker mine(run);
    EXPECT_TRUE(MayStartInstance(mine));
    EXPECT_EQ(scope.ui->asked, c.asked ? QStringList({kSecondInstanceQuestion}) : QStringList());
    EXPECT_EQ(mine.count(), c.usesAfter);
    if (!c.asked && !c.marker.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(stale));
    }
  }
  QFile::remove(run + "/vantrelIsRunning");
}

TEST(InstanceMarker, RecordsItsProcessAndForgetsTheDead) {
  QTemporaryDir dir;
  writeFile(dir.filePath("vantrelIsRunning"), "pid " + QByteArray::number(deadProcess()) + "\n");
  InstanceMarker mine(dir.path());
  mine.add();
  EXPECT_EQ(mine.count(), 2);
  EXPECT_EQ(mine.livingCount(), 1);
  mine.forgetDead();
  EXPECT_EQ(mine.count(), 1);
  mine.release();
  EXPECT_FALSE(mine.exists());
}

// With the program's own message boxes: the question, the only window of
// the new process, takes the keyboard, so Return answers Yes and Escape No.
TEST(SecondInstance, TheRealQuestionTakesTheKeyboard) {
  testHome();
  ScriptedUiScope scope;
  UiServices::install(createDesktopServices());
  InstanceMarker left(InstanceFolder());
  left.add();
  AnsweringBar running(InstanceFolder());
  ASSERT_TRUE(running.listening());
  InstanceMarker mine(InstanceFolder());
  for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString seen;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      QTRY_VERIFY(QApplication::focusWidget() != nullptr);
      seen = box.text();
      EXPECT_EQ(QApplication::activeWindow(), &box);
      QWidget* yes = box.button(QMessageBox::Yes);
      EXPECT_EQ(QApplication::focusWidget(), yes);
      EXPECT_EQ(static_cast<QWidget*>(box.defaultButton()), yes);
      QTest::keyClick(QApplication::focusWidget(), key);
    });
    EXPECT_EQ(MayStartInstance(mine), key == Qt::Key_Return);
    EXPECT_EQ(seen, QString(kSecondInstanceQuestion).replace(u'\r', u'\n'));
  }
  left.release();
}

TEST(SecondInstance, ReachesTheRunningBarWhichComesOutOfTheTray) {
  QTemporaryDir dir;
  const QString run = dir.filePath("run");
  QDir().mkpath(run);
  QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The first instance starts straight into the tray.
  writeFile(dir.filePath("home/Vantrel.ini"), afterFirstRun(profiles("D") + "[Options]\nTraybarExec=1\n"));
  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VANTREL_HOME", dir.filePath("home"));
  env.insert("XDG_RUNTIME_DIR", run);
  env.remove("VANTREL_EXIT_AFTER_MS");
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(VANTREL_EXECUTABLE, {});
  ASSERT_TRUE(first.waitForStarted());
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.terminate();
      if (!p.waitForFinished(5000)) p.kill();
      p.waitForFinished();
    }
  } stop{first};

  // It listens once it has started up (and gone to the tray).
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(run + "/vantrelOpenUpPlease") && clock.elapsed() < 20000) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(run + "/vantrelOpenUpPlease"));
  InstanceMarker marker(run);
  EXPECT_EQ(marker.count(), 1);

  EXPECT_EQ(SendOpenUp(10000, run), "restored");
  EXPECT_EQ(SendOpenUp(10000, run), "raised");

  // Anything but the one message is refused without an answer.
  {
    QLocalSocket other;
    other.connectToServer(run + "/vantrelOpenUpPlease");
    ASSERT_TRUE(other.waitForConnected(2000));
    other.write("RebuildButtons\n");
    other.waitForBytesWritten(1000);
    EXPECT_FALSE(other.waitForReadyRead(1000) && other.canReadLine());
  }

  // The second instance: the question after the bar was reached; No ends it
  // and leaves the first one's marker in place.
  qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
  ScriptedUiScope scope;
  InstanceMarker second(run);
  EXPECT_FALSE(MayStartInstance(second));
  EXPECT_EQ(scope.ui->asked, QStringList({kSecondInstanceQuestion}));
  EXPECT_EQ(marker.count(), 1);
  EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace vantrel::testing
