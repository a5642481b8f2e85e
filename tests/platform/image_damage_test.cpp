// Damaged image files of every encoding the readers accept: one drawing
// (ink strokes on white paper, no row all ink) written in each encoding,
// by the writers here and by the programs of netpbm, libtiff, ImageMagick,
// libjpeg and giflib, whole, cut at 5, 10, 30, 50, 60, 90 and 95 % of its
// bytes, with one byte inverted at a quarter, half and three quarters of
// the way, in its width, in a TIFF's strip offsets and in its page
// directory. A page made from damaged data holds no solid row and, cut
// short, names the damage and holds no more ink than the whole file; a
// file not made says why; a whole file names nothing and, written by
// another program, is drawn as a peer's reader reads it (over white paper
// where it is transparent); no page of a three-page TIFF is lost without a
// word.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/image_files.h"
#include "tests/image_bombs.h"
#include "tests/image_tools.h"
#include "tests/jpeg2000_writer.h"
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
  int pages = 0;                // pages made
  std::vector<uint32_t> first;  // the first page's colours, top row first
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
        if (!p) return;
        ++out.pages;
        if (index > 0) return;
        out.made = true;
        for (int y = 0; y < p->height; ++y) {
          int row = 0;
          for (int x = 0; x < p->width; ++x) {
            const uint32_t c = ColourAt(*p, x, y);
            out.first.push_back(c);
            row += IsInk(c);
          }
          out.ink += row;
          if (row == p->width) out.solidRows.push_back(y);
        }
      },
      budget,
      [&](int32_t index, const kv::TImagePage& p) {
        // Every page's words: a later frame's damage, or why it was not
        // made, is named on it.
        if (!p.made) out.said += kv::ImageRefusalText(p, budget);
        if (p.made) out.said += p.damage;
        (void)index;
      });
  if (n == 0) {
    kv::TImageFileInfo info;
    kv::ReadImageFileInfo(path, info, &out.said);
  }
  return out;
}

// The program that reads a file of this name as netpbm does.
std::string PeerReader(const std::string& name) {
  if (name.ends_with(".bmp")) return "bmptopnm";
  if (name.ends_with(".pcx")) return "pcxtoppm";
  if (name.ends_with(".png")) return "pngtopam";
  if (name.ends_with(".gif")) return "giftopnm";
  if (name.ends_with(".tif")) return "tifftopnm";
  if (name.ends_with(".jpg")) return "jpegtopnm";
  return "";
}

struct TEncoding {
  std::string name;
  Bytes bytes;
  // Of a file another program wrote: the program that reads it for the
  // peer's picture, as an argument vector ("{}" the file) writing a PPM on
  // its standard output, and how far a lossy file's pixels may differ from
  // it (in any channel).
  std::vector<std::string> peer;
  int tolerance = 0;

