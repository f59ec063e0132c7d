// Editing remote files in place against pyftpdlib, with a stand-in editor
// installed as the desktop's default application in a folder of the test's
// own: it saves the file once by writing over it and once by writing a new
// file and renaming it over the old one, each when the test says so.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTreeView>

#include "edit/edit_opener.h"
#include "edit/file_activation.h"
#include "edit/site_edits.h"
#include "fileops/ops_fixture.h"
#include "support/scripted_edit_questions.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"

namespace vantrel::testing {
namespace {

using Changed = RemoteEditQuestions::Changed;
using Conflict = RemoteEditQuestions::Conflict;

// A missing file and an empty one both give empty bytes, so a test that must tell them apart also
// has to check that the file exists.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Written whole or not at all, as the editor must never read half of it.
void writeAtomically(const QString& path, const QByteArray& bytes) {
  // The part file lies in the same folder, so the rename below stays within one file system.
  WriteText(path + QStringLiteral(".part"), bytes);
  // QFile::rename does not replace an existing file, so the old one has to go first. For a moment
  // there is no file at the path, which a watcher may notice.
  QFile::remove(path);
  QFile::rename(path + QStringLiteral(".part"), path);
}

// Adds the owner's right to run the file and keeps the other permissions as they were.
void writeExecutable(const QString& path, const QByteArray& bytes) {
  WriteText(path, bytes);
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The test's desktop: an editor for text, and a "runner" that would run
// programs and scripts, as a careless association would.
class TestDesktop {
 public:
  // Writes the two programs, their desktop entries and the default associations, then points the
  // XDG variables at them. Programs started later from this process inherit those variables and so
  // find the test's applications.
  TestDesktop() {
    const QString editor = path("editor.sh");
    // Each start appends the opened path to opened.log and then waits for save1 and save2 in turn.
    // The first save writes into the existing file, the second puts a new file in its place. A
    // wait ends after 1200 rounds of 0.1 s, about two minutes, or once the folder is gone, so no
    // editor outlives the test for long. An editor started after save1 exists writes it at once.
    writeExecutable(editor,
                    "#!/bin/sh\n"
                    "# A stand-in editor: notes what it opened, then saves when told.\n"
                    "dir=$(dirname \"$0\")\n"
                    "printf '%s\\n' \"$1\" >> \"$dir/opened.log\"\n"
                    "wait_for() {\n"
                    "  i=0\n"
                    "  while [ ! -e \"$dir/$1\" ]; do\n"
                    "    [ -d \"$dir\" ] && [ $i -lt 1200 ] || exit 0  # the test is over\n"
                    "    sleep 0.1; i=$((i+1))\n"
                    "  done\n"
                    "}\n"
                    "wait_for save1\n"
                    "cat \"$dir/save1\" > \"$1\"\n"
                    "wait_for save2\n"
                    "cat \"$dir/save2\" > \"$1.new~\" && mv -f \"$1.new~\" \"$1\"\n");
    // Leaves a mark before it runs the file, so a test can tell that the runner was used even if
    // the file itself did nothing.
    writeExecutable(path("runner.sh"),
                    "#!/bin/sh\n"
                    "dir=$(dirname \"$0\")\n"
                    "touch \"$dir/runner-ran\"\n"
                    "sh \"$1\"\n");
    // %f becomes the path of the file to open, which the script sees as its first argument.
    WriteText(path("share/applications/vantrel-test-editor.desktop"),
              ("[Desktop Entry]\nType=Application\nName=Test editor\nMimeType=text/plain;text/html;\nExec=" +
               editor.toUtf8() + " %f\n"));
    WriteText(path("share/applications/vantrel-test-runner.desktop"),
              ("[Desktop Entry]\nType=Application\nName=Test runner\nMimeType=application/x-desktop;"
               "application/x-shellscript;\nExec=" +
               path("runner.sh").toUtf8() + " %f\n"));
    // Ties each type to one of the entries above by file name. The names must match those in
    // share/applications.
    WriteText(path("config/mimeapps.list"),
              "[Default Applications]\n"
              "text/plain=vantrel-test-editor.desktop\n"
              "text/html=vantrel-test-editor.desktop\n"
              "application/x-desktop=vantrel-test-runner.desktop\n"
              "application/x-shellscript=vantrel-test-runner.desktop\n");
    // The old values are kept before the first one is changed. The names are string literals, so
    // the stored pointers stay valid.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
      saved_.append({name, qgetenv(name)});
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", path("config").toUtf8());
    qputenv("XDG_DATA_HOME", path("share").toUtf8());
    // The system's MIME database stays; its applications come after ours.
    qputenv("XDG_DATA_DIRS", (path("share") + QStringLiteral(":/usr/share")).toUtf8());
  }
  ~TestDesktop() {
    for (const auto& [name, value] : saved_) {
      // qgetenv gives a null array for a variable that was not set and an empty one for a variable
      // set to nothing. Each is put back as it was.
      if (value.isNull()) qunsetenv(name);
      else qputenv(name, value);
    }
  }
  QString path(const QString& relative) const { return dir_.filePath(relative); }
  // One path for each start of the editor, in order. The list is empty while the log does not
  // exist yet.
  QStringList opened() const {
    return QString::fromUtf8(readAll(path("opened.log"))).split(u'\n', Qt::SkipEmptyParts);
  }
  // The script waits for 1 and 2 alone. It acts as soon as the file exists, so the file must
  // appear complete.
  void save(int n, const QByteArray& bytes) { writeAtomically(path(QStringLiteral("save%1").arg(n)), bytes); }

 private:
  // Removing this folder is also what tells waiting editors to stop.
  QTemporaryDir dir_;
  QList<QPair<const char*, QByteArray>> saved_;
};

// Runs a server over two folders that hold a file of the same name, and a desktop whose
// applications are the test's own. Tests open a window in /www, start an edit from the menu, let
// the editor save, and then look at the server's folder, the log and the questions asked.
class RemoteEditFixture : public RemoteOpsFixture {
 protected:
  void SetUp() override {
    RemoteOpsFixture::SetUp();
    folder(QStringLiteral("www"));
    folder(QStringLiteral("other"));
    // Same name, other folder and other content: a mix-up of the two local copies would show.
    file(QStringLiteral("www/page.html"), "<p>old</p>\n");
    file(QStringLiteral("other/page.html"), "<p>other</p>\n");
    startServer();
  }

  void TearDown() override {
    // Copies left unsent: the windows close all the same.
    ui.ui->answers = std::deque<bool>(8, true);
    RemoteOpsFixture::TearDown();
  }

  // A window in /www with page.html selected.
  TfrmBrowsSite* openWww() {
    TfrmBrowsSite* w = openListed(QStringLiteral("/www"));
    EXPECT_EQ(w->SelectedFolder(), "/www");
    select(w, {"page.html"});
    return w;
  }
  // Looked up by object name. It gives null when the menu has no such action, so the first test
  // checks it before use.
  static QAction* editAction(TfrmBrowsSite* w) { return w->mnuFiles->findChild<QAction*>(QStringLiteral("Editfile1")); }
  // Edit from the menu, once the stand-in editor has the local copy.
  QString editFromMenu(TfrmBrowsSite* w, qsizetype openedBefore = 0) {
    // openedBefore is the number of editor starts so far. With 1, it waits for a second line in
    // the log and returns that line. On a timeout the failure is noted and an empty string comes
    // back, as the test is not stopped here.
    editAction(w)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return desktop.opened().size() > openedBefore; }, 20000));
    return desktop.opened().value(openedBefore);
  }
  // Reads the server's folder on disk, not through FTP. The name hides the base fixture's member,
  // which is why that one is written out in full elsewhere.
  QByteArray served(const QString& relative) { return readAll(RemoteOpsFixture::served.filePath(relative)); }

