#include "comments/comment_info_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "comments/comment_property_values.h"
#include "hpgl/arcs.h"
#include "model/numeric.h"
#include "model/raster_store.h"
#include "program/color_index.h"
#include "program/display_units.h"
#include "text/font_metrics.h"
#include "text/text_fonts.h"

namespace kv {

const std::array<const char*, 14> kComLineKindItems = {"Line(Solid)",
                                                       "Starting-point Arrow",
                                                       "End-point Arrow",
                                                       "Starting and End point Arrow",
                                                       "Cloud Mark",
                                                       "B-Spline",
                                                       "Dotted Line",
                                                       "Dashed Line 1",
                                                       "Dashed Line 2",
                                                       "1-point dashed Line 1",
                                                       "1-point dashed Line 2",
                                                       "2-point dashed Line 1",
                                                       "2-point dashed Line 2",
                                                       "3-point dashed Line"};
const std::array<const char*, 8> kComSurfaceItems = {"Nothing",
                                                     "Solid Painting",
                                                     "Horizontal Hatching",
                                                     "Vertical Hatching",
                                                     "HorizontalVertical CrossHatching",
                                                     "45-degree Hatching",
                                                     "-45-degree Hatching",
                                                     "45-degree Cross Hatching"};
const std::array<const char*, 4> kComDirectionItems = {"0:Right-Holizontal writing",
                                                       "1:Down-Vertical writing", "2:Left-Horizontal writing",
                                                       "3:Up-Vertical writing"};
const std::array<const char*, 18> kComControlPointItems = {
    "01:Small,Left   Lower",  "02:Small,Left   Middle", "03:Small,Left   Upper",  "04:Small,Center Lower",
    "05:Small,Center Middle", "06:Small,Center Upper",  "07:Small,Right  Lower",  "08:Small,Right  Middle",
    "09:Small,Right  Upper",  "11:Large,Left   Lower",  "12:Large,Left   Middle", "13:Large,Left   Upper",
    "14:Large,Center Lower",  "15:Large,Center Middle", "16:Large,Center Upper",  "17:Large,Right  Lower",
    "18:Large,Right  Middle", "19:Large,Right  Upper"};
const std::array<const char*, 4> kComRotationItems = {"  0 degrees", " 90 degrees", "180 degrees",
                                                      "270 degrees"};

std::string PadFixed(int width, int decimals, double value) {
  char buf[400];
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // no "-0.000"
  const auto r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 30));
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  if (int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), ' ');
  return s;
}

std::string CaptionWithoutUnit(const std::string& caption) {
  if (caption.size() >= 4 && caption.back() == ')' && caption[caption.size() - 4] == '(')
    return caption.substr(0, caption.size() - 4);
  return caption;
}

const char* CharsetName(uint8_t charset) {
  switch (charset) {
    case 0: return "ANSI_CHARSET";
    case 1: return "DEFAULT_CHARSET";
    case 128: return "SHIFTJIS_CHARSET";
    case 129: return "HANGEUL_CHARSET";
    case 134: return "GB2312_CHARSET";
    case 136: return "CHINESEBIG5_CHARSET";
    case 255: return "OEM_CHARSET";
    default: return "";
  }
}

// ---- lengths and areas -----------------------------------------------------------

