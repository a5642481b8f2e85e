// The metafile state a converted drawing carries into HPGL/2: colours,
// pens and brushes as pens, line types and fills, the raster operation as
// merge control, the fill mode, the arc direction and the world transform.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "importers/emf/emf_drawing.h"
#include "program/text_file.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;

// The twenty fixed colours of the system palette (COLORREF), at 0..9 and
// 246..255.
constexpr uint32_t kSystemLow[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                     0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
constexpr uint32_t kSystemHigh[10] = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                                      0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

}  // namespace

// ---- colours, pens and brushes -------------------------------------------------------

uint32_t ResolveColor(TEmfConverter& c, uint32_t color) {
  // Bit 24 marks a palette index. Without it the low 24 bits are taken as the colour itself and
  // the other high bits are dropped.
  if ((color & 0x01000000u) == 0) return color & 0xFFFFFF;
  // The table is built at the first indexed colour and kept until Reset clears PaletteMade, so a
  // drawing without indexed colours does not pay for it.
  if (!c.PaletteMade) {
    c.Palette.fill(0);
    std::copy(std::begin(kSystemLow), std::end(kSystemLow), c.Palette.begin());
    std::copy(std::begin(kSystemHigh), std::end(kSystemHigh), c.Palette.begin() + 246);
    if (c.ReaderPtr()) {
      // Entry i of the metafile's palette goes to slot 10 + i, after the low system colours. The
      // bound of 246 on i makes 255 the last slot written.
      const TEmfPaletteView own = c.Reader().MetafilePalette();
      for (uint32_t i = 0; i < own.entries.size() && i < 246; ++i)
        c.Palette[10 + i] = own.entries[i] & 0xFFFFFF;
    }
    c.PaletteMade = true;
  }
  return c.Palette[color & 0xFF];
}

// Writes the line attributes that differ from those in force, then lets AllocatePen find or define
// a pen of this colour and width. Caps and joins are looked at for geometric extended pens alone;
// other pens leave them as they are.
void ApplyPen(TEmfConverter& c, const TEmfObject& pen) {
  const uint32_t style = pen.penStyle;
  if (pen.kind == TEmfObjectKind::ExtPen && (style & kPsGeometric) != 0) {
    const uint32_t capBits = style & 0xF00, joinBits = style & 0xF000;
    const int cap = capBits == kPsEndCapFlat ? 1 : capBits == kPsEndCapSquare ? 2 : 4;
    const int join = joinBits == kPsJoinBevel ? 5 : joinBits == kPsJoinMiter ? 2 : 6;
    if (cap != c.LineCap || join != c.LineJoin) {
      c.LineCap = cap;
      c.LineJoin = join;
      c.Line = "LA1,";
      AppendInt(c.Line, cap);
      c.Line += ",2,";
      AppendInt(c.Line, join);
      c.Line += ",3,";
      AppendFixed(c.Line, c.MiterLimit, 4, 2);
      c.Line += ';';
      c.EmitHpgl(c.Line);
    }
  }
  const int lineStyle = int(style & 0xFF);
  std::string pattern, userType;
  if (lineStyle == int(kPsUserStyle)) UserLineType(c, pen, pattern, userType);
  // The type command holds the total length but not the dashes, so two user patterns of equal
  // length give the same userType. The patterns are compared as well, or the second pen would be
  // drawn with the dashes of the first.
  if (lineStyle != c.LineType || userType != c.UserLineType ||
      (!userType.empty() && pattern != c.UserPattern)) {
    if (userType.empty()) {
      c.EmitHpgl(LineTypeCommand(lineStyle));
    } else {
      // The UL definition has to precede the LT command that refers to its index. UserPattern
      // outlives a change to a plain line type, so returning to the same dashes writes the LT
      // command alone.
      if (pattern != c.UserPattern) c.EmitHpgl(pattern);
      c.UserPattern = std::move(pattern);
      c.EmitHpgl(userType);
    }
    c.LineType = lineStyle;
    c.UserLineType = std::move(userType);
  }
  c.AllocatePen(ResolveColor(c, pen.color), double(pen.penWidth));
  // AllocatePen leaves its choice in EmfCurrentPen, whether it was found or newly defined. It is
  // noted here because a later brush may move EmfCurrentPen to another pen.
  c.StrokePen = c.EmfCurrentPen;
}

