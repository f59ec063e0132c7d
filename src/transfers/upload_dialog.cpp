#include "transfers/upload_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace vantrel {

TdlgSelectFiles::TdlgSelectFiles(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
  setObjectName(QStringLiteral("dlgSelectFiles"));
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  setNameFilter(QStringLiteral("All files (*)"));
  setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // A folder clicked in the views after a folder path was typed (and not
  // opened) is the user's choice; the typed path no longer is.
  for (const char* name : {"treeView", "listView"}) {
    auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
    if (!view || !view->selectionModel()) continue;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      QLineEdit* edit = fileNameEdit();
      if (edit && !edit->hasFocus() && !TypedFolder().isEmpty()) edit->clear();
    });
  }
}

QLineEdit* TdlgSelectFiles::fileNameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QString TdlgSelectFiles::TypedFolder() const {
  const QLineEdit* edit = fileNameEdit();
  if (!edit) return {};
  QString typed = edit->text().trimmed();
  // Several quoted names are files picked in the views.
  if (typed.isEmpty() || typed.startsWith(u'"')) return {};
  if (typed == u'~' || typed.startsWith(QStringLiteral("~/"))) typed = QDir::homePath() + typed.mid(1);
  const QFileInfo info(QDir(directory().absolutePath()).absoluteFilePath(typed));
  return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

void TdlgSelectFiles::accept() {
  chosen_.clear();
  if (const QString folder = TypedFolder(); !folder.isEmpty()) {
    setDirectory(folder);
    if (QLineEdit* edit = fileNameEdit()) edit->clear();
    return;
  }
  // Only entries of the folder shown: a folder path typed and opened was
  // selected in its parent as it was typed, and stays selected there, out
  // of sight; sent along, it would upload the whole folder shown.
  const QString shown = QDir::cleanPath(directory().absolutePath());
  for (const char* name : {"treeView", "listView"}) {
    auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
    if (!view || !view->isVisible() || !view->selectionModel()) continue;
    for (const QModelIndex& row : view->selectionModel()->selectedRows()) {
      const QString path = row.data(QFileSystemModel::FilePathRole).toString();
      if (QDir::cleanPath(QFileInfo(path).absolutePath()) == shown && !chosen_.contains(path)) chosen_ << path;
    }
  }
  // Names typed into the file name field go the usual way.
  if (chosen_.isEmpty()) {
    QFileDialog::accept();
    chosen_ = selectedFiles();
    return;
  }
  QDialog::accept();
}

}  // namespace vantrel
