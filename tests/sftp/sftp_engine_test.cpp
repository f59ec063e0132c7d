// The SFTP engine against OpenSSH's sshd on loopback: host keys, log-ins,
// listings, transfers, file operations and failures, through the same
// blocking wrappers the windows use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "directory/listing_parser.h"
#include "sftp/sftp_client.h"
#include "support/files.h"
#include "support/ssh_server.h"

namespace vantrel::testing {
namespace {

// Runs the event loop until the condition holds, so that a request started without a blocking
// wrapper can move on. The condition is looked at before the clock, so one that already holds
// gives true even with ms at 0. Each turn stops taking further events after 20 ms, so that both
// are looked at again.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The same size and seed give the same bytes at every run, so a failure can be repeated. Random
// content makes a lost, repeated or misplaced block show up in a comparison.
QByteArray randomBytes(qsizetype n, quint32 seed = 20261217) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  // Fills whole 32-bit words only; the loop below adds the rest. For n = 17, four words cover
  // bytes 0 to 15 and the loop writes byte 16.
  rng.fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
  for (qsizetype i = n / 4 * 4; i < n; ++i) out[i] = char(rng.generate());
  return out;
}

// Holds the server, the engine under test and a folder for each side. A test lays out its files,
// calls start, and then connect or sftp.Connect. The handlers set in start take their replies from
// the answers and promptAnswers queues, which a test fills beforehand, and record what was asked.
// chownRemote needs the server's user name, so it can only follow start.
class SftpEngine : public ::testing::Test {
 protected:
  // An agent of whoever runs the tests must not offer its keys here; the agent test sets the
  // variable to an agent of its own.
  void SetUp() override { qunsetenv("SSH_AUTH_SOCK"); }

  // Starts the server and points the engine at it, with a known_hosts file
  // and key folder of the test's own.
  void start(const SshServer::Options& options = {}) {
    server = std::make_unique<SshServer>(remote.path(), options);
    if (!server->running()) GTEST_SKIP() << server->error().toStdString();
    sftp.HostName = QStringLiteral("127.0.0.1");
    sftp.Port = QString::number(server->port());
    sftp.UserName = server->user();
    sftp.PassWord = server->password();
    sftp.KnownHostsFile = knownHosts();
    // Emptied so that host keys known to the machine can't answer in place of the test's own
    // known_hosts file.
    sftp.SystemKnownHostsFiles = {};
    // The tests never create this folder, so no identity file is found in it.
    sftp.IdentityFolder = QDir(local.path()).filePath(QStringLiteral("no-keys"));
    sftp.UseAgent = false;
    sftp.Timeout = 60;
    sftp.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    // The key is recorded before the answer is chosen, so asked counts questions and not
    // acceptances. An empty queue refuses, which makes a question the test did not expect fail the
    // log-in.
    sftp.OnHostKey = [this](TCustomFtpClient*, const HostKeyInfo& key) {
      asked << key;
      if (answers.empty()) return HostKeyDecision::Refuse;
      const HostKeyDecision a = answers.front();
      answers.pop_front();
      return a;
    };
    // Works like the host key handler: the text is recorded first, and with an empty queue the
    // prompt stays unanswered.
    sftp.OnPrompt = [this](TCustomFtpClient*, SftpPrompt& p) {
      prompts << p.Text;
      if (promptAnswers.empty()) return false;
      p.Answer = promptAnswers.front();
      promptAnswers.pop_front();
      return true;
    };
  }
  // Logs in, trusting the host key for this session.
  void connect() {
    // Used up by one question. As ThisTime writes nothing to known_hosts, a later connect() is
    // asked again and needs this new entry.
    answers.push_back(HostKeyDecision::ThisTime);
    ASSERT_TRUE(sftp.Connect()) << failure();
  }
  // Streamed behind a check, this is evaluated only when the check fails, so the log is not joined
  // for nothing.
  std::string failure() const { return (sftp.ErrorMessage() + u'\n' + log.join(u'\n')).toStdString(); }
  QString knownHosts() const { return QDir(local.path()).filePath(QStringLiteral("known_hosts")); }
  QString localPath(const QString& name) const { return QDir(local.path()).filePath(name); }
  QString remotePath(const QString& name) const { return QDir(remote.path()).filePath(name); }
  // The remote name goes to the engine as given, relative or absolute, while the local one is
  // placed in the local folder. Both fields stay set afterwards, as they do after upload and list.
  bool download(const QString& remoteName, const QString& localName) {
    sftp.HostFileName = remoteName;
    sftp.LocalFileName = localPath(localName);
    return sftp.Get();
  }
  bool upload(const QString& localName, const QString& remoteName) {
    sftp.HostFileName = remoteName;
    sftp.LocalFileName = localPath(localName);
    return sftp.Put();
  }
  // Lists the current remote folder, which an empty HostFileName stands for, into a local file,
  // and reads that back with the Unix listing parser. Lines the parser flags as bad go to hostile
  // if the caller gave it; other lines without an entry are dropped.
  QList<ListingEntry> list(QStringList* hostile = nullptr) {
    sftp.HostFileName.clear();
    sftp.LocalFileName = localPath(QStringLiteral("listing.txt"));
    EXPECT_TRUE(sftp.Dir()) << failure();
    QList<ListingEntry> out;
    for (const QString& line : DecodeListingText(readFile(sftp.LocalFileName)).split(u'\n', Qt::SkipEmptyParts)) {
      bool bad = false;
      // Takes off one carriage return and nothing else, since blanks at the end of the line belong
      // to the file name.
      const QString text = line.endsWith(u'\r') ? line.chopped(1) : line;
      if (auto e = ParseListingLine(ListingFormat::Unix, text, &bad)) out << *e;
      if (bad && hostile) *hostile << text;
    }
    return out;
  }
  // The server's account owns what the test puts in its home.
  void chownRemote() { QProcess::execute(QStringLiteral("chown"), {"-R", server->user(), remote.path()}); }

