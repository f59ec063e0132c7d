// The transfer queue against what real servers do by default and a client
// must not take on trust: vsftpd stores an ASCII upload's CR LF as sent and
// leaves dotfiles out of LIST.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"
#include "transfers/transfer_queue.h"
#include "transfers/transfer_rules.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel::testing {
namespace {

constexpr const char* kTextTypes = ".txt;.html;.htm;.c;.bat;.p;.cgi";

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class ServerWays : public ::testing::Test {
 protected:
  // vsftpd as Debian ships it, with an account of its own; false: skipped.
  bool startVsftpd() {
    QFile::setPermissions(served.path(), QFileDevice::Permissions(0x7777));
    vsftpd = std::make_unique<VsftpdServer>(served.path(), true);
    if (!vsftpd->running()) return false;
    profile.Host = QStringLiteral("127.0.0.1");
    profile.Port = vsftpd->port();
    profile.User = vsftpd->user();
    profile.Password = vsftpd->password();
    profile.Passive = true;
    profile.TimeOut = 30;
    return true;
  }
  // pyftpdlib that says it is `system` when asked SYST.
  void startPython(const QString& system = {}) {
    QStringList arguments{QStringLiteral(QUEUE_FTP_SERVER), QStringLiteral("--root"), served.path()};
    if (!system.isEmpty()) arguments << QStringLiteral("--syst") << system;
    port = StartPythonFtpServer(python, arguments, error);
    ASSERT_GT(port, 0) << error.toStdString();
    profile.Host = QStringLiteral("127.0.0.1");
    profile.Port = port;
    profile.User = QStringLiteral("tester");
    profile.Password = QStringLiteral("secret");
    profile.Passive = true;
    profile.TimeOut = 30;
  }
  void TearDown() override {
    StopProcess(python);
    if (::testing::Test::HasFailure()) std::cerr << (log + dialogue).join("\n").toStdString() << std::endl;
  }
  // Files put where the server serves them must be the server account's.
  void shareServed() {
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), served.path()});
  }

  std::unique_ptr<TransferQueue> makeQueue(TransferMode mode) {
    auto q = std::make_unique<TransferQueue>(profile);
    q->SetLimit(1);
    q->SetWorkFolder(work.path());
    q->SetRetryDelays({200});
    q->SetTransferMode(mode, QString::fromLatin1(kTextTypes));
    QObject::connect(q.get(), &TransferQueue::Dialogue, [this](int, const QString& line) { dialogue << line; });
    QObject::connect(q.get(), &TransferQueue::LogLine, [this](const QString& line) { log << line; });
    return q;
  }
  static bool runToEnd(TransferQueue& q) {
    QCoreApplication::processEvents();
    return WaitFor([&] { return !q.Running(); }, 120000);
  }
  // The TYPE in force when each command starting with `verb` went.
  QStringList typesOf(const QString& verb) const {
    QStringList out;
    QString type = QStringLiteral("?");
    for (const QString& line : dialogue) {
      const qsizetype at = line.indexOf(QStringLiteral("> "));
      if (at < 0) continue;
      const QString command = line.mid(at + 2);
      if (command.startsWith(QStringLiteral("TYPE "))) type = command.mid(5);
      if (command.startsWith(verb + u' ')) out << type;
    }
    return out;
  }
  QStringList commands(const QString& verb) const {
    QStringList out;
    for (const QString& line : dialogue) {
      const qsizetype at = line.indexOf(QStringLiteral("> "));
      if (at >= 0 && line.mid(at + 2).startsWith(verb)) out << line.mid(at + 2);
    }
    return out;
  }

  QTemporaryDir served, local, work;
  std::unique_ptr<VsftpdServer> vsftpd;
  QProcess python;
  quint16 port = 0;
  QString error;
  SiteProfile profile;
  QStringList dialogue, log;
};

// ---- text files ---------------------------------------------------------------

struct TextCase {
  const char* name;
  TransferMode mode;
  bool upload;
  bool asIs;  // an edited file
  const char* file;
  QByteArray source;  // the local file for an upload, the server's for a download
  QByteArray arrived;
  const char* type;   // the TYPE the data went in
  const char* why;    // in the log's MODE line
};

