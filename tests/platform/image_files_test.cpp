#include "platform/image_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/image_bombs.h"
#include "tests/image_page_pixels.h"
#include "tests/image_tools.h"
#include "tests/jpeg2000_writer.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::string;

using kvtest::Put16;
using kvtest::Put32;

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;

// A BMP of 4 x 3 pixels whose top-left pixel is red (black for one bit),
// the others white. `data` holds the pixel bytes as stored.
Bytes Bmp(int bpp, uint32_t compression, int32_t height, const std::vector<uint32_t>& palette,
          const Bytes& data) {
  Bytes b = "BM";
  const uint32_t off = 14 + 40 + uint32_t(palette.size()) * 4;
  Put32(b, off + uint32_t(data.size()));
  Put32(b, 0);
  Put32(b, off);
  Put32(b, 40);
  Put32(b, 4);
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, uint32_t(bpp));
  Put32(b, compression);
  Put32(b, uint32_t(data.size()));
  Put32(b, 11811);  // 300 dpi
  Put32(b, 11811);
  Put32(b, uint32_t(palette.size()));
  Put32(b, 0);
  for (uint32_t c : palette) Put32(b, c);
  return b + data;
}

Bytes Bmp24() {
  const Bytes white(12, '\xFF');
  Bytes top = white;
  top[0] = 0, top[1] = 0, top[2] = '\xFF';  // blue, green, red
  return Bmp(24, 0, 3, {}, white + white + top);
}
Bytes Bmp16() {
  Bytes white, top;
  for (int i = 0; i < 4; ++i) Put16(white, 0x7FFF), Put16(top, i ? 0x7FFF : 0x7C00);
  return Bmp(16, 0, 3, {}, white + white + top);
}
Bytes BmpRle8() {
  return Bmp(8, 1, 3, {kWhite, kRed}, Bytes("\x04\x00\x00\x00\x04\x00\x00\x00\x01\x01\x03\x00\x00\x01", 14));
}
Bytes BmpRle4() {
  return Bmp(4, 2, 3, {kWhite, kRed}, Bytes("\x04\x00\x00\x00\x04\x00\x00\x00\x01\x10\x03\x00\x00\x01", 14));
}
Bytes BmpTopDown1() {
  // Rows top first; bit 0 is the first palette entry (black).
  return Bmp(1, 0, -3, {kBlack, kWhite}, Bytes("\x70\0\0\0\xF0\0\0\0\xF0\0\0\0", 12));
}

// A PCX of 4 x 3 with the same picture; every byte is written as a run.
Bytes Pcx(int bpp, int planes, int bytesPerLine, const std::vector<Bytes>& lines, const Bytes& tail) {
  Bytes b(128, '\0');
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = char(bpp);
  b[8] = 3, b[10] = 2;     // xmax, ymax
  b[12] = 72, b[14] = 72;  // dpi
  b[65] = char(planes);
  b[66] = char(bytesPerLine);
  for (const Bytes& l : lines)
    for (char c : l) b += "\xC1", b += c;
  return b + tail;
}
Bytes Pcx8() {
  Bytes pal = "\x0C";
  pal += Bytes("\xFF\xFF\xFF\xFF\x00\x00", 6) + Bytes(762, '\0');
  return Pcx(8, 1, 4, {Bytes("\1\0\0\0", 4), Bytes(4, '\0'), Bytes(4, '\0')}, pal);
}
Bytes Pcx24() {
  const Bytes white(12, '\xFF');
  Bytes top = white;
  top[4] = 0, top[8] = 0;  // green and blue planes of the first pixel
  return Pcx(8, 3, 4, {top, white, white}, "");
}
Bytes Pcx1() { return Pcx(1, 1, 2, {Bytes("\x70\0", 2), Bytes("\xF0\0", 2), Bytes("\xF0\0", 2)}, ""); }

std::string WriteFile(const std::string& path, const Bytes& b) {
  kvtest::WriteText(path, b);
  return path;
}

std::string WritePng(const std::string& path) {
  uint8_t rgb[4 * 3 * 3];
  std::memset(rgb, 255, sizeof rgb);
  rgb[1] = rgb[2] = 0;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 4;
  img.height = 3;
  img.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&img, path.c_str(), 0, rgb, 0, nullptr);
  return path;
}

// Starts compressing a w x h RGB image at quality 95 into f.
void StartJpeg(jpeg_compress_struct& c, jpeg_error_mgr& err, std::FILE* f, int w, int h) {
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
}

