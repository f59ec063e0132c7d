// Transfers against a scripted server: the orderings and failures a real
// server will not produce on demand.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "ftp/engine_fixture.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

using R = TFtpRequest;
using Step = ScriptedFtpServer::Step;

// PASV answered with an address that is not the server's: the client must
// connect to the control connection's address all the same.
Step pasv() {
  // The reply is built when PASV is handled, not scripted as text, because the port is known only
  // once listenForData() has returned. It travels as two bytes, high then low: port 50000 goes out
  // as 195,80, since 195 * 256 + 80 = 50000.
  return {"PASV", {}, 0, false, [](ScriptedFtpServer& s) {
            const quint16 port = s.listenForData();
            s.send(QStringLiteral("227 Entering Passive Mode (127,0,0,2,%1,%2)\r\n")
                       .arg(port / 256)
                       .arg(port % 256)
                       .toLatin1());
          }};
}

// The address and port of the last PORT command.
std::pair<QHostAddress, quint16> portTarget(const ScriptedFtpServer& s) {
  static const QRegularExpression re(QStringLiteral("^PORT (\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)$"));
  const QStringList ports = s.commands().filter(QRegularExpression("^PORT "));
  // With no PORT command so far, or one that is not six numbers, the caller gets a null address
  // and port 0 instead of an out-of-range access on ports.last().
  if (ports.isEmpty()) return {};
  const auto m = re.match(ports.last());
  if (!m.hasMatch()) return {};
  return {QHostAddress(QStringLiteral("%1.%2.%3.%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4))),
          quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt())};
}

// Each test starts with a logged-in session and empty records. It queues the server's next steps
// first and then issues the request, because the blocking calls run the client and the scripted
// server in the same event loop.
class DataTest : public EngineTest {
 protected:
  void SetUp() override {
    // USER is answered with 230 straight away, so the login completes without a PASS step even
    // though the fixture sets a password.
    server.greet("220 ready\r\n").step("USER anna", "230 ok\r\n");
    ASSERT_TRUE(ftp.Connect());
    // Connect() has reported its own completion and display lines by now. Dropping them lets a
    // test compare done with the complete list of reports for its own request.
    done.clear();
    display.clear();
    ftp.LocalFileName = dir.filePath("local.bin");
  }
  // Counts the summary lines of finished transfers. A second one would show that a transfer was
  // ended twice.
  int statsLines() const { return display.filter(QRegularExpression("^! \\d+ bytes received/sent in")).size(); }

  // The folder and its files are removed with the fixture, so no local file from one test can
  // change the restart offset of another.
  QTemporaryDir dir;
};

// A download needs both the 226 and the close of the data connection, and they may arrive in
// either order. Whichever comes last must complete the request, and the other must not complete it
// a second time.
TEST_F(DataTest, FinalReplyBeforeOrAfterTheDataCloseEndsOnce) {
  const QByteArray payload(100000, 'p');
  for (const bool replyFirst : {true, false}) {
    SCOPED_TRACE(replyFirst ? "226 before close" : "226 after close");
    // The loop uses its own server and engine in place of the fixture's, so each order runs on a
    // fresh script and a fresh session.
    ScriptedFtpServer s;
    s.greet("220 ready\r\n").step("USER anna", "230 ok\r\n").add(pasv());
    s.add({"RETR f.bin", "150 Opening\r\n", 0, false, [&](ScriptedFtpServer& srv) {
             if (replyFirst) {
               srv.send("226 Done\r\n");
               // The payload is copied into the timer's lambda because that runs after this step
               // has returned. Passing &srv as the context object cancels the timer if the server
               // is destroyed first.
               QTimer::singleShot(150, &srv, [&srv, payload] { srv.sendData(payload, true); });
             } else {
               srv.sendData(payload, true);
               // The 300 ms gap lets the client see the end of the data before the verdict, the
               // reverse of the other branch.
               QTimer::singleShot(300, &srv, [&srv] { srv.send("226 Done\r\n"); });
             }
           }});
    TFtpClient engine;
    std::vector<Done> reported;
    QStringList lines;
    engine.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest rq, quint16 e) { reported.push_back({rq, e}); };
    engine.OnDisplay = [&](TCustomFtpClient*, QString& m) { lines << m; };
    engine.HostName = "127.0.0.1";
    engine.Port = QString::number(s.port());
    engine.UserName = "anna";
    engine.Passive = true;
    ASSERT_TRUE(engine.Connect());
    engine.HostFileName = "f.bin";
    engine.LocalFileName = dir.filePath("f.bin");
    EXPECT_TRUE(engine.Get()) << engine.ErrorMessage().toStdString();
    // Keeps the event loop running after Get() has returned, so that a late duplicate report would
    // still land in reported before the comparison.
    settle(200);
    // The connect is listed too, as reported is not cleared after Connect() in this test.
    EXPECT_EQ(reported, std::vector<Done>({{R::ConnectAsync, 0}, {R::GetAsync, 0}}));
    EXPECT_EQ(lines.filter(QRegularExpression("^! 100000 bytes received/sent in")).size(), 1);
    EXPECT_EQ(readFile(dir.filePath("f.bin")), payload);
  }
}