namespace {

struct TPt {
  double x = 0, y = 0;
};

double Dist(TPt a, TPt b) { return std::hypot(b.x - a.x, b.y - a.y); }
double RoundUm(double v) { return std::nearbyint(v); }

// The sweep in degrees from angle s to angle e (both -180..180) turning
// counter-clockwise or clockwise; a full turn when they nearly coincide.
double SweepDegrees(double s, double e, bool ccw) {
  if (std::fabs(e - s) < 0.01) return 360;
  double sw = ccw ? e - s : s - e;
  if (sw <= 0) sw += 360;
  return sw;
}

// One curved piece: an arc from a to b about c, its signed sweep in radians
// (positive counter-clockwise) and radius.
struct TCurve {
  TPt a, b;
  double radius = 0, sweep = 0;
};

bool CurveAbout(TPt c, TPt a, TPt b, bool ccw, TCurve& out) {
  out.a = a;
  out.b = b;
  out.radius = Dist(c, a);
  const double s = AngleOfVector(a.y - c.y, a.x - c.x), e = AngleOfVector(b.y - c.y, b.x - c.x);
  const double sw = SweepDegrees(s, e, ccw) * std::numbers::pi / 180;
  out.sweep = ccw ? sw : -sw;
  return true;
}

// The fillet of radius r at corner p between a and b: the tangent points
// and the arc between them. False when the corner is straight.
bool Fillet(TPt a, TPt p, TPt b, double r, TCurve& out) {
  const double l1 = Dist(a, p), l2 = Dist(p, b);
  if (l1 == 0 || l2 == 0) return false;
  const TPt d1{(p.x - a.x) / l1, (p.y - a.y) / l1}, d2{(b.x - p.x) / l2, (b.y - p.y) / l2};
  const double cross = d1.x * d2.y - d1.y * d2.x;
  const double n1 = AngleOfVector(d1.x, -d1.y), n2 = AngleOfVector(d2.x, -d2.y);
  double turn = std::fabs(n2 - n1);
  if (turn > 180) turn = 360 - turn;
  if (turn < 1e-9) return false;
  double c = CosDeg(turn / 2);
  if (c < 0.00001) c = 0.00001;
  TPt u{-d1.x + d2.x, -d1.y + d2.y};
  const double lu = std::hypot(u.x, u.y);
  if (lu < 1e-12) {
    u = {-d1.y, d1.x};  // a reversal: any side
  } else {
    u = {u.x / lu, u.y / lu};
  }
  const double dc = r / c;
  const TPt centre{p.x + u.x * dc, p.y + u.y * dc};
  auto foot = [&](TPt o, TPt d) {
    const double t = (centre.x - o.x) * d.x + (centre.y - o.y) * d.y;
    return TPt{o.x + d.x * t, o.y + d.y * t};
  };
  const TPt t1 = foot(a, d1), t2 = foot(p, d2);
  return CurveAbout(centre, t1, t2, cross > 0, out);
}

std::vector<TPt> Points(const ComFLinDataTyp& line, std::vector<int32_t>& codes) {
  std::vector<TPt> pts;
  codes.clear();
  for (const ComPntDataTyp* q = line.firstPoint; q; q = q->next) {
    pts.push_back({double(q->x), double(q->y)});
    codes.push_back(q->code);
  }
  return pts;
}

// Walks one section [s, end) as the outline is drawn and calls straight(a, b)
// and curve(c) for every piece; closed(i) is asked after each point i > s and
// ends the walk when it returns true.
template <class Straight, class Curve, class Closed>
void WalkSection(const std::vector<TPt>& p, const std::vector<int32_t>& codes, std::size_t s, std::size_t end,
                 Straight straight, Curve curve, Closed closed) {
  TPt e = p[s];
  for (std::size_t i = s; i < end; ++i) {
    const int32_t code = i == s && IsSectionStart(codes[i]) ? codes[i] + 10 : codes[i];
    const bool between = i > s && i + 1 < end;
    if (i == s) {
      e = p[i];
      continue;
    }
    if (codes[i - 1] == kArcThroughCode && i - 1 > s) {
      e = p[i];
    } else if (code == kArcThroughCode && between) {
      const TArcFromPoints a =
          ArcFromThreePoints(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
      if (a.kind == akArc || a.kind == akCircle) {
        straight(e, p[i - 1], false);
        TCurve c;
        CurveAbout({a.cx, a.cy}, p[i - 1], p[i + 1], a.sweep > 0, c);
        curve(c);
      } else {
        straight(e, p[i + 1], true);
      }
      e = p[i + 1];
    } else if (code > 0 && between) {
      TCurve c;
      if (Fillet(p[i - 1], p[i], p[i + 1], double(code), c)) {
        straight(e, c.a, false);
        curve(c);
        e = {RoundUm(c.b.x), RoundUm(c.b.y)};
      } else {
        straight(e, p[i], true);
        e = p[i];
      }
    } else {
      straight(e, p[i], true);
      e = p[i];
    }
    if (closed(i)) return;
  }
}

std::vector<std::size_t> SectionStarts(const std::vector<int32_t>& codes) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (i == 0 || IsSectionStart(codes[i])) starts.push_back(i);
  starts.push_back(codes.size());
  return starts;
}

}  // namespace

