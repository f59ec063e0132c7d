// Browsing a real server (pyftpdlib on loopback) through the bar's entry
// point: folders, cache, history box, reconnection, several windows.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "directory/listing_cache.h"
#include "site_fixture.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

// Stands between the client and the server on the control connection, so
// that a test can cut it as a dropped network link or a server restart would.
class Relay : public QObject {
 public:
  // Port 0 lets the system pick a free port, which port() then reports. Each client accepted gets
  // its own upstream socket to the target.
  explicit Relay(quint16 target) : target_(target) {
    server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several waiting clients, so the queue is emptied
      // each time.
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        auto* upstream = new QTcpSocket(this);
        pairs_.append(qMakePair(QPointer<QTcpSocket>(client), QPointer<QTcpSocket>(upstream)));
        // The socket written to is the context object of the connection, so Qt drops the handler
        // when that socket is destroyed and the lambda can't run with a dangling pointer.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // A close on either side is passed to the other, so the client sees the server hang up and
        // the reverse. disconnectFromHost sends what is still waiting to be written before it
        // closes.
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        // The connection starts last, when both directions and both closings are already wired.
        upstream->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), target_);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  void dropAll() {
    for (auto& [client, upstream] : pairs_) {
      // abort() closes at once and throws away unsent data, unlike the orderly close above. Either
      // pointer may be null by now if its socket was destroyed.
      if (client) client->abort();
      if (upstream) upstream->abort();
    }
    pairs_.clear();
  }

 private:
  quint16 target_;
  QTcpServer server_;
  // Guarded pointers: the clients belong to server_ and the upstream sockets to the relay, so this
  // list owns neither and may outlast them.
  QList<QPair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> pairs_;
};

class SiteBrowse : public SiteWindowFixture {
 protected:
  // Serves a small tree: pub with the folder deep and one file in each, an empty incoming, and
  // readme.txt at the root. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    SiteWindowFixture::SetUp();
    ASSERT_TRUE(served.isValid());
    QDir root(served.path());
    root.mkpath(QStringLiteral("pub/deep"));
    root.mkpath(QStringLiteral("incoming"));
    WriteText(served.filePath(QStringLiteral("readme.txt")), "hello\n");
    WriteText(served.filePath(QStringLiteral("pub/tool.tar.gz")), QByteArray(2048, 'x'));
    WriteText(served.filePath(QStringLiteral("pub/deep/bottom.txt")), "bottom\n");
    server = std::make_unique<PyFtpServer>(served.path());
    ASSERT_TRUE(server->running()) << server->error().toStdString();
  }

  // The state stays at 1 after a listing has come in. A test that waits for another one sets
  // ListingState to 0 first, or looks for a name from the new folder; otherwise the wait would end
  // at once on the old listing.
  static bool listed(TfrmBrowsSite* w) { return w->ListingState == 1; }

  QTemporaryDir served;
  // Declared after the folder, so it is destroyed first and the server is gone before its files
  // are removed.
  std::unique_ptr<PyFtpServer> server;
};