// The server's verdict came before it closed the control connection: the
// data still arriving completes the download. Without the verdict, the
// download is never reported complete.
TEST_F(DataTest, ControlCloseDuringADownloadDependsOnTheFinalReply) {
  const QByteArray payload(200000, 'd');
  for (const bool verdict : {true, false}) {
    SCOPED_TRACE(verdict ? "226 then close" : "close without 226");
    ScriptedFtpServer s;
    s.greet("220 ready\r\n").step("USER anna", "230 ok\r\n").add(pasv());
    // In the first case both replies leave in one block, so the 226 is on the wire ahead of the
    // close. The true flag is what has the server close the control connection after this step's
    // reply.
    s.add({"RETR f.bin", verdict ? "150 Opening\r\n226 Done\r\n" : "150 Opening\r\n", 0, true,
           [&](ScriptedFtpServer& srv) {
             // The data is held back for 150 ms so that it arrives when the control connection is
             // already gone.
             QTimer::singleShot(150, &srv, [&srv, payload] { srv.sendData(payload, true); });
           }});
    TFtpClient engine;
    std::vector<Done> reported;
    engine.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest rq, quint16 e) { reported.push_back({rq, e}); };
    engine.HostName = "127.0.0.1";
    engine.Port = QString::number(s.port());
    engine.UserName = "anna";
    engine.Passive = true;
    ASSERT_TRUE(engine.Connect());
    engine.HostFileName = "f.bin";
    engine.LocalFileName = dir.filePath("f.bin");
    // The same complete payload is sent in both cases. The outcome depends on the 226 alone, since
    // without it a finished file cannot be told from a cut one.
    EXPECT_EQ(engine.Get(), verdict) << engine.ErrorMessage().toStdString();
    settle(300);
    // The connect's report comes first in the vector, so the download is checked through back().
    EXPECT_EQ(reported.back(), (Done{R::GetAsync, verdict ? 0 : 426}));
    if (verdict) EXPECT_EQ(readFile(dir.filePath("f.bin")), payload);
    else EXPECT_EQ(engine.ErrorMessage(), "426 Connection closed by the server");
    EXPECT_EQ(engine.State(), TFtpState::ftpIdle);
  }
}

