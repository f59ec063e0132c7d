/*
 * Loads the site and menu pictures from the compiled-in resources and paints the padlock by hand.
 * initPictures must run before a resource path is looked up, so both loaders call it first; its
 * static makes the registration happen once.
 */
#include "ui/pictures.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// The pictures are compiled into a static library, whose resources the
// program must register itself.
static void initPictures() {
  // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside `vantrel`.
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
    // The numbers must run without a gap from site00.svg: the first missing one ends the list.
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

QPixmap LockPicture(const QString& protection) {
  QPixmap picture(42, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x2e, 0x7d, 0x32);
  QPen shackle(ink, 2);
  p.setPen(shackle);
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(4, 8);
  arc.lineTo(4, 5);
  // From the left end, half a turn clockwise over the top.
  arc.arcTo(QRectF(4, 1, 6, 7), 180, -180);
  arc.lineTo(10, 8);
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(2, 7, 10, 8), 1.5, 1.5);
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRectF(15, 0, 27, 16), Qt::AlignVCenter | Qt::AlignLeft, protection);
  return picture;
}

}  // namespace vantrel
