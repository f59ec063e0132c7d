/*
 * Keeps certificate fingerprints per server in an INI file and compares presented ones with them.
 * TrustAlways writes under the key that Check later reads, both built by ServerKey, so a change to
 * that spelling would leave existing entries unfound. A differing entry gives Changed, not
 * Unknown, which lets a caller tell a replaced certificate from a first meeting.
 */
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

QString CertificateTrust::ServerKey(const QString& name, quint16 port) {
  QString host = name.trimmed().toLower();
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  // IPv6 addresses in one spelling and without brackets: an INI line that
  // starts with "[" is a section header, so "[::1]:21=..." was never found
  // again. The port stays unambiguous, after the last colon.
  const QHostAddress address(host);
  // A host name gives a null address and stays as it is. "[2001:DB8:0:0::5]" with port 990 becomes
  // "2001:db8::5:990".
  if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol) host = address.toString();
  return host + u':' + QString::number(port);
}

QString CertificateTrust::key(const TlsCertificateInfo& certificate) {
  return ServerKey(certificate.Host, certificate.Port);
}

// The last path component only names a neighbour: PathBeside replaces it with the trust file's
// name.
QString CertificateTrust::DefaultPath() { return PathBeside(userConfigFolder() + QStringLiteral("/vantrel")); }

QString CertificateTrust::TrustedFingerprint(const TlsCertificateInfo& certificate) const {
  return file_.readString(kSection, key(certificate));
}

CertificateTrust::Verdict CertificateTrust::Check(const TlsCertificateInfo& certificate) const {
  const QString kept = TrustedFingerprint(certificate);
  // An empty value counts as no entry, so an empty fingerprint can never come out as Trusted.
  if (kept.isEmpty()) return Verdict::Unknown;
  return kept.compare(certificate.Fingerprint, Qt::CaseInsensitive) == 0 ? Verdict::Trusted : Verdict::Changed;
}

void CertificateTrust::TrustAlways(const TlsCertificateInfo& certificate) {
  file_.writeString(kSection, key(certificate), certificate.Fingerprint);
}

}  // namespace vantrel
