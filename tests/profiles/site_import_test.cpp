/*
 * Checks the path of a site list from another program into the store: a reader turns the file into
 * profiles with notes, PlanImport settles names and duplicates, and ApplyImport writes the chosen
 * ones. Readers are tested against sample files with tables of expected sites, then against broken
 * input, where the error must say why and no site may come out. The store tests rely on an import
 * being written completely or not at all. The export is checked by reading its XML back.
 */
#include "profiles/site_import.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "profiles/profile_store.h"

namespace vantrel {

// GoogleTest finds this function through the namespace of SiteProfile, so it has to stand in
// vantrel itself. A failed comparison then shows the fields instead of raw bytes.
void PrintTo(const SiteProfile& p, std::ostream* os) {
  *os << QStringLiteral("{%1|%2:%3|%4|%5/%6|pw=%7|dir=%8|pasv=%9|key=%10|sim=%11}")
             .arg(p.Name, p.Host)
             .arg(p.Port)
             .arg(p.Protocol)
             .arg(p.Security)
             .arg(p.User, p.Password, p.RemoteDir)
             .arg(p.Passive)
             .arg(p.KeyFile)
             .arg(p.SimultaneousTransfers)
             .toStdString();
}

namespace {

QString sample(const char* name) { return QStringLiteral(IMPORT_FILES_DIR "/") + QLatin1String(name); }

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the first site of that name, or null. The pointer leads into r.sites, so the reading
// must outlive it.
const ImportedSite* find(const ImportReading& r, const QString& name) {
  for (const ImportedSite& s : r.sites)
    if (s.profile.Name == name) return &s;
  return nullptr;
}

// The notes are joined and searched as one text without regard to case, so tables can name a
// single telling word and leave the wording free.
bool notesMention(const QStringList& notes, const char* text) {
  return notes.join(u'\n').contains(QLatin1String(text), Qt::CaseInsensitive);
}

// What one site of a sample must come out as; -2 / "*" leave a field unchecked.
struct Expected {
  const char* name;
  const char* host;
  int port;
  const char* protocol;
  int security;
  const char* user;
  const char* password;
  const char* remoteDir;
  bool passive;
  const char* note;  // a note the site must carry, or ""
};

// Compares each field exactly and skips only an empty note. It holds one note per site; tests look
// for further ones themselves.
void check(const ImportReading& r, const Expected& e) {
  SCOPED_TRACE(e.name);
  const ImportedSite* s = find(r, QString::fromUtf8(e.name));
  // ASSERT leaves only this function, so a site that is missing does not keep the caller's loop
  // from checking the others. The number of sites found is printed as a hint.
  ASSERT_NE(s, nullptr) << "sites: " << r.sites.size();
  const SiteProfile& p = s->profile;
  EXPECT_EQ(p.Host, QString::fromUtf8(e.host));
  EXPECT_EQ(p.Port, e.port);
  EXPECT_EQ(p.Protocol, QString::fromUtf8(e.protocol));
  EXPECT_EQ(p.Security, e.security);
  EXPECT_EQ(p.User, QString::fromUtf8(e.user));
  EXPECT_EQ(p.Password, QString::fromUtf8(e.password));
  EXPECT_EQ(p.RemoteDir, QString::fromUtf8(e.remoteDir));
  EXPECT_EQ(p.Passive, e.passive);
  if (*e.note) {
    EXPECT_TRUE(notesMention(s->notes, e.note)) << s->notes.join(u'|').toStdString();
  }
}

TEST(SiteImport, FileZillaSiteList) {
  const ImportReading r = ReadImportFile(ImportFormat::FileZilla, sample("sitemanager.xml"));
  ASSERT_EQ(r.error, "");
  const Expected sites[] = {
      {"Top site", "ftp.example.test", 2121, "", 1, "bob", "Grüße & <more>", "/pub/releases", true, ""},
      {"Work - Build box", "sftp.example.test", 22, "SFTP", -1, "alice", "", "", true, "comments"},
      {"Work - Customers - Shop [live]", "ftps.example.test", 990, "", 3, "carol", "plain&simple", "", false, ""},
      {"Work - Customers - Locked", "ftpes.example.test", 21, "", 2, "dave", "", "", true, "master password"},
      {"Mirror", "mirror.example.test", 21, "", 0, "anonymous", "anonymous@", "", true, ""},
      {"Asks", "ask.example.test", 21, "", 1, "erin", "", "", true, "asks for its password"},
  };
  // The table is looked up by name, so a surplus site would go unseen without this count.
  EXPECT_EQ(r.sites.size(), std::size(sites));
  for (const Expected& e : sites) check(r, e);
  // The key file and the number of transfers are not in the table, as few sites have them.
  EXPECT_EQ(find(r, "Work - Build box")->profile.KeyFile, "/home/alice/.ssh/id_ed25519");
  EXPECT_EQ(find(r, "Work - Customers - Shop [live]")->profile.SimultaneousTransfers, 4);
  // The S3 bucket is no site of this program: left out, and said so.
  EXPECT_TRUE(notesMention(r.notes, "Work/Bucket")) << r.notes.join(u'|').toStdString();
}

TEST(SiteImport, WinScpSessions) {
  const ImportReading r = ReadImportFile(ImportFormat::WinScp, sample("WinSCP.ini"));
  ASSERT_EQ(r.error, "");
  const Expected sites[] = {
      {"My Servers - Build box", "sftp.example.test", 2222, "SFTP", -1, "alice", "s3cr&t pass", "/srv/build area", true, "PuTTY"},
      {"Shop", "ftp.example.test", 990, "", 3, "bob", "Grüße", "", false, "local folder"},
      {"Old copy", "old.example.test", 22, "SFTP", -1, "olga", "", "", true, "could not be read"},
  };
  EXPECT_EQ(r.sites.size(), std::size(sites));
  for (const Expected& e : sites) check(r, e);
  // "Old copy" carries two notes: its password could not be read, and its SCP protocol became
  // SFTP. The table has room for the first only.
  EXPECT_TRUE(notesMention(find(r, "Old copy")->notes, "SCP"));
  // A Windows path is taken over as it stands, not turned into a local one.
  EXPECT_EQ(find(r, "My Servers - Build box")->profile.KeyFile, "C:\\Users\\alice\\build.ppk");
  // A WebDAV session has no counterpart here, so it is left out and named in the notes of the
  // whole reading.
  EXPECT_TRUE(notesMention(r.notes, "Docs: WebDAV"));

  // Behind a master password the stored form cannot be read: no password,
  // and the preview says why.
  const ImportReading locked = ReadImportFile(ImportFormat::WinScp, sample("WinSCP-master.ini"));
  ASSERT_EQ(locked.error, "");
  check(locked, {"Shop", "ftp.example.test", 21, "", 0, "bob", "", "", true, "master password"});
}

TEST(SiteImport, OpenSshConfig) {
  const QByteArray data = contents(sample("ssh_config"));
  // The home directory and the local user are passed in, so the expected key paths do not depend
  // on who runs the test.
  const ImportReading r = ReadSshConfig(data, "/home/me", "me");
  ASSERT_EQ(r.error, "");
  const Expected sites[] = {
      {"build", "build.example.test", 22, "SFTP", -1, "alice", "", "", false, "first key file"},
      {"builder", "build.example.test", 22, "SFTP", -1, "alice", "", "", false, ""},
      {"jump", "jump.example.test", 2200, "SFTP", -1, "defaultuser", "", "", false, "gate.example.test"},
      {"quoted host", "quoted host.example.test", 2200, "SFTP", -1, "defaultuser", "", "", false, ""},
      {"secret.example.test", "secret.example.test", 22, "SFTP", -1, "defaultuser", "", "", false, ""},
  };
  EXPECT_EQ(r.sites.size(), std::size(sites));
  for (const Expected& e : sites) check(r, e);
  EXPECT_EQ(find(r, "build")->profile.KeyFile, "/home/me/.ssh/id_build");
  // The expected file name holds both the local user "me" and the login "defaultuser", so the two
  // must not be mixed up when the path is filled in.
  EXPECT_EQ(find(r, "secret.example.test")->profile.KeyFile, "/home/me/.ssh/id_me_defaultuser");
  // Include and Match are not carried out, only mentioned, so the user knows that the result may
  // be incomplete.
  EXPECT_TRUE(notesMention(r.notes, "Include"));
  EXPECT_TRUE(notesMention(r.notes, "Match"));

  // No user anywhere: the login name is the local one, as ssh does.
  const ImportReading bare = ReadSshConfig("Host lone\n  HostName lone.example.test\n", "/home/me", "me");
  ASSERT_EQ(bare.sites.size(), 1);
  check(bare, {"lone", "lone.example.test", 22, "SFTP", -1, "me", "", "", false, "login name"});
}

TEST(SiteImport, Netrc) {
  const ImportReading r = ReadImportFile(ImportFormat::Netrc, sample("netrc"));
  ASSERT_EQ(r.error, "");
  const Expected sites[] = {
      {"ftp.example.test", "ftp.example.test", 21, "", 1, "bob", "pass word \"quoted\"", "", false, ""},
      {"files.example.test", "files.example.test", 21, "", 1, "carol", "c4r0l", "", false, "account"},
      {"anon.example.test", "anon.example.test", 21, "", 1, "anonymous", "", "", false, ""},
  };
  EXPECT_EQ(r.sites.size(), std::size(sites));
  for (const Expected& e : sites) check(r, e);
  EXPECT_TRUE(notesMention(find(r, "files.example.test")->notes, "macros"));
  // The default entry names no machine and so cannot become a site; it is only mentioned.
  EXPECT_TRUE(notesMention(r.notes, "default"));
}

// Broken and hostile files: a message that says what is wrong, no site.
struct Broken {
  const char* what;
  ImportFormat format;
  QByteArray data;
  // A piece of the expected error, searched without regard to case.
  const char* message;
};

// Puts one valid server inside the given number of nested folders, so the depth is the only thing
// wrong with the file.
QByteArray deepFolders(int depth) {
  QByteArray xml = "<?xml version=\"1.0\"?><FileZilla3><Servers>";
  for (int i = 0; i < depth; ++i) xml += "<Folder>f";
  xml += "<Server><Host>deep.example.test</Host></Server>";
  for (int i = 0; i < depth; ++i) xml += "</Folder>";
  return xml + "</Servers></FileZilla3>";
}

// Stands before the faulty server in several cases, so a reader that kept what it had read before
// the error would return one site and fail. As a QByteArray it also lets the string literals
// around it be joined with +.
const QByteArray kGoodServer = "<Server><Host>ok.example.test</Host><Name>ok</Name></Server>";

TEST(SiteImport, BrokenAndHostileFilesImportNothing) {
  // The binary row gives its length, 10, because a QByteArray made from a plain literal would end
  // at the first zero byte. Its literal is split after \x7f, since the E that follows is a
  // hexadecimal digit and would be drawn into the escape.
  const Broken cases[] = {
      {"entity expansion", ImportFormat::FileZilla,
       "<?xml version=\"1.0\"?><!DOCTYPE FileZilla3 [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<FileZilla3><Servers>" + kGoodServer + "<Server><Host>&b;</Host></Server></Servers></FileZilla3>",
       "document type"},
      {"external entity", ImportFormat::FileZilla,
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><FileZilla3><Servers>"
       "<Server><Host>&e;</Host></Server></Servers></FileZilla3>",
       "document type"},
      {"undeclared entity", ImportFormat::FileZilla,
       "<FileZilla3><Servers>" + kGoodServer + "<Server><Host>&nope;</Host></Server></Servers></FileZilla3>", "nope"},
      {"cut short", ImportFormat::FileZilla, "<FileZilla3><Servers>" + kGoodServer + "<Server><Host>x", "broken"},
      {"another program's XML", ImportFormat::FileZilla, "<html><body/></html>", "not a FileZilla site list"},
      {"nested too deep", ImportFormat::FileZilla, deepFolders(200), "nested too deeply"},
      {"Latin-1 bytes", ImportFormat::FileZilla,
       "<FileZilla3><Servers><Server><Host>h</Host><Name>Caf\xe9</Name></Server></Servers></FileZilla3>", "UTF-8"},
      {"empty", ImportFormat::FileZilla, "", "broken"},
      {"binary", ImportFormat::WinScp, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "not a text file"},
      {"unclosed section", ImportFormat::WinScp, "[Sessions\\a]\nHostName=a\n[Sessions\\b\nHostName=b\n", "never closed"},
      {"not an INI", ImportFormat::WinScp, "just some words\n", "neither a section nor a setting"},
      {"netrc open quote", ImportFormat::Netrc, "machine a.example.test login x password \"abc\nmachine b\n", "quote"},
      {"netrc unknown word", ImportFormat::Netrc, "machine a.example.test login x passwd y\n", "passwd"},
      {"netrc value missing", ImportFormat::Netrc, "machine a.example.test login", "no value"},
      {"ssh open quote", ImportFormat::OpenSsh, "Host a\n  HostName \"a.example.test\nHost b\n", "quote"},
      {"ssh host without name", ImportFormat::OpenSsh, "Host a\nHost\n", "names no host"},
  };
  QTemporaryDir dir;
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath("source");
    QFile f(path);
    // The cases share one path, so the content of the case before has to be cut off.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.data);
    f.close();
    const ImportReading r = ReadImportFile(c.format, path);
    EXPECT_TRUE(r.sites.isEmpty());
    EXPECT_TRUE(r.error.contains(QLatin1String(c.message), Qt::CaseInsensitive)) << r.error.toStdString();
    // Beside the reason, each message must state the outcome, so a user does not go looking for a
    // partial import.
    EXPECT_TRUE(r.error.contains(QLatin1String("nothing was imported"))) << r.error.toStdString();
  }
}

TEST(SiteImport, HugeFilesAreNotRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sitemanager.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // One byte past the limit. The content is only zeros, which is no XML either, so the message
  // "too large" shows that the size is looked at before the content.
  ASSERT_TRUE(f.resize(kImportMaxFileSize + 1));
  f.close();
  const ImportReading r = ReadImportFile(ImportFormat::FileZilla, path);
  EXPECT_TRUE(r.sites.isEmpty());
  EXPECT_TRUE(r.error.contains(QLatin1String("too large"))) << r.error.toStdString();

  // A config naming more hosts than the program can hold is refused whole.
  QByteArray many;
  // The loop runs from 0 up to and including the highest number, which makes one host more than
  // there are profile numbers.
  for (int i = 0; i <= kHighestProfileNumber; ++i) many += "Host h" + QByteArray::number(i) + "\n";
  const ImportReading ssh = ReadSshConfig(many, "/home/me", "me");
  EXPECT_TRUE(ssh.sites.isEmpty());
  EXPECT_TRUE(ssh.error.contains(QLatin1String("more hosts"))) << ssh.error.toStdString();
}

TEST(SiteImport, Utf16IniIsRead) {
  const QString text = QStringLiteral("[Sessions\\Wide]\r\nHostName=wide.example.test\r\nFSProtocol=5\r\n");
  // The byte order mark of little-endian UTF-16. utf16() gives the units in the byte order of the
  // machine, so mark and text agree on a little-endian one.
  QByteArray le("\xFF\xFE");
  le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  const ImportReading r = ReadWinScpSessions(le);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.sites.size(), 1);
  EXPECT_EQ(r.sites[0].profile.Host, "wide.example.test");
  // Leaves half a character at the end. An odd number of bytes must be an error, not a text
  // silently cut short.
  le.chop(1);
  EXPECT_NE(ReadWinScpSessions(le).error, "");
}

