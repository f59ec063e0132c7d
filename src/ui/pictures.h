#pragma once

#include <QIcon>
#include <QList>

namespace vantrel {

// The site pictures (bar buttons, profile menus, the editor's picture list).
const QList<QIcon>& SitePictures();
// The menu pictures by number; an empty icon beyond the set.
QIcon MenuPicture(int index);

}  // namespace vantrel