  // Built with the fixture, so the environment is already changed when SetUp runs.
  TestDesktop desktop;
  ScriptedEditQuestionsScope edit;
};

// One transfer at a time sends the copy on the window's session; more go
// through the transfer queue, on a session of its own.
class EditUpload : public RemoteEditFixture, public ::testing::WithParamInterface<int> {
 protected:
  // Hides the base version, so that the tests of this class store the number of transfers first.
  // The setting has to be in place before the window is opened.
  TfrmBrowsSite* openWww() {
    ProgramSettings s = store->readSettings();
    s.SimultaneousTransfers = GetParam();
    store->writeSettings(s);
    TfrmBrowsSite* w = RemoteEditFixture::openWww();
    EXPECT_EQ(w->Transfers()->Wanted(), GetParam() > 1);
    return w;
  }
  // Which way the uploads since line `from` went: the window's STOR
  // commands and the queue's upload entries that were sent whole.
  void expectSentBy(TfrmBrowsSite* w, qsizetype from, int uploads) {
    // Counts uploads in the queue that are done. Failed or waiting ones do not count.
    int queued = 0;
    for (const QueueEntry& e : w->Transfers()->Queue().Entries())
      if (e.What == QueueEntry::Kind::Upload && e.Now == QueueEntry::State::Done) {
        EXPECT_EQ(e.RemotePath, "/www/page.html");
        ++queued;
      }
    // Counts STOR commands in the window's log, starting from the given line.
    const qsizetype stored = sentSince(w, from).filter(QStringLiteral("STOR")).size();
    // The way that matches the parameter must have carried all the uploads and the other way none.
    // With 1 and three saves that is three STOR lines and no queue entry; with 2 it is the
    // reverse.
    EXPECT_EQ(GetParam() > 1 ? queued : stored, uploads);
    EXPECT_EQ(GetParam() > 1 ? stored : queued, 0);
  }
};

