// The SXF walker's texts, dimensions, labels, balloons and terminators.
#include <cmath>
#include <cstring>

#include "importers/dxf/dxf_text.h"
#include "importers/label_text.h"
#include "importers/sxf/sxf_walker.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "program/number_text.h"
#include "text/charset.h"

namespace kv {

namespace {

using namespace sxf;

constexpr double kRad = 0.0174532925199433;
// Both are control bytes, which BuildSxfLabelText drops from the text itself, so a 14 or 15 in a
// label is always a marker.
constexpr char kShiftOut = 14, kShiftIn = 15;

bool IsControl(uint8_t b) { return b < 32 || b == 127; }

}  // namespace

void BuildSxfLabelText(int direction, std::string_view text, double& cellWidth, std::string& label,
                       double& spacingOut, double& cellHeight, double spacing, double height, double width) {
  label.clear();
  int single = 0, dual = 0;
  int last = 0;  // 1 single-byte, 2 double-byte
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = uint8_t(text[i]);
    // Bytes 161 to 223 are single-byte katakana in Shift-JIS, which is why the lead bytes come in
    // two ranges.
    const bool lead = (b >= 129 && b <= 159 && i + 1 < text.size()) || (b >= 224 && b <= 239);
    if (lead) {
      const uint8_t trail = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
      // Steps over the second byte before the pair is judged, so a pair that is dropped leaves no
      // half behind.
      ++i;
      const uint16_t jis = SjisCharToJis(b, trail);
      // A pair that is not a character would put control bytes in the label.
      if (IsControl(uint8_t(jis >> 8)) || IsControl(uint8_t(jis))) continue;
      // A marker is written only where the kind changes, so runs strictly alternate: a letter, a
      // pair and a letter give 15, letter, 14, two bytes, 15, letter. DrawSxfText relies on this
      // to find where a run ends.
      if (last != 2) label += kShiftOut;
      label += char(jis >> 8);
      label += char(jis & 0xff);
      last = 2;
      ++dual;
    } else {
      // CR and LF stay and count as single characters, so they take a share of the box.
      if (IsControl(b) && b != '\r' && b != '\n') continue;
      if (last != 1) label += kShiftIn;
      label += char(b);
      last = 1;
      ++single;
    }
  }
  spacingOut = spacing;
  const int n = single + dual;
  // Nothing is left to divide the box by, for example when the text held only control bytes.
  if (n == 0) {
    cellWidth = cellHeight = 1;
  } else if (direction == 1) {
    // The gaps between n characters number n - 1, and a pair is two cells wide. A width of 20 with
    // spacing 1, two letters and one pair gives (1 + 20 - 3) / 4 = 4.5: 4.5 + 4.5 + 9 and two gaps
    // make 20.
    cellWidth = (spacing + width - spacing * n) / (single + 2 * dual);
    cellHeight = height;
  } else {
    cellWidth = width;
    // Downwards each character takes one cell, pairs included: a height of 32 with spacing 1 and
    // three characters gives 10.
    cellHeight = (spacing + height - spacing * n) / n;
  }
}

// ---------------------------------------------------------------- text state

void TSxfWalker::ResetSxfTextState() {
  // Direction, slant and vertical 0 are what the page starts with, so plain text needs no DI, SL
  // or DV. A set of 0 is neither '0' nor 'P', so the first label writes its SS or SA.
  lastDirection_ = lastCellW_ = lastCellH_ = lastSlant_ = 0;
  lastExtra_ = 1;
  lastVertical_ = 0;
  lastSet_ = 0;
  lastFont0_.clear();
  lastFontP_.clear();
}

// Angles are compared exactly, so 0 and 360 count as different and DI is written once more than
// needed, with the same effect.
void TSxfWalker::SxfSetDirection(double angle) {
  if (angle == lastDirection_) return;
  lastDirection_ = angle;
  Out += "DI";
  Out += FloatToHpglStr(7, 5, std::cos(angle * kRad));
  Out += ',';
  Out += FloatToHpglStr(7, 5, std::sin(angle * kRad));
  Out += ';';
}

