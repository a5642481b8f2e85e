// The fills of the render context: solid fills, the shading patterns, the
// RF and PCL patterns (GDI-style 8x8 pattern brushes), both fill rules, and
// parallel or cross hatching drawn as lines by a scan-line pass over the
// outline. Outlines (EP, EA, ER, EW) are drawn through the line layer, arcs
// through the context's DrawArc.
#include "render/canvas_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "model/drawing.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "render/devices.h"
#include "render/render_context.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// Device coordinates a polygon may reach before it is clipped to the
// surface first (the raster engine works in 26.6 fixed point).
constexpr int32_t kDeviceLimit = 32700;

int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }

// Pixels a fill's device box is widened by before it is compared with a
// band: the rounding of its points and its one-pixel edge.
constexpr int32_t kBandMargin = 4;

// Shading patterns 1..15: one byte per row, a clear bit is ink.
constexpr uint8_t kShading[15][8] = {
    {0xFF, 0xFF, 0xFF, 0x77, 0xFF, 0xFF, 0xFF, 0x77}, {0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF, 0x77},
    {0xFF, 0xDD, 0xFF, 0x55, 0xFF, 0xDD, 0xFF, 0x55}, {0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55},
    {0xFF, 0x55, 0xBB, 0x55, 0xFF, 0x55, 0xBB, 0x55}, {0xBB, 0x55, 0xBB, 0x55, 0xBB, 0x55, 0xBB, 0x55},
    {0xBB, 0x55, 0xAA, 0x55, 0xBB, 0x55, 0xAA, 0x55}, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xAA, 0x55, 0xAA, 0x44, 0xAA, 0x55, 0xAA, 0x44}, {0xAA, 0x44, 0xAA, 0x44, 0xAA, 0x44, 0xAA, 0x44},
    {0xAA, 0x44, 0xAA, 0x00, 0xAA, 0x44, 0xAA, 0x00}, {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0xAA, 0x00, 0x22, 0x00, 0xAA, 0x00, 0x22, 0x00}, {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0x88, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00},
};

// Rows of a 16-byte pattern record (two bytes a row, the first one used).
std::array<uint8_t, 8> PatternRows(const std::array<uint8_t, 16>& bytes) {
  std::array<uint8_t, 8> rows;
  for (int i = 0; i < 8; ++i) rows[i] = bytes[2 * i];
  return rows;
}

}  // namespace

std::array<uint8_t, 8> ShadingPattern(int index) {
  std::array<uint8_t, 8> rows{};  // index 16 and above: solid ink
  if (index < 1) index = 1;
  if (index <= 15) std::copy(kShading[index - 1], kShading[index - 1] + 8, rows.begin());
  return rows;
}

uint32_t ApplyShadeLevel(uint32_t color, double level) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int c = int((color >> shift) & 0xFF);
    const int v = std::clamp(c + int(std::lround((1 - level / 100.0) * (255 - c))), 0, 255);
    out |= uint32_t(v) << shift;
  }
  return out;
}

TCanvasFill::TCanvasFill(TRenderContext& ctx)
    : ctx_(ctx), view(ctx.view), player(ctx.player), drawing_(ctx.drawing()) {}

TDevice& TCanvasFill::Device() const { return ctx_.Device(); }

// ---- device helpers ------------------------------------------------------------

void TCanvasFill::CreateFillBrush(TDeviceContext& dc, int pen, int style, const uint8_t* pattern) {
  TDcBrush b;
  b.color = ctx_.DevicePenColor(pen);
  if (style == 3 && pattern) {
    b.style = TDcBrush::Pattern;
    std::copy(pattern, pattern + 8, b.pattern.begin());
    dc.SetTextColor(b.color);
    dc.SetBkColor(ctx_.paperColor);
  } else {
    b.style = TDcBrush::Solid;
  }
  dc.SetBrush(b);
}

void TCanvasFill::SetFillPenWidth(bool restore) {
  TDeviceContext* dc = ctx_.Canvas();
  if (!dc) return;
  if (restore) {
    dc->SetPen(Device().canvasPen);
    return;
  }
  TDcPen thin = Device().canvasPen;
  thin.width = 0;
  dc->SetPen(thin);
}