TEST_P(EditUpload, EachSaveIsOfferedOnceAndTheServerGetsTheBytes) {
  TfrmBrowsSite* w = openWww();
  // Marks the place in the log from which uploads are counted at the end.
  const qsizetype from = logLines(w).size();
  ASSERT_TRUE(editAction(w));
  EXPECT_EQ(editAction(w)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F4));
  const QString local = editFromMenu(w);
  // The copy keeps the remote folder: the other folder's page.html has a place of its own.
  EXPECT_EQ(local, w->TempDir + QStringLiteral("/edit/") + QString::number(w->Tag) + QStringLiteral("/www/page.html"));
  EXPECT_NE(w->Edits->Edits().LocalPath("/other", "page.html"), local);
  EXPECT_EQ(readAll(local), "<p>old</p>\n");

  // Written over in place.
  edit.questions->changedAnswers = {Changed::Upload};
  // The answer is scripted before the save, since the question can come as soon as the change is
  // noticed.
  desktop.save(1, "<p>new</p>\n<p>line two</p>\n");
  // The server has the bytes a moment before the client hears so.
  auto sent = [&](const QByteArray& bytes) {
    // Both sides must agree: the served file has the new bytes, and the window no longer lists the
    // copy as unsent.
    return served("www/page.html") == bytes && w->Edits->Edits().Unsent().isEmpty();
  };
  ASSERT_TRUE(WaitUntil([&] { return sent("<p>new</p>\n<p>line two</p>\n"); }, 20000))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(edit.questions->changed, QStringList{"Upload the changed page.html to Ops:/www/page.html?"});
  EXPECT_TRUE(logLines(w).contains("Uploaded the edited " + local + " to Ops:/www/page.html"));
  EXPECT_EQ(w->pnlStatus1->text(), "Uploaded page.html to Ops:/www/page.html");
  Pump(1500);  // the editor's several writes and the upload itself are no second change
  EXPECT_EQ(edit.questions->changed.size(), 1);

  // A new file renamed over the old one: the watch follows.
  edit.questions->changedAnswers = {Changed::UploadWithoutAsking};
  desktop.save(2, "<p>renamed in</p>\n");
  ASSERT_TRUE(WaitUntil([&] { return sent("<p>renamed in</p>\n"); }, 20000));
  // The answer to upload without asking is itself given to a question, hence two so far. The count
  // must stay there from now on.
  EXPECT_EQ(edit.questions->changed.size(), 2);

  // Without asking from now on.
  writeAtomically(local, "<p>third</p>\n");
  // The test writes this change itself, as the script has just two saves. The file is briefly gone
  // and then new, and the watch has to survive that too.
  ASSERT_TRUE(WaitUntil([&] { return sent("<p>third</p>\n"); }, 20000));
  EXPECT_EQ(edit.questions->changed.size(), 2);
  EXPECT_TRUE(edit.questions->conflicts.isEmpty()) << "our own uploads are no change of the server's";
  EXPECT_EQ(served("other/page.html"), "<p>other</p>\n");
  EXPECT_TRUE(w->Edits->Edits().Unsent().isEmpty());
  EXPECT_TRUE(logLines(w).contains("PUT " + local + " /www/page.html"));
  // Three uploads: the two saves of the editor and the write by the test.
  expectSentBy(w, from, 3);
}

