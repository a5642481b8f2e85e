/*
 * Keeps the state that metafile records act on: the device context with its save stack, the object
 * table, the path and the clip. Logical points pass through the world transform and then the
 * window-to-viewport mapping. The path stores the rounded device points, so a later change of
 * mapping does not move what was already added. Flattening, widening and clipping to the path
 * share one routine that turns curves into lines. Changes of the clip or meta region must be
 * followed by a refresh of the visible region, which the visibility tests read.
 */
#include "platform/emf/emf_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <utility>

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;

bool Finite(const TEmfMatrix& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

TEmfPointD D(TEmfPointL p) { return {double(p.x), double(p.y)}; }

}  // namespace

// NaN, which differs from itself, gives 0. The limits are tested before the cast because
// converting a double outside the range of int32_t is undefined. Of the halves, 2.5 gives 2 and
// 3.5 gives 4.
int32_t EmfDeviceRound(double v) {
  if (!(v == v)) return 0;
  const double lim = double(TEmfPlayback::kDeviceLimit);
  if (v >= lim) return TEmfPlayback::kDeviceLimit;
  if (v <= -lim) return -TEmfPlayback::kDeviceLimit;
  return int32_t(std::nearbyint(v));  // the default rounding mode: halves to even
}

// Applies this matrix first and b second: the translation here is itself passed through b. A shift
// by 5 followed by a scale of 2 has dx = 10, while the scale followed by the shift has dx = 5.
TEmfMatrix TEmfMatrix::Then(const TEmfMatrix& b) const {
  return {m11 * b.m11 + m12 * b.m21, m11 * b.m12 + m12 * b.m22,      m21 * b.m11 + m22 * b.m21,
          m21 * b.m12 + m22 * b.m22, dx * b.m11 + dy * b.m21 + b.dx, dx * b.m12 + dy * b.m22 + b.dy};
}

// The out matrix must be a different object, since m11 is still read after out.m11 is written. A
// tiny determinant can push the quotients to infinity, hence the check at the end; out has been
// overwritten by then even when the result is false.
bool TEmfMatrix::Invert(TEmfMatrix& out) const {
  const double det = Determinant();
  if (det == 0 || !std::isfinite(det)) return false;
  out.m11 = m22 / det;
  out.m12 = -m12 / det;
  out.m21 = -m21 / det;
  out.m22 = m11 / det;
  out.dx = -(dx * out.m11 + dy * out.m21);
  out.dy = -(dx * out.m12 + dy * out.m22);
  return Finite(out);
}

// ---- set-up ----------------------------------------------------------------------

TEmfPlayback::TEmfPlayback(const TEmfReader& reader) { Init(reader.Header()); }
TEmfPlayback::TEmfPlayback(const TEmrHeader& header) { Init(header); }

void TEmfPlayback::Init(const TEmrHeader& h) {
  handles_ = h.handles;
  refDevice_ = h.device;
  refMm_ = h.millimeters;
  // A reference device that does not make sense counts as 96 dots per inch.
  if (refDevice_.cx <= 0 || refDevice_.cy <= 0 || refMm_.cx <= 0 || refMm_.cy <= 0) {
    refDevice_ = {1920, 1080};
    refMm_ = {508, 286};
  }
  const double dpiX = refDevice_.cx * 25.4 / refMm_.cx, dpiY = refDevice_.cy * 25.4 / refMm_.cy;
  // The factors enlarge the device space of a coarse reference device, so rounding path points to
  // whole units loses less. They are 1 for a device at or above the minimum and are worked out
  // separately for each axis.
  scaleX_ = dpiX < kMinDeviceDpi ? kMinDeviceDpi / dpiX : 1.0;
  scaleY_ = dpiY < kMinDeviceDpi ? kMinDeviceDpi / dpiY : 1.0;
  // The reset has to come before the stock objects are put in, or it would wipe them.
  dc_ = TEmfDcState{};
  dc_.pen = StockObject(kStockObject | kBlackPen);
  dc_.brush = StockObject(kStockObject | kWhiteBrush);
  dc_.font = StockObject(kStockObject | kSystemFont);
  dc_.palette = StockObject(kStockObject | kDefaultPalette);
}

