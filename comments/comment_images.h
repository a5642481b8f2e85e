// The images of bitmap comments in comment files: BMP files (file header,
// 40-byte info header, palette, bottom-up rows) compressed as zlib streams
// at the default level.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kv {

struct TRasterImage;

// The largest BMP file a '#' record may inflate to.
inline constexpr uint64_t kComImageCap = uint64_t(1) << 28;

// The zlib stream of the bytes at the default level; false when the
// library fails.
bool CompressStream(std::span<const uint8_t> in, std::vector<uint8_t>& out);

// Inflates a '#' record's stream into a BMP file. It stops at the size the
// BMP file header declares; false when the stream is damaged, ends early,
// is no BMP file or declares more than the cap.
bool InflateBmpStream(std::span<const uint8_t> packed, std::vector<uint8_t>& bmp,
                      uint64_t cap = kComImageCap);

// The image of a BMP file (uncompressed rows of 1, 4, 8, 16, 24 or 32 bits)
// placed in a box of width x height micrometres: rectangle (0, height,
// width, 0), extents width and -height, page 1, SRCCOPY. Nil when the
// headers are damaged or the rows are missing.
std::shared_ptr<TRasterImage> BmpToRasterImage(std::span<const uint8_t> bmp, int32_t width, int32_t height);

// The BMP file of an image.
std::vector<uint8_t> RasterImageToBmp(const TRasterImage& image);

// The packed form of an image as a '#' record holds it (encoded once).
bool PackRasterImage(const TRasterImage& image, std::vector<uint8_t>& packed);

}  // namespace kv
