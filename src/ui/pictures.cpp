#include "ui/pictures.h"

#include <QFile>

// The pictures are compiled into a static library, whose resources the
// program must register itself.
static void initPictures() {
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace vantrel {

const QList<QIcon>& SitePictures() {
  initPictures();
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
  initPictures();
  const QString path = QStringLiteral(":/menu/menu%1.svg").arg(index, 2, 10, QChar(u'0'));
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace vantrel
