#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "ftp/ftp_client.h"
#include "sftp/keyboard_answers.h"
#include "sftp/known_hosts.h"
#include "sftp/sftp_worker.h"

namespace vantrel {


enum class HostKeyDecision { Refuse, ThisTime, Always };

// A question the log-in needs the user for: a key's passphrase, or one
// prompt of keyboard-interactive authentication.
struct SftpPrompt {
  enum class Kind { Passphrase, Question };
  Kind Type = Kind::Question;
  QString Title;      // the server's name for the exchange, or the key file
  QString Text;       // the prompt itself
  QString Instruction;
  bool Echo = false;  // the answer may be shown as typed
  QString KeyFile;    // for a passphrase
  // Answers.
  QString Answer;
  bool Store = false;  // a passphrase the user wants kept with the profile
};

// Asked once a host key is not known: trust it always (written to
// known_hosts), for this session, or refuse. A changed key is refused
// without a question.
using TSftpHostKey = std::function<HostKeyDecision(TCustomFtpClient* sender, const HostKeyInfo& key)>;
// False: the user cancelled.
using TSftpPrompt = std::function<bool(TCustomFtpClient* sender, SftpPrompt& prompt)>;

// The engine for sites reached over SSH: the same requests, notices and
// rules as the FTP engine, answered by an SFTP session (libssh). libssh's
// SFTP calls block, so each session runs them on a worker thread of its
// own; everything the engine's users see (state, notices, questions,
// progress) happens on the engine's thread, as with FTP.
class TSftpClient : public TFtpClient {
  Q_OBJECT

 public:
  explicit TSftpClient(QObject* parent = nullptr);
  ~TSftpClient() override;

  // A private key file of the profile, tried after the agent's keys and
  // before ~/.ssh/id_ed25519, id_ecdsa and id_rsa.
  QString KeyFile;
  // The passphrase kept with the profile, if the user asked for that.
  QString KeyPassphrase;
  QString KnownHostsFile = KnownHosts::DefaultPath();
  QStringList SystemKnownHostsFiles{QStringLiteral("/etc/ssh/ssh_known_hosts")};
  // Where id_ed25519, id_ecdsa and id_rsa are looked for.
  QString IdentityFolder;
  // Keys of ssh-agent (SSH_AUTH_SOCK) are offered first.
  bool UseAgent = true;

  // Set: the sessions of this engine take exactly this host key, asking
  // nothing; any other key is refused as a changed one. Sessions of a
  // transfer queue get the key their site's window accepted.
  HostKeyInfo PinnedHostKey;
  // The host key the last session accepted (empty before one did).
  const HostKeyInfo& AcceptedHostKey() const { return acceptedHostKey_; }
  // The key file the last log-in used and its passphrase, typed or kept:
  // held in memory only, for sessions opened beside this one.
  const QString& UsedKeyFile() const { return usedKeyFile_; }
  const QString& UsedPassphrase() const { return usedPassphrase_; }

  // The keyboard-interactive answers of the window's sessions: its own
  // engine's, shared with the sessions opened beside it (the queue's).
  std::shared_ptr<KeyboardAnswers> Answers = std::make_shared<KeyboardAnswers>();
  // A session opened beside the window's: a question its user cancels
  // gives up the others' waiting questions, and it never wipes the
  // window's answers.
  bool BesideWindow = false;
  // The last log-in ended because the user cancelled a question.
  bool LogInCancelled() const { return logInCancelled_; }

  TSftpHostKey OnHostKey;
  TSftpPrompt OnPrompt;
  // The user ticked "keep the passphrase" and the key then logged in.
  std::function<void(TCustomFtpClient* sender, const QString& keyFile, const QString& passphrase)> OnStorePassphrase;