  TEncoding(std::string n, Bytes b, std::vector<std::string> p = {}, int t = 0)
      : name(std::move(n)), bytes(std::move(b)), peer(std::move(p)), tolerance(t) {}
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
  // Files of netpbm's writers, from a PPM (and a PBM of the ink) of the
  // drawing; each is read back by netpbm's own reader for the peer's
  // picture.
  const std::string ppm = dir + "drawing.ppm", pbm = dir + "drawing.pbm";
  {
    Bytes p6 = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    Bytes p4 = "P4\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n";
    for (int y = 0; y < kH; ++y) {
      Bytes bits(std::size_t((kW + 7) / 8), '\0');
      for (int x = 0; x < kW; ++x) {
        const uint32_t c = kRgb[Pix(x, y)];
        p6 += char(c >> 16), p6 += char(c >> 8 & 255), p6 += char(c & 255);
        if (Pix(x, y) != 1) bits[std::size_t(x / 8)] = char(bits[std::size_t(x / 8)] | 0x80 >> (x % 8));
      }
      p4 += bits;
    }
    kvtest::WriteText(ppm, p6);
    kvtest::WriteText(pbm, p4);
  }
  const struct {
    const char* name;
    std::vector<std::string> argv;  // the source's path last
    bool bilevel;
  } netpbm[] = {
      {"netpbm-bmp4.bmp", {"ppmtobmp", "-bpp", "4"}, false},
      {"netpbm-bmp8.bmp", {"ppmtobmp", "-bpp", "8"}, false},
      {"netpbm-bmp24.bmp", {"ppmtobmp", "-bpp", "24"}, false},
      {"netpbm-bmp-os2.bmp", {"ppmtobmp", "-os2", "-bpp", "8"}, false},
      {"netpbm-bmp1.bmp", {"ppmtobmp", "-bpp", "1"}, true},
      {"netpbm.pcx", {"ppmtopcx"}, false},
      {"netpbm-packed.pcx", {"ppmtopcx", "-packed"}, false},
      {"netpbm-8bit.pcx", {"ppmtopcx", "-8bit"}, false},
      {"netpbm-24bit.pcx", {"ppmtopcx", "-24bit"}, false},
      {"netpbm-bilevel.pcx", {"ppmtopcx"}, true},
      {"netpbm.png", {"pnmtopng"}, false},
      {"netpbm-interlaced.png", {"pnmtopng", "-interlace"}, false},
      {"netpbm-bilevel.png", {"pnmtopng"}, true},
      {"netpbm.gif", {"ppmtogif"}, false},
      {"netpbm-interlaced.gif", {"ppmtogif", "-interlace"}, false},
      {"netpbm-lzw.tif", {"pnmtotiff", "-lzw", "-rowsperstrip", "8"}, false},
      {"netpbm-packbits.tif", {"pnmtotiff", "-packbits"}, false},
      {"netpbm-flate.tif", {"pnmtotiff", "-flate", "-rowsperstrip", "16"}, false},
      {"netpbm-truecolor.tif", {"pnmtotiff", "-truecolor", "-lzw"}, false},
      {"netpbm-g3.tif", {"pnmtotiff", "-g3", "-rowsperstrip", "8"}, true},
      {"netpbm-g4.tif", {"pnmtotiff", "-g4"}, true},
      {"netpbm-bilevel-lzw.tif", {"pnmtotiff", "-lzw", "-minisblack"}, true},
      {"netpbm.jpg", {"pnmtojpeg", "-quality", "95"}, false},
      {"netpbm-grey.jpg", {"pnmtojpeg", "-greyscale"}, false},
  };
  for (const auto& n : netpbm) {
    std::vector<std::string> argv = n.argv;
    argv.push_back(n.bilevel ? pbm : ppm);
    if (kvtest::RunTool(argv, dir + n.name) != 0) {
      ADD_FAILURE() << n.argv[0] << " could not write " << n.name;
      continue;
    }
    e.push_back({n.name, ReadAll(dir + n.name), {PeerReader(n.name), "{}"}});
  }
  // Files of ImageMagick's, libjpeg's, giflib's and libtiff's programs,
  // with the options of theirs the readers must take: alpha over paper,
  // tiles, 16 bits, RLE, CMYK, arithmetic coding, restart markers,
  // progressive scans. ImageMagick reads each back over white paper for the
  // peer's picture.
  const std::string gif = dir + "netpbm.gif", rgbTiff = dir + "rgb-base.tif";
  const std::vector<std::string> magick{"convert",  "{}[0]",  "-background", "white",
                                        "-flatten", "-depth", "8",           "PPM:-"};
  const struct {
    const char* name;
    std::vector<std::string> argv;  // "{in}" the drawing, "{pbm}" its ink, "{out}" the file
    int tolerance;                  // of a lossy encoding
  } others[] = {
      {"im-rgba-lzw.tif", {"convert", "{in}", "-transparent", "white", "-compress", "lzw", "TIFF:{out}"}, 0},
      {"im-associated-zip-tiles.tif",
       {"convert", "{in}", "-transparent", "white", "-define", "tiff:alpha=associated", "-define",
        "tiff:tile-geometry=32x32", "-compress", "zip", "TIFF:{out}"},
       0},
      {"im-grey16.tif",
       {"convert", "{in}", "-colorspace", "gray", "-depth", "16", "-compress", "lzw", "TIFF:{out}"},
       0},
      {"im-palette.tif", {"convert", "{in}", "-type", "palette", "-compress", "lzw", "TIFF:{out}"}, 0},
      {"im-jpeg.tif", {"convert", "{in}", "-compress", "jpeg", "-quality", "95", "TIFF:{out}"}, 24},
      {"im-g4.tif", {"convert", "{pbm}", "-compress", "group4", "TIFF:{out}"}, 0},
      {"im-fax.tif", {"convert", "{pbm}", "-compress", "fax", "TIFF:{out}"}, 0},
      {"im-transparent.gif", {"convert", "{in}", "-transparent", "white", "GIF:{out}"}, 0},
      {"im-interlaced.gif", {"convert", "{in}", "-interlace", "GIF", "GIF:{out}"}, 0},
      {"im.bmp", {"convert", "{in}", "BMP:{out}"}, 0},
      {"im-alpha.bmp", {"convert", "{in}", "-transparent", "white", "BMP:{out}"}, 0},
      {"im-rle8.bmp", {"convert", "{in}", "-type", "palette", "-compress", "rle", "BMP3:{out}"}, 0},
      {"im.pcx", {"convert", "{in}", "PCX:{out}"}, 0},
      {"im-palette.pcx", {"convert", "{in}", "-type", "palette", "PCX:{out}"}, 0},
      {"im-rgba.png", {"convert", "{in}", "-transparent", "white", "PNG32:{out}"}, 0},
      {"im-grey-alpha.png",
       {"convert", "{in}", "-colorspace", "gray", "-transparent", "white", "PNG:{out}"},
       0},
      {"im-16.png", {"convert", "{in}", "-depth", "16", "PNG48:{out}"}, 0},
      {"im-interlaced.png", {"convert", "{in}", "-interlace", "PNG", "PNG:{out}"}, 0},
      {"im-progressive.jpg", {"convert", "{in}", "-interlace", "JPEG", "-quality", "95", "JPEG:{out}"}, 24},
      {"im-420.jpg", {"convert", "{in}", "-sampling-factor", "2x2", "-quality", "90", "JPEG:{out}"}, 24},
      {"im-cmyk.jpg", {"convert", "{in}", "-colorspace", "cmyk", "-quality", "95", "JPEG:{out}"}, 24},
      {"cjpeg-progressive.jpg", {"cjpeg", "-progressive", "-quality", "95", "-outfile", "{out}", "{in}"}, 24},
      {"cjpeg-arithmetic.jpg", {"cjpeg", "-arithmetic", "-quality", "95", "-outfile", "{out}", "{in}"}, 24},
      {"cjpeg-restart.jpg", {"cjpeg", "-restart", "1", "-quality", "95", "-outfile", "{out}", "{in}"}, 24},
      {"pnmtojpeg-progressive.jpg",
       {"sh", "-c", "pnmtojpeg --progressive \"$1\" > \"$2\"", "sh", "{in}", "{out}"},
       24},
      {"giftool-interlaced.gif", {"sh", "-c", "giftool -i 1 < \"$1\" > \"$2\"", "sh", gif, "{out}"}, 0},
      {"im.jp2", {"convert", "{in}", "JP2:{out}"}, 24},
      {"im.j2k", {"convert", "{in}", "-quality", "40", "J2K:{out}"}, 64},
      {"tiff2rgba.tif", {"tiff2rgba", "-c", "lzw", rgbTiff, "{out}"}, 0},
      {"ppm2tiff.tif", {"ppm2tiff", "-c", "zip", "-r", "16", "{in}", "{out}"}, 0},
  };
  for (const auto& o : others) {
    const std::string out = dir + o.name;
    std::vector<std::string> argv = o.argv;
    for (std::string& a : argv) {
      if (a == "{in}") a = ppm;
      if (a == "{pbm}") a = pbm;
      if (const std::size_t at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, out);
    }
    if (kvtest::RunTool(argv, "/dev/null") != 0) {
      ADD_FAILURE() << argv[0] << " could not write " << o.name;
      continue;
    }
    e.push_back({o.name, ReadAll(out), magick, o.tolerance});
  }
  // Three pages in one TIFF: the palette page, the grey one and the
  // bilevel one, each LZW.
  if (kvtest::RunTool({"tiffcp", "-c", "lzw", dir + "palette-base.tif", dir + "grey-base.tif",
                       dir + "bilevel-base.tif", dir + "three-pages.tif"},
                      "/dev/null") == 0)
    e.push_back({"tiff-three-pages.tif", ReadAll(dir + "three-pages.tif")});
  return e;
}