// Builds the object afresh from its number, without the object table. A number it does not know
// gives kind None, which SelectObject ignores.
TEmfObject TEmfPlayback::StockObject(uint32_t index) {
  TEmfObject o;
  o.stock = index;
  switch (index & ~kStockObject) {
    case kWhiteBrush:
    case kLtGrayBrush:
    case kGrayBrush:
    case kDkGrayBrush:
    case kBlackBrush:
    case kDcBrush: {
      // The table is indexed by the stock number, so it relies on the brushes from white to black
      // being numbered 0 to 4. kDcBrush lies past it and gets white.
      static constexpr uint32_t kGrey[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      const uint32_t i = index & ~kStockObject;
      o.kind = TEmfObjectKind::Brush;
      o.brushStyle = kBsSolid;
      o.color = i < 5 ? kGrey[i] : 0xFFFFFF;
      break;
    }
    case kNullBrush:
      o.kind = TEmfObjectKind::Brush;
      o.brushStyle = kBsNull;
      break;
    case kWhitePen:
    case kBlackPen:
    case kDcPen:
      o.kind = TEmfObjectKind::Pen;
      o.penWidth = 0;
      o.color = (index & ~kStockObject) == kWhitePen ? 0xFFFFFF : 0x000000;
      break;
    case kNullPen:
      o.kind = TEmfObjectKind::Pen;
      o.penStyle = 5;  // PS_NULL
      break;
    case kOemFixedFont:
    case kAnsiFixedFont:
    case kAnsiVarFont:
    case kSystemFont:
    case kDeviceDefaultFont:
    case kSystemFixedFont:
    case kDefaultGuiFont: {
      o.kind = TEmfObjectKind::Font;
      o.font.height = 16;
      o.font.weight = 400;
      constexpr char16_t kFace[] = u"System";
      // The copied range includes the terminating zero, at which the loops that measure face names
      // stop.
      std::copy(std::begin(kFace), std::end(kFace), o.font.faceName);
      break;
    }
    case kDefaultPalette: o.kind = TEmfObjectKind::Palette; break;
    default: o.kind = TEmfObjectKind::None; break;
  }
  return o;
}

// An index past the table and an empty slot both give null. The pointer leads into objects_, so it
// must not be kept across a CreateObject that may grow the table.
const TEmfObject* TEmfPlayback::Object(uint32_t index) const {
  if (index >= objects_.size() || objects_[index].kind == TEmfObjectKind::None) return nullptr;
  return &objects_[index];
}

// ---- mapping ---------------------------------------------------------------------

TEmfMatrix TEmfPlayback::PageToDevice() const {
  const TEmfDcState& s = dc_;
  // The window extents are divisors here and must not be 0; SetMapMode turns an extent that rounds
  // to 0 into 1.
  const double sx = double(s.viewportExt.cx) / s.windowExt.cx * scaleX_;
  const double sy = double(s.viewportExt.cy) / s.windowExt.cy * scaleY_;
  // The offset sends the window origin to the viewport origin. With window origin 100, extent
  // 1000, viewport origin 0, extent 500 and scale 1, sx is 0.5 and the offset -50, so x = 100
  // lands on 0 and x = 300 on 100.
  return {sx,
          0,
          0,
          sy,
          (s.viewportOrg.x - s.windowOrg.x * double(s.viewportExt.cx) / s.windowExt.cx) * scaleX_,
          (s.viewportOrg.y - s.windowOrg.y * double(s.viewportExt.cy) / s.windowExt.cy) * scaleY_};
}

// Returns a cached product, remade when one of its inputs has changed. The inputs are compared on
// each call, so code that alters the world, origins or extents need not invalidate anything; a new
// input of PageToDevice must be added to the key. Padding bytes would hold stray values and make
// equal keys look different, which the assertion rules out.
TEmfMatrix TEmfPlayback::LogicalToDeviceMatrix() const {
  static_assert(sizeof(TMappingKey) == 6 * sizeof(double) + 8 * sizeof(int32_t) + 2 * sizeof(double),
                "the key has no padding bytes");
  static_assert(sizeof(TMappingKey) % sizeof(uint64_t) == 0);
  TMappingKey key;
  key.world = dc_.world;
  key.windowOrg = dc_.windowOrg;
  key.viewportOrg = dc_.viewportOrg;
  key.windowExt = dc_.windowExt;
  key.viewportExt = dc_.viewportExt;
  key.scaleX = scaleX_;
  key.scaleY = scaleY_;
  // Compared as words: a call of memcmp would cost about what it saves.
  constexpr std::size_t kWords = sizeof key / sizeof(uint64_t);
  uint64_t now[kWords], then[kWords];
  std::memcpy(now, &key, sizeof key);
  std::memcpy(then, &mappingKey_, sizeof key);
  // The stored key means nothing until a product has been made. The comparison is by bits, so 0.0
  // and -0.0 count as different, which costs no more than a needless rebuild.
  bool same = mappingMade_;
  for (std::size_t i = 0; i < kWords && same; ++i) same = now[i] == then[i];
  if (!same) {
    mapping_ = dc_.world.Then(PageToDevice());
    mappingKey_ = key;
    mappingMade_ = true;
  }
  return mapping_;
}

TEmfPointD TEmfPlayback::LogicalToDevice(double x, double y) const {
  return LogicalToDeviceMatrix().Apply(x, y);
}

// When the mapping has no inverse the point comes back unchanged, and the caller is not told.
TEmfPointD TEmfPlayback::DeviceToLogical(double x, double y) const {
  TEmfMatrix inv;
  if (!LogicalToDeviceMatrix().Invert(inv)) return {x, y};
  return inv.Apply(x, y);
}

TEmfPointL TEmfPlayback::LpToDp(TEmfPointL p) const {
  const TEmfPointD d = LogicalToDevice(p.x, p.y);
  return {EmfDeviceRound(d.x), EmfDeviceRound(d.y)};
}

TEmfPointL TEmfPlayback::DpToLp(TEmfPointL p) const {
  const TEmfPointD d = DeviceToLogical(p.x, p.y);
  return {EmfDeviceRound(d.x), EmfDeviceRound(d.y)};
}

void TEmfPlayback::SetMapMode(int32_t mode) {
  if (mode < kMmText || mode > kMmAnisotropic) return;
  TEmfDcState& s = dc_;
  // Setting isotropic or anisotropic mode again keeps the extents set since; setting a fixed mode
  // again puts its own extents back.
  if (mode == s.mapMode && mode >= kMmIsotropic) return;
  // Millimetres of the reference device times units per millimetre.
  const auto metric = [&](double perMm) {
    // The window covers the device's size in logical units and the viewport its pixels. For 508 mm
    // at 10 units per mm, 5080 units span 1920 pixels. The negative viewport height makes y grow
    // upwards.
    s.windowExt = {EmfDeviceRound(refMm_.cx * perMm), EmfDeviceRound(refMm_.cy * perMm)};
    s.viewportExt = {refDevice_.cx, -refDevice_.cy};
    if (s.windowExt.cx == 0) s.windowExt.cx = 1;
    if (s.windowExt.cy == 0) s.windowExt.cy = 1;
  };
  switch (mode) {
    case kMmText:
      s.windowExt = {1, 1};
      s.viewportExt = {1, 1};
      break;
    case kMmLoMetric:
    // Isotropic mode starts from the extents of the low metric mode, which later extents replace.
    case kMmIsotropic: metric(10); break;
    case kMmHiMetric: metric(100); break;
    case kMmLoEnglish: metric(100 / 25.4); break;
    case kMmHiEnglish: metric(1000 / 25.4); break;
    case kMmTwips: metric(1440 / 25.4); break;
    default:  // anisotropic keeps the extents it finds
      break;
  }
  s.mapMode = mode;
}

// Isotropic mode keeps a logical unit equally long in x and y: the viewport
// extent of the axis whose unit would be longer is shrunk.
void TEmfPlayback::FixIsotropic() {
  TEmfDcState& s = dc_;
  if (s.mapMode != kMmIsotropic) return;
  const double mmPerPxX = double(refMm_.cx) / refDevice_.cx, mmPerPxY = double(refMm_.cy) / refDevice_.cy;
  // The length of one logical unit in millimetres on each axis, without the sign. With square
  // pixels, a window of 100 by 100 and a viewport of 200 by 100, ux is twice uy and the viewport
  // width becomes 200 * 0.5 = 100.
  const double ux = std::abs(double(s.viewportExt.cx) / s.windowExt.cx) * mmPerPxX;
  const double uy = std::abs(double(s.viewportExt.cy) / s.windowExt.cy) * mmPerPxY;
  if (ux > uy) {
    const int32_t v = EmfDeviceRound(s.viewportExt.cx * (uy / ux));
    // An extent that rounds to 0 becomes 1 with the old sign: 0 would flatten the axis and leave
    // the mapping without an inverse.
    s.viewportExt.cx = v != 0 ? v : (s.viewportExt.cx < 0 ? -1 : 1);
  } else if (uy > ux) {
    const int32_t v = EmfDeviceRound(s.viewportExt.cy * (ux / uy));
    s.viewportExt.cy = v != 0 ? v : (s.viewportExt.cy < 0 ? -1 : 1);
  }
}

// A matrix that is not finite or has no finite inverse is refused, and the old world transform
// stays in force.
bool TEmfPlayback::SetTransform(const TEmfMatrix& m) {
  if (!Finite(m)) return false;
  const double det = m.Determinant();
  if (det == 0 || !std::isfinite(det)) return false;
  TEmfMatrix inv;
  if (!m.Invert(inv)) return false;
  dc_.world = m;
  return true;
}

// ---- objects ---------------------------------------------------------------------

bool TEmfPlayback::CreateObject(uint32_t index, const TEmfObject& o) {
  // Index 0 stands for the metafile itself.
  if (index == 0 || index >= handles_) return false;
  // The header's handle count bounds how far the table can grow. Filling a used slot replaces its
  // object, but one already selected stays as it was, because dc_ holds a copy.
  if (index >= objects_.size()) objects_.resize(std::size_t(index) + 1);
  objects_[index] = o;
  return true;
}

// Copies the object into the slot for its kind, so pen, brush and font are replaced independently.
// An empty or unknown index leaves the selection as it is.
void TEmfPlayback::SelectObject(uint32_t index) {
  TEmfObject o;
  if (index & kStockObject) {
    o = StockObject(index);
  } else {
    const TEmfObject* found = Object(index);
    if (!found) return;
    o = *found;
  }
  switch (o.kind) {
    case TEmfObjectKind::Pen:
    case TEmfObjectKind::ExtPen: dc_.pen = o; break;
    case TEmfObjectKind::Brush: dc_.brush = o; break;
    case TEmfObjectKind::Font: dc_.font = o; break;
    case TEmfObjectKind::Palette:  // palettes are selected by SELECTPALETTE only
    case TEmfObjectKind::None: break;
  }
}

// Negative levels count back from the newest saved state, positive ones from the oldest. With
// three saved, -1 restores the third and keeps two, while 1 restores the first and keeps none.
// Level 0 and levels beyond the stack change nothing. The path is not part of the saved state.
void TEmfPlayback::RestoreDc(int32_t level) {
  const std::size_t depth = saved_.size();
  std::size_t keep;
  if (level < 0) {
    // Widened before negating, since the negative of the lowest int32_t does not fit in 32 bits.
    const uint64_t back = uint64_t(-int64_t(level));
    if (back > depth) return;
    keep = depth - std::size_t(back);
  } else if (level > 0) {
    if (std::size_t(level) > depth) return;
    keep = std::size_t(level) - 1;
  } else {
    return;
  }
  // The state must be copied out before the resize destroys it along with those above it.
  dc_ = saved_[keep];
  saved_.resize(keep);
}

// ---- the path --------------------------------------------------------------------

void TEmfPlayback::PathMove(TEmfPointD p) {
  // Adds to the path without moving the current position; that is left to the record methods.
  const TEmfPointD d = LogicalToDevice(p.x, p.y);
  pathPts_.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
  pathTypes_.push_back(kPtMoveTo);
  newFigure_ = false;
}

void TEmfPlayback::PathLine(TEmfPointD p) {
  // Expects an open figure: callers first use PathMove or StartFigureAtCurrent.
  const TEmfPointD d = LogicalToDevice(p.x, p.y);
  pathPts_.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
  pathTypes_.push_back(kPtLineTo);
}

void TEmfPlayback::PathBezier(TEmfPointD a, TEmfPointD b, TEmfPointD c) {
  // Curve points enter the path in threes, the grouping that Flattened relies on when it reads
  // them back.
  for (const TEmfPointD& p : {a, b, c}) {
    const TEmfPointD d = LogicalToDevice(p.x, p.y);
    pathPts_.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
    pathTypes_.push_back(kPtBezierTo);
  }
}

void TEmfPlayback::PathClose() {
  // kPtMoveTo holds the bits of both other point types, so it serves as the mask that drops the
  // close flag, and a move must be tested against the whole mask. A figure of a lone move gets no
  // close flag.
  if (!pathTypes_.empty() && (pathTypes_.back() & kPtMoveTo) != kPtMoveTo)
    pathTypes_.back() |= kPtCloseFigure;
  newFigure_ = true;
}

// A drawing record that continues from the current position starts its
// figure there when the last one was ended.
void TEmfPlayback::StartFigureAtCurrent() {
  if (newFigure_) PathMove(D(dc_.current));
}

void TEmfPlayback::PolyRecord(const TEmfRecordView& r) {
  TEmfPolyView v;
  if (!TEmfReader::Poly(r, v)) return;
  const uint32_t t = r.type;
  const bool to =
      t == emrPolyBezierTo || t == emrPolylineTo || t == emrPolyBezierTo16 || t == emrPolylineTo16;
  const bool bezier =
      t == emrPolyBezier || t == emrPolyBezierTo || t == emrPolyBezier16 || t == emrPolyBezierTo16;
  const bool polygon = t == emrPolygon || t == emrPolygon16;
  const TEmfPoints& p = v.points;
  if (p.size() == 0) return;
  if (to) {
    if (Recording()) {
      StartFigureAtCurrent();
      if (bezier) {
        // Leftover points that do not make up a full curve are dropped.
        for (uint32_t i = 0; i + 3 <= p.size(); i += 3) PathBezier(D(p[i]), D(p[i + 1]), D(p[i + 2]));
      } else {
        for (uint32_t i = 0; i < p.size(); ++i) PathLine(D(p[i]));
      }
    }
    // The position moves to the last point drawn.
    const uint32_t drawn = bezier ? p.size() / 3 * 3 : p.size();
    // This happens even when no path is being recorded, because later records start from here.
    // With 8 Bezier points, 6 are drawn and the position becomes p[5].
    if (drawn) dc_.current = p[drawn - 1];
    return;
  }
  if (!Recording()) return;
  PathMove(D(p[0]));
  if (bezier) {
    // The first point is the start of the figure, so the groups of three begin at index 1.
    for (uint32_t i = 1; i + 3 <= p.size(); i += 3) PathBezier(D(p[i]), D(p[i + 1]), D(p[i + 2]));
  } else {
    for (uint32_t i = 1; i < p.size(); ++i) PathLine(D(p[i]));
  }
  if (polygon) PathClose();
  // A later record that continues from the current position must begin its own figure there and
  // not extend this one.
  newFigure_ = true;
}

void TEmfPlayback::PolyPolyRecord(const TEmfRecordView& r) {
  TEmfPolyPolyView v;
  if (!TEmfReader::PolyPoly(r, v) || !Recording()) return;
  const bool polygon = r.type == emrPolyPolygon || r.type == emrPolyPolygon16;
  uint32_t at = 0;
  for (uint32_t k = 0; k < v.counts.size() && at < v.points.size(); ++k) {
    // A count larger than the points left is cut down: counts 4 and 5 over 7 points give figures
    // of 4 and 3.
    const uint32_t n = std::min(v.counts[k], v.points.size() - at);
    if (n == 0) continue;
    PathMove(D(v.points[at]));
    for (uint32_t i = 1; i < n; ++i) PathLine(D(v.points[at + i]));
    if (polygon) PathClose();
    at += n;
  }
  newFigure_ = true;
}

// Points are handled one by one, so those before a bad type or a short curve stay in the path when
// the record ends early. The current position follows the points whether or not a path is
// recorded.
void TEmfPlayback::PolyDrawRecord(const TEmfRecordView& r) {
  TEmfPolyDrawView v;
  if (!TEmfReader::PolyDraw(r, v)) return;
  const TEmfPoints& p = v.points;
  for (uint32_t i = 0; i < p.size(); ++i) {
    const uint8_t type = v.types[i];
    switch (type & ~kPtCloseFigure) {
      case kPtMoveTo:
        if (Recording()) PathMove(D(p[i]));
        dc_.current = p[i];
        break;
      case kPtLineTo:
        if (Recording()) {
          StartFigureAtCurrent();
          PathLine(D(p[i]));
        }
        dc_.current = p[i];
        break;
      case kPtBezierTo:
        // Three Bezier points in a row; a short run ends the record.
        if (i + 2 >= p.size() || (v.types[i + 1] & ~kPtCloseFigure) != kPtBezierTo ||
            (v.types[i + 2] & ~kPtCloseFigure) != kPtBezierTo)
          return;
        if (Recording()) {
          StartFigureAtCurrent();
          PathBezier(D(p[i]), D(p[i + 1]), D(p[i + 2]));
        }
        // Steps to the end of the curve, from which the current position and the close flag below
        // are then taken.
        i += 2;
        dc_.current = p[i];
        break;
      default: return;  // an unknown type ends the record
    }
    if ((v.types[i] & kPtCloseFigure) && Recording()) PathClose();
  }
}

// Arc directions are those the device shows (the text mapping: y down).
// Figures are built in logical units with the angle parameter growing
// counter-clockwise there; a mapping that mirrors turns that round.
bool TEmfPlayback::ParameterGrows() const {
  // A clockwise direction (2) and a mirroring mapping each turn the sense round, and both together
  // cancel out. In the text mapping, any other direction gives true; with y growing upwards it
  // gives false.
  return (dc_.arcDirection != 2) != (LogicalToDeviceMatrix().Determinant() < 0);
}

// Rectangles as closed figures of four corners, counter-clockwise on the
// device from the top right corner: (right, top), (left, top), (left,
// bottom), (right, bottom); clockwise goes the other way round.
void TEmfPlayback::RectangleRecord(const TEmfRectL& box) {
  // Sorting the edges makes a box given backwards draw the same figure. Unlike the poly records,
  // this one does not ask Recording(), so the caller has to.
  const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
  PathMove({r, t});
  if (!ParameterGrows()) {
    PathLine({r, b});
    PathLine({l, b});
    PathLine({l, t});
  } else {
    PathLine({l, t});
    PathLine({l, b});
    PathLine({r, b});
  }
  PathClose();
}

TEmfPointD TEmfPlayback::ArcPoint(double cx, double cy, double rx, double ry, double a) const {
  // The sine is subtracted because y grows downwards here: a quarter turn gives (cx, cy - ry), the
  // top of the ellipse.
  return {cx + rx * std::cos(a), cy - ry * std::sin(a)};
}

// Pieces of at most a quarter turn, each one cubic Bezier with the control
// distance 4/3 tan(piece / 4) of the radius.
void TEmfPlayback::ArcBeziers(double cx, double cy, double rx, double ry, double a, double sweep) {
  // The small allowance stops rounding noise from adding a piece: a whole turn gives 4, while 100
  // degrees gives 1.11 and so 2 pieces of 50 degrees.
  const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // For a quarter turn k is about 0.5523. A negative sweep makes k negative too, which points the
  // control points the other way along the tangents.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double a0 = a + step * i, a1 = a0 + step;
    // The start p0 is not added to the path, so the caller must already have brought the figure to
    // ArcPoint at angle a.
    const TEmfPointD p0 = ArcPoint(cx, cy, rx, ry, a0), p3 = ArcPoint(cx, cy, rx, ry, a1);
    // d/da (cx + rx cos a, cy - ry sin a) = (-rx sin a, -ry cos a)
    const TEmfPointD p1{p0.x - k * rx * std::sin(a0), p0.y - k * ry * std::cos(a0)};
    const TEmfPointD p2{p3.x + k * rx * std::sin(a1), p3.y + k * ry * std::cos(a1)};
    PathBezier(p1, p2, p3);
  }
}