void ReqLinLeng(const ComFLinDataTyp& line, double& outer, double& inner) {
  outer = inner = 0;
  std::vector<int32_t> codes;
  const std::vector<TPt> p = Points(line, codes);
  if (p.empty()) return;
  const std::vector<std::size_t> starts = SectionStarts(codes);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    double total = 0;
    WalkSection(
        p, codes, starts[k], starts[k + 1],
        [&](TPt a, TPt b, bool rounded) { total += rounded ? RoundUm(Dist(a, b)) : Dist(a, b); },
        [&](const TCurve& c) { total += c.radius * std::fabs(c.sweep); }, [](std::size_t) { return false; });
    (k == 0 ? outer : inner) += total;
  }
}

void ReqLinArea(const ComFLinDataTyp& line, double& outer, double& inner) {
  outer = inner = 0;
  std::vector<int32_t> codes;
  const std::vector<TPt> p = Points(line, codes);
  if (p.empty()) return;
  const std::vector<std::size_t> starts = SectionStarts(codes);
  bool haveOuter = false;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::size_t s = starts[k];
    double trap = 0, segs = 0;
    bool isClosed = false;
    auto piece = [&](TPt a, TPt b) { trap += (a.x + b.x) * (b.y - a.y) / 2; };
    WalkSection(
        p, codes, s, starts[k + 1], [&](TPt a, TPt b, bool) { piece(a, b); },
        [&](const TCurve& c) {
          piece(c.a, c.b);
          segs += (c.sweep - std::sin(c.sweep)) * c.radius * c.radius / 2;
        },
        [&](std::size_t i) {
          if (p[i].x != p[s].x || p[i].y != p[s].y) return false;
          int plain = 0;
          for (std::size_t j = s; j <= i; ++j) {
            const int32_t c = j == s && IsSectionStart(codes[j]) ? codes[j] + 10 : codes[j];
            if (c != kArcStartCode) ++plain;
          }
          if (plain < 3) {
            trap = 0;
            segs = std::fabs(segs);
          }
          isClosed = true;
          return true;
        });
    if (!isClosed) continue;
    const double area = trap >= 0 ? trap + segs : -(trap + segs);
    if (!haveOuter) {
      outer = area;
      haveOuter = true;
    } else {
      inner += area;
    }
  }
}

// ---- the blocks ------------------------------------------------------------------------

