// Replays the write channel fuzzer's kept inputs: made-up server replies
// must end in a success or a failure with its reason, never in more bytes
// acknowledged than sent or a read outside a reply.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "sftp/write_channel_fuzz_body.h"

namespace vantrel {
namespace {

std::string Replay(const QByteArray& input) {
  return RunWriteChannelFuzzInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

QByteArray Packet(quint8 type, const QByteArray& body) {
  QByteArray p;
  const quint32 n = quint32(body.size() + 1);
  p.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(char(type));
  return p + body;
}

TEST(WriteChannelCorpus, EveryKeptInputKeepsItsPromises) {
  const QDir dir(QStringLiteral(WRITE_CHANNEL_CORPUS_DIR));
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(Replay(f.readAll()), "") << name.toStdString();
  }
}

TEST(WriteChannelCorpus, HostileReplies) {
  const QByteArray version = Packet(2, QByteArray("\0\0\0\3", 4));
  const QByteArray handle = Packet(102, QByteArray("\0\0\0\1\0\0\0\2hh", 10));
  const QByteArray inputs[] = {
      // The greeting read from a copy that was already gone (the fuzzer's
      // first finding, under AddressSanitizer).
      QByteArray(1, '\0') + version + handle + Packet(101, QByteArray("\0\0\0\2\0\0\0\0", 8)),
      // A status for a write never sent, a status too short for its code.
      QByteArray(1, 2) + version + handle + Packet(101, QByteArray("\0\0\0\x63\0\0\0\0", 8)),
      QByteArray(1, 2) + version + handle + Packet(101, QByteArray("\0\0\0\2\0", 5)),
      // A message longer than its packet; a packet of 4 GiB.
      QByteArray(1, 2) + version + handle + Packet(101, QByteArray("\0\0\0\2\0\0\0\4\x7f\xff\xff\xffab", 14)),
      QByteArray(1, 0) + QByteArray("\xff\xff\xff\xff\2", 5),
      // Limits that ask for blocks of 0 or 1 byte.
      QByteArray(1, 0) + Packet(2, QByteArray("\0\0\0\3\0\0\0\x12limits@openssh.com\0\0\0\0", 30)) +
          Packet(201, QByteArray("\0\0\0\1", 4) + QByteArray(7, '\0') + "\1" + QByteArray(16, '\0') + QByteArray(8, '\0')),
  };
  for (const QByteArray& input : inputs) EXPECT_EQ(Replay(input), "") << input.toHex().toStdString();
}

}  // namespace
}  // namespace vantrel
