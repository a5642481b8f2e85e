// Raster images and pattern brushes of the EMF to HPGL/2 converter: the
// bitmaps of records (depths, row orders, bit fields, damaged and forged
// sizes), the RTL block's bytes, pictures read back by the interpreter in
// place, size and orientation, blits without a source, and raster fills.
#include "importers/emf/emf_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "tests/hpgl/rtl_test_util.h"
#include "tests/platform/emf_test_support.h"

namespace {

using kv::TBitmap;
using kv::test::Esc;
using kv::test::TGrid;

constexpr uint32_t kSrcCopy = 0x00CC0020, kSrcAnd = 0x008800C6, kPatCopy = 0x00F00021;
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;

// A picture as colours (red in the low byte) and how it is stored.
struct TPicture {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;  // top row first
};

// An L in red on white with one blue pixel at the upper right: no mirror
// image or turn of it is the same picture.
TPicture LShape() {
  TPicture p{5, 4, {}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) p.px.push_back(x == 0 || y == 3 ? kRed : kWhite);
  p.px[4] = kBlue;
  return p;
}

// The same L in black on white, for one bit per pixel.
TPicture BlackL() {
  TPicture p = LShape();
  for (uint32_t& c : p.px) c = c == kWhite ? kWhite : kBlack;
  p.px[4] = kWhite;
  return p;
}

TGrid GridOf(const TPicture& p) { return {p.w, p.h, p.px}; }
TGrid Mirrored(const TGrid& g, bool leftRight, bool topBottom) {
  TGrid m = g;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      m.px[std::size_t(y) * g.width + x] =
          g.At(leftRight ? g.width - 1 - x : x, topBottom ? g.height - 1 - y : y);
  return m;
}

uint32_t Quad(uint32_t c) { return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16; }

// A DIB: header, colour table (or masks) and bits.
struct TDib {
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 24;
  uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
  std::vector<uint32_t> table;        // RGBQUADs or the three masks
  std::vector<uint32_t> headerMasks;  // inside a longer header (from byte 40)
  std::vector<uint8_t> bits;
  bool core = false;  // the 12-byte header, colours of three bytes

  std::vector<uint8_t> Info() const {
    if (core) {
      std::vector<uint8_t> b(12, 0);
      const uint16_t f[] = {uint16_t(width), uint16_t(height), 1, bitCount};
      b[0] = 12;
      std::memcpy(b.data() + 4, f, sizeof f);
      for (uint32_t q : table)
        for (int k = 0; k < 3; ++k) b.push_back(uint8_t(q >> (8 * k)));
      return b;
    }
    std::vector<uint8_t> b(std::max<uint32_t>(headerSize, 40), 0);
    auto put = [&](std::size_t at, uint32_t v, int n) { std::memcpy(b.data() + at, &v, std::size_t(n)); };
    put(0, headerSize, 4);
    put(4, uint32_t(width), 4);
    put(8, uint32_t(height), 4);
    put(12, 1, 2);
    put(14, bitCount, 2);
    put(16, compression, 4);
    put(20, sizeImage, 4);
    put(32, clrUsed, 4);
    for (std::size_t i = 0; i < headerMasks.size(); ++i) put(40 + 4 * i, headerMasks[i], 4);
    b.resize(headerSize);
    for (uint32_t q : table) {
      b.resize(b.size() + 4);
      std::memcpy(b.data() + b.size() - 4, &q, 4);
    }
    return b;
  }
};

// The picture stored at a depth: a palette of its colours for 8 bits and
// less; 16 bits as 5-5-5 or, with masks, 5-6-5; bottom-up unless topDown.
TDib Encode(const TPicture& p, int bpp, bool topDown = false, bool masks = false) {
  TDib d;
  d.width = p.w;
  d.height = topDown ? -p.h : p.h;
  d.bitCount = uint16_t(bpp);
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    palette = {kBlack, kWhite};
    for (uint32_t c : p.px)
      if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
    for (uint32_t c : palette) d.table.push_back(Quad(c));
    d.table.resize(std::size_t(1) << bpp, 0);
  }
  if (masks) {
    d.compression = 3;
    d.table = bpp == 16 ? std::vector<uint32_t>{0xF800, 0x07E0, 0x001F}
                        : std::vector<uint32_t>{0x00FF0000, 0x0000FF00, 0x000000FF};
  }
  const std::size_t stride = std::size_t((p.w * bpp + 31) / 32 * 4);
  d.bits.assign(stride * std::size_t(p.h), 0);
  for (int y = 0; y < p.h; ++y) {
    uint8_t* row = d.bits.data() + stride * std::size_t(topDown ? y : p.h - 1 - y);
    for (int x = 0; x < p.w; ++x) {
      const uint32_t c = p.px[std::size_t(y) * p.w + x];
      const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
      if (bpp <= 8) {
        const auto i = uint32_t(std::find(palette.begin(), palette.end(), c) - palette.begin());
        kv::SetPackedPixel(row, x, bpp, i);
      } else if (bpp == 16) {
        const uint32_t v =
            masks ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        const int n = bpp / 8;
        row[n * x] = uint8_t(b), row[n * x + 1] = uint8_t(g), row[n * x + 2] = uint8_t(r);
      }
    }
  }
  return d;
}

// The record words after type and size. STRETCHDIBITS: fixed part, then
// the bitmap info and the bits.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> padded = bytes;
  padded.resize((padded.size() + 3) / 4 * 4, 0);
  std::vector<uint32_t> w(padded.size() / 4);
  std::memcpy(w.data(), padded.data(), padded.size());
  return w;
}

// A record: its fixed part, the bitmap info and the bits, padded to 4
// bytes, with its size set.
template <class T>
std::vector<uint8_t> RecordOf(const T& fixed, const std::vector<uint8_t>& info,
                              const std::vector<uint8_t>& bits) {
  const std::size_t size = (sizeof fixed + info.size() + bits.size() + 3) / 4 * 4;
  std::vector<uint8_t> r(size, 0);
  std::memcpy(r.data(), &fixed, sizeof fixed);
  const uint32_t recordSize = uint32_t(size);
  std::memcpy(r.data() + 4, &recordSize, 4);
  if (!info.empty()) std::memcpy(r.data() + sizeof fixed, info.data(), info.size());
  if (!bits.empty()) std::memcpy(r.data() + sizeof fixed + info.size(), bits.data(), bits.size());
  return r;
}