class TextOnVsftpd : public ServerWays, public ::testing::WithParamInterface<TextCase> {};

// A Linux desktop and a Unix server keep the same line ends: under
// Autodetect a text file goes in binary and arrives byte for byte, both
// ways. The ASCII button is the user's own choice and still sends TYPE A
// (vsftpd then keeps the CR LF, as it does by default). An edited file goes
// as the editor saved it, whatever the mode.
TEST_P(TextOnVsftpd, ArrivesAsTheModeAndServerSay) {
  const TextCase c = GetParam();
  const QString name = QString::fromLatin1(c.file);
  if (c.upload)
    writeFile(local.filePath(name), c.source);
  else
    writeFile(served.filePath(name), c.source);
  if (!startVsftpd()) GTEST_SKIP() << vsftpd->error().toStdString();
  shareServed();
  auto q = makeQueue(c.mode);
  if (c.upload)
    q->AddUpload(local.filePath(name), u'/' + name, -1, {}, c.asIs);
  else
    q->AddDownload(u'/' + name, local.filePath(name), c.source.size());
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Totals().Failed, 0);
  EXPECT_EQ(readFile(c.upload ? served.filePath(name) : local.filePath(name)), c.arrived);
  EXPECT_EQ(typesOf(c.upload ? QStringLiteral("STOR") : QStringLiteral("RETR")), QStringList{c.type});
  const QStringList said = log.filter(QStringLiteral("MODE ") + name + QStringLiteral(": "));
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QString::fromLatin1(c.why))) << said[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextOnVsftpd,
    ::testing::Values(
        TextCase{"AutodetectUpload", TransferMode::Autodetect, true, false, "page.txt", "one\ntwo\n", "one\ntwo\n",
                 "I", "the server is Unix-like: SYST \"UNIX Type: L8\""},
        TextCase{"AutodetectDownload", TransferMode::Autodetect, false, false, "run.cgi", "#!/bin/sh\r\necho\r\n",
                 "#!/bin/sh\r\necho\r\n", "I", "Autodetect: a text type, but"},
        TextCase{"AsciiButtonUpload", TransferMode::Ascii, true, false, "notes.txt", "a\nb\n", "a\r\nb\r\n", "A",
                 "the ASCII button"},
        TextCase{"EditedFileUpload", TransferMode::Ascii, true, true, "edit.cgi", "#!/bin/sh\necho\n",
                 "#!/bin/sh\necho\n", "I", "as the editor saved it"}),
    [](const auto& info) { return std::string(info.param.name); });

