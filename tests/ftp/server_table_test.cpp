// One table of scenarios against every FTP server Debian ships (and
// pyftpdlib): passive and active, plain and explicit TLS. Each server runs
// on loopback with its own configuration, account and certificate; the
// engine talks to it as the program does (FEAT, OPTS UTF8, MLSD where
// offered), and listings go through the program's own parser.
#include <gtest/gtest.h>

#include <time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "directory/listing_parser.h"
#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

enum class Server { PyFtpdLib, Vsftpd, ProFtpd, PureFtpd };
struct Mode {
  Server server;
  bool passive;
  bool tls;
};

const char* serverName(Server s) {
  switch (s) {
    case Server::PyFtpdLib: return "pyftpdlib";
    case Server::Vsftpd: return "vsftpd";
    case Server::ProFtpd: return "proftpd";
    case Server::PureFtpd: return "pureftpd";
  }
  return "?";
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(serverName(info.param.server)) + (info.param.passive ? "_passive" : "_active") +
         (info.param.tls ? "_tls" : "_plain");
}

QByteArray randomBytes(qsizetype n, quint32 seed = 20261217) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    const quint32 v = rng.generate();
    memcpy(out.data() + i, &v, 4);
  }
  for (; i < n; ++i) out[i] = char(rng.generate());
  return out;
}

// Text with this system's line ends (LF), lines of every length up to 200
// (empty ones too) and no CR: what an ASCII transfer must bring back as it was.
QByteArray textBytes(qsizetype n) {
  QByteArray out;
  out.reserve(n + 256);
  QRandomGenerator rng(959);
  while (out.size() < n) {
    const int length = int(rng.bounded(200));
    for (int i = 0; i < length; ++i) out += char('!' + rng.bounded(94));
    out += '\n';
  }
  out.truncate(n - 1);
  out += '\n';
  return out;
}

constexpr qint64 kHugeSize = 5'000'000'123LL;  // over 4 GiB, sparse
constexpr qint64 kLarge = 100'000'000;          // "100 MB"
const QString kUtf8Name = QStringLiteral("Grüße ✓ 日本.txt");

struct Expected {
  QString name;
  bool folder;
  qint64 size;  // -1: not checked (folders and links)
};

// A server of the table with one account; any of the four.
struct RunningServer {
  std::unique_ptr<PyFtpServer> py;
  std::unique_ptr<VsftpdServer> vs;
  std::unique_ptr<UnpackedFtpServer> unpacked;
  QString user, password, error;
  quint16 port = 0;
};

RunningServer startServer(Server server, const QString& root, const TestCertificate& tls, bool readOnly = false,
                          int quotaMiB = 0) {
  RunningServer out;
  switch (server) {
    case Server::PyFtpdLib: {
      QStringList options;
      if (!tls.certificateFile.isEmpty()) options << "--certificate" << tls.certificateFile << "--key" << tls.keyFile;
      if (readOnly) options << "--read-only";
      out.py = std::make_unique<PyFtpServer>(root, options);
      out.error = out.py->error();
      out.port = out.py->running() ? out.py->port() : 0;
      out.user = PyFtpServer::user();
      out.password = PyFtpServer::password();
      break;
    }
    case Server::Vsftpd:
      // vsftpd's read-only account is its anonymous one.
      out.vs = std::make_unique<VsftpdServer>(root, !readOnly,
                                              tls.certificateFile.isEmpty() ? QString() : VsftpdTlsConfig(tls));
      out.error = out.vs->error();
      out.port = out.vs->running() ? out.vs->port() : 0;
      out.user = readOnly ? QStringLiteral("anonymous") : out.vs->user();
      out.password = readOnly ? QStringLiteral("guest@example.invalid") : out.vs->password();
      break;
    case Server::ProFtpd:
    case Server::PureFtpd: {
      FtpServerOptions options;
      options.tls = tls;
      options.readOnly = readOnly;
      options.quotaMiB = quotaMiB;
      if (server == Server::ProFtpd)
        out.unpacked = std::make_unique<ProFtpdServer>(root, options);
      else
        out.unpacked = std::make_unique<PureFtpdServer>(root, options);
      out.error = out.unpacked->error();
      out.port = out.unpacked->running() ? out.unpacked->port() : 0;
      out.user = out.unpacked->user();
      out.password = out.unpacked->password();
      break;
    }
  }
  return out;
}

