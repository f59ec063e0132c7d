// The session controller against scripted servers: proxy log-ins, the
// keep-alive, closing, failures and the pace of reconnection attempts.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "site_fixture.h"
#include "support/scripted_ftp_server.h"

namespace vantrel::testing {
namespace {

const QByteArray kListing = "-rw-r--r--   1 owner    group          42 Jan 12  2021 notes.txt\r\n"
                            "drwxr-xr-x   2 owner    group        4096 Jan 12  2021 pub\r\n";

void scriptLogin(ScriptedFtpServer& s, const QString& user, const QString& password) {
  s.greet("220 scripted\r\n").step("USER " + user, "331 Password please\r\n").step("PASS " + password, "230 In\r\n");
}

// CWD, PWD, TYPE A and a passive LIST of `folder`.
void scriptListing(ScriptedFtpServer& s, const QString& folder, bool typeA = true) {
  s.step("CWD " + folder, "250 OK\r\n").step("PWD", "257 \"" + folder.toUtf8() + "\" is current\r\n");
  if (typeA) s.step("TYPE A", "200 Type A\r\n");
  s.add({"PASV", {}, 0, false, [](ScriptedFtpServer& srv) {
           const quint16 port = srv.listenForData();
           srv.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                        .arg(port / 256)
                        .arg(port % 256)
                        .toLatin1());
         }});
  s.add({"LIST", "150 Here it comes\r\n", 0, false,
         [](ScriptedFtpServer& srv) { srv.sendData(kListing, true); }});
  s.add({"", "226 Done\r\n", 100});
}

class SiteSession : public SiteWindowFixture {
 protected:
  int passiveSite(const QString& name, quint16 port, std::function<void(SiteProfile&)> change = {}) {
    return addSite(name, port, [&](SiteProfile& p) {
      p.Passive = true;
      if (change) change(p);
    });
  }
};

struct ProxyCase {
  const char* title;
  int proxyType;
  const char* proxy;  // "" = the scripted server is the site itself
  QStringList before;  // commands up to the first listing
  QStringList after;   // commands after it
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.title; }

class ProxyLogin : public SiteSession, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyLogin, SpeaksTheProxysConversation) {
  const ProxyCase& c = GetParam();
  ScriptedFtpServer server;
  const bool viaProxy = QByteArray(c.proxy) == "server";
  scriptLogin(server, c.before.value(0).mid(5), c.before.value(1).mid(5));
  scriptListing(server, QStringLiteral("/"));
  if (!c.after.isEmpty()) {
    server.step(c.after.value(0), "331 Site password\r\n");
    server.step(c.after.value(1), "230 Site logged in\r\n");
  }
  const int number = passiveSite(QStringLiteral("Proxied"), viaProxy ? 2121 : server.port(), [&](SiteProfile& p) {
    p.User = QStringLiteral("anna");
    p.Password = QStringLiteral("pw");
    p.Host = viaProxy ? QStringLiteral("ftp.site.invalid") : QStringLiteral("127.0.0.1");
    p.Proxy = viaProxy ? QStringLiteral("127.0.0.1") : QString::fromLatin1(c.proxy);
    p.ProxyPort = server.port();
    p.ProxyType = c.proxyType;
    p.ProxyUser = QStringLiteral("gate");
    p.ProxyPassword = QStringLiteral("gatepw");
  });
  TfrmBrowsSite* w = open(number);
  QStringList expected = c.before;
  // A site without a remote folder asks where the login put it first.
  expected << "PWD" << "CWD /" << "PWD" << "TYPE A" << "PASV" << "LIST" << c.after;
  ASSERT_TRUE(WaitUntil([&] { return server.commands().size() >= expected.size(); })) << server.commands().join(" | ").toStdString();
  EXPECT_EQ(server.commands(), expected);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
  EXPECT_EQ(names(w), (QStringList{"pub", "notes.txt"}));
  // Whatever password went out, the log shows the site's mask.
  for (const QString& line : logLines(w))
    if (line.startsWith("> PASS")) {
      EXPECT_EQ(line, "> PASS ??");
    }
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Types, ProxyLogin,
    ::testing::Values(
        ProxyCase{"connect_through", 0, "server", {"USER anna@ftp.site.invalid:2121", "PASS pw"}, {}},
        ProxyCase{"authenticating", 1, "server", {"USER gate", "PASS gatepw"}, {"USER anna@ftp.site.invalid", "PASS pw"}},
        ProxyCase{"other_type_is_direct", 2, "proxy.invalid", {"USER anna", "PASS pw"}, {}},
        ProxyCase{"blank_proxy_is_direct", 0, "   ", {"USER anna", "PASS pw"}, {}}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.title); });

