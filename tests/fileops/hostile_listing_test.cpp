// A listing no real server sends: names that would lead a recursive delete
// out of the folder being removed. Played by the scripted server.
#include "ops_fixture.h"
#include "support/scripted_ftp_server.h"

namespace vantrel::testing {
namespace {

// Scripts a whole FTP session for one window and checks which names of a crafted listing a
// recursive delete acts on. The helpers build listing lines and queue the replies of one passive
// transfer, and the test queues them in the order the window asks. The port goes out as two bytes:
// 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
void passiveList(ScriptedFtpServer& s, const QByteArray& listing) {
  s.add({"PASV", {}, 0, false, [](ScriptedFtpServer& srv) {
           const quint16 port = srv.listenForData();
           srv.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                        .arg(port / 256)
                        .arg(port % 256)
                        .toLatin1());
         }});
  s.add({"LIST", "150 Here it comes\r\n", 0, false,
         [listing](ScriptedFtpServer& srv) { srv.sendData(listing, true); }});
  s.add({"", "226 Done\r\n", 100});
}

QByteArray line(const char* kind, const QByteArray& name) {
  return QByteArray(kind) + "rwxr-xr-x   1 owner    group        12 Jan 12  2021 " + name + "\r\n";
}

TEST_F(RemoteOpsFixture, AHostileListingNeverLeadsOutOfTheFolder) {
  ScriptedFtpServer server;
  server.greet("220 scripted\r\n").step("USER tester", "331 Password\r\n").step("PASS secret", "230 In\r\n");
  server.step("CWD /", "250 OK\r\n").step("PWD", "257 \"/\"\r\n").step("TYPE A", "200 A\r\n");
  passiveList(server, line("d", "P"));
  server.step("PWD", "257 \"/\"\r\n").step("CWD /P", "250 OK\r\n");
  // Seven of the eight names hold a slash or backslash or come down to a dot name, so kept.txt
  // alone may be deleted. None of the four folder entries may be entered either, so the script has
  // no step for that.
  passiveList(server, line("-", "../x") + line("d", "/") + line("d", "..") + line("d", ".") + line("d", " ..") +
                          line("-", "sub/../../y") + line("-", "a\\b") + line("-", "kept.txt"));
  server.step("DELE kept.txt", "250 Deleted\r\n").step("CWD /", "250 OK\r\n").step("RMD /P", "550 Not empty\r\n");
  port = server.port();
  TfrmBrowsSite* w = openListed();
  ASSERT_EQ(names(w), QStringList{"P"});
  const qsizetype before = server.commands().size();
  {
    TfrmBrowsSite::DetachedDispatcher detached(*w);
    // The 550 reply to RMD is logged as a warning, and the call still returns true.
    EXPECT_TRUE(w->DeleteFolderTree("/P"));
  }
  EXPECT_EQ(server.commands().mid(before),
            (QStringList{"PWD", "CWD /P", "PASV", "LIST", "DELE kept.txt", "CWD /", "RMD /P"}));
  const QStringList warnings = logLines(w).filter("!! ");
  EXPECT_EQ(warnings, (QStringList{"!! The listing of /P holds names no folder can hold; those entries are not removed !!",
                                   "!! Error: Unable to remove /P"}));
}

}  // namespace
}  // namespace vantrel::testing