void TEmfPlayback::ArcRecord(uint32_t type, const TEmrArc& arc) {
  const TEmfRectL& box = arc.box;
  const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // The angle of the ray towards a point, as a parameter of the ellipse
  // (y upwards, as the device shows it in the text mapping).
  const auto angle = [&](TEmfPointL p) {
    // Dividing by the radii turns the ray into an ellipse parameter: with rx 20 and ry 10, a point
    // 20 right and 10 up gives 45 degrees, not 26.6. A radius of 0 is replaced by 1 to avoid
    // dividing by it.
    return std::atan2(-(p.y - cy) / (ry != 0 ? ry : 1), (p.x - cx) / (rx != 0 ? rx : 1));
  };
  const bool grow = ParameterGrows();
  double a = 0, sweep = 2 * kPi;
  if (type != emrEllipse) {
    a = angle(arc.start);
    const double e = angle(arc.end);
    // A start equal to the end is a whole turn.
    sweep = grow ? e - a : a - e;
    // From 90 to 0 degrees with a growing parameter the difference is -90, so the sweep is 270;
    // the other way round it is 90.
    if (sweep <= 0) sweep += 2 * kPi;
  }
  if (!grow) sweep = -sweep;
  const TEmfPointD start = ArcPoint(cx, cy, rx, ry, a);
  if (type == emrArcTo) {
    if (Recording()) {
      StartFigureAtCurrent();
      PathLine(start);
      ArcBeziers(cx, cy, rx, ry, a, sweep);
    }
    const TEmfPointD end = ArcPoint(cx, cy, rx, ry, a + sweep);
    // Of the arc records handled here, ArcTo alone moves the current position, and it does so
    // without a path being recorded as well.
    dc_.current = {EmfDeviceRound(end.x), EmfDeviceRound(end.y)};
    return;
  }
  if (!Recording()) return;
  if (type == emrPie) {
    // Starting at the centre lets PathClose supply the second radius of the pie.
    PathMove({cx, cy});
    PathLine(start);
  } else {
    PathMove(start);
  }
  ArcBeziers(cx, cy, rx, ry, a, sweep);
  if (type != emrArc) PathClose();
  newFigure_ = true;
}

