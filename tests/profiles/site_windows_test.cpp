// The site management window, the profile editor and the options dialog,
// driven as real windows on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "edit/file_activation.h"
#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "profiles/site_manager.h"
#include "support/scripted_ui.h"
#include "ui/window_helpers.h"

namespace vantrel::testing {
namespace {

// Runs the windows of the program against a throwaway directory and checks what they leave in the
// ini file, the autostart entry and the scripted UI's record of questions, errors and beeps. The
// fixture builds one store and one management window per test, and widgets are reached by object
// name through child(). Adding or editing a profile blocks until its editor closes, so a test
// first sets OnEditorCreated to queue a zero timer, which then works the editor from inside that
// call. Dial-up is replaced by a fake whose single set of credentials lets the tests tell a
// looked-up password from a typed one.
class FakeDialUp : public DialUpService {
 public:
  bool available = true;
  bool Available() const override { return available; }
  QStringList Entries() const override { return {"Modem", "Mobile"}; }
  bool Credentials(const QString& entry, QString& user, QString& password) const override {
    if (entry != "Modem") return false;
    user = "dialer";
    password = "from-service";
    return true;
  }
  bool ConnectionUp() const override { return false; }
  void Dial(const QString&, const QString&, const QString&) override {}
  void HangUp() override {}
};

SiteProfile profileNamed(const QString& name) {
  SiteProfile p;
  p.Name = name;
  return p;
}

// A missing child is recorded as a failure with its name, but null is still returned, so a caller
// that uses the result at once crashes right after the message. Both the object name and the
// widget type must match.
template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QLatin1String(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// The text goes in through insert(), which respects a field's validator, where setText() would
// not. No key events are sent, so the refusal of typed characters is not exercised here; the tests
// for that use QTest::keyClick.
void type(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->clear();
  e->insert(text);
}

// Fills the editor's first page and finishes it through its buttons.
void fillAndFinish(TfrmNewSite& editor, const QString& name, const QString& host) {
  type(child<QLineEdit>(&editor, "edtName"), name);
  type(child<QLineEdit>(&editor, "edtHost"), host);
  type(child<QLineEdit>(&editor, "edtUser"), "anna");
  type(child<QLineEdit>(&editor, "edtPassword"), "pw");
  // Finish is disabled until the last of the three pages has been reached, and click() does
  // nothing on a disabled button, so both Forward clicks are needed. The editor must be on its
  // first page when this helper starts.
  child<QPushButton>(&editor, "btnForward")->click();
  child<QPushButton>(&editor, "btnForward")->click();
  child<QPushButton>(&editor, "btnFinish")->click();
}

class SiteWindows : public ::testing::Test {
 protected:
  QString ini() { return dir.filePath("Vantrel.ini"); }
  // A file that cannot be opened gives an empty string, the same as an empty file. A test that
  // must prove the file was never created has to ask QFile::exists instead.
  QString text() {
    QFile f(ini());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // The order of these members matters: the directory comes first because the paths of the store,
  // the key and the autostart entry are made from it, and the window comes last because it is
  // built from the store, the service and the entry. Destruction runs in reverse, so the window
  // goes before what it was given.
  QTemporaryDir dir;
  ScriptedUiScope scope;
  ScriptedUi& ui = *scope.ui;
  ProfileStore store{ini(), SecretBox(dir.filePath("key"))};
  FakeDialUp dialUp;
  AutostartEntry autostart{dir.filePath("autostart")};
  TfrmSelect select{store, dialUp, autostart};
};

TEST_F(SiteWindows, AddingDesktopAndAlternateProfilesWritesTheirKeys) {
  select.show();
  // One callback serves both buttons: kind 0 is the desktop site and is named Home, the other
  // becomes Backup. Passing the editor as the timer's context drops the call if the editor is
  // destroyed first.
  select.OnEditorCreated = [](TfrmNewSite& editor) {
    QTimer::singleShot(0, &editor, [&editor] {
      fillAndFinish(editor, editor.kind() == 0 ? "Home" : "Backup", "127.0.0.1");
    });
  };
  child<QPushButton>(&select, "btnAddSite")->click();
  child<QPushButton>(&select, "btnNewAlternate")->click();
  EXPECT_TRUE(select.ProfilesChanged);
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.name(1), "Home");
  EXPECT_EQ(store.name(2), "Backup");
  EXPECT_TRUE(store.read(1).Desktop);
  EXPECT_FALSE(store.read(2).Desktop);
  // fillAndFinish never touches the picture list, so 1 is what the editor stores by itself.
  EXPECT_EQ(store.read(2).ImageIndex, 1);
  const QString t = text();
  // Comparing the start of the file as one string pins the order too: the count and the numbered
  // names come first, then a section per profile, headed by its name.
  EXPECT_TRUE(t.startsWith("[Main]\nNumSites=2\nSite1=Home\nSite2=Backup\n[Home]\nTemporary=0\nDesktop=1\nHost=127.0.0.1\n"))
      << t.toStdString();
  EXPECT_FALSE(t.contains("Password=pw"));
}

TEST_F(SiteWindows, EditingKeepsTheNumberRenamesAndLosesLastVisit) {
  // Four desktop profiles and one alternate, so that number 5 differs in kind from its neighbours
  // and a mix-up of numbers would show in the title and in the Desktop flag.
  for (const char* n : {"One", "Two", "Three", "Four", "Five"}) {
    SiteProfile p;
    p.Name = n;
    p.Desktop = QString(n) != "Five";
    store.add(p);
  }
  // Stored under the old name before the edit. The rename drops the section Five as a whole, and
  // the last visit is not carried over to Renamed.
  store.writeLastVisit("Five", "/last/folder");
  select.OnEditorCreated = [](TfrmNewSite& editor) {
    QTimer::singleShot(0, &editor, [&editor] {
      editor.show();
      EXPECT_EQ(editor.windowTitle(), "Edit Alternate site properties");
      type(child<QLineEdit>(&editor, "edtName"), "Renamed");
      child<QPushButton>(&editor, "btnForward")->click();
      child<QPushButton>(&editor, "btnForward")->click();
      child<QPushButton>(&editor, "btnFinish")->click();
    });
  };
  select.EditProfile(5);
  EXPECT_EQ(store.count(), 5);
  EXPECT_EQ(store.name(5), "Renamed");
  EXPECT_FALSE(store.file().read().hasSection(u"Five"));
  EXPECT_EQ(store.read(5).LastVisit, "");
  EXPECT_FALSE(store.read(5).Desktop);  // stays alternate
}

TEST_F(SiteWindows, ANameTheStoreCannotReadBackIsRefusedInTheEditor) {
  int attempts = 0;
  select.OnEditorCreated = [&](TfrmNewSite& editor) {
    // Capturing by reference is sound here because the button click below does not return until
    // the editor has closed, so the counter is still alive when the timer runs.
    QTimer::singleShot(0, &editor, [&] {
      for (const QString bad : {"Web]", "\"Web\""}) {
        // Each round ends on the last page, so a visible name field afterwards means that the
        // refusal turned the editor back to its first page. The next round relies on that, since
        // it starts typing there.
        fillAndFinish(editor, bad, "127.0.0.1");
        ++attempts;
        // Still open, back on the name, which is selected for typing over.
        EXPECT_FALSE(editor.isHidden());
        EXPECT_TRUE(child<QLineEdit>(&editor, "edtName")->isVisible());
        EXPECT_EQ(child<QLineEdit>(&editor, "edtName")->selectedText(), bad);
      }
      fillAndFinish(editor, "Web", "127.0.0.1");
    });
  };
  child<QPushButton>(&select, "btnAddSite")->click();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(ui.errors, QStringList({"The site name cannot contain \"]\".\r\rPlease choose another name.",
                                    "The site name cannot both begin and end with a quote.\r\rPlease choose another "
                                    "name."}));
  EXPECT_EQ(store.count(), 1);
  EXPECT_EQ(store.name(1), "Web");
  EXPECT_EQ(store.read(1).Host, "127.0.0.1");
}

TEST_F(SiteWindows, PictureBeyondTheListSavesOne) {
  SiteProfile p;
  p.Name = "Odd";
  // The stored picture number has no item in the list, so nothing is selected. Accepting without a
  // selection must replace 99 with 1 rather than keep it.
  p.ImageIndex = 99;
  store.add(p);
  select.OnEditorCreated = [](TfrmNewSite& editor) {
    QTimer::singleShot(0, &editor, [&editor] {
      EXPECT_EQ(child<QListWidget>(&editor, "lvImages")->selectedItems().size(), 0);
      editor.accept();
    });
  };
  select.EditProfile(1);
  EXPECT_EQ(store.read(1).ImageIndex, 1);
}

TEST_F(SiteWindows, CancelOrCloseLeavesTheStoreAlone) {
  store.add(profileNamed("Kept"));
  const QString before = text();
  for (int round = 0; round < 2; ++round) {
    // Round 0 uses the Cancel button and round 1 closes the window, and each round opens the
    // editor once for an edit and once for an add. The round is captured by value because the
    // callback runs later, from the timer.
    select.OnEditorCreated = [round](TfrmNewSite& editor) {
      QTimer::singleShot(0, &editor, [&editor, round] {
        type(child<QLineEdit>(&editor, "edtName"), "Changed");
        if (round == 0)
          child<QPushButton>(&editor, "btnCancel")->click();
        else
          editor.close();
      });
    };
    select.show();
    select.EditProfile(1);
    select.AddProfile(0);
    EXPECT_FALSE(select.ProfilesChanged);
  }
  EXPECT_EQ(text(), before);
}

TEST_F(SiteWindows, RemovingAsksFirst) {
  store.add(profileNamed("A"));
  store.add(profileNamed("B"));
  // The answers are used up in order: the first removal is declined and leaves B in place, the
  // second is accepted and empties number 2.
  ui.answers = {false, true};
  select.RemoveProfile(2);
  EXPECT_EQ(store.name(2), "B");
  select.RemoveProfile(2);
  EXPECT_EQ(store.name(2), "");
  EXPECT_EQ(ui.asked, QStringList(2, "Are you sure you want to remove the site profile ?"));
  EXPECT_TRUE(select.ProfilesChanged);
}

TEST_F(SiteWindows, ProfileMenuListsEveryNamedProfileAfterCancel) {
  store.add(profileNamed("A"));
  store.add(profileNamed("B"));
  store.add(profileNamed("C"));
  store.remove(2);
  // Emitting the signal by hand makes the window fill the menu without popping it up, which would
  // wait for a choice.
  emit select.editMenu()->aboutToShow();
  const QList<QAction*> items = select.editMenu()->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "&Cancel");
  EXPECT_EQ(items[0]->data().toInt(), TfrmSelect::kCancelTag);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), "A");
  EXPECT_EQ(items[3]->text(), "C");
  // The action carries the profile's number in the store, not its place in the menu. Removing
  // number 2 leaves a gap, so C is the second name listed but still has number 3.
  EXPECT_EQ(items[3]->data().toInt(), 3);
}

