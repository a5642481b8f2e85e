// SXF fill areas: colour fills, hatching, named hatch styles and tiles,
// drawn as HPGL/2 polygons bounded by composite curves.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "importers/sxf/sxf_walker.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "program/number_text.h"

namespace kv {

namespace {

using namespace sxf;

constexpr double kRad = 0.0174532925199433;
constexpr double kVertex = 1000, kMarker = -1000;
constexpr const char* kHatching = "FILL_AREA_STYLE_HATCHING";

bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
    if (*a == 0) return true;
  }
}

// The number of hatch lines a record may hold: four at most, none below 0.
int HatchLines(int count) { return count < 0 ? 0 : count > 4 ? 4 : count; }

void SetLine(FillAreaStyleHatchingRecord& r, int j, int kind, double x, double y, double spacing,
             double angle, int colour = 8) {
  r.colour[j] = colour;
  r.lineKind[j] = kind;
  r.lineWidth[j] = 1;
  r.anchorX[j] = x;
  r.anchorY[j] = y;
  r.spacing[j] = spacing;
  r.angle[j] = angle;
}

void SetLineKind(SxfLineKind& k, double dash, double gap) {
  k = {};
  k.segmentCount = 2;
  k.segments[0] = float(dash);
  k.segments[1] = float(gap);
  k.patternLength = float(dash + gap);
}

// A hatching record made through the object library, given back on leaving.
struct MadeHatching {
  SxfSession& s;
  void* record = nullptr;
  explicit MadeHatching(SxfSession& session) : s(session) { s.FeaturNew(record, kHatching); }
  ~MadeHatching() { s.FeaturDispose(record, kHatching); }
  FillAreaStyleHatchingRecord* get() const { return static_cast<FillAreaStyleHatchingRecord*>(record); }
};

}  // namespace

void TSxfWalker::DrawSxfFillArea(int type, void* record, const SfigLocateRecord& p) {
  const TSxfPlacement saved = Placement;
  Placement = {p.x, p.y, p.scaleX, p.scaleY, p.angle, false};
  switch (type) {
    case 18: DrawSxfFillHatching(record, p, nullptr); break;
    case 19: DrawSxfExternalHatch(record, p); break;
    case 20: DrawSxfFillColour(record, p); break;
    case 21: DrawSxfFillTiles(record, p); break;
  }
  s_.Boundary.Free();
  Placement = saved;
}

// ---------------------------------------------------------------- boundary

void TSxfWalker::AddSxfCurveBoundary(const SxfAssemblyNode* curve) {
  SxfBoundary& b = s_.Boundary;
  auto vertex = [&](double x, double y) {
    TransformSxfPoint(x, y);
    b.Add(x, y, kVertex);
  };
  for (const SxfFeatureNode* f = curve->features; f; f = f->next) {
    switch (f->type) {
      case 2: {
        const auto& r = *static_cast<const ArcRecord*>(f->record);
        vertex(r.centreX + r.radius * std::cos(r.startAngle * kRad),
               r.centreY + r.radius * std::sin(r.startAngle * kRad));
        if (SxfUniformScale(Placement)) {
          double x = r.centreX, y = r.centreY;
          TransformSxfPoint(x, y);
          b.Add(x, y, SxfPlacedArcSweep(r, Placement));
        } else {
          const double sweep = SxfArcSweep(r.startAngle, r.endAngle, r.direction != 0);
          const int n = SxfArcChords(
              sweep, r.radius * std::max(std::fabs(Placement.scaleX), std::fabs(Placement.scaleY)), Chords);
          for (int i = 1; i <= n; ++i) {
            const double a = (r.startAngle + i * sweep / n) * kRad;
            vertex(r.centreX + r.radius * std::cos(a), r.centreY + r.radius * std::sin(a));
          }
        }
        break;
      }
      case 4: {
        const auto& r = *static_cast<const EllipseArcRecord*>(f->record);
        double sweep = r.endAngle - r.startAngle;
        if (r.direction == 0 && sweep < 0) sweep += 360;
        if (r.direction != 0 && sweep > 0) sweep -= 360;
        const int n = SxfArcChords(sweep,
                                   std::max(std::fabs(r.radiusX), std::fabs(r.radiusY)) *
                                       std::max(std::fabs(Placement.scaleX), std::fabs(Placement.scaleY)),
                                   Chords);
        for (int i = 0; i <= n; ++i) {
          const double t = (r.startAngle + i * sweep / n) * kRad;
          double x = r.centreX + r.radiusX * std::cos(t), y = r.centreY + r.radiusY * std::sin(t);
          RotateSxfPoint(x, y, r.centreX, r.centreY, r.rotation);
          vertex(x, y);
        }
        break;
      }
      case 5:
        FetchPoints(f->record, static_cast<const PolylineRecord*>(f->record)->count, "POLYLINE");
        for (size_t i = 0; i < px_.size(); ++i) vertex(px_[i], py_[i]);
        break;
      case 8: {
        FetchPoints(f->record, static_cast<const SplineRecord*>(f->record)->count, "SPLINE");
        const int n = int(px_.size());
        for (int k = 0; k < (n - 1) / 3; ++k) {
          const size_t q = size_t(3 * k);
          double prevX = px_[q], prevY = py_[q];
          for (int step = 1; step <= 10; ++step) {
            const double t = step / 10.0, u = 1 - t;
            const double c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
            const double x = c0 * px_[q] + c1 * px_[q + 1] + c2 * px_[q + 2] + c3 * px_[q + 3];
            const double y = c0 * py_[q] + c1 * py_[q + 1] + c2 * py_[q + 2] + c3 * py_[q + 3];
            vertex(prevX, prevY);
            vertex(x, y);
            prevX = x;
            prevY = y;
          }
        }
        break;
      }
      default: break;  // other kinds (clothoids too) add nothing
    }
  }
}

