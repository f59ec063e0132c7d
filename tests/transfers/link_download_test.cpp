// Links as servers list them: a Unix listing's "l" entry does not say what
// it leads to. The window tries it as a folder; one the server will not
// enter is a file. A link to nothing fails with the server's reason and
// leaves nothing behind. Both ways a window downloads: its own session
// (one at a time) and the queue's sessions.
#include "transfer_fixture.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

class LinkDownloads : public TransferFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    ProgramSettings s = store->readSettings();
    s.SimultaneousTransfers = GetParam();
    store->writeSettings(s);
    WriteText(served.filePath("target.txt"), "the target's bytes\n");
    WriteText(served.filePath("dir/inner.txt"), "inside the folder\n");
    ASSERT_TRUE(QFile::link("target.txt", served.filePath("link_to_file")));
    ASSERT_TRUE(QFile::link("dir", served.filePath("link_to_dir")));
    ASSERT_TRUE(QFile::link("missing", served.filePath("dangling")));
  }
  const FileRow* row(TfrmBrowsSite* w, const QString& name) {
    for (const FileRow& r : w->lvFilesModel->rows())
      if (r.Name == name) return &r;
    return nullptr;
  }
  bool waitForDownloads(TfrmBrowsSite* w) {
    Pump(20);
    return WaitUntil([&] { return !w->BatchActive() && !w->Transfers()->Queue().Running() && w->CheckNotBusy(false); },
                     60000);
  }
};

TEST_P(LinkDownloads, LinksAreTriedAsFoldersAndFetchedAsWhatTheyLeadTo) {
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  for (const char* name : {"link_to_file", "link_to_dir", "dangling"}) {
    const FileRow* r = row(w, name);
    ASSERT_TRUE(r) << name << ": " << names(w).join(',').toStdString();
    EXPECT_TRUE(r->Link && r->Folder) << name;
  }

  selectNames(w, {"link_to_file", "link_to_dir", "dangling"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  ASSERT_TRUE(waitForDownloads(w)) << logLines(w).join('\n').toStdString();
  const QString log = logLines(w).join('\n');
  EXPECT_EQ(FileBytes(local.filePath("link_to_file")), "the target's bytes\n") << log.toStdString();
  EXPECT_EQ(FileBytes(local.filePath("link_to_dir/inner.txt")), "inside the folder\n") << log.toStdString();
  // Nothing for the link to nothing: no empty folder, no empty file.
  EXPECT_FALSE(QFileInfo::exists(local.filePath("dangling"))) << log.toStdString();
  EXPECT_TRUE(log.contains("Not a folder, taken as a file: ")) << log.toStdString();
  // It fails, saying so: in an error box of the window's session, or as
  // the reason of the queue's entry.
  QString failures = ui.ui->errors.join('\n');
  for (const QueueEntry& e : w->Transfers()->Queue().Entries())
    if (e.RemotePath.endsWith("/dangling")) failures += e.Reason;
  EXPECT_FALSE(failures.isEmpty()) << log.toStdString();
  if (GetParam() > 1) {
    EXPECT_TRUE(failures.contains("A link to nothing the server can send")) << failures.toStdString();
  }

  // Known to be a file now: shown as one, and a double-click downloads it.
  const FileRow* file = row(w, "link_to_file");
  ASSERT_TRUE(file);
  if (GetParam() == 1) {
    EXPECT_FALSE(file->Folder);
  }
  QTemporaryDir again;
  selectNames(w, {"link_to_file"});
  ui.ui->folders.push_back(again.path());
  w->lvFilesDblClick(nullptr);
  ASSERT_TRUE(waitForDownloads(w)) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(FileBytes(QDir(again.path()).filePath("link_to_file")), "the target's bytes\n")
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(w->SelectedFolder(), "/");
}

INSTANTIATE_TEST_SUITE_P(Sessions, LinkDownloads, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "WindowSession" : "QueueSessions"; });

}  // namespace
}  // namespace vantrel::testing