TEST(SiteImport, SourcesAreLeftUntouched) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(".config/filezilla"));
  // This directory stays empty, so two sources are expected below: a folder without a config file
  // in it is not offered.
  ASSERT_TRUE(QDir(home.path()).mkpath(".ssh"));
  ASSERT_TRUE(QFile::copy(sample("sitemanager.xml"), home.filePath(".config/filezilla/sitemanager.xml")));
  ASSERT_TRUE(QFile::copy(sample("netrc"), home.filePath(".netrc")));
  const QList<ImportSource> found = FindImportSources(home.path());
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].format, ImportFormat::FileZilla);
  EXPECT_EQ(found[1].format, ImportFormat::Netrc);
  for (const ImportSource& s : found) {
    const QByteArray before = contents(s.path);
    // Taken before the import, together with the bytes, so that even a rewrite with equal content
    // can show up.
    const QDateTime modified = QFileInfo(s.path).lastModified();
    QTemporaryDir storeDir;
    ProfileStore store(storeDir.filePath("Vantrel.ini"), SecretBox(storeDir.filePath("key")));
    const ImportReading r = ReadImportFile(s.format, s.path);
    // The whole chain runs, not just the reader, as the store must not write back to the source
    // either.
    ASSERT_EQ(ApplyImport(store, PlanImport(store, r.sites), false).error, "");
    EXPECT_EQ(contents(s.path), before);
    EXPECT_EQ(QFileInfo(s.path).lastModified(), modified);
  }
}