// A 16 x 16 JPEG, red on the left half, white on the right.
std::string WriteJpeg(const std::string& path, bool progressive, bool exif) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  StartJpeg(c, err, f, 16, 16);
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  if (progressive) jpeg_simple_progression(&c);
  if (exif) c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  if (exif) {
    // "Exif", then a little-endian TIFF directory: XResolution and
    // YResolution 150/1, ResolutionUnit inch.
    Bytes e("Exif\0\0II*\0", 10);
    Put32(e, 8);
    Put16(e, 3);
    for (uint32_t tag : {0x011Au, 0x011Bu}) {
      Put16(e, tag), Put16(e, 5), Put32(e, 1), Put32(e, tag == 0x011A ? 50 : 58);
    }
    Put16(e, 0x0128), Put16(e, 3), Put32(e, 1), Put32(e, 2);
    Put32(e, 0);
    Put32(e, 150), Put32(e, 1), Put32(e, 150), Put32(e, 1);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(e.data()), unsigned(e.size()));
  }
  uint8_t row[16 * 3];
  for (int x = 0; x < 16; ++x) {
    row[x * 3] = 255;
    row[x * 3 + 1] = row[x * 3 + 2] = x < 8 ? 0 : 255;
  }
  while (c.next_scanline < 16) {
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return path;
}