// Rounded rectangles: from the end of the top right corner arc, along the
// top, the four corners as quarter ellipses of the corner size.
void TEmfPlayback::RoundRectRecord(const TEmfRectL& box, TEmfSizeL corner) {
  const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
  // The corner size is the full width and height of the ellipse, hence the halving. A corner width
  // of 40 gives rx 20 in a box 60 wide; in a box 30 wide it is held to 15, where the straight edge
  // shrinks to nothing.
  const double rx = std::min(std::abs(double(corner.cx)) / 2, (r - l) / 2);
  const double ry = std::min(std::abs(double(corner.cy)) / 2, (b - t) / 2);
  const double q = kPi / 2;
  if (ParameterGrows()) {
    PathMove({r - rx, t});
    PathLine({l + rx, t});
    // Each line must end where the next arc begins, as ArcBeziers does not add its start.
    // Parameter q at this centre is (l + rx, t), the end of the line before; the sweep then leads
    // to (l, t + ry).
    ArcBeziers(l + rx, t + ry, rx, ry, q, q);
    PathLine({l, b - ry});
    ArcBeziers(l + rx, b - ry, rx, ry, 2 * q, q);
    PathLine({r - rx, b});
    ArcBeziers(r - rx, b - ry, rx, ry, 3 * q, q);
    PathLine({r, t + ry});
    ArcBeziers(r - rx, t + ry, rx, ry, 0, q);
  } else {
    PathMove({r - rx, t});
    ArcBeziers(r - rx, t + ry, rx, ry, q, -q);
    PathLine({r, b - ry});
    ArcBeziers(r - rx, b - ry, rx, ry, 0, -q);
    PathLine({l + rx, b});
    ArcBeziers(l + rx, b - ry, rx, ry, -q, -q);
    PathLine({l, t + ry});
    ArcBeziers(l + rx, t + ry, rx, ry, 2 * q, -q);
  }
  PathClose();
}