namespace {

struct TFormat {
  const LengUnitType& len;
  const LengUnitType& area;
  std::string Len(int width, double um) const {
    return PadFixed(width, len.decimals + 3, um * 0.001 / len.factor);
  }
  std::string Area(int width, double um2) const {
    return PadFixed(width, area.decimals + 3, um2 * 0.000001 / area.factor);
  }
  std::string LineWidth(int32_t w) const { return PadFixed(7, 3, w * 0.01 / len.factor); }
  std::string Point(double x, double y) const { return Len(12, x) + " " + Len(12, y); }
};

std::string ColorLine(const std::string& caption, uint8_t index) {
  const uint32_t c = index == 0 ? 0 : ColorIndexToRgb(index);
  return caption + std::to_string(index) + " Red=" + std::to_string(c & 0xFF) +
         " Green=" + std::to_string((c >> 8) & 0xFF) + " Blue=" + std::to_string((c >> 16) & 0xFF);
}

std::string Item(const auto& list, int index) {
  return index >= 0 && std::size_t(index) < list.size() ? std::string(list[std::size_t(index)])
                                                        : std::string();
}

int LineKindItem(uint8_t bspline, uint8_t cloud, uint8_t startArrow, uint8_t endArrow, uint8_t kind) {
  return LineShapeEntryOf({startArrow, endArrow, cloud, bspline, kind});
}

struct TLineHead {
  uint8_t layer, color;
  int32_t width, pitch;
  int kindItem;
  uint8_t lineKind;
  const std::array<uint8_t, 4>& gaps;
};

void LineHead(std::vector<std::string>& out, const TLineHead& h, const TComInfoCaptions& cap,
              const TFormat& f) {
  out.push_back(cap.layer + std::to_string(h.layer));
  out.push_back(ColorLine(cap.lineColor, h.color));
  out.push_back(CaptionWithoutUnit(cap.lineWidth) + f.LineWidth(h.width));
  out.push_back(CaptionWithoutUnit(cap.pitch) + f.Len(7, h.pitch));
  out.push_back(cap.lineKind + Item(kComLineKindItems, h.kindItem));
  if (h.lineKind > 5) {
    if (cap.showLongDash) out.push_back(cap.longDash + std::to_string(h.gaps[1]));
    out.push_back(cap.gap + std::to_string(h.gaps[3]));
    if (cap.showShortDash) out.push_back(cap.shortDash + std::to_string(h.gaps[2]));
  }
}

std::string Numbered(std::size_t n) {
  std::string s(n <= 9 ? 1 : 0, ' ');
  return s += std::to_string(n);
}

const char* kHeaderXY = "           X            Y";
const char* kHeaderXYR = "           X            Y            R";

void PolylineBlock(std::vector<std::string>& out, const ComFLinDataTyp& l, const TComInfoCaptions& cap,
                   const TFormat& f) {
  LineHead(out,
           {l.layer, l.lineColor, l.lineWidth, l.pitch,
            LineKindItem(l.bspline, l.cloud, l.startArrow, l.endArrow, l.lineKind), l.lineKind, l.gaps},
           cap, f);
  if (cap.showSurface) {
    out.push_back(cap.surface + Item(kComSurfaceItems, l.surface));
    out.push_back(ColorLine(cap.surfaceColor, l.surfaceColor));
    out.push_back(CaptionWithoutUnit(cap.hatchPitch) + f.Len(7, l.hatchPitch));
  }
  const bool plain = !l.cloud && !l.bspline;
  if (plain) {
    double lo, li, ao, ai;
    ReqLinLeng(l, lo, li);
    ReqLinArea(l, ao, ai);
    std::string t = "Total line length:" + f.Len(7, lo + li);
    if (li != 0) t += "=" + f.Len(7, lo) + "(Out)+" + f.Len(7, li) + "(In)";
    out.push_back(t);
    std::string a = "Area:" + f.Area(7, ao - ai);
    if (ai != 0) a += "=" + f.Area(7, ao) + "(Out)-" + f.Area(7, ai) + "(In)";
    out.push_back(a);
  }
  out.push_back(kHeaderXYR);
  std::size_t n = 0;
  for (const ComPntDataTyp* q = l.firstPoint; q; q = q->next) {
    ++n;
    if (plain && IsSectionStart(q->code)) out.push_back("Window start");
    std::string s = Numbered(n) + " " + f.Point(q->x, q->y);
    if (plain) {
      if (q->code == kArcStartCode || q->code == kSectionArcStartCode) {
        if (!q->next || !q->next->next) {
          s += "Abnormal Arc start";
        } else {
          const ComPntDataTyp *b = q->next, *c = b->next;
          const TArcFromPoints a = ArcFromThreePoints(q->x, q->y, b->x, b->y, c->x, c->y);
          const double r = std::hypot(q->x - a.cx, q->y - a.cy);
          if (a.kind == akPoint)
            s += "            0 Pnt Arc start";
          else if (a.kind == akArc)
            s += " " + f.Len(12, r) + (a.sweep > 0 ? " Arc start CCW" : " Arc start CW");
          else if (a.kind == akCircle)
            s += " " + f.Len(12, r) + " Circle start";
        }
      } else if (q->code == kArcThroughCode) {
        s += "              Arc midle";
      } else {
        s += ' ';
        s += f.Len(12, q->code);
        s += " Line";
      }
    }
    out.push_back(s);
  }
}

void LineBlock(std::vector<std::string>& out, const ComLinDataTyp& l, const TComInfoCaptions& cap,
               const TFormat& f) {
  LineHead(out,
           {l.layer, l.lineColor, l.lineWidth, l.pitch,
            LineKindItem(0, l.cloud, l.startArrow, l.endArrow, l.lineKind), l.lineKind, l.gaps},
           cap, f);
  if (!l.cloud) out.push_back("Total line length:" + f.Len(7, Distance(l.x1, l.y1, l.x2, l.y2)));
  out.push_back(kHeaderXYR);
  out.push_back(" 1 " + f.Point(l.x1, l.y1));
  out.push_back(" 2 " + f.Point(l.x2, l.y2));
}

std::string DecodeText(const std::string& text, uint8_t charset) {
  if (IsUtf8Text(text) && charset != 128 && charset != 129 && charset != 134 && charset != 136) return text;
  std::string out;
  if (ConvertTextEncoding(CharsetCodePageName(charset), "UTF-8", text, out)) return out;
  return text;
}

void TextBlock(std::vector<std::string>& out, const ComTxtDatatyp& t, const TComInfoCaptions& cap,
               const TFormat& f) {
  out.push_back(cap.layer + std::to_string(t.layer));
  out.push_back(ColorLine(cap.textColor, t.color));
  out.push_back(CaptionWithoutUnit(cap.textLineWidth) + f.LineWidth(t.textLineWidth));
  out.push_back(cap.textAngle + PadFixed(7, 2, t.angle));
  out.push_back(cap.slant + PadFixed(7, 2, t.slant));
  out.push_back(cap.lineSpacing + PadFixed(7, 2, double(t.lineSpacing) * 100));
  out.push_back(cap.direction + Item(kComDirectionItems, t.direction));
  const int cp = t.controlPoint >= 11 ? t.controlPoint - 2 : t.controlPoint - 1;
  out.push_back(cap.controlPoint + Item(kComControlPointItems, cp));
  out.push_back("Font:" + (t.fontName ? *t.fontName : std::string()));
  out.push_back("Charset:" + std::to_string(t.charset) + " " + CharsetName(t.charset));
  out.push_back(CaptionWithoutUnit(cap.height) + PadFixed(7, 3, t.height * 0.001 / f.len.factor));
  out.push_back(CaptionWithoutUnit(cap.width) + PadFixed(7, 3, t.width * 0.001 / f.len.factor));
  out.push_back(CaptionWithoutUnit(cap.space) + PadFixed(7, 3, t.spacing * 0.001 / f.len.factor));
  out.push_back("String:");
  if (t.text) {
    const std::string s = DecodeText(*t.text, t.charset);
    std::size_t from = 0;
    while (from <= s.size()) {
      std::size_t at = s.find('\n', from);
      if (at == std::string::npos) at = s.size();
      std::string one = s.substr(from, at - from);
      if (!one.empty() && one.back() == '\r') one.pop_back();
      out.push_back(one);
      from = at + 1;
    }
  }
  out.push_back(kHeaderXY);
  out.push_back("   " + f.Point(t.refX, t.refY));
}

void BitmapBlock(std::vector<std::string>& out, const ComBmpDatatyp& b, const TComInfoCaptions& cap,
                 const TFormat& f) {
  out.push_back(cap.layer + std::to_string(b.layer));
  out.push_back(cap.angle + Item(kComRotationItems, int(b.rotation) - 1));
  out.push_back(cap.fileName + b.fileName);
  if (b.image) {
    const TDibHeader& h = b.image->header.h;
    const auto dpi = [](int32_t perMetre) { return int32_t(std::lround(perMetre * 0.0254)); };
    out.push_back("XDPI:" + std::to_string(dpi(h.biXPelsPerMeter)));
    out.push_back("YDPI:" + std::to_string(dpi(h.biYPelsPerMeter)));
    out.push_back("Bit Count  :" + std::to_string(h.biBitCount));
    out.push_back("ImageSize  :" + std::to_string(b.image->bits.size()));
    out.push_back("Width(dot) :" + std::to_string(h.biWidth));
    out.push_back("Height(dot):" + std::to_string(std::abs(h.biHeight)));
  }
  out.push_back("Width(mm)  :" + PadFixed(12, 3, (double(b.xmax) - b.xmin) * 0.001));
  out.push_back("Height(mm) :" + PadFixed(12, 3, -(double(b.ymax) - b.ymin) * 0.001));
  out.push_back(kHeaderXY);
  out.push_back("Min " + f.Point(b.xmin, b.ymin));
  out.push_back("Max " + f.Point(b.xmax, b.ymax));
}

void MacroBlock(std::vector<std::string>& out, const ComMacDatatyp& m, const TComInfoCaptions& cap,
                const TFormat& f) {
  out.push_back(cap.textAngle + PadFixed(7, 2, m.angle));
  out.push_back(cap.scale + PadFixed(7, 2, m.scale));
  out.push_back("Macro name:" + (m.subFile ? m.subFile->name : std::string()));
  out.push_back(kHeaderXY);
  out.push_back("   " + f.Point(m.insertX, m.insertY));
}

void RectBlock(std::vector<std::string>& out, bool longCircle, const ComRecDataTyp& r,
               const TComInfoCaptions& cap, const TFormat& f) {
  out.push_back(cap.layer + std::to_string(r.layer));
  out.push_back(ColorLine(cap.lineColor, r.lineColor));
  out.push_back(CaptionWithoutUnit(cap.lineWidth) + f.LineWidth(r.lineWidth));
  out.push_back(ColorLine(cap.paintColor, r.paintColor));
  out.push_back(r.paintOn ? "PaintON" : "PaintOFF");
  const double w = double(r.xmax) - r.xmin, h = double(r.ymax) - r.ymin, s = std::min(w, h);
  const double perimeter = longCircle ? 2 * (w + h) - 4 * s + std::numbers::pi * s : 2 * (w + h);
  const double area = longCircle ? w * h - s * s + std::numbers::pi * (s / 2) * (s / 2) : w * h;
  out.push_back("Total line length:" + f.Len(7, perimeter));
  out.push_back("Area:" + f.Area(9, area));
  out.push_back(kHeaderXY);
  out.push_back("Min " + f.Point(r.xmin, r.ymin));
  out.push_back("Max " + f.Point(r.xmax, r.ymax));
}

}  // namespace