const char* LineTypeCommand(int style) {
  // Indexed by the GDI pen style: 0 is solid, 5 the null pen and 6 the inside-frame pen, which is
  // solid like 0.
  static constexpr const char* kLineTypes[] = {"LT;", "LT3;", "LT1;", "LT5;", "LT6;", "LT0;", "LT;"};
  // Styles without a line type of their own (the alternate style, and a
  // user style without dashes) are drawn solid.
  return style >= 0 && style < 7 ? kLineTypes[style] : "LT;";
}

std::string_view CurrentLineTypeCommand(const TEmfConverter& c) {
  // ApplyPen leaves UserLineType empty while a numbered style is in force, so a non-empty text is
  // the command to use.
  if (!c.UserLineType.empty()) return c.UserLineType;
  return LineTypeCommand(c.LineType);
}

// Builds the UL and LT commands for the dashes of an extended pen. Both strings stay empty when
// there are no dashes or their length is not a positive, finite number; ApplyPen then falls back
// to LineTypeCommand, which gives a solid line.
void UserLineType(const TEmfConverter& c, const TEmfObject& pen, std::string& pattern, std::string& type) {
  pattern.clear();
  type.clear();
  const size_t n = pen.styleEntries.size();
  if (pen.kind != TEmfObjectKind::ExtPen || n == 0) return;
  // An odd count runs twice, the dashes of the first run being the gaps of
  // the second; a user line type holds at most 20 values.
  const size_t count = std::min<size_t>(n % 2 ? 2 * n : n, kUserLineTypeValues);
  // The sum covers the values that are written, repeats included, so the percentages add up to
  // 100. Entries 3, 1, 2 run twice and sum to 12, which gives 25, 8.33, 16.67 and the same again.
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += pen.styleEntries[i % n];
  // The entries are logical units for a geometric pen and device pixels of
  // the reference device for a cosmetic one.
  const bool geometric = (pen.penStyle & kPsGeometric) != 0;
  // UnitMm is millimetres per logical unit and px is pixels per millimetre. A cosmetic sum of 12
  // at 4 pixels per millimetre makes a pattern 3 mm long.
  const double mm = sum * (geometric ? c.UnitMm : 1.0 / c.px);
  if (!(sum > 0) || !std::isfinite(mm) || !(mm > 0)) return;
  pattern = "UL";
  AppendInt(pattern, kUserLineTypeIndex);
  for (size_t i = 0; i < count; ++i) {
    pattern += ',';
    AppendFixed(pattern, pen.styleEntries[i % n] * 100.0 / sum, 4, 2);
  }
  pattern += ';';
  type = "LT";
  AppendInt(type, kUserLineTypeIndex);
  type += ',';
  AppendFixed(type, mm, 5, 3);
  // The closing 1 makes the pattern length absolute, in millimetres, instead of a share of the
  // P1-P2 distance.
  type += ",1;";
}

