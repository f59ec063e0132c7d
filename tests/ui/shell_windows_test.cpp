// The local browser, the about and welcome windows and the help pages,
// as real windows on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "platform/program_folder.h"
#include "profiles/site_manager.h"
#include "support/files.h"
#include "support/scripted_ui.h"
#include "ui/about_window.h"
#include "ui/help_pages.h"
#include "ui/help_window.h"
#include "ui/link_label.h"
#include "ui/local_browser.h"
#include "ui/welcome_window.h"

namespace vantrel::testing {
namespace {

// The program's folder of this test run, settled before anything asks.
class ProgramHome : public ::testing::Environment {
 public:
  // Runs before the first test, so that code asking for the program's folder finds the temporary
  // one instead of the user's.
  void SetUp() override { qputenv("VANTREL_HOME", home.path().toLocal8Bit()); }
  QTemporaryDir home;
};
// Registered while globals are initialised, ahead of the test run. GoogleTest takes ownership and
// deletes the object, so nothing here may delete it.
ProgramHome* const kHome = static_cast<ProgramHome*>(::testing::AddGlobalTestEnvironment(new ProgramHome));

// Searches the whole tree below the widget by object name. A missing child is reported but does
// not stop the test, and the null pointer is still returned to callers that use it at once.
template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QLatin1String(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Runs `act` on the modal window once it is up.
void whenModal(const std::function<void(QWidget*)>& act) {
  // Call this before opening the window: opening it blocks in its own event loop, and the timer
  // fires there. The function is copied into the timer, but variables it captured by reference
  // must live until then.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

// deleteLater() normally waits for an event loop, and a test body runs none. Delivering the
// deferred deletions by hand makes closed windows really go, and the second call handles what that
// leaves in the queue.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class ShellWindows : public ::testing::Test {
 protected:
  // Builds a new object on the same files at each call, so a reopened window gets its place from
  // what was written to disk and not from memory.
  WindowStateFile state() const { return WindowStateFile(dir.filePath("vantrel"), SecretBox(dir.filePath("key"))); }
  // Writes a whole default ProgramSettings with just this one value set, so other settings stored
  // earlier are replaced as well.
  void setTiles(bool on) {
    ProgramSettings s;
    s.TileImages = on;
    store.writeSettings(s);
  }

  // Order matters here: the folder must exist before the store takes its paths from it, and the
  // scope before the reference into it is bound.
  QTemporaryDir dir;
  ScriptedUiScope scope;
  ScriptedUi& ui = *scope.ui;
  ProfileStore store{dir.filePath("Vantrel.ini"), SecretBox(dir.filePath("key"))};
};

// ---- local browser ----

TEST_F(ShellWindows, OneBrowserAtATimeReopenedWhereItWasLeft) {
  TfrmBrowser* first = TfrmBrowser::Open(store, state());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  EXPECT_EQ(first->windowTitle(), "Browse for Folders and Files");
  EXPECT_EQ(first->splitterPosition(), TfrmBrowser::kInitialSplitter);
  EXPECT_EQ(first->folder(), QDir::currentPath());
  // A second Open while the window exists hands back the same window.
  EXPECT_EQ(TfrmBrowser::Open(store, state()), first);

  first->setGeometry(120, 80, 600, 420);
  // The two sizes add up to the new width of 600, and the left one, 230, is what the reopened
  // window must show.
  child<QSplitter>(first, "PTSplitter1")->setSizes({230, 370});
  // A QPointer turns null when its object is destroyed, which shows that closing deletes the
  // window and does not merely hide it.
  QPointer<TfrmBrowser> closed = first;
  first->close();
  flushDeletes();
  EXPECT_TRUE(closed.isNull());
  EXPECT_EQ(TfrmBrowser::Current(), nullptr);

  TfrmBrowser* second = TfrmBrowser::Open(store, state());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  EXPECT_EQ(second->geometry(), QRect(120, 80, 600, 420));
  EXPECT_EQ(second->splitterPosition(), 230);
  second->close();
  flushDeletes();
}

TEST_F(ShellWindows, StripsAreTiledOnlyWhileTileImagesIsOn) {
  // The browser is closed and opened again after each change of the setting, and the off pass also
  // shows that no tiling is left over from the pass before.
  for (bool on : {true, false}) {
    setTiles(on);
    TfrmBrowser* browser = TfrmBrowser::Open(store, state());
    for (const char* strip : {"pnlTop", "pnlBottom"}) {
      // A tiled strip has a pixmap as its window brush, which Qt reports as TexturePattern.
      const QBrush brush = child<QWidget>(browser, strip)->palette().brush(QPalette::Window);
      EXPECT_EQ(brush.style() == Qt::TexturePattern, on) << strip;
    }
    browser->close();
    flushDeletes();
  }
}

TEST_F(ShellWindows, ViewButtonsChooseTheListsView) {
  TfrmBrowser* browser = TfrmBrowser::Open(store, state());
  auto* list = child<TShellList>(browser, "FileList");
  EXPECT_EQ(list->viewStyle(), TShellList::Details);
  EXPECT_TRUE(child<QToolButton>(browser, "DetailsBtn")->isChecked());
  const struct {
    const char* button;
    const char* hint;
    TShellList::ViewStyle style;
  } cases[] = {{"LargeBtn", "Large Icons", TShellList::LargeIcons},
               {"SmallBtn", "Small Icons", TShellList::SmallIcons},
               {"ListBtn", "List", TShellList::List},
               {"DetailsBtn", "Details", TShellList::Details}};
  // The list starts in Details, so that button comes last: by then the view is List and the click
  // has something to change.
  for (const auto& c : cases) {
    auto* b = child<QToolButton>(browser, c.button);
    EXPECT_EQ(b->toolTip(), c.hint);
    b->click();
    EXPECT_EQ(list->viewStyle(), c.style) << c.button;
    EXPECT_TRUE(list->currentView()->isVisible()) << c.button;
    // The icon and list styles share a QListView type, where LargeIcons means IconMode and the two
    // others ListMode. A view of another type gives null from the cast and skips the check.
    if (auto* icons = qobject_cast<QListView*>(list->currentView()))
      EXPECT_EQ(icons->viewMode(), c.style == TShellList::LargeIcons ? QListView::IconMode : QListView::ListMode);
  }
  browser->close();
  flushDeletes();
}

// Covers a plain file, a folder with a nested file and a name that is already taken, the last one
// answered first with no and then with yes.
TEST_F(ShellWindows, FilesDroppedOnTheListAreCopiedIntoTheShownFolder) {
  QTemporaryDir shown, elsewhere;
  writeFile(elsewhere.filePath("report.txt"), "numbers");
  QDir(elsewhere.path()).mkpath("photos/2024");
  writeFile(elsewhere.filePath("photos/2024/a.jpg"), "jpeg");
  writeFile(shown.filePath("kept.txt"), "old");
  writeFile(elsewhere.filePath("kept.txt"), "new");

  TfrmBrowser* browser = TfrmBrowser::Open(store, state());
  browser->ShowFolder(shown.path());
  ASSERT_EQ(browser->folder(), shown.path());
  QAbstractItemView* view = child<TShellList>(browser, "FileList")->currentView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));