namespace {

// Whether rings (device points) cover the whole surface of width x height
// by the fill rule: no edge meets the surface (grown by two pixels, so the
// outline stays off it too) and its middle is inside.
bool RingsCoverSurface(const std::vector<TDcPoint>& pts, const std::vector<int>& counts, TFillRule rule,
                       int width, int height) {
  const double l = -2, t = -2, r = width + 2.0, b = height + 2.0;
  const double mx = width / 2.0, my = height / 2.0;
  int winding = 0, crossings = 0;
  const TDcPoint* ring = pts.data();
  for (const int n : counts) {
    for (int i = 0; i < n; ++i) {
      const TDcPoint& a = ring[i];
      const TDcPoint& c = ring[(i + 1) % n];
      double lo, hi;
      if (ClipSegmentToBox(a.x, a.y, c.x, c.y, l, t, r, b, lo, hi)) return false;
      // The crossings of a ray from the middle to the right.
      if ((a.y <= my) != (c.y <= my)) {
        const double x = a.x + (my - a.y) * (double(c.x) - a.x) / (double(c.y) - a.y);
        if (x > mx) {
          ++crossings;
          winding += c.y > a.y ? 1 : -1;
        }
      }
    }
    ring += n;
  }
  return rule == TFillRule::Winding ? winding != 0 : crossings % 2 == 1;
}

// A key of a shape's device points and rings (FNV-1a).
uint64_t ShapeKey(const std::vector<TDcPoint>& pts, const std::vector<int>& counts) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (const TDcPoint& p : pts) mix(uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y));
  for (const int n : counts) mix(uint64_t(n));
  return h;
}

// Raster operations that give the same pixels when a fill is repeated.
bool RepeatsAsOnce(TRop2 rop) {
  switch (rop) {
    case TRop2::Black:
    case TRop2::White:
    case TRop2::CopyPen:
    case TRop2::NotCopyPen:
    case TRop2::MaskPen:
    case TRop2::MergePen:
    case TRop2::MaskNotPen:
    case TRop2::MergeNotPen:
    case TRop2::Nop: return true;
    default: return false;
  }
}

}  // namespace

void TCanvasFill::FillDeviceRings(TDeviceContext& dc, TFillRule rule) {
  if (fillPoints_.empty()) return;
  int32_t top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
  for (const TDcPoint& p : fillPoints_) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  const int32_t lo = std::min(left, top), hi = std::max(right, bottom);
  TPageMeter& meter = ctx_.meter();
  if (!meter.ChargesPixels()) {
    if (!meter.Paint(TPageMeter::kCall + fillPoints_.size())) return;
  } else {
    const int32_t width = dc.Width(), height = dc.Height();
    if (right < 0 || bottom < 0 || left >= width || top >= height) return;
    // The same fill again on the same pixels, with nothing painted between
    // (copies of a flash or a repeat one device pixel apart), leaves the
    // pixels as they are: it is drawn once.
    const TDcBrush brush = dc.Brush();
    const TLastFill fill{meter.Play(), meter.Painted(), ShapeKey(fillPoints_, fillCounts_), brush.color,
                         dc.Rop2()};
    if (brush.style == TDcBrush::Solid && RepeatsAsOnce(fill.rop) && lastFill_.play == fill.play &&
        lastFill_.painted == fill.painted && lastFill_.shape == fill.shape && lastFill_.color == fill.color &&
        lastFill_.rop == fill.rop)
      return;
    // A shape larger than the surface that covers it is one rectangle: the
    // same pixels for the work of the surface alone. Else scan conversion:
    // every edge at every row the shape spans on the surface, and the
    // pixels of its box there.
    const bool covers = (left < 0 || top < 0 || right >= width || bottom >= height) &&
                        RingsCoverSurface(fillPoints_, fillCounts_, rule, width, height);
    const uint64_t rows = TPageMeter::Span(top, int64_t(bottom) + 1, height);
    const uint64_t units =
        covers ? uint64_t(width) * uint64_t(height)
               : SaturatedSum(SaturatedProduct(uint64_t(fillPoints_.size()), rows),
                              meter.SurfacePixels(left, top, int64_t(right) + 1, int64_t(bottom) + 1));
    if (!meter.Paint(SaturatedSum(TPageMeter::kCall, units))) return;
    lastFill_ = {fill.play, meter.Painted(), fill.shape, fill.color, fill.rop};
    if (covers) {
      dc.FillRect(0, 0, width, height);
      return;
    }
  }
  const std::vector<TDcPoint>* pts = &fillPoints_;
  const std::vector<int>* counts = &fillCounts_;
  if (lo < -kDeviceLimit || hi > kDeviceLimit) {
    // Zoomed into a large shape: only the part on the surface is filled.
    clipPoints_.clear();
    clipCounts_.clear();
    std::vector<TDcPoint> ring;
    const TDcPoint* p = fillPoints_.data();
    const auto at = [](double x, double y) { return TDcPoint{RoundI(x), RoundI(y)}; };
    for (int n : fillCounts_) {
      ring.assign(p, p + n);
      ClipRingToRect(ring, clipScratch_, -2, -2, dc.Width() + 2, dc.Height() + 2, at);
      if (ring.size() >= 3) {
        clipPoints_.insert(clipPoints_.end(), ring.begin(), ring.end());
        clipCounts_.push_back(int(ring.size()));
      }
      p += n;
    }
    pts = &clipPoints_;
    counts = &clipCounts_;
  }
  if (counts->empty()) return;
  if (counts->size() == 1)
    dc.Polygon(pts->data(), (*counts)[0], rule);
  else
    dc.PolyPolygon(pts->data(), counts->data(), int(counts->size()), rule);
}

