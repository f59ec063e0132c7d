// A site window on an SFTP site of the store, against OpenSSH's sshd: the
// host key question through the window's dialogs, the listing, the lock and
// the protocol in the status bar, a restart that asks nothing, and a wrong
// password that leaves a usable window.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include "../transfers/transfer_fixture.h"
#include "sftp/sftp_client.h"
#include "support/files.h"
#include "support/ssh_server.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"
#include "ui/pictures.h"

namespace vantrel::testing {
namespace {

class SiteSftp : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    // known_hosts and ~/.ssh are the test's own.
    oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(userHome.path()));
    qunsetenv("SSH_AUTH_SOCK");
    WriteText(served.filePath("readme.txt"), "hello\n");
    QDir(served.path()).mkdir("docs");
    server = std::make_unique<SshServer>(served.path());
    if (!server->running()) GTEST_SKIP() << server->error().toStdString();
  }
  void TearDown() override {
    SiteWindowFixture::TearDown();
    qputenv("HOME", oldHome);
  }
  int sftpSite(const QString& name, const QString& password) {
    return addSite(name, server->port(), [&](SiteProfile& p) {
      p.Protocol = QStringLiteral("SFTP");
      p.User = server->user();
      p.Password = password;
      p.RemoteDir = served.path();
      p.AutoLocate = false;
      p.AutoReconnect = false;
      p.TimeOut = 30;
    });
  }

  QByteArray oldHome;
  QTemporaryDir userHome, served;
  std::unique_ptr<SshServer> server;
};

TEST_F(SiteSftp, HostKeyAskedOnceThenTheWindowListsAndShowsTheLockAndProtocol) {
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::Always};
  const int number = sftpSite("Over SSH", server->password());
  TfrmBrowsSite* w = open(number);
  ASSERT_NE(qobject_cast<TSftpClient*>(w->FTP), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(names(w).contains("readme.txt")) << names(w).join(',').toStdString();
  EXPECT_TRUE(names(w).contains("docs"));
  ASSERT_EQ(ui.ui->hostKeyQuestions.size(), 1);
  EXPECT_TRUE(ui.ui->hostKeyQuestions[0].contains("ED25519 key fingerprint is SHA256:"))
      << ui.ui->hostKeyQuestions[0].toStdString();
  EXPECT_TRUE(QFile::exists(userHome.filePath(".ssh/known_hosts")));
  auto* lock = w->findChild<QLabel*>("lblLock");
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock->isVisibleTo(w));
  EXPECT_TRUE(lock->toolTip().startsWith("Protected by SSH: ")) << lock->toolTip().toStdString();
  // The sign says SSH, not TLS.
  EXPECT_EQ(lock->pixmap().toImage(), LockPicture(QStringLiteral("SSH")).toImage());
  auto* protocol = w->findChild<QLabel*>("lblProtocol");
  ASSERT_TRUE(protocol);
  EXPECT_EQ(protocol->text(), "SFTP");
  const QStringList log = logLines(w);
  EXPECT_EQ(log.filter(QRegularExpression("^< SSH-2\\.0-OpenSSH")).size(), 1) << log.join('\n').toStdString();
  EXPECT_EQ(log.filter(QRegularExpression("^! Encryption: ")).size(), 1);
  EXPECT_FALSE(log.join('\n').contains(server->password()));
  CloseAllConnections();
  Pump(50);

  // A restart of the window connects without a question.
  TfrmBrowsSite* again = open(number);
  ASSERT_TRUE(WaitUntil([&] { return again->ListingState == 1; }, 60000)) << logLines(again).join('\n').toStdString();
  EXPECT_EQ(ui.ui->hostKeyQuestions.size(), 1);
}

TEST_F(SiteSftp, WrongPasswordIsShownAndTheWindowStaysUsable) {
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  const int number = sftpSite("Wrong", "not-it");
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }, 60000)) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(ui.ui->errors.join('\n').contains("530 Login incorrect")) << ui.ui->errors.join('\n').toStdString();
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(logLines(w).join('\n').contains("not-it"));
  EXPECT_EQ(w->FTP->State(), TFtpState::ftpIdle);
}

// Sessions the queue opens for a folder take what the window's session was
// told, and ask nothing: the host key trusted this time only (not in
// known_hosts) and the passphrase of a key typed once.
TEST_F(SiteSftp, QueueSessionsTakeTheWindowsHostKeyAndPassphraseAndAskNothing) {
  for (int i = 0; i < 6; ++i) WriteText(served.filePath(QStringLiteral("docs/f%1.bin").arg(i)), PatternBytes(300000 + i, i));
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  const QString key = userHome.filePath("locked_key");
  QFile::copy(server->keyFile(), key);
  QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-p", "-P", "", "-N", "open sesame", "-f", key}), 0);
  ProgramSettings settings = store->readSettings();
  settings.SimultaneousTransfers = 3;
  store->writeSettings(settings);
  const int number = addSite("Queued", server->port(), [&](SiteProfile& p) {
    p.Protocol = QStringLiteral("SFTP");
    p.User = server->user();
    p.Password.clear();
    p.KeyFile = key;
    p.RemoteDir = served.path();
    p.AutoLocate = false;
    p.AutoReconnect = false;
    p.TimeOut = 30;
  });
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{true, QStringLiteral("open sesame"), false}};
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_TRUE(w->Transfers()->Wanted());
  QTemporaryDir local;
  const qsizetype from = logLines(w).size();
  w->lvFiles->clearSelection();
  const auto& rows = w->lvFilesModel->rows();
  for (int i = 0; i < int(rows.size()); ++i)
    if (rows[i].Name == "docs")
      w->lvFiles->selectionModel()->select(w->lvFilesModel->index(i, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return !w->Transfers()->Queue().Running(); }, 120000));
  EXPECT_EQ(TreeDigest(local.filePath("docs")), TreeDigest(served.filePath("docs")))
      << logLines(w).join('\n').toStdString();
  EXPECT_GE(w->Transfers()->Queue().MostSessions(), 1);
  for (const QString& c : commandsSince(w, from)) EXPECT_FALSE(c.startsWith("GET")) << c.toStdString();
  EXPECT_EQ(ui.ui->hostKeyQuestions.size(), 1);
  EXPECT_EQ(ui.ui->secretQuestions.size(), 1);
  EXPECT_FALSE(QFile::exists(userHome.filePath(".ssh/known_hosts")));
  EXPECT_FALSE(logLines(w).join('\n').contains("open sesame"));
}

}  // namespace
}  // namespace vantrel::testing
