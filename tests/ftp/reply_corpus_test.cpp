// Replays the reply fuzzer's kept inputs through a live engine: each must
// leave it idle and closed, with every request reported at most once under
// its own kind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ftp/reply_fuzz_body.h"

namespace vantrel {
namespace {

QString Replay(const QByteArray& input) {
  return RunReplyFuzzInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

TEST(ReplyCorpus, EveryKeptInputKeepsTheEngineSound) {
  const QDir dir(QStringLiteral(REPLY_CORPUS_DIR));
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(Replay(f.readAll()), QString()) << name.toStdString();
  }
}

TEST(ReplyCorpus, HostileStreams) {
  const QByteArray streams[] = {
      QByteArray("\0\0\0", 3) + QByteArray(9000, '\r'),
      QByteArray("\4\1\0", 3) + "220 x\r\n230 ok\r\n200 ok\r\n150 x\r\n" + QByteArray(4095, '2') + "\r\n",
      QByteArray("\0\0\0", 3) + QByteArray(4094, 'x') + "\r\n220 late\r\n",
      QByteArray("\0\0\0", 3) + "220 a\r\n230 b\r\n" + QByteArray(3000, '\n') + "257 \"\xff\xfe\xed\xa0\x80\"\r\n",
      // A listing cut at every kind of line end, arriving over a data connection.
      QByteArray("\5\3\x20", 3) + "220 x\r\n230 ok\r\n200 ok\r\n150 x\r\n226 y\r\n" + "\r\na\r\r\nb\n\n\xe9t\xe9\rc" +
          QByteArray(14, ' '),
  };
  for (const QByteArray& s : streams) EXPECT_EQ(Replay(s), QString());
}

}  // namespace
}  // namespace vantrel
