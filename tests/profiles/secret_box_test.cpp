/*
 * Checks that a password sealed by protect comes back from reveal only with the same key file and
 * undamaged data, and that a failure gives an empty string. Text without the mark passes through
 * reveal unchanged. The key file is made by protect when it is first needed.
 */
#include "profiles/secret_box.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace vantrel {
namespace {

TEST(SecretBox, ProtectsAndReveals) {
  QTemporaryDir dir;
  const SecretBox box(dir.filePath("cfg/vantrel.key"));
  EXPECT_EQ(box.protect(""), "");
  const QString stored = box.protect(QString::fromUtf8("pässwörd"));
  EXPECT_TRUE(SecretBox::isProtected(stored));
  EXPECT_FALSE(stored.contains(QString::fromUtf8("pässwörd")));
  EXPECT_NE(stored, box.protect(QString::fromUtf8("pässwörd")));  // fresh nonce each time
  EXPECT_EQ(box.reveal(stored), QString::fromUtf8("pässwörd"));
  EXPECT_EQ(box.reveal("plain old password"), "plain old password");
  // Every character comes back, a leading zero-width no-break space too
  // (UTF-8 decoding drops it by default as a byte order mark).
  const QString withMark = QString(QChar(0xFEFF)) + "x";
  EXPECT_EQ(box.reveal(box.protect(withMark)), withMark);
}

// Qt reports the rights of the current user beside those of the owner, so the user bits are masked
// out before the comparison.
TEST(SecretBox, KeyFileIsTheUsersAlone) {
  QTemporaryDir dir;
  const SecretBox box(dir.filePath("vantrel.key"));
  box.protect("x");
  const QFileInfo key(dir.filePath("vantrel.key"));
  ASSERT_TRUE(key.exists());
  EXPECT_EQ(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(key.size(), 32);
}

TEST(SecretBox, WrongOrMissingKeyOrDamageReadsEmpty) {
  QTemporaryDir dir;
  const QString stored = SecretBox(dir.filePath("mine")).protect("secret");
  EXPECT_EQ(SecretBox(dir.filePath("missing")).reveal(stored), "");
  const SecretBox other(dir.filePath("theirs"));
  other.protect("make their key");
  EXPECT_EQ(other.reveal(stored), "");
  const qsizetype markLength = qsizetype(strlen(SecretBox::kMark));
  QByteArray box = QByteArray::fromBase64(stored.sliced(markLength).toLatin1());
  // Flips a single bit near the end of the decoded data. The key is still the right one, so the
  // empty result comes from the damage alone.
  box[box.size() - 2] = char(box[box.size() - 2] ^ 0x01);
  const QString damaged = QLatin1String(SecretBox::kMark) + QString::fromLatin1(box.toBase64());
  EXPECT_EQ(SecretBox(dir.filePath("mine")).reveal(damaged), "");
  EXPECT_EQ(SecretBox(dir.filePath("mine")).reveal(QLatin1String(SecretBox::kMark) + "!!"), "");
}

}  // namespace
}  // namespace vantrel
