// Replays the fuzzer's kept inputs: each must pass through detection and all
// four parsers without a crash, and keep the parser's promises.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "directory/listing_fuzz_body.h"

namespace vantrel {
namespace {

TEST(ListingCorpus, EveryKeptInputParsesWithoutCrash) {
  const QDir dir(QStringLiteral(LISTING_CORPUS_DIR));
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(RunListingFuzzInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), "")
        << name.toStdString();
  }
}

TEST(ListingCorpus, HostileLines) {
  const QByteArray lines[] = {
      QByteArray(100000, ' '),
      "d [",
      "- [",
      QByteArray("drwxr-xr-x\0\0\0 2 u g 5 Jan 1 1:1 \0n", 36),
      "\xff\xfe\xc3(\x80 Jan 16 18:53",
      "01-01-01" + QByteArray(100000, ' ') + "x",
      "d [" + QByteArray(100000, ' ') + "]",
      QByteArray(50000, '|'),
      "lrwxrwxrwx 1 u g 1 Jan 1 10:00 -> -> ->",
  };
  for (const QByteArray& line : lines)
    EXPECT_EQ(RunListingFuzzInput(reinterpret_cast<const uint8_t*>(line.constData()), size_t(line.size())), "");
}

}  // namespace
}  // namespace vantrel
