/*
 * Connects an SFTP engine's questions to the dialogs of UiServices. AskAboutSshSecrets sets three
 * handlers on the engine, and each translates between the engine's types and those of the dialogs.
 * The handlers hold the parent widget weakly, so an engine that outlives it asks with a null
 * parent.
 */
#include "ui/host_key_question.h"

#include <QPointer>
#include <QWidget>

#include "sftp/sftp_client.h"
#include "ui/ui_services.h"

namespace vantrel {

QString HostKeyQuestionText(const HostKeyInfo& key) {
  const QString host = KnownHosts::HostField(key.Host, key.Port);
  // The three values go through one arg() call, so a "%2" inside the host name is not taken for a
  // marker.
  return QStringLiteral("The authenticity of host '%1' can't be established.\r%2 key fingerprint is %3.\r\r"
                        "Compare it with the fingerprint the server's owner gives you. Nothing, not even your "
                        "user name, is sent to the server before you decide.\r\rTrust this host key?")
      .arg(host, key.TypeName(), key.Fingerprint);
}

void AskAboutSshSecrets(TFtpClient& engine, QWidget* parent, std::function<void(const QString&)> keepPassphrase) {
  auto* sftp = qobject_cast<TSftpClient*>(&engine);
  if (!sftp) return;
  const QPointer<QWidget> owner(parent);
  sftp->OnHostKey = [owner](TCustomFtpClient*, const HostKeyInfo& key) {
    switch (UiServices::instance().askHostKey(owner.data(), HostKeyQuestionText(key))) {
      case UiServices::HostKeyAnswer::Always: return HostKeyDecision::Always;
      case UiServices::HostKeyAnswer::ThisTime: return HostKeyDecision::ThisTime;
      case UiServices::HostKeyAnswer::Refuse: break;
    }
    // Any answer but the two accepting ones ends here as a refusal.
    return HostKeyDecision::Refuse;
  };
  const bool canKeep = bool(keepPassphrase);
  sftp->OnPrompt = [owner, canKeep](TCustomFtpClient*, SftpPrompt& prompt) {
    UiServices::SecretQuestion question;
    question.Title = prompt.Type == SftpPrompt::Kind::Passphrase ? QStringLiteral("Key passphrase") : prompt.Title;
    question.Text = prompt.Instruction.isEmpty() ? prompt.Text : prompt.Instruction + u'\n' + prompt.Text;
    question.Echo = prompt.Echo;
    // Keeping is offered only for a key's passphrase, and only when the caller can store it; other
    // prompts never show the choice.
    question.OfferKeep = canKeep && prompt.Type == SftpPrompt::Kind::Passphrase;
    const UiServices::SecretAnswer answer = UiServices::instance().askSecret(owner.data(), question);
    // Both fields are filled even when the user cancels; the returned Ok tells the two cases
    // apart.
    prompt.Answer = answer.Text;
    prompt.Store = answer.Keep;
    return answer.Ok;
  };
  sftp->OnStorePassphrase = [keepPassphrase](TCustomFtpClient*, const QString&, const QString& passphrase) {
    if (keepPassphrase) keepPassphrase(passphrase);
  };
}

}  // namespace vantrel
