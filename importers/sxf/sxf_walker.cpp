/*
 * Walks the sheet once for each displayed layer and turns its features into pen moves, arcs and
 * circles appended to Out. WriteSxfDrawing starts a page and calls WalkSxfFeatures, which sets
 * Placement, picks a draw method by feature type and comes back to itself through PlaceFigure for
 * nested figures. The draw methods select line kind and pen, then pass record coordinates through
 * TransformSxfPoint and on as plotter units. The pen and line kind tables mirror what Out has
 * already told the plotter, so BeginSxfSheetHpgl has to clear them before a page is walked. Code
 * that changes Placement for one feature puts it back afterwards.
 */
#include "importers/sxf/sxf_walker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/numeric.h"
#include "model/plotter_units.h"
#include "program/number_text.h"

namespace kv {

namespace {

using namespace sxf;

constexpr double kRad = 0.0174532925199433;
constexpr int kMaxPlacementDepth = 32;

// Nearest integer, halves to even.
long long Round(double v) { return std::llrint(v); }

void AppendInt(std::string& out, long long v) { out += std::to_string(v); }

// Nothing is checked here: the feature type the caller has tested must be the one that belongs to
// R.
template <class R>
const R& As(const void* r) {
  return *static_cast<const R*>(r);
}

}  // namespace

// From 350 to 10 the difference is -340: counter-clockwise that becomes 20, clockwise it stays
// -340. Equal angles give 0, so an arc without extent does not become a circle.
double SxfArcSweep(double start, double end, bool clockwise) {
  // Both angles may lie outside 0 to 360 (a mirrored placement negates
  // them): the difference is reduced once, then taken the arc's way round.
  double sweep = std::fmod(end - start, 360.0);
  if (!clockwise && sweep < 0) sweep += 360;
  if (clockwise && sweep > 0) sweep -= 360;
  // A whole turn given as its two ends (0 and 360) stays whole.
  if (sweep == 0 && end != start) sweep = clockwise ? -360 : 360;
  return sweep;
}

// Only sizes are compared, so scales of 2 and -2 count as alike: a mirrored circle is still a
// circle.
bool SxfUniformScale(const TSxfPlacement& p) {
  return std::fabs(std::fabs(p.scaleX) - std::fabs(p.scaleY)) < 1e-5;
}

double SxfPlacedArcSweep(const sxf::ArcRecord& r, const TSxfPlacement& p) {
  bool clockwise = r.direction != 0;
  double start = r.startAngle, end = r.endAngle;
  if (p.scaleX * p.scaleY < 0) {  // the placement mirrors
    clockwise = !clockwise;
    // Exactly one scale is negative here, so scaleX >= scaleY means that Y is mirrored and an
    // angle changes sign; otherwise X is mirrored and an angle becomes 180 minus itself. With
    // scales -1 and 1, a counter-clockwise arc from 30 to 120 becomes a clockwise one from 150 to
    // 60, a sweep of -90.
    if (p.scaleX >= p.scaleY) {
      start = -start;
      end = -end;
    } else {
      start = 180 - start;
      end = 180 - end;
    }
  }
  start = std::fmod(start, 360.0);
  if (start < 0) start += 360;
  return SxfArcSweep(start, end, clockwise);
}

int SxfArcChords(double sweep, double radius, TChordBudget& chords) {
  const long long n = Round(std::fabs(sweep) / 5);
  // A sweep of 90 degrees passes 18 as the floor; one of 10 degrees rounds to 2 and passes 4. The
  // cap is applied while the count is still a long long, so narrowing it to int cannot overflow.
  const int floor = n < 5 ? 4 : int(std::min<long long>(n, 100000));
  // More where 5 degrees would leave the curve by more than a plotter unit.
  return chords.Chords(radius, sweep * kRad, kChordToleranceMm, floor);
}

// ---------------------------------------------------------------- output

void TSxfWalker::BeginSxfSheetHpgl() {
  // IN puts the plotter back to its defaults, so whatever this object remembers as written has to
  // be forgotten with it. A pen entry left over from the page before would make SelectSxfPen write
  // a bare SP for a pen that this page has not defined.
  penUp_ = true;
  // Pens run from 1 to 255, so 999 never equals a pen that is asked for.
  currentPen_ = 999;
  std::memset(penColour_, 0, sizeof penColour_);
  std::memset(penWidth_, 0, sizeof penWidth_);
  currentSlot_ = 0;
  std::memset(slots_, 0, sizeof slots_);
  ResetSxfTextState();
  Out += "IN;PU;AD1,1611;";
}

// PU and PD are written only when the state changes. Code that moves the pen has to go through
// this pair, or penUp_ no longer tells what the plotter does.
void TSxfWalker::SxfPenUp() {
  if (!penUp_) Out += "PU;";
  penUp_ = true;
}

void TSxfWalker::SxfPenDown() {
  if (penUp_) Out += "PD;";
  penUp_ = false;
}

void TSxfWalker::FormatSxfXY(double x, double y) {
  if (decimal_) {
    Out += FloatToHpglStr(15, 2, x * kPlotterUnitsPerMm);
    Out += ',';
    Out += FloatToHpglStr(15, 2, y * kPlotterUnitsPerMm);
  } else {
    AppendInt(Out, Round(x * kPlotterUnitsPerMm));
    Out += ',';
    AppendInt(Out, Round(y * kPlotterUnitsPerMm));
  }
}

// No ';' is written: the letters of the next command end the PA. DrawSxfLeader relies on this to
// add further coordinate pairs after a comma.
void TSxfWalker::SxfPlotAbsolute(double x, double y) {
  Out += "PA";
  FormatSxfXY(x, y);
}

// Takes feature coordinates, whereas SxfPlotAbsolute takes page coordinates. A point that has
// already been transformed would be placed twice here.
void TSxfWalker::SxfPlotAbsolutePoint(double x, double y) {
  TransformSxfPoint(x, y);
  SxfPlotAbsolute(x, y);
}

// AA takes its radius and starting point from where the pen stands, so the caller must first move
// to the arc's start and put the pen down. The centre is in page coordinates, and a positive sweep
// runs counter-clockwise.
void TSxfWalker::SxfArcAbsolute(double cx, double cy, double sweep) {
  Out += "AA";
  FormatSxfXY(cx, cy);
  Out += ',';
  Out += FloatToHpglStr(15, 5, sweep);
  Out += ';';
}

// Radius and centre are page millimetres, with the placement's scale already applied. CI lowers
// the pen by itself and afterwards restores its position and state, so penUp_ stays true to the
// plotter.
void TSxfWalker::DrawSxfCircle(double radius, double x, double y) {
  SxfPenUp();
  SxfPlotAbsolute(x, y);
  Out += "CI";
  AppendInt(Out, Round(radius * kPlotterUnitsPerMm));
  Out += ';';
}

// ---------------------------------------------------------------- pens and line kinds

void TSxfWalker::DefineSxfPen(int pen, int colour, int width) {
  // Colour and width codes count from 1, so entry code - 1 is read. A code outside its table gives
  // black or a width of 0 instead of a read past the end.
  const uint32_t rgb = colour >= 1 && colour <= 256 ? s_.SxfColorTable[size_t(colour - 1)] : 0;
  const double mm = width >= 1 && width <= 16 ? s_.SxfLineWidthTable[size_t(width - 1)] : 0;
  Out += "PC";
  AppendInt(Out, pen);
  // The lowest byte is written first, as red: 0x0000ff goes out as 255,0,0.
  for (uint32_t shift : {0u, 8u, 16u}) {
    Out += ',';
    AppendInt(Out, (rgb >> shift) & 0xff);
  }
  Out += ";PW";
  Out += FloatToHpglStr(4, 2, mm);
  Out += ',';
  AppendInt(Out, pen);
  Out += ";SP";
  AppendInt(Out, pen);
  Out += ';';
  // The codes are kept, not the colour and width they stand for, because SelectSxfPen looks pens
  // up by code.
  penColour_[pen] = uint16_t(colour);
  penWidth_[pen] = uint8_t(width);
  currentPen_ = pen;
}

void TSxfWalker::SelectSxfPen(int colour, int width) {
  // Cut to the sizes of the table entries, so that the value compared below is the one
  // DefineSxfPen stores.
  colour &= 0xffff;
  width &= 0xff;
  for (int pen = 1; pen <= 255; ++pen) {
    // Pens are given out from 1 upwards without gaps, so the first empty entry ends the search:
    // the pair has no pen yet and gets this one.
    if (penColour_[pen] == 0 && penWidth_[pen] == 0) return DefineSxfPen(pen, colour, width);
    if (penColour_[pen] == colour && penWidth_[pen] == width) {
      if (pen != currentPen_) {
        Out += "SP";
        AppendInt(Out, pen);
        Out += ';';
        currentPen_ = pen;
      }
      return;
    }
  }
  // With every pen taken, pen 255 is redefined for each further pair. A pair pushed out this way
  // is defined again when it is next asked for.
  DefineSxfPen(255, colour, width);
}

// "LT;" for a solid kind, else "LT", the slot and the pattern length.
void TSxfWalker::SelectSlot(int slot, const SxfLineKind* k) {
  if (!k || k->segmentCount == 0) {
    Out += "LT;";
    return;
  }
  Out += "LT";
  AppendInt(Out, slot);
  Out += ',';
  Out += FloatToHpglStr(4, 2, k->patternLength);
  // The closing 1 makes the pattern length absolute, in millimetres, instead of a share of the
  // plotting area.
  Out += ",1;";
}

void TSxfWalker::DefineSxfLineKindSlot(int slot, int kind) {
  // A kind outside 1 to 35 has no table entry and is drawn solid, since SelectSlot writes a plain
  // "LT;" for null.
  const SxfLineKind* k = kind >= 1 && kind <= 35 ? &s_.SxfLineKindTable[size_t(kind - 1)] : nullptr;
  if (k && k->segmentCount != 0) {
    Out += "UL";
    AppendInt(Out, slot);
    // Stops at 10 segments even if segmentCount claims more.
    for (int i = 0; i < k->segmentCount && i < 10; ++i) {
      Out += ',';
      Out += FloatToHpglStr(4, 2, k->segments[i]);
    }
    Out += ';';
  }
  SelectSlot(slot, k);
  // Solid kinds take up a slot too, although no UL is written for them; the next request then
  // finds the kind here.
  slots_[slot] = kind;
  currentSlot_ = slot;
}

void TSxfWalker::SelectSxfLineKind(int kind) {
  kind &= 0xff;
  for (int slot = 1; slot <= 8; ++slot) {
    // Kind 0 matches no slot. It ends in a free one, or in slot 8 when none is free, writes "LT;"
    // and leaves that slot marked free. As currentSlot_ then names that slot, going back to a kind
    // held in another slot writes its LT again.
    if (slots_[slot] == kind && kind != 0) {
      // These kinds write their UL on each request, even when their slot is the current one, so
      // they follow what the table holds at that moment.
      if (kind >= 33) return DefineSxfLineKindSlot(slot, kind);
      if (slot != currentSlot_) {
        SelectSlot(slot, kind <= 35 ? &s_.SxfLineKindTable[size_t(kind - 1)] : nullptr);
        currentSlot_ = slot;
      }
      return;
    }
    if (slots_[slot] == 0) return DefineSxfLineKindSlot(slot, kind);
  }
  // All eight slots hold other kinds: slot 8 is given up and redefined.
  DefineSxfLineKindSlot(8, kind);
}

// ---------------------------------------------------------------- placement

void TSxfWalker::TransformSxfPoint(double& x, double& y) const {
  const TSxfPlacement& p = Placement;
  // The order is swap, scale, rotate, shift, and another order gives other points. With scales of
  // 2, rotation 90 and offset (10, 10), the point (1, 2) is scaled to (2, 4) and lands at (6, 12).
  if (p.swap) std::swap(x, y);
  const double xs = x * p.scaleX, ys = y * p.scaleY;
  const double r = p.rotation;
  // Quarter turns are done by exchanging and negating coordinates, so level and upright lines stay
  // exactly so. A rotation of 270 is not among them and goes through sine and cosine below.
  if (std::fabs(r) < 0.001) {
    x = p.offsetX + xs;
    y = p.offsetY + ys;
  } else if (std::fabs(r - 90) < 0.001) {
    x = p.offsetX - ys;
    y = p.offsetY + xs;
  } else if (std::fabs(r + 90) < 0.001) {
    x = p.offsetX + ys;
    y = p.offsetY - xs;
  } else if (std::fabs(r - 180) < 0.001 || std::fabs(r + 180) < 0.001) {
    x = p.offsetX - xs;
    y = p.offsetY - ys;
  } else {
    const double c = std::cos(r * kRad), s = std::sin(r * kRad);
    x = p.offsetX + xs * c - ys * s;
    y = p.offsetY + xs * s + ys * c;
  }
}

void TSxfWalker::RotateSxfPoint(double& x, double& y, double cx, double cy, double a) {
  // Both differences are taken before x or y is written, since each result needs both. The angle
  // is in degrees, counter-clockwise.
  const double dx = x - cx, dy = y - cy;
  if (std::fabs(a) < 0.0001) return;
  if (std::fabs(a - 90) < 0.001 || std::fabs(a + 270) < 0.001) {
    x = cx - dy;
    y = cy + dx;
  } else if (std::fabs(a + 90) < 0.001 || std::fabs(a - 270) < 0.001) {
    x = cx + dy;
    y = cy - dx;
  } else if (std::fabs(a - 180) < 0.001 || std::fabs(a + 180) < 0.001) {
    x = cx - dx;
    y = cy - dy;
  } else {
    const double c = std::cos(a * kRad), s = std::sin(a * kRad);
    x = cx + dx * c - dy * s;
    y = cy + dx * s + dy * c;
  }
}

// ---------------------------------------------------------------- the walk

void TSxfWalker::WriteSxfDrawing() {
  SfigLocateRecord placement{};
  // The record starts zeroed, which is right for offset and angle, but a scale of 0 would draw the
  // sheet as a single point.
  placement.scaleX = placement.scaleY = 1;
  bool first = true;
  // The whole sheet is walked again for each displayed layer, and WalkSxfFeatures picks out the
  // features of that layer. If no layer is displayed, nothing is written.
  for (int code = 1; code <= 256; ++code) {
    if (!s_.SxfLayerVisible[size_t(code - 1)]) continue;
    if (!first) Out += "PG;";
    first = false;
    BeginSxfSheetHpgl();
    placement.layer = code;
    WalkSxfFeatures(1, placement, 0);
  }
}

// Kind 1 walks the first assembly of kind 1, kind 2 the first figure named p.name; if there is
// none, nothing is drawn. A v other than 0 draws the features whatever their own layer, under
// layer v. Placement is left as set here, so a caller that goes on drawing must save it, as
// PlaceFigure does.
void TSxfWalker::WalkSxfFeatures(int kind, const SfigLocateRecord& p, int v) {
  Placement = {p.x, p.y, p.scaleX, p.scaleY, p.angle, false};
  SxfAssemblyNode* a = nullptr;
  for (s_.NextSxfAssembly(a); a; s_.NextSxfAssembly(a)) {
    Work.Spend(1);  // the search for the figure counts as work too
    if (kind == 1 ? a->kind == 1
                  : a->kind == 2 && std::strncmp(static_cast<const CompoundFigureRecord*>(a->record)->name,
                                                 p.name, 260) == 0)
      break;
  }
  if (!a) return;
  const CompoundFigureRecord* figure =
      kind == 2 ? static_cast<const CompoundFigureRecord*>(a->record) : nullptr;
  // Points of such a figure have x and y exchanged before scaling, so the scales are exchanged too
  // and each coordinate keeps its own. Under scales 2 and 5 with no rotation or offset, (3, 1)
  // lands at (5, 6).
  if (figure && figure->figureKind == 2) {
    Placement.swap = true;
    std::swap(Placement.scaleX, Placement.scaleY);
  }
  const bool raster = figure && figure->figureKind == 3 && std::strstr(figure->name, "$$RASTER$$") != nullptr;
  // PlaceFigure reads this list to refuse a figure inside itself. The loop below is left by break,
  // not return, so that the pop_back is reached.
  placing_.push_back(a);
  for (SxfFeatureNode* f = a->features; f; f = f->next) {
    // Asked before the layer is tested, so features that belong to other layers use up the budget
    // as well.
    if (!Work.Take()) {
      // The rest is left out: a placement counts with what it would draw.
      for (; f; f = f->next)
        Work.CountCut(f->type == 22 ? SaturatedSum(1, FeaturesOfFigure(As<SfigLocateRecord>(f->record).name,
                                                                       int(placing_.size())))
                                    : 1);
      break;
    }
    const int type = f->type;
    if (type == 10 || type > 22) continue;  // symbols and title blocks are not drawn
    // The layer is the first field of the record, so it can be read and replaced here without
    // knowing the type.
    int32_t* layer = static_cast<int32_t*>(f->record);
    const int L = *layer;
    // A figure placed on layer 0 passes on every page. Its features are then walked with v = 0 and
    // tested by their own layers, so one figure can spread over several pages.
    if (!(v != 0 || L == p.layer || (type == 22 && L == 0))) continue;
    // The draw methods read the layer from the record, so the override is written into it while
    // the feature is drawn. Placements are left alone, as PlaceFigure is handed v itself.
    const bool relayer = v != 0 && type != 22;
    if (relayer) *layer = v;
    // In a raster figure only the polylines matter; each goes to DrawSxfRasterFigure with the
    // figure's name, and other features are skipped.
    if (raster) {
      if (type == 5) DrawSxfRasterFigure(figure->name, f->record);
    } else {
      switch (type) {
        case 0: DrawLine(As<LineRecord>(f->record)); break;
        case 1: DrawCircle(As<CircleRecord>(f->record)); break;
        case 2: DrawSxfArcFeature(As<ArcRecord>(f->record)); break;
        case 3: DrawEllipse(As<EllipseRecord>(f->record)); break;
        case 4: DrawEllipseArc(As<EllipseArcRecord>(f->record)); break;
        case 5: DrawPolyline(f->record); break;
        case 7: DrawPointMarker(As<PointMarkerRecord>(f->record)); break;
        case 8: DrawSpline(f->record); break;
        case 9: DrawClothoid(As<ClothoidRecord>(f->record)); break;
        case 6: DrawSxfText(As<TextRecord>(f->record)); break;
        case 11: DrawLinearDimension(As<LinearDimensionRecord>(f->record)); break;
        case 12:
        case 13: DrawCurveDimension(As<AngularDimensionRecord>(f->record)); break;
        case 14: DrawRadiusDimension(As<RadiusDimensionRecord>(f->record)); break;
        case 15: DrawDiameterDimension(As<DiameterDimensionRecord>(f->record)); break;
        case 16: DrawLabel(f->record, false); break;
        case 17: DrawLabel(f->record, true); break;
        case 22: PlaceFigure(As<SfigLocateRecord>(f->record), p, v); break;
        case 18:
        case 19:
        case 20:
        case 21: DrawSxfFillArea(type, f->record, p); break;
        default: ++Undrawn;  // kinds this build does not draw
      }
    }
    // The same record is read again for the next page and for other placements of the figure, so
    // its own layer has to come back.
    if (relayer) *layer = L;
  }
  placing_.pop_back();
}

uint64_t TSxfWalker::FeaturesOfFigure(const char* name, int depth) {
  if (depth >= kMaxPlacementDepth) return 0;
  // A name may fill all 260 bytes without a closing zero.
  const std::string key(name, strnlen(name, 260));
  if (const auto it = featuresOfFigure_.find(key); it != featuresOfFigure_.end()) return it->second;
  featuresOfFigure_[key] = 0;  // a figure inside itself is not placed
  SxfAssemblyNode* a = nullptr;
  for (s_.NextSxfAssembly(a); a; s_.NextSxfAssembly(a))
    if (a->kind == 2 &&
        std::strncmp(static_cast<const CompoundFigureRecord*>(a->record)->name, name, 260) == 0)
      break;
  // A placement counts as 1 plus the features of its figure: three lines and two placements of a
  // figure with four lines give 3 + 2 * 5 = 13.
  uint64_t n = 0;
  for (SxfFeatureNode* f = a ? a->features : nullptr; f; f = f->next)
    n = SaturatedSum(
        n, f->type == 22 ? SaturatedSum(1, FeaturesOfFigure(As<SfigLocateRecord>(f->record).name, depth + 1))
                         : 1);
  featuresOfFigure_[key] = n;
  return n;
}

void TSxfWalker::PlaceFigure(const SfigLocateRecord& r, const SfigLocateRecord& parent, int v) {
  // A figure that is being placed already is not placed inside itself.
  if (placing_.size() >= kMaxPlacementDepth) return;
  for (const SxfAssemblyNode* a : placing_)
    if (a->kind == 2 &&
        std::strncmp(static_cast<const CompoundFigureRecord*>(a->record)->name, r.name, 260) == 0)
      return;
  const TSxfPlacement saved = Placement;
  SfigLocateRecord copy = r;
  // Has to come before the walk, while Placement is still the parent's: the figure's origin is a
  // point in the parent's coordinates. The work is done on a copy because r is the session's own
  // record.
  TransformSxfPoint(copy.x, copy.y);
  // One step brings the sum of two angles that are each within a turn back into range: 300 + 200 =
  // 500 becomes 140.
  copy.angle += parent.angle;
  if (copy.angle >= 360)
    copy.angle -= 360;
  else if (copy.angle <= -360)
    copy.angle += 360;
  copy.scaleX *= parent.scaleX;
  copy.scaleY *= parent.scaleY;
  // The copy carries the layer of the page being drawn, while the placement's own layer travels as
  // v. An override from further out wins over it.
  copy.layer = parent.layer;
  WalkSxfFeatures(2, copy, v != 0 ? v : r.layer);
  // The parent's remaining features are drawn after this and need its placement.
  Placement = saved;
}

// ---------------------------------------------------------------- features

void TSxfWalker::DrawLine(const LineRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  SxfPenUp();
  SxfPlotAbsolutePoint(r.startX, r.startY);
  SxfPenDown();
  SxfPlotAbsolutePoint(r.endX, r.endY);
}

void TSxfWalker::DrawCircle(const CircleRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  // CI draws only true circles, so unequal scales go to the chords below. The sign of a scale does
  // not matter to a circle, only its size.
  if (std::fabs(std::fabs(Placement.scaleX) - std::fabs(Placement.scaleY)) < 1e-5) {
    double x = r.centreX, y = r.centreY;
    TransformSxfPoint(x, y);
    DrawSxfCircle(r.radius * std::fabs(Placement.scaleX), x, y);
    return;
  }
  SxfPenUp();
  SxfPlotAbsolutePoint(r.centreX, r.centreY + r.radius);
  SxfPenDown();
  // Starts at the top and runs clockwise in 36 chords; the step at 360 closes the figure.
  for (int t = 10; t <= 360; t += 10)
    SxfPlotAbsolutePoint(r.centreX + r.radius * std::sin(t * kRad),
                         r.centreY + r.radius * std::cos(t * kRad));
}

void TSxfWalker::DrawSxfArcFeature(const ArcRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  SxfPenUp();
  SxfPlotAbsolutePoint(r.centreX + r.radius * std::cos(r.startAngle * kRad),
                       r.centreY + r.radius * std::sin(r.startAngle * kRad));
  SxfPenDown();
  if (SxfUniformScale(Placement)) {
    double x = r.centreX, y = r.centreY;
    TransformSxfPoint(x, y);
    // AA is given the placed centre, so the sweep must be the one seen on the page, with its sign
    // turned if the placement mirrors.
    SxfArcAbsolute(x, y, SxfPlacedArcSweep(r, Placement));
    return;
  }
  // Here the plain sweep is right: each point goes through the placement, which does the mirroring
  // itself.
  const double sweep = SxfArcSweep(r.startAngle, r.endAngle, r.direction != 0);
  // The larger scale gives the largest radius the arc can reach on the page, so the chords are
  // fine enough in either direction.
  const int n = SxfArcChords(
      sweep, r.radius * std::max(std::fabs(Placement.scaleX), std::fabs(Placement.scaleY)), Chords);
  for (int i = 1; i <= n; ++i) {
    const double a = (r.startAngle + i * sweep / n) * kRad;
    SxfPlotAbsolutePoint(r.centreX + r.radius * std::cos(a), r.centreY + r.radius * std::sin(a));
  }
}

void TSxfWalker::EllipsePoint(double cx, double cy, double rx, double ry, double rotation, double t,
                              bool first) {
  // t is the parameter of the ellipse, not the direction of the point: with radii 2 and 1, t = 45
  // gives (1.41, 0.71), which lies at about 27 degrees. The ellipse's own rotation is applied
  // before the placement.
  double x = cx + rx * std::cos(t * kRad), y = cy + ry * std::sin(t * kRad);
  RotateSxfPoint(x, y, cx, cy, rotation);
  if (first) SxfPenUp();
  SxfPlotAbsolutePoint(x, y);
  if (first) SxfPenDown();
}

void TSxfWalker::DrawEllipse(const EllipseRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  // 37 points make 36 chords, the last point closing the ellipse.
  for (int i = 0; i <= 36; ++i)
    EllipsePoint(r.centreX, r.centreY, r.radiusX, r.radiusY, r.rotation, i * 10, i == 0);
}

void TSxfWalker::DrawEllipseArc(const EllipseArcRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  double sweep = r.endAngle - r.startAngle;
  if (r.direction == 0 && sweep < 0) sweep += 360;
  if (r.direction != 0 && sweep > 0) sweep -= 360;
  const int n = SxfArcChords(sweep,
                             std::max(std::fabs(r.radiusX), std::fabs(r.radiusY)) *
                                 std::max(std::fabs(Placement.scaleX), std::fabs(Placement.scaleY)),
                             Chords);
  for (int i = 0; i <= n; ++i)
    EllipsePoint(r.centreX, r.centreY, r.radiusX, r.radiusY, r.rotation, r.startAngle + i * sweep / n,
                 i == 0);
}

// Fills px_ and py_, which polylines, splines and labels share, so the points last only until the
// next call. Reading stops at the first point that is not there; callers must go by px_.size(),
// not by count.
void TSxfWalker::FetchPoints(void* record, int count, const char* typeName) {
  px_.clear();
  py_.clear();
  for (int i = 0; i < count; ++i) {
    double *x = nullptr, *y = nullptr;
    s_.XYArrayGetAt(record, i, x, y, typeName);
    if (!x || !y) break;
    px_.push_back(*x);
    py_.push_back(*y);
  }
}

void TSxfWalker::DrawPolyline(void* record) {
  const auto& r = As<PolylineRecord>(record);
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  FetchPoints(record, r.count, "POLYLINE");
  SxfPenUp();
  for (size_t i = 0; i < px_.size(); ++i) {
    SxfPlotAbsolutePoint(px_[i], py_[i]);
    if (i == 0) SxfPenDown();
  }
}

void TSxfWalker::DrawPointMarker(const PointMarkerRecord& r) {
  SelectSxfLineKind(1);
  SelectSxfPen(r.colour, 1);
  double x = r.x, y = r.y;
  TransformSxfPoint(x, y);
  const TSxfPlacement saved = Placement;
  // The marker is drawn in a frame of its own around the placed point. Only its own scale counts,
  // so a scaled figure moves its markers without resizing them, while the rotations add up.
  Placement = {x, y, r.scale, r.scale, saved.rotation + r.rotation, false};
  auto stroke = [&](std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [px, py] : points) {
      if (first) SxfPenUp();
      SxfPlotAbsolutePoint(px, py);
      if (first) SxfPenDown();
      first = false;
    }
  };
  switch (r.marker) {
    case 1:
      stroke({{0, -1.25}, {0, 1.25}});
      // The ends lie 1.25 from the middle at 30 degrees: 1.25 * cos 30 = 1.0825 and 1.25 * sin 30
      // = 0.625.
      stroke({{1.0825, 0.625}, {-1.0825, -0.625}});
      stroke({{-1.0825, 0.625}, {1.0825, -0.625}});
      break;
    // x and y are page coordinates already, so this circle and the short dash below bypass the
    // frame set above.
    case 2: DrawSxfCircle(1.25 * r.scale, x, y); break;
    case 3:
      SxfPenUp();
      SxfPlotAbsolute(x - 0.05, y);
      SxfPenDown();
      SxfPlotAbsolute(x + 0.05, y);
      break;
    case 4:
      stroke({{-1.25, 0}, {1.25, 0}});
      stroke({{0, -1.25}, {0, 1.25}});
      break;
    case 5: stroke({{1.25, 1.25}, {-1.25, 1.25}, {-1.25, -1.25}, {1.25, -1.25}, {1.25, 1.25}}); break;
    case 6: stroke({{1.4434, -0.8333}, {0, 1.6667}, {-1.4434, -0.8333}, {1.4434, -0.8333}}); break;
    case 7:
      stroke({{0.8839, 0.8839}, {-0.8839, -0.8839}});
      stroke({{-0.8839, 0.8839}, {0.8839, -0.8839}});
      break;
  }
  Placement = saved;
}

