#include "converter/kit/emf_page_device.h"

#include <Function.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "converter/kit/emf_page_support.h"
#include "converter/kit/kit.h"
#include "platform/work_budget.h"

namespace kv {

using namespace emf_page;

namespace {

// Device coordinates beyond this are clamped, so that hostile values stay
// within the metafile's 32-bit points.
constexpr double kCoordLimit = 1.0e9;
constexpr uint32_t kTaBaseline = 24;

// The segments times clip edges past which a stroke is not cut.
constexpr double kMaxClipWork = 4e6;
// The points of soft masks' fills a page keeps; a mask whose fills do not
// fit is taken as showing everything.
constexpr size_t kMaxMaskPoints = 1u << 20;
// The fills looked at to find soft masks' values on one page; past it each
// mask gives its mean value.
constexpr double kMaxMaskWork = 5e7;

// Twice the signed area of a polygon (positive when counter-clockwise in
// a y-up frame).
double Area2(const std::vector<TPointD>& p) {
  double a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += p[j].x * p[i].y - p[i].x * p[j].y;
  return a;
}

// Whether a polygon turns one way only (collinear points allowed).
bool IsConvex(const std::vector<TPointD>& p) {
  if (p.size() < 3) return false;
  int sign = 0;
  double turned = 0;  // a star turns one way too, but twice round
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointD& a = p[i];
    const TPointD& b = p[(i + 1) % p.size()];
    const TPointD& c = p[(i + 2) % p.size()];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    turned += std::atan2(cross, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
    if (std::fabs(cross) < 1e-9) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0 && std::fabs(turned) < 7.0;
}

// A polygon cut to the inside of a convex one (Sutherland and Hodgman):
// the subject may be any polygon, the clip must be convex.
void ClipToConvex(const std::vector<TPointD>& subject, const std::vector<TPointD>& clip,
                  std::vector<TPointD>& out) {
  out = subject;
  const double orient = Area2(clip) > 0 ? 1 : -1;
  std::vector<TPointD> in;
  for (size_t i = 0; i < clip.size() && !out.empty(); ++i) {
    const TPointD a = clip[i], b = clip[(i + 1) % clip.size()];
    const auto side = [&](const TPointD& p) {
      return orient * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x));
    };
    in.swap(out);
    out.clear();
    for (size_t k = 0; k < in.size(); ++k) {
      const TPointD p = in[k], q = in[(k + 1) % in.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
  }
}

// Whether a figure covers no area: fewer than three points, or all on one
// line (the centre of a radial shading's first disc, a circle of radius
// nil). It adds nothing to a fill by either rule.
bool CoversNothing(const std::vector<TPointD>& f) {
  if (f.size() < 3) return true;
  size_t far = 0;
  double reach = 0;
  for (size_t i = 1; i < f.size(); ++i) {
    const double d = (f[i].x - f[0].x) * (f[i].x - f[0].x) + (f[i].y - f[0].y) * (f[i].y - f[0].y);
    if (d > reach) reach = d, far = i;
  }
  if (!(reach > 0)) return true;
  const double dx = f[far].x - f[0].x, dy = f[far].y - f[0].y;
  for (const TPointD& p : f) {
    const double cross = dx * (p.y - f[0].y) - dy * (p.x - f[0].x);
    if (cross * cross > 1e-18 * reach * reach) return false;
  }
  return true;
}

// Whether a fill's figures are convex polygons whose area is that of the
// even-odd rule: one figure, figures filled by that rule, or two figures
// turning opposite ways (a ring, or two shapes whose overlap is left out).
bool ConvexPieces(const std::vector<std::vector<TPointD>>& pieces, TFillRule rule) {
  if (pieces.empty()) return false;
  for (const std::vector<TPointD>& p : pieces)
    if (!IsConvex(p)) return false;
  return pieces.size() == 1 || rule == TFillRule::Alternate ||
         (pieces.size() == 2 && (Area2(pieces[0]) > 0) != (Area2(pieces[1]) > 0));
}

// Whether a point lies inside a polygon of n points, by the even-odd rule,
// toggling in.
void Crossings(const TPointD* f, size_t n, TPointD p, bool& in) {
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    if ((f[i].y > p.y) != (f[j].y > p.y) &&
        p.x < f[j].x + (p.y - f[j].y) * (f[i].x - f[j].x) / (f[i].y - f[j].y))
      in = !in;
}

void Crossings(const std::vector<TPointD>& f, TPointD p, bool& in) {
  if (!f.empty()) Crossings(f.data(), f.size(), p, in);
}

// Whether the corners of a box lie inside polygons (even-odd): for a convex
// clip, the whole box then does.
bool BoxInside(const std::vector<std::vector<TPointD>>* figures, const std::vector<TPointD>* one,
               const double box[4]) {
  for (const TPointD corner :
       {TPointD{box[0], box[1]}, TPointD{box[2], box[1]}, TPointD{box[0], box[3]}, TPointD{box[2], box[3]}}) {
    bool in = false;
    if (one) Crossings(*one, corner, in);
    if (figures)
      for (const std::vector<TPointD>& f : *figures) Crossings(f, corner, in);
    if (!in) return false;
  }
  return true;
}

// The parts of the segment p to q that lie inside the clip (the convex
// polygon, when not empty, and the figures by the even-odd rule), as
// parameter intervals [t0, t1] along it, appended to out in order.
void InsideIntervals(const std::vector<TPointD>& convex, const std::vector<std::vector<TPointD>>& other,
                     TPointD p, TPointD q, std::vector<double>& cuts,
                     std::vector<std::pair<double, double>>& out) {
  cuts.assign({0.0, 1.0});
  const double dx = q.x - p.x, dy = q.y - p.y;
  const auto crossings = [&](const std::vector<TPointD>& f) {
    for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) {
      const double ex = f[i].x - f[j].x, ey = f[i].y - f[j].y;
      const double d = dx * ey - dy * ex;
      if (d == 0) continue;
      const double t = ((f[j].x - p.x) * ey - (f[j].y - p.y) * ex) / d;
      const double u = ((f[j].x - p.x) * dy - (f[j].y - p.y) * dx) / d;
      if (t > 0 && t < 1 && u >= 0 && u <= 1) cuts.push_back(t);
    }
  };
  if (!convex.empty()) crossings(convex);
  for (const std::vector<TPointD>& f : other) crossings(f);
  std::sort(cuts.begin(), cuts.end());
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double t0 = cuts[k], t1 = cuts[k + 1];
    if (t1 - t0 < 1e-9) continue;
    const TPointD mid{p.x + dx * (t0 + t1) / 2, p.y + dy * (t0 + t1) / 2};
    bool inConvex = convex.empty(), inOther = other.empty();
    if (!convex.empty()) Crossings(convex, mid, inConvex);
    for (const std::vector<TPointD>& f : other) Crossings(f, mid, inOther);
    if (!inConvex || !inOther) continue;
    if (!out.empty() && out.back().second == t0)
      out.back().second = t1;
    else
      out.emplace_back(t0, t1);
  }
}

}  // namespace

