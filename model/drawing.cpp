#include "model/drawing.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

TDrawing::TDrawing(const TInterpretOptions& o, TPenTables* pens)
    : options(o), pens_(pens ? pens : &ownPens_) {
  // The polygon and chain stores hold their memory from the drawing's one
  // budget, beside its rasters.
  TMemoryBudget* budget = &rasters.Budget();
  polygons.headers.ChargeTo(budget);
  polygons.vertices.ChargeTo(budget);
  polygons.rects.ChargeTo(budget);
  chains.segments.ChargeTo(budget);
}

void EmitOpcodeByte(TDrawing& d, uint8_t op, uint8_t b) {
  if (b == 0) d.CommandError = 0;
  d.dl.EmitOpcode(op);
  d.dl.EmitByte(b);
  if (op != opLabelOrigin) d.dl.UsedPens[b] = 1;
}

void ExtendDrawingExtents(TDrawing& d, double x, double y) {
  if (!(std::fabs(x) <= kExtentsRange && std::fabs(y) <= kExtentsRange)) ++d.PointsOutOfRange;
  int32_t ix = RoundClamp(x, -214748364, 214748364);
  int32_t iy = RoundClamp(y, -214748364, 214748364);
  const TCoordinateState& c = d.coord;
  if (c.iwSet) {
    ix = std::clamp(ix, c.iw[0], std::max(c.iw[0], c.iw[2]));
    iy = std::clamp(iy, c.iw[1], std::max(c.iw[1], c.iw[3]));
  }
  TExtents& e = d.dl.DrawingExtents;
  e.xmin = std::min(e.xmin, ix);
  e.ymin = std::min(e.ymin, iy);
  e.xmax = std::max(e.xmax, ix);
  e.ymax = std::max(e.ymax, iy);
}

void EmitPoint(TDrawing& d, uint8_t op, double x, double y) {
  TDisplayList& dl = d.dl;
  TPolygonStore& P = d.polygons;
  dl.EmitOpcode(op);
  if (P.PolygonModeState == 2 || op != opPoint) {
    dl.EmitDouble(x);
    dl.EmitDouble(y);
    if (dl.PenUpFlag && op == opPoint) {
      dl.PendingMoveX = x;
      dl.PendingMoveY = y;
    } else {
      if (dl.PreviousPenUp) ExtendDrawingExtents(d, dl.PendingMoveX, dl.PendingMoveY);
      ExtendDrawingExtents(d, x, y);
    }
    dl.PreviousPenUp = dl.PenUpFlag;
    return;
  }
  // A point while a polygon is collected becomes a vertex.
  dl.BlockOffset -= 1;
  TPolygonVertex& t = P.VertexTemplate;
  if (P.PolygonModeState == 1 && P.PolygonVertexCount == 1 && t.Phase == 0 && P.CurrentVertex) {
    TPolygonVertex& v = P.vertices[P.CurrentVertex];
    v.X = t.X = x;
    v.Y = t.Y = y;
    v.Kind = t.Kind = 2;
    v.PenUp = t.PenUp = dl.PenUpFlag;
  } else {
    t.X = x;
    t.Y = y;
    t.Kind = 2;
    t.PenUp = dl.PenUpFlag;
    P.AddPolygonVertex();
  }
  t.Phase = 1;
  P.ExtendPolygonBounds(x, y);
}

void EmitCircle(TDrawing& d, double r) {
  TDisplayList& dl = d.dl;
  TPolygonStore& P = d.polygons;
  const TCoordinateState& c = d.coord;
  const double px = c.penX, py = c.penY;
  const double xf = c.scaling ? c.fx : 1.0, yf = c.scaling ? c.fy : 1.0;
  dl.EmitOpcode(c.scaling ? opCircleAniso : opCircle);
  if (P.PolygonModeState == 2) {
    if (c.scaling) {
      dl.EmitSingle(c.fx);
      dl.EmitSingle(c.fy);
    }
    dl.EmitDouble(r);
    dl.EmitInt32(ArcChordCount(d, 360, r));
    ExtendDrawingExtents(d, px - r * xf, py - r * yf);
    ExtendDrawingExtents(d, px + r * xf, py + r * yf);
    return;
  }
  dl.BlockOffset -= 1;
  TPolygonVertex& t = P.VertexTemplate;
  if (P.PolygonVertexCount == 2 && P.CurrentPolygon) {
    TPolygonHeader& h = P.headers[P.CurrentPolygon];
    const uint32_t first = h.FirstVertex, second = P.vertices[first].Next;
    P.vertices.Free(first);
    TPolygonVertex& s = P.vertices[second];
    s.Prev = 0;
    s.Phase = 0;
    h.FirstVertex = second;
    h.LastVertex = second;
    P.HeaderTemplate = h;
    P.CurrentVertex = second;
    t = s;
    P.PolygonVertexCount = 1;
  }
  const bool rewrite = P.PolygonVertexCount == 1 || (P.PolygonVertexCount > 1 && P.CurrentVertex &&
                                                     P.vertices[P.CurrentVertex].Phase == 0);
  t.X = px + r;
  t.Y = py;
  t.Kind = 0;
  t.Direction = 0;
  t.Parameter = r;
  t.PenUp = 0;
  if (rewrite && P.CurrentVertex) {
    TPolygonVertex& v = P.vertices[P.CurrentVertex];
    v.X = t.X;
    v.Y = t.Y;
    v.Kind = 0;
    v.Direction = 0;
    v.Parameter = r;
    v.PenUp = 0;
    t.Phase = v.Phase;
    t.SubPolygon = v.SubPolygon;
  } else {
    if (P.PolygonVertexCount > 0) {
      P.ClosePolygonRing();
      t.SubPolygon = uint8_t(t.SubPolygon + 1);
    }
    t.X = px + r;
    t.Y = py;
    t.Kind = 0;
    t.Direction = 0;
    t.Parameter = r;
    t.PenUp = 0;
    t.Phase = 0;
    P.AddPolygonVertex();
  }
  t.Phase = 1;
  t.X = px;
  t.Y = py;
  t.Kind = 1;
  t.Parameter = ArcChordCount(d, 360, r);
  P.AddPolygonVertex();
  t.Phase = 2;
  t.X = px + r;
  t.Y = py;
  t.Kind = 2;
  t.Parameter = 0;
  P.AddPolygonVertex();
  P.ExtendPolygonBounds(px - r * xf, py - r * yf);
  P.ExtendPolygonBounds(px + r * xf, py + r * yf);
  t.Phase = 0;
  t.SubPolygon = uint8_t(t.SubPolygon + 1);
  dl.CircleInPolygon = 1;
}

