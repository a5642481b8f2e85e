#include "importers/gerber/gerber_image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/numeric.h"

namespace kv {

const char* GerberApertureTypeName(int32_t type) {
  static const char* const kNames[] = {"NONE",          "CIRCLE",      "RECTANGLE",     "OVAL",
                                       "POLYGON",       "MACRO",       "MACRO CIRCLE",  "MACRO OUTLINE",
                                       "MACRO POLYGON", "MACRO MOIRE", "MACRO THERMAL", "MACRO LINE20",
                                       "MACRO LINE21",  "MACRO LINE22"};
  if (type < 0 || type > gatMacroLine22) return "NONE";
  return kNames[type];
}

TPrimitivePlace PrimitivePlace(const TMacroPrimitive& pr) {
  const auto& p = pr.p;
  double x = 0, y = 0, degrees = 0;
  switch (pr.type) {
    case gatMacroCircle: x = p[2], y = p[3]; break;
    case gatMacroPolygon: x = p[2], y = p[3], degrees = p[5]; break;
    case gatMacroMoire: x = p[0], y = p[1], degrees = p[8]; break;
    case gatMacroThermal: x = p[0], y = p[1], degrees = p[5]; break;
    case gatMacroLine21:
    case gatMacroLine22: x = p[3], y = p[4], degrees = p[5]; break;
    default: break;
  }
  if (degrees == 0) return {x, y, 0};
  const double r = degrees * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
  return {c * x - s * y, s * x + c * y, degrees};
}

void TGerberTransform::Reset() { *this = TGerberTransform(); }

void TGerberTransform::Translate(double tx, double ty) {
  tx_ += tx;
  ty_ += ty;
}

void TGerberTransform::Scale(double sx, double sy) {
  a_ *= sx;
  c_ *= sx;
  b_ *= sy;
  d_ *= sy;
  tx_ *= sx;
  ty_ *= sy;
}

void TGerberTransform::Rotate(double r) {
  const double co = std::cos(r), si = std::sin(r);
  const double a = co * a_ - si * c_, b = co * b_ - si * d_;
  const double c = si * a_ + co * c_, d = si * b_ + co * d_;
  a_ = a;
  b_ = b;
  c_ = c;
  d_ = d;
}

void TGerberTransform::Map(double x, double y, double& ox, double& oy) const {
  ox = a_ * x + b_ * y + tx_;
  oy = c_ * x + d_ * y + ty_;
}

bool TGerberTransform::AxisAligned() const {
  const double scale = std::fabs(a_) + std::fabs(b_) + std::fabs(c_) + std::fabs(d_);
  const double eps = 1e-12 * scale;
  return (std::fabs(b_) <= eps && std::fabs(c_) <= eps) || (std::fabs(a_) <= eps && std::fabs(d_) <= eps);
}

void ApplyNetStateTransform(TGerberTransform& t, const TGerberNetState& ns) {
  t.Scale(ns.scaleA, ns.scaleB);
  t.Translate(ns.offsetA, ns.offsetB);
  if (ns.mirror == 1) t.Scale(-1, 1);
  if (ns.mirror == 2) t.Scale(1, -1);
  if (ns.mirror == 3) t.Scale(-1, -1);
  if (ns.axisSelect == 1) {
    t.Rotate(4.71238898038469);  // 3 pi / 2
    t.Scale(1, -1);
  }
}

void TGerberTransform::TranslateLocal(double x, double y) {
  tx_ += a_ * x + b_ * y;
  ty_ += c_ * x + d_ * y;
}

void TGerberTransform::ScaleLocal(double sx, double sy) {
  a_ *= sx;
  c_ *= sx;
  b_ *= sy;
  d_ *= sy;
}

void TGerberTransform::RotateLocal(double r) {
  const double co = std::cos(r), si = std::sin(r);
  const double a = a_ * co + b_ * si, b = -a_ * si + b_ * co;
  const double c = c_ * co + d_ * si, d = -c_ * si + d_ * co;
  a_ = a;
  b_ = b;
  c_ = c;
  d_ = d;
}

std::unique_ptr<TGerberImage> NewGerberImage(const std::string& fileType) {
  auto image = std::make_unique<TGerberImage>();
  image->info.fileType = fileType;
  image->layers.emplace_back();
  image->netStates.emplace_back();
  image->nets.emplace_back();  // the head, referring to the first layer and net state
  return image;
}

void FreeGerberImage(std::unique_ptr<TGerberImage>& image) { image.reset(); }

int VerifyGerberImage(const TGerberImage& image) {
  int result = 0;
  if (image.nets.empty()) result |= 1;
  if (!image.format) result |= 2;
  // The info record always exists here: bit 4 is never set.
  if (image.nets.size() > 1) {
    bool defined = false;
    for (const auto& a : image.apertures) {
      if (a) {
        defined = true;
        break;
      }
    }
    if (!defined) result |= 3;
  }
  return result;
}

void AddDefaultApertures(TGerberImage& image) {
  for (std::size_t i = 1; i < image.nets.size(); ++i) {
    const int32_t n = image.nets[i].aperture;
    if (n < 0 || n >= kGerberApertureCount || image.apertures[n]) continue;
    auto a = std::make_unique<TGerberAperture>();
    a->type = gatCircle;
    a->paramCount = 2;
    image.apertures[n] = std::move(a);
  }
}

namespace {

// The shift of one axis. Empty bounds (nothing was drawn) give only the
// offset, so that no infinity reaches the drawing.
double JustifyShift(int32_t type, double offset, double lo, double hi) {
  double shift = 0;
  if (lo <= hi) {
    if (type == 2) shift = hi / 2 - lo / 2;
    if (type == 1) shift = -lo;
  }
  return shift + offset;
}

}  // namespace

void ApplyImageJustification(TGerberImage& image) {
  TGerberImageInfo& in = image.info;
  const double a = JustifyShift(in.justifyA, in.justifyOffsetA, in.minX, in.maxX);
  const double b = JustifyShift(in.justifyB, in.justifyOffsetB, in.minY, in.maxY);
  auto shifted = [](double v, double by) {
    return std::clamp(v + by, -kGerberBoundsStart, kGerberBoundsStart);
  };
  in.actualJustifyA = a;
  in.actualJustifyB = b;
  // Each net state's nets are drawn with the shift scaled and mirrored by
  // the state, as the drawing's transform takes it.
  bool plain = true;
  for (std::size_t k = 0; k < image.netStateBounds.size() && k < image.netStates.size(); ++k) {
    const TGerberNetState& ns = image.netStates[k];
    if (image.netStateBounds[k].minX <= image.netStateBounds[k].maxX &&
        (ns.scaleA != 1 || ns.scaleB != 1 || ns.mirror != 0))
      plain = false;
  }
  if (plain || (a == 0 && b == 0)) {
    in.minX = shifted(in.minX, a);
    in.maxX = shifted(in.maxX, a);
    in.minY = shifted(in.minY, b);
    in.maxY = shifted(in.maxY, b);
    return;
  }
  TGerberBounds all;
  for (std::size_t k = 0; k < image.netStateBounds.size() && k < image.netStates.size(); ++k) {
    const TGerberBounds& nb = image.netStateBounds[k];
    if (!(nb.minX <= nb.maxX && nb.minY <= nb.maxY)) continue;
    const TGerberNetState& ns = image.netStates[k];
    const double sa = ns.scaleA * (ns.mirror == 1 || ns.mirror == 3 ? -1 : 1);
    const double sb = ns.scaleB * (ns.mirror == 2 || ns.mirror == 3 ? -1 : 1);
    all.minX = std::min(all.minX, shifted(nb.minX, sa * a));
    all.maxX = std::max(all.maxX, shifted(nb.maxX, sa * a));
    all.minY = std::min(all.minY, shifted(nb.minY, sb * b));
    all.maxY = std::max(all.maxY, shifted(nb.maxY, sb * b));
  }
  in.minX = all.minX;
  in.maxX = all.maxX;
  in.minY = all.minY;
  in.maxY = all.maxY;
}

double ArcTan2Rad(double x, double y) { return AngleOfVector(y, x) * (std::numbers::pi / 180.0); }

}  // namespace kv
