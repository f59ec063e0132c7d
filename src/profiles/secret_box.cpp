/*
 * Turns passwords into text for the settings file and back, in two forms told apart by their
 * leading mark. protect() encrypts under the key from loadKey() and stores the result itself;
 * protectInKeyring() hands the password to the desktop's keyring and stores only the entry's key.
 * reveal() accepts both forms as well as unmarked text, and reports keyring failures through one
 * notice shared by the whole process.
 */
#include "profiles/secret_box.h"

#include <sodium.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <stdexcept>

#include "platform/private_files.h"
#include "platform/program_folder.h"
#include "profiles/desktop_keyring.h"

namespace vantrel {

namespace {

void initSodium() {
  // Runs once, on first use; a failure is remembered, so every later call throws too.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium failed to initialise");
}

}  // namespace

SecretBox::SecretBox()
    : keyPath_(userConfigFolder() + QStringLiteral("/Corvane Ltd/vantrel.key")) {}

bool SecretBox::isProtected(const QString& stored) { return stored.startsWith(QLatin1String(kMark)); }

QByteArray SecretBox::loadKey(bool create) const {
  QFile file(keyPath_);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray key = file.readAll();
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
    // A file of the wrong length counts as no key and is left in place, so protect() throws
    // instead of replacing it.
    return {};
  }
  if (!create) return {};

  // Written whole under a temporary name with owner-only rights, then linked
  // into place: link() fails when another instance got there first, and then
  // its key is the one to use.
  MakePrivateFolder(QFileInfo(keyPath_).absolutePath());
  QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  randombytes_buf(key.data(), size_t(key.size()));
  const QString temp = keyPath_ + QStringLiteral(".%1.tmp").arg(::getpid());
  {
    QFile out(temp);
    // NewOnly refuses an existing file, and the rights are given at creation, so the key is at no
    // moment readable by other users. The block closes the file before it is linked.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        out.write(key) != key.size() || !out.flush()) {
      out.remove();
      return {};
    }
  }
  const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(keyPath_);
  const bool linked = ::link(from.constData(), to.constData()) == 0;
  QFile::remove(temp);
  if (linked) return key;
  // Passing false keeps this from recursing again if the other key cannot be read.
  return loadKey(false);
}

QString SecretBox::protect(const QString& clear) const {
  if (clear.isEmpty()) return clear;
  initSodium();
  const QByteArray key = loadKey(true);
  if (key.isEmpty()) throw std::runtime_error("Unable to create the password key " + keyPath_.toStdString());
  const QByteArray plain = clear.toUtf8();
  // Layout: nonce, then authentication tag, then ciphertext. With 24 and 16 bytes for the first
  // two, a 5-byte password makes 45 bytes, or 60 Base64 characters after the mark.
  QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  // A new nonce for each value, since one must not repeat under the same key; the same password
  // therefore gives different text each time.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()), nonce,
                        reinterpret_cast<const unsigned char*>(key.constData()));
  return QLatin1String(kMark) + QString::fromLatin1(box.toBase64());
}

QString SecretBox::reveal(const QString& stored) const {
  // Tested before isProtected(), because a keyring value lacks that mark and would be returned as
  // if it were the password.
  if (isInKeyring(stored)) {
    QString why;
    const auto clear = revealFromKeyring(stored, &why);
    if (!clear) tellKeyringTrouble(why);
    return clear.value_or(QString());
  }
  if (!isProtected(stored)) return stored;
  initSodium();
  const QByteArray key = loadKey(false);
  const QByteArray box = QByteArray::fromBase64(stored.sliced(qsizetype(strlen(kMark))).toLatin1());
  const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Shorter data would give the plain buffer a negative size. Exactly the overhead is let through
  // and decodes to an empty text.
  if (key.isEmpty() || box.size() < overhead) return {};
  QByteArray plain(box.size() - overhead, Qt::Uninitialized);
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES,
                                 size_t(box.size() - crypto_secretbox_NONCEBYTES), nonce,
                                 reinterpret_cast<const unsigned char*>(key.constData())) != 0)
    return {};
  // A password may begin with U+FEFF; plain UTF-8 decoding would drop it.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decode(plain);
}

namespace {

std::function<void(const QString&)>& keyringNotice() {
  // Built on first call, so it can be used during static initialisation of other files.
  static std::function<void(const QString&)> notice;
  return notice;
}

}  // namespace

bool SecretBox::isInKeyring(const QString& stored) { return stored.startsWith(QLatin1String(kKeyringMark)); }

std::optional<QString> SecretBox::protectInKeyring(const QString& clear, QString* error) const {
  // Empty text gets no entry; the result holds an empty string, unlike the empty optional that
  // means failure.
  if (clear.isEmpty()) return clear;
  const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!DesktopKeyring(keyringService_).write(key, clear, error)) return std::nullopt;
  return QLatin1String(kKeyringMark) + key;
}

std::optional<QString> SecretBox::revealFromKeyring(const QString& stored, QString* error) const {
  // This cannot loop: reveal() calls back only for values with the keyring mark.
  if (!isInKeyring(stored)) return reveal(stored);
  const QString key = stored.sliced(qsizetype(strlen(kKeyringMark))).trimmed();
  return DesktopKeyring(keyringService_).read(key, error);
}

void SecretBox::forget(const QString& stored) const {
  if (!isInKeyring(stored)) return;
  // No error is asked for, so a failed removal goes unreported.
  DesktopKeyring(keyringService_).remove(stored.sliced(qsizetype(strlen(kKeyringMark))).trimmed(), nullptr);
}

void SecretBox::setKeyringNotice(std::function<void(const QString&)> notice) { keyringNotice() = std::move(notice); }

void SecretBox::tellKeyringTrouble(const QString& why) {
  if (keyringNotice()) keyringNotice()(why);
}

}  // namespace vantrel