void TSxfWalker::SxfSetTextDirection(int vertical) {
  if (vertical == lastVertical_) return;
  lastVertical_ = vertical;
  Out += "DV";
  // Writes a single digit, so vertical must stay within 0 to 9; DrawSxfText passes 0 or 1.
  Out += char('0' + vertical);
  Out += ';';
}

void TSxfWalker::SxfSetSlant(double slant) {
  if (slant == lastSlant_) return;
  lastSlant_ = slant;
  Out += "SL";
  Out += FloatToHpglStr(6, 2, std::tan(slant));
  Out += ';';
}

void TSxfWalker::SxfSetCharSize(double w, double h, double s) {
  if (w != lastCellW_ || h != lastCellH_) {
    lastCellW_ = w;
    lastCellH_ = h;
    Out += "SI";
    // SI takes centimetres, the sizes here are millimetres.
    Out += FloatToHpglStr(6, 4, w * 0.1);
    Out += ',';
    Out += FloatToHpglStr(6, 4, h * 0.1);
    Out += ';';
  }
  // ES takes the extra space as a share of the normal advance, which is reckoned as 1.5 times the
  // character width. A width of 4 with spacing 2 gives 6 / 6 - 1 = 0 and a plain ES; with spacing
  // 5 it gives 0.5. Sizes may be negative under a mirroring scale, hence the absolute values.
  const double e = w != 0 ? (std::fabs(w) + std::fabs(s)) / (1.5 * std::fabs(w)) - 1 : 0;
  if (e == lastExtra_) return;
  lastExtra_ = e;
  if (e != 0) {
    Out += "ES";
    Out += FloatToHpglStr(5, 3, e);
    Out += ';';
  } else {
    Out += "ES;";
  }
}

void TSxfWalker::SxfSetFont(const char* name, char set) {
  // A null name counts as an empty one, which matches the state after a reset: nothing is written
  // until some other name has been in use.
  std::string clean = name ? std::string(name, strnlen(name, 260)) : std::string();
  RemoveFontNameControls(clean);
  // The standard font (SD, SS) and the alternate font (AD, SA) are remembered apart. A text that
  // changes between letters and pairs then defines each font once and only switches between them.
  std::string& last = set == 'P' ? lastFontP_ : lastFont0_;
  if (clean != last) {
    last = clean;
    Out += "CO\"FntNam=";
    if (clean.empty())
      Out += '0';
    else
      Out += (set == 'P' ? "128," : "1,") + clean;
    Out += set == 'P' ? "\";AD1,1643,7,80;" : "\";SD1,48;";
  }
  if (set != lastSet_) {
    lastSet_ = set;
    Out += set == '0' ? "SS;" : "SA;";
  }
}

void TSxfWalker::SxfWriteLabel(std::string_view text) {
  // Byte 3 ends the label, so the text must not hold one; BuildSxfLabelText has already taken it
  // out.
  Out += "LB";
  Out += text;
  Out += '\x03';
}

// ---------------------------------------------------------------- text