// A GIF of two frames: 4 x 3 with a red top-left pixel, then an interlaced
// 4 x 4 whose second row is red.
std::string WriteGif(const std::string& path, bool v89) {
  int e = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &e);
  GifColorType colours[2] = {{255, 255, 255}, {255, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(g, v89);
  EGifPutScreenDesc(g, 4, 4, 1, 0, map);
  GifPixelType rows[4][4] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  EGifPutImageDesc(g, 0, 0, 4, 3, false, nullptr);
  for (int y = 0; y < 3; ++y) EGifPutLine(g, rows[y], 4);
  GifPixelType second[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  EGifPutImageDesc(g, 0, 0, 4, 4, true, nullptr);
  for (int y : {0, 2, 1, 3}) EGifPutLine(g, second[y], 4);  // the interlaced order
  EGifCloseFile(g, &e);
  GifFreeMapObject(map);
  return path;
}

// A lossless JPEG 2000 file (JP2 box format or a bare code stream) of 4 x 3
// pixels with a red top-left pixel; in tiles of tile x tile when given.
std::string WriteJpeg2000(const std::string& path, bool codeStream, int tile = 0) {
  EXPECT_TRUE(kvtest::WriteJpeg2000File(
      path, 4, 3, [](int x, int y) { return x == 0 && y == 0 ? 0xFF0000u : 0xFFFFFFu; }, codeStream, tile));
  return path;
}

uint32_t ColourAt(const kv::TImagePage& p, int x, int yTop) { return kvtest::PageColour(p, x, yTop); }

bool Near(uint32_t a, uint32_t b) {
  for (int s : {0, 8, 16})
    if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > 24) return false;
  return true;
}

TEST(ImageFiles, EachKindLoadsWithItsInformation) {
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  struct Case {
    std::string path;
    const char* kind;
    int32_t width, height, fileBits, dpi, pages;
    uint32_t topLeft;  // colour of the top-left pixel of the first page
  };
  const Case cases[] = {
      {WriteFile(r + "a.bmp", Bmp24()), "BMP/DIB", 4, 3, 24, 300, 1, kRed},
      {WriteFile(r + "b.bmp", Bmp16()), "BMP/DIB", 4, 3, 16, 300, 1, kRed},
      {WriteFile(r + "c.bmp", BmpRle8()), "BMP/DIB(RLE8)", 4, 3, 8, 300, 1, kRed},
      {WriteFile(r + "d.bmp", BmpRle4()), "BMP/DIB(RLE4)", 4, 3, 4, 300, 1, kRed},
      {WriteFile(r + "e.bmp", BmpTopDown1()), "BMP/DIB", 4, 3, 1, 300, 1, kBlack},
      {WriteFile(r + "a.pcx", Pcx8()), "PCX", 4, 3, 8, 72, 1, kRed},
      {WriteFile(r + "b.pcx", Pcx24()), "PCX", 4, 3, 24, 72, 1, kRed},
      {WriteFile(r + "c.pcx", Pcx1()), "PCX", 4, 3, 1, 72, 1, kBlack},
      {WritePng(r + "a.png"), "PNG", 4, 3, 24, 0, 1, kRed},
      {WriteJpeg(r + "a.jpg", false, false), "JPEG(Base DCT)", 16, 16, 24, 300, 1, kRed},
      {WriteJpeg(r + "b.jpg", true, false), "JPEG(Progressive DCT)", 16, 16, 24, 300, 1, kRed},
      {WriteJpeg(r + "c.jpg", false, true), "Exif(JPEG)", 16, 16, 24, 150, 1, kRed},
      {WriteGif(r + "a.gif", false), "GIF(87a)", 4, 4, 1, 0, 2, kRed},
      {WriteGif(r + "b.gif", true), "GIF(89a)", 4, 4, 1, 0, 2, kRed},
      {WriteJpeg2000(r + "a.jp2", false), "JPEG2000", 4, 3, 24, 0, 1, kRed},
      {WriteJpeg2000(r + "a.j2k", true), "JPEG2000(Code Stream)", 4, 3, 24, 0, 1, kRed},
      {WriteJpeg2000(r + "tiled.jp2", false, 2), "JPEG2000", 4, 3, 24, 0, 1, kRed},
      {WriteJpeg2000(r + "tiled.j2k", true, 2), "JPEG2000(Code Stream)", 4, 3, 24, 0, 1, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    kv::TImageFileInfo info;
    ASSERT_TRUE(kv::ReadImageFileInfo(c.path, info));
    EXPECT_STREQ(kv::ImageKindText(info.kind), c.kind);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bitsPerPixel, c.fileBits);
    EXPECT_EQ(info.xDpi, c.dpi);
    EXPECT_EQ(info.yDpi, c.dpi);
    EXPECT_EQ(info.pages, c.pages);
    std::vector<kv::TImagePage> pages;
    const int32_t n = kv::LoadImageFilePages(c.path, [&](int32_t i, kv::TImagePage* p) {
      ASSERT_NE(p, nullptr) << "page " << i;
      pages.push_back(std::move(*p));
    });
    EXPECT_EQ(n, c.pages);
    ASSERT_EQ(pages.size(), std::size_t(c.pages));
    const kv::TImagePage& p = pages[0];
    EXPECT_EQ(p.fileBitsPerPixel, c.fileBits);
    EXPECT_TRUE(Near(ColourAt(p, 0, 0), c.topLeft)) << std::hex << ColourAt(p, 0, 0);
    EXPECT_TRUE(Near(ColourAt(p, p.width - 1, 0), kWhite)) << std::hex << ColourAt(p, p.width - 1, 0);
    EXPECT_TRUE(Near(ColourAt(p, 0, p.height - 1), c.width == 16 ? kRed : kWhite));
  }
  // The interlaced second frame of a GIF: its red row is the second one.
  std::vector<kv::TImagePage> frames;
  kv::LoadImageFilePages(r + "b.gif", [&](int32_t, kv::TImagePage* p) { frames.push_back(std::move(*p)); });
  ASSERT_EQ(frames.size(), 2u);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(ColourAt(frames[1], 2, y), y == 1 ? kRed : kWhite) << y;
}

TEST(ImageFiles, DamagedFilesAreRefusedOrKeepTheirBlankRows) {
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  // Headers that announce more than the file holds, or absurd sizes.
  Bytes huge = Bmp24();
  huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\xFF', huge[21] = '\x7F';  // width 2^31 - 1
  // 30,000 x 20,000 at 24 bits: 1.8 GB promised by a file of 90 bytes.
  Bytes promise = Bmp24();
  promise[18] = char(30000 & 255), promise[19] = char(30000 >> 8);
  promise[22] = char(20000 & 255), promise[23] = char(20000 >> 8);
  Bytes shortPcx = Pcx8().substr(0, 140);
  Bytes badRle = BmpRle8();
  badRle.resize(badRle.size() - 6);
  const struct {
    const char* name;
    Bytes bytes;
    bool pageLoads;
  } cases[] = {
      {"huge.bmp", huge, false},
      {"promise.bmp", promise, false},
      // An 8-bit PCX cut before the colours that follow its rows: the
      // colours of its rows are not known.
      {"short.pcx", shortPcx, false},
      {"cut.bmp", badRle, true},
      {"trunc.png", Bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), false},
      {"trunc.jpg", Bytes("\xFF\xD8\xFF\xE0", 4), false},
      {"trunc.gif", Bytes("GIF89a\x04\0", 8), false},
      {"trunc.jp2", Bytes("\0\0\0\x0CjP  \r\n\x87\n", 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = WriteFile(r + c.name, c.bytes);
    bool loaded = false;
    kv::LoadImageFilePages(p, [&](int32_t, kv::TImagePage* page) { loaded = page != nullptr; });
    EXPECT_EQ(loaded, c.pageLoads);
  }
}

TEST(ImageFiles, SizesTheDataCannotFillAreRefusedBeforeAnyAllocation) {
  // Each file declares gigabytes over a few hundred bytes; before, each
  // took gigabytes and seconds. Every page is refused (nullptr), the count
  // of pages is kept, and the budget holds nothing afterwards.
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  for (const kvtest::TImageBomb& c : kvtest::ImageBombs()) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 1024u);
    const std::string p = WriteFile(r + c.name, c.bytes);
    kv::TMemoryBudget budget;
    int32_t loaded = 0, refused = 0;
    std::vector<kv::TImagePage> reasons;
    const int32_t n = kv::LoadImageFilePages(
        p, [&](int32_t, kv::TImagePage* page) { ++(page ? loaded : refused); }, budget,
        [&](int32_t, const kv::TImagePage& page) { reasons.push_back(page); });
    EXPECT_EQ(n, c.pages);
    EXPECT_EQ(refused, c.pages);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(budget.Used(), 0u);
    // Each refusal keeps the size the file declared and says why.
    ASSERT_EQ(reasons.size(), std::size_t(c.pages));
    for (const kv::TImagePage& r : reasons) {
      EXPECT_GT(r.declaredWidth, 0);
      EXPECT_GT(r.declaredHeight, 0);
      EXPECT_NE(r.refusal, kv::TPageRefusal::Damaged);
      // Tiles are counted before the decoder sets up a header for each.
      if (std::string(c.name).starts_with("tiles.")) {
        EXPECT_EQ(kv::ImageRefusalText(r, budget),
                  "declares 2040 x 2040 pixels in more tiles than its data holds or the decoder may set up");
      }
    }
  }
  EXPECT_EQ(kvtest::GifBomb().size(), 59u);
}