  // The order of these members matters when the fixture ends: the engine goes first, then the
  // server, and only then the folders the server works in.
  QTemporaryDir remote;
  QTemporaryDir local;
  std::unique_ptr<SshServer> server;
  TSftpClient sftp;
  QStringList log;
  // Keys that were put to the handler as a question; a known, pinned or changed key adds nothing
  // here.
  QList<HostKeyInfo> asked;
  std::deque<HostKeyDecision> answers;
  QStringList prompts;
  std::deque<QString> promptAnswers;
};

// ---- host keys --------------------------------------------------------------------

TEST_F(SftpEngine, UnknownKeyIsAskedOnceAndTrustedAlwaysIsWrittenAsOpenSshReadsIt) {
  start();
  answers.push_back(HostKeyDecision::Always);
  ASSERT_TRUE(sftp.Connect()) << failure();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].TypeName(), "ED25519");
  // The fingerprint reads as ssh-keygen prints it.
  QProcess keygen;
  // The tool prints the key's length, comment and type on the same line, hence a search for the
  // fingerprint and not a comparison.
  keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", server->hostPublicKeyFile()});
  ASSERT_TRUE(keygen.waitForFinished(30000));
  EXPECT_TRUE(QString::fromLatin1(keygen.readAll()).contains(asked[0].Fingerprint)) << asked[0].Fingerprint.toStdString();
  EXPECT_TRUE(sftp.Quit());
  EXPECT_FALSE(sftp.Connected());

  // Hashed, and found by OpenSSH's own tool under [host]:port.
  EXPECT_TRUE(readFile(knownHosts()).startsWith("|1|"));
  QProcess find;
  // The host is hashed in the file, so a plain text search would not find it. The tool hashes its
  // own search text in the same way, and exit code 0 means that it found the entry.
  find.start("ssh-keygen", {"-F", QStringLiteral("[127.0.0.1]:%1").arg(server->port()), "-f", knownHosts()});
  ASSERT_TRUE(find.waitForFinished(30000));
  EXPECT_EQ(find.exitCode(), 0) << find.readAll().toStdString();

  // Known now: no question the second time.
  log.clear();
  // The answers queue is empty by now, so a second question would be refused and this log-in would
  // fail.
  ASSERT_TRUE(sftp.Connect()) << failure();
  EXPECT_EQ(asked.size(), 1);
}

TEST_F(SftpEngine, ThisTimeOnlyWritesNothingAndRefusalSendsNoUserName) {
  start();
  // One answer for each log-in. That the second one is used at all shows that the first acceptance
  // was not kept.
  answers = {HostKeyDecision::ThisTime, HostKeyDecision::Refuse};
  ASSERT_TRUE(sftp.Connect()) << failure();
  EXPECT_TRUE(sftp.Quit());
  EXPECT_FALSE(QFile::exists(knownHosts()));
  // Leaves only the second log-in's lines to be searched for USER.
  log.clear();
  EXPECT_FALSE(sftp.Connect());
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(sftp.ErrorMessage().contains("not accepted")) << failure();
  EXPECT_FALSE(log.join('\n').contains("USER")) << failure();
  EXPECT_FALSE(sftp.Connected());
}

TEST_F(SftpEngine, ChangedKeyIsRefusedWithBothFingerprintsAndTheLineWithoutAQuestion) {
  start();
  writeFile(knownHosts(), "# first line\n" + server->knownHostsLine().toLatin1() + "\n");
  ASSERT_TRUE(sftp.Connect()) << failure();
  EXPECT_TRUE(asked.isEmpty());
  // The line reads host, type and base64 blob, so part 2, counted from 0, is the key; the
  // fingerprint is made from its decoded bytes.
  const QString old = KnownHosts::Fingerprint(
      QByteArray::fromBase64(server->knownHostsLine().section(u' ', 2, 2).toLatin1()));
  EXPECT_TRUE(sftp.Quit());
  // Only the server's key is replaced. known_hosts keeps the old one, which makes the new key a
  // changed one and not an unknown one.
  ASSERT_TRUE(server->replaceHostKey());
  const QString now = KnownHosts::Fingerprint(
      QByteArray::fromBase64(server->knownHostsLine().section(u' ', 2, 2).toLatin1()));
  // An acceptance lies ready on purpose: if the engine did ask, the log-in would succeed and the
  // next check would fail.
  answers.push_back(HostKeyDecision::Always);
  EXPECT_FALSE(sftp.Connect());
  EXPECT_TRUE(asked.isEmpty());
  const QString message = sftp.ErrorMessage();
  EXPECT_TRUE(message.contains("CHANGED")) << message.toStdString();
  EXPECT_TRUE(message.contains(old)) << message.toStdString();
  EXPECT_TRUE(message.contains(now)) << message.toStdString();
  EXPECT_TRUE(message.contains("line 2 of " + knownHosts())) << message.toStdString();
  EXPECT_FALSE(sftp.Connected());
}