std::vector<uint8_t> StretchDiBitsBytes(int32_t x, int32_t y, int32_t cx, int32_t cy, const TDib& d,
                                        uint32_t rop = kSrcCopy) {
  const std::vector<uint8_t> info = d.Info();
  kv::TEmrStretchDiBits s;
  s.emr = {kv::emrStretchDiBits, 0};
  s.bounds = {x, y, x + cx, y + cy};
  s.xDest = x, s.yDest = y, s.cxDest = cx, s.cyDest = cy;
  s.cxSrc = d.width, s.cySrc = d.height < 0 ? -d.height : d.height;
  s.offBmiSrc = 80, s.cbBmiSrc = uint32_t(info.size());
  s.offBitsSrc = 80 + s.cbBmiSrc, s.cbBitsSrc = uint32_t(d.bits.size());
  s.rop = rop;
  return RecordOf(s, info, d.bits);
}

// A record in memory, handed to a converter.
struct TRecord {
  std::vector<uint8_t> bytes;
  kv::TEmfRecordView View() const {
    kv::TEmfRecordView v;
    std::memcpy(&v.type, bytes.data(), 4);
    std::memcpy(&v.size, bytes.data() + 4, 4);
    v.bytes = bytes;
    return v;
  }
};

// A converter without a metafile: one logical unit is one plotter unit, y
// running downwards (as the first mapping of a metafile).
struct Layer {
  kv::TEmfHpglSink sink;
  kv::TEmfConvertOptions options;
  kv::TEmfConverter c{sink, options};
  explicit Layer(bool portrait) {
    c.P1x = 0, c.P2x = 4000, c.x1 = 0, c.x2 = 4000;
    c.P1y = 0, c.P2y = 4000, c.y1 = 4000, c.y2 = 0;
    c.YSameDirection = false;
    c.PageWidth = portrait ? 4000 : 8000;
    c.PageHeight = portrait ? 8000 : 4000;
  }
  const std::string& text() const { return sink.Text(); }
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += char(v);
  return s;
}

// ---- the block's bytes ------------------------------------------------------------------

TEST(EmfRasterBlock, TwoPixelsAtTheirOwnSizeOnLandscapeAndPortraitPages) {
  TBitmap b;
  ASSERT_TRUE(b.Allocate(2, 1, 24));
  const uint8_t px[6] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};  // red, blue (stored b, g, r)
  std::memcpy(b.Row(0), px, 6);
  const std::string head =
      Esc("*l168O") + Esc("*v6W") + Bytes({0, 3, 8, 8, 8, 8}) + Esc("*b0M") + Esc("*r1A");
  const std::string red = Esc("*b3W") + Bytes({0xFF, 0, 0}), blue = Esc("*b3W") + Bytes({0, 0, 0xFF});
  // 3 x 1 plotter units are 2 x 1 decipoints: the picture's own size.
  {
    Layer l(false);
    ASSERT_TRUE(kv::WriteRtlImage(l.c, 10, 20, 3, 1, b, kSrcCopy));
    // A quarter turn: one column of two rows, the sizes exchanged, anchored
    // at the lower left corner.
    EXPECT_EQ(l.text(), "PU;PA10,21;" + Esc("%1A") + Esc("*r1s2T") + Esc("*t1h2V") + head + red + blue +
                            Esc("*rC") + Esc("%0B"));
  }
  {
    Layer l(true);
    ASSERT_TRUE(kv::WriteRtlImage(l.c, 10, 20, 3, 1, b, kSrcCopy));
    // A half turn, anchored at the lower right corner.
    EXPECT_EQ(l.text(), "PU;PA13,21;" + Esc("%1A") + Esc("*r2s1T") + Esc("*t2h1V") + head + Esc("*b6W") +
                            Bytes({0, 0, 0xFF, 0xFF, 0, 0}) + Esc("*rC") + Esc("%0B"));
  }
}

TEST(EmfRasterBlock, BlackAndWhitePicturesAndOperations) {
  TBitmap b;
  ASSERT_TRUE(b.Allocate(8, 1, 1));
  b.Row(0)[0] = 0xB0;
  const std::string white0 = Esc("*v255a255b255c0I"), black1 = Esc("*v0a0b0c1I");
  const std::string black0 = Esc("*v0a0b0c0I"), white1 = Esc("*v255a255b255c1I");
  struct Case {
    std::vector<uint32_t> palette;
    uint32_t rop;
    std::string op, entries;
    int row;  // the byte sent (after the half turn 0xB0 is 0x0D)
  } cases[] = {
      // Black then white with source copy: inverted, entries swapped.
      {{kBlack, kWhite}, kSrcCopy, "*l168O", white0 + black1, 0xF2},
      // White then black: entry 1 is black, so again (but not under AND).
      {{kWhite, kBlack}, 0x00EE0086, "*l238O", black0 + white1, 0xF2},
      {{kWhite, kBlack}, kSrcAnd, "*l136O", white0 + black1, 0x0D},
      // Black first under another listed operation: as stored.
      {{kBlack, kWhite}, 0x00660046, "*l102O", black0 + white1, 0x0D},
      // An operation outside the table is source copy's index.
      {{kBlack, kWhite}, 0x00990066, "*l168O", white0 + black1, 0xF2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.op);
    b.palette = k.palette;
    Layer l(true);
    ASSERT_TRUE(kv::WriteRtlImage(l.c, 0, 0, 80, 10, b, k.rop));
    const std::string& t = l.text();
    EXPECT_NE(t.find(Esc(k.op)), std::string::npos);
    EXPECT_NE(t.find(Esc("*r3A") + k.entries + Esc("*b1W") + char(k.row) + Esc("*rC")), std::string::npos);
  }
}

