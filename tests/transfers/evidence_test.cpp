// A transfer ends when its bytes are proven: the queue against servers that
// lie (REST ignored or honoured elsewhere, sizes that disagree with the
// bytes sent, a resume from a size that lies, a wrong checksum), and
// ProFTPD's mod_digest for a real checksum.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"
#include "transfer_files.h"
#include "transfers/part_file.h"
#include "transfers/transfer_evidence.h"
#include "transfers/transfer_queue.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantrel::testing {
namespace {

using A = ChecksumMethod::Algorithm;

struct ChooseCase {
  QStringList features;
  QString command;  // empty: none
  QString setup;
  A kind;
};

TEST(Checksums, TheStrongestOfferedIsChosen) {
  const ChooseCase cases[] = {
      {{"MLST size*;", "HASH SHA-1*;SHA-256;SHA-512;MD5", "XCRC", "XSHA256"}, "HASH", "OPTS HASH SHA-256", A::Sha256},
      {{"HASH SHA-256*;MD5"}, "HASH", "", A::Sha256},
      {{"HASH MD5*;CRC32"}, "HASH", "", A::Md5},
      {{"XCRC", "XMD5", "XSHA1", "XSHA256", "XSHA512"}, "XSHA256", "", A::Sha256},
      {{"XCRC", "XMD5"}, "XMD5", "", A::Md5},
      {{"XCRC"}, "XCRC", "", A::Crc32},
      {{"UTF8", "SIZE", "HASHED"}, "", "", A::Sha256},
  };
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.features.join(u'|').toStdString());
    const std::optional<ChecksumMethod> m = ChooseChecksum(c.features);
    if (c.command.isEmpty()) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Command, c.command);
    EXPECT_EQ(m->Setup, c.setup);
    EXPECT_EQ(m->Kind, c.kind);
  }
}

