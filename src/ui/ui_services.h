#pragma once

#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>

class QDrag;
class QUrl;
class QWidget;

namespace vantrel {

// Every question, message, sound and shell launch of the windows goes
// through here: the program installs the real one, tests a scripted one
// that answers from a queue and records what was said and played.
class UiServices {
 public:
  enum class CertificateAnswer { Refuse, ThisTime, Always };
  enum class PlainFtpAnswer { Cancel, ConnectAnyway, Always };

  virtual ~UiServices() = default;

  // A server certificate that did not verify: refuse it, accept it for this
  // session, or trust it always. By default a Yes/No question (Yes: always).
  virtual CertificateAnswer askCertificate(QWidget* parent, const QString& text) {
    return confirm(parent, text) ? CertificateAnswer::Always : CertificateAnswer::Refuse;
  }

  // A server without FTP over TLS under "TLS when offered": "Connect
  // anyway", "Always for this server" or "Cancel"; server is "host:port".
  // By default a Yes/No question (Yes: this time).
  virtual PlainFtpAnswer askPlainFtp(QWidget* parent, const QString& text, const QString& server) {
    return confirm(parent, text + QStringLiteral("\r\r") + server) ? PlainFtpAnswer::ConnectAnyway
                                                                   : PlainFtpAnswer::Cancel;
  }

  // An SSH host key not known yet: trust it always (known_hosts), for this
  // session only, or refuse. By default a Yes/No question (Yes: this time).
  enum class HostKeyAnswer { Refuse, ThisTime, Always };
  virtual HostKeyAnswer askHostKey(QWidget* parent, const QString& text) {
    return confirm(parent, text) ? HostKeyAnswer::ThisTime : HostKeyAnswer::Refuse;
  }

  // A secret or an answer the SSH log-in needs (a key's passphrase, one
  // prompt of keyboard-interactive authentication). offerKeep shows the
  // box that keeps a passphrase with the site. By default: cancelled.
  struct SecretQuestion {
    QString Title;
    QString Text;
    bool Echo = false;
    bool OfferKeep = false;
  };
  struct SecretAnswer {
    bool Ok = false;
    QString Text;
    bool Keep = false;
  };
  virtual SecretAnswer askSecret(QWidget*, const SecretQuestion&) { return {}; }

  // Yes/No confirmation; true for Yes.
  virtual bool confirm(QWidget* parent, const QString& text) = 0;
  // Yes/Cancel confirmation, for a question that may be backed out of
  // (Escape cancels); true for Yes. By default the Yes/No question.
  virtual bool confirmOrCancel(QWidget* parent, const QString& text) { return confirm(parent, text); }
  // Yes/Cancel with Cancel the default button, for a question whose Yes
  // loses work (transfers stopped): Return alone must not say Yes. By
  // default the Yes/Cancel question.
  virtual bool confirmCancelFirst(QWidget* parent, const QString& text) { return confirmOrCancel(parent, text); }
  virtual void inform(QWidget* parent, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& text) = 0;
  // A generated tone; nothing where there is no audio device.
  virtual void beep(int frequencyHz, int durationMs) = 0;
  // "click.wav" beside the program.
  virtual void click() = 0;
  // Opens a file with the desktop's default viewer; false when that failed.
  virtual bool openFile(const QString& path) = 0;
  // Opens a local file with the desktop's plain-text application (the
  // editor a text file opens with), as a program start with the file as one
  // argument; false when there is none or it did not start.
  virtual bool openAsText(const QString& path) = 0;
  // Opens a web page or a mail address with the desktop's default handler;
  // false when no handler took it.
  virtual bool openUrl(const QUrl& url) = 0;
  // The same, for callers that must not stay silent: `failed` runs once when
  // nothing took the file or address, possibly later (the desktop's opener
  // is watched to its end). By default through openFile and openUrl.
  virtual void openFileOr(const QString& path, std::function<void()> failed) {
    if (!openFile(path)) failed();
  }
  virtual void openUrlOr(const QUrl& url, std::function<void()> failed) {
    if (!openUrl(url)) failed();
  }
  // A local folder chosen by the user; empty when cancelled.
  virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
  // Existing local files and folders chosen by the user, as absolute paths;
  // empty when cancelled.
  virtual QStringList chooseFilesAndFolders(QWidget* parent, const QString& title) = 0;

  // A file to read (forWriting false) or to write, chosen by the user;
  // suggested is the name or folder to start from. Empty when cancelled.
  virtual QString chooseFile(QWidget*, const QString& /*title*/, bool /*forWriting*/, const QString& /*suggested*/) {
    return {};
  }
  // A question with buttons of its own; the index of the one chosen, the
  // last (the way out) when the question was closed. By default the Yes/No
  // question: Yes is the first button, No the last.
  virtual int choose(QWidget* parent, const QString& text, const QStringList& buttons) {
    return confirm(parent, text) ? 0 : int(buttons.size()) - 1;
  }

  // Runs a drag of the program's own data until it has ended (QDrag::exec)
  // and returns the effect the target chose; the drag object is Qt's after.
  virtual Qt::DropAction runDrag(QDrag* drag, Qt::DropActions effects, Qt::DropAction preferred);

  static UiServices& instance();
  // Takes ownership; the previous services are deleted.
  static void install(UiServices* services);
};

// The services of the running program: message boxes, Qt Multimedia tones,
// QDesktopServices.
UiServices* createDesktopServices();

}  // namespace vantrel

namespace vantrel {

// The click of mouse-down events, when the "SoundClick" option is on.
void ClickSound();
void SetClickSoundEnabled(bool on);

}  // namespace vantrel