// Beziers become lines no more than half a device unit off the curve.
void TEmfPlayback::FlattenPath() {
  std::vector<TEmfPointL> pts;
  std::vector<uint8_t> types;
  // The result is built aside because Flattened reads the stored path while it writes.
  Flattened(pts, types);
  pathPts_.swap(pts);
  pathTypes_.swap(types);
}

void TEmfPlayback::Flattened(std::vector<TEmfPointL>& pts, std::vector<uint8_t>& types) const {
  pts.clear();
  types.clear();
  pts.reserve(pathPts_.size());
  types.reserve(pathTypes_.size());
  for (std::size_t i = 0; i < pathPts_.size(); ++i) {
    const uint8_t type = pathTypes_[i];
    if ((type & kPtMoveTo) != kPtBezierTo || i == 0 || i + 2 >= pathPts_.size()) {
      pts.push_back(pathPts_[i]);
      // Curve points with no point before them or without two more after them become line ends,
      // keeping their close flag.
      types.push_back((type & kPtMoveTo) == kPtBezierTo ? uint8_t(kPtLineTo | (type & kPtCloseFigure))
                                                        : type);
      continue;
    }
    const TEmfPointD p0 = D(pathPts_[i - 1]), p1 = D(pathPts_[i]), p2 = D(pathPts_[i + 1]),
                     p3 = D(pathPts_[i + 2]);
    const double dd = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                               std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    // A cubic cut into n equal steps strays from its chords by at most 0.75 * dd / n^2, where dd
    // is the larger second difference of its control points. Solved for half a unit, dd = 24 gives
    // sqrt(36) = 6 lines. The cap of 1024 bounds the output for huge curves.
    const int n = std::clamp(int(std::ceil(std::sqrt(dd * 0.75 / 0.5))), 1, 1024);
    // Starts at 1 because the curve's first point is already in the output as the end of the
    // previous piece.
    for (int k = 1; k <= n; ++k) {
      const double u = double(k) / n, v = 1 - u;
      const double x = v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x;
      const double y = v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y;
      pts.push_back({EmfDeviceRound(x), EmfDeviceRound(y)});
      types.push_back(kPtLineTo);
    }
    // The close flag sits on the curve's third point and has to pass to the last line, or the
    // figure would become open.
    types.back() |= pathTypes_[i + 2] & kPtCloseFigure;
    i += 2;
  }
}

