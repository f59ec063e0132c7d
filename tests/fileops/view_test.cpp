// Viewing a fetched file and the properties window of a list entry.
#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "fileops/file_properties.h"
#include "ops_fixture.h"

namespace vantrel::testing {
namespace {

// Serves one folder and two files. The names matter: "alpha" comes before "notes.txt" in the list
// and "zz last.txt" after it, and the tests below rely on that order to tell which of two selected
// entries was used.
class ViewOps : public RemoteOpsFixture {
 protected:
  void SetUp() override {
    RemoteOpsFixture::SetUp();
    folder(QStringLiteral("alpha"));
    file(QStringLiteral("notes.txt"), "some notes\n");
    file(QStringLiteral("zz last.txt"), "the last one\n");
    startServer();
  }
};

struct OpenCase {
  const char* title;
  bool associated, plainText;  // what succeeds
  int opened, openedAsText;
  bool logged;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.title; }

class OpenForViewing : public ViewOps, public ::testing::WithParamInterface<OpenCase> {};

// The file is handed over as a path, never as a command line: spaces and
// quotes stay part of the one name.
TEST_P(OpenForViewing, TriesTheAssociatedThenThePlainTextApplication) {
  const OpenCase& c = GetParam();
  TfrmBrowsSite* w = openListed();
  const QString path = w->TempDir + QStringLiteral("/my \"odd\" 'file'.txt");
  WriteText(path, "x\n");
  ui.ui->openSucceeds = c.associated;
  ui.ui->openAsTextSucceeds = c.plainText;
  w->OpenForViewing(path);
  // QStringList(n, path) is a list of n copies, so one comparison checks both how often the call
  // was made and that the path arrived unchanged; a count of 0 gives an empty list.
  EXPECT_EQ(ui.ui->opened, QStringList(c.opened, path));
  EXPECT_EQ(ui.ui->openedAsText, QStringList(c.openedAsText, path));
  // The log line carries the bare file name, without the Temp folder, and leaves the quotes in the
  // name as they are.
  EXPECT_EQ(logLines(w).contains("!! Could not Open the file \"my \"odd\" 'file'.txt\" for Viewing !!"), c.logged);
  EXPECT_TRUE(QFile::exists(path));  // the copy stays in Temp
}

INSTANTIATE_TEST_SUITE_P(Fallbacks, OpenForViewing,
                         ::testing::Values(OpenCase{"associated_application", true, false, 1, 0, false},
                                           OpenCase{"plain_text_application", false, true, 1, 1, false},
                                           OpenCase{"none_logs", false, false, 1, 1, true}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.title); });

TEST_F(ViewOps, PropertiesShowTheEntryAsListed) {
  TfrmBrowsSite* w = openListed();
  select(w, {"notes.txt", "alpha"});  // the first selected in list order counts
  const FileRow row = w->lvFilesModel->at(rowOf(w, "alpha"));
  QStringList seen;
  QSize icon;
  bool centred = false, closed = false;
  // Triggering the action doesn't return while the modal dialog is open, so the dialog has to be
  // examined and closed from a timer that fires in its event loop.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TfrmFileProperties*>(QApplication::activeModalWidget());
    // A tick may come before the dialog is up; the timer then keeps running and tries again 10 ms
    // later.
    if (!dialog) return;
    poll.stop();
    seen << dialog->windowTitle();
    // The order of the labels must match the expected list further down, which is compared as a
    // whole.
    for (QLabel* label : {dialog->lblFilename, dialog->lblFiletype, dialog->lblHost, dialog->lblLocation,
                          dialog->lblSize, dialog->lblAttribs, dialog->lblModified})
      seen << label->text();
    icon = dialog->Image1->pixmap().size();
    // Two pixels of slack allow for rounding when odd and even sizes are centred.
    centred = (dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center()).manhattanLength() <= 2;
    EXPECT_TRUE(dialog->btnOK->isDefault());
    dialog->btnOK->click();
    closed = true;
  });
  poll.start();
  EXPECT_TRUE(w->mnuFiles->findChild<QAction*>(QStringLiteral("Properties1"))->isEnabled());
  w->mnuFiles->findChild<QAction*>(QStringLiteral("Properties1"))->trigger();
  // Stays false if the action returned without showing the dialog, in which case the values below
  // were never collected.
  ASSERT_TRUE(closed);
  EXPECT_EQ(seen, (QStringList{"File Properties", "alpha", "<dir>", "127.0.0.1", "/", "", row.Attributes, row.Modified}));
  // Without this, the comparison above would also pass if the listing and the dialog both had no
  // attributes.
  EXPECT_FALSE(row.Attributes.isEmpty());
  EXPECT_EQ(icon, QSize(32, 32));
  EXPECT_TRUE(centred);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// "View file" downloads into Temp without asking where, opens the first
// file fetched (the batch runs last entry first) and drops the rest.
TEST_F(ViewOps, ViewingFetchesOneFileIntoTempAndOpensIt) {
  TfrmBrowsSite* w = openListed();
  select(w, {"notes.txt", "zz last.txt"});
  ui.ui->openSucceeds = true;
  // Marks the end of the log so far, so that only commands sent for this view are counted.
  const qsizetype from = logLines(w).size();
  w->mnuFiles->findChild<QAction*>(QStringLiteral("Viewfile1"))->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->opened.isEmpty(); })) << logLines(w).mid(from).join("\n").toStdString();
  // Leaves time for a second download or a second opening to show up, since the checks below
  // assert that neither happens.
  Pump(200);
  const QString fetched = QDir(w->TempDir).filePath(QStringLiteral("zz last.txt"));
  EXPECT_EQ(ui.ui->opened, QStringList{fetched});
  QFile copy(fetched);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // Trimmed because an ASCII transfer may change the line ending.
  EXPECT_EQ(copy.readAll().trimmed(), "the last one");  // a .txt comes in ASCII
  EXPECT_FALSE(QFile::exists(QDir(w->TempDir).filePath(QStringLiteral("notes.txt"))));
  EXPECT_EQ(sentSince(w, from).filter(QStringLiteral("RETR")), QStringList{"RETR zz last.txt"});
  EXPECT_FALSE(w->ViewAfterDownload);
  EXPECT_TRUE(ui.ui->dialogTitles.isEmpty());
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_F(ViewOps, AFileThatCannotBeFetchedLeavesNoViewPending) {
  TfrmBrowsSite* w = openListed();
  select(w, {"notes.txt"});
  // The list was read earlier and still shows the file, so the request goes out and fails at the
  // server.
  QFile::remove(served.filePath("notes.txt"));  // gone behind the window's back
  w->Viewfile1Click();
  ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }));
  Pump(100);
  EXPECT_FALSE(w->ViewAfterDownload);
  EXPECT_TRUE(ui.ui->opened.isEmpty());
}

TEST_F(ViewOps, ViewingAFolderLeavesNoViewPending) {
  TfrmBrowsSite* w = openListed();
  select(w, {"alpha"});
  w->Viewfile1Click();
  // Checked without any waiting: a folder gives no file to open, so the flag must already be down
  // when the click handler returns.
  EXPECT_FALSE(w->ViewAfterDownload);
}

}  // namespace
}  // namespace vantrel::testing
