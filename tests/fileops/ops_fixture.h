#pragma once

// Site windows on a real server (pyftpdlib on loopback) serving a folder of
// the test's own, with helpers to select entries and read the commands sent.
#include <QItemSelectionModel>
#include <QProcess>

#include "site/site_fixture.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {

class RemoteOpsFixture : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    ASSERT_TRUE(served.isValid());
  }
  void TearDown() override {
    SiteWindowFixture::TearDown();
    StopProcess(guarded);
  }

  // Serves `served` with pyftpdlib; folders in `noEnter` cannot be entered.
  void startServer(const QStringList& noEnter = {}) {
    if (noEnter.isEmpty()) {
      server = std::make_unique<PyFtpServer>(served.path());
      ASSERT_TRUE(server->running()) << server->error().toStdString();
      port = server->port();
      return;
    }
    QStringList args{QStringLiteral(VANTREL_FILEOPS_TEST_DIR "/guarded_ftp_server.py"), QStringLiteral("--root"),
                     served.path()};
    for (const QString& folder : noEnter) args << QStringLiteral("--no-enter") << folder;
    QString error;
    port = StartPythonFtpServer(guarded, args, error);
    ASSERT_NE(port, 0) << error.toStdString();
  }

  void file(const QString& relative, const QByteArray& bytes = "text\n") {
    WriteText(served.filePath(relative), bytes);
  }
  void folder(const QString& relative) { QDir(served.path()).mkpath(relative); }
  bool exists(const QString& relative) const { return QFileInfo::exists(served.filePath(relative)); }

  // A window on the served root, once its first listing is shown.
  TfrmBrowsSite* openListed(const QString& remoteDir = {}) {
    const int number = addSite(QStringLiteral("Ops"), port, [&](SiteProfile& p) {
      p.Passive = true;
      p.RemoteDir = remoteDir;
    });
    TfrmBrowsSite* w = open(number);
    EXPECT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
    return w;
  }

  static int rowOf(TfrmBrowsSite* w, const QString& name) {
    const auto& rows = w->lvFilesModel->rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].Name == name) return int(i);
    return -1;
  }
  static void select(TfrmBrowsSite* w, const QStringList& entries) {
    QItemSelectionModel* s = w->lvFiles->selectionModel();
    s->clearSelection();
    for (const QString& name : entries) {
      const int row = rowOf(w, name);
      ASSERT_GE(row, 0) << name.toStdString();
      s->select(w->lvFilesModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (!entries.isEmpty())
      s->setCurrentIndex(w->lvFilesModel->index(rowOf(w, entries.first()), 0), QItemSelectionModel::NoUpdate);
  }
  // The commands sent since line `from` of the log, without the data
  // connection's PASV and PORT.
  static QStringList sentSince(TfrmBrowsSite* w, qsizetype from) {
    QStringList out;
    for (const QString& c : commandsSince(w, from))
      if (!c.startsWith(QStringLiteral("PASV")) && !c.startsWith(QStringLiteral("PORT"))) out << c;
    return out;
  }
  static QTreeWidgetItem* node(TfrmBrowsSite* w, const QString& path) {
    for (QTreeWidgetItemIterator it(w->tvFolders); *it; ++it)
      if (w->NodePath(*it) == path) return *it;
    return nullptr;
  }

  QTemporaryDir served;
  std::unique_ptr<PyFtpServer> server;
  QProcess guarded;
  quint16 port = 0;
};

}  // namespace vantrel::testing