  // Plays a drag from a file manager by sending the events straight to the viewport, which is the
  // widget that receives drops in an item view.
  auto drop = [&](const QStringList& names) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& n : names) urls << QUrl::fromLocalFile(elsewhere.filePath(n));
    data.setUrls(urls);
    // Below the last row: the shown folder itself.
    const QPoint at(5, view->viewport()->height() - 3);
    // The enter event goes first, as in a real drag, and has to be accepted. Both events offer
    // copy and move, so the CopyAction expected below is the browser's own choice.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dropped);
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    // Work on the global thread pool is finished before the lambda returns, so the files can be
    // compared right after a drop.
    QThreadPool::globalInstance()->waitForDone();
  };
  ui.answers = {false};  // keep the file that is there
  drop({"report.txt", "photos", "kept.txt"});
  EXPECT_EQ(readFile(shown.filePath("report.txt")), "numbers");
  EXPECT_EQ(readFile(shown.filePath("photos/2024/a.jpg")), "jpeg");
  EXPECT_EQ(readFile(shown.filePath("kept.txt")), "old");
  // Three names were dropped but one question was asked: "report.txt" and "photos" were new to the
  // folder, "kept.txt" was not.
  ASSERT_EQ(ui.asked.size(), 1);
  EXPECT_TRUE(ui.asked[0].startsWith("\"kept.txt\" is already in the folder"));
  // The sources stay where they were: a drop is a copy.
  EXPECT_EQ(readFile(elsewhere.filePath("report.txt")), "numbers");

  // The same clash again, now answered with yes, replaces the content "old" with "new".
  ui.answers = {true};
  drop({"kept.txt"});
  EXPECT_EQ(readFile(shown.filePath("kept.txt")), "new");
  EXPECT_TRUE(ui.errors.isEmpty());
  browser->close();
  flushDeletes();
}