// The server refuses the upload: the copy stays marked as not uploaded, the
// log and the status bar say so, and closing asks about it.
TEST_P(EditUpload, ARefusedUploadKeepsTheCopyMarkedAsNotUploaded) {
  // Serves the same folder, but read-only. The new server has its own port, so port must be
  // updated before the window is opened.
  server = std::make_unique<PyFtpServer>(RemoteOpsFixture::served.path(), QStringList{"--read-only"});
  ASSERT_TRUE(server->running()) << server->error().toStdString();
  port = server->port();
  TfrmBrowsSite* w = openWww();
  const QString local = editFromMenu(w);
  edit.questions->changedAnswers = {Changed::Upload};
  desktop.save(1, "<p>mine</p>\n");
  // Waits for the failure message instead of a fixed time, because the checks below are true only
  // after the server has refused.
  ASSERT_TRUE(WaitUntil([&] { return w->pnlStatus1->text() == "Upload failed: page.html"; }, 30000))
      << w->pnlStatus1->text().toStdString() << '\n' << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(logLines(w).contains("!! The edited " + local + " was not uploaded to Ops:/www/page.html !!"));
  EXPECT_EQ(served("www/page.html"), "<p>old</p>\n");
  EXPECT_EQ(w->Edits->Edits().Unsent(), QStringList{"/www/page.html"});
  // The failed upload stays in the queue as an entry and is not dropped.
  if (GetParam() > 1) {
    ASSERT_EQ(w->Transfers()->Queue().Entries().size(), 1);
    EXPECT_EQ(w->Transfers()->Queue().Entries().first().Now, QueueEntry::State::Failed);
  }

  // Becomes null once the window is destroyed, so the test can ask whether it still exists without
  // touching a dead object.
  const QPointer<TfrmBrowsSite> window(w);
  // Answering no has to keep the window open, along with its unsent copy.
  ui.ui->answers = {false};
  w->close();
  Pump(200);
  ASSERT_TRUE(window);
  EXPECT_EQ(ui.ui->asked,
            QStringList{"The edited file /www/page.html was not uploaded to Ops. Close the window anyway?"});
}

