// The desktop bar as a real window: its buttons and menus built from the
// store, the first-run questions, the menu commands and closing.
#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "app/bar_messages.h"
#include "app/instance_guard.h"
#include "app/splash_form.h"
#include "site/open_sites.h"
#include "site/site_window.h"
#include "support/ftp_servers.h"
#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "ui/welcome_window.h"
#include "profiles/site_manager.h"
#include "bar_fixture.h"

namespace vantrel::testing {
namespace {

const QString kSettingsQuestion =
    "You have yet to open the Settings dialog !\r\rThe settings dialog allows you to configure the application\rto "
    "your needs\r\rDo you want to open the settings dialog now ?";
const QString kProfileQuestion =
    "There are not site profiles currently defined.\r\rDo you want to create a site profile ?";

// The items after the fixed ones: "tag caption" each.
QStringList alternateItems(QMenu* menu, int fixed) {
  QStringList items;
  const QList<QAction*> actions = menu->actions();
  for (int i = fixed; i < actions.size(); ++i)
    items << QString::number(actions[i]->data().toInt()) + " " + actions[i]->text();
  return items;
}

QAction* itemTagged(QMenu* menu, int tag) {
  for (QAction* a : menu->actions())
    if (a->data().toInt() == tag) return a;
  return nullptr;
}

struct LayoutCase {
  const char* kinds;
  QStringList buttons;     // object names, top to bottom
  QStringList alternates;  // "tag name" of the alternate-site items
};

class BarLayout : public BarTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BarLayout, ButtonsAndMenusFollowTheProfiles) {
  const LayoutCase& c = GetParam();
  seed(afterFirstRun(profiles(c.kinds)));
  TfrmVantrelMain bar;
  QStringList names;
  const QList<QToolButton*> buttons = bar.Buttons();
  for (int i = 0; i < buttons.size(); ++i) {
    names << buttons[i]->objectName();
    EXPECT_EQ(buttons[i]->geometry(), QRect(6, i * 26 + 6, 36, 25)) << i;
    EXPECT_TRUE(buttons[i]->isVisibleTo(&bar));
  }
  EXPECT_EQ(names, c.buttons);
  auto* panel = bar.findChild<QWidget*>("CoolBar1");
  const int panelHeight = buttons.isEmpty() ? 25 : int(buttons.size()) * 26 + 12;
  EXPECT_EQ(panel->size(), QSize(48, panelHeight));
  EXPECT_EQ(panel->pos(), QPoint(6, 6));
  EXPECT_EQ(bar.size(), QSize(60, panelHeight + 29 + 6 + 5));
  EXPECT_EQ(alternateItems(bar.AlternateMenu(), 4), c.alternates);
  auto* submenu = bar.ButtonsMenu()->findChild<QMenu*>("mnuAlternateSites");
  EXPECT_EQ(alternateItems(submenu, 2), c.alternates);
  // Each alternate item has its own profile's picture.
  emit bar.AlternateMenu()->aboutToShow();
  for (QAction* a : bar.AlternateMenu()->actions().mid(4)) EXPECT_FALSE(a->icon().isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BarLayout,
    ::testing::Values(LayoutCase{"DADA", {"btnSite1", "btnAlternate", "btnSite3"}, {"2 P2", "4 P4"}},
                      LayoutCase{"AA", {"btnAlternate"}, {"1 P1", "2 P2"}},
                      LayoutCase{"D-TD", {"btnSite1", "btnSite4"}, {}},
                      LayoutCase{"-", {}, {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      // D desktop, A alternate, T temporary, x a removed slot.
      return QString(info.param.kinds).replace('-', 'x').toStdString();
    });

TEST_F(BarTest, SiteButtonsCarryTheirProfile) {
  seed(afterFirstRun(profiles("DAD")));
  TfrmVantrelMain bar;
  const QList<QToolButton*> buttons = bar.Buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[0]->toolTip(), "P1 - location: host1");
  EXPECT_EQ(buttons[0]->property("tag").toInt(), 1);
  EXPECT_EQ(buttons[1]->toolTip(), "Alternate Sites dropdown menu...");
  EXPECT_EQ(buttons[1]->property("tag").toInt(), 2);
  EXPECT_EQ(buttons[1]->menu(), bar.AlternateMenu());
}

// The bar is seldom the active window; its buttons still name their sites.
TEST_F(BarTest, ButtonsShowTheirToolTipsWhileTheBarIsInactive) {
  seed(afterFirstRun(profiles("D")));
  TfrmVantrelMain bar;
  bar.show();
  QWidget other;
  other.setGeometry(50, 50, 200, 100);
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }));
  ASSERT_FALSE(bar.isActiveWindow());
  QToolButton* button = bar.Buttons().value(0);
  ASSERT_TRUE(button);
  QTest::mouseMove(button, button->rect().center());
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), "P1 - location: host1");
  QToolTip::hideText();
}

