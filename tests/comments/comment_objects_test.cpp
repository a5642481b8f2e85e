// Serial numbers of repeated texts in every charset, the anchors of turned
// bitmaps, bitmaps loaded from image files, and the placed boxes and
// corners of macros.
#include "comments/comment_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comments/comment_images.h"
#include "comments/comment_store.h"
#include "model/label_state.h"
#include "model/raster_store.h"

namespace {

using namespace kv;

TEST(IncrementTextNumber, EveryCharsetAndCarry) {
  struct TCase {
    uint8_t charset;
    std::string in, out;
  };
  const TCase cases[] = {
      {0, "No.9", "No.0"},
      {0, "A99", "A00"},
      {0, "A19", "A20"},
      {0, "AZ", "BA"},
      {0, "az", "ba"},
      {0, "zz", "aa"},
      {0, "a-", "a-"},
      {0, "", ""},
      {0, "x7", "x8"},
      {2, "A1", "A1"},  // other charsets: no change
      // Shift-JIS full-width: ９ (8258) wraps to ０ (824F), the carry steps
      // the digit before; Ｚ (8279) after ａ (8281) carries into it.
      {128, "\x82\x50\x82\x58", "\x82\x51\x82\x4F"},
      {128, "\x82\x81\x82\x79", "\x82\x82\x82\x60"},
      {128, "\x82\x9A", "\x82\x81"},
      {128, "A\x82\x58", "A\x82\x4F"},
      // GB2312 and Hangeul.
      {134, "\xA3\xB1", "\xA3\xB2"},
      {129, "\xA3\xDA", "\xA3\xC1"},
      // Big5: the small letter after A2FE is A340; A343 wraps to A2E9.
      {136, "\xA2\xFE", "\xA3\x40"},
      {136, "\xA3\x43", "\xA2\xE9"},
      {136, "\xA2\xB8", "\xA2\xAF"},
  };
  for (const TCase& c : cases) {
    std::string t = c.in;
    IncrementTextNumber(c.charset, t);
    EXPECT_EQ(t, c.out) << int(c.charset) << " " << c.in;
  }
}

TEST(CommentBitmaps, AnchorsAndPlacing) {
  struct TCase {
    uint8_t rotation;
    int32_t ax, ay;
  };
  const TCase cases[] = {{1, 10, 20}, {2, 110, 20}, {3, 110, 70}, {4, 10, 70}};
  for (const TCase& c : cases) {
    ComBmpDatatyp b;
    b.xmin = 10, b.ymin = 20, b.xmax = 110, b.ymax = 70, b.rotation = c.rotation;
    int32_t x = 0, y = 0;
    GetBitmapAnchor(b, x, y);
    EXPECT_EQ(x, c.ax) << int(c.rotation);
    EXPECT_EQ(y, c.ay) << int(c.rotation);
    PlaceBitmapAt(1000, 2000, b);
    GetBitmapAnchor(b, x, y);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(b.xmax - b.xmin, 100);
    EXPECT_EQ(b.ymax - b.ymin, 50);
  }
  // Rotation 1 hangs down from the anchor; rotation 2 turns the image
  // about it by 90 degrees.
  ComBmpDatatyp b;
  b.xmin = 0, b.ymin = 0, b.rotation = 1;
  SizeBitmapBox(b, 25400, 12700);
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.xmax, 25400);
  EXPECT_EQ(b.ymin, -12700);
  EXPECT_EQ(b.ymax, 0);
  ComBmpDatatyp r;
  r.rotation = 2;
  SizeBitmapBox(r, 25400, 12700);
  EXPECT_EQ(r.xmin, 0);
  EXPECT_EQ(r.xmax, 12700);
  EXPECT_EQ(r.ymin, 0);
  EXPECT_EQ(r.ymax, 25400);
}