TEST_F(ShellWindows, DragsCarryTheSelectedFilesAsLocalUrls) {
  QTemporaryDir shown;
  writeFile(shown.filePath("a b.txt"), "a");
  writeFile(shown.filePath("c.bin"), "c");
  TfrmBrowser* browser = TfrmBrowser::Open(store, state());
  browser->ShowFolder(shown.path());
  auto* list = child<TShellList>(browser, "FileList");
  QFileSystemModel* model = list->model();
  const QModelIndex a = model->index(shown.filePath("a b.txt")), c = model->index(shown.filePath("c.bin"));
  // A details row is selected in every column; each file goes once.
  QModelIndexList selected{a, a.siblingAtColumn(1), a.siblingAtColumn(3), c};
  // The caller owns the returned data. Four indexes go in, three of them cells of the same row,
  // and two addresses come out, in the order of the selection.
  std::unique_ptr<QMimeData> data(FileDragData(selected, model));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("text/uri-list"));
  EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(shown.filePath("a b.txt")),
                                       QUrl::fromLocalFile(shown.filePath("c.bin"))}));
  // An empty selection gives null instead of empty data, so there is nothing to drag.
  EXPECT_EQ(FileDragData({}, model), nullptr);
  browser->close();
  flushDeletes();
}

// ---- about window ----

TEST_F(ShellWindows, AboutContactLinesOpenAsPageOrMailAddress) {
  const struct {
    const char* text;
    const char* target;
  } rule[] = {{"http://www.corvane.example", "http://www.corvane.example"},
              {"See HTTP://upper.example", "See HTTP://upper.example"},
              {"vantrel@corvane.example", "mailto:vantrel@corvane.example"}};
  for (const auto& c : rule) EXPECT_EQ(TfrmAbout::ContactTarget(c.text), c.target) << c.text;

  TfrmAbout about;
  EXPECT_EQ(about.size(), QSize(349, 220));
  EXPECT_NE(about.findChild<QLabel*>("lblName"), nullptr);
  EXPECT_EQ(child<QLabel>(&about, "lblName")->text(), "vantrel of Corvane");
  EXPECT_EQ(child<QLabel>(&about, "lblVersion")->text(), "Version 1.01 - Beta release 1");
  auto* animation = child<TAnimation>(&about, "Animate1");
  // The animation is tied to visibility: it runs once the window is shown and has stopped after
  // hide() further down.
  about.show();
  EXPECT_TRUE(animation->running());
  auto* web = child<LinkLabel>(&about, "lblContact1");
  auto* mail = child<LinkLabel>(&about, "lblContact2");
  // Enter and leave events are sent by hand, so the hover look does not depend on a real pointer.
  // Leaving must bring back the window's own text colour, not a fixed one.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(mail, &enter);
  EXPECT_TRUE(mail->font().underline());
  EXPECT_EQ(mail->palette().color(QPalette::WindowText), QColor(Qt::blue));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(mail, &leave);
  EXPECT_FALSE(mail->font().underline());
  EXPECT_EQ(mail->palette().color(QPalette::WindowText), about.palette().color(QPalette::WindowText));
  QTest::mouseClick(web, Qt::LeftButton);
  QTest::mouseClick(mail, Qt::LeftButton);
  EXPECT_EQ(ui.opened, QStringList({"http://www.corvane.example/vantrel", "mailto:vantrel@corvane.example"}));
  EXPECT_TRUE(ui.errors.isEmpty());  // a contact that does not open is ignored
  about.hide();
  EXPECT_FALSE(animation->running());
}

// ---- help pages ----

