#include "app/bar_pictures.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "ui/pictures.h"

namespace vantrel {

QIcon BarMenuPicture(int tag) {
  // The shared menu pictures, in the order of the bar's commands:
  // Cancel, Alternate sites, Modify, Delete, Add, Options, About, Help,
  // local explorer, close all sites, close the program, manual connection.
  static const int shared[] = {4, 7, 1, 2, 0, 3, 10, 5, 11, 9, 6, 8};
  int index = -1;
  if (tag >= 10001 && tag <= 10009)
    index = tag - 10001;
  else if (tag == 100010)
    index = 9;
  else if (tag == 100011)
    index = 10;
  else if (tag == 100020)
    index = 11;
  return index < 0 ? QIcon() : MenuPicture(shared[index]);
}

QIcon TrayMenuPicture(int index) {
  static const int shared[] = {8, 9, 6};  // open, close all connections, close the program
  return index >= 0 && index < 3 ? MenuPicture(shared[index]) : QIcon();
}

QIcon HoverGlyph() {
  static const QIcon glyph = [] {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, QColor(0xff, 0xe0, 0x7a));
    g.setColorAt(1, QColor(0xd9, 0x9a, 0x1c));
    p.setPen(QPen(QColor(0xb0, 0x7a, 0x10), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
    // An arrow into the folder: "open this site".
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9, 16), QPointF(23, 16));
    p.drawLine(QPointF(17, 10), QPointF(23, 16));
    p.drawLine(QPointF(17, 22), QPointF(23, 16));
    return QIcon(pixmap);
  }();
  return glyph;
}

namespace {

QBrush tile(QColor base, QColor line, int step) {
  QPixmap pixmap(step, step);
  pixmap.fill(base);
  QPainter p(&pixmap);
  p.setPen(line);
  p.drawLine(0, step - 1, step - 1, 0);
  p.end();
  return QBrush(pixmap);
}

}  // namespace

QBrush CaptionTile() {
  const QColor caption = QApplication::palette().color(QPalette::Highlight);
  return tile(caption, caption.lighter(112), 6);
}

QBrush FaceTile() { return tile(QColor(0xe8, 0xec, 0xf2), QColor(0xdc, 0xe2, 0xea), 8); }

QBrush PanelTile() { return tile(QColor(0xf4, 0xf6, 0xf9), QColor(0xea, 0xee, 0xf3), 8); }

}  // namespace vantrel