TEST(EmfRasterBlock, PaletteWithoutEntriesEndsTheBlockAtTheDestination) {
  TBitmap b;
  ASSERT_TRUE(b.Allocate(4, 4, 8));
  Layer l(false);
  ASSERT_TRUE(kv::WriteRtlImage(l.c, 7, 9, 40, 40, b, kSrcCopy));
  const std::string& t = l.text();
  EXPECT_TRUE(EndsWith(t, Esc("%0B") + "PU;PA7,9;")) << t;
  EXPECT_EQ(t.find(Esc("*b4W")), std::string::npos);
}

// ---- bitmaps of records ---------------------------------------------------------------

// The DIB of a record (it points into the record's bytes).
kv::TEmfDib DibOf(const TRecord& r) {
  kv::TEmfDib dib;
  kv::TEmfReader::Dib(r.View(), dib);
  return dib;
}

TGrid Decoded(const TDib& d, bool* ok = nullptr) {
  TBitmap b;
  const TRecord record{StretchDiBitsBytes(0, 0, 10, 10, d)};
  const bool made = kv::DecodeEmfDib(DibOf(record), b);
  if (ok) *ok = made;
  if (!made) return {};
  // Colours as the block reads them: 24-bit rows are blue, green, red.
  return kv::test::BitmapGrid(b);
}

TEST(EmfRasterDib, DepthsRowOrdersAndBitFields) {
  const TPicture p = LShape();
  struct Case {
    const char* name;
    TDib dib;
  } cases[] = {
      {"4 bits", Encode(p, 4)},
      {"8 bits", Encode(p, 8)},
      {"8 bits top-down", Encode(p, 8, true)},
      {"16 bits 5-5-5", Encode(p, 16)},
      {"16 bits 5-6-5 fields", Encode(p, 16, false, true)},
      {"24 bits", Encode(p, 24)},
      {"24 bits top-down", Encode(p, 24, true)},
      {"32 bits", Encode(p, 32)},
      {"32 bits fields", Encode(p, 32, false, true)},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    bool ok = false;
    EXPECT_EQ(Decoded(k.dib, &ok), GridOf(p));
    EXPECT_TRUE(ok);
  }
  // A version 5 header holds the masks itself; 15 bits is 5-5-5.
  TDib v5 = Encode(p, 16, false, true);
  v5.headerSize = 124;
  v5.headerMasks = v5.table;
  v5.table.clear();
  EXPECT_EQ(Decoded(v5), GridOf(p));
  TDib fifteen = Encode(p, 16);
  fifteen.bitCount = 15;
  EXPECT_EQ(Decoded(fifteen), GridOf(p));
  // The older 12-byte header: colour tables of three bytes an entry.
  for (int bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE("12-byte header, " + std::to_string(bpp) + " bits");
    const TPicture pic = bpp == 1 ? BlackL() : p;
    TDib core = Encode(pic, bpp);
    core.core = true;
    bool ok = false;
    EXPECT_EQ(Decoded(core, &ok), GridOf(pic));
    EXPECT_TRUE(ok);
  }
  // A two-colour L; an odd bit count is read as 1 bit.
  const TPicture two = BlackL();
  EXPECT_EQ(Decoded(Encode(two, 1)), GridOf(two));
  TDib odd = Encode(two, 1);
  odd.bitCount = 2;
  EXPECT_EQ(Decoded(odd), GridOf(two));
}

TEST(EmfRasterDib, HeadersNoBitmapCanBeMadeOf) {
  const TPicture p = LShape();
  auto with = [&](const std::function<void(TDib&)>& edit) {
    TDib d = Encode(p, 24);
    edit(d);
    return d;
  };
  struct Case {
    const char* name;
    TDib dib;
  } cases[] = {
      {"JPEG", with([](TDib& d) { d.bitCount = 0, d.compression = 4; })},
      {"PNG", with([](TDib& d) { d.bitCount = 0, d.compression = 5; })},
      {"bit fields on 24 bits", with([](TDib& d) {
         d.compression = 3, d.table = {0xFF0000, 0xFF00, 0xFF};
       })},
      {"no width", with([](TDib& d) { d.width = 0; })},
      {"negative width", with([](TDib& d) { d.width = -5; })},
      {"no height", with([](TDib& d) { d.height = 0; })},
      {"12-byte header of no height", with([](TDib& d) { d.headerSize = 12; })},
      {"header between the two sizes", with([](TDib& d) { d.headerSize = 24; })},
      // Gigapixels: over the raster cap, and within it but far beyond the
      // bits present; neither is allocated.
      {"2^31 x 2^31", with([](TDib& d) { d.width = 0x7FFFFFFF, d.height = -0x7FFFFFFF; })},
      {"70000 x 70000", with([](TDib& d) { d.width = 70000, d.height = 70000; })},
      {"8000 x 8000", with([](TDib& d) { d.width = 8000, d.height = 8000, d.sizeImage = 0; })},
      // A fuzz find: six rows of 4.8 million 1-bit pixels from 24 bytes of
      // bits (3.6 MB of picture, 28 MB of plot text on a portrait page).
      {"4801288 x 6 of 24 bytes", with([](TDib& d) {
         d.width = 4801288, d.height = 6, d.bitCount = 1, d.table = {0, 0xFFFFFF}, d.sizeImage = 24;
         d.bits.assign(24, 0x3F);
       })},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    bool ok = true;
    Decoded(k.dib, &ok);
    EXPECT_FALSE(ok);
  }
}

