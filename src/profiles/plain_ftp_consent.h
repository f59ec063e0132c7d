#pragma once

#include <QString>

#include "profiles/ini_file.h"

namespace vantrel {

// Whether a session under "TLS when offered" may log in in plain FTP when
// the server offers no TLS. The user decides per host and port: once for
// the program's run ("Connect anyway") or always ("Always for this
// server", kept in the certificate trust file). A loopback address is not
// asked about: the password never leaves this machine.
class PlainFtpConsent {
 public:
  enum class Decision { Loopback, AcceptedAlways, AcceptedThisRun, Ask };

  explicit PlainFtpConsent(QString trustPath);

  // host: the name the session was opened with; address: the one it is
  // connected to.
  Decision Decide(const QString& host, const QString& address, quint16 port) const;
  void AcceptThisRun(const QString& host, quint16 port);
  // Throws StoreWriteError when the file cannot be written.
  void AcceptAlways(const QString& host, quint16 port);

  // Tests on loopback turn the exemption off to meet the question; they
  // also forget what was accepted for the run.
  static void SetLoopbackExempt(bool exempt);
  static void ForgetThisRun();

 private:
  IniFile file_;
};

}  // namespace vantrel
