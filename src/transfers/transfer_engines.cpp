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
    // a passphrase not held fails it (OnHostKey and OnPrompt stay unset).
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
}

bool QueueSessionsPossible(const SiteProfile& profile) {
  // FTP proxies do not carry SSH: an SFTP site goes straight to its server.
  if (profile.IsSftp()) return true;
  return profile.Proxy.trimmed().isEmpty() || profile.ProxyType == 0;
}

}  // namespace vantrel