// Sessions opened beside a window's take the key it accepted, asking
// nothing; another key is refused as a changed one.
TEST_F(SftpEngine, PinnedKeyIsTakenSilentlyAndAnotherIsRefusedAsChanged) {
  start();
  connect();
  const HostKeyInfo accepted = sftp.AcceptedHostKey();
  ASSERT_FALSE(accepted.Blob.isEmpty());
  EXPECT_TRUE(sftp.Quit());
  // The first log-in was accepted with ThisTime, so known_hosts holds nothing. If the next one
  // asks no question, the pinned key alone let it through.
  sftp.PinnedHostKey = accepted;
  asked.clear();
  ASSERT_TRUE(sftp.Connect()) << failure();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(sftp.Quit());
  ASSERT_TRUE(server->replaceHostKey());
  answers.push_back(HostKeyDecision::Always);
  EXPECT_FALSE(sftp.Connect());
  EXPECT_TRUE(asked.isEmpty());
  const QString message = sftp.ErrorMessage();
  EXPECT_TRUE(message.contains("CHANGED")) << message.toStdString();
  EXPECT_TRUE(message.contains(accepted.Fingerprint)) << message.toStdString();
  EXPECT_FALSE(sftp.Connected());
}

// ---- log-ins ----------------------------------------------------------------------

TEST_F(SftpEngine, KeyFileLogsInWhereThePasswordIsNotTaken) {
  SshServer::Options options;
  options.password = false;
  start(options);
  // With no password stored and password log-ins off at the server, the success below can't have
  // come from a password.
  sftp.PassWord.clear();
  sftp.KeyFile = server->keyFile();
  connect();
  EXPECT_TRUE(log.join('\n').contains("Logged in (key " + server->keyFile())) << failure();
}

TEST_F(SftpEngine, AgentKeysComeFirst) {
  SshServer::Options options;
  options.password = false;
  start(options);
  SshAgent agent;
  ASSERT_TRUE(agent.running());
  ASSERT_TRUE(agent.add(server->keyFile()));
  // The key is not set as KeyFile and the identity folder does not exist, so the agent is its only
  // source.
  qputenv("SSH_AUTH_SOCK", agent.socket().toLocal8Bit());
  sftp.UseAgent = true;
  sftp.PassWord.clear();
  connect();
  // The variable belongs to the whole process, so it is taken away before the agent ends with this
  // test.
  qunsetenv("SSH_AUTH_SOCK");
  EXPECT_TRUE(log.join('\n').contains("Logged in (ssh-agent key)")) << failure();
}

TEST_F(SftpEngine, PassphraseIsAskedForAnEncryptedKeyAndAWrongOneAgain) {
  SshServer::Options options;
  options.password = false;
  start(options);
  const QString key = localPath("locked_key");
  // Works on a copy, because ssh-keygen -p rewrites the file in place and the server's own key
  // file is to stay without a passphrase.
  QFile::copy(server->keyFile(), key);
  // OpenSSH's tools turn down a private key file that other users can read.
  QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-p", "-P", "", "-N", "open sesame", "-f", key}), 0);
  sftp.KeyFile = key;
  sftp.PassWord.clear();
  // The wrong passphrase must lead to a second question for the same key and not to a failed
  // log-in, so both entries are used.
  promptAnswers = {"wrong", "open sesame"};
  connect();
  EXPECT_EQ(prompts.size(), 2);
  EXPECT_TRUE(prompts.value(0).contains(key));
  EXPECT_FALSE(log.join('\n').contains("open sesame"));
}

TEST_F(SftpEngine, KeyboardInteractiveTakesTheSavedPasswordOrAsksEachPrompt) {
  SshServer::Options options;
  options.password = false;
  options.publicKey = false;
  options.keyboardInteractive = true;
  start(options);
  // The stored password answers the server's prompt here. promptAnswers is empty, so a question
  // passed on to the handler would find no reply.
  connect();
  EXPECT_TRUE(log.join('\n').contains("Logged in (keyboard-interactive)")) << failure();
  EXPECT_TRUE(prompts.isEmpty());
  EXPECT_FALSE(log.join('\n').contains(server->password()));
  EXPECT_TRUE(sftp.Quit());

  // The same server prompt now has no stored password to answer it and must reach the handler,
  // exactly once.
  sftp.PassWord.clear();
  promptAnswers = {server->password()};
  connect();
  EXPECT_EQ(prompts.size(), 1);
}

TEST_F(SftpEngine, WrongPasswordIsALoginFailureThatKeepsNoSecretInTheLog) {
  start();
  // No one to ask: the stored password is all there is.
  sftp.OnPrompt = nullptr;
  sftp.PassWord = QStringLiteral("not-the-password");
  answers.push_back(HostKeyDecision::ThisTime);
  EXPECT_FALSE(sftp.Connect());
  EXPECT_EQ(sftp.ReplyCode(), 530);
  EXPECT_TRUE(sftp.ErrorMessage().startsWith("530 Login incorrect")) << failure();
  EXPECT_FALSE(log.join('\n').contains("not-the-password"));
  // Like an FTP server's 530, the connection stays until it is ended.
  sftp.Abort();
  EXPECT_FALSE(sftp.Connected());
  // The same engine logs in once the password is right, so nothing of the failed attempt may stand
  // in its way after Abort.
  sftp.PassWord = server->password();
  connect();
}

