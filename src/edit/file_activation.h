#pragma once

#include <QString>

namespace vantrel {

class ProfileStore;

// What a double-click or Enter on one file of the site window's list does.
// Folders always open, and a selection of several entries always downloads.
enum class FileActivation { Download = 0, View = 1, Edit = 2 };

// The captions of the option, in the order of the values.
QString FileActivationCaption(FileActivation activation);

// The option's key is "DoubleClick" of "Transfer" (0, 1, 2); anything else
// reads as Download.
FileActivation ReadFileActivation(const ProfileStore& store);
void WriteFileActivation(ProfileStore& store, FileActivation activation);

}  // namespace vantrel
