#pragma once

#include <QString>

namespace vantrel {

// A download is written beside its target as "<name>.part" and takes the
// target's name only once it is complete: an existing file survives a
// failed download, and nothing half-written ever carries the real name.
// After a failure or a stop the part stays where it is, for a later resume.
class PartFile {
 public:
  explicit PartFile(QString target);

  static QString PathFor(const QString& target) { return target + QStringLiteral(".part"); }
  const QString& Target() const { return target_; }
  const QString& Path() const { return path_; }

  // False when something other than a plain file is in the part's place (a
  // folder, a link): writing through it could land anywhere.
  bool Usable() const;
  // The download is complete: the part replaces the target in one step.
  // Empty on success, else why the part keeps its name.
  QString Complete();
  // The download failed or was stopped: true when a part is kept. An empty
  // one is removed, as there is nothing in it to resume from.
  bool Keep();

 private:
  QString target_;
  QString path_;
};

}  // namespace vantrel