void TEmfPlayback::PathPolygons(std::vector<TEmfPointD>& points, std::vector<uint32_t>& figures) const {
  std::vector<TEmfPointL> pts;
  std::vector<uint8_t> types;
  Flattened(pts, types);
  points.clear();
  figures.clear();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The second test opens a figure even when the path does not begin with a move, so there is a
    // count to raise. The counts add up to the number of points.
    if ((types[i] & kPtMoveTo) == kPtMoveTo || figures.empty()) figures.push_back(0);
    points.push_back(D(pts[i]));
    ++figures.back();
  }
}

// ---- widening --------------------------------------------------------------------

namespace {

TEmfPointD Add(TEmfPointD a, TEmfPointD b, double k = 1) { return {a.x + b.x * k, a.y + b.y * k}; }
double Cross(TEmfPointD a, TEmfPointD b) { return a.x * b.y - a.y * b.x; }

// Closed pieces of the outline, each turned the same way round so that
// the winding rule fills their union.
class TOutline {
 public:
  explicit TOutline(double half) : half_(half) {}
  void Piece(std::initializer_list<TEmfPointD> pts) {
    const std::size_t at = points.size();
    points.insert(points.end(), pts.begin(), pts.end());
    Close(at);
  }
  void Disc(TEmfPointD c) {
    // The circle becomes a polygon of about one side per unit of diameter: a half width of 3 gives
    // 8 sides, 20 gives 40 and 50 gives 64.
    const int n = int(std::clamp(std::ceil(half_ * 2), 8.0, 64.0));
    const std::size_t at = points.size();
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n;
      points.push_back({c.x + half_ * std::cos(a), c.y + half_ * std::sin(a)});
    }
    Close(at);
  }
  std::vector<TEmfPointD> points;
  std::vector<uint32_t> figures;

 private:
  void Close(std::size_t at) {
    // The sum is twice the signed area of the piece. Two overlapping pieces with opposite turns
    // would cancel under the winding rule and leave a hole, so a negative one is reversed.
    double area = 0;
    for (std::size_t i = at; i < points.size(); ++i)
      area += Cross(points[i], points[i + 1 < points.size() ? i + 1 : at]);
    if (area < 0) std::reverse(points.begin() + std::ptrdiff_t(at), points.end());
    figures.push_back(uint32_t(points.size() - at));
  }
  double half_;
};

}  // namespace

// The path becomes the outline of the selected pen: per segment a
// rectangle, per joint the join (round, bevel, or miter within the limit),
// per open end the cap (round, square or flat).
void TEmfPlayback::WidenPath() {
  std::vector<TEmfPointL> flat;
  std::vector<uint8_t> types;
  Flattened(flat, types);
  const TEmfObject& pen = dc_.pen;
  // The square root of the determinant is the mean scale of the mapping: scales of 2 and 8 give 4,
  // so a pen of 3 becomes 12 wide. A pen of width 0 comes out one device unit wide.
  const double width = std::max(
      1.0, std::abs(double(pen.penWidth)) * std::sqrt(std::abs(LogicalToDeviceMatrix().Determinant())));
  const uint32_t cap = pen.penStyle & 0x0F00, join = pen.penStyle & 0xF000;
  // Cap and join styles that match none of these values are drawn round.
  constexpr uint32_t kCapSquare = 0x0100, kCapFlat = 0x0200, kJoinBevel = 0x1000, kJoinMiter = 0x2000;
  const double half = width / 2;
  TOutline out(half);
  std::vector<TEmfPointD> v;
  const auto figure = [&](bool closed) {
    // A closed figure that repeats its first point at the end would have a closing segment of no
    // length, for which dir divides by 0.
    if (closed && v.size() > 1 && v.front().x == v.back().x && v.front().y == v.back().y) v.pop_back();
    const std::size_t n = v.size();
    if (n < 2) return;
    const auto dir = [&](std::size_t i) {  // unit direction of segment i -> i + 1
      const TEmfPointD a = v[i], b = v[(i + 1) % n];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      return TEmfPointD{(b.x - a.x) / len, (b.y - a.y) / len};
    };
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const TEmfPointD d = dir(i), nrm{-d.y * half, d.x * half};
      TEmfPointD a = v[i], b = v[(i + 1) % n];
      if (!closed && cap == kCapSquare) {
        if (i == 0) a = Add(a, d, -half);
        if (i + 1 == segments) b = Add(b, d, half);
      }
      out.Piece({Add(a, nrm), Add(b, nrm), Add(b, nrm, -1), Add(a, nrm, -1)});
    }
    // An open figure has joints at its inner points, a closed one at each point, including where
    // its end meets its start.
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
      const TEmfPointD d1 = dir((i + n - 1) % n), d2 = dir(i), c = v[i];
      const double turn = Cross(d1, d2);
      if (join == kJoinBevel || join == kJoinMiter) {
        // Segments on one line have no wedge to fill, and the miter below would divide by a turn
        // of 0.
        if (std::abs(turn) < 1e-12) continue;
        // the outer side is the one the path turns away from
        const double side = turn > 0 ? -half : half;
        const TEmfPointD a = Add(c, {-d1.y, d1.x}, side), b = Add(c, {-d2.y, d2.x}, side);
        if (join == kJoinMiter) {
          // Finds where the two outer edges meet. For half = 1, d1 = (1,0) and d2 = (0,1), a is c
          // + (0,-1), b is c + (1,0) and m is c + (1,-1), at distance 1.414. Beyond the miter
          // limit the corner falls back to the bevel.
          const TEmfPointD m = Add(a, d1, Cross({b.x - a.x, b.y - a.y}, d2) / Cross(d1, d2));
          if (std::hypot(m.x - c.x, m.y - c.y) <= dc_.miterLimit * half) {
            out.Piece({c, a, m, b});
            continue;
          }
        }
        out.Piece({c, a, b});
      } else {
        out.Disc(c);
      }
    }
    if (!closed && cap != kCapSquare && cap != kCapFlat) {
      out.Disc(v.front());
      out.Disc(v.back());
    }
  };
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if ((types[i] & kPtMoveTo) == kPtMoveTo) {
      // A move ends the figure before it as an open one, which then gets caps.
      figure(false);
      v.clear();
    }
    const TEmfPointD p = D(flat[i]);
    // Repeated points are dropped because dir needs neighbouring points to differ.
    if (v.empty() || v.back().x != p.x || v.back().y != p.y) v.push_back(p);
    if (types[i] & kPtCloseFigure) {
      figure(true);
      v.clear();
    }
  }
  // The last figure has no move after it to end it.
  figure(false);
  pathPts_.clear();
  pathTypes_.clear();
  std::size_t at = 0;
  for (uint32_t n : out.figures) {
    for (uint32_t k = 0; k < n; ++k) {
      const TEmfPointD p = out.points[at + k];
      pathPts_.push_back({EmfDeviceRound(p.x), EmfDeviceRound(p.y)});
      pathTypes_.push_back(k == 0 ? kPtMoveTo : kPtLineTo);
    }
    // Each piece becomes a closed figure of its own, so the old path's figures are gone after
    // this.
    pathTypes_.back() |= kPtCloseFigure;
    at += n;
  }
}

