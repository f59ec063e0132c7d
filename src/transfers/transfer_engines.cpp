#include "transfers/transfer_engines.h"

#include "ftp/ftp_client.h"
#include "sftp/sftp_client.h"

namespace vantrel {

std::unique_ptr<TCustomFtpClient> MakeTransferEngine(const SiteProfile& profile) {
  if (profile.IsSftp()) {
    auto engine = std::make_unique<TSftpClient>();
    engine->SetBinary(true);
    engine->HostName = profile.Host;
    engine->UserName = profile.User;
    engine->PassWord = profile.Password;
    engine->Port = QString::number(profile.Port > 0 ? profile.Port : 22);
    engine->KeyFile = profile.KeyFile;
    engine->KeyPassphrase = profile.KeyPassphrase;
    // No question from a session the user never opened: an unknown key or
    // a passphrase not held fails it (OnHostKey stays unset; OnPrompt asks
    // only what its window's session was asked too, see below).
    return engine;
  }
  auto engine = std::make_unique<TCustomFtpClient>();
  engine->SetBinary(true);
  engine->HostName = profile.Host;
  engine->UserName = profile.User;
  engine->PassWord = profile.Password;
  engine->Port = QString::number(profile.Port);
  engine->Passive = profile.Passive;
  engine->Security = TFtpSecurity(qMax(0, profile.Security));
  engine->AskFeatures = profile.Security >= 0;
  if (!profile.Proxy.trimmed().isEmpty() && profile.ProxyType == 0) {
    engine->HostName = profile.Proxy;
    engine->Port = QString::number(profile.ProxyPort);
    engine->UserName = profile.User + u'@' + profile.Host + u':' + QString::number(profile.Port);
  }
  return engine;
}

TransferTypeChoice ChooseTransferTypeOn(const TCustomFtpClient& engine, TransferMode mode,
                                        const QString& asciiExtensions, const QString& localName, bool asIs) {
  return ChooseTransferType(mode, asciiExtensions, localName, engine.AutodetectConvertsText().value_or(false),
                            engine.TextNote(mode == TransferMode::Ascii), asIs);
}

bool NeedsServerSystem(const TCustomFtpClient& engine, TransferMode mode, const QString& asciiExtensions,
                       const QString& localName, bool asIs) {
  return !asIs && mode == TransferMode::Autodetect && !engine.AutodetectConvertsText().has_value() &&
         IsTextName(asciiExtensions, localName);
}

void ShareWindowSession(const TCustomFtpClient& window, TCustomFtpClient& queue) {
  const auto* from = qobject_cast<const TSftpClient*>(&window);
  auto* to = qobject_cast<TSftpClient*>(&queue);
  if (!from || !to) return;
  to->KnownHostsFile = from->KnownHostsFile;
  to->SystemKnownHostsFiles = from->SystemKnownHostsFiles;
  to->IdentityFolder = from->IdentityFolder;
  to->UseAgent = from->UseAgent;
  to->PinnedHostKey = from->AcceptedHostKey();
  if (!from->UsedKeyFile().isEmpty()) {
    to->KeyFile = from->UsedKeyFile();
    to->KeyPassphrase = from->UsedPassphrase();
  }
  // Keyboard-interactive answers: the window's, replayed where the server
  // asks the same; otherwise the user is asked through the window's own
  // questions, one at a time. A passphrase is never asked for here.
  to->Answers = from->Answers;
  to->BesideWindow = true;
  if (const TSftpPrompt ask = from->OnPrompt)
    to->OnPrompt = [ask](TCustomFtpClient* sender, SftpPrompt& prompt) {
      return prompt.Type == SftpPrompt::Kind::Question && ask(sender, prompt);
    };
}

void AllowQueueQuestions(const TCustomFtpClient& window) {
  const auto* sftp = qobject_cast<const TSftpClient*>(&window);
  if (sftp && sftp->Answers) sftp->Answers->AllowQueueQuestions();
}

KeyboardAnswers* QuestionDoor(const TCustomFtpClient& window) {
  const auto* sftp = qobject_cast<const TSftpClient*>(&window);
  return sftp ? sftp->Answers.get() : nullptr;
}

bool LogInCancelledByUser(const TCustomFtpClient& engine) {
  const auto* sftp = qobject_cast<const TSftpClient*>(&engine);
  return sftp && sftp->LogInCancelled();
}

bool QueueSessionsPossible(const SiteProfile& profile) {
  // FTP proxies do not carry SSH: an SFTP site goes straight to its server.
  if (profile.IsSftp()) return true;
  return profile.Proxy.trimmed().isEmpty() || profile.ProxyType == 0;
}

}  // namespace vantrel
