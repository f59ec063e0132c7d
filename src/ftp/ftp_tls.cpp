#include "ftp/ftp_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QStringList>
#include <QTimeZone>

namespace vantrel {

namespace {

QString nameText(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  // One line, RFC 2253 order turned round to the usual "CN=..., O=...".
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  QString text = QString::fromUtf8(data, int(n));
  BIO_free(bio);
  return text;
}

QDateTime timeOf(const ASN1_TIME* t) {
  tm parts{};
  if (!t || ASN1_TIME_to_tm(t, &parts) != 1) return {};
  return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                   QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), QTimeZone::utc());
}

}  // namespace

ssl_ctx_st* FtpTlsContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION);
    // Verification runs in every handshake; its verdict is read afterwards,
    // so that the user can be asked about a certificate that failed it.
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(c);
    // Servers that end a data connection without close_notify (many do)
    // are read as having closed; the server's 226 is the verdict.
    SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Several records per read from the socket instead of a header read and
    // a body read for each; the socket layer asks SSL_has_pending for what
    // is buffered this way.
    SSL_CTX_set_read_ahead(c, 1);
    SSL_CTX_set_default_read_buffer_len(c, 256 * 1024);
    // TLS 1.3 suites in the order browsers offer them: AES-128-GCM first,
    // the quickest on both ends of a bulk transfer where the processor has
    // AES instructions, and no weaker in practice.
    SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    return c;
  }();
  return context;
}

TlsCertificateInfo PeerCertificate(ssl_st* ssl) {
  TlsCertificateInfo info;
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) {
    info.Problem = QStringLiteral("the server showed no certificate");
    return info;
  }
  info.Subject = nameText(X509_get_subject_name(cert));
  info.Issuer = nameText(X509_get_issuer_name(cert));
  info.ValidFrom = timeOf(X509_get0_notBefore(cert));
  info.ValidTo = timeOf(X509_get0_notAfter(cert));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  QStringList pairs;
  for (unsigned int i = 0; i < length; ++i)
    pairs << QStringLiteral("%1").arg(digest[i], 2, 16, QLatin1Char('0')).toUpper();
  info.Fingerprint = pairs.join(u':');
  const int derLength = i2d_X509(cert, nullptr);
  if (derLength > 0) {
    info.Der.resize(derLength);
    auto* out = reinterpret_cast<unsigned char*>(info.Der.data());
    i2d_X509(cert, &out);
  }
  const long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) info.Problem = QString::fromLatin1(X509_verify_cert_error_string(verdict));
  X509_free(cert);
  return info;
}

QString TlsSessionText(ssl_st* ssl) {
  return QStringLiteral("%1, cipher %2")
      .arg(QString::fromLatin1(SSL_get_version(ssl)), QString::fromLatin1(SSL_get_cipher_name(ssl)));
}

}  // namespace vantrel
