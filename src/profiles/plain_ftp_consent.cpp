#include "profiles/plain_ftp_consent.h"

#include <QHostAddress>
#include <QSet>

#include "profiles/certificate_trust.h"

namespace vantrel {

namespace {

constexpr QStringView kSection = u"PlainFtp";

bool& loopbackExempt() {
  static bool exempt = true;
  return exempt;
}

// Servers accepted by "Connect anyway" until the program ends: a reconnect
// of the same session, or a second window on the same site, is not asked
// again.
QSet<QString>& acceptedThisRun() {
  static QSet<QString> servers;
  return servers;
}

}  // namespace

PlainFtpConsent::PlainFtpConsent(QString trustPath) : file_(std::move(trustPath)) {}

PlainFtpConsent::Decision PlainFtpConsent::Decide(const QString& host, const QString& address, quint16 port) const {
  if (loopbackExempt() && QHostAddress(address).isLoopback()) return Decision::Loopback;
  const QString key = CertificateTrust::ServerKey(host, port);
  if (file_.readBool(kSection, key, false)) return Decision::AcceptedAlways;
  if (acceptedThisRun().contains(key)) return Decision::AcceptedThisRun;
  return Decision::Ask;
}

void PlainFtpConsent::AcceptThisRun(const QString& host, quint16 port) {
  acceptedThisRun().insert(CertificateTrust::ServerKey(host, port));
}

void PlainFtpConsent::AcceptAlways(const QString& host, quint16 port) {
  file_.writeBool(kSection, CertificateTrust::ServerKey(host, port), true);
}

void PlainFtpConsent::SetLoopbackExempt(bool exempt) { loopbackExempt() = exempt; }

void PlainFtpConsent::ForgetThisRun() { acceptedThisRun().clear(); }

}  // namespace vantrel
