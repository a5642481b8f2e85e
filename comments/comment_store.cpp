#include "comments/comment_store.h"

#include <algorithm>
#include <cmath>

#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "program/plane_numbers.h"
#include "program/settings.h"
#include "text/charset.h"

namespace kv {

// ---- records ---------------------------------------------------------------------

uint8_t LayerOf(uint8_t kind, const TComEntityHeader* e) {
  switch (ComKindOf(kind)) {
    case ckRectangle:
    case ckEllipse: return static_cast<const ComRecDataTyp*>(e)->layer;
    case ckPolyline: return static_cast<const ComFLinDataTyp*>(e)->layer;
    case ckLine: return static_cast<const ComLinDataTyp*>(e)->layer;
    case ckText: return static_cast<const ComTxtDatatyp*>(e)->layer;
    case ckBitmap: return static_cast<const ComBmpDatatyp*>(e)->layer;
    default: return 0;
  }
}

namespace {

template <class T>
void FreeList(TComList& list, TPool<T>& pool) {
  TComEntityHeader* e = list.tail;
  while (e) {
    TComEntityHeader* prev = e->prev;
    if (prev) prev->next = nullptr;
    pool.Free(static_cast<T*>(e));
    e = prev;
  }
  list.head = list.tail = nullptr;
}

}  // namespace

void ComFileDataTyp::FreeEntities() {
  FreeList(List(ckLine), lines);
  // Polylines free their points from the last backwards.
  for (TComEntityHeader* e = List(ckPolyline).tail; e; e = e->prev) {
    auto* p = static_cast<ComFLinDataTyp*>(e);
    for (ComPntDataTyp* q = p->lastPoint; q;) {
      ComPntDataTyp* prev = q->prev;
      points.Free(q);
      q = prev;
    }
    p->firstPoint = p->lastPoint = nullptr;
  }
  FreeList(List(ckPolyline), polylines);
  FreeList(List(ckRectangle), rects);
  FreeList(List(ckEllipse), rects);
  FreeList(List(ckText), texts);
  FreeList(List(ckBitmap), bitmaps);
  FreeList(List(ckMacro), macros);
}

// ---- the store ---------------------------------------------------------------------

TCommentStore::TCommentStore(TSettings* settings, TCommentExtent* extent)
    : settings_(settings), extent_(extent ? extent : &ownExtent_) {
  InitCommentStore();
}

TCommentStore::~TCommentStore() { FreeChain(); }

int32_t& TCommentStore::CommentLayerShown() { return settings_ ? settings_->CommentLayerShown : ownShown_; }

bool TCommentStore::IsLayerShown(uint8_t layer) const {
  if (layer < 1 || layer > kCommentLayers) return false;
  const int32_t shown = settings_ ? settings_->CommentLayerShown : ownShown_;
  return (shown >> (layer - 1)) & 1;
}

void TCommentStore::FreeChain() {
  ComFileDataTyp* f = root_;
  while (f) {
    ComFileDataTyp* next = f->next;
    delete f;
    f = next;
  }
  root_ = tail_ = nullptr;
}

void TCommentStore::InitCommentStore() {
  ++generation_;
  count_ = redo_ = undo_ = 0;
  SetCommentModified(false);
  FreeChain();  // normally done by ClearComments already
  root_ = tail_ = new ComFileDataTyp;
  CommentLayerUsed.fill(0);
  CommentPenUsed.fill(0);
  RootReadDamaged = DamagedBackupKept = false;
  ForgetSelection();
  UpdateUndoRedoButtons();
}

void TCommentStore::ClearComments() {
  FreeChain();
  CommentPenUsed.fill(0);
  SetCommentModified(false);
  count_ = redo_ = undo_ = 0;
  ClearSelection();
  UpdateUndoRedoButtons();
}

ComFileDataTyp* TCommentStore::NewCommentFileRecord() {
  auto* f = new ComFileDataTyp;
  f->prev = tail_;
  if (tail_)
    tail_->next = f;
  else
    root_ = f;
  tail_ = f;
  return f;
}

void TCommentStore::FreeCommentFile(ComFileDataTyp* file) {
  if (ComFileDataTyp* f = File(file)) f->FreeEntities();
}

ComFileDataTyp* TCommentStore::FindCommentFile(const std::string& name) const {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (ComFileDataTyp* f = root_; f; f = f->next) {
    if (f->name.size() != name.size()) continue;
    if (std::equal(name.begin(), name.end(), f->name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); }))
      return f;
  }
  return nullptr;
}

