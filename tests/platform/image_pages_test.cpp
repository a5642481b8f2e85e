// Every page of a multi-page image is counted: a page whose directory or
// frame cannot be read after the last good one is handed over as a page
// not made, with the reason, never dropped without a word.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/memory_budget.h"
#include "tests/test_support.h"

namespace {

struct TRead {
  int made = 0;
  std::vector<std::pair<int32_t, std::string>> refused;  // page index, reason
};

TRead Read(const std::string& path) {
  TRead r;
  kv::TMemoryBudget budget(uint64_t(1) << 26);
  kv::LoadImageFilePages(
      path, [&](int32_t, kv::TImagePage* p) { r.made += p ? 1 : 0; }, budget,
      [&](int32_t i, const kv::TImagePage& p) {
        if (!p.made) r.refused.push_back({i, kv::ImageRefusalText(p, budget)});
      });
  return r;
}

// Three grey pages of 64 x 64, uncompressed, written by libtiff: each
// page's data, then its directory.
std::string ThreePageTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < 3; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint8_t> row(64, uint8_t(60 * page));
    for (uint32_t y = 0; y < 64; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return kvtest::ReadText(path);
}

// A GIF of three 4 x 2 frames of colour 0 (the LZW codes clear, 0, 6, 7,
// 6, end), with the offset after its first frame.
std::string ThreeFrameGif(std::size_t& afterFirst) {
  const std::string head("GIF89a\x04\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19);
  const std::string frame("\x2C\x00\x00\x00\x00\x04\x00\x02\x00\x00\x02\x03\x84\x6F\x05\x00", 16);
  afterFirst = head.size() + frame.size();
  return head + frame + frame + frame + ";";
}

TEST(ImagePages, APageThatCannotBeReadAfterTheLastGoodOneIsNamed) {
  kvtest::TTempHome home;
  const std::string tif = home.root() + "/three.tif";
  const std::string tiff = ThreePageTiff(tif);
  std::size_t afterFirst = 0;
  const std::string gif = ThreeFrameGif(afterFirst);
  struct TCase {
    std::string name, bytes;
    int made;
    int32_t refusedPage;  // -1: none
    std::string reason;
  };
  const TCase cases[] = {
      {"whole.tif", tiff, 3, -1, ""},
      // Cut inside the third page's data: its directory is gone.
      {"cut.tif", tiff.substr(0, tiff.size() * 80 / 100), 2, 2, "its directory cannot be read ("},
      {"whole.gif", gif, 3, -1, ""},
      {"cut.gif", gif.substr(0, afterFirst + 3), 1, 1, "cannot be read: the file breaks off after page 1 ("},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home.root() + "/" + c.name;
    kvtest::WriteText(path, c.bytes);
    const TRead r = Read(path);
    EXPECT_EQ(r.made, c.made);
    if (c.refusedPage < 0) {
      EXPECT_TRUE(r.refused.empty()) << r.refused.front().second;
      continue;
    }
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0].first, c.refusedPage);
    EXPECT_EQ(r.refused[0].second.rfind(c.reason, 0), 0u) << r.refused[0].second;
  }
}

}  // namespace