TEST(EmfRasterDib, BitsShortOfTheImageGiveTheRowsPresent) {
  const TPicture p = LShape();
  const TGrid whole = GridOf(p);
  TGrid bottomTwo = whole, topTwo = whole;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) bottomTwo.px[std::size_t(y) * 5 + x] = 0;  // rows 0 and 1 missing: black
  for (int y = 2; y < 4; ++y)
    for (int x = 0; x < 5; ++x) topTwo.px[std::size_t(y) * 5 + x] = 0;
  // 16 bytes a row: bottom-up bits hold the lower rows first.
  TDib cut = Encode(p, 24);
  cut.bits.resize(32);
  EXPECT_EQ(Decoded(cut), bottomTwo);
  TDib cutTopDown = Encode(p, 24, true);
  cutTopDown.bits.resize(38);  // two rows and two pixels of the third
  TGrid partial = topTwo;
  partial.px[10] = whole.px[10], partial.px[11] = whole.px[11];
  EXPECT_EQ(Decoded(cutTopDown), partial);
  // The header's image size bounds the bits copied.
  TDib small = Encode(p, 24);
  small.sizeImage = 32;
  EXPECT_EQ(Decoded(small), bottomTwo);
  // The rows missing may take as much as the bits present, or 64 KiB;
  // beyond both the size is forged. 1 bit, 32 pixels: 4 bytes a row.
  for (const auto& [present, rows, made] : {std::tuple{4, 1 + 16384, true},
                                            {4, 2 + 16384, false},
                                            {100000, 50000, true},
                                            {100000, 50001, false}}) {
    SCOPED_TRACE(std::to_string(present) + " bytes of " + std::to_string(rows) + " rows");
    TDib tall;
    tall.width = 32, tall.height = rows, tall.bitCount = 1, tall.table = {0, 0xFFFFFF};
    tall.bits.assign(std::size_t(present), 0xA5);
    bool ok = !made;
    const TGrid g = Decoded(tall, &ok);
    EXPECT_EQ(ok, made);
    if (made) {
      EXPECT_EQ(g.height, rows);
    }
  }
  // Bits declared past the record that holds the whole image: the record's
  // bits are copied, and nothing is cut; bits that begin past the record:
  // no bitmap.
  std::vector<uint8_t> rec = StretchDiBitsBytes(0, 0, 10, 10, Encode(p, 24));
  uint32_t cbBits = 4096;
  std::memcpy(rec.data() + offsetof(kv::TEmrStretchDiBits, cbBitsSrc), &cbBits, 4);
  const TRecord cutRecord{rec};
  const kv::TEmfDib dib = DibOf(cutRecord);
  EXPECT_FALSE(dib.cut);
  TBitmap b;
  ASSERT_TRUE(kv::DecodeEmfDib(dib, b));
  EXPECT_EQ(kv::test::BitmapGrid(b), whole);
  const TRecord wholeRecord{StretchDiBitsBytes(0, 0, 10, 10, Encode(p, 24))};
  EXPECT_FALSE(DibOf(wholeRecord).cut);
  const uint32_t offBits = uint32_t(rec.size());
  std::memcpy(rec.data() + offsetof(kv::TEmrStretchDiBits, offBitsSrc), &offBits, 4);
  const TRecord pastRecord{rec};
  EXPECT_FALSE(kv::DecodeEmfDib(DibOf(pastRecord), b));
}

// ---- records, read back by the interpreter ------------------------------------------

// A metafile of one logical unit per plotter unit (bounds 4000 x 4000
// pixels of 0.025 mm), y running downwards from the page's top at plotter
// y 0, on a page of the frame's size (0.01 mm).
std::vector<uint8_t> Metafile(int32_t frameW, int32_t frameH,
                              const std::function<void(kvtest::TEmfBuilder&)>& more) {
  kvtest::TEmfBuilder b({40000, 40000}, {1000, 1000});
  more(b);
  std::vector<uint8_t> emf = b.Done();
  kv::TEmrHeader h;
  std::memcpy(&h, emf.data(), sizeof h);
  h.frame = {0, 0, frameW, frameH};
  h.bounds = {0, 0, 4000, 4000};
  std::memcpy(emf.data(), &h, sizeof h);
  return emf;
}

void Add(kvtest::TEmfBuilder& b, const std::vector<uint8_t>& record) {
  uint32_t type;
  std::memcpy(&type, record.data(), 4);
  const std::vector<uint32_t> w = Words(std::vector<uint8_t>(record.begin() + 8, record.end()));
  b.Rec(type, w);
}

std::string Hpgl(const std::vector<uint8_t>& emf) {
  kv::TEmfConvertOptions o;
  std::string hpgl;
  EXPECT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  return hpgl;
}

TEST(EmfRasterRecords, PicturesReadBackInPlaceSizeAndOrientation) {
  const TPicture p = LShape();
  const TGrid upright = GridOf(p);
  struct Page {
    const char* name;
    int32_t w, h;
  } pages[] = {{"portrait", 10000, 20000}, {"landscape", 20000, 10000}};
  for (const Page& page : pages) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
      SCOPED_TRACE(std::string(page.name) + ", " + std::to_string(bpp) + " bits");
      const TPicture pic = bpp == 1 ? BlackL() : p;
      const std::vector<uint8_t> emf = Metafile(page.w, page.h, [&](kvtest::TEmfBuilder& b) {
        Add(b, StretchDiBitsBytes(100, 200, 50, 40, Encode(pic, bpp)));
      });
      const auto d = kv::test::Interpret(Hpgl(emf));
      const auto nodes = kv::test::Nodes(*d);
      ASSERT_EQ(nodes.size(), 1u);
      TBitmap back;
      ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
      EXPECT_EQ(kv::test::BitmapGrid(back), GridOf(pic));
      // (100, 200) to (150, 240) with y running down from 0.
      EXPECT_NEAR(nodes[0].left, 100, 1);
      EXPECT_NEAR(nodes[0].right, 150, 1);
      EXPECT_NEAR(nodes[0].top, -200, 1);
      EXPECT_NEAR(nodes[0].bottom, -240, 1);
    }
  }
  // Mirrors: a destination running left or up draws the mirror image, and
  // a mapping with y upwards turns a positive height into one running up.
  struct Mirror {
    const char* name;
    int32_t mapMode, x, y, cx, cy;
    bool leftRight, topBottom;
    int32_t left, top;
  } mirrors[] = {
      {"running left", 0, 150, 200, -50, 40, true, false, 100, -200},
      {"running up", 0, 100, 240, 50, -40, false, true, 100, -200},
      // MM_LOMETRIC: 4 plotter units a unit, y up from the bottom of the
      // first window; a negative height runs down and is upright.
      {"y up, running down", 2, 25, 40, 10, -10, false, false, 100, 160},
      {"y up, running up", 2, 25, 30, 10, 10, false, true, 100, 160},
  };
  for (const Mirror& m : mirrors) {
    SCOPED_TRACE(m.name);
    const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) {
      if (m.mapMode) b.Rec(kv::emrSetMapMode, {uint32_t(m.mapMode)});
      Add(b, StretchDiBitsBytes(m.x, m.y, m.cx, m.cy, Encode(p, 24)));
    });
    const std::string hpgl = Hpgl(emf);
    const auto d = kv::test::Interpret(hpgl);
    const auto nodes = kv::test::Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u) << hpgl;
    TBitmap back;
    ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
    EXPECT_EQ(kv::test::BitmapGrid(back), Mirrored(upright, m.leftRight, m.topBottom));
    EXPECT_NEAR(nodes[0].left, m.left, 1);
    EXPECT_NEAR(nodes[0].top, m.top, 1);
  }
}

