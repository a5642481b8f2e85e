// Raster row decoding: every compression method, unknown sizes, malformed
// rows and the PackBits encoder.
#include <gtest/gtest.h>

#include <random>

#include "tests/hpgl/rtl_test_util.h"

namespace kv::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Transfer(int method, const Bytes& data, char letter = 'W') {
  std::string out = Esc("*b" + std::to_string(data.size()) + letter);
  out.append(data.begin(), data.end());
  (void)method;
  return out;
}

// A 1-bit test picture of w x h pixels, rows of ceil(w / 8) bytes, with
// blank rows, repeated rows and runs.
std::vector<Bytes> Picture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  const int n = (w + 7) / 8;
  std::vector<Bytes> rows;
  for (int y = 0; y < h; ++y) {
    Bytes r(std::size_t(n), 0);
    if (y % 7 == 3) {
      // blank
    } else if (y % 5 == 2 && y > 0) {
      r = rows.back();
    } else {
      for (int i = 0; i < n; ++i) r[std::size_t(i)] = (i % 3 == 0) ? 0xFF : uint8_t(rng());
    }
    if (w % 8) r.back() &= uint8_t(0xFF << (8 - w % 8));
    rows.push_back(r);
  }
  return rows;
}

Bytes RunLength(const Bytes& row) {
  Bytes out;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t k = 1;
    while (i + k < row.size() && k < 256 && row[i + k] == row[i]) ++k;
    out.push_back(uint8_t(k - 1));
    out.push_back(row[i]);
    i += k;
  }
  return out;
}

Bytes PackBits(const Bytes& row) {
  Bytes out;
  PackBitsEncodeRow(row.data(), row.size(), out);
  return out;
}

Bytes DeltaRow(const Bytes& row, const Bytes& seed) {
  Bytes out;
  std::size_t col = 0;
  for (std::size_t i = 0; i < row.size();) {
    if (row[i] == seed[i]) {
      ++i;
      continue;
    }
    std::size_t k = 1;
    while (i + k < row.size() && k < 8 && row[i + k] != seed[i + k]) ++k;
    std::size_t offset = i - col;
    out.push_back(uint8_t((k - 1) << 5 | std::min<std::size_t>(offset, 31)));
    if (offset >= 31) {
      offset -= 31;
      while (offset >= 255) {
        out.push_back(255);
        offset -= 255;
      }
      out.push_back(uint8_t(offset));
    }
    out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + k));
    i += k;
    col = i;
  }
  return out;
}

std::string Header(int w, int h, int method) {
  std::string s = "IN;" + Esc("%1A") + Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T");
  return s + Esc("*b" + std::to_string(method) + "M") + Esc("*r1A");
}

std::string Encode(const std::vector<Bytes>& rows, int w, int method) {
  const int h = int(rows.size());
  std::string s = Header(w, h, method);
  Bytes seed(rows[0].size(), 0);
  if (method == 4) {
    Bytes block = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    for (const Bytes& r : rows) block.insert(block.end(), r.begin(), r.end());
    s += Transfer(4, block);
  } else if (method == 5) {
    Bytes block;
    for (int y = 0; y < h;) {
      const bool blank = std::all_of(rows[std::size_t(y)].begin(), rows[std::size_t(y)].end(),
                                     [](uint8_t b) { return b == 0; });
      int k = 1;
      if (blank) {
        while (y + k < h && rows[std::size_t(y + k)] == rows[std::size_t(y)]) ++k;
        block.insert(block.end(), {4, uint8_t(k >> 8), uint8_t(k)});
        seed.assign(seed.size(), 0);
      } else if (rows[std::size_t(y)] == seed) {
        while (y + k < h && rows[std::size_t(y + k)] == seed) ++k;
        block.insert(block.end(), {5, uint8_t(k >> 8), uint8_t(k)});
      } else {
        const Bytes enc = y % 2 ? PackBits(rows[std::size_t(y)]) : DeltaRow(rows[std::size_t(y)], seed);
        block.insert(block.end(), {uint8_t(y % 2 ? 2 : 3), uint8_t(enc.size() >> 8), uint8_t(enc.size())});
        block.insert(block.end(), enc.begin(), enc.end());
        seed = rows[std::size_t(y)];
      }
      y += k;
    }
    s += Transfer(5, block);
  } else {
    for (const Bytes& r : rows) {
      Bytes enc = method == 0   ? r
                  : method == 1 ? RunLength(r)
                  : method == 2 ? PackBits(r)
                                : DeltaRow(r, seed);
      seed = r;
      s += Transfer(method, enc);
    }
  }
  return s + Esc("*rC") + Esc("%0B");
}