TEST_F(SiteBrowse, OpensTheRootThenAFolderAndCachesBoth) {
  const int number = addSite(QStringLiteral("Local.site"), server->port());
  TfrmBrowsSite* w = open(number);
  // The splash is still up when open() returns and must be gone once the first listing is in.
  ASSERT_NE(TSplashForm::Shared(), nullptr);
  EXPECT_EQ(TSplashForm::Shared()->status(), "Preparing Site Window");
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  EXPECT_EQ(OpenSiteWindows().find(number), w);
  EXPECT_EQ(w->windowTitle(), "Local.site");
  // Folders come before files, and the root has no ".." row; the listing of /pub below begins with
  // one.
  EXPECT_EQ(names(w), (QStringList{"incoming", "pub", "readme.txt"}));
  EXPECT_EQ(TSplashForm::Shared(), nullptr);
  const QStringList log = logLines(w);
  EXPECT_TRUE(log.contains("> PASS ??????"));
  EXPECT_FALSE(log.join("\n").contains("secret"));
  EXPECT_TRUE(log.contains("Done (request=DirAsync  error code=0)"));

  w->SelectChildFolder(w->tvFolders->topLevelItem(0), QStringLiteral("pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tool.tar.gz"); }));
  EXPECT_EQ(names(w), (QStringList{"..", "deep", "tool.tar.gz"}));
  EXPECT_EQ(w->SelectedFolder(), "/pub");
  // A cache file is named from the site, a dash and the folder, with dots in the site name and
  // slashes in the folder turned into underscores: "Local.site" and "/pub" give
  // "Local_site-_pub.dch", and "/" gives "Local_site-_.dch".
  EXPECT_TRUE(QFile::exists(w->CacheDir + "/Local_site-_pub.dch"));
  EXPECT_TRUE(QFile::exists(w->CacheDir + "/Local_site-_.dch"));
  EXPECT_EQ(ReadFolderHistory(w->CacheDir + "/Local_site.che"), (QStringList{"/", "/pub"}));
  // A double-click opens a folder of the list, and ".." goes back up.
  w->lvFiles->setCurrentIndex(w->lvFilesModel->index(1, 0));
  // Row 0 is "..", so row 1 is the folder deep. The signal is emitted by hand in place of the
  // double-click.
  emit w->lvFiles->activated(w->lvFiles->currentIndex());
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("bottom.txt"); }));
  EXPECT_EQ(w->SelectedFolder(), "/pub/deep");
  w->lvFiles->setCurrentIndex(w->lvFilesModel->index(0, 0));
  emit w->lvFiles->activated(w->lvFiles->currentIndex());
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/pub" && names(w).contains("tool.tar.gz"); }));
  // The entry point finds the open window instead of making a second one.
  EXPECT_EQ(open(number), w);
}

// The first window fills the cache and closes; the second, for the same site, must read the root
// from it. CWD still goes out, so that the server stands in the folder shown, but no listing is
// transferred and hence no TYPE A is needed.
TEST_F(SiteBrowse, CachedFolderSendsCwdButNoListUntilRefresh) {
  const int number = addSite(QStringLiteral("Cached"), server->port());
  TfrmBrowsSite* first = open(number);
  ASSERT_TRUE(WaitUntil([&] { return listed(first); }));
  first->close();
  Pump(50);

  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  QStringList sent = commandsSince(w, 0);
  EXPECT_TRUE(sent.contains("CWD /"));
  EXPECT_FALSE(sent.contains("LIST"));
  EXPECT_FALSE(sent.contains("TYPE A"));
  EXPECT_EQ(names(w), (QStringList{"incoming", "pub", "readme.txt"}));

  // Written behind the cache's back: the name can appear only if the refresh asks the server
  // again.
  WriteText(served.filePath(QStringLiteral("new.txt")), "new\n");
  const qsizetype from = logLines(w).size();
  w->ListingState = 0;
  w->btnRefreshClick();
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  sent = commandsSince(w, from);
  // CWD, PWD, TYPE A, a command to set up the data connection, and LIST make five. The order is
  // checked for the first three, and the fourth isn't pinned to one command.
  ASSERT_GE(sent.size(), 5);
  EXPECT_EQ(sent.mid(0, 3), (QStringList{"CWD /", "PWD", "TYPE A"}));
  EXPECT_TRUE(sent.contains("LIST"));
  EXPECT_TRUE(names(w).contains("new.txt"));
  // The refresh must also rewrite the cache file, or the next window would show the old listing.
  QFile cached(w->CachedListingName("/"));
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cached.readAll().contains("new.txt"));
}

