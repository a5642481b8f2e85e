// Damaged image files of every encoding the readers accept, generated
// here: one drawing (ink strokes on white paper, no row all ink) written
// in each encoding, whole, cut at 10, 50 and 90 % of its bytes, and with
// one byte inverted half-way through. A page made from damaged data names
// the damage and holds no solid row and, cut short, no more ink than the
// whole file; a file not made says why; a whole file names nothing.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "tests/image_bombs.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::string;
using kvtest::Put16;
using kvtest::Put32;

constexpr int kW = 101, kH = 80;

// 0 black ink, 1 white paper, 2 red ink.
int Pix(int x, int y) {
  if ((x + 2 * y) % 23 == 0 || (3 * x - y + 400) % 37 == 0) return 0;
  if (y % 19 == 7 && x > 10 && x < 70) return 2;
  return 1;
}
constexpr uint32_t kRgb[3] = {0x000000, 0xFFFFFF, 0xFF0000};
uint8_t Grey(int v) { return v == 1 ? 255 : v == 2 ? 76 : 0; }

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- BMP ---------------------------------------------------------------------------

Bytes BmpFile(int bpp, uint32_t compression, bool topDown, const Bytes& data, bool fields = false) {
  const std::vector<uint32_t> palette =
      bpp <= 8 ? std::vector<uint32_t>{kRgb[0], kRgb[1], kRgb[2]} : std::vector<uint32_t>{};
  const uint32_t paletteBytes = bpp == 1 ? 8 : uint32_t(palette.size()) * 4;
  const uint32_t off = 14 + 40 + paletteBytes + (fields ? 12 : 0);
  Bytes b = "BM";
  Put32(b, off + uint32_t(data.size()));
  Put32(b, 0);
  Put32(b, off);
  Put32(b, 40);
  Put32(b, kW);
  Put32(b, uint32_t(topDown ? -kH : kH));
  Put16(b, 1);
  Put16(b, uint32_t(bpp));
  Put32(b, fields ? 3 : compression);
  Put32(b, uint32_t(data.size()));
  Put32(b, 11811);
  Put32(b, 11811);
  Put32(b, bpp == 1 ? 2 : uint32_t(palette.size()));
  Put32(b, 0);
  if (fields) {
    if (bpp == 16)
      Put32(b, 0xF800), Put32(b, 0x07E0), Put32(b, 0x001F);
    else
      Put32(b, 0xFF0000), Put32(b, 0x00FF00), Put32(b, 0x0000FF);
  }
  if (bpp == 1)
    Put32(b, kRgb[0]), Put32(b, kRgb[1]);
  else
    for (uint32_t c : palette) Put32(b, c);
  return b + data;
}

Bytes BmpPlain(int bpp, bool topDown, bool fields = false) {
  Bytes data;
  for (int k = 0; k < kH; ++k) {
    const int y = topDown ? k : kH - 1 - k;
    Bytes row;
    uint8_t acc = 0;
    int bits = 0;
    for (int x = 0; x < kW; ++x) {
      const int v = Pix(x, y);
      const uint32_t c = kRgb[v];
      if (bpp <= 8) {
        const int index = bpp == 1 ? (v == 1 ? 1 : 0) : v;
        acc = uint8_t(acc << bpp | index);
        bits += bpp;
        if (bits == 8) row += char(acc), acc = 0, bits = 0;
      } else if (bpp == 16) {
        const uint32_t r = c >> 16 & 255, g = c >> 8 & 255, bl = c & 255;
        Put16(row,
              fields ? (r >> 3) << 11 | (g >> 2) << 5 | bl >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3);
      } else {
        row += char(c & 255), row += char(c >> 8 & 255), row += char(c >> 16 & 255);
        if (bpp == 32) row += '\0';
      }
    }
    if (bits) row += char(acc << (8 - bits));
    while (row.size() % 4) row += '\0';
    data += row;
  }
  return BmpFile(bpp, 0, topDown, data, fields);
}