void TSxfWalker::DrawSxfText(const TextRecord& r) {
  SxfPenUp();
  const TSxfPlacement& p = Placement;
  double width = r.width, height = r.height, angle = r.angle;
  // A placement with X scale 0 leaves no text: only the move to its corner.
  const bool zero = p.scaleX == 0;
  if (!zero && std::fabs(p.scaleX - p.scaleY) / p.scaleX > 0.001) {
    // The box's width and height are placed as two vectors; taking off the placed origin removes
    // the offset and leaves scale and rotation.
    double wx = width * std::cos(angle * kRad), wy = width * std::sin(angle * kRad);
    double hx = -height * std::sin(angle * kRad), hy = height * std::cos(angle * kRad);
    double ox = 0, oy = 0;
    TransformSxfPoint(ox, oy);
    TransformSxfPoint(wx, wy);
    TransformSxfPoint(hx, hy);
    wx -= ox;
    wy -= oy;
    hx -= ox;
    hy -= oy;
    const double len = std::hypot(wx, wy);
    width = len / p.scaleX;
    // The area spanned by the two vectors divided by the width is the upright height, even if the
    // box was skewed. Dividing by scaleX undoes the multiplication at SxfSetCharSize: a box of 10
    // by 5 under scales 2 and 3 becomes 10 by 7.5, drawn 20 by 15.
    height = (len > 0 ? std::fabs(wx * hy - wy * hx) / len : std::hypot(hx, hy)) / p.scaleX;
    angle = AngleOfVector(wy, wx);
  }
  static constexpr double kCornerX[10] = {0, 0, -0.5, -1, 0, -0.5, -1, 0, -0.5, -1};
  static constexpr double kCornerY[10] = {0, 0, 0, 0, -0.5, -0.5, -0.5, -1, -1, -1};
  // Base points run from the lower left corner, three to a row, upwards. Point 5 of a box of 20 by
  // 10 moves the start by (-10, -5); a code outside 1 to 9 counts as 1.
  const int base = r.basePoint >= 1 && r.basePoint <= 9 ? r.basePoint : 1;
  double cx = r.x + kCornerX[base] * width, cy = r.y + kCornerY[base] * height;
  // Turned about the reference point, so the shift follows the text's own angle.
  RotateSxfPoint(cx, cy, r.x, r.y, angle);
  SxfPlotAbsolutePoint(cx, cy);

  std::string text(r.text, strnlen(r.text, sizeof r.text));
  RemoveLabelControls(text);
  if (text.empty() || zero) return;
  SelectSxfPen(r.colour, 2);
  double page = angle + p.rotation;
  if (page >= 360)
    page -= 360;
  else if (page <= -360)
    page += 360;
  SxfSetDirection(page);
  const bool horizontal = r.direction == 1;
  SxfSetTextDirection(horizontal ? 0 : 1);

  double cellW = 0, cellH = 0, spacing = 0;
  // The height goes in before the width. The cell sizes come back without the placement's scale,
  // which is applied for each run below.
  BuildSxfLabelText(r.direction, text, cellW, label_, spacing, cellH, r.spacing, height, width);
  // An unknown font code gives null, which SxfSetFont treats as an empty name.
  const char* font = r.font >= 1 && r.font <= 1024 ? s_.SxfFontNames[size_t(r.font - 1)].get() : nullptr;
  double column = height;
  std::string_view label = label_;
  for (size_t at = 0; at < label.size();) {
    const bool dual = label[at] == kShiftOut;
    // As runs alternate, the next run begins at the other marker; the last one ends with the
    // label.
    size_t end = label.find(dual ? kShiftIn : kShiftOut, at + 1);
    if (end == std::string_view::npos) end = label.size();
    const std::string_view run = label.substr(at + 1, end - at - 1);
    at = end;
    const size_t chars = dual ? run.size() / 2 : run.size();
    // Across, a pair is two cells wide; downwards, cellW is the width of the whole box, which a
    // pair fills and a letter fills by half.
    const double w = dual ? (horizontal ? 2 * cellW : cellW) : (horizontal ? cellW : cellW / 2);
    if (!horizontal) {
      // Each vertical run gets its own starting point, column millimetres from the corner at right
      // angles to the text angle. column starts at the box height and shrinks by the run's length,
      // without a gap after its last character: three cells of 10 with spacing 1 take 32.
      column -= (cellH + spacing) * double(chars) - spacing;
      double x = cx + column * std::cos((angle + 90) * kRad), y = cy + column * std::sin((angle + 90) * kRad);
      SxfPlotAbsolutePoint(x, y);
    }
    // Height takes scaleX as well, since the difference between the scales has already gone into
    // width and height.
    SxfSetCharSize(w * p.scaleX, cellH * p.scaleX, spacing * p.scaleX);
    SxfSetFont(font, dual ? 'P' : '0');
    SxfSetSlant(r.slant);
    SxfWriteLabel(run);
  }
}

