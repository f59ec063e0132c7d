// ftp:// addresses from the command line or the desktop entry: what each part
// becomes in the temporary profile, and what is refused before anything is
// stored or sent to a server.
#include <gtest/gtest.h>

#include "profiles/ftp_url.h"

namespace vantrel::testing {
namespace {

struct Good {
  const char* url;
  const char* host;
  int port;
  const char* user;
  const char* password;
  const char* folder;
};

TEST(FtpUrl, GoodAddressesBecomeTheManualConnectionsTemporaryProfile) {
  const Good rows[] = {
      {"ftp://tester:secret@127.0.0.1:2121/pub", "127.0.0.1", 2121, "tester", "secret", "/pub"},
      // No user: anonymous, with the customary e-mail address as password.
      {"FTP://Files.Example.INVALID", "files.example.invalid", 21, "anonymous", "guest@example.com", ""},
      {"ftp://anonymous@host.invalid/", "host.invalid", 21, "anonymous", "guest@example.com", "/"},
      {"ftp://tester@host.invalid:/pub/", "host.invalid", 21, "tester", "", "/pub"},
      // Percent-encoded "@", ":", "/", "%", space and UTF-8, decoded once.
      {"ftp://me%40mail.invalid:p%3Aw%2Fd%2541@host.invalid:65535/a%20b/%C3%A9t%C3%A9/", "host.invalid", 65535,
       "me@mail.invalid", "p:w/d%41", "/a b/\u00e9t\u00e9"},
      // An unencoded "@" in the password: the last one ends the user part.
      {"ftp://tester:se@cret@host.invalid/x@y", "host.invalid", 21, "tester", "se@cret", "/x@y"},
      {"ftp://tester:secret@[::1]:2121/pub", "::1", 2121, "tester", "secret", "/pub"},
      {"ftp://b\u00fccher.invalid/", "xn--bcher-kva.invalid", 21, "anonymous", "guest@example.com", "/"},
      // "." and ".." resolved, never above the root; type code, query and
      // fragment left out.
      {"ftp://h.invalid/pub/../etc/./x//y", "h.invalid", 21, "anonymous", "guest@example.com", "/etc/x/y"},
      {"ftp://h.invalid/../../x", "h.invalid", 21, "anonymous", "guest@example.com", "/x"},
      {"ftp://h.invalid/%2E%2E", "h.invalid", 21, "anonymous", "guest@example.com", "/"},
      {"ftp://h.invalid/pub;type=d?x=1#top", "h.invalid", 21, "anonymous", "guest@example.com", "/pub"},
      {"  ftp://h.invalid/pub  ", "h.invalid", 21, "anonymous", "guest@example.com", "/pub"},
      // SFTP: port 22 unless given; no user is the local user, as for ssh;
      // the same decoding; ";type=" is part of a name there.
      {"sftp://tester:secret@127.0.0.1:2222/home/tester", "127.0.0.1", 2222, "tester", "secret", "/home/tester"},
      {"SFTP://H.invalid", "h.invalid", 22, "", "", ""},
      {"sftp://me%40mail.invalid:p%3Aw%2Fd%2541@[::1]/a%20b/x;type=d", "::1", 22, "me@mail.invalid", "p:w/d%41",
       "/a b/x;type=d"},
  };
  for (const Good& row : rows) {
    SCOPED_TRACE(row.url);
    const FtpUrl url = ParseFtpUrl(QString::fromUtf8(row.url));
    ASSERT_TRUE(url.ok()) << url.Error.toStdString();
    const SiteProfile& p = url.Profile;
    EXPECT_EQ(p.Host, QString::fromUtf8(row.host));
    EXPECT_EQ(p.Port, row.port);
    EXPECT_EQ(p.User, QString::fromUtf8(row.user));
    EXPECT_EQ(p.Password, QString::fromUtf8(row.password));
    EXPECT_EQ(p.RemoteDir, QString::fromUtf8(row.folder));
    EXPECT_EQ(p.IsSftp(), QString::fromUtf8(row.url).trimmed().startsWith("sftp", Qt::CaseInsensitive));
    EXPECT_TRUE(p.Temporary);
    EXPECT_FALSE(p.Desktop);
    EXPECT_FALSE(p.AutoLocate);
    EXPECT_FALSE(p.AutoReconnect);
    EXPECT_TRUE(p.Passive);
    EXPECT_EQ(p.Security, 1);
    EXPECT_EQ(p.TimeOut, 60);
    EXPECT_EQ(p.ImageIndex, 0);
    EXPECT_TRUE(p.Proxy.isEmpty());
  }
}

// Links to one host with other users or ports are other sites, and their
// windows say so; a user name cannot open or close a section of the store.
TEST(FtpUrl, LinkSitesAreNamedByUserHostAndPort) {
  const struct {
    const char* url;
    const char* name;
  } rows[] = {
      {"ftp://127.0.0.1/", "Temporary anonymous@127.0.0.1:21"},
      {"ftp://tester@127.0.0.1:2121/pub", "Temporary tester@127.0.0.1:2121"},
      {"ftp://other@127.0.0.1:2121/pub", "Temporary other@127.0.0.1:2121"},
      {"ftp://tester:secret@[::1]:2121/pub", "Temporary tester@::1 port 2121"},
      {"sftp://H.invalid", "Temporary h.invalid:22"},
      {"ftp://a%5Db%5Bc@h.invalid/", "Temporary a)b(c@h.invalid:21"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const FtpUrl url = ParseFtpUrl(QString::fromUtf8(row.url));
    ASSERT_TRUE(url.ok()) << url.Error.toStdString();
    EXPECT_EQ(url.Profile.Name, QString::fromUtf8(row.name));
  }
}

TEST(FtpUrl, BadAndHostileAddressesAreRefusedWithTheReason) {
  const struct {
    QString url;
    const char* reason;
  } rows[] = {
      {"", "Only ftp:// and sftp:// addresses can be opened."},
      {"http://h.invalid/", "Only ftp:// and sftp:// addresses can be opened."},
      {"ssh://h.invalid/", "Only ftp:// and sftp:// addresses can be opened."},
      {"ftp:/h.invalid/", "Only ftp:// and sftp:// addresses can be opened."},
      {"sftp:h.invalid/", "Only ftp:// and sftp:// addresses can be opened."},
      {"sftp://:secret@/x", "The address names no server."},
      {"sftp://h.invalid:65536/", "The port must be a number from 1 to 65535."},
      {"sftp://tester:secret%0D%0Ax@h.invalid/", "The password is not valid."},
      {"sftp://h.invalid/%FF", "The folder is not valid."},
      {"ftp://", "The address names no server."},
      {"ftp:///pub", "The address names no server."},
      {"ftp://tester:secret@/pub", "The address names no server."},
      {"ftp://h.invalid:0/", "The port must be a number from 1 to 65535."},
      {"ftp://h.invalid:65536/", "The port must be a number from 1 to 65535."},
      {"ftp://h.invalid:-21/", "The port must be a number from 1 to 65535."},
      {"ftp://h.invalid:21a/", "The port must be a number from 1 to 65535."},
      {"ftp://h.invalid:000000000000000000021/", "The port must be a number from 1 to 65535."},
      {"ftp://h.invalid:\u0662\u0661/", "The port must be a number from 1 to 65535."},
      {"ftp://[::1/", "The server's address is not valid."},
      {"ftp://[::1]x/", "The server's address is not valid."},
      {"ftp://[127.0.0.1]/", "The server's address is not valid."},
      {"ftp://h%2Einvalid/", "The server's address is not valid."},
      {"ftp://h..invalid/", "The server's address is not valid."},
      // A CR LF would end USER or PASS and smuggle in another command.
      {"ftp://tester%0D%0ADELE%20x:secret@h.invalid/", "The user name is not valid."},
      {"ftp://tester:secret%0D%0ADELE%20x@h.invalid/", "The password is not valid."},
      {"ftp://tester:sec%00ret@h.invalid/", "The password is not valid."},
      {"ftp://tester:%C2%85@h.invalid/", "The password is not valid."},  // NEL, a C1 control
      {"ftp://h.invalid/pub%0ARMD%20x", "The folder is not valid."},
      {"ftp://h.invalid/%ZZ", "The folder is not valid."},
      {"ftp://h.invalid/%4", "The folder is not valid."},
      {"ftp://h.invalid/%C3", "The folder is not valid."},     // cut UTF-8
      {"ftp://h.invalid/%FF%FE", "The folder is not valid."},  // not UTF-8
      {"ftp://h.invalid/a b", "The address holds a space or a control character."},
      {"ftp://h.invalid/a\nb", "The address holds a space or a control character."},
      {"ftp://h.invalid/a\u0085b", "The address holds a space or a control character."},
      {"ftp://h.invalid/" + QString(kMaxFtpUrlLength, u'a'), "The address is too long."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url.left(80).toStdString());
    const FtpUrl url = ParseFtpUrl(row.url);
    EXPECT_FALSE(url.ok());
    EXPECT_EQ(url.Error, QString::fromUtf8(row.reason));
  }
}

TEST(FtpUrl, OnlyTheFtpAndSftpSchemesAreTakenFromTheCommandLine) {
  EXPECT_TRUE(IsFtpUrlArgument("ftp://h.invalid/"));
  EXPECT_TRUE(IsFtpUrlArgument("FTP://h.invalid/"));
  EXPECT_TRUE(IsFtpUrlArgument("sftp://h.invalid/"));
  EXPECT_TRUE(IsFtpUrlArgument("SFTP://h.invalid/"));
  EXPECT_FALSE(IsFtpUrlArgument("ssh://h.invalid/"));
  EXPECT_FALSE(IsFtpUrlArgument("--ftp://h.invalid/"));
  EXPECT_FALSE(IsFtpUrlArgument("/home/user/file.txt"));
  EXPECT_FALSE(IsFtpUrlArgument("http://h.invalid/"));
}

TEST(FtpUrl, TheShownAddressNeverHoldsThePassword) {
  const struct {
    QString url;
    QString shown;
  } rows[] = {
      {"ftp://tester:secret@127.0.0.1:2121/pub", "ftp://tester:***@127.0.0.1:2121/pub"},
      {"ftp://tester:se@cret@h.invalid/x@y", "ftp://tester:***@h.invalid/x@y"},
      {"ftp://tester:se:cret@h.invalid", "ftp://tester:***@h.invalid"},
      {"sftp://tester:s%40cret@h.invalid:2222/x", "sftp://tester:***@h.invalid:2222/x"},
      {"ftp://tester@h.invalid/a:b@c", "ftp://tester@h.invalid/a:b@c"},
      {"ftp://h.invalid:21/", "ftp://h.invalid:21/"},
      {"ftp://tester:se\r\ncret@h.invalid/\x01", "ftp://tester:***@h.invalid/?"},
      // Addresses that do not read: a "/" or "?" in the password.
      {"ftp://tester:se/cr?et@h.invalid/pub", "ftp://tester:***@h.invalid/pub"},
      {"ftp://h.invalid:0/a:b@c", "ftp://h.invalid:***@c"},
      {"not an address at all", "not an address at all"},
  };
  for (const auto& row : rows) EXPECT_EQ(RedactedFtpUrl(row.url), row.shown) << row.url.toStdString();
  // A password longer than what is shown is not cut into view either.
  const QString shown = RedactedFtpUrl("ftp://tester:" + QString(300, u'x') + "@h.invalid/");
  EXPECT_FALSE(shown.contains("xxx")) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("ftp://tester:***@h.invalid/"));
}

}  // namespace
}  // namespace vantrel::testing