// The offsets of a TIFF's first directory, of its StripOffsets (or
// TileOffsets) values and of its ImageWidth value (0 where not found).
struct TTiffFields {
  std::size_t directory = 0, offsets = 0, width = 0;
};

// The 16- and 32-bit values of a TIFF at a byte, in its byte order.
uint32_t TiffU16(const Bytes& b, std::size_t at) {
  const auto c0 = uint8_t(b[at]), c1 = uint8_t(b[at + 1]);
  return b[0] == 'I' ? uint32_t(c0 | c1 << 8) : uint32_t(c1 | c0 << 8);
}
uint32_t TiffU32(const Bytes& b, std::size_t at) {
  return b[0] == 'I' ? TiffU16(b, at) | TiffU16(b, at + 2) << 16 : TiffU16(b, at) << 16 | TiffU16(b, at + 2);
}

TTiffFields FindTiffFields(const Bytes& b) {
  TTiffFields f;
  if (b.size() < 8) return f;
  auto u16 = [&](std::size_t at) { return TiffU16(b, at); };
  auto u32 = [&](std::size_t at) { return TiffU32(b, at); };
  f.directory = u32(4);
  if (f.directory + 2 > b.size()) return f;
  const uint32_t n = u16(f.directory);
  for (uint32_t k = 0; k < n && f.directory + 2 + 12 * (k + 1) <= b.size(); ++k) {
    const std::size_t entry = f.directory + 2 + 12 * k;
    const uint32_t tag = u16(entry), count = u32(entry + 4);
    const std::size_t value = count == 1 ? entry + 8 : u32(entry + 8);
    if (tag == 256) f.width = entry + 8;
    if ((tag == 273 || tag == 324) && value < b.size()) f.offsets = value;
  }
  return f;
}

// The offset of the width field of a file of this name (0 where none).
std::size_t WidthField(const std::string& name, const Bytes& b) {
  if (name.ends_with(".bmp")) return 18;
  if (name.ends_with(".pcx")) return 8;
  if (name.ends_with(".png")) return 16;
  if (name.ends_with(".gif")) return 6;
  if (name.ends_with(".tif")) return FindTiffFields(b).width;
  return 0;
}