TEST_F(DataTest, PasvAddressIsIgnoredAndListingGoesToOnDisplayFile) {
  ftp.Passive = true;
  ftp.DisplayFileFlag = true;
  // The fixture sets a local file name. It is cleared here so that the listing has no file to go
  // to, and the last check makes sure that none appeared.
  ftp.LocalFileName.clear();
  QStringList shown;
  ftp.OnDisplayFile = [&](TCustomFtpClient*, QString& line) { shown << line; };
  server.add(pasv());
  server.add({"LIST", "150 Here it comes\r\n", 0, false, [](ScriptedFtpServer& s) {
                // The listing opens with an empty line and its last line has no CR LF. Both edges
                // count: the empty line must be shown as "", and the unterminated "f" line must be
                // delivered when the connection closes, which makes three lines.
                s.sendData("\r\ndrwxr-xr-x 2 u g 512 Jan 16 18:53 d\r\n-rw-r--r-- 1 u g 5 Jan 16 18:53 f", true);
                QTimer::singleShot(200, &s, [&s] { s.send("226 Listed\r\n"); });
              }});
  EXPECT_TRUE(ftp.Dir()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(shown, QStringList({"", "drwxr-xr-x 2 u g 512 Jan 16 18:53 d", "-rw-r--r-- 1 u g 5 Jan 16 18:53 f"}));
  EXPECT_FALSE(QFile::exists(dir.filePath("local.bin")));
}

TEST_F(DataTest, PasvReplyWithoutPortNumbersFailsWith550) {
  ftp.Passive = true;
  // Four numbers where six are needed: there is an address but no port, so there is nothing to
  // connect to. The request fails with 550 although the server's own code was a positive 227, and
  // the error text keeps the server's line.
  server.step("PASV", "227 Entering Passive Mode (127,0,0,2)\r\n");
  ftp.HostFileName = "f";
  EXPECT_FALSE(ftp.Get());
  EXPECT_EQ(done, std::vector<Done>({{R::GetAsync, 550}}));
  EXPECT_EQ(ftp.ErrorMessage(), "227 Entering Passive Mode (127,0,0,2)");
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(DataTest, RestContinuesTheLocalFile) {
  const QByteArray first(1000, 'a');
  const QByteArray rest(500, 'b');
  // The length of the local file sets the restart offset: 1000 bytes on disk become REST 1000.
  writeFile(ftp.LocalFileName, first);
  ftp.Passive = true;
  ftp.HostFileName = "big.bin";
  // The order on the wire is PASV, REST, RETR. REST has to come right before the transfer command
  // that it applies to.
  server.add(pasv()).step("REST 1000", "350 Restarting at 1000\r\n");
  server.add({"RETR big.bin", "150 Opening\r\n", 0, false, [&](ScriptedFtpServer& s) {
                // The server sends just the missing 500 bytes. They are appended to the 1000
                // already there, giving 1500 on disk.
                s.sendData(rest, true);
                QTimer::singleShot(200, &s, [&s] { s.send("226 Done\r\n"); });
              }});
  QList<qint64> counts;
  ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) { counts << count; };
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RestGetAsync)) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(readFile(ftp.LocalFileName), first + rest);
  ASSERT_FALSE(counts.isEmpty());
  EXPECT_EQ(counts.first(), 1000);  // progress counts from the restart offset
  // The statistics line counts what this transfer moved, 500 bytes, while progress includes the
  // 1000 bytes already on disk.
  EXPECT_EQ(display.filter(QRegularExpression("^! 500 bytes received/sent in")).size(), 1);
}

