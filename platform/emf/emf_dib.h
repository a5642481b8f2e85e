// Bitmaps made for the page player: pictures computed from records (a
// pixel, a gradient), run-length DIBs expanded and JPEG or PNG ones decoded, each as an uncompressed
// DIB whose bytes the caller's buffer holds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/emf/emf_reader.h"
#include "platform/image_files.h"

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

// The first page of an image file held in memory, read by the image file
// readers from a temporary file without a name (the readers know the kind
// by its bytes; suffix, ".png", ".jpg" or ".bmp", says what the caller
// expects), handed to the sink; the result is what the sink returned, false
// when no page was made. A page that would take more than budget bytes
// with the decoder's scratch memory is not made.
bool LoadFirstImagePage(std::span<const uint8_t> file, const char* suffix, uint64_t budget,
                        const std::function<bool(TImagePage& page)>& sink);

// A DIB whose bits are a JPEG or PNG file, decoded by the image file
// readers into an uncompressed DIB of 1, 4, 8 or 24 bits (rows bottom up,
// with its colour table); false when it is neither or cannot be decoded.
bool DecodeImageDib(const TEmfDib& dib, std::vector<uint8_t>& storage, TEmfDib& out);

// The DIB as the players read it: run lengths expanded, JPEG and PNG bits
// decoded (into storage), any other DIB as it stands.
TEmfDib PlayableDib(const TEmfDib& dib, std::vector<uint8_t>& storage);

}  // namespace kv
