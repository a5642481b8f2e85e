#include "ui/line_connection_search.h"

#include "model/numeric.h"

namespace kv {

namespace {

// Points within this distance of a segment lie on it (0.1 mm).
constexpr double kConnectTolerance = 4.0;

bool ChainOneHolds(const TChainStore& chains, const TChainSegment& b) {
  TChainSegment s;
  for (uint32_t c = chains.NextChainSegment(1, 0, s); c; c = chains.NextChainSegment(1, c, s))
    if (SameSegment(s, b)) return true;
  return false;
}

}  // namespace

TChainSegment PickedChainSegment(const TFoundItem& picked) {
  TChainSegment a;
  a.Tag = picked.pen;
  a.Kind = picked.kind == 2 ? 2 : 0;
  if (a.Kind == 2) {
    a.X1 = picked.x1, a.Y1 = picked.y1, a.X2 = picked.x2, a.Y2 = picked.y2;
  } else {
    a.CX = picked.cx, a.CY = picked.cy;
    a.X1 = picked.cx + picked.radius * CosDeg(picked.startAngle);
    a.Y1 = picked.cy + picked.radius * SinDeg(picked.startAngle);
    a.X2 = picked.cx + picked.radius * CosDeg(picked.endAngle);
    a.Y2 = picked.cy + picked.radius * SinDeg(picked.endAngle);
    a.Direction = picked.direction;
  }
  a.Scaled = picked.scaled ? 1 : 0;
  a.ScaleX = picked.xFactor, a.ScaleY = picked.yFactor;
  return a;
}

int RunLineConnectionSearch(TDisplayListSearch& search, TChainStore& chains, const TChainSegment& picked,
                            const TLineConnectionOptions& o, const TLineConnectionHooks& hooks) {
  chains.ChainCount = o.chainCount;
  chains.PushEmptyChain();
  uint32_t cursor = chains.NewChainSegment(picked);
  if (hooks.drawItem) hooks.drawItem(picked, true);
  int32_t count = 1;
  int passes = 0;
  bool stop = false;
  TChainSegment a = picked;
  const auto more = [&] { return count < o.maxSegments; };
  const auto visit = [&](const TPageSegment& g) {
    const TChainSegment b = ChainSegmentOf(g);
    if (!SegmentsConnect(a, b, o.rules, kConnectTolerance) || ChainOneHolds(chains, b)) return;
    chains.NewChainSegment(b);
    ++count;
    if (hooks.drawItem) hooks.drawItem(b, false);
  };
  for (;;) {
    if (!stop && count < o.maxSegments) {
      search.ScanPageSegments(more, visit);
      ++passes;
      if (hooks.pump) hooks.pump(stop);
    }
    const TChainSegment* cur = chains.segments.Find(cursor);
    if (stop || !cur || cur->Next == 0) break;
    cursor = cur->Next;
    a = chains.segments[cursor];
  }
  if (chains.ChainHeads[1]) chains.segments[chains.ChainHeads[1]].Tag = o.color;
  chains.CleanUpChains();
  return passes;
}

}  // namespace kv
