// Sites of another program brought in from the bar: the first start's
// question and the bar's menu.
#include <QMenu>
#include <QToolButton>

#include "app/bar_fixture.h"
#include "profiles/site_import_dialog.h"

namespace vantrel::testing {
namespace {

// HOME pointed at a folder of the test's own for the length of a test.
class OwnHome {
 public:
  OwnHome() : old_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toLocal8Bit()); }
  ~OwnHome() { qputenv("HOME", old_); }
  QString path(const QString& relative) const { return dir_.filePath(relative); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

QByteArray sampleSites() {
  QFile f(QStringLiteral(IMPORT_FILES_DIR "/sitemanager.xml"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(BarTest, FirstStartOffersTheSitesOfAnotherProgram) {
  OwnHome own;
  writeFile(own.path(".config/filezilla/sitemanager.xml"), sampleSites());
  seed(afterFirstRun());
  ui.choices = {1};
  bool previewed = false;
  whenModal<TfrmImportSites>([&previewed](TfrmImportSites& preview) {
    previewed = true;
    preview.importChosen();
    preview.accept();
  });
  TfrmVantrelMain bar;
  settle();
  ASSERT_EQ(ui.choiceButtons.size(), 1);
  EXPECT_EQ(ui.choiceButtons[0], QStringList({"&Yes", "&Import from FileZilla site list...", "&No"}));
  EXPECT_EQ(ui.asked, QStringList({"There are not site profiles currently defined.\r\rDo you want to create a site "
                                   "profile ?"}));
  EXPECT_TRUE(previewed);
  EXPECT_EQ(ui.informed, QStringList({"6 sites were imported."}));
  // Alternate sites: the bar's menus list them, no button floods the bar.
  ASSERT_EQ(bar.Buttons().size(), 1);
  EXPECT_EQ(bar.Buttons()[0]->objectName(), "btnAlternate");
  QStringList names;
  const QList<QAction*> items = bar.AlternateMenu()->actions();
  for (qsizetype i = 4; i < items.size(); ++i) names << items[i]->text();
  EXPECT_EQ(names, QStringList({"Top site", "Work - Build box", "Work - Customers - Shop (live)",
                                "Work - Customers - Locked", "Mirror", "Asks"}));
}

TEST_F(BarTest, WithNoSourceTheFirstStartAsksAsBefore) {
  OwnHome own;
  seed(afterFirstRun());
  TfrmVantrelMain bar;
  EXPECT_TRUE(ui.choiceButtons.isEmpty());
  EXPECT_EQ(ui.asked.size(), 1);
}

TEST_F(BarTest, MenuOpensImportAndExport) {
  OwnHome own;
  seed(afterFirstRun(profiles("D")));
  TfrmVantrelMain bar;
  for (const int tag : {TfrmVantrelMain::TagImportSites, TfrmVantrelMain::TagExportSites}) {
    QAction* item = nullptr;
    for (QAction* a : bar.ButtonsMenu()->actions())
      if (a->data().toInt() == tag) item = a;
    ASSERT_NE(item, nullptr);
    QString opened;
    whenModal<QDialog>([&opened](QDialog& d) {
      opened = d.objectName();
      d.reject();
    });
    item->trigger();
    EXPECT_EQ(opened, tag == TfrmVantrelMain::TagImportSites ? "frmImportSites" : "frmExportSites");
  }
}

}  // namespace
}  // namespace vantrel::testing
