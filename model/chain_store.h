// The chain store: up to 200 chains of connected line and arc segments built
// by the line connection search, cleaned and joined into continuous
// polylines by CleanUpChains.
#pragma once

#include <array>
#include <cstdint>

#include "model/handle_store.h"

namespace kv {

struct TChainSegment {
  uint32_t Next = 0;
  uint8_t Tag = 0;
  uint8_t Kind = 2;  // 2 straight, 0 arc
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double CX = 0, CY = 0;
  uint8_t Direction = 0;
  uint8_t Scaled = 0;
  float ScaleX = 1, ScaleY = 1;
};

constexpr int kMaxChains = 200;

class TChainStore {
 public:
  THandleStore<TChainSegment> segments;
  std::array<uint32_t, kMaxChains + 1> ChainHeads{};  // 1..200
  std::array<uint32_t, kMaxChains + 1> ChainTails{};
  uint8_t ChainCount = 0;

  // Appends a copy of the description to chain 1.
  uint32_t NewChainSegment(const TChainSegment& s);
  // Iterates chain n: cursor 0 is before the first; returns the new cursor.
  uint32_t NextChainSegment(int n, uint32_t cursor, TChainSegment& out) const;
  void FreeChain(int n);
  void FreeAllChains();
  void PushEmptyChain();
  // Removes zero-length lines, then orients and joins the segments of every
  // chain into one run.
  void CleanUpChains();

 private:
  void OrderChainSegments(int n);
};

}  // namespace kv