void TCanvasFill::FillWorldShape(TDeviceContext& dc, const int32_t* xy, int n) {
  fillPoints_.clear();
  fillCounts_.clear();
  for (int i = 0; i < n; ++i) {
    int32_t X, Y;
    ctx_.WorldToDevice(xy[2 * i], xy[2 * i + 1], X, Y);
    fillPoints_.push_back({X, Y});
  }
  fillCounts_.push_back(n);
  FillDeviceRings(dc, TFillRule::Alternate);
}

// ---- building the device rings --------------------------------------------------

bool TCanvasFill::BuildFillRings(uint32_t polygon) {
  const TPolygonStore& P = drawing_.polygons;
  const TPlayerState& p = player;
  const bool scaled = p.scaled;
  const double fx = p.xFactor, fy = p.yFactor;
  fillPoints_.clear();
  fillCounts_.clear();
  // Rows spanned by the edges of the rings: the work of a scan-line fill.
  // Rows far off any surface are clipped away before the fill, so a deep
  // zoom into a large shape does not count them.
  double crossings = 0;
  auto span = [](int32_t a, int32_t b) {
    return std::fabs(double(std::clamp(a, -kDeviceLimit, kDeviceLimit)) -
                     std::clamp(b, -kDeviceLimit, kDeviceLimit));
  };
  auto closeRing = [&]() {
    if (fillCounts_.empty() || fillCounts_.back() < 2) return;
    const TDcPoint& first = fillPoints_[fillPoints_.size() - std::size_t(fillCounts_.back())];
    crossings += span(first.y, fillPoints_.back().y);
  };
  auto newRing = [&]() {
    if (!fillCounts_.empty() && fillCounts_.back() == 0) return;
    closeRing();
    fillCounts_.push_back(0);
  };
  const TRenderContext::TDevicePoints points(ctx_);
  auto add = [&](double x, double y) {
    if (fillCounts_.empty()) fillCounts_.push_back(0);
    int32_t X, Y;
    points.Map(x, y, X, Y);
    if (fillCounts_.back() > 0) {
      const TDcPoint& last = fillPoints_.back();
      if (last.x == X && last.y == Y) return;
      crossings += span(Y, last.y) + 1;
    }
    fillPoints_.push_back({X, Y});
    ++fillCounts_.back();
  };
  const bool fine = Device().Caps().fineFillArcs;
  WalkPolygon(
      P, polygon,
      [&](const TPolygonVertex& v) {
        if (v.Phase == 0) newRing();
        add(v.X, v.Y);
      },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        const double cx = centre.X, cy = centre.Y, r = start.Parameter;
        auto world = [&](double x, double y, double& wx, double& wy) {
          wx = x;
          wy = y;
          ScalePointAbout(scaled, wx, wy, cx, cy, float(fx), float(fy));
        };
        double wx, wy;
        if (start.Phase == 0) newRing();
        world(start.X, start.Y, wx, wy);
        add(wx, wy);
        if (r * view.Scale >= 1) {
          const double a0 = ArcTan2Deg(start.Y - cy, start.X - cx);
          const double a1 = ArcTan2Deg(end.Y - cy, end.X - cx);
          const bool ccw = start.Direction == 1;
          double sweep;
          if (start.X == end.X && start.Y == end.Y) {
            sweep = 360;
          } else {
            sweep = ccw ? a1 - a0 : a0 - a1;
            while (sweep <= 0) sweep += 360;
          }
          sweep *= kDegToRad;
          double step = 5.0 / view.Scale / r;
          if (!fine) step = std::min(step, 0.2617993877991495);
          step = std::clamp(step, 0.08727, 1.57);
          const double q = sweep / step;
          int32_t n = q > 36000 ? 36000 : int32_t(q);
          n = std::max(n, 2);
          n = std::min<int32_t>(n, int32_t(std::clamp(centre.Parameter, 1.0, 36000.0)));
          const double delta = (ccw ? sweep : -sweep) / n;
          const double* steps = arcSteps_.Get(a0, delta, n);
          for (int32_t i = 1; i < n; ++i) {
            world(cx + r * steps[2 * i], cy + r * steps[2 * i + 1], wx, wy);
            add(wx, wy);
          }
        }
        world(end.X, end.Y, wx, wy);
        add(wx, wy);
      });
  closeRing();
  if (!fillCounts_.empty() && fillCounts_.back() == 0) fillCounts_.pop_back();
  if (crossings <= kFillWorkBound) return true;
  ++FillOverflowCount;
  return false;
}