void TSxfWalker::DrawTextPart(int layer, int colour, const TextPart& t) {
  if (t.flag != 1) return;
  TextRecord r{};
  r.layer = layer;
  r.colour = colour;
  r.font = t.font;
  // Copies as many bytes as the target holds, so the part's text array must be at least that long;
  // the line below makes sure the copy ends.
  std::memcpy(r.text, t.text, sizeof r.text);
  r.text[sizeof r.text - 1] = 0;
  r.x = t.x;
  r.y = t.y;
  r.height = t.height;
  r.width = t.width;
  r.spacing = t.spacing;
  r.angle = t.angle;
  r.slant = t.slant;
  r.basePoint = t.basePoint;
  r.direction = t.direction;
  DrawSxfText(r);
}

// ---------------------------------------------------------------- terminators

void TSxfWalker::DrawSxfTerminator(int code, double x, double y, double a, double s) {
  const double c = std::cos(a), sn = std::sin(a);
  // Works in page coordinates, past Placement: shapes are given with the tip at (0, 0) and the
  // body along the angle a, then turned and moved to (x, y).
  auto at = [&](double px, double py) { SxfPlotAbsolute(x + px * c - py * sn, y + px * sn + py * c); };
  const double W = 7.5 * s, H = 1.25 * s, G = 2.5 * s * std::cos(45 * kRad);
  auto stroke = [&](std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [px, py] : points) {
      if (first) SxfPenUp();
      at(px, py);
      if (first) SxfPenDown();
      first = false;
    }
  };
  auto filled = [&](std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [px, py] : points) {
      if (first) {
        SxfPenUp();
        at(px, py);
        // The pen must already stand at the first corner, because PM0 takes its position as the
        // start of the polygon.
        Out += "PM0";
        SxfPenDown();
      } else {
        at(px, py);
      }
      first = false;
    }
    // FT without values goes back to solid filling, so a pattern set by an earlier fill does not
    // show in the terminator.
    Out += "PM2FTFP;";
  };
  switch (code) {
    case 1:
    case 11: stroke({{0, 0}, {W, H}, {W, -H}, {0, 0}}); break;
    case 2: stroke({{-H, -H}, {H, -H}, {H, H}, {-H, H}, {-H, -H}}); break;
    case 3:
    case 4: DrawSxfCircle(H, x, y); break;
    case 5: filled({{-H, -H}, {H, -H}, {H, H}, {-H, H}, {-H, -H}}); break;
    case 6: filled({{0, 0}, {W, H}, {W, -H}, {0, 0}}); break;
    case 7:
      // The CI has to stand between PM0 and PM2 to be filled, which is why DrawSxfCircle is not
      // used here.
      SxfPenUp();
      SxfPlotAbsolute(x, y);
      Out += "PM0";
      SxfPenDown();
      Out += "CI";
      Out += std::to_string(std::llrint(H * kPlotterUnitsPerMm));
      Out += ";PM2FTFP;";
      break;
    case 8: {
      SxfPenUp();
      for (int i = 0; i < 25; ++i) {
        // Two quarter circles form an S from (-G, -G) through (0, 0) to (G, G). The first 13
        // points run from 270 to 360 degrees; the second part starts at 172.5, as 180 would repeat
        // the middle point.
        const double t = (i < 13 ? 270 + 7.5 * i : 172.5 - 7.5 * (i - 13)) * kRad;
        at((i < 13 ? -G : G) + G * std::cos(t), G * std::sin(t));
        if (i == 0) SxfPenDown();
      }
      break;
    }
    case 9: stroke({{W, H}, {0, 0}, {W, -H}}); break;
    case 10: stroke({{-G, -G}, {G, G}}); break;
    default: break;  // 0 and unknown codes draw nothing
  }
}