TEST_F(SiteBrowse, FolderBoxOpensOnEnterOrAChosenEntryNeverWhileTyping) {
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Typed"), server->port()));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  QLineEdit* edit = w->cbxRemoteDir->lineEdit();
  edit->clear();
  qsizetype from = logLines(w).size();
  QTest::keyClicks(edit, QStringLiteral("/pub/deep"));
  // Gives a command sent by mistake time to reach the log before the checks that nothing happened.
  Pump(100);
  EXPECT_TRUE(commandsSince(w, from).isEmpty());
  EXPECT_EQ(w->SelectedFolder(), "/");
  // Half-typed paths such as "/pub/d" must not leave nodes in the tree.
  EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"incoming", "pub"}));
  EXPECT_EQ(edit->text(), "/pub/deep");

  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("bottom.txt"); }));
  EXPECT_EQ(w->SelectedFolder(), "/pub/deep");
  // Comparing with a list of one entry also proves the count: the window goes straight to
  // /pub/deep, without a CWD to /pub on the way.
  EXPECT_EQ(commandsSince(w, from).filter(QStringLiteral("CWD")), QStringList{"CWD /pub/deep"});
  EXPECT_TRUE(w->cbxRemoteDir->findText("/pub/deep") >= 0);

  // An entry chosen from the drop-down opens at once.
  from = logLines(w).size();
  const int root = w->cbxRemoteDir->findText(QStringLiteral("/"));
  ASSERT_GE(root, 0);
  // Qt sends textActivated for a choice made by the user, not for a change made by code, so the
  // test emits it itself.
  emit w->cbxRemoteDir->textActivated(w->cbxRemoteDir->itemText(root));
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/" && names(w).contains("readme.txt"); }));
  EXPECT_EQ(commandsSince(w, from).filter(QStringLiteral("CWD")), QStringList{"CWD /"});
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

TEST_F(SiteBrowse, AFolderTheServerRefusesNeverBecomesANode) {
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Refused"), server->port()));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  w->SelectChildFolder(w->tvFolders->topLevelItem(0), QStringLiteral("pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tool.tar.gz"); }));
  QTreeWidgetItem* pub = w->tvFolders->currentItem();
  const QStringList shown = names(w);

  QLineEdit* edit = w->cbxRemoteDir->lineEdit();
  // The first path is absolute and its parent is missing too. The second is relative to /pub,
  // where deep exists but has no nothere.
  for (const QString& typed : {QStringLiteral("/nothere/below"), QStringLiteral("deep/nothere")}) {
    SCOPED_TRACE(typed.toStdString());
    // Emptied for each path, so that the count below is of this refusal's errors alone.
    ui.ui->errors.clear();
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !ui.ui->errors.isEmpty(); }));
    // A second error box for the same refusal would turn up during this pause and break the count
    // of one.
    Pump(50);
    EXPECT_EQ(ui.ui->errors.size(), 1) << ui.ui->errors.join(" | ").toStdString() << logLines(w).join("\n").toStdString();
    EXPECT_TRUE(ui.ui->errors.value(0).startsWith("FTP Error: 550")) << ui.ui->errors.value(0).toStdString();
    EXPECT_EQ(w->tvFolders->currentItem(), pub);
    // The folder kept for the FTP requests must go back as well as the views, or the next command
    // would be aimed at the refused path.
    EXPECT_EQ(w->FTP->HostDirName, "/pub");
    // The Folder box says where the list is, not the path refused.
    EXPECT_EQ(w->cbxRemoteDir->currentText(), "/pub");
    EXPECT_EQ(names(w), shown);
    EXPECT_EQ(childLabels(w->tvFolders->topLevelItem(0)), (QStringList{"incoming", "pub"}));
    // The listing of /pub gave the node deep; the refused "deep/nothere" must add nothing beside
    // it.
    EXPECT_EQ(childLabels(pub), QStringList{"deep"});
  }
  // The folder still open works as before.
  w->ListingState = 0;
  // A refresh repeats the whole chain for the open folder, which shows that the refusals left the
  // session usable.
  w->btnRefreshClick();
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  EXPECT_EQ(names(w), shown);
}

TEST_F(SiteBrowse, BackspaceInTheListOpensTheParentFolder) {
  // The site starts two levels down, so two presses of Backspace reach the root and a third has
  // nowhere to go.
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Back"), server->port(), [](SiteProfile& p) { p.RemoteDir = "/pub/deep"; }));
  ASSERT_TRUE(WaitUntil([&] { return listed(w) && names(w).contains("bottom.txt"); }));
  w->lvFiles->setFocus();
  QTest::keyClick(w->lvFiles, Qt::Key_Backspace);
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/pub" && names(w).contains("tool.tar.gz"); }));
  QTest::keyClick(w->lvFiles, Qt::Key_Backspace);
  ASSERT_TRUE(WaitUntil([&] { return w->SelectedFolder() == "/" && names(w).contains("readme.txt"); }));
  // The root has no parent: nothing is sent.
  const qsizetype from = logLines(w).size();
  QTest::keyClick(w->lvFiles, Qt::Key_Backspace);
  Pump(100);
  EXPECT_EQ(w->SelectedFolder(), "/");
  EXPECT_TRUE(commandsSince(w, from).isEmpty());
}