TEST(RtlRows, EveryMethodDecodesTheSamePicture) {
  for (int w : {13, 64, 301}) {
    const auto rows = Picture(w, 40, unsigned(w));
    const TGrid want = Expected(rows, w);
    for (int method : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE("width " + std::to_string(w) + " method " + std::to_string(method));
      auto d = Interpret(Encode(rows, w, method));
      const auto nodes = Nodes(*d);
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(RasterGrid(nodes[0], d->coord.rasterOrientation), want);
    }
  }
}

TEST(RtlRows, HalfTurnOrientationKeepsThePicture) {
  const auto rows = Picture(29, 11, 5);
  std::string s = Encode(rows, 29, 2);
  s.insert(3, "PS1000,2000;");  // width > length: orientation 180
  auto d = Interpret(s);
  ASSERT_EQ(d->coord.rasterOrientation, 180);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(RasterGrid(nodes[0], 180), Expected(rows, 29));
}

TEST(RtlRows, EveryDepthReadsBackTheSameAtBothOrientations) {
  // The half turn at 180 is made in place, the quarter turn at 90 by a
  // copy: both read back as the rows sent, at every pixel depth (odd widths
  // leave part of a byte).
  struct TCase {
    const char* name;
    std::string config;
    std::vector<Bytes> transfers;  // per row: planes (V) then the last (W)
  } cases[] = {
      {"4 bits, three planes", Esc("*r-3U") + Esc("*r7S"), {{0xA4}, {0x62}, {0x1E}}},
      {"8 bits by pixel", Esc("*v6W") + std::string("\0\1\10\10\10\10", 6) + Esc("*r5S"), {{1, 2, 3, 4, 5}}},
      {"24 bits by pixel",
       Esc("*v6W") + std::string("\0\3\0\10\10\10", 6) + Esc("*r3S"),
       {{255, 0, 0, 0, 255, 0, 10, 20, 30}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows;
    for (int r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < c.transfers.size(); ++k) {
        Bytes t = c.transfers[k];
        for (uint8_t& b : t) b = uint8_t(b + (c.transfers.size() == 1 ? r : 0));
        rows += Transfer(0, r == 1 && k == 0 ? Bytes{0} : t, k + 1 < c.transfers.size() ? 'V' : 'W');
      }
    const std::string body = Esc("%1A") + c.config + Esc("*r1A") + Esc("*b0M") + rows + Esc("*rC");
    auto quarter = Interpret("IN;" + body);
    auto half = Interpret("IN;PS1000,2000;" + body);
    const auto q = Nodes(*quarter), h = Nodes(*half);
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(h.size(), 1u);
    const TGrid g = RasterGrid(q[0], 90);
    EXPECT_EQ(g.height, 3);
    EXPECT_EQ(RasterGrid(h[0], 180), g);
  }
}

TEST(RtlRows, UnknownSizesComeFromTheRows) {
  // No ESC*r#S and no ESC*r#T: the widest row and the rows sent.
  std::string s = "IN;" + Esc("%1A") + Esc("*b0M") + Esc("*r1A");
  s += Transfer(0, {0xFF});
  s += Transfer(0, {0x80, 0x00, 0x01});
  s += Transfer(0, {});
  s += Esc("*rC");
  auto d = Interpret(s);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  const TGrid g = RasterGrid(nodes[0], 90);
  EXPECT_EQ(g.width, 24);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.At(0, 1), 0u);
  EXPECT_EQ(g.At(23, 1), 0u);
  EXPECT_EQ(g.At(7, 0), 0u);
  EXPECT_EQ(g.At(8, 0), 0xFFFFFFu);
}

TEST(RtlRows, UnknownHeightIsBoundAlongTheAxisTheRowsAdvanceOn) {
  // Without ESC*r#T the rows may fill the plot along the axis they advance
  // on: the plot's x axis (the larger plot-size value) at orientation 90,
  // its y axis (the smaller) at 180. At 600 dpi, 2000 rows are 3386 plotter
  // units.
  struct TCase {
    const char* ps;
    int orientation;
    int rows;  // of the image made
  } cases[] = {
      {"PS4000,2000;", 90, 2000},   // rows along x, up to 4000 units
      {"PS2000,4000;", 180, 1417},  // rows along y, up to 2000 units (1417 decipoints)
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ps);
    std::string s = std::string("IN;") + c.ps + Esc("%1A") + Esc("*t600R") + Esc("*r8S") + Esc("*b3M") +
                    Esc("*r1A") + Transfer(3, {0x00, 0x81});
    for (int i = 1; i < 2000; ++i) s += Transfer(3, {});
    s += Esc("*rC");
    auto d = Interpret(s);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    const TGrid g = RasterGrid(nodes[0], c.orientation);
    EXPECT_EQ(g.width, 8);
    EXPECT_EQ(g.height, c.rows);
    EXPECT_EQ(g.At(0, g.height - 1), 0u);
  }
}

