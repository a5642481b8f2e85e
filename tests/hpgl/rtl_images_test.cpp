// Raster image nodes: CCITT rows against libtiff's own decoder, rotations
// and packed DIBs.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "tests/hpgl/rtl_test_util.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A 1-bit picture with text-like strokes: runs of many lengths.
std::vector<Bytes> Picture(int w, int h) {
  std::mt19937 rng(7);
  std::vector<Bytes> rows(std::size_t(h), Bytes(std::size_t((w + 7) / 8), 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool on = ((x / 5 + y / 3) % 4 == 0) || (x * 7 + y * 3) % 23 < 2 || (rng() % 50 == 0);
      if (on) rows[std::size_t(y)][std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return rows;
}

struct TCcitt {
  Bytes strip;                 // the encoded data
  std::vector<Bytes> decoded;  // what libtiff decodes it to
};

// Encodes rows with libtiff (method 6: T.4 1-D, 7: T.4 2-D, 8: T.6) and
// decodes them back with libtiff.
TCcitt EncodeWithLibtiff(const std::vector<Bytes>& rows, int w, int method) {
  TCcitt out;
  std::string tmpl = (fs::temp_directory_path() / "kv-ccitt-XXXXXX").string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return out;
  close(fd);
  const int h = int(rows.size());
  if (TIFF* t = TIFFOpen(tmpl.c_str(), "w")) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    TIFFSetField(t, TIFFTAG_COMPRESSION, method == 8 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    if (method == 6) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    if (method == 7) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING);
    for (int y = 0; y < h; ++y) {
      Bytes row = rows[std::size_t(y)];
      TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
  }
  if (TIFF* t = TIFFOpen(tmpl.c_str(), "r")) {
    const tmsize_t n = TIFFRawStripSize(t, 0);
    out.strip.resize(std::size_t(n));
    TIFFReadRawStrip(t, 0, out.strip.data(), n);
    TIFFClose(t);
  }
  if (TIFF* t = TIFFOpen(tmpl.c_str(), "r")) {
    Bytes row(std::size_t(TIFFScanlineSize(t)));
    for (int y = 0; y < h; ++y) {
      TIFFReadScanline(t, row.data(), uint32_t(y), 0);
      out.decoded.push_back(row);
    }
    TIFFClose(t);
  }
  fs::remove(tmpl);
  return out;
}

std::string Block(int /*method*/, const Bytes& data) {
  std::string s = Esc("*b" + std::to_string(data.size()) + "W");
  return s.append(data.begin(), data.end());
}

std::string Raster(int w, int h, int method, const std::string& transfers) {
  return "IN;" + Esc("%1A") + Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T") +
         Esc("*b" + std::to_string(method) + "M") + Esc("*r1A") + transfers + Esc("*rC") + Esc("%0B");
}

TEST(RtlCcitt, RowsDecodeLikeLibtiff) {
  const int w = 203, h = 57;
  const auto rows = Picture(w, h);
  // The same picture sent unencoded.
  std::string plain;
  for (const Bytes& r : rows) plain += Block(0, r);
  auto d0 = Interpret(Raster(w, h, 0, plain));
  const auto n0 = Nodes(*d0);
  ASSERT_EQ(n0.size(), 1u);
  const TGrid unencoded = RasterGrid(n0[0], 90);
  EXPECT_EQ(unencoded, Expected(rows, w));

  for (int method : {6, 7, 8}) {
    SCOPED_TRACE("method " + std::to_string(method));
    const TCcitt c = EncodeWithLibtiff(rows, w, method);
    ASSERT_FALSE(c.strip.empty());
    ASSERT_EQ(Expected(c.decoded, w), Expected(rows, w));
    Bytes data = {0, 0, 0, 0};  // four leading bytes the reader drops
    data.insert(data.end(), c.strip.begin(), c.strip.end());
    // An earlier block of the same raster is replaced by the last one.
    const std::string transfers = Block(method, {1, 2, 3, 4, 0xFF, 0xFF}) + Block(method, data);
    auto d = Interpret(Raster(w, h, method, transfers));
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].bitsPerPixel, 1);
    EXPECT_EQ(RasterGrid(nodes[0], 90), unencoded);
  }
}

TEST(RtlCcitt, GarbageMakesNoImageAndReadingGoesOn) {
  Bytes junk(64, 0xFF);
  auto d = Interpret(Raster(100, 10, 8, Block(8, junk)) + "PA10,10;PD20,20;");
  // Whatever libtiff makes of it, nothing outside the image is touched and
  // the plot goes on.
  EXPECT_LE(Nodes(*d).size(), 1u);
  EXPECT_EQ(d->coord.penX, 20);
}

TEST(RtlCcitt, DeclaredSizesAreBoundByTheBlock) {
  // T.6 codes an all-white row in one bit (V0), so a few bytes can stand
  // for huge images: the rows decoded are bound by the block (8 a byte) and
  // the image by 128 bytes a byte of data or 128 MiB; a row over that is a
  // counted error, with nothing allocated.
  Bytes white = {0, 0, 0, 0};
  white.insert(white.end(), 64, 0xFF);
  struct TCase {
    const char* name;
    int w, h;
    int nodes, errors;
  } cases[] = {
      {"262144 x 1000000 declared", 262144, 1000000, 1, 0},
      {"a row of 256 MiB", 2147483647, 4, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret(Raster(c.w, c.h, 8, Block(8, white)) + "PA10,10;");
    const auto nodes = Nodes(*d);
    ASSERT_EQ(int(nodes.size()), c.nodes);
    EXPECT_EQ(d->HpglErrorCount, c.errors);
    if (c.nodes) {
      EXPECT_LE(nodes[0].header.h.biWidth, 8 * int(white.size()));
    }
  }
}

// ---- bitmap helpers ------------------------------------------------------------------

TEST(RasterBitmaps, RotationsUndoThemselves) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    const TBitmap b = RandomBitmap(13, 7, bpp, unsigned(bpp) + 5);
    const TGrid want = BitmapGrid(b);
    EXPECT_EQ(BitmapGrid(RotateBitmap(RotateBitmap(b, 1), 1)).px, want.px) << bpp;
    const TBitmap q = RotateBitmap(b, 0);
    EXPECT_EQ(q.width, 7);
    EXPECT_EQ(q.height, 13);
    EXPECT_EQ(BitmapGrid(RotateBitmap(q, 2)).px, want.px) << bpp;
  }
}