// A resume fetches the stretch before the offset again and compares it with
// the local file: a server that ignores REST, restarts elsewhere or ends
// early fails the request before a byte is written; the same bytes at the
// same place continue the file. Looking only (before an upload continues
// the server's copy), a byte past the stretch is a mismatch too.
TEST_F(DataTest, ResumeProvesTheServerContinuesAtTheSamePlace) {
  QByteArray file(3000, Qt::Uninitialized);
  // The pattern makes a wrong offset visible. Modulo 256, bytes 100 places apart differ by 188 or
  // 189 and bytes 600 apart by 106 or 107, so neither shifted case below can match by chance. A
  // constant fill would match at any offset.
  for (int i = 0; i < file.size(); ++i) file[i] = char((i * 7 + i / 251) & 0xFF);
  struct Case {
    const char* what;
    int sendFrom;  // where the server's bytes begin
    // One past the last byte sent: 600 to 1000 is 400 bytes, and 600 to 1001 adds one byte beyond
    // the stretch.
    int sendTo;
    // Compares the stretch and writes nothing to the local file.
    bool overlapOnly;
    // The expected result of the request, and with it whether a mismatch is recorded.
    bool continues;
  } cases[] = {
      {"the same place", 600, 3000, false, true},
      {"REST ignored", 0, 3000, false, false},
      {"100 bytes early", 500, 3000, false, false},
      {"the file ends inside the stretch", 600, 800, false, false},
      {"looking: exactly the stretch", 600, 1000, true, true},
      {"looking: the server's copy is longer", 600, 1001, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFtpServer s;
    // The offset 1000 less the overlap of 400 gives REST 600. Bytes 600 to 999 are compared, and
    // new data starts at byte 1000.
    s.greet("220 ready\r\n").step("USER anna", "230 ok\r\n").add(pasv()).step("REST 600", "350 Restarting\r\n");
    s.add({"RETR big.bin", "150 Opening\r\n", 0, false, [&](ScriptedFtpServer& srv) {
             srv.sendData(file.mid(c.sendFrom, c.sendTo - c.sendFrom), true);
             QTimer::singleShot(200, &srv, [&srv] { srv.send("226 Done\r\n"); });
           }});
    TFtpClient engine;
    engine.HostName = "127.0.0.1";
    engine.Port = QString::number(s.port());
    engine.UserName = "anna";
    engine.Passive = true;
    engine.Timeout = 10;
    ASSERT_TRUE(engine.Connect());
    const QString local = dir.filePath(QString::fromLatin1(c.what));
    // A real resume starts from the first 1000 bytes. When only looking, the local file is the
    // complete 3000-byte source, as it would be before an upload.
    const QByteArray before = c.overlapOnly ? file : file.left(1000);
    writeFile(local, before);
    engine.HostFileName = "big.bin";
    engine.LocalFileName = local;
    engine.ResumeOverlap = 400;
    engine.OverlapOnly = c.overlapOnly;
    // The local file is 3000 bytes long here, so its size cannot supply the offset. RestartAt
    // names the point up to which the server's copy is compared.
    if (c.overlapOnly) engine.RestartAt = 1000;
    EXPECT_EQ(engine.RunAndWait(&TCustomFtpClient::RestGetAsync), c.continues) << engine.ErrorMessage().toStdString();
    EXPECT_EQ(engine.ResumeMismatch().isEmpty(), c.continues);
    if (!c.continues) {
      // The server did answer 226 in these cases, so the 554 comes from the engine's own
      // comparison.
      EXPECT_EQ(engine.ReplyCode(), 554);
    }
    // The file grows in one case only, the plain resume at the same place: 1000 bytes become 3000.
    // After a mismatch or a look it must hold exactly what it held before.
    EXPECT_EQ(readFile(local), c.continues && !c.overlapOnly ? file : before);
  }
}

TEST_F(DataTest, RestRefusedEndsTheChainBeforeRetr) {
  writeFile(ftp.LocalFileName, QByteArray(1000, 'a'));
  ftp.Passive = true;
  ftp.HostFileName = "big.bin";
  server.add(pasv()).step("REST 1000", "502 No restart\r\n");
  EXPECT_FALSE(ftp.RunAndWait(&TCustomFtpClient::RestGetAsync));
  // Gives a RETR sent by mistake after the refusal time to reach the server before its command
  // list is checked.
  settle();
  // The report names the whole request, RestGetAsync, not the REST step inside it that was
  // refused.
  EXPECT_EQ(done, std::vector<Done>({{R::RestGetAsync, 502}}));
  EXPECT_FALSE(server.commands().contains("RETR big.bin"));
  // A refused restart must leave the partial file as it was, so that a later attempt can still
  // resume from it.
  EXPECT_EQ(readFile(ftp.LocalFileName), QByteArray(1000, 'a'));
}

// No local file is written here, so there is no offset to restart from and the chain goes from
// PASV straight to RETR. The script has no REST step either.
TEST_F(DataTest, MissingLocalFileSkipsRest) {
  ftp.Passive = true;
  ftp.HostFileName = "f";
  server.add(pasv());
  server.add({"RETR f", "150 Opening\r\n", 0, false, [](ScriptedFtpServer& s) {
                s.sendData("fresh", true);
                QTimer::singleShot(200, &s, [&s] { s.send("226 Done\r\n"); });
              }});
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RestGetAsync)) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(server.commands().filter("REST").size(), 0);
  EXPECT_EQ(readFile(ftp.LocalFileName), "fresh");
}