int32_t emf_page::Clamp(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

uint32_t emf_page::ColorRef(const GfxRGB& c) {
  return uint32_t(colToByte(c.r)) | uint32_t(colToByte(c.g)) << 8 | uint32_t(colToByte(c.b)) << 16;
}

uint32_t emf_page::OverWhite(uint32_t color, double opacity) {
  if (!(opacity < 1)) return color;
  const double a = std::max(opacity, 0.0);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double c = double((color >> shift) & 0xFF);
    out |= uint32_t(std::lround(255 - a * (255 - c))) << shift;
  }
  return out;
}

TEmfPageDevice::TEmfPageDevice(int width, int height, const TKitLimits& limits,
                               std::chrono::steady_clock::time_point deadline)
    : emf_(int32_t(std::lround(std::max(width, 1) * 2540.0 / 72)),
           int32_t(std::lround(std::max(height, 1) * 2540.0 / 72))),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      imageCap_(std::max(limits.imagePixels, 1ll)),
      imageRefuse_(limits.imageRefusePixels),
      maxDepth_(limits.saveDepth),
      deadline_(deadline) {
  emf_.SetMapMode(kMmAnisotropic);
  emf_.SetWindowExt(int32_t(width_ * kUnitsPerPoint), int32_t(height_ * kUnitsPerPoint));
  emf_.SetViewportExt(int32_t(std::lround(width_ * kEmfRefDpi / 72.0)),
                      int32_t(std::lround(height_ * kEmfRefDpi / 72.0)));
  emf_.ExtendBounds(0, 0, int32_t(width_ * kUnitsPerPoint) - 1, int32_t(height_ * kUnitsPerPoint) - 1);
  emf_.SetBkMode(false);
  emf_.SetTextAlign(kTaBaseline);
  // Nothing outside the page shows: the page is the first clip.
  emf_.SetClipRect(0, 0, int32_t(width_ * kUnitsPerPoint), int32_t(height_ * kUnitsPerPoint));
  clip_.convex = {{0, 0}, {double(width_), 0}, {double(width_), double(height_)}, {0, double(height_)}};
}

