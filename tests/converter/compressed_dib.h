// Bitmaps of metafile records whose bits are a whole JPEG or PNG file,
// made by the test with libjpeg and libpng: a 16 x 16 picture of four
// quarters, red and green above, blue and white below.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/emf/emf_records.h"

namespace kvtest {

constexpr int kQuarterSide = 16;
// The quarters' colours (0xRRGGBB), upper left first.
constexpr uint32_t kQuarterColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

inline std::vector<uint8_t> QuarterRows() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kQuarterSide; ++y)
    for (int x = 0; x < kQuarterSide; ++x) {
      const uint32_t c = kQuarterColours[(y * 2 / kQuarterSide) * 2 + x * 2 / kQuarterSide];
      rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  return rgb;
}

inline std::vector<uint8_t> QuartersPng() {
  const std::vector<uint8_t> rgb = QuarterRows();
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = img.height = kQuarterSide;
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgb.data(), 0, nullptr)) out.clear();
  out.resize(size);
  return out;
}

// At the highest quality and without colour subsampling, so that each
// quarter's middle keeps its colour within a few levels.
inline std::vector<uint8_t> QuartersJpeg() {
  const std::vector<uint8_t> rgb = QuarterRows();
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = c.image_height = kQuarterSide;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(c.next_scanline) * 3 * kQuarterSide);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The two kinds, each with how far a quarter's middle may stray from its
// colour (JPEG is lossy).
struct TCompressedCase {
  const char* name;
  uint32_t compression;
  std::vector<uint8_t> file;
  int tolerance;
};
inline std::vector<TCompressedCase> CompressedCases() {
  return {{"PNG", 5, QuartersPng(), 2}, {"JPEG", 4, QuartersJpeg(), 8}};
}

// The words after type and size of a STRETCHDIBITS record that copies the
// picture (compression 4: the JPEG file, 5: the PNG file) onto the box at
// (x, y) of cx x cy logical units.
inline std::vector<uint32_t> StretchCompressed(uint32_t compression, const std::vector<uint8_t>& file,
                                               int32_t x, int32_t y, int32_t cx, int32_t cy) {
  kv::TEmrStretchDiBits r;
  kv::TEmfBitmapInfoHeader h;
  h.width = h.height = kQuarterSide;
  h.compression = compression;
  h.sizeImage = uint32_t(file.size());
  r.xDest = x, r.yDest = y, r.cxDest = cx, r.cyDest = cy;
  r.cxSrc = r.cySrc = kQuarterSide;
  r.rop = 0x00CC0020;  // SRCCOPY
  r.offBmiSrc = sizeof r;
  r.cbBmiSrc = sizeof h;
  r.offBitsSrc = r.offBmiSrc + r.cbBmiSrc;
  r.cbBitsSrc = uint32_t(file.size());
  std::vector<uint8_t> bytes(sizeof r - 8 + sizeof h);
  std::memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(&r) + 8, sizeof r - 8);
  std::memcpy(bytes.data() + sizeof r - 8, &h, sizeof h);
  bytes.insert(bytes.end(), file.begin(), file.end());
  bytes.resize((bytes.size() + 3) / 4 * 4);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

}  // namespace kvtest
