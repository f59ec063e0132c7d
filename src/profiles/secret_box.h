#pragma once

#include <QString>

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

  // The key file; SecretBox() uses the one in the user's configuration folder.
  SecretBox();
  explicit SecretBox(QString keyPath) : keyPath_(std::move(keyPath)) {}

  // Empty text stays empty, so that an unset password still reads as unset.
  // Creates the key on first use.
  QString protect(const QString& clear) const;

  // A value without the mark is returned unchanged; a marked value that does
  // not open (another user's key, no key, damaged text) reads as empty.
  QString reveal(const QString& stored) const;

  static bool isProtected(const QString& stored);

 private:
  QByteArray loadKey(bool create) const;

  QString keyPath_;
};

}  // namespace vantrel
