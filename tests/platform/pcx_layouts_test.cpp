// Every PCX layout netpbm's ppmtopcx writes (1 bit in 1 to 4 planes, 2 and
// 4 bits packed, 8 bits in one plane and in three) is read pixel for pixel
// as the picture it was written from; a layout the format does not have is
// refused as an encoding not read here, not as damage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory_budget.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace {

// Runs argv with its standard output into `path` (netpbm's programs write
// their picture there and their notes on standard error).
bool RunInto(const std::vector<std::string>& argv, const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0) _exit(127);
    dup2(out, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

// The colour of a pixel (x, y from the top) as 0xRRGGBB.
uint32_t Pixel(const kv::TImagePage& p, int x, int yTop) {
  const std::size_t stride = std::size_t((p.width * p.bitsPerPixel + 31) / 32) * 4;
  const uint8_t* row = p.bits.data() + stride * std::size_t(p.height - 1 - yTop);
  if (p.bitsPerPixel == 24)
    return uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
  uint32_t index = 0;
  if (p.bitsPerPixel == 8) index = row[x];
  if (p.bitsPerPixel == 4) index = x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4;
  if (p.bitsPerPixel == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
  return p.palette.at(index) & 0xFFFFFF;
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
    ASSERT_TRUE(RunInto(argv, pcx));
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
      for (int x = 0; x < kWidth; ++x) wrong += Pixel(p, x, y) != want[std::size_t(y * kWidth + x)];
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PcxLayouts, ALayoutTheFormatDoesNotHaveIsAnEncodingNotReadHere) {
  kvtest::TTempHome home;
  // 2 bits in 4 planes: a header that no layout has.
  std::string b(128, '\0');
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 2;
  b[8] = 7;  // 8 x 1 pixels
  b[65] = 4;
  b[66] = 2;
  b += std::string(8, '\x01');
  const std::string path = home.root() + "/odd.pcx";
  kvtest::WriteText(path, b);
  kv::TMemoryBudget budget(uint64_t(1) << 26);
  std::string said;
  kv::LoadImageFilePages(
      path, [&](int32_t, kv::TImagePage* p) { EXPECT_EQ(p, nullptr); }, budget,
      [&](int32_t, const kv::TImagePage& r) { said = kv::ImageRefusalText(r, budget); });
  EXPECT_EQ(said, "declares 8 x 1 pixels, but it is an encoding not read here (2 bits a pixel in 4 planes)");
}

}  // namespace