class ServerTable : public ::testing::TestWithParam<Mode> {
 protected:
  // A zone half an hour off a whole hour from UTC, for this test program and
  // the servers it starts: a UTC time taken for local time, or the other
  // way round, shows in every date the listings give.
  static void SetUpTestSuite() {
    qputenv("TZ", "<+0530>-5:30");
    tzset();
  }

  void SetUp() override {
    ASSERT_TRUE(remote.isValid() && local.isValid() && keys.isValid());
    // Everything the scenarios read is made before the server starts: the
    // fixtures hand the served folder to their account then.
    QDir root(remote.path());
    ASSERT_TRUE(root.mkpath("list/sub folder") && root.mkpath("list/empty folder"));
    makeFile("list/sub folder/inside.txt", "inside");
    makeFile("list/name with spaces.txt", "spaces");
    makeFile("list/" + kUtf8Name, "utf-8 name");
    makeFile("list/-dash.txt", "leading dash");
    makeFile("list/this year.bin", randomBytes(1234));
    makeFile("list/old.bin", randomBytes(4321));
    ASSERT_TRUE(setTime("list/old.bin", kOldTime));
    QFile huge(remotePath("list/huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(kHugeSize));
    huge.close();
    ASSERT_TRUE(QFile::link("sub folder", remotePath("list/link")));
    ASSERT_TRUE(root.mkpath("ops/full/deeper"));
    makeFile("ops/full/kept.txt", "kept");
    makeFile("ops/rename me.txt", "renamed");
    makeFile("ops/delete me.txt", "deleted");
    makeFile("down.txt", "first line\nsecond line\n\nlast line\n");

    if (GetParam().tls) {
      certificate = MakeTestCertificate(keys.path());
      ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
    }
    server = startServer(GetParam().server, remote.path(), certificate);
    if (!server.port) GTEST_SKIP() << server.error.toStdString();
    configure(ftp, server);
    ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
    if (GetParam().tls) {
      EXPECT_TRUE(ftp.Protected());
      EXPECT_TRUE(ftp.DataProtected());
    }
    ASSERT_TRUE(ftp.TypeSet());
  }

  void configure(TFtpClient& client, const RunningServer& s) {
    client.HostName = "127.0.0.1";
    client.Port = QString::number(s.port);
    client.UserName = s.user;
    client.PassWord = s.password;
    client.Passive = GetParam().passive;
    client.Security = GetParam().tls ? TFtpSecurity::ftpSecurityExplicit : TFtpSecurity::ftpSecurityNone;
    client.AskFeatures = true;  // as a site window does
    client.Timeout = 60;
    client.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    client.OnVerifyCertificate = [](TCustomFtpClient*, const TlsCertificateInfo&) { return true; };
  }

  void makeFile(const QString& name, const QByteArray& bytes) { writeFile(remotePath(name), bytes); }
  bool setTime(const QString& name, const QDateTime& when) {
    QFile f(remotePath(name));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
  }

  bool cwd(const QString& folder) {
    ftp.HostDirName = folder;
    return ftp.Cwd();
  }
  bool download(const QString& remoteName, const QString& localName) {
    ftp.HostFileName = remoteName;
    ftp.LocalFileName = localPath(localName);
    return ftp.Get();
  }
  bool upload(const QString& localName, const QString& remoteName) {
    ftp.LocalFileName = localPath(localName);
    ftp.HostFileName = remoteName;
    return ftp.Put();
  }
  bool setBinary(bool binary) {
    ftp.SetBinary(binary);
    return ftp.TypeSet();
  }

  // The current folder's listing as the program reads it.
  QMap<QString, ListingEntry> listing(ListingFormat* format) {
    ftp.HostFileName.clear();
    ftp.LocalFileName = localPath("listing.txt");
    if (!ftp.Dir()) {
      ADD_FAILURE() << "listing failed: " << failure().toStdString();
      return {};
    }
    const QString text = DecodeListingText(readFile(localPath("listing.txt")));
    *format = DetectListingFormatFromText(ListingFormat::Undetected, text);
    QMap<QString, ListingEntry> entries;
    for (const QString& line : text.split(QRegularExpression("\r\n|\r|\n"), Qt::SkipEmptyParts)) {
      bool hostile = false;
      if (const auto e = ParseListingLine(*format, line, &hostile)) entries.insert(e->Name, *e);
      EXPECT_FALSE(hostile) << line.toStdString();
    }
    lastListing = text;
    return entries;
  }

  void checkListing(const QMap<QString, ListingEntry>& entries, bool mlsd) {
    const Expected expected[] = {
        {"sub folder", true, -1},
        {"empty folder", true, -1},
        {"link", true, -1},
        {"name with spaces.txt", false, 6},
        {kUtf8Name, false, 10},
        {"-dash.txt", false, 12},
        {"this year.bin", false, 1234},
        {"old.bin", false, 4321},
        {"huge.bin", false, kHugeSize},
    };
    const std::string shown = lastListing.toStdString();
    for (const Expected& x : expected) {
      SCOPED_TRACE(x.name.toStdString());
      ASSERT_TRUE(entries.contains(x.name)) << shown;
      const ListingEntry& e = entries[x.name];
      EXPECT_EQ(e.IsFolder, x.folder) << shown;
      if (x.size >= 0) {
        EXPECT_EQ(e.Size, QString::number(x.size)) << shown;
      }
      EXPECT_TRUE(e.ModifiedAt.isValid()) << shown;
    }
    EXPECT_EQ(entries.size(), qsizetype(std::size(expected))) << shown;
    // Dates: MLSD gives UTC, shown in local time; a LIST line shows a wall
    // clock, the server's local time (vsftpd with use_localtime, Pure-FTPd)
    // or UTC (pyftpdlib, ProFTPD unless TimesGMT is off).
    const bool utcList =
        !mlsd && (GetParam().server == Server::PyFtpdLib || GetParam().server == Server::ProFtpd);
    auto wallClock = [&](const QDateTime& t) { return utcList ? t.toUTC() : t.toLocalTime(); };
    const QDateTime old = wallClock(kOldTime);
    EXPECT_EQ(entries["old.bin"].ModifiedAt.date(), old.date()) << shown;
    if (mlsd) {
      EXPECT_EQ(entries["old.bin"].ModifiedAt.time(), old.time()) << shown;
    }
    const QDateTime recent = wallClock(QFileInfo(remotePath("list/this year.bin")).lastModified());
    const QDateTime listed = entries["this year.bin"].ModifiedAt;
    EXPECT_EQ(listed.date(), recent.date()) << shown;
    EXPECT_EQ(listed.time().hour(), recent.time().hour()) << shown;
    EXPECT_EQ(listed.time().minute(), recent.time().minute()) << shown;
  }

  QString localPath(const QString& name) const { return QDir(local.path()).filePath(name); }
  QString remotePath(const QString& name) const { return QDir(remote.path()).filePath(name); }
  QString failure() const { return ftp.ErrorMessage() + "\n" + log.join('\n'); }
  bool converts() const { return GetParam().server != Server::Vsftpd; }
  static constexpr const char* kNoConversion = "vsftpd does not convert line ends unless configured to";

  inline static const QDateTime kOldTime = QDateTime(QDate(2019, 3, 4), QTime(12, 34, 56), Qt::UTC);
  QTemporaryDir remote, local, keys;
  TestCertificate certificate;
  RunningServer server;
  TFtpClient ftp;
  QStringList log;
  QString lastListing;
};

// Log-in, then the listing folder by LIST, and by MLSD where the server
// offers it, every entry as it is on disk; names that need care go there
// and back unchanged.
TEST_P(ServerTable, ListingsAndNames) {
  ASSERT_TRUE(cwd("list")) << failure().toStdString();
  const bool offersMlsd = ftp.HasFeature(u"MLST");
  EXPECT_EQ(offersMlsd, GetParam().server != Server::Vsftpd) << ftp.Features().join('|').toStdString();
  for (const bool mlsd : {false, true}) {
    if (mlsd && !offersMlsd) continue;
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    ftp.UseMlsd = mlsd;
    ListingFormat format = ListingFormat::Undetected;
    const auto entries = listing(&format);
    EXPECT_TRUE(log.contains(mlsd ? "> MLSD" : "> LIST")) << failure().toStdString();
    EXPECT_EQ(format, mlsd ? ListingFormat::Mlsd : ListingFormat::Unix) << lastListing.toStdString();
    checkListing(entries, mlsd);
    log.clear();
  }
  // An empty folder lists nothing, in either form.
  ASSERT_TRUE(cwd("empty folder")) << failure().toStdString();
  for (const bool mlsd : {false, true}) {
    ftp.UseMlsd = mlsd;
    ListingFormat format = ListingFormat::Undetected;
    EXPECT_TRUE(listing(&format).isEmpty()) << lastListing.toStdString();
  }
  ASSERT_TRUE(cwd("/list")) << failure().toStdString();
  for (const QString& name : {QStringLiteral("name with spaces.txt"), kUtf8Name, QStringLiteral("-dash.txt")}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(download(name, "fetched")) << failure().toStdString();
    EXPECT_EQ(readFile(localPath("fetched")), readFile(remotePath("list/" + name)));
  }
  ASSERT_TRUE(cwd("/")) << failure().toStdString();
  writeFile(localPath("up"), "an upload with a name that needs care");
  const QString stored = QStringLiteral("-up ") + kUtf8Name;
  ASSERT_TRUE(upload("up", stored)) << failure().toStdString();
  EXPECT_EQ(readFile(remotePath(stored)), "an upload with a name that needs care");
}

// Small files both ways, binary and ASCII. In ASCII the wire carries CR LF,
// the files on both sides LF: each side converts, so text comes back as it
// went.
TEST_P(ServerTable, SmallFilesInBinary) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("x"), randomBytes(300'007)}) {
    SCOPED_TRACE(bytes.size());
    writeFile(localPath("small"), bytes);
    ASSERT_TRUE(upload("small", "small.bin")) << failure().toStdString();
    EXPECT_EQ(readFile(remotePath("small.bin")), bytes);
    ASSERT_TRUE(download("small.bin", "small.back")) << failure().toStdString();
    EXPECT_EQ(readFile(localPath("small.back")), bytes);
  }
}

TEST_P(ServerTable, SmallTextInAscii) {
  if (!converts()) GTEST_SKIP() << kNoConversion;
  ASSERT_TRUE(setBinary(false)) << failure().toStdString();
  ASSERT_TRUE(download("down.txt", "down.txt")) << failure().toStdString();
  EXPECT_EQ(readFile(localPath("down.txt")), readFile(remotePath("down.txt")));
  EXPECT_EQ(ftp.ByteCount(), readFile(remotePath("down.txt")).size() + 4) << "CR LF on the wire";
  const QByteArray text = "one\ntwo\n\nthree";
  writeFile(localPath("up.txt"), text);
  ASSERT_TRUE(upload("up.txt", "up.txt")) << failure().toStdString();
  EXPECT_EQ(readFile(remotePath("up.txt")), text);
}

// 100 MB each way, once per server and security: binary in passive mode,
// plain and TLS, and ASCII in plain passive mode. Active mode moves the
// small files; a large file in both modes would only double the time.
class LargeFiles : public ServerTable {};

TEST_P(LargeFiles, BinaryBothWays) {
  const QByteArray bytes = randomBytes(kLarge, 100);
  writeFile(localPath("large.bin"), bytes);
  ASSERT_TRUE(upload("large.bin", "large.bin")) << failure().toStdString();
  EXPECT_TRUE(readFile(remotePath("large.bin")) == bytes) << "upload differs";
  ASSERT_TRUE(download("large.bin", "large.back")) << failure().toStdString();
  EXPECT_TRUE(readFile(localPath("large.back")) == bytes) << "download differs";
}

class LargeText : public ServerTable {};

TEST_P(LargeText, BothWaysInAscii) {
  if (!converts()) GTEST_SKIP() << kNoConversion;
  const QByteArray text = textBytes(kLarge);
  writeFile(localPath("large.txt"), text);
  ASSERT_TRUE(setBinary(false));
  ASSERT_TRUE(upload("large.txt", "large.txt")) << failure().toStdString();
  EXPECT_TRUE(readFile(remotePath("large.txt")) == text) << "ASCII upload differs";
  ASSERT_TRUE(download("large.txt", "large.txt.back")) << failure().toStdString();
  EXPECT_TRUE(readFile(localPath("large.txt.back")) == text) << "ASCII download differs";
}

// A download cut off by the host goes on from where it stopped (REST); an
// upload cut off leaves a part on the server, and the rest follows by APPE
// from the size the server reports, where the server allows it.
TEST_P(ServerTable, ResumedTransfers) {
  const QByteArray bytes = randomBytes(6'000'000, 7);
  writeFile(localPath("source"), bytes);
  auto cutAfter = [](qint64 limit) {
    return [limit](TCustomFtpClient*, qint64 count, bool& abort) { abort = count > limit; };
  };
  auto reconnect = [&] {
    if (!ftp.Connected()) {
      ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
    }
    ASSERT_TRUE(ftp.TypeSet());
  };
  ftp.OnProgress = cutAfter(1'000'000);
  EXPECT_FALSE(upload("source", "resume.bin"));
  ftp.OnProgress = nullptr;
  EXPECT_EQ(ftp.ErrorMessage(), "426 Operation aborted.");
  reconnect();
  ftp.HostFileName = "resume.bin";
  ASSERT_TRUE(ftp.Size()) << failure().toStdString();
  const qint64 stored = ftp.SizeResult();
  EXPECT_EQ(stored, QFileInfo(remotePath("resume.bin")).size());
  ASSERT_LT(stored, bytes.size());
  EXPECT_TRUE(bytes.startsWith(readFile(remotePath("resume.bin"))));
  ftp.AppendFrom = stored;
  ftp.LocalFileName = localPath("source");
  if (GetParam().server == Server::ProFtpd) {
    // As shipped, ProFTPD allows neither APPE nor REST before STOR
    // (AllowStoreRestart off): the refusal is clear and the part stays.
    EXPECT_FALSE(ftp.RunAndWait(&TCustomFtpClient::AppendAsync));
    EXPECT_EQ(ftp.ErrorMessage(), "451 resume.bin: Append/Restart not permitted, try again") << failure().toStdString();
    EXPECT_EQ(QFileInfo(remotePath("resume.bin")).size(), stored);
    ASSERT_TRUE(upload("source", "resume.bin")) << "uploaded anew: " << failure().toStdString();
  } else {
    ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::AppendAsync)) << failure().toStdString();
    EXPECT_EQ(ftp.ByteCount(), bytes.size() - stored);
  }
  ftp.AppendFrom = 0;
  EXPECT_TRUE(readFile(remotePath("resume.bin")) == bytes) << "resumed upload differs";

  ftp.OnProgress = cutAfter(1'000'000);
  EXPECT_FALSE(download("resume.bin", "resume.bin"));
  ftp.OnProgress = nullptr;
  const qint64 partial = QFileInfo(localPath("resume.bin")).size();
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, bytes.size());
  reconnect();
  ftp.LocalFileName = localPath("resume.bin");
  ftp.HostFileName = "resume.bin";
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RestGetAsync)) << failure().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("> REST %1").arg(partial))) << failure().toStdString();
  EXPECT_TRUE(readFile(localPath("resume.bin")) == bytes) << "resumed download differs";
}

