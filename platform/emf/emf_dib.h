// Bitmaps made for the page player: pictures computed from records (a
// pixel, a gradient) and run-length DIBs expanded, each as an uncompressed
// DIB whose bytes the caller's buffer holds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emf/emf_reader.h"

namespace kv {

// A 24-bit DIB of width x height pixels from rows of blue, green, red
// (top row first, each stride bytes), stored bottom up in storage; the
// result's spans point into storage.
TEmfDib MakeDib24(int32_t width, int32_t height, const uint8_t* rows, std::size_t stride,
                  std::vector<uint8_t>& storage);

// A DIB of 8-bit (RLE8) or 4-bit (RLE4) run lengths expanded to the same
// depth with its colour table; false when it is not one or the runs leave
// the picture. Runs that end early leave the rest at colour 0.
bool ExpandRleDib(const TEmfDib& dib, std::vector<uint8_t>& storage, TEmfDib& out);

}  // namespace kv
