#pragma once

// The files of the transfer tests: made, read back and compared.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

namespace vantrel::testing {

// Relative path -> the first bytes of its content's hash, readable in a
// failure, for every file below root.
inline QMap<QString, QString> TreeDigest(const QString& root) {
  QMap<QString, QString> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    out.insert(QDir(root).relativeFilePath(path),
               QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().left(12)));
  }
  return out;
}

inline QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file of n bytes that no compression or line-end conversion leaves alone.
inline QByteArray PatternBytes(qsizetype n, int seed = 1) {
  QByteArray b(n, Qt::Uninitialized);
  quint32 x = 2463534242u + quint32(seed);
  for (qsizetype i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = char(x);
  }
  return b;
}

}  // namespace vantrel::testing