// 1 and 2 are the values on either side of the limit, so each test runs once through the window's
// session and once through the queue.
INSTANTIATE_TEST_SUITE_P(TransfersAtOnce, EditUpload, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST_F(RemoteEditFixture, NotNowUploadsNothingAndClosingAsksOnceNamingTheFile) {
  TfrmBrowsSite* w = openWww();
  const QString local = editFromMenu(w);
  desktop.save(1, "<p>mine</p>\n");
  // No answer is scripted for this question. It is still asked once, and the copy then counts as
  // unsent.
  ASSERT_TRUE(WaitUntil([&] { return edit.questions->changed.size() == 1; }, 20000));
  // Gives an upload that should not happen the time to show itself.
  Pump(1000);
  EXPECT_EQ(served("www/page.html"), "<p>old</p>\n");
  EXPECT_EQ(w->Edits->Edits().Unsent(), QStringList{"/www/page.html"});

  const QPointer<TfrmBrowsSite> window(w);
  const QString question = "The edited file /www/page.html was not uploaded to Ops. Close the window anyway?";
  ui.ui->answers = {false};
  w->close();
  Pump(200);
  ASSERT_TRUE(window);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(ui.ui->asked, QStringList{question});

  // The earlier no did not settle the matter: closing again asks the same question again, and this
  // time the window goes.
  ui.ui->answers = {true};
  w->close();
  EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }));
  EXPECT_EQ(ui.ui->asked, QStringList({question, question}));
  EXPECT_EQ(served("www/page.html"), "<p>old</p>\n");
  EXPECT_EQ(readAll(local), "<p>mine</p>\n") << "kept until the next clean start";
}

// Edit again: the copy is fetched again only when the server's changed and
// the local one holds nothing that was not uploaded.
TEST_F(RemoteEditFixture, EditingAgainFetchesOnlyWhatChangedOnTheServer) {
  TfrmBrowsSite* w = openWww();
  const QString local = editFromMenu(w);
  // Counts downloads by the RETR commands in the window's log.
  auto retrievesSince = [&](qsizetype from) { return sentSince(w, from).filter("RETR").size(); };

  qsizetype from = logLines(w).size();
  // The index 1 stands for the second start of the editor. It must be given the same path as the
  // first.
  EXPECT_EQ(editFromMenu(w, 1), local);
  EXPECT_EQ(retrievesSince(from), 0) << "unchanged on both sides: opened again as it is";

  // The new text is 22 bytes against 11 before, so the change shows in the size even if both files
  // carry the same time.
  file("www/page.html", "<p>theirs, longer</p>\n");
  from = logLines(w).size();
  EXPECT_EQ(editFromMenu(w, 2), local);
  EXPECT_EQ(retrievesSince(from), 1);
  EXPECT_EQ(readAll(local), "<p>theirs, longer</p>\n");

  // Changes not uploaded are never fetched over.
  desktop.save(1, "<p>mine</p>\n");
  // The editors started so far all wait for save1 and write the same bytes. Once the question has
  // been asked, the copy is known to hold unsent changes.
  ASSERT_TRUE(WaitUntil([&] { return edit.questions->changed.size() == 1; }, 20000));
  // Now both sides have changed, and fetching would destroy the local text.
  file("www/page.html", "<p>theirs again</p>\n");
  from = logLines(w).size();
  EXPECT_EQ(editFromMenu(w, 3), local);
  EXPECT_EQ(retrievesSince(from), 0);
  // The editor opened this third time writes its save over the file too,
  // with the same bytes: read what it settles at, not its half-written state.
  EXPECT_TRUE(WaitUntil([&] { return readAll(local) == "<p>mine</p>\n"; }))
      << readAll(local).toStdString() << '\n' << logLines(w).join(u'\n').toStdString();
}

// One answer to the conflict question and what the server must hold afterwards, both under the
// file's own name and under the name beside it.
struct ConflictCase {
  const char* title;
  Conflict answer;
  QByteArray page, mine;  // the server's files afterwards; empty: none
};
// Lets GoogleTest print the title in its messages in place of the raw bytes of the struct.
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.title; }

class EditConflict : public RemoteEditFixture, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(EditConflict, AServerCopyChangedMeanwhileIsNotReplacedWithoutAsking) {
  const ConflictCase& c = GetParam();
  TfrmBrowsSite* w = openWww();
  editFromMenu(w);
  // Someone else's change: the same size, an hour older.
  const QString theirs = RemoteOpsFixture::served.filePath("www/page.html");
  // Also 11 bytes long, like the file that was opened, so the size gives nothing away and just the
  // time differs.
  file("www/page.html", "<p>new</p>\n");
  QFile touched(theirs);
  // Setting the time needs an open file, and ReadWrite keeps the content, where WriteOnly would
  // empty it.
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  // An older time is the harder case: a check for a newer file would miss this change.
  ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  touched.close();

