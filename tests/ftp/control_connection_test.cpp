// The control connection against a scripted server: reply rules, chains,
// errors, time-outs and aborts, asserted on the exact command log.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include "ftp/engine_fixture.h"
#include "platform/event_errors.h"

namespace vantrel::testing {
namespace {

using R = TFtpRequest;

// The tests script the server with step(expected command, reply) and then drive ftp in one of two
// ways. Calls such as Connect() and Pwd() wait and return whether the request succeeded; the Async
// forms return at once and their outcome arrives later in done as a request and an error code, 0
// for success. display holds the log lines, with > for sent and < for received.
class ControlTest : public EngineTest {};

TEST_F(ControlTest, MultiLineReplyIsHandledOnceAtItsLastLine) {
  // Only a line with the code followed by a space ends a multi-line reply. Here "230-more", the
  // indented line and the blank one all belong to the reply that "230 Logged in" closes; ending it
  // early would complete the log-in before its last line.
  server.greet("220-Welcome\r\n220 ready\r\n")
      .step("USER anna", "230-Hello anna\r\n this is line two\r\n\r\n230-more\r\n230 Logged in\r\n");
  EXPECT_TRUE(ftp.Connect());  // USER answered 230: no PASS
  EXPECT_EQ(server.commands(), QStringList({"USER anna"}));
  // Exactly one entry: a reply handled once per line would show up here as extra notices.
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 0}}));
  EXPECT_EQ(ftp.LastReply(), "230 Logged in");
  EXPECT_TRUE(display.contains("<  this is line two"));
  EXPECT_TRUE(display.contains("< 230-more"));
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(ControlTest, UserAnswered331SendsPassWithoutLoggingIt) {
  server.greet("220 ready\r\n").step("USER anna", "331 Password\r\n").step("PASS secret", "230 OK\r\n");
  EXPECT_TRUE(ftp.Connect());
  EXPECT_EQ(server.commands(), QStringList({"USER anna", "PASS secret"}));
  // The server must receive the real password while the log shows only asterisks, so both sides
  // are checked.
  EXPECT_TRUE(display.contains("> PASS ******"));
  EXPECT_FALSE(display.join('\n').contains("secret"));
}

TEST_F(ControlTest, ChainSkipsCwdWhenNoFolderIsGiven) {
  for (const QString& folder : {QString(), QStringLiteral("/pub")}) {
    // Each pass gets its own server with a fresh script and port, while the same client is reused,
    // so a finished chain must also leave it ready to start another.
    ScriptedFtpServer s;
    s.greet("220 ready\r\n").step("USER anna", "331 p\r\n").step("PASS secret", "230 ok\r\n");
    if (!folder.isEmpty()) s.step("CWD /pub", "250 ok\r\n");
    s.step("MKD new", "257 \"/pub/new\" created\r\n").step("QUIT", "221 bye\r\n");
    ftp.Port = QString::number(s.port());
    ftp.HostDirName = folder;
    ftp.HostFileName = "new";
    ASSERT_NO_THROW(ftp.MkdirAsync());
    ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
    QStringList expected{"USER anna", "PASS secret"};
    if (!folder.isEmpty()) expected << "CWD /pub";
    expected << "MKD new" << "QUIT";
    EXPECT_EQ(s.commands(), expected);
    EXPECT_EQ(done, std::vector<Done>({{R::MkdirAsync, 0}}));
    EXPECT_EQ(ftp.LastReply(), "257 \"/pub/new\" created");  // the reply before QUIT
    EXPECT_FALSE(ftp.Connected());
    // Without this the second pass would find the first pass's notice in done as well.
    done.clear();
  }
}

TEST_F(ControlTest, FailedStepEndsTheChainWithoutQuit) {
  server.greet("220 ready\r\n")
      .step("USER anna", "331 p\r\n")
      .step("PASS secret", "230 ok\r\n")
      .step("MKD new", "550 Permission denied\r\n");
  ftp.HostFileName = "new";
  ftp.MkdirAsync();
  ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
  // Gives an unwanted QUIT time to reach the server before the command log is compared.
  settle();
  EXPECT_EQ(done, std::vector<Done>({{R::MkdirAsync, 550}}));
  EXPECT_EQ(server.commands(), QStringList({"USER anna", "PASS secret", "MKD new"}));
  // The failed command ends the chain but not the session, which stays open for further requests.
  EXPECT_TRUE(ftp.Connected());
  EXPECT_EQ(ftp.LastReply(), "550 Permission denied");
  EXPECT_EQ(ftp.ErrorMessage(), "550 Permission denied");
}