bool TEmfPageDevice::PastDeadline() {
  if (!aborted_ && std::chrono::steady_clock::now() > deadline_) aborted_ = true;
  return aborted_;
}

bool TEmfPageDevice::AbortCheck(void* device) {
  auto* d = static_cast<TEmfPageDevice*>(device);
  // The library asks once every eleven operators of a content stream.
  constexpr uint64_t kOperatorsPerCheck = 11;
  d->operators_ += kOperatorsPerCheck;
  if (d->operators_ > d->operatorLimit_) d->contentCut_ = true;
  return d->contentCut_ || d->PastDeadline() || !d->failure_.empty() || d->leftOut_ > 0;
}

bool TEmfPageDevice::tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int x0,
                                       int y0, int x1, int y1, double, double) {
  if (contentCut_ || aborted_ || !failure_.empty() || leftOut_ > 0) return true;
  const uint64_t cells = SaturatedProduct(uint64_t(std::max<int64_t>(int64_t(x1) - x0, 0)),
                                          uint64_t(std::max<int64_t>(int64_t(y1) - y0, 0)));
  const uint64_t left = operatorLimit_ > operators_ ? operatorLimit_ - operators_ : 0;
  const uint64_t most = std::min(kMaxTilingCells, left);
  if (cells > most) {
    Fail("a tiling pattern of " + std::to_string(CountForMessage(cells)) + " cells, more than the " +
         std::to_string(most) + " a page may draw");
    return true;
  }
  // The library draws the cells.
  return false;
}

bool TEmfPageDevice::TakeElement() {
  if (masks_ > 0) {
    // Only a mask's fills are kept: with anything else it is not known.
    maskOverflow_ = true;
    return false;
  }
  if (elements_ >= elementLimit_) {
    ++leftOut_;
    return false;
  }
  ++elements_;
  return true;
}

bool TEmfPageDevice::Fail(std::string reason) {
  if (failure_.empty()) failure_ = std::move(reason);
  return false;
}

TDcPoint TEmfPageDevice::Logical(double x, double y) const {
  return {Clamp(x * kUnitsPerPoint), Clamp(y * kUnitsPerPoint)};
}

void TEmfPageDevice::startPage(int, GfxState*, XRef*) {}

void TEmfPageDevice::beginTransparencyGroup(GfxState* state, const double*, GfxColorSpace* blendingColorSpace,
                                            bool, bool, bool forSoftMask) {
  FlushText(state);
  groups_.push_back(forSoftMask);
  groupAlphas_.push_back(groupAlpha_);
  if (!forSoftMask) {
    // The library draws a group's content at full strength and with no
    // soft mask, to lay the group over the page afterwards at the opacity
    // and under the mask in force where it was saved: here each element of
    // the group takes them.
    if (!savedFillOpacity_.empty()) groupAlpha_ *= std::clamp(savedFillOpacity_.back(), 0.0, 1.0);
    if (!maskStack_.empty()) maskNow_ = maskStack_.back();
    return;
  }
  if (masks_++ == 0) {
    if (maskPoints_.size() > kMaxMaskPoints / 2) DropDeadMasks();
    maskFillsFrom_ = uint32_t(maskFills_.size());
    maskOverflow_ = false;
    maskCs_ = blendingColorSpace;
  }
}

void TEmfPageDevice::endTransparencyGroup(GfxState* state) {
  FlushText(state);
  if (groups_.empty()) return;
  if (groups_.back()) --masks_;
  groups_.pop_back();
  groupAlpha_ = groupAlphas_.back();
  groupAlphas_.pop_back();
}

