// A site window on an SFTP site of the store, against OpenSSH's sshd: the
// host key question through the window's dialogs, the listing, the lock and
// the protocol in the status bar, a restart that asks nothing, and a wrong
// password that leaves a usable window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "../transfers/transfer_fixture.h"
#include "sftp/sftp_client.h"
#include "support/files.h"
#include "support/own_connections.h"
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

  // Downloads the listed entry `name` (a folder or a file) into `into`
  // through the window's button, and waits for the queue that takes it.
  static void downloadListed(TfrmBrowsSite* w, const QString& name, const QString& into, ScriptedUi& script) {
    selectNames(w, {name});
    script.folders.push_back(into);
    w->btnDownload->click();
    Pump(20);
    ASSERT_TRUE(WaitUntil([&] { return !w->Transfers()->Queue().Running(); }, 120000));
  }
  void setPassword(const QString& password) {
    QProcess p;
    p.start(QStringLiteral("chpasswd"), {});
    ASSERT_TRUE(p.waitForStarted());
    p.write((server->user() + u':' + password + u'\n').toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);
  }

  // A server that takes passwords only ("password", no keys, no
  // keyboard-interactive).
  void passwordOnlyServer() {
    SshServer::Options options;
    options.publicKey = false;
    server.reset();
    server = std::make_unique<SshServer>(served.path(), options);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
  }
  void simultaneous(int n) {
    ProgramSettings settings = store->readSettings();
    settings.SimultaneousTransfers = n;
    store->writeSettings(settings);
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

// A stored password the server refuses: the user is asked for the right
// one; a refusal of every answer until the server ends the connection is a
// failed log-in, worded for the protocol the site speaks, in a window that
// stays usable.
TEST_F(SiteSftp, WrongPasswordIsAskedForThenShownAndTheWindowStaysUsable) {
  passwordOnlyServer();
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime, UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{true, server->password(), false}};
  TfrmBrowsSite* right = open(sftpSite("Right", "not-it"));
  ASSERT_TRUE(WaitUntil([&] { return right->ListingState == 1; }, 60000)) << logLines(right).join('\n').toStdString();
  EXPECT_EQ(ui.ui->secretQuestions.size(), 1);
  EXPECT_FALSE(logLines(right).join('\n').contains("not-it"));
  CloseAllConnections();
  Pump(50);

  ui.ui->secretAnswers.clear();
  // More answers than the server takes tries (its MaxAuthTries, or its
  // grace time for a log-in, whichever ends first).
  for (int i = 0; i < 30; ++i) ui.ui->secretAnswers.push_back({true, QStringLiteral("still-wrong"), false});
  TfrmBrowsSite* w = open(sftpSite("Wrong", "not-it"));
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }, 150000)) << logLines(w).join('\n').toStdString();
  // Refused, or cut off by the server's grace time in the middle of a try:
  // a failure in the protocol's words, never a cancel.
  const QString error = ui.ui->errors.value(0);
  EXPECT_TRUE(error.startsWith("SFTP Error: 530 Login incorrect") || error.startsWith("SFTP Error: 426"))
      << error.toStdString();
  EXPECT_FALSE(error.contains("cancelled")) << error.toStdString();
  // The server allowed several tries, and each was asked for.
  EXPECT_GT(ui.ui->secretQuestions.size(), 2);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(logLines(w).join('\n').contains("not-it"));
  EXPECT_FALSE(logLines(w).join('\n').contains("still-wrong"));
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
  downloadListed(w, "docs", local.path(), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("docs")), TreeDigest(served.filePath("docs")))
      << logLines(w).join('\n').toStdString();
  EXPECT_GE(w->Transfers()->Queue().MostSessions(), 1);
  for (const QString& c : commandsSince(w, from)) EXPECT_FALSE(c.startsWith("GET")) << c.toStdString();
  EXPECT_EQ(ui.ui->hostKeyQuestions.size(), 1);
  EXPECT_EQ(ui.ui->secretQuestions.size(), 1);
  EXPECT_FALSE(QFile::exists(userHome.filePath(".ssh/known_hosts")));
  EXPECT_FALSE(logLines(w).join('\n').contains("open sesame"));
}

