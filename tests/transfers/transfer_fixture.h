#pragma once

// Site windows transferring to and from a real pyftpdlib on loopback.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "../site/site_fixture.h"
#include "support/ftp_servers.h"
#include "transfer_files.h"

namespace vantrel::testing {

class TransferFixture : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    ASSERT_TRUE(served.isValid() && local.isValid());
  }

  // Starts the server (after the test has filled `served`) and opens a
  // listed window on its root.
  TfrmBrowsSite* startAndOpen(const QStringList& options = {}, std::function<void(SiteProfile&)> change = {}) {
    server = std::make_unique<PyFtpServer>(served.path(), options);
    if (!server->running()) {
      ADD_FAILURE() << server->error().toStdString();
      return nullptr;
    }
    TfrmBrowsSite* w = open(addSite(QStringLiteral("Transfers"), server->port(), change));
    if (!WaitUntil([&] { return w->ListingState == 1; })) ADD_FAILURE() << "the root was not listed";
    return w;
  }

  static bool openFolder(TfrmBrowsSite* w, const QString& name) {
    w->SelectChildFolder(w->tvFolders->currentItem(), name);
    return WaitUntil([&] { return w->ListingState == 1 && w->SelectedFolder().endsWith(u'/' + name); });
  }

  // Runs until the batch that the window is about to start or has started
  // has ended.
  static bool waitForBatch(TfrmBrowsSite* w, int ms = 30000) {
    Pump(20);
    return WaitUntil([&] { return !w->BatchActive() && w->CheckNotBusy(false); }, ms);
  }

  static QStringList linesStarting(TfrmBrowsSite* w, const QString& prefix) {
    QStringList out;
    for (const QString& line : logLines(w))
      if (line.startsWith(prefix)) out << line;
    return out;
  }

  QTemporaryDir served;
  QTemporaryDir local;
  std::unique_ptr<PyFtpServer> server;
};

}  // namespace vantrel::testing
