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

FileTypeCache::Type FileTypeCache::ask(const QString& extension) {
  Type result;
  result.Icon = fileIcon_;
  // Types go by extension alone, as on the system the lists come from: a
  // name without one is a plain "File". Asking the database about every
  // such name would match its globs name by name, for whole seconds in a
  // folder of 100,000 entries.
  if (!extension.isEmpty()) {
    const QMimeType type = mime_.mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
      result.Name = type.comment();
      auto it = iconByName_.constFind(type.name());
      if (it == iconByName_.cend()) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
        it = iconByName_.insert(type.name(), icon.isNull() ? fileIcon_ : addIcon(icon));
      }
      result.Icon = *it;
    }
  }
  if (result.Name.isEmpty())
    // Two spaces between the words, as the list has always shown them.
    result.Name = extension.isEmpty() ? QStringLiteral("File") : extension.mid(1) + QStringLiteral("  File");
  return result;
}

FileTypeCache::Type FileTypeCache::lookup(const QString& fileName) {
  // Answers are kept by the extension as written, in a small table that is
  // read without building a string: a folder of 100,000 files then costs no
  // allocation per name.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QStringView written = dot < 0 ? QStringView() : QStringView(fileName).sliced(dot);
  Recent& slot = recent_[qHash(written) % recent_.size()];
  if (slot.Known && slot.Extension == written) return slot.Answer;
  slot.Answer = resolve(fileName);
  slot.Extension = written.toString();
  slot.Known = true;
  return slot.Answer;
}

FileTypeCache::Type FileTypeCache::resolve(const QString& fileName) {
  const QString extension = extensionOf(fileName);
  if (extension.isEmpty()) return ask(extension);
  const QString key = extension.toLower();
  if (const auto hit = byExtension_.constFind(key); hit != byExtension_.cend())
    return {TypeNames.at(*hit), TypeIcons.at(*hit).toInt()};
  if (iconPerFile(extension)) {
    // Kept out of the lists, whose entries the original shared between files.
    if (const auto memo = uncached_.constFind(key); memo != uncached_.cend()) return *memo;
    return *uncached_.insert(key, ask(extension));
  }
  const Type type = ask(extension);
  byExtension_.insert(key, int(TypeExtensions.size()));
  TypeExtensions << extension;
  TypeNames << type.Name;
  TypeIcons << QString::number(type.Icon);
  return type;
}

}  // namespace vantrel