TEST(EmfRasterRecords, BitBltAndStretchBltWithASourceDrawTheirBitmap) {
  const TPicture p = LShape();
  const TDib d = Encode(p, 8);
  const std::vector<uint8_t> info = d.Info();
  for (uint32_t type : {uint32_t(kv::emrBitBlt), uint32_t(kv::emrStretchBlt)}) {
    SCOPED_TRACE(type);
    kv::TEmrStretchBlt s;
    s.blt.emr = {type, 0};
    s.blt.xDest = 300, s.blt.yDest = 100, s.blt.cxDest = 10, s.blt.cyDest = 8;
    s.blt.rop = kSrcCopy;
    s.cxSrc = p.w, s.cySrc = p.h;
    // The source follows the fixed part of its record.
    const uint32_t fixed = type == kv::emrBitBlt ? sizeof(kv::TEmrBitBlt) : sizeof(kv::TEmrStretchBlt);
    s.blt.offBmiSrc = fixed, s.blt.cbBmiSrc = uint32_t(info.size());
    s.blt.offBitsSrc = fixed + s.blt.cbBmiSrc, s.blt.cbBitsSrc = uint32_t(d.bits.size());
    std::vector<uint8_t> rec = RecordOf(s, info, d.bits);
    if (type == kv::emrBitBlt) {  // no source size: the fixed part is 8 bytes shorter
      rec.erase(rec.begin() + sizeof(kv::TEmrBitBlt), rec.begin() + sizeof(kv::TEmrStretchBlt));
      const uint32_t size = uint32_t(rec.size());
      std::memcpy(rec.data() + 4, &size, 4);
    }
    const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) { Add(b, rec); });
    const auto drawing = kv::test::Interpret(Hpgl(emf));
    const auto nodes = kv::test::Nodes(*drawing);
    ASSERT_EQ(nodes.size(), 1u);
    TBitmap back;
    ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
    EXPECT_EQ(kv::test::BitmapGrid(back), GridOf(p));
    EXPECT_NEAR(nodes[0].left, 300, 1);
    EXPECT_NEAR(nodes[0].top, -100, 1);
    EXPECT_NEAR(nodes[0].right, 310, 1);
    EXPECT_NEAR(nodes[0].bottom, -108, 1);
  }
}

TEST(EmfRasterRecords, WorldTransformsPlaceThePictureOnTheBoxOfItsCorners) {
  const TPicture p = LShape();
  // Scale 2 and move by (300, 100): the destination (100, 200, 50, 40)
  // lands on (500, 500) to (600, 580).
  const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) {
    b.Rec(kv::emrSetWorldTransform,
          {kvtest::FloatWord(2), 0, 0, kvtest::FloatWord(2), kvtest::FloatWord(300), kvtest::FloatWord(100)});
    Add(b, StretchDiBitsBytes(100, 200, 50, 40, Encode(p, 8)));
  });
  const auto d = kv::test::Interpret(Hpgl(emf));
  const auto nodes = kv::test::Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_NEAR(nodes[0].left, 500, 1);
  EXPECT_NEAR(nodes[0].right, 600, 1);
  EXPECT_NEAR(nodes[0].top, -500, 1);
  EXPECT_NEAR(nodes[0].bottom, -580, 1);
}

TEST(EmfRasterRecords, AfterTheImageTheMergeControlAndPositionComeBack) {
  const TPicture p = LShape();
  Layer l(false);
  l.c.CurrentPoint = {33, 44};
  l.c.MergeControl = 0x00660046;
  l.c.RecordProc(TRecord{StretchDiBitsBytes(0, 0, 50, 40, Encode(p, 24))}.View());
  const std::string& t = l.text();
  EXPECT_TRUE(EndsWith(t, Esc("%0B") + "MC1,102;PUPA33,44;"));
  EXPECT_EQ(l.c.MergeControl, 0x00660046);
  // Nothing at all for a bitmap that cannot be made.
  Layer none(false);
  TDib jpeg = Encode(p, 8);
  jpeg.compression = 4;  // rows, not a JPEG stream
  none.c.RecordProc(TRecord{StretchDiBitsBytes(0, 0, 50, 40, jpeg)}.View());
  EXPECT_EQ(none.text(), "");
}