// ---- the clip --------------------------------------------------------------------

namespace {

// The device surface: a clip combined with "no clip" combines with this.
const TEmfRegion& WholeDevice() {
  static const TEmfRegion whole =
      TEmfRegion::FromRect({-kEmfDeviceLimit, -kEmfDeviceLimit, kEmfDeviceLimit, kEmfDeviceLimit});
  return whole;
}

// The box of the rectangle's four corners mapped by m, rounded.
TEmfRectL MappedBox(const TEmfMatrix& m, const TEmfRectL& r) {
  // The infinities let the first corner set each side. Four corners are needed because under a
  // rotation two opposite ones do not span the box.
  double l = INFINITY, t = INFINITY, rr = -INFINITY, b = -INFINITY;
  for (const auto& [x, y] : {std::pair{r.left, r.top}, std::pair{r.right, r.top}, std::pair{r.left, r.bottom},
                             std::pair{r.right, r.bottom}}) {
    const TEmfPointD d = m.Apply(x, y);
    l = std::min(l, d.x), t = std::min(t, d.y), rr = std::max(rr, d.x), b = std::max(b, d.y);
  }
  return {EmfDeviceRound(l), EmfDeviceRound(t), EmfDeviceRound(rr), EmfDeviceRound(b)};
}

}  // namespace

void TEmfPlayback::UpdateVisible() {
  // A null region means no limit, so with one of the two missing the other is shared as it is.
  // Regions are held as const, so saved states can share them too.
  TEmfDcState& s = dc_;
  if (s.clip && s.meta)
    s.visible = std::make_shared<const TEmfRegion>(TEmfRegion::Combine(*s.meta, *s.clip, kRgnAnd));
  else
    s.visible = s.clip ? s.clip : s.meta;
}

void TEmfPlayback::CombineClip(const TEmfRegion* r, uint32_t mode) {
  TEmfDcState& s = dc_;
  if (mode == kRgnCopy) {
    // A copy without a region removes the clip; the other modes without one leave it alone.
    s.clip = r ? std::make_shared<const TEmfRegion>(*r) : nullptr;
  } else if (r) {
    // Excluding a rectangle when there is no clip needs something to subtract from, hence the
    // whole device.
    s.clip =
        std::make_shared<const TEmfRegion>(TEmfRegion::Combine(s.clip ? *s.clip : WholeDevice(), *r, mode));
  }
  UpdateVisible();
}

bool TEmfPlayback::PtVisible(int32_t x, int32_t y) const {
  if (!dc_.visible) return true;
  const TEmfPointL d = LpToDp({x, y});
  return dc_.visible->Contains(d.x, d.y);
}

TEmfPlayback::TPointVisibility TEmfPlayback::PointVisibility() const {
  TPointVisibility v;
  // A borrowed pointer: the result must not be used after the clip, the meta region or the
  // restored state has changed.
  v.region_ = dc_.visible.get();
  if (v.region_) v.mapping_ = LogicalToDeviceMatrix();
  return v;
}

bool TEmfPlayback::RectVisible(const TEmfRectL& r) const {
  if (!dc_.visible) return true;
  TEmfRectL d = MappedBox(LogicalToDeviceMatrix(), r);
  // A box of no width or height (a level or upright line) still covers the
  // pixels it runs through.
  if (d.right == d.left) ++d.right;
  if (d.bottom == d.top) ++d.bottom;
  return dc_.visible->IntersectsRect(d);
}

// False means either no clip or a mapping without an inverse; box is left untouched in both cases.
// Under a rotation the box can be larger than the clip.
bool TEmfPlayback::ClipBox(TEmfRectL& box) const {
  if (!dc_.visible) return false;
  TEmfMatrix inv;
  if (!LogicalToDeviceMatrix().Invert(inv)) return false;
  box = MappedBox(inv, dc_.visible->Box());
  return true;
}