// Collects the outer curve and the inner curves numbered in the record's
// integer array; false when no point was collected.
bool TSxfWalker::CollectSxfBoundary(int outer, void* record, int count, const char* typeName) {
  s_.Boundary.Clear();
  fillOuter_ = fillLast_ = nullptr;
  fillMixed_ = false;
  auto curveNumbered = [&](int number) -> const SxfAssemblyNode* {
    SxfAssemblyNode* a = nullptr;
    for (s_.NextSxfAssembly(a); a; s_.NextSxfAssembly(a))
      if (a->kind == 3 && a->number == number) return a;
    return nullptr;
  };
  auto add = [&](const SxfAssemblyNode* a) {
    const auto& c = *static_cast<const CompositeCurveRecord*>(a->record);
    s_.Boundary.Add(c.colour, c.lineWidth * 100.0 + c.lineKind, kMarker);
    AddSxfCurveBoundary(a);
    fillLast_ = &c;
  };
  if (const SxfAssemblyNode* a = curveNumbered(outer)) {
    fillOuter_ = static_cast<const CompositeCurveRecord*>(a->record);
    add(a);
  }
  for (int i = 0; i < count; ++i) {
    int32_t* number = nullptr;
    s_.IArrayGetAt(record, i, number, typeName);
    if (!number) break;
    const SxfAssemblyNode* a = curveNumbered(*number);
    if (!a) {
      fillLast_ = fillOuter_;  // a last inner number naming no curve leaves the outer's visibility
      continue;
    }
    const auto& c = *static_cast<const CompositeCurveRecord*>(a->record);
    if (fillOuter_ && (c.colour != fillOuter_->colour || c.lineKind != fillOuter_->lineKind ||
                       c.lineWidth != fillOuter_->lineWidth))
      fillMixed_ = true;
    add(a);
  }
  // Nothing to fill: no polygon is written (a fill would take the last one).
  for (int i = 0; i < s_.Boundary.Count(); ++i) {
    double x = 0, y = 0, code = 0;
    s_.Boundary.Get(i, x, y, code);
    if (code > 999) return true;
  }
  return false;
}

void TSxfWalker::WriteSxfBoundary(bool colourFill) {
  const char* close = colourFill ? "PM2FTFP" : "PM2";
  const int n = s_.Boundary.Count();
  bool open = false;
  for (int i = 0; i < n; ++i) {
    double x = 0, y = 0, code = 0;
    s_.Boundary.Get(i, x, y, code);
    if (code <= -999) {
      if (i > 0 && open) Out += i == n - 1 ? close : "PM1";
    } else if (code > 999) {
      if (!open) {
        SxfPenUp();
        SxfPlotAbsolute(x, y);
        SxfPenDown();
        Out += "PM0";
        open = true;
      } else {
        SxfPlotAbsolute(x, y);
      }
    } else if (open) {
      SxfArcAbsolute(x, y, code);
    }
  }
  Out += close;
}

