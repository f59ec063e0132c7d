#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace vantrel::testing {

// Real FTP servers started on loopback by the tests themselves; each stops
// with its object.

// Starts a pyftpdlib script with /usr/bin/python3 (the interpreter that has
// pyftpdlib) and reads the "PORT n" line it prints once it listens. Returns
// the port, or 0 with `error` set and the process stopped.
quint16 StartPythonFtpServer(QProcess& process, const QStringList& arguments, QString& error);
// Ends a helper process: terminate, then kill.
void StopProcess(QProcess& process);

class PyFtpServer {
 public:
  // Serves `root` to user "tester" with password "secret". Empty error() on success.
  // options: "--rate", "<bytes per second>" throttles data connections;
  // "--deny-enter", "<folder below root>" refuses CWD into that folder;
  // "--raw-names" sends names as the file system's bytes, UTF-8 or not,
  // while FEAT announces UTF8 (a Windows-1252 name on a UTF-8 server).
  explicit PyFtpServer(const QString& root, const QStringList& options = {});
  ~PyFtpServer();

  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  static QString user() { return QStringLiteral("tester"); }
  static QString password() { return QStringLiteral("secret"); }

 private:
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// vsftpd needs root; where the tests are not root, running() is false and
// error() says why, so that tests skip visibly.
class VsftpdServer {
 public:
  // Anonymous, read-only service of `root` (made world-readable); or, with
  // localUser, a system account of this server's own that may write there
  // (user() / password()): no login shell, a fresh random password, removed
  // when the server stops. Servers of concurrent tests and test programs
  // never share an account.
  // extraConfig: lines added to the server's configuration (TLS settings).
  explicit VsftpdServer(const QString& root, bool localUser = false, const QString& extraConfig = {});
  ~VsftpdServer();

  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  const QString& user() const { return user_; }
  const QString& password() const { return password_; }

  // Accounts are named kAccountPrefix, the making process's id, "-" and a
  // number, and carry accountComment() of that process. An account whose
  // process is gone (a crashed or killed test) is removed by the next server
  // that starts; accounts of running processes are left alone.
  static constexpr const char* kAccountPrefix = "vantreltest-";
  static QString accountComment(qint64 pid, qint64 startTicks);
  // The process's start time in clock ticks after boot; -1 when it is gone.
  static qint64 processStartTicks(qint64 pid);

 private:
  void stopServer();

  QString user_;
  QString password_;
  QTemporaryDir work_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// A self-signed certificate and its key (PEM, ECDSA P-256) for commonName,
// valid for "localhost", 127.0.0.1 and ::1, made with the openssl tool into
// folder. Empty error on success.
struct TestCertificate {
  QString certificateFile;
  QString keyFile;
  QString error;
};
TestCertificate MakeTestCertificate(const QString& folder, const QString& commonName = QStringLiteral("localhost"),
                                    const QString& fileStem = QStringLiteral("server"));

// vsftpd configuration lines for FTP over TLS with this certificate:
// TLS required for logins and data, data connections must resume the
// control connection's session; implicit: TLS from the first byte.
QString VsftpdTlsConfig(const TestCertificate& certificate, bool implicit = false);

// A free loopback TCP port (bound and released).
quint16 freeLoopbackPort();

// Runs a helper tool to its end: true when it succeeded. `output`: what it
// wrote, both channels.
bool RunTool(const QString& program, const QStringList& args, const QByteArray& input = {},
             QByteArray* output = nullptr);

// The account tools of concurrent fixtures (other test programs included)
// take turns; the lock goes with its process, also when that process dies.
class TestAccountLock {
 public:
  TestAccountLock();
  ~TestAccountLock();
  TestAccountLock(const TestAccountLock&) = delete;
  TestAccountLock& operator=(const TestAccountLock&) = delete;

 private:
  int fd_ = -1;
};

// Ends what still runs under a test account (sessions of its server), then
// removes the account with its group. The caller holds a TestAccountLock.
void RemoveTestAccount(const QString& name);

// The folders above `root` let other users in (read and search), so that
// a server's account reaches the folder it serves. Bits are only added,
// never dropped: /tmp keeps its sticky bit.
void LetEveryoneWalkInto(const QString& root);

// Ends every process below `root` at once (SIGKILL), as a crash would.
void KillDescendants(qint64 root);

// Starts a server's program and waits until it takes connections on the
// loopback port (at most 20 s). False when it did not start or died first:
// its output is still to be read, and the caller stops it.
bool StartListeningServer(QProcess& process, const QString& program, const QStringList& arguments, quint16 port);

// ProFTPD and Pure-FTPd conflict with vsftpd as Debian packages; scripts/setup
// unpacks them into the build tree ("test-servers") and these fixtures run
// them from there. The folder (the environment's VANTREL_TEST_SERVERS first),
// or empty when it is not there.
QString UnpackedServersFolder();

struct FtpServerOptions {
  // Explicit FTP over TLS (AUTH TLS), required for logins and data; plain
  // FTP when the certificate is empty.
  TestCertificate tls;
  // The account may list and fetch, and nothing more.
  bool readOnly = false;
  // The account's quota in MiB (Pure-FTPd: its own count in .ftpquota;
  // ProFTPD: mod_quotatab with file tables); 0: none.
  int quotaMiB = 0;
  // ProFTPD: mod_digest, for the checksums HASH and XSHA256, XSHA1, XMD5, XCRC.
  bool digest = false;
  // ProFTPD speaks SFTP (mod_sftp) on its port instead of FTP, with a host
  // key of its own (UnpackedFtpServer::knownHostsLine()) and passwords.
  bool sftp = false;
};

// One account of the server's own ("tester", a fresh random password),
// chrooted to `root`, and a configuration, certificate and logs in a
// temporary folder that goes with the server. The account is a user id
// that /etc/passwd does not hold, and `root` is handed to it (left to root
// where the account is read-only: Pure-FTPd has no read-only accounts of
// its own). Both servers need root, like vsftpd; running() is false with
// error() set when the tests are not root, the server is missing or did not
// start, so that tests skip visibly.
class UnpackedFtpServer {
 public:
  virtual ~UnpackedFtpServer();
  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  QString user() const { return QStringLiteral("tester"); }
  const QString& password() const { return password_; }
  // The server's own log (ProFTPD's system log), for failure messages.
  QString log() const;
  // An SFTP server's known_hosts line, "[127.0.0.1]:port key".
  const QString& knownHostsLine() const { return knownHostsLine_; }

 protected:
  UnpackedFtpServer();
  // Prepares `root` for the account; false with error_ set.
  bool prepare(const QString& root, const FtpServerOptions& options);
  bool start(const QString& program, const QStringList& arguments, quint16 port);
  void stopServer();

  QTemporaryDir work_;
  QString binaries_;  // the unpacked tree
  QString password_;
  uint uid_ = 0, gid_ = 0;
  QString logFile_;
  QString knownHostsLine_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

class ProFtpdServer : public UnpackedFtpServer {
 public:
  explicit ProFtpdServer(const QString& root, const FtpServerOptions& options = {});
};

class PureFtpdServer : public UnpackedFtpServer {
 public:
  explicit PureFtpdServer(const QString& root, const FtpServerOptions& options = {});
};

}  // namespace vantrel::testing