TEST(Checksums, DigestsAreReadFromRepliesAndFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f");
  writeFile(path, "The quick brown fox jumps over the lazy dog");
  EXPECT_EQ(LocalDigest(path, A::Sha256), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
  EXPECT_EQ(LocalDigest(path, A::Md5), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(LocalDigest(path, A::Crc32), "414fa339");
  EXPECT_TRUE(LocalDigest(dir.filePath("none"), A::Sha1).isEmpty());

  ChecksumMethod hash;
  hash.Command = "HASH";
  hash.Hash = true;
  ChecksumMethod crc;
  crc.Command = "XCRC";
  crc.Kind = A::Crc32;
  const QString sha1(40, u'a');
  struct Case {
    QString reply;
    const ChecksumMethod* method;
    std::optional<A> kind;
    QByteArray hex;
  } cases[] = {
      // HASH names the algorithm it used, which may not be the one asked for.
      {"213 SHA-1 0-99 " + sha1 + " /a b.bin", &hash, A::Sha1, sha1.toLatin1()},
      {"213 SHA-256 0-0 ABC /f", &hash, std::nullopt, {}},
      {"213 WHIRL 0-9 " + sha1 + " /f", &hash, std::nullopt, {}},
      {"550 /f: No such file", &hash, std::nullopt, {}},
      {"250 4FA339", &crc, A::Crc32, "004fa339"},
      {"250 not-hex", &crc, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    const std::optional<ReplyDigest> d = DigestInReply(c.reply, *c.method);
    ASSERT_EQ(d.has_value(), c.kind.has_value());
    if (!d) continue;
    EXPECT_EQ(d->Kind, *c.kind);
    EXPECT_EQ(d->Hex, c.hex);
  }
}

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class Evidence : public ::testing::Test {
 protected:
  void TearDown() override { StopProcess(liar_); }

  // The lying server on `served`; 0 when it did not start.
  quint16 startLiar(const QStringList& lies) {
    QString error;
    const quint16 port = StartPythonFtpServer(
        liar_, QStringList{QStringLiteral(LYING_FTP_SERVER), QStringLiteral("--root"), served.path()} + lies, error);
    if (!port) ADD_FAILURE() << error.toStdString();
    return port;
  }

  std::unique_ptr<TransferQueue> makeQueue(quint16 port, const QString& user = "tester",
                                           const QString& password = "secret") {
    SiteProfile p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = port;
    p.User = user;
    p.Password = password;
    p.Passive = true;
    p.TimeOut = 30;
    p.Security = 0;  // plain FTP, features asked
    auto q = std::make_unique<TransferQueue>(p);
    q->SetLimit(1);
    q->SetWorkFolder(work.path());
    q->SetRetryDelays({200, 400});
    QObject::connect(q.get(), &TransferQueue::Dialogue, [this](int, const QString& line) { dialogue << line; });
    QObject::connect(q.get(), &TransferQueue::LogLine, [this](const QString& line) { log << line; });
    return q;
  }

  static bool runToEnd(TransferQueue& q) {
    QCoreApplication::processEvents();
    return WaitFor([&] { return !q.Running(); });
  }

  int sent(const QString& prefix) const {
    int n = 0;
    for (const QString& line : dialogue) {
      const qsizetype at = line.indexOf(QStringLiteral("> "));
      if (at >= 0 && line.mid(at + 2).startsWith(prefix)) ++n;
    }
    return n;
  }

  QTemporaryDir served, local, work;
  QStringList dialogue, log;
  QProcess liar_;
};

// A part of the first half is there; the server answers REST with 350 and
// sends from another place. The stretch before the offset shows it, and the
// file starts again from byte 0 instead of growing to 450,000 bytes.
TEST_F(Evidence, AResumeTheServerDoesNotContinueStartsAgainFromByteZero) {
  for (const char* lie : {"ignore", "early"}) {
    SCOPED_TRACE(lie);
    const QByteArray whole = PatternBytes(300000, 7);
    writeFile(served.filePath("f.bin"), whole);
    const QString target = local.filePath(QStringLiteral("f-%1.bin").arg(lie));
    writeFile(PartFile::PathFor(target), whole.left(150000));
    const quint16 port = startLiar({"--rest", lie});
    ASSERT_GT(port, 0);
    log.clear();
    auto q = makeQueue(port);
    const int id = q->AddDownload("/f.bin", target, whole.size());
    ASSERT_TRUE(runToEnd(*q));
    EXPECT_EQ(q->Entry(id)->Now, QueueEntry::State::Done) << q->Entry(id)->Reason.toStdString();
    EXPECT_EQ(readFile(target), whole);
    EXPECT_EQ(log.filter("Starting again from byte 0: /f.bin").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(q->Totals().BytesDone, whole.size());
    StopProcess(liar_);
  }
}

// SIZE and the listing say 1,000 bytes; RETR carries 10 (or 2,000) and 226.
// The file is fetched once more from byte 0, then fails with the reason;
// nothing carries the final name and the part stays.
TEST_F(Evidence, ASizeTheBytesDoNotMatchFailsWithTheReason) {
  struct Case {
    int served;
    QString reason;
  } cases[] = {{10, "the server sent 10 bytes of 1,000"}, {2000, "the server sent 2,000 bytes of 1,000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    const QString name = QStringLiteral("s%1.bin").arg(c.served);
    writeFile(served.filePath(name), PatternBytes(c.served, 3));
    const quint16 port = startLiar({"--size", "1000"});
    ASSERT_GT(port, 0);
    dialogue.clear();
    auto q = makeQueue(port);
    const QString target = local.filePath(name);
    const int id = q->AddDownload(u'/' + name, target, 1000);
    ASSERT_TRUE(runToEnd(*q));
    const QueueEntry* e = q->Entry(id);
    EXPECT_EQ(e->Now, QueueEntry::State::Failed);
    EXPECT_EQ(e->Reason, c.reason);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(PartFile::PathFor(target)).size(), c.served);
    EXPECT_EQ(sent("RETR"), 2) << dialogue.join('\n').toStdString();
    StopProcess(liar_);
  }
}

// A STOR cut short left 131,072 bytes on the server; asked again, SIZE says
// 393,216. Appending from there would leave a gap: the server's stretch
// before the offset is looked at first, and the file goes whole.
TEST_F(Evidence, AnUploadResumedFromASizeThatLiesIsSentWhole) {
  const QByteArray whole = PatternBytes(500000, 11);
  const QString source = local.filePath("u.bin");
  writeFile(source, whole);
  writeFile(served.filePath("u.bin"), whole.left(131072));
  const quint16 port = startLiar({"--size", "393216"});
  ASSERT_GT(port, 0);
  auto q = makeQueue(port);
  q->AskExisting = [](const QueueExistingQuestion&) { return QueueExistingAnswer{ExistingChoice::Resume, false}; };
  const int id = q->AddUpload(source, "/u.bin", 131072);
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Entry(id)->Now, QueueEntry::State::Done) << q->Entry(id)->Reason.toStdString();
  EXPECT_EQ(readFile(served.filePath("u.bin")), whole);
  EXPECT_EQ(sent("APPE"), 0);
  EXPECT_EQ(log.filter("Sending again from byte 0: /u.bin").size(), 1) << log.join('\n').toStdString();
}

// A server's checksum that differs is a mismatch like a size: tried once
// more, then failed; one that matches is said in the log.
TEST_F(Evidence, TheServersChecksumDecidesForLargeFiles) {
  const QByteArray big = PatternBytes(kProvenFileSize + 4096, 5);
  writeFile(served.filePath("big.bin"), big);
  for (const char* hash : {"right", "wrong"}) {
    SCOPED_TRACE(hash);
    const bool right = QByteArray(hash) == "right";
    const quint16 port = startLiar({"--hash", hash});
    ASSERT_GT(port, 0);
    log.clear();
    dialogue.clear();
    auto q = makeQueue(port);
    const QString target = local.filePath(QStringLiteral("big-%1.bin").arg(hash));
    const QString upload = QStringLiteral("/up-%1.bin").arg(hash);
    const int down = q->AddDownload("/big.bin", target, big.size());
    const int up = q->AddUpload(served.filePath("big.bin"), upload);
    ASSERT_TRUE(runToEnd(*q));
    for (int id : {down, up}) {
      const QueueEntry* e = q->Entry(id);
      EXPECT_EQ(e->Now, right ? QueueEntry::State::Done : QueueEntry::State::Failed) << e->Reason.toStdString();
      if (!right) {
        EXPECT_EQ(e->Reason, id == down ? "the server's SHA-256 checksum differs from the bytes received"
                                        : "the server's SHA-256 checksum differs from the bytes sent");
      }
    }
    EXPECT_EQ(sent("HASH "), right ? 2 : 4);
    if (right) {
      EXPECT_EQ(readFile(target), big);
      EXPECT_EQ(log.filter("SHA-256 checksum matches the server's").size(), 2) << log.join('\n').toStdString();
    } else {
      EXPECT_FALSE(QFileInfo::exists(target));
    }
    StopProcess(liar_);
  }
}

// Small files pay no extra round trip: their listed size is the proof.
TEST_F(Evidence, SmallFilesAskNothingMore) {
  writeFile(served.filePath("a.bin"), PatternBytes(5000, 1));
  writeFile(local.filePath("b.bin"), PatternBytes(6000, 2));
  const quint16 port = startLiar({"--hash", "right"});
  ASSERT_GT(port, 0);
  auto q = makeQueue(port);
  q->AddDownload("/a.bin", local.filePath("a.bin"), 5000);
  q->AddUpload(local.filePath("b.bin"), "/b.bin");
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Totals().FilesDone, 2);
  EXPECT_EQ(sent("SIZE"), 0);
  EXPECT_EQ(sent("HASH"), 0);
}

// ProFTPD with mod_digest: the real server's checksum of both directions
// matches, and the files arrive whole.
TEST_F(Evidence, ProFtpdDigestMatchesBothWays) {
  FtpServerOptions options;
  options.digest = true;
  const QByteArray big = PatternBytes(kProvenFileSize * 2 + 17, 9);
  writeFile(served.filePath("down.bin"), big);
  ProFtpdServer proftpd(served.path(), options);
  if (!proftpd.running()) GTEST_SKIP() << proftpd.error().toStdString();
  const QString source = local.filePath("up.bin");
  writeFile(source, big);
  auto q = makeQueue(proftpd.port(), proftpd.user(), proftpd.password());
  const int down = q->AddDownload("/down.bin", local.filePath("down.bin"), big.size());
  const int up = q->AddUpload(source, "/up.bin");
  ASSERT_TRUE(runToEnd(*q));
  EXPECT_EQ(q->Entry(down)->Now, QueueEntry::State::Done) << q->Entry(down)->Reason.toStdString();
  EXPECT_EQ(q->Entry(up)->Now, QueueEntry::State::Done) << q->Entry(up)->Reason.toStdString();
  EXPECT_EQ(readFile(local.filePath("down.bin")), big);
  EXPECT_EQ(readFile(served.filePath("up.bin")), big);
  EXPECT_EQ(log.filter("checksum matches the server's").size(), 2)
      << log.join('\n').toStdString() << dialogue.join('\n').toStdString();  // ProFTPD offers SHA-1 first: SHA-256 is chosen once for the session.
  EXPECT_EQ(sent("OPTS HASH SHA-256"), 1);
  EXPECT_EQ(sent("HASH /"), 2);
}

}  // namespace
}  // namespace vantrel::testing