// ---- list links ----------------------------------------------------------------------

void TCommentStore::LinkAfter(TComList& list, TComEntityHeader* e, TComEntityHeader* after) {
  if (!after || after == list.tail) {
    e->prev = list.tail;
    e->next = nullptr;
    if (list.tail)
      list.tail->next = e;
    else
      list.head = e;
    list.tail = e;
    return;
  }
  e->prev = after;
  e->next = after->next;
  after->next->prev = e;
  after->next = e;
}

void TCommentStore::Unlink(TComList& list, TComEntityHeader* e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    list.head = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    list.tail = e->prev;
  e->next = e->prev = nullptr;
}

namespace {

template <class T>
TPool<T>& PoolOf(ComFileDataTyp& f);
template <>
TPool<ComRecDataTyp>& PoolOf(ComFileDataTyp& f) {
  return f.rects;
}
template <>
TPool<ComFLinDataTyp>& PoolOf(ComFileDataTyp& f) {
  return f.polylines;
}
template <>
TPool<ComLinDataTyp>& PoolOf(ComFileDataTyp& f) {
  return f.lines;
}
template <>
TPool<ComTxtDatatyp>& PoolOf(ComFileDataTyp& f) {
  return f.texts;
}
template <>
TPool<ComBmpDatatyp>& PoolOf(ComFileDataTyp& f) {
  return f.bitmaps;
}
template <>
TPool<ComMacDatatyp>& PoolOf(ComFileDataTyp& f) {
  return f.macros;
}

void OrderBox(TComEntityHeader& e) {
  if (e.xmin > e.xmax) std::swap(e.xmin, e.xmax);
  if (e.ymin > e.ymax) std::swap(e.ymin, e.ymax);
}

}  // namespace

template <class T>
T* TCommentStore::CreateEntity(ComFileDataTyp* file, uint8_t kind, bool undo, const T& tmpl,
                               TComEntityHeader* after) {
  ComFileDataTyp& f = *File(file);
  T* e = PoolOf<T>(f).New(tmpl);
  e->deleted = 0;
  LinkAfter(f.List(kind), e, after);
  if (undo) PushUndoNew(kind, e);
  return e;
}

// ---- creation --------------------------------------------------------------------------

void TCommentStore::AddLineComment(ComFileDataTyp* file, bool undo, ComLinDataTyp*& line,
                                   const ComLinDataTyp& tmpl) {
  ComLinDataTyp t = tmpl;
  UpdateLineBox(t);
  line = CreateEntity(file, ckLine, undo, t, nullptr);
}

void TCommentStore::AddRectangleComment(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect,
                                        const ComRecDataTyp& tmpl) {
  ComRecDataTyp t = tmpl;
  OrderBox(t);
  rect = CreateEntity(file, ckRectangle, undo, t, nullptr);
}

void TCommentStore::AddEllipseComment(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect,
                                      const ComRecDataTyp& tmpl) {
  ComRecDataTyp t = tmpl;
  OrderBox(t);
  rect = CreateEntity(file, ckEllipse, undo, t, nullptr);
}

void TCommentStore::AppendTextRecord(ComFileDataTyp* file, bool undo, ComTxtDatatyp*& text,
                                     const ComTxtDatatyp& tmpl) {
  text = CreateEntity(file, ckText, undo, tmpl, nullptr);
}

void TCommentStore::AppendBitmapRecord(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap,
                                       const ComBmpDatatyp& tmpl) {
  bitmap = CreateEntity(file, ckBitmap, undo, tmpl, nullptr);
}

void TCommentStore::AppendMacroRecord(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro,
                                      const ComMacDatatyp& tmpl) {
  macro = CreateEntity(file, ckMacro, undo, tmpl, nullptr);
}

void TCommentStore::InsertBitmapAfter(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap,
                                      TComEntityHeader* after, const ComBmpDatatyp& tmpl) {
  bitmap = CreateEntity(file, ckBitmap, undo, tmpl, after);
}

