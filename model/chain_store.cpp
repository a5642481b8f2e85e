/*
 * Keeps numbered chains of segments as singly linked lists of store handles, where handle 0 means
 * none. New segments go to the end of chain 1, and PushEmptyChain moves the existing chains up one
 * number to make room for a fresh one. CleanUpChains then drops empty lines, joins touching
 * segments and passes each remaining chain to OrderChainSegments. Heads and tails must change
 * together, because appending relies on the tail.
 */
#include "model/chain_store.h"

#include <cmath>
#include <utility>

namespace kv {

uint32_t TChainStore::NewChainSegment(const TChainSegment& s) {
  TChainSegment c = s;
  // The caller's record may carry a link from elsewhere; a new tail has to end the list.
  c.Next = 0;
  const uint32_t h = segments.Add(c);
  if (ChainTails[1])
    segments[ChainTails[1]].Next = h;
  else
    ChainHeads[1] = h;
  ChainTails[1] = h;
  return h;
}

uint32_t TChainStore::NextChainSegment(int n, uint32_t cursor, TChainSegment& out) const {
  if (n < 1 || n > kMaxChains) return 0;
  uint32_t next = 0;
  // Cursor 0 starts at the head, and the returned handle is the cursor for the next call; 0
  // reports the end.
  if (cursor == 0) {
    next = ChainHeads[n];
  } else if (const TChainSegment* s = segments.Find(cursor)) {
    next = s->Next;
  }
  if (const TChainSegment* s = segments.Find(next)) {
    out = *s;
    return next;
  }
  return 0;
}

void TChainStore::FreeChain(int n) {
  if (n < 1 || n > kMaxChains) return;
  for (uint32_t s = ChainHeads[n]; s;) {
    // The link is read before the segment that holds it is freed.
    const uint32_t next = segments[s].Next;
    segments.Free(s);
    s = next;
  }
  ChainHeads[n] = ChainTails[n] = 0;
}

void TChainStore::FreeAllChains() {
  segments.FreeAll();
  ChainHeads.fill(0);
  ChainTails.fill(0);
}

void TChainStore::PushEmptyChain() {
  // Chain ChainCount falls off the end: with a count of 3, chain 3 is freed, 2 becomes 3 and 1
  // becomes 2.
  const int from = ChainCount < 1 ? 1 : ChainCount;
  for (int k = from; k <= kMaxChains; ++k) FreeChain(k);
  // Running downwards copies each chain before its slot is overwritten. Only the handles move, so
  // the segments stay where they are.
  for (int k = ChainCount; k >= 2; --k) {
    ChainHeads[k] = ChainHeads[k - 1];
    ChainTails[k] = ChainTails[k - 1];
  }
  ChainHeads[1] = ChainTails[1] = 0;
}

namespace {

struct Ends {
  double x1, y1, x2, y2;
};

// The end points used for comparisons: a scaled arc is compared after
// scaling its points about its centre.
Ends EndsOf(const TChainSegment& s) {
  Ends e{s.X1, s.Y1, s.X2, s.Y2};
  if (s.Scaled == 1 && s.Kind == 0) {
    // Centre 100, X1 150 and ScaleX 2 compare as 200.
    e.x1 = s.CX + (s.X1 - s.CX) * s.ScaleX;
    e.y1 = s.CY + (s.Y1 - s.CY) * s.ScaleY;
    e.x2 = s.CX + (s.X2 - s.CX) * s.ScaleX;
    e.y2 = s.CY + (s.Y2 - s.CY) * s.ScaleY;
  }
  return e;
}

bool Meet(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) < tol && std::fabs(ay - by) < tol;
}

void Reverse(TChainSegment& s) {
  std::swap(s.X1, s.X2);
  std::swap(s.Y1, s.Y2);
  // An arc travelled from its other end turns the opposite way.
  if (s.Kind == 0) s.Direction ^= 1;
}

}  // namespace

