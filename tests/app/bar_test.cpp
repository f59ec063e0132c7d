// The bar's "Menu" button opens the site management window; closing the
// program from there asks first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/vantrel_main.h"
#include "profiles/site_manager.h"
#include "support/scripted_ui.h"

namespace vantrel::testing {
namespace {

void clickInManagementWindow(const char* button) {
  QTimer::singleShot(0, [button] {
    auto* select = qobject_cast<TfrmSelect*>(QApplication::activeModalWidget());
    ASSERT_NE(select, nullptr);
    select->findChild<QPushButton*>(QLatin1String(button))->click();
  });
}

TEST(Bar, MenuOpensTheManagementWindowAndCloseAsksFirst) {
  QTemporaryDir home;  // the program's folder: "Vantrel.ini", "Temp", ...
  qputenv("VANTREL_HOME", home.path().toLocal8Bit());
  ScriptedUiScope scope;
  TfrmVantrelMain bar;
  EXPECT_TRUE(QFileInfo(home.filePath("Temp")).isDir());
  bar.show();
  clickInManagementWindow("btnClose");
  bar.btnNewSiteClick();
  EXPECT_TRUE(bar.isVisible());

  scope.ui->answers = {false};
  clickInManagementWindow("btnQuit");
  bar.btnNewSiteClick();
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(scope.ui->asked, QStringList({"Are you sure you want to close Vantrel ?\r"}));

  scope.ui->answers = {true};
  clickInManagementWindow("btnQuit");
  bar.btnNewSiteClick();
  EXPECT_FALSE(bar.isVisible());
}

}  // namespace
}  // namespace vantrel::testing