Bytes BmpRle(int bpp) {
  Bytes data;
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW;) {
      int n = 1;
      while (x + n < kW && n < 254 && Pix(x + n, y) == Pix(x, y)) ++n;
      const int v = Pix(x, y);
      data += char(n);
      data += char(bpp == 8 ? v : v << 4 | v);
      x += n;
    }
    data += Bytes("\0\0", 2);
  }
  data += Bytes("\0\1", 2);
  return BmpFile(bpp, bpp == 8 ? 1 : 2, false, data);
}

// ---- PCX ---------------------------------------------------------------------------

Bytes PcxFile(int bpp, int planes) {
  const int bpl = ((kW * bpp + 7) / 8 + 1) / 2 * 2;
  Bytes b(128, '\0');
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = char(bpp);
  b[8] = char(kW - 1), b[10] = char(kH - 1);
  b[12] = 72, b[14] = 72;
  for (int i = 0; i < 3; ++i) {  // the 16-colour palette
    b[16 + 3 * i] = char(kRgb[i] >> 16), b[17 + 3 * i] = char(kRgb[i] >> 8), b[18 + 3 * i] = char(kRgb[i]);
  }
  b[65] = char(planes);
  b[66] = char(bpl);
  for (int y = 0; y < kH; ++y) {
    Bytes line;
    for (int pl = 0; pl < planes; ++pl) {
      Bytes plane(std::size_t(bpl), '\0');
      for (int x = 0; x < kW; ++x) {
        const int v = Pix(x, y);
        if (bpp == 8) {
          plane[std::size_t(x)] = char(planes == 1 ? v : kRgb[v] >> (16 - 8 * pl));
        } else {
          const int index = planes == 1 ? (v == 1) : v;
          if (index >> pl & 1) plane[std::size_t(x / 8)] = char(plane[std::size_t(x / 8)] | 0x80 >> (x % 8));
        }
      }
      line += plane;
    }
    for (std::size_t i = 0; i < line.size();) {
      std::size_t n = 1;
      while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
      if (n > 1 || (uint8_t(line[i]) & 0xC0) == 0xC0) b += char(0xC0 | n);
      b += line[i];
      i += n;
    }
  }
  if (bpp == 8 && planes == 1) {
    b += '\x0C';
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = kRgb[i < 3 ? i : 1];
      b += char(c >> 16), b += char(c >> 8), b += char(c);
    }
  }
  return b;
}

// ---- PNG ---------------------------------------------------------------------------

void PngWriteData(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Bytes*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void PngFlush(png_structp) {}

Bytes PngFile(int type, int depth, bool interlaced) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWriteData, PngFlush);
  // Small image-data chunks, as many writers make them: damage lies in one.
  png_set_compression_buffer_size(png, 512);
  png_set_IHDR(png, info, kW, kH, depth, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color pal[3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, pal, depth == 1 ? 2 : 3);
  png_write_info(png, info);
  const int channels = type == PNG_COLOR_TYPE_RGB          ? 3
                       : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                           : 1;
  std::vector<Bytes> rows(kH);
  std::vector<png_bytep> pointers(kH);
  for (int y = 0; y < kH; ++y) {
    std::vector<int> samples;
    for (int x = 0; x < kW; ++x) {
      const int v = Pix(x, y);
      const uint32_t c = kRgb[v];
      const int max = (1 << depth) - 1;
      if (type == PNG_COLOR_TYPE_PALETTE) {
        samples.push_back(depth == 1 ? v == 1 : v);
      } else if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        samples.push_back(Grey(v) * max / 255);
        if (channels == 2) samples.push_back(max);
      } else {
        for (int k = 2; k >= 0; --k) samples.push_back(int(c >> (8 * k) & 255) * max / 255);
        if (channels == 4) samples.push_back(max);
      }
    }
    Bytes& row = rows[std::size_t(y)];
    uint32_t acc = 0;
    int bits = 0;
    for (int s : samples) {
      if (depth == 16) {
        row += char(s >> 8), row += char(s & 255);
        continue;
      }
      acc = acc << depth | uint32_t(s);
      bits += depth;
      if (bits == 8) row += char(acc), acc = 0, bits = 0;
    }
    if (bits) row += char(acc << (8 - bits));
    pointers[std::size_t(y)] = reinterpret_cast<png_bytep>(row.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- GIF ---------------------------------------------------------------------------

Bytes GifFile(const std::string& path, bool interlaced, int frames) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) return {};
  // Black first, as the palettes of many drawings have it.
  GifColorType colours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, kW, kH, 2, 1, map);
  std::vector<GifPixelType> line(kW);
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int f = 0; f < frames; ++f) {
    EGifPutImageDesc(g, 0, 0, kW, kH, interlaced, nullptr);
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
      for (int y = interlaced ? kStart[pass] : 0; y < kH; y += interlaced ? kStep[pass] : 1) {
        for (int x = 0; x < kW; ++x) line[std::size_t(x)] = GifPixelType(Pix(x, y));
        EGifPutLine(g, line.data(), kW);
      }
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return ReadAll(path);
}

