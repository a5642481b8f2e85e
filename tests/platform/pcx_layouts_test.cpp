// Every PCX layout netpbm's ppmtopcx writes (1 bit in 1 to 4 planes, 2 and
// 4 bits packed, 8 bits in one plane and in three) is read pixel for pixel
// as the picture it was written from; a layout the format does not have is
// refused as an encoding not read here, not as damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory_budget.h"
#include "tests/image_page_pixels.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace {

constexpr int kWidth = 37, kHeight = 9;  // an odd width: the last byte of a row is part used

// A picture of `colours` colours in slanted stripes, as 0xRRGGBB. Two are
// black and white: a 1-bit page is drawn in those whatever its header's
// palette holds (many writers leave it empty; readers differ here).
std::vector<uint32_t> Picture(int colours) {
  std::vector<uint32_t> px;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t i = uint32_t((x / 2 + y) % colours);
      if (colours == 2) {
        px.push_back(i ? 0xFFFFFF : 0);
        continue;
      }
      px.push_back((i * 97 + 13) % 256 << 16 | (i * 53 + 200) % 256 << 8 | (i * 151 + 7) % 256);
    }
  return px;
}

std::string Ppm(const std::vector<uint32_t>& px) {
  std::string b = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (uint32_t c : px) {
    b += char(c >> 16 & 255);
    b += char(c >> 8 & 255);
    b += char(c & 255);
  }
  return b;
}

TEST(PcxLayouts, EveryLayoutPpmtopcxWritesIsReadPixelForPixel) {
  if (!kvtest::ToolExists("ppmtopcx")) GTEST_SKIP() << "ppmtopcx (netpbm) is not installed";
  kvtest::TTempHome home;
  struct TCase {
    int colours;
    std::vector<std::string> options;
    int fileBits;  // bits a pixel times planes, as the file has them
  };
  const TCase cases[] = {
      {2, {}, 1},  {4, {}, 2},           {4, {"-packed"}, 2}, {8, {}, 3},   {8, {"-packed"}, 4},
      {16, {}, 4}, {16, {"-packed"}, 4}, {16, {"-8bit"}, 8},  {200, {}, 8}, {16, {"-24bit"}, 24},
  };
  for (const TCase& c : cases) {
    std::string label = std::to_string(c.colours) + " colours";
    for (const std::string& o : c.options) label += " " + o;
    SCOPED_TRACE(label);
    const std::vector<uint32_t> want = Picture(c.colours);
    const std::string ppm = home.root() + "/in.ppm", pcx = home.root() + "/out.pcx";
    kvtest::WriteText(ppm, Ppm(want));
    std::vector<std::string> argv{"ppmtopcx"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(ppm);
    ASSERT_EQ(kvtest::RunTool(argv, pcx), 0);  // its notes go to standard error
    std::vector<kv::TImagePage> pages;
    kv::LoadImageFilePages(pcx, [&](int32_t, kv::TImagePage* p) {
      ASSERT_NE(p, nullptr);
      pages.push_back(std::move(*p));
    });
    ASSERT_EQ(pages.size(), 1u);
    const kv::TImagePage& p = pages[0];
    EXPECT_EQ(p.fileBitsPerPixel, c.fileBits);
    EXPECT_TRUE(p.damage.empty()) << p.damage;
    ASSERT_EQ(p.width, kWidth);
    ASSERT_EQ(p.height, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        wrong += kvtest::PageColour(p, x, y) != want[std::size_t(y * kWidth + x)];
    EXPECT_EQ(wrong, 0);
  }
}

// A layout the format does not have is an encoding not read here; a width
// its bytes a line cannot hold (one changed byte of the window) is a
// damaged header, named as such, not a budget.
TEST(PcxLayouts, ALayoutTheFormatDoesNotHaveIsAnEncodingNotReadHere) {
  kvtest::TTempHome home;
  const struct {
    int bits, planes, xmax;
    const char* said;
  } kCases[] = {
      {2, 4, 7, "declares 8 x 1 pixels, but it is an encoding not read here (2 bits a pixel in 4 planes)"},
      {1, 1, 0xF997,
       "declares 63896 x 1 pixels, but its header is damaged: a row of 63896 pixels does not fit the 2 bytes "
       "a line it declares"},
  };
  for (const auto& c : kCases) {
    std::string b(128, '\0');
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = char(c.bits);
    b[8] = char(c.xmax & 0xFF);
    b[9] = char(c.xmax >> 8);
    b[65] = char(c.planes);
    b[66] = 2;
    b += std::string(8, '\x01');
    const std::string path = home.root() + "/odd.pcx";
    kvtest::WriteText(path, b);
    kv::TMemoryBudget budget(uint64_t(1) << 26);
    std::string said;
    kv::LoadImageFilePages(
        path, [&](int32_t, kv::TImagePage* p) { EXPECT_EQ(p, nullptr); }, budget,
        [&](int32_t, const kv::TImagePage& r) { said = kv::ImageRefusalText(r, budget); });
    EXPECT_EQ(said, c.said);
  }
}

}  // namespace
