/*
 * Paints the drag cursors in code and keeps them in one table keyed by name. The first call to
 * LoadDragCursors fills the table, and both lookups go through it, so they work even before the
 * start-up call. A name is the effect, with "SC" appended for the scroll variant.
 */
#include "app/drag_cursors.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantrel {

namespace {

QHash<QString, QCursor>& cursors() {
  static QHash<QString, QCursor> all;
  return all;
}

// An arrow with a badge telling the effect: a plus for copy, a small box
// for move, a bent arrow for link; the scroll variants add up and down marks.
QCursor draw(const QString& effect, bool scroll) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  arrow.moveTo(1, 1);
  arrow.lineTo(1, 17);
  arrow.lineTo(5, 13);
  arrow.lineTo(8, 20);
  arrow.lineTo(10.5, 19);
  arrow.lineTo(7.5, 12);
  arrow.lineTo(13, 12);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::white, 1.2));
  p.setBrush(Qt::black);
  p.drawPath(arrow);

  const QRectF badge(14, 16, 12, 12);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(badge);
  p.setPen(QPen(Qt::black, 1.6));
  // MOVE has no branch: the plain badge box drawn above is already its mark.
  if (effect == QLatin1String("COPY")) {
    p.drawLine(QPointF(20, 18.5), QPointF(20, 25.5));
    p.drawLine(QPointF(16.5, 22), QPointF(23.5, 22));
  } else if (effect == QLatin1String("LINK")) {
    QPainterPath bend;
    bend.moveTo(17, 26);
    bend.quadTo(17, 19, 23, 19);
    p.setBrush(Qt::NoBrush);
    p.drawPath(bend);
    p.drawLine(QPointF(23, 19), QPointF(20.5, 17.5));
    p.drawLine(QPointF(23, 19), QPointF(20.5, 21));
  }
  if (scroll) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x78, 0xb8));
    p.drawPolygon(QPolygonF({QPointF(28, 2), QPointF(31, 6), QPointF(25, 6)}));
    p.drawPolygon(QPolygonF({QPointF(28, 14), QPointF(31, 10), QPointF(25, 10)}));
  }
  p.end();
  // The hot spot (1, 1) is the tip of the arrow path; moving one without the other makes the
  // cursor point beside its target.
  return QCursor(pixmap, 1, 1);
}

}  // namespace

void LoadDragCursors() {
  // A filled table is kept, so repeated calls cost nothing.
  if (!cursors().isEmpty()) return;
  for (const char* effect : {"COPY", "MOVE", "LINK"}) {
    const QString name = QLatin1String(effect);
    cursors().insert(name, draw(name, false));
    cursors().insert(name + QStringLiteral("SC"), draw(name, true));
  }
}

QCursor DragCursor(const QString& name) {
  LoadDragCursors();
  return cursors().value(name, QCursor(Qt::ArrowCursor));
}

QCursor DragCursorFor(Qt::DropAction effect, bool scroll) {
  // Any action other than move or link falls to COPY; LinkAction with scroll gives "LINKSC".
  const char* name = effect == Qt::MoveAction ? "MOVE" : effect == Qt::LinkAction ? "LINK" : "COPY";
  return DragCursor(QLatin1String(name) + (scroll ? QStringLiteral("SC") : QString()));
}

}  // namespace vantrel