TEST(ImageFiles, PagesSharingOneStripAreBoundedTogether) {
  // Twenty 4,000 x 4,000 one-bit pages over one PackBits strip of 64 KB:
  // the strip can fill one page, not each of them again. Before, every
  // page was decoded from the same bytes.
  kvtest::TTempHome home;
  const std::string p =
      WriteFile(home.root() + "/shared.tif",
                kvtest::TiffSharingOneStrip(std::vector<kvtest::TTiffBombPage>(20, {4000, 1, 32773}), 65536));
  kv::TMemoryBudget budget;
  int32_t loaded = 0;
  std::vector<std::string> reasons, damage;
  const int32_t n = kv::LoadImageFilePages(
      p, [&](int32_t, kv::TImagePage* page) { loaded += page != nullptr; }, budget,
      [&](int32_t, const kv::TImagePage& page) {
        if (page.damage.empty())
          reasons.push_back(kv::ImageRefusalText(page, budget));
        else
          damage.push_back(page.damage);
      });
  EXPECT_EQ(n, 20);
  EXPECT_EQ(loaded, 1);
  ASSERT_EQ(reasons.size(), 19u);
  EXPECT_EQ(reasons[0], "declares 4000 x 4000 pixels, more than its data can hold");
  // The one page drawn runs out of data too, and says so.
  EXPECT_EQ(damage.size(), 1u);
}

TEST(ImageFiles, PagesThatDoNotFitTheBudgetAreRefused) {
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  const std::string paths[] = {
      WriteFile(r + "a.bmp", Bmp24()),
      WriteFile(r + "a.pcx", Pcx8()),
      WritePng(r + "a.png"),
      WriteJpeg(r + "a.jpg", true, false),
      WriteGif(r + "a.gif", true),
      WriteJpeg2000(r + "a.jp2", false),
      WriteFile(r + "a.tif", kvtest::TiffSharingOneStrip({{8, 1, 1}, {8, 8, 1}}, 64)),
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    // A budget of 8 bytes holds none of these pages; one that is nearly
    // used up neither.
    for (kv::TMemoryBudget budget : {kv::TMemoryBudget(8), kv::TMemoryBudget()}) {
      if (budget.Limit() > 8) budget.Charge(budget.Limit() - 8);
      const uint64_t before = budget.Used();
      int32_t refused = 0;
      const int32_t n = kv::LoadImageFilePages(
          p, [&](int32_t, kv::TImagePage* page) { refused += page == nullptr; }, budget);
      EXPECT_GT(n, 0);
      EXPECT_EQ(refused, n);
      EXPECT_EQ(budget.Used(), before);
    }
  }
}