  edit.questions->changedAnswers = {Changed::Upload};
  // Used for the second question. The first asks whether to upload at all, and the conflict comes
  // up after that yes.
  edit.questions->conflictAnswers = {c.answer};
  desktop.save(1, "<p>mine</p>\n");
  ASSERT_TRUE(WaitUntil([&] { return edit.questions->conflicts.size() == 1; }, 20000))
      << logLines(w).join('\n').toStdString();
  EXPECT_EQ(edit.questions->conflicts, QStringList{"The file on the server changed since you opened it"});
  EXPECT_EQ(edit.questions->besideNames, QStringList{"page.html.mine"});
  // After a cancel there is no upload to wait for, so the pause below has to do.
  if (c.answer != Conflict::Cancel) {
    ASSERT_TRUE(WaitUntil([&] { return logLines(w).join('\n').contains("Uploaded the edited"); }, 20000));
  }
  Pump(500);
  EXPECT_EQ(served("www/page.html"), c.page);
  EXPECT_EQ(served("www/page.html.mine"), c.mine);
  // A missing file also reads as empty, so the check above cannot tell that no second file was
  // made. This one can.
  EXPECT_EQ(exists("www/page.html.mine"), !c.mine.isEmpty());
  if (c.answer == Conflict::Cancel) {
    EXPECT_TRUE(logLines(w).contains("Not uploaded, the server's copy changed since it was opened: /www/page.html"));
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, EditConflict,
                         ::testing::Values(ConflictCase{"overwrite", Conflict::Overwrite, "<p>mine</p>\n", {}},
                                           ConflictCase{"save_beside", Conflict::SaveBeside, "<p>new</p>\n",
                                                        "<p>mine</p>\n"},
                                           ConflictCase{"cancel", Conflict::Cancel, "<p>new</p>\n", {}}),
                         [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.title); });

// A desktop entry and a script would run if opened with their types'
// applications: they open in the text editor and nothing runs.
TEST_F(RemoteEditFixture, ProgramsOpenInTheTextEditorAndNeverRun) {
  // Marker files: one is made if the desktop entry is launched, the other if the script is run.
  const QString ranEntry = desktop.path("entry-ran"), ranScript = desktop.path("script-ran");
  file("www/launch.desktop", ("[Desktop Entry]\nType=Application\nName=Launch\nExec=touch " + ranEntry + "\n").toUtf8());
  // The file may be run on the server, which the local copy must not take over.
  writeExecutable(RemoteOpsFixture::served.filePath("www/deploy.sh"), ("touch " + ranScript + "\n").toUtf8());
  TfrmBrowsSite* w = openWww();
  qsizetype opened = 0;
  for (const char* name : {"launch.desktop", "deploy.sh"}) {
    select(w, {name});
    // The index is 0 for the first file and 1 for the second, matching the lines of the editor's
    // log.
    const QString local = editFromMenu(w, opened++);
    EXPECT_TRUE(local.endsWith(QStringLiteral("/www/") + name));
    EXPECT_TRUE(logLines(w).contains("Opened in the text editor, as a file that would run: " + local));
    EXPECT_FALSE(QFileInfo(local).isExecutable());
  }
  Pump(1000);
  // The three marks cover the ways a program could have started: through the associated runner,
  // the entry's own command or the script's body.
  EXPECT_FALSE(QFile::exists(desktop.path("runner-ran")));
  EXPECT_FALSE(QFile::exists(ranEntry));
  EXPECT_FALSE(QFile::exists(ranScript));
}

// An option and the effects expected of it. Each effect is checked both ways, so one that should
// not happen fails the test as well.
struct ActivationCase {
  const char* title;
  FileActivation option;
  bool edited, viewed, askedForFolder;
};
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.title; }