TEST_F(SftpEngine, UnreachablePortAndUnknownHostFailClearly) {
  start();
  // Expects nothing to listen on port 1, and moves to 2 should the test server itself have got
  // that port.
  sftp.Port = QString::number(server->port() == 1 ? 2 : 1);
  EXPECT_FALSE(sftp.Connect());
  // 10061 is the Winsock number for a refused connection, and 11001 below the one for a host that
  // was not found.
  EXPECT_TRUE(sftp.ErrorMessage().contains("10061")) << failure();
  EXPECT_FALSE(sftp.Connected());
  // The .invalid domain is reserved, so no name in it resolves.
  sftp.HostName = QStringLiteral("nowhere.invalid");
  EXPECT_FALSE(sftp.Connect());
  EXPECT_TRUE(sftp.ErrorMessage().contains("11001")) << failure();
}

// ---- listings and files -------------------------------------------------------------

TEST_F(SftpEngine, ListingReadsAsUnixLsLinesWithSpacesUtf8AndLinks) {
  writeFile(remotePath("with spaces.txt"), "12345");
  writeFile(remotePath(QString::fromUtf8("Grüße ✓.txt")), "x");
  QDir(remote.path()).mkdir("folder");
  // The link stores its target as written, and a relative target is looked up from the link's own
  // folder, so this leads to the file beside it.
  QFile::link("with spaces.txt", remotePath("link"));
  QFile::link("folder", remotePath("folder link"));
  QFile::link("missing", remotePath("dangling"));
  writeFile(remotePath("  two blanks before, one after "), "b");
  start();
  connect();
  const QList<ListingEntry> entries = list();
  // Looked up by name because a folder's entries come in no fixed order. Asking the map for a
  // missing name adds an empty entry, which is why the count at the end is taken from the list.
  QMap<QString, ListingEntry> byName;
  for (const ListingEntry& e : entries) byName[e.Name] = e;
  ASSERT_TRUE(byName.contains("with spaces.txt")) << readFile(sftp.LocalFileName).toStdString();
  EXPECT_EQ(byName["with spaces.txt"].Size, "5");
  EXPECT_TRUE(byName.contains(QString::fromUtf8("Grüße ✓.txt")));
  EXPECT_TRUE(byName["folder"].IsFolder);
  EXPECT_EQ(byName["  two blanks before, one after "].Size, "1") << readFile(sftp.LocalFileName).toStdString();
  // A link is what it leads to (the server's stat): a file of the target's
  // size, a folder; one that leads nowhere stays a link.
  ASSERT_TRUE(byName.contains("link")) << readFile(sftp.LocalFileName).toStdString();
  EXPECT_FALSE(byName["link"].IsFolder);
  EXPECT_FALSE(byName["link"].IsLink);
  EXPECT_EQ(byName["link"].Size, "5");
  EXPECT_TRUE(byName["folder link"].IsFolder);
  EXPECT_FALSE(byName["folder link"].IsLink);
  EXPECT_TRUE(byName["dangling"].IsLink);
  EXPECT_TRUE(byName["dangling"].Attributes.startsWith('l'));
  EXPECT_TRUE(log.contains(QStringLiteral("< %1 entries").arg(entries.size()))) << failure();
}