bool TEmfPlayback::ClipRecord(const TEmfRecordView& r) {
  switch (r.type) {
    case emrIntersectClipRect:
    case emrExcludeClipRect: {
      TEmrRect v;
      if (!r.Fixed(v)) return false;
      // The rectangle's corners on the device: a rotated world gives a
      // polygon, an axis-aligned one exactly the rectangle.
      const TEmfPointL c[4] = {LpToDp({v.box.left, v.box.top}), LpToDp({v.box.right, v.box.top}),
                               LpToDp({v.box.right, v.box.bottom}), LpToDp({v.box.left, v.box.bottom})};
      const TEmfPointD pts[4] = {D(c[0]), D(c[1]), D(c[2]), D(c[3])};
      const uint32_t four = 4;
      const TEmfRegion rect = TEmfRegion::FromPolygons(pts, {&four, 1}, true);
      CombineClip(&rect, r.type == emrIntersectClipRect ? kRgnAnd : kRgnDiff);
      return true;
    }
    case emrExtSelectClipRgn: {
      TEmrExtSelectClipRgn v;
      if (!r.Fixed(v) || v.mode < kRgnAnd || v.mode > kRgnCopy) return false;
      TEmfRegionView rgn;
      if (v.cbRgnData == 0 || !TEmfReader::Region(r, rgn) || !rgn.valid) {
        // No region data: only a copy (the reset of the clip) means anything.
        if (v.mode != kRgnCopy) return false;
        CombineClip(nullptr, kRgnCopy);
        return true;
      }
      std::vector<TEmfRectL> rects;
      rects.reserve(rgn.rects.size());
      for (uint32_t i = 0; i < rgn.rects.size(); ++i) {
        const TEmfRectL& q = rgn.rects[i];
        // Region data is already in units of the reference device, so it takes the enlargement
        // factors but not the world or page mapping. With a factor of 2, edges 10 and 20 become 20
        // and 40.
        rects.push_back({EmfDeviceRound(q.left * scaleX_), EmfDeviceRound(q.top * scaleY_),
                         EmfDeviceRound(q.right * scaleX_), EmfDeviceRound(q.bottom * scaleY_)});
      }
      const TEmfRegion g = TEmfRegion::FromRects(rects);
      CombineClip(&g, v.mode);
      return true;
    }
    case emrOffsetClipRgn: {
      TEmr2 v;
      if (!r.Fixed(v)) return false;
      if (!dc_.clip) return true;
      // The offset takes the page scale without the world transform, and no translation, because
      // it is a distance.
      const TEmfMatrix m = PageToDevice();
      // The clip may be shared with saved states, so a copy is moved and put in its place.
      TEmfRegion g = *dc_.clip;
      g.Offset(EmfDeviceRound(v.x * m.m11), EmfDeviceRound(v.y * m.m22));
      dc_.clip = std::make_shared<const TEmfRegion>(std::move(g));
      UpdateVisible();
      return true;
    }
    case emrSetMetaRgn:
      // The visible region, meta and clip combined, becomes the new meta region. The clip is then
      // dropped, so later clip records can narrow the result but not widen it.
      dc_.meta = dc_.visible;
      dc_.clip = nullptr;
      UpdateVisible();
      return true;
    case emrSelectClipPath: {
      TEmrSelectClipPath v;
      if (!r.Fixed(v) || v.mode < kRgnAnd || v.mode > kRgnCopy) return false;
      std::vector<TEmfPointD> pts;
      std::vector<uint32_t> figures;
      PathPolygons(pts, figures);
      // Path points are already in device units and need no mapping. The last argument is false
      // for fill mode 2, the winding rule.
      const TEmfRegion g = TEmfRegion::FromPolygons(pts, figures, dc_.polyFillMode != 2);
      CombineClip(&g, v.mode);
      return true;
    }
    default: return false;
  }
}

// Works only on a finished path. It goes back through the mapping in force now, so a mapping
// changed since the path was built gives other coordinates than the records had. Both outputs are
// emptied even when the result is false.
bool TEmfPlayback::GetPath(std::vector<TEmfPointL>& points, std::vector<uint8_t>& types) const {
  points.clear();
  types.clear();
  if (inPath_ || !pathClosed_) return false;
  TEmfMatrix inv;
  if (!LogicalToDeviceMatrix().Invert(inv)) return false;
  points.reserve(pathPts_.size());
  for (const TEmfPointL& p : pathPts_) {
    const TEmfPointD l = inv.Apply(p.x, p.y);
    points.push_back({EmfDeviceRound(l.x), EmfDeviceRound(l.y)});
  }
  types = pathTypes_;
  return true;
}

TLogicalFont TEmfPlayback::SelectedLogicalFont() const {
  const TEmfLogFontW& f = dc_.font.font;
  TLogicalFont l;
  l.height = f.height;
  l.width = f.width;
  l.weight = f.weight;
  l.italic = f.italic;
  l.charset = f.charSet;
  l.pitchAndFamily = f.pitchAndFamily;
  std::size_t n = 0;
  while (n < 32 && f.faceName[n] != 0) ++n;
  // A face name that fills its 32 characters has no terminating zero, so the length is counted and
  // passed along.
  l.face.assign(f.faceName, n);
  return l;
}

// Keeps the last realized font and its outcome, so a font that failed is not tried again until
// another is selected. The pointer leads to realized_, which the next different font overwrites. A
// field added to SelectedLogicalFont must be added to the comparison here as well.
const TRealizedFont* TEmfPlayback::SelectedFont() {
  if (!fonts_) return nullptr;
  if (realizedFor_) {
    // The same font as last time (compared in place: no face string made).
    const TEmfLogFontW& f = dc_.font.font;
    const TLogicalFont& r = *realizedFor_;
    std::size_t n = 0;
    while (n < 32 && f.faceName[n] != 0) ++n;
    if (r.height == f.height && r.width == f.width && r.weight == f.weight && r.italic == f.italic &&
        r.charset == f.charSet && r.pitchAndFamily == f.pitchAndFamily &&
        std::u16string_view(r.face) == std::u16string_view(f.faceName, n))
      return realizedOk_ ? &realized_ : nullptr;
  }
  TLogicalFont l = SelectedLogicalFont();
  // Realize must have its turn with l before the contents are moved into the remembered key.
  realizedOk_ = fonts_->Realize(l, realized_);
  if (!realizedFor_) realizedFor_ = std::make_unique<TLogicalFont>();
  *realizedFor_ = std::move(l);
  return realizedOk_ ? &realized_ : nullptr;
}

}  // namespace kv
