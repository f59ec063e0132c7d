#pragma once

#include <QString>

namespace vantrel {

// Moves a file or folder to the desktop's trash; false where no trash takes
// it. On an account that never had a trash, Qt's own move lands in a
// "files" folder of the current folder, wherever the program was started:
// the trash is made first where the desktop keeps it.
bool MoveToTrash(const QString& path);

}  // namespace vantrel
