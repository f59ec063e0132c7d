// Remote entries dragged out of a site window on pyftpdlib: the drag hands
// over paths at once, and a real `cp` of another process, the way a file
// manager copies a drop, is what makes the window fetch anything.
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

#include "transfer_fixture.h"
#include "transfers/drag_out.h"

namespace vantrel::testing {
namespace {

class DragsOut : public TransferFixture {
 protected:
  // Presses at (5, 5) and moves to `to` with the left button held; whether
  // a drag ran.
  static bool dragList(TfrmBrowsSite* w, QPoint to = QPoint(5, 20), Qt::KeyboardModifiers modifiers = {}) {
    w->lvFilesMouseDown(QPoint(5, 5));
    return w->lvFilesMouseMove(Qt::LeftButton, modifiers, to);
  }

  static QStringList pathsOf(const QMimeData* data) {
    QStringList out;
    for (const QUrl& url : data->urls()) out << url.toLocalFile();
    return out;
  }

  // Copies as file managers do, from other processes (one per group of
  // paths, all at once), while this thread serves the window; the highest
  // exit code (-1: a copy did not end in time).
  static int copyOut(const QList<QStringList>& groups, const QString& destination) {
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const QStringList& paths : groups) {
      copies.push_back(std::make_unique<QProcess>());
      copies.back()->start(QStringLiteral("cp"),
                           QStringList{QStringLiteral("-r"), QStringLiteral("--")} + paths + QStringList{destination});
    }
    const bool ended = WaitUntil(
        [&] {
          return std::all_of(copies.begin(), copies.end(), [](auto& cp) { return cp->state() == QProcess::NotRunning; });
        },
        60000);
    int worst = 0;
    for (auto& cp : copies) {
      if (!ended) {
        cp->kill();
        cp->waitForFinished();
      }
      const bool clean = ended && cp->exitStatus() == QProcess::NormalExit;
      if (!clean) worst = -1;
      if (worst >= 0) worst = std::max(worst, cp->exitCode());
    }
    return worst;
  }
  static int copyOut(const QStringList& paths, const QString& destination) {
    return copyOut(QList<QStringList>{paths}, destination);
  }

  int gets(TfrmBrowsSite* w) { return int(commandsSince(w, 0).filter(QRegularExpression("^RETR ")).size()); }
};

TEST_F(DragsOut, ThreeSelectedFilesAreAnnouncedAtOnceAndFetchedOnlyWhenCopied) {
  WriteText(served.filePath("a.bin"), PatternBytes(300000, 1));
  WriteText(served.filePath("b.txt"), "text\r\n");
  WriteText(served.filePath("c.bin"), PatternBytes(70000, 3));
  WriteText(served.filePath("left.bin"), "not dragged");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  selectNames(w, {"a.bin", "b.txt", "c.bin"});

  QStringList announced;
  int fetchedBeforeCopy = -1;
  int copied = -1;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    announced = pathsOf(data);
    if (announced.size() != 3) return Qt::IgnoreAction;
    Pump(200);
    fetchedBeforeCopy = gets(w);
    // Two programs copying at once: the engine takes one file after the other.
    copied = copyOut(QList<QStringList>{{announced[0]}, {announced[1], announced[2]}}, local.path());
    return Qt::CopyAction;
  });
  ASSERT_TRUE(dragList(w));
  ASSERT_EQ(announced.size(), 3);
  EXPECT_TRUE(IsDragOutPath(announced[0])) << announced[0].toStdString();
  EXPECT_TRUE(announced[0].endsWith("/a.bin") && announced[1].endsWith("/b.txt") && announced[2].endsWith("/c.bin"));
  EXPECT_EQ(fetchedBeforeCopy, 0);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(FileBytes(local.filePath("a.bin")), PatternBytes(300000, 1));
  // A text file arrives as the Download button writes it: from a Unix
  // server byte for byte, its CR LF kept.
  EXPECT_EQ(FileBytes(local.filePath("b.txt")), "text\r\n");
  EXPECT_EQ(QFileInfo(announced[1]).size(), 6);
  EXPECT_EQ(FileBytes(local.filePath("c.bin")), PatternBytes(70000, 3));
  EXPECT_EQ(gets(w), 3);
  EXPECT_FALSE(w->DragBlocked);
  // The window is free for the user again.
  EXPECT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false); }));
}