class ImportIntoStore : public ::testing::Test {
 protected:
  ImportIntoStore() : store_(dir_.filePath("Vantrel.ini"), SecretBox(dir_.filePath("vantrel.key"))) {}

  SiteProfile site(const QString& name, const QString& host, const QString& user = "u") {
    SiteProfile p;
    p.Name = name;
    p.Host = host;
    p.User = user;
    // The password comes from the name in the source, so it can still be told whose it is after
    // the site was renamed.
    p.Password = "pw-" + name;
    return p;
  }

  QTemporaryDir dir_;
  ProfileStore store_;
};

// A clash of names and a duplicate are two things: a clash is by name without regard to case and
// gives "(2)", a duplicate has the same host, port and user and is left unticked. The first "Same"
// is a duplicate of "Shop" and will not be imported, yet its name stays taken, so the second
// becomes "Same (2)".
TEST_F(ImportIntoStore, NamesAreMadeStorableAndDuplicatesMarked) {
  store_.add(site("Shop", "ftp.example.test", "bob"));
  QList<ImportedSite> found;
  const struct {
    const char* source;
    const char* host;
    const char* user;
    const char* name;
    bool renamed;
    bool duplicate;
  } rows[] = {
      {"shop", "other.example.test", "u", "shop (2)", true, false},            // case-blind clash with "Shop"
      {"Same", "FTP.example.test", "bob", "Same", false, true},                // same host, port, user
      {"Same", "ftp.example.test", "carol", "Same (2)", true, false},         // another user: no duplicate
      {"Live [prod]", "a.example.test", "u", "Live (prod)", true, false},      // "]" ends a section header
      {"a=b", "b.example.test", "u", "a-b", true, false},                      // "=" would split the width keys
      {"; note", "c.example.test", "u", "note", true, false},                  // a comment line otherwise
      {"\"quoted\"", "d.example.test", "u", "quoted", true, false},           // quotes are taken off on reading
      {"two\nlines", "e.example.test", "u", "two lines", true, false},
      {"", "f.example.test", "u", "f.example.test", true, false},
  };
  for (const auto& row : rows) {
    ImportedSite s;
    s.profile = site(QString::fromUtf8(row.source), QString::fromUtf8(row.host), QString::fromUtf8(row.user));
    found.append(s);
  }
  const QList<ImportCandidate> plan = PlanImport(store_, found);
  // The plan has one candidate per site found, in the same order; the loop below relies on this
  // when it pairs plan[i] with rows[i].
  ASSERT_EQ(plan.size(), std::size(rows));
  for (qsizetype i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(rows[i].source);
    EXPECT_EQ(plan[i].name, QString::fromUtf8(rows[i].name));
    EXPECT_EQ(plan[i].renamed, rows[i].renamed);
    EXPECT_EQ(!plan[i].duplicateOf.isEmpty(), rows[i].duplicate);
    EXPECT_EQ(plan[i].chosen, !rows[i].duplicate);
    // Whatever was changed, the planned name must pass the check the store's own names are held
    // to.
    EXPECT_EQ(ProfileNameProblem(plan[i].name), "");
  }

  // Every chosen site reads back under its name, its password protected.
  const ImportOutcome outcome = ApplyImport(store_, plan, false);
  ASSERT_EQ(outcome.error, "");
  // Nine rows with one duplicate make eight new sites, and nine in the store together with "Shop".
  EXPECT_EQ(outcome.added, int(std::size(rows)) - 1);
  EXPECT_EQ(store_.count(), outcome.added + 1);
  QList<ImportCandidate> chosen;
  for (const ImportCandidate& c : plan)
    if (c.chosen) chosen.append(c);
  const QByteArray ini = contents(dir_.filePath("Vantrel.ini"));
  for (qsizetype i = 0; i < chosen.size(); ++i) {
    // "Shop" has number 1 and the chosen sites follow in plan order, so the first of them has
    // number 2.
    const SiteProfile p = store_.read(int(i) + 2);
    EXPECT_EQ(p.Name, chosen[i].name);
    EXPECT_FALSE(p.Desktop);
    EXPECT_EQ(p.Password, chosen[i].site.profile.Password);
    // The site without a name has just "pw-" as its password, so for that one the search would
    // find any of these passwords left in the clear.
    EXPECT_FALSE(ini.contains(p.Password.toUtf8())) << p.Password.toStdString();
  }
}