TEST(RtlRows, EmptyTransfersRepeatOrClearTheSeedRow) {
  struct Case {
    const char* name;
    std::string rows;
    uint32_t second;
  } cases[] = {
      // method 3, n = 0 repeats the previous row
      {"delta repeat", Esc("*b3M") + Transfer(3, {0x00, 0xF0}) + Transfer(3, {}), 0x000000},
      // method 1, n = 0 clears the seed; a delta row of nothing then repeats
      // a blank row
      {"clear then repeat",
       Esc("*b1M") + Transfer(1, {0x00, 0xF0}) + Transfer(1, {}) + Esc("*b3M") + Transfer(3, {}), 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret("IN;" + Esc("%1A") + Esc("*r8S") + Esc("*r1A") + c.rows + Esc("*rC"));
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    const TGrid g = RasterGrid(nodes[0], 90);
    EXPECT_EQ(g.At(0, 0), 0u);
    EXPECT_EQ(g.At(0, g.height - 1), c.second);
  }
}

TEST(RtlRows, MalformedRowsStayInsideTheImage) {
  // Rows far longer than the plane, offsets past the row, runs past the
  // end and truncated data: the image keeps its width, nothing outside it
  // is written (the sanitizer build checks), and reading goes on. The row
  // in method 9 is skipped and counted; the image ends at the last row
  // reached, three of the four declared.
  std::string s = Header(16, 4, 2);
  s += Transfer(2, {0x81, 0xAA, 0x81, 0x55, 0x7F, 1, 2, 3});       // runs of 128 bytes
  s += Esc("*b3M") + Transfer(3, {0x1F, 0xFF, 0xFF, 0x10, 0x33});  // offset beyond the row
  s += Esc("*b1M") + Transfer(1, {0xFF, 0x11, 0xFF, 0x22});        // 512 bytes of runs
  s += Esc("*b9M") + Transfer(9, {'P', 'D', ';', 0x1b, 'E'});      // method 9: skipped
  s += Esc("*rC") + Esc("%0B") + "PA5,5;";
  auto d = Interpret(s);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(d->HpglErrorCount, 1);
  const TGrid g = RasterGrid(nodes[0], 90);
  EXPECT_EQ(g.width, 16);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.At(0, 0), 0u);  // 0xAA
  EXPECT_EQ(g.At(1, 0), 0xFFFFFFu);
  EXPECT_EQ(g.At(0, 1), 0xFFFFFFu);  // left blank
  EXPECT_EQ(g.At(0, 2), 0xFFFFFFu);  // 0x11
  EXPECT_EQ(g.At(3, 2), 0u);
}

TEST(RtlRows, RowsRevisitedAndOrientationChangedWhileActive) {
  // Twenty rows; ESC*b-15Y goes back up and rows 5 to 7 are sent again.
  // A PS command between the rows turns the plot: the image is made with
  // the orientation in force at ESC*rC.
  const auto rows = Picture(21, 20, 3);
  auto again = rows;
  for (int y = 5; y < 8; ++y) again[std::size_t(y)] = Bytes{0x0F, 0xF0, 0x08};
  for (const char* turn : {"", "PS1000,2000;"}) {
    SCOPED_TRACE(turn);
    std::string s = Header(21, 20, 0);
    for (const Bytes& r : rows) s += Transfer(0, r);
    s += Esc("*b-15Y") + turn;
    for (int y = 5; y < 8; ++y) s += Transfer(0, again[std::size_t(y)]);
    s += Esc("*rC");
    auto d = Interpret(s);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(RasterGrid(nodes[0], *turn ? 180 : 90), Expected(again, 21));
  }
}