bool EmitLabelText(TDrawing& d, const uint8_t* text, int n) {
  TDisplayList& dl = d.dl;
  if (n < 0 || 4 + n + 2 > kBlockSize) {
    d.CommandError = 1;
    // A fixed part without its text would stop every reader of the page:
    // take the record back.
    const int32_t fixedAt = dl.BlockOffset - kLabelFixedSize;
    if (fixedAt >= 4 && dl.BlockData(dl.CurrentBlock)[fixedAt] == opLabel) dl.BlockOffset = fixedAt;
    return false;
  }
  if (dl.BlockOffset + n + 2 > kBlockSize) dl.ChainNewBlock();
  dl.EmitByte(opLabel);
  for (int i = 0; i < n; ++i) dl.EmitByte(text[i]);
  return true;
}

// ---- pages ----------------------------------------------------------------

bool StorePageExtents(TDrawing& d) {
  TExtents& e = d.dl.DrawingExtents;
  const TCoordinateState& c = d.coord;
  const bool psSize = d.options.DrawSizeMode == 1 && c.PlotSizeGiven && !d.ConvertedFromPdfOrEmf;
  const int32_t big = std::max(c.PlotLength, c.PlotWidth), small = std::min(c.PlotLength, c.PlotWidth);
  constexpr int32_t lim = 214748364;
  const bool valid = e.xmin <= e.xmax && e.ymin <= e.ymax && e.xmin >= -lim && e.xmin <= lim &&
                     e.ymin >= -lim && e.ymin <= lim && e.xmax >= -lim && e.xmax <= lim && e.ymax >= -lim &&
                     e.ymax <= lim;
  if (!valid) {
    // The plot size can reach INT32_MAX; the page's stored extents add 20.
    e.xmin = 0;
    e.ymin = 0;
    e.xmax = psSize ? std::min(big, 2147483647 - 20) : 1000;
    e.ymax = psSize ? std::min(small, 2147483647 - 20) : 1000;
    d.CommandError = 0;
    return false;
  }
  if (psSize) {
    e.xmax = int32_t(std::min<int64_t>(int64_t(e.xmin) + big, 2147483647 - 20));
    e.ymax = int32_t(std::min<int64_t>(int64_t(e.ymin) + small, 2147483647 - 20));
  }
  TPageTable& t = d.dl.pageTables[d.dl.CurrentPageTable];
  const int s = (d.dl.PageCount - 1) % kPagesPerTable + 1;
  t[s + 40] = e.xmin - 20;
  t[s + 60] = e.ymin - 20;
  t[s + 80] = e.xmax + 20;
  t[s + 100] = e.ymax + 20;
  return true;
}

void StartNewPage(TDrawing& d) {
  TDisplayList& dl = d.dl;
  const int32_t oldCount = dl.PageCount;
  if (StorePageExtents(d) && dl.PageCount < 32767) dl.PageCount += 1;
  const int s = (dl.PageCount - 1) % kPagesPerTable + 1;
  const int oldSlot = (oldCount - 1) % kPagesPerTable + 1;
  if (s < oldSlot) {
    const uint32_t h = dl.pageTables.Add(TPageTable{});
    dl.pageTables[dl.CurrentPageTable][0] = int32_t(h);
    dl.CurrentPageTable = h;
  }
  dl.EmitOpcode(opEndOfPage);
  TPageTable& t = dl.pageTables[dl.CurrentPageTable];
  t[s] = int32_t(dl.CurrentBlock);
  t[s + 20] = dl.BlockOffset;
  dl.DrawingExtents = TExtents::Empty();
}

