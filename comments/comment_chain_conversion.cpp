#include "comments/comment_chain_conversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/chain_store.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr double kMicrometresPerUnit = 25;
constexpr double kChordStep = 0.0872663;  // 5 degrees in radians
constexpr double kGapTolerance = 4;       // micrometres

class TChainPolylines {
 public:
  TChainPolylines(TCommentStore& store, const TChainConversionOptions& o) : store_(store), o_(o) {
    ResetTemplate(0);
  }

  void SetColor(uint8_t color) { tmpl_.lineColor = color; }
  bool Open() const { return polyline_ != nullptr; }

  // A point in micrometres; the same point as the last one is not added
  // again (an arc start there marks the last point instead).
  void Add(double x, double y, int32_t code) {
    const int32_t ix = RoundSaturate(x), iy = RoundSaturate(y);
    if (polyline_ && point_ && ix == lastX_ && iy == lastY_) {
      if (code == -1) point_->code = -1;
      return;
    }
    ComPntDataTyp p;
    p.x = ix, p.y = iy, p.code = code;
    store_.AddPolylinePoint(nullptr, true, point_, tmpl_, polyline_, p);
    lastX_ = ix, lastY_ = iy;
  }

  void Finish() {
    if (!polyline_) return;
    ++made_;
    if (o_.finished) o_.finished(*polyline_);
    polyline_ = nullptr;
    point_ = nullptr;
    // The template carries the finished polyline's links and points.
    ResetTemplate(tmpl_.lineColor);
  }

  int32_t Made() const { return made_; }

 private:
  void ResetTemplate(uint8_t color) {
    tmpl_ = ComFLinDataTyp();
    tmpl_.layer = uint8_t(std::clamp(o_.page, 1, 20));
    tmpl_.lineWidth = 0;
    tmpl_.lineColor = color;
    tmpl_.startArrow = tmpl_.endArrow = tmpl_.cloud = 0;
    tmpl_.pitch = o_.pitch;
    tmpl_.gaps = o_.gaps;
    tmpl_.hatchPitch = o_.hatchPitch;
    tmpl_.bspline = 0;
    tmpl_.surface = 0;
    tmpl_.surfaceColor = 1;
    tmpl_.lineKind = 0;
  }

  TCommentStore& store_;
  const TChainConversionOptions& o_;
  ComFLinDataTyp tmpl_;
  ComFLinDataTyp* polyline_ = nullptr;
  ComPntDataTyp* point_ = nullptr;
  int32_t lastX_ = 0, lastY_ = 0;
  int32_t made_ = 0;
};

struct TScale {
  double sx = 1, sy = 1;
};

// Only arcs carry a scale; straight segments hold their true points.
TScale ScaleOf(const TChainSegment& s) {
  if (!s.Scaled || s.Kind == 2) return {};
  return {s.ScaleX, s.ScaleY};
}

// A point of the segment through its scale about the centre, in micrometres.
void ScaledPoint(const TChainSegment& s, const TScale& k, double x, double y, double& ox, double& oy) {
  ox = (s.CX + k.sx * (x - s.CX)) * kMicrometresPerUnit;
  oy = (s.CY + k.sy * (y - s.CY)) * kMicrometresPerUnit;
}

void AddArc(TChainPolylines& out, const TChainSegment& s, const TScale& k) {
  const double r = Distance(s.CX, s.CY, s.X1, s.Y1);
  double a0 = AngleOfVector(s.Y1 - s.CY, s.X1 - s.CX);
  double a1 = AngleOfVector(s.Y2 - s.CY, s.X2 - s.CX);
  const bool ccw = s.Direction == 1;
  // Equal directions would make a whole circle of a tiny arc.
  if (std::fabs(a0 - a1) < 0.01) {
    if (ccw)
      a1 -= 0.01;
    else
      a0 -= 0.01;
  }
  const auto at = [&](double deg, double& x, double& y) {
    x = (s.CX + k.sx * r * CosDeg(deg)) * kMicrometresPerUnit;
    y = (s.CY + k.sy * r * SinDeg(deg)) * kMicrometresPerUnit;
  };
  const bool unequal = k.sy == 0 || std::fabs(std::fabs(k.sx / k.sy) - 1) > 0.00001;
  if (unequal) {
    // An elliptic arc: chords of about 5 degrees.
    double e = a1;
    if (ccw) {
      if (e <= a0) e += 360 * (std::floor((a0 - e) / 360) + 1);
    } else {
      if (e >= a0) e -= 360 * (std::floor((e - a0) / 360) + 1);
    }
    const double sweep = e - a0;
    const int32_t n =
        std::max<int32_t>(2, int32_t(std::lround(std::fabs(sweep) * std::numbers::pi / 180 / kChordStep)));
    for (int32_t i = 0; i <= n; ++i) {
      double x, y;
      at(a0 + sweep * i / n, x, y);
      out.Add(x, y, 0);
    }
    return;
  }
  // A circular arc (a scale of -1 on one axis mirrors it): start, middle
  // and end.
  double x0, y0, x1, y1;
  at(a0, x0, y0);
  at(a1, x1, y1);
  const double cx = s.CX * kMicrometresPerUnit, cy = s.CY * kMicrometresPerUnit;
  const uint8_t direction = (k.sx * k.sy < 0) != ccw ? 1 : 0;
  int32_t mx, my;
  ArcMidPoint(direction, AngleOfVector(y0 - cy, x0 - cx), AngleOfVector(y1 - cy, x1 - cx),
              r * std::fabs(k.sx) * kMicrometresPerUnit, cx, cy, mx, my);
  out.Add(x0, y0, -1);
  out.Add(mx, my, -2);
  out.Add(x1, y1, 0);
}

}  // namespace

int32_t ConvertChainsToComments(TCommentStore& store, const TChainStore& chains,
                                const TChainConversionOptions& options) {
  TChainPolylines out(store, options);
  for (int n = 1; n <= chains.ChainCount && n <= kMaxChains; ++n) {
    TChainSegment s;
    uint32_t cur = chains.NextChainSegment(n, 0, s);
    if (!cur) continue;
    out.Finish();
    out.SetColor(options.colorOfPen ? options.colorOfPen(s.Tag) : 0);
    bool first = true;
    double ex = 0, ey = 0;
    for (; cur; cur = chains.NextChainSegment(n, cur, s)) {
      const TScale k = ScaleOf(s);
      double sx, sy, tx, ty;
      ScaledPoint(s, k, s.X1, s.Y1, sx, sy);
      ScaledPoint(s, k, s.X2, s.Y2, tx, ty);
      if (!first && (std::fabs(sx - ex) > kGapTolerance || std::fabs(sy - ey) > kGapTolerance)) out.Finish();
      if (s.Kind == 2) {
        if (!out.Open()) out.Add(sx, sy, 0);
        out.Add(tx, ty, 0);
      } else {
        AddArc(out, s, k);
      }
      ex = tx, ey = ty;
      first = false;
    }
  }
  out.Finish();
  return out.Made();
}

}  // namespace kv
