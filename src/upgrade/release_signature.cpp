/*
 * Checks that a file carries a valid Ed25519 signature for the name it is offered under. Verify()
 * hashes the file with FileDigest(), rebuilds the signed text with SignedMessage() and passes it
 * to libsodium with the signature and key. Failures come back as false or an empty array, not as
 * exceptions.
 */
#include "upgrade/release_signature.h"

#include <sodium.h>

#include <QFile>

namespace vantrel::release_signature {

namespace {

// The private half never leaves the maker's signing machine.
constexpr unsigned char kMakerKey[kPublicKeyBytes] = {
    0x54, 0xf7, 0x39, 0xa4, 0xf2, 0x24, 0x84, 0x43, 0x48, 0x62, 0x65, 0x8d, 0xd4, 0xcb, 0xa7, 0xb7,
    0xb9, 0xee, 0xe3, 0x2b, 0x5e, 0x19, 0xe0, 0xfe, 0x98, 0xc5, 0xa3, 0xb2, 0x1a, 0xe1, 0xa9, 0xad};

constexpr qint64 kReadBlock = 1 << 20;

}  // namespace

QByteArray BuiltInKey() { return QByteArray(reinterpret_cast<const char*>(kMakerKey), kPublicKeyBytes); }

// The digest goes in as 64 raw bytes, not as hex; changing any byte of this layout invalidates
// existing signatures.
QByteArray SignedMessage(const QString& name, const QByteArray& digest) {
  return QByteArrayLiteral("vantrel release 1\n") + name.toUtf8() + '\n' + digest;
}

QByteArray FileDigest(const QString& path) {
  // Gives 1, which is no error, when libsodium is already initialised.
  if (sodium_init() < 0) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  QByteArray block(kReadBlock, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(block.data(), kReadBlock);
    // A read error must not end the loop as end of file does, or a partly read file would get a
    // digest.
    if (n < 0) return {};
    if (n == 0) break;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.constData()), quint64(n));
  }
  QByteArray digest(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()));
  return digest;
}

bool Verify(const QString& path, const QString& name, const QByteArray& signature, const QByteArray& publicKey) {
  // libsodium takes bare pointers and would read past the end of a shorter array.
  if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
  const QByteArray digest = FileDigest(path);
  if (digest.isEmpty()) return false;
  const QByteArray message = SignedMessage(name, digest);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     quint64(message.size()),
                                     reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

}  // namespace vantrel::release_signature