// ---- JPEG --------------------------------------------------------------------------

Bytes JpegFile(const std::string& path, bool progressive) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(kW * 3);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) row[std::size_t(3 * x + k)] = uint8_t(kRgb[Pix(x, y)] >> (16 - 8 * k));
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return ReadAll(path);
}

// ---- TIFF: an uncompressed file of ours, recompressed by tiffcp -------------------

enum TTiffBase { kBilevel, kGrey, kPalette, kRgb24 };

bool TiffBaseFile(const std::string& path, TTiffBase base) {
  TIFF* t = TIFFOpenExt(path.c_str(), "w", nullptr);
  if (!t) return false;
  const int spp = base == kRgb24 ? 3 : 1, bps = base == kBilevel ? 1 : 8;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kH));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kH));
  const uint16_t photo = base == kBilevel   ? PHOTOMETRIC_MINISWHITE
                         : base == kGrey    ? PHOTOMETRIC_MINISBLACK
                         : base == kPalette ? PHOTOMETRIC_PALETTE
                                            : PHOTOMETRIC_RGB;
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
  std::vector<uint16_t> r(256, 65535), g(256, 65535), b(256, 65535);
  r[0] = g[0] = b[0] = 0;
  g[2] = b[2] = 0;
  if (base == kPalette) TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  std::vector<uint8_t> row(std::size_t(kW) * 3);
  for (int y = 0; y < kH; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < kW; ++x) {
      const int v = Pix(x, y);
      if (base == kBilevel) {
        if (v != 1) row[std::size_t(x / 8)] = uint8_t(row[std::size_t(x / 8)] | 0x80 >> (x % 8));
      } else if (base == kGrey) {
        row[std::size_t(x)] = Grey(v);
      } else if (base == kPalette) {
        row[std::size_t(x)] = uint8_t(v);
      } else {
        for (int k = 0; k < 3; ++k) row[std::size_t(3 * x + k)] = uint8_t(kRgb[v] >> (16 - 8 * k));
      }
    }
    if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

// ---- reading -----------------------------------------------------------------------

struct TRead {
  bool made = false;
  std::string said;  // the damage of a made page, or why none was made
  int ink = 0;
  std::vector<int> solidRows;
};

bool IsInk(uint32_t c) {
  const uint32_t r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
  return r < 160 || g < 160 || b < 160;
}

uint32_t ColourAt(const kv::TImagePage& p, int x, int yTop) {
  const int y = p.height - 1 - yTop;
  const uint64_t stride = uint64_t((p.width * p.bitsPerPixel + 31) / 32) * 4;
  const uint8_t* row = p.bits.data() + stride * uint64_t(y);
  if (p.bitsPerPixel == 24)
    return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  uint32_t index = 0;
  if (p.bitsPerPixel == 8) index = row[x];
  if (p.bitsPerPixel == 4) index = x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4;
  if (p.bitsPerPixel == 1) index = row[x / 8] >> (7 - x % 8) & 1;
  return index < p.palette.size() ? p.palette[index] & 0xFFFFFF : 0;
}