void TCommentStore::InsertMacroAfter(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro,
                                     TComEntityHeader* after, const ComMacDatatyp& tmpl) {
  macro = nullptr;
  if (Services.OwnCommentFile && tmpl.fileName == Services.OwnCommentFile()) return;
  macro = CreateEntity(file, ckMacro, undo, tmpl, after);
}

void TCommentStore::InsertRectangleAfter(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect,
                                         TComEntityHeader* after, const ComRecDataTyp& tmpl) {
  ComRecDataTyp t = tmpl;
  OrderBox(t);
  rect = CreateEntity(file, ckRectangle, undo, t, after);
}

void TCommentStore::InsertEllipseAfter(ComFileDataTyp* file, bool undo, ComRecDataTyp*& rect,
                                       TComEntityHeader* after, const ComRecDataTyp& tmpl) {
  ComRecDataTyp t = tmpl;
  OrderBox(t);
  rect = CreateEntity(file, ckEllipse, undo, t, after);
}

namespace {

// Widens a box by the arc from a through b to c (a -2 point between two
// others): a true arc by its extent, a full circle by the whole circle.
void GrowByArc(TComEntityHeader& box, const ComPntDataTyp& a, const ComPntDataTyp& b,
               const ComPntDataTyp& c) {
  const TArcFromPoints arc = ArcFromThreePoints(a.x, a.y, b.x, b.y, c.x, c.y);
  if (arc.kind != akArc && arc.kind != akCircle) return;
  const double r = Distance(arc.cx, arc.cy, a.x, a.y);
  double xmin, xmax, ymin, ymax;
  if (arc.kind == akCircle) {
    xmin = arc.cx - r, xmax = arc.cx + r, ymin = arc.cy - r, ymax = arc.cy + r;
  } else {
    const TArcBox e = ArcExtents(arc.sweep > 0 ? 1 : 0, arc.endAngle, arc.startAngle, r, arc.cx, arc.cy, a.x,
                                 a.y, c.x, c.y);
    xmin = e.xmin, xmax = e.xmax, ymin = e.ymin, ymax = e.ymax;
  }
  int32_t v;
  if (RoundToInt32(xmin, v)) box.xmin = std::min(box.xmin, v);
  if (RoundToInt32(ymin, v)) box.ymin = std::min(box.ymin, v);
  if (RoundToInt32(xmax, v)) box.xmax = std::max(box.xmax, v);
  if (RoundToInt32(ymax, v)) box.ymax = std::max(box.ymax, v);
}

void GrowByPoint(TComEntityHeader& box, const ComPntDataTyp& p) {
  box.xmin = std::min(box.xmin, p.x);
  box.ymin = std::min(box.ymin, p.y);
  box.xmax = std::max(box.xmax, p.x);
  box.ymax = std::max(box.ymax, p.y);
}

// Copies the properties of a polyline template, leaving links, points,
// box and deleted flag alone.
void TakeProperties(ComFLinDataTyp& to, const ComFLinDataTyp& from) {
  ComFLinDataTyp keep = to;
  to = from;
  to.next = keep.next;
  to.prev = keep.prev;
  to.deleted = keep.deleted;
  to.xmin = keep.xmin, to.ymin = keep.ymin, to.xmax = keep.xmax, to.ymax = keep.ymax;
  to.firstPoint = keep.firstPoint;
  to.lastPoint = keep.lastPoint;
}

}  // namespace

ComFLinDataTyp* TCommentStore::AppendPoint(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point,
                                           ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                           const ComPntDataTyp& pointTmpl, TComEntityHeader* after,
                                           bool insert) {
  ComFileDataTyp& f = *File(file);
  if (!polyline) {
    ComFLinDataTyp t = tmpl;
    t.firstPoint = t.lastPoint = nullptr;
    t.xmin = t.xmax = pointTmpl.x;
    t.ymin = t.ymax = pointTmpl.y;
    polyline = CreateEntity(&f, ckPolyline, undo, t, insert ? after : nullptr);
  } else {
    // The template may carry changed properties; the polyline's own links,
    // points and box stay the truth (a Backspace may have changed them).
    TakeProperties(*polyline, tmpl);
  }
  ComFLinDataTyp& p = *polyline;
  ComPntDataTyp* q = f.points.New();
  q->x = pointTmpl.x;
  q->y = pointTmpl.y;
  q->code = pointTmpl.code;
  q->prev = p.lastPoint;
  q->next = nullptr;
  if (p.lastPoint)
    p.lastPoint->next = q;
  else
    p.firstPoint = q;
  p.lastPoint = q;
  GrowByPoint(p, *q);
  if (q->prev && q->prev->code == kArcThroughCode && q->prev->prev)
    GrowByArc(p, *q->prev->prev, *q->prev, *q);
  point = q;
  tmpl = p;  // the caller's template in step
  return polyline;
}