TEST_F(DataTest, ReadyToTransmitCancelSendsNoStor) {
  writeFile(ftp.LocalFileName, "data");
  ftp.Passive = true;
  ftp.HostFileName = "up.bin";
  // The hook is asked after the data connection has been arranged but before STOR goes out.
  // Cancelling there matters because a server may empty the existing remote file as soon as it
  // accepts STOR.
  ftp.OnReadyToTransmit = [](TCustomFtpClient*, bool& cancel) { cancel = true; };
  server.add(pasv());
  EXPECT_FALSE(ftp.Put());
  settle();
  EXPECT_EQ(done, std::vector<Done>({{R::PutAsync, 426}}));
  EXPECT_EQ(ftp.ErrorMessage(), "426 Transmit cancelled by application");
  EXPECT_EQ(server.commands().filter("STOR").size(), 0);
}

// A stop through OnProgress ends the transfer as a failure of its own,
// whatever the server makes of the cut: a download answered 426 or 226, an
// upload whose server stores the part it got and replies 226.
TEST_F(DataTest, AbortByTheHostFailsWhateverTheServerReplies) {
  const struct {
    const char* name;
    bool upload;
    QByteArray verdict;
  } cases[] = {
      {"download answered 426", false, "426 Connection closed; transfer aborted\r\n"},
      {"download answered 226", false, "226 Transfer complete\r\n"},
      {"upload answered 226", true, "226 Transfer complete\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer s;
    s.greet("220 ready\r\n").step("USER anna", "230 ok\r\n").add(pasv());
    const QByteArray verdict = c.verdict;
    s.add({c.upload ? "STOR f" : "RETR f", "150 Opening\r\n", 0, false, [upload = c.upload, verdict](ScriptedFtpServer& srv) {
             if (!upload) srv.sendData(QByteArray(64 * 1024, 'x'), false);  // and then nothing: the client aborts
             // The verdict comes 300 ms later, after the client has already cut the transfer, so
             // the engine has to remember the abort until the reply arrives.
             QTimer::singleShot(300, &srv, [&srv, verdict] { srv.send(verdict); });
           }});
    TFtpClient engine;
    std::vector<Done> reported;
    QStringList lines;
    engine.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest rq, quint16 e) { reported.push_back({rq, e}); };
    engine.OnDisplay = [&](TCustomFtpClient*, QString& m) { lines << m; };
    engine.HostName = "127.0.0.1";
    engine.Port = QString::number(s.port());
    engine.UserName = "anna";
    engine.Passive = true;
    ASSERT_TRUE(engine.Connect());
    // Drops the connect's report, leaving the aborted transfer as the one entry to compare.
    reported.clear();
    engine.HostFileName = "f";
    engine.LocalFileName = dir.filePath("f.bin");
    // Uploads read this file. Downloads overwrite it, so writing it in both cases does no harm.
    writeFile(engine.LocalFileName, QByteArray(500000, 'u'));
    // Asks for the abort at the first progress call, while the transfer is still under way.
    engine.OnProgress = [](TCustomFtpClient*, qint64, bool& abort) { abort = true; };
    EXPECT_FALSE(c.upload ? engine.Put() : engine.Get());
    settle(200);
    // The code is 426 in all three cases, also where the server said 226: a transfer that the host
    // stopped must not pass for a complete one.
    EXPECT_EQ(reported, std::vector<Done>({{c.upload ? R::PutAsync : R::GetAsync, 426}}));
    EXPECT_EQ(engine.ErrorMessage(), "426 Operation aborted.");
    EXPECT_TRUE(engine.AbortedByHost());
    EXPECT_TRUE(lines.contains("! Abort requested"));
    const bool refused = verdict.startsWith("426");
    EXPECT_EQ(lines.contains("! RETR/LIST/NLST Failed"), refused);
    // A failed final reply ends the transfer before its statistics.
    EXPECT_EQ(lines.filter(QRegularExpression("^! \\d+ bytes received/sent in")).size(), refused ? 0 : 1);
    EXPECT_EQ(engine.State(), TFtpState::ftpIdle);
    // The next request is judged on its own.
    engine.OnProgress = nullptr;
    s.step("NOOP", "200 ok\r\n");
    // Quote() takes the raw command from LocalFileName, so this sends NOOP to the server and
    // touches no file.
    engine.LocalFileName = "NOOP";
    EXPECT_TRUE(engine.Quote());
    // The abort flag belongs to one request. If it stayed set, this successful NOOP would look
    // aborted too.
    EXPECT_FALSE(engine.AbortedByHost());
  }
}

