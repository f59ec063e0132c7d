// Transfers through a real site window (offscreen) against a real local FTP
// server (vsftpd when running as root, else pyftpdlib), beside the bare
// engine, lftp and curl in the same run:
//   (a) one 1 GiB file down and up: the window's data rate against the
//       engine's own (what the window's batches and progress handling cost);
//   (b) a tree of 10,000 files of 1 KiB in 100 folders down (the window's
//       Download button on the folder; lftp "mirror") and up (a batch of the
//       local folder; lftp "mirror -R"): files per second.
// Every client is a process of its own on core 1, the server on core 0.
// Each client times its data phase itself where it can (window and engine);
// lftp and curl are timed whole, less the median time of the same command
// on an empty file or folder (their login).
//
//   (c) "rtt40": a tree of 2,000 files of 1 KiB in 20 folders on a
//       pyftpdlib that holds every reply back 40 ms (a server far away),
//       down and up through the window with 1 and 4 transfers at once,
//       beside "lftp mirror --parallel=N" and "mirror -R --parallel=N".
//
// Usage: window_bench [rounds [big|tree|rtt40]]   (default 3 rounds, big and tree)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "ftp/ftp_client.h"
#include "profiles/profile_store.h"
#include "site/open_sites.h"
#include "site/session_log.h"
#include "site/site_window.h"
#include "site/stop_box_message.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"
#include "support/ftp_servers.h"
#include "support/scripted_ui.h"

// Measures FTP transfer speed by running one client process at a time against a local server and
// printing medians over several rounds. The same binary plays three parts, picked by its first
// argument: the parent that sets up files, server and rounds, a child that drives a real site
// window, and a child that drives the bare engine. A child reports its own transfer time as a
// SECONDS= line on stdout, which the parent turns into MB/s or files per second. The parent then
// checks the files on disk and stores a figure only if they are complete, so a failed run leaves a
// gap rather than a wrong number. Results gather in one map keyed by measure name, and the same
// names must be used when the medians are read at the end.
extern char** environ;

using namespace vantrel;

namespace {

// 1,073,741,824 bytes. A big transfer counts only if the file has exactly this size, and the rates
// are worked out from it.
constexpr qint64 kGiB = qint64(1) << 30;
constexpr int kTreeFolders = 100;
constexpr int kTreeFilesPerFolder = 100;
constexpr int kTreeFileSize = 1024;
// 100 * 100 = 10,000. This is both the count a finished tree must show and the numerator of its
// files per second, so the two cannot drift apart.
constexpr int kTreeFiles = kTreeFolders * kTreeFilesPerFolder;
constexpr int kRttFolders = 20;
constexpr int kRttFilesPerFolder = 100;
// 20 * 100 = 2,000 files, of kTreeFileSize bytes like those of the larger tree.
constexpr int kRttFiles = kRttFolders * kRttFilesPerFolder;

// Set once by the parent in main, before it starts a client, and read by spawnAndMeasure at each
// call. In the child processes it stays false.
bool pinned = false;

using bench::Median;
using bench::Run;

Run spawnAndMeasure(QStringList args) { return bench::SpawnAndMeasure(std::move(args), pinned, true); }

// The child's own timing of its data phase, in seconds; -1 when it gave none.
double innerSeconds(const Run& r) {
  const qsizetype at = r.output.indexOf("SECONDS=");
  return at < 0 ? -1 : r.output.mid(at + 8).trimmed().toDouble();
}

// Names are padded to three digits, so folder 7 and file 42 give d007/f042.bin. The defaults make
// the 10,000-file tree; the delayed-server part passes its own counts.
void makeTree(const QString& root, int folders = kTreeFolders, int filesPerFolder = kTreeFilesPerFolder) {
  for (int d = 0; d < folders; ++d) {
    const QString folder = root + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    for (int f = 0; f < filesPerFolder; ++f)
      bench::MakeFile(folder + QStringLiteral("/f%1.bin").arg(f, 3, 10, QLatin1Char('0')), kTreeFileSize);
  }
}

// Counts files at every depth, whatever their size, but not hidden ones. A folder that does not
// exist gives 0, so a client that made nothing fails the count check without a case of its own.
int countFiles(const QString& root) {
  int n = 0;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++n;
  }
  return n;
}