TEST(EmfRasterRecords, EightyByteStretchDiBitsIsABlankPictureOfTheSourceSize) {
  std::vector<uint8_t> rec = StretchDiBitsBytes(0, 0, 64, 32, TDib{});
  rec.resize(80);
  uint32_t size = 80;
  std::memcpy(rec.data() + 4, &size, 4);
  auto withSource = [&](int32_t cx, int32_t cy) {
    std::vector<uint8_t> r = rec;
    std::memcpy(r.data() + 40, &cx, 4);  // cxSrc, cySrc
    std::memcpy(r.data() + 44, &cy, 4);
    return TRecord{r};
  };
  Layer l(true);
  l.c.RecordProc(withSource(16, 8).View());
  EXPECT_NE(l.text().find(Esc("*r16s8T") + Esc("*t45h23V") + Esc("*l168O")), std::string::npos) << l.text();
  // A blank source of millions of rows is the same picture from one pixel.
  Layer tall(true);
  tall.c.RecordProc(withSource(1, 4000000).View());
  EXPECT_NE(tall.text().find(Esc("*r1s1T") + Esc("*t45h23V")), std::string::npos)
      << tall.text().substr(0, 200);
  EXPECT_LT(tall.text().size(), 1000u);
  // A source size claiming gigapixels, or none, writes nothing.
  for (auto [cx, cy] : {std::pair{100000, 100000}, std::pair{0, 8}, std::pair{16, -8}}) {
    Layer n(true);
    n.c.RecordProc(withSource(cx, cy).View());
    EXPECT_EQ(n.text(), "") << cx << " x " << cy;
  }
}

TEST(EmfRasterRecords, BlitsWithoutASourceFillWithTheFillPenAndMergeControl) {
  kv::TEmrBitBlt blt;
  blt.emr = {kv::emrBitBlt, sizeof blt};
  blt.xDest = 10, blt.yDest = 20, blt.cxDest = 30, blt.cyDest = 40;
  blt.rop = kPatCopy;
  std::vector<uint8_t> bytes(sizeof blt);
  std::memcpy(bytes.data(), &blt, sizeof blt);
  {
    Layer l(false);
    l.c.FillPen = 3;
    l.c.CurrentPoint = {5, 6};
    l.c.RecordProc(TRecord{bytes}.View());
    // No merge control was in force: the blit's own is switched off again.
    EXPECT_EQ(l.text(), "SP3;MC1,240;PUPA10,20RA40,60;MC0;PUPA5,6;");
    EXPECT_EQ(l.c.MergeControl, 0);
  }
  {
    Layer l(false);
    l.c.FillPen = 3;
    l.c.MergeControl = 7;  // SETROP2 xor pen
    blt.emr.type = kv::emrStretchBlt;
    blt.rop = 0x00000042;
    std::memcpy(bytes.data(), &blt, sizeof blt);
    l.c.RecordProc(TRecord{bytes}.View());
    EXPECT_EQ(l.text(), "SP3;MC1,0;PUPA10,20RA40,60;MC1,90;PUPA0,0;");
    EXPECT_EQ(l.c.MergeControl, 7);
  }
}

// ---- pattern brushes ----------------------------------------------------------------

std::vector<uint8_t> BrushBytes(uint32_t type, uint32_t usage, const TDib& d) {
  const std::vector<uint8_t> info = d.Info();
  kv::TEmrCreateDibBrush s;
  s.emr = {type, 0};
  s.handle = 1;
  s.usage = usage;
  s.offBmi = 32, s.cbBmi = uint32_t(info.size());
  s.offBits = 32 + s.cbBmi, s.cbBits = uint32_t(d.bits.size());
  return RecordOf(s, info, d.bits);
}

// An 8 x 8 one-bit pattern: a set bit on the diagonal of each row.
TDib Diagonal() {
  TDib d;
  d.width = 8, d.height = 8, d.bitCount = 1;
  d.table = {Quad(kBlack), Quad(kWhite)};
  for (int row = 0; row < 8; ++row) {  // bottom-up: stored row 0 is the last
    const int y = 7 - row;
    d.bits.insert(d.bits.end(), {uint8_t(0x80 >> y), 0, 0, 0});
  }
  return d;
}

std::string DiagonalValues() {
  std::string s;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) s += (x == y ? "0," : "1,");
  s.back() = ';';
  return s;
}

TEST(EmfRasterBrushes, MonochromePatternsAreNumberedPerPage) {
  const std::vector<uint8_t> mono = BrushBytes(kv::emrCreateMonoBrush, 2, Diagonal());
  const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) {
    Add(b, mono);
    Add(b, BrushBytes(kv::emrCreateDibPatternBrushPt, 0, Diagonal()));
  });
  kv::TEmfReader reader(emf);
  kv::TEmfHpglSink sink;
  kv::TEmfConvertOptions o;
  kv::TEmfConverter c(sink, o);
  ASSERT_EQ(c.Run(reader), 0);
  const std::string& t = sink.Text();
  EXPECT_NE(t.find("RF1,8,8," + DiagonalValues() + "FT11,1,1;RF2,8,8," + DiagonalValues() + "FT11,2,1;"),
            std::string::npos)
      << t;
  EXPECT_EQ(c.FillType, 11);
  // The page starts with the white brush selected last: the set bits fill
  // in the text colour (black), not in white.
  EXPECT_EQ(c.EmfPenTable[std::size_t(c.FillPen)].color, 0x000000u);
  // The next page starts again at 1.
  const std::size_t first = t.size();
  ASSERT_EQ(c.Run(reader), 0);
  const std::string second = sink.Text().substr(first);
  EXPECT_NE(second.find("RF1,8,8,"), std::string::npos);
  EXPECT_NE(second.find("RF2,8,8,"), std::string::npos);
  EXPECT_EQ(second.find("RF3,"), std::string::npos);
}

