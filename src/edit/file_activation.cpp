/*
 * Turns the double-click option into a caption and moves it between the profile store's file and
 * the enum.
 */
#include "edit/file_activation.h"

#include "profiles/profile_store.h"

namespace vantrel {

namespace {
const QString kSection = QStringLiteral("Transfer");
const QString kKey = QStringLiteral("DoubleClick");
}  // namespace

QString FileActivationCaption(FileActivation activation) {
  switch (activation) {
    case FileActivation::View: return QStringLiteral("View");
    case FileActivation::Edit: return QStringLiteral("Edit");
    case FileActivation::Download: break;
  }
  return QStringLiteral("Download");
}

FileActivation ReadFileActivation(const ProfileStore& store) {
  const int value = store.file().readInteger(kSection, kKey, 0);
  // Checked before the cast, so a stored 7 or -1 reads as Download and no value outside the enum
  // gets out; a missing key gives 0, also Download.
  if (value == int(FileActivation::View) || value == int(FileActivation::Edit)) return FileActivation(value);
  return FileActivation::Download;
}

void WriteFileActivation(ProfileStore& store, FileActivation activation) {
  store.file().writeInteger(kSection, kKey, int(activation));
}

}  // namespace vantrel