TEST(RasterBitmaps, PackedDibsSplitAndRejectBadSizes) {
  const TBitmap b = RandomBitmap(19, 5, 4, 2);
  TDibHeaderBlock h;
  Bytes bits;
  ASSERT_TRUE(BitmapToDib(b, h, bits));
  h.h.biClrUsed = 0;  // a table size of 0 means the full table
  Bytes packed = PackDib(h, bits);
  TDibHeaderBlock h2;
  Bytes bits2;
  ASSERT_TRUE(SplitPackedDib(packed, h2, bits2));
  EXPECT_EQ(h2.h.biClrUsed, 16u);
  EXPECT_EQ(bits2, bits);
  TBitmap back;
  ASSERT_TRUE(BitmapFromDib(h2, bits2, back));
  EXPECT_EQ(BitmapGrid(back), BitmapGrid(b));

  packed.resize(packed.size() - 1);  // one byte short
  EXPECT_FALSE(SplitPackedDib(packed, h2, bits2));
  EXPECT_TRUE(bits2.empty());
  Bytes huge = PackDib(h, {});
  huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x7F;  // width 2^31 - 1
  EXPECT_FALSE(SplitPackedDib(huge, h2, bits2));
}

TEST(RasterBitmaps, BlackPenTableOfTransparentImages) {
  // ESC*v0N: a one-bit image with the default logical operation is drawn
  // with AND; in black-pen mode its dots take the ink colour and the rest
  // the paper colour.
  std::string s =
      "IN;" + Esc("*v0N") + Esc("%1A") + Esc("*r8s1T") + Esc("*r1A") + Block(0, {0xF0}) + Esc("*rC");
  auto d = Interpret(s);
  auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].rop, kRopSrcAnd);
  EXPECT_EQ(nodes[0].rtlRop, 252);
  EXPECT_EQ(nodes[0].colour, 0x000000u);
  TBlackPenColours bp{true, 0x0000FF, 0xEEEEEE};
  Bytes packed;
  ASSERT_TRUE(BuildRasterDibHeader(nodes[0], bp, packed));
  TDibHeaderBlock h;
  Bytes bits;
  ASSERT_TRUE(SplitPackedDib(packed, h, bits));
  // The node keeps black (the set dots) first: ink, paper (blue low).
  EXPECT_EQ(h.colors, (std::vector<uint32_t>{0xFF0000, 0xEEEEEE}));
}

}  // namespace
}  // namespace kv::test
