#include "transfers/part_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

namespace vantrel {

PartFile::PartFile(QString target) : target_(std::move(target)), path_(PathFor(target_)) {}

bool PartFile::Usable() const {
  const QFileInfo info(path_);
  if (info.isSymLink()) return false;
  return !info.exists() || info.isFile();
}

QString PartFile::Complete() {
  // rename() replaces the target at once: readers see the old file or the
  // new one, never a mix; a link in the target's place is replaced, not
  // followed.
  if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target_).constData()) == 0) return {};
  return QString::fromLocal8Bit(std::strerror(errno));
}

bool PartFile::Keep() {
  const QFileInfo info(path_);
  if (!info.isFile() || info.isSymLink()) return false;
  if (info.size() > 0) return true;
  QFile::remove(path_);
  return false;
}

}  // namespace vantrel