TEST_F(BarTest, RebuildFollowsAProfileThatChangedKind) {
  seed(afterFirstRun(profiles("DA")));
  TfrmVantrelMain bar;
  SiteProfile second = bar.store().read(2);
  second.Desktop = true;
  bar.store().replace(2, second);
  QCoreApplication::postEvent(&bar, new BarMessage(BarMsgRebuild));
  settle();
  QStringList names;
  for (QToolButton* b : bar.Buttons()) names << b->objectName();
  EXPECT_EQ(names, QStringList({"btnSite1", "btnSite2"}));
  EXPECT_EQ(alternateItems(bar.AlternateMenu(), 4), QStringList());
  EXPECT_EQ(alternateItems(bar.ButtonsMenu()->findChild<QMenu*>("mnuAlternateSites"), 2), QStringList());
}

TEST_F(BarTest, MenusHoldTheirCommandsWithTagsAndShortCuts) {
  seed(afterFirstRun(profiles("D")));
  TfrmVantrelMain bar;
  QStringList items;
  for (QAction* a : bar.ButtonsMenu()->actions())
    items << (a->isSeparator() ? "-"
                               : QString::number(a->data().toInt()) + " " + a->text() +
                                     (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
  EXPECT_EQ(items, QStringList({"10001 Cancel", "-", "10002 Alternate sites", "-", "10003 Modify profile",
                                "10004 Delete profile", "-", "10005 Add a new profile Ctrl+N",
                                "100030 Import sites\u2026", "100031 Export sites\u2026", "-", "10006 General Options Ctrl+O", "10007 About vantrel Ctrl+A", "10008 Help F1", "-",
                                "10009 Open internal, local explorer Ctrl+E", "-",
                                "100010 Close all currently open sites Ctrl+Q", "100011 Close Application Ctrl+X"}));
  for (QAction* a : bar.ButtonsMenu()->actions())
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
  EXPECT_EQ(alternateItems(bar.AlternateMenu(), 0), QStringList({"10001 Cancel", "0 ", "100020 Manual FTP connection", "0 "}));
  QStringList tray;
  for (QAction* a : bar.TrayMenu()->actions()) tray << QString::number(a->data().toInt()) + " " + a->text();
  EXPECT_EQ(tray, QStringList({"1 &Open", "2 Close &All Connections", "3 &Close Application"}));
  EXPECT_EQ(bar.TrayMenu()->defaultAction()->text(), "&Open");
  for (QAction* a : bar.TrayMenu()->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(BarTest, FirstRunAsksAboutSettingsOnceThenAboutProfilesEveryBuild) {
  // The flag must be on disk before the question is up.
  struct Watching : ScriptedUi {
    QString ini;
    QStringList flagsSeen;
    bool confirm(QWidget* w, const QString& text) override {
      QFile f(ini);
      f.open(QIODevice::ReadOnly);
      flagsSeen << QString::number(f.readAll().contains("SettingsDone=1"));
      return ScriptedUi::confirm(w, text);
    }
  };
  auto* watching = new Watching;
  watching->ini = home + "/Vantrel.ini";
  UiServices::install(watching);
  {
    TfrmVantrelMain bar;
    EXPECT_EQ(watching->asked, QStringList({kSettingsQuestion, kProfileQuestion}));
    EXPECT_EQ(watching->flagsSeen, QStringList({"1", "1"}));
    EXPECT_TRUE(bar.Buttons().isEmpty());
    EXPECT_EQ(bar.findChild<QWidget*>("CoolBar1")->height(), 25);
    bar.RebuildButtons();
    EXPECT_EQ(watching->asked, QStringList({kSettingsQuestion, kProfileQuestion, kProfileQuestion}));
  }
  // Yes to the profile question runs "Add a new profile"; the posted
  // rebuild then makes its button and asks no more.
  watching->answers = {true};
  watching->asked.clear();
  whenModal<TfrmNewSite>([](TfrmNewSite& editor) {
    editor.findChild<QLineEdit*>("edtName")->setText("First");
    editor.findChild<QLineEdit*>("edtHost")->setText("127.0.0.1");
    editor.accept();
  });
  TfrmVantrelMain bar;
  EXPECT_EQ(watching->asked, QStringList({kProfileQuestion}));
  EXPECT_TRUE(bar.Buttons().isEmpty());
  settle();
  ASSERT_EQ(bar.Buttons().size(), 1);
  EXPECT_EQ(bar.Buttons()[0]->toolTip(), "First - location: 127.0.0.1");
  EXPECT_EQ(watching->asked, QStringList({kProfileQuestion}));
}

// A first start for a link opens its folder without the first start's
// questions; a later start of the program's own asks them.
TEST_F(BarTest, AFirstStartForALinkOpensItsFolderWithoutTheFirstRunQuestions) {
  QTemporaryDir served;
  writeFile(served.filePath("pub/marker.txt"), "1");
  PyFtpServer server(served.path());
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  bool welcomed = false;
  QTimer watch;  // a welcome window would wait for an answer
  QObject::connect(&watch, &QTimer::timeout, [&welcomed] {
    if (auto* w = qobject_cast<TfrmWelcome*>(QApplication::activeModalWidget())) {
      welcomed = true;
      w->reject();
    }
  });
  watch.start(10);
  {
    TfrmVantrelMain bar(nullptr, {QStringLiteral("ftp://tester:secret@127.0.0.1:%1/pub").arg(server.port())});
    bar.show();
    settle();
    TfrmBrowsSite* site = nullptr;
    QDeadlineTimer deadline(30000);
    for (;;) {
      const QList<TfrmBrowsSite*> open = OpenSiteWindows().windows();
      site = open.isEmpty() ? nullptr : open.first();
      if ((site && site->ListingState == 1) || deadline.hasExpired()) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(site && site->ListingState == 1);
    EXPECT_EQ(site->SelectedFolder(), "/pub");
    EXPECT_EQ(ui.asked, QStringList());
    EXPECT_FALSE(welcomed);
    EXPECT_FALSE(iniText().contains("SettingsDone")) << "asked at the next start";
    CloseAllConnections();
    settle();
  }
  TfrmVantrelMain bar;
  EXPECT_EQ(ui.asked.value(0), kSettingsQuestion);
}

TEST_F(BarTest, ModifyProfileEditsTheProfileOfTheButtonPressedLast) {
  seed(afterFirstRun(profiles("DD")));
  TfrmVantrelMain bar;
  bar.show();
  QAction* modify = itemTagged(bar.ButtonsMenu(), TfrmVantrelMain::TagModifyProfile);

  // No button pressed yet: the menu's tag names no profile.
  emit bar.ButtonsMenu()->aboutToShow();
  EXPECT_FALSE(modify->isEnabled());
  const QString before = iniText();
  modify->trigger();
  EXPECT_EQ(iniText(), before);

  QTest::mousePress(bar.Buttons()[1], Qt::RightButton);
  QTest::mouseRelease(bar.Buttons()[1], Qt::RightButton);
  bar.ButtonsMenu()->close();
  QTest::mousePress(bar.Buttons()[0], Qt::RightButton);
  QTest::mouseRelease(bar.Buttons()[0], Qt::RightButton);
  bar.ButtonsMenu()->close();
  EXPECT_EQ(bar.ButtonsMenuTag(), 1);
  emit bar.ButtonsMenu()->aboutToShow();
  EXPECT_TRUE(modify->isEnabled());
  QString edited;
  whenModal<TfrmNewSite>([&edited](TfrmNewSite& editor) {
    auto* name = editor.findChild<QLineEdit*>("edtName");
    edited = name->text();
    name->setText("Renamed");
    editor.accept();
  });
  modify->trigger();
  EXPECT_EQ(edited, "P1");
  EXPECT_EQ(bar.store().name(1), "Renamed");
  EXPECT_EQ(bar.store().name(2), "P2");
  settle();
  EXPECT_EQ(bar.Buttons()[0]->toolTip(), "Renamed - location: host1");
}

TEST_F(BarTest, DeleteProfileRemovesThePressedButtonsProfileAfterAsking) {
  seed(afterFirstRun(profiles("DD")));
  TfrmVantrelMain bar;
  QTest::mousePress(bar.Buttons()[1], Qt::LeftButton);
  QTest::mouseRelease(bar.Buttons()[1], Qt::LeftButton);
  ui.answers = {true};
  itemTagged(bar.ButtonsMenu(), TfrmVantrelMain::TagDeleteProfile)->trigger();
  EXPECT_EQ(ui.asked, QStringList({"Are you sure you want to remove the site profile ?"}));
  EXPECT_EQ(bar.store().name(2), "");
  settle();
  ASSERT_EQ(bar.Buttons().size(), 1);
  EXPECT_EQ(bar.Buttons()[0]->objectName(), "btnSite1");
}

void clickInManagementWindow(const char* button) {
  whenModal<TfrmSelect>([button](TfrmSelect& select) {
    select.findChild<QPushButton*>(QLatin1String(button))->click();
  });
}

TEST_F(BarTest, MenuOpensTheManagementWindowAndCloseAsksFirst) {
  seed(afterFirstRun(profiles("D")));
  TfrmVantrelMain bar;
  EXPECT_TRUE(QFileInfo(home + "/Temp").isDir());
  bar.show();
  clickInManagementWindow("btnClose");
  bar.btnNewSiteClick();
  EXPECT_TRUE(bar.isVisible());

  ui.answers = {false};
  clickInManagementWindow("btnQuit");
  bar.btnNewSiteClick();
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(ui.asked, QStringList({"Are you sure you want to close Vantrel ?\r"}));

  ui.answers = {true};
  clickInManagementWindow("btnQuit");
  bar.btnNewSiteClick();
  EXPECT_FALSE(bar.isVisible());
}

TEST_F(BarTest, DecliningTheCloseQuestionKeepsEverythingOpen) {
  seed(afterFirstRun(profiles("D")));
  InstanceMarker& marker = ProgramInstanceMarker();
  marker.add();
  TfrmVantrelMain bar;
  QSignalSpy closed(&bar, &TfrmVantrelMain::closed);
  bar.show();
  ui.answers = {false};
  itemTagged(bar.ButtonsMenu(), TfrmVantrelMain::TagCloseApplication)->trigger();
  EXPECT_EQ(ui.asked, QStringList({"Are you sure you want to close Vantrel ?\r"}));
  EXPECT_EQ(ui.askedOrCancel, ui.asked);
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(marker.exists());

  ui.answers = {true};
  bar.close();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(marker.exists());
}

// Closing "General Options" in any way applies the start-up state again,
// which shows the welcome window with its "Don't show this again" box until
// the user checks it; then closing the options shows nothing.
TEST_F(BarTest, OptionsClosedApplyTheStartupStateWelcomeUntilTurnedOff) {
  seed("[History]\nSettingsDone=1\n[Status]\nMainMinimizeMessage=1\n" + profiles("D"));
  TfrmVantrelMain bar;
  int welcomes = 0;
  auto welcomeChecking = [&](bool check) {
    whenModal<TfrmWelcome>([&, check](TfrmWelcome& welcome) {
      ++welcomes;
      auto* box = welcome.findChild<QCheckBox*>("RzCheckBox1");
      EXPECT_TRUE(box && box->isVisibleTo(&welcome));
      if (box) box->setChecked(check);
      welcome.accept();
    });
  };
  welcomeChecking(false);
  bar.show();
  settle();
  EXPECT_EQ(welcomes, 1);  // the first show
  for (const bool check : {false, true}) {
    whenModal<TfrmOptions>([](TfrmOptions& options) { options.reject(); });
    welcomeChecking(check);
    itemTagged(bar.ButtonsMenu(), TfrmVantrelMain::TagGeneralOptions)->trigger();
    settle();
  }
  EXPECT_EQ(welcomes, 3);
  EXPECT_TRUE(iniText().contains("StopWelcome=1"));
  bool optionsShown = false;
  whenModal<TfrmOptions>([&](TfrmOptions& options) {
    optionsShown = true;
    options.reject();
  });
  itemTagged(bar.ButtonsMenu(), TfrmVantrelMain::TagGeneralOptions)->trigger();
  settle();
  QTest::qWait(50);
  EXPECT_TRUE(optionsShown);
  EXPECT_EQ(welcomes, 3);
}

// The program's own message box: the close question is Yes or Cancel, and
// Escape cancels it.
TEST_F(BarTest, TheCloseQuestionOffersYesAndCancel) {
  seed(afterFirstRun(profiles("D")));
  TfrmVantrelMain bar;
  bar.show();
  UiServices::install(createDesktopServices());
  QMessageBox::StandardButtons buttons;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    buttons = box.standardButtons();
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  bar.close();
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::Cancel);
  EXPECT_TRUE(bar.isVisible());
  whenModal<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
  bar.close();
  EXPECT_FALSE(bar.isVisible());
}

TEST_F(BarTest, TrayNoteComesUntilTurnedOffAndRestoreBringsTheBarBack) {
  seed(profiles("D") + "[History]\nSettingsDone=1\nStopWelcome=1\n");
  TfrmVantrelMain bar;
  bar.show();
  settle();
  whenModal<QDialog>([](QDialog& note) {
    EXPECT_EQ(note.windowTitle(), "Message");
    EXPECT_EQ(note.findChild<QLabel*>("lblMessage")->text(),
              "This option minimizes the application to the tray bar on the left of the screen's bottom.");
    note.findChild<QCheckBox*>("cbxStop")->setChecked(true);
    note.accept();
  });
  bar.findChild<QToolButton*>("btnTray")->click();
  EXPECT_TRUE(bar.InTray());
  EXPECT_TRUE(bar.store().readFlag("Status", "MainMinimizeMessage"));
  bar.RestoreFromTray();
  EXPECT_FALSE(bar.InTray());
  EXPECT_TRUE(bar.isVisible());
  EXPECT_FALSE(bar.isMinimized());
  EXPECT_TRUE(bar.windowFlags().testFlag(Qt::Tool));
  // Turned off: straight to the tray.
  bar.findChild<QToolButton*>("btnTray")->click();
  EXPECT_TRUE(bar.InTray());
}

TEST_F(BarTest, FirstShowClosesTheSplashAndTraybarExecGoesToTheTrayWithoutTheNote) {
  seed(profiles("D") + "[History]\nSettingsDone=1\nStopWelcome=1\n[Options]\nTraybarExec=1\n");
  TSplashForm::ShowShared();
  ASSERT_NE(TSplashForm::Shared(), nullptr);
  EXPECT_EQ(TSplashForm::Shared()->status(), "Preparing application...");
  TfrmVantrelMain bar;
  bar.show();
  settle();  // a note would wait here for an answer
  EXPECT_EQ(TSplashForm::Shared(), nullptr);
  EXPECT_TRUE(bar.InTray());
  EXPECT_FALSE(bar.store().readFlag("Status", "MainMinimizeMessage"));
}

}  // namespace
}  // namespace vantrel::testing