void TChainStore::CleanUpChains() {
  for (int n = 1; n <= ChainCount && n <= kMaxChains; ++n) {
    if (!ChainHeads[n]) continue;
    // Pass 1: zero-length straight segments go.
    uint32_t prev = 0;
    for (uint32_t s = ChainHeads[n]; s;) {
      TChainSegment& seg = segments[s];
      const uint32_t next = seg.Next;
      if (seg.Kind == 2 && std::fabs(seg.X1 - seg.X2) < 0.5 && std::fabs(seg.Y1 - seg.Y2) < 0.5) {
        if (prev)
          segments[prev].Next = next;
        else
          ChainHeads[n] = next;
        segments.Free(s);
      } else {
        prev = s;
      }
      s = next;
    }
    // The last segment kept is the new tail, or 0 if the whole chain went.
    ChainTails[n] = prev;
    if (!ChainHeads[n]) continue;

    // Pass 2: bring the first touching segment behind each segment.
    for (uint32_t a = ChainHeads[n]; a; a = segments[a].Next) {
      const Ends ea = EndsOf(segments[a]);
      uint32_t beforeB = a;
      for (uint32_t b = segments[a].Next; b; beforeB = b, b = segments[b].Next) {
        const Ends eb = EndsOf(segments[b]);
        // rel tells which ends touch, and so what to reverse to make a's end meet b's start. With
        // a from (0,0) to (10,0) and b from (20,0) to (10,0), rel is 2 and b is turned round.
        int rel = 0;
        if (Meet(ea.x2, ea.y2, eb.x1, eb.y1, 0.5))
          rel = 1;
        else if (Meet(ea.x2, ea.y2, eb.x2, eb.y2, 0.5))
          rel = 2;
        else if (Meet(ea.x1, ea.y1, eb.x1, eb.y1, 0.5))
          rel = 3;
        else if (Meet(ea.x1, ea.y1, eb.x2, eb.y2, 0.5))
          rel = 4;
        if (!rel) continue;
        if (beforeB != a) {
          // Unlink b before inserting it behind a, as its old link is overwritten below; if b was
          // last, its predecessor becomes the tail.
          segments[beforeB].Next = segments[b].Next;
          if (ChainTails[n] == b) ChainTails[n] = beforeB;
          segments[b].Next = segments[a].Next;
          segments[a].Next = b;
        }
        if (rel == 2 || rel == 4) Reverse(segments[b]);
        if (rel == 3 || rel == 4) Reverse(segments[a]);
        break;
      }
    }
    OrderChainSegments(n);
  }
}

void TChainStore::OrderChainSegments(int n) {
  const uint32_t head = ChainHeads[n];
  if (!head) return;
  const Ends first = EndsOf(segments[head]);
  // Find S2: a segment that does not continue the previous one but starts
  // where the chain's first segment starts.
  uint32_t e1 = head, s2 = 0;
  // e1 trails s by one, so on a hit it is the last segment of the first run.
  for (uint32_t s = segments[head].Next; s; e1 = s, s = segments[s].Next) {
    const Ends ep = EndsOf(segments[e1]);
    const Ends es = EndsOf(segments[s]);
    const bool continues = std::fabs(es.x1 - ep.x2) <= 1.1 && std::fabs(es.y1 - ep.y2) <= 1.1;
    if (!continues && Meet(es.x1, es.y1, first.x1, first.y1, 1.1)) {
      s2 = s;
      break;
    }
  }
  if (!s2) return;
  const Ends es2 = EndsOf(segments[s2]);
  uint32_t e2 = s2, r = 0;
  // e2 ends as the last segment of the second run; r is the start of a third run from the same
  // point, or 0 if the second run reaches the tail.
  for (uint32_t s = segments[s2].Next; s; e2 = s, s = segments[s].Next) {
    const Ends ep = EndsOf(segments[e2]);
    const Ends es = EndsOf(segments[s]);
    const bool continues = std::fabs(es.x1 - ep.x2) <= 1.1 && std::fabs(es.y1 - ep.y2) <= 1.1;
    if (!continues && Meet(es.x1, es.y1, es2.x1, es2.y1, 1.1)) {
      r = s;
      break;
    }
  }
  // Reverse the run S2..E2 and put it in front of the old head.
  const uint8_t headTag = segments[head].Tag;
  // Two runs leaving one point become a single path: (0,0)-(10,0) followed by (0,0)-(0,10) turns
  // into (0,10)-(0,0), (0,0)-(10,0).
  uint32_t prevInRun = 0;
  for (uint32_t s = s2;;) {
    const uint32_t next = segments[s].Next;
    Reverse(segments[s]);
    segments[s].Next = prevInRun;
    prevInRun = s;
    if (s == e2) break;
    s = next;
  }
  segments[s2].Next = head;
  // The first run still points at s2 here; without this the list would loop.
  segments[e1].Next = r;
  // The segment now in front takes over the old head's tag.
  segments[e2].Tag = headTag;
  ChainHeads[n] = e2;
  if (!r) ChainTails[n] = e1;
}

}  // namespace kv
