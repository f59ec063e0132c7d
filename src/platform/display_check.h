#pragma once

#include <QString>

namespace vantrel {

// Without a display Qt aborts with a page of advice; the program would
// rather say so in one line. Empty when a display is there to use, else the
// line to print.
QString missingDisplayMessage();

}  // namespace vantrel
