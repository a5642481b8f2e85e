// Detached entity copies for the selection operations and the checked
// arithmetic they share.
#include "comments/comment_entity_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comments/comment_store.h"
#include "model/numeric.h"

namespace kv {

namespace {

bool Fits(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Copies every field of from into to but the links and the deleted byte.
template <class T>
void KeepLinks(T& to, const T& from) {
  TComEntityHeader* next = to.next;
  TComEntityHeader* prev = to.prev;
  const uint8_t deleted = to.deleted;
  to = from;
  to.next = next;
  to.prev = prev;
  to.deleted = deleted;
}

template <class T>
T Detached(const T& from) {
  T t = from;
  t.next = t.prev = nullptr;
  t.deleted = 0;
  return t;
}

// The turned offset of RotatePointInt, checked.
bool TurnChecked(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double angle) {
  if (angle == 0) return true;
  const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy;
  int64_t nx, ny;
  if (angle == 90) {
    nx = cx - dy, ny = cy + dx;
  } else if (angle == -90) {
    nx = cx + dy, ny = cy - dx;
  } else if (angle == 180) {
    nx = cx - dx, ny = cy - dy;
  } else {
    const double s = SinDeg(angle), c = CosDeg(angle);
    int32_t rx, ry;
    if (!RoundToInt32(double(cx) + RoundEven(double(dx) * c - double(dy) * s), rx)) return false;
    if (!RoundToInt32(double(cy) + RoundEven(double(dy) * c + double(dx) * s), ry)) return false;
    x = rx, y = ry;
    return true;
  }
  if (!Fits(nx) || !Fits(ny)) return false;
  x = int32_t(nx), y = int32_t(ny);
  return true;
}

}  // namespace

TComEntityHeader& TEntityImage::Header() {
  switch (ComKindOf(kind)) {
    case ckRectangle:
    case ckEllipse: return rect;
    case ckPolyline: return poly;
    case ckLine: return line;
    case ckText: return text;
    case ckBitmap: return bitmap;
    default: return macro;
  }
}

void TEntityImage::LinkPoints() {
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].prev = i ? &points[i - 1] : nullptr;
    points[i].next = i + 1 < points.size() ? &points[i + 1] : nullptr;
  }
  poly.firstPoint = points.empty() ? nullptr : &points.front();
  poly.lastPoint = points.empty() ? nullptr : &points.back();
}

void CaptureEntity(uint8_t kind, const TComEntityHeader* e, TEntityImage& image) {
  image.kind = ComKindOf(kind);
  image.points.clear();
  switch (image.kind) {
    case ckRectangle:
    case ckEllipse: image.rect = Detached(*static_cast<const ComRecDataTyp*>(e)); break;
    case ckPolyline: {
      const auto* p = static_cast<const ComFLinDataTyp*>(e);
      image.poly = Detached(*p);
      for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) image.points.push_back(*q);
      image.LinkPoints();
      break;
    }
    case ckLine: image.line = Detached(*static_cast<const ComLinDataTyp*>(e)); break;
    case ckText: image.text = Detached(*static_cast<const ComTxtDatatyp*>(e)); break;
    case ckBitmap: image.bitmap = Detached(*static_cast<const ComBmpDatatyp*>(e)); break;
    default: image.macro = Detached(*static_cast<const ComMacDatatyp*>(e)); break;
  }
}

void CommitInPlace(const TEntityImage& image, TComEntityHeader* e) {
  switch (image.kind) {
    case ckRectangle:
    case ckEllipse: KeepLinks(*static_cast<ComRecDataTyp*>(e), image.rect); break;
    case ckPolyline: {
      auto& p = *static_cast<ComFLinDataTyp*>(e);
      ComPntDataTyp* first = p.firstPoint;
      ComPntDataTyp* last = p.lastPoint;
      KeepLinks(p, image.poly);
      p.firstPoint = first, p.lastPoint = last;
      std::size_t i = 0;
      for (ComPntDataTyp* q = first; q && i < image.points.size(); q = q->next, ++i) {
        q->x = image.points[i].x;
        q->y = image.points[i].y;
        q->code = image.points[i].code;
      }
      break;
    }
    case ckLine: KeepLinks(*static_cast<ComLinDataTyp*>(e), image.line); break;
    case ckText: KeepLinks(*static_cast<ComTxtDatatyp*>(e), image.text); break;
    case ckBitmap: KeepLinks(*static_cast<ComBmpDatatyp*>(e), image.bitmap); break;
    default: KeepLinks(*static_cast<ComMacDatatyp*>(e), image.macro); break;
  }
}

TComEntityHeader* CommitReplacement(TCommentStore& store, int mode, const TEntityImage& image,
                                    TComEntityHeader* e) {
  switch (image.kind) {
    case ckRectangle:
    case ckEllipse: {
      auto* r = static_cast<ComRecDataTyp*>(e);
      if (image.kind == ckRectangle)
        store.ReplaceRectangleComment(mode, r, image.rect);
      else
        store.ReplaceEllipseComment(mode, r, image.rect);
      return r;
    }
    case ckPolyline: {
      auto* p = static_cast<ComFLinDataTyp*>(e);
      ComFLinDataTyp* old = p;
      store.ReplacePolylineComment(mode, p, image.poly);
      if (p == old) return nullptr;  // a polyline without points: nothing made
      // The copy has the old points; the image's go over them.
      CommitInPlace(image, p);
      return p;
    }
    case ckLine: {
      auto* l = static_cast<ComLinDataTyp*>(e);
      store.ReplaceLineComment(mode, l, image.line);
      return l;
    }
    case ckText: {
      auto* t = static_cast<ComTxtDatatyp*>(e);
      store.ReplaceTextComment(mode, t, image.text);
      return t;
    }
    case ckBitmap: {
      auto* b = static_cast<ComBmpDatatyp*>(e);
      store.ReplaceBitmapComment(mode, b, image.bitmap);
      return b;
    }
    default: {
      auto* m = static_cast<ComMacDatatyp*>(e);
      ComMacDatatyp* old = m;
      store.ReplaceMacroComment(mode, m, image.macro);
      return m == old ? nullptr : m;
    }
  }
}