// ---- fills ------------------------------------------------------------------------

void TCanvasFill::FillPolygonOnDevice(uint32_t polygon, bool nonzero) {
  TDeviceContext* dc = ctx_.Canvas();
  if (!dc) return;
  TPlayerState& p = player;
  if (p.shadeLevel == 0) return;
  // In a banded export, a fill wholly above or below the band draws nothing
  // there: its box (arcs included) is not flattened for that band. Shapes
  // scaled about their arcs' centres may leave their box and are drawn.
  if (const TBandRows& band = bandRows_; band.surface == dc && !p.scaled) {
    const TPolygonHeader* h = drawing_.polygons.headers.Find(polygon);
    const TRenderContext::TDevicePoints points(ctx_);
    // On a surface that only measures, a fill reaches no further than its
    // box (with the margin of its rounding and edge): the box is what it
    // tells, unflattened. A box wholly off the surface takes the full path,
    // so that a fill past the work bound is still counted.
    // The device box of the polygon's world box: left, top, right, bottom.
    const auto deviceBox = [&] {
      int32_t x[4], y[4];
      points.Map(h->XMin, h->YMin, x[0], y[0]);
      points.Map(h->XMin, h->YMax, x[1], y[1]);
      points.Map(h->XMax, h->YMin, x[2], y[2]);
      points.Map(h->XMax, h->YMax, x[3], y[3]);
      const auto [l, r] = std::minmax({x[0], x[1], x[2], x[3]});
      const auto [t, b] = std::minmax({y[0], y[1], y[2], y[3]});
      return std::array<int32_t, 4>{l, t, r, b};
    };
    if (h && band.measures) {
      const auto [left, top, right, bottom] = deviceBox();
      constexpr int32_t kMargin = 2 * kBandMargin;
      if (right + kMargin >= 0 && left - kMargin < dc->Width() && bottom + kMargin >= 0 &&
          top - kMargin < dc->Height()) {
        CreateFillBrush(*dc, ctx_.CurrentPen, 0, nullptr);
        dc->FillRect(std::max(left, -kDeviceLimit) - kMargin, std::max(top, -kDeviceLimit) - kMargin,
                     std::min(right, kDeviceLimit) + kMargin + 1,
                     std::min(bottom, kDeviceLimit) + kMargin + 1);
        return;
      }
    }
    if (h) {
      const auto boxRows = [&](int32_t& rowLo, int32_t& rowHi) {
        const std::array<int32_t, 4> box = deviceBox();
        rowLo = box[1];
        rowHi = box[3];
      };
      int32_t lo, hi;
      TFillRowCache* cache = band.fillRows;
      const TFillRowCache::TKey key{view.Scale, view.OffsetY, view.HalfHeight, ctx_.job().DeviceOffsetY};
      if (cache && Device().Caps().rowsFromWorldY && !cache->keyed) {
        cache->key = key;
        cache->keyed = true;
      }
      if (cache && Device().Caps().rowsFromWorldY && cache->key == key) {
        if (cache->rows.size() <= polygon) {
          // Room for every handle at once: rows grown by copies would touch
          // fresh memory again at every doubling.
          cache->rows.reserve(std::max<std::size_t>(polygon, drawing_.polygons.headers.Mark()) + 1);
          cache->rows.resize(std::size_t(polygon) + 1);
        }
        TFillRowCache::TRows& kept = cache->rows[polygon];
        if (kept.lo > kept.hi || kept.yMin != h->YMin || kept.yMax != h->YMax) {
          kept.yMin = h->YMin;
          kept.yMax = h->YMax;
          boxRows(kept.lo, kept.hi);
        }
        lo = kept.lo;
        hi = kept.hi;
      } else {
        boxRows(lo, hi);
      }
      if (hi + kBandMargin < band.top || lo - kBandMargin >= band.end) return;
    }
  }
  if (!BuildFillRings(polygon) || fillPoints_.empty()) return;
  // Brush of the fill type.
  const uint8_t ft = p.fillType;
  const bool shadesByLevel = Device().Caps().shadesByLevel;
  if (p.shadeLevel < 100 || ft == 22) {
    if (ft == 10 && shadesByLevel) {
      // A device that shades by the level itself (PDF) fills with the pen
      // colour lightened to it, not with the 8x8 pattern.
      TDcBrush b;
      b.color = ApplyShadeLevel(ctx_.DevicePenColor(ctx_.CurrentPen), p.shadeLevel);
      dc->SetBrush(b);
    } else if (ft == 10) {
      const auto rows = ShadingPattern(p.shadeStep);
      CreateFillBrush(*dc, ctx_.CurrentPen, 3, rows.data());
    } else if (ft == 11 && p.patternIndex >= 1 && p.patternIndex <= 8) {
      const auto rows = PatternRows(p.rfPatterns[p.patternIndex]);
      CreateFillBrush(*dc, p.patternColorFlag != 0 ? ctx_.CurrentPen : 1, 3, rows.data());
    } else if (ft == 22 && !shadesByLevel && p.shadeLevel < 100) {
      const int slot = p.pclPattern >= 1 && p.pclPattern <= 8 ? p.pclPattern : 8;
      const auto rows = PatternRows(p.rtlPatterns[slot]);
      CreateFillBrush(*dc, ctx_.CurrentPen, 3, rows.data());
    } else {
      CreateFillBrush(*dc, ctx_.CurrentPen, 0, nullptr);
    }
  } else {
    CreateFillBrush(*dc, ctx_.CurrentPen, 0, nullptr);
  }
  TRop2 old;
  if (p.shading)
    old = dc->SetRop2(ctx_.paperColor != kBlack ? TRop2::MaskPen : TRop2::MergePen);
  else
    old = ctx_.SelectFillRop(*dc);
  SetFillPenWidth(false);
  if (fillPoints_.size() == 1) {
    // A shape that collapsed into one device point shows as a pixel.
    dc->MoveTo(fillPoints_[0].x, fillPoints_[0].y);
    dc->LineTo(fillPoints_[0].x + 1, fillPoints_[0].y);
  } else {
    FillDeviceRings(*dc, nonzero ? TFillRule::Winding : TFillRule::Alternate);
  }
  SetFillPenWidth(true);
  dc->SetRop2(old);
}