TEST(EmfRasterBrushes, DepthsPensAndPatternsNotWritten) {
  // 4 and 8 bits write their values; a 24-bit pattern takes a number and the
  // fill pen but writes nothing.
  TPicture twoByTwo{2, 2, {kRed, kWhite, kBlue, kBlack}};
  for (int bpp : {4, 8}) {
    Layer l(false);
    l.c.EmfCurrentPen = 4;
    l.c.RecordProc(TRecord{BrushBytes(kv::emrCreateDibPatternBrushPt, 0, Encode(twoByTwo, bpp))}.View());
    // Palette indices as Encode gives them: black 0, white 1, red 2, blue 3.
    EXPECT_EQ(l.text(), "RF1,2,2,2,1,3,0;FT11,1,1;") << bpp;
    EXPECT_EQ(l.c.FillPen, 4);
  }
  Layer deep(false);
  deep.c.EmfCurrentPen = 4;
  deep.c.RecordProc(TRecord{BrushBytes(kv::emrCreateDibPatternBrushPt, 0, Encode(twoByTwo, 24))}.View());
  EXPECT_EQ(deep.text(), "");
  EXPECT_EQ(deep.c.PatternNumber, 1);
  EXPECT_EQ(deep.c.FillPen, 4);
  // Palette colours of one entry: the first colour becomes the fill pen.
  TDib one = Diagonal();
  one.clrUsed = 1;
  one.table = {Quad(kRed)};
  Layer pen(false);
  pen.c.RecordProc(TRecord{BrushBytes(kv::emrCreateDibPatternBrushPt, 1, one)}.View());
  EXPECT_EQ(pen.text().rfind("PC1,255,0,0;", 0), 0u) << pen.text();
  EXPECT_NE(pen.text().find("SP1;RF1,8,8,"), std::string::npos);
  EXPECT_EQ(pen.c.FillPen, 1);
  // A pattern claiming more pixels than the cap is not written.
  TDib huge = Diagonal();
  huge.width = 1 << 16, huge.height = 1 << 16;
  Layer capped(false);
  capped.c.RecordProc(TRecord{BrushBytes(kv::emrCreateMonoBrush, 2, huge)}.View());
  EXPECT_EQ(capped.text(), "");
  EXPECT_EQ(capped.c.PatternNumber, 0);
}

}  // namespace

namespace {

// Run lengths of 8 bits: every row a run per pixel, an end of line, and
// the end of the bitmap.
TDib RunLengths8(const TPicture& p) {
  TDib d = Encode(p, 8);
  const std::size_t stride = std::size_t((p.w * 8 + 31) / 32 * 4);
  std::vector<uint8_t> rle;
  for (int row = 0; row < p.h; ++row) {
    for (int x = 0; x < p.w; ++x)
      rle.insert(rle.end(), {1, d.bits[stride * std::size_t(row) + std::size_t(x)]});
    rle.insert(rle.end(), {0, 0});
  }
  rle.insert(rle.end(), {0, 1});
  d.bits = rle;
  d.compression = 1;
  d.sizeImage = uint32_t(rle.size());
  return d;
}

// A blit record of the layouts that carry their source at fixed places:
// the fixed part of size bytes (zero), the words given at their offsets,
// then the bitmap info and the bits.
std::vector<uint8_t> BlitBytes(uint32_t type, std::size_t size, const TDib& d,
                               std::vector<std::pair<std::size_t, uint32_t>> words, std::size_t offBmiAt) {
  const std::vector<uint8_t> info = d.Info();
  std::vector<uint8_t> r((size + info.size() + d.bits.size() + 3) / 4 * 4, 0);
  words.push_back({0, type});
  words.push_back({4, uint32_t(r.size())});
  words.push_back({offBmiAt, uint32_t(size)});
  words.push_back({offBmiAt + 4, uint32_t(info.size())});
  words.push_back({offBmiAt + 8, uint32_t(size + info.size())});
  words.push_back({offBmiAt + 12, uint32_t(d.bits.size())});
  for (const auto& [at, v] : words) std::memcpy(r.data() + at, &v, 4);
  std::memcpy(r.data() + size, info.data(), info.size());
  std::memcpy(r.data() + size + info.size(), d.bits.data(), d.bits.size());
  return r;
}

TEST(EmfRasterDib, RunLengthsOfEightBitsGiveTheRows) {
  const TPicture p = LShape();
  bool ok = false;
  EXPECT_EQ(Decoded(RunLengths8(p), &ok), GridOf(p));
  EXPECT_TRUE(ok);
}

// Records outside the converter's table are played only: the page is
// written as without them, and the import names each kind with its count.
TEST(EmfRasterRecords, RecordsOutsideTheTableArePlayedOnlyAndNamed) {
  const TPicture p = LShape();
  const TDib d = Encode(p, 24);
  const std::vector<std::pair<std::size_t, uint32_t>> dest = {{24, 300}, {28, 100}, {32, 10}, {36, 8}};
  auto with = [&](std::vector<std::pair<std::size_t, uint32_t>> w,
                  std::vector<std::pair<std::size_t, uint32_t>> more) {
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  auto words = [](uint32_t type, std::vector<uint32_t> w) {
    std::vector<uint8_t> r(8 + 4 * w.size());
    const uint32_t head[2] = {type, uint32_t(r.size())};
    std::memcpy(r.data(), head, 8);
    std::memcpy(r.data() + 8, w.data(), 4 * w.size());
    return r;
  };
  // A region of one rectangle: its header (size 32, type 1, count 1, 16
  // bytes of rectangles, bounds), then the rectangle.
  const std::vector<uint32_t> region = {32, 1, 1, 16, 300, 100, 310, 108, 300, 100, 310, 108};
  std::vector<uint32_t> frame = {300, 100, 310, 108, uint32_t(region.size() * 4), 1, 2, 2};
  frame.insert(frame.end(), region.begin(), region.end());
  std::vector<uint32_t> invert = {300, 100, 310, 108, uint32_t(region.size() * 4)};
  invert.insert(invert.end(), region.begin(), region.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } const cases[] = {
      {"MASKBLT", BlitBytes(kv::emrMaskBlt, 128, d, with(dest, {{40, kSrcCopy}}), 84)},
      {"SETDIBITSTODEVICE", BlitBytes(kv::emrSetDiBitsToDevice, 76, d,
                                      {{24, 300}, {28, 100}, {40, 10}, {44, 8}, {72, uint32_t(p.h)}}, 48)},
      {"ALPHABLEND", BlitBytes(kv::emrAlphaBlend, 108, d, with(dest, {{40, 0x00FF0000}}), 84)},
      {"TRANSPARENTBLT", BlitBytes(kv::emrTransparentBlt, 108, d, with(dest, {{40, 0}}), 84)},
      {"PLGBLT", BlitBytes(kv::emrPlgBlt, 140, d,
                           {{24, 300}, {28, 100}, {32, 310}, {36, 100}, {40, 300}, {44, 108}}, 96)},
      {"FRAMERGN", words(kv::emrFrameRgn, frame)},
      {"INVERTRGN", words(kv::emrInvertRgn, invert)},
      // reference (300, 100), 2 characters, no rectangle, 8-bit characters
      {"SMALLTEXTOUT", words(kv::emrSmallTextOut, {300, 100, 2, 0x300, 1, 0x3F800000, 0x3F800000, 0x4241})},
      // two vertices, one rectangle from the first to the second
      {"GRADIENTFILL", words(kv::emrGradientFill,
                             {300, 100, 310, 108, 2, 1, 0, 300, 100, 0xFF00, 0, 310, 108, 0, 0xFF00, 0, 1})},
  };
  const std::string without = Hpgl(Metafile(20000, 10000, [](kvtest::TEmfBuilder&) {}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) {
      Add(b, k.record);
      Add(b, k.record);
    });
    EXPECT_EQ(Hpgl(emf), without);
    kv::TEmfUndrawnTally undrawn;
    undrawn.Add(emf);
    EXPECT_EQ(kv::EmfImportMessage(undrawn, kv::TEmfConvertOptions{}),
              std::string("2 EMF records are not drawn (") + k.name +
                  " 2): the metafile import draws no records of these kinds.");
  }
}

// A picture whose bits are declared past its record is drawn from the
// rows the record holds, and the import says so.
TEST(EmfRasterRecords, APictureCutShortDrawsItsRowsAndIsNamed) {
  // 64 x 64 pixels of 24 bits, 24 bytes present (the lowest row's first
  // eight pixels, red), 100,000 bytes declared.
  TDib d;
  d.width = 64, d.height = 64, d.bitCount = 24;
  for (int i = 0; i < 8; ++i) d.bits.insert(d.bits.end(), {0, 0, 0xFF});
  std::vector<uint8_t> rec = StretchDiBitsBytes(300, 100, 64, 64, d);
  const uint32_t declared = 100000;
  std::memcpy(rec.data() + offsetof(kv::TEmrStretchDiBits, cbBitsSrc), &declared, 4);
  const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) { Add(b, rec); });
  kv::TEmfConvertOptions o;
  std::string hpgl;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  const auto drawing = kv::test::Interpret(hpgl);
  const auto nodes = kv::test::Nodes(*drawing);
  ASSERT_EQ(nodes.size(), 1u) << hpgl;
  TBitmap back;
  ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
  const TGrid g = kv::test::BitmapGrid(back);
  ASSERT_EQ(g.width, 64);
  ASSERT_EQ(g.height, 64);
  EXPECT_EQ(g.At(0, 63), kRed);  // the row present, at the bottom
  EXPECT_EQ(g.At(7, 63), kRed);
  EXPECT_EQ(g.At(8, 63), 0u);  // the rest as a new bitmap holds it
  EXPECT_EQ(g.At(0, 0), 0u);
  EXPECT_EQ(o.cutPictures, 1u);
  kv::TEmfUndrawnTally undrawn;
  undrawn.Add(emf);
  EXPECT_EQ(kv::EmfImportMessage(undrawn, o),
            "1 picture holds fewer bits than its header gives: the rows it holds are drawn.");
}