// Whether the peer's reader draws the file's first page with our colours.
bool DrawnAsThePeerDrawsIt(const std::string& peer, const std::string& path, const std::string& dir,
                           const TRead& ours) {
  kvtest::TPnm theirs;
  const std::string pnm = dir + "peer-damaged.pnm";
  if (kvtest::RunTool({peer, path}, pnm) != 0 || !kvtest::ReadPnm(pnm, theirs)) return false;
  if (theirs.width != kW || theirs.height != kH || ours.first.size() != std::size_t(kW) * kH) return false;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (theirs.At(x, y) != ours.first[std::size_t(y) * kW + x]) return false;
  return true;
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
    // A file written by another program is drawn as a peer's reader reads
    // it (a lossy one within its tolerance).
    if (!e.peer.empty()) {
      std::vector<std::string> argv = e.peer;
      for (std::string& a : argv)
        if (const std::size_t at = a.find("{}"); at != std::string::npos) a.replace(at, 2, wholePath);
      kvtest::TPnm theirs;
      const std::string pnm = dir + "peer-" + e.name + ".pnm";
      ASSERT_EQ(kvtest::RunTool(argv, pnm), 0) << argv[0];
      ASSERT_TRUE(kvtest::ReadPnm(pnm, theirs)) << argv[0];
      ASSERT_EQ(theirs.width, kW);
      ASSERT_EQ(theirs.height, kH);
      ASSERT_EQ(whole.first.size(), std::size_t(kW) * kH);
      int differ = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint32_t a = theirs.At(x, y), b = whole.first[std::size_t(y) * kW + x];
          for (int k = 0; k < 24; k += 8)
            if (std::abs(int(a >> k & 255) - int(b >> k & 255)) > e.tolerance) {
              ++differ;
              break;
            }
        }
      EXPECT_EQ(differ, 0) << "pixels unlike " << argv[0] << "'s";
    }
    const std::string peer = PeerReader(e.name);
    if (e.name == "tiff-three-pages.tif") {
      EXPECT_EQ(whole.pages, 3);
    }
    const TTiffFields tiff = e.name.ends_with(".tif") ? FindTiffFields(e.bytes) : TTiffFields{};
    struct TDamage {
      std::string what;
      int cut = 0;             // percent kept, or 0
      std::size_t invert = 0;  // the byte inverted, when not cut
    };
    std::vector<TDamage> damages;
    for (int percent : {5, 10, 30, 50, 60, 90, 95})
      damages.push_back({"cut at " + std::to_string(percent) + " %", percent});
    for (int quarter : {1, 2, 3})
      damages.push_back(
          {"a byte inverted at " + std::to_string(25 * quarter) + " %", 0, e.bytes.size() * quarter / 4});
    if (const std::size_t w = WidthField(e.name, e.bytes))
      damages.push_back({"its width's low byte inverted", 0, w});
    if (tiff.offsets) damages.push_back({"a strip offset inverted", 0, tiff.offsets + 1});
    if (tiff.directory) damages.push_back({"its directory's count inverted", 0, tiff.directory});
    for (const TDamage& d : damages) {
      Bytes damaged = e.bytes;
      const std::string& what = d.what;
      if (d.cut) {
        damaged.resize(damaged.size() * std::size_t(d.cut) / 100);
      } else {
        damaged[d.invert] = char(~damaged[d.invert]);
      }
      const int percent = d.cut;
      const std::string path = dir + "damaged-" + e.name;
      kvtest::WriteText(path, damaged);
      const TRead r = Read(path);
      if (!r.made) {
        // Not made: the reason is given, and for a file cut short, that
        // its data is cut short or damaged.
        EXPECT_FALSE(r.said.empty()) << what;
        continue;
      }
      // A byte changed where the format has no check (a run of an RLE
      // line, say) gives the picture that file holds: drawn as the
      // format's own reader draws it, its solid rows are the file's.
      const bool asThePeerDrawsIt = !percent && r.said.empty() && !r.solidRows.empty() && !peer.empty() &&
                                    DrawnAsThePeerDrawsIt(peer, path, dir, r);
      if (!asThePeerDrawsIt) {
        EXPECT_TRUE(r.solidRows.empty()) << what << ": " << r.solidRows.size() << " solid rows, the first "
                                         << r.solidRows[0] << "; said: " << r.said;
      }
      if (percent) {
        EXPECT_FALSE(r.said.empty()) << what << ": drawn without a word";
        // Rows a progressive file's later scans did not reach are its
        // earlier scans' picture, coarser: its ink a little off the
        // whole file's.
        const bool coarser = r.said.find(", coarser") != std::string::npos;
        EXPECT_LE(r.ink, whole.ink + (coarser ? whole.ink / 50 : 0))
            << what << ": more ink than the whole file; said: " << r.said;
      }
      // No page is lost without a word.
      if (r.pages < whole.pages) {
        EXPECT_FALSE(r.said.empty()) << what << ": " << r.pages << " pages of " << whole.pages;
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
    if (!e.name.starts_with("tiff-") || e.name.find("bilevel") != std::string::npos ||
        e.name.find("three-pages") != std::string::npos)
      continue;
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

// Damage to a header is named as such, before any budget or decoder
// speaks: a PNG whose IHDR fails its checksum, an uncompressed TIFF whose
// width one changed byte made wider than its strips hold.
TEST(ImageDamage, HeaderDamageIsNamedAsSuch) {
  if (!kvtest::ToolExists("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  Bytes png = PngFile(PNG_COLOR_TYPE_RGB, 8, false);
  png[18] = char(~png[18]);  // the width's second byte
  kvtest::WriteText(dir + "header.png", png);
  const TRead p = Read(dir + "header.png");
  EXPECT_FALSE(p.made);
  EXPECT_NE(p.said.find("its IHDR chunk at byte 8 fails its checksum"), std::string::npos) << p.said;

  ASSERT_TRUE(TiffBaseFile(dir + "base.tif", kRgb24));
  ASSERT_EQ(kvtest::RunTool({"tiffcp", "-c", "none", "-r", "16", dir + "base.tif", dir + "strips.tif"},
                            "/dev/null"),
            0);
  Bytes tif = ReadAll(dir + "strips.tif");
  const std::size_t width = FindTiffFields(tif).width;
  ASSERT_NE(width, 0u);
  tif[width] = char(~tif[width]);
  kvtest::WriteText(dir + "wide.tif", tif);
  const TRead t = Read(dir + "wide.tif");
  EXPECT_FALSE(t.made);
  EXPECT_NE(t.said.find("its header is damaged: strip 1 holds 4848 bytes"), std::string::npos) << t.said;
}

// A warning the PNG library gives while it reads a page (an ancillary
// chunk that fails its checksum, which it drops) is named; the page is
// drawn whole.
TEST(ImageDamage, APngLibraryWarningIsNamed) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  const Bytes png = PngFile(PNG_COLOR_TYPE_RGB, 8, false);
  const std::size_t afterHeader = 8 + 8 + 13 + 4;
  // Length 13, type, keyword and text, and a checksum that is not its own.
  const Bytes chunk = Bytes("\0\0\0\x0dtEXtComment\0hello", 21) + "\x12\x34\x56\x78";
  const Bytes file = png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
  kvtest::WriteText(dir + "text.png", file);
  const TRead r = Read(dir + "text.png");
  ASSERT_TRUE(r.made) << r.said;
  EXPECT_NE(r.said.find("tEXt: CRC error"), std::string::npos) << r.said;
  EXPECT_GT(r.ink, 0);
  // Cut short as well: the rows before the cut (the dropped chunk is no
  // reason to drop them), the cut and the warning named.
  kvtest::WriteText(dir + "text-cut.png", file.substr(0, file.size() * 4 / 5));
  const TRead cut = Read(dir + "text-cut.png");
  ASSERT_TRUE(cut.made) << cut.said;
  EXPECT_NE(cut.said.find("its data ends after row "), std::string::npos) << cut.said;
  EXPECT_NE(cut.said.find("tEXt: CRC error"), std::string::npos) << cut.said;
  EXPECT_GT(cut.ink, r.ink / 2);
}

// A progressive JPEG cut short is drawn as far as its scans reached: rows
// its first scan (the base colour of every block) did not reach are paper,
// named from the row its data ends after (never the library's mid grey);
// rows a later scan did not reach are the earlier scans' picture, named as
// coarser; a file cut before the first scan gave a row is not made. An
// arithmetic-coded file whose data is damaged (no code breaks, so the
// damage has no place) is not made, and says why.
TEST(ImageDamage, AJpegCutOrDamagedDrawsOnlyRowsItsScansGave) {
  if (!kvtest::ToolExists("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  constexpr int w = 404, h = 320;  // the drawing, four times over each way
  Bytes ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = kRgb[Pix(x % kW, y % kH)];
      ppm += char(c >> 16), ppm += char(c >> 8 & 255), ppm += char(c & 255);
    }
  kvtest::WriteText(dir + "drawing.ppm", ppm);
  ASSERT_EQ(
      kvtest::RunTool({"cjpeg", "-progressive", "-outfile", dir + "p.jpg", dir + "drawing.ppm"}, "/dev/null"),
      0);
  const Bytes jpg = ReadAll(dir + "p.jpg");
  // Where each scan's coded data begins: after its SOS marker segment.
  std::vector<std::size_t> scans;
  for (std::size_t i = 0; i + 3 < jpg.size(); ++i)
    if (uint8_t(jpg[i]) == 0xFF && uint8_t(jpg[i + 1]) == 0xDA)
      scans.push_back(i + 2 + (std::size_t(uint8_t(jpg[i + 2])) << 8 | uint8_t(jpg[i + 3])));
  ASSERT_GE(scans.size(), 4u);
  // Pixels off the paper a row (a coarse picture of thin lines is light
  // grey, not ink).
  auto inkRows = [](const TRead& r) {
    std::vector<int> rows(h, 0);
    for (std::size_t k = 0; k < r.first.size(); ++k)
      rows[k / w] +=
          (r.first[k] >> 16 & 255) < 250 || (r.first[k] >> 8 & 255) < 250 || (r.first[k] & 255) < 250;
    return rows;
  };
  // Cut halfway through the first scan: rows above its end drawn, the rest
  // paper.
  {
    kvtest::WriteText(dir + "dc.jpg", jpg.substr(0, (scans[0] + scans[1]) / 2));
    const TRead r = Read(dir + "dc.jpg");
    ASSERT_TRUE(r.made) << r.said;
    EXPECT_TRUE(r.solidRows.empty()) << r.said;
    const std::size_t at = r.said.find("its data ends after row ");
    ASSERT_NE(at, std::string::npos) << r.said;
    const int rows = std::stoi(r.said.substr(at + 24));
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, h);
    const std::vector<int> ink = inkRows(r);
    for (int y = rows; y < h; ++y) EXPECT_EQ(ink[std::size_t(y)], 0) << "row " << y;
    EXPECT_GT(ink[std::size_t(rows - 1)] + ink[std::size_t(rows - 2)], 0);
  }
  // Cut halfway through the third scan: every row drawn, coarser below.
  {
    kvtest::WriteText(dir + "ac.jpg", jpg.substr(0, (scans[2] + scans[3]) / 2));
    const TRead r = Read(dir + "ac.jpg");
    ASSERT_TRUE(r.made) << r.said;
    EXPECT_TRUE(r.solidRows.empty()) << r.said;
    EXPECT_NE(r.said.find("Premature end of JPEG file (its data ends in scan 3, after row "),
              std::string::npos)
        << r.said;
    EXPECT_NE(r.said.find("the rows below are drawn from scans 1 to 2 alone, coarser"), std::string::npos)
        << r.said;
    const std::vector<int> ink = inkRows(r);
    EXPECT_GT(ink[h - 3], 0);
  }
  // Cut a few bytes into the first scan: not one row.
  {
    kvtest::WriteText(dir + "none.jpg", jpg.substr(0, scans[0] + 4));
    const TRead r = Read(dir + "none.jpg");
    EXPECT_FALSE(r.made);
    EXPECT_NE(r.said.find("Premature end of JPEG file before its first row"), std::string::npos) << r.said;
  }
  // Arithmetic coding, a byte of its data inverted.
  {
    ASSERT_EQ(kvtest::RunTool({"cjpeg", "-arithmetic", "-outfile", dir + "a.jpg", dir + "drawing.ppm"},
                              "/dev/null"),
              0);
    Bytes a = ReadAll(dir + "a.jpg");
    a[a.size() / 2] = char(~a[a.size() / 2]);
    kvtest::WriteText(dir + "a.jpg", a);
    const TRead r = Read(dir + "a.jpg");
    EXPECT_FALSE(r.made);
    EXPECT_NE(r.said.find("its arithmetic-coded data does not show which rows the damage reached"),
              std::string::npos)
        << r.said;
  }
}

// A PNG whose picture is whole but whose file ends before its end chunk,
// or whose chunks after the picture fail their checksums (the library does
// not read them), names it.
TEST(ImageDamage, APngEndingBeforeItsEndChunkSaysSo) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  const Bytes png = PngFile(PNG_COLOR_TYPE_RGB, 8, false);
  const std::size_t iend = png.size() - 12;
  // Length 5, type, text, and its checksum.
  Bytes text = Bytes("\0\0\0\x05tEXta\0bcd", 13);
  const uLong crc = crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(text.data() + 4), 9);
  text += char(crc >> 24), text += char(crc >> 16 & 255), text += char(crc >> 8 & 255),
      text += char(crc & 255);
  const Bytes whole = png.substr(0, iend) + text + png.substr(iend);
  kvtest::WriteText(dir + "whole.png", whole);
  const TRead sound = Read(dir + "whole.png");
  ASSERT_TRUE(sound.made);
  EXPECT_TRUE(sound.said.empty()) << sound.said;
  const struct {
    std::size_t keep;  // bytes kept of the file
    std::size_t flip;  // a byte inverted (0: none)
    const char* said;
  } cases[] = {
      {iend + 10, 0, ", inside its tEXt chunk at byte "},
      {iend + text.size(), 0, ", before its end chunk (IEND): it is cut short; the picture is whole"},
      {whole.size(), iend + 10, "its tEXt chunk at byte "},
  };
  for (const auto& c : cases) {
    Bytes b = whole.substr(0, c.keep);
    if (c.flip) b[c.flip] = char(~b[c.flip]);
    kvtest::WriteText(dir + "tail.png", b);
    const TRead r = Read(dir + "tail.png");
    ASSERT_TRUE(r.made) << r.said;
    EXPECT_EQ(r.ink, sound.ink);
    EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
  }
}

// Run-length rows: a BMP run that reaches into its row's padding (as
// writers that encode the stored row whole write it) drops those pixels;
// a run past the padding, or a PCX run past its line, is damage, and with
// not one row read there is no page, only the reason.
TEST(ImageDamage, RunLengthRowsPastTheirEnds) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  Bytes padded, past = Bytes("\x80\x01", 2) + Bytes("\0\1", 2);
  for (int y = 0; y < kH; ++y) padded += Bytes("\x65\x01\x03\x00\0\0", 6);  // 101 + 3 of 104
  padded += Bytes("\0\1", 2);
  Bytes pcx = PcxFile(1, 1);
  pcx = pcx.substr(0, 128) + "\xFF\xFF" + pcx.substr(128);  // a run of 63 in a line of 14
  // End-of-line and move codes take rows and columns of any size: a header
  // of 67 million x 3 pixels over three end-of-line codes, or of 32,000 rows
  // over moves, holds nothing that size; 2,000 x 600 pixels whose rows end
  // after 40 pixels of ink is a sparse drawing.
  auto sized = [](Bytes b, uint32_t w, uint32_t h) {
    for (int k = 0; k < 4; ++k)
      b[std::size_t(18 + k)] = char(w >> 8 * k), b[std::size_t(22 + k)] = char(h >> 8 * k);
    return b;
  };
  Bytes sparse;
  for (int y = 0; y < 600; ++y) sparse += Bytes("\x28\x00\0\0", 4);
  sparse += Bytes("\0\1", 2);
  // Moves of 255 rows, with no run: 32,000 rows of nothing.
  Bytes tall;
  for (int k = 0; k < 126; ++k) tall += Bytes("\0\x02\0\xFF", 4);
  tall += Bytes("\0\1", 2);
  const struct {
    const char* name;
    Bytes bytes;
    const char* said;  // empty: made whole
  } cases[] = {
      {"padded.bmp", BmpFile(8, 1, false, padded), ""},
      {"past.bmp", BmpFile(8, 1, false, past), "but its run-length data leaves its first row (damaged)"},
      {"past.pcx", pcx, "but its run-length data passes the end of its first row (damaged)"},
      {"wide.bmp", sized(BmpFile(8, 1, false, Bytes("\0\0\0\0\0\0\0\1", 8)), 67108868, 3),
       "declares 67108868 x 3 pixels, more than its data can hold"},
      {"sparse.bmp", sized(BmpFile(8, 1, false, sparse), 2000, 600), ""},
      {"tall.bmp", sized(BmpFile(8, 1, false, tall), 100, 32000),
       "declares 100 x 32000 pixels, more than its data can hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::WriteText(dir + c.name, c.bytes);
    const TRead r = Read(dir + c.name);
    if (!*c.said) {
      EXPECT_TRUE(r.made);
      EXPECT_TRUE(r.said.empty()) << r.said;
      if (std::string(c.name) != "sparse.bmp") {
        EXPECT_EQ(r.first.size(), std::size_t(kW) * kH);
        EXPECT_EQ(r.ink, 0);
      } else {
        EXPECT_EQ(r.first.size(), std::size_t(2000) * 600);
      }
    } else {
      EXPECT_FALSE(r.made);
      EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
    }
  }
}

// A JPEG 2000 code stream cut short: of one tile, the whole picture from
// the part the file holds (each resolution and layer adds to every pixel),
// named as coarser; of several tiles, whose unread ones the library leaves
// black, no page, with the library's reason.
TEST(ImageDamage, AJpeg2000CutShortDrawsWhatItsOneTileHolds) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  auto write = [&](const std::string& path, int tile) {
    const bool ok = kvtest::WriteJpeg2000File(
        path, kW, kH, [](int x, int y) { return kRgb[Pix(x, y)]; }, false, tile, 3);
    return ok ? ReadAll(path) : Bytes();
  };
  const Bytes one = write(dir + "one.jp2", 0), tiled = write(dir + "tiled.jp2", 32);
  ASSERT_GT(one.size(), 1000u);
  ASSERT_GT(tiled.size(), 1000u);
  const TRead whole = Read(dir + "one.jp2");
  ASSERT_TRUE(whole.made) << whole.said;
  EXPECT_TRUE(whole.said.empty()) << whole.said;

  kvtest::WriteText(dir + "one-cut.jp2", one.substr(0, one.size() * 6 / 10));
  const TRead cut = Read(dir + "one-cut.jp2");
  ASSERT_TRUE(cut.made) << cut.said;
  EXPECT_NE(cut.said.find("the picture is drawn from the part it holds, coarser"), std::string::npos)
      << cut.said;
  EXPECT_TRUE(cut.solidRows.empty());
  EXPECT_GT(cut.ink, whole.ink / 2);

  kvtest::WriteText(dir + "tiled-cut.jp2", tiled.substr(0, tiled.size() * 6 / 10));
  const TRead tiles = Read(dir + "tiled-cut.jp2");
  EXPECT_FALSE(tiles.made);
  EXPECT_EQ(tiles.said.find("its data could not be decoded"), std::string::npos) << tiles.said;
  EXPECT_FALSE(tiles.said.empty());
}

