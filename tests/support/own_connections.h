#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>

namespace vantrel::testing {

// TCP connections of this process to `port` on the peer's side, in any
// state but closed: established ones, and those the peer closed and this
// process did not (CLOSE_WAIT). Read from /proc: the sockets this
// process's descriptors hold, matched with the kernel's table by inode.
inline int OwnConnectionsTo(quint16 port) {
  QSet<QString> inodes;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
    const QByteArray link = QFile::encodeName(fds.filePath(fd));
    char buffer[64] = {};
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    const QString text = n > 0 ? QString::fromLatin1(buffer, int(n)) : QString();
    if (text.startsWith(QStringLiteral("socket:["))) inodes.insert(text.mid(8, text.size() - 9));
  }
  int count = 0;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly)) continue;
    f.readLine();  // the header
    while (!f.atEnd()) {
      const QStringList fields = QString::fromLatin1(f.readLine()).simplified().split(u' ');
      if (fields.size() < 10) continue;
      const QString remote = fields[2];
      const quint16 remotePort = quint16(remote.section(u':', 1).toUInt(nullptr, 16));
      const QString state = fields[3];
      if (remotePort == port && state != QStringLiteral("0A") && inodes.contains(fields[9])) ++count;
    }
  }
  return count;
}

}  // namespace vantrel::testing