// A server that takes keyboard-interactive answers only: the queue's two
// sessions replay what the user typed for the window's, and ask again,
// once, where the server turns those answers down (a changed password, as
// a one-time code would be). Where the user cancels that question, the
// window's own session runs the transfers: nothing fails.
TEST_F(SiteSftp, QueueSessionsReplayTheWindowsKeyboardAnswersAndAskOnceWhenRefused) {
  SshServer::Options options;
  options.password = false;
  options.publicKey = false;
  options.keyboardInteractive = true;
  server.reset();
  server = std::make_unique<SshServer>(served.path(), options);
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  for (int i = 0; i < 6; ++i) WriteText(served.filePath(QStringLiteral("docs/f%1.bin").arg(i)), PatternBytes(200000 + i, i));
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  ProgramSettings settings = store->readSettings();
  settings.SimultaneousTransfers = 2;
  store->writeSettings(settings);
  const int number = sftpSite("Answers", QString());
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{true, server->password(), false}};
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(ui.ui->secretQuestions.size(), 1);
  TransferQueue& queue = w->Transfers()->Queue();
  // Sessions close soon once idle: each part of the test logs in anew.
  queue.SetIdleCloseMs(1000);
  const QRegularExpression loggedIn("^\\[\\d+\\] < 230 Logged in \\(keyboard-interactive\\)");
  QTemporaryDir local;

  // The answers typed for the window's session are replayed.
  downloadListed(w, "docs", local.filePath("first"), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("first/docs")), TreeDigest(served.filePath("docs")))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(queue.MostSessions(), 2);
  EXPECT_EQ(ui.ui->secretQuestions.size(), 1);
  QStringList log = logLines(w);
  EXPECT_GE(log.filter(QRegularExpression("^\\[\\d+\\] > ANSWER .* \\(as answered before\\)$")).size(), 2)
      << log.join('\n').toStdString();
  EXPECT_GE(log.filter(loggedIn).size(), 2) << log.join('\n').toStdString();
  EXPECT_FALSE(log.join('\n').contains(server->password()));

  // Refused now: the user is asked once, and both sessions take the answer.
  ASSERT_TRUE(WaitUntil([&] { return queue.OpenSessions() == 0; }, 30000));
  const QString second = QStringLiteral("second-") + server->password();
  setPassword(second);
  ui.ui->secretAnswers = {{true, second, false}};
  qsizetype from = logLines(w).size();
  downloadListed(w, "docs", local.filePath("second"), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("second/docs")), TreeDigest(served.filePath("docs")))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(ui.ui->secretQuestions.size(), 2);
  EXPECT_EQ(queue.MostSessions(), 2);
  log = logLines(w).mid(from);
  EXPECT_GE(log.filter(loggedIn).size(), 2) << log.join('\n').toStdString();
  EXPECT_FALSE(log.join('\n').contains(second));

  // Refused again, and the user cancels: the window's own session runs the
  // transfers, and the window is its own again afterwards.
  ASSERT_TRUE(WaitUntil([&] { return queue.OpenSessions() == 0; }, 30000));
  setPassword(QStringLiteral("third-") + server->password());
  ui.ui->secretAnswers.clear();
  from = logLines(w).size();
  downloadListed(w, "docs", local.filePath("third"), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("third/docs")), TreeDigest(served.filePath("docs")))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(ui.ui->secretQuestions.size(), 3);
  EXPECT_EQ(queue.LastEnd(), QueueEnd::Done);
  EXPECT_EQ(queue.Totals().Failed, 0);
  log = logLines(w).mid(from);
  EXPECT_EQ(log.filter("going on in the window's own session").size(), 1) << log.join('\n').toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !w->SessionLent() && w->CheckNotBusy(false); }, 30000));
  w->ListingState = 0;
  w->btnRefreshClick();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(names(w).contains("docs"));
  CloseAllConnections();
}

