#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/vantrel_main.h"
#include "support/scripted_ui.h"

namespace vantrel::testing {

// The program's folder and the runtime folder of a test process. The
// program's folder is settled once per process, so each test empties it
// instead of taking a new one; the runtime folder keeps the bars of tests
// apart from a Vantrel the user runs.
inline QString testHome() {
  static QTemporaryDir home;
  static const bool set = [] {
    qputenv("VANTREL_HOME", home.filePath("program").toLocal8Bit());
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath("run").toLocal8Bit());
    return true;
  }();
  (void)set;
  return home.filePath("program");
}

inline void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// A "Vantrel.ini" after the first run (no questions) plus the given text.
inline QByteArray afterFirstRun(const QByteArray& more = {}) {
  return "[History]\nSettingsDone=1\nStopWelcome=1\n[Status]\nMainMinimizeMessage=1\n" + more;
}

// One profile per letter of kinds: D desktop, A alternate, T temporary,
// '-' a removed slot. Names "P1", "P2", ...; hosts "host1", ...
inline QByteArray profiles(const QString& kinds) {
  QByteArray main = "[Main]\nNumSites=" + QByteArray::number(kinds.size()) + "\n";
  QByteArray sections;
  for (int i = 0; i < kinds.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    if (kinds[i] == u'-') continue;
    main += "Site" + n + "=P" + n + "\n";
    sections += "[P" + n + "]\nHost=host" + n + "\nImageIndex=" + QByteArray::number((i + 2) % 12) + "\n";
    sections += kinds[i] == u'T' ? "Temporary=1\nDesktop=0\n" : kinds[i] == u'A' ? "Desktop=0\n" : "Desktop=1\n";
  }
  return main + sections;
}

class BarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testHome();
    QDir(home).removeRecursively();
    QDir().mkpath(home);
  }
  void TearDown() override { QCoreApplication::sendPostedEvents(); }

  void seed(const QByteArray& ini) { writeFile(home + "/Vantrel.ini", ini); }
  QString iniText() {
    QFile f(home + "/Vantrel.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Lets the bar's posted messages (rebuilds, start-up state) run.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }

  QString home;
  ScriptedUiScope scope;
  ScriptedUi& ui = *scope.ui;
};

// Runs fn with the first modal window of type T once it is up.
template <class T>
void whenModal(std::function<void(T&)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      fn(*w);
    }
  });
  timer->start();
}

}  // namespace vantrel::testing