std::vector<std::string> ComInfoLines(uint8_t kind, const TComEntityHeader& e, int n,
                                      const TComInfoCaptions& cap, uint8_t unit) {
  const TFormat f{LengthUnits[unit < kLengthUnitCount ? unit : 0],
                  AreaUnits[unit < kLengthUnitCount ? unit : 0]};
  std::vector<std::string> out;
  std::string star = "*";
  star += std::to_string(n);
  star += " <";
  switch (ComKindOf(kind)) {
    case ckPolyline:
      out.push_back(star + cap.groupLine + "2>");
      PolylineBlock(out, static_cast<const ComFLinDataTyp&>(e), cap, f);
      break;
    case ckLine:
      out.push_back(star + cap.groupLine + "1>");
      LineBlock(out, static_cast<const ComLinDataTyp&>(e), cap, f);
      break;
    case ckText:
      out.push_back(star + cap.groupText + ">");
      TextBlock(out, static_cast<const ComTxtDatatyp&>(e), cap, f);
      break;
    case ckBitmap:
      out.push_back(star + cap.groupBitmap + ">");
      BitmapBlock(out, static_cast<const ComBmpDatatyp&>(e), cap, f);
      break;
    case ckMacro:
      out.push_back(star + cap.groupMacro + ">");
      MacroBlock(out, static_cast<const ComMacDatatyp&>(e), cap, f);
      break;
    case ckRectangle:
    case ckEllipse:
      out.push_back(star + (kind == ckEllipse ? "Long Circle" : "Rectangle") + ">");
      RectBlock(out, ComKindOf(kind) == ckEllipse, static_cast<const ComRecDataTyp&>(e), cap, f);
      break;
    default: break;
  }
  return out;
}

}  // namespace kv
