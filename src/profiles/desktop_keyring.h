#pragma once

#include <QString>
#include <optional>

namespace vantrel {

// The desktop's password store (the Secret Service of GNOME Keyring or
// KWallet) through QtKeychain. Each call waits for the answer in a local
// event loop, as the engine's blocking calls do, and gives up after a while
// when the service takes no call at all. Answers are kept for the run of
// the program: a stored password is never changed in place (a new one gets
// a new key), so a kept answer cannot go stale.
class DesktopKeyring {
 public:
  // service: the name the entries are filed under ("Vantrel").
  explicit DesktopKeyring(QString service);

  // The secret under key; empty optional and the reason in error when the
  // keyring does not answer or holds no such entry.
  std::optional<QString> read(const QString& key, QString* error) const;
  bool write(const QString& key, const QString& secret, QString* error) const;
  // Removing an entry that is not there is no failure.
  bool remove(const QString& key, QString* error) const;

  const QString& service() const { return service_; }

  // Forgets the answers kept so far, for when the keyring may have changed
  // behind the program's back (it was locked, or replaced).
  static void dropKeptAnswers();

 private:
  QString service_;
};

}  // namespace vantrel
