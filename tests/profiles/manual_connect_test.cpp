// The manual connection: its dialog as a real window, the numbering, the
// temporary profile it writes and the values it keeps for the next time.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include "profiles/manual_connect.h"
#include "profiles/site_manager.h"
#include "support/files.h"
#include "support/scripted_ui.h"

namespace vantrel::testing {
namespace {

// Looks through all descendants for a widget of type T with that object name, so a wrong type
// counts as missing too. The failed expectation is not fatal: the name is logged, but null is
// still returned and a caller that dereferences it crashes right after.
template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QLatin1String(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Replaces the whole text at once, without key presses or focus changes, so a rule that runs on
// focus events is not set off by filling a field.
void type(QWidget* dialog, const char* field, const QString& text) { child<QLineEdit>(dialog, field)->setText(text); }

// Each test gets its own folder holding the INI file, the window state and the key. The set of
// open windows is plain test data that the command asks about through its hooks; a test "closes" a
// window by removing its number.
class ManualConnection : public ::testing::Test {
 protected:
  QString ini() const { return dir.filePath("Vantrel.ini"); }
  // A new object over the same two files on each call, so whatever one run leaves for the next has
  // to travel through the disk. The key file is the one the store uses.
  WindowStateFile state() const { return WindowStateFile(dir.filePath("vantrel"), SecretBox(dir.filePath("key"))); }

  // Runs the command; `fill` acts on the dialog once it is up, then Connect is
  // pressed (unless `fill` closed it itself).
  int run(const std::function<void(TfrmManualConnect&)>& fill = {}) {
    ManualConnectionHooks hooks;
    hooks.isOpen = [this](int n) { return open.contains(n); };
    // The number goes into the set, so the next run finds it taken, and into the list, which keeps
    // order and repeats that a set would lose.
    hooks.openSite = [this](int n) {
      open.insert(n);
      opened << n;
    };
    hooks.onDialogCreated = [fill](TfrmManualConnect& dialog) {
      // A zero timer fires only when an event loop runs, which lets the dialog finish opening
      // before it is filled in. With the dialog as context, the timer is dropped if the dialog is
      // destroyed first.
      QTimer::singleShot(0, &dialog, [&dialog, fill] {
        if (fill) fill(dialog);
        // A fill that pressed Cancel has already hidden the dialog; pressing Connect then would
        // act on a closed window.
        if (dialog.isVisible()) child<QPushButton>(&dialog, "btnConnect")->click();
      });
    };
    return ManualFtpConnection(store, hooks, nullptr, state());
  }

  // Must stay ahead of the store: members are built in declaration order, and the store's path and
  // key come from this folder. It is also removed last.
  QTemporaryDir dir;
  ScriptedUiScope scope;
  ScriptedUi& ui = *scope.ui;
  ProfileStore store{ini(), SecretBox(dir.filePath("key"))};
  QSet<int> open;
  QList<int> opened;
};

TEST_F(ManualConnection, NumbersStartAt1000AndTakeTheFirstWithNoOpenWindow) {
  auto host = [](const QString& h) { return [h](TfrmManualConnect& d) { type(&d, "edtHost", h); }; };
  EXPECT_EQ(run(host("one.test")), 1000);
  EXPECT_EQ(run(host("two.test")), 1001);
  open.remove(1000);  // the first site window closed
  EXPECT_EQ(run(host("three.test")), 1000);
  EXPECT_EQ(opened, QList<int>({1000, 1001, 1000}));
  // The third run reused 1000, so its profile has taken the place of the one for one.test, while
  // 1001 is untouched.
  EXPECT_EQ(store.name(1000), "Temporary three.test");
  EXPECT_EQ(store.name(1001), "Temporary two.test");
  EXPECT_EQ(ui.clicks, 3);

  // Cancel writes nothing and opens nothing.
  const QByteArray before = readFile(ini());
  EXPECT_EQ(run([](TfrmManualConnect& d) { child<QPushButton>(&d, "btnCancel")->click(); }), 0);
  EXPECT_EQ(readFile(ini()), before);
  EXPECT_EQ(opened.size(), 3);
}

TEST_F(ManualConnection, RefusedBeyondTheLastNumberOfTheSiteTable) {
  // Fills the set directly instead of connecting, so the INI file and the list of opened sites
  // remain untouched and can prove below that the refusal did nothing.
  for (int n = kFirstManualSiteNumber; n <= kLastSiteNumber; ++n) open.insert(n);
  bool shown = false;
  EXPECT_EQ(run([&](TfrmManualConnect&) { shown = true; }), 0);
  // The refusal comes before any dialog is up: the fill would have set this flag.
  EXPECT_FALSE(shown);
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("Eleven manual connections are open already."));
  EXPECT_EQ(readFile(ini()), "<missing>");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ManualConnection, TemporaryProfileKeysInOrderAndNeverListed) {
  SiteProfile kept;
  kept.Name = "Kept";
  store.add(kept);
  const int number = run([](TfrmManualConnect& d) {
    type(&d, "edtHost", "127.0.0.1");
    type(&d, "edtUser", "anna");
    type(&d, "edtPassword", "site-secret");
    type(&d, "edtPort", "2121");
    type(&d, "edtTimeOut", "soon");  // not a number: 60
    child<QCheckBox>(&d, "cbxPassive")->setChecked(true);
    type(&d, "edtProxy", "proxy.test");
    type(&d, "edtProxyUser", "pu");
    type(&d, "edtProxyPassword", "proxy-secret");
    type(&d, "edtProxyPort", "8021");
    child<QComboBox>(&d, "cbxProxyType")->setCurrentIndex(1);
  });
  ASSERT_EQ(number, 1000);
  const IniDocument doc = store.file().read();
  // Only the kept site is counted. Site1000 is stored beside Site1, but a walk from 1 to NumSites
  // stops at 1 and never reaches it.
  EXPECT_EQ(doc.readInteger(u"Main", u"NumSites", 0), 1);
  EXPECT_EQ(doc.keys(u"Main"), QStringList({"NumSites", "Site1", "Site1000"}));
  EXPECT_EQ(doc.keys(u"Temporary 127.0.0.1"),
            QStringList({"Temporary", "Desktop", "Host", "User", "Password", "Port", "Proxy", "ProxyUser",
                         "ProxyPassword", "ProxyPort", "ProxyType", "ImageIndex", "Passive", "AutoLocate", "TimeOut",
                         "AutoReconnect", "Security"}));
  const SiteProfile p = store.read(1000);
  EXPECT_TRUE(p.Temporary);
  EXPECT_FALSE(p.Desktop);
  EXPECT_EQ(p.Host, "127.0.0.1");
  EXPECT_EQ(p.User, "anna");
  EXPECT_EQ(p.Password, "site-secret");
  EXPECT_EQ(p.Port, 2121);
  EXPECT_EQ(p.ProxyPassword, "proxy-secret");
  EXPECT_EQ(p.ProxyPort, 8021);
  EXPECT_EQ(p.ProxyType, 1);
  EXPECT_EQ(p.ImageIndex, 0);
  EXPECT_TRUE(p.Passive);
  EXPECT_FALSE(p.AutoLocate);
  EXPECT_EQ(p.TimeOut, 60);
  EXPECT_FALSE(p.AutoReconnect);
  const QByteArray text = readFile(ini());
  // Both passwords typed above contain this word, so one search covers the site's and the proxy's.
  EXPECT_FALSE(text.contains("secret"));

  // The management window's profile menu walks 1..NumSites: the manual
  // connection is not among its items.
  auto dialUp = CreateUnavailableDialUpService();
  TfrmSelect select(store, *dialUp, AutostartEntry(dir.filePath("autostart")));
  // Emitted by hand, so that the menu's entries are brought up to date without a popup on the
  // screen.
  emit select.editMenu()->aboutToShow();
  QStringList items;
  for (QAction* a : select.editMenu()->actions()) items << a->text();
  EXPECT_EQ(items, QStringList({"&Cancel", "", "Kept"}));
}

TEST_F(ManualConnection, PasswordShownInClearOnlyForAnonymous) {
  const struct {
    const char* user;
    QLineEdit::EchoMode shown;
  } cases[] = {{"anonymous", QLineEdit::Normal}, {"Anonymous", QLineEdit::Normal}, {"ANONYMOUS", QLineEdit::Normal},
               {"anna", QLineEdit::Password}, {"", QLineEdit::Password}};
  TfrmManualConnect dialog(state());
  auto* user = child<QLineEdit>(&dialog, "edtUser");
  auto* password = child<QLineEdit>(&dialog, "edtPassword");
  // No state file exists yet, so these are the dialog's own starting values.
  EXPECT_EQ(user->text(), "anonymous");
  EXPECT_FALSE(password->text().isEmpty());
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  for (const auto& c : cases) {
    user->setText(c.user);
    // Leaving the user field runs the rule...
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Delivered directly and handled before the call returns; the window needs neither to be shown
    // nor to hold the real focus.
    QApplication::sendEvent(user, &out);
    EXPECT_EQ(password->echoMode(), c.shown) << c.user;
    // ... and so does entering the password, whatever came before.
    password->setEchoMode(c.shown == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
    // The echo mode was just set to the wrong one, so a leftover cannot pass. For "anna" it is now
    // Normal, and entering the field has to bring Password back.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(password, &in);
    EXPECT_EQ(password->echoMode(), c.shown) << c.user;
  }
  // The rule is for the site's password alone: the proxy's stays masked after the anonymous rounds
  // too.
  EXPECT_EQ(child<QLineEdit>(&dialog, "edtProxyPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(ManualConnection, ReopensWithThePreviousValuesAndKeepsPasswordsProtected) {
  run([](TfrmManualConnect& d) {
    type(&d, "edtHost", "files.test");
    type(&d, "edtUser", "anna");
    type(&d, "edtPassword", "site-secret");
    type(&d, "edtPort", "2121");
    type(&d, "edtTimeOut", "90");
    child<QCheckBox>(&d, "cbxPassive")->setChecked(true);
    type(&d, "edtProxy", "proxy.test");
    type(&d, "edtProxyUser", "pu");
    type(&d, "edtProxyPassword", "proxy-secret");
    type(&d, "edtProxyPort", "8021");
    child<QComboBox>(&d, "cbxProxyType")->setCurrentIndex(1);
  });
  const QByteArray saved = readFile(dir.filePath("vantrel"));
  EXPECT_TRUE(saved.contains("[SavedWindows_TempConnections]"));
  EXPECT_TRUE(saved.contains("edtHost_Text=files.test"));
  // The choice is stored as its text, not its index; the reopened dialog has to find index 1 again
  // from that text.
  EXPECT_TRUE(saved.contains("cbxProxyType_Text=A Proxy needing Authentication"));
  EXPECT_FALSE(saved.contains("secret"));

  TfrmManualConnect again(state());
  const QList<QPair<const char*, QString>> fields = {
      {"edtHost", "files.test"}, {"edtUser", "anna"},       {"edtPassword", "site-secret"},
      {"edtPort", "2121"},       {"edtTimeOut", "90"},      {"edtProxy", "proxy.test"},
      {"edtProxyUser", "pu"},    {"edtProxyPassword", "proxy-secret"}, {"edtProxyPort", "8021"}};
  for (const auto& [name, value] : fields) EXPECT_EQ(child<QLineEdit>(&again, name)->text(), value) << name;
  EXPECT_TRUE(child<QCheckBox>(&again, "cbxPassive")->isChecked());
  EXPECT_EQ(child<QComboBox>(&again, "cbxProxyType")->currentIndex(), 1);
  // A restored password of a named user is not on the screen in clear.
  EXPECT_EQ(child<QLineEdit>(&again, "edtPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(ManualConnection, RefusedWriteIsReportedAndOpensNothing) {
  // A regular file in place of the parent folder makes the write fail whatever rights the test
  // runs with, which a read-only folder would not do for root.
  writeFile(dir.filePath("blocker"), "a file where a folder should be");
  ProfileStore refusing(dir.filePath("blocker/Vantrel.ini"), SecretBox(dir.filePath("key")));
  ManualConnectionHooks hooks;
  hooks.openSite = [this](int n) { opened << n; };
  hooks.onDialogCreated = [](TfrmManualConnect& d) {
    QTimer::singleShot(0, &d, [&d] { child<QPushButton>(&d, "btnConnect")->click(); });
  };
  // The window state still goes to the writable folder, so the one expected error comes from the
  // profile's write; 0 tells the caller that no site was opened.
  EXPECT_EQ(ManualFtpConnection(refusing, hooks, nullptr, state()), 0);
  ASSERT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(ui.errors[0].startsWith("Unable to write to ")) << ui.errors[0].toStdString();
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
