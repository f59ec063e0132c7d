/*
 * Runs the Python helpers, an FTP server and the signing script, as child processes and gives the
 * test process a program folder of its own. Each server and each key keeps its files in its own
 * temporary folder. Failures are not thrown: they show as port 0, an empty public key or a false
 * result, so callers check running(), valid() and sign() before going on.
 */
#include "upgrade_fixture.h"

#include <QFile>

#include "platform/program_folder.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {

namespace {

// Settled before the first use of the program's folder in this process.
QTemporaryDir& home() {
  static QTemporaryDir dir;
  // A static initializer runs once, so the variable is set on the first call of home(), after the
  // folder exists.
  static const bool set = [] { return qputenv("VANTREL_HOME", dir.path().toLocal8Bit()); }();
  (void)set;
  return dir;
}

}  // namespace

UpgradeServer::UpgradeServer(const QString& root, const Options& options) {
  QStringList args{QStringLiteral(UPGRADE_TESTS_DIR "/upgrade_server.py"), QStringLiteral("--root"), root,
                   QStringLiteral("--log"), work_.filePath(QStringLiteral("logins"))};
  if (!options.login.isEmpty()) args << QStringLiteral("--login") << options.login;
  if (options.refuseSize) args << QStringLiteral("--refuse-size");
  if (options.rate > 0) args << QStringLiteral("--rate") << QString::number(options.rate);
  port_ = StartPythonFtpServer(process_, args, error_);
}

UpgradeServer::~UpgradeServer() { StopProcess(process_); }

QStringList UpgradeServer::logins() const {
  QFile f(work_.filePath(QStringLiteral("logins")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  // The log ends each name with a newline at most, so skipping empty parts leaves just the names.
  return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TestSigningKey::TestSigningKey() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral(SIGN_RELEASE_SCRIPT), QStringLiteral("--new-key"), dir_.filePath(QStringLiteral("key"))});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return;
  // The prefix is 12 characters long, so mid(12) leaves the hex digits; 64 of them decode to the
  // 32 bytes valid() wants.
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (line.startsWith("public key: ")) publicKey_ = QByteArray::fromHex(line.mid(12).trimmed());
}

bool TestSigningKey::sign(const QString& release, const QString& name) const {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral(SIGN_RELEASE_SCRIPT), dir_.filePath(QStringLiteral("key")), release, name});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString cleanProgramFolder() {
  // home() has to come before programFolder() below, because it sets VANTREL_HOME.
  QDir dir(home().path());
  for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    QFileInfo info(dir.filePath(entry));
    if (info.isDir())
      QDir(info.filePath()).removeRecursively();
    else
      QFile::remove(info.filePath());
  }
  const QString folder = programFolder();
  EXPECT_EQ(folder, QDir(home().path()).absolutePath());
  return folder;
}

}  // namespace vantrel::testing