// The server asks something else than it asked the window's session: the
// user is asked once, for the first of the queue's sessions; the second
// takes that answer.
TEST_F(SiteSftp, ChangedPromptsAreAskedOnceForTheQueue) {
  SshServer::Options options;
  options.password = false;
  options.publicKey = false;
  options.keyboardInteractive = true;
  options.pamNotice = QStringLiteral("Welcome to the first server");
  server.reset();
  server = std::make_unique<SshServer>(served.path(), options);
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  for (int i = 0; i < 6; ++i) WriteText(served.filePath(QStringLiteral("docs/f%1.bin").arg(i)), PatternBytes(150000 + i, i));
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  ProgramSettings settings = store->readSettings();
  settings.SimultaneousTransfers = 2;
  store->writeSettings(settings);
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{true, server->password(), false}};
  TfrmBrowsSite* w = open(sftpSite("Changed", QString()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(ui.ui->secretQuestions.size(), 1);
  ASSERT_TRUE(ui.ui->secretQuestions[0].Text.contains("Welcome to the first server"))
      << ui.ui->secretQuestions[0].Text.toStdString();

  ASSERT_TRUE(server->setPamNotice(QStringLiteral("Welcome to the second server")));
  ui.ui->secretAnswers = {{true, server->password(), false}};
  QTemporaryDir local;
  downloadListed(w, "docs", local.path(), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("docs")), TreeDigest(served.filePath("docs"))) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(ui.ui->secretQuestions.size(), 2);
  EXPECT_TRUE(ui.ui->secretQuestions[1].Text.contains("Welcome to the second server"))
      << ui.ui->secretQuestions[1].Text.toStdString();
  EXPECT_EQ(w->Transfers()->Queue().MostSessions(), 2);
  EXPECT_EQ(w->Transfers()->Queue().Totals().Failed, 0);
}

// A site without a folder of its own opens in the account's home, as sftp
// does; a path typed into the Folder box moves the tree there, and what is
// downloaded next comes from that folder.
TEST_F(SiteSftp, NoFolderOpensTheHomeAndATypedPathLeadsTreeAndDownloads) {
  WriteText(served.filePath("docs/inner.txt"), "inside\n");
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  ProgramSettings settings = store->readSettings();
  settings.SimultaneousTransfers = 2;
  store->writeSettings(settings);
  const int number = addSite("Home", server->port(), [&](SiteProfile& p) {
    p.Protocol = QStringLiteral("SFTP");
    p.User = server->user();
    p.Password = server->password();
    p.RemoteDir.clear();
    p.AutoLocate = false;
    p.AutoReconnect = false;
    p.TimeOut = 30;
  });
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  const QString home = QFileInfo(served.path()).canonicalFilePath();
  EXPECT_EQ(w->SelectedFolder(), home);
  EXPECT_TRUE(names(w).contains("readme.txt")) << names(w).join(',').toStdString();

  QLineEdit* edit = w->cbxRemoteDir->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, home + "/docs");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("inner.txt") && w->CheckNotBusy(false); }, 60000))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(w->SelectedFolder(), home + "/docs");
  ASSERT_TRUE(w->tvFolders->currentItem());
  EXPECT_EQ(w->tvFolders->currentItem()->text(0), "docs");

  QTemporaryDir local;
  downloadListed(w, "inner.txt", local.path(), *ui.ui);
  ASSERT_TRUE(QFile::exists(local.filePath("inner.txt"))) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(readFile(local.filePath("inner.txt")), "inside\n");
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join('\n').toStdString();
}

// A server that offers "password" alone and a site without one: the user
// is asked, again after a wrong answer (the server allows several tries),
// and the queue's sessions take the answer without asking.
TEST_F(SiteSftp, PasswordIsAskedAgainAfterAWrongOneAndTheQueueTakesIt) {
  passwordOnlyServer();
  for (int i = 0; i < 4; ++i) WriteText(served.filePath(QStringLiteral("docs/f%1.bin").arg(i)), PatternBytes(100000 + i, i));
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  simultaneous(2);
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{true, QStringLiteral("not-the-password"), false}, {true, server->password(), false}};
  TfrmBrowsSite* w = open(sftpSite("Asks", QString()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(ui.ui->secretQuestions.size(), 2);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join('\n').toStdString();
  EXPECT_TRUE(logLines(w).contains("! The password was not accepted")) << logLines(w).join('\n').toStdString();

  QTemporaryDir local;
  downloadListed(w, "docs", local.path(), *ui.ui);
  EXPECT_EQ(TreeDigest(local.filePath("docs")), TreeDigest(served.filePath("docs"))) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(w->Transfers()->Queue().MostSessions(), 2);
  EXPECT_EQ(ui.ui->secretQuestions.size(), 2);
  const QString log = logLines(w).join('\n');
  EXPECT_FALSE(log.contains(server->password()));
  EXPECT_FALSE(log.contains("not-the-password"));
}

// Cancel is a cancel, not a wrong password; the window shows no lock while
// not logged in, and its next command logs in afresh.
TEST_F(SiteSftp, CancelledLogInSaysSoAndTheNextCommandLogsIn) {
  passwordOnlyServer();
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime, UiServices::HostKeyAnswer::ThisTime};
  ui.ui->secretAnswers = {{false, QString(), false}};
  TfrmBrowsSite* w = open(sftpSite("Cancel", QString()));
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty() && w->CheckNotBusy(false); }, 60000))
      << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(ui.ui->errors.value(0).contains("cancelled")) << ui.ui->errors.join('\n').toStdString();
  EXPECT_FALSE(ui.ui->errors.value(0).contains("Login incorrect")) << ui.ui->errors.join('\n').toStdString();
  EXPECT_FALSE(w->findChild<QLabel*>("lblLock")->isVisibleTo(w));

  ui.ui->secretAnswers = {{true, server->password(), false}};
  w->btnRefreshClick();
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(names(w).contains("readme.txt"));
  EXPECT_TRUE(w->findChild<QLabel*>("lblLock")->isVisibleTo(w));
}

