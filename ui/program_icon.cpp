#include "ui/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kv {

namespace {

QPixmap Sheet(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  // The sheet, its corner folded.
  QPainterPath sheet;
  sheet.moveTo(4, 2);
  sheet.lineTo(22, 2);
  sheet.lineTo(28, 8);
  sheet.lineTo(28, 30);
  sheet.lineTo(4, 30);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(40, 60, 110), 1.5));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.drawPolyline(QPolygonF({QPointF(22, 2), QPointF(22, 8), QPointF(28, 8)}));
  // A frame, a plotted line and an arc.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 120, 0), 1.5));
  p.drawRect(QRectF(7, 11, 18, 15));
  p.setPen(QPen(QColor(200, 30, 30), 2));
  p.drawLine(QPointF(8, 24), QPointF(24, 13));
  p.setPen(QPen(QColor(30, 60, 200), 1.5));
  p.drawArc(QRectF(9, 13, 10, 10), 0, 180 * 16);
  return pm;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Sheet(size));
  return icon;
}

}  // namespace kv
