// Raster row decoding: rows of HP RTL raster data in the compression
// methods 0 to 8 are decoded into the image buffer of TRtlState; a finished
// raster becomes one raster image node. A raster past the drawing's memory
// budget is dropped and counted; an allocation the system refuses within
// the budget is no such cut: std::bad_alloc goes on to the interpreter's
// guard, and the open ends with "out of memory".
#pragma once

#include <cstdint>
#include <vector>

#include "model/drawing.h"

namespace kv {

// One-bit rasters of a declared width up to kMaxDirectWidth pixels are
// decoded straight into their node's bits, laid out whole at once when the
// node takes up to kMaxDirectStart bytes.
constexpr int32_t kMaxDirectWidth = 1 << 20;
constexpr uint64_t kMaxDirectStart = uint64_t(128) << 20;

// ESC*b#V (plane = true) and ESC*b#W: n data bytes follow in the input.
void TransferRasterRow(TDrawing& d, int64_t n, bool plane);
// ESC*rC while the raster is active.
void FinishRasterImage(TDrawing& d);
// ESC*b#Y of n > 0 rows while a raster of declared height is decoded. Blank
// rows are laid out like any other while the drawing's rasters stay within
// kMaxDirectStart bytes; a skip that would take them past it splits the
// raster instead: the rows so far become a node, the skipped rows one blank
// row stretched over their place (drawn as they would be), and the rows
// after a new part. Returns false when it did nothing and the row is moved
// as usual.
bool SplitAtSkip(TDrawing& d, int32_t n);
// Frees the image buffer and the seed row.
void FreeRasterBuffers(TRtlState& s);

// TIFF PackBits (runs and literal stretches of at most 127 bytes); the
// encoded bytes are appended to out.
void PackBitsEncodeRow(const uint8_t* src, std::size_t n, std::vector<uint8_t>& out);

}  // namespace kv
