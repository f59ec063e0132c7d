// Servers as users meet them, beyond the FTP server table: inetutils' ftpd
// (run per connection, as inetd runs it), ProFTPD's mod_sftp, an SFTP
// server built on asyncssh, and OpenSSH. One set of cases for all: a folder
// with links (to a file, to a folder, to nothing), names with blanks at
// either end and a UTF-8 name, listed and fetched by the engine; the folder
// downloaded as a tree by the transfer queue and uploaded again, byte for
// byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "directory/listing_parser.h"
#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"
#include "support/ssh_server.h"
#include "transfer_files.h"
#include "sftp/engine_factory.h"
#include "transfers/transfer_queue.h"

// Runs one set of checks against four real servers, each started for the test and skipped if it
// cannot start. SetUp fills a served folder, starts the server the parameter names, writes its
// host key into the test's own known_hosts where it speaks SFTP, and logs an engine in. The path
// the server then reports is put before each remote path, so the cases hold whether or not the
// account is confined. One case drives that engine directly; the other gives the same profile to a
// transfer queue and compares digests of the trees on disk.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel::testing {
namespace {

// A new kind needs a case in kindName and in SetUp and a place in the suite's values. SetUp treats
// each kind but Inetutils as SFTP.
enum class Kind { Inetutils, ProftpdSftp, Asyncssh, OpenSsh };

// The result becomes part of the test's name, where gtest takes only letters, digits and
// underscores, hence underscores instead of blanks or hyphens.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Inetutils: return "inetutils_ftpd";
    case Kind::ProftpdSftp: return "proftpd_mod_sftp";
    case Kind::Asyncssh: return "asyncssh";
    case Kind::OpenSsh: return "openssh";
  }
  return "?";
}

// Runs this thread's events while it waits, so work that depends on them can go on. The condition
// is tested before the deadline: one met during the last pass still counts as met.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Blanks at either end are lost as soon as any step trims a line or a name, so these two names
// catch it.
const QString kLeading = QStringLiteral("  leading two spaces.txt");
const QString kTrailing = QStringLiteral("trailing blank.txt ");
const QString kUtf8 = QStringLiteral("Grüße ✓ 日本.txt");