// A progressive JPEG of noise (every coefficient in use), w x h, with the
// chroma at full resolution or halved.
std::string WriteNoiseJpeg(const std::string& path, int w, int h, bool subsampled) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  StartJpeg(c, err, f, w, h);
  for (int i = 0; i < 3; ++i)
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = i == 0 && subsampled ? 2 : 1;
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(w) * 3);
  uint32_t seed = 1;
  while (c.next_scanline < c.image_height) {
    for (JSAMPLE& v : row) v = JSAMPLE((seed = seed * 1103515245 + 12345) >> 24);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return path;
}

TEST(ImageFiles, ProgressiveJpegsDecodeWithinTheMemoryTheyTook) {
  // The library's memory is capped at what was taken from the budget for
  // it (its coefficient arrays and working rows): real images must decode
  // in full under that cap.
  kvtest::TTempHome home;
  for (bool subsampled : {false, true}) {
    SCOPED_TRACE(subsampled);
    const std::string p = WriteNoiseJpeg(home.root() + "/noise.jpg", 1200, 900, subsampled);
    kv::TMemoryBudget budget;
    std::vector<kv::TImagePage> pages;
    kv::LoadImageFilePages(
        p,
        [&](int32_t, kv::TImagePage* page) {
          ASSERT_NE(page, nullptr);
          pages.push_back(std::move(*page));
        },
        budget);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 1200);
    EXPECT_EQ(pages[0].height, 900);
    EXPECT_EQ(budget.Used(), 0u);
  }
}

// A file cut short or with flipped bits draws what was read and names the
// damage in the library's words; the same file whole names nothing.
TEST(ImageFiles, DamagedDataDrawsWhatWasReadAndNamesIt) {
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  uint32_t seed = 7;
  const auto noise = [&seed] { return (seed = seed * 1103515245 + 12345) >> 24; };
  // A 64 x 64 noise GIF and a 64 x 64 G4 TIFF of diagonal strokes.
  {
    int e = 0;
    GifFileType* g = EGifOpenFileName((r + "whole.gif").c_str(), false, &e);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[std::size_t(i)] = {GifByteType(i), GifByteType(255 - i), 0};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(g, 64, 64, 8, 0, map);
    EGifPutImageDesc(g, 0, 0, 64, 64, false, nullptr);
    GifPixelType row[64];
    for (int y = 0; y < 64; ++y) {
      for (GifPixelType& v : row) v = GifPixelType(noise());
      EGifPutLine(g, row, 64);
    }
    EGifCloseFile(g, &e);
    GifFreeMapObject(map);
  }
  {
    TIFF* t = TIFFOpen((r + "whole.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    uint8_t row[8];
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const bool ink = (x + y) % 9 < 2 || (x * 7 + y * 3) % 13 == 0;
        if (x % 8 == 0) row[x / 8] = 0;
        if (ink) row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8)));
      }
      TIFFWriteScanline(t, row, y, 0);
    }
    TIFFClose(t);
  }
  WriteNoiseJpeg(r + "whole.jpg", 64, 64, false);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  Bytes tif = read(r + "whole.tif");
  for (std::size_t k = 12; k < 60; k += 5) tif[k] = char(tif[k] ^ 0x5A);  // the strip follows the header
  const Bytes jpg = read(r + "whole.jpg"), gif = read(r + "whole.gif");
  // The fax page's one strip is damaged from its first rows: no row of it
  // can be read, and a page of no row is not made.
  const struct {
    std::string path;
    bool damaged;
    int drawn;
  } cases[] = {
      {r + "whole.jpg", false, 1}, {WriteFile(r + "half.jpg", jpg.substr(0, jpg.size() / 2)), true, 1},
      {r + "whole.gif", false, 1}, {WriteFile(r + "half.gif", gif.substr(0, gif.size() / 2)), true, 1},
      {r + "whole.tif", false, 1}, {WriteFile(r + "flipped.tif", tif), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int drawn = 0;
    std::vector<std::string> named;
    kv::TMemoryBudget budget;
    kv::LoadImageFilePages(
        c.path, [&](int32_t, kv::TImagePage* page) { drawn += page != nullptr; }, budget,
        [&](int32_t, const kv::TImagePage& page) { named.push_back(page.damage); });
    EXPECT_EQ(drawn, c.drawn);
    if (c.damaged) {
      ASSERT_EQ(named.size(), 1u);
      EXPECT_FALSE(named[0].empty());
    } else {
      EXPECT_TRUE(named.empty()) << named[0];
    }
  }
}

