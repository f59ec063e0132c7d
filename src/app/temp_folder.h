#pragma once

#include <QString>

namespace vantrel {

// Empties the Temp folder at start: sub-folders go to the trash, files are
// deleted; failures are ignored. When the program's folder stands in for
// Temp (Temp could not be created) only the listing file "ftpdir.txt" goes:
// nothing else there can be told apart from the program's own files.
void CleanTempFolder(const QString& tempFolder, const QString& programFolder);

}  // namespace vantrel