// inetutils' ftpd as inetd runs it: a launcher hands each connection to a
// new ftpd. It logs in system accounts whose shell /etc/shells lists, so
// the launcher runs in a mount namespace of its own where /etc/shells is a
// file of the test's that lists the account's shell (nologin): the
// machine's file and accounts with a real shell are left as they are.
class InetutilsServer {
 public:
  // Each early return leaves port_ at 0 and puts the reason in error_; the fixture skips on port 0
  // and shows that reason. The folder must be filled before this runs, since the chown below
  // reaches only what is there.
  explicit InetutilsServer(const QString& root) {
    if (::geteuid() != 0) {
      error_ = QStringLiteral("inetutils' ftpd needs root (system accounts); skipped");
      return;
    }
    const QString servers = UnpackedServersFolder();
    const QString ftpd = QDir(servers).filePath(QStringLiteral("usr/sbin/ftpd"));
    // An empty folder name would make ftpd a path relative to the current directory, so it is
    // tested as well as the file.
    if (servers.isEmpty() || !QFile::exists(ftpd)) {
      error_ = QStringLiteral("inetutils' ftpd is not unpacked (bash scripts/setup puts it into build/test-servers); "
                              "skipped");
      return;
    }
    // Being root is not enough, as a container may still refuse a new mount namespace. This tries
    // one with a command that does nothing.
    if (QProcess::execute(QStringLiteral("unshare"), {"--mount", "true"}) != 0) {
      error_ = QStringLiteral("no mount namespace for inetutils' ftpd here; skipped");
      return;
    }
    QFile random(QStringLiteral("/dev/urandom"));
    random.open(QIODevice::ReadOnly);
    // 12 random bytes become 24 hex digits, so the password holds no colon or line end that would
    // upset the "user:password" line chpasswd reads.
    password_ = QString::fromLatin1(random.read(12).toHex());
    const qint64 pid = ::getpid();
    // The process number keeps the accounts of test programs running side by side apart.
    user_ = QStringLiteral("%1%2-inet").arg(QLatin1String(VsftpdServer::kAccountPrefix)).arg(pid);
    LetEveryoneWalkInto(root);
    {
      TestAccountLock lock;
      // Process numbers come round again, and useradd refuses a name that exists, so an account
      // left under this name has to go first.
      RemoveTestAccount(user_);
      // The account's comment carries the process number and its start time: together they tell
      // this process from a later one with the same number.
      if (!RunTool(QStringLiteral("useradd"),
                   {"-M", "-d", root, "-s", "/usr/sbin/nologin", "-c",
                    VsftpdServer::accountComment(pid, VsftpdServer::processStartTicks(pid)), user_}) ||
          !RunTool(QStringLiteral("chpasswd"), {"-c", "SHA512"}, (user_ + u':' + password_).toUtf8() + '\n')) {
        error_ = QStringLiteral("could not make the test account ") + user_;
        return;
      }
      made_ = true;
    }
    // The account must own the tree to store files in it. With -h the links themselves change
    // owner; without it chown would follow them and fail on the dangling one.
    RunTool(QStringLiteral("chown"), {"-R", "-h", user_, root});
    const QString shells = work_.filePath(QStringLiteral("shells"));
    writeFile(shells, "/usr/sbin/nologin\n");
    // The "sh" after the script is $0 and the shells file is $1; after the shift "$@" is the
    // launcher and ftpd. The && keeps the launcher from running if the mount failed, and exec puts
    // Python in the shell's place, so process_ is the launcher itself when it is stopped.
    const QString script =
        QStringLiteral("mount --bind \"$1\" /etc/shells && shift && exec /usr/bin/python3 \"$@\"");
    // Standard error stays out of the PORT line and is kept for the message if the start fails.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Private propagation keeps the bind mount inside this namespace; were it shared, the
    // machine's own /etc/shells would be covered too.
    process_.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                               shells, QStringLiteral(INETD_LAUNCHER), ftpd});
    if (!process_.waitForStarted(10000)) {
      error_ = QStringLiteral("the launcher did not start");
      return;
    }
    QDeadlineTimer deadline(15000);
    // Waits in steps of 200 ms, so a launcher that exits early ends the wait at once instead of
    // after the full 15 seconds.
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running)
      process_.waitForReadyRead(200);
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
      error_ = QStringLiteral("the launcher failed: ") + QString::fromLocal8Bit(process_.readAllStandardError());
      return;
    }
    // "PORT 40123" gives 40123. Text that is no number gives 0, which the fixture takes as not
    // started.
    port_ = quint16(line.mid(5).toUInt());
  }
  ~InetutilsServer() {
    // The launcher goes before the account, so it cannot start another ftpd for an account that is
    // being removed.
    StopProcess(process_);
    if (made_) {
      TestAccountLock lock;
      RemoveTestAccount(user_);
    }
  }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  const QString& user() const { return user_; }
  const QString& password() const { return password_; }

 private:
  QTemporaryDir work_;
  QProcess process_;
  QString user_, password_, error_;
  quint16 port_ = 0;
  bool made_ = false;
};

// asyncssh's SFTP server: the served folder is the account's whole file
// system.
class AsyncsshServer {
 public:
  explicit AsyncsshServer(const QString& root) {
    const QString key = work_.filePath(QStringLiteral("host.pub"));
    password_ = QStringLiteral("asyncssh-secret");
    // The server writes its public host key to the file named here, which is read only once the
    // start has given a port.
    port_ = StartPythonFtpServer(process_,
                                 {QStringLiteral(ASYNCSSH_SFTP_SERVER), "--root", root, "--user", user(), "--password",
                                  password_, "--host-key-out", key},
                                 error_);
    if (!port_) {
      error_ = QStringLiteral("the asyncssh server did not start (Debian: python3-asyncssh): ") + error_;
      return;
    }
    const QStringList fields = QString::fromLatin1(readFile(key)).simplified().split(u' ');
    knownHostsLine_ = QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(port_).arg(fields.value(0), fields.value(1));
  }
  ~AsyncsshServer() { StopProcess(process_); }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  QString user() const { return QStringLiteral("tester"); }
  const QString& password() const { return password_; }
  const QString& knownHostsLine() const { return knownHostsLine_; }