void TEmfPageDevice::DropDeadMasks() {
  std::vector<int> to(softMasks_.size(), -1);
  const auto mark = [&](int id) {
    if (id >= 0) to[size_t(id)] = 0;
  };
  mark(maskNow_);
  for (int id : maskStack_) mark(id);
  std::vector<TPointD> points;
  std::vector<TMaskFigure> figures;
  std::vector<TMaskFill> fills;
  std::vector<TSoftMask> masks;
  for (size_t id = 0; id < softMasks_.size(); ++id) {
    if (to[id] < 0) continue;
    to[id] = int(masks.size());
    TSoftMask m = softMasks_[id];
    const uint32_t firstFill = uint32_t(fills.size());
    for (uint32_t i = m.begin; i < m.end; ++i) {
      TMaskFill f = maskFills_[i];
      const uint32_t firstFigure = uint32_t(figures.size());
      for (uint32_t k = f.begin; k < f.end; ++k) {
        const TMaskFigure& g = maskFigures_[k];
        const auto at = uint32_t(points.size());
        points.insert(points.end(), maskPoints_.begin() + g.begin, maskPoints_.begin() + g.end);
        figures.push_back({at, uint32_t(points.size())});
      }
      f.begin = firstFigure;
      f.end = uint32_t(figures.size());
      fills.push_back(f);
    }
    m.begin = firstFill;
    m.end = uint32_t(fills.size());
    masks.push_back(m);
  }
  maskPoints_.swap(points);
  maskFigures_.swap(figures);
  maskFills_.swap(fills);
  softMasks_.swap(masks);
  if (maskNow_ >= 0) maskNow_ = to[size_t(maskNow_)];
  for (int& id : maskStack_)
    if (id >= 0) id = to[size_t(id)];
}

void TEmfPageDevice::KeepMaskFill(GfxState* state) {
  if (maskOverflow_) return;
  double box[4];
  Flatten(state, figures_, box);
  size_t points = 0;
  for (const std::vector<TPointD>& f : figures_) points += f.size();
  if (points == 0) return;
  if (maskPoints_.size() + points > kMaxMaskPoints) {
    maskOverflow_ = true;
    return;
  }
  GfxRGB rgb;
  state->getFillRGB(&rgb);
  const double opacity = std::clamp(state->getFillOpacity(), 0.0, 1.0);
  TMaskFill fill{};
  fill.begin = uint32_t(maskFigures_.size());
  for (const std::vector<TPointD>& f : figures_) {
    if (f.size() < 3) continue;
    const auto at = uint32_t(maskPoints_.size());
    maskPoints_.insert(maskPoints_.end(), f.begin(), f.end());
    maskFigures_.push_back({at, uint32_t(maskPoints_.size())});
  }
  fill.end = uint32_t(maskFigures_.size());
  if (fill.end == fill.begin) return;
  fill.luminosity =
      float(opacity * (0.3 * colToDbl(rgb.r) + 0.59 * colToDbl(rgb.g) + 0.11 * colToDbl(rgb.b)));
  fill.alpha = float(opacity);
  std::copy(box, box + 4, fill.box);
  maskFills_.push_back(fill);
}

void TEmfPageDevice::setSoftMask(GfxState* state, const double*, bool alpha, Function* transferFunc,
                                 GfxColor* backdropColor) {
  FlushText(state);
  TSoftMask m;
  m.begin = std::min(maskFillsFrom_, uint32_t(maskFills_.size()));
  m.end = uint32_t(maskFills_.size());
  m.alpha = alpha;
  // A group whose drawing could not all be kept (or none of it) leaves
  // everything to show, as before masks were read.
  m.whole = !maskOverflow_ && m.end > m.begin;
  if (!alpha && backdropColor && maskCs_) {
    GfxGray grey;
    maskCs_->getGray(backdropColor, &grey);
    m.outside = colToDbl(grey);
  }
  const auto transfer = [transferFunc](double v) {
    if (!transferFunc) return v;
    double out = v;
    transferFunc->transform(&v, &out);
    return std::clamp(out, 0.0, 1.0);
  };
  m.outside = transfer(m.outside);
  double sum = 0;
  for (uint32_t i = m.begin; i < m.end; ++i) {
    TMaskFill& f = maskFills_[i];
    f.luminosity = float(transfer(alpha ? f.alpha : f.luminosity));
    sum += f.luminosity;
  }
  if (m.end > m.begin) m.mean = sum / (m.end - m.begin);
  maskCs_ = nullptr;
  maskOverflow_ = false;
  maskNow_ = int(softMasks_.size());
  softMasks_.push_back(m);
}

void TEmfPageDevice::clearSoftMask(GfxState* state) {
  FlushText(state);
  maskNow_ = -1;
}