TEST_F(SiteBrowse, ReconnectsAfterTheServerDroppedTheConnection) {
  Relay relay(server->port());
  // The site is given the relay's port rather than the server's, so its control connection can be
  // cut while the server keeps running.
  const int number = addSite(QStringLiteral("Dropped"), relay.port());
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  w->SelectChildFolder(w->tvFolders->topLevelItem(0), QStringLiteral("pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(w).contains("tool.tar.gz"); }));

  // Reset before the cut, so that the wait below can end only on a listing made after the
  // reconnection.
  w->ListingState = 0;
  // Also taken before the cut: the first line logged after this point must be "Disconnected".
  const qsizetype from = logLines(w).size();
  relay.dropAll();
  ASSERT_TRUE(WaitUntil([&] { return listed(w) && w->FTP->Connected(); }));
  const QStringList after = logLines(w).mid(from);
  ASSERT_GE(after.size(), 3);
  EXPECT_EQ(after.mid(0, 3), (QStringList{"Disconnected", "Automatically connecting again...",
                                          "Connecting to 127.0.0.1 ..."}));
  // "AutoLocate": back in the folder that was open.
  EXPECT_EQ(w->SelectedFolder(), "/pub");
  EXPECT_EQ(store->read(number).LastVisit, "/pub");
  EXPECT_EQ(names(w), (QStringList{"..", "deep", "tool.tar.gz"}));
  // The wait before an automatic attempt is back at its first step, 100 ms, after a log-in that
  // succeeded.
  EXPECT_EQ(w->ReconnectDelayMs(), 100);
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

// Manual connections are all named "Temporary " and the host: a second one
// to the same host on another port is another server all the same.
TEST_F(SiteBrowse, ManualConnectionsToOneHostKeepTheirListingsApart) {
  QTemporaryDir otherRoot;
  ASSERT_TRUE(otherRoot.isValid());
  QDir(otherRoot.path()).mkpath(QStringLiteral("elsewhere"));
  PyFtpServer other(otherRoot.path());
  ASSERT_TRUE(other.running()) << other.error().toStdString();
  // Stores a profile by hand under the number given. Both calls use the same name, host and user
  // and differ only in number and port, which is the case under test.
  auto temporary = [&](int number, quint16 port) {
    SiteProfile p;
    p.Name = QStringLiteral("Temporary 127.0.0.1");
    p.Temporary = true;
    p.Desktop = false;
    p.Host = QStringLiteral("127.0.0.1");
    p.User = PyFtpServer::user();
    p.Password = PyFtpServer::password();
    p.Port = port;
    p.AutoLocate = false;
    p.AutoReconnect = false;
    p.TimeOut = 10;
    store->writeTemporary(number, p);
  };
  temporary(1000, server->port());
  TfrmBrowsSite* first = open(1000);
  ASSERT_TRUE(WaitUntil([&] { return listed(first); }));
  EXPECT_EQ(names(first), (QStringList{"incoming", "pub", "readme.txt"}));
  first->SelectChildFolder(first->tvFolders->topLevelItem(0), QStringLiteral("pub"));
  ASSERT_TRUE(WaitUntil([&] { return names(first).contains("tool.tar.gz"); }));

  temporary(1001, other.port());
  TfrmBrowsSite* second = open(1001);
  ASSERT_TRUE(WaitUntil([&] { return listed(second); }));
  EXPECT_EQ(second->windowTitle(), "Temporary 127.0.0.1");
  // The first window has already cached a "/" for this site name. Were the cache keyed by name
  // alone, incoming and pub would show up here.
  EXPECT_EQ(names(second), QStringList{"elsewhere"});
  EXPECT_NE(second->CachedListingName("/"), first->CachedListingName("/"));
  // For a temporary site the user and the port join the name, as in "Temporary 127_0_0_1 tester@"
  // followed by the port, and then the usual dash and folder.
  EXPECT_TRUE(second->CachedListingName("/").endsWith(
      QStringLiteral("/Temporary 127_0_0_1 tester@%1-_.dch").arg(other.port())));
  second->SelectChildFolder(second->tvFolders->topLevelItem(0), QStringLiteral("elsewhere"));
  ASSERT_TRUE(WaitUntil([&] { return second->SelectedFolder() == "/elsewhere" && listed(second); }));
  // The history behind the Folder box is kept apart too: /pub was visited in the first window and
  // must not be offered in the second.
  EXPECT_EQ(second->cbxRemoteDir->findText(QStringLiteral("/pub")), -1);
  // The store's section now names the second server; the first window, read
  // again for a reconnection, still logs in to its own.
  first->LoadProfile(1000);
  EXPECT_EQ(first->Profile.Port, server->port());
  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

// A Windows-1252 name from a server that announced UTF8: shown and saved
// as it reads, asked for by its own bytes.
TEST_F(SiteBrowse, NamesThatAreNotUtf8ReadAsWindows1252) {
  QTemporaryDir rawRoot, local;
  ASSERT_TRUE(rawRoot.isValid() && local.isValid());
  // The names below are built as raw bytes on top of this path, because they are not valid UTF-8:
  // the byte e9 opens a three-byte sequence, but a plain "." or "j" follows it.
  const QByteArray root = QFile::encodeName(rawRoot.path());
  // QDir cannot name these to remove them.
  struct RawNames {
    QByteArray root;
    // Runs before the destructor of rawRoot, which was declared earlier, so the temporary folder
    // is empty of these names when Qt removes it. rmdir works because nothing is put into the
    // folder.
    ~RawNames() {
      ::unlink((root + "/caf\xe9.txt").constData());
      ::rmdir((root + "/d\xe9j\xe0 vu").constData());
    }
  } removeLater{root};
  ASSERT_EQ(::mkdir((root + "/d\xe9j\xe0 vu").constData(), 0755), 0);
  {
    const QByteArray name = "/caf\xe9.txt";
    std::FILE* f = std::fopen((root + name).constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs((QByteArray("bytes of ") + name).constData(), f);
    std::fclose(f);
  }
  PyFtpServer raw(rawRoot.path(), {QStringLiteral("--raw-names")});
  ASSERT_TRUE(raw.running()) << raw.error().toStdString();
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Latin"), raw.port(), [](SiteProfile& p) { p.Security = 0; }));
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  // The server must have announced UTF8; otherwise the names could read correctly through a
  // general Windows-1252 setting and the fallback for a single name would go untested.
  ASSERT_EQ(w->FTP->ServerEncoding(), ServerTextEncoding::Utf8);

  auto shown = [&](int row) { return w->lvFilesModel->index(row, FileListModel::Filename).data().toString(); };
  ASSERT_EQ(w->lvFilesModel->rowCount(), 2);
  EXPECT_EQ(shown(0), QStringLiteral("déjà vu"));
  EXPECT_EQ(shown(1), QStringLiteral("café.txt"));
  QTreeWidgetItem* folder = w->tvFolders->topLevelItem(0)->child(0);
  ASSERT_NE(folder, nullptr);
  auto* delegate = qobject_cast<QStyledItemDelegate*>(w->tvFolders->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  // The tree paints what its delegate returns, which need not equal the text held by the item, so
  // the check goes through displayText.
  EXPECT_EQ(delegate->displayText(folder->data(0, Qt::DisplayRole), QLocale()), QStringLiteral("déjà vu"));

  // The file is fetched by its own bytes and saved under the name shown.
  w->lvFiles->selectionModel()->select(w->lvFilesModel->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The answer to the folder question is queued before the click that asks it.
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  const QString saved = local.filePath(QStringLiteral("café.txt"));
  // Downloading may still be false just after the click, so the size is needed as well. A new
  // QFileInfo for each look reads the size afresh.
  ASSERT_TRUE(WaitUntil([&] { return !w->Downloading && QFileInfo(saved).size() > 0; }));
  QFile copy(saved);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // The text holds the name's raw bytes, including the leading slash it was built with, so this
  // also shows that the contents were not converted.
  EXPECT_EQ(copy.readAll(), QByteArray("bytes of /caf\xe9.txt"));
  // One entry in all: no second copy was saved under another spelling of the name.
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{QStringLiteral("café.txt")});

  EXPECT_TRUE(ui.ui->errors.isEmpty()) << ui.ui->errors.join("|").toStdString();
}

// Both windows may be listing at the same moment; with a shared file one listing could overwrite
// the other before it is read.
TEST_F(SiteBrowse, EachWindowListsIntoAFileOfItsOwn) {
  TfrmBrowsSite* a = open(addSite(QStringLiteral("A"), server->port(), [](SiteProfile& p) { p.RemoteDir = "/pub"; }));
  TfrmBrowsSite* b = open(addSite(QStringLiteral("B"), server->port(), [](SiteProfile& p) { p.RemoteDir = "/incoming"; }));
  ASSERT_TRUE(WaitUntil([&] { return listed(a) && listed(b); }));
  EXPECT_NE(a->ListingFile(), b->ListingFile());
  EXPECT_EQ(names(a), (QStringList{"..", "deep", "tool.tar.gz"}));
  // incoming is empty on the server, so the row leading up is all there is.
  EXPECT_EQ(names(b), QStringList{".."});
  // The open windows are reported in the order they were opened, and closing all connections must
  // take both off the register.
  EXPECT_EQ(OpenSiteWindows().windows(), (QList<TfrmBrowsSite*>{a, b}));
  CloseAllConnections();
  EXPECT_TRUE(OpenSiteWindows().windows().isEmpty());
}

// A server that leaves its users where the machine's folders begin
// (vsftpd for local users without chroot, inetutils) logs them into their
// home: a site without a folder of its own opens there, with the tree
// built from "/" down to it.
class SiteLoginFolder : public SiteWindowFixture {};

TEST_F(SiteLoginFolder, ASiteWithoutAFolderOpensTheLoginFolder) {
  QTemporaryDir served;
  ASSERT_TRUE(served.isValid());
  WriteText(QDir(served.path()).filePath("home.txt"), "at home\n");
  // Without the chroot the server reports full machine paths, so the log-in folder is not "/".
  VsftpdServer vs(served.path(), true, QStringLiteral("chroot_local_user=NO\n"));
  // Where vsftpd can't be started the test is skipped, not failed.
  if (!vs.running()) GTEST_SKIP() << vs.error().toStdString();
  TfrmBrowsSite* w = open(addSite(QStringLiteral("Home"), vs.port(), [&](SiteProfile& p) {
    p.User = vs.user();
    p.Password = vs.password();
    p.Passive = true;
    // No folder of its own, and AutoLocate off just below, so that no remembered folder can take
    // the place of the log-in folder.
    p.RemoteDir.clear();
    p.AutoLocate = false;
  }));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 30000)) << logLines(w).join('\n').toStdString();
  // The server reports its current folder with symbolic links resolved, while the temporary path
  // may lead through one, so both are compared in canonical form.
  const QString home = QFileInfo(served.path()).canonicalFilePath();
  EXPECT_EQ(w->SelectedFolder(), home) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(names(w).contains("home.txt")) << names(w).join(',').toStdString();
  QTreeWidgetItem* root = w->tvFolders->topLevelItem(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->text(0), "/");
  QStringList path;
  // Climbs from the selected node to the root, putting each name in front: for /tmp/x the list
  // becomes x, then tmp and x. The root is left out because its own text is "/", which the
  // comparison adds once.
  for (QTreeWidgetItem* n = w->tvFolders->currentItem(); n && n != root; n = n->parent()) path.prepend(n->text(0));
  EXPECT_EQ(u'/' + path.join(u'/'), home);
  // The window is closed while the server and its folder still exist; both go at the end of this
  // scope.
  CloseAllConnections();
}

}  // namespace
}  // namespace vantrel::testing