void TCanvasFill::FillPolygon(uint32_t polygon, uint8_t fillRule) {
  const TPolygonHeader* h = drawing_.polygons.headers.Find(polygon);
  if (!h || !player.penVisible) return;
  if (h->XMax < view.X0d || h->XMin > view.X1d || h->YMax < view.Y0d || h->YMin > view.Y1d) return;
  TPlayerState& p = player;
  const uint8_t ft = p.fillType;
  if (Device().WriteFill(ctx_, polygon, fillRule)) return;
  const TDeviceBlock block(ctx_, true);
  const bool lines = (ft >= 3 && ft <= 9) || !Device().Caps().fillsPolygons;
  if (!lines) {
    Device().FillPolygon(ctx_, polygon, fillRule == 1);
    return;
  }
  // Hatch lines: thin, round, with the polygon's line type.
  double spacing = ft > 2 ? std::fabs(double(p.hatchSpacing)) : 8.0;
  if (spacing == 0) return;  // a zero spacing draws no hatch lines
  // Lines closer than a device unit cover the area: it is filled, as the
  // eye sees it, in the time of one fill rather than of a line per unit.
  if (spacing * view.Scale < 1 && Device().Caps().fillsPolygons) {
    Device().FillPolygon(ctx_, polygon, fillRule == 1);
    HatchSolidPolygons.insert(polygon);
    return;
  }
  if (spacing * view.Scale < 1) spacing = std::nearbyint(1 / view.Scale);
  spacing = std::max(spacing, 1.0);
  TDevice& device = Device();
  const double widthUnits = device.PenWidthUnits;
  const uint8_t ends = p.lineEnds, joins = p.lineJoins;
  device.PenWidthUnits = 0;
  p.lineEnds = p.lineJoins = 4;
  // A solid fill that plot output hatches is drawn in solid lines.
  const int32_t lineType = ctx_.currentLineType, length = ctx_.patternLength;
  const bool solid = device.PlotWriter() && (ft < 3 || ft > 9) && lineType != 255;
  if (solid) ctx_.lines().SetLineType(255, 0);
  const double a = p.hatchAngle;
  if (HatchPolygon(polygon, spacing, CosDeg(a), SinDeg(a)) && ft == 4)
    HatchPolygon(polygon, spacing, CosDeg(a + 90), SinDeg(a + 90));
  if (solid) ctx_.lines().SetLineType(lineType, length);
  device.PenWidthUnits = widthUnits;
  p.lineEnds = ends;
  p.lineJoins = joins;
}

void TCanvasFill::FillRectangleOnDevice(double left, double bottom, double right, double top) {
  ctx_.SelectBrush(ctx_.CurrentPen);
  TDeviceContext* dc = ctx_.Canvas();
  if (!dc) return;
  const TRop2 old = ctx_.SelectFillRop(*dc);
  int32_t ax, ay, bx, by;
  ctx_.WorldToDevice(left, bottom, ax, ay);
  ctx_.WorldToDevice(right, top, bx, by);
  const int32_t l = std::min(ax, bx), t = std::min(ay, by), r = std::max(ax, bx) + 1,
                b = std::max(ay, by) + 1;
  TPageMeter& meter = ctx_.meter();
  const uint64_t units = TPageMeter::kCall + (meter.ChargesPixels() ? meter.SurfacePixels(l, t, r, b) : 0);
  if (meter.Paint(units)) dc->FillRect(l, t, r, b);
  dc->SetRop2(old);
}