  bool Connected() const override;
  // SFTP stores the bytes written: Autodetect never converts, and the
  // ASCII button converts only to a newline the server announces.
  std::optional<bool> AutodetectConvertsText() const override { return false; }
  QString TextNote(bool ascii) const override {
    return ascii ? QStringLiteral("SFTP converts only to a newline the server announces")
                 : QStringLiteral("SFTP stores the bytes as written");
  }
  QString Protocol() const override { return QStringLiteral("SFTP"); }
  // "SSH-2.0-OpenSSH_9.2p1 ...", and the negotiated algorithms, of this session.
  const QString& ServerVersion() const { return serverVersion_; }
  const QString& CipherDescription() const { return tlsDescription_; }
  // The folder requests without a path act on; SFTP itself has none.
  const QString& CurrentFolder() const { return cwd_; }

  bool ReportProgress() override;
  void KeepWaiting() override;
  void Abort() override;

  void OpenAsync() override;
  void UserAsync() override;
  void PassAsync() override;
  void ConnectAsync() override;
  void QuitAsync() override;
  void PortAsync() override;
  void TypeSetAsync() override;
  void PwdAsync() override;
  void CwdAsync() override;
  void CDupAsync() override;
  void SystAsync() override;
  void SizeAsync() override;
  void MkdAsync() override;
  void RmdAsync() override;
  void DeleAsync() override;
  void RenFromAsync() override;
  void RenToAsync() override;
  void QuoteAsync() override;
  void RestAsync() override;
  void DirAsync() override;
  void LsAsync() override;
  void GetAsync() override;
  void PutAsync() override;
  void AppendAsync() override;
  void RestGetAsync() override;
  void ReceiveAsync() override;
  void TransmitAsync() override;
  void AppendTransmitAsync() override;
  void DirectoryAsync() override;
  void ListAsync() override;
  void SystemAsync() override;
  void FileSizeAsync() override;
  void RenameAsync() override;
  void RenAsync() override;
  void DeleteAsync() override;
  void MkdirAsync() override;
  void RmdirAsync() override;
  void DoQuoteAsync() override;
  void RestartGetAsync() override;
  // Chain steps of the FTP engine: no meaning without its data connection.
  void RetrStep() override;
  void StorStep() override;
  void AppeStep() override;
  void ListStep() override;
  void NlstStep() override;

  // The worker's side of the conversation (sftp_client.cpp).
  void WorkerDisplay(quint64 worker, const QString& line);
  void WorkerProgress(quint64 worker, qint64 count);
  void WorkerRestarted(quint64 worker);
  void WorkerSessionUp(quint64 worker, const QString& version, const QString& algorithms);
  void WorkerDone(quint64 worker, const SftpOutcome& outcome);
  // The server closed the session while it waited for a request.
  void WorkerHungUp(quint64 worker);
  void WorkerStorePassphrase(quint64 worker, const QString& keyFile, const QString& passphrase);
  void WorkerHostKeyAccepted(quint64 worker, const HostKeyInfo& key);
  void WorkerKeyUsed(quint64 worker, const QString& keyFile, const QString& passphrase);
  HostKeyDecision AnswerHostKey(quint64 worker, const HostKeyInfo& key);
  bool AnswerPrompt(quint64 worker, SftpPrompt& prompt);
  // One round of keyboard-interactive prompts: the kept answers where the
  // round is one answered before (and they are newer than the `refused`
  // generation), else the user's, asked one at a time. `reply` may come
  // later, once other questions are over.
  void AnswerRound(quint64 worker, int index, quint64 refused, const KeyboardRound& round,
                   std::function<void(const KeyboardReply&)> reply);

 private:
  using Op = SftpJob::Step;
  void Run(TFtpRequest kind, std::initializer_list<Op> ops);
  bool Current(quint64 worker) const { return worker_ && worker_->id() == worker; }
  void RetireWorker();
  void SessionEnded(const QString& note);

  std::unique_ptr<SftpWorker> worker_;
  std::vector<std::unique_ptr<SftpWorker>> retired_;
  quint64 nextWorkerId_ = 0;
  QString cwd_;
  QString renameFrom_;
  QString serverVersion_;
  bool versionLogged_ = false;
  HostKeyInfo acceptedHostKey_;
  QString usedKeyFile_;
  QString usedPassphrase_;
  bool logInCancelled_ = false;
};

}  // namespace vantrel
