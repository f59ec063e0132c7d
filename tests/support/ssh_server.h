#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vantrel::testing {

// OpenSSH's sshd on a free loopback port, with a host key and an account
// of its own (a throw-away system account with a random password and the
// fixture's key authorised), serving `root` as the account's home. Needs
// root; where the tests are not root, running() is false and error() says
// why, so that tests skip visibly. Stops, and removes the account, with
// its object.
class SshServer {
 public:
  struct Options {
    bool password = true;               // PasswordAuthentication
    bool keyboardInteractive = false;   // KbdInteractiveAuthentication through PAM
    bool publicKey = true;
    // The SFTP subsystem's command; empty: OpenSSH's sftp-server.
    QString subsystem;
    // A line PAM shows before its password prompt (keyboard-interactive
    // takes it into the prompt's text); setPamNotice() changes it between
    // log-ins (no "%": pam_echo reads it as a substitution). Empty: the
    // system's own PAM set-up, no line.
    QString pamNotice;
  };
  explicit SshServer(const QString& root, const Options& options);
  explicit SshServer(const QString& root) : SshServer(root, Options{}) {}
  ~SshServer();

  bool running() const { return port_ > 0; }
  quint16 port() const { return port_; }
  const QString& error() const { return error_; }
  const QString& user() const { return user_; }
  const QString& password() const { return password_; }
  // A private key (ed25519, no passphrase) the server accepts for user().
  const QString& keyFile() const { return keyFile_; }
  // The server's host key, as a public key file.
  QString hostPublicKeyFile() const;
  // A fresh host key: the server shows another key from now on.
  bool replaceHostKey();
  // Ends the server's processes (sessions included) at once.
  void kill();
  // A known_hosts line for the server's key under "[127.0.0.1]:port".
  QString knownHostsLine() const;
  // The line before the password prompt from the next log-in on (see
  // Options::pamNotice).
  bool setPamNotice(const QString& line);

 private:
  bool start();
  void stop();

  Options options_;
  QString root_;
  QString user_;
  QString password_;
  QString keyFile_;
  // The PAM service of a server with a notice of its own: sshd names its
  // PAM service after its program name, so it runs as a link of that name.
  QString pamService_;
  QTemporaryDir work_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// Runs ssh-agent in its own folder; SSH_AUTH_SOCK for the tests that use it.
class SshAgent {
 public:
  SshAgent();
  ~SshAgent();
  bool running() const { return pid_ > 0; }
  const QString& socket() const { return socket_; }
  bool add(const QString& keyFile);

 private:
  QTemporaryDir work_;
  QString socket_;
  qint64 pid_ = 0;
};

}  // namespace vantrel::testing