// ASCII mode: the wire carries CR LF, the local file gets LF, also where a
// CR LF is cut between two data blocks; progress and the statistics line
// count the bytes that crossed the wire.
TEST_F(DataTest, AsciiDownloadWritesLocalLineEnds) {
  const QByteArray first("one\r\ntwo\r");
  // The leading LF completes the CR that ended the first block. The lone CR before "cr" and the
  // one at the very end have no LF after them and must survive.
  const QByteArray second("\nlone\rcr\r\nend\r");
  ftp.SetBinary(false);
  ftp.Passive = true;
  ftp.HostFileName = "t.txt";
  server.add(pasv());
  server.add({"RETR t.txt", "150 Opening\r\n", 0, false, [&](ScriptedFtpServer& s) {
                s.sendData(first, false);
                // The pause makes the two parts arrive as separate blocks. Sent together, they
                // could be read as one and the cut would go untested.
                QTimer::singleShot(150, &s, [&s, second] { s.sendData(second, true); });
                QTimer::singleShot(400, &s, [&s] { s.send("226 Done\r\n"); });
              }});
  QList<qint64> counts;
  ftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) { counts << count; };
  ASSERT_TRUE(ftp.Get()) << ftp.ErrorMessage().toStdString();
  const QByteArray expected("one\ntwo\nlone\rcr\nend\r");
  EXPECT_EQ(readFile(ftp.LocalFileName), expected);
  EXPECT_TRUE(counts.contains(first.size())) << "the second block is counted from the wire";
  // On the wire there are 9 + 14 = 23 bytes. Three CR LF pairs lose their CR, which leaves 20
  // bytes in the local file.
  EXPECT_EQ(ftp.ByteCount(), first.size() + second.size());
  EXPECT_EQ(ftp.LocalFileBytes(), expected.size());
  EXPECT_EQ(display.filter(QRegularExpression(QStringLiteral("^! %1 bytes received/sent in").arg(first.size() + second.size()))).size(), 1);
}