void TSxfWalker::DrawSpline(void* record) {
  const auto& r = As<SplineRecord>(record);
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  FetchPoints(record, r.count, "SPLINE");
  SxfPenUp();
  // Signed on purpose: without points (n - 1) / 3 is 0, where a size_t would wrap round.
  // Neighbouring curves share an end point, so 7 points make two cubic curves; points that do not
  // complete a curve are not drawn.
  const int n = int(px_.size());
  for (int k = 0; k < (n - 1) / 3; ++k) {
    const size_t b = size_t(3 * k);
    double prevX = px_[b], prevY = py_[b];
    bool first = true;
    for (int step = 1; step <= 10; ++step) {
      const double t = step / 10.0, u = 1 - t;
      const double c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
      const double x = c0 * px_[b] + c1 * px_[b + 1] + c2 * px_[b + 2] + c3 * px_[b + 3];
      const double y = c0 * py_[b] + c1 * py_[b + 1] + c2 * py_[b + 2] + c3 * py_[b + 3];
      SxfPlotAbsolutePoint(prevX, prevY);
      // From the second curve on the pen is already down and stands at the shared end point, so
      // this writes nothing and the line runs on.
      if (first) SxfPenDown();
      first = false;
      SxfPlotAbsolutePoint(x, y);
      prevX = x;
      prevY = y;
    }
  }
}