// ---- hatching -----------------------------------------------------------------------

// Hatch lines between two edges that are passed in one step, at least.
constexpr double kHatchGapLines = 4096;

bool TCanvasFill::HatchPolygon(uint32_t polygon, double spacing, double cosine, double sine) {
  const TPlayerState& p = player;
  THatchScaling sc;
  sc.on = p.scaled;
  sc.sx = p.xFactor;
  sc.sy = p.yFactor;
  const int32_t s = std::max<int32_t>(1, RoundI(spacing));
  const THatchExtents e =
      PolygonAngleExtents(drawing_.polygons, polygon, s, p.anchorX, p.anchorY, sc, sine, cosine);
  if (e.minimum > e.maximum) return true;
  // Lines outside the view are not visited; the direction of each line is
  // kept by its number counted from the first.
  auto across = [&](double x, double y) {
    if (sc.on && sc.sx != 0 && sc.sy != 0) {
      if (sc.sx > sc.sy)
        y /= sc.sy;
      else
        x /= sc.sx;
    }
    double rx, ry;
    RotateVector(rx, ry, x, y, -sine, cosine);
    return ry;
  };
  const double c[4] = {across(view.X0d, view.Y0d), across(view.X1d, view.Y0d), across(view.X0d, view.Y1d),
                       across(view.X1d, view.Y1d)};
  const double vmin = *std::min_element(c, c + 4), vmax = *std::max_element(c, c + 4);
  const double first = std::nearbyint(e.minimum), last = std::min(std::nearbyint(e.maximum), vmax + s);
  double k = 0;
  if (vmin - s > first) k = std::floor((vmin - s - first) / s);
  BuildHatchEdges(polygon, cosine, sine);
  // The crossings of the visited lines with the edges that span them.
  const double from = first + k * s;
  double crossings = 0;
  for (const THatchEdge& h : hatchEdges_) {
    const double lo = std::max(h.lo, from), hi = std::min(h.hi, last);
    if (hi >= lo) crossings += std::floor((hi - lo) / s) + 1;
  }
  // Offsets so far out that one spacing is lost in their precision give
  // lines that cannot be told apart (the walk would not advance).
  const double reach = std::max(std::fabs(from), std::fabs(last));
  if (crossings > kFillWorkBound || (crossings > 0 && reach + s == reach)) {
    ++FillOverflowCount;
    return false;
  }
  if (crossings > HatchWorkLeft) {
    ++HatchCutCount;
    return false;
  }
  HatchWorkLeft -= crossings;
  std::size_t next = 0;
  hatchActive_.clear();
  for (double d = first + k * s; d <= last; d += s, k += 1) {
    // Edges enter in the order of their low end and leave once below the line.
    while (next < hatchOrder_.size() && hatchEdges_[hatchOrder_[next]].lo <= d)
      hatchActive_.push_back(hatchOrder_[next++]);
    std::erase_if(hatchActive_, [&](int32_t i) { return hatchEdges_[i].hi < d; });
    if (hatchActive_.empty()) {
      // Past the last edge no line crosses anything; a wide gap between
      // the edges (rings far apart) is passed in one step.
      if (next == hatchOrder_.size()) break;
      const double gap = std::floor((hatchEdges_[hatchOrder_[next]].lo - d) / s) - 1;
      if (gap > kHatchGapLines) {
        d += gap * s;
        k += gap;
      }
    }
    HatchScanline(d, std::fmod(k, 2.0) == 0, cosine, sine);
  }
  return true;
}