 private:
  QTemporaryDir work_;
  QProcess process_;
  QString password_, error_, knownHostsLine_;
  quint16 port_ = 0;
};

// Just one of the four server pointers is set in a test. A skip or a fatal failure in SetUp keeps
// the test body from running, but TearDown still runs and puts HOME back.
class ServerKinds : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(served.isValid() && local.isValid() && home.isValid());
    // known_hosts and the keys tried are the test's own.
    oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("SSH_AUTH_SOCK");
    QDir root(served.path());
    ASSERT_TRUE(root.mkpath("list/dir"));
    writeFile(served.filePath("list/target.txt"), "the target's bytes\n");
    // 70000 bytes are more than one 64 KiB block holds, so this file also tests that pieces are
    // joined in the right order.
    writeFile(served.filePath("list/dir/inner.txt"), PatternBytes(70000, 3));
    writeFile(served.filePath("list/" + kLeading), "two blanks before\n");
    writeFile(served.filePath("list/" + kTrailing), "one blank after\n");
    writeFile(served.filePath("list/" + kUtf8), "utf-8\n");
    // The targets are relative, so they still resolve where the server shows the served folder as
    // "/"; an absolute path would lead nowhere there.
    ASSERT_TRUE(QFile::link("target.txt", served.filePath("list/link_to_file")));
    ASSERT_TRUE(QFile::link("dir", served.filePath("list/link_to_dir")));
    ASSERT_TRUE(QFile::link("missing", served.filePath("list/dangling")));
    // Made before the server starts, so that the change of owner covers it and the account may
    // upload into it.
    ASSERT_TRUE(root.mkpath("up"));

    profile.Host = QStringLiteral("127.0.0.1");
    profile.Passive = true;
    profile.TimeOut = 30;
    QString knownHosts;
    switch (GetParam()) {
      case Kind::Inetutils:
        inetutils = std::make_unique<InetutilsServer>(served.path());
        if (!inetutils->port()) GTEST_SKIP() << inetutils->error().toStdString();
        profile.Port = inetutils->port();
        profile.User = inetutils->user();
        profile.Password = inetutils->password();
        break;
      case Kind::ProftpdSftp: {
        FtpServerOptions options;
        options.sftp = true;
        proftpd = std::make_unique<ProFtpdServer>(served.path(), options);
        if (!proftpd->running()) GTEST_SKIP() << proftpd->error().toStdString();
        profile.Port = proftpd->port();
        profile.User = proftpd->user();
        profile.Password = proftpd->password();
        knownHosts = proftpd->knownHostsLine();
        break;
      }
      case Kind::Asyncssh:
        asyncssh = std::make_unique<AsyncsshServer>(served.path());
        if (!asyncssh->port()) GTEST_SKIP() << asyncssh->error().toStdString();
        profile.Port = asyncssh->port();
        profile.User = asyncssh->user();
        profile.Password = asyncssh->password();
        knownHosts = asyncssh->knownHostsLine();
        break;
      case Kind::OpenSsh:
        openssh = std::make_unique<SshServer>(served.path());
        if (!openssh->running()) GTEST_SKIP() << openssh->error().toStdString();
        // Comes after the start because the account's name is asked of the running server. As
        // above, -h is for the dangling link.
        QProcess::execute(QStringLiteral("chown"), {"-R", "-h", openssh->user(), served.path()});
        profile.Port = openssh->port();
        profile.User = openssh->user();
        profile.Password = openssh->password();
        knownHosts = openssh->knownHostsLine();
        break;
    }
    // The key must be in known_hosts before Connect, and Protocol must be set before IsSftp() is
    // asked below. Plain FTP has no host key.
    if (GetParam() != Kind::Inetutils) {
      profile.Protocol = QStringLiteral("SFTP");
      QDir(home.path()).mkpath(".ssh");
      writeFile(home.filePath(".ssh/known_hosts"), knownHosts.toUtf8() + '\n');
    }
    engine.reset(CreateEngine(profile.IsSftp() ? SiteProtocol::Sftp : SiteProtocol::Ftp, nullptr));
    engine->HostName = profile.Host;
    engine->Port = QString::number(profile.Port);
    engine->UserName = profile.User;
    engine->PassWord = profile.Password;
    engine->Passive = true;
    engine->AskFeatures = true;
    engine->OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    engine->Timeout = 30;
    ASSERT_TRUE(engine->Connect()) << failure();
    // Fetched files are compared byte for byte, and a text transfer could change their line ends.
    engine->SetBinary(true);
    ASSERT_TRUE(engine->TypeSet()) << failure();
    // Where the server put the account: "/" where it is confined, its home
    // where not.
    ASSERT_TRUE(engine->Pwd()) << failure();
    start = engine->ReplyPath();
    ASSERT_TRUE(start.startsWith(u'/')) << failure();
  }
  void TearDown() override { qputenv("HOME", oldHome); }

  // With start "/" the name "list" gives "/list", with "/home/a" it gives "/home/a/list": no
  // doubled slash either way.
  QString remote(const QString& name) const { return (start.endsWith(u'/') ? start : start + u'/') + name; }
  // Reads the engine, so it may be used only after SetUp has created it. gtest evaluates it only
  // when an assertion fails.
  std::string failure() const { return (engine->ErrorMessage() + u'\n' + log.join(u'\n')).toStdString(); }

  // Members are destroyed in reverse order: the engine before the servers, and the servers before
  // the folders they serve. Keep the folders first.
  QTemporaryDir served, local, home;
  QByteArray oldHome;
  SiteProfile profile;
  std::unique_ptr<InetutilsServer> inetutils;
  std::unique_ptr<ProFtpdServer> proftpd;
  std::unique_ptr<AsyncsshServer> asyncssh;
  std::unique_ptr<SshServer> openssh;
  std::unique_ptr<TFtpClient> engine;
  QStringList log;
  QString start;
};

