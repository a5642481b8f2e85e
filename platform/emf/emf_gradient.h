// The pictures of a GRADIENTFILL record: each rectangle a strip of its
// colours, all triangles of the record one picture of their box. Shared by
// the HPGL/2 converter and tracemill's page player.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/emf/emf_reader.h"

namespace kv {

struct TEmfGradientPicture {
  // Destination in logical units: the picture's first pixel lies at (x, y)
  // and it runs towards (x + cx, y + cy) (either may be negative).
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t width = 0, height = 0;  // pixels
  // Every pixel painted; otherwise the pixels of no triangle are white and
  // the picture is meant to be laid with white leaving what lies below.
  bool covered = true;
  // 24-bit rows (blue, green, red), each padded to 4 bytes, top row first.
  std::vector<uint8_t> bits;

  std::size_t Stride() const { return (std::size_t(width) * 3 + 3) / 4 * 4; }
};

// Steps of a rectangle's strip, and the most pixels along a side of the
// picture of triangles.
constexpr int32_t kEmfGradientSteps = 256, kEmfGradientSide = 512;

// Calls back with each picture of the record (one picture object reused);
// rectangles of no size, objects indexing no vertex and boxes beyond 32
// bits give none.
void EmfGradientPictures(const TEmfGradientView& g,
                         const std::function<void(const TEmfGradientPicture&)>& out);

}  // namespace kv
