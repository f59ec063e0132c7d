// A session that dropped (an idle time-out, a server restart, a 421 in the
// middle of a listing, a download cut off) is connected again by the next
// command; the stop button ends a log-in or a listing at once; a folder
// chosen while the session is busy leaves the views as they were.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "site/session_keeper.h"
#include "site_fixture.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"

namespace vantrel::testing {
namespace {

const QByteArray kRootListing = "-rw-r--r--   1 owner    group          42 Jan 12  2021 notes.txt\r\n"
                                "drwxr-xr-x   2 owner    group        4096 Jan 12  2021 pub\r\n";
const QByteArray kPubListing = "-rw-r--r--   1 owner    group         100 Jan 12  2021 tool.tar.gz\r\n";

void passive(ScriptedFtpServer& s) {
  s.add({"PASV", {}, 0, false, [](ScriptedFtpServer& srv) {
           const quint16 port = srv.listenForData();
           srv.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                        .arg(port / 256)
                        .arg(port % 256)
                        .toLatin1());
         }});
}

void logIn(ScriptedFtpServer& s, bool again = false) {
  if (again)
    s.greetAgain("220 scripted again\r\n");
  else
    s.greet("220 scripted\r\n");
  s.step("USER tester", "331 Password please\r\n").step("PASS secret", "230 In\r\n");
}

// A LIST of `folder` after its CWD (and PWD and TYPE A when given).
void listing(ScriptedFtpServer& s, const QString& folder, const QByteArray& lines, bool pwd = true, bool typeA = true) {
  s.step("CWD " + folder, "250 OK\r\n");
  if (pwd) s.step("PWD", "257 \"" + folder.toUtf8() + "\" is current\r\n");
  if (typeA) s.step("TYPE A", "200 Type A\r\n");
  passive(s);
  s.add({"LIST", "150 Here it comes\r\n", 0, false, [lines](ScriptedFtpServer& srv) { srv.sendData(lines, true); }});
  s.add({"", "226 Done\r\n", 100});
}

QTreeWidgetItem* child(TfrmBrowsSite* w, const QString& name) {
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i)
    if (root->child(i)->text(0) == name) return root->child(i);
  return nullptr;
}

// A click on a folder of the tree, as the user gives it.
void clickFolder(TfrmBrowsSite* w, QTreeWidgetItem* node) {
  ASSERT_TRUE(node);
  w->tvFolders->scrollToItem(node);
  QTest::mouseClick(w->tvFolders->viewport(), Qt::LeftButton, {}, w->tvFolders->visualItemRect(node).center());
}

class SessionRestore : public SiteWindowFixture {
 protected:
  int site(quint16 port, bool autoReconnect) {
    return addSite(QStringLiteral("Restore"), port, [&](SiteProfile& p) {
      p.Passive = true;
      p.AutoReconnect = autoReconnect;
      p.AutoLocate = false;
    });
  }
  static bool listed(TfrmBrowsSite* w) { return w->ListingState == 1; }
  // The tree, the Folder box and the list agree on the folder shown.
  static void expectViewsShow(TfrmBrowsSite* w, const QString& folder) {
    EXPECT_EQ(w->SelectedFolder(), folder);
    EXPECT_EQ(w->ShownFolder(), folder);
    EXPECT_EQ(w->cbxRemoteDir->currentText(), folder);
    EXPECT_TRUE(w->anmChangeFolder->isHidden());
  }
};

// ---- the unit on its own

TEST(SessionKeeperUnit, WaitsTwiceAsLongAfterEachFailureAndShowsOneFailureOfAnOutage) {
  SessionKeeper keeper;
  QList<int> waits;
  for (int i = 0; i < 12; ++i) {
    keeper.ScheduleAttempt();
    keeper.ScheduleAttempt();  // one attempt waits at a time
    waits << keeper.DelayMs();
    keeper.CancelAttempt();
  }
  EXPECT_EQ(waits, (QList<int>{100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 60000, 60000}));
  keeper.LoggedIn();
  keeper.ScheduleAttempt();
  EXPECT_EQ(keeper.DelayMs(), 100);
  keeper.CancelAttempt();

  keeper.AttemptStarting(true);
  EXPECT_TRUE(keeper.ShowFailure());
  EXPECT_FALSE(keeper.ShowFailure());
  keeper.AttemptStarting(false);  // a command's attempt is always answered
  EXPECT_TRUE(keeper.ShowFailure());
  keeper.AttemptStarting(true);
  EXPECT_FALSE(keeper.ShowFailure());
  keeper.LoggedIn();
  EXPECT_TRUE(keeper.ShowFailure());
}

