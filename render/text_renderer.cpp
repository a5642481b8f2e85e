// Placement and stroke drawing of labels (TTextFrame, run by the player for
// each label record).
#include "render/text_renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "hpgl/labels.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "render/devices.h"
#include "render/text_frame.h"
#include "text/charset.h"

namespace kv {

namespace {

// Places the lines of one label, strokes its characters, and supplies the angle, curve and spacing
// arithmetic for text drawing. Run picks the drawing method, corrects the sizes, tests the label
// against the view, then sets the text point tx, ty for each line and hands the line to the stroke
// routines, the system-font routines or the device. Stroke glyph points pass through StrokeTo,
// which scales, slants and turns them, while Advance moves the text point from character to
// character. SetAngle must precede offsets and advances, which read the angle state it fills. Line
// attributes and pen changed for a label are put back at its end.
constexpr uint8_t kCR = 13, kLF = 10;

// The limits are symmetric and inside the 32-bit range, so a result can be negated without
// overflow, as TextAdvanceVector does.
int32_t R32(double v) { return RoundClamp(v, -2000000000, 2000000000); }

}  // namespace

// Keep this in step with DoubleByteCharsetOfSet: a set accepted here needs a charset there,
// because the stroke path selects its font by that charset.
bool IsDoubleByteLabelSet(uint8_t set) { return set == 80 || (set >= 152 && set <= 156) || set == 255; }

uint8_t DoubleByteCharsetOfSet(uint8_t set) {
  switch (set) {
    case 80:
    case 152:
    case 153: return kCharsetShiftJis;
    case 154:
    case 255: return kCharsetGb2312;
    case 155: return kCharsetBig5;
    case 156: return kCharsetHangeul;
    default: return 0;
  }
}

// The order of the tests decides. Set 255 is settled first, by font kind and stroke font alone;
// downloaded characters come next; a device that takes strokes only then overrides the font
// settings. SelectStrokeFont is both the test and the selection, so asking may change the current
// stroke font.
uint8_t TextDrawMethod(TRenderView& f, const txtdatatyp& L) {
  const TSettings& s = f.settings();
  TStrokeFonts& fonts = f.textState().Fonts;
  const uint8_t set = L.charSet;
  if (set == 255)
    return s.TextFontKind == 0 && SelectStrokeFont(fonts, kCharsetGb2312) ? tmDoubleByteStroke
                                                                          : tmSystemFontDouble;
  if (set == 231) return tmDownload;
  const bool dbl = IsDoubleByteLabelSet(set);
  if (f.Device().StrokeTextOnly(f.Context(), L)) return dbl ? tmDoubleByteStroke : tmStroke;
  if (s.TextFontKind != 0) return dbl ? tmSystemFontDouble : tmSystemFont;
  // The label's own font number may name a charset as well. If the stroke font for it cannot be
  // selected, even a single-byte label goes to the system font.
  const uint8_t fn = L.fontNumber;
  if ((fn == kCharsetGb2312 || fn == kCharsetHangeul || fn == kCharsetBig5) && !SelectStrokeFont(fonts, fn))
    return dbl ? tmSystemFontDouble : tmSystemFont;
  // A Shift-JIS label whose stroke font cannot be read falls back to the
  // system font as the other double-byte sets do, rather than drawing
  // nothing.
  if (dbl && DoubleByteCharsetOfSet(set) == kCharsetShiftJis && !SelectStrokeFont(fonts, kCharsetShiftJis))
    return tmSystemFontDouble;
  return dbl ? tmDoubleByteStroke : tmStroke;
}

// fmod leaves a value strictly between -360 and 360, so one correction is enough: 170 + 20 gives
// 190, then -170. Both 180 and -180 can be returned.
double NormalizeAngleSum(double a, double b) {
  double r = std::fmod(a + b, 360.0);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  return r;
}

// The weights sum to 1, for example 0.25, 0.5, 0.25 at the fifth point. p0 itself is not among the
// results, so a caller has to start its line there.
std::array<TDcPoint, 10> QuadSplinePoints(TDcPoint p0, TDcPoint p1, TDcPoint p2) {
  std::array<TDcPoint, 10> r;
  for (int i = 1; i <= 10; ++i) {
    const double t = i * 0.1, u = 1 - t;
    const double a = u * u, b = 2 * u * t, c = t * t;
    r[i - 1] = {R32(a * p0.x + b * p1.x + c * p2.x), R32(a * p0.y + b * p1.y + c * p2.y)};
  }
  // The end point is stored as given, so that neighbouring segments meet exactly whatever the
  // rounding of the weights.
  r[9] = p2;
  return r;
}

std::array<TDcPoint, 10> CubicSplinePoints(TDcPoint p0, TDcPoint p1, TDcPoint p2, TDcPoint p3) {
  std::array<TDcPoint, 10> r;
  for (int i = 1; i <= 10; ++i) {
    const double t = i * 0.1, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    r[i - 1] = {R32(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                R32(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
  }
  r[9] = p3;
  return r;
}

// Whole units of the missing or surplus width go to each character, and the remainder is carried
// in acc until it makes a full unit. Natural widths 10, 10, 10 with total 35 and extra 0 give q =
// 1, r = 2 and the steps 11, 12, 12. A negative rest works alike, since division truncates towards
// zero and r keeps the sign. The last step also carries extra, which then lies beyond total.
void JustifyTextAdvances(int* advances, int n, int total, int extra) {
  if (n <= 0) return;
  int64_t natural = 0;
  for (int i = 0; i < n; ++i) natural += advances[i];
  const int64_t rest = int64_t(total) - (natural + int64_t(n - 1) * extra);
  const int64_t q = rest / n, r = rest % n;
  int64_t acc = 0;
  for (int i = 0; i < n; ++i) {
    int64_t w = advances[i] + q;
    acc += r;
    if (acc >= n || acc <= -n) {
      const int sign = acc > 0 ? 1 : -1;
      w += sign;
      acc -= sign * n;
    }
    advances[i] = int(std::clamp<int64_t>(w + extra, INT_MIN / 2, INT_MAX / 2));
  }
}

// ---------------------------------------------------------------------------

TTextFrame::TTextFrame(TRenderView& form, const txtdatatyp& label)
    : f(form),
      s(form.settings()),
      st(form.textState()),
      rec(st.Record),
      device(form.Device()),
      caps(device.Caps()),
      chars(st.Chars),
      advances(st.Advances) {
  // rec refers to the window's one scratch record, so two frames alive on the same window would
  // overwrite each other. Run changes sizes and direction in this copy and leaves the caller's
  // label alone.
  rec = label;  // assignment keeps the scratch record's text capacity
}

// Multiples of 90 degrees are recognised after reduction to 0..360, so -90 and 270 both give
// quarter 3. Offsets and advances then swap integers instead of multiplying by sines and stay
// exact.
void TTextFrame::SetAngle(double a) {
  angle = a;
  sinA = SinDeg(a);
  cosA = CosDeg(a);
  double m = std::fmod(a, 360.0);
  if (m < 0) m += 360;
  quarter = m == 0 ? 0 : m == 90 ? 1 : m == 180 ? 2 : m == 270 ? 3 : -1;
}

// The sum is formed in 64 bits and clamped, so a far-off label sticks to the edge of the range
// instead of wrapping round.
void TTextFrame::RotateTextOffset(double dx, double dy, int32_t& x, int32_t& y) const {
  int64_t ox, oy;
  if (quarter >= 0) {
    const int64_t ix = R32(dx), iy = R32(dy);
    switch (quarter) {
      case 0: ox = ix, oy = iy; break;
      case 1: ox = -iy, oy = ix; break;
      case 2: ox = -ix, oy = -iy; break;
      default: ox = iy, oy = -ix; break;
    }
  } else {
    ox = R32(dx * cosA - dy * sinA);
    oy = R32(dy * cosA + dx * sinA);
  }
  x = int32_t(std::clamp<int64_t>(tx + ox, INT32_MIN, INT32_MAX));
  y = int32_t(std::clamp<int64_t>(ty + oy, INT32_MIN, INT32_MAX));
}

void TTextFrame::TextAdvanceVector(double a, int32_t& dx, int32_t& dy) const {
  switch (quarter) {
    case 0: dx = R32(a), dy = 0; break;
    case 1: dx = 0, dy = R32(a); break;
    case 2: dx = -R32(a), dy = 0; break;
    case 3: dx = 0, dy = -R32(a); break;
    default: dx = R32(a * cosA), dy = R32(a * sinA); break;
  }
}

void TTextFrame::Advance(double a) {
  int32_t dx, dy;
  TextAdvanceVector(a, dx, dy);
  tx = int32_t(std::clamp<int64_t>(int64_t(tx) + dx, INT32_MIN, INT32_MAX));
  ty = int32_t(std::clamp<int64_t>(int64_t(ty) + dy, INT32_MIN, INT32_MAX));
}

// Run reads tx, ty after a line to place the next one at a line feed, so a line that is not drawn
// must still move them.
void TTextFrame::MoveToLineEnd() { Advance(length); }

// Works in polar form: with rotation 90 and centre (10, 10), the point (20, 10) has radius 10 and
// angle 0 and goes to (10, 20).
void TTextFrame::RotateAboutCentre(double& x, double& y) const {
  const double dx = x - centreX, dy = y - centreY;
  const double radius = std::hypot(dx, dy);
  const double a = NormalizeAngleSum(rec.rotation, ArcTan2Deg(dy, dx));
  x = centreX + radius * CosDeg(a);
  y = centreY + radius * SinDeg(a);
}

// The order matters: scale in the character cell, slant, rotate the character about its centre,
// and only then turn by the line's angle and add the text point.
void TTextFrame::TransformStrokePoint(double x, double y, int32_t& wx, int32_t& wy) const {
  x = RoundEven(x * alongScale);
  y = RoundEven(y * acrossScale);
  // The slant leans the scaled character, so that its angle is the one
  // asked for whatever the character's proportional width.
  if (rec.slant != 0) x += y * tanSlant;
  if (rec.rotation != 0) RotateAboutCentre(x, y);
  RotateTextOffset(x, y, wx, wy);
}

void TTextFrame::StrokeTo(double gx, double gy, bool move) {
  int32_t wx, wy;
  TransformStrokePoint(gx, gy, wx, wy);
  if (!f.player.penVisible) return;
  if (move)
    f.Lines().MoveToWorld(wx, wy);
  else
    f.Lines().LineToWorld(wx, wy);
}

// Turns the percentage rates into factors, the first three for vector text and the next three for
// system fonts. It needs method to be set, and it must run once per label because it scales rec in
// place.
void TTextFrame::ApplyTextSizeCorrection() {
  const bool vector =
      method == tmStroke || method == tmDownload || method == tmDoubleByteStroke || s.TextFontKind == 2;
  vectorRates = vector;
  const auto& r = s.TextCorrectionRates;
  const int base = vector ? 0 : 3;
  widthFactor = r[base] * 0.01;
  heightFactor = r[base + 1] * 0.01;
  spaceFactor = r[base + 2] * 0.01;
  // Labels converted into comments keep their own sizes.
  if (caps.keepsLabelSizes && rec.charSet != 231) widthFactor = heightFactor = spaceFactor = 1;
  if (caps.correctsDoubleByteSpacing && method == tmSystemFontDouble &&
      (rec.textPath == 0 || rec.textPath == 2) && widthFactor != 0)
    spaceFactor = spaceFactor * heightFactor / widthFactor;
  const double w = rec.width;
  // The pitch is 1.5 widths, and spacing is the gap left after the character. Width 100 with no
  // extra space gives 150 - 100 = 50; a space factor of 1.2 adds 20. It uses the width before
  // correction.
  spacing = R32(RoundEven((rec.extraSpace + 1) * (w * 1.5)) - w + RoundEven(w * (spaceFactor - 1)));
  rec.height = R32(RoundEven(rec.height * heightFactor));
  rec.width = R32(RoundEven(rec.width * widthFactor));
  centreX = centreY = 0;
  if (vector && rec.textPath != 0) {
    centreX = std::trunc(std::fabs(double(rec.width)) / 2);
    centreY = std::trunc(double(rec.height) / 2);
  }
}

// Saves the canvas pen for RestorePen, so a second call before restoring would lose the original.
// Devices without a canvas are left as they are.
void TTextFrame::WidenPen(double factor) {
  if (!caps.hasCanvas) return;
  savedPen = device.canvasPen;
  penWidened = true;
  device.canvasPen.width = device.WidenedPenWidth(f.Context(), factor);
  f.Context().ApplyCanvasPen();
}

void TTextFrame::RestorePen() {
  if (!penWidened) return;
  device.canvasPen = savedPen;
  f.Context().ApplyCanvasPen();
  penWidened = false;
}

int32_t TTextFrame::ProportionalTextWidth() const {
  if (rec.textPath == 1 || rec.textPath == 3) return 77 * n;
  int64_t sum = 0;
  for (const char ch : piece) {
    const uint8_t c = uint8_t(ch) < 32 ? uint8_t('?') : uint8_t(ch);
    sum += SingleByteGlyph(st.Fonts, c).Advance;
  }
  // DrawStrokeText divides by this sum, so a line whose glyphs have no advance gets a nonzero
  // width.
  return sum == 0 ? 128 : int32_t(std::min<int64_t>(sum, INT32_MAX));
}

// The font is loaded at the first label that needs it and is not tried again after a failure; the
// line is then only measured.
void TTextFrame::DrawStrokeText() {
  if (!st.SingleFontTried) {
    st.SingleFontTried = true;
    st.SingleFontFailed = LoadStrokeFont(st.Fonts) != kStrokeFontOk;
  }
  if (st.SingleFontFailed) {
    MoveToLineEnd();
    return;
  }
  const bool vertical = rec.textPath == 1 || rec.textPath == 3;
  alongScale = rec.width / 77.0;
  acrossScale = rec.height / 77.0 * 0.9;
  // Proportional glyphs are stretched so that n of them fill n cells: advances 60 and 40 with
  // width 100 give 200 / 100 = 2, hence steps of 120 and 80 before spacing.
  if (!vertical) alongScale = double(n) * rec.width / ProportionalTextWidth();
  const TSingleByteFont& font = st.Fonts.Single;
  for (const char ch : piece) {
    // Control codes become '?' exactly as in ProportionalTextWidth; if the two differed, the
    // scaled line would miss its width.
    const uint8_t c = uint8_t(ch) < 32 ? uint8_t('?') : uint8_t(ch);
    const TSingleByteRange g = SingleByteGlyph(st.Fonts, c);
    for (int i = g.First; i < g.End; ++i) {
      // The high bit lifts the pen and the low seven bits hold the height with the baseline at 50,
      // so 178 moves to height 0.
      const uint8_t y = font.Y[i];
      StrokeTo(font.X[i], (y & 127) - 50, i == g.First || (y & 128) != 0);
    }
    Advance(vertical ? double(rec.height) + spacing : RoundEven(alongScale * g.Advance) + spacing);
  }
}

void TTextFrame::DrawSpecialStrokeText() {
  if (!st.Fonts.DownloadExists) {
    MoveToLineEnd();
    return;
  }
  const bool vertical = rec.textPath == 1 || rec.textPath == 3;
  alongScale = rec.width / 32.0;
  acrossScale = rec.height / 32.0;
  const TDownloadFont& font = st.Fonts.Download;
  for (const char ch : piece) {
    const TDownloadRange g = DownloadGlyph(st.Fonts, uint8_t(ch));
    for (int i = g.First; i < g.End; ++i) {
      // Here values from 256 up lift the pen, and both coordinates are stored with 128 added: 384
      // is a move to height 0.
      const uint16_t item = font.Item[i];
      StrokeTo(int(font.X[i]) - 128, int(item & 255) - 128, i == g.First || item >= 256);
    }
    Advance(double(vertical ? rec.height : rec.width) + spacing);
  }
}

void TTextFrame::DrawDoubleByteStrokeText(uint8_t charset) {
  if (!SelectStrokeFont(st.Fonts, charset)) {
    MoveToLineEnd();
    return;
  }
  const bool vertical = rec.textPath == 1 || rec.textPath == 3;
  alongScale = rec.width / 127.0;
  acrossScale = rec.height / 127.0;
  const double step = double(vertical ? rec.height : rec.width) + spacing;
  // Bytes are taken in pairs, and an odd byte at the end is ignored.
  for (std::size_t i = 0; i + 1 < piece.size(); i += 2) {
    const TStrokeGlyph g =
        CurrentDoubleByteGlyph(st.Fonts, uint8_t(piece[i]), uint8_t(piece[i + 1]), charset);
    for (uint32_t k = 0; k < g.Count; ++k) {
      const uint8_t y = g.Points[2 * k + 1];
      StrokeTo(g.Points[2 * k], y & 127, k == 0 || (y & 128) != 0);
    }
    Advance(step);
  }
}

void TTextFrame::DrawPiece() {
  switch (method) {
    case tmStroke: DrawStrokeText(); break;
    case tmDownload: DrawSpecialStrokeText(); break;
    case tmDoubleByteStroke: DrawDoubleByteStrokeText(DoubleByteCharsetOfSet(set)); break;
    default:
      if (s.TextFontKind == 2)
        DrawOutlineText();
      else
        DrawWindowsFontText();
      break;
  }
}

// No return may be added between saving the line attributes and restoring them near the end, or
// later drawing would inherit this label's solid line, round ends and widened pen.
void TTextFrame::Run() {
  set = rec.charSet;
  method = TextDrawMethod(f, rec);
  ApplyTextSizeCorrection();
  tanSlant = rec.slant != 0 ? std::tan(rec.slant * M_PI / 180) : 0;
  // The centre of a slanted cell leans with it by its height.
  if (vectorRates && rec.textPath != 0 && rec.slant != 0) centreX += RoundEven(centreY * tanSlant);

  // Visibility of the whole label.
  const TLabelCorners c = LabelCorners(rec, rec.labelOrigin, spacing, rec.x, rec.y);
  const auto [x1, x2] = std::minmax_element(c.x.begin(), c.x.end());
  const auto [y1, y2] = std::minmax_element(c.y.begin(), c.y.end());
  const TViewTransform& v = f.view;
  // Only a label wholly beyond one side is outside; touching the edge counts as visible. Outside
  // labels still run through the loop so that line positions are kept.
  outside = *x2 < v.X0d || *x1 > v.X1d || *y2 < v.Y0d || *y1 > v.Y1d;
  singleByteOnly = !IsDoubleByteLabelSet(set) || IsSingleByteOnly(rec.text, DoubleByteCharsetOfSet(set));
  // A device that takes labels whole (the conversion into comments) gets
  // every one inside the view but downloaded characters; the label is then
  // only measured.
  if (!outside && set != 231 && device.ConvertLabel(*this)) outside = true;

  // Line attributes of the label: solid lines with round ends and joins.
  const int32_t oldLineType = f.Context().currentLineType, oldPatternLength = f.Context().patternLength;
  const bool solid = caps.solidLabels && f.Context().currentLineType != 255;
  if (solid) f.Lines().SetLineType(255, oldPatternLength);
  const uint8_t oldEnds = f.player.lineEnds, oldJoins = f.player.lineJoins;
  f.player.lineEnds = f.player.lineJoins = 4;

  // A negative height equals a half turn with the width mirrored: height -5, width 3, direction 30
  // become 5, -3, 210. The spacing changes sign too, so the characters still advance the same way.
  if (rec.height < 0) {
    rec.height = -rec.height;
    rec.width = -rec.width;
    rec.direction += 180;
    if (rec.direction >= 360) rec.direction -= 360;
    spacing = -spacing;
  }
  if (f.Context().LabelFontsFirst() && rec.fontNameIndex >= 1 && rec.fontNameIndex <= 64 &&
      (method == tmStroke || method == tmDownload || method == tmDoubleByteStroke) && rec.rotation == 0) {
    // On Windows a face name beginning with '@' selects the variant for vertical writing, with
    // characters lying on their side. Stroke fonts have no such face, so the rotation stands in
    // for it.
    const std::string& name = f.drawing().label.FontNameTable[rec.fontNameIndex - 1];
    if (!name.empty() && name[0] == '@') rec.rotation = 90;
  }
  const bool vertical = rec.textPath == 1 || rec.textPath == 3;
  // Lines of vertical text stand side by side, so their distance follows the width: a size of 100
  // without extra lines gives 180.
  lineFeed = rec.textPath <= 3
                 ? R32(RoundEven((rec.extraLines + 1) * (vertical ? rec.width : rec.height) * 1.8))
                 : 0;

  const uint8_t weight = rec.strokeWeight;
  const bool stroke = method == tmStroke || method == tmDownload || method == tmDoubleByteStroke;
  // Weights 0 and 128 keep the pen; 129 widens it by 1.5, and others grow by a sixth per unit, so
  // weight 3 also gives 1.5.
  if (weight != 0 && weight != 128 && stroke) WidenPen(weight == 129 ? 1.5 : weight / 6.0 + 1);

  lineX = R32(RoundEven(rec.x));
  lineY = R32(RoundEven(rec.y));
  const double baseAngle = rec.direction;
  const double advance = vertical ? rec.height : rec.width;
  int32_t lastCount = 0;
  std::size_t pos = 0;
  const std::string_view text = rec.text;
  while (true) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != char(kCR) && text[end] != char(kLF)) ++end;
    piece = text.substr(pos, end - pos);
    n = int32_t(singleByteOnly ? piece.size() : piece.size() / 2);
    lastCount = n;
    // There is no gap after the last character: three characters of 100 with spacing 50 measure
    // 400.
    length = R32(double(n - 1) * spacing + double(n) * advance);
    // The angle is set afresh for each line because a turned line leaves it changed.
    SetAngle(baseAngle);
    tx = lineX;
    ty = lineY;
    if (n > 0) {
      const bool turned = rec.width < 0 && rec.rotation == 90;
      if (!(rec.labelOrigin == 1 && rec.textPath == 0)) {
        const bool upright = rec.rotation == 0 || rec.rotation == 180;
        const double cw = upright ? rec.width : rec.height, dh = upright ? rec.height : rec.width;
        const uint8_t o = rec.labelOrigin;
        const double ox = o >= 11 ? cw * 0.25 : 0, oy = o >= 11 ? dh * 0.25 : 0;
        // The last digit of the origin picks the anchor: 1-3 start, 4-6 middle, 7-9 end, and
        // within each group bottom, middle, top. Origins from 11 up add a quarter cell of
        // clearance. For origin 19, length 400 and an upright 100 x 100 cell, along is 425 and
        // across 125, and the text point moves back by both.
        const int digit = o % 10;
        double along, across;
        if (digit >= 4 && digit <= 6)
          along = length * 0.5;
        else if (digit >= 7)
          along = double(length) + ox;
        else
          along = -ox;
        if (digit == 1 || digit == 4 || digit == 7)
          across = -oy;
        else if (digit == 2 || digit == 5 || digit == 8)
          across = dh * 0.5;
        else
          across = dh + oy;
        if (turned) SetAngle(angle + (caps.yUp ? -90 : 90));
        RotateTextOffset(-RoundEven(along), -RoundEven(across), tx, ty);
        // The half turn for stroke text comes after the offset has been applied; done earlier, it
        // would put the text on the opposite side of its anchor.
        if (turned && stroke) SetAngle(angle - 180);
      } else if (turned) {
        SetAngle(angle + (caps.yUp ? -90 : 90));
        if (stroke) SetAngle(angle - 180);
      }
      // Plot output of HPGL labels and the conversion into comments are
      // done by their writers.
      if (outside)
        MoveToLineEnd();
      else if (method != tmDownload && device.WritesLabels(f.Context()))
        device.WriteLabelLine(*this);
      else
        DrawPiece();
    }
    if (end >= text.size()) break;
    // A line feed goes on from where the line ended, at right angles to the base direction. A
    // carriage return leaves lineX, lineY alone, so the next piece starts over the current one.
    if (text[end] == char(kLF)) {
      SetAngle(baseAngle);
      lineX = R32(tx + lineFeed * sinA);
      lineY = R32(ty - lineFeed * cosA);
    }
    pos = end + 1;
  }

  RestorePen();
  f.player.lineEnds = oldEnds;
  f.player.lineJoins = oldJoins;
  if (solid) f.Lines().SetLineType(oldLineType, oldPatternLength);

  // The player's point: the label's end as the interpreter computed it.
  TLabelState& L = f.drawing().label;
  // The four fields are lent to the origin calculation, starting at this label's point, and put
  // back afterwards so that the drawing's label state keeps its values.
  const double crX = L.crX, crY = L.crY;
  const int32_t crAlong = L.crAlong, crAcross = L.crAcross;
  L.crX = rec.x;
  L.crY = rec.y;
  L.crAlong = L.crAcross = 0;
  double ex, ey;
  GetLabelOriginOffset(f.drawing(), rec, spacing, lastCount, ex, ey);
  L.crX = crX;
  L.crY = crY;
  L.crAlong = crAlong;
  L.crAcross = crAcross;
  f.player.curX = ex;
  f.player.curY = ey;
}

}  // namespace kv
