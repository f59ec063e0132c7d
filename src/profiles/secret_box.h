#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace vantrel {

// Protection of stored passwords: authenticated encryption (XSalsa20-Poly1305)
// under a random key of the user's own, kept in a file only that user can
// read. Nothing secret is built into the program; a copied INI file is of no
// use without the key file of the user who wrote it.
//
// A protected value carries a mark so that a password found in the clear (an
// old file, a hand-edited one) still reads unchanged.
class SecretBox {
 public:
  static constexpr const char* kMark = "vtrl-sb1:";
  // A password kept in the desktop's keyring: the mark and the entry's key,
  // so that the settings file holds no password at all.
  static constexpr const char* kKeyringMark = "vtrl-kr1:";

  // The key file; SecretBox() uses the one in the user's configuration folder
  // and files keyring entries under "Vantrel".
  SecretBox();
  explicit SecretBox(QString keyPath, QString keyringService = QStringLiteral("Vantrel"))
      : keyPath_(std::move(keyPath)), keyringService_(std::move(keyringService)) {}

  // Empty text stays empty, so that an unset password still reads as unset.
  // Creates the key on first use.
  QString protect(const QString& clear) const;

  // A value without the mark is returned unchanged; a marked value that does
  // not open (another user's key, no key, damaged text) reads as empty, and
  // so does a keyring entry when the keyring does not answer (the notice
  // below is told why).
  QString reveal(const QString& stored) const;

  static bool isProtected(const QString& stored);

  // The password put into the desktop's keyring under a new key; the value
  // to store in its place, or an empty optional and the reason.
  std::optional<QString> protectInKeyring(const QString& clear, QString* error) const;
  // A keyring entry's password; an empty optional and the reason when the
  // keyring does not answer.
  std::optional<QString> revealFromKeyring(const QString& stored, QString* error) const;
  // Removes the keyring entry a stored value names (nothing for others).
  void forget(const QString& stored) const;
  static bool isInKeyring(const QString& stored);

  // Told when a keyring entry could not be read or written, so that the
  // program can say so; unset, nothing is told.
  static void setKeyringNotice(std::function<void(const QString&)> notice);
  static void tellKeyringTrouble(const QString& why);

 private:
  QByteArray loadKey(bool create) const;

  QString keyPath_;
  QString keyringService_ = QStringLiteral("Vantrel");
};

}  // namespace vantrel
