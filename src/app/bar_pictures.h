#pragma once

#include <QBrush>
#include <QIcon>

namespace vantrel {

// The bar's menu pictures (its imgMnuImages) by menu tag: 10001 -> 0 ...
// 100011 -> 10, 100020 -> 11; an empty icon for any other tag.
QIcon BarMenuPicture(int tag);
// The tray menu's pictures (imgMnuSite), 0 to 2.
QIcon TrayMenuPicture(int index);
// Picture 1 of imglExtra: the glyph a site button shows under the mouse.
QIcon HoverGlyph();
// The tiled backgrounds of the caption strip, the face and the button panel.
QBrush CaptionTile();
QBrush FaceTile();
QBrush PanelTile();

}  // namespace vantrel