TComEntityHeader* CommitNew(TCommentStore& store, ComFileDataTyp* file, const TEntityImage& image) {
  switch (image.kind) {
    case ckRectangle: {
      ComRecDataTyp* r = nullptr;
      store.AddRectangleComment(file, false, r, image.rect);
      return r;
    }
    case ckEllipse: {
      ComRecDataTyp* r = nullptr;
      store.AddEllipseComment(file, false, r, image.rect);
      return r;
    }
    case ckPolyline: {
      if (image.points.empty()) return nullptr;
      ComFLinDataTyp t = image.poly;
      t.firstPoint = t.lastPoint = nullptr;
      ComFLinDataTyp* p = nullptr;
      ComPntDataTyp* point = nullptr;
      for (const ComPntDataTyp& q : image.points) store.AddPolylinePoint(file, false, point, t, p, q);
      p->xmin = image.poly.xmin, p->ymin = image.poly.ymin;
      p->xmax = image.poly.xmax, p->ymax = image.poly.ymax;
      return p;
    }
    case ckLine: {
      ComLinDataTyp* l = nullptr;
      store.AddLineComment(file, false, l, image.line);
      return l;
    }
    case ckText: {
      ComTxtDatatyp* t = nullptr;
      store.AppendTextRecord(file, false, t, image.text);
      return t;
    }
    case ckBitmap: {
      ComBmpDatatyp* b = nullptr;
      store.AppendBitmapRecord(file, false, b, image.bitmap);
      return b;
    }
    default: {
      ComMacDatatyp* m = nullptr;
      store.AppendMacroRecord(file, false, m, image.macro);
      return m;
    }
  }
}

// One flag per polyline point, or start and end of a line, for the points
// the sections name (numbered from 1).
std::vector<uint8_t> SectionPointFlags(const TEntityImage& image,
                                       const std::vector<TComSelSection>& sections) {
  const std::size_t n = image.kind == ckLine ? 2 : image.points.size();
  std::vector<uint8_t> flags(n, 0);
  for (const TComSelSection& s : sections) {
    if (image.kind == ckLine) {
      // The end named by the first number and the one named by the last.
      for (int32_t i : {s.firstIndex, s.lastIndex})
        if (i == 1 || i == 2) flags[std::size_t(i - 1)] = 1;
      continue;
    }
    for (int32_t i = std::max(1, s.firstIndex); i <= s.lastIndex && i <= int32_t(n); ++i)
      flags[std::size_t(i - 1)] = 1;
  }
  return flags;
}

bool OffsetImage(TEntityImage& image, int64_t dx, int64_t dy) {
  TComEntityHeader& h = image.Header();
  if (!AddChecked(h.xmin, dx) || !AddChecked(h.xmax, dx) || !AddChecked(h.ymin, dy) ||
      !AddChecked(h.ymax, dy))
    return false;
  switch (image.kind) {
    case ckPolyline:
      for (ComPntDataTyp& q : image.points)
        if (!AddChecked(q.x, dx) || !AddChecked(q.y, dy)) return false;
      return true;
    case ckLine:
      return AddChecked(image.line.x1, dx) && AddChecked(image.line.y1, dy) &&
             AddChecked(image.line.x2, dx) && AddChecked(image.line.y2, dy);
    case ckText: return AddChecked(image.text.refX, dx) && AddChecked(image.text.refY, dy);
    case ckMacro: return AddChecked(image.macro.insertX, dx) && AddChecked(image.macro.insertY, dy);
    default: return true;
  }
}

bool AddChecked(int32_t& v, int64_t d) {
  const int64_t r = int64_t(v) + d;
  if (!Fits(r)) return false;
  v = int32_t(r);
  return true;
}

bool ScaleChecked(int32_t& v, double factor) {
  int32_t r;
  if (!RoundToInt32(double(v) * factor, r)) return false;
  v = r;
  return true;
}

bool ScaleRotateAboutChecked(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle) {
  int32_t nx = x, ny = y;
  if (factor != 1) {
    if (!RoundToInt32(double(cx) + RoundEven(factor * (double(x) - cx)), nx)) return false;
    if (!RoundToInt32(double(cy) + RoundEven(factor * (double(y) - cy)), ny)) return false;
  }
  if (!TurnChecked(cx, cy, nx, ny, angle)) return false;
  x = nx, y = ny;
  return true;
}

bool PlacePointChecked(int32_t ox, int32_t oy, int32_t& x, int32_t& y, double factor, double angle) {
  int32_t nx = x, ny = y;
  if (factor != 1) {
    if (!RoundToInt32(double(x) * factor, nx)) return false;
    if (!RoundToInt32(double(y) * factor, ny)) return false;
  }
  if (!TurnChecked(0, 0, nx, ny, angle)) return false;
  if (!AddChecked(nx, ox) || !AddChecked(ny, oy)) return false;
  x = nx, y = ny;
  return true;
}

}  // namespace kv
