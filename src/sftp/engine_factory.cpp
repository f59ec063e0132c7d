#include "sftp/engine_factory.h"

#include "sftp/sftp_client.h"

namespace vantrel {

SiteProtocol ProtocolFromKey(const QString& key) {
  return key.trimmed().compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0 ? SiteProtocol::Sftp
                                                                                 : SiteProtocol::Ftp;
}

QString ProtocolKey(SiteProtocol protocol) {
  return protocol == SiteProtocol::Sftp ? QStringLiteral("SFTP") : QStringLiteral("FTP");
}

int DefaultPort(SiteProtocol protocol) { return protocol == SiteProtocol::Sftp ? 22 : 21; }

TFtpClient* CreateEngine(SiteProtocol protocol, QObject* parent) {
  if (protocol == SiteProtocol::Sftp) return new TSftpClient(parent);
  return new TFtpClient(parent);
}

bool IsSftpEngine(const TFtpClient* engine) { return qobject_cast<const TSftpClient*>(engine) != nullptr; }

}  // namespace vantrel