// Where the desktop opens no page, help opens in the program's own window:
// the page of the help folder, or the built-in copy when the folder lost it.
TEST_F(ShellWindows, HelpOpensInItsOwnWindowWhenTheDesktopOpensNothing) {
  // The help folder lies in the temporary program folder, which the tests of this run share, so
  // pages written here remain for later tests.
  QDir(programFolder()).mkpath("Help");
  InstallHelpPages(HelpFolder());
  struct Case {
    const char* page;
    bool inFolder;
    bool desktopOpens;
  };
  // The last row matters beyond the loop: it leaves a window open on the main page with the
  // desktop still refusing, and the steps after the loop start from that state.
  const Case cases[] = {
      {kMainHelpPage, true, true},   {kMainHelpPage, true, false}, {kSiteHelpPage, true, false},
      {kSiteHelpPage, false, false}, {kMainHelpPage, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.inFolder ? " in the folder" : " missing") +
                 (c.desktopOpens ? ", opened by the desktop" : ""));
    // A window left by the row before would make Current() non-null and hide a wrong result, above
    // all in rows where the desktop opens the page.
    if (TfrmHelp* old = TfrmHelp::Current()) old->close();
    flushDeletes();
    const QString local = HelpFolder() + "/" + c.page;
    if (!c.inFolder) QFile::remove(local);
    ui.openSucceeds = c.desktopOpens;
    ui.opened.clear();
    OpenHelpPage(nullptr, QLatin1String(c.page));
    // The desktop is asked first with the path in the help folder, even when the page has been
    // removed from there.
    EXPECT_EQ(ui.opened, QStringList(local));
    EXPECT_TRUE(ui.errors.isEmpty());
    TfrmHelp* help = TfrmHelp::Current();
    if (c.desktopOpens) {
      EXPECT_EQ(help, nullptr);
      continue;
    }
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->source().fileName(), QLatin1String(c.page));
    // A page read from the folder has a file address; the built-in copy has one that is not a
    // local file.
    EXPECT_EQ(help->source().isLocalFile(), c.inFolder);
    auto* page = child<QTextBrowser>(help, "tbHelp");
    EXPECT_GT(page->document()->toPlainText().size(), 200);
    // Puts back the page this row may have removed. The early continue above can skip this because
    // the row that takes it removes nothing.
    InstallHelpPages(HelpFolder());
  }
  // A link to the other page stays in the window; Back returns.
  TfrmHelp* help = TfrmHelp::Current();
  ASSERT_NE(help, nullptr);
  auto* page = child<QTextBrowser>(help, "tbHelp");
  // The signal is emitted directly, with a relative address as a link in the page would carry, so
  // the test need not find the link's place on screen.
  emit page->anchorClicked(QUrl("tarnSiteHelp.html"));
  EXPECT_EQ(help->source().fileName(), "tarnSiteHelp.html");
  child<QPushButton>(help, "btnBack")->click();
  EXPECT_EQ(help->source().fileName(), "tarnMainHelp.html");
  // The about window's help button opens the main page too.
  help->close();
  flushDeletes();
  ui.opened.clear();
  TfrmAbout about;
  // The desktop still opens nothing, as set by the last row, so the request is recorded and the
  // program's own window appears as well.
  child<QPushButton>(&about, "btnHelp")->click();
  EXPECT_EQ(ui.opened, QStringList(HelpFolder() + "/tarnMainHelp.html"));
  ASSERT_NE(TfrmHelp::Current(), nullptr);
  TfrmHelp::Current()->close();
  flushDeletes();
}

