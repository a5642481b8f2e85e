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
#include "tests/image_page_pixels.h"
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

// ---- 1-bit TIFF rows ------------------------------------------------------------------

// A 1-bit page of 64 x 64 in strips of 8 rows, written by libtiff;
// `strips` gets each strip's offset and length.
std::string OneBitTiff(const std::string& path, uint16_t compression, uint16_t photometric,
                       std::vector<std::pair<uint64_t, uint64_t>>& strips) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  for (uint32_t y = 0; y < 64; ++y) {
    uint8_t row[8];
    for (uint32_t k = 0; k < 8; ++k) row[k] = uint8_t((y * 7 + k * 13) % 5 == 0 ? 0xF0 : 0x0F ^ (y & 3));
    TIFFWriteScanline(t, row, y, 0);
  }
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  const uint32_t n = TIFFNumberOfStrips(t);
  strips.clear();
  for (uint32_t i = 0; i < n; ++i)
    strips.push_back({TIFFGetStrileOffset(t, i), TIFFGetStrileByteCount(t, i)});
  TIFFClose(t);
  return kvtest::ReadText(path);
}

// A strip of a fax or LZW page whose data is damaged: the page starts as
// paper, each row is drawn only when it was decoded whole (never a
// decoder's guess), the strips after the damaged one are read, and the
// damage is named; a page of which no row can be read is not made.
TEST(ImageRows, AOneBitTiffDrawsOnlyWholeRowsAndEveryIntactStrip) {
  kvtest::TTempHome home;
  for (const uint16_t compression :
       {uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_CCITTFAX3), uint16_t(COMPRESSION_LZW)}) {
    for (const uint16_t photometric : {uint16_t(PHOTOMETRIC_MINISWHITE), uint16_t(PHOTOMETRIC_MINISBLACK)}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + ", photometric " +
                   std::to_string(photometric));
      std::vector<std::pair<uint64_t, uint64_t>> strips;
      const std::string path = home.root() + "/page.tif";
      const std::string whole = OneBitTiff(path, compression, photometric, strips);
      ASSERT_EQ(strips.size(), 8u);
      std::vector<kv::TImagePage> pages;
      kv::LoadImageFilePages(path, [&](int32_t, kv::TImagePage* p) { pages.push_back(std::move(*p)); });
      ASSERT_EQ(pages.size(), 1u);
      const kv::TImagePage good = std::move(pages[0]);

      // The second strip's data overwritten from its middle on, with bytes
      // no encoder writes there (all ones are codes past an LZW table,
      // zeros no fax code).
      const char bad = compression == COMPRESSION_LZW ? char(0xFF) : char(0);
      std::string bytes = whole;
      for (uint64_t k = strips[1].second / 2; k < strips[1].second; ++k)
        bytes[std::size_t(strips[1].first + k)] = bad;
      kvtest::WriteText(path, bytes);
      pages.clear();
      kv::TMemoryBudget budget(uint64_t(1) << 26);
      kv::LoadImageFilePages(path, [&](int32_t, kv::TImagePage* p) { pages.push_back(std::move(*p)); });
      ASSERT_EQ(pages.size(), 1u);
      const kv::TImagePage& p = pages[0];
      const std::string& damage = p.damage;
      int drawnRows = 0, paperRows = 0;
      for (int y = 0; y < 64; ++y) {
        bool same = true, paper = true;
        for (int x = 0; x < 64; ++x) {
          same = same && kvtest::PageColour(p, x, y) == kvtest::PageColour(good, x, y);
          paper = paper && kvtest::PageColour(p, x, y) == 0xFFFFFF;
        }
        EXPECT_TRUE(same || paper) << "row " << y << " is neither the row nor paper";
        if (y < 8 || y >= 16) {
          EXPECT_TRUE(same) << "row " << y << " of an intact strip";
        }
        drawnRows += same && !paper;
        paperRows += paper && !same;
      }
      if (paperRows > 0) {
        EXPECT_NE(damage.find(" cannot be decoded"), std::string::npos) << damage;
      }

      // Every strip damaged: no row, no page.
      bytes = whole;
      for (const auto& [at, n] : strips)
        for (uint64_t k = 0; k < n; ++k) bytes[std::size_t(at + k)] = bad;
      kvtest::WriteText(path, bytes);
      int made = 0;
      std::string refusal;
      kv::LoadImageFilePages(
          path, [&](int32_t, kv::TImagePage* q) { made += q ? 1 : 0; }, budget,
          [&](int32_t, const kv::TImagePage& q) { refusal = kv::ImageRefusalText(q, budget); });
      EXPECT_EQ(made, 0) << refusal;
      EXPECT_NE(refusal.find("no row of it can be decoded"), std::string::npos) << refusal;
    }
  }
}

// A Deflate strip whose checksum fails (the library stops inflating once it
// has the strip's bytes, so it never sees the checksum): its rows are
// paper and the damage is named, in a grey page (the RGBA path) and a
// 1-bit page (the row path); the other strips are drawn.
TEST(ImageRows, ADeflateStripThatFailsItsChecksumIsPaperAndNamed) {
  kvtest::TTempHome home;
  for (const uint16_t bits : {uint16_t(8), uint16_t(1)}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const std::string path = home.root() + "/deflate.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    for (uint32_t y = 0; y < 64; ++y) {
      std::vector<uint8_t> row(bits == 8 ? 64 : 8);
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(bits == 8 ? 40 : 0);  // dark
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    const uint64_t at = TIFFGetStrileOffset(t, 1), n = TIFFGetStrileByteCount(t, 1);
    TIFFClose(t);
    std::string bytes = kvtest::ReadText(path);
    bytes[std::size_t(at + n - 1)] = char(bytes[std::size_t(at + n - 1)] ^ 0x55);  // the checksum's last byte
    kvtest::WriteText(path, bytes);
    std::vector<kv::TImagePage> pages;
    kv::LoadImageFilePages(path, [&](int32_t, kv::TImagePage* p) { pages.push_back(std::move(*p)); });
    ASSERT_EQ(pages.size(), 1u);
    const kv::TImagePage& p = pages[0];
    EXPECT_NE(p.damage.find("Deflate data is damaged or fails its checksum"), std::string::npos) << p.damage;
    const auto white = [&](int y) { return kvtest::PageColour(p, 0, y) == 0xFFFFFFu; };
    for (int y = 0; y < 64; ++y) EXPECT_EQ(white(y), y >= 8 && y < 16) << "row " << y;
  }
}

}  // namespace