ComFLinDataTyp* TCommentStore::AddPolylinePoint(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point,
                                                ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                                const ComPntDataTyp& pointTmpl) {
  return AppendPoint(file, undo, point, tmpl, polyline, pointTmpl, nullptr, false);
}

ComFLinDataTyp* TCommentStore::InsertPolylineAfter(ComFileDataTyp* file, bool undo, ComPntDataTyp*& point,
                                                   ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                                   const ComPntDataTyp& pointTmpl, TComEntityHeader* after) {
  return AppendPoint(file, undo, point, tmpl, polyline, pointTmpl, after, true);
}

void TCommentStore::AddPolylinePointCounted(int32_t& count, const ComPntDataTyp& pointTmpl,
                                            ComPntDataTyp*& point, ComFLinDataTyp*& polyline,
                                            ComFLinDataTyp& tmpl) {
  if (count == 0) polyline = nullptr;
  AddPolylinePoint(nullptr, true, point, tmpl, polyline, pointTmpl);
  ++count;
}

// ---- replacement -------------------------------------------------------------------------

void TCommentStore::ReplaceLineComment(int mode, ComLinDataTyp*& line, const ComLinDataTyp& tmpl) {
  ComLinDataTyp* old = line;
  if (!old) return;
  if (mode != 1) old->deleted = 1;
  AddLineComment(nullptr, true, line, tmpl);
  if (mode != 1) ring_[std::size_t(count_)].oldEntity = old;
}

void TCommentStore::ReplaceRecord(int mode, uint8_t kind, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl) {
  ComRecDataTyp* old = rect;
  if (!old) return;
  if (mode != 1) old->deleted = 1;
  ComRecDataTyp t = tmpl;
  OrderBox(t);
  rect = CreateEntity(nullptr, kind, true, t, old);
  if (mode != 1) ring_[std::size_t(count_)].oldEntity = old;
}

void TCommentStore::ReplaceRectangleComment(int mode, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl) {
  ReplaceRecord(mode, ckRectangle, rect, tmpl);
}

void TCommentStore::ReplaceEllipseComment(int mode, ComRecDataTyp*& rect, const ComRecDataTyp& tmpl) {
  ReplaceRecord(mode, ckEllipse, rect, tmpl);
}

void TCommentStore::ReplacePolylineComment(int mode, ComFLinDataTyp*& polyline, const ComFLinDataTyp& tmpl) {
  ComFLinDataTyp* old = polyline;
  // Without points there is nothing to copy; marking the old one deleted
  // without an entry would lose it for good.
  if (!old || !old->firstPoint) return;
  if (mode != 1) old->deleted = 1;
  const bool after = mode != 1 && tmpl.surface != 0;
  ComFLinDataTyp t = tmpl;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  bool first = true;
  for (const ComPntDataTyp* q = old->firstPoint; q; q = q->next) {
    if (first && after)
      InsertPolylineAfter(nullptr, true, point, t, p, *q, old);
    else
      AddPolylinePoint(nullptr, true, point, t, p, *q);
    first = false;
  }
  // The copy's creation entry is the newest (its points push none).
  if (mode != 1) ring_[std::size_t(count_)].oldEntity = old;
  polyline = p;
}

// ---- deletion ------------------------------------------------------------------------------

void TCommentStore::MarkCommentDeleted(uint8_t kind, TComEntityHeader* e) {
  if (!e) return;
  e->deleted = 1;
  PushUndoDelete(ComKindOf(kind), e);
}