TEST_F(SiteWindows, EditorFieldRules) {
  TfrmNewSite editor(0, 1);
  editor.show();
  auto* port = child<QLineEdit>(&editor, "edtPort");
  port->setFocus();
  // The cursor is put at the end without selecting anything. The field starts as 21; A and
  // Backspace are refused with a beep each, and the 5 is appended, giving 215.
  port->end(false);
  QTest::keyClick(port, Qt::Key_A);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClick(port, Qt::Key_5);
  EXPECT_EQ(port->text(), "215");
  EXPECT_EQ(ui.beeps, (QList<QPair<int, int>>{{70, 100}, {70, 100}}));

  auto* test = child<QPushButton>(&editor, "btnTestConnection");
  auto* validate = child<QPushButton>(&editor, "btnCheckValidation");
  auto* proxy = child<QPushButton>(&editor, "btnCheckProxy");
  auto* remoteDir = child<QLineEdit>(&editor, "edtRemoteDir");
  EXPECT_FALSE(test->isEnabled());
  type(child<QLineEdit>(&editor, "edtHost"), "h");
  type(child<QLineEdit>(&editor, "edtUser"), "u");
  EXPECT_FALSE(test->isEnabled());
  type(child<QLineEdit>(&editor, "edtPassword"), "  ");  // blanks do not count
  EXPECT_FALSE(test->isEnabled());
  type(child<QLineEdit>(&editor, "edtPassword"), "p");
  EXPECT_TRUE(test->isEnabled());
  // Host, user and password are now filled, which is enough for the connection test but not for
  // validation, which also needs a remote directory. That field stays disabled until automatic
  // locating is switched off.
  EXPECT_FALSE(validate->isEnabled());
  EXPECT_FALSE(remoteDir->isEnabled());  // AutoLocate checked
  child<QCheckBox>(&editor, "cbxAutoLocate")->setChecked(false);
  EXPECT_TRUE(remoteDir->isEnabled());
  type(remoteDir, "/pub");
  EXPECT_TRUE(validate->isEnabled());
  EXPECT_FALSE(proxy->isEnabled());
  type(child<QLineEdit>(&editor, "edtProxy"), "proxy");
  type(child<QLineEdit>(&editor, "edtProxyUser"), "pu");
  type(child<QLineEdit>(&editor, "edtProxyPassword"), "pp");
  EXPECT_TRUE(proxy->isEnabled());

  auto* back = child<QPushButton>(&editor, "btnBack");
  auto* forward = child<QPushButton>(&editor, "btnForward");
  auto* finish = child<QPushButton>(&editor, "btnFinish");
  EXPECT_FALSE(back->isEnabled());
  EXPECT_FALSE(finish->isEnabled());
  forward->click();
  forward->click();
  EXPECT_FALSE(forward->isEnabled());
  EXPECT_TRUE(finish->isEnabled());
  back->click();
  back->click();
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(finish->isEnabled());  // once enabled, stays so

  // An emptied time-out does not become 0: the profile falls back to 60.
  type(child<QLineEdit>(&editor, "edtTimeOut"), "");
  EXPECT_EQ(editor.Profile().TimeOut, 60);
}