TEST_F(DataTest, AsciiUploadSendsCrLfWithoutDoublingOne) {
  // A CR LF of the file cut between two blocks read from the disk.
  QByteArray text(1024 * 1024 - 1, 'a');
  // The CR is the last byte of the first 1 MiB and its LF the first byte of the next. An encoder
  // that forgot the previous block would send CR CR LF here.
  text += "\r\nb\nc\r\n\n";
  writeFile(ftp.LocalFileName, text);
  ftp.SetBinary(false);
  ftp.Passive = true;
  ftp.HostFileName = "up.txt";
  server.add(pasv());
  server.add({"STOR up.txt", "150 Ok to send\r\n", 0, false, [](ScriptedFtpServer& s) {
                QObject::connect(s.dataSocket(), &QTcpSocket::disconnected, &s, [&s] { s.send("226 Stored\r\n"); });
              }});
  ASSERT_TRUE(ftp.Put()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(server.receivedData(), QByteArray(1024 * 1024 - 1, 'a') + "\r\nb\r\nc\r\n\r\n");
  // Two LFs stand alone in the file, the one after "b" and the last one, and each gains a CR. The
  // two existing CR LF pairs add nothing.
  EXPECT_EQ(ftp.ByteCount(), text.size() + 2);
  // Converted bytes differ from those on disk, so the file cannot be passed to the socket unread.
  EXPECT_EQ(ftp.ZeroCopyBytes(), 0);
}

TEST_F(DataTest, Retr550LeavesAnEmptyLocalFile) {
  // These contents are lost although the server refuses the file: a failed Get() does not bring
  // them back. A caller that still needs the old copy has to keep it elsewhere.
  writeFile(ftp.LocalFileName, "old contents");
  ftp.Passive = true;
  ftp.HostFileName = "nope";
  server.add(pasv()).step("RETR nope", "550 No such file\r\n");
  EXPECT_FALSE(ftp.Get());
  EXPECT_EQ(done, std::vector<Done>({{R::GetAsync, 550}}));
  EXPECT_EQ(readFile(ftp.LocalFileName), "");
  EXPECT_EQ(ftp.State(), TFtpState::ftpIdle);
}

TEST_F(DataTest, DataConnectionThatNeverComesTimesOut) {
  ftp.Timeout = 1;
  ftp.HostFileName = "f";
  // Passive is not set, so the client listens and announces a port of its own choosing, hence the
  // wildcard.
  server.step("PORT *", "200 PORT ok\r\n").step("RETR f", "150 Opening\r\n");  // and never connects
  EXPECT_FALSE(ftp.Get());
  EXPECT_EQ(ftp.ErrorMessage(), "426 Timeout");
  // A timeout also gives up the control connection, unlike a refused RETR, after which the session
  // stays usable.
  EXPECT_FALSE(ftp.Connected());
}

TEST_F(DataTest, ActiveModeAcceptsOnlyTheServer) {
  const QByteArray payload("active payload");
  ftp.HostFileName = "f";
  server.step("PORT *", "200 PORT ok\r\n");
  server.add({"RETR f", "150 Opening\r\n", 0, false, [&](ScriptedFtpServer& s) {
                const auto [address, port] = portTarget(s);
                // A stranger first, from another loopback address...
                auto* stranger = new QTcpSocket(&s);
                stranger->bind(QHostAddress("127.0.0.2"));
                stranger->connectToHost(address, port);
                // ...then the server itself.
                QTimer::singleShot(200, &s, [&s, address, port, payload] {
                  // The same port is used again, so the client must go on listening after it has
                  // turned the stranger away.
                  s.connectData(address, port);
                  s.sendData(payload, true);
                  QTimer::singleShot(200, &s, [&s] { s.send("226 Done\r\n"); });
                });
              }});
  EXPECT_TRUE(ftp.Get()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(readFile(ftp.LocalFileName), payload);
  EXPECT_TRUE(display.contains("! Data connection from 127.0.0.2 refused: not the server")) << display.join('\n').toStdString();
  EXPECT_TRUE(server.commands().contains(QRegularExpression("^PORT 127,0,0,1,\\d+,\\d+$")));
}

TEST_F(DataTest, PassiveUploadSendsTheFileAndClosesAtItsEnd) {
  const QByteArray payload(300000, 'u');
  writeFile(ftp.LocalFileName, payload);
  ftp.Passive = true;
  ftp.HostFileName = "up.bin";
  server.add(pasv());
  server.add({"STOR up.bin", "150 Ok to send\r\n", 0, false, [](ScriptedFtpServer& s) {
                // In stream mode the close of the data connection marks the end of the file, so
                // the server replies only then. If the client left it open after the last byte, no
                // 226 would come and Put() would fail.
                QObject::connect(s.dataSocket(), &QTcpSocket::disconnected, &s, [&s] { s.send("226 Stored\r\n"); });
              }});
  EXPECT_TRUE(ftp.Put()) << ftp.ErrorMessage().toStdString();
  EXPECT_EQ(server.receivedData(), payload);
  EXPECT_EQ(statsLines(), 1);
}

}  // namespace
}  // namespace vantrel::testing