class Connected : public ControlTest {
 protected:
  // Answers USER with 230, so no PASS is needed, and appends the given steps to the script.
  // Clearing done hides the log-in from the test's own comparisons, but "USER anna" stays first in
  // server.commands(). The ASSERT ends only this helper, not the test that called it.
  void connectWith(std::initializer_list<std::pair<QString, QByteArray>> steps) {
    server.greet("220 ready\r\n").step("USER anna", "230 ok\r\n");
    for (const auto& [expect, reply] : steps) server.step(expect, reply);
    ASSERT_TRUE(ftp.Connect());
    done.clear();
  }
};

TEST_F(Connected, QuoteAcceptsCodesBelow500) {
  // The two codes lie on either side of the limit: 421 would be a failure for most commands but
  // counts as success for a quoted one, while 502 is reported as the error.
  connectWith({{"NOOP", "421 Service closing soon\r\n"}, {"NOOP", "502 Not implemented\r\n"}});
  // Quote() takes the raw command text from LocalFileName.
  ftp.LocalFileName = "NOOP";
  EXPECT_TRUE(ftp.Quote());
  EXPECT_FALSE(ftp.Quote());
  EXPECT_EQ(done, std::vector<Done>({{R::QuoteAsync, 0}, {R::QuoteAsync, 502}}));
}

TEST_F(Connected, ReplyPathAndSizeResult) {
  connectWith({{"PWD", "257 \"/pub/in\" is current\r\n"},
               {"PWD", "257 \"/say \"\"hi\"\"\" is current\r\n"},
               {"CWD /x", "250 Okay, no path here\r\n"},
               {"SIZE a.bin", "213 48213\r\n"},
               {"SIZE b.bin", "550 No such file\r\n"}});
  EXPECT_TRUE(ftp.Pwd());
  EXPECT_EQ(ftp.ReplyPath(), "/pub/in");
  EXPECT_TRUE(ftp.Pwd());
  EXPECT_EQ(ftp.ReplyPath(), "/say \"hi\"");
  ftp.HostDirName = "/x";
  EXPECT_TRUE(ftp.Cwd());
  // A reply without a quoted path must clear the result; keeping the path of the earlier PWD would
  // pass off an old folder as the new one.
  EXPECT_EQ(ftp.ReplyPath(), "");
  ftp.HostFileName = "a.bin";
  EXPECT_TRUE(ftp.Size());
  EXPECT_EQ(ftp.SizeResult(), 48213);
  ftp.HostFileName = "b.bin";
  EXPECT_FALSE(ftp.Size());
  // The failed SIZE resets the result, so the 48213 of the request before can't be taken for the
  // size of b.bin.
  EXPECT_EQ(ftp.SizeResult(), 0);
}

TEST_F(Connected, EveryFailureLeavesItsOwnMessageAndNoneOutlivesItsRequest) {
  // Failures on both sides of a success, then two in a row, show that a message is cleared by the
  // next request and also replaced by the next failure.
  connectWith({{"SIZE a", "550 a: no such file\r\n"},
               {"PWD", "257 \"/\"\r\n"},
               {"DELE b", "553 b: not allowed\r\n"},
               {"DELE c", "450 c: busy\r\n"}});
  ftp.HostFileName = "a";
  EXPECT_FALSE(ftp.Size());
  EXPECT_EQ(ftp.ErrorMessage(), "550 a: no such file");
  EXPECT_TRUE(ftp.Pwd());
  EXPECT_EQ(ftp.ErrorMessage(), "");  // the SIZE failure ended with its request
  ftp.HostFileName = "b";
  EXPECT_FALSE(ftp.Dele());
  EXPECT_EQ(ftp.ErrorMessage(), "553 b: not allowed");
  ftp.HostFileName = "c";
  EXPECT_FALSE(ftp.Dele());
  EXPECT_EQ(ftp.ErrorMessage(), "450 c: busy");
}