void TCanvasFill::BuildHatchEdges(uint32_t polygon, double cosine, double sine) {
  const TPolygonStore& P = drawing_.polygons;
  const TPlayerState& p = player;
  const bool scaled = p.scaled && p.xFactor != 0 && p.yFactor != 0;
  const double fx = p.xFactor, fy = p.yFactor;
  const bool byY = fx > fy;
  // Vertex points into the frame where arcs are circles, then rotated.
  auto line = [&](double x, double y, double& rx, double& ry) {
    if (scaled) {
      if (byY)
        y /= fy;
      else
        x /= fx;
    }
    RotateVector(rx, ry, x, y, -sine, cosine);
  };
  auto arcPoint = [&](double x, double y, double cx, double cy, double& rx, double& ry) {
    if (scaled) {
      if (byY)
        y += cy / fy - cy;
      else
        x += cx / fx - cx;
    }
    RotateVector(rx, ry, x, y, -sine, cosine);
  };
  hatchEdges_.clear();
  auto addLine = [&](double x1, double y1, double x2, double y2) {
    THatchEdge e{};
    e.lo = std::min(y1, y2);
    e.hi = std::max(y1, y2);
    e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
    hatchEdges_.push_back(e);
  };
  bool havePrev = false;
  double px = 0, py = 0;
  WalkPolygon(
      P, polygon,
      [&](const TPolygonVertex& v) {
        double x, y;
        line(v.X, v.Y, x, y);
        if (havePrev && v.Phase != 0) addLine(px, py, x, y);
        px = x;
        py = y;
        havePrev = true;
      },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        double sx, sy, cx, cy, ex, ey;
        arcPoint(start.X, start.Y, centre.X, centre.Y, sx, sy);
        arcPoint(centre.X, centre.Y, centre.X, centre.Y, cx, cy);
        arcPoint(end.X, end.Y, centre.X, centre.Y, ex, ey);
        if (havePrev && start.Phase != 0) addLine(px, py, sx, sy);
        if (start.X == end.X && start.Y == end.Y) {
          ex = sx;
          ey = sy;
        }
        THatchEdge e{};
        e.arc = true;
        e.direction = start.Direction;
        e.x1 = sx, e.y1 = sy, e.x2 = ex, e.y2 = ey, e.cx = cx, e.cy = cy, e.r = start.Parameter;
        e.a0 = ArcTan2Deg(sy - cy, sx - cx);
        e.a1 = ArcTan2Deg(ey - cy, ex - cx);
        e.lo = cy - std::fabs(e.r);
        e.hi = cy + std::fabs(e.r);
        hatchEdges_.push_back(e);
        px = ex;
        py = ey;
        havePrev = true;
      });
  hatchOrder_.resize(hatchEdges_.size());
  for (std::size_t i = 0; i < hatchOrder_.size(); ++i) hatchOrder_[i] = int32_t(i);
  std::sort(hatchOrder_.begin(), hatchOrder_.end(),
            [&](int32_t a, int32_t b) { return hatchEdges_[a].lo < hatchEdges_[b].lo; });
}

void TCanvasFill::HatchScanline(double offset, bool forward, double cosine, double sine) {
  const TPlayerState& p = player;
  const bool scaled = p.scaled && p.xFactor != 0 && p.yFactor != 0;
  const double fx = p.xFactor, fy = p.yFactor;
  const bool byY = fx > fy;
  TCrossingList list;
  for (const int32_t i : hatchActive_) {
    const THatchEdge& e = hatchEdges_[i];
    if (e.arc) {
      ArcScanlineCrossings(list, e.direction, e.x1, e.y1, e.cx, e.cy, e.x2, e.y2, e.r, offset, e.a0, e.a1);
    } else {
      SegmentScanlineCrossing(list, e.x1, e.y1, e.x2, e.y2, offset);
    }
  }
  if (list.count < 2) return;
  SortCrossings(list);
  const int pairs = list.count / 2;
  const bool patterned = ctx_.lineTypeKind != 0 && ctx_.currentLineType != 255;
  auto toWorld = [&](double rx, double& x, double& y) {
    RotateVector(x, y, rx, offset, sine, cosine);
    if (scaled) {
      x *= byY ? 1.0 : fx;
      y *= byY ? fy : 1.0;
    }
  };
  for (int i = 0; i < pairs; ++i) {
    const int k = forward ? i : pairs - 1 - i;
    double a = list.x[2 * k], b = list.x[2 * k + 1];
    if (!forward && !patterned) std::swap(a, b);
    double x0, y0, x1, y1;
    toWorld(a, x0, y0);
    toWorld(b, x1, y1);
    ctx_.lines().MoveToWorld(x0, y0);
    if (patterned) {
      // Pattern periods start at the foot of the perpendicular from the
      // anchor corner onto the line.
      const TPerpendicularFoot f = PerpendicularFoot(x0, y0, x1, y1, p.anchorX, p.anchorY);
      const double dist = Distance(x0, y0, f.x, f.y);
      const double period = ctx_.lines().scaledPattern[0] / view.Scale;
      const bool behind = (f.x - x0) * (x1 - x0) + (f.y - y0) * (y1 - y0) < 0;
      if (behind || !(period > 0))
        ctx_.lines().patternPhase = dist;
      else
        ctx_.lines().patternPhase = (std::trunc(dist / period) + 1) * period - dist;
    }
    ctx_.lines().LineToWorld(x1, y1);
  }
}

// ---- outlines -----------------------------------------------------------------------

