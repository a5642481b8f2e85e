/*
 * Builds polygons vertex by vertex in handle-linked lists and packs closed rings that use at most
 * two X and two Y values into small rectangle records. Callers fill VertexTemplate and
 * HeaderTemplate, and AddPolygonVertex copies them into the stores; when the next ring starts,
 * KeepRingAsRect may replace the ring before it with one record and relink its neighbours. Code
 * that follows links must therefore go through GetVertex or NextPolygonVertex, which take both
 * kinds of handle. The first and last vertex are held both in HeaderTemplate and in the stored
 * header, and the two copies have to change together.
 */
#include "model/polygon_store.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "model/numeric.h"

namespace kv {

namespace {

// A vertex's place takes the low 3 bits of its handle, so 8 is the most they can address; the
// corner bits then end at 11 + 5 * 8 = 51 of the 64 in Code.
constexpr int kRectMostVertices = 8;
constexpr int kRectVertexBits = 11;
// Rectangles past this count would not fit a vertex handle.
constexpr uint32_t kRectMost = (1u << 28) - 1;

// Rectangle 3, vertex 2 gives 0x80000000 | 24 | 2 = 0x8000001A; RectOf clears the top bit and
// shifts 0x1A down to 3 again.
uint32_t RectVertexHandle(uint32_t r, int k) { return TPolygonStore::kRectHandle | (r << 3) | uint32_t(k); }
uint32_t RectOf(uint32_t h) { return (h & ~TPolygonStore::kRectHandle) >> 3; }
int RectVertexCount(const TPolygonRect& rect) { return int(rect.Code & 7) + 1; }
// Whether two coordinates are the same bits (0 and -0 differ).
bool SameCoordinate(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Links between vertices of one rectangle are computed; only the first vertex's Prev and the last
// one's Next come from the record. A false return leaves out untouched.
bool TPolygonStore::GetVertex(uint32_t h, TPolygonVertex& out) const {
  if (!IsRectHandle(h)) {
    const TPolygonVertex* v = vertices.Find(h);
    if (!v) return false;
    out = *v;
    return true;
  }
  const uint32_t r = RectOf(h);
  const TPolygonRect* rect = rects.Find(r);
  const int k = int(h & 7);
  if (!rect) return false;
  const int n = RectVertexCount(*rect);
  if (k >= n) return false;
  const uint64_t bits = rect->Code >> (kRectVertexBits + 5 * k);
  out = TPolygonVertex{};
  out.Next = k + 1 < n ? RectVertexHandle(r, k + 1) : rect->Next;
  out.Prev = k > 0 ? RectVertexHandle(r, k - 1) : rect->Prev;
  out.X = rect->X[bits & 1];
  out.Y = rect->Y[(bits >> 1) & 1];
  out.PenUp = uint8_t((bits >> 2) & 1);
  out.Phase = uint8_t((bits >> 3) & 3);
  out.Kind = 2;
  out.SubPolygon = uint8_t((rect->Code >> 3) & 0xFF);
  return true;
}

// On a rectangle handle this sets the link that leaves the whole rectangle, whichever vertex h
// names, so h has to be its last vertex (its first in SetPrev).
void TPolygonStore::SetNext(uint32_t h, uint32_t next) {
  if (IsRectHandle(h))
    rects[RectOf(h)].Next = next;
  else
    vertices[h].Next = next;
}

void TPolygonStore::SetPrev(uint32_t h, uint32_t prev) {
  if (IsRectHandle(h))
    rects[RectOf(h)].Prev = prev;
  else
    vertices[h].Prev = prev;
}

void TPolygonStore::SetMovedCorners(TPolygonRect& rect, const double (&x)[2][2], const double (&y)[2][2]) {
  // Either corner (i, j) is still (X[i], Y[j]), or a turn made it
  // (X[j], Y[i]).
  const auto keeps = [&](bool swap) {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        if (!SameCoordinate(x[i][j], swap ? x[0][j] : x[i][0]) ||
            !SameCoordinate(y[i][j], swap ? y[i][0] : y[0][j]))
          return false;
    return true;
  };
  const bool swap = !keeps(false);
  assert((!swap || keeps(true)) && "a map of points that mixes their coordinates");
  rect.X[0] = x[0][0];
  rect.X[1] = swap ? x[0][1] : x[1][0];
  rect.Y[0] = y[0][0];
  rect.Y[1] = swap ? y[1][0] : y[0][1];
  if (!swap) return;
  // Swapped axes need swapped indices. The turn (x, y) to (-y, x) of X = {0, 10}, Y = {2, 5}
  // leaves X = {-2, -5}, Y = {0, 10}; the vertex (10, 2) had i = 1, j = 0 and needs i = 0, j = 1
  // to read (-2, 10).
  for (int k = 0; k < RectVertexCount(rect); ++k) {
    const int at = kRectVertexBits + 5 * k;
    const uint64_t i = (rect.Code >> at) & 1, j = (rect.Code >> (at + 1)) & 1;
    rect.Code = (rect.Code & ~(uint64_t(3) << at)) | (j << at) | (i << (at + 1));
  }
}

// Every check comes before the first change, so a ring that does not qualify stays as it was.
void TPolygonStore::KeepRingAsRect() {
  const uint32_t last = HeaderTemplate.LastVertex;
  TPolygonHeader* cur = headers.Find(CurrentPolygon);
  if (!cur || cur->LastVertex != last || IsRectHandle(last) || last == 0 || last != vertices.Mark() ||
      rects.Mark() >= kRectMost)
    return;
  // The ring's vertices were added one after another at the store's end.
  uint32_t first = last;
  // Handles must run down without a gap to the vertex of Phase 0, because the ring is cut off as
  // one block; a ninth vertex also ends the attempt.
  while (vertices[first].Phase != 0) {
    if (first == 1 || last - first + 1 == kRectMostVertices || vertices[first].Prev != first - 1) return;
    --first;
  }
  const int n = int(last - first + 1);
  const TPolygonVertex& head = vertices[first];
  if (vertices[last].Phase != 2 || n < 2) return;
  TPolygonRect rect;
  int xs = 0, ys = 0;
  rect.Code = uint64_t(n - 1) | uint64_t(head.SubPolygon) << 3;
  for (int k = 0; k < n; ++k) {
    const TPolygonVertex& v = vertices[first + uint32_t(k)];
    // Code has no room for Kind, Direction or Parameter, so they must hold the values that
    // GetVertex gives back.
    if (v.Kind != 2 || v.Direction != 0 || !SameCoordinate(v.Parameter, 0.0) || v.PenUp > 1 || v.Phase > 3 ||
        v.SubPolygon != head.SubPolygon)
      return;
    // Looks each coordinate up among those met so far. The ring (0,0), (10,0), (10,5), (0,5),
    // (0,0) gives the pairs 00, 10, 11, 01, 00; a third distinct X or Y gives index 2, which the
    // arrays cannot hold.
    int i = 0, j = 0;
    while (i < xs && !SameCoordinate(rect.X[i], v.X)) ++i;
    while (j < ys && !SameCoordinate(rect.Y[j], v.Y)) ++j;
    if (i == 2 || j == 2) return;
    if (i == xs) rect.X[xs++] = v.X;
    if (j == ys) rect.Y[ys++] = v.Y;
    rect.Code |= (uint64_t(i) | uint64_t(j) << 1 | uint64_t(v.PenUp) << 2 | uint64_t(v.Phase) << 3)
                 << (kRectVertexBits + 5 * k);
  }
  if (xs == 1) rect.X[1] = rect.X[0];
  if (ys == 1) rect.Y[1] = rect.Y[0];
  // Both outer links are read before CutBack takes away the vertices they come from.
  rect.Prev = head.Prev;
  rect.Next = vertices[last].Next;
  const uint32_t r = rects.Add(rect);
  vertices.CutBack(first - 1, true);
  const uint32_t in = RectVertexHandle(r, 0), out = RectVertexHandle(r, n - 1);
  if (rect.Prev) {
    SetNext(rect.Prev, in);
  } else {
    cur->FirstVertex = in;
    HeaderTemplate.FirstVertex = in;
  }
  if (rect.Next) SetPrev(rect.Next, out);
  cur->LastVertex = out;
  HeaderTemplate.LastVertex = out;
  // The old handle would name a vertex that is gone.
  if (CurrentVertex >= first && CurrentVertex <= last) CurrentVertex = out;
  rectVertices_ += size_t(n);
}

void TPolygonStore::AddPolygonVertex() {
  TPolygonHeader& ht = HeaderTemplate;
  // A new sub-polygon: the one before it is closed and may be kept small.
  if (PolygonVertexCount > 0 && VertexTemplate.Phase == 0) KeepRingAsRect();
  if (PolygonVertexCount == 0) {
    const uint32_t h = headers.Add(TPolygonHeader{});
    ht.Next = 0;
    if (PolygonListTail) {
      ht.Prev = PolygonListTail;
      headers[PolygonListTail].Next = h;
    } else {
      ht.Prev = 0;
      PolygonListHead = h;
    }
    PolygonListTail = h;
    ht.FirstVertex = 0;
    ht.LastVertex = 0;
    headers[h] = ht;
    CurrentPolygon = h;
  }
  const uint32_t v = vertices.Add(TPolygonVertex{});
  TPolygonVertex& vt = VertexTemplate;
  TPolygonHeader& cur = headers[CurrentPolygon];
  vt.Next = 0;
  if (ht.LastVertex) {
    vt.Prev = ht.LastVertex;
    SetNext(ht.LastVertex, v);
  } else {
    vt.Prev = 0;
    ht.FirstVertex = v;
    cur.FirstVertex = v;
  }
  ht.LastVertex = v;
  cur.LastVertex = v;
  vertices[v] = vt;
  CurrentVertex = v;
  if (vt.Phase == 2) {
    // The bounding box and flags are stored when a sub-polygon is closed.
    const uint32_t next = cur.Next, prev = cur.Prev;
    // The template's links date from the polygon's start, while FreePolygon may have relinked this
    // header since, so the stored ones are kept.
    cur = ht;
    cur.Next = next;
    cur.Prev = prev;
  }
  ++PolygonVertexCount;
}

void TPolygonStore::ClosePolygonRing() {
  if (!CurrentVertex || IsRectHandle(CurrentVertex)) return;
  TPolygonVertex f = vertices[CurrentVertex];
  // Walks back to the ring's first vertex. If the current point already equals it, that vertex is
  // marked as closing; otherwise a closing vertex is added, taking its other fields from
  // VertexTemplate.
  for (TPolygonVertex p; f.Phase != 0 && f.Prev && GetVertex(f.Prev, p);) f = p;
  TPolygonVertex& c = vertices[CurrentVertex];
  if (f.X == c.X && f.Y == c.Y) {
    c.Phase = 2;
    return;
  }
  VertexTemplate.X = f.X;
  VertexTemplate.Y = f.Y;
  VertexTemplate.Phase = 2;
  AddPolygonVertex();
}

uint32_t TPolygonStore::NextPolygonVertex(uint32_t polygon, uint32_t cursor, TPolygonVertex& out) const {
  uint32_t next = 0;
  if (cursor == 0) {
    if (const TPolygonHeader* h = headers.Find(polygon)) next = h->FirstVertex;
  } else if (IsRectHandle(cursor)) {
    const TPolygonRect* rect = rects.Find(RectOf(cursor));
    if (!rect) return 0;
    // The place sits in the low bits, so adding 1 names the next vertex of the same rectangle.
    next = int(cursor & 7) + 1 < RectVertexCount(*rect) ? cursor + 1 : rect->Next;
  } else if (const TPolygonVertex* v = vertices.Find(cursor)) {
    next = v->Next;
  }
  return next && GetVertex(next, out) ? next : 0;
}

bool TPolygonStore::GetNextVertexPoint(const TPolygonVertex& v, double& x, double& y) const {
  TPolygonVertex n;
  if (!v.Next || !GetVertex(v.Next, n)) return false;
  x = n.X;
  y = n.Y;
  return true;
}

// The argument must not be PolygonListHead, PolygonListTail or CurrentPolygon itself: these are
// assigned before polygon is last read. An unknown handle becomes 0, which ends a loop that frees
// backwards.
void TPolygonStore::FreePolygon(uint32_t& polygon) {
  TPolygonHeader* h = headers.Find(polygon);
  if (!h) {
    polygon = 0;
    return;
  }
  for (uint32_t v = h->LastVertex; v;) {
    if (IsRectHandle(v)) {
      const TPolygonRect* rect = rects.Find(RectOf(v));
      if (!rect) break;
      const uint32_t prev = rect->Prev;
      rectVertices_ -= size_t(RectVertexCount(*rect));
      rects.Free(RectOf(v));
      v = prev;
      continue;
    }
    const uint32_t prev = vertices[v].Prev;
    vertices.Free(v);
    v = prev;
  }
  const uint32_t next = h->Next, prev = h->Prev;
  if (prev)
    headers[prev].Next = next;
  else
    PolygonListHead = next;
  if (next)
    headers[next].Prev = prev;
  else
    PolygonListTail = prev;
  if (CurrentPolygon == polygon) CurrentPolygon = 0;
  headers.Free(polygon);
  polygon = prev;
}

// PolygonVertexCount and the templates keep their values; the count has to be 0 before the next
// AddPolygonVertex, as CurrentPolygon no longer names a header.
void TPolygonStore::FreeAllPolygons() {
  headers.FreeAll();
  vertices.FreeAll();
  rects.FreeAll();
  rectVertices_ = 0;
  PolygonListHead = PolygonListTail = CurrentPolygon = CurrentVertex = 0;
}

// The box only grows, so it needs a starting value: from the default zeros, the point (100, 200)
// gives 0 to 100 by 0 to 200, not a single point.
void TPolygonStore::ExtendPolygonBounds(double x, double y) {
  const int32_t ix = RoundClamp(ClampCoordinate(x), -2147483640, 2147483640);
  const int32_t iy = RoundClamp(ClampCoordinate(y), -2147483640, 2147483640);
  TPolygonHeader& h = HeaderTemplate;
  h.XMin = std::min(h.XMin, ix);
  h.YMin = std::min(h.YMin, iy);
  h.XMax = std::max(h.XMax, ix);
  h.YMax = std::max(h.YMax, iy);
}

}  // namespace kv