TEST(CommentMacros, BoxAndCorners) {
  ComFileDataTyp sub;
  sub.xmin = 0, sub.ymin = 0, sub.xmax = 100, sub.ymax = 50;
  ComMacDatatyp m;
  m.subFile = &sub;
  m.insertX = 1000, m.insertY = 2000, m.scale = 2, m.angle = 90;
  ComputeMacroBox(m);
  EXPECT_EQ(m.xmin, 900);
  EXPECT_EQ(m.xmax, 1000);
  EXPECT_EQ(m.ymin, 2000);
  EXPECT_EQ(m.ymax, 2200);
  const auto c = MacroCorners(m);
  EXPECT_EQ(c[0], 1000);  // (0, 0)
  EXPECT_EQ(c[1], 2000);
  EXPECT_EQ(c[2], 1000);  // (100, 0) -> (0, 200)
  EXPECT_EQ(c[3], 2200);
  EXPECT_EQ(c[4], 900);  // (100, 50) -> (-100, 200)
  EXPECT_EQ(c[5], 2200);
  // Without a sub-file the box stays.
  ComMacDatatyp lone;
  lone.xmax = 5;
  ComputeMacroBox(lone);
  EXPECT_EQ(lone.xmax, 5);
}

}  // namespace

namespace {

using namespace kv;

// A BMP file without a resolution, 400 pixels wide: 25400 micrometres.
TEST(CommentBitmaps, LoadingAndBoxesFromFiles) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("kv_cbmp_" + std::to_string(::getpid()) + ".bmp");
  TRasterImage img;
  img.header.h.biWidth = 400;
  img.header.h.biHeight = 100;
  img.header.h.biBitCount = 24;
  img.bitsPerPixel = 24;
  img.bits.assign(400 * 3 * 100, 0x7F);
  const std::vector<uint8_t> bmp = RasterImageToBmp(img);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));

  std::shared_ptr<TRasterImage> loaded;
  ASSERT_EQ(LoadCommentBitmap(path, 1, loaded), 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->xExtent, 25400);
  EXPECT_EQ(loaded->yExtent, -6350);
  EXPECT_EQ(loaded->bits, img.bits);
  EXPECT_EQ(LoadCommentBitmap(path, 2, loaded), 1);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(LoadCommentBitmap(path + ".missing", 1, loaded), 1);

  // Rotation 2: the image's far corner turned by 90 degrees about the
  // anchor of the current box.
  ComBmpDatatyp b;
  b.fileName = path;
  b.rotation = 2;
  b.xmin = b.xmax = 1000, b.ymin = b.ymax = 2000;
  ASSERT_EQ(ComputeBitmapBox(nullptr, b), 0);
  EXPECT_EQ(b.xmin, 1000);
  EXPECT_EQ(b.ymin, 2000);
  EXPECT_EQ(b.xmax - b.xmin, 6350);
  EXPECT_EQ(b.ymax - b.ymin, 25400);

  // A bitmap of the root with the same name lends its image.
  TCommentStore s;
  ComBmpDatatyp t;
  t.fileName = "shared.bmp";
  t.image = std::make_shared<TRasterImage>(img);
  t.image->xExtent = 5000, t.image->yExtent = -3000;
  ComBmpDatatyp* e = nullptr;
  s.AppendBitmapRecord(nullptr, false, e, t);
  ComBmpDatatyp c;
  c.fileName = "shared.bmp";
  ASSERT_EQ(ComputeBitmapBox(s.CommentRoot(), c), 0);
  EXPECT_EQ(c.image, t.image);
  EXPECT_EQ(c.xmax - c.xmin, 5000);
  EXPECT_EQ(c.ymax - c.ymin, 3000);
  c.fileName = "other.bmp";
  const ComBmpDatatyp before = c;
  EXPECT_EQ(ComputeBitmapBox(s.CommentRoot(), c), 1);
  EXPECT_EQ(c.xmin, before.xmin);
  std::filesystem::remove(path);
}

}  // namespace