TEST(RtlRows, ColourChangesInsideARasterKeepItsLayout) {
  // ESC*r#U between rows changes the palette, not the buffer the rows are
  // in: the image stays one bit deep.
  std::string s = "IN;" + Esc("%1A") + Esc("*r9S") + Esc("*r1A") + Transfer(0, {0xFF, 0x80});
  s += Esc("*r-4U") + Transfer(0, {0x00, 0x80}) + Esc("*rC");
  auto d = Interpret(s);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].bitsPerPixel, 1);
  const TGrid g = RasterGrid(nodes[0], 90);
  EXPECT_EQ(g.width, 9);
  EXPECT_EQ(g.height, 2);
}

TEST(RtlRows, DeclaredSizesCostOnlyTheRowsReceived) {
  // A raster is as large as the rows that reach it and its widest row,
  // never its declared size: a few bytes declaring gigabytes make a small
  // image; rows over the image limit drop the raster with a count.
  const std::string rgb = Esc("*v6W") + std::string("\0\3\0\10\10\10", 6);
  Bytes runs;
  for (int i = 0; i < 1024; ++i) runs.insert(runs.end(), {0xFF, 0xFF});
  const std::string wide = Transfer(1, runs);
  struct TCase {
    const char* name;
    std::string plot;
    int nodes, errors;
    int32_t rows;  // of the image made, in raster order
  } cases[] = {
      {"armed and ended without a row", "IN;" + Esc("%1A") + Esc("*r1A") + Esc("*rC"), 0, 0, 0},
      {"1 row of 200000 x 200000 declared",
       "IN;" + Esc("%1A") + Esc("*r200000s200000T") + Esc("*r1A") + Transfer(0, {0xFF, 0xFF}) + Esc("*rC"), 1,
       0, 1},
      {"24 bits, 40000 x 20000 declared, skips to row 9",
       "IN;" + Esc("%1A") + rgb + Esc("*r40000s20000T") + Esc("*r1A") + Transfer(0, {1, 2, 3}) + Esc("*b7Y") +
           Transfer(0, {1, 2, 3}) + Esc("*rC"),
       1, 0, 9},
      {"a declared row over the row limit, filled by one pixel",
       "IN;" + Esc("%1A") + rgb + Esc("*r100000000s2T") + Esc("*r1A") + Transfer(0, {1, 2, 3}) +
           Transfer(0, {1}) + Esc("*rC"),
       1, 0, 2},
      {"1 bit, no height given, a skip at the end",
       "IN;" + Esc("%1A") + Esc("*r16S") + Esc("*r1A") + Transfer(0, {0xFF, 0x01}) + Esc("*b100Y") +
           Esc("*rC"),
       1, 0, 101},
      // a row of 256 KiB reaching row 9001 of a raster of no given height
      // on a large plot: over the image limit, dropped when the raster
      // ends, never allocated
      {"rows over the image limit",
       "IN;" + Esc("%1A") + Esc("*c30000x30000Y") + Esc("*r2097152S") + Esc("*b1M") + Esc("*r1A") + wide +
           Esc("*b9000Y") + Transfer(1, {0, 0xFF}) + Esc("*rC"),
       0, 1, 0},
      // the same rows in a raster of declared height: the skip is a blank
      // stretch between two parts, and nothing is dropped
      {"the skip of a declared height kept as a stretch",
       "IN;" + Esc("%1A") + Esc("*r2097152s10000T") + Esc("*b1M") + Esc("*r1A") + wide + Esc("*b9000Y") +
           Transfer(1, {0, 0xFF}) + Esc("*rC"),
       3, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret(c.plot + "PA1,1;");
    const auto nodes = Nodes(*d);
    ASSERT_EQ(int(nodes.size()), c.nodes);
    EXPECT_EQ(CountRecords(*d, opRasterImage), c.nodes);
    EXPECT_EQ(d->HpglErrorCount, c.errors);
    if (c.nodes == 1) {
      // Orientation 90: the rows run along the node's width.
      EXPECT_EQ(nodes[0].header.h.biWidth, c.rows);
      EXPECT_LE(nodes[0].bits.size(), std::size_t(4) << 20);
    }
  }
}

TEST(RtlRows, LongSkipsSplitTheRasterWhereItsRowsLie) {
  // Once a drawing's rasters are large, a skip is kept as a blank row
  // stretched over the rows skipped, between two parts: nothing moves and
  // nothing is lost, whatever the orientation or the destination size.
  const auto rows = Picture(24, 6, 7);
  std::string body = Esc("*r1A");
  for (int y = 0; y < 3; ++y) body += Transfer(0, rows[std::size_t(y)]);
  body += Esc("*b30Y");
  for (int y = 3; y < 6; ++y) body += Transfer(0, rows[std::size_t(y)]);
  body += Esc("*rC");
  const struct {
    const char* name;
    std::string setup;
    int orientation;
  } cases[] = {
      {"orientation 90", Esc("*r24s40T"), 90},
      {"orientation 180", Esc("*c5000x3000Y") + Esc("*r24s40T"), 180},
      {"a destination height", Esc("*t2000V") + Esc("*r24s40T"), 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plot =
        "IN;" + Esc("%1A") + c.setup + body + Esc("*r1A") + Transfer(0, rows[0]) + Esc("*rC");
    auto whole = Interpret(plot);
    auto split = std::make_unique<TDrawing>();
    split->rasters.Budget().Charge(kMaxDirectStart);
    TMemorySource src(std::string_view{plot});
    InterpretDrawing(*split, src);
    const auto one = Nodes(*whole), parts = Nodes(*split);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(split->HpglErrorCount, 0);
    // The parts hold the rows of the whole, the stretch between them blank.
    const std::vector<Bytes> first(rows.begin(), rows.begin() + 3), last(rows.begin() + 3, rows.end());
    EXPECT_EQ(RasterGrid(parts[0], c.orientation), Expected(first, 24));
    EXPECT_EQ(RasterGrid(parts[1], c.orientation), Expected({Bytes(3, 0)}, 24));
    EXPECT_EQ(RasterGrid(parts[2], c.orientation), Expected(last, 24));
    // The parts cover the whole, each where its rows lie (within the
    // rounding of a plotter unit).
    const bool alongX = c.orientation == 90;
    auto lo = [&](const TRasterImage& n) { return alongX ? n.left : n.bottom; };
    auto hi = [&](const TRasterImage& n) { return alongX ? n.right : n.top; };
    const double pitch = double(hi(one[0]) - lo(one[0])) / 36;
    EXPECT_EQ(lo(parts[0]), lo(one[0]));
    EXPECT_NEAR(hi(parts[0]), lo(one[0]) + 3 * pitch, 1.0);
    EXPECT_NEAR(lo(parts[1]), lo(one[0]) + 3 * pitch, 1.0);
    EXPECT_NEAR(hi(parts[1]), lo(one[0]) + 33 * pitch, 1.0);
    EXPECT_NEAR(lo(parts[2]), lo(one[0]) + 33 * pitch, 1.0);
    EXPECT_NEAR(hi(parts[2]), hi(one[0]), 1.0);
    // The raster after it starts where it did: the cursor moved by the
    // whole declared height.
    EXPECT_EQ(parts[3].left, one[1].left);
    EXPECT_EQ(parts[3].bottom, one[1].bottom);
    EXPECT_EQ(split->rtl.cursorY, whole->rtl.cursorY);
  }
}

TEST(RtlRows, RastersCutShortKeepTheRowsReceived) {
  // The end of the input, ESC E and PCL's ESC*rB end an open raster with
  // the rows it received; a row cut in its data keeps its first bytes.
  const auto rows = Picture(24, 6, 5);
  std::string head = "IN;" + Esc("%1A") + Esc("*r24s6T") + Esc("*r1A");
  std::string four;
  for (int y = 0; y < 4; ++y) four += Transfer(0, rows[std::size_t(y)]);
  const std::string endings[] = {"", Esc("E"), Esc("*rB") + Esc("E"), Esc("*rB") + Esc("*p+10Y")};
  for (const std::string& end : endings) {
    SCOPED_TRACE(end.size());
    auto d = Interpret(head + four + end);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(d->HpglErrorCount, 0);
    const std::vector<Bytes> want(rows.begin(), rows.begin() + 4);
    EXPECT_EQ(RasterGrid(nodes[0], 90), Expected(want, 24));
  }
  // Cut inside the fifth row's data: its first byte is kept.
  std::string cut = head + four + Esc("*b3W");
  cut += char(rows[4][0]);
  auto d = Interpret(cut);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  std::vector<Bytes> want(rows.begin(), rows.begin() + 5);
  want[4] = {rows[4][0], 0, 0};
  EXPECT_EQ(RasterGrid(nodes[0], 90), Expected(want, 24));
}

TEST(RtlRows, UnreadDataIsSkippedExactlyAndCounted) {
  // Sequences whose data this reader does not use (raster configuration,
  // colour tables, fonts, transparent data) and rows in an unknown method
  // are skipped by their counts and counted; the HPGL/2 that follows them
  // is read as it stands, and no raster of unreadable rows is drawn.
  const std::string data = "PD;PA9,9;" + std::string(3, '\0') + ";";
  // 24-bit rows in method 9: a configuration this reader does not read.
  const std::string configured = Esc("*g12W") + std::string("\6\x1f\0\1\2X\2X\t\1 \1", 12) + Esc("*r1A") +
                                 Esc("*b16w") + std::string(16, '\x9f') + "0w0W" + Esc("*rC");
  struct TCase {
    const char* name;
    std::string seq;
    int errors;
  } cases[] = {
      // the configuring sequences count, the rasters they make unreadable
      // are skipped with them
      {"configure raster data, then its rasters", configured + configured, 2},
      {"colour lookup table", Esc("*l12W") + data, 1},
      {"font header", Esc(")s12W") + data, 1},
      {"transparent print data", Esc("&p12X") + data, 1},
      {"method 10 rows, counted once",
       Esc("*b10M") + Esc("*r1A") + Transfer(0, {'P', 'D'}) + Transfer(0, {';', 'P'}) + Esc("*rC"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret("IN;" + Esc("%1A") + c.seq + Esc("%0B") + "PA100,200;PD300,400;");
    EXPECT_EQ(d->HpglErrorCount, c.errors);
    EXPECT_TRUE(Nodes(*d).empty());
    EXPECT_EQ(CountRecords(*d, opPenDown), 1);
  }
  // A configuration the reader knows (ESC*v#W) makes rows readable again.
  auto d = Interpret("IN;" + Esc("%1A") + configured + Esc("*v6W") + std::string("\0\0\1\10\10\10", 6) +
                     Esc("*r8S") + Esc("*r1A") + Transfer(0, {0xF0}) + Esc("*rC"));
  EXPECT_EQ(Nodes(*d).size(), 1u);
}

// Method 10 rows of 24-bit pixels as ESC*g#W configures them. The rows are
// written as strings of colour letters, one a pixel; an image is as wide as
// its rows reach, up to the declared width.
TEST(RtlRows, ReplacementDeltaRowsOfRgbPixels) {
  const std::string configure = Esc("*g12W") + std::string("\6\x1f\0\1\2X\2X\n\1 \1", 12);
  // A new pixel of 8-bit red and green and 7-bit blue; the difference from
  // the pixel above (blue in 7-bit steps).
  auto rgb = [](int r, int g, int b) {
    return Bytes{uint8_t(r >> 1), uint8_t((r & 1) << 7 | g >> 1), uint8_t((g & 1) << 7 | b >> 1)};
  };
  auto diff = [](int r, int g, int b) {
    const int v = 0x8000 | (r & 31) << 10 | (g & 31) << 5 | (b & 31);
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
  };
  const Bytes R = rgb(255, 0, 0), G = rgb(0, 255, 0), B = rgb(0, 0, 255), P = rgb(100, 150, 200);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Blue widens from 7 bits by repeating its top bit: 200 reads as 201, and
  // 100 + 5 steps of 2 as 211.
  auto colour = [](char c) -> uint32_t {
    switch (c) {
      case 'R': return PackRgb(255, 0, 0);
      case 'G': return PackRgb(0, 255, 0);
      case 'B': return PackRgb(0, 0, 255);
      case 'P': return PackRgb(100, 150, 201);
      case 'D': return PackRgb(103, 148, 211);
      default: return 0xFFFFFF;
    }
  };
  auto times = [](std::size_t n, char c) { return std::string(n, c); };
  struct TCase {
    const char* name;
    int width;  // declared by ESC*r#S, 0 for none
    std::vector<Bytes> rows;
    std::vector<std::string> want;
    int errors;
  } cases[] = {
      // a run of 5 clipped to the declared width
      {"runs and literals of new pixels over the seed row",
       3,
       {cat({{0x83}, R}), cat({{0x10}, B}), {}},
       {"RRR", "RRB", "RRB"},
       0},
      {"west, north-east and cached pixels",
       4,
       {cat({{0x01}, R, B}), {0xC0, 0xA0}, cat({{0x00}, G, {0xE8}})},
       {"RBWW", "BBBB", "GBGG"},
       0},
      {"differences from the pixel above",
       4,
       {cat({{0x82}, P}), cat({{0x09}, diff(3, -2, 5), R})},
       {"PPPP", "PDRP"},
       0},
      // offset 3 + 255 + 2 and a run of 7 + 255 + 0 + 2; a literal of
      // 7 + 1 + 1 pixels: the row is as wide as the pixels reach
      {"extension bytes, rows of unknown width",
       0,
       {cat({{0x18, 0xFF, 0x02}, R, {0x87}, G, {0xFF, 0x00}}),
        cat({{0x07}, B, {0x01}, R, R, R, R, R, R, R, R})},
       {times(260, 'W') + "R" + times(264, 'G'),
        "B" + times(8, 'R') + times(251, 'W') + "R" + times(264, 'G')},
       0},
      // data that ends inside a pixel or an extension: the row is not
      // stored and the seed row stays for the next
      {"damaged rows are refused",
       8,
       {cat({{0x86}, R}), {0x86, 0x7F}, {0x98, 0xFF}, {}},
       {"RRRRRRRR", "WWWWWWWW", "WWWWWWWW", "RRRRRRRR"},
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plot = "IN;" + Esc("%1A") + configure;
    if (c.width) plot += Esc("*r" + std::to_string(c.width) + "S");
    plot += Esc("*r1A");
    for (const Bytes& row : c.rows) plot += Transfer(10, row);
    auto d = Interpret(plot + Esc("*rC") + Esc("%0B") + "PA5,5;");
    EXPECT_EQ(d->HpglErrorCount, c.errors);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].bitsPerPixel, 24);
    TGrid want{int32_t(c.want[0].size()), int32_t(c.want.size()), {}};
    for (const std::string& row : c.want)
      for (char p : row) want.px.push_back(colour(p));
    EXPECT_EQ(RasterGrid(nodes[0], 90), want);
  }
}

TEST(RtlRows, RowsWidenWithTheWidestRow) {
  // Rows are kept as wide as the widest so far: a wide row after narrow
  // ones widens the rows already received, plane by plane, and a delta row
  // after it repeats it whole.
  for (const std::string& width : {std::string(), Esc("*r800S")}) {
    SCOPED_TRACE(width.empty() ? "unknown width" : "declared width");
    std::string s = "IN;" + Esc("%1A") + Esc("*r-3U") + width + Esc("*r1A") + Esc("*b0M");
    s += Transfer(0, {0x80}, 'V') + Transfer(0, {0x00}, 'V') + Transfer(0, {0x00});
    Bytes wide(100, 0);
    wide.back() = 0x01;
    s += Transfer(0, {0x00}, 'V') + Transfer(0, wide, 'V') + Transfer(0, {0x00});
    s += Transfer(0, {0x00}, 'V') + Transfer(0, {0x40}, 'V') + Transfer(0, {});
    s += Esc("*b3M") + Transfer(3, {}, 'V') + Transfer(3, {}, 'V') + Transfer(3, {});
    s += Esc("*rC");
    auto d = Interpret(s);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    const TGrid g = RasterGrid(nodes[0], 90);
    ASSERT_EQ(g.width, 800);
    ASSERT_EQ(g.height, 4);
    int coloured = 0;
    for (uint32_t c : g.px) coloured += c != 0xFFFFFF;
    EXPECT_EQ(coloured, 4);
    EXPECT_EQ(g.At(0, 0), 0xFFFF00u);    // cyan
    EXPECT_EQ(g.At(799, 1), 0xFF00FFu);  // magenta
    EXPECT_EQ(g.At(1, 2), 0xFF00FFu);
    EXPECT_EQ(g.At(1, 3), 0xFF00FFu);  // the delta rows repeat the seed
  }
}

TEST(RtlRows, PackBitsEncoding) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{1, 2, 3, 3}, {0x01, 1, 2, 0xFF, 3}},
      {{7}, {0x00, 7}},
      {{5, 5, 5, 5, 5}, {0xFC, 5}},
      {Bytes(130, 9), {0x82, 9, 0xFE, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(PackBits(c.in), c.out);
}

TEST(RtlRows, PlanarColourRowsBecomeIndexedPixels) {
  // Three planes with the CMY simple-colour palette: plane 1 cyan, 2 magenta,
  // 3 yellow.
  std::string s = "IN;" + Esc("%1A") + Esc("*r-3U") + Esc("*r4S") + Esc("*r1A") + Esc("*b0M");
  s += Transfer(0, {0xC0}, 'V') + Transfer(0, {0xA0}, 'V') + Transfer(0, {0x90});
  s += Esc("*rC");
  auto d = Interpret(s);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].bitsPerPixel, 4);
  const TGrid g = RasterGrid(nodes[0], 90);
  ASSERT_EQ(g.width, 4);
  EXPECT_EQ(g.At(0, 0), 0x000000u);  // all three
  EXPECT_EQ(g.At(1, 0), 0xFFFF00u);  // cyan
  EXPECT_EQ(g.At(2, 0), 0xFF00FFu);  // magenta
  EXPECT_EQ(g.At(3, 0), 0x00FFFFu);  // yellow
}

TEST(RtlRows, RastersBeyondTheDrawingsBudgetAreDroppedAndCounted) {
  // A small raster fits what is left of the budget, a larger one does not:
  // it makes no node and is an error of its command.
  auto raster = [](int w, int h) {
    std::string s = Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T") + Esc("*b0M") + Esc("*r1A");
    for (int y = 0; y < h; ++y) s += Transfer(0, Bytes(std::size_t((w + 7) / 8), 0xF0));
    return s + Esc("*rC");
  };
  const std::string plot = "IN;" + Esc("%1A") + raster(16, 8) + raster(4096, 64) + Esc("%0B") + "PA5,5;";
  TDrawing d;
  TMemoryBudget& budget = d.rasters.Budget();
  budget.Charge(budget.Limit() - 16384);
  TMemorySource src(std::string_view{plot});
  ASSERT_EQ(InterpretDrawing(d, src), irOk);
  const auto nodes = Nodes(d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(RasterGrid(nodes[0], 90).width, 16);
  EXPECT_EQ(d.HpglErrorCount, 1);
  // Without the budget taken, both are made.
  TDrawing free;
  TMemorySource again(std::string_view{plot});
  ASSERT_EQ(InterpretDrawing(free, again), irOk);
  EXPECT_EQ(Nodes(free).size(), 2u);
  EXPECT_EQ(free.HpglErrorCount, 0);
}

TEST(RtlRows, RowsBeingDecodedAreHeldFromTheBudget) {
  // The rows of a raster being decoded are scratch memory of the drawing's
  // budget: a raster whose rows outgrow what is left is dropped and counted
  // before its node is made, and once a raster is made only its node stays
  // charged.
  auto raster = [](const char* ps, int w, int h) {
    std::string s = std::string(ps) + Esc("%1A") +
                    Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T") + Esc("*b0M") + Esc("*r1A");
    for (int y = 0; y < h; ++y) s += Transfer(0, Bytes(std::size_t((w + 7) / 8), 0x5A));
    return s + Esc("*rC") + Esc("%0B");
  };
  for (const char* ps : {"IN;", "IN;PS1000,2000;"}) {
    SCOPED_TRACE(ps);
    TDrawing d;
    TMemoryBudget& budget = d.rasters.Budget();
    budget.Charge(budget.Limit() - (64 << 10));
    const uint64_t before = budget.Used();
    const std::string plot = raster(ps, 64, 16) + raster(ps, 2048, 512) + "PA5,5;";
    TMemorySource src(std::string_view{plot});
    ASSERT_EQ(InterpretDrawing(d, src), irOk);
    const auto nodes = Nodes(d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(d.HpglErrorCount, 1);
    EXPECT_EQ(budget.Used(), before + RasterNodeBytes(*d.rasters.Find(1)));
  }
}

}  // namespace
}  // namespace kv::test
