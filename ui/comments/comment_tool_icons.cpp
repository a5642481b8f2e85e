/*
 * Draws one 24 by 24 pixel icon for each known toolbar button name. CommentToolIcon compares the
 * name with its list and hands the matching drawing routine to Painted, which prepares a
 * transparent pixmap, the default dark pen and no brush, runs the routine and wraps the result.
 * RegularPolygon and Arrow supply the shapes that need trigonometry. Nothing is cached or shared
 * between calls, so each call paints anew, and a Qt GUI application must exist before the first
 * one because pixmaps are used.
 */
#include "ui/comments/comment_tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <numbers>

namespace kv {

namespace {

// Side of the square pixmap in pixels. The drawing routines use fixed coordinates made for 24, so
// a larger value adds empty margin and does not scale the pictures.
constexpr int kSize = 24;

using TPaint = std::function<void(QPainter&)>;

// The pixmap is cleared first because a new QPixmap has undefined contents. The painter is ended
// before the pixmap goes into the icon, so no painter is active on it while it is copied.
QIcon Painted(const TPaint& paint) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  paint(p);
  p.end();
  return QIcon(pm);
}

// Vertices start straight above the centre, since y grows downwards and the first angle is -90
// degrees. With centre (12, 12.5), radius 9 and 6 sides, the first is (12, 3.5) and each next one
// lies 60 degrees further clockwise.
QPolygonF RegularPolygon(QPointF c, double r, int sides) {
  QPolygonF poly;
  for (int i = 0; i < sides; ++i) {
    const double a = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / sides;
    poly << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
  }
  return poly;
}

// Draws two strokes of length 5 back from the tip, each 2.6 / 6 = 0.433 radians (about 25 degrees)
// off the shaft. For tip (3, 14) and from (21, 14) they end near (7.5, 11.9) and (7.5, 16.1).
void Arrow(QPainter& p, QPointF tip, QPointF from) {
  const double a = std::atan2(tip.y() - from.y(), tip.x() - from.x());
  for (double d : {2.6, -2.6})
    p.drawLine(tip, QPointF(tip.x() - 5 * std::cos(a + d / 6), tip.y() - 5 * std::sin(a + d / 6)));
}

}  // namespace