// A Windows-1252 name from a server that announced UTF8 reaches the file
// manager as it reads, and is fetched by its own bytes.
TEST_F(DragsOut, ANameThatIsNotUtf8ArrivesAsItReads) {
  const QByteArray raw = QFile::encodeName(served.path()) + "/caf\xe9.txt";
  struct RemoveLater {
    QByteArray path;
    ~RemoveLater() { ::unlink(path.constData()); }  // QDir cannot name it
  } removeLater{raw};
  std::FILE* f = std::fopen(raw.constData(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("latin bytes", f);
  std::fclose(f);
  TfrmBrowsSite* w = startAndOpen({QStringLiteral("--raw-names")}, [](SiteProfile& p) { p.Security = 0; });
  ASSERT_TRUE(w);
  w->lvFiles->selectionModel()->select(w->lvFilesModel->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QStringList announced;
  int copied = -1;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    announced = pathsOf(data);
    copied = copyOut(announced, local.path());
    return Qt::CopyAction;
  });
  ASSERT_TRUE(dragList(w));
  ASSERT_EQ(announced.size(), 1);
  EXPECT_TRUE(announced[0].endsWith(QStringLiteral("/café.txt"))) << announced[0].toStdString();
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(FileBytes(local.filePath(QStringLiteral("café.txt"))), "latin bytes");
}

TEST_F(DragsOut, OnlyAPlainDragOfTenPixelsStartsAndADragWithoutADropFetchesNothing) {
  WriteText(served.filePath("a.bin"), "a");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  selectNames(w, {"a.bin"});
  EXPECT_FALSE(dragList(w, QPoint(14, 14)));
  EXPECT_FALSE(dragList(w, QPoint(5, 20), Qt::ControlModifier));
  w->DragBlocked = true;  // an upload batch runs
  EXPECT_FALSE(dragList(w));
  w->DragBlocked = false;
  EXPECT_EQ(ui.ui->drags, 0);

  ASSERT_TRUE(dragList(w, QPoint(15, 5)));  // released over nothing
  w->DragOutThroughFs = false;                // and with placeholders
  ASSERT_TRUE(dragList(w));
  EXPECT_EQ(ui.ui->drags, 2);
  Pump(300);
  EXPECT_EQ(gets(w), 0);
  EXPECT_EQ(FileBytes(w->TempDir + "/a.bin"), "Freaky!\n");
}

TEST_F(DragsOut, FoldersOfTheListAndTheTreeArriveWithAllTheirContents) {
  WriteText(served.filePath("tree/one.bin"), PatternBytes(5000, 1));
  WriteText(served.filePath("tree/sub/two.bin"), PatternBytes(9000, 2));
  QDir(served.path()).mkpath("tree/sub/empty");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  selectNames(w, {"tree"});
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    EXPECT_EQ(copyOut(pathsOf(data), local.filePath("from-list")), 0);
    return Qt::CopyAction;
  });
  QDir(local.path()).mkpath("from-list");
  ASSERT_TRUE(dragList(w));
  EXPECT_EQ(TreeDigest(local.filePath("from-list/tree")), TreeDigest(served.filePath("tree")));
  EXPECT_TRUE(QFileInfo(local.filePath("from-list/tree/sub/empty")).isDir());

  // The tree drags its selected folder.
  ASSERT_TRUE(openFolder(w, "tree"));
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    EXPECT_EQ(pathsOf(data).size(), 1);
    EXPECT_EQ(copyOut(pathsOf(data), local.filePath("from-tree")), 0);
    return Qt::CopyAction;
  });
  QDir(local.path()).mkpath("from-tree");
  w->tvFoldersMouseDown(QPoint(5, 5));
  ASSERT_TRUE(w->tvFoldersMouseMove(Qt::LeftButton, {}, QPoint(5, 30)));
  EXPECT_EQ(TreeDigest(local.filePath("from-tree/tree")), TreeDigest(served.filePath("tree")));
  // Its copies go back up neither through the tree nor through the list.
  const QString dragged = DragOutFs::DefaultBaseFolder() + "/1-0/3/tree";
  w->drtReceiveDropEnter({dragged});
  EXPECT_FALSE(w->drtReceiveDropGetDropEffect());
  w->drtReceiveDropDrop(false, {dragged});
  EXPECT_TRUE(w->BatchFiles.isEmpty());
}