TEST_F(ControlTest, WrapperFailingThroughARaisedErrorSaysWhy) {
  EXPECT_FALSE(ftp.Pwd());  // no session: raised, not sent
  EXPECT_EQ(ftp.ErrorMessage(), "FTP component not connected");
  // Raised by a chain step that comes up later, out of a socket event.
  server.greet("220 ready\r\n").step("USER anna", "331 need password\r\n");
  // The 331 reply makes the chain go on to PASS, whose check for an empty password then raises
  // while no caller of the step is there to catch it; Connect() must turn that into false plus a
  // message.
  ftp.PassWord.clear();
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(ftp.ErrorMessage(), "Password emtpy");
}

TEST_F(Connected, OnCommandReplacesTheCommand) {
  connectWith({{"CWD /y", "250 ok\r\n"}});
  // The hook gets the command by reference before it is sent, so its change shows up in the log
  // and at the server alike.
  ftp.OnCommand = [](TCustomFtpClient*, QString& cmd) {
    if (cmd == "CWD /x") cmd = "CWD /y";
  };
  ftp.HostDirName = "/x";
  EXPECT_TRUE(ftp.Cwd());
  EXPECT_TRUE(display.contains("> CWD /y"));
  EXPECT_EQ(server.commands().last(), "CWD /y");
}

TEST_F(Connected, LineBreakAddedByOnCommandLeavesTheEngineReady) {
  connectWith({{"PWD", "257 \"/\"\r\n"}});
  // The break is added after the arguments were accepted, so it can only be caught once the hook
  // has run. By then the request has begun and must be undone, or the engine would stay busy.
  ftp.OnCommand = [](TCustomFtpClient*, QString& cmd) { cmd += "\r\nDELE important"; };
  ftp.HostDirName = "/x";
  EXPECT_FALSE(ftp.Cwd());
  EXPECT_EQ(ftp.ErrorMessage(), "Command refused: it contains a line break");
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
  // With the hook still set, the PWD below would be refused as well.
  ftp.OnCommand = nullptr;
  EXPECT_TRUE(ftp.Pwd()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(server.commands(), QStringList({"USER anna", "PWD"}));
}

TEST_F(Connected, LineBreakInAnArgumentIsNeverSent) {
  connectWith({});
  ftp.HostDirName = "/x\r\nDELE important";
  // The Async form raises straight to its caller, while the waiting form turns the same error into
  // false. Neither may leave the idle state or add a notice to done.
  EXPECT_THROW(ftp.CwdAsync(), FtpException);
  EXPECT_FALSE(ftp.Cwd());
  settle();
  EXPECT_EQ(server.commands(), QStringList({"USER anna"}));
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
  EXPECT_TRUE(done.empty());
}

TEST_F(Connected, PreconditionsRaiseWithTheirMessages) {
  connectWith({});
  const struct {
    void (TCustomFtpClient::*op)();
    const char* message;
  } cases[] = {
      {&TCustomFtpClient::OpenAsync, "FTP component already connected"},
      {&TCustomFtpClient::ConnectAsync, "FTP component already connected"},
  };
  for (const auto& c : cases) {
    try {
      (ftp.*c.op)();
      // Reached only if the call didn't raise.
      ADD_FAILURE() << c.message;
    } catch (const FtpException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // With a session open and the engine idle, the empty folder name is the only thing left for
  // CwdAsync() to object to.
  ftp.HostDirName.clear();
  EXPECT_THROW(ftp.CwdAsync(), FtpException);
  ftp.LocalFileName = "NOOP";
  ftp.QuoteAsync();  // no reply scripted: the engine is busy now
  try {
    ftp.PwdAsync();
    ADD_FAILURE();
  } catch (const FtpException& e) {
    EXPECT_STREQ(e.what(), "FTP component not ready");
  }
  // The quoted command is still unanswered, so the direct check must refuse just as PwdAsync()
  // did.
  EXPECT_THROW(ftp.CheckReady(), FtpException);
}

TEST_F(ControlTest, SingleCommandNeedsASession) {
  try {
    ftp.PwdAsync();
    ADD_FAILURE();
  } catch (const FtpException& e) {
    EXPECT_STREQ(e.what(), "FTP component not connected");
  }
  ftp.UserName.clear();
  try {
    ftp.UserAsync();
    ADD_FAILURE();
  } catch (const FtpException& e) {
    EXPECT_STREQ(e.what(), "UserName emtpy");  // the emptiness check comes first
  }
}

TEST_F(ControlTest, GreetingOtherThan220ClosesAndReports) {
  // Both lines arrive together, so the second may already be buffered when the first closes the
  // session. It must be dropped: handled, its 220 would look like a valid greeting.
  server.greet("421 Too many users\r\n220 never read\r\n");
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 421}}));
  EXPECT_EQ(ftp.ErrorMessage(), "421 Too many users");
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(sessionClosed, 1);
  EXPECT_FALSE(display.contains("< 220 never read"));
}