// Rename, delete, make and remove folders; a folder that is not empty is
// not removed, and the server says so.
TEST_P(ServerTable, FilesAndFolders) {
  ASSERT_TRUE(cwd("ops")) << failure().toStdString();
  ftp.HostFileName = "rename me.txt";
  ftp.LocalFileName = "renamed.txt";
  ASSERT_TRUE(ftp.RunAndWait(&TCustomFtpClient::RenAsync)) << failure().toStdString();
  EXPECT_FALSE(QFile::exists(remotePath("ops/rename me.txt")));
  EXPECT_EQ(readFile(remotePath("ops/renamed.txt")), "renamed");

  ftp.HostFileName = "delete me.txt";
  ASSERT_TRUE(ftp.Dele()) << failure().toStdString();
  EXPECT_FALSE(QFile::exists(remotePath("ops/delete me.txt")));

  ftp.HostFileName = "new folder";
  ASSERT_TRUE(ftp.Mkd()) << failure().toStdString();
  EXPECT_TRUE(QFileInfo(remotePath("ops/new folder")).isDir());
  ASSERT_TRUE(ftp.Rmd()) << failure().toStdString();
  EXPECT_FALSE(QFileInfo::exists(remotePath("ops/new folder")));

  ftp.HostFileName = "full";
  EXPECT_FALSE(ftp.Rmd());
  EXPECT_TRUE(ftp.ErrorMessage().contains(QRegularExpression("^5[0-9][0-9] .*\\S")))
      << failure().toStdString();
  EXPECT_TRUE(QFile::exists(remotePath("ops/full/kept.txt")));
  std::cout << "[ refusal ] " << serverName(GetParam().server) << " RMD of a full folder: "
            << ftp.ErrorMessage().toStdString() << "\n";
  // The session goes on.
  ASSERT_TRUE(ftp.Pwd()) << failure().toStdString();
}