TEST_F(ImportIntoStore, AllOrNothing) {
  // Room for the bar's table only: 999 numbers, some already handed out.
  store_.file().writeInteger(u"Main", u"NumSites", kHighestProfileNumber - 2);
  QList<ImportedSite> found;
  for (int i = 0; i < 3; ++i) found.append({site(QStringLiteral("s%1").arg(i), QStringLiteral("h%1").arg(i)), {}});
  // Read after the counter was written, so a difference later can only come from the import.
  const QByteArray before = contents(dir_.filePath("Vantrel.ini"));
  const ImportOutcome tooMany = ApplyImport(store_, PlanImport(store_, found), true);
  EXPECT_TRUE(tooMany.error.contains(QLatin1String("room for 2"))) << tooMany.error.toStdString();
  EXPECT_EQ(tooMany.added, 0);
  // The two sites that would have fitted must not be written either: room is needed for all chosen
  // sites or none goes in.
  EXPECT_EQ(contents(dir_.filePath("Vantrel.ini")), before);

}

TEST_F(ImportIntoStore, ARefusedWriteLeavesTheFileAsItWas) {
  store_.add(site("Here", "here.example.test"));
  QList<ImportedSite> found;
  for (int i = 0; i < 2; ++i) found.append({site(QStringLiteral("s%1").arg(i), QStringLiteral("h%1").arg(i)), {}});
  const QByteArray before = contents(dir_.filePath("Vantrel.ini"));
  // Both rights are taken away: the directory's stops a new file from being put in place of the
  // old one, the file's stops writing into it. The directory keeps the right to enter, without
  // which the file's permissions could not be changed next.
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
  QFile::setPermissions(dir_.filePath("Vantrel.ini"), QFile::ReadOwner);
  const ImportOutcome refused = ApplyImport(store_, PlanImport(store_, found), true);
  // Given back before any check can leave the test, or the temporary directory could not be
  // removed.
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Root may write in spite of the permissions, so an import that succeeded says nothing here.
  if (refused.error.isEmpty()) GTEST_SKIP() << "running as root: the file system refuses no write";
  EXPECT_TRUE(refused.error.contains(QLatin1String("Unable to write"))) << refused.error.toStdString();
  EXPECT_EQ(contents(dir_.filePath("Vantrel.ini")), before);
}