void ApplyBrush(TEmfConverter& c, const TEmfObject& brush) {
  c.BrushHollow = brush.brushStyle == kBsNull;
  if (brush.brushStyle == kBsSolid) {
    // A width of -1 asks for the colour alone, so a fill can share a pen that was defined for
    // lines of any width.
    c.AllocatePen(ResolveColor(c, brush.color), -1);
    c.FillPen = c.EmfCurrentPen;
    if (c.FillType != 0) {
      c.EmitHpgl("FT;");
      c.FillType = 0;
    }
  } else if (brush.brushStyle == kBsHatched) {
    c.AllocatePen(ResolveColor(c, brush.color), -1);
    c.FillPen = c.EmfCurrentPen;
    // Only six hatches have a fill type here; for a higher number the pen is set and the fill type
    // stays as it was.
    if (brush.hatch > 5) return;
    static constexpr const char* kKind[] = {"FT3,", "FT3,", "FT3,", "FT3,", "FT4,", "FT4,"};
    static constexpr const char* kAngle[] = {",0;", ",90;", ",45;", ",135;", ",0;", ",45;"};
    // The command is joined from kind, spacing and angle: hatch 1 gives FT3, the spacing and 90.
    // It is written at each selection without a comparison, because the spacing depends on the
    // UnitMm of the moment.
    c.Line = kKind[brush.hatch];
    // 1 mm in logical units.
    const double spacing = c.UnitMm > 0 ? 1.0 / c.UnitMm : 0.0;
    AppendFixed(c.Line, std::isfinite(spacing) ? spacing : 0.0, 4, 2);
    c.Line += kAngle[brush.hatch];
    c.EmitHpgl(c.Line);
    c.FillType = brush.hatch < 4 ? 3 : 4;
  }
}

void HandleSelectObject(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  if (!r.Fixed(rec)) return;
  const uint32_t index = rec.value;
  const uint32_t handles = c.PlaybackPtr() ? c.Playback().HandleCount() : 0;
  TEmfObject stock;
  const TEmfObject* o = nullptr;
  // Stock handles carry a high flag bit and so lie beyond the handle table. Without a playback
  // context the count is 0 and every index takes this branch, which keeps Playback() from being
  // called.
  if (index < 1 || index >= handles) {
    stock = TEmfPlayback::StockObject(index | kStockObject);
    o = &stock;
  } else {
    o = c.Playback().Object(index);
  }
  if (!o) return;
  if (o->kind == TEmfObjectKind::Pen || o->kind == TEmfObjectKind::ExtPen)
    ApplyPen(c, *o);
  else if (o->kind == TEmfObjectKind::Brush)
    ApplyBrush(c, *o);
}

void HandleCreateBrush(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrCreateBrushIndirect rec;
  if (!r.Fixed(rec)) return;
  // The brush gets its pen when it is made; it fills once it is selected.
  if (rec.brush.style == kBsSolid || rec.brush.style == kBsHatched)
    c.AllocatePen(ResolveColor(c, rec.brush.color), -1);
}

// ---- attributes ----------------------------------------------------------------------

int MergeControlOf(uint32_t rop) {
  // Takes both the binary codes 1 to 16 and the ternary codes of bit-block records, and gives the
  // operation's index from 0 to 255. Binary 13, copy pen, and ternary 0x00F00021 both give 240.
  switch (rop) {
    case 1:
    case 0x00000042: return 0;
    case 2: return 5;
    case 3: return 10;
    case 4: return 15;
    case 5: return 80;
    case 6:
    case 0x00550009: return 85;
    case 7:
    case 0x005A0049: return 90;
    case 8: return 95;
    case 9: return 160;
    case 10: return 165;
    case 11: return 170;
    case 12: return 175;
    case 13:
    case 0x00F00021: return 240;
    case 14: return 245;
    case 15: return 250;
    case 16:
    case 0x00FF0062: return 255;
    case 0x001100A6:
    case 0x00330008:
    case 0x00440328:
    case 0x00660046:
    case 0x008800C6:
    case 0x00BB0226:
    case 0x00C000CA:
    case 0x00CC0020:
    case 0x00E20746:
    case 0x00EE0086:
    case 0x00FB0A09:
    // A ternary code holds its index in bits 16 to 23: 0x00CC0020 gives 0xCC, which is 204.
    case 0x00FC008A: return int((rop >> 16) & 0xFF);
    default: return 168;
  }
}

