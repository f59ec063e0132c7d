#include "transfers/transfer_engines.h"

#include "ftp/ftp_client.h"

namespace vantrel {

std::unique_ptr<TCustomFtpClient> MakeTransferEngine(const SiteProfile& profile) {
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

bool QueueSessionsPossible(const SiteProfile& profile) {
  // An SSH session of the queue would ask the host-key and passphrase
  // questions again, once per session and from no window; until the queue
  // can share the window's answers, SFTP sites transfer on the window's
  // session.
  if (profile.IsSftp()) return false;
  return profile.Proxy.trimmed().isEmpty() || profile.ProxyType == 0;
}

}  // namespace vantrel