// A 64 x 64 drawing of thin strokes on white, as each kind stores it.
bool StrokeAt(int x, int y) { return (x + y) % 16 == 0 || (x * 3 + y) % 29 == 0; }

Bytes StrokesPng(const std::string& path) {
  std::vector<uint8_t> rgb(64 * 64 * 3, 255);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (StrokeAt(x, y)) std::memset(&rgb[std::size_t(y * 64 + x) * 3], 0, 3);
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 64;
  img.height = 64;
  img.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes StrokesPcx() {
  Bytes b(128, '\0');
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 1;
  b[8] = 63, b[10] = 63;   // xmax, ymax
  b[12] = 72, b[14] = 72;  // dpi
  b[65] = 1;
  b[66] = 8;  // bytes per line
  for (int y = 0; y < 64; ++y)
    for (int k = 0; k < 8; ++k) {
      uint8_t v = 0xFF;  // bit set: white
      for (int x = 8 * k; x < 8 * k + 8; ++x)
        if (StrokeAt(x, y)) v = uint8_t(v & ~(0x80 >> (x % 8)));
      b += "\xC1", b += char(v);
    }
  return b;
}

Bytes StrokesBmp(int bpp) {
  Bytes b = "BM";
  const uint32_t stride = bpp == 24 ? 64 * 3 : 8, palette = bpp == 24 ? 0 : 8;
  const uint32_t off = 14 + 40 + palette;
  Put32(b, off + stride * 64);
  Put32(b, 0);
  Put32(b, off);
  Put32(b, 40);
  Put32(b, 64);
  Put32(b, 64);
  Put16(b, 1);
  Put16(b, uint32_t(bpp));
  Put32(b, 0);
  Put32(b, stride * 64);
  Put32(b, 11811);
  Put32(b, 11811);
  Put32(b, bpp == 24 ? 0 : 2);
  Put32(b, 0);
  if (bpp == 1) Put32(b, kBlack), Put32(b, kWhite);
  for (int y = 63; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < 64; ++x) {
      if (bpp == 24) {
        b += StrokeAt(x, y) ? Bytes(3, '\0') : Bytes(3, '\xFF');
      } else if (x % 8 == 0) {
        uint8_t v = 0xFF;
        for (int k = x; k < x + 8; ++k)
          if (StrokeAt(k, y)) v = uint8_t(v & ~(0x80 >> (k % 8)));
        b += char(v);
      }
    }
  }
  return b;
}