double TEmfPageDevice::MaskAt(double x, double y) {
  if (maskNow_ < 0) return groupAlpha_;
  const TSoftMask& m = softMasks_[size_t(maskNow_)];
  if (!m.whole) return groupAlpha_;
  maskWork_ += m.end - m.begin;
  if (maskWork_ > kMaxMaskWork) return groupAlpha_ * m.mean;
  // The last fill drawn over the point lies on top.
  const TPointD p{x, y};
  for (uint32_t i = m.end; i-- > m.begin;) {
    const TMaskFill& f = maskFills_[i];
    if (x < f.box[0] || x > f.box[2] || y < f.box[1] || y > f.box[3]) continue;
    bool in = false;
    for (uint32_t k = f.begin; k < f.end; ++k) {
      const TMaskFigure& g = maskFigures_[k];
      Crossings(maskPoints_.data() + g.begin, g.end - g.begin, p, in);
    }
    if (in) return groupAlpha_ * f.luminosity;
  }
  return groupAlpha_ * m.outside;
}

double TEmfPageDevice::MaskOverPath(GfxState* state) {
  if (maskNow_ < 0) return groupAlpha_;
  double box[4];
  Flatten(state, figures_, box);
  if (figures_.empty() || !(box[0] <= box[2])) return groupAlpha_;
  // A point inside the path (even-odd), where a ring's middle is not:
  // the middle of the first span inside along the row through the box's
  // middle.
  const double y = (box[1] + box[3]) / 2;
  double x = (box[0] + box[2]) / 2;
  spans_.clear();
  for (const std::vector<TPointD>& f : figures_)
    for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++)
      if ((f[i].y > y) != (f[j].y > y))
        spans_.push_back(f[j].x + (y - f[j].y) * (f[i].x - f[j].x) / (f[i].y - f[j].y));
  if (spans_.size() >= 2) {
    std::sort(spans_.begin(), spans_.end());
    x = (spans_[0] + spans_[1]) / 2;
  }
  return MaskAt(x, y);
}

double TEmfPageDevice::ImageOpacity(GfxState* state) {
  double cx = 0, cy = 0;
  state->transform(0.5, 0.5, &cx, &cy);
  return std::clamp(state->getFillOpacity(), 0.0, 1.0) * MaskAt(cx, cy);
}

void TEmfPageDevice::saveState(GfxState* state) {
  FlushText(state);
  if (depth_ >= maxDepth_) {
    Fail("graphics states are saved deeper than " + std::to_string(maxDepth_) + " levels");
    return;
  }
  emf_.SaveDc();
  clipStack_.push_back(clip_);
  maskStack_.push_back(maskNow_);
  savedFillOpacity_.push_back(state->getFillOpacity());
  ++depth_;
}

void TEmfPageDevice::restoreState(GfxState* state) {
  FlushText(state);
  if (depth_ == 0 || !failure_.empty()) return;
  emf_.RestoreDc();
  --depth_;
  if (!clipStack_.empty()) {
    clip_ = std::move(clipStack_.back());
    clipStack_.pop_back();
  }
  if (!maskStack_.empty()) {
    maskNow_ = maskStack_.back();
    maskStack_.pop_back();
    savedFillOpacity_.pop_back();
  }
  // The restored state may hold other objects than the ones last chosen.
  fontKnown_ = false;
  penKnown_ = false;
  textColorKnown_ = false;
}

bool TEmfPageDevice::EmitPath(GfxState* state) {
  const GfxPath* path = state->getPath();
  if (!path || path->getNumSubpaths() == 0) return false;
  bool any = false;
  for (int s = 0; s < path->getNumSubpaths(); ++s) {
    const GfxSubpath* sub = path->getSubpath(s);
    const int n = sub->getNumPoints();
    if (n < 1) continue;
    double x, y;
    state->transform(sub->getX(0), sub->getY(0), &x, &y);
    if (!any) emf_.BeginPath();
    any = true;
    const TDcPoint start = Logical(x, y);
    emf_.MoveTo(start.x, start.y);
    int i = 1;
    while (i < n) {
      points_.clear();
      if (sub->getCurve(i) && i + 2 < n) {
        while (i + 2 < n && sub->getCurve(i)) {
          for (int k = 0; k < 3; ++k) {
            state->transform(sub->getX(i + k), sub->getY(i + k), &x, &y);
            points_.push_back(Logical(x, y));
          }
          i += 3;
        }
        emf_.PolyBezierTo(points_.data(), int(points_.size()));
      } else {
        while (i < n && !(sub->getCurve(i) && i + 2 < n)) {
          state->transform(sub->getX(i), sub->getY(i), &x, &y);
          points_.push_back(Logical(x, y));
          ++i;
        }
        emf_.PolylineTo(points_.data(), int(points_.size()));
      }
    }
    if (sub->isClosed()) emf_.CloseFigure();
  }
  if (any) emf_.EndPath();
  return any;
}