// Only typed characters other than digits are refused; keys that type
// nothing keep their meaning (Tab, Enter, Escape once trapped the keyboard).
TEST_F(SiteWindows, NumberFieldsRefuseOnlyTypedNonDigits) {
  TfrmNewSite editor(0, 1);
  editor.show();
  // Focus changes and QApplication::focusWidget() depend on the window being active, so the test
  // stops here if activation fails.
  QApplication::setActiveWindow(&editor);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  for (const char* name : {"edtPort", "edtTimeOut", "edtProxyPort"}) {
    SCOPED_TRACE(name);
    // The beeps are counted per field, so the four refused keys below must give exactly four each
    // time round the loop.
    ui.beeps.clear();
    auto* field = child<QLineEdit>(&editor, name);
    field->setText("123");
    field->end(false);
    QTest::keyClick(field, Qt::Key_A);
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_Minus);
    QTest::keyClick(field, Qt::Key_Backspace);  // refused by the written rule too
    EXPECT_EQ(field->text(), "123");
    EXPECT_EQ(ui.beeps.size(), 4);

    // From 123 with the cursor at 3, Left moves it to 2 and Delete removes the 3, leaving 12. Home
    // and 4 give 412, Ctrl+A selects all of it, and 7 replaces the selection.
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 2);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "12");
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_4);
    EXPECT_EQ(field->text(), "412");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "412");
    QTest::keyClick(field, Qt::Key_7);
    EXPECT_EQ(field->text(), "7");
    EXPECT_EQ(ui.beeps.size(), 4) << "no beep for keys that type nothing";
  }

  auto* port = child<QLineEdit>(&editor, "edtPort");
  port->setFocus();
  QTest::keyClick(port, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(&editor, "edtTimeOut"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), port);
  QTest::keyClick(port, Qt::Key_Return);  // the default button: Forward
  EXPECT_TRUE(child<QPushButton>(&editor, "btnBack")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(&editor, "edtProxy")) << "the page's first field";
  // Return on the second page moves to the third, and the next Return there presses Finish, which
  // accepts the dialog.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // last page: Finish
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_FALSE(editor.isVisible());
  // The same editor is shown again after being accepted, so the result has to change from Accepted
  // to Rejected for the Escape check to pass.
  editor.show();
  QTest::keyClick(child<QLineEdit>(&editor, "edtTimeOut"), Qt::Key_Escape);
  EXPECT_EQ(editor.result(), QDialog::Rejected);
}

