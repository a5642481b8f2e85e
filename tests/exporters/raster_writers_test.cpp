// The raster writers: the fixed palettes, the colour reduction, every
// format and depth read back by tools that are not ours, multi-page TIFF
// with each compression, the size cap and failed writes.
#include "exporters/raster_writers.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace kv {
namespace {

// A small picture: white paper, a black frame, a red block, a light-blue
// block (not in any palette) and a green line.
struct TPicture {
  int w = 37, h = 23;
  std::vector<uint32_t> px;
  TPicture() : px(size_t(w) * h, 0xFFFFFF) {
    for (int x = 0; x < w; ++x) px[x] = px[size_t(h - 1) * w + x] = 0x000000;
    for (int y = 0; y < h; ++y) px[size_t(y) * w] = px[size_t(y) * w + w - 1] = 0x000000;
    for (int y = 4; y < 10; ++y)
      for (int x = 4; x < 12; ++x) px[size_t(y) * w + x] = 0xFF0000;
    for (int y = 12; y < 18; ++y)
      for (int x = 20; x < 30; ++x) px[size_t(y) * w + x] = 0x8CB4E6;
    for (int x = 2; x < 35; ++x) px[size_t(20) * w + x] = 0x00FF00;
  }
  TRasterView View() const {
    TRasterView v;
    v.bits = reinterpret_cast<const uint8_t*>(px.data());
    v.width = w;
    v.height = h;
    v.stride = ptrdiff_t(w) * 4;
    return v;
  }
};

uint32_t Packed(TRgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// What a pixel becomes at a depth.
uint32_t Expected(uint32_t c, int depth) {
  if (depth == 24) return c;
  TColorReducer r(depth);
  const uint8_t i = r.Index(c);
  if (depth == 1) return i ? 0xFFFFFF : 0;
  return Packed(depth == 4 ? kPalette16[i] : Palette256()[i]);
}

// The pixels of a PNG file (0xRRGGBB, rows top down) as libpng reads them,
// which checks every chunk's CRC and the image data's checksum; empty when
// the file cannot be read.
std::vector<uint32_t> PngPixels(const std::string& file, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  w = int(image.width);
  h = int(image.height);
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return px;
}

TEST(RasterPalettes, IndexNineIsRedAndTheLargePaletteStartsWithTheSmallOne) {
  EXPECT_EQ(Packed(kPalette16[9]), 0xFF0000u);
  EXPECT_EQ(Packed(Palette256()[9]), 0xFF0000u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Packed(Palette256()[i]), Packed(kPalette16[i])) << i;
  EXPECT_EQ(Packed(kPalette16[0]), 0u);
  EXPECT_EQ(Packed(kPalette16[15]), 0xFFFFFFu);
}

TEST(RasterPalettes, ReductionPicksTheNearestColourWithoutDithering) {
  struct Case {
    int depth;
    uint32_t in;
    int index;
  } cases[] = {
      {1, 0x000000, 0},  {1, 0xFFFFFF, 1}, {1, 0x7F7F7F, 0}, {1, 0x818181, 1},
      {1, 0xFF0000, 0},  {4, 0xFF0000, 9}, {4, 0xF00A0A, 9}, {4, 0x000000, 0},
      {4, 0xFFFFFF, 15}, {4, 0xC8C8C8, 7}, {8, 0xFF0000, 9}, {8, 0x336699, -1},
  };
  for (const Case& c : cases) {
    TColorReducer r(c.depth);
    const uint8_t got = r.Index(c.in);
    if (c.index >= 0) {
      EXPECT_EQ(got, c.index) << c.depth << " " << std::hex << c.in;
    } else {
      EXPECT_EQ(Packed(Palette256()[got]), c.in) << "a cube colour maps to itself";
    }
  }
  // A row of one colour reduces to one index everywhere (no dithering).
  std::vector<uint32_t> row(100, 0x8CB4E6);
  std::vector<uint8_t> out(100);
  TColorReducer r(8);
  r.ReduceRow(row.data(), 100, out.data());
  for (uint8_t v : out) EXPECT_EQ(v, out[0]);
}

TEST(RasterSizeCap, RefusesBitmapsBeyondTheCap) {
  EXPECT_TRUE(RasterSizeAllowed(1, 1));
  EXPECT_TRUE(RasterSizeAllowed(kMaxRasterSide, 1000));
  EXPECT_FALSE(RasterSizeAllowed(kMaxRasterSide + 1, 10));
  EXPECT_TRUE(RasterSizeAllowed(28087, 19866));   // A0 at 600 dpi
  EXPECT_FALSE(RasterSizeAllowed(56173, 39732));  // A0 at 1200 dpi
  EXPECT_FALSE(RasterSizeAllowed(0, 10));
  EXPECT_FALSE(RasterSizeAllowed(10, -1));
}

class RasterFormats : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  TPicture pic;
  std::string Path(const std::string& name) const { return home.root() + "/" + name; }
};

TEST_F(RasterFormats, EveryFormatAndDepthReadsBackWithTheReducedColours) {
  for (const char* tool : {"pngtopnm", "bmptoppm", "pcxtoppm", "giftopnm", "tifftopnm", "jpegtopnm"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string scratch = Path("out.pnm");
  for (const std::string ext : {"png", "bmp", "pcx", "gif", "tif"}) {
    for (int depth : {1, 4, 8, 24}) {
      const std::string file = Path("pic" + std::to_string(depth) + "." + ext);
      int rc;
      if (ext == "png")
        rc = WritePng(file, pic.View(), depth, 200);
      else if (ext == "bmp")
        rc = WriteBmp(file, pic.View(), depth, 200);
      else if (ext == "pcx")
        rc = WritePcx(file, pic.View(), depth, 200);
      else if (ext == "gif")
        rc = WriteGif(file, pic.View(), depth);
      else {
        TTiffWriter t;
        rc = t.Open(file);
        if (rc == rwOk) rc = t.AddPage(pic.View(), depth, tcLzw, 200);
        if (rc == rwOk) rc = t.Close();
      }
      ASSERT_EQ(rc, rwOk) << file;
      kvtest::TPnm img;
      ASSERT_TRUE(kvtest::ReadImageWithNetpbm(file, scratch, img)) << file;
      ASSERT_EQ(img.width, pic.w) << file;
      ASSERT_EQ(img.height, pic.h) << file;
      // GIF holds at most 256 colours.
      const int shown = ext == "gif" && depth == 24 ? 8 : depth;
      int wrong = 0;
      for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
          if (img.At(x, y) != Expected(pic.px[size_t(y) * pic.w + x], shown)) ++wrong;
      EXPECT_EQ(wrong, 0) << file;
    }
  }
}

TEST_F(RasterFormats, JpegKeepsSizeAndQualityChangesTheFile) {
  if (!kvtest::ToolExists("jpegtopnm")) GTEST_SKIP();
  ASSERT_EQ(WriteJpeg(Path("lo.jpg"), pic.View(), 24, 5, 200), rwOk);
  ASSERT_EQ(WriteJpeg(Path("hi.jpg"), pic.View(), 24, 100, 200), rwOk);
  ASSERT_EQ(WriteJpeg(Path("bw.jpg"), pic.View(), 1, 90, 200), rwOk);
  EXPECT_LT(std::filesystem::file_size(Path("lo.jpg")), std::filesystem::file_size(Path("hi.jpg")));
  kvtest::TPnm img;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("hi.jpg"), Path("x.pnm"), img));
  EXPECT_EQ(img.width, pic.w);
  EXPECT_EQ(img.height, pic.h);
  const uint32_t red = img.At(7, 6);
  EXPECT_GT(red >> 16 & 255, 200u);
  EXPECT_LT(red >> 8 & 255, 60u);
}

TEST_F(RasterFormats, TiffHoldsOnePagePerCallWithEachCompression) {
  const uint16_t expected[] = {COMPRESSION_NONE,      COMPRESSION_CCITTRLE,  COMPRESSION_CCITTFAX3,
                               COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4, COMPRESSION_PACKBITS,
                               COMPRESSION_LZW};
  for (uint8_t comp = 0; comp <= 6; ++comp) {
    const std::string file = Path("multi" + std::to_string(comp) + ".tif");
    TTiffWriter t;
    ASSERT_EQ(t.Open(file), rwOk);
    for (int page = 0; page < 3; ++page) ASSERT_EQ(t.AddPage(pic.View(), 24, comp, 150), rwOk);
    ASSERT_EQ(t.Close(), rwOk);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 3);
    uint16_t c = 0, bits = 0;
    float res = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &res);
    EXPECT_EQ(c, expected[comp]) << int(comp);
    // The CCITT compressions are black and white whatever depth was asked.
    EXPECT_EQ(bits, comp >= 1 && comp <= 4 ? 1 : 8) << int(comp);
    EXPECT_FLOAT_EQ(res, 150);
    if (comp >= 1 && comp <= 4) {
      // Decoded by the library: the red block is black ink, the paper white.
      std::vector<uint32_t> rgba(size_t(pic.w) * pic.h);
      ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, pic.w, pic.h, rgba.data(), ORIENTATION_TOPLEFT, 0));
      EXPECT_EQ(rgba[size_t(6) * pic.w + 7] & 0xFFFFFF, 0u);
      EXPECT_EQ(rgba[size_t(2) * pic.w + 15] & 0xFFFFFF, 0xFFFFFFu);
    }
    TIFFClose(tif);
  }
}