// The server's own refusals are errors with its reason: a missing file, an
// account that may not write, a full quota.
TEST_P(ServerTable, Refusals) {
  EXPECT_FALSE(download("no such file.bin", "missing"));
  EXPECT_TRUE(ftp.ErrorMessage().contains(QRegularExpression("^5[0-9][0-9] .*\\S"))) << failure().toStdString();
  std::cout << "[ refusal ] " << serverName(GetParam().server) << " missing file: " << ftp.ErrorMessage().toStdString()
            << "\n";
  ASSERT_TRUE(ftp.Pwd()) << "the session goes on: " << failure().toStdString();
  if (GetParam().tls) return;  // the other accounts are tried in plain FTP

  {
    QTemporaryDir readOnlyRoot;
    writeFile(QDir(readOnlyRoot.path()).filePath("there.txt"), "there");
    RunningServer readOnly = startServer(GetParam().server, readOnlyRoot.path(), {}, true);
    if (!readOnly.port) {
      std::cout << "[ skipped ] read-only account: " << readOnly.error.toStdString() << "\n";
    } else {
      TFtpClient guest;
      configure(guest, readOnly);
      ASSERT_TRUE(guest.Connect()) << guest.ErrorMessage().toStdString();
      guest.HostFileName = "there.txt";
      guest.LocalFileName = localPath("there.txt");
      EXPECT_TRUE(guest.Get()) << guest.ErrorMessage().toStdString();
      writeFile(localPath("refused"), "refused");
      guest.LocalFileName = localPath("refused");
      guest.HostFileName = "refused.txt";
      EXPECT_FALSE(guest.Put());
      EXPECT_TRUE(guest.ErrorMessage().contains(QRegularExpression("^5[0-9][0-9] .*\\S")))
          << guest.ErrorMessage().toStdString() << "\n"
          << log.join('\n').toStdString();
      EXPECT_FALSE(QFile::exists(QDir(readOnlyRoot.path()).filePath("refused.txt")));
      std::cout << "[ refusal ] " << serverName(GetParam().server) << " read-only upload: "
                << guest.ErrorMessage().toStdString() << "\n";
      guest.HostFileName = "made";
      EXPECT_FALSE(guest.Mkd());
      EXPECT_TRUE(guest.ErrorMessage().startsWith(u'5')) << guest.ErrorMessage().toStdString();
      guest.HostFileName = "there.txt";
      EXPECT_FALSE(guest.Dele());
      EXPECT_TRUE(guest.ErrorMessage().startsWith(u'5')) << guest.ErrorMessage().toStdString();
      EXPECT_TRUE(QFile::exists(QDir(readOnlyRoot.path()).filePath("there.txt")));
    }
  }

  // Quotas: Pure-FTPd's own, ProFTPD's mod_quotatab; vsftpd and pyftpdlib have none.
  if (GetParam().server != Server::PureFtpd && GetParam().server != Server::ProFtpd) return;
  QTemporaryDir quotaRoot;
  RunningServer limited = startServer(GetParam().server, quotaRoot.path(), {}, false, 1);
  ASSERT_TRUE(limited.port) << limited.error.toStdString();
  TFtpClient full;
  configure(full, limited);
  ASSERT_TRUE(full.Connect()) << full.ErrorMessage().toStdString();
  writeFile(localPath("too big"), randomBytes(3'000'000, 3));
  full.LocalFileName = localPath("too big");
  full.HostFileName = "too big";
  EXPECT_FALSE(full.Put());
  EXPECT_TRUE(full.ErrorMessage().contains(QRegularExpression("^5[0-9][0-9] .*[Qq]uota")))
      << full.ErrorMessage().toStdString() << "\n"
      << log.join('\n').toStdString();
  std::cout << "[ refusal ] " << serverName(GetParam().server) << " quota: " << full.ErrorMessage().toStdString()
            << "\n";
  EXPECT_FALSE(QFile::exists(QDir(quotaRoot.path()).filePath("too big")));
}

std::vector<Mode> allModes() {
  std::vector<Mode> modes;
  for (Server server : {Server::PyFtpdLib, Server::Vsftpd, Server::ProFtpd, Server::PureFtpd})
    for (bool tls : {false, true})
      for (bool passive : {true, false}) modes.push_back({server, passive, tls});
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTable, ::testing::ValuesIn(allModes()), modeName);

std::vector<Mode> passiveModes() {
  std::vector<Mode> modes;
  for (const Mode& m : allModes())
    if (m.passive) modes.push_back(m);
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Servers, LargeFiles, ::testing::ValuesIn(passiveModes()), modeName);

std::vector<Mode> passivePlainModes() {
  std::vector<Mode> modes;
  for (const Mode& m : passiveModes())
    if (!m.tls) modes.push_back(m);
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Servers, LargeText, ::testing::ValuesIn(passivePlainModes()), modeName);

}  // namespace
}  // namespace vantrel::testing
