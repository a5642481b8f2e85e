// PNG encoding of a metafile's device-independent bitmaps for the SVG
// writer: 1, 4 and 8 bits per pixel with their colour table (as an indexed
// PNG), 16 and 32 bits (plain or with bit-field masks) and 24 bits, rows
// bottom-up or top-down.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emf/emf_reader.h"

namespace kv {

// Encodes the bitmap's pixels into png (replacing its contents). With a
// stencil colour the bitmap is a mask: its black pixels take the colour
// and every other pixel is transparent. With whiteClear the bitmap is one
// drawn onto the page with SRCAND (white leaves what lies below): each
// pixel gets the least opacity that, laid over white, gives its colour,
// so white is clear. False, png empty, when the bitmap is compressed, of
// another depth, lacks rows or cannot be encoded.
bool EncodeDibPng(const TEmfDib& dib, std::vector<uint8_t>& png, const uint32_t* stencilColor = nullptr,
                  bool whiteClear = false);

}  // namespace kv