void WriteMergeControl(TEmfConverter& c, uint32_t rop) {
  // MergeControl keeps the metafile's code, not the number written. A change between two codes of
  // the same result is therefore written again.
  if (int64_t(rop) == c.MergeControl) return;
  c.MergeControl = int(rop);
  c.Line = "MC1,";
  AppendInt(c.Line, MergeControlOf(rop));
  c.Line += ';';
  c.EmitHpgl(c.Line);
}

void HandleSetRop2(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  if (r.Fixed(rec)) WriteMergeControl(c, rec.value);
}

void HandleSetMiterLimit(TEmfConverter& c, const TEmfRecordView& r) {
  const double limit = TEmfReader::MiterLimit(r);
  // ApplyPen puts MiterLimit into its own LA command, so the limit is stored for later pens as
  // well as written now.
  if (!std::isfinite(limit) || limit == c.MiterLimit) return;
  c.MiterLimit = limit;
  c.Line = "LA3,";
  AppendFixed(c.Line, limit, 4, 2);
  c.Line += ';';
  c.EmitHpgl(c.Line);
}

void HandleSetBkMode(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  // Reset sets the mode to 0, which is neither transparent (1) nor opaque (2), so the first valid
  // setting is written.
  if (!r.Fixed(rec) || int64_t(rec.value) == c.TransparencyMode) return;
  c.TransparencyMode = int(rec.value);
  c.EmitHpgl(rec.value == 2 ? "TR0;" : "TR1;");
}

void HandleSetPolyFillMode(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  if (r.Fixed(rec)) c.PolyFillMode = int(rec.value);
}

void HandleSetArcDirection(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  if (r.Fixed(rec)) c.ArcCounterClockwise = rec.value == 1;
}

TTransformSummary WorldTransformSummary(const TEmfConverter& c) {
  TTransformSummary s;
  if (!c.PlaybackPtr()) return s;
  const TEmfMatrix& m = c.Playback().WorldTransform();
  // The comparison is exact: the identity returns the summary as constructed, and a pure mirror in
  // x adds a scale of -1 without setting active.
  if (m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1) return s;
  if (m.m11 == -1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1) {
    s.scale = -1.0;
    return s;
  }
  s.active = true;
  s.scale = std::hypot(m.m11, m.m12);
  double ax = std::atan2(m.m12, m.m11);
  const double ay = std::atan2(m.m22, m.m21);
  // The angle from the transformed x axis to the transformed y axis, brought into -180 to 180. A
  // plain rotation by 30 degrees has its axes at 30 and 120, so v is 90.
  double v = (ay - ax) * 180.0 / kPi;
  while (v > 180) v -= 360;
  while (v < -180) v += 360;
  // Measured from 90 for a positive angle and from -90 for a mirrored one, so both right-angled
  // cases give 0. Axes 80 degrees apart deviate by 10.
  const double deviation = v > 0 ? 90 - v : -90 - v;
  // Where one axis of the mapping is reversed, a turn runs the other way on paper. The sign
  // changes after v is computed, since v needs the angle before the change.
  if (c.XSameDirection != c.YSameDirection) ax = -ax;
  // Both results are in tenths of a degree: 30 degrees give 300. The skew is rounded to whole
  // degrees first, and a deviation of 5 degrees or less counts as none.
  s.angle = int32_t(RndInt(ax * 1800.0 / kPi));
  s.skew = std::fabs(deviation) > 5 ? int32_t(RndInt(deviation)) * 10 : 0;
  return s;
}

// The record is played first: the summary is that of the transform it set.
void HandleSetWorldTransform(TEmfConverter& c, const TEmfRecordView&) {
  const TTransformSummary s = WorldTransformSummary(c);
  c.TransformActive = s.active;
  c.TransformScale = s.scale;
  c.TransformAngle = s.angle;
  c.TransformSkew = s.skew;
}

}  // namespace kv
