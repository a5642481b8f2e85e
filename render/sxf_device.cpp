// The SXF export's device: the renderer's strokes, arcs, circles, labels
// and fills handed to the SXF writer (exporters/sxf/sxf_writer).
#include <cmath>

#include "exporters/sxf/sxf_writer.h"
#include "exporters/sxf_settings.h"
#include "model/drawing.h"
#include "render/devices.h"
#include "render/drawing_window.h"
#include "render/output_sequence.h"
#include "render/text_renderer.h"
#include "text/charset.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The dash and gap lengths (plotter units) of the line type in force; all
// zero when solid.
std::array<int32_t, 10> CurrentPattern(const TKorvane2Form& f) {
  std::array<int32_t, 10> p{};
  const int n = std::abs(f.currentLineType);
  if (f.currentLineType == 255 || n > 8) return p;
  const TLineTypeEntry& e = f.LineTypePatterns[size_t(n)];
  if (e[0] == 0) return p;
  for (int k = 1; k <= 10 && e[size_t(k)] != 0; ++k)
    p[size_t(k - 1)] = int32_t(std::nearbyint(double(e[size_t(k)]) / e[0] * f.patternLength));
  return p;
}

}  // namespace

TCommentFills TSxfDevice::CommentFills() const {
  return Writer && Writer->SxfPass == 0 ? TCommentFills::Keep : TCommentFills::Skip;
}

uint32_t TSxfDevice::PenColor(const TKorvane2Form& f, uint32_t c) const {
  const TColorRules rules = f.ColorRules();
  if (!f.settings().BlackPenOutput) {
    // Only the default colour of the background pen is swapped.
    if (rules.changeSameAsBack && c == rules.backPenColor)
      return rules.backPenColor == kBlack ? kWhite : kBlack;
    return c;
  }
  return rules.B(c);
}

void TSxfDevice::Sync(TKorvane2Form& f) {
  if (!Writer) return;
  TSxfWriterEnv& e = Writer->env;
  const TOutputJob& o = f.job();
  e.OutputFitFactor = o.MmPerDeviceUnit;
  e.DeviceUnitsPerMm = o.DeviceUnitsPerMm;
  e.RenderExportScale = o.OutputScale;
  e.ViewMirrored = f.ViewMirrored();
  e.DeviceOriginX = OriginX;
  e.DeviceOriginY = OriginY;
  e.QuarterTurnMode = f.drawing().gfx.quarterTurn;
  e.CurrentPenWidth = PenWidthUnits;
  e.OutputColour = f.DevicePenColor(f.CurrentPen);
  e.LinePattern = CurrentPattern(f);
  e.Page = f.drawing().dl.CurrentPage;
}

void TSxfDevice::SelectPen(TKorvane2Form&, int, double w) { PenWidthUnits = w * 40; }

void TSxfDevice::MoveTo(TKorvane2Form& f, int32_t cx, int32_t cy) {
  const double k = f.job().MmPerDeviceUnit;
  PlotPoint(f, 3, cx * k, cy * k);
}

void TSxfDevice::LineTo(TKorvane2Form& f, int32_t cx, int32_t cy) {
  const double k = f.job().MmPerDeviceUnit;
  PlotPoint(f, 2, cx * k, cy * k);
}

void TSxfDevice::EmitPoint(TKorvane2Form& f, int code, double x, double y) {
  if (!Writer) return;
  Sync(f);
  Writer->PlotSxfPolyline(code, x, y);
}

void TSxfDevice::DrawArc(TKorvane2Form& f, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
                         double r, double a0, double a1) {
  if (!Writer || !UniformScale(scaled, xf, yf) || a0 == a1 || !(r > 0)) {
    TDevice::DrawArc(f, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const double end = DirectedArcEnd(ccw, a0, a1);
  Sync(f);
  const TViewTransform& v = f.view;
  const double radius = scaled ? r * std::fabs(xf) : r;
  if (std::fabs(end - a0) >= 360)
    Writer->WriteSxfCircle(cx, cy, radius, v.Scale, v.OffsetX, v.OffsetY);
  else
    Writer->WriteSxfArc(scaled, float(xf), float(yf), cx, cy, radius, a0, end, v.Scale, v.OffsetX, v.OffsetY);
  // The renderer's pen goes to the arc's end.
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  const double rad = end * kPi / 180;
  f.MoveToWorld(cx + sx * r * std::cos(rad), cy + sy * r * std::sin(rad));
}

void TSxfDevice::DrawCircle(TKorvane2Form& f, bool scaled, double xf, double yf, double cx, double cy,
                            double r) {
  if (!Writer || !UniformScale(scaled, xf, yf) || !(r > 0)) {
    TDevice::DrawCircle(f, scaled, xf, yf, cx, cy, r);
    return;
  }
  Sync(f);
  const TViewTransform& v = f.view;
  Writer->WriteSxfCircle(cx, cy, scaled ? r * std::fabs(xf) : r, v.Scale, v.OffsetX, v.OffsetY);
}

bool TSxfDevice::WriteFill(TKorvane2Form& f, uint32_t polygon, uint8_t) {
  const TPlayerState& p = f.player;
  if (!Writer || p.shadeLevel == 0 || Writer->SxfPass != 0) return false;
  const TPolygonStore& store = f.drawing().polygons;
  const TPolygonHeader* h = store.headers.Find(polygon);
  if (!h) return false;
  Sync(f);
  const TViewTransform& v = f.view;
  Writer->WriteSxfHatch(polygon, *h, store, p.scaled ? p.xFactor : 1, p.scaled ? p.yFactor : 1, p.fillType,
                        p.hatchSpacing, p.hatchAngle, p.anchorX, p.anchorY, v.Scale, v.OffsetX, v.OffsetY);
  return false;
}

void TSxfDevice::WriteLabelLine(TKorvane2Form& f, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t,
                                double lineLength) {
  Sync(f);
  line.x = wx;
  line.y = wy;
  // The label's font: its own name when the drawing's names come first,
  // else the text settings' font for its kind of characters.
  std::string font;
  if (f.LabelFontsFirst() && line.fontNameIndex >= 1 && line.fontNameIndex <= 64)
    font = f.drawing().label.FontNameTable[line.fontNameIndex - 1];
  if (!font.empty()) {
    if ((font == "Adobe Fangsong Std R" && line.fontNumber == 128) || font == "メイリオ")
      font = "ＭＳ ゴシック";
  } else {
    const TSettings& s = f.settings();
    const bool doubleByte = IsDoubleByteLabelSet(line.charSet);
    font = s.TextFontNames[size_t((f.drawing().label.selectedFont & 1) * 2 + (doubleByte ? 1 : 0))].Name;
  }
  labelFont_ = IsUtf8Text(font) ? SxfWriterText(font) : font;
  const TViewTransform& v = f.view;
  WriteSxfText(line, v.Scale, v.OffsetX, v.OffsetY, lineLength);
}

void TSxfDevice::WriteSxfText(const txtdatatyp& rec, double scale, double offsetX, double offsetY, double) {
  if (!Writer) return;
  Writer->env.FontName = labelFont_;
  Writer->WriteSxfText(rec, rec.width, scale, offsetX, offsetY);
}

}  // namespace kv
