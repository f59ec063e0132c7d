#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "directory/listing_parser.h"
#include "edit/edit_opener.h"

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace vantrel {

// What editing needs of a site's session; the site window lends its own.
// Each call runs to its end before it returns.
class RemoteEditSession {
 public:
  virtual ~RemoteEditSession() = default;
  // Whether a command may run now (connected, nothing else running).
  virtual bool Free() = 0;
  // One remote file (absolute path) into a local file.
  virtual bool Fetch(const QString& remotePath, const QString& localPath) = 0;
  // The entries of a remote folder; nullopt when it could not be listed.
  virtual std::optional<QList<ListingEntry>> List(const QString& remoteFolder) = 0;
  virtual void Log(const QString& line) = 0;
  virtual void Status(const QString& text) = 0;
};

// Remote files opened for editing from one site window: each is fetched into
// a folder of its own that keeps the remote path, opened with the desktop's
// application, and watched while the window is open. A save that changes the
// content offers an upload; before it goes, the server's copy is looked at
// again, and a copy that changed there since it was fetched is not replaced
// without asking. Uploads are asked for through UploadRequested and end with
// UploadFinished, whoever carries them out.
class RemoteEdits : public QObject {
  Q_OBJECT

 public:
  // siteName: as the questions name the site.
  RemoteEdits(RemoteEditSession& session, QString siteName, QWidget* questionParent, QObject* parent = nullptr);
  ~RemoteEdits() override;

  // Fetches the file and opens it; a copy with changes not uploaded yet is
  // opened again as it is. False when nothing was opened.
  bool Edit(const QString& remoteFolder, const QString& remoteName);

  // The local copy of a remote file; empty when a name cannot be part of a
  // local path.
  QString LocalPath(const QString& remoteFolder, const QString& remoteName) const;

  // Remote paths of the edited files whose content differs from what was
  // fetched or last uploaded.
  QStringList Unsent();

  // Before the window closes: with edited files not uploaded, asks once,
  // naming them. True when the window may close.
  bool MayClose();

  // The folder the copies go to, each under its remote path.
  QString LocalRoot;
  // Where the desktop's applications are looked up.
  DesktopFolders Folders = DesktopFolders::User();
  // How long changes settle before they are looked at (an editor writes a
  // file in several steps), and how often a busy session is tried again.
  int SettleMs = 300;
  int RetryMs = 500;

 signals:
  void UploadRequested(const QString& localPath, const QString& remoteFolder, const QString& remoteName);

 public slots:
  void UploadFinished(const QString& localPath, const QString& remoteFolder, const QString& remoteName, bool ok);

 private:
  struct Stamp {
    QString Size;
    QDateTime Modified;
    bool operator==(const Stamp&) const = default;
  };
  struct File {
    QString RemoteFolder, RemoteName, Local;
    QByteArray Synced;  // content the server has, as fetched or uploaded
    QByteArray Seen;    // content last reacted to
    std::optional<Stamp> Server;  // the server's copy as last seen; nullopt: gone or never seen
    bool ServerKnown = false;     // false: the listing failed, nothing to compare with
    bool WithoutAsking = false;
    bool Asking = false, CheckAgain = false;
    bool UploadDue = false;   // waits for the session to be free
    bool Uploading = false;
    QString SendingAs;        // remote name of the upload in progress
    QByteArray Sending;       // its content
    bool StampDue = false;    // the server's copy is to be looked at after an upload
  };

  QString RemotePath(const File& f) const;
  static QByteArray Hash(const QString& path);
  void Watch(const File& f);
  bool Open(const QString& local, const QString& attributes);
  void Changed(const QString& path);
  void Check(const QString& local);
  void StartUpload(const QString& local);
  void RetryDue();
  bool RefreshStamp(File& f);
  std::optional<std::optional<Stamp>> ServerStamp(const QString& folder, const QString& name, QString* attributes);

  RemoteEditSession& session_;
  QString siteName_;
  QPointer<QWidget> questionParent_;
  QHash<QString, File> files_;  // by local path
  QFileSystemWatcher* watcher_;
  QHash<QString, QTimer*> settling_;
  QTimer* retry_;
};

}  // namespace vantrel