TEST_F(SiteSession, KeepAliveSendsPwdOnlyWhenIdleAndConnected) {
  ScriptedFtpServer server;
  scriptLogin(server, "tester", "secret");
  scriptListing(server, "/");
  server.step("PWD", "257 \"/\" is current\r\n");
  TfrmBrowsSite* w = open(passiveSite("Alive", server.port()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
  const qsizetype before = logLines(w).size();
  w->timKeepOpen->setInterval(150);
  w->timKeepOpen->start();
  // The login folder and the listing asked one PWD each; the next is the keep-alive's.
  const qsizetype listed = server.commands().count("PWD");
  ASSERT_TRUE(WaitUntil([&] { return server.commands().count("PWD") == listed + 1; }));
  w->timKeepOpen->stop();
  Pump(100);
  const QStringList after = logLines(w).mid(before);
  EXPECT_TRUE(after.contains("> PWD"));
  // Detached: the engine's lines, but no completion line.
  EXPECT_TRUE(after.filter("Done (request=").isEmpty()) << after.join("\n").toStdString();
  EXPECT_TRUE(w->timKeepOpen->interval() == 150);
}

TEST_F(SiteSession, ClosingSendsQuitStoresTheVisitAndDoesNotReconnect) {
  ScriptedFtpServer server;
  scriptLogin(server, "tester", "secret");
  scriptListing(server, "/pub");
  server.add({"QUIT", "221 Bye\r\n", 0, true});
  const int number = passiveSite("Closing", server.port(), [](SiteProfile& p) { p.RemoteDir = "/pub"; });
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
  QPointer<TfrmBrowsSite> alive(w);
  w->close();
  EXPECT_EQ(server.commands().last(), "QUIT");
  EXPECT_EQ(OpenSiteWindows().find(number), nullptr);
  Pump(400);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(store->read(number).LastVisit, "/pub");
  EXPECT_NE(store->columnWidth("Closing", 0, -1), -1);
}

TEST_F(SiteSession, AFailedRequestShowsTheErrorAndStopsTheChain) {
  ScriptedFtpServer server;
  scriptLogin(server, "tester", "secret");
  server.step("CWD /gone", "550 /gone: No such file or directory\r\n");
  TfrmBrowsSite* w = open(passiveSite("Failing", server.port(), [](SiteProfile& p) { p.RemoteDir = "/gone"; }));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 2; }));
  Pump(100);
  EXPECT_EQ(ui.ui->errors, QStringList{"FTP Error: 550 /gone: No such file or directory"});
  EXPECT_EQ(server.commands().last(), "CWD /gone");
  EXPECT_TRUE(logLines(w).contains("Done (request=CwdAsync  error code=550)"));
  EXPECT_EQ(TSplashForm::Shared(), nullptr);
}

TEST_F(SiteSession, ALogInThatCannotStartIsReportedAndLeavesTheEngineFree) {
  // An empty password stops the log-in before PASS is sent; no completion
  // comes, yet the user must hear of it and the session must not stay busy.
  ScriptedFtpServer server;
  server.greet("220 ready\r\n");
  server.step("USER tester", "331 Password required\r\n");
  TfrmBrowsSite* w = open(passiveSite("NoPassword", server.port(), [](SiteProfile& p) { p.Password.clear(); }));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 2; }));
  EXPECT_EQ(ui.ui->errors, QStringList{"FTP Error: Password emtpy"});
  EXPECT_EQ(TSplashForm::Shared(), nullptr);
  EXPECT_TRUE(w->CheckNotBusy(false));
  EXPECT_EQ(server.commands(), QStringList{"USER tester"});
}

TEST_F(SiteSession, AFailureWhileTheWindowIsHiddenShowsNoDialog) {
  ScriptedFtpServer server;
  scriptLogin(server, "tester", "secret");
  scriptListing(server, "/");
  server.step("CWD /", "550 /: Permission denied\r\n");
  TfrmBrowsSite* w = open(passiveSite("Tray", server.port()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
  // Minimised to the tray, the window is hidden as here (the offscreen
  // platform has no tray, where the window goes to the task bar instead).
  w->hide();
  w->btnRefreshClick();
  EXPECT_EQ(w->ListingState, 2);
  EXPECT_TRUE(ui.ui->errors.isEmpty());
  EXPECT_TRUE(logLines(w).contains("Done (request=CwdAsync  error code=550)"));
  EXPECT_EQ(names(w), (QStringList{"pub", "notes.txt"}));  // the views keep what they showed
}

// Answers every connection with 421 and hangs up, as a full server does.
class RefusingServer : public QObject {
 public:
  RefusingServer() {
    server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        ++connections;
        s->write("421 Too many connections, try later\r\n");
        s->flush();
        s->disconnectFromHost();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QTcpServer server;
  int connections = 0;
};

TEST_F(SiteSession, HiddenWindowFailsQuietlyAndRetriesEverLessOften) {
  RefusingServer refusing;
  const int number = passiveSite("Refused", refusing.server.serverPort());
  TfrmBrowsSite* w = open(number, /*hidden: files dropped on the bar*/ true);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->ListingState, 2);
  Pump(1700);
  // Immediate retries every 100 ms would be 17 connections by now; doubling
  // waits (100, 200, 400, 800 ms) give about five.
  EXPECT_GE(refusing.connections, 3);
  EXPECT_LE(refusing.connections, 6);
  EXPECT_GE(w->ReconnectDelayMs(), 800);
  EXPECT_TRUE(ui.ui->errors.isEmpty());
  EXPECT_TRUE(logLines(w).contains("Automatically connecting again..."));
}

TEST_F(SiteSession, BusySessionRefusesCommandsWithABeep) {
  ScriptedFtpServer server;
  scriptLogin(server, "tester", "secret");
  scriptListing(server, "/");
  server.add({"CWD /", "", 0});  // never answered: the session stays busy
  TfrmBrowsSite* w = open(passiveSite("Busy", server.port()));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }));
  QTimer::singleShot(100, w, [w] { w->btnRefreshClick(); });
  QTimer::singleShot(300, w, [w] { w->FTP->Abort(); });
  w->btnRefreshClick();
  EXPECT_TRUE(logLines(w).contains("!! FTP session is BUSY !!"));
  EXPECT_EQ(ui.ui->beeps, (QList<QPair<int, int>>{{100, 100}}));
}

}  // namespace
}  // namespace vantrel::testing
