#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

// Releases offered by the upgrade servers are signed by the maker with
// Ed25519. What is signed binds the bytes to the name the release is offered
// under: "vantrel release 1\n" + name (UTF-8) + "\n" + BLAKE2b-512(bytes).
// The signature file is the raw 64-byte signature (scripts/sign-release).
namespace release_signature {

constexpr int kSignatureBytes = 64;
constexpr int kPublicKeyBytes = 32;

// The maker's public key.
QByteArray BuiltInKey();

// The message that is signed for a file with this digest and name.
QByteArray SignedMessage(const QString& name, const QByteArray& digest);

// BLAKE2b-512 of a file's bytes, read in blocks; empty when it cannot be read.
QByteArray FileDigest(const QString& path);

// True only when `signature` is a valid signature by `publicKey` of the file
// at `path` offered under `name`.
bool Verify(const QString& path, const QString& name, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace release_signature
}  // namespace vantrel
