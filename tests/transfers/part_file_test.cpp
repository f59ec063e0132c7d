// A download's part file and what the status bar and the log say when a
// file's transfer ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/files.h"
#include "transfers/part_file.h"
#include "transfers/transfer_outcome.h"

namespace vantrel::testing {
namespace {

// The download tests build a PartFile for a target in a temporary folder, write the part's bytes
// themselves in place of a network transfer, and hand the part with a TransferEnd to
// FinishDownload. They then check the returned report against what is left on disk. The upload
// test needs no folder, since FinishUpload works from a path, an end and a byte count.
class PartFiles : public ::testing::Test {
 protected:
  QString at(const QString& name) const { return dir.filePath(name); }
  // GoogleTest builds a new fixture for each test, so names used in one cannot collide with
  // another's; QTemporaryDir removes the folder afterwards.
  QTemporaryDir dir;
};

TEST_F(PartFiles, ACompleteDownloadReplacesTheTargetAndLeavesNoPart) {
  // The old copy matters: QFile::rename does not overwrite an existing file, so a finish relying
  // on that alone would fail here.
  writeFile(at("a.txt"), "old");
  PartFile part(at("a.txt"));
  EXPECT_EQ(part.Path(), at("a.txt.part"));
  ASSERT_TRUE(part.Usable());
  writeFile(part.Path(), "new");
  const TransferReport report = FinishDownload(part, TransferEnd::Complete);
  EXPECT_EQ(report.Status, "done");
  EXPECT_TRUE(report.Log.isEmpty());
  EXPECT_EQ(readFile(at("a.txt")), "new");
  EXPECT_FALSE(QFile::exists(part.Path()));
}

TEST_F(PartFiles, AnUnfinishedDownloadKeepsThePartAndTheTarget) {
  const struct {
    const char* name;
    TransferEnd end;
    QByteArray received;
    QString status, log;  // "<t>" and "<p>" stand for the target and the part
  } cases[] = {
      {"01-failed", TransferEnd::Failed, "half", "failed", "!! <t> is incomplete; the part received is kept in <p> !!"},
      {"02-stopped", TransferEnd::Stopped, "half", "stopped",
       "!! Stopped: <t> is incomplete; the part received is kept in <p> !!"},
      // Nothing to resume from: the empty part goes.
      {"03-failed, nothing received", TransferEnd::Failed, "", "failed", ""},
      {"04-stopped, nothing received", TransferEnd::Stopped, "", "stopped", "!! Stopped: <t> was not fetched !!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the file name, giving each case its own target and part in the
    // shared folder; it must therefore be unique and hold no slash.
    const QString target = at(c.name);
    writeFile(target, "the old copy");
    PartFile part(target);
    writeFile(part.Path(), c.received);
    const TransferReport report = FinishDownload(part, c.end);
    EXPECT_EQ(report.Status, c.status);
    EXPECT_EQ(report.Log, QString(c.log).replace("<t>", target).replace("<p>", part.Path()));
    EXPECT_EQ(readFile(target), "the old copy");
    EXPECT_EQ(QFile::exists(part.Path()), !c.received.isEmpty());
  }
}

TEST_F(PartFiles, SomethingElseInThePartsPlaceIsNeverWrittenThrough) {
  writeFile(at("elsewhere"), "keep");
  // The link leads to an existing file, so writing to linked.part would change that file's bytes.
  ASSERT_TRUE(QFile::link(at("elsewhere"), at("linked.part")));
  EXPECT_FALSE(PartFile(at("linked")).Usable());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.part"));
  EXPECT_FALSE(PartFile(at("folder")).Usable());
  writeFile(at("stale.part"), "from a failed try");
  EXPECT_TRUE(PartFile(at("stale")).Usable());

  // A part that cannot take the target's name is kept, and the log says where.
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
  // A file cannot be renamed over a folder, so even TransferEnd::Complete has to end as "failed"
  // here.
  PartFile blocked(at("taken"));
  writeFile(blocked.Path(), "complete");
  const TransferReport report = FinishDownload(blocked, TransferEnd::Complete);
  EXPECT_EQ(report.Status, "failed");
  EXPECT_TRUE(report.Log.startsWith("!! Unable to name the download " + at("taken") + " (")) << report.Log.toStdString();
  EXPECT_EQ(readFile(blocked.Path()), "complete");
}

TEST(UploadOutcome, AnUploadThatDidNotCompleteNamesTheServersFile) {
  EXPECT_EQ(FinishUpload("/up/a.bin", TransferEnd::Complete, 10).Status, "done");
  EXPECT_TRUE(FinishUpload("/up/a.bin", TransferEnd::Complete, 10).Log.isEmpty());
  // A stop is logged even at 0 bytes, whereas a failure at 0 bytes logs nothing.
  const TransferReport stopped = FinishUpload("/up/a.bin", TransferEnd::Stopped, 0);
  EXPECT_EQ(stopped.Status, "stopped");
  EXPECT_EQ(stopped.Log, "!! Stopped: /up/a.bin is incomplete on the server !!");
  EXPECT_EQ(FinishUpload("/up/a.bin", TransferEnd::Failed, 5).Log, "!! /up/a.bin may be incomplete on the server !!");
  EXPECT_TRUE(FinishUpload("/up/a.bin", TransferEnd::Failed, 0).Log.isEmpty());  // refused before any byte
  // The first flag outranks the second: with both set the end is Complete. The second only tells
  // Stopped from Failed once the first is false.
  EXPECT_EQ(TransferEndOf(true, true), TransferEnd::Complete);
  EXPECT_EQ(TransferEndOf(false, true), TransferEnd::Stopped);
  EXPECT_EQ(TransferEndOf(false, false), TransferEnd::Failed);
}

}  // namespace
}  // namespace vantrel::testing