TEST_F(SiteWindows, PasswordsShowAsStarsAndCaptionsFit) {
  TfrmNewSite editor(0, 1);
  TfrmOptions options(store, dialUp, autostart);
  for (QLineEdit* field : {child<QLineEdit>(&editor, "edtPassword"), child<QLineEdit>(&editor, "edtProxyPassword"),
                           child<QLineEdit>(&options, "edtPassword")}) {
    // displayText() is what the field paints, while text() would return the real password; three
    // characters must give three stars.
    field->setText("pw1");
    EXPECT_EQ(field->displayText(), "***") << field->objectName().toStdString();
  }

  editor.show();
  options.show();
  QApplication::processEvents();
  // A check box does not wrap: its caption must fit the page as laid out.
  for (QCheckBox* box : {child<QCheckBox>(&editor, "cbxAutoLocate"), child<QCheckBox>(&options, "cbxLowerCase")}) {
    // The size hint is the room the caption wants, whereas the box's own size may already have
    // been squeezed by the layout. Placed at the box's position in the window, it sticks out of
    // the window if the caption would be cut.
    const QRect inWindow(box->mapTo(box->window(), QPoint(0, 0)), box->sizeHint());
    EXPECT_TRUE(box->window()->rect().contains(inWindow)) << box->objectName().toStdString();
    // A caption may hold line breaks to make it fit, so they are turned into spaces before the
    // wording is compared.
    EXPECT_EQ(QString(box->text()).replace('\n', ' '), box == child<QCheckBox>(&editor, "cbxAutoLocate")
                  ? "On connect - Automatically go to the location of last visit."
                  : "Automatically convert filnames to Lowercase during file send...");
  }
  EXPECT_GE(child<QLineEdit>(&editor, "edtRemoteDir")->width(), 200) << "room for a real path";
}