// Closing a window ends its SSH session and its queue's: after three
// windows opened and closed, the program holds no connection to the server.
TEST_F(SiteSftp, SessionsEndWithTheirWindow) {
  for (int i = 0; i < 4; ++i) WriteText(served.filePath(QStringLiteral("docs/f%1.bin").arg(i)), PatternBytes(50000 + i, i));
  QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), served.path()});
  simultaneous(2);
  const int number = sftpSite("Closing", server->password());
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::Always};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TfrmBrowsSite* w = open(number);
    ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
    QTemporaryDir local;
    downloadListed(w, "docs", local.path(), *ui.ui);
    EXPECT_GE(OwnConnectionsTo(server->port()), 2);
    const QPointer<TfrmBrowsSite> window(w);
    w->close();
    ASSERT_TRUE(WaitUntil([&] { return !window; }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return OwnConnectionsTo(server->port()) == 0; }, 10000))
        << OwnConnectionsTo(server->port()) << " connections left";
  }
  // A session the server ends is closed here too, with the window open.
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(OwnConnectionsTo(server->port()), 1);
  server->kill();
  EXPECT_TRUE(WaitUntil([&] { return OwnConnectionsTo(server->port()) == 0; }, 10000))
      << OwnConnectionsTo(server->port()) << " connections left after the server ended";
}

// Over SFTP the server says what a link leads to: a link to a file is that
// file, one to a folder that folder; one that leads nowhere shows as a link
// and fails its download, leaving nothing behind.
TEST_F(SiteSftp, LinksShowWhatTheyLeadTo) {
  WriteText(served.filePath("target.txt"), "the target's bytes\n");
  WriteText(served.filePath("dir/inner.txt"), "inside the folder\n");
  ASSERT_TRUE(QFile::link("target.txt", served.filePath("link_to_file")));
  ASSERT_TRUE(QFile::link("dir", served.filePath("link_to_dir")));
  ASSERT_TRUE(QFile::link("missing", served.filePath("dangling")));
  QProcess::execute(QStringLiteral("chown"), {"-R", "-h", server->user(), served.path()});
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  TfrmBrowsSite* w = open(sftpSite("Links", server->password()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  auto row = [&](const QString& name) -> FileRow {
    for (const FileRow& r : w->lvFilesModel->rows())
      if (r.Name == name) return r;
    ADD_FAILURE() << name.toStdString() << " is not listed: " << names(w).join(',').toStdString();
    return {};
  };
  EXPECT_FALSE(row("link_to_file").Folder);
  EXPECT_EQ(row("link_to_file").SizeValue, 19);
  EXPECT_TRUE(row("link_to_dir").Folder);
  EXPECT_FALSE(row("link_to_dir").Link);
  EXPECT_TRUE(row("dangling").Link);

  QTemporaryDir local;
  selectNames(w, {"link_to_file", "link_to_dir", "dangling"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return !w->BatchActive() && w->CheckNotBusy(false); }, 60000));
  EXPECT_EQ(readFile(local.filePath("link_to_file")), "the target's bytes\n") << logLines(w).join('\n').toStdString();
  EXPECT_EQ(readFile(local.filePath("link_to_dir/inner.txt")), "inside the folder\n");
  EXPECT_FALSE(QFileInfo::exists(local.filePath("dangling"))) << logLines(w).join('\n').toStdString();
  EXPECT_FALSE(ui.ui->errors.isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