void TEmfPageDevice::stroke(GfxState* state) {
  FlushText(state);
  if (!TakeElement()) return;
  const double opacity = state->getStrokeOpacity() * MaskOverPath(state);
  if (opacity < kInvisible) return;
  GfxRGB rgb;
  state->getStrokeRGB(&rgb);
  TEmfGeometricPen pen;
  pen.color = OverWhite(ColorRef(rgb), opacity);
  pen.width = uint32_t(Clamp(std::max(state->getTransformedLineWidth(), 0.0) * kUnitsPerPoint));
  pen.cap = state->getLineCap() == 1   ? kPsEndCapRound
            : state->getLineCap() == 2 ? kPsEndCapSquare
                                       : kPsEndCapFlat;
  pen.join = state->getLineJoin() == 1   ? kPsJoinRound
             : state->getLineJoin() == 2 ? kPsJoinBevel
                                         : kPsJoinMiter;
  double start = 0;
  const std::vector<double>& dash = state->getLineDash(&start);
  if (!dash.empty()) {
    const double* m = state->getCTM();
    const double scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    bool visible = false;
    for (double d : dash) {
      const auto len = uint32_t(std::max(1, Clamp(d * scale * kUnitsPerPoint)));
      pen.dashes.push_back(len);
      visible |= d > 0;
    }
    if (pen.dashes.size() % 2) pen.dashes.insert(pen.dashes.end(), pen.dashes.begin(), pen.dashes.end());
    if (!visible) pen.dashes.clear();
  }
  TDcBrush none;
  none.style = TDcBrush::Null;
  emf_.SetBrush(none);
  if (!penKnown_ || pen.color != pen_.color || pen.width != pen_.width || pen.cap != pen_.cap ||
      pen.join != pen_.join || pen.dashes != pen_.dashes) {
    emf_.SetGeometricPen(pen);
    pen_ = std::move(pen);
    penKnown_ = true;
  }
  const std::size_t mark = emf_.Mark();
  if (!StrokeClipped(state) && EmitPath(state)) emf_.StrokePath();
  DropRepeat(mark);
}

void TEmfPageDevice::DropRepeat(std::size_t mark) {
  if (mark == lastPathEnd_ && emf_.DropRepeat(lastPathStart_, mark)) return;
  lastPathStart_ = mark;
  lastPathEnd_ = emf_.Mark();
}

bool TEmfPageDevice::PointsBox(GfxState* state, double box[4]) const {
  const GfxPath* path = state->getPath();
  if (!path) return false;
  box[0] = box[1] = HUGE_VAL;
  box[2] = box[3] = -HUGE_VAL;
  for (int s = 0; s < path->getNumSubpaths(); ++s) {
    const GfxSubpath* sub = path->getSubpath(s);
    for (int i = 0; i < sub->getNumPoints(); ++i) {
      double x, y;
      state->transform(sub->getX(i), sub->getY(i), &x, &y);
      box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    }
  }
  return box[0] <= box[2];
}

void TEmfPageDevice::BoxInClip(const double box[4], bool& inOther, bool& inConvex) const {
  inOther = clip_.other.empty() || BoxInside(&clip_.other, nullptr, box);
  inConvex = clip_.convex.empty() || BoxInside(nullptr, &clip_.convex, box);
}