TEST(SiteExport, FileZillaRoundTrip) {
  // The three sites differ in what can get lost: characters that XML must escape and a blank in
  // the path, an SFTP login with a key file, and a plain FTP site with no security set.
  QList<SiteProfile> sites(3);
  sites[0].Name = "Plain & <odd>";
  sites[0].Host = "ftp.example.test";
  sites[0].Port = 2121;
  sites[0].User = "bob";
  sites[0].Password = "pä<ss>&\"word";
  sites[0].RemoteDir = "/pub/my files";
  sites[0].Security = 2;
  sites[0].Passive = true;
  sites[0].SimultaneousTransfers = 3;
  sites[1].Name = "Keys";
  sites[1].Host = "sftp.example.test";
  sites[1].Port = 22;
  sites[1].Protocol = "SFTP";
  sites[1].User = "alice";
  sites[1].KeyFile = "/home/alice/.ssh/id";
  sites[1].Passive = true;
  sites[2].Name = "Old";
  sites[2].Host = "old.example.test";
  sites[2].User = "olga";
  sites[2].Password = "secret";
  sites[2].Security = -1;
  sites[2].Passive = false;

  for (bool withPasswords : {true, false}) {
    SCOPED_TRACE(withPasswords);
    const QByteArray xml = WriteFileZillaSites(sites, withPasswords);
    EXPECT_EQ(xml.contains("<Pass"), withPasswords);
    const ImportReading back = ReadFileZillaSites(xml);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(back.sites.size(), sites.size());
    for (qsizetype i = 0; i < sites.size(); ++i) {
      // A copy, because what is expected changes with the pass and sites is used again for the
      // second one.
      SiteProfile expected = sites[i];
      SiteProfile got = back.sites[i].profile;
      if (!withPasswords) expected.Password.clear();
      // Plain FTP comes back as FileZilla's explicit "plain" choice.
      if (expected.Security < 0 && !expected.IsSftp()) expected.Security = 0;
      EXPECT_EQ(got, expected) << got.Name.toStdString();
    }
  }
}

}  // namespace
}  // namespace vantrel