void TCommentStore::DropEntryOf(const TComEntityHeader* e) {
  if (count_ > 0 && redo_ == count_ && ring_[std::size_t(count_)].newEntity == e &&
      !ring_[std::size_t(count_)].oldEntity)
    DropLastUndoEntry();
}

void TCommentStore::DisposePolyline(ComFileDataTyp* file, ComFLinDataTyp*& polyline) {
  if (!polyline || !polyline->lastPoint) return;
  DropEntryOf(polyline);  // normally dropped by the caller already
  ComFileDataTyp& f = *File(file);
  for (ComPntDataTyp* q = polyline->lastPoint; q;) {
    ComPntDataTyp* prev = q->prev;
    f.points.Free(q);
    q = prev;
  }
  Unlink(f.List(ckPolyline), polyline);
  f.polylines.Free(polyline);
  polyline = nullptr;
}

void TCommentStore::RemoveLastPolylinePoint(ComFileDataTyp* file, ComFLinDataTyp*& polyline) {
  if (!polyline || !polyline->lastPoint) return;
  ComFileDataTyp& f = *File(file);
  ComFLinDataTyp& p = *polyline;
  auto dropLast = [&] {
    ComPntDataTyp* q = p.lastPoint;
    p.lastPoint = q->prev;
    if (p.lastPoint)
      p.lastPoint->next = nullptr;
    else
      p.firstPoint = nullptr;
    f.points.Free(q);
  };
  dropLast();
  if (p.lastPoint && !p.lastPoint->prev) dropLast();  // one lone point is no line
  if (!p.lastPoint) {
    DropEntryOf(polyline);
    Unlink(f.List(ckPolyline), polyline);
    f.polylines.Free(polyline);
    polyline = nullptr;
    return;
  }
  UpdatePolylineBox(p);
}

// ---- iterators ---------------------------------------------------------------------------

TComEntityHeader* TCommentStore::NextComment(const ComFileDataTyp* file, uint8_t kind, TComEntityHeader*& e) {
  if (!file) return e = nullptr;
  TComEntityHeader* c = e ? e->next : file->List(kind).head;
  while (c && c->deleted) c = c->next;
  return e = c;
}

TComEntityHeader* TCommentStore::PrevComment(const ComFileDataTyp* file, uint8_t kind, TComEntityHeader*& e) {
  if (!file) return e = nullptr;
  TComEntityHeader* c = e ? e->prev : file->List(kind).tail;
  while (c && c->deleted) c = c->prev;
  return e = c;
}

const ComPntDataTyp* TCommentStore::NextPolylinePoint(const ComFLinDataTyp* p, const ComPntDataTyp*& point,
                                                      ComPntDataTyp& copy) {
  point = point ? point->next : p->firstPoint;
  if (point) copy = *point;
  return point;
}

const ComPntDataTyp* TCommentStore::PrevPolylinePoint(const ComFLinDataTyp* p, const ComPntDataTyp*& point,
                                                      ComPntDataTyp& copy) {
  point = point ? point->prev : p->lastPoint;
  if (point) copy = *point;
  return point;
}

namespace {

void LineVertex(const ComLinDataTyp& l, int32_t index, ComPntDataTyp& out) {
  // Both links stay nil: a line's vertices are told apart by the cursor.
  out = ComPntDataTyp{};
  out.x = index == 1 ? l.x1 : l.x2;
  out.y = index == 1 ? l.y1 : l.y2;
}

}  // namespace

bool TCommentStore::NextVertex(uint8_t kind, const TComEntityHeader* e, TVertexCursor& c,
                               ComPntDataTyp& point) {
  if (ComKindOf(kind) == ckLine) {
    if (c.index >= 2) return false;
    c.index = c.index <= 0 ? 1 : 2;
    c.point = nullptr;
    LineVertex(*static_cast<const ComLinDataTyp*>(e), c.index, point);
    return true;
  }
  const auto* p = static_cast<const ComFLinDataTyp*>(e);
  const ComPntDataTyp* q = c.index <= 0 ? p->firstPoint : (c.point ? c.point->next : nullptr);
  if (!q) return false;
  c.point = q;
  ++c.index;
  point = *q;
  return true;
}