// The listing shows every name as it is and each link for what it is
// (FTP's LIST does not say: a link to try), and the names with blanks and
// UTF-8 are fetched byte for byte.
TEST_P(ServerKinds, ListingAndNames) {
  // The fetches at the end name files without a folder, so they depend on this change of folder.
  engine->HostDirName = remote("list");
  ASSERT_TRUE(engine->Cwd()) << failure();
  engine->HostFileName.clear();
  engine->LocalFileName = local.filePath("listing.txt");
  ASSERT_TRUE(engine->Dir()) << failure();
  const QString text = DecodeListingText(readFile(engine->LocalFileName));
  const ListingFormat format = DetectListingFormatFromText(ListingFormat::Undetected, text);
  QMap<QString, ListingEntry> entries;
  for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
    // Only the CR is cut. Trimming the line would also take the blank that ends kTrailing and the
    // name would no longer match.
    if (line.endsWith(u'\r')) line.chop(1);
    // Lines that are no entry, such as a "total" line, give no value and are passed over.
    if (const auto e = ParseListingLine(format, line)) entries.insert(e->Name, *e);
  }
  const std::string shown = text.toStdString();
  for (const QString& name : {QStringLiteral("target.txt"), kLeading, kTrailing, kUtf8}) {
    // Must be fatal: operator[] below would insert an empty entry for a missing name and test that
    // instead.
    ASSERT_TRUE(entries.contains(name)) << name.toStdString() << "\n" << shown;
    EXPECT_FALSE(entries[name].IsFolder) << name.toStdString();
  }
  EXPECT_TRUE(entries["dir"].IsFolder) << shown;
  ASSERT_TRUE(entries.contains("link_to_file") && entries.contains("link_to_dir") && entries.contains("dangling"))
      << shown;
  if (profile.IsSftp()) {
    // The server's stat tells.
    EXPECT_FALSE(entries["link_to_file"].IsFolder) << shown;
    EXPECT_TRUE(entries["link_to_dir"].IsFolder && !entries["link_to_dir"].IsLink) << shown;
  } else {
    EXPECT_TRUE(entries["link_to_file"].IsLink) << shown;
    EXPECT_TRUE(entries["link_to_dir"].IsLink) << shown;
  }
  // Holds for both protocols, as a stat that follows the link finds nothing to describe.
  EXPECT_TRUE(entries["dangling"].IsLink) << shown;

  for (const QString& name : {kLeading, kTrailing, kUtf8}) {
    SCOPED_TRACE(name.toStdString());
    engine->HostFileName = name;
    // The local name is plain, so only the remote side of the transfer has to cope with the
    // unusual name.
    engine->LocalFileName = local.filePath("fetched");
    ASSERT_TRUE(engine->Get()) << failure();
    EXPECT_EQ(readFile(local.filePath("fetched")), readFile(served.filePath("list/" + name)));
  }
}