// ---- drops of every kind, then a command

struct DropCase {
  const char* title;
  // What the server does after the first listing, and what the window is
  // asked meanwhile (nothing: the server just hangs up).
  std::function<void(ScriptedFtpServer&)> drop;
  std::function<void(TfrmBrowsSite*)> meanwhile;
  QStringList errors;  // shown while the session dropped
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.title; }

class DroppedSession : public SessionRestore, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedSession, TheNextCommandLogsInAgainAndRuns) {
  const DropCase& c = GetParam();
  ScriptedFtpServer server;
  logIn(server);
  listing(server, "/", kRootListing);
  c.drop(server);
  // The folder click after the drop: log-in, then the folder's own chain.
  logIn(server, true);
  listing(server, "/pub", kPubListing);
  TfrmBrowsSite* w = open(site(server.port(), /*autoReconnect*/ false));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  if (c.meanwhile) c.meanwhile(w);
  ASSERT_TRUE(WaitUntil([&] { return !w->FTP->Connected(); }));
  Pump(100);
  EXPECT_TRUE(logLines(w).contains("Disconnected"));
  EXPECT_EQ(ui.ui->errors, c.errors);
  expectViewsShow(w, "/");
  EXPECT_TRUE(w->CheckNotBusy(false));  // free for the next command

  const qsizetype from = server.commands().size();
  clickFolder(w, child(w, "pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tool.tar.gz"); })) << server.commands().join(" | ").toStdString();
  EXPECT_EQ(server.commands().mid(from),
            (QStringList{"USER tester", "PASS secret", "CWD /pub", "PWD", "TYPE A", "PASV", "LIST"}));
  expectViewsShow(w, "/pub");
  EXPECT_EQ(ui.ui->errors, c.errors);
  EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedSession,
    ::testing::Values(
        DropCase{"idle_timeout",
                 [](ScriptedFtpServer& s) { s.add({"", "421 Timeout.\r\n", 300, true}); },
                 {},
                 {}},
        DropCase{"421_in_the_middle_of_a_listing",
                 [](ScriptedFtpServer& s) {
                   s.step("CWD /", "250 OK\r\n").step("PWD", "257 \"/\" is current\r\n");
                   passive(s);
                   s.add({"LIST", "421 Service not available, closing control connection.\r\n", 0, true});
                 },
                 [](TfrmBrowsSite* w) { w->btnRefreshClick(); },
                 {"FTP Error: 421 Service not available, closing control connection."}},
        DropCase{"download_cut_off",
                 [](ScriptedFtpServer& s) {
                   // No SIZE: the listing gave it; a Unix server's text goes in binary.
                   s.step("SYST", "215 UNIX Type: L8\r\n").step("TYPE I", "200 Type I\r\n");
                   passive(s);
                   s.add({"RETR notes.txt", "150 Sending\r\n", 0, false, [](ScriptedFtpServer& srv) {
                            srv.sendData("the first ten", false);
                            QTimer::singleShot(200, &srv, [&srv] {
                              srv.dataSocket()->abort();
                              srv.closeControl();
                            });
                          }});
                 },
                 [](TfrmBrowsSite* w) {
                   static_cast<ScriptedUi&>(UiServices::instance()).folders.push_back(w->TempDir);
                   w->lvFiles->setFocus();
  ASSERT_FALSE(w->tvFolders->hasFocus());
                   w->lvFiles->selectionModel()->select(w->lvFilesModel->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                   ASSERT_EQ(w->lvFilesModel->at(1).Name, "notes.txt");
                   w->lvFilesDblClick(w->btnDownload);
                 },
                 {"FTP Error: 426 Connection closed by the server"}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.title); });

// ---- real servers: a restart, and a reconnection the server refuses

class RealServerRestore : public SessionRestore {
 protected:
  void SetUp() override {
    SessionRestore::SetUp();
    ASSERT_TRUE(served.isValid() && local.isValid());
    QDir(served.path()).mkpath(QStringLiteral("docs"));
    WriteText(served.filePath(QStringLiteral("docs/guide.bin")), "guide\n");
    WriteText(served.filePath(QStringLiteral("readme.txt")), "hello\n");
    port = freeLoopbackPort();
    start();
  }
  void start() {
    server = std::make_unique<PyFtpServer>(served.path(), QStringList{"--port", QString::number(port)});
    ASSERT_TRUE(server->running()) << server->error().toStdString();
  }
  void stop() { server.reset(); }

  QTemporaryDir served, local;
  quint16 port = 0;
  std::unique_ptr<PyFtpServer> server;
};