void TSxfWalker::DrawClothoid(const ClothoidRecord& r) {
  SelectSxfLineKind(r.head.lineKind);
  SelectSxfPen(r.head.colour, r.head.lineWidth);
  // A parameter of 0 or less has no curve (and would divide by zero).
  if (!(r.parameter > 0) || !std::isfinite(r.startLength) || !std::isfinite(r.endLength)) return;
  double ox = r.originX, oy = r.originY;
  TransformSxfPoint(ox, oy);
  const TSxfPlacement saved = Placement;
  // The curve is computed from its own origin along its own x axis; this frame moves and turns it
  // to its place.
  Placement = {ox, oy, saved.scaleX, saved.scaleY, saved.rotation + r.angle, false};
  // With s = k * z, the turning angle s * s / (2 * parameter * parameter) becomes pi * z * z / 2,
  // the form integrated below; multiplying by k turns the result back into a length.
  const double k = r.parameter * std::sqrt(M_PI);
  auto point = [&](double s, double& x, double& y) {
    // Fresnel integrals of z = s / k by Simpson's rule, 100 intervals.
    const double z = s / k, h = z / 100;
    double c = 0, sn = 0;
    for (int i = 0; i <= 100; ++i) {
      // Simpson's weights are 1, 4, 2, 4 and so on to 4, 1, and need an even number of intervals.
      // A negative s makes h negative, which gives the point mirrored through the origin.
      const double u = i * h, w = (i == 0 || i == 100) ? 1 : (i % 2 ? 4 : 2);
      c += w * std::cos(M_PI * u * u / 2);
      sn += w * std::sin(M_PI * u * u / 2);
    }
    x = k * c * h / 3;
    y = k * sn * h / 3;
    if (r.direction == 1) y = -y;
  };
  const double step = (r.endLength - r.startLength) / 100, total = std::fabs(r.endLength - r.startLength);
  double s = r.startLength, px, py;
  point(s, px, py);
  SxfPenUp();
  SxfPlotAbsolutePoint(px, py);
  SxfPenDown();
  double drawn = 0;
  for (int i = 1, repeats = 0; i <= 100; ++i) {
    s += step;
    double x, y;
    point(s, x, y);
    const double chord = std::hypot(x - px, y - py);
    if (i == 100) {
      // drawn adds up chords, which are shorter than the curve, so something is left over even at
      // the last step.
      const double rest = total - drawn;
      // While more than a step's length is left, step 100 is drawn and
      // taken again (a bounded number of times); then the last point
      // lies exactly the rest away.
      if (rest > std::fabs(step) && repeats < 100) {
        ++repeats;
        // Cancels the loop's own increment; repeats is what ends the loop.
        --i;  // step 100 again
      } else if (chord > 0) {
        // The point is moved along the last chord's direction: with a chord of 2 and a rest of 1.5
        // it goes three quarters of the way. The test above keeps a chord of 0, as when both
        // lengths are equal, out of the division.
        x = px + (x - px) * rest / chord;
        y = py + (y - py) * rest / chord;
      }
    }
    drawn += std::hypot(x - px, y - py);
    SxfPlotAbsolutePoint(x, y);
    px = x;
    py = y;
  }
  Placement = saved;
}

}  // namespace kv
