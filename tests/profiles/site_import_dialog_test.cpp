/*
 * Drives the import, export and options dialogs without showing them, finding their controls by
 * object name. ScriptedUiScope collects the messages a user would get, so tests can count and read
 * them. An import goes from loadSource, which fills the list, over the ticks to importChosen,
 * which writes to the store; an export goes the other way and is read back with the importer's own
 * reader. The last test saves the keyring option where no keyring can answer.
 */
#include "profiles/site_import_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "profiles/dialup_service.h"
#include "profiles/options_dialog.h"
#include "profiles/profile_store.h"
#include "support/scripted_ui.h"

namespace vantrel {
namespace {

using testing::ScriptedUiScope;

QString sample(const char* name) { return QStringLiteral(IMPORT_FILES_DIR "/") + QLatin1String(name); }

// A file that cannot be opened gives an empty array, so a check that something is absent should
// stand beside one that the file was written.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ImportDialog : public ::testing::Test {
 protected:
  ImportDialog() : store_(dir_.filePath("Vantrel.ini"), SecretBox(dir_.filePath("vantrel.key"))) {}

  // Has to come before store_, which takes its paths from it while being built.
  QTemporaryDir dir_;
  ProfileStore store_;
  ScriptedUiScope scope_;
};

TEST_F(ImportDialog, PreviewMarksDuplicatesAndRenamesThenImportsTheTickedSites) {
  SiteProfile here;
  here.Name = "My shop";
  // The sample has this host in lower case. With the same port and user it must still count as the
  // same site, though the names differ.
  here.Host = "FTPS.example.test";
  here.Port = 990;
  here.User = "carol";
  store_.add(here);

  TfrmImportSites dialog(store_, {});
  ASSERT_TRUE(dialog.loadSource(ImportFormat::FileZilla, sample("sitemanager.xml")));
  auto* list = dialog.findChild<QTreeWidget*>("lvSites");
  ASSERT_EQ(list->topLevelItemCount(), 6);
  // This entry is both a duplicate and renamed: square brackets cannot stay in a stored name. A
  // duplicate starts unticked, and its last column gives both reasons.
  QTreeWidgetItem* shop = list->topLevelItem(2);
  EXPECT_EQ(shop->text(0), "Work - Customers - Shop (live)");
  EXPECT_EQ(shop->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(shop->text(5).contains("Already here as \"My shop\"")) << shop->text(5).toStdString();
  EXPECT_TRUE(shop->text(5).contains("Renamed from \"Work - Customers - Shop [live]\"")) << shop->text(5).toStdString();
  EXPECT_TRUE(shop->font(0).italic());
  EXPECT_EQ(list->topLevelItem(0)->text(4), "kept, protected");
  EXPECT_EQ(list->topLevelItem(3)->text(4), "none");
  EXPECT_TRUE(list->topLevelItem(3)->text(5).contains("master password"));
  EXPECT_TRUE(dialog.findChild<QLabel*>("lblNotes")->text().contains("Work/Bucket"));

  list->topLevelItem(5)->setCheckState(0, Qt::Unchecked);  // the user leaves "Asks" out
  ASSERT_TRUE(dialog.importChosen());
  // Six sites are listed; the duplicate and "Asks" are unticked, which leaves four.
  EXPECT_EQ(scope_.ui->informed, QStringList({"4 sites were imported."}));
  EXPECT_EQ(dialog.added(), 4);
  QStringList names;
  for (int n = 1; n <= store_.count(); ++n) names << store_.name(n);
  EXPECT_EQ(names, QStringList({"My shop", "Top site", "Work - Build box", "Work - Customers - Locked", "Mirror"}));
  EXPECT_EQ(store_.read(2).Password, QString::fromUtf8("Grüße & <more>"));
  // The UTF-8 bytes of the start of the password just read back, to show that it does not lie in
  // the file in the clear.
  EXPECT_FALSE(contents(dir_.filePath("Vantrel.ini")).contains("Gr\xc3\xbc\xc3\x9f"));
  // What was imported is not offered again.
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("btnImport")->isEnabled());
}

TEST_F(ImportDialog, ABrokenSourceSaysWhyAndOffersNothing) {
  const QString path = dir_.filePath("sitemanager.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Well-formed XML, but with a document type that declares an entity. It has to be refused whole,
  // not expanded.
  f.write("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xx\">]><FileZilla3><Servers><Server><Host>&x;</Host>"
          "</Server></Servers></FileZilla3>");
  f.close();
  TfrmImportSites dialog(store_, {});
  // The wrong kind of file fails first, so errors[0] belongs to it and errors[1] to the XML
  // written above.
  ASSERT_TRUE(dialog.loadSource(ImportFormat::FileZilla, sample("netrc")) == false);
  ASSERT_FALSE(dialog.loadSource(ImportFormat::FileZilla, path));
  ASSERT_EQ(scope_.ui->errors.size(), 2);
  EXPECT_TRUE(scope_.ui->errors[1].contains("nothing was imported")) << scope_.ui->errors[1].toStdString();
  EXPECT_EQ(dialog.findChild<QTreeWidget*>("lvSites")->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("btnImport")->isEnabled());
  EXPECT_EQ(store_.count(), 0);
}

TEST_F(ImportDialog, ExportWritesTheTickedSitesAndPasswordsOnlyWhenAsked) {
  for (const char* name : {"One", "Two"}) {
    SiteProfile p;
    p.Name = name;
    p.Host = QString(name).toLower() + ".example.test";
    p.User = "u";
    p.Password = QString("pw-") + name;
    store_.add(p);
  }
  TfrmExportSites dialog(store_);
  auto* list = dialog.findChild<QTreeWidget*>("lvSites");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  const QString plain = dir_.filePath("plain.xml");
  ASSERT_TRUE(dialog.exportTo(plain));
  ImportReading back = ReadFileZillaSites(contents(plain));
  ASSERT_EQ(back.sites.size(), 1);
  EXPECT_EQ(back.sites[0].profile.Name, "One");
  EXPECT_EQ(back.sites[0].profile.Password, "");
  // No password element at all may be written, not even an empty one.
  EXPECT_FALSE(contents(plain).contains("<Pass"));

  dialog.findChild<QCheckBox*>("cbxPasswords")->setChecked(true);
  const QString withPasswords = dir_.filePath("with.xml");
  ASSERT_TRUE(dialog.exportTo(withPasswords));
  back = ReadFileZillaSites(contents(withPasswords));
  ASSERT_EQ(back.sites.size(), 1);
  EXPECT_EQ(back.sites[0].profile.Password, "pw-One");
  // With passwords in the clear, neither the group nor others may read the file.
  EXPECT_EQ(QFile::permissions(withPasswords) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// The Security page: off by default, and with no keyring to answer the
// user is told and the file keeps its protected passwords.
TEST_F(ImportDialog, KeyringOptionWithoutAKeyringSaysSo) {
  // No session bus: the real desktop's keyring is never touched from here.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
  SiteProfile p;
  p.Name = "Site";
  p.Host = "h.example.test";
  p.Password = "secret";
  store_.add(p);
  const auto dialUp = CreateUnavailableDialUpService();
  TfrmOptions options(store_, *dialUp, AutostartEntry(dir_.filePath("autostart")));
  auto* pages = options.findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->tabText(pages->count() - 1), "Security");
  auto* keyring = options.findChild<QCheckBox*>("cbxKeyring");
  ASSERT_NE(keyring, nullptr);
  EXPECT_FALSE(keyring->isChecked());
  // Saving with the box unticked must not leave a trace of the option in the file.
  options.save();
  EXPECT_FALSE(contents(dir_.filePath("Vantrel.ini")).contains("Keyring"));

  keyring->setChecked(true);
  options.save();
  ASSERT_EQ(scope_.ui->errors.size(), 1);
  EXPECT_TRUE(scope_.ui->errors[0].startsWith("No desktop keyring answered")) << scope_.ui->errors[0].toStdString();
  // A failed switch is taken back in the box as well, so the dialog does not show a setting that
  // is not in force.
  EXPECT_FALSE(keyring->isChecked());
  EXPECT_FALSE(store_.keyringInUse());
  EXPECT_EQ(store_.read(1).Password, "secret");
  // The password must stay sealed with the key file: a failed move to the keyring may neither lose
  // it nor leave it in the clear.
  EXPECT_TRUE(SecretBox::isProtected(*store_.file().read().value(u"Site", u"Password")));
}

}  // namespace
}  // namespace vantrel
