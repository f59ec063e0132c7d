#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace vantrel {

// A dial that failed; the message is the service's own text.
class DialError : public std::runtime_error {
 public:
  explicit DialError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Dial-up networking as the program needs it: the entries, the stored
// credentials of one, whether a dial-up connection is up, dial and hang up.
class DialUpService {
 public:
  virtual ~DialUpService() = default;
  // False where the system has no dial-up service: the options grey their
  // dial-up fields and the check before connecting does nothing.
  virtual bool Available() const = 0;
  virtual QStringList Entries() const = 0;
  // The stored user and password of an entry; false when it cannot tell.
  virtual bool Credentials(const QString& entry, QString& user, QString& password) const = 0;
  virtual bool ConnectionUp() const = 0;
  // Dials and waits for the result; throws DialError on failure.
  virtual void Dial(const QString& entry, const QString& user, const QString& password) = 0;
  virtual void HangUp() = 0;
};

// The service of this system: NetworkManager's dial-up kinds of connection
// (ppp, pppoe, gsm, cdma) over D-Bus, or "unavailable" when it does not answer.
std::unique_ptr<DialUpService> CreateSystemDialUpService();
std::unique_ptr<DialUpService> CreateUnavailableDialUpService();

}  // namespace vantrel
