/*
 * Checks how site profiles, program settings and list state are kept in one INI file, through the
 * store's own reads and against the raw text on disk. Each test gets a fresh temporary directory
 * holding the INI file and the key file. A profile is written by add, replace or writeTemporary
 * and found again by number: [Main] maps the number to a name, and the name is the section holding
 * the values. Some tests write the file by hand first, to fix what the store makes of input it did
 * not write itself.
 */
#include "profiles/profile_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace vantrel {
namespace {

class ProfileStoreTest : public ::testing::Test {
 protected:
  // Declared before store, whose initializer already asks it for paths; members are built in order
  // of declaration.
  QTemporaryDir dir;
  QString iniPath() const { return dir.filePath("Vantrel.ini"); }
  ProfileStore store{iniPath(), SecretBox(dir.filePath("key"))};

  // Reads past the store, so a test sees the text as it lies on disk. A file that cannot be opened
  // gives an empty string.
  QString text() const {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  static SiteProfile named(const QString& name, const QString& host = "127.0.0.1") {
    SiteProfile p;
    p.Name = name;
    p.Host = host;
    return p;
  }
};

// Number is the one field that differs from a default profile, since it comes from the number
// asked for.
TEST_F(ProfileStoreTest, EmptyStoreHasNoProfilesAndDefaults) {
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.readSettings(), ProgramSettings{});
  const SiteProfile p = store.read(1);
  EXPECT_TRUE(p.Name.isEmpty());
  SiteProfile defaults;
  defaults.Number = 1;
  EXPECT_EQ(p, defaults);
}

TEST_F(ProfileStoreTest, WritesTheEditorsKeysInOrder) {
  SiteProfile p = named("Home");
  p.User = "anna";
  p.Port = 2121;
  p.RemoteDir = "/pub";
  p.ImageIndex = 4;
  p.Passive = true;
  EXPECT_EQ(store.add(p), 1);
  const QString t = text();
  // The whole file is compared as one string, so a key added, dropped or moved fails here. Fields
  // left alone show their defaults, such as TimeOut=60.
  const QStringList keys{"Temporary=0", "Desktop=1", "Host=127.0.0.1", "User=anna", "Password=",
                         "Port=2121", "RemoteDir=/pub", "Proxy=", "ProxyUser=", "ProxyPassword=",
                         "ProxyPort=21", "ProxyType=0", "ImageIndex=4", "Passive=1", "AutoLocate=1",
                         "TimeOut=60", "AutoReconnect=1"};
  EXPECT_EQ(t, "[Main]\nNumSites=1\nSite1=Home\n[Home]\n" + keys.join('\n') + "\n");
  SiteProfile expected = p;
  expected.Number = 1;
  EXPECT_EQ(store.read(1), expected);
}

// "Security" comes after the keys the editor wrote before it existed; a
// profile of the original, without it, reads as "no key" and stays so.
TEST_F(ProfileStoreTest, SecurityFollowsTheOlderKeysAndIsOnlyWrittenWhenSet) {
  SiteProfile p = named("Tls");
  p.Security = 2;
  store.add(p);
  EXPECT_TRUE(text().endsWith("AutoReconnect=1\nSecurity=2\n")) << text().toStdString();
  EXPECT_EQ(store.read(1).Security, 2);
  store.add(named("Old"));
  EXPECT_FALSE(text().endsWith("Security=2\n[Old]\n")) ;
  EXPECT_EQ(store.read(2).Security, -1);
  // Old has Security at -1, the value for a missing key. Only the text behind its header is
  // searched, as the first profile does have the key.
  EXPECT_FALSE(text().section("[Old]", 1).contains("Security"));
  store.file().writeString(u"Old", u"Security", u"7");
  EXPECT_EQ(store.read(2).Security, 3);  // out of range: the strongest
}

// count() is the highest number handed out, not the number of live profiles. Removing 2 of 3
// leaves a gap with an empty name, and the next add takes 4, so a number in use elsewhere does not
// come to mean another site.
TEST_F(ProfileStoreTest, NumbersAreHandedOutOnce) {
  store.add(named("One"));
  store.add(named("Two"));
  store.add(named("Three"));
  store.remove(2);
  EXPECT_EQ(store.count(), 3);
  EXPECT_EQ(store.name(1), "One");
  EXPECT_EQ(store.name(2), "");
  EXPECT_EQ(store.name(3), "Three");
  EXPECT_FALSE(store.file().read().hasSection(u"Two"));
  EXPECT_EQ(store.add(named("Four")), 4);
  store.remove(2);  // already free: nothing happens
  EXPECT_EQ(store.count(), 4);
}

TEST_F(ProfileStoreTest, ReplaceLosesLastVisitAndRenames) {
  store.add(named("Old"));
  store.writeLastVisit("Old", "/deep/folder");
  EXPECT_EQ(store.read(1).LastVisit, "/deep/folder");
  store.replace(1, named("New"));
  EXPECT_EQ(store.read(1).Name, "New");
  EXPECT_EQ(store.read(1).LastVisit, "");
  EXPECT_FALSE(store.file().read().hasSection(u"Old"));
}

// Section names are matched without regard to case, so slots 1 and 2 lead to one section. The
// second add overwrites the first host, and removing slot 2 takes the section away from slot 1
// too, which then reads the default empty host.
TEST_F(ProfileStoreTest, NamesDifferingInCaseShareASection) {
  store.add(named("ftp", "127.0.0.1"));
  store.add(named("FTP", "127.0.0.2"));
  EXPECT_EQ(store.read(1).Host, "127.0.0.2");
  store.remove(2);
  EXPECT_FALSE(store.file().read().hasSection(u"ftp"));
  EXPECT_EQ(store.read(1).Host, "");
}

TEST_F(ProfileStoreTest, OddValuesReadAsTheirDefaults) {
  QFile f(iniPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // TimeOut=abc is no number and ProxyPort= is empty, so the defaults 60 and 21 apply. Port gives
  // 21 whether 0x15 is taken as hexadecimal or dropped for the default. Passive=2 counts as true.
  f.write("[Main]\nNumSites=2\nSite1=S\nSite2=NoSection\n[S]\nPort=0x15\nTimeOut=abc\nPassive=2\nProxyPort=\n");
  f.close();
  const SiteProfile s = store.read(1);
  EXPECT_EQ(s.Port, 21);
  EXPECT_EQ(s.TimeOut, 60);
  EXPECT_TRUE(s.Passive);
  EXPECT_EQ(s.ProxyPort, 21);
  const SiteProfile missing = store.read(2);
  EXPECT_EQ(missing.Name, "NoSection");
  EXPECT_EQ(missing.Host, "");
  EXPECT_TRUE(missing.Desktop);
}

// A number is used up even when the name is empty or only blanks: NumSites goes to 2, but no
// section is written.
TEST_F(ProfileStoreTest, EmptyNameLeavesTheSlotFreeAndNoSection) {
  store.add(named(""));
  store.add(named(" \t "));
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.name(1), "");
  EXPECT_EQ(store.name(2), "");
  EXPECT_EQ(text(), "[Main]\nNumSites=2\nSite1=\nSite2=\n");
}

// Section names are read trimmed; a name with a blank at either end is
// written and looked up the same way, under one header.
TEST_F(ProfileStoreTest, NamesWithBlanksAtTheEndsKeepOneSection) {
  const QStringList names{"Trail ", " Lead", "\tBoth \t"};
  for (const QString& n : names) store.add(named(n, "host-" + n.trimmed()));
  for (int i = 1; i <= 3; ++i) {
    const QString clean = names[i - 1].trimmed();
    SCOPED_TRACE(clean.toStdString());
    const SiteProfile p = store.read(i);
    EXPECT_EQ(p.Name, clean);
    EXPECT_EQ(p.Host, "host-" + clean);
    EXPECT_EQ(text().count("[" + clean + "]\n"), 1);
    // Written with the untrimmed name, read by number or by the clean one. A writer that did not
    // trim would open a second section or key, and the value would not be found.
    store.writeLastVisit(names[i - 1], "/there");
    EXPECT_EQ(store.read(i).LastVisit, "/there");
    store.writeColumnWidth(names[i - 1], 0, 90);
    EXPECT_EQ(store.columnWidth(clean, 0, 10), 90);
  }
  EXPECT_EQ(store.file().read().sections().size(), 5);  // Main, three profiles, the widths
  // This name trims to "Trail" again, so replace works on the section it already has; the
  // LastVisit written in the loop must still go.
  store.replace(1, named("Trail  ", "moved"));
  EXPECT_EQ(store.read(1).Host, "moved");
  EXPECT_EQ(store.read(1).LastVisit, "");
  store.remove(1);
  EXPECT_FALSE(store.file().read().hasSection(u"Trail"));
}

// A name is a section header and a value: "]" ends the header early, and
// quotes around a value are taken off when it is read. Such names are
// refused; every other one reads back with its own section.
TEST_F(ProfileStoreTest, NamesThatCannotReadBackAreTheOnesRefused) {
  // Quotes count only as a matching pair around the trimmed name, so a lone quote or a mixed pair
  // passes. "]" is refused at any place, "[" alone is not.
  const struct {
    const char* name;
    bool refused;
  } rows[] = {
      {"a]b", true},        {"tail]", true},       {"a[b]c", true},     {"\"quoted\"", true},
      {"'single'", true},   {" \"padded\" ", true}, {"[lead", false},    {"x\"", false},
      {"\"x", false},       {"'x\"", false},       {"\"", false},       {"semi;colon", false},
      {";lead", false},     {"eq=ual", false},     {"#hash", false},    {"Grüße", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    const QString name = QString::fromUtf8(row.name);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(!ProfileNameProblem(name).isEmpty(), row.refused);
    // The refused names are added too, so the row shows that they really fail to read back. The
    // host differs per row, so a value from another row's section cannot pass for this one's.
    const int number = store.add(named(name, QStringLiteral("host%1").arg(++n)));
    const SiteProfile back = store.read(number);
    const bool readsBack = back.Name == name.trimmed() && back.Host == QStringLiteral("host%1").arg(n);
    EXPECT_EQ(readsBack, !row.refused) << back.Name.toStdString() << " / " << back.Host.toStdString();
  }
  EXPECT_TRUE(ProfileNameProblem({}).isEmpty());  // an empty name leaves the slot free, as before
}

// [Dup] and [dup] are one section to a reader that ignores case. Were only the first erased, the
// second would come to light and the new profile would inherit LastVisit=/stale.
TEST_F(ProfileStoreTest, RemovingErasesEveryCopyOfTheSection) {
  QFile f(iniPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Main]\nNumSites=2\nSite1=Dup\nSite2=Other\n[Dup]\nHost=first\n[Other]\nHost=b\n"
          "[dup]\nHost=second\nLastVisit=/stale\n");
  f.close();
  store.remove(1);
  EXPECT_FALSE(store.file().read().hasSection(u"Dup"));
  EXPECT_EQ(store.read(2).Host, "b");
  // A new profile of that name starts clean.
  EXPECT_EQ(store.add(named("Dup", "fresh")), 3);
  EXPECT_EQ(store.read(3).Host, "fresh");
  EXPECT_EQ(store.read(3).LastVisit, "");
}

// A temporary connection must not raise NumSites to its own number, or the next add would go on
// from 1000. Flags are forced whatever the caller set: AutoLocate goes in true and comes back
// false.
TEST_F(ProfileStoreTest, TemporaryProfileLeavesNumSites) {
  store.add(named("Stored"));
  SiteProfile t = named("Temporary 127.0.0.1");
  t.AutoLocate = true;
  store.writeTemporary(1000, t);
  EXPECT_EQ(store.count(), 1);
  const SiteProfile back = store.read(1000);
  EXPECT_TRUE(back.Temporary);
  EXPECT_FALSE(back.Desktop);
  EXPECT_FALSE(back.AutoLocate);
  EXPECT_FALSE(back.AutoReconnect);
  EXPECT_EQ(back.ImageIndex, 0);
  EXPECT_EQ(back.RemoteDir, "");
  EXPECT_FALSE(store.file().read().value(u"Temporary 127.0.0.1", u"RemoteDir"));
}

// An ftp:// address names the folder to start in; the manual connection to
// the same host after it starts in the login folder again.
TEST_F(ProfileStoreTest, TemporaryProfileKeepsTheFolderOfAnAddressUntilTheNextOne) {
  SiteProfile t = named("Temporary 127.0.0.1");
  t.RemoteDir = "/pub";
  store.writeTemporary(1000, t);
  EXPECT_EQ(store.read(1000).RemoteDir, "/pub");
  t.RemoteDir.clear();
  // Numbers 1000 and 1001 share a section, as both profiles have the same name. An empty RemoteDir
  // must delete the key; merely not writing it would leave /pub in force.
  store.writeTemporary(1001, t);
  EXPECT_EQ(store.read(1001).RemoteDir, "");
  EXPECT_FALSE(store.file().read().value(u"Temporary 127.0.0.1", u"RemoteDir"));
}

TEST_F(ProfileStoreTest, SettingsRoundTripUnderTheirKeys) {
  ProgramSettings s;
  s.LowerCaseNames = true;
  s.NoAutoDial = false;
  s.DialEntry = "Modem";
  s.DialPassword = "dial-secret";
  s.AsciiExtensions = ".txt";
  s.StartWithSystem = false;
  store.writeSettings(s);
  EXPECT_EQ(store.readSettings(), s);
  const IniDocument doc = store.file().read();
  EXPECT_EQ(doc.readInteger(u"Options", u"Interface", -1), 1);
  EXPECT_EQ(doc.readInteger(u"Dialup", u"Active", -1), 0);
  EXPECT_EQ(doc.readString(u"Settings", u"ExecAtStartup", "x"), "0");
  EXPECT_FALSE(text().contains("dial-secret"));
}

TEST_F(ProfileStoreTest, PasswordsNeverStoredInTheClear) {
  SiteProfile p = named("Secure");
  p.Password = "hunter2-ftp";
  p.ProxyPassword = "hunter2-proxy";
  store.add(p);
  EXPECT_FALSE(text().contains("hunter2"));
  EXPECT_EQ(store.read(1).Password, "hunter2-ftp");
  EXPECT_EQ(store.read(1).ProxyPassword, "hunter2-proxy");

  // The same file under another user's key: the passwords read as empty.
  ProfileStore elsewhere(iniPath(), SecretBox(dir.filePath("other-users-key")));
  // A missing key also makes passwords read as empty, so without this the test would not show what
  // a wrong key does.
  elsewhere.add(named("Force another key", "x"));  // creates that user's key
  EXPECT_EQ(elsewhere.read(1).Password, "");
  EXPECT_EQ(elsewhere.read(1).Host, "127.0.0.1");
}

TEST_F(ProfileStoreTest, PasswordsUpToTheValueLimitReadBack) {
  // Protected, a password is longer than in the clear: a long one must not
  // be cut at the stored value's limit and lost.
  SiteProfile p = named("Long");
  p.Password = QString(IniDocument::kMaxValueLength, u'p');
  // Each of these characters takes two bytes in UTF-8, so 700 of them are 1400 bytes before
  // protection adds its own.
  p.ProxyPassword = QString(700, u'\u00e9');
  store.add(p);
  EXPECT_EQ(store.read(1).Password, p.Password);
  EXPECT_EQ(store.read(1).ProxyPassword, p.ProxyPassword);
  ProgramSettings settings;
  settings.DialPassword = QString(900, u'd');
  store.writeSettings(settings);
  EXPECT_EQ(store.readSettings().DialPassword, settings.DialPassword);
  // A clear value keeps the limit of every stored value.
  store.file().writeString(u"Long", u"Password", QString(2000, u'c'));
  EXPECT_EQ(store.read(1).Password, QString(IniDocument::kMaxValueLength, u'c'));
}

TEST_F(ProfileStoreTest, StatusKeysByNumberAndWidthsByName) {
  store.writeLastSort(7, 2, false);
  EXPECT_EQ(store.lastSortColumn(7), 2);
  EXPECT_FALSE(store.lastSortAscending(7));
  EXPECT_TRUE(store.lastSortAscending(8));
  // The %1 must survive as part of the name: filling the column number into a pattern that already
  // holds the name would replace it.
  store.writeColumnWidth("My %1 site", 3, 140);
  EXPECT_EQ(store.columnWidth("My %1 site", 3, 50), 140);
  EXPECT_EQ(store.columnWidth("My %1 site", 4, 50), 50);
  EXPECT_TRUE(text().contains("[StatusRemoteFileList]\nMy %1 site_Column3=140\n"));
  EXPECT_TRUE(text().contains("[Status]\nLastSortColumn7=2\nLastSort7=0\n"));
  store.writeFlag("History", "StopWelcome", true);
  EXPECT_TRUE(store.readFlag("history", "stopwelcome"));
  EXPECT_FALSE(store.readFlag("History", "SettingsDone"));
}

TEST_F(ProfileStoreTest, ReadsAFileWrittenOnWindows) {
  // QFile::copy does not overwrite, so this relies on the store not having created the file yet.
  // It also carries the fixture's permissions over, hence the owner's rights set next.
  QFile::copy(QStringLiteral(FIXTURES_DIR "/windows.ini"), iniPath());
  QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(store.count(), 3);
  const SiteProfile p = store.read(1);
  EXPECT_EQ(p.Name, QString::fromUtf8("Café Server"));
  EXPECT_EQ(p.User, QString::fromUtf8("rémi"));
  EXPECT_EQ(p.Password, "secret");  // found in the clear: read unchanged
  EXPECT_EQ(p.Port, 21);
  EXPECT_EQ(p.TimeOut, 60);
  EXPECT_EQ(store.name(2), "");
  EXPECT_EQ(store.read(3).Port, 2121);
  EXPECT_FALSE(store.read(3).Desktop);
}

}  // namespace
}  // namespace vantrel
