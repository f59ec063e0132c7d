#pragma once

class QSplitter;

namespace vantrel {

// Gives the first pane of a splitter the width it was left with. A splitter
// that is not on the screen yet has no width of its own, and sizes set then
// are shares of it: a saved 230 came back as some 65 pixels. The width is
// therefore set once the splitter has its size, and the other pane takes
// the rest.
void RestoreFirstPaneWidth(QSplitter* splitter, int width);

}  // namespace vantrel