bool TCommentStore::PrevVertex(uint8_t kind, const TComEntityHeader* e, TVertexCursor& c,
                               ComPntDataTyp& point) {
  if (ComKindOf(kind) == ckLine) {
    if (c.index == 1) return false;
    c.index = c.index <= 0 ? 2 : 1;
    c.point = nullptr;
    LineVertex(*static_cast<const ComLinDataTyp*>(e), c.index, point);
    return true;
  }
  const auto* p = static_cast<const ComFLinDataTyp*>(e);
  if (c.index <= 0) {
    // Starting from the end: number the points first.
    int32_t n = 0;
    for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) ++n;
    if (!p->lastPoint) return false;
    c.point = p->lastPoint;
    c.index = n;
  } else {
    if (!c.point || !c.point->prev) return false;
    c.point = c.point->prev;
    --c.index;
  }
  point = *c.point;
  return true;
}

void TCommentStore::GetVertex(uint8_t kind, const TComEntityHeader* e, const TVertexCursor& c,
                              ComPntDataTyp& point) {
  if (ComKindOf(kind) == ckLine) {
    LineVertex(*static_cast<const ComLinDataTyp*>(e), c.index == 1 ? 1 : 2, point);
    return;
  }
  if (c.point) point = *c.point;
}

TComEntityHeader* TCommentStore::NextCommentOverlapping(int32_t xmin, int32_t ymin, int32_t xmax,
                                                        int32_t ymax, TComEntityHeader*& e,
                                                        uint8_t& kind) const {
  if (!e) kind = ckMacro;
  for (;;) {
    NextComment(root_, kind, e);
    while (e) {
      const bool shown = kind == ckMacro || IsLayerShown(LayerOf(kind, e));
      if (shown && e->xmin <= xmax && e->ymin <= ymax && e->xmax >= xmin && e->ymax >= ymin) return e;
      NextComment(root_, kind, e);
    }
    if (kind == 0) return nullptr;
    --kind;
  }
}

// ---- boxes ---------------------------------------------------------------------------------

void TCommentStore::UpdateLineBox(ComLinDataTyp& l) {
  l.xmin = std::min(l.x1, l.x2);
  l.xmax = std::max(l.x1, l.x2);
  l.ymin = std::min(l.y1, l.y2);
  l.ymax = std::max(l.y1, l.y2);
}

void TCommentStore::UpdatePolylineBox(ComFLinDataTyp& p) {
  const ComPntDataTyp* q = p.firstPoint;
  if (!q) return;
  p.xmin = p.xmax = q->x;
  p.ymin = p.ymax = q->y;
  for (; q; q = q->next) {
    GrowByPoint(p, *q);
    if (q->code == kArcThroughCode && q->prev && q->next) GrowByArc(p, *q->prev, *q, *q->next);
  }
}

// ---- helpers ---------------------------------------------------------------------------------

void TCommentStore::SnapCommentPointF(double& x, double& y) const {
  if (!settings_ || settings_->InsertGridMode == 0) return;
  x = SnapToGrid(settings_->GridOriginX * 25.0, settings_->GridPitchX * 25.0 / 2.0, x);
  y = SnapToGrid(settings_->GridOriginY * 25.0, settings_->GridPitchY * 25.0 / 2.0, y);
}

void TCommentStore::SnapCommentPoint(int32_t& x, int32_t& y) const {
  if (!settings_ || settings_->InsertGridMode == 0) return;
  double fx = x, fy = y;
  SnapCommentPointF(fx, fy);
  int32_t v;
  if (RoundToInt32(fx, v)) x = v;
  if (RoundToInt32(fy, v)) y = v;
}

bool TCommentStore::IsGripCode(uint8_t kind, int32_t code) {
  if (code == 0) return false;
  switch (ComKindOf(kind)) {
    case ckRectangle:
    case ckEllipse:
    case ckBitmap: return code < 9;
    case ckPolyline: return code > 10;
    case ckLine: return code < 3;
    default: return false;
  }
}

void TCommentStore::MacroPointToRoot(const TComPlacement& pl, int32_t& x, int32_t& y,
                                     const ComFileDataTyp* root) {
  if (pl.file == root) return;
  ScaleRotatePointInt(0, 0, x, y, pl.scale, pl.angle);
  x += pl.offsetX;
  y += pl.offsetY;
}

