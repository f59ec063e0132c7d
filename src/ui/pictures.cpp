#include "ui/pictures.h"

#include <QFile>

namespace vantrel {

const QList<QIcon>& SitePictures() {
  static const QList<QIcon> pictures = [] {
    QList<QIcon> list;
    for (int i = 0;; ++i) {
      const QString path = QStringLiteral(":/sites/site%1.svg").arg(i, 2, 10, QChar(u'0'));
      if (!QFile::exists(path)) break;
      list << QIcon(path);
    }
    return list;
  }();
  return pictures;
}

QIcon MenuPicture(int index) {
  const QString path = QStringLiteral(":/menu/menu%1.svg").arg(index, 2, 10, QChar(u'0'));
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace vantrel
