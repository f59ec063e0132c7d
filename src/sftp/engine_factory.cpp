/*
 * Creates the engine for a site's protocol and answers questions about an engine from its real
 * type, not from a stored flag. Both kinds are handled as TFtpClient, and a null engine is treated
 * as FTP by the helpers.
 */
#include "sftp/engine_factory.h"

#include "sftp/sftp_client.h"

namespace vantrel {

// Case and surrounding blanks do not matter, and an unknown key means FTP.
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

QString HomeFolder(const TFtpClient* engine) {
  const auto* sftp = qobject_cast<const TSftpClient*>(engine);
  return sftp ? sftp->CurrentFolder() : QString();
}

QString ErrorCaption(const TFtpClient* engine) {
  return IsSftpEngine(engine) ? QStringLiteral("SFTP Error: ") : QStringLiteral("FTP Error: ");
}

// Each of the nine letters sets one bit, from 0400 down to 0001. In "-rwsr-xr-x" the s stands for
// both execute and 04000, giving 4755; a capital S would set 04000 without execute, giving 4655.
QString WithOctalMode(const QString& attributes) {
  if (attributes.size() != 10) return attributes;
  int mode = 0;
  for (int i = 0; i < 9; ++i) {
    const QChar c = attributes[1 + i];
    const QChar expected = QLatin1Char("rwxrwxrwx"[i]);
    const bool special = (i == 2 || i == 5) ? (c == u's' || c == u'S') : i == 8 && (c == u't' || c == u'T');
    if (c == expected || (special && c.isLower())) mode |= 0400 >> i;
    else if (c != u'-' && !special) return attributes;
    if (special) mode |= i == 2 ? 04000 : i == 5 ? 02000 : 01000;
  }
  return QStringLiteral("%1 (%2)").arg(attributes).arg(mode, 4, 8, QLatin1Char('0'));
}

}  // namespace vantrel