// A fax coding restarts at every strip: a wide page goes in one strip,
// where short strips would make the file several times larger. The other
// codings keep strips of about 8 KB.
TEST_F(RasterFormats, TiffFaxCodingsWriteAPageAsOneStrip) {
  const int w = 4000, h = 60;
  std::vector<uint32_t> px(size_t(w) * h, 0xFFFFFF);
  for (int y = 0; y < h; ++y) px[size_t(y) * w + (y * 37) % w] = 0;
  TRasterView v;
  v.bits = reinterpret_cast<const uint8_t*>(px.data());
  v.width = w;
  v.height = h;
  v.stride = ptrdiff_t(w) * 4;
  for (uint8_t comp : {tcCcittRle, tcGroup3_1D, tcGroup3_2D, tcGroup4, tcLzw}) {
    const std::string file = Path("wide" + std::to_string(comp) + ".tif");
    TTiffWriter t;
    ASSERT_EQ(t.Open(file), rwOk);
    ASSERT_EQ(t.AddPage(v, 24, comp, 300), rwOk);
    ASSERT_EQ(t.Close(), rwOk);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    if (comp == tcLzw) {
      EXPECT_LE(TIFFStripSize(tif), 3 * w) << int(comp);  // one RGB row is already over 8 KB
    } else {
      EXPECT_EQ(TIFFNumberOfStrips(tif), 1u) << int(comp);
    }
    // The same pixels: the dots stand where they were drawn.
    std::vector<uint32_t> rgba(size_t(w) * h);
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0));
    for (int y = 0; y < h; y += 7) {
      EXPECT_EQ(rgba[size_t(y) * w + (y * 37) % w] & 0xFFFFFF, 0u) << int(comp) << " row " << y;
      EXPECT_EQ(rgba[size_t(y) * w + (y * 37 + 1) % w] & 0xFFFFFF, 0xFFFFFFu) << int(comp) << " row " << y;
    }
    TIFFClose(tif);
  }
}

