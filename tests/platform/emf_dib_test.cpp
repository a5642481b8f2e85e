// Bitmaps made for the page player: run lengths of 8 and 4 bits expanded
// (runs, absolute runs with their padding, jumps, early ends) and 24-bit
// pictures stored bottom up.
#include "platform/emf/emf_dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A run-length DIB of width x height over the given codes, with a table
// of 16 colours.
struct TRunLengths {
  std::vector<uint8_t> colors = std::vector<uint8_t>(64, 7);
  std::vector<uint8_t> codes;
  kv::TEmfDib Dib(int32_t width, int32_t height, int bits) const {
    kv::TEmfDib d;
    d.header.width = width;
    d.header.height = height;
    d.header.bitCount = uint16_t(bits);
    d.header.compression = bits == 8 ? 1 : 2;
    d.header.clrUsed = 16;
    d.colors = colors;
    d.bits = codes;
    d.valid = true;
    return d;
  }
};

// The palette indexes of an expanded DIB, bottom row first.
std::vector<std::vector<int>> Rows(const kv::TEmfDib& d) {
  const int bits = d.header.bitCount;
  const std::size_t stride = std::size_t((d.header.width * bits + 31) / 32 * 4);
  std::vector<std::vector<int>> rows;
  for (int32_t y = 0; y < d.header.height; ++y) {
    std::vector<int> row;
    const uint8_t* p = d.bits.data() + stride * std::size_t(y);
    for (int32_t x = 0; x < d.header.width; ++x)
      row.push_back(bits == 8 ? p[x] : (x % 2 ? p[x / 2] & 0x0F : p[x / 2] >> 4));
    rows.push_back(row);
  }
  return rows;
}

TEST(EmfDib, RunLengthsExpandToTheirRows) {
  const struct {
    const char* name;
    int bits, width, height;
    std::vector<uint8_t> codes;
    std::vector<std::vector<int>> rows;  // bottom row first
  } cases[] = {
      {"8 bits: runs, an absolute run with its pad byte, a jump, the end",
       8,
       5,
       3,
       {3, 4, 1, 5, 1, 6, 0, 0, 0, 3, 7, 8, 9, 0, 0, 2, 0, 1, 2, 1, 0, 1},
       {{4, 4, 4, 5, 6}, {7, 8, 9, 0, 0}, {0, 0, 0, 1, 1}}},
      {"4 bits: a run of two alternating values, an absolute run",
       4,
       5,
       2,
       {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x66, 0, 1},
       {{1, 2, 1, 2, 1}, {3, 4, 5, 6, 6}}},
      {"runs past the row's end and codes that stop early", 8, 3, 2, {6, 9, 0, 0, 2}, {{9, 9, 9}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRunLengths in;
    in.codes = c.codes;
    std::vector<uint8_t> storage;
    kv::TEmfDib out;
    ASSERT_TRUE(kv::ExpandRleDib(in.Dib(c.width, c.height, c.bits), storage, out));
    EXPECT_EQ(out.header.compression, 0u);
    EXPECT_EQ(out.header.bitCount, c.bits);
    EXPECT_EQ(out.colors.size(), 64u);
    EXPECT_TRUE(out.HoldsAllRows());
    EXPECT_EQ(Rows(out), c.rows);
  }
  // Not run lengths, or run lengths of another depth: nothing made.
  TRunLengths in;
  in.codes = {1, 1, 0, 1};
  std::vector<uint8_t> storage;
  kv::TEmfDib out, plain = in.Dib(2, 1, 8), odd = in.Dib(2, 1, 8);
  plain.header.compression = 0;
  odd.header.bitCount = 4;
  EXPECT_FALSE(kv::ExpandRleDib(plain, storage, out));
  EXPECT_FALSE(kv::ExpandRleDib(odd, storage, out));
}

TEST(EmfDib, PicturesOf24BitsAreStoredBottomUp) {
  // Two rows of two pixels (blue, green, red bytes), top first, 8 bytes a row.
  const uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  std::vector<uint8_t> storage;
  const kv::TEmfDib d = kv::MakeDib24(2, 2, rows, 8, storage);
  EXPECT_TRUE(d.HoldsAllRows());
  EXPECT_EQ(d.header.height, 2);
  EXPECT_EQ(std::vector<uint8_t>(d.bits.begin(), d.bits.end()),
            (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
}

}  // namespace