void TSxfWalker::DrawSxfLeader(size_t count, const double* x, const double* y) {
  if (count < 2) return;
  SxfPenUp();
  SxfPlotAbsolute(x[0], y[0]);
  SxfPenDown();
  SxfPlotAbsolute(x[1], y[1]);
  for (size_t i = 2; i < count; ++i) {
    // Continues the PA written just above, which has not been closed. The points are page
    // coordinates, like those of DrawSxfTerminator.
    Out += ',';
    FormatSxfXY(x[i], y[i]);
  }
}

// ---------------------------------------------------------------- dimensions

// The pen and line kind of the header and the dimension line; returns its
// direction in degrees.
double TSxfWalker::DrawDimensionLine(const FeatureHead& head, double x1, double y1, double x2, double y2) {
  SelectSxfLineKind(head.lineKind);
  SelectSxfPen(head.colour, head.lineWidth);
  DrawSxfSegment(x1, y1, x2, y2);
  return AngleOfVector(y2 - y1, x2 - x1);
}

void TSxfWalker::DrawSxfSegment(double x1, double y1, double x2, double y2) {
  SxfPenUp();
  SxfPlotAbsolutePoint(x1, y1);
  SxfPenDown();
  SxfPlotAbsolutePoint(x2, y2);
}

// The terminator at its point, aimed 10 mm along angle (degrees) in the
// feature's coordinates; the direction is taken after the placement.
void TSxfWalker::DrawAimedTerminator(const Terminator& t, double angle) {
  double x = t.x, y = t.y;
  // Measuring between two placed points gets rotation, mirroring and unequal scales right without
  // cases of their own.
  double ax = t.x + 10 * std::cos(angle * kRad), ay = t.y + 10 * std::sin(angle * kRad);
  TransformSxfPoint(x, y);
  TransformSxfPoint(ax, ay);
  // AngleOfVector gives degrees and DrawSxfTerminator takes radians. The size is passed as it is,
  // so a scaled figure keeps its terminators' size.
  DrawSxfTerminator(t.code, x, y, AngleOfVector(ay - y, ax - x) * kRad, t.size);
}

void TSxfWalker::DrawLinearDimension(const LinearDimensionRecord& r) {
  const double a = DrawDimensionLine(r.head, r.x1, r.y1, r.x2, r.y2);
  for (const ExtensionLine* e : {&r.extension1, &r.extension2})
    if (e->flag == 1) DrawSxfSegment(e->x1, e->y1, e->x2, e->y2);
  // The angle a leads from the line's first point to its second. With flag 1 the two terminators
  // point opposite ways, the first along a; any other positive flag turns its terminator round,
  // and 0 or less draws none.
  if (r.terminator1.flag > 0) DrawAimedTerminator(r.terminator1, r.terminator1.flag == 1 ? a : a + 180);
  if (r.terminator2.flag > 0) DrawAimedTerminator(r.terminator2, r.terminator2.flag == 1 ? a + 180 : a);
  // The text comes last because it selects a pen of its own, which the lines and terminators must
  // not pick up.
  DrawTextPart(r.head.layer, r.head.colour, r.text);
}