// A request while another runs is refused in the engine's own name.
TEST_F(SftpEngine, ARequestWhileBusyIsRefusedInTheSftpEnginesName) {
  start();
  connect();
  sftp.HostFileName.clear();
  sftp.LocalFileName = localPath(QStringLiteral("listing.txt"));
  // Returns with the listing still under way. No events are handled before CheckReady, and the
  // test counts on that to find the engine busy.
  sftp.DirAsync();
  try {
    sftp.CheckReady();
    ADD_FAILURE() << "a busy engine took a request";
  } catch (const FtpException& e) {
    EXPECT_STREQ(e.what(), "SFTP component not ready");
  }
  // The listing is run to its end before the fixture goes. The time limit turns a hang into a
  // failed check.
  QDeadlineTimer deadline(30000);
  while (sftp.State() != TFtpState::ftpIdle && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(sftp.State(), TFtpState::ftpIdle);
}

TEST_F(SftpEngine, FoldersAndFileOperations) {
  QDir(remote.path()).mkpath("a/b");
  writeFile(remotePath("a/file"), "abc");
  start();
  chownRemote();
  connect();
  ASSERT_TRUE(sftp.Pwd());
  // The server answers with the real path, so links on the way to the temporary folder have to be
  // resolved before comparing.
  EXPECT_EQ(sftp.ReplyPath(), QDir(remote.path()).canonicalPath());
  sftp.HostDirName = "a";
  // From here on, relative names mean entries of a, and each step relies on what the ones before
  // it left there.
  ASSERT_TRUE(sftp.Cwd()) << failure();
  EXPECT_TRUE(sftp.ReplyPath().endsWith("/a"));
  sftp.HostFileName = "file";
  ASSERT_TRUE(sftp.Size());
  EXPECT_EQ(sftp.SizeResult(), 3);
  sftp.HostFileName = "new";
  ASSERT_TRUE(sftp.Mkd()) << failure();
  EXPECT_TRUE(QFileInfo(remotePath("a/new")).isDir());
  sftp.HostFileName = "file";
  // For a rename this field carries the new name on the server, not a local path.
  sftp.LocalFileName = "renamed";
  ASSERT_TRUE(sftp.RunAndWait(&TCustomFtpClient::RenAsync)) << failure();
  EXPECT_TRUE(QFile::exists(remotePath("a/renamed")));
  sftp.HostFileName = "renamed";
  ASSERT_TRUE(sftp.Dele()) << failure();
  EXPECT_FALSE(QFile::exists(remotePath("a/renamed")));
  sftp.HostFileName = "b";
  ASSERT_TRUE(sftp.Rmd()) << failure();
  sftp.HostFileName = "missing";
  EXPECT_FALSE(sftp.Dele());
  EXPECT_EQ(sftp.ReplyCode(), 550);
  EXPECT_TRUE(sftp.ErrorMessage().contains("No such file")) << failure();
  // Goes up from a, so the folder named next is again one of the home folder.
  EXPECT_TRUE(sftp.RunAndWait(&TCustomFtpClient::CDupAsync));
  EXPECT_EQ(sftp.ReplyPath(), QDir(remote.path()).canonicalPath());
  // The folder new, made above, is still inside a, so the server has to refuse.
  sftp.HostFileName = "a";
  EXPECT_FALSE(sftp.Rmd());  // not empty
  // Requests without SFTP meaning: TYPE quietly succeeds, a raw command fails.
  sftp.SetBinary(false);
  EXPECT_TRUE(sftp.TypeSet());
  // Quote takes the raw command from this field.
  sftp.LocalFileName = "SITE CHMOD 600 x";
  EXPECT_FALSE(sftp.Quote());
  EXPECT_EQ(sftp.ReplyCode(), 502);
  EXPECT_TRUE(sftp.Pwd());  // the session is still usable
  // A missing folder name fails with the engine's own words, without a reply code in front.
  sftp.HostDirName.clear();
  EXPECT_FALSE(sftp.Cwd());
  EXPECT_EQ(sftp.ErrorMessage(), "HostDirName empty");
}

TEST_F(SftpEngine, SmallAndLargeFilesAreByteIdenticalBothWays) {
  const QByteArray small = "one line\n";
  const QByteArray large = randomBytes(100 * 1000 * 1000);
  writeFile(remotePath("small"), small);
  writeFile(remotePath("large"), large);
  start();
  chownRemote();
  connect();
  qint64 lastProgress = 0;
  // The count is the running total of the transfer, so the last one reported must equal the file's
  // size. It is checked before the uploads, which report through the same handler.
  sftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) { lastProgress = count; };
  ASSERT_TRUE(download("small", "small")) << failure();
  EXPECT_EQ(readFile(localPath("small")), small);
  ASSERT_TRUE(download("large", "large")) << failure();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two arrays of 100 million bytes.
  EXPECT_TRUE(readFile(localPath("large")) == large);
  EXPECT_EQ(lastProgress, large.size());
  ASSERT_TRUE(upload("large", "large-up")) << failure();
  EXPECT_TRUE(readFile(remotePath("large-up")) == large);
  // Many writes on their way at once, on the uploads' own channel.
  EXPECT_FALSE(log.join('\n').contains("wait for each block")) << failure();
  ASSERT_TRUE(upload("small", "small-up")) << failure();
  EXPECT_EQ(readFile(remotePath("small-up")), small);
  // New files get the server's own mode (0666 less its umask), not ours.
  EXPECT_EQ(QFileInfo(remotePath("small-up")).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
  // Appending adds to the end.
  sftp.HostFileName = "small-up";
  // AppendFrom is not set here, so the whole local file is added: 9 bytes become 18. The resume
  // tests below use it to send only the rest.
  sftp.LocalFileName = localPath("small");
  ASSERT_TRUE(sftp.RunAndWait(&TCustomFtpClient::AppendAsync)) << failure();
  EXPECT_EQ(readFile(remotePath("small-up")), small + small);
}

// A resume continues a file only where both copies agree on the stretch
// before the offset; otherwise the file goes whole, and the log says why.
struct ResumeCase {
  const char* name;
  const char* change;  // what differs from a plain cut-off copy
  bool resumed;
};

// Both resume tests run through this table and compare the change words by text. A new word needs
// its own branch in each loop; without one the case runs as a plain cut-off copy.
const ResumeCase kResumeCases[] = {
    {"cut off", "", true},
    {"other bytes before the offset", "flip", false},
    {"longer than the file", "longer", false},
    {"grown since it was looked at", "grown", false},
};

TEST_F(SftpEngine, ResumedDownloadContinuesOnlyTheSameFile) {
  const QByteArray data = randomBytes(3 * 1000 * 1000 + 17);
  // An odd offset, so the rest starts inside a block and not at a block's edge. A resume has
  // 3,000,017 - 1,234,567 = 1,765,450 bytes left to move.
  const qint64 from = 1234567;
  writeFile(remotePath("file"), data);
  start();
  connect();
  for (const ResumeCase& c : kResumeCases) {
    if (QByteArray(c.change) == "grown") continue;  // a download reads to the end whatever the size
    SCOPED_TRACE(c.name);
    QByteArray part = data.left(from);
    // Inverts one byte ten before the offset. The length still fits, so only a comparison of the
    // contents can tell the copies apart.
    if (QByteArray(c.change) == "flip") part[from - 10] = char(~part[from - 10]);
    if (QByteArray(c.change) == "longer") part = data + "more";
    writeFile(localPath("file"), part);
    log.clear();
    sftp.HostFileName = "file";
    sftp.LocalFileName = localPath("file");
    // No offset is handed over; the length of the local file is all the engine has to go by.
    ASSERT_TRUE(sftp.RunAndWait(&TCustomFtpClient::RestGetAsync)) << failure();
    EXPECT_TRUE(readFile(localPath("file")) == data);
    // Counts what this transfer moved, which tells a real resume from a whole download that ends
    // in the same bytes.
    EXPECT_EQ(sftp.ByteCount(), c.resumed ? data.size() - from : data.size());
    EXPECT_EQ(log.filter("! Not resumed: ").size(), c.resumed ? 0 : 1) << failure();
  }
}

TEST_F(SftpEngine, ResumedUploadContinuesOnlyTheSameFile) {
  const QByteArray data = randomBytes(3 * 1000 * 1000 + 17);
  const qint64 from = 1234567;
  writeFile(localPath("file"), data);
  start();
  connect();
  for (const ResumeCase& c : kResumeCases) {
    SCOPED_TRACE(c.name);
    QByteArray there = data.left(from);
    if (QByteArray(c.change) == "flip") there[from - 10] = char(~there[from - 10]);
    if (QByteArray(c.change) == "longer") there = data + "more";
    writeFile(remotePath("file"), there);
    // The server's account has to be able to write to the copy that the test has just laid out.
    chownRemote();
    log.clear();
    sftp.HostFileName = "file";
    ASSERT_TRUE(sftp.Size());
    // A cut-off copy continues at the size the server reports. The other cases pass 1,234,567 as
    // if that had been the size seen, while the copy has other bytes, is longer, or grows right
    // after this line.
    sftp.AppendFrom = c.resumed ? sftp.SizeResult() : from;
    // Someone else adds to the server's copy after the look.
    if (QByteArray(c.change) == "grown") writeFile(remotePath("file"), data.left(from) + "grown");
    sftp.LocalFileName = localPath("file");
    ASSERT_TRUE(sftp.RunAndWait(&TCustomFtpClient::AppendAsync)) << failure();
    sftp.AppendFrom = 0;
    // Although the request is an append, a copy that does not agree is replaced: the longer one
    // has to end up four bytes shorter than it was.
    EXPECT_TRUE(readFile(remotePath("file")) == data);
    EXPECT_EQ(sftp.ByteCount(), c.resumed ? data.size() - from : data.size());
    EXPECT_EQ(log.filter("! Not resumed: ").size(), c.resumed ? 0 : 1) << failure();
  }
}

// The server refuses at the open (a read-only folder, a missing one) or in
// the middle of the file, with many writes still on their way (a file size
// limit on the server's SFTP process): the first refusal is the error, with
// the server's words, and the session goes on.
TEST_F(SftpEngine, RefusedWritesFailClearlyAndKeepTheSession) {
  SshServer::Options options;
  // prlimit caps each file the process writes at 2,097,152 bytes. Passing that limit raises
  // SIGXFSZ, which would end the process, so env has the signal ignored and the write fails with
  // an error that the server can report.
  options.subsystem = QStringLiteral(
      "/usr/bin/prlimit --fsize=2097152 /usr/bin/env --ignore-signal=XFSZ /usr/lib/openssh/sftp-server");
  writeFile(localPath("small"), "small\n");
  writeFile(localPath("large"), randomBytes(20 * 1000 * 1000));
  QDir(remote.path()).mkdir("read-only");
  start(options);
  chownRemote();
  // Leaves out the write bit for everyone, so the server's account can enter the folder it owns
  // but can't create a file in it.
  QFile::setPermissions(remotePath("read-only"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  connect();
  const struct {
    const char* local;
    const char* remote;
    const char* says;
  } cases[] = {
      {"small", "read-only/file", "Permission denied"},
      {"small", "missing/file", "No such file"},
      {"large", "too-large", "Failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_FALSE(upload(c.local, c.remote));
    EXPECT_EQ(sftp.ReplyCode(), 550);
    // Keeps the last two parts of the path. For too-large that includes the name of the home
    // folder, so the message has to show more than the bare file name.
    EXPECT_TRUE(sftp.ErrorMessage().contains(remotePath(c.remote).section('/', -2))) << failure();
    EXPECT_TRUE(sftp.ErrorMessage().contains(c.says)) << failure();
    EXPECT_TRUE(sftp.Connected());
    // Asked after every refusal, since late replies to writes of the refused file must not be
    // taken for the answer to the next request.
    EXPECT_TRUE(sftp.Pwd()) << failure();
  }
  EXPECT_LE(QFileInfo(remotePath("too-large")).size(), 2097152);
  ASSERT_TRUE(upload("small", "fine")) << failure();
  EXPECT_EQ(readFile(remotePath("fine")), "small\n");
}

// SFTP version 3 has no text mode: the bytes written are the bytes stored.
// ASCII converts only to a newline the server announces ("newline"
// extension); OpenSSH announces none, so nothing changes there.
TEST_F(SftpEngine, AsciiConvertsOnlyToANewlineTheServerAnnounces) {
  // The files are laid out anew in each round, because the transfers of the first round write over
  // unix.txt on the server.
  for (const bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "newline \\r\\n announced" : "OpenSSH as it is");
    writeFile(remotePath("dos.txt"), "a\r\nb\r\n");
    writeFile(localPath("unix.txt"), "c\nd\n");
    SshServer::Options options;
    // The macro has to be a string literal, as it is joined to the command at compile time.
    if (announced) options.subsystem = QStringLiteral("/usr/bin/python3 " NEWLINE_SFTP_SERVER);
    start(options);
    // The skip inside start leaves only that function, so the test has to stop itself here.
    if (IsSkipped()) return;
    chownRemote();
    connect();
    sftp.SetBinary(false);
    ASSERT_TRUE(download("dos.txt", "dos.txt"));
    // With the newline announced, the six bytes on the server become four here.
    EXPECT_EQ(readFile(localPath("dos.txt")), announced ? "a\nb\n" : "a\r\nb\r\n");
    ASSERT_TRUE(upload("unix.txt", "unix.txt")) << failure();
    EXPECT_EQ(readFile(remotePath("unix.txt")), announced ? "c\r\nd\r\n" : "c\nd\n");
    // Binary mode must leave the bytes alone even in a session whose server announced its newline.
    sftp.SetBinary(true);
    ASSERT_TRUE(download("dos.txt", "dos.bin"));
    EXPECT_EQ(readFile(localPath("dos.bin")), "a\r\nb\r\n");
    // The session is closed before its server is taken down, and the next round starts a new
    // server with other options.
    ASSERT_TRUE(sftp.Quit()) << failure();
    server.reset();
  }
}

TEST_F(SftpEngine, StopThroughProgressFailsTheTransferAndKeepsTheSession) {
  const QByteArray data = randomBytes(50 * 1000 * 1000);
  writeFile(remotePath("big"), data);
  writeFile(localPath("up"), data);
  start();
  chownRemote();
  connect();
  for (const bool get : {true, false}) {
    SCOPED_TRACE(get ? "download" : "upload");
    // Called again and again with the running total, so the flag stays false until more than
    // 1,000,000 bytes have gone and is set from then on.
    sftp.OnProgress = [](TCustomFtpClient*, qint64 count, bool& abort) { abort = count > 1000000; };
    EXPECT_FALSE(get ? download("big", "big") : upload("up", "up"));
    EXPECT_EQ(sftp.ErrorMessage(), "426 Operation aborted.");
    EXPECT_TRUE(sftp.AbortedByHost());
    // The handler has to go before the repeat below, which would otherwise be stopped at the same
    // point.
    sftp.OnProgress = nullptr;
    EXPECT_TRUE(sftp.Pwd()) << failure();
    if (!get) {
      // The part left on the server must be shorter than the whole, which shows that the stop took
      // effect before the end.
      EXPECT_LT(QFileInfo(remotePath("up")).size(), data.size());
    }
    // Uses the same names again, so the whole file has to replace the part that the stopped
    // transfer left.
    ASSERT_TRUE(get ? download("big", "big") : upload("up", "up")) << failure();
  }
  EXPECT_TRUE(readFile(remotePath("up")) == data);
}

TEST_F(SftpEngine, ServerKilledMidTransferEndsTheSessionWithAClearError) {
  // Large enough that the transfer is still running when the first 1,000,000 bytes are reported
  // and the server is killed.
  writeFile(remotePath("big"), randomBytes(200 * 1000 * 1000));
  // A link spares a second copy of 200 million bytes; the upload reads the same data through it.
  QFile::link(remotePath("big"), localPath("up"));
  for (const bool get : {true, false}) {
    SCOPED_TRACE(get ? "download" : "upload");
    start();
    chownRemote();
    connect();
    bool closed = false;
    sftp.OnSessionClosed = [&](TCustomFtpClient*, quint16) { closed = true; };
    bool killed = false;
    sftp.OnProgress = [&](TCustomFtpClient*, qint64 count, bool&) {
      // Progress may be reported again after the kill, so the flag keeps the server from being
      // killed twice.
      if (!killed && count > 1000000) {
        killed = true;
        log << QStringLiteral("killing at %1").arg(count);
        server->kill();
      }
    };
    EXPECT_FALSE(get ? download("big", "big") : upload("up", "big-up"));
    EXPECT_TRUE(killed);
    EXPECT_TRUE(sftp.ErrorMessage().startsWith("426")) << failure();
    // The handler has to have run by the time the blocking call returns, as nothing here handles
    // events afterwards.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(sftp.Connected());
    EXPECT_EQ(sftp.State(), TFtpState::ftpIdle);
    // Both handlers hold references to variables of this round, so they are taken off before those
    // go out of scope.
    sftp.OnProgress = nullptr;
    sftp.OnSessionClosed = nullptr;
    server.reset();
  }
}

// ---- hostile names ------------------------------------------------------------------

TEST_F(SftpEngine, HostileNamesOfAListingAreRefusedAsForFtp) {
  SshServer::Options options;
  options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER);
  start(options);
  connect();
  QStringList hostile;
  // Collects the lines that the parser flags, which list() would otherwise drop without a trace.
  const QList<ListingEntry> entries = list(&hostile);
  QStringList names;
  for (const ListingEntry& e : entries) names << e.Name;
  // Compares the whole list, so any further name that gets through fails the test as well.
  EXPECT_EQ(names, QStringList{"fine.txt"}) << readFile(sftp.LocalFileName).toStdString();
  // "../x", "a/b" and the empty name; ".." is left out without alarm.
  EXPECT_EQ(hostile.size(), 3) << hostile.join('\n').toStdString();
  // Names with a line break are left out, and said once for the listing.
  EXPECT_EQ(log.filter("line break").size(), 1) << failure();
  EXPECT_TRUE(log.contains("! 2 names with a line break are left out of the listing")) << failure();
}

// A server that answers each read with at most 64 KiB (as older
// sftp-servers do) where 128 KiB were asked: every answer is kept, and the
// file crosses the connection once.
TEST_F(SftpEngine, ReadsAnsweredShortAreKeptAndTheFileCrossesOnce) {
  const QString counted = remotePath("sent");
  SshServer::Options options;
  // Caps each read answer at 65,536 bytes and has the script keep a count of the bytes it sent in
  // the file sent.
  options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER " --read-cap 65536 --count-file ") + counted;
  start(options);
  connect();
  qint64 total = 0;
  // One size below the cap, one exactly at it, and one of 8,400,953 bytes that takes many reads.
  for (const qsizetype size : {qsizetype(100), qsizetype(65536), qsizetype(8 * 1024 * 1024 + 12345)}) {
    SCOPED_TRACE(size);
    // The size is also the seed, so a file does not simply begin with the bytes of the one before
    // it under the same name.
    const QByteArray data = randomBytes(size, quint32(size));
    writeFile(remotePath("file"), data);
    chownRemote();
    ASSERT_TRUE(download(remotePath("file"), "file")) << failure();
    EXPECT_TRUE(readFile(localPath("file")) == data);
    // The script's count runs on through the session, so the sums to expect are 100, then 65,636,
    // then 8,466,589. A higher count would mean that some stretch was sent twice.
    total += size;
    const qint64 sent = readFile(counted).trimmed().toLongLong();
    EXPECT_EQ(sent, total) << "bytes the server sent for files of " << total;
  }
  // The cap is mentioned once for the session and not again for each file.
  EXPECT_EQ(log.filter("! The server answers reads of at most 65536 bytes").size(), 1) << failure();
}

// The size the server gives after the transfer is the proof: a server
// whose size differs from the bytes it sent or holds fails the file.
TEST_F(SftpEngine, ATransferWhoseSizeTheServerContradictsFails) {
  SshServer::Options options;
  options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER);
  // For names with this ending the script states a size 1,000 bytes above the real one, so 5,000
  // is given as 6,000.
  writeFile(remotePath("file.size-lie"), randomBytes(5000));
  writeFile(localPath("up"), randomBytes(5000));
  start(options);
  chownRemote();
  connect();
  EXPECT_FALSE(download(remotePath("file.size-lie"), "down"));
  EXPECT_EQ(sftp.ReplyCode(), 451);
  // The number after "of" is the size that was expected: 6,000 as stated by the server for the
  // download, and 5,000 as sent from here for the upload below.
  EXPECT_TRUE(sftp.ErrorMessage().contains("the server sent 5,000 bytes of 6,000")) << failure();
  EXPECT_FALSE(upload("up", "up.size-lie"));
  EXPECT_EQ(sftp.ReplyCode(), 451);
  EXPECT_TRUE(sftp.ErrorMessage().contains("the server holds 6,000 bytes of 5,000")) << failure();
  EXPECT_TRUE(sftp.Connected());
}