TRead Read(const std::string& path) {
  TRead out;
  kv::TMemoryBudget budget;
  const int32_t n = kv::LoadImageFilePages(
      path,
      [&](int32_t index, kv::TImagePage* p) {
        if (!p || index > 0) return;
        out.made = true;
        for (int y = 0; y < p->height; ++y) {
          int row = 0;
          for (int x = 0; x < p->width; ++x) row += IsInk(ColourAt(*p, x, y));
          out.ink += row;
          if (row == p->width) out.solidRows.push_back(y);
        }
      },
      budget,
      [&](int32_t index, const kv::TImagePage& p) {
        // Every page's words: a later frame's damage is named on it.
        if (index == 0 && !p.made) out.said = kv::ImageRefusalText(p, budget);
        if (p.made) out.said += p.damage;
      });
  if (n == 0) {
    kv::TImageFileInfo info;
    kv::ReadImageFileInfo(path, info, &out.said);
  }
  return out;
}

struct TEncoding {
  std::string name;
  Bytes bytes;
};

std::vector<TEncoding> Encodings(const std::string& dir) {
  std::vector<TEncoding> e;
  for (int bpp : {1, 4, 8, 16, 24, 32})
    e.push_back({"bmp" + std::to_string(bpp) + ".bmp", BmpPlain(bpp, false)});
  e.push_back({"bmp8-top-down.bmp", BmpPlain(8, true)});
  e.push_back({"bmp24-top-down.bmp", BmpPlain(24, true)});
  e.push_back({"bmp16-fields.bmp", BmpPlain(16, false, true)});
  e.push_back({"bmp32-fields.bmp", BmpPlain(32, false, true)});
  e.push_back({"bmp-rle4.bmp", BmpRle(4)});
  e.push_back({"bmp-rle8.bmp", BmpRle(8)});
  e.push_back({"pcx1.pcx", PcxFile(1, 1)});
  e.push_back({"pcx4.pcx", PcxFile(1, 4)});
  e.push_back({"pcx8.pcx", PcxFile(8, 1)});
  e.push_back({"pcx24.pcx", PcxFile(8, 3)});
  const struct {
    const char* name;
    int type, depth;
    bool interlaced;
  } pngs[] = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey2", PNG_COLOR_TYPE_GRAY, 2, false},
      {"grey4", PNG_COLOR_TYPE_GRAY, 4, false},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
      {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false},
      {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
      {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
      {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
      {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true},
      {"palette8-interlaced", PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  for (const auto& p : pngs)
    e.push_back({std::string("png-") + p.name + ".png", PngFile(p.type, p.depth, p.interlaced)});
  e.push_back({"plain.gif", GifFile(dir + "made.gif", false, 1)});
  e.push_back({"interlaced.gif", GifFile(dir + "made.gif", true, 1)});
  e.push_back({"two-frames.gif", GifFile(dir + "made.gif", false, 2)});
  e.push_back({"baseline.jpg", JpegFile(dir + "made.jpg", false)});
  e.push_back({"progressive.jpg", JpegFile(dir + "made.jpg", true)});
  const struct {
    const char* name;
    TTiffBase base;
  } bases[] = {{"bilevel", kBilevel}, {"grey", kGrey}, {"palette", kPalette}, {"rgb", kRgb24}};
  for (const auto& b : bases) {
    const std::string base = dir + b.name + "-base.tif";
    if (!TiffBaseFile(base, b.base)) continue;
    for (const char* compression : {"none", "lzw", "packbits", "zip", "g3", "g4"}) {
      if (std::string(compression).starts_with("g") && b.base != kBilevel) continue;
      const struct {
        const char* name;
        std::vector<std::string> args;
      } layouts[] = {{"one-strip", {"-r", "10000"}},
                     {"strips", {"-r", "16"}},
                     {"tiles", {"-t", "-w", "32", "-l", "32"}}};
      for (const auto& l : layouts) {
        if (std::string(compression).starts_with("g") && std::string(l.name) == "tiles") continue;
        const std::string name = std::string("tiff-") + b.name + "-" + compression + "-" + l.name + ".tif";
        std::vector<std::string> argv{"tiffcp", "-c", compression};
        argv.insert(argv.end(), l.args.begin(), l.args.end());
        argv.push_back(base);
        argv.push_back(dir + name);
        if (kvtest::RunTool(argv, "/dev/null") != 0) {
          ADD_FAILURE() << "tiffcp could not write " << name;
          continue;
        }
        e.push_back({name, ReadAll(dir + name)});
      }
    }
  }
  return e;
}

}  // namespace

TEST(ImageDamage, EveryEncodingCutOrDamagedDrawsWhatItHoldsAndSaysSo) {
  if (!kvtest::ToolExists("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  for (const TEncoding& e : Encodings(dir)) {
    SCOPED_TRACE(e.name);
    ASSERT_GT(e.bytes.size(), 100u);
    const std::string wholePath = dir + "whole-" + e.name;
    kvtest::WriteText(wholePath, e.bytes);
    const TRead whole = Read(wholePath);
    ASSERT_TRUE(whole.made) << whole.said;
    EXPECT_TRUE(whole.said.empty()) << whole.said;
    EXPECT_TRUE(whole.solidRows.empty());
    EXPECT_GT(whole.ink, 0);
    for (int percent : {10, 50, 90, 0}) {
      Bytes damaged = e.bytes;
      std::string what;
      if (percent) {
        damaged.resize(damaged.size() * std::size_t(percent) / 100);
        what = "cut at " + std::to_string(percent) + " %";
      } else {
        damaged[damaged.size() / 2] = char(~damaged[damaged.size() / 2]);
        what = "one byte inverted half-way";
      }
      const std::string path = dir + std::to_string(percent) + "-" + e.name;
      kvtest::WriteText(path, damaged);
      const TRead r = Read(path);
      if (!r.made) {
        // Not made: the reason is given, and for a file cut short, that
        // its data is cut short or damaged.
        EXPECT_FALSE(r.said.empty()) << what;
        continue;
      }
      EXPECT_TRUE(r.solidRows.empty()) << what << ": " << r.solidRows.size() << " solid rows, the first "
                                       << r.solidRows[0] << "; said: " << r.said;
      if (percent) {
        EXPECT_FALSE(r.said.empty()) << what << ": drawn without a word";
        EXPECT_LE(r.ink, whole.ink) << what << ": more ink than the whole file; said: " << r.said;
      }
    }
  }
}

// A whole TIFF of every layout read strip by strip or tile by tile gives
// the pixels the library's whole-image reading gives.
TEST(ImageDamage, WholeTiffsGiveTheWholeImageReadingsPixels) {
  if (!kvtest::ToolExists("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  int compared = 0;
  for (const TEncoding& e : Encodings(dir)) {
    if (!e.name.starts_with("tiff-") || e.name.find("bilevel") != std::string::npos) continue;
    SCOPED_TRACE(e.name);
    const std::string path = dir + "whole-" + e.name;
    kvtest::WriteText(path, e.bytes);
    TIFF* t = TIFFOpenExt(path.c_str(), "r", nullptr);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> rgba(std::size_t(kW) * kH);
    ASSERT_EQ(TIFFReadRGBAImageOriented(t, kW, kH, rgba.data(), ORIENTATION_BOTLEFT, 0), 1);
    TIFFClose(t);
    std::vector<uint8_t> bits;
    kv::TMemoryBudget budget;
    kv::LoadImageFilePages(
        path, [&](int32_t, kv::TImagePage* p) { bits = p ? p->bits : std::vector<uint8_t>{}; }, budget);
    const std::size_t stride = std::size_t((kW * 24 + 31) / 32 * 4);
    ASSERT_EQ(bits.size(), stride * kH);
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t c = rgba[std::size_t(y) * kW + std::size_t(x)];
        const uint8_t* d = bits.data() + stride * std::size_t(y) + std::size_t(x) * 3;
        differ += d[0] != TIFFGetB(c) || d[1] != TIFFGetG(c) || d[2] != TIFFGetR(c);
      }
    EXPECT_EQ(differ, 0);
    ++compared;
  }
  EXPECT_EQ(compared, 36);
}
