// What is transparent in an image shows the paper, in every reader that
// has transparency: a TIFF's alpha, associated or not (written by libtiff),
// a GIF's transparent index (written by netpbm's pamtogif), as PNG's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace {

constexpr int kWidth = 8, kHeight = 4;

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

kv::TImagePage Load(const std::string& path) {
  std::vector<kv::TImagePage> pages;
  kv::LoadImageFilePages(path, [&](int32_t, kv::TImagePage* p) {
    if (p) pages.push_back(std::move(*p));
  });
  EXPECT_EQ(pages.size(), 1u) << path;
  return pages.empty() ? kv::TImagePage{} : std::move(pages[0]);
}

// An RGBA TIFF: the left half red and opaque, the right half black and
// clear, the middle column red at half alpha.
std::string WriteRgbaTiff(const std::string& path, uint16_t extra) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < kWidth; ++x) {
      if (x < 3)
        row.insert(row.end(), {255, 0, 0, 255});
      else if (x == 3)  // half red: premultiplied when associated
        row.insert(row.end(), {uint8_t(extra == EXTRASAMPLE_ASSOCALPHA ? 128 : 255), 0, 0, 128});
      else
        row.insert(row.end(), {0, 0, 0, 0});
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  return path;
}

bool Near(uint32_t a, uint32_t b) {
  for (int s : {0, 8, 16})
    if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > 3) return false;
  return true;
}

TEST(ImageTransparency, ATiffsAlphaShowsThePaper) {
  kvtest::TTempHome home;
  for (const uint16_t extra : {uint16_t(EXTRASAMPLE_ASSOCALPHA), uint16_t(EXTRASAMPLE_UNASSALPHA)}) {
    SCOPED_TRACE(extra == EXTRASAMPLE_ASSOCALPHA ? "associated alpha" : "unassociated alpha");
    const kv::TImagePage p = Load(WriteRgbaTiff(home.root() + "/rgba.tif", extra));
    ASSERT_EQ(p.width, kWidth);
    for (int y = 0; y < kHeight; ++y) {
      EXPECT_EQ(Pixel(p, 0, y), 0xFF0000u);
      EXPECT_TRUE(Near(Pixel(p, 3, y), 0xFF7F7F)) << std::hex << Pixel(p, 3, y);  // half red on white
      EXPECT_EQ(Pixel(p, 6, y), 0xFFFFFFu);
    }
  }
}

TEST(ImageTransparency, AGifsTransparentIndexShowsThePaper) {
  if (!kvtest::ToolExists("pamtogif")) GTEST_SKIP() << "pamtogif (netpbm) is not installed";
  kvtest::TTempHome home;
  std::string ppm = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ppm += x < 4 ? std::string("\xFF\x00\x00", 3) : std::string(3, '\0');
  const std::string in = home.root() + "/in.ppm", gif = home.root() + "/out.gif";
  kvtest::WriteText(in, ppm);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(gif.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(null, 2);
    execlp("pamtogif", "pamtogif", "-transparent=rgb:00/00/00", in.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const kv::TImagePage p = Load(gif);
  ASSERT_EQ(p.width, kWidth);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(Pixel(p, 0, y), 0xFF0000u);
    EXPECT_EQ(Pixel(p, 6, y), 0xFFFFFFu);
  }
}

}  // namespace