// A reply that comes a byte at a time is no sign of life: the time-out is
// the whole reply's.
TEST_F(SftpEngine, AReplyTrickledByteByByteTimesOut) {
  SshServer::Options options;
  options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER);
  writeFile(localPath("file"), randomBytes(1000));
  start(options);
  connect();
  // Without the blocking wrapper, whose own wait would end first.
  sftp.Timeout = 1;
  // This name makes the script send its reply a byte at a time.
  sftp.HostFileName = "trickle";
  sftp.LocalFileName = localPath("file");
  bool done = false;
  sftp.OnRequestDone = [&](TCustomFtpClient*, TFtpRequest, quint16) { done = true; };
  sftp.PutAsync();
  // Waits up to 60 seconds, far longer than the engine's time-out of one, so an engine that never
  // gives up is told apart from one that does.
  ASSERT_TRUE(WaitFor([&] { return done; }));
  // 226 is the reply code of a completed transfer.
  EXPECT_NE(sftp.ReplyCode(), 226);
  EXPECT_TRUE(sftp.ErrorMessage().contains("did not answer for 1 seconds")) << failure();
}

TEST_F(SftpEngine, UploadRepliesThatBreakTheProtocolFailTheFileNotTheSession) {
  SshServer::Options options;
  options.subsystem = QStringLiteral("/usr/bin/python3 " HOSTILE_SFTP_SERVER);
  writeFile(localPath("file"), randomBytes(1000 * 1000));
  start(options);
  connect();
  // Each name makes the script break its upload replies in another way, and all three run in one
  // session, so a failure must not carry over into the next upload.
  for (const char* name : {"bad-length", "wrong-id", "huge"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(upload("file", name));
    EXPECT_TRUE(sftp.ErrorMessage().contains("broke the SFTP protocol")) << failure();
    EXPECT_TRUE(sftp.Connected());
    // The script's listing has one acceptable name. Getting it after the failure shows that
    // requests and replies of the session are still in step.
    EXPECT_EQ(list().size(), 1);
  }
  // After three failed uploads a well-behaved one has to succeed without a new log-in.
  ASSERT_TRUE(upload("file", "fine")) << failure();
}

}  // namespace
}  // namespace vantrel::testing
