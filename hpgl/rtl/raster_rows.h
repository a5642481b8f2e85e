// Raster row decoding: rows of HP RTL raster data in the compression
// methods 0 to 8 are decoded into the image buffer of TRtlState; a finished
// raster becomes one raster image node.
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
// Frees the image buffer and the seed row.
void FreeRasterBuffers(TRtlState& s);

// TIFF PackBits (runs and literal stretches of at most 127 bytes); the
// encoded bytes are appended to out.
void PackBitsEncodeRow(const uint8_t* src, std::size_t n, std::vector<uint8_t>& out);

}  // namespace kv
