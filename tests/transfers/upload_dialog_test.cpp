// The Upload button's dialog: a typed folder path opens the folder; only a
// folder selected in the views and confirmed is chosen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "../site/site_fixture.h"
#include "transfers/upload_dialog.h"

namespace vantrel::testing {
namespace {

class UploadDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    WriteText(dir.filePath("photos/one.jpg"), "1");
    WriteText(dir.filePath("a.txt"), "a");
    root = QDir(dir.path()).canonicalPath();
    dialog.setDirectory(root);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
  }

  // Types into the file name field and presses Enter there.
  void typeAndEnter(const QString& text) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
    Pump(200);  // the dialog's completion selects what the text names
    QTest::keyClick(edit, Qt::Key_Return);
  }

  QString shown() const { return QDir(dialog.directory()).canonicalPath(); }

  QTemporaryDir dir;
  QString root;
  TdlgSelectFiles dialog{nullptr, QStringLiteral("Select file(s) to upload...")};
  QLineEdit* edit = nullptr;
};

TEST_F(UploadDialog, TypedFolderPathOpensTheFolderInsteadOfChoosingIt) {
  for (const QString& typed : {root + "/photos/", root + "/photos", QStringLiteral("photos")}) {
    dialog.setDirectory(root);
    Pump(100);
    typeAndEnter(typed);
    EXPECT_TRUE(dialog.isVisible()) << typed.toStdString();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Chosen().isEmpty());
    EXPECT_EQ(shown(), root + "/photos") << typed.toStdString();
    EXPECT_TRUE(edit->text().isEmpty());
  }
}

TEST_F(UploadDialog, FolderSelectedInTheListAndConfirmedIsChosen) {
  auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_TRUE(list && model);
  ASSERT_TRUE(WaitUntil([&] { return model->index(root + "/photos").isValid() && model->rowCount(model->index(root)) == 2; }));
  list->selectionModel()->select(model->index(root + "/photos"),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), QStringList{root + "/photos"});
}

// A folder opened by typing its path was selected in its parent as it was
// typed; what is picked in it afterwards is all that is chosen.
TEST_F(UploadDialog, AFolderOpenedByItsTypedPathIsNotChosenWithWhatIsPickedInIt) {
  auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_TRUE(list && model);
  ASSERT_TRUE(WaitUntil([&] { return model->rowCount(model->index(root)) == 2; }));
  typeAndEnter(root + "/photos");
  ASSERT_EQ(shown(), root + "/photos");
  ASSERT_TRUE(WaitUntil([&] { return model->index(root + "/photos/one.jpg").isValid(); }));
  // The pick adds to the selection, as a Ctrl+click does.
  list->selectionModel()->select(model->index(root + "/photos/one.jpg"),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), QStringList{root + "/photos/one.jpg"});
}

}  // namespace
}  // namespace vantrel::testing
