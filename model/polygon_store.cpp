#include "model/polygon_store.h"

#include <algorithm>
#include <cmath>

#include "model/numeric.h"

namespace kv {

void TPolygonStore::AddPolygonVertex() {
  TPolygonHeader& ht = HeaderTemplate;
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
    vertices[ht.LastVertex].Next = v;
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
    cur = ht;
    cur.Next = next;
    cur.Prev = prev;
  }
  ++PolygonVertexCount;
}

void TPolygonStore::ClosePolygonRing() {
  if (!CurrentVertex) return;
  uint32_t first = CurrentVertex;
  while (vertices[first].Phase != 0 && vertices[first].Prev) first = vertices[first].Prev;
  const TPolygonVertex& f = vertices[first];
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
  } else if (const TPolygonVertex* v = vertices.Find(cursor)) {
    next = v->Next;
  }
  if (const TPolygonVertex* v = vertices.Find(next)) {
    out = *v;
    return next;
  }
  return 0;
}

bool TPolygonStore::GetNextVertexPoint(const TPolygonVertex& v, double& x, double& y) const {
  const TPolygonVertex* n = vertices.Find(v.Next);
  if (!n) return false;
  x = n->X;
  y = n->Y;
  return true;
}

void TPolygonStore::FreePolygon(uint32_t& polygon) {
  TPolygonHeader* h = headers.Find(polygon);
  if (!h) {
    polygon = 0;
    return;
  }
  for (uint32_t v = h->LastVertex; v;) {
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

void TPolygonStore::FreeAllPolygons() {
  headers.FreeAll();
  vertices.FreeAll();
  PolygonListHead = PolygonListTail = CurrentPolygon = CurrentVertex = 0;
}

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
