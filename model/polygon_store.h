// The polygon store: polygons built by polygon mode, rectangles, wedges and
// circles inside polygons. Display-list records 21 and 22 hold the handle of
// a TPolygonHeader. Headers and vertices are doubly linked through handles.
//
// A closed sub-polygon of at most 8 plain vertices whose points are corners
// of one axis-parallel rectangle (a filled rectangle, as metafiles and PDF
// pages draw millions of them) is kept as one TPolygonRect once the next
// sub-polygon begins: 48 bytes where its vertices took 40 each. Its
// vertices keep handles of their own (kRectHandle, the rectangle and the
// vertex's place in it), and every read of a vertex (NextPolygonVertex,
// GetVertex, WalkPolygon) gives them exactly as they were added.
#pragma once

#include <cstdint>

#include "model/handle_store.h"

namespace kv {

struct TPolygonVertex {
  uint32_t Next = 0;
  uint32_t Prev = 0;
  double X = 0, Y = 0;
  uint8_t PenUp = 0;
  uint8_t Phase = 0;      // 0 first of a sub-polygon, 1 following, 2 closing
  uint8_t Kind = 2;       // 0 circle/arc start, 1 centre, 2 plain or end point
  uint8_t Direction = 0;  // on an arc start vertex: 1 counter-clockwise
  uint8_t SubPolygon = 0;
  double Parameter = 0;  // radius on a start vertex, chords on a centre
};

struct TPolygonHeader {
  uint32_t Next = 0;
  uint32_t Prev = 0;
  uint32_t FirstVertex = 0;
  uint32_t LastVertex = 0;
  uint8_t Fillable = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint8_t FillFlag = 1;
  double HatchAngle = 0;
};

// Up to 8 vertices, each on a corner (X[i], Y[j]): Code holds the vertex
// count less one (bits 0-2), the sub-polygon (bits 3-10) and per vertex 5
// bits from bit 11: i, j, PenUp and Phase (2 bits). Kind is 2, Direction
// and Parameter 0.
struct TPolygonRect {
  double X[2] = {0, 0}, Y[2] = {0, 0};
  uint32_t Next = 0;
  uint32_t Prev = 0;
  uint64_t Code = 0;
};

class TPolygonStore {
 public:
  THandleStore<TPolygonHeader> headers;
  // The vertices kept one by one; those of rectangles are in rects.
  THandleStore<TPolygonVertex> vertices;
  THandleStore<TPolygonRect> rects;

  // A vertex handle with this bit addresses vertex (h & 7) of rectangle
  // (h & ~kRectHandle) >> 3.
  static constexpr uint32_t kRectHandle = 0x80000000u;
  static bool IsRectHandle(uint32_t h) { return (h & kRectHandle) != 0; }

  uint32_t PolygonListHead = 0;
  uint32_t PolygonListTail = 0;
  uint32_t CurrentPolygon = 0;
  uint32_t CurrentVertex = 0;
  int32_t PolygonVertexCount = 0;
  TPolygonVertex VertexTemplate;
  TPolygonHeader HeaderTemplate;
  int32_t PolygonModeState = 2;  // 0 after PM0, 1 after PM1, 2 off

  // Appends a copy of VertexTemplate; starts a polygon when the count is 0.
  void AddPolygonVertex();
  // Closes the current sub-polygon back to its first vertex.
  void ClosePolygonRing();
  // The vertex a handle addresses, wherever it is kept; false when none.
  bool GetVertex(uint32_t h, TPolygonVertex& out) const;
  // The number of vertices held, those of rectangles included.
  std::size_t VertexCount() const { return vertices.Count() + rectVertices_; }
  // Moves every vertex point by f(x, y), a map that takes each coordinate
  // from one coordinate (a quarter turn or a mirror).
  template <class F>
  void TransformVertexPoints(F f);
  // Iterates the vertices of one polygon: cursor 0 is before the first.
  // Returns the new cursor (0 after the last) and copies the vertex.
  uint32_t NextPolygonVertex(uint32_t polygon, uint32_t cursor, TPolygonVertex& out) const;
  // The point of the vertex that v.Next addresses (the end of the edge that
  // starts at v). Returns false when v is the last vertex.
  bool GetNextVertexPoint(const TPolygonVertex& v, double& x, double& y) const;
  // Frees one polygon; the handle becomes the previous polygon.
  void FreePolygon(uint32_t& polygon);
  void FreeAllPolygons();
  // Widens HeaderTemplate's bounding box by a point (clamped, rounded).
  void ExtendPolygonBounds(double x, double y);

 private:
  // Keeps the closed sub-polygon that ends the current polygon as one
  // rectangle when its vertices allow it.
  void KeepRingAsRect();
  void SetNext(uint32_t h, uint32_t next);
  void SetPrev(uint32_t h, uint32_t prev);
  // Gives a rectangle its four corners as a map moved them.
  static void SetMovedCorners(TPolygonRect& rect, const double (&x)[2][2], const double (&y)[2][2]);
  std::size_t rectVertices_ = 0;
};

template <class F>
void TPolygonStore::TransformVertexPoints(F f) {
  for (uint32_t h = 1; h <= vertices.Mark(); ++h)
    if (TPolygonVertex* v = vertices.Find(h)) f(v->X, v->Y);
  for (uint32_t r = 1; r <= rects.Mark(); ++r) {
    TPolygonRect* rect = rects.Find(r);
    if (!rect) continue;
    // Corner (i, j) is (X[i], Y[j]).
    double x[2][2], y[2][2];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        x[i][j] = rect->X[i];
        y[i][j] = rect->Y[j];
        f(x[i][j], y[i][j]);
      }
    SetMovedCorners(*rect, x, y);
  }
}

// Walks the vertices of a polygon: plain vertices one by one (line), arcs
// and circles as their start, centre and end vertices together (arc).
template <class Line, class Arc>
void WalkPolygon(const TPolygonStore& P, uint32_t polygon, Line line, Arc arc) {
  TPolygonVertex v;
  uint32_t c = P.NextPolygonVertex(polygon, 0, v);
  while (c) {
    if (v.Kind == 0) {
      const TPolygonVertex start = v;
      TPolygonVertex centre, end;
      const uint32_t c1 = P.NextPolygonVertex(polygon, c, centre);
      if (!c1) return;
      if (centre.Kind != 1) {
        c = c1;
        v = centre;
        continue;
      }
      const uint32_t c2 = P.NextPolygonVertex(polygon, c1, end);
      if (!c2) return;
      arc(start, centre, end);
      c = P.NextPolygonVertex(polygon, c2, v);
      continue;
    }
    if (v.Kind == 2) line(v);
    c = P.NextPolygonVertex(polygon, c, v);
  }
}

}  // namespace kv