// The columns [x0, x1) of a row outside which it is white paper.
using TSpans = std::map<int, std::pair<int, int>>;

// Rows served one at a time from the picture, as the export's band renderer
// serves them; it can be told to fail from a row on, and to say of some
// rows that they are white outside some columns (or wholly white).
class TPictureRows final : public TRowSource {
 public:
  TPictureRows(const TPicture& pic, int failFrom, TSpans spans = {})
      : pic_(pic), failFrom_(failFrom), spans_(std::move(spans)) {}
  const uint32_t* Row(int y) override {
    ++asked;
    if (y >= failFrom_) failed_ = true;
    return pic_.px.data() + size_t(y) * pic_.w;
  }
  // The row with junk outside its span's groups of 8 columns, which a
  // writer must not read.
  const uint32_t* SpanRow(int y) override {
    const uint32_t* row = Row(y);
    int x0 = 0, x1 = pic_.w;
    if (!Span(y, x0, x1)) return row;
    junk_.assign(size_t(pic_.w), 0x123456u);
    const int a = x0 / 8 * 8, b = std::min(pic_.w, (x1 + 7) / 8 * 8);
    for (int x = a; x < b; ++x) junk_[size_t(x)] = row[x];
    return junk_.data();
  }
  bool ok() const override { return !failed_; }
  bool Span(int y, int& x0, int& x1) const override {
    const auto it = spans_.find(y);
    if (it == spans_.end()) return false;
    std::tie(x0, x1) = it->second;
    return true;
  }
  int asked = 0;

 private:
  const TPicture& pic_;
  int failFrom_;
  TSpans spans_;
  std::vector<uint32_t> junk_;
  bool failed_ = false;
};

