#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

namespace vantrel {

// The site pictures (bar buttons, profile menus, the editor's picture list).
const QList<QIcon>& SitePictures();
// The menu pictures by number; an empty icon beyond the set.
QIcon MenuPicture(int index);
// A closed padlock with "TLS" (or the protocol named) beside it: the
// status-bar sign of a protected session. Drawn, so it does not depend on
// the desktop's icon theme.
QPixmap LockPicture(const QString& protection = QStringLiteral("TLS"));

}  // namespace vantrel