namespace {

using namespace kv;

ComTxtDatatyp Text(const std::string& s, uint8_t charset = 0) {
  ComTxtDatatyp t;
  t.text = std::make_shared<const std::string>(s);
  t.charset = charset;
  t.height = 5000, t.width = 4000, t.spacing = 1000;
  return t;
}

TEST(CommentTexts, Layout) {
  txtdatatyp L;
  CommentTextLayout(Text("ab\r\ncde\r\nf"), L);
  EXPECT_EQ(L.charsPerLine, 3);
  EXPECT_EQ(L.carriageReturns, 2);
  EXPECT_EQ(L.lineFeeds, 2);
  EXPECT_EQ(L.height, 200);
  EXPECT_EQ(L.width, 160);
  EXPECT_DOUBLE_EQ(L.extraSpace, 5000.0 / 6000.0 - 1);
  CommentTextLayout(Text("\x93\xfa\x96\x7b", 128), L);
  // The double-byte label set goes where the text renderer picks its
  // method; the font number keeps the face's charset.
  EXPECT_EQ(L.charSet, 80);
  EXPECT_EQ(L.fontNumber, 128);
  EXPECT_EQ(L.charsPerLine, 2);
  for (const auto& [charset, set] : {std::pair{129, 156}, {134, 154}, {136, 155}}) {
    CommentTextLayout(Text("\xb0\xa1", uint8_t(charset)), L);
    EXPECT_EQ(L.charSet, set) << charset;
    EXPECT_EQ(L.fontNumber, charset);
  }
  CommentTextLayout(Text("A\x93\xfa", 128), L);
  EXPECT_EQ(L.charSet, 128);
  EXPECT_EQ(L.fontNumber, 128);
  ComTxtDatatyp z = Text("x");
  z.width = 0;
  CommentTextLayout(z, L);
  EXPECT_EQ(L.extraSpace, 0);

  // Origins by writing direction; 11..19 map as 1..9 plus 10.
  struct TOrigin {
    uint8_t direction, control, origin;
  };
  const TOrigin origins[] = {{0, 3, 3}, {1, 1, 7}, {1, 11, 17}, {2, 4, 6}, {3, 9, 7}, {3, 15, 15}};
  for (const TOrigin& o : origins) {
    ComTxtDatatyp t = Text("x");
    t.direction = o.direction, t.controlPoint = o.control;
    CommentTextLayout(t, L);
    EXPECT_EQ(L.labelOrigin, o.origin) << int(o.direction) << " " << int(o.control);
  }
  // Stroke weight from the line width, unless the colour is 0.
  struct TWeight {
    uint8_t color;
    int32_t width;
    uint8_t weight;
  };
  const TWeight weights[] = {{1, 50, 0}, {1, 51, 1}, {1, 130, 3}, {1, 289, 6}, {1, 290, 7}, {0, 290, 4}};
  for (const TWeight& w : weights) {
    ComTxtDatatyp t = Text("x");
    t.color = w.color, t.textLineWidth = w.width;
    L.strokeWeight = 4;
    CommentTextLayout(t, L);
    EXPECT_EQ(L.strokeWeight, w.weight) << w.width;
  }
}

// A quarter-turned text has the box of the unturned one turned about its
// reference point.
TEST(CommentTexts, BoxTurnsWithTheText) {
  ComTxtDatatyp t = Text("ABC");
  t.refX = 100000, t.refY = 50000;
  ComputeTextBox(t);
  const int32_t w = t.xmax - t.xmin, h = t.ymax - t.ymin;
  EXPECT_GT(w, h);
  EXPECT_GT(h, 0);
  ComTxtDatatyp turned = t;
  turned.angle = 90;
  ComputeTextBox(turned);
  EXPECT_NEAR(turned.xmax - turned.xmin, h, 50);
  EXPECT_NEAR(turned.ymax - turned.ymin, w, 50);
  EXPECT_LE(turned.xmin, t.refX);
  EXPECT_GE(turned.xmax, t.refX - h - 50);
}

}  // namespace
