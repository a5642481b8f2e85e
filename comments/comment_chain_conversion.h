// "Convert Connect Line to Comment": the chains of the line connection
// search (plotter units, line and arc segments, each chain with the pen of
// its first segment) become polyline comments on the root, each polyline
// its own undo step. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "comments/comment_records.h"

namespace kv {

class TChainStore;
class TCommentStore;

struct TChainConversionOptions {
  // The layer (pages above 20 name no layer of their own: 20).
  int32_t page = 1;
  // The pitch, gap table and hatch pitch of the comment input defaults.
  int32_t pitch = 0;
  std::array<uint8_t, 4> gaps{};
  int32_t hatchPitch = 0;
  // The colour of a pen number (the colour index of its pen table colour).
  std::function<uint8_t(uint8_t pen)> colorOfPen;
  // Called with every finished polyline (to draw it).
  std::function<void(const ComFLinDataTyp&)> finished;
};

// Converts every chain; returns the number of polylines made. The chain
// store itself is left to the caller to free.
int32_t ConvertChainsToComments(TCommentStore& store, const TChainStore& chains,
                                const TChainConversionOptions& options);

}  // namespace kv