// The folder as a tree through the queue: links to files arrive as the
// file, links to folders as the folder, the link to nothing fails and
// leaves nothing; what arrived goes up again unchanged.
TEST_P(ServerKinds, TreeDownAndUp) {
  auto queue = std::make_unique<TransferQueue>(profile);
  queue->SetLimit(2);
  queue->SetWorkFolder(local.filePath("work"));
  queue->SetRetryDelays({200});
  QStringList queueLog;
  QObject::connect(queue.get(), &TransferQueue::LogLine, [&](const QString& line) { queueLog << line; });
  QObject::connect(queue.get(), &TransferQueue::Dialogue,
                   [&](int session, const QString& line) { queueLog << QStringLiteral("%1 %2").arg(session).arg(line); });
  const QString down = local.filePath("down");
  queue->AddFolderDownload(remote("list"), down);
  // WaitFor tests its condition before it runs any events, so a queue that had yet to start would
  // pass for a finished one. This pass lets it begin.
  QCoreApplication::processEvents();
  ASSERT_TRUE(WaitFor([&] { return !queue->Running(); }, 120000)) << queueLog.join('\n').toStdString();

  QMap<QString, QString> expected = TreeDigest(served.filePath("list/dir"));
  QMap<QString, QString> wanted;
  // dir holds inner.txt, so this yields dir/inner.txt and link_to_dir/inner.txt with the same
  // digest.
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    wanted.insert("dir/" + it.key(), it.value());
    wanted.insert("link_to_dir/" + it.key(), it.value());
  }
  const QMap<QString, QString> listed = TreeDigest(served.filePath("list"));
  // Picked by name, so the result does not depend on how TreeDigest treats the links in the served
  // folder.
  for (const QString& name : {QStringLiteral("target.txt"), kLeading, kTrailing, kUtf8}) wanted.insert(name, listed.value(name));
  wanted.insert("link_to_file", wanted.value("target.txt"));
  // Comparing whole maps, seven files in all, also catches a file too many, not just a missing or
  // changed one.
  EXPECT_EQ(TreeDigest(down), wanted) << queueLog.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(down + "/dangling")) << queueLog.join('\n').toStdString();
  // The count matters as well as the path: with no failed entry the checks in the loop would never
  // run.
  int failed = 0;
  for (const QueueEntry& e : queue->Entries())
    if (e.Now == QueueEntry::State::Failed) {
      ++failed;
      EXPECT_TRUE(e.RemotePath.endsWith("/dangling")) << e.RemotePath.toStdString() << ": " << e.Reason.toStdString();
      EXPECT_TRUE(e.Reason.startsWith("A link to nothing the server can send")) << e.Reason.toStdString();
    }
  EXPECT_EQ(failed, 1) << queueLog.join('\n').toStdString();

  queue->AddFolderUpload(down, remote("up/tree"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(WaitFor([&] { return !queue->Running(); }, 120000)) << queueLog.join('\n').toStdString();
  // Same map as for the download: what were links on the server are now files and folders of their
  // own.
  EXPECT_EQ(TreeDigest(served.filePath("up/tree")), wanted) << queueLog.join('\n').toStdString();
}

// The last argument names each case, as in Servers/ServerKinds.TreeDownAndUp/openssh, so one
// server can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Servers, ServerKinds,
                         ::testing::Values(Kind::Inetutils, Kind::ProftpdSftp, Kind::Asyncssh, Kind::OpenSsh),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace vantrel::testing