// LZW data has no checksum, and the libraries stop decoding at a piece's
// last pixel: a changed byte whose codes still decode gives wrong rows
// without a complaint. Walked to its end code, the data gives more or fewer
// bytes than the rows take (or a code its table does not hold): a TIFF
// strip is paper and named, the strips beside it drawn; a GIF frame, one
// stream, is not made, and says why.
TEST(ImageDamage, AChangedByteInLzwDataIsNamed) {
  if (!kvtest::ToolExists("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  ASSERT_TRUE(TiffBaseFile(dir + "base.tif", kRgb24));
  ASSERT_EQ(
      kvtest::RunTool({"tiffcp", "-c", "lzw", "-r", "16", dir + "base.tif", dir + "lzw.tif"}, "/dev/null"),
      0);
  const TRead whole = Read(dir + "lzw.tif");
  ASSERT_TRUE(whole.made);
  Bytes tif = ReadAll(dir + "lzw.tif");
  const TTiffFields f = FindTiffFields(tif);
  ASSERT_NE(f.offsets, 0u);
  // The middle of strip 2 (rows 17 to 32): between its offset and strip 3's.
  const std::size_t middle = (TiffU32(tif, f.offsets + 4) + TiffU32(tif, f.offsets + 8)) / 2;
  tif[middle] = char(~tif[middle]);
  kvtest::WriteText(dir + "lzw-changed.tif", tif);
  const TRead t = Read(dir + "lzw-changed.tif");
  ASSERT_TRUE(t.made) << t.said;
  EXPECT_NE(t.said.find("rows 17 to 32 of 80 cannot be decoded (its LZW data is damaged"), std::string::npos)
      << t.said;
  ASSERT_EQ(t.first.size(), whole.first.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t k = std::size_t(y) * kW + std::size_t(x);
      if (y >= 16 && y < 32)
        EXPECT_EQ(t.first[k], 0xFFFFFFu) << x << ", " << y;
      else
        EXPECT_EQ(t.first[k], whole.first[k]) << x << ", " << y;
    }

  // Every byte of a GIF's LZW data (after its 13-byte header, its
  // 4-colour table, its 10-byte image descriptor and its code size) changed
  // in turn: all but a few are named. A changed code whose string is as
  // long as the one it replaced gives the rows' length and is not told
  // from the file's own (some 1 in 80 here).
  const Bytes gif = GifFile(dir + "made.gif", false, 1);
  kvtest::WriteText(dir + "whole.gif", gif);
  const TRead sound = Read(dir + "whole.gif");
  ASSERT_TRUE(sound.made);
  int named = 0, silent = 0, changes = 0;
  for (std::size_t at = 13 + 12 + 10 + 1; at + 2 < gif.size(); ++at, ++changes) {
    Bytes changed = gif;
    changed[at] = char(~changed[at]);
    kvtest::WriteText(dir + "changed.gif", changed);
    const TRead g = Read(dir + "changed.gif");
    named += g.said.find("its LZW data is damaged: ") != std::string::npos;
    silent += g.made && g.said.empty() && g.first != sound.first;
  }
  EXPECT_GT(named, changes / 4);
  EXPECT_LE(silent * 50, changes) << silent << " of " << changes << " changed bytes drawn without a word";
}

// Samples stored plane by plane: a changed byte in the second or third
// plane's strip is named with its plane, and that strip's rows are paper,
// as in the first plane.
TEST(ImageDamage, AChangedByteInAnyPlaneIsNamed) {
  if (!kvtest::ToolExists("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/";
  ASSERT_TRUE(TiffBaseFile(dir + "base.tif", kRgb24));
  for (const char* compression : {"lzw", "zip"}) {
    ASSERT_EQ(kvtest::RunTool({"tiffcp", "-p", "separate", "-c", compression, "-r", "16", dir + "base.tif",
                               dir + "planes.tif"},
                              "/dev/null"),
              0);
    const TRead whole = Read(dir + "planes.tif");
    ASSERT_TRUE(whole.made) << whole.said;
    const Bytes clean = ReadAll(dir + "planes.tif");
    const TTiffFields f = FindTiffFields(clean);
    ASSERT_NE(f.offsets, 0u);
    const std::size_t strips = (kH + 15) / 16;
    for (const std::size_t plane : {std::size_t(1), std::size_t(2)}) {
      SCOPED_TRACE(std::string(compression) + ", plane " + std::to_string(plane + 1));
      // Strip 2 (rows 17 to 32) of the plane: between its offset and the next strip's.
      const std::size_t strip = plane * strips + 1;
      Bytes tif = clean;
      const std::size_t middle =
          (TiffU32(tif, f.offsets + 4 * strip) + TiffU32(tif, f.offsets + 4 * (strip + 1))) / 2;
      tif[middle] = char(~tif[middle]);
      kvtest::WriteText(dir + "changed.tif", tif);
      const TRead t = Read(dir + "changed.tif");
      ASSERT_TRUE(t.made) << t.said;
      EXPECT_NE(t.said.find("rows 17 to 32 of 80 cannot be decoded"), std::string::npos) << t.said;
      EXPECT_NE(t.said.find("in plane " + std::to_string(plane + 1) + " of 3"), std::string::npos) << t.said;
      ASSERT_EQ(t.first.size(), whole.first.size());
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const std::size_t k = std::size_t(y) * kW + std::size_t(x);
          if (y >= 16 && y < 32)
            EXPECT_EQ(t.first[k], 0xFFFFFFu) << x << ", " << y;
          else
            EXPECT_EQ(t.first[k], whole.first[k]) << x << ", " << y;
        }
    }
  }
}
