#pragma once

#include <QString>

namespace vantrel {

// A count of bytes as every view of the program shows it, by one rule:
// decimal units (1 kB = 1000 bytes, 1 MB = 1000000 bytes), one decimal
// ("209.7 MB"), plain bytes below 1000 ("999 bytes").
QString ByteSizeText(qint64 bytes);

}  // namespace vantrel