// A PNG, PCX or BMP cut at 60 % of its bytes draws the rows it holds, the
// rest white paper, never black, and names the damage; the file whole
// draws every stroke and names nothing. A PNG with a flipped bit in its one
// image data chunk gives no row (the chunk fails its checksum): it is not
// made, and the checksum is named.
TEST(ImageFiles, CutImagesOfEveryKindDrawTheRowsTheyHold) {
  kvtest::TTempHome home;
  const std::string r = home.root() + "/";
  const Bytes png = StrokesPng(r + "whole.png"), pcx = StrokesPcx(), bmp24 = StrokesBmp(24),
              bmp1 = StrokesBmp(1);
  Bytes flipped = png;
  flipped[png.size() * 3 / 5] = char(flipped[png.size() * 3 / 5] ^ 0x10);
  int strokes = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) strokes += StrokeAt(x, y);
  const auto cut = [](const Bytes& b) { return b.substr(0, b.size() * 3 / 5); };
  {
    std::vector<std::string> named;
    kv::TMemoryBudget budget;
    int made = 0;
    kv::LoadImageFilePages(
        WriteFile(r + "flipped.png", flipped),
        [&](int32_t, kv::TImagePage* page) { made += page != nullptr; }, budget,
        [&](int32_t, const kv::TImagePage& page) { named.push_back(kv::ImageRefusalText(page, budget)); });
    EXPECT_EQ(made, 0);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find("fails its checksum"), std::string::npos) << named[0];
  }
  const struct {
    std::string path;
    bool damaged;
  } cases[] = {
      {r + "whole.png", false},
      {WriteFile(r + "cut.png", cut(png)), true},
      {WriteFile(r + "whole.pcx", pcx), false},
      {WriteFile(r + "cut.pcx", cut(pcx)), true},
      {WriteFile(r + "whole.bmp", bmp24), false},
      {WriteFile(r + "cut.bmp", cut(bmp24)), true},
      {WriteFile(r + "whole1.bmp", bmp1), false},
      {WriteFile(r + "cut1.bmp", cut(bmp1)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<kv::TImagePage> pages;
    std::vector<std::string> named;
    kv::TMemoryBudget budget;
    kv::LoadImageFilePages(
        c.path,
        [&](int32_t, kv::TImagePage* page) {
          if (page) pages.push_back(*page);
        },
        budget, [&](int32_t, const kv::TImagePage& page) { named.push_back(page.damage); });
    ASSERT_EQ(pages.size(), 1u);
    int ink = 0, rows = 0;
    for (int y = 0; y < 64; ++y) {
      bool any = false;
      for (int x = 0; x < 64; ++x)
        if (!Near(ColourAt(pages[0], x, y), kWhite)) {
          ++ink;
          any = true;
        }
      rows += any;
    }
    if (c.damaged) {
      ASSERT_EQ(named.size(), 1u);
      EXPECT_FALSE(named[0].empty());
      // No row past the cut is ink (flipped data may decode to noise
      // before the damage is found).
      if (c.path.find("cut") != std::string::npos) {
        EXPECT_LE(ink, strokes);
      }
      EXPECT_GE(rows, 20);  // what the data held is drawn
    } else {
      EXPECT_TRUE(named.empty()) << named[0];
      EXPECT_EQ(ink, strokes);
    }
  }
}

TEST(ImageFiles, KindsAreSniffedFromTheHeader) {
  struct Case {
    Bytes head;
    int kind;
  };
  const Case cases[] = {
      {Bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), kv::ikFpxNone},
      {Bytes("\xD7\xCD\xC6\x9A", 4), kv::ikWmf},
      {Bytes("\x01\0\x09\0", 4), kv::ikWmf},
      {Bytes("\x01\0\0\0", 4) + Bytes(36, '\0') + " EMF", kv::ikEmf},
      {"  0\r\nSECTION\r\n", kv::ikDxf},
      {"<?xml version=\"1.0\"?>\n<svg>", kv::ikSvg},
      {Bytes("\0\0\0\x0CjP  ", 8), kv::ikJpeg2000},
      {Bytes("\xFF\x4F\xFF\x51", 4), kv::ikJpeg2000CodeStream},
      {Bytes("MM\0*", 4), kv::ikTiffNone},
      {"IN;PA0,0;", kv::ikUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv::SniffImageKind(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.kind)
        << c.head;
}

}  // namespace

namespace {

// Half-transparent pixels lie over the white paper in the file's own
// values, as the other image kinds and the peers lay them: #30C030 at alpha
// 128 is (151, 223, 151); clear pixels are paper, opaque ones themselves.
TEST(ImageFiles, PngAlphaLiesOverThePaperInTheFilesOwnValues) {
  kvtest::TTempHome home;
  const std::string path = home.root() + "/alpha.png";
  // A row of five pixels over two rows, the second row a whole one.
  const uint8_t rgba[2][5][4] = {{{0x30, 0xC0, 0x30, 128},
                                  {0x30, 0xC0, 0x30, 0},
                                  {0x30, 0xC0, 0x30, 255},
                                  {0, 0, 0, 64},
                                  {255, 0, 0, 192}},
                                 {{0x30, 0xC0, 0x30, 255},
                                  {0x30, 0xC0, 0x30, 255},
                                  {0x30, 0xC0, 0x30, 255},
                                  {0, 0, 0, 255},
                                  {255, 0, 0, 255}}};
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 5;
  img.height = 2;
  img.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, rgba, 0, nullptr), 0);
  std::vector<kv::TImagePage> pages;
  ASSERT_EQ(kv::LoadImageFilePages(path, [&](int32_t, kv::TImagePage* p) { pages.push_back(std::move(*p)); }),
            1);
  ASSERT_EQ(pages.size(), 1u);
  const kv::TImagePage& p = pages[0];
  ASSERT_EQ(p.bitsPerPixel, 24);
  auto over = [](int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* c = rgba[y][x];
      const uint32_t want =
          uint32_t(over(c[0], c[3])) << 16 | uint32_t(over(c[1], c[3])) << 8 | uint32_t(over(c[2], c[3]));
      EXPECT_EQ(kvtest::PageColour(p, x, y), want) << x << ", " << y;
    }
  EXPECT_EQ(kvtest::PageColour(p, 0, 0), 0x97DF97u);  // (151, 223, 151)
}

}  // namespace