void TSxfWalker::DrawCurveDimension(const AngularDimensionRecord& r) {
  ArcRecord arc{};
  arc.head = r.head;
  arc.centreX = r.centreX;
  arc.centreY = r.centreY;
  arc.radius = r.radius;
  // Direction 0 makes the arc run counter-clockwise from startAngle, which the signs of the turns
  // below depend on.
  arc.direction = 0;
  arc.startAngle = r.startAngle;
  arc.endAngle = r.endAngle;
  DrawSxfArcFeature(arc);
  for (const ExtensionLine* e : {&r.extension1, &r.extension2})
    if (e->flag == 1) DrawSxfSegment(e->x1, e->y1, e->x2, e->y2);
  // Each terminator aims at the point 5 degrees along the arc.
  auto aimed = [&](const Terminator& t, double turn) {
    if (t.flag <= 0) return;
    // The chord to a point 5 degrees on stands in for the tangent: at radius 50 that point is
    // about 4.4 mm away.
    const double b = (AngleOfVector(t.y - r.centreY, t.x - r.centreX) + turn) * kRad;
    double x = t.x, y = t.y;
    double ax = r.centreX + r.radius * std::cos(b), ay = r.centreY + r.radius * std::sin(b);
    TransformSxfPoint(x, y);
    TransformSxfPoint(ax, ay);
    DrawSxfTerminator(t.code, x, y, AngleOfVector(ay - y, ax - x) * kRad, t.size);
  };
  aimed(r.terminator1, r.terminator1.flag == 1 ? 5 : -5);
  aimed(r.terminator2, r.terminator2.flag == 1 ? -5 : 5);
  DrawTextPart(r.head.layer, r.head.colour, r.text);
}

void TSxfWalker::DrawRadiusDimension(const RadiusDimensionRecord& r) {
  const double a = DrawDimensionLine(r.head, r.x1, r.y1, r.x2, r.y2);
  // Unlike in the linear dimension, it is flag 2 that aims along the line; other positive flags
  // aim back.
  if (r.terminator.flag > 0) DrawAimedTerminator(r.terminator, r.terminator.flag == 2 ? a : a + 180);
  DrawTextPart(r.head.layer, r.head.colour, r.text);
}

void TSxfWalker::DrawDiameterDimension(const DiameterDimensionRecord& r) {
  const double a = DrawDimensionLine(r.head, r.x1, r.y1, r.x2, r.y2);
  if (r.terminator1.flag > 0) DrawAimedTerminator(r.terminator1, r.terminator1.flag == 1 ? a : a + 180);
  if (r.terminator2.flag > 0) DrawAimedTerminator(r.terminator2, r.terminator2.flag == 1 ? a + 180 : a);
  DrawTextPart(r.head.layer, r.head.colour, r.text);
}

// ---------------------------------------------------------------- labels and balloons

void TSxfWalker::DrawLabel(void* record, bool balloon) {
  const FeatureHead& head = *static_cast<const FeatureHead*>(record);
  SelectSxfLineKind(head.lineKind);
  SelectSxfPen(head.colour, head.lineWidth);
  // Exactly one of label and b is set, and the choices below test b alone.
  const LabelRecord* label = balloon ? nullptr : static_cast<const LabelRecord*>(record);
  const BalloonRecord* b = balloon ? static_cast<const BalloonRecord*>(record) : nullptr;
  if (b) {
    double x = b->centreX, y = b->centreY;
    TransformSxfPoint(x, y);
    DrawSxfCircle(b->radius * std::fabs(Placement.scaleX), x, y);
  }
  FetchPoints(record, b ? b->count : label->count, b ? "BALLOON" : "LABEL");
  // The points become page coordinates in place, because the leader and the terminator are drawn
  // without Placement.
  for (size_t i = 0; i < px_.size(); ++i) TransformSxfPoint(px_[i], py_[i]);
  DrawSxfLeader(px_.size(), px_.data(), py_.data());
  // The terminator sits on the first point and lies towards the second, so a single point has no
  // direction to give it.
  if (px_.size() >= 2)
    DrawSxfTerminator(b ? b->terminator : label->terminator, px_[0], py_[0],
                      AngleOfVector(py_[1] - py_[0], px_[1] - px_[0]) * kRad,
                      b ? b->terminatorSize : label->terminatorSize);
  DrawTextPart(head.layer, head.colour, b ? b->text : label->text);
}

}  // namespace kv