void TCanvasFill::EdgePolygon(uint32_t polygon, int edgeOnly, int reemit) {
  const TPolygonStore& P = drawing_.polygons;
  const TPolygonHeader* h = P.headers.Find(polygon);
  if (!h || !player.penVisible) return;
  if (h->XMax < view.X0d || h->XMin > view.X1d || h->YMax < view.Y0d || h->YMin > view.Y1d) return;
  if (Device().TakeEdge(ctx_, polygon)) return;
  if (reemit && Device().WriteEdge(ctx_, polygon, edgeOnly != 0)) return;
  const TDeviceBlock block(ctx_, false);
  const TPlayerState& p = player;
  // The last segment of each ring gets the end cap of a wide line.
  auto lastOfRing = [&](const TPolygonVertex& x) {
    TPolygonVertex n;
    return !P.GetVertex(x.Next, n) || n.Phase == 0;
  };
  double curX = 0, curY = 0;
  WalkPolygon(
      P, polygon,
      [&](const TPolygonVertex& v) {
        if (v.Phase == 0 || v.PenUp) {
          ctx_.lines().MoveToWorld(v.X, v.Y);
        } else {
          ctx_.lines().endCapPending = lastOfRing(v);
          ctx_.lines().LineToWorld(v.X, v.Y);
          ctx_.lines().endCapPending = false;
        }
        curX = v.X;
        curY = v.Y;
      },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        double sx = start.X, sy = start.Y;
        ScalePointAbout(p.scaled, sx, sy, centre.X, centre.Y, p.xFactor, p.yFactor);
        if (start.Phase == 0 || start.PenUp)
          ctx_.lines().MoveToWorld(sx, sy);
        else if (sx != curX || sy != curY)
          ctx_.lines().LineToWorld(sx, sy);
        const TPolygonArcSweep w = PolygonArcSweep(start, centre, end);
        ctx_.DrawArc(p.scaled, w.ccw, p.xFactor, p.yFactor, centre.X, centre.Y, start.Parameter, w.a0, w.a1);
        curX = end.X;
        curY = end.Y;
        ScalePointAbout(p.scaled, curX, curY, centre.X, centre.Y, p.xFactor, p.yFactor);
      });
}

void TCanvasFill::EmitPolygonHpgl(uint32_t polygon, const std::function<void(const char*)>& write) {
  const TPolygonStore& P = drawing_.polygons;
  const TPlayerState& p = player;
  // No clip: the polygon goes out whole.
  const double hw = view.VisibleHalfWidth, hh = view.VisibleHalfHeight;
  view.VisibleHalfWidth = view.VisibleHalfHeight = 2147483647.0;
  bool started = false;
  int ring = -1;
  double curX = 0, curY = 0, startX = 0, startY = 0;
  auto ringStart = [&](const TPolygonVertex& v) {
    if (v.Phase != 0) return;
    if (started && ring != -1) write("PM1;");
    ++ring;
  };
  auto move = [&](double x, double y) {
    ctx_.lines().MoveToWorld(x, y);
    if (!started) {
      write("PM0;");
      started = true;
      startX = x, startY = y;
    }
  };
  WalkPolygon(
      P, polygon,
      [&](const TPolygonVertex& v) {
        ringStart(v);
        if (v.Phase == 0 || v.PenUp)
          move(v.X, v.Y);
        else
          ctx_.lines().LineToWorld(v.X, v.Y);
        curX = v.X, curY = v.Y;
      },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        ringStart(start);
        double sx = start.X, sy = start.Y;
        ScalePointAbout(p.scaled, sx, sy, centre.X, centre.Y, p.xFactor, p.yFactor);
        if (start.Phase == 0 || start.PenUp)
          move(sx, sy);
        else if (sx != curX || sy != curY)
          ctx_.lines().LineToWorld(sx, sy);
        const TPolygonArcSweep w = PolygonArcSweep(start, centre, end);
        ctx_.DrawArc(p.scaled, w.ccw, p.xFactor, p.yFactor, centre.X, centre.Y, start.Parameter, w.a0, w.a1);
        curX = end.X, curY = end.Y;
        ScalePointAbout(p.scaled, curX, curY, centre.X, centre.Y, p.xFactor, p.yFactor);
      });
  if (started) {
    write("PM2;");
    ctx_.lines().MoveToWorld(startX, startY);
  }
  view.VisibleHalfWidth = hw;
  view.VisibleHalfHeight = hh;
}

TPolygonArcSweep PolygonArcSweep(const TPolygonVertex& start, const TPolygonVertex& centre,
                                 const TPolygonVertex& end) {
  TPolygonArcSweep w;
  w.ccw = start.Direction == 1;
  w.a0 = ArcTan2Deg(start.Y - centre.Y, start.X - centre.X);
  w.a1 = ArcTan2Deg(end.Y - centre.Y, end.X - centre.X);
  if (start.X == end.X && start.Y == end.Y) w.a1 = w.a0 + (w.ccw ? 360 : -360);
  return w;
}

}  // namespace kv