TEST_F(RealServerRestore, ARefusedReconnectionShowsOneErrorAndTheNextCommandTriesAgain) {
  TfrmBrowsSite* w = open(site(port, /*autoReconnect*/ false));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  stop();
  ASSERT_TRUE(WaitUntil([&] { return logLines(w).contains("Disconnected"); }));

  // Refused: one error, and the window shows what it showed before.
  clickFolder(w, child(w, "docs"));
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }));
  Pump(200);
  ASSERT_EQ(ui.ui->errors.size(), 1);
  EXPECT_TRUE(ui.ui->errors[0].startsWith("FTP Error: 500 Connection refused")) << ui.ui->errors[0].toStdString();
  expectViewsShow(w, "/");
  EXPECT_EQ(names(w), (QStringList{"docs", "readme.txt"}));

  // The server is back (a restart): the same click opens the folder.
  start();
  clickFolder(w, child(w, "docs"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("guide.bin"); }));
  expectViewsShow(w, "/docs");
  EXPECT_EQ(ui.ui->errors.size(), 1);

  // And a download after the next restart fetches the file.
  stop();
  ASSERT_TRUE(WaitUntil([&] { return !w->FTP->Connected(); }));
  start();
  ui.ui->folders.push_back(local.path());
  w->lvFiles->setFocus();
  ASSERT_FALSE(w->tvFolders->hasFocus());
  w->lvFiles->selectionModel()->select(w->lvFilesModel->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(w->lvFilesModel->at(1).Name, "guide.bin");
  w->lvFilesDblClick(w->btnDownload);
  ASSERT_TRUE(WaitUntil([&] { return QFile(local.filePath("guide.bin")).size() == 6 && !w->BatchActive(); }))
      << logLines(w).join("\n").toStdString();
  EXPECT_EQ(ui.ui->errors.size(), 1);
}

TEST_F(RealServerRestore, AutomaticAttemptsWaitLongerEachTimeAndComeBackWithTheServer) {
  TfrmBrowsSite* w = open(site(port, /*autoReconnect*/ true));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  stop();
  Pump(1700);
  // Attempts after 100, 200, 400 and 800 ms; each refused, one error shown.
  const qsizetype attempts = logLines(w).filter("Connecting to 127.0.0.1").size() - 1;
  EXPECT_GE(attempts, 3);
  EXPECT_LE(attempts, 5);
  EXPECT_EQ(ui.ui->errors.size(), 1) << ui.ui->errors.join("|").toStdString();
  EXPECT_TRUE(w->CheckNotBusy(false));

  start();
  ASSERT_TRUE(WaitUntil([&] { return listed(w) && w->FTP->Connected(); }, 15000));
  EXPECT_EQ(names(w), (QStringList{"docs", "readme.txt"}));
  EXPECT_EQ(ui.ui->errors.size(), 1);
}

// ---- the stop button while logging in and while listing

TEST_F(SessionRestore, StopEndsALogInAtOnceWithoutAnErrorBox) {
  ScriptedFtpServer server;
  server.greet("", 0);  // connected, but no greeting ever comes
  logIn(server, true);
  listing(server, "/", kRootListing);
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Silent"), server.port(), [](SiteProfile& p) {
    p.Passive = true;
    p.TimeOut = 60;
  }));
  // The log-in waits inside the window's opening: the stop comes from there.
  QElapsedTimer clock;
  QTimer::singleShot(500, w, [&] {
    EXPECT_EQ(server.connections(), 1);
    clock.start();
    w->SpeedButton1->click();
  });
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 2; }, 5000));
  EXPECT_LT(clock.elapsed(), 1500);
  EXPECT_EQ(TSplashForm::Shared(), nullptr);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  EXPECT_TRUE(logLines(w).contains("!! Stopped by the user !!"));
  EXPECT_TRUE(w->CheckNotBusy(false));
  Pump(300);
  EXPECT_EQ(server.connections(), 1);  // a stop is not followed by a reconnection

  // The next command connects as the window's opening would have.
  w->btnRefresh->click();
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  EXPECT_EQ(names(w), (QStringList{"pub", "notes.txt"}));
}