TEST_F(DragsOut, AFileThatCannotBeFetchedGivesTheCopyAnErrorNotAShortFile) {
  WriteText(served.filePath("gone.bin"), PatternBytes(10000, 1));
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  selectNames(w, {"gone.bin"});
  QFile::remove(served.filePath("gone.bin"));
  int copied = 0;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    copied = copyOut(pathsOf(data), local.path());
    return Qt::CopyAction;
  });
  ASSERT_TRUE(dragList(w));
  EXPECT_NE(copied, 0);
  EXPECT_FALSE(QFileInfo(local.filePath("gone.bin")).size() > 0);
  EXPECT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false); }));
}

TEST_F(DragsOut, ACopyGivenUpStopsItsDownloadAndTheNextReaderStartsAnew) {
  const QByteArray bytes = PatternBytes(3'000'000, 5);
  WriteText(served.filePath("big.bin"), bytes);
  TfrmBrowsSite* w = startAndOpen({"--rate", "300000"});  // ten seconds for the whole file
  ASSERT_TRUE(w);
  selectNames(w, {"big.bin"});
  QByteArray firstBytes;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    const QStringList paths = pathsOf(data);
    if (paths.size() != 1) return Qt::IgnoreAction;
    QProcess cp;
    cp.start("cp", {paths[0], local.filePath("first.bin")});
    // The user cancels the copy in the file manager once it has begun. The
    // download runs in a wait of its own, so the look is taken by a timer.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      if (QFileInfo(local.filePath("first.bin")).size() > 0) {
        cp.kill();
        cancel.stop();
      }
    });
    cancel.start(10);
    EXPECT_TRUE(WaitUntil([&] { return cp.state() == QProcess::NotRunning; }));
    // Long before the ten seconds the whole file would take.
    EXPECT_TRUE(WaitUntil([&] { return w->DragOut()->Pending() == 0 && w->CheckNotBusy(false); }, 5000));
    // A later reader gets the file from its start.
    QProcess head;
    head.start("head", {"-c", "100000", paths[0]});
    EXPECT_TRUE(WaitUntil([&] { return head.state() == QProcess::NotRunning; }));
    firstBytes = head.readAllStandardOutput();
    return Qt::CopyAction;
  });
  ASSERT_TRUE(dragList(w));
  EXPECT_EQ(firstBytes, bytes.left(100000));
  EXPECT_EQ(commandsSince(w, 0).filter("RETR ").size(), 2);
  EXPECT_EQ(linesStarting(w, "! Copy cancelled"),
            (QStringList{"! Copy cancelled, download of /big.bin stopped",
                         "! Copy cancelled, download of /big.bin stopped"}));
  EXPECT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false); }));
}

