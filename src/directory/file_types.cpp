#include "directory/file_types.h"

#include <QApplication>
#include <QStyle>

namespace vantrel {

namespace {

QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.sliced(dot);
}

// Files whose icon differs from file to file on the system the lists come
// from; their answers are not kept under the extension.
bool iconPerFile(const QString& extension) {
  static const QString kList = QStringLiteral(".EXE,.PIF,.COM,.LNK,.BAT,.ICO,.ANI");
  return kList.contains(extension.toUpper());
}

}  // namespace

bool IsFolderTypeText(const QString& typeText) { return typeText.compare(u"<dir>", Qt::CaseInsensitive) == 0; }

FileTypeCache::FileTypeCache() {
  QStyle* style = QApplication::style();
  QIcon folder = QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
  folderIcon_ = addIcon(folder);
  fileIcon_ = addIcon(QIcon::fromTheme(QStringLiteral("text-x-generic"), style->standardIcon(QStyle::SP_FileIcon)));
}

const QIcon& FileTypeCache::icon(int index) const {
  static const QIcon none;
  return index >= 0 && size_t(index) < icons_.size() ? icons_[size_t(index)] : none;
}

int FileTypeCache::addIcon(const QIcon& icon) {
  icons_.push_back(icon);
  return int(icons_.size() - 1);
}

FileTypeCache::Type FileTypeCache::ask(const QString& fileName) {
  const QMimeType type = mime_.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  Type result;
  if (type.isValid() && !type.isDefault()) {
    result.Name = type.comment();
    auto it = iconByName_.constFind(type.name());
    if (it == iconByName_.cend()) {
      QIcon icon = QIcon::fromTheme(type.iconName());
      if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
      it = iconByName_.insert(type.name(), icon.isNull() ? fileIcon_ : addIcon(icon));
    }
    result.Icon = *it;
  } else {
    result.Icon = fileIcon_;
  }
  if (result.Name.isEmpty()) {
    const QString extension = extensionOf(fileName);
    // Two spaces between the words, as the list has always shown them.
    result.Name = extension.isEmpty() ? QStringLiteral("File") : extension.mid(1) + QStringLiteral("  File");
  }
  return result;
}

FileTypeCache::Type FileTypeCache::lookup(const QString& fileName) {
  const QString extension = extensionOf(fileName);
  if (!extension.isEmpty()) {
    const auto hit = byExtension_.constFind(extension.toLower());
    if (hit != byExtension_.cend()) return {TypeNames.at(*hit), TypeIcons.at(*hit).toInt()};
  }
  if (extension.isEmpty() || iconPerFile(extension)) {
    const QString key = fileName.toLower();
    if (const auto memo = uncached_.constFind(key); memo != uncached_.cend()) return *memo;
    if (uncached_.size() > 4096) uncached_.clear();
    return *uncached_.insert(key, ask(fileName));
  }
  const Type type = ask(fileName);
  byExtension_.insert(extension.toLower(), int(TypeExtensions.size()));
  TypeExtensions << extension;
  TypeNames << type.Name;
  TypeIcons << QString::number(type.Icon);
  return type;
}

}  // namespace vantrel