// One page is put there beforehand and the other is left out, so a single call shows both sides:
// the missing page is written and the existing one keeps its text.
TEST_F(ShellWindows, HelpPagesAreWrittenWhenMissingAndKeptWhenThere) {
  const QString folder = dir.filePath("Help");
  QDir().mkpath(folder);
  writeFile(folder + "/tarnSiteHelp.html", "the user's own copy");
  EXPECT_TRUE(InstallHelpPages(folder));
  const QByteArray main = readFile(folder + "/tarnMainHelp.html");
  EXPECT_TRUE(main.contains("<html")) << main.left(80).constData();
  // The installed page must be open to editing, since a user's own version is respected on the
  // next call.
  EXPECT_TRUE(QFileInfo(folder + "/tarnMainHelp.html").isWritable());
  EXPECT_EQ(readFile(folder + "/tarnSiteHelp.html"), "the user's own copy");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// ---- welcome window ----

TEST_F(ShellWindows, WelcomeAtStartupStopsOnlyWhenTheBoxIsChecked) {
  int shown = 0;
  // The answer is scheduled before the window opens, because ShowWelcomeAtStartup returns only
  // after the window has closed. The counter proves that the window really came up.
  auto closeWith = [&](bool check) {
    whenModal([&shown, check](QWidget* w) {
      ++shown;
      EXPECT_EQ(w->windowTitle(), "Welcome to vantrel from Corvane");
      auto* box = child<QCheckBox>(w, "RzCheckBox1");
      EXPECT_FALSE(box->isHidden());
      // The box starts unchecked on both openings, so the choice to stop has to be made by the
      // user.
      EXPECT_FALSE(box->isChecked());
      box->setChecked(check);
      child<QPushButton>(w, "btnOK")->click();
    });
    ShowWelcomeAtStartup(store);
  };
  closeWith(false);
  // Closing with the box unchecked leaves the flag off, which is why the second call shows the
  // window again.
  EXPECT_FALSE(store.readFlag("History", "StopWelcome"));
  closeWith(true);
  EXPECT_TRUE(store.readFlag("History", "StopWelcome"));
  EXPECT_EQ(shown, 2);
  ShowWelcomeAtStartup(store);  // not shown again: no window would answer
  EXPECT_EQ(shown, 2);
}

TEST_F(ShellWindows, WelcomeFromTheManagementWindowHasNoBoxAndChangesNothing) {
  // The window takes the service by reference, so the service is declared first and outlives it.
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  QAction* welcome = nullptr;
  for (QAction* a : child<QToolButton>(&select, "SpeedButton1")->menu()->actions())
    if (a->text() == "Welcome...") welcome = a;
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(welcome->isEnabled());
  bool seen = false;
  // Capturing by reference is fine here: trigger() blocks until the window closes, so the lambda
  // runs while these variables still exist.
  whenModal([&](QWidget* w) {
    seen = true;
    EXPECT_EQ(w->objectName(), "frmWelcome");
    EXPECT_TRUE(child<QCheckBox>(w, "RzCheckBox1")->isHidden());
    // Checks the hidden box by code to show that its state is not saved when the window was opened
    // from the menu.
    child<QCheckBox>(w, "RzCheckBox1")->setChecked(true);  // even so
    w->close();
  });
  welcome->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(ui.clicks, 1);
  // "<missing>" is what readFile gives for a file that is not there: the settings file was never
  // even created.
  EXPECT_EQ(readFile(dir.filePath("Vantrel.ini")), "<missing>");
}

// No desktop success is scripted, so both links fail to open outside. The web address then ends in
// an error message, while the help page falls back to the program's own window without one.
TEST_F(ShellWindows, WelcomeLinksNeverFailSilently) {
  TfrmWelcome welcome(true);
  QTest::mouseClick(child<LinkLabel>(&welcome, "lblLink3"), Qt::LeftButton);
  QTest::mouseClick(child<LinkLabel>(&welcome, "lblLink1"), Qt::LeftButton);
  // Attempts are recorded in click order whether or not they succeeded.
  EXPECT_EQ(ui.opened, QStringList({"http://www.corvane.example/vantrel", HelpFolder() + "/tarnMainHelp.html"}));
  // The web page names itself in the error; the help page opens here.
  EXPECT_EQ(ui.errors, QStringList({TfrmWelcome::LinkError("http://www.corvane.example/vantrel")}));
  EXPECT_TRUE(ui.errors[0].startsWith("Unable to open the requested page on the Inernet !\r\rPlease open this "
                                      "location in your Browser:\r\r  "));
  ASSERT_NE(TfrmHelp::Current(), nullptr);
  // Only the file name is compared: the page may come from the help folder or be the built-in
  // copy, depending on whether an earlier test installed it.
  EXPECT_EQ(TfrmHelp::Current()->source().fileName(), "tarnMainHelp.html");
  TfrmHelp::Current()->close();
  flushDeletes();
}

}  // namespace
}  // namespace vantrel::testing