void TSxfWalker::DrawSxfHatchLines(const FillAreaStyleHatchingRecord& r, bool penToo) {
  for (int j = 0; j < HatchLines(r.lineCount); ++j) {
    SelectSxfLineKind(r.lineKind[j]);
    if (penToo) SelectSxfPen(r.colour[j], r.lineWidth[j]);
    const double spacing = r.spacing[j] == 0 ? 1 : r.spacing[j];
    double x = r.anchorX[j], y = r.anchorY[j];
    TransformSxfPoint(x, y);
    Out += "AC";
    Out += FloatToHpglStr(6, 3, x * kPlotterUnitsPerMm);
    Out += ',';
    Out += FloatToHpglStr(6, 3, y * kPlotterUnitsPerMm);
    Out += ";FT3,";
    Out += FloatToHpglStr(6, 2, spacing * kPlotterUnitsPerMm * Placement.scaleX);
    Out += ',';
    Out += FloatToHpglStr(6, 2, r.angle[j] + Placement.rotation);
    Out += ";FP";
  }
}

void TSxfWalker::DrawSxfBoundaryEdges() {
  if (!fillLast_ || fillLast_->visible == 0) return;
  if (!fillMixed_) {
    const CompositeCurveRecord& c = fillOuter_ ? *fillOuter_ : *fillLast_;
    SelectSxfLineKind(c.lineKind);
    SelectSxfPen(c.colour, c.lineWidth);
    Out += "EP;";
    return;
  }
  for (int i = 0; i < s_.Boundary.Count(); ++i) {
    double x = 0, y = 0, code = 0;
    s_.Boundary.Get(i, x, y, code);
    if (code <= -999) {
      const long long attributes = std::llround(y);
      SelectSxfLineKind(int(attributes % 100));
      SelectSxfPen(int(std::llround(x)), int(attributes / 100));
      SxfPenUp();
    } else {
      if (code > 999)
        SxfPlotAbsolute(x, y);
      else
        SxfArcAbsolute(x, y, code);
      SxfPenDown();
    }
  }
}

// ---------------------------------------------------------------- the four kinds

void TSxfWalker::DrawSxfFillColour(void* record, const SfigLocateRecord&) {
  const auto& r = *static_cast<const FillAreaStyleColourRecord*>(record);
  if (!CollectSxfBoundary(r.outerBoundary, record, r.innerCount, "FILL_AREA_STYLE_COLOUR")) return;
  SelectSxfLineKind(1);
  SelectSxfPen(r.colour, 1);
  WriteSxfBoundary(true);
  DrawSxfBoundaryEdges();
}

void TSxfWalker::DrawSxfFillHatching(void* record, const SfigLocateRecord&, const void* extra) {
  const auto& r = *static_cast<const FillAreaStyleHatchingRecord*>(record);
  if (!CollectSxfBoundary(r.outerBoundary, record, r.innerCount, kHatching)) return;
  WriteSxfBoundary(false);
  DrawSxfHatchLines(r, true);
  if (extra) DrawSxfHatchLines(*static_cast<const FillAreaStyleHatchingRecord*>(extra), false);
  DrawSxfBoundaryEdges();
}

namespace {

// Copies the boundary numbers of a type-19 or type-21 record into a made
// hatching record.
void CopyBoundaries(SxfSession& s, void* from, const char* typeName, int layer, int outer, int count,
                    MadeHatching& to) {
  FillAreaStyleHatchingRecord& h = *to.get();
  h.layer = layer;
  h.outerBoundary = outer;
  h.innerCount = count;
  for (int i = 0; i < count; ++i) {
    int32_t* number = nullptr;
    s.IArrayGetAt(from, i, number, typeName);
    if (!number) break;
    s.IArrayAdd(to.record, *number, kHatching);
  }
}

}  // namespace

