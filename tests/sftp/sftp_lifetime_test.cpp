// An SFTP engine that goes while its session waits: deleted inside the
// user's question (as a queue drops a session, or a window closes), deleted
// while a host name is being looked up, and a queue session whose log-in
// question outlasts the queue's time-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "sftp/sftp_client.h"
#include "../transfers/transfer_files.h"
#include "support/files.h"
#include "support/ssh_server.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// What a question does when its engine is dropped meanwhile: the deletion
// comes from a timer inside the question's own event loop, as a queue's
// watchdog or a window's close would.
void DeletedWhileAsking(TCustomFtpClient* sender) {
  QEventLoop loop;
  QObject::connect(sender, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(0, sender, [sender] { sender->deleteLater(); });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
}

struct QuestionCase {
  const char* name;
  bool hostKey;     // the unknown host key
  bool passphrase;  // an encrypted key's passphrase
};

class SftpDeletedInQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(SftpDeletedInQuestion, TheEngineTouchesNothingOfItselfAfterwards) {
  const QuestionCase c = GetParam();
  QTemporaryDir remote, local;
  SshServer::Options options;
  options.password = false;
  options.publicKey = c.passphrase;
  options.keyboardInteractive = !c.passphrase;
  SshServer server(remote.path(), options);
  if (!server.running()) GTEST_SKIP() << server.error().toStdString();
  const int threads = SftpWorker::ThreadsRunning();

  QPointer<TSftpClient> sftp = new TSftpClient;
  sftp->HostName = QStringLiteral("127.0.0.1");
  sftp->Port = QString::number(server.port());
  sftp->UserName = server.user();
  sftp->KnownHostsFile = local.filePath("known_hosts");
  sftp->SystemKnownHostsFiles = {};
  sftp->IdentityFolder = local.filePath("no-keys");
  sftp->UseAgent = false;
  if (!c.hostKey) writeFile(sftp->KnownHostsFile, server.knownHostsLine().toLatin1() + '\n');
  if (c.passphrase) {
    const QString key = local.filePath("locked_key");
    QFile::copy(server.keyFile(), key);
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-p", "-P", "", "-N", "open sesame", "-f", key}), 0);
    sftp->KeyFile = key;
  }
  int asked = 0;
  sftp->OnHostKey = [&](TCustomFtpClient* sender, const HostKeyInfo&) {
    ++asked;
    DeletedWhileAsking(sender);
    return HostKeyDecision::ThisTime;
  };
  sftp->OnPrompt = [&](TCustomFtpClient* sender, SftpPrompt& prompt) {
    ++asked;
    DeletedWhileAsking(sender);
    prompt.Answer = c.passphrase ? QStringLiteral("open sesame") : server.password();
    return true;
  };
  sftp->ConnectAsync();
  ASSERT_TRUE(WaitFor([&] { return sftp.isNull(); })) << "the engine was not deleted";
  EXPECT_EQ(asked, 1);
  // Its session ends on its own.
  EXPECT_TRUE(WaitFor([&] { return SftpWorker::ThreadsRunning() == threads; }));
}

INSTANTIATE_TEST_SUITE_P(Questions, SftpDeletedInQuestion,
                         ::testing::Values(QuestionCase{"HostKey", true, false},
                                           QuestionCase{"Passphrase", false, true},
                                           QuestionCase{"KeyboardInteractive", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A resolver that never answers until told: /etc/resolv.conf, in a mount
// namespace of this process, names a loopback address where a socket takes
// the queries and keeps them.
class SilentResolver {
 public:
  SilentResolver() {
    if (geteuid() != 0) {
      error_ = "needs root: a mount namespace and port 53 stand in for the system's resolver";
      return;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error_ = "no mount namespace here";
      return;
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    inet_pton(AF_INET, kAddress, &a.sin_addr);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error_ = "cannot take port 53 on a loopback address";
      return;
    }
    conf_ = dir_.filePath("resolv.conf");
    writeFile(conf_, QByteArray("nameserver ") + kAddress + "\noptions timeout:30 attempts:1\n");
    if (mount(QFile::encodeName(conf_).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      error_ = "cannot put a resolver configuration in place";
      return;
    }
    mounted_ = true;
  }
  ~SilentResolver() {
    if (mounted_) umount2("/etc/resolv.conf", MNT_DETACH);
    if (socket_ >= 0) ::close(socket_);
  }
  const std::string& error() const { return error_; }
  // Takes the queries that came; true if any did.
  bool Asked() {
    char packet[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    bool any = false;
    for (;;) {
      const ssize_t n = ::recvfrom(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 12) break;
      any = true;
      queries_.push_back({QByteArray(packet, int(n)), from});
    }
    asked_ |= any;
    return asked_;
  }
  // Answers every query taken: no such name.
  void AnswerAll() {
    Asked();
    for (auto& [packet, from] : queries_) {
      packet[2] = char(quint8(packet[2]) | 0x80);               // a reply
      packet[3] = char((quint8(packet[3]) & 0xf0) | 0x80 | 3);  // NXDOMAIN
      ::sendto(socket_, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    queries_.clear();
  }

 private:
  static constexpr const char* kAddress = "127.83.41.7";
  QTemporaryDir dir_;
  QString conf_;
  int socket_ = -1;
  bool mounted_ = false;
  bool asked_ = false;
  std::vector<std::pair<QByteArray, sockaddr_in>> queries_;
  std::string error_;
};

// The engine is deleted on the GUI thread while its session looks up a
// name that never resolves: the deletion returns at once, the lookup goes
// on without it.
TEST(SftpLookup, DeletingTheEngineDuringANameLookupDoesNotWaitForIt) {
  SilentResolver resolver;
  if (!resolver.error().empty()) GTEST_SKIP() << resolver.error();
  const int threads = SftpWorker::ThreadsRunning();
  auto* sftp = new TSftpClient;
  sftp->HostName = QStringLiteral("never-answers.invalid");
  sftp->ConnectAsync();
  ASSERT_TRUE(WaitFor([&] { return resolver.Asked(); }, 30000));

  // The GUI thread's longest stall, ticked every 10 ms meanwhile.
  QElapsedTimer clock, tick;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = qMax(longest, tick.restart());
  });
  clock.start();
  tick.start();
  ticker.start();
  QTimer::singleShot(50, [sftp] { delete sftp; });
  WaitFor([&] { return clock.elapsed() > 200; });
  ticker.stop();
  std::printf("longest stall of the GUI thread: %lld ms\n", longest);
  // The lookup is still waiting for its answer: nothing waited for it.
  EXPECT_TRUE(resolver.Asked());
  EXPECT_EQ(SftpWorker::ThreadsRunning(), threads + 1) << "the session's thread was waited for";

  resolver.AnswerAll();
  EXPECT_TRUE(WaitFor([&] { return SftpWorker::ThreadsRunning() == threads; }));
}

// A queue session's log-in question left open longer than the queue's
// time-out: the session waits for the answer, logs in and transfers.
TEST(SftpQueueQuestion, ALogInQuestionOutlastingTheTimeOutKeepsTheSession) {
  QTemporaryDir remote, local, work;
  SshServer::Options options;
  options.password = false;
  options.publicKey = false;
  options.keyboardInteractive = true;
  SshServer server(remote.path(), options);
  if (!server.running()) GTEST_SKIP() << server.error().toStdString();
  const QByteArray data = PatternBytes(300000, 7);
  writeFile(QDir(remote.path()).filePath("file.bin"), data);
  QProcess::execute(QStringLiteral("chown"), {"-R", server.user(), remote.path()});
  writeFile(local.filePath("known_hosts"), server.knownHostsLine().toLatin1() + '\n');

  SiteProfile profile;
  profile.Protocol = QStringLiteral("SFTP");
  profile.Host = QStringLiteral("127.0.0.1");
  profile.Port = server.port();
  profile.User = server.user();
  TransferQueue queue(profile);
  queue.SetLimit(1);
  queue.SetWorkFolder(work.path());
  queue.SetRetryDelays({});
  queue.SetTimeoutSeconds(1);
  auto door = std::make_shared<KeyboardAnswers>();
  queue.OtherQuestionOpen = [door] { return door->Asking(); };
  door->Freed = [&queue] { queue.QuestionClosed(); };
  int asked = 0;
  queue.PrepareEngine = [&](TCustomFtpClient& engine) {
    auto& sftp = static_cast<TSftpClient&>(engine);
    sftp.KnownHostsFile = local.filePath("known_hosts");
    sftp.SystemKnownHostsFiles = {};
    sftp.IdentityFolder = local.filePath("no-keys");
    sftp.UseAgent = false;
    sftp.Answers = door;
    sftp.OnPrompt = [&](TCustomFtpClient*, SftpPrompt& prompt) {
      ++asked;
      // The user takes well over the time-out to answer.
      QEventLoop loop;
      QTimer::singleShot(2500, &loop, &QEventLoop::quit);
      loop.exec();
      prompt.Answer = server.password();
      return true;
    };
  };
  QStringList dialogue;
  QObject::connect(&queue, &TransferQueue::Dialogue, [&](int, const QString& line) { dialogue << line; });
  queue.AddDownload(QDir(remote.path()).filePath("file.bin"), local.filePath("file.bin"), data.size());
  ASSERT_TRUE(WaitFor([&] { return !queue.Running(); }, 120000));
  EXPECT_EQ(queue.LastEnd(), QueueEnd::Done) << dialogue.join('\n').toStdString();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(readFile(local.filePath("file.bin")) == data);
}

}  // namespace
}  // namespace vantrel::testing