int WriteAs(const std::string& ext, const std::string& file, const TRasterView& v, int depth) {
  if (ext == "png") return WritePng(file, v, depth, 300);
  if (ext == "bmp") return WriteBmp(file, v, depth, 300);
  if (ext == "pcx") return WritePcx(file, v, depth, 300);
  if (ext == "gif") return WriteGif(file, v, depth);
  if (ext == "jpg") return WriteJpeg(file, v, depth, 80, 300);
  // "tif" is G4 at one bit and LZW above; "tif<n>" is compression n.
  const int compression = ext.size() > 3 ? std::stoi(ext.substr(3)) : depth == 1 ? int(tcGroup4) : int(tcLzw);
  TTiffWriter t;
  int rc = t.Open(file);
  if (rc == rwOk) rc = t.AddPage(v, depth, uint8_t(compression), 300);
  const int closed = t.Close();
  return rc == rwOk ? closed : rc;
}

TEST_F(RasterFormats, RowsFromASourceWriteTheSameFileAndAFailedSourceWritesNone) {
  for (const std::string ext : {"png", "bmp", "pcx", "gif", "jpg", "tif"}) {
    for (int depth : {1, 4, 24}) {
      const std::string name = std::to_string(depth) + "." + ext;
      ASSERT_EQ(WriteAs(ext, Path("mem" + name), pic.View(), depth), rwOk) << name;
      TPictureRows rows(pic, pic.h);
      TRasterView v = pic.View();
      v.bits = nullptr;
      v.source = &rows;
      ASSERT_EQ(WriteAs(ext, Path("src" + name), v, depth), rwOk) << name;
      EXPECT_EQ(rows.asked, pic.h) << name;
      EXPECT_EQ(kvtest::ReadText(Path("src" + name)), kvtest::ReadText(Path("mem" + name))) << name;
      // A source that could not make its rows leaves no file, and an
      // existing one as it was.
      kvtest::WriteText(Path("old" + name), "old");
      TPictureRows broken(pic, 10);
      v.source = &broken;
      EXPECT_EQ(WriteAs(ext, Path("old" + name), v, depth), rwEncodeError) << name;
      EXPECT_EQ(kvtest::ReadText(Path("old" + name)), "old") << name;
    }
  }
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.root())) files += e.is_regular_file();
  EXPECT_EQ(files, 6 * 3 * 3);
}

TEST_F(RasterFormats, RowsKnownWhiteOutsideSomeColumnsWriteTheSamePicture) {
  // Blank rows at the top, between drawn rows (once, three in a row) and at
  // the bottom; rows white but for columns that start and end inside a
  // byte, reach either end of the row (with the row's padding bits), are
  // one pixel or the whole row. The picture is white where it is said to
  // be.
  TSpans spans;
  for (int y : {0, 1, 5, 11, 12, 13, 20, 22}) spans[y] = {0, 0};
  spans[2] = {5, 30};
  spans[3] = {0, 37};
  spans[4] = {33, 37};
  spans[6] = {1, 2};
  spans[7] = {9, 17};
  spans[21] = {0, 3};
  TPicture white;
  for (const auto& [y, span] : spans)
    for (int x = 0; x < white.w; ++x)
      if (x < span.first || x >= span.second) white.px[size_t(y) * white.w + x] = 0xFFFFFFu;
  const std::string tiffs[] = {"tif1", "tif2", "tif3", "tif4", "tif5", "tif6", "tif0"};
  for (const std::string ext : {"png", "bmp", "pcx", "gif", "jpg", "tif"}) {
    for (int depth : {1, 4, 8, 24}) {
      for (const std::string& kind : ext == "tif"
                                         ? std::vector<std::string>(std::begin(tiffs), std::end(tiffs))
                                         : std::vector<std::string>{ext}) {
        const std::string name = std::to_string(depth) + "." + kind;
        ASSERT_EQ(WriteAs(kind, Path("white" + name), white.View(), depth), rwOk) << name;
        TPictureRows rows(white, white.h, spans);
        TRasterView v = white.View();
        v.bits = nullptr;
        v.source = &rows;
        ASSERT_EQ(WriteAs(kind, Path("blank" + name), v, depth), rwOk) << name;
        if (ext != "png") {
          EXPECT_EQ(kvtest::ReadText(Path("blank" + name)), kvtest::ReadText(Path("white" + name))) << name;
          continue;
        }
        // PNG writes runs of blank rows from pieces compressed on their
        // own: other bytes, the same pixels.
        int w = 0, h = 0, ww = 0, wh = 0;
        const std::vector<uint32_t> got = PngPixels(Path("blank" + name), w, h);
        const std::vector<uint32_t> want = PngPixels(Path("white" + name), ww, wh);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(w, ww) << name;
        EXPECT_EQ(h, wh) << name;
        EXPECT_TRUE(got == want) << name;
      }
    }
  }
}