class DoubleClickOption : public RemoteEditFixture, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(DoubleClickOption, EnterOnAFileDoesWhatTheOptionSays) {
  const ActivationCase& c = GetParam();
  // Stored before the window is opened, so the option is there from its start.
  WriteFileActivation(*store, c.option);
  TfrmBrowsSite* w = openWww();
  // Sends the view's own signal, the one that Enter or a double click on the row would raise.
  emit w->lvFiles->activated(w->lvFilesModel->index(rowOf(w, "page.html"), 0));
  if (c.edited) {
    EXPECT_TRUE(WaitUntil([&] { return !desktop.opened().isEmpty(); }, 20000));
  }
  if (c.viewed) {
    EXPECT_TRUE(WaitUntil([&] { return !ui.ui->opened.isEmpty(); }, 20000));
  }
  // The expected editor or viewer was waited for above. This pause is for the folder dialog and
  // for effects that must not come.
  Pump(300);
  EXPECT_EQ(!desktop.opened().isEmpty(), c.edited);
  EXPECT_EQ(!ui.ui->opened.isEmpty(), c.viewed);
  EXPECT_EQ(ui.ui->dialogTitles.contains("Select destination folder"), c.askedForFolder);
}

INSTANTIATE_TEST_SUITE_P(Options, DoubleClickOption,
                         ::testing::Values(ActivationCase{"download", FileActivation::Download, false, false, true},
                                           ActivationCase{"view", FileActivation::View, false, true, false},
                                           ActivationCase{"edit", FileActivation::Edit, true, false, false}),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.title); });

// attributes is the text of the server's listing, while executable sets the permission of the
// local file. Either one can make a file count as a program.
struct RunsCase {
  const char* title;
  const char* name;
  QByteArray bytes;
  const char* attributes;
  bool executable, runs;
};
void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.title; }

class RunsWhenOpenedTable : public ::testing::TestWithParam<RunsCase> {};

TEST_P(RunsWhenOpenedTable, ProgramsAreToldFromDocuments) {
  const RunsCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(c.name);
  // The local permission has to be on the file before the call, since the file on disk is what
  // gets examined.
  if (c.executable) writeExecutable(path, c.bytes);
  else WriteText(path, c.bytes);
  EXPECT_EQ(RunsWhenOpened(path, c.attributes), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunsWhenOpenedTable,
    ::testing::Values(RunsCase{"text", "notes.txt", "hello\n", "-rw-r--r--", false, false},
                      RunsCase{"html", "page.html", "<p>x</p>\n", "-rw-r--r--", false, false},
                      RunsCase{"desktop_entry", "a.desktop", "[Desktop Entry]\nExec=true\n", "", false, true},
                      RunsCase{"shebang", "tool", "#!/bin/sh\ntrue\n", "", false, true},
                      RunsCase{"shell_by_name", "deploy.sh", "true\n", "", false, true},
                      RunsCase{"python_by_name", "setup.py", "print(1)\n", "", false, true},
                      RunsCase{"executable_here", "plain", "data\n", "", true, true},
                      RunsCase{"executable_on_the_server", "notes.txt", "hello\n", "-rwxr-xr-x", false, true},
                      RunsCase{"folder_bits_ignored", "notes.txt", "hello\n", "drwxr-xr-x", false, false}),
    [](const ::testing::TestParamInfo<RunsCase>& info) { return std::string(info.param.title); });

TEST(ProgramRunners, LaunchersAndInterpretersAreRunners) {
  // The names come with and without a folder, and with endings such as 3.11 or -stable, so
  // comparing the whole string with a fixed list would not do.
  for (const char* p : {"/bin/sh", "/usr/bin/python3.11", "xdg-open", "/usr/bin/wine-stable", "gtk-launch"})
    EXPECT_TRUE(IsProgramRunner({p, {}})) << p;
  // Plain editors must not be taken for runners, even with a long hyphenated name.
  for (const char* p : {"/usr/bin/mousepad", "gedit", "/usr/bin/gnome-text-editor", "kate"})
    EXPECT_FALSE(IsProgramRunner({p, {}})) << p;
}

}  // namespace
}  // namespace vantrel::testing