bool TEmfPageDevice::StrokeClipped(GfxState* state) {
  if (clip_.convex.empty() && clip_.other.empty()) return false;
  // Most strokes lie within the clip (the page, at least): told by their
  // points' box before any flattening.
  double box[4];
  if (!PointsBox(state, box)) return false;
  bool inOther, inConvex;
  BoxInClip(box, inOther, inConvex);
  if (inOther && inConvex) return false;
  const GfxPath* path = state->getPath();
  Flatten(state, figures_, box);
  if (figures_.empty() || !(box[0] <= box[2])) return false;
  BoxInClip(box, inOther, inConvex);
  if (inOther && inConvex) return false;
  // Cutting costs the segments times the clip's edges: past a bound the
  // stroke is drawn whole.
  size_t edges = clip_.convex.size(), segments = 0;
  for (const std::vector<TPointD>& f : clip_.other) edges += f.size();
  for (const std::vector<TPointD>& f : figures_) segments += f.size();
  if (double(edges) * double(segments) > kMaxClipWork) return false;
  // A closed subpath's stroke runs back to its start.
  size_t at = 0;
  for (int s = 0; s < path->getNumSubpaths() && at < figures_.size(); ++s) {
    const GfxSubpath* sub = path->getSubpath(s);
    if (sub->getNumPoints() < 1) continue;
    if (sub->isClosed() && figures_[at].size() > 1) figures_[at].push_back(figures_[at].front());
    ++at;
  }
  // The pieces inside, each an open polyline.
  std::vector<std::vector<TPointD>> pieces;
  std::vector<double> cuts;
  std::vector<std::pair<double, double>> inside;
  for (const std::vector<TPointD>& f : figures_) {
    bool open = false;  // the last piece ends where this segment starts
    for (size_t i = 0; i + 1 < f.size(); ++i) {
      const TPointD p = f[i], q = f[i + 1];
      inside.clear();
      InsideIntervals(clip_.convex, clip_.other, p, q, cuts, inside);
      for (const auto& [t0, t1] : inside) {
        const TPointD a{p.x + (q.x - p.x) * t0, p.y + (q.y - p.y) * t0};
        const TPointD b{p.x + (q.x - p.x) * t1, p.y + (q.y - p.y) * t1};
        if (!(open && t0 == 0)) pieces.push_back({a});
        pieces.back().push_back(b);
        open = t1 == 1;
      }
      if (inside.empty()) open = false;
    }
  }
  if (EmitPolygons(pieces, false)) emf_.StrokePath();
  return true;
}

void TEmfPageDevice::FillWith(GfxState* state, TFillRule rule) {
  FlushText(state);
  if (masks_ > 0) {
    KeepMaskFill(state);
    return;
  }
  if (!TakeElement()) return;
  const double opacity = state->getFillOpacity() * MaskOverPath(state);
  if (opacity < kInvisible) return;
  GfxRGB rgb;
  state->getFillRGB(&rgb);
  TDcPen none;
  none.null = true;
  emf_.SetPen(none);
  penKnown_ = false;
  TDcBrush brush;
  brush.color = OverWhite(ColorRef(rgb), opacity);
  emf_.SetBrush(brush);
  emf_.SetPathFillRule(rule);
  if ((!clip_.convex.empty() || !clip_.other.empty()) && FillClipped(state, rule)) return;
  if (FillRectangle(state)) return;
  const std::size_t mark = emf_.Mark();
  if (EmitPath(state)) emf_.FillPath();
  DropRepeat(mark);
}

bool TEmfPageDevice::FillRectangle(GfxState* state) {
  const GfxPath* path = state->getPath();
  if (!path || path->getNumSubpaths() != 1) return false;
  const GfxSubpath* sub = path->getSubpath(0);
  const int n = sub->getNumPoints();
  if (n < 3) return false;
  points_.clear();
  for (int i = 0; i < n; ++i) {
    if (sub->getCurve(i)) return false;
    double x, y;
    state->transform(sub->getX(i), sub->getY(i), &x, &y);
    points_.push_back(Logical(x, y));
  }
  return emf_.FillRectangle(points_.data(), n);
}

bool TEmfPageDevice::FillClipped(GfxState* state, TFillRule rule) {
  // The box of the path's points (a curve lies within its control points):
  // a fill within the clip is written as it stands.
  double box[4];
  if (!PointsBox(state, box)) return false;
  bool inOther, inConvex;
  BoxInClip(box, inOther, inConvex);
  if (inOther && inConvex) return false;
  Flatten(state, figures_, box);
  if (figures_.empty()) return false;
  figures_.erase(std::remove_if(figures_.begin(), figures_.end(), CoversNothing), figures_.end());
  if (figures_.empty()) return true;  // nothing to fill
  bool cut = false;
  std::vector<std::vector<TPointD>>& pieces = figures_;
  if (!inOther && ConvexPieces(pieces, rule)) {
    // Convex pieces (a shading's strip, the ring between two circles of a
    // radial one) under a clip of any shape: the clip's figures cut to
    // each piece. One piece is filled by the clip's rule; the cuts of
    // several by the even-odd rule, as the pieces themselves are (the
    // common part of the clip and pieces that alternate is the
    // alternation of the clip's parts within each piece).
    std::vector<std::vector<TPointD>> parts;
    for (const std::vector<TPointD>& piece : pieces)
      for (const std::vector<TPointD>& f : clip_.other)
        if (f.size() >= 3) ClipToConvex(f, piece, parts.emplace_back());
    rule = pieces.size() == 1 ? clip_.rule : TFillRule::Alternate;
    pieces.swap(parts);
    cut = true;
  }
  if (!clip_.convex.empty() && (cut || !inConvex)) {
    std::vector<TPointD> part;
    for (std::vector<TPointD>& f : pieces) {
      if (f.size() < 3) continue;
      ClipToConvex(f, clip_.convex, part);
      f.swap(part);
    }
    cut = true;
  }
  if (!cut) return false;
  emf_.SetPathFillRule(rule);
  if (EmitPolygons(pieces)) emf_.FillPath();
  return true;
}