TEST_F(SessionRestore, StopEndsAListingThatHangsAndTheViewsKeepTheFolderShown) {
  ScriptedFtpServer server;
  logIn(server);
  listing(server, "/", kRootListing);
  server.step("CWD /pub", "250 OK\r\n").step("PWD", "257 \"/pub\"\r\n");
  passive(server);
  server.step("LIST", "150 Here it comes\r\n");  // and nothing more
  logIn(server, true);
  listing(server, "/pub", kPubListing, true, true);
  TfrmBrowsSite* w = open(site(server.port(), /*autoReconnect*/ true));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  w->FTP->Timeout = 60;

  QTimer::singleShot(300, w, [w] {
    EXPECT_TRUE(w->anmChangeFolder->isVisible());
    w->SpeedButton1->click();
  });
  QElapsedTimer clock;
  clock.start();
  clickFolder(w, child(w, "pub"));
  ASSERT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false) && w->ListingState == 2; }, 3000));
  EXPECT_LT(clock.elapsed(), 2500);
  Pump(100);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  expectViewsShow(w, "/");
  EXPECT_EQ(names(w), (QStringList{"pub", "notes.txt"}));
  EXPECT_FALSE(logLines(w).contains("Automatically connecting again..."));

  clickFolder(w, child(w, "pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tool.tar.gz"); }));
  expectViewsShow(w, "/pub");
}

TEST_F(SessionRestore, StopEndsADownloadWhoseDataNeverComes) {
  ScriptedFtpServer server;
  logIn(server);
  listing(server, "/", kRootListing);
  // The listing gave the size, so no SIZE; a .txt file asks once whether
  // the server is Unix-like, and from one it goes in binary.
  server.step("SYST", "215 UNIX Type: L8\r\n").step("TYPE I", "200 Type I\r\n");
  passive(server);
  server.step("RETR notes.txt", "150 Sending\r\n");  // and not a byte
  logIn(server, true);
  server.step("CWD /", "250 Back in the folder shown\r\n");
  listing(server, "/", kRootListing, true, true);
  TfrmBrowsSite* w = open(site(server.port(), /*autoReconnect*/ true));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  w->FTP->Timeout = 60;
  ui.ui->folders.push_back(w->TempDir);
  w->lvFiles->selectionModel()->select(w->lvFilesModel->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QElapsedTimer clock;
  QTimer::singleShot(300, w, [&] {
    clock.start();
    w->SpeedButton1->click();
  });
  w->btnDownload->click();
  ASSERT_TRUE(WaitUntil([&] { return clock.isValid() && !w->BatchActive() && w->CheckNotBusy(false); }, 8000));
  // The transfer's own way (the abort flag at its next block) never came:
  // the stop ended the request after a short grace, not after the time-out.
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
  EXPECT_TRUE(logLines(w).contains("!! Stopped by the user !!"));
  EXPECT_FALSE(logLines(w).contains("Automatically connecting again..."));
  expectViewsShow(w, "/");

  w->btnRefresh->click();
  ASSERT_TRUE(WaitUntil([&] { return listed(w) && w->FTP->Connected(); }));
  EXPECT_EQ(server.connections(), 2);
}

// ---- a folder chosen while a download runs

TEST_F(SessionRestore, AFolderChosenDuringATransferIsRefusedAndTheViewsStayTogether) {
  QTemporaryDir served, local;
  QDir(served.path()).mkpath("docs");
  WriteText(served.filePath("docs/guide.txt"), "guide\n");
  WriteText(served.filePath("big.bin"), QByteArray(3000000, 'b'));
  PyFtpServer slow(served.path(), {"--rate", "1000000"});
  ASSERT_TRUE(slow.running()) << slow.error().toStdString();
  TfrmBrowsSite* w = open(site(slow.port(), false));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  ASSERT_EQ(names(w), (QStringList{"docs", "big.bin"}));

  ui.ui->folders.push_back(local.path());
  w->lvFiles->setFocus();
  ASSERT_FALSE(w->tvFolders->hasFocus());
  w->lvFiles->selectionModel()->select(w->lvFilesModel->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The click comes while the file is on its way.
  bool clicked = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, w, [&] {
    if (clicked || w->FTP->RqType() != TFtpRequest::GetAsync || w->FTP->ByteCount() == 0) return;
    clickFolder(w, child(w, "docs"));
    clicked = true;
  });
  poll.start();
  w->lvFilesDblClick(w->btnDownload);
  ASSERT_TRUE(WaitUntil([&] { return clicked && !w->BatchActive(); })) << logLines(w).join("\n").toStdString();
  Pump(100);
  EXPECT_EQ(QFile(local.filePath("big.bin")).size(), 3000000);
  EXPECT_TRUE(logLines(w).contains("!! FTP session is BUSY !!"));
  EXPECT_FALSE(logLines(w).contains("CWD /docs"));
  expectViewsShow(w, "/");
  EXPECT_EQ(names(w), (QStringList{"docs", "big.bin"}));

  clickFolder(w, child(w, "docs"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("guide.txt"); }));
  expectViewsShow(w, "/docs");
}

}  // namespace
}  // namespace vantrel::testing