void TSxfWalker::DrawSxfExternalHatch(void* record, const SfigLocateRecord& p) {
  const auto& r = *static_cast<const ExternallyDefinedHatchRecord*>(record);
  char name[261];
  std::memcpy(name, r.name, 260);
  name[260] = 0;
  int style = -1;
  if (SameName(name, "Area_control")) style = 0;
  for (int k = 1; k <= 8; ++k)
    if (SameName(name, ("sxf_hatch_style_" + std::to_string(k)).c_str())) style = k;
  if (style < 0) return;  // an unknown name draws nothing
  MadeHatching made(s_), extra(s_);
  if (!made.get() || !extra.get()) return;
  CopyBoundaries(s_, record, "EXTERNALLY_DEFINED_HATCH", r.layer, r.outerBoundary, r.innerCount, made);
  FillAreaStyleHatchingRecord& h = *made.get();
  FillAreaStyleHatchingRecord& x = *extra.get();
  const double s = p.scaleX, d = s == 0 ? 2 : 2 / s;
  auto& kinds = s_.SxfLineKindTable;
  bool hasExtra = false;
  switch (style) {
    case 1:
    case 2:
    case 3:
    case 4:
      h.lineCount = 1;
      SetLine(h, 0, style % 2 ? 1 : 2, 0, 0, d, style <= 2 ? 45 : 0);
      break;
    case 5:
    case 6:
      h.lineCount = 2;
      SetLine(h, 0, style == 5 ? 1 : 2, 0, 0, d, 45);
      SetLine(h, 1, style == 5 ? 1 : 2, 0, 0, d, 135);
      break;
    case 7:
      SetLineKind(kinds[32], 100 * s, 100 * s);
      h.lineCount = 3;
      SetLine(h, 0, 1, 0, 0, 100, 0);
      SetLine(h, 1, 33, 100, 100, 200, 90);
      SetLine(h, 2, 33, 0, 0, 200, 90);
      break;
    case 8: {
      SetLineKind(kinds[33], 300 * s, 100 * s);
      SetLineKind(kinds[34], 200 * s, 200 * s);
      const double B = 100 * std::cos(45 * kRad);
      h.lineCount = 4;
      SetLine(h, 0, 34, -B, B, 400, 45);
      SetLine(h, 1, 35, -B, -B, 400, 45);
      SetLine(h, 2, 34, -B, -3 * B, 400, 45);
      SetLine(h, 3, 35, 3 * B, -B, 400, 45);
      x.lineCount = 4;
      SetLine(x, 0, 34, 3 * B, -B, 400, 135);
      SetLine(x, 1, 34, 4 * B, 0, 400, 135);
      SetLine(x, 2, 34, -B, -B, 400, 135);
      SetLine(x, 3, 34, 0, 0, 400, 135);
      hasExtra = true;
      break;
    }
    default: h.lineCount = 0;  // the boundary only
  }
  DrawSxfFillHatching(made.record, p, hasExtra ? extra.get() : nullptr);
}

void TSxfWalker::DrawSxfFillTiles(void* record, const SfigLocateRecord& p) {
  const auto& r = *static_cast<const FillAreaStyleTilesRecord*>(record);
  char name[261];
  std::memcpy(name, r.name, 260);
  name[260] = 0;
  const bool seven = SameName(name, "sxf_hatch_style_7_symbol");
  const bool eight = SameName(name, "sxf_hatch_style_8_symbol");
  if (!seven && !eight) return;  // other tiles draw nothing
  MadeHatching made(s_), extra(s_);
  if (!made.get() || !extra.get()) return;
  CopyBoundaries(s_, record, "FILL_AREA_STYLE_TILES", r.layer, r.outerBoundary, r.innerCount, made);
  FillAreaStyleHatchingRecord& h = *made.get();
  FillAreaStyleHatchingRecord& x = *extra.get();
  const double P = r.size[0], g = r.angle, e = P * p.scaleX / 2;
  const int c = r.colour;
  auto& kinds = s_.SxfLineKindTable;
  if (seven) {
    SetLineKind(kinds[32], e, e);
    const double d = P * std::sqrt(2.0) / 2;
    h.lineCount = 3;
    SetLine(h, 0, 1, r.x, r.y, r.secondSize[0] / 2, g, c);
    SetLine(h, 1, 33, r.x + d * std::cos((g + 45) * kRad), r.y + d * std::sin((g + 45) * kRad), P, g + 90, c);
    SetLine(h, 2, 33, r.x, r.y, P, g + 90, c);
    DrawSxfFillHatching(made.record, p, nullptr);
    return;
  }
  SetLineKind(kinds[33], 3 * e, e);
  SetLineKind(kinds[34], 2 * e, 2 * e);
  const double C = P * std::cos(45 * kRad) / 2;
  auto at = [&](FillAreaStyleHatchingRecord& rec, int j, int kind, double ox, double oy, double angle) {
    RotateSxfPoint(ox, oy, 0, 0, g);
    SetLine(rec, j, kind, r.x + ox, r.y + oy, 2 * P, angle, c);
  };
  h.lineCount = 4;
  at(h, 0, 34, -C, C, g + 45);
  at(h, 1, 35, -C, -C, g + 45);
  at(h, 2, 34, -C, -3 * C, g + 45);
  at(h, 3, 35, 3 * C, -C, g + 45);
  x.lineCount = 4;
  at(x, 0, 34, 3 * C, -C, g + 135);
  at(x, 1, 34, 4 * C, 0, g + 135);
  at(x, 2, 34, -C, -C, g + 135);
  at(x, 3, 34, 0, 0, g + 135);
  DrawSxfFillHatching(made.record, p, extra.get());
}

}  // namespace kv