TEST_F(DragsOut, APressOnASelectionKeepsItForTheDragAndAClickSelectsOneRow) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteText(served.filePath(name), name);
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  w->resize(700, 500);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  selectNames(w, {"a.bin", "c.bin"});
  const int rowOfC = int(names(w).indexOf("c.bin"));
  const QPoint onC = w->lvFiles->visualRect(w->lvFilesModel->index(rowOfC, 0)).center();
  QWidget* view = w->lvFiles->viewport();
  QStringList announced;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    announced = pathsOf(data);
    return Qt::IgnoreAction;
  });
  QTest::mousePress(view, Qt::LeftButton, {}, onC);
  EXPECT_EQ(w->lvFiles->selectionModel()->selectedRows().size(), 2);
  QTest::mouseMove(view, onC + QPoint(4, 4));
  QTest::mouseMove(view, onC + QPoint(0, 30));
  QTest::mouseRelease(view, Qt::LeftButton, {}, onC + QPoint(0, 30));
  ASSERT_EQ(announced.size(), 2);
  EXPECT_TRUE(announced[0].endsWith("/a.bin") && announced[1].endsWith("/c.bin"));
  EXPECT_EQ(w->lvFiles->selectionModel()->selectedRows().size(), 2);
  // A click without a drag.
  QTest::mouseClick(view, Qt::LeftButton, {}, onC);
  EXPECT_EQ(w->lvFiles->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(ui.ui->drags, 1);
}

// Where no drag-out file system can be mounted: placeholders in TempDir,
// fetched when the data is asked for after the drop.
TEST_F(DragsOut, PlaceholdersAreFetchedAtTheDropLastSelectedFirstAndFailuresLeftOut) {
  WriteText(served.filePath("a.bin"), PatternBytes(4000, 1));
  WriteText(served.filePath("b.bin"), "b");
  WriteText(served.filePath("c.bin"), PatternBytes(6000, 3));
  WriteText(served.filePath("dir/in.bin"), "in");
  TfrmBrowsSite* w = startAndOpen();
  ASSERT_TRUE(w);
  w->DragOutThroughFs = false;
  selectNames(w, {"a.bin", "b.bin", "c.bin", "dir"});
  QFile::remove(served.filePath("b.bin"));
  // An old copy of the folder goes first.
  WriteText(w->TempDir + "/dir/old.bin", "old");

  QStringList atDragStart, dropped;
  ui.ui->dropTargets.push_back([&](const QMimeData* data) {
    atDragStart = QDir(w->TempDir).entryList({"*.bin", "dir"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(FileBytes(w->TempDir + "/a.bin"), "Freaky!\n");
    EXPECT_TRUE(QDir(w->TempDir + "/dir").isEmpty());
    dropped = pathsOf(data);
    return Qt::CopyAction;
  });
  ASSERT_TRUE(dragList(w));
  EXPECT_EQ(atDragStart, (QStringList{"a.bin", "b.bin", "c.bin", "dir"}));
  const QString temp = w->TempDir + u'/';
  // In list order (folders first), without the entry that failed.
  EXPECT_EQ(dropped, (QStringList{temp + "dir", temp + "a.bin", temp + "c.bin"}));
  EXPECT_EQ(FileBytes(temp + "a.bin"), PatternBytes(4000, 1));
  EXPECT_EQ(FileBytes(temp + "c.bin"), PatternBytes(6000, 3));
  EXPECT_EQ(FileBytes(temp + "dir/in.bin"), "in");
  EXPECT_FALSE(QFile::exists(temp + "dir/old.bin"));
  EXPECT_FALSE(QFile::exists(temp + "b.bin"));
  EXPECT_EQ(linesStarting(w, "!! Not fetched, left out of the drop:"),
            QStringList{"!! Not fetched, left out of the drop: b.bin !!"});
  // The batch order: the last selected first.
  EXPECT_EQ(commandsSince(w, 0).filter(QRegularExpression("^RETR ")),
            (QStringList{"RETR /c.bin", "RETR /b.bin", "RETR /a.bin", "RETR in.bin"}));
  EXPECT_TRUE(WaitUntil([&] { return w->CheckNotBusy(false) && w->ListingState == 1; }));
}

}  // namespace
}  // namespace vantrel::testing
