// What is transparent in an image shows the paper, in every reader that
// has transparency: a TIFF's alpha, associated or not (written by libtiff),
// a GIF's transparent index (written by netpbm's pamtogif), as PNG's.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "tests/image_page_pixels.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace {

constexpr int kWidth = 8, kHeight = 4;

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
      EXPECT_EQ(kvtest::PageColour(p, 0, y), 0xFF0000u);
      EXPECT_TRUE(Near(kvtest::PageColour(p, 3, y), 0xFF7F7F))
          << std::hex << kvtest::PageColour(p, 3, y);  // half red on white
      EXPECT_EQ(kvtest::PageColour(p, 6, y), 0xFFFFFFu);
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
  ASSERT_EQ(kvtest::RunTool({"pamtogif", "-transparent=rgb:00/00/00", in}, gif), 0);
  const kv::TImagePage p = Load(gif);
  ASSERT_EQ(p.width, kWidth);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(kvtest::PageColour(p, 0, y), 0xFF0000u);
    EXPECT_EQ(kvtest::PageColour(p, 6, y), 0xFFFFFFu);
  }
}

}  // namespace