TEST_F(ControlTest, UnresolvableHostReportsTheLookupError) {
  // The .invalid top-level domain is reserved and never resolves.
  ftp.HostName = "no-such-host.invalid";
  EXPECT_FALSE(ftp.Connect());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].request, R::ConnectAsync);
  EXPECT_EQ(done[0].error, 11001);
  // Only the two ends of the message are matched; the description of the lookup error in between
  // is left open.
  EXPECT_TRUE(ftp.ErrorMessage().startsWith("500 ")) << ftp.ErrorMessage().toStdString();
  EXPECT_TRUE(ftp.ErrorMessage().endsWith("(Winsock error #11001)"));
}

TEST_F(ControlTest, RefusedConnectionReports10061) {
  QTcpServer closed;
  // Listening on port 0 lets the system pick a free port. Its number has to be read before
  // closing; after that nothing listens there and the connection is refused.
  closed.listen(QHostAddress("127.0.0.1"), 0);
  ftp.Port = QString::number(closed.serverPort());
  closed.close();
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 10061}}));
  // The Winsock number 10061 is expected whatever the platform calls its own refusal error.
  EXPECT_EQ(ftp.ErrorMessage(), "500 Connection refused (Winsock error #10061)");
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(Connected, SilentServerTimesOut) {
  // No reply is scripted for the CWD, so only the time-out can end the wait.
  connectWith({});
  ftp.Timeout = 1;
  ftp.HostDirName = "/slow";
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(ftp.Cwd());
  // Slightly under the one second set above, so that a coarse timer firing a little early doesn't
  // fail the test.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_EQ(ftp.ErrorMessage(), "426 Timeout");
  // The server never sent 426; the time-out sets the code itself and closes the session as well.
  EXPECT_EQ(ftp.ReplyCode(), 426);
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(sessionClosed, 1);
}

TEST_F(ControlTest, AbortDuringGreetingReports426Once) {
  server.greet("220 late\r\n", 3000);
  ftp.ConnectAsync();
  // Both conditions are awaited so that Abort() meets an open connection still without its
  // greeting. An abort during the lookup reports nothing and would test something else.
  ASSERT_TRUE(waitFor([&] { return ftp.State() == TFtpState::ftpAwaitingGreeting && ftp.Connected(); }));
  settle(50);
  ftp.Abort();
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
  EXPECT_TRUE(done.empty());  // queued, not yet delivered
  settle();
  // One entry only: closing the socket as part of the abort must not report the same request
  // again.
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 426}}));
  EXPECT_EQ(ftp.ErrorMessage(), "426 Operation aborted.");
}

