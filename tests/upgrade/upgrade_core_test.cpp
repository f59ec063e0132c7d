// The upgrade index, the release signature as the signing script writes it,
// and the start of a release.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "support/files.h"
#include "upgrade/release_signature.h"
#include "upgrade/upgrade_hooks.h"
#include "upgrade/upgrade_index.h"
#include "upgrade_fixture.h"

namespace vantrel::testing {
namespace {

// `name` becomes the test's suffix and `text` is the whole index handed to FindUpgradeLine.
// `release` and `file` are compared only when `found` is true, so rows without a match leave them
// empty.
struct IndexCase {
  const char* name;
  const char* text;
  bool found;
  const char* release;
  const char* file;
};

class UpgradeIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(UpgradeIndex, FindsTheFirstLineForThisVersion) {
  const IndexCase& c = GetParam();
  const auto line = FindUpgradeLine(QString::fromUtf8(c.text));
  ASSERT_EQ(line.has_value(), c.found);
  // A row without a match ends here, since `line` is then an empty optional and must not be
  // dereferenced.
  if (!c.found) return;
  EXPECT_EQ(line->Version, QStringLiteral("1.01B1"));
  EXPECT_EQ(line->ReleaseName, QString::fromUtf8(c.release));
  EXPECT_EQ(line->ReleaseFile, QString::fromUtf8(c.file));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UpgradeIndex,
    ::testing::Values(
        IndexCase{"second_line", "1.00|Old|old.run\n1.01B1|Vantrel 1.02|v102.run\n", true, "Vantrel 1.02", "v102.run"},
        IndexCase{"fields_trimmed_crlf", "  1.01B1 \t|  Vantrel 1.02 |\tv102.run \r\n", true, "Vantrel 1.02",
                  "v102.run"},
        IndexCase{"first_of_two", "1.01B1|A|a.run\n1.01B1|B|b.run\n", true, "A", "a.run"},
        IndexCase{"missing_fields", "1.01B1\n", true, "", ""},
        IndexCase{"case_differs", "1.01b1|A|a.run\n", false, "", ""},
        IndexCase{"longer_version", "1.01B10|A|a.run\n1.01B|B|b.run\n", false, "", ""},
        IndexCase{"empty", "", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeIndex, OnlyPlainNamesAreUsable) {
  for (const char* good : {"vantrel-1.02.run", "Vantrel Setup.exe", "..hidden"})
    EXPECT_TRUE(IsPlainFileName(QString::fromUtf8(good))) << good;
  // Both kinds of slash are refused, as are the control characters tab and carriage return. Two
  // leading dots alone are no reason: "..hidden" passes above while ".." fails here.
  for (const char* bad : {"", ".", "..", "../vantrel", "sub/vantrel", "..\\vantrel", "/usr/bin/x", "a\tb", "a\rb"})
    EXPECT_FALSE(IsPlainFileName(QString::fromUtf8(bad))) << bad;
}

class ReleaseSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a key.
    ASSERT_TRUE(key.valid()) << "scripts/sign-release --new-key failed (python3-nacl missing?)";
    release = dir.filePath("vantrel-1.02.run");
    // 300003 bytes in all; position 150000, which a later test changes, is one of the 'v' bytes.
    writeFile(release, QByteArray(300000, 'v') + "end");
    ASSERT_TRUE(key.sign(release, "vantrel-1.02.run"));
    signature = readFile(release + ".sig");
  }
  QTemporaryDir dir;
  TestSigningKey key;
  QString release;
  QByteArray signature;
};

TEST_F(ReleaseSignature, TheScriptsSignatureVerifiesForItsNameOnly) {
  using release_signature::Verify;
  EXPECT_EQ(signature.size(), 64);
  EXPECT_TRUE(Verify(release, "vantrel-1.02.run", signature, key.publicKey()));
  EXPECT_FALSE(Verify(release, "vantrel-1.03.run", signature, key.publicKey()));
  EXPECT_FALSE(Verify(release, "vantrel-1.02.run", signature, release_signature::BuiltInKey()));
  EXPECT_FALSE(Verify(dir.filePath("missing"), "missing", signature, key.publicKey()));
}

TEST_F(ReleaseSignature, AnyChangedByteFails) {
  using release_signature::Verify;
  QByteArray damaged = signature;
  // XOR with 1 flips the lowest bit, so the byte surely differs while the length stays 64. The
  // next two checks use unaltered bytes at the wrong lengths, 63 and 65.
  damaged[10] = char(damaged[10] ^ 1);
  EXPECT_FALSE(Verify(release, "vantrel-1.02.run", damaged, key.publicKey()));
  EXPECT_FALSE(Verify(release, "vantrel-1.02.run", signature.left(63), key.publicKey()));
  EXPECT_FALSE(Verify(release, "vantrel-1.02.run", signature + 'x', key.publicKey()));
  QByteArray bytes = readFile(release);
  bytes[150000] = 'w';
  writeFile(release, bytes);
  EXPECT_FALSE(Verify(release, "vantrel-1.02.run", signature, key.publicKey()));
}

TEST(StartRelease, MakesTheFileExecutableAndStartsItInItsFolder) {
  QTemporaryDir dir;
  const QString program = dir.filePath("release.run");
  writeFile(program, "#!/bin/sh\npwd > ran\n");
  // The file must start out without the execute bit, or the success below would not show that
  // StartRelease sets it.
  ASSERT_FALSE(QFileInfo(program).isExecutable());
  QString problem;
  ASSERT_TRUE(StartRelease(program, &problem)) << problem.toStdString();
  QDeadlineTimer deadline(10000);
  while (!QFile::exists(dir.filePath("ran")) && !deadline.hasExpired()) QThread::msleep(20);
  // The shell creates `ran` for the redirection before pwd writes into it, so the file can exist
  // and still be empty; the pause lets the text arrive.
  QThread::msleep(50);
  EXPECT_EQ(readFile(dir.filePath("ran")).trimmed(), QFileInfo(dir.path()).canonicalFilePath().toUtf8());
  EXPECT_FALSE(StartRelease(dir.filePath("missing.run"), &problem));
}

}  // namespace
}  // namespace vantrel::testing