// Names match exactly, including case, so a renamed button loses its picture. Each routine starts
// from the pen and brush that Painted set.
QIcon CommentToolIcon(const QString& name) {
  const QColor accent(200, 40, 40);
  if (name == "ButtonSelect97")
    return Painted([](QPainter& p) {
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{6, 3}, {6, 19}, {10, 15}, {13, 21}, {15, 20}, {12, 14}, {18, 14}}));
    });
  if (name == "ButtonDelWinLinM1")
    return Painted([accent](QPainter& p) {
      p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
      p.drawRect(QRectF(6, 6, 12, 12));
      p.setPen(QPen(accent, 1.6));
      p.drawLine(QPointF(2, 12), QPointF(22, 12));
      p.drawLine(QPointF(9, 9), QPointF(15, 15));
      p.drawLine(QPointF(15, 9), QPointF(9, 15));
    });
  if (name == "ButtonLine97") return Painted([](QPainter& p) { p.drawLine(QPointF(4, 20), QPointF(20, 4)); });
  if (name == "ButtonLongLine97")
    return Painted([](QPainter& p) {
      p.drawLine(QPointF(2, 16), QPointF(22, 16));
      p.drawLine(QPointF(8, 2), QPointF(8, 22));
      p.drawLine(QPointF(13, 21), QPointF(21, 5));
    });
  if (name == "ButtonPLine97")
    return Painted([](QPainter& p) { p.drawPolyline(QPolygonF({{3, 19}, {8, 6}, {14, 16}, {21, 5}})); });
  if (name == "ButtonFreeLine97")
    return Painted([](QPainter& p) {
      QPainterPath path(QPointF(3, 16));
      path.cubicTo(QPointF(7, 2), QPointF(12, 24), QPointF(21, 6));
      p.drawPath(path);
    });
  if (name == "ButtonArc97")
    return Painted([](QPainter& p) {
      p.drawEllipse(QRectF(4, 4, 16, 16));
      // A single point shows as a round dot because the default pen is 1.6 wide with round caps.
      p.drawPoint(QPointF(12, 12));
    });
  if (name == "ButtonRPolygon97")
    return Painted([](QPainter& p) { p.drawPolygon(RegularPolygon(QPointF(12, 12.5), 9, 6)); });
  if (name == "ButtonOffSetLin")
    return Painted([](QPainter& p) {
      p.drawPolyline(QPolygonF({{3, 18}, {10, 8}, {21, 8}}));
      p.setPen(QPen(Qt::darkGray, 1.2, Qt::DashLine));
      p.drawPolyline(QPolygonF({{6, 21}, {12, 13}, {21, 13}}));
    });
  if (name == "ButtonRect97") return Painted([](QPainter& p) { p.drawRect(QRectF(3, 6, 18, 12)); });
  if (name == "ButtonLongCir97")
    return Painted([](QPainter& p) { p.drawRoundedRect(QRectF(2, 7, 20, 10), 5, 5); });
  if (name == "ButtonText97")
    return Painted([](QPainter& p) {
      QFont f = p.font();
      // A pixel size keeps the letter at the same scale as the pixmap, whatever the screen's
      // resolution.
      f.setPixelSize(17);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("A"));
    });
  if (name == "ButtonBmp97")
    return Painted([](QPainter& p) {
      p.drawRect(QRectF(3, 4, 18, 16));
      // The brush is set after the frame is drawn, so the frame stays hollow and only the polygon
      // is filled.
      p.setBrush(QColor(60, 130, 200));
      p.drawPolygon(QPolygonF({{4, 19}, {10, 11}, {14, 15}, {17, 12}, {20, 19}}));
    });
  if (name == "ButtonMac97")
    return Painted([](QPainter& p) {
      p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
      p.drawRect(QRectF(2, 2, 20, 20));
      p.setPen(QPen(QColor(30, 30, 30), 1.6));
      p.drawEllipse(QRectF(5, 9, 8, 8));
      p.drawRect(QRectF(12, 5, 7, 7));
    });
  if (name == "ButtonDim97")
    return Painted([](QPainter& p) {
      p.drawLine(QPointF(3, 6), QPointF(3, 20));
      p.drawLine(QPointF(21, 6), QPointF(21, 20));
      p.drawLine(QPointF(3, 14), QPointF(21, 14));
      Arrow(p, QPointF(3, 14), QPointF(21, 14));
      Arrow(p, QPointF(21, 14), QPointF(3, 14));
    });
  if (name == "ButtonEditFLin297")
    return Painted([accent](QPainter& p) {
      p.drawPolyline(QPolygonF({{3, 19}, {9, 7}, {15, 17}, {21, 5}}));
      p.setPen(QPen(accent, 1.2));
      p.drawRect(QRectF(7, 5, 4, 4));
      p.drawRect(QRectF(13, 15, 4, 4));
    });
  if (name == "ButtonChgLinR97")
    return Painted([accent](QPainter& p) {
      QPainterPath path(QPointF(4, 20));
      path.lineTo(QPointF(4, 11));
      // The curve's control point (4, 4) is the sharp corner that the dotted line below passes
      // through, so both shapes share their ends (4, 11) and (11, 4).
      path.quadTo(QPointF(4, 4), QPointF(11, 4));
      path.lineTo(QPointF(20, 4));
      p.drawPath(path);
      p.setPen(QPen(accent, 1.2, Qt::DotLine));
      p.drawPolyline(QPolygonF({{4, 11}, {4, 4}, {11, 4}}));
    });
  if (name == "ButtonTrim97")
    return Painted([accent](QPainter& p) {
      p.drawLine(QPointF(12, 2), QPointF(12, 22));
      p.drawLine(QPointF(3, 12), QPointF(12, 12));
      p.setPen(QPen(accent, 1.2, Qt::DashLine));
      p.drawLine(QPointF(12, 12), QPointF(21, 12));
    });
  if (name == "ButtonConnect97")
    return Painted([accent](QPainter& p) {
      p.drawLine(QPointF(3, 19), QPointF(9, 19));
      p.drawLine(QPointF(19, 3), QPointF(19, 11));
      p.setPen(QPen(accent, 1.2, Qt::DashLine));
      QPainterPath path(QPointF(9, 19));
      // The dashed curve joins the free ends of the two solid lines, (9, 19) and (19, 11), with
      // its control point where the lines would meet, (19, 19).
      path.quadTo(QPointF(19, 19), QPointF(19, 11));
      p.drawPath(path);
    });
  if (name == "ButtonSetPrp97")
    return Painted([accent](QPainter& p) {
      p.drawLine(QPointF(3, 7), QPointF(21, 7));
      p.setPen(QPen(accent, 3));
      p.drawLine(QPointF(3, 13), QPointF(21, 13));
      p.setPen(QPen(QColor(30, 30, 30), 1.6, Qt::DashLine));
      p.drawLine(QPointF(3, 19), QPointF(21, 19));
    });
  return {};
}

}  // namespace kv