// A timed-out request's notice must neither take the next request's name
// nor turn up inside the next session.
TEST_F(Connected, NoticeOfAnAbortedSessionNeverReachesTheNextOne) {
  connectWith({});
  ftp.Timeout = 1;
  EXPECT_FALSE(ftp.Pwd());  // never answered
  EXPECT_EQ(ftp.ErrorMessage(), "426 Timeout");
  ScriptedFtpServer next;
  // The delayed greeting leaves a gap in which a leftover notice from the first session could be
  // delivered.
  next.greet("220 second server\r\n", 200).step("USER anna", "230 ok\r\n");
  ftp.Port = QString::number(next.port());
  std::vector<Done> seenBeforeGreeting;
  // Copies done at the moment the new session reports itself, so a stale notice that arrived
  // earlier is caught even if later ones follow.
  ftp.OnSessionConnected = [&](TCustomFtpClient*, quint16) { seenBeforeGreeting = done; };
  EXPECT_TRUE(ftp.Connect());
  settle();
  EXPECT_TRUE(seenBeforeGreeting.empty());
  // The timed-out PWD doesn't appear at all: starting a new session discards its notice instead of
  // delivering it late.
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 0}}));

  // With no new session in between, the aborted request reports itself.
  ftp.HostDirName = "/never";
  ftp.CwdAsync();
  ftp.Abort();
  settle();
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 0}, {R::CwdAsync, 426}}));
  EXPECT_EQ(ftp.ErrorMessage(), "426 Operation aborted.");
}

TEST_F(ControlTest, AbortDuringLookupOrIdleReportsNothing) {
  ftp.HostName = "slow-lookup.invalid";
  ftp.ConnectAsync();
  EXPECT_EQ(ftp.State(), TFtpState::ftpResolving);
  ftp.Abort();
  // Long enough for a late lookup result to come in, which must neither report nor go on
  // connecting.
  settle(300);
  EXPECT_TRUE(done.empty());

  ftp.HostName = "127.0.0.1";
  server.greet("220 ready\r\n").step("USER anna", "230 ok\r\n");
  ASSERT_TRUE(ftp.Connect());
  done.clear();
  // The session is open but no request is running, so the abort closes the connection and has
  // nothing to report.
  ftp.Abort();
  settle();
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(ftp.Connected());
}

TEST_F(Connected, OverlongReplyLineClosesTheConnectionAndFails) {
  // The reply line is 5006 characters long before its line end. Its code 257 alone would mean
  // success, yet the request must fail because the line can't be taken in whole.
  connectWith({{"PWD", "257 \"" + QByteArray(5000, 'x') + "\"\r\n"}});
  EXPECT_FALSE(ftp.Pwd());
  EXPECT_EQ(ftp.ErrorMessage(), "426 Reply line longer than the control buffer");
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(sessionClosed, 1);
  EXPECT_EQ(done, std::vector<Done>({{R::PwdAsync, 426}}));
}