TEST_F(RasterFormats, PngRunsOfBlankRowsOfAnyLengthReadBackAsTheyWereDrawn) {
  // A wide page, so that a run of blank rows takes several compressed
  // pieces at 24 bits (a piece holds at most 256 KiB of rows: 9 rows of
  // 9000 pixels) and the lengths end inside a piece and on its end; the
  // runs lie at the top, between drawn rows and at the bottom, and a page
  // may be blank throughout. Drawn rows are stripes that the row above
  // predicts, but for a diagonal, so that a row filter reading the wrong
  // row above, or a stream that lost its place after a run, shows in the
  // pixels.
  struct Case {
    const char* what;
    int height;
    std::vector<std::pair<int, int>> blank;  // runs: first row, count
  } cases[] = {
      {"runs of 1, 9, 10 and 25 rows", 52, {{0, 1}, {2, 9}, {12, 10}, {23, 25}}},
      {"drawn first and last", 40, {{1, 18}, {20, 19}}},
      {"a blank page", 30, {{0, 30}}},
      {"one blank row", 1, {{0, 1}}},
  };
  const int w = 9000;
  for (const Case& c : cases) {
    TSpans spans;
    std::vector<uint32_t> px(size_t(w) * c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < w; ++x)
        px[size_t(y) * w + x] = x % 97 < 3 || x == 7 * y ? 0x000000 : (x / 50) % 5 == 0 ? 0xFF0000 : 0xFFFFFF;
    for (const auto& [first, count] : c.blank)
      for (int y = first; y < first + count; ++y) {
        spans[y] = {0, 0};
        std::fill_n(px.begin() + ptrdiff_t(y) * w, w, 0xFFFFFFu);
      }
    TPicture pic;
    pic.w = w;
    pic.h = c.height;
    pic.px = px;
    for (int depth : {1, 8, 24}) {
      const std::string name = std::string(c.what) + " at " + std::to_string(depth);
      TPictureRows rows(pic, pic.h, spans);
      TRasterView v = pic.View();
      v.bits = nullptr;
      v.source = &rows;
      ASSERT_EQ(WritePng(Path("runs.png"), v, depth, 200), rwOk) << name;
      ASSERT_EQ(WritePng(Path("whole.png"), pic.View(), depth, 200), rwOk) << name;
      int gw = 0, gh = 0;
      const std::vector<uint32_t> got = PngPixels(Path("runs.png"), gw, gh);
      ASSERT_EQ(gw, w) << name;
      ASSERT_EQ(gh, c.height) << name;
      const uint32_t colours[] = {0x000000, 0xFF0000, 0xFFFFFF};
      std::map<uint32_t, uint32_t> shown;
      for (uint32_t colour : colours) shown[colour] = Expected(colour, depth);
      int wrong = 0;
      for (size_t i = 0; i < px.size(); ++i) wrong += got[i] != shown[px[i]];
      EXPECT_EQ(wrong, 0) << name;
      // Compressed as well as a file compressed in one piece, give or take
      // the pieces' own headers.
      const auto size = std::filesystem::file_size(Path("runs.png"));
      const auto whole = std::filesystem::file_size(Path("whole.png"));
      EXPECT_LE(size, whole + whole / 4 + 2048) << name;
    }
  }
}

TEST_F(RasterFormats, FailedWritesLeaveNoFileBehind) {
  const std::string missing = Path("no/such/folder/x");
  EXPECT_EQ(WritePng(missing + ".png", pic.View(), 24, 200), rwCannotCreate);
  EXPECT_EQ(WriteBmp(missing + ".bmp", pic.View(), 24, 200), rwCannotCreate);
  EXPECT_EQ(WritePcx(missing + ".pcx", pic.View(), 8, 200), rwCannotCreate);
  EXPECT_EQ(WriteGif(missing + ".gif", pic.View(), 8), rwCannotCreate);
  EXPECT_EQ(WriteJpeg(missing + ".jpg", pic.View(), 24, 75, 200), rwCannotCreate);
  TTiffWriter t;
  EXPECT_EQ(t.Open(missing + ".tif"), rwCannotCreate);
  // A TIFF without a page is not left behind, and an existing file stays.
  kvtest::WriteText(Path("keep.tif"), "old");
  TTiffWriter empty;
  ASSERT_EQ(empty.Open(Path("keep.tif")), rwOk);
  EXPECT_EQ(empty.Close(), rwEncodeError);
  EXPECT_EQ(kvtest::ReadText(Path("keep.tif")), "old");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kv
