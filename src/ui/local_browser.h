#pragma once

#include <QListView>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include "profiles/window_state_file.h"

class QButtonGroup;
class QComboBox;
class QFileSystemModel;
class QMimeData;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace vantrel {

class ProfileStore;

// Copies dropped files and folders into a local folder. The copy runs away
// from the GUI thread: files dragged out of a site window are read through
// the program's own file system, whose reads wait for that window's engine,
// which runs on the GUI thread. A name that is there already is replaced
// only when the user says so.
void CopyDroppedFiles(const QList<QUrl>& urls, const QString& folder, QWidget* parent);

// What a drag out of the browser carries: the selected entries as local
// file URLs ("text/uri-list"), each once whatever the number of columns.
QMimeData* FileDragData(const QModelIndexList& selected, const QFileSystemModel* model);

// The views of the local browser take local files from other programs and
// site windows, and give their own as copies.
class ShellTreeView : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class ShellListView : public QListView {
 public:
  using QListView::QListView;

 protected:
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// The file list: one model shown as large icons, small icons, a list or
// details.
class TShellList : public QWidget {
  Q_OBJECT

 public:
  enum ViewStyle { LargeIcons, SmallIcons, List, Details };

  explicit TShellList(QWidget* parent = nullptr);

  void SetViewStyle(ViewStyle style);
  ViewStyle viewStyle() const { return style_; }
  void SetFolder(const QString& path);
  QString folder() const;
  QFileSystemModel* model() const { return model_; }
  QAbstractItemView* currentView() const;

 signals:
  void folderOpened(const QString& path);

 private:
  void activate(const QModelIndex& index);

  QFileSystemModel* model_;
  QStackedWidget* stack_;
  ShellListView* icons_;
  ShellTreeView* details_;
  ViewStyle style_ = Details;
};

// The local browser: a folder tree and a file list of the local disks, from
// which files are dragged onto site windows and into which files dragged
// out of them are copied. One at a time; it frees itself when closed.
class TfrmBrowser : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kStateSection[] = "SavedWindows_Browser";
  static constexpr int kInitialSplitter = 157;

  // The "Open internal, local explorer" command: brings the open browser to
  // the front, or creates and shows one.
  static TfrmBrowser* Open(const ProfileStore& store, WindowStateFile state = WindowStateFile());
  static TfrmBrowser* Current();

  TfrmBrowser(bool tileImages, WindowStateFile state, QWidget* parent = nullptr);
  ~TfrmBrowser() override;

  void ShowFolder(const QString& path);
  QString folder() const;
  int splitterPosition() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void treeCurrentChanged(const QModelIndex& index);
  void fillFolderBox(const QString& path);
  void restoreState();
  void saveState();

  WindowStateFile state_;
  QFileSystemModel* folders_;
  ShellTreeView* ShellTree_;
  TShellList* FileList_;
  QSplitter* PTSplitter1_;
  QComboBox* cbxFolders_;
  QButtonGroup* viewButtons_;
  QTimer* followCurrent_;
  bool saved_ = false;
};

}  // namespace vantrel