void TEmfPageDevice::Flatten(GfxState* state, std::vector<std::vector<TPointD>>& out, double box[4]) const {
  out.clear();
  box[0] = box[1] = HUGE_VAL;
  box[2] = box[3] = -HUGE_VAL;
  const GfxPath* path = state->getPath();
  if (!path) return;
  const auto add = [&](std::vector<TPointD>& fig, double x, double y) {
    double dx, dy;
    state->transform(x, y, &dx, &dy);
    fig.push_back({dx, dy});
    box[0] = std::min(box[0], dx), box[1] = std::min(box[1], dy);
    box[2] = std::max(box[2], dx), box[3] = std::max(box[3], dy);
  };
  for (int s = 0; s < path->getNumSubpaths(); ++s) {
    const GfxSubpath* sub = path->getSubpath(s);
    const int n = sub->getNumPoints();
    if (n < 1) continue;
    std::vector<TPointD>& fig = out.emplace_back();
    add(fig, sub->getX(0), sub->getY(0));
    for (int i = 1; i < n;) {
      if (sub->getCurve(i) && i + 2 < n) {
        const double x0 = sub->getX(i - 1), y0 = sub->getY(i - 1);
        for (int k = 1; k <= 16; ++k) {
          const double t = k / 16.0, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          add(fig, a * x0 + b * sub->getX(i) + c * sub->getX(i + 1) + d * sub->getX(i + 2),
              a * y0 + b * sub->getY(i) + c * sub->getY(i + 1) + d * sub->getY(i + 2));
        }
        i += 3;
      } else {
        add(fig, sub->getX(i), sub->getY(i));
        ++i;
      }
    }
  }
}

bool TEmfPageDevice::EmitPolygons(const std::vector<std::vector<TPointD>>& polygons, bool closed) {
  bool any = false;
  for (const std::vector<TPointD>& f : polygons) {
    if (f.size() < (closed ? 3u : 2u)) continue;
    if (!any) emf_.BeginPath();
    any = true;
    const TDcPoint start = Logical(f[0].x, f[0].y);
    emf_.MoveTo(start.x, start.y);
    points_.clear();
    for (size_t i = 1; i < f.size(); ++i) points_.push_back(Logical(f[i].x, f[i].y));
    emf_.PolylineTo(points_.data(), int(points_.size()));
    if (closed) emf_.CloseFigure();
  }
  if (any) emf_.EndPath();
  return any;
}

void TEmfPageDevice::fill(GfxState* state) { FillWith(state, TFillRule::Winding); }
void TEmfPageDevice::eoFill(GfxState* state) { FillWith(state, TFillRule::Alternate); }

void TEmfPageDevice::ClipWith(GfxState* state, TFillRule rule) {
  FlushText(state);
  if (masks_ > 0) return;  // a mask's fills are kept whole
  if (!TakeElement()) return;
  emf_.SetPathFillRule(rule);
  if (EmitPath(state)) emf_.SelectClipPath(kRgnAnd);
  // The clip known for the fills: a convex clip within the convex one
  // known is their common part; a clip of another shape replaces the last
  // such clip (fills are then cut less than asked).
  double box[4];
  Flatten(state, figures_, box);
  if (figures_.empty()) return;
  if (figures_.size() == 1 && IsConvex(figures_[0])) {
    if (clip_.convex.empty()) {
      clip_.convex = figures_[0];
    } else {
      std::vector<TPointD> both;
      ClipToConvex(figures_[0], clip_.convex, both);
      if (both.size() >= 3) clip_.convex = std::move(both);
    }
    return;
  }
  clip_.other = figures_;
  clip_.rule = rule;
}

void TEmfPageDevice::clip(GfxState* state) { ClipWith(state, TFillRule::Winding); }
void TEmfPageDevice::eoClip(GfxState* state) { ClipWith(state, TFillRule::Alternate); }
// A clip to a stroke's outline is approximated by the path's own area.
void TEmfPageDevice::clipToStrokePath(GfxState* state) { ClipWith(state, TFillRule::Winding); }

}  // namespace kv