// --engine get|put host port user pass remote local
int engineChild(const QStringList& a) {
  TFtpClient ftp;
  ftp.HostName = a[2];
  ftp.Port = a[3];
  ftp.UserName = a[4];
  ftp.PassWord = a[5];
  ftp.Passive = true;
  ftp.Timeout = 60;
  if (!ftp.Connect() || !ftp.TypeSet()) return 2;
  ftp.HostFileName = a[6];
  ftp.LocalFileName = a[7];
  // Started after login and stopped before Quit, so the time holds only Get or Put with whatever
  // data connection set-up they do.
  QElapsedTimer t;
  t.start();
  const bool ok = a[1] == "get" ? ftp.Get() : ftp.Put();
  std::printf("SECONDS=%.6f\n", double(t.nsecsElapsed()) / 1e9);
  ftp.Quit();
  return ok ? 0 : 1;
}

// --window get|put|tree-get|tree-put host port user pass remote local [simultaneous]
int windowChild(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
  // that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList a = app.arguments().mid(1);
  // A fresh home for each run keeps the user's own profiles and settings out of the measurement,
  // and nothing carries over from one run to the next. QTemporaryDir deletes it at the end.
  QTemporaryDir home(QStringLiteral("/dev/shm/vantrel-wbench-home-XXXXXX"));
  QDir(home.path()).mkpath(QStringLiteral("Temp"));
  ProfileStore store(home.filePath(QStringLiteral("Vantrel.ini")));
  // Without the optional last argument the list has 8 entries, "--window" included, and the
  // program's default stays. With it, a[8] is the number of transfers at once, and it has to be
  // stored before the window is opened below.
  if (a.size() > 8) {
    ProgramSettings settings = store.readSettings();
    settings.SimultaneousTransfers = a[8].toInt();
    store.writeSettings(settings);
  }
  // The host keeps a plain pointer to the store on this stack, so the window has to be closed
  // before this function returns; CloseAllConnections at the end sees to that.
  SiteHost host;
  host.ProgramFolder = home.path();
  host.Store = &store;
  host.WindowStatePath = home.filePath(QStringLiteral("vantrel"));
  // The pointer is kept because the tree download later adds the folder to its list of answers.
  auto* ui = new testing::ScriptedUi;
  UiServices::install(ui);
  // A file left from an earlier round is no question to hang on offscreen.
  ExistingFileQuestions::install(new testing::ScriptedExistingFiles);
  // Nobody can click a box on the offscreen platform, so the stop box is replaced by a fixed
  // answer of false.
  ShowStopBoxMessage() = [](QWidget*, const QString&) { return false; };
  SiteProfile p;
  p.Name = QStringLiteral("Bench");
  p.Host = a[2];
  p.Port = quint16(a[3].toInt());
  p.User = a[4];
  p.Password = a[5];
  p.Passive = true;
  p.TimeOut = 60;
  TfrmBrowsSite* w = OpenSiteWindow(host, store.add(p), false);
  // Handles Qt events until done() is true or ms milliseconds have passed. The condition is tested
  // before the first event is handled and again before the deadline is looked at, so one that
  // already holds succeeds at once. Without this pumping, neither the window nor its queue would
  // get its events.
  auto waitFor = [](const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  };
  // Login and the first listing are waited for here, before the timer starts, so they are not part
  // of the figure.
  if (!w || !waitFor([&] { return w->ListingState == 1; }, 30000)) return 2;
  const QString op = a[1], remote = a[6], local = a[7];
  bool ended = false;
  // Connected before a batch is started, so that even a very short one cannot end unnoticed.
  QObject::connect(w, &TfrmBrowsSite::BatchEnded, [&] { ended = true; });
  QElapsedTimer t;
  t.start();
  if (op == "get" || op == "put") {
    if (op == "get") {
      // For the window, the local argument of "get" is a folder, and the file keeps its remote
      // name inside it. The engine child takes a full file name instead.
      w->DownloadDir = local;
      w->BatchFiles = QStringList{remote};
      PostWindowMessage(w, MsgStartDownload);
    } else {
      // The remote argument is not used for "put": the file goes to "/" under its local name. The
      // caller therefore has to look for that name on the server.
      w->BatchFiles = QStringList{local};
      w->BatchRemoteDir = QStringLiteral("/");
      PostWindowMessage(w, MsgStartUpload);
    }
    // 600,000 ms is 10 minutes; the tree transfers below get 30.
    if (!waitFor([&] { return ended; }, 600000)) return 3;
  } else if (op == "tree-get") {
    // The Download button on the folder's entry in the list.
    const auto& rows = w->lvFilesModel->rows();
    // The entry is found by name in the listing already loaded, so remote must be a plain name in
    // the login folder, such as "tree", not a path.
    for (int i = 0; i < int(rows.size()); ++i)
      if (rows[i].Name == remote)
        w->lvFiles->selectionModel()->select(w->lvFilesModel->index(i, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // click() emits its signal before it returns, so the target folder has to be in the list by
    // then.
    ui->folders.push_back(local);
    w->btnDownload->click();
    // More than one at once: the queue took the folder and runs it.
    if (!waitFor([&] { return !w->Transfers()->Queue().Running(); }, 1800000)) return 3;
  } else {
    // The whole folder is one batch entry. With local ".../uptree" and remote "/", the files
    // arrive in /uptree.
    w->BatchFiles = QStringList{local};
    w->BatchRemoteDir = remote;
    PostWindowMessage(w, MsgStartUpload);
    if (!waitFor([&] { return ended; }, 1800000)) return 3;
  }
  std::printf("SECONDS=%.6f\n", double(t.nsecsElapsed()) / 1e9);
  // stdout is a pipe here and so is buffered in blocks; flushing hands the figure over before the
  // connections are closed.
  std::fflush(stdout);
  // VANTREL_BENCH_LOG=1: the window's session log, to see why a run failed.
  if (qEnvironmentVariableIntValue("VANTREL_BENCH_LOG") != 0)
    for (const QString& line : w->frmInfo->Lines()) std::fprintf(stderr, "%s\n", qPrintable(line));
  CloseAllConnections();
  return 0;
}

// Builds a one-shot lftp call that logs in and then runs command. Clobbering is on because
// empty.out stays in place between rounds and "get" would otherwise refuse to overwrite it. The
// command is parsed by lftp itself, so its paths must hold no spaces or semicolons. All four
// values go in with a single arg() call, so a "%1" inside one of them is not replaced again.
QStringList lftp(const QString& port, const QString& user, const QString& password, const QString& command) {
  return {"lftp", "-c",
          QStringLiteral("set cmd:interactive no; set net:max-retries 1; set net:timeout 30; set ftp:ssl-allow no; "
                         "set xfer:clobber yes; set ftp:passive-mode yes; open -u %1,%2 -p %3 127.0.0.1; %4")
              .arg(user, password, port, command)};
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  // Has to return before the QCoreApplication below is made: a process may have only one
  // application object, and the window child needs a QApplication.
  if (mode == "--window") return windowChild(argc, argv);
  // Done before the servers are started, since child processes inherit the CPU affinity of their
  // parent. An engine child skips it, because the parent has already chosen its core.
  if (mode != "--engine") pinned = bench::PinToServerCore();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (mode == "--engine") return engineChild(args.mid(1));
  // At least one round is run, even for 0 or a word that is no number; the end of main counts on
  // it. "window_bench big" therefore means one round of both default parts, as the part is the
  // second argument.
  const int rounds = args.size() > 1 ? qMax(1, args[1].toInt()) : 3;
  const QString part = args.size() > 2 ? args[2] : QString();
  const bool big = part.isEmpty() || part == "big", tree = part.isEmpty() || part == "tree";
  const bool rtt = part == "rtt40";
  const QString self = QCoreApplication::applicationFilePath();

  // A named object, so that it lasts until main returns and covers every round.
  const bench::HeldPages heldPages;  // VANTREL_BENCH_HOLD_PAGES=1: see bench_support.h
  std::printf("load average at start: %s\n", qPrintable(bench::LoadAverage()));
  std::printf("%s\n", qPrintable(heldPages.State()));
  std::printf("pinning: %s\n", pinned ? "server on core 0, every client on core 1" : "none");

  // /dev/shm is memory, which keeps disk speed out of the figures. The big part can need about 3
  // GiB there: one source file on each side and one copy at a time, as each copy is deleted before
  // the next client starts.
  QTemporaryDir remote(QStringLiteral("/dev/shm/vantrel-wbench-remote-XXXXXX"));
  QTemporaryDir local(QStringLiteral("/dev/shm/vantrel-wbench-local-XXXXXX"));
  if (big) bench::MakeFile(remote.filePath("big.bin"), kGiB);
  if (big) bench::MakeFile(local.filePath("big.bin"), kGiB);
  bench::MakeFile(remote.filePath("empty.bin"), 0);
  if (tree) {
    makeTree(remote.filePath("tree"));
    makeTree(local.filePath("uptree"));
  }
  if (rtt) {
    makeTree(remote.filePath("tree2k"), kRttFolders, kRttFilesPerFolder);
    makeTree(local.filePath("up2k"), kRttFolders, kRttFilesPerFolder);
  }
  // The window uploads under the local name; a link gives the 1 GiB file a
  // name of its own without a second copy.
  ::link(qPrintable(local.filePath("big.bin")), qPrintable(local.filePath("up-window.bin")));
  // The empty folder that "lftp mirror" fetches to measure its login time.
  QDir(remote.path()).mkpath("emptytree");
  QDir(local.path()).mkpath("emptytree");

  QString user, password, port, serverName;
  std::unique_ptr<testing::VsftpdServer> vsftpd;
  std::unique_ptr<testing::PyFtpServer> pyftpd;
  // Running vsftpd is tried only as root; VANTREL_BENCH_SERVER=pyftpdlib forces the other server
  // even then. If vsftpd does not come up, the branch below falls back to pyftpdlib as well.
  if (geteuid() == 0 && qgetenv("VANTREL_BENCH_SERVER") != "pyftpdlib")
    vsftpd = std::make_unique<testing::VsftpdServer>(remote.path(), true);
  if (vsftpd && vsftpd->running()) {
    serverName = "vsftpd";
    user = vsftpd->user();
    password = vsftpd->password();
    port = QString::number(vsftpd->port());
  } else {
    pyftpd = std::make_unique<testing::PyFtpServer>(remote.path());
    if (!pyftpd->running()) {
      std::fprintf(stderr, "no FTP server: %s\n", qPrintable(pyftpd->error()));
      return 1;
    }
    serverName = "pyftpdlib";
    user = testing::PyFtpServer::user();
    password = testing::PyFtpServer::password();
    port = QString::number(pyftpd->port());
  }
  std::printf("server: %s on 127.0.0.1:%s; %d rounds\n\n", qPrintable(serverName), qPrintable(port), rounds);
  // User and password go into the URL unescaped, so they must hold no characters such as "@", ":"
  // or "/".
  const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(user, password, port);
  // Decimal megabytes: 1,073,741,824 / 1e6 = 1073.74, so 1.25 seconds make 859 MB/s.
  const double mb = double(kGiB) / 1e6;
  // Despite its name this builds the command line of a window client. The order of the arguments
  // is what windowChild reads as a[1] to a[7].
  auto server = [&](const QString& op, const QString& r, const QString& l) {
    return QStringList{self, "--window", op, "127.0.0.1", port, user, password, r, l};
  };
  auto engine = [&](const QString& op, const QString& r, const QString& l) {
    return QStringList{self, "--engine", op, "127.0.0.1", port, user, password, r, l};
  };

  // Only runs that pass their check add a value, so the lists can differ in length, and a median
  // covers the successful rounds alone.
  std::map<QString, std::vector<double>> v;  // measure -> one value per round
  std::unique_ptr<QProcess> rttServer;
  QString rttPort;
  // VANTREL_BENCH_RTT_N=4: only that number at once (a shorter run).
  const std::vector<int> rttSessions =
      qEnvironmentVariableIsSet("VANTREL_BENCH_RTT_N") ? std::vector<int>{qEnvironmentVariableIntValue("VANTREL_BENCH_RTT_N")}
                                                        : std::vector<int>{1, 4};
  std::vector<double> windowPeak;
  // Each client's copy is deleted right after its check, so the next client, or the next round,
  // does not meet a file that is already there.
  for (int r = 0; r < rounds; ++r) {
    // Logins of the peers: the same command on an empty file or folder.
    v["curl-login"].push_back(spawnAndMeasure({"curl", "-s", "-S", url + "empty.bin", "-o", "/dev/null"}).wall);
    // Taken anew in each round. The median subtracted later covers the rounds so far: the first
    // round uses its single value, the third the median of three.
    v["lftp-login"].push_back(
        spawnAndMeasure(lftp(port, user, password, "get empty.bin -o " + local.filePath("empty.out"))).wall);
    v["lftp-mirror-login"].push_back(
        spawnAndMeasure(lftp(port, user, password, "mirror emptytree " + local.filePath("emptytree.out"))).wall);

    // (a) 1 GiB down and up.
    if (big) {
      const QString down = local.filePath("down.bin");
      // The window and the bare engine take turns at going first, so that
      // neither always meets the caches as the other left them.
      auto windowGet = [&] {
        QDir().mkpath(local.filePath("wdown"));
        const Run e = spawnAndMeasure(server("get", "big.bin", local.filePath("wdown")));
        // The child's exit code only says that its wait came to an end; the size on disk shows
        // that the whole file arrived.
        if (e.ok && QFileInfo(local.filePath("wdown/big.bin")).size() == kGiB) {
          v["window-get"].push_back(mb / innerSeconds(e));
          windowPeak.push_back(e.peakMB);
        }
        QDir(local.filePath("wdown")).removeRecursively();
      };
      auto engineGet = [&] {
        const Run e = spawnAndMeasure(engine("get", "big.bin", down));
        if (e.ok && QFileInfo(down).size() == kGiB) v["engine-get"].push_back(mb / innerSeconds(e));
        QFile::remove(down);
      };
      auto windowPut = [&] {
        // The window uploads under the local name, so the linked file up-window.bin must bear the
        // same name that is checked and removed on the server.
        const Run e = spawnAndMeasure(server("put", "up-window.bin", local.filePath("up-window.bin")));
        if (e.ok && QFileInfo(remote.filePath("up-window.bin")).size() == kGiB) v["window-put"].push_back(mb / innerSeconds(e));
        QFile::remove(remote.filePath("up-window.bin"));
      };
      auto enginePut = [&] {
        const Run e = spawnAndMeasure(engine("put", "up-engine.bin", local.filePath("big.bin")));
        if (e.ok && QFileInfo(remote.filePath("up-engine.bin")).size() == kGiB) v["engine-put"].push_back(mb / innerSeconds(e));
        QFile::remove(remote.filePath("up-engine.bin"));
      };
      // Rounds 1 and 3 start with the window, round 2 with the engine; the uploads below follow
      // the same turn.
      if (r % 2 == 0) {
        windowGet();
        engineGet();
      } else {
        engineGet();
        windowGet();
      }
      Run e;
      e = spawnAndMeasure({"curl", "-s", "-S", url + "big.bin", "-o", down});
      // curl cannot time its data phase here, so its login is taken off the whole: 1.30 s in all
      // less 0.05 s of login leaves 1.25 s.
      if (e.ok && QFileInfo(down).size() == kGiB) v["curl-get"].push_back(mb / (e.wall - Median(v["curl-login"])));
      QFile::remove(down);
      e = spawnAndMeasure(lftp(port, user, password, "get big.bin -o " + down));
      if (e.ok && QFileInfo(down).size() == kGiB) v["lftp-get"].push_back(mb / (e.wall - Median(v["lftp-login"])));
      QFile::remove(down);

      if (r % 2 == 0) {
        windowPut();
        enginePut();
      } else {
        enginePut();
        windowPut();
      }
      e = spawnAndMeasure({"curl", "-s", "-S", "-T", local.filePath("big.bin"), url + "up-curl.bin"});
      if (e.ok && QFileInfo(remote.filePath("up-curl.bin")).size() == kGiB)
        v["curl-put"].push_back(mb / (e.wall - Median(v["curl-login"])));
      QFile::remove(remote.filePath("up-curl.bin"));
      e = spawnAndMeasure(lftp(port, user, password, "put " + local.filePath("big.bin") + " -o up-lftp.bin"));
      if (e.ok && QFileInfo(remote.filePath("up-lftp.bin")).size() == kGiB)
        v["lftp-put"].push_back(mb / (e.wall - Median(v["lftp-login"])));
      QFile::remove(remote.filePath("up-lftp.bin"));
    }

    // (b) the tree of 10,000 files.
    if (tree) {
      QDir().mkpath(local.filePath("wtree"));
      // The listings of all folders fall inside the measured time, as the timer runs from just
      // before the click until the queue is idle.
      Run e = spawnAndMeasure(server("tree-get", "tree", local.filePath("wtree")));
      if (e.ok && countFiles(local.filePath("wtree/tree")) == kTreeFiles)
        v["window-tree-get"].push_back(kTreeFiles / innerSeconds(e));
      else
        std::fprintf(stderr, "window tree-get round %d: %d files\n", r + 1, countFiles(local.filePath("wtree/tree")));
      QDir(local.filePath("wtree")).removeRecursively();
      // "mirror" puts the contents of tree straight into ltree, while the window makes a folder
      // "tree" inside its target. Hence the different paths in the two counts.
      e = spawnAndMeasure(lftp(port, user, password, "mirror tree " + local.filePath("ltree")));
      if (e.ok && countFiles(local.filePath("ltree")) == kTreeFiles)
        v["lftp-tree-get"].push_back(kTreeFiles / (e.wall - Median(v["lftp-mirror-login"])));
      QDir(local.filePath("ltree")).removeRecursively();

      // Folders the server makes itself: the server's account may write there.
      e = spawnAndMeasure(server("tree-put", "/", local.filePath("uptree")));
      if (e.ok && countFiles(remote.filePath("uptree")) == kTreeFiles)
        v["window-tree-put"].push_back(kTreeFiles / innerSeconds(e));
      else
        std::fprintf(stderr, "window tree-put round %d: %d files\n", r + 1, countFiles(remote.filePath("uptree")));
      QDir(remote.filePath("uptree")).removeRecursively();
      e = spawnAndMeasure(lftp(port, user, password, "mirror -R " + local.filePath("uptree") + " lup"));
      if (e.ok && countFiles(remote.filePath("lup")) == kTreeFiles)
        v["lftp-tree-put"].push_back(kTreeFiles / (e.wall - Median(v["lftp-mirror-login"])));
      QDir(remote.filePath("lup")).removeRecursively();
    }

    // (c) 2,000 files from a server 40 ms away, 1 and 4 at once.
    if (rtt) {
      // Started in the first round that needs it and kept for the rest, so its start-up falls in
      // no measurement.
      if (!rttServer) {
        rttServer = std::make_unique<QProcess>();
        QString error;
        rttPort = QString::number(testing::StartPythonFtpServer(
            *rttServer,
            {QStringLiteral(QUEUE_FTP_SERVER), "--root", remote.path(), "--user", "rtt", "--password", "rtt40",
             "--delay-ms", "40"},
            error));
        // Port 0 is the sign that the server did not start.
        if (rttPort == "0") {
          std::fprintf(stderr, "no delayed server: %s\n", qPrintable(error));
          return 1;
        }
      }
      // Passes n as the ninth child argument, which makes windowChild store it as the number of
      // simultaneous transfers.
      auto delayed = [&](const QString& op, const QString& r, const QString& l, int n) {
        return QStringList{self, "--window", op, "127.0.0.1", rttPort, "rtt", "rtt40", r, l, QString::number(n)};
      };
      // This server needs a login figure of its own, since its held-back replies make logging in
      // much slower than on the other one.
      v["lftp-rtt-login"].push_back(
          spawnAndMeasure(lftp(rttPort, "rtt", "rtt40", "mirror emptytree " + local.filePath("emptytree.rtt"))).wall);
      QDir(local.filePath("emptytree.rtt")).removeRecursively();
      for (int n : rttSessions) {
        // Gives names such as "window-rtt-get-n4". The summary puts the same names together from
        // other pieces, so both places must change together.
        const QString key = QStringLiteral("-n%1").arg(n);
        QDir().mkpath(local.filePath("w2k"));
        Run e = spawnAndMeasure(delayed("tree-get", "tree2k", local.filePath("w2k"), n));
        if (e.ok && countFiles(local.filePath("w2k/tree2k")) == kRttFiles)
          v["window-rtt-get" + key].push_back(kRttFiles / innerSeconds(e));
        else
          std::fprintf(stderr, "window rtt get n=%d round %d: %d files\n", n, r + 1, countFiles(local.filePath("w2k")));
        QDir(local.filePath("w2k")).removeRecursively();
        e = spawnAndMeasure(lftp(rttPort, "rtt", "rtt40",
                                 QStringLiteral("mirror --parallel=%1 tree2k ").arg(n) + local.filePath("l2k")));
        if (e.ok && countFiles(local.filePath("l2k")) == kRttFiles)
          v["lftp-rtt-get" + key].push_back(kRttFiles / (e.wall - Median(v["lftp-rtt-login"])));
        QDir(local.filePath("l2k")).removeRecursively();

        e = spawnAndMeasure(delayed("tree-put", "/", local.filePath("up2k"), n));
        if (e.ok && countFiles(remote.filePath("up2k")) == kRttFiles)
          v["window-rtt-put" + key].push_back(kRttFiles / innerSeconds(e));
        else
          std::fprintf(stderr, "window rtt put n=%d round %d: %d files\n", n, r + 1, countFiles(remote.filePath("up2k")));
        QDir(remote.filePath("up2k")).removeRecursively();
        e = spawnAndMeasure(lftp(rttPort, "rtt", "rtt40",
                                 QStringLiteral("mirror -R --parallel=%1 ").arg(n) + local.filePath("up2k") + " lup2k"));
        if (e.ok && countFiles(remote.filePath("lup2k")) == kRttFiles)
          v["lftp-rtt-put" + key].push_back(kRttFiles / (e.wall - Median(v["lftp-rtt-login"])));
        QDir(remote.filePath("lup2k")).removeRecursively();
        // The latest stored value, or 0 if there is none yet. After a failed run this is the
        // figure of an earlier round.
        auto last = [&](const QString& k) { return v[k].empty() ? 0.0 : v[k].back(); };
        std::printf("  rtt40 n=%d: window get %.1f put %.1f, lftp get %.1f put %.1f files/s (load %s)\n", n,
                    last("window-rtt-get" + key), last("window-rtt-put" + key), last("lftp-rtt-get" + key),
                    last("lftp-rtt-put" + key), qPrintable(bench::LoadAverage()));
        std::fflush(stdout);
      }
    }

    std::printf("round %d of %d done (load %s)\n", r + 1, rounds, qPrintable(bench::LoadAverage()));
    std::fflush(stdout);
  }

  // Looking up a name that has no values adds an empty list to the map, which is why v cannot be
  // const here.
  auto m = [&](const char* key) { return Median(v[key]); };
  // Window over peer, so 900 against 1000 gives 0.90 and more than 1 means the window was faster.
  // A peer without a positive figure gives 0 instead of a division by zero.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  if (rtt) {
    std::printf("\nmedians of %d rounds; files/s, 2,000 files, every reply held back 40 ms\n", rounds);
    for (const char* op : {"get", "put"})
      for (int n : rttSessions) {
        // "-get-n4" appended to "window-rtt" gives the name under which the rounds stored their
        // values.
        const QString key = QStringLiteral("-%1-n%2").arg(QLatin1String(op)).arg(n);
        const double mine = Median(v["window-rtt" + key]), theirs = Median(v["lftp-rtt" + key]);
        std::printf("bench tree-2k-rtt40%s: vantrel_files_per_s=%.1f lftp_files_per_s=%.1f ratio=%.2f\n",
                    qPrintable(key), mine, theirs, ratio(mine, theirs));
      }
    // The pointer is set by now: at least one round has run, and a failed start would have left
    // main already.
    testing::StopProcess(*rttServer);
    // The part is a single word, so "rtt40" leaves both others off and the tables below are not
    // printed.
    if (!tree && !big) return 0;
  }
  std::printf("\nmedians of %d rounds; MB/s for 1 GiB, files/s for the tree\n", rounds);
  std::printf("%-14s %10s %10s %10s %10s\n", "", "window", "engine", "curl", "lftp");
  std::printf("%-14s %10.0f %10.0f %10.0f %10.0f\n", "get 1 GiB", m("window-get"), m("engine-get"), m("curl-get"),
              m("lftp-get"));
  std::printf("%-14s %10.0f %10.0f %10.0f %10.0f\n", "put 1 GiB", m("window-put"), m("engine-put"), m("curl-put"),
              m("lftp-put"));
  std::printf("%-14s %10.0f %10s %10s %10.0f\n", "tree get", m("window-tree-get"), "-", "-", m("lftp-tree-get"));
  std::printf("%-14s %10.0f %10s %10s %10.0f\n", "tree put", m("window-tree-put"), "-", "-", m("lftp-tree-put"));
  std::printf("peak memory of the window process downloading 1 GiB: %.1f MB\n\n", Median(windowPeak));
  // The same medians again with their ratio, one line per measure as name=value pairs.
  std::printf("bench window-get-1GiB: window_MBps=%.0f engine_MBps=%.0f ratio=%.2f\n", m("window-get"), m("engine-get"),
              ratio(m("window-get"), m("engine-get")));
  std::printf("bench window-put-1GiB: window_MBps=%.0f engine_MBps=%.0f ratio=%.2f\n", m("window-put"), m("engine-put"),
              ratio(m("window-put"), m("engine-put")));
  std::printf("bench tree-10k-get: vantrel_files_per_s=%.0f lftp_files_per_s=%.0f ratio=%.2f\n", m("window-tree-get"),
              m("lftp-tree-get"), ratio(m("window-tree-get"), m("lftp-tree-get")));
  std::printf("bench tree-10k-put: vantrel_files_per_s=%.0f lftp_files_per_s=%.0f ratio=%.2f\n", m("window-tree-put"),
              m("lftp-tree-put"), ratio(m("window-tree-put"), m("lftp-tree-put")));
  return 0;
}