namespace {

// A 32-bit BMP with a version 5 header and bit-field masks (red, green,
// blue, alpha), rows bottom up, as ImageMagick writes one with alpha.
std::string Bmp32WithAlpha(const std::vector<std::array<uint8_t, 4>>& rgba, int w, int h, bool alphaMask) {
  std::string b;
  auto u16 = [&b](uint32_t v) { b += char(v & 255), b += char(v >> 8 & 255); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t header = 124, bits = 14 + header;
  b += "BM";
  u32(bits + uint32_t(w * h * 4));
  u32(0);
  u32(bits);
  u32(header);
  u32(uint32_t(w));
  u32(uint32_t(h));
  u16(1);
  u16(32);
  u32(3);  // bit fields
  u32(uint32_t(w * h * 4));
  u32(2835), u32(2835), u32(0), u32(0);
  u32(0x00FF0000), u32(0x0000FF00), u32(0x000000FF), u32(alphaMask ? 0xFF000000 : 0);
  b.append(header - 56, '\0');
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const auto& c = rgba[std::size_t(y * w + x)];
      b += char(c[2]), b += char(c[1]), b += char(c[0]), b += char(c[3]);
    }
  return b;
}

// A 32-bit BMP's alpha lies over the paper as a PNG's does; one whose
// alpha field is zero throughout (or has no alpha mask) is opaque.
TEST(ImageFiles, BmpAlphaLiesOverThePaper) {
  kvtest::TTempHome home;
  const std::vector<std::array<uint8_t, 4>> pixels = {
      {0x30, 0xC0, 0x30, 128}, {0x30, 0xC0, 0x30, 0}, {0x30, 0xC0, 0x30, 255}, {255, 0, 0, 192}};
  auto over = [](int c, int a) { return uint32_t((c * a + 255 * (255 - a) + 127) / 255); };
  auto load = [&](const std::string& bytes) {
    kvtest::WriteText(home.root() + "/a.bmp", bytes);
    std::vector<kv::TImagePage> pages;
    kv::LoadImageFilePages(home.root() + "/a.bmp",
                           [&](int32_t, kv::TImagePage* p) { pages.push_back(std::move(*p)); });
    return pages;
  };
  const auto alpha = load(Bmp32WithAlpha(pixels, 2, 2, true));
  ASSERT_EQ(alpha.size(), 1u);
  for (int i = 0; i < 4; ++i) {
    const auto& c = pixels[std::size_t(i)];
    EXPECT_EQ(kvtest::PageColour(alpha[0], i % 2, i / 2),
              over(c[0], c[3]) << 16 | over(c[1], c[3]) << 8 | over(c[2], c[3]))
        << i;
  }
  EXPECT_EQ(kvtest::PageColour(alpha[0], 0, 0), 0x97DF97u);
  EXPECT_EQ(kvtest::PageColour(alpha[0], 1, 0), 0xFFFFFFu);
  // No alpha mask, or alpha zero throughout: the colours as they stand.
  std::vector<std::array<uint8_t, 4>> clear = pixels;
  for (auto& c : clear) c[3] = 0;
  for (const auto& pages :
       {load(Bmp32WithAlpha(pixels, 2, 2, false)), load(Bmp32WithAlpha(clear, 2, 2, true))}) {
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(kvtest::PageColour(pages[0], 0, 0), 0x30C030u);
    EXPECT_EQ(kvtest::PageColour(pages[0], 1, 0), 0x30C030u);
  }
}

}  // namespace

namespace {

// A GIF frame cut before its first row is whole is no page (it was made
// as an empty one): refused with the library's reason, as a PNG or TIFF
// cut there is.
TEST(ImageFiles, AGifFrameCutBeforeItsFirstRowIsNoPage) {
  kvtest::TTempHome home;
  const std::string gif = kvtest::TwoFrameGif();
  // Header and table (25 bytes), the frame's descriptor (10), its code
  // size and block length (2), then three bytes of its codes: a row takes six.
  kvtest::WriteText(home.root() + "/cut.gif", gif.substr(0, 40));
  int made = 0;
  std::vector<std::string> refusals;
  kv::TMemoryBudget budget;
  kv::LoadImageFilePages(
      home.root() + "/cut.gif", [&](int32_t, kv::TImagePage* p) { made += p != nullptr; }, budget,
      [&](int32_t, const kv::TImagePage& p) { refusals.push_back(p.damage); });
  EXPECT_EQ(made, 0);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(refusals[0].ends_with(" before its first row")) << refusals[0];
}

}  // namespace