// A download followed by an upload under Autodetect changes nothing, and
// the server is asked what it is once per session.
TEST_F(ServerWays, TextRoundTripOnVsftpdChangesNothing) {
  const QByteArray dos = "mixed\r\nline ends\nhere\r\n";
  writeFile(served.filePath("mixed.txt"), dos);
  if (!startVsftpd()) GTEST_SKIP() << vsftpd->error().toStdString();
  shareServed();
  auto q = makeQueue(TransferMode::Autodetect);
  q->AddDownload(QStringLiteral("/mixed.txt"), local.filePath("mixed.txt"), dos.size());
  ASSERT_TRUE(runToEnd(*q));
  q->AddUpload(local.filePath("mixed.txt"), QStringLiteral("/back.txt"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(readFile(served.filePath("back.txt")), dos);
  EXPECT_LE(commands(QStringLiteral("SYST")).size(), 2);
}

// A server that is not Unix-like keeps CR LF: there Autodetect converts.
TEST_F(ServerWays, AutodetectConvertsForAServerThatIsNotUnixLike) {
  writeFile(local.filePath("page.html"), "<p>\nhi\n");
  writeFile(local.filePath("pic.bin"), "\n\n");
  startPython(QStringLiteral("Windows_NT"));
  auto q = makeQueue(TransferMode::Autodetect);
  q->AddUpload(local.filePath("page.html"), QStringLiteral("/page.html"));
  q->AddUpload(local.filePath("pic.bin"), QStringLiteral("/pic.bin"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(typesOf(QStringLiteral("STOR")), (QStringList{"A", "I"}));
  EXPECT_EQ(commands(QStringLiteral("SYST")).size(), 1);
  const QStringList said = log.filter(QStringLiteral("MODE page.html: "));
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains("not Unix-like: SYST \"Windows_NT\"")) << said[0].toStdString();
  // Binary files are no question: no line about them.
  EXPECT_TRUE(log.filter(QStringLiteral("MODE pic.bin")).isEmpty());
}

// ---- names no listing showed ------------------------------------------------------

// vsftpd leaves dotfiles out of LIST: a folder upload into a folder that
// holds one looks it up before it would replace it, and asks first.
TEST_F(ServerWays, AHiddenFileIsAskedAboutBeforeAFolderUploadReplacesIt) {
  QDir().mkpath(served.filePath("site"));
  writeFile(served.filePath("site/.htaccess"), "server's own");
  writeFile(served.filePath("site/index.html"), "listed");
  QDir().mkpath(local.filePath("site"));
  writeFile(local.filePath("site/.htaccess"), "mine");
  writeFile(local.filePath("site/.new"), "new");
  if (!startVsftpd()) GTEST_SKIP() << vsftpd->error().toStdString();
  shareServed();
  auto q = makeQueue(TransferMode::Binary);
  QList<ExistingFileQuestion> asked;
  q->AskExisting = [&](const QueueExistingQuestion& question) {
    asked << question.File;
    return QueueExistingAnswer{ExistingChoice::Skip, false};
  };
  q->AddFolderUpload(local.filePath("site"), QStringLiteral("/site"));
  ASSERT_TRUE(runToEnd(*q));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].Name, ".htaccess");
  EXPECT_EQ(asked[0].ExistingSize, QByteArray("server's own").size());
  EXPECT_EQ(readFile(served.filePath("site/.htaccess")), "server's own");
  EXPECT_EQ(readFile(served.filePath("site/.new")), "new");
  EXPECT_EQ(commands(QStringLiteral("STOR")), QStringList{"STOR /site/.new"});
}

// ---- names that cannot be sent back -----------------------------------------------

// A file whose name holds a carriage return (Linux allows it; pyftpdlib
// lists it as it is) could never be asked for: it is left out of the
// folder download, said once for the folder, and the rest arrives.
TEST_F(ServerWays, ANameWithACarriageReturnIsLeftOutOfAFolderDownload) {
  QDir().mkpath(served.filePath("dir"));
  writeFile(served.filePath("dir/hx-cr\rname.txt"), "unreachable");
  writeFile(served.filePath("dir/hx-cr2\rname.txt"), "unreachable");
  writeFile(served.filePath("dir/fine.bin"), "fine");
  startPython();
  auto q = makeQueue(TransferMode::Binary);
  q->AddFolderDownload(QStringLiteral("/dir"), local.filePath("dir"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Totals().Failed, 0);
  EXPECT_EQ(readFile(local.filePath("dir/fine.bin")), "fine");
  EXPECT_EQ(QDir(local.filePath("dir")).entryList(QDir::Files | QDir::Hidden), QStringList{"fine.bin"});
  for (const QueueEntry& e : q->Entries()) EXPECT_FALSE(e.RemotePath.contains(u'\r'));
  EXPECT_EQ(log.filter("cannot be sent in a command"),
            QStringList{"2 names in /dir cannot be sent in a command (CR, LF or NUL in the name): left out"});
}

// A local file whose name holds a line break cannot be named to an FTP
// server: its upload fails at once, saying why, and the others go on.
TEST_F(ServerWays, AnUploadOfANameWithALineBreakFailsAtOnce) {
  writeFile(local.filePath("bad\nname.txt"), "x");
  writeFile(local.filePath("good.txt"), "y");
  startPython();
  profile.TimeOut = 600;  // a wait for a reply that never comes would end the test first
  auto q = makeQueue(TransferMode::Binary);
  const int bad = q->AddUpload(local.filePath("bad\nname.txt"), QStringLiteral("/bad\nname.txt"));
  q->AddUpload(local.filePath("good.txt"), QStringLiteral("/good.txt"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(WaitFor([&] { return !q->Running(); }, 30000));
  ASSERT_TRUE(q->Entry(bad));
  EXPECT_EQ(q->Entry(bad)->Now, QueueEntry::State::Failed);
  EXPECT_TRUE(q->Entry(bad)->Reason.contains("line break")) << q->Entry(bad)->Reason.toStdString();
  EXPECT_EQ(readFile(served.filePath("good.txt")), "y");
}

// ---- limits -----------------------------------------------------------------------

ScriptedFtpServer::Step PassiveStep() {
  return {"PASV", {}, 0, false, [](ScriptedFtpServer& s) {
            const quint16 port = s.listenForData();
            s.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                       .arg(port / 256)
                       .arg(port % 256)
                       .toLatin1());
          }};
}

// A server whose listing never ends: the session cuts it off at the
// engine's limit, the folder fails saying why, and nothing of the listing
// stays in the work folder.
TEST_F(ServerWays, AListingThatNeverEndsIsCutOffAndLeavesNothing) {
  ScriptedFtpServer server;
  QByteArray lines;
  for (int i = 0; i < 4000; ++i) lines += QStringLiteral("-rw-r--r-- 1 u g 5 Jan 16 18:53 file%1.bin\r\n").arg(i).toLatin1();
  server.greet("220 ready\r\n").step("USER tester", "331 password\r\n").step("PASS secret", "230 in\r\n");
  server.step("CWD /endless", "250 ok\r\n");
  server.add(PassiveStep());
  // Far more than the limit, and the data connection left open.
  server.add({"LIST", "150 Here it comes\r\n", 0, false, [lines](ScriptedFtpServer& s) {
                s.sendData(lines + lines + lines, false);
                s.send("226 Listed\r\n");
              }});
  profile.Host = QStringLiteral("127.0.0.1");
  profile.Port = server.port();
  profile.User = QStringLiteral("tester");
  profile.Password = QStringLiteral("secret");
  profile.Passive = true;
  profile.TimeOut = 30;
  auto q = makeQueue(TransferMode::Binary);
  q->PrepareEngine = [](TCustomFtpClient& engine) { engine.ListingLimit = 100000; };
  const int folder = q->AddFolderDownload(QStringLiteral("/endless"), local.filePath("endless"));
  ASSERT_TRUE(runToEnd(*q));
  ASSERT_TRUE(q->Entry(folder));
  EXPECT_EQ(q->Entry(folder)->Now, QueueEntry::State::Failed);
  EXPECT_EQ(q->Entry(folder)->Reason, "552 The listing of /endless passed 100000 bytes: stopped");
  EXPECT_EQ(q->Entries().size(), 1);
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{});
}

// A server where folder x lists x again: the download goes down to the
// documented depth and fails the folder below it, saying why.
TEST_F(ServerWays, AFolderThatHoldsItselfIsFollowedOnlyToTheDepthLimit) {
  ScriptedFtpServer server;
  server.greet("220 ready\r\n").step("USER tester", "331 password\r\n").step("PASS secret", "230 in\r\n");
  QString path = QStringLiteral("/x");
  for (int level = 0; level <= kMostFolderDepth; ++level, path += QStringLiteral("/x")) {
    server.step(QStringLiteral("CWD ") + path, "250 ok\r\n");
    server.add(PassiveStep());
    server.add({"LIST", "150 Here it comes\r\n", 0, false, [](ScriptedFtpServer& s) {
                  s.sendData("drwxr-xr-x 2 u g 512 Jan 16 18:53 x\r\n", true);
                  s.send("226 Listed\r\n");
                }});
  }
  profile.Host = QStringLiteral("127.0.0.1");
  profile.Port = server.port();
  profile.User = QStringLiteral("tester");
  profile.Password = QStringLiteral("secret");
  profile.Passive = true;
  profile.TimeOut = 30;
  auto q = makeQueue(TransferMode::Binary);
  q->AddFolderDownload(QStringLiteral("/x"), local.filePath("x"));
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(server.commands().filter(QRegularExpression("^LIST")).size(), kMostFolderDepth + 1);
  ASSERT_EQ(q->Totals().Failed, 1);
  const QueueEntry& deepest = q->Entries().last();
  EXPECT_EQ(deepest.Now, QueueEntry::State::Failed);
  EXPECT_TRUE(deepest.Reason.contains(QStringLiteral("more than %1 levels of folders").arg(kMostFolderDepth)))
      << deepest.Reason.toStdString();
}

}  // namespace
}  // namespace vantrel::testing
