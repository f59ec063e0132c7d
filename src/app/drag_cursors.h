#pragma once

#include <QCursor>
#include <Qt>

namespace vantrel {

// The six drag cursors "COPY", "MOVE", "LINK", "COPYSC", "MOVESC" and
// "LINKSC": the program's own pictures, made once at start-up.
void LoadDragCursors();
// The cursor of a resource name; the arrow for an unknown one.
QCursor DragCursor(const QString& name);
// The cursor of a drop effect (copy, move or link), with the scroll mark.
QCursor DragCursorFor(Qt::DropAction effect, bool scroll);

}  // namespace vantrel
