// What a local folder chosen for upload would send, and when the user
// confirms it first. Core only: no widgets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/files.h"
#include "transfers/upload_choice.h"

namespace vantrel {
namespace {

// Checks the count on a real temporary tree, then the confirmation rule and its texts on literal
// totals of files, bytes and completeness. The count's result has the same type that the rule and
// the text take, so the two halves meet in that struct.
TEST(UploadChoice, CountsWhatTheUploadWouldSend) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir root(dir.path());
  for (const char* sub : {"top/sub/deeper", "top/.hidden", "elsewhere"}) ASSERT_TRUE(root.mkpath(sub));
  testing::writeFile(dir.filePath("top/a"), QByteArray(10, 'a'));
  testing::writeFile(dir.filePath("top/.dotfile"), QByteArray(5, 'd'));  // hidden files go, hidden folders not
  testing::writeFile(dir.filePath("top/sub/b"), QByteArray(20, 'b'));
  testing::writeFile(dir.filePath("top/sub/deeper/c"), QByteArray(30, 'c'));
  testing::writeFile(dir.filePath("top/.hidden/no"), QByteArray(1000, 'n'));
  testing::writeFile(dir.filePath("elsewhere/no"), QByteArray(1000, 'n'));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("top/link")));  // not followed

  // The files are a, .dotfile, b and c: 10 + 5 + 20 + 30 = 65 bytes. Entering .hidden or the link
  // would add 1000 each.
  const LocalFolderTotals all = CountUploadFiles(dir.filePath("top"));
  EXPECT_EQ(all.Files, 4);
  EXPECT_EQ(all.Bytes, 65);
  EXPECT_TRUE(all.Complete);
  // The limit of 2 ends the count early. The bytes are not checked, as they depend on which two
  // files came first.
  const LocalFolderTotals capped = CountUploadFiles(dir.filePath("top"), 2);
  EXPECT_EQ(capped.Files, 2);
  EXPECT_FALSE(capped.Complete);
}

TEST(UploadChoice, OnlyBigFoldersAreConfirmed) {
  constexpr qint64 MB = 1000 * 1000;
  // Both limits are inclusive: exactly 100 files and 100 MB pass unasked, and one more of either
  // asks.
  EXPECT_FALSE(UploadNeedsConfirmation({100, 100 * MB, true}));
  EXPECT_TRUE(UploadNeedsConfirmation({101, 1, true}));
  EXPECT_TRUE(UploadNeedsConfirmation({1, 100 * MB + 1, true}));
  EXPECT_EQ(UploadConfirmationText("/home/me/photos", {250, 1250 * MB, true}),
            "The folder /home/me/photos holds 250 files, 1.25 GB in all.\r\rUpload the whole folder?");
  // An incomplete count is a lower bound, hence "more than" and "at least".
  EXPECT_EQ(UploadConfirmationText("/", {1000000, 5 * MB, false}),
            "The folder / holds more than 1000000 files, at least 5.00 MB in all.\r\rUpload the whole folder?");
  struct {
    qint64 bytes;
    const char* text;
  } sizes[] = {{0, "0 bytes"}, {999, "999 bytes"}, {1500, "1.50 KB"}, {123456789, "123.46 MB"}, {2 * 1000 * MB, "2.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(ByteCountText(s.bytes), s.text) << s.bytes;
}

}  // namespace
}  // namespace vantrel
