#pragma once

#include <QObject>

#include "edit/remote_edits.h"

class QAction;

namespace vantrel {

class ProfileStore;
class TfrmBrowsSite;

// Editing remote files from one site window: the "Edit" command of the file
// list's menu (Shift+F4), the double-click option, the question before the
// window closes, and the window's session lent to RemoteEdits. Copies go to
// the window's Temp folder under "edit/<window>/<remote path>".
class SiteEdits : public QObject, private RemoteEditSession {
  Q_OBJECT

 public:
  // store: where the double-click option is read.
  SiteEdits(TfrmBrowsSite& window, const ProfileStore* store);

  RemoteEdits& Edits() { return *edits_; }
  QAction* EditAction() const { return editAction_; }

  // "Edit": the first selected file of the list; nothing for a folder.
  void EditSelected();
  // A double-click or Enter in the list: true when the option made it a
  // view or an edit of the one file selected; false leaves it to the
  // download command.
  bool Activated();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool Free() override;
  bool Fetch(const QString& remotePath, const QString& localPath) override;
  std::optional<QList<ListingEntry>> List(const QString& remoteFolder) override;
  void Log(const QString& line) override;
  void Status(const QString& text) override;
  // A changed copy to the server: through the transfer queue when the
  // window's transfers go there, else on the window's session.
  void Upload(const QString& localPath, const QString& remoteFolder, const QString& remoteName);
  // The one file selected (not a folder, not ".."); -1 when there is none.
  int SelectedFile() const;

  TfrmBrowsSite& window_;
  const ProfileStore* store_;
  RemoteEdits* edits_;
  QAction* editAction_;
};

}  // namespace vantrel
