// Rotate and scale: whole entities or the selected points of a line or
// polyline turned by an angle and scaled by a factor about a base point, in
// place (drag previews) or as an undoable replacement; the same transform
// breaks macros up under their placement.
#include <algorithm>
#include <cmath>
#include <utility>

#include "comments/comment_entity_image.h"
#include "comments/comment_objects.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"

namespace kv {

namespace {

// A length times the factor, unless the factor is 1.
bool ScaleLength(int32_t& v, double factor) { return factor == 1 || ScaleChecked(v, factor); }

// The axis-parallel box of a rectangle, long circle or bitmap: its centre
// transformed, the half sizes scaled and exchanged for quarter turns 2 and 4.
bool TurnBox(TComEntityHeader& b, const TTurnScale& t, uint8_t quarter) {
  const int64_t cx64 = (int64_t(b.xmin) + b.xmax) >> 1, cy64 = (int64_t(b.ymin) + b.ymax) >> 1;
  int32_t cx = int32_t(cx64), cy = int32_t(cy64);
  // Below and above the centre; a box of odd size keeps its size.
  int32_t left = int32_t(cx64 - b.xmin), right = int32_t(b.xmax - cx64);
  int32_t bottom = int32_t(cy64 - b.ymin), top = int32_t(b.ymax - cy64);
  if (!t.Point(cx, cy)) return false;
  if (t.scale != 1) {
    if (!ScaleChecked(left, t.scale) || !ScaleChecked(right, t.scale) || !ScaleChecked(bottom, t.scale) ||
        !ScaleChecked(top, t.scale))
      return false;
  }
  if (quarter == 2) {  // +90: the top becomes the left side
    const int32_t l = top, r = bottom, bo = left, to = right;
    left = l, right = r, bottom = bo, top = to;
  } else if (quarter == 3) {
    std::swap(left, right);
    std::swap(bottom, top);
  } else if (quarter == 4) {
    const int32_t l = bottom, r = top, bo = right, to = left;
    left = l, right = r, bottom = bo, top = to;
  }
  int32_t x0 = cx, x1 = cx, y0 = cy, y1 = cy;
  if (!AddChecked(x0, -int64_t(left)) || !AddChecked(x1, right) || !AddChecked(y0, -int64_t(bottom)) ||
      !AddChecked(y1, top))
    return false;
  b.xmin = std::min(x0, x1), b.xmax = std::max(x0, x1);
  b.ymin = std::min(y0, y1), b.ymax = std::max(y0, y1);
  return true;
}

uint8_t ExchangeHatch(uint8_t surface) {
  switch (surface) {
    case 2: return 3;
    case 3: return 2;
    case 5: return 6;
    case 6: return 5;
    default: return surface;
  }
}

}  // namespace

bool TTurnScale::Point(int32_t& px, int32_t& py) const {
  return placement ? PlacePointChecked(x, y, px, py, scale, angle)
                   : ScaleRotateAboutChecked(x, y, px, py, scale, angle);
}

uint8_t AngleToQuarterTurn(double angle) {
  float a = float(angle);
  NormalizeAngle(a);
  if (std::fabs(a) <= 45) return 1;
  if (std::fabs(a) >= 135) return 3;
  return a > 0 ? 2 : 4;
}

bool TurnScaleImage(TEntityImage& image, const TTurnScale& t, const std::vector<uint8_t>* selected) {
  const uint8_t quarter = AngleToQuarterTurn(t.angle);
  const double f = t.scale;
  auto picked = [&](std::size_t i) { return !selected || (i < selected->size() && (*selected)[i]); };
  switch (image.kind) {
    case ckRectangle:
    case ckEllipse: return ScaleLength(image.rect.lineWidth, f) && TurnBox(image.rect, t, quarter);
    case ckBitmap: {
      if (!TurnBox(image.bitmap, t, quarter)) return false;
      uint8_t r = image.bitmap.rotation;
      if (r >= 1 && r <= 4) image.bitmap.rotation = uint8_t((r - 1 + quarter - 1) % 4 + 1);
      return true;
    }
    case ckPolyline: {
      ComFLinDataTyp& p = image.poly;
      if (!ScaleLength(p.lineWidth, f) || !ScaleLength(p.pitch, f) || !ScaleLength(p.hatchPitch, f))
        return false;
      for (std::size_t i = 0; i < image.points.size(); ++i)
        if (picked(i) && !t.Point(image.points[i].x, image.points[i].y)) return false;
      if (quarter == 2 || quarter == 4) p.surface = ExchangeHatch(p.surface);
      image.LinkPoints();
      TCommentStore::UpdatePolylineBox(p);
      return true;
    }
    case ckLine: {
      ComLinDataTyp& l = image.line;
      if (!ScaleLength(l.lineWidth, f) || !ScaleLength(l.pitch, f)) return false;
      if (picked(0) && !t.Point(l.x1, l.y1)) return false;
      if (picked(1) && !t.Point(l.x2, l.y2)) return false;
      TCommentStore::UpdateLineBox(l);
      return true;
    }
    case ckText: {
      ComTxtDatatyp& x = image.text;
      if (!ScaleLength(x.textLineWidth, f) || !ScaleLength(x.height, f) || !ScaleLength(x.width, f) ||
          !ScaleLength(x.spacing, f) || !t.Point(x.refX, x.refY))
        return false;
      float a = float(x.angle + t.angle);
      NormalizeAngle(a);
      x.angle = a;
      ComputeTextBox(x);
      return true;
    }
    default: {
      ComMacDatatyp& m = image.macro;
      if (!t.Point(m.insertX, m.insertY)) return false;
      float a = float(m.angle + t.angle);
      NormalizeAngle(a);
      m.angle = a;
      const double s = double(m.scale) * f;
      if (!std::isfinite(s) || std::fabs(s) > 1e9) return false;
      m.scale = float(s);
      ComputeMacroBox(m);
      return true;
    }
  }
}

namespace {

// The image of the entity turned and scaled, then written in place or made
// the replacement.
bool CommitTurned(TCommentStore& store, bool replace, int mode, TEntityImage& image,
                  TComEntityHeader*& entity, TComEntityHeader*& result) {
  if (!replace) {
    CommitInPlace(image, entity);
    result = entity;
    return true;
  }
  result = CommitReplacement(store, mode, image, entity);
  return result != nullptr;
}

}  // namespace

bool RotateScaleComment(TCommentStore& store, bool replace, int mode, uint8_t kind, TComEntityHeader*& entity,
                        double angle, double scale, int32_t baseX, int32_t baseY) {
  if (!entity) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!TurnScaleImage(image, TTurnScale{angle, scale, baseX, baseY, false}, nullptr)) return false;
  TComEntityHeader* made = nullptr;
  if (!CommitTurned(store, replace, mode, image, entity, made)) return false;
  entity = made;
  return true;
}

bool RotateScaleSections(TCommentStore& store, bool replace, int mode, uint8_t kind,
                         const std::vector<TComSelSection>& sections, TComEntityHeader*& newEntity,
                         TComEntityHeader*& entity, double angle, double scale, int32_t baseX,
                         int32_t baseY) {
  newEntity = nullptr;
  kind = ComKindOf(kind);
  if (!entity || (kind != ckLine && kind != ckPolyline)) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  const std::vector<uint8_t> flags = SectionPointFlags(image, sections);
  if (!TurnScaleImage(image, TTurnScale{angle, scale, baseX, baseY, false}, &flags)) return false;
  return CommitTurned(store, replace, mode, image, entity, newEntity);
}

}  // namespace kv
