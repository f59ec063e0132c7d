#include "profiles/certificate_trust.h"

#include <QFileInfo>
#include <QDir>
#include <QHostAddress>

#include "platform/program_folder.h"

namespace vantrel {

namespace {
constexpr QStringView kSection = u"Certificates";
}

CertificateTrust::CertificateTrust(QString path) : file_(std::move(path)) {}

QString CertificateTrust::PathBeside(const QString& windowStatePath) {
  return QFileInfo(windowStatePath).dir().filePath(QStringLiteral("vantrel-trust"));
}

QString CertificateTrust::key(const TlsCertificateInfo& certificate) {
  // One spelling per server: names in lower case, IPv6 addresses bracketed.
  QString host = certificate.Host.trimmed().toLower();
  const QHostAddress address(host);
  if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
    host = u'[' + address.toString() + u']';
  return host + u':' + QString::number(certificate.Port);
}

QString CertificateTrust::DefaultPath() { return PathBeside(userConfigFolder() + QStringLiteral("/vantrel")); }

CertificateTrust::Verdict CertificateTrust::Check(const TlsCertificateInfo& certificate) const {
  const QString kept = file_.readString(kSection, key(certificate));
  if (kept.isEmpty()) return Verdict::Unknown;
  return kept.compare(certificate.Fingerprint, Qt::CaseInsensitive) == 0 ? Verdict::Trusted : Verdict::Changed;
}

void CertificateTrust::TrustAlways(const TlsCertificateInfo& certificate) {
  file_.writeString(kSection, key(certificate), certificate.Fingerprint);
}

}  // namespace vantrel
