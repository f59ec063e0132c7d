// Replays the INI fuzzer's kept inputs: each must pass through every reader
// and keep every promise of the writer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "profiles/ini_fuzz_body.h"

namespace vantrel {
namespace {

std::string run(const QByteArray& bytes, const QString& scratch) {
  return RunIniFuzzInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), scratch);
}

TEST(IniCorpus, EveryKeptInputKeepsThePromises) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QDir dir(QStringLiteral(INI_CORPUS_DIR));
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(run(f.readAll(), scratch.path()), "") << name.toStdString();
  }
}

}  // namespace
}  // namespace vantrel