// The server goes away while a reply is outstanding: never a success.
TEST_F(Connected, CloseWhileAReplyIsOutstandingFails) {
  // The dash after 257 announces more lines, so the reply is still open when the server closes.
  // The positive code already seen must not count, and 426 takes its place.
  connectWith({{"PWD", "257-\"/half\" and then\r\n"}});
  server.add({"", {}, 50, true});  // closes once the partial reply is out
  EXPECT_FALSE(ftp.Pwd());
  EXPECT_EQ(ftp.ErrorMessage(), "426 Connection closed by the server");
  EXPECT_EQ(ftp.ReplyCode(), 426);
  EXPECT_EQ(done, std::vector<Done>({{R::PwdAsync, 426}}));
  EXPECT_TRUE(display.contains("! Connection closed by the server"));
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(ControlTest, CloseBeforeTheGreetingFailsTheChainAtOnce) {
  // The greeting is cut off after its first line. The chain must stop there instead of waiting for
  // the time-out or going on to USER.
  server.add({"", "220-Welcome, but\r\n", 0, true});
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(done, std::vector<Done>({{R::ConnectAsync, 426}}));
  EXPECT_EQ(ftp.ErrorMessage(), "426 Connection closed by the server");
  EXPECT_TRUE(server.commands().isEmpty());  // USER never tried on a dead connection
}

TEST_F(Connected, QuitClosedByTheServerWithoutReplyStillEnds) {
  connectWith({});
  // Closes on QUIT without sending a reply. For any other request above that is a failure, but
  // here the closed connection is what was asked for.
  server.add({"QUIT", {}, 0, true});
  EXPECT_TRUE(ftp.Quit());
  EXPECT_FALSE(ftp.Connected());
}

TEST_F(ControlTest, FailingStepPreconditionEndsTheWaitNotTheProgram) {
  server.greet("220 ready\r\n").step("USER anna", "331 need password\r\n");
  ftp.PassWord.clear();
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(ftp.ErrorMessage(), "Password emtpy");
  // The half-done log-in is ended: a session stuck busy could never be used
  // or closed again.
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
  EXPECT_FALSE(ftp.Connected());
  // An error raised inside the chain is told through the return value and ErrorMessage(), not as a
  // finished request.
  EXPECT_TRUE(done.empty());
}

TEST_F(Connected, HandlerRaisingInOnRequestDoneEndsTheWaitingWrapper) {
  connectWith({{"PWD", "257 \"/\"\r\n"}});
  // Raises while Pwd() is waiting. The server's answer was positive, but the wrapper must still
  // return false and leave the engine idle, not let the exception escape.
  ftp.OnRequestDone = [](TCustomFtpClient*, TFtpRequest, quint16) { throw FtpException("FTP Error: test"); };
  EXPECT_FALSE(ftp.Pwd());
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(Connected, ErrorWithNoWaitGoesToTheApplicationReport) {
  connectWith({{"PWD", "257 \"/\"\r\n"}});
  QStringList reported;
  // The report is global while the lambda refers to a local list, so it has to be taken out again
  // before the test ends. The checks in between use EXPECT, not ASSERT, so that the last line is
  // reached even when one fails.
  SetApplicationErrorReport([&](const QString& m) { reported << m; });
  ftp.OnRequestDone = [](TCustomFtpClient*, TFtpRequest, quint16) { throw FtpException("FTP Error: async"); };
  // Nobody waits for this request, so an error raised in its handler has no caller to return to
  // and must end up in the report.
  ftp.PwdAsync();
  EXPECT_TRUE(waitFor([&] { return !reported.isEmpty(); }));
  EXPECT_EQ(reported, QStringList({"FTP Error: async"}));
  SetApplicationErrorReport(nullptr);
}

TEST_F(ControlTest, StateChangesFireOnlyOnRealChanges) {
  QList<TFtpState> states;
  ftp.OnStateChange = [&](TCustomFtpClient* s) { states << s->State(); };
  server.greet("220 ready\r\n").step("USER anna", "230 ok\r\n");
  ASSERT_TRUE(ftp.Connect());
  // ftpBetweenSteps appears twice, before USER is sent and after its reply, with ftpAwaitingReply
  // in between. Setting a state that already holds must not fire, or neighbouring duplicates would
  // appear.
  EXPECT_EQ(states, QList<TFtpState>({TFtpState::ftpResolving, TFtpState::ftpAwaitingGreeting, TFtpState::ftpOnline,
                                       TFtpState::ftpBetweenSteps, TFtpState::ftpAwaitingReply,
                                       TFtpState::ftpBetweenSteps, TFtpState::ftpIdle}));
}

// An engine whose requests end by a notice posted to itself, as the SFTP
// worker's results arrive: the notice comes in a round of the wait that has
// already handed out what was posted before it.
class NoticeEndedEngine : public TFtpClient {
 public:
  // Resets what the previous request left behind, then ends the new one in two hops: the timer
  // fires in one round of the event loop and only then posts FinishRequest(), which so runs after
  // the events already queued. Success is passed as 0.
  void CwdAsync() override {
    BeginRequest(TFtpRequest::CwdAsync);
    finished_ = false;
    requestError_ = 0;
    SetState(TFtpState::ftpAwaitingReply);
    QTimer::singleShot(0, this, [this] {
      QMetaObject::invokeMethod(this, [this] { FinishRequest(0); }, Qt::QueuedConnection);
    });
  }
};

TEST(WaitingWrapper, HasRunTheRequestsOnRequestDoneWhenItReturns) {
  NoticeEndedEngine engine;
  int notices = 0;
  engine.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest, quint16) { ++notices; };
  // Repeated because a notice that came one call late would leave the count at 0 after the first
  // pass and one behind on the later ones.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(engine.Cwd());
    // The caller's next step may rely on what the notice did.
    EXPECT_EQ(notices, i);
  }
}

}  // namespace
}  // namespace vantrel::testing
