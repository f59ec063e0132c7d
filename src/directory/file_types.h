#pragma once

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace vantrel {

// Type names and icons of remote files, asked of the desktop's MIME database
// by name only (a remote file's content is never at hand) and kept per
// extension, so that a folder of 100,000 files asks a few dozen times.
class FileTypeCache {
 public:
  struct Type {
    QString Name;  // as shown in "File type"
    int Icon = -1;
  };

  FileTypeCache();

  // The type of a file of this name; the name of a type the desktop does not
  // know is built from the extension ("TXT  File", "File").
  Type lookup(const QString& fileName);
  int folderIcon() const { return folderIcon_; }
  const QIcon& icon(int index) const;

  // The cache as three parallel lists: extension with its dot as first seen,
  // type name, icon index in decimal.
  QStringList TypeExtensions, TypeNames, TypeIcons;

 private:
  struct Recent {
    QString Extension;
    Type Answer;
    bool Known = false;
  };

  Type resolve(const QString& fileName);
  Type ask(const QString& extension);
  int addIcon(const QIcon& icon);

  QMimeDatabase mime_;
  std::vector<QIcon> icons_;
  QHash<QString, int> byExtension_;  // lower-cased extension -> list index
  // Extensions the lists do not keep, by lower-cased extension.
  QHash<QString, Type> uncached_;
  QHash<QString, int> iconByName_;
  int folderIcon_ = -1;
  int fileIcon_ = -1;
  std::array<Recent, 64> recent_{};
};

// "<dir>" in any case: how a list row is known to be a folder.
bool IsFolderTypeText(const QString& typeText);

}  // namespace vantrel
