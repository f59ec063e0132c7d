#pragma once

// Site windows opened through the bar's entry point against servers on
// loopback, with a program folder, store and window-state file of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <ostream>

#include "directory/file_list_model.h"
#include "profiles/profile_store.h"
#include "site/open_sites.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "app/splash_form.h"
#include "site/stop_box_message.h"
#include "support/scripted_ui.h"
#include "transfers/close_question.h"

// Readable failures: QString and QStringList print as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel::testing {

inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline void WriteText(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class SiteWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("Temp"));
    store = std::make_unique<ProfileStore>(home.filePath(QStringLiteral("Vantrel.ini")));
    // One transfer at a time: the window's own batches, in their written
    // order; the queue's tests ask for more.
    store->writeFlag(QStringLiteral("Transfer"), QStringLiteral("Simultaneous"), true);
    host.ProgramFolder = home.path();
    host.Store = store.get();
    host.WindowStatePath = home.filePath(QStringLiteral("vantrel"));
    ShowStopBoxMessage() = [this](QWidget*, const QString& text) {
      notes << text;
      return false;
    };
  }

  void TearDown() override {
    // What a test left running stops without the close question.
    TransferCloseQuestion::AgreeEverywhere();
    CloseAllConnections();
    Pump(50);
    ShowStopBoxMessage() = [](QWidget*, const QString&) { return false; };
  }

  // A profile on 127.0.0.1 with the pyftpdlib user.
  int addSite(const QString& name, quint16 port, std::function<void(SiteProfile&)> change = {}) {
    SiteProfile p;
    p.Name = name;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = port;
    p.User = QStringLiteral("tester");
    p.Password = QStringLiteral("secret");
    p.TimeOut = 10;
    if (change) change(p);
    return store->add(p);
  }

  TfrmBrowsSite* open(int number, bool hidden = false) { return OpenSiteWindow(host, number, hidden); }

  static QStringList logLines(TfrmBrowsSite* w) { return w->frmInfo->Lines(); }
  // The file list's rows of these names, and no other, are selected.
  static void selectNames(TfrmBrowsSite* w, const QStringList& wanted) {
    w->lvFiles->clearSelection();
    const auto& rows = w->lvFilesModel->rows();
    for (int i = 0; i < int(rows.size()); ++i)
      if (wanted.contains(rows[i].Name))
        w->lvFiles->selectionModel()->select(w->lvFilesModel->index(i, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static QStringList names(TfrmBrowsSite* w) {
    QStringList out;
    for (const FileRow& r : w->lvFilesModel->rows()) out << r.Name;
    return out;
  }
  static QStringList childLabels(QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
  }
  // Engine command lines ("> LIST") logged after the line at `from`.
  static QStringList commandsSince(TfrmBrowsSite* w, qsizetype from) {
    QStringList out;
    const QStringList lines = logLines(w);
    for (qsizetype i = from; i < lines.size(); ++i)
      if (lines[i].startsWith(QStringLiteral("> "))) out << lines[i].mid(2);
    return out;
  }

  QTemporaryDir home;
  std::unique_ptr<ProfileStore> store;
  SiteHost host;
  ScriptedUiScope ui;
  QStringList notes;
};

}  // namespace vantrel::testing