bool TCommentStore::HasSurfaceWindows(const ComFLinDataTyp& p) {
  if (p.surface == 0) return false;
  for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next)
    if (IsSectionStart(q->code)) return true;
  return false;
}

bool TCommentStore::InDifferentSections(const ComFLinDataTyp& p, int32_t codeA, int32_t codeB) {
  if (codeA == codeB || p.surface == 0) return false;
  int32_t section = 1, index = 0, sa = 0, sb = 0;
  for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next, ++index) {
    if (q != p.firstPoint && IsSectionStart(q->code)) ++section;
    if (11 + index == codeA) sa = section;
    if (11 + index == codeB) sb = section;
  }
  return sa != 0 && sb != 0 && sa != sb;
}

int32_t TCommentStore::CountTextCharacters(uint8_t charset, const std::string& text) {
  int32_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++n)
    if (IsDbcsLeadByte(charset, uint8_t(text[i])) && i + 1 < text.size()) ++i;
  return n;
}

// ---- observers ---------------------------------------------------------------------------------

void TCommentStore::AddObserver(TCommentObserver* o) {
  if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void TCommentStore::RemoveObserver(TCommentObserver* o) { std::erase(observers_, o); }

void TCommentStore::SetCommentModified(bool flag) {
  modified_ = flag;
  for (TCommentObserver* o : observers_) o->CommentModifiedChanged(flag);
}

void TCommentStore::UpdateUndoRedoButtons() {
  const bool canUndo = undo_ > 1, canRedo = redo_ < count_;
  for (TCommentObserver* o : observers_) o->UndoRedoChanged(canUndo, canRedo);
}

void TCommentStore::EnableSelectionCommands(bool flag) {
  for (TCommentObserver* o : observers_) o->SelectionCommandsChanged(flag);
}

// ---- invariants ------------------------------------------------------------------------------

std::string TCommentStore::CheckInvariants() const {
  for (const ComFileDataTyp* f = root_; f; f = f->next) {
    if (f->next && f->next->prev != f) return "chain link broken";
    if (!f->next && f != tail_) return "chain tail wrong";
    for (uint8_t k = 0; k < kComKindCount; ++k) {
      const TComList& l = f->List(k);
      if (l.head && l.head->prev) return "list head has a predecessor";
      const TComEntityHeader* last = nullptr;
      for (const TComEntityHeader* e = l.head; e; e = e->next) {
        if (e->prev != last) return "list prev link broken, kind " + std::to_string(k);
        last = e;
        if (k != ckPolyline) continue;
        const auto* p = static_cast<const ComFLinDataTyp*>(e);
        if (!p->firstPoint) return "polyline without points";
        const ComPntDataTyp* lastPoint = nullptr;
        for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) {
          if (q->prev != lastPoint) return "point prev link broken";
          if (q->x < p->xmin || q->x > p->xmax || q->y < p->ymin || q->y > p->ymax)
            return "point outside its box";
          lastPoint = q;
        }
        if (lastPoint != p->lastPoint) return "polyline last point wrong";
      }
      if (last != l.tail) return "list tail wrong, kind " + std::to_string(k);
    }
  }
  if (count_ < 0 || count_ > kUndoRingSize) return "undo count out of range";
  if (redo_ < 0 || redo_ > count_) return "redo cursor out of range";
  if (!(undo_ == redo_ + 1 || (undo_ == 0 && redo_ == 0))) return "undo cursor out of step";
  for (int32_t i = 1; i <= count_; ++i) {
    const TComUndoEntry& u = ring_[std::size_t(i)];
    if (!u.oldEntity && !u.newEntity) return "undo entry " + std::to_string(i) + " is unset";
  }
  std::size_t live = 0;
  for (std::size_t i = 0; i < sel_.size(); ++i) {
    if (sel_[i].removed) continue;
    ++live;
    const std::size_t* first = firstLive_.Find(sel_[i].entity);
    if (!first || *first > i) return "selection index misses a live entry";
  }
  if (live != live_) return "selection count wrong";
  std::string stale;
  firstLive_.ForEach([&](const void* e, std::size_t i) {
    if (i >= sel_.size() || sel_[i].removed || sel_[i].entity != e) stale = "selection index stale";
  });
  if (!stale.empty()) return stale;
  return {};
}

}  // namespace kv