TEST_F(SiteWindows, ToolTipsFollowTheOptionInTheManagementWindowAndWhatItOpens) {
  // The help event is sent straight to the widget, which avoids hovering and waiting. QToolTip's
  // state is shared by the whole application, so any tip is hidden before and after, or one call
  // would count the tip of another.
  auto tipShown = [](QWidget* w) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &help);
    const bool shown = QToolTip::isVisible();
    QToolTip::hideText();
    return shown;
  };
  ProgramSettings off;
  off.ToolTips = false;
  store.writeSettings(off);
  select.show();
  auto* add = child<QPushButton>(&select, "btnAddSite");
  EXPECT_FALSE(tipShown(add));
  // Starts as true so that the check below fails if the timer never got to look at the editor.
  bool editorTips = true;
  select.OnEditorCreated = [&](TfrmNewSite& editor) {
    QTimer::singleShot(0, &editor, [&] {
      editorTips = ToolTipsShown(child<QPushButton>(&editor, "btnFinish"));
      editor.reject();
    });
  };
  select.AddProfile(0, add);
  EXPECT_FALSE(editorTips);
  select.hide();

  // The option is changed while the window is hidden and the window is then shown again; how an
  // already open window reacts is not covered here.
  store.writeSettings(ProgramSettings{});
  select.show();
  EXPECT_TRUE(tipShown(add));
}

TEST_F(SiteWindows, OptionsOkWritesEveryKeyAndTheStartupEntry) {
  {
    TfrmOptions options(store, dialUp, autostart);
    options.show();
    EXPECT_TRUE(child<QCheckBox>(&options, "cbxBalloonShape")->isEnabled());
    child<QCheckBox>(&options, "cbxToolTips")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>(&options, "cbxBalloonShape")->isEnabled());
    // Switching tool tips off only greys the balloon box and keeps its check, which is why the
    // file below has ToolTips=0 together with BalloonShape=1.
    EXPECT_TRUE(child<QCheckBox>(&options, "cbxBalloonShape")->isChecked());
    EXPECT_FALSE(child<QComboBox>(&options, "edtEntry")->isEnabled());  // "do not dial" is on
    child<QCheckBox>(&options, "cbxNoDial")->setChecked(false);
    EXPECT_TRUE(child<QComboBox>(&options, "edtEntry")->isEnabled());
    EXPECT_EQ(child<QComboBox>(&options, "edtEntry")->count(), 2);
    // Modem is the one entry for which the fake returns credentials; Mobile would leave the user
    // field without a looked-up name.
    child<QComboBox>(&options, "edtEntry")->setEditText("Modem");
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);  // leaving the entry fills its user
    QCoreApplication::sendEvent(child<QComboBox>(&options, "edtEntry")->lineEdit(), &leave);
    EXPECT_EQ(child<QLineEdit>(&options, "edtUser")->text(), "dialer");
    options.save();
  }
  const QString t = text();
  // The expected text stops at the password key because the value after it is not fixed here; the
  // next check only demands that it is not the plain password.
  EXPECT_TRUE(t.startsWith("[Options]\nInterface=0\nKeepOnTop=1\nTraybarExec=0\nToolTips=0\nBalloonShape=1\nTileImages=1\n"
                           "[Dialup]\nActive=0\nEntry=Modem\nUser=dialer\nPassword="))
      << t.toStdString();
  EXPECT_FALSE(t.contains("from-service"));
  EXPECT_TRUE(t.endsWith("[Transfer]\nASCII=.txt;.html;.htm;.c;.bat;.p;.cgi\nSimultaneous=2\nDoubleClick=0\n[Settings]\n"
                         "ExecAtStartup=1\nSoundClick=1\n"))
      << t.toStdString();
  ASSERT_TRUE(autostart.exists());
  QFile entry(autostart.path());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString desktop = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(desktop.contains("Comment=vantrel - Corvane Ltd\n"));
  // The program's path is written in quotes, so a path with spaces remains a single word in the
  // Exec line.
  EXPECT_TRUE(desktop.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));

  // Unchecked and OK: the entry goes; the change is explained when clicked.
  TfrmOptions options(store, dialUp, autostart);
  options.show();
  // What a double-click on a file does: Download as it always did, or View or Edit.
  auto* doubleClick = child<QComboBox>(&options, "cbxDoubleClick");
  EXPECT_EQ(doubleClick->currentText(), "Download");
  EXPECT_EQ(doubleClick->count(), 3);
  doubleClick->setCurrentIndex(doubleClick->findText("Edit"));
  // Checksums: partly checked (large and resumed files) until chosen; a
  // click makes it every file.
  auto* verify = child<QCheckBox>(&options, "cbxVerify");
  EXPECT_EQ(verify->text(), "Verify files with the server's checksum");
  EXPECT_EQ(verify->checkState(), Qt::PartiallyChecked);
  verify->click();
  // The startup box begins checked, so this click clears it. The message must appear at the click,
  // before save(), while the entry itself is checked after saving.
  child<QCheckBox>(&options, "cbAutoStart")->click();
  EXPECT_EQ(ui.informed.size(), 1);
  EXPECT_TRUE(ui.informed[0].contains("will NOT open automatically"));
  options.save();
  EXPECT_FALSE(autostart.exists());
  EXPECT_EQ(ReadFileActivation(store), FileActivation::Edit);
  EXPECT_EQ(store.readSettings().VerifyChecksums, 1);
  // Fresh dialogs are built from the store to prove that the choices were saved and are read back.
  // Each temporary lives until the end of its statement, so the child pointer stays valid while it
  // is used.
  EXPECT_EQ(TfrmOptions(store, dialUp, autostart).findChild<QCheckBox*>("cbxVerify")->checkState(), Qt::Checked);
  EXPECT_EQ(TfrmOptions(store, dialUp, autostart).findChild<QComboBox*>("cbxDoubleClick")->currentText(), "Edit");
}