// The picture message follows what the header's image needs against what
// the record holds after the bits' offset, whatever the record declares.
TEST(EmfRasterRecords, APictureIsNamedOnlyWhenItsRecordCannotHoldItsImage) {
  // 8 x 2 pixels of 24 bits: 24 bytes a row, 48 in all.
  TDib d;
  d.width = 8, d.height = 2, d.bitCount = 24;
  d.bits.assign(48, 0);
  for (int i = 0; i < 8; ++i) d.bits[std::size_t(3 * i + 2)] = 0xFF;  // the lowest row red
  const std::vector<uint8_t> whole = StretchDiBitsBytes(300, 100, 8, 2, d);
  const struct {
    const char* name;
    int64_t cbBits;        // the declared bytes (-1: as written)
    int64_t offBitsShift;  // added to the bits' offset
    std::size_t cutBytes;  // bytes cut from the record's end
    uint32_t cut;          // the pictures named
    bool drawn;
  } cases[] = {
      {"whole", -1, 0, 0, 0, true},
      {"declares more than its image needs", 100000, 0, 0, 0, true},
      {"declares less than the record holds", 24, 0, 0, 0, true},
      {"holds one row of two, declaring one", 24, 0, 24, 1, true},
      {"bits' offset at the record's end", -1, 48, 0, 1, false},
      {"bits' offset past the record's end", -1, 4000, 0, 1, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rec = whole;
    rec.resize(rec.size() - c.cutBytes);
    const uint32_t size = uint32_t(rec.size());
    std::memcpy(rec.data() + 4, &size, 4);
    if (c.cbBits >= 0) {
      const uint32_t v = uint32_t(c.cbBits);
      std::memcpy(rec.data() + offsetof(kv::TEmrStretchDiBits, cbBitsSrc), &v, 4);
    }
    uint32_t off = 0;
    std::memcpy(&off, rec.data() + offsetof(kv::TEmrStretchDiBits, offBitsSrc), 4);
    off += uint32_t(c.offBitsShift);
    std::memcpy(rec.data() + offsetof(kv::TEmrStretchDiBits, offBitsSrc), &off, 4);
    const std::vector<uint8_t> emf = Metafile(20000, 10000, [&](kvtest::TEmfBuilder& b) { Add(b, rec); });
    kv::TEmfConvertOptions o;
    std::string hpgl;
    ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0) << c.name;
    EXPECT_EQ(o.cutPictures, c.cut) << c.name;
    const auto drawing = kv::test::Interpret(hpgl);
    const auto nodes = kv::test::Nodes(*drawing);
    EXPECT_EQ(nodes.size(), c.drawn ? 1u : 0u) << c.name;
    if (!c.drawn || nodes.empty()) continue;
    TBitmap back;
    ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back)) << c.name;
    EXPECT_EQ(kv::test::BitmapGrid(back).At(0, 1), kRed) << c.name;  // the lowest row
  }
}

}  // namespace