void EmitPageState(TDrawing& d) {
  TDisplayList& dl = d.dl;
  const TCoordinateState& c = d.coord;
  const TGraphicsState& g = d.gfx;
  const TLabelState& L = d.label;
  dl.PenUpFlag = 1;
  dl.EmitOpcode(opPenUp);
  if (c.currentPen != 0) EmitOpcodeByte(d, opSelectPen, uint8_t(c.currentPen));
  if (c.perPenWidths) {
    for (int i = 0; i < 256; ++i) {
      dl.EmitOpcode(opPenWidth);
      dl.EmitInt32(RoundClamp(double(c.penWidths[i]) * 1000.0, -2147483647, 2147483647));
      dl.EmitInt32(i);
    }
  }
  dl.EmitOpcode(opCharSize);
  dl.EmitInt32(L.cur.width);
  dl.EmitInt32(L.cur.height);
  dl.EmitOpcode(opLabelDirection);
  dl.EmitInt32(RoundClamp(L.cur.direction * 1000.0, -2147483647, 2147483647));
  dl.EmitOpcode(opCharSlant);
  dl.EmitInt32(RoundClamp(L.cur.slant * 1000.0, -2147483647, 2147483647));
  dl.EmitOpcode(opCharRotation);
  dl.EmitInt32(RoundClamp(L.cur.rotation * 1000.0, -2147483647, 2147483647));
  EmitOpcodeByte(d, opLabelOrigin, uint8_t(L.effectiveOrigin + 20 * L.textPath));
  dl.EmitOpcode(opExtraSpace);
  dl.EmitInt32(RoundClamp(L.cur.extraSpace * 100000.0, -2147483647, 2147483647));
  dl.EmitInt32(RoundClamp(L.cur.extraLines * 100000.0, -2147483647, 2147483647));
  dl.EmitOpcode(opFillType);
  dl.EmitByte(g.fillType);
  dl.EmitInt32(g.hatchSpacing);
  dl.EmitInt32(RoundClamp(g.fillAngle * 100.0, -2147483647, 2147483647));
  dl.EmitOpcode(opLineType);
  dl.EmitInt32(g.lineType);
  dl.EmitInt32(g.linePatternLength);
  const TPenTables& pens = d.pens();
  for (int i = 0; i < 256; ++i) {
    if (!g.penColorSet[i]) continue;
    const uint32_t rgb = pens.PenColors[i];
    dl.EmitOpcode(opPenColor);
    dl.EmitInt16(int16_t(i));
    dl.EmitInt16(int16_t(rgb & 0xFF));
    dl.EmitInt16(int16_t((rgb >> 8) & 0xFF));
    dl.EmitInt16(int16_t((rgb >> 16) & 0xFF));
  }
  dl.EmitOpcode(opStrokeWeight);
  dl.EmitByte(L.fontFlag);
  if (c.iwSet) {
    dl.EmitOpcode(opInputWindow);
    for (int32_t v : c.iw) dl.EmitInt32(v);
  }
  dl.EmitOpcode(opFontSet);
  dl.EmitByte(L.selectedFont);
  dl.EmitOpcode(opLineAttributes);
  dl.EmitInt32(RoundClamp(g.miterLimit * 100.0, -21474836, 21474836) * 100 + g.lineEnds * 10 + g.lineJoins);
}

void SelectPage(TDrawing& d, int32_t n) {
  TDisplayList& dl = d.dl;
  if (n < 1 || n > dl.PageCount) n = 1;
  int s = 1;
  if (!dl.OpenAsComments) {
    const uint32_t t = dl.PageTableOf(n);
    if (t != 0) dl.CurrentPageTable = t;
    s = (n - 1) % kPagesPerTable + 1;
    const TPageTable& pt = dl.pageTables[dl.CurrentPageTable];
    uint32_t block = uint32_t(pt[s]);
    int32_t offset = pt[s + 20];
    if (block == 0 || !dl.blocks.Valid(block)) {
      block = dl.DisplayListHead;
      offset = 4;
    }
    // Writers and readers share one cursor: place it at the page start.
    dl.SetCursor(block, offset);
  }
  dl.CurrentPage = n;
  if (n == 1 || !(dl.OpenAsComments && dl.MultiPageMode)) {
    const TPageTable& pt = dl.pageTables[dl.CurrentPageTable];
    dl.DrawingExtents = {pt[s + 40], pt[s + 60], pt[s + 80], pt[s + 100]};
  }
  if (d.commentHooks.PageSelected) d.commentHooks.PageSelected(n, dl.MultiPageMode);
}

void ResetDisplayList(TDrawing& d, bool freeComments) {
  if (freeComments && d.commentHooks.Reset) d.commentHooks.Reset();
  d.rasters.FreeAll();
  d.chains.FreeAllChains();
  d.dl.ResetBlocksAndPages();
  d.dl.CurrentPage = 0;
}

}  // namespace kv