TEST_F(SiteWindows, OptionsCancelWritesNothingButCountsAsChanged) {
  select.OnEditorCreated = nullptr;
  // ShowOptions blocks in the dialog, so the timer has to be queued first. No callback hands over
  // the options dialog here, so it is found as the active modal widget.
  QTimer::singleShot(0, [] {
    if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) w->reject();
  });
  select.ShowOptions();
  EXPECT_TRUE(select.OptionsChanged);
  // Stronger than comparing contents: merely opening the windows and reading settings must not
  // create the ini file either.
  EXPECT_FALSE(QFile::exists(ini()));
  EXPECT_FALSE(autostart.exists());
}

TEST_F(SiteWindows, DialUpFieldsGreyWithoutAService) {
  dialUp.available = false;
  TfrmOptions options(store, dialUp, autostart);
  // setChecked() works on a disabled box too. With a service present, clearing this box enables
  // the entry field, so the field staying grey here comes from the missing service alone.
  child<QCheckBox>(&options, "cbxNoDial")->setChecked(false);
  EXPECT_FALSE(child<QCheckBox>(&options, "cbxNoDial")->isEnabled());
  EXPECT_FALSE(child<QComboBox>(&options, "edtEntry")->isEnabled());
  EXPECT_FALSE(child<QLineEdit>(&options, "edtPassword")->isEnabled());
}

// The editor takes its final size only as it is shown (its pictures and the
// rows of both protocols): opened by the bar at the screen's right edge, it
// ends whole on the screen, not cut off beyond the edge.
TEST(SiteEditorPlace, OpenedAtTheScreensRightEdgeItEndsWholeOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TfrmNewSite editor(TfrmNewSite::DesktopSite, 1);
  // Only about 60 pixels of the window start inside the screen, so nearly all of it has to be
  // pulled back. The correction is requested before show(), while the size is not yet final, so it
  // must still hold after the window has grown.
  editor.move(area.right() - 60, area.top());
  KeepFormOnScreen(&editor);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // Gives any resizing or moving that follows the first exposure time to finish before the frame
  // is measured.
  QTest::qWait(100);
  // Within the frame's own width: a frame not yet drawn is guessed.
  const int frame = editor.frameGeometry().width() - editor.width();
  EXPECT_LE(editor.frameGeometry().right(), area.right() + frame)
      << editor.frameGeometry().x() << " + " << editor.frameGeometry().width() << " on " << area.width();
}

}  // namespace
}  // namespace vantrel::testing
