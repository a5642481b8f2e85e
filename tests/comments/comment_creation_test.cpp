// Creating, inserting and replacing texts, bitmaps and macros in the
// store; the corrected text box and the font name index; macros resolved
// from files; the masked 16- and 32-bit form of '#' images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comments/comment_codec.h"
#include "comments/comment_file.h"
#include "comments/comment_images.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/drawing.h"
#include "model/label_state.h"
#include "model/raster_store.h"
#include "program/settings.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;

ComTxtDatatyp Text(const std::string& s, const std::string& font = "") {
  ComTxtDatatyp t;
  t.text = std::make_shared<const std::string>(s);
  t.fontName = std::make_shared<const std::string>(font);
  t.height = 5000, t.width = 4000, t.spacing = 1000;
  t.refX = 100000, t.refY = 50000;
  return t;
}

class CommentCreationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kv_ccre_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A 24-bit BMP of w x h pixels without a resolution (400 dpi).
  std::string WriteBmp(const std::string& name, int32_t w, int32_t h) const {
    TRasterImage img;
    img.header.h.biWidth = w;
    img.header.h.biHeight = h;
    img.header.h.biBitCount = 24;
    img.bitsPerPixel = 24;
    img.bits.assign(std::size_t((w * 3 + 3) / 4 * 4 * h), 0x40);
    const std::vector<uint8_t> bmp = RasterImageToBmp(img);
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    return Path(name);
  }
  std::filesystem::path dir_;
};

// ---- texts ----------------------------------------------------------------------------

TEST(CommentTextCorrection, RatesGapAndSizes) {
  struct TCase {
    TTextRates rates;
    int32_t gap, height, width;
  };
  // 4 mm wide cells with 1 mm spacing: width 160, extra space 1/6 of the
  // 1.5-width cell; a spacing rate of 150 adds half a width.
  const TCase cases[] = {
      {{100, 100, 100}, 40, 200, 160},
      {{50, 200, 100}, 40, 400, 80},
      {{100, 100, 150}, 120, 200, 160},
      {{100, 100, 50}, -40, 200, 160},
  };
  for (const TCase& c : cases) {
    txtdatatyp L;
    CommentTextLayout(Text("ABC"), L);
    EXPECT_EQ(ApplyTextCorrection(L, c.rates), c.gap) << c.rates[0] << " " << c.rates[1] << " " << c.rates[2];
    EXPECT_EQ(L.height, c.height);
    EXPECT_EQ(L.width, c.width);
  }
  // Rates of 100 give the plain corners; doubled heights a box twice as
  // high about the same reference point.
  const ComTxtDatatyp t = Text("ABC");
  EXPECT_EQ(ComputeTextCornersCorrected(t, {100, 100, 100}), ComputeTextCorners(t));
  ComTxtDatatyp plain = t, tall = t;
  ComputeTextBox(plain);
  const TTextRates rates{100, 200, 100};
  ComputeTextBox(tall, &rates);
  EXPECT_EQ(tall.xmax - tall.xmin, plain.xmax - plain.xmin);
  EXPECT_NEAR(tall.ymax - tall.ymin, 2 * (plain.ymax - plain.ymin), 50);

  // The Windows-font set only for "Windows Font".
  TSettings s;
  s.TextCorrectionRates = {1, 2, 3, 4, 5, 6};
  for (uint8_t kind : {0, 1, 2}) {
    s.TextFontKind = kind;
    const TTextRates expect = kind == 1 ? TTextRates{4, 5, 6} : TTextRates{1, 2, 3};
    EXPECT_EQ(CommentTextRates(s), expect) << int(kind);
  }
}

TEST(CommentTextLayoutInDrawing, FontNameIndex) {
  TDrawing d;
  txtdatatyp L;
  const std::string gothic = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
  CommentTextLayout(d, Text("x", gothic), L);
  EXPECT_EQ(L.fontNameIndex, 1);
  CommentTextLayout(d, Text("x", "Century"), L);
  EXPECT_EQ(L.fontNameIndex, 2);
  CommentTextLayout(d, Text("y", gothic), L);
  EXPECT_EQ(L.fontNameIndex, 1);
  CommentTextLayout(d, Text("z"), L);
  EXPECT_EQ(L.fontNameIndex, 0);
  EXPECT_EQ(d.label.FontNameTable[2], "");
}

TEST(CommentTextCreation, BoxLaidOutAndReplacementGoesToTheEnd) {
  TCommentStore s;
  ComTxtDatatyp t = Text("ABC");
  t.xmin = t.ymin = t.xmax = t.ymax = 0;  // a stale template box
  ComTxtDatatyp *a = nullptr, *b = nullptr;
  s.AddTextComment(nullptr, true, a, t);
  s.AddTextComment(nullptr, true, b, Text("DEF"));
  ComTxtDatatyp expect = Text("ABC");
  ComputeTextBox(expect);
  EXPECT_EQ(a->xmin, expect.xmin);
  EXPECT_EQ(a->ymax, expect.ymax);
  EXPECT_LT(a->xmin, a->xmax);

  // Replacement: the changed text is drawn last; one entry holds both.
  ComTxtDatatyp* r = a;
  ComTxtDatatyp moved = Text("ABC");
  moved.refX += 5000;
  s.ReplaceTextComment(2, r, moved);
  EXPECT_EQ(Live<ComTxtDatatyp>(s, ckText), (std::vector<ComTxtDatatyp*>{b, r}));
  EXPECT_EQ(a->deleted, 1);
  EXPECT_EQ(r->xmin, expect.xmin + 5000);
  const TComUndoEntry& e = s.UndoEntry(s.UndoRingCount());
  EXPECT_EQ(e.oldEntity, a);
  EXPECT_EQ(e.newEntity, r);
  // Copy mode keeps the old one.
  ComTxtDatatyp* c = b;
  s.ReplaceTextComment(1, c, Text("GHI"));
  EXPECT_EQ(Live<ComTxtDatatyp>(s, ckText).size(), 3u);
  EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, nullptr);
  EXPECT_EQ(s.CheckInvariants(), "");
}

// ---- bitmaps --------------------------------------------------------------------------

TEST_F(CommentCreationFiles, BitmapsBorrowLoadOrFail) {
  const std::string file = WriteBmp("a.bmp", 400, 100);
  TCommentStore s;
  ComBmpDatatyp t;
  t.fileName = file;
  t.xmin = 0, t.ymin = -6350, t.xmax = 25400, t.ymax = 0;
  ComBmpDatatyp *first = nullptr, *second = nullptr, *other = nullptr;
  ASSERT_EQ(s.AddBitmapComment(nullptr, true, first, t), 0);
  ASSERT_NE(first->image, nullptr);
  EXPECT_EQ(first->image->xExtent, 25400);
  EXPECT_EQ(first->xmax, 25400);  // the template's box
  // The same name shares the image; another spelling loads its own.
  ASSERT_EQ(s.AddBitmapComment(nullptr, true, second, t), 0);
  EXPECT_EQ(second->image, first->image);
  std::filesystem::create_symlink(file, Path("A.bmp"));
  t.fileName = Path("A.bmp");
  ASSERT_EQ(s.AddBitmapComment(nullptr, true, other, t), 0);
  EXPECT_NE(other->image, first->image);
  // A file that cannot be read creates nothing.
  t.fileName = Path("missing.bmp");
  ComBmpDatatyp* none = first;
  EXPECT_EQ(s.AddBitmapComment(nullptr, true, none, t), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Live<ComBmpDatatyp>(s, ckBitmap).size(), 3u);
  EXPECT_EQ(s.UndoRingCount(), 3);
}

TEST_F(CommentCreationFiles, BitmapReplacementKeepsItsPlaceAndImage) {
  TCommentStore s;
  ComBmpDatatyp t;
  t.fileName = "x.bmp";
  t.image = std::make_shared<TRasterImage>();
  std::vector<ComBmpDatatyp*> made(3);
  for (auto*& b : made) s.AppendBitmapRecord(nullptr, true, b, t);
  ComBmpDatatyp changed = *made[1];
  changed.rotation = 2;
  changed.image = nullptr;  // kept as the template gives it: no lookup
  ComBmpDatatyp* r = made[1];
  s.ReplaceBitmapComment(2, r, changed);
  EXPECT_EQ(Live<ComBmpDatatyp>(s, ckBitmap), (std::vector<ComBmpDatatyp*>{made[0], r, made[2]}));
  EXPECT_EQ(r->image, nullptr);
  EXPECT_EQ(r->rotation, 2);
  EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, made[1]);
  // Inserting after the tail makes a new tail.
  ComBmpDatatyp* tail = nullptr;
  s.InsertBitmapAfter(nullptr, false, tail, made[2], t);
  EXPECT_EQ(s.CommentRoot()->List(ckBitmap).tail, tail);
  EXPECT_EQ(s.CheckInvariants(), "");
}

// ---- macros ---------------------------------------------------------------------------

TEST_F(CommentCreationFiles, MacrosResolveShareAndRefuse) {
  // A comment file with one line from (0, 0) to (1000, 500).
  TCommentStore sub;
  ComLinDataTyp l;
  l.x2 = 1000, l.y2 = 500;
  ComLinDataTyp* le = nullptr;
  sub.AddLineComment(nullptr, false, le, l);
  const std::string part = Path("part.cmt");
  ASSERT_EQ(WriteCommentFile(sub, part), 0);

  TCommentStore s;
  std::vector<std::string> messages;
  s.Services.Report = [&](const std::string& m) { messages.push_back(m); };
  s.Services.OwnCommentFile = [&] { return Path("plan.cmt"); };
  s.Services.FileTypeOf = [](const std::string& p) -> uint8_t {
    return p.ends_with(".cmt") ? 10 : p.ends_with(".hgl") ? 1 : 0;
  };
  ComMacDatatyp m;
  m.fileName = part;
  m.insertX = 10000, m.insertY = 20000, m.scale = 2;
  ComMacDatatyp *a = nullptr, *b = nullptr;
  ASSERT_EQ(s.AddMacroComment(nullptr, true, a, m), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->subFile, nullptr);
  EXPECT_EQ(a->xmin, 10000);
  EXPECT_EQ(a->xmax, 12000);
  EXPECT_EQ(a->ymax, 21000);
  // A second macro of the same file shares the sub-file.
  const ComFileDataTyp* tail = s.ChainTail();
  ASSERT_EQ(s.AddMacroComment(nullptr, true, b, m), 0);
  EXPECT_EQ(b->subFile, a->subFile);
  EXPECT_EQ(s.ChainTail(), tail);

  std::ofstream(Path("plan.hgl")) << "IN;";
  struct TCase {
    std::string name;
    int result;
    std::string message;
  };
  const TCase cases[] = {
      {Path("plan.cmt"), 0, ""},  // the drawing's own file: silently nothing
      {Path("gone.hgl"), 1, ""},  // a drawing that is not there: nothing to convert
      {Path("part.xyz"), 1, Path("part.xyz") + kNotRegisteredType},
      {Path("plan.hgl"), 1,
       Path("plan.hgl") + " : converting a drawing into comments is not available in this build."},
      {Path("plan.hgl"), 1, ""},  // reported once
      {Path("gone.cmt"), kComFileMissing, ""},
  };
  for (const TCase& c : cases) {
    messages.clear();
    ComMacDatatyp t = m;
    t.fileName = c.name;
    ComMacDatatyp* e = a;
    EXPECT_EQ(s.AddMacroComment(nullptr, true, e, t), c.result) << c.name;
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
  EXPECT_EQ(s.ChainTail(), tail);  // no record for files that were not read
  EXPECT_EQ(Live<ComMacDatatyp>(s, ckMacro).size(), 2u);

  // Replacement keeps the sub-file and the place; a template naming the
  // own file leaves the macro alone.
  ComMacDatatyp turned = *a;
  turned.angle = 90;
  ComMacDatatyp* r = a;
  s.ReplaceMacroComment(2, r, turned);
  EXPECT_EQ(Live<ComMacDatatyp>(s, ckMacro), (std::vector<ComMacDatatyp*>{r, b}));
  EXPECT_EQ(r->subFile, a->subFile);
  turned.fileName = Path("plan.cmt");
  ComMacDatatyp* keep = b;
  s.ReplaceMacroComment(2, keep, turned);
  EXPECT_EQ(keep, b);
  EXPECT_EQ(b->deleted, 0);
  EXPECT_EQ(s.CheckInvariants(), "");
}

// ---- masked '#' images ------------------------------------------------------------------

// A 2 x 1 BMP of 16 or 32 bits with masks after a 40-byte header or
// inside a 108-byte one, bottom-up.
std::vector<uint8_t> MaskedBmp(int bpp, uint32_t headerSize, std::array<uint32_t, 3> masks,
                               std::array<uint32_t, 2> pixels) {
  std::vector<uint8_t> out;
  TComByteWriter w(out);
  const uint32_t extra = headerSize == 40 ? 12 : 0;
  const uint32_t off = 14 + headerSize + extra, stride = bpp == 16 ? 4 : 8;
  w.U8('B'), w.U8('M'), w.I32(int32_t(off + stride)), w.I32(0), w.I32(int32_t(off));
  w.I32(int32_t(headerSize)), w.I32(2), w.I32(1), w.U8(1), w.U8(0), w.U8(uint8_t(bpp)), w.U8(0);
  w.I32(3), w.I32(int32_t(stride)), w.I32(0), w.I32(0), w.I32(0), w.I32(0);
  for (uint32_t m : masks) w.I32(int32_t(m));
  while (out.size() < off) w.U8(0);
  for (uint32_t p : pixels) {
    if (bpp == 16) {
      w.U8(uint8_t(p)), w.U8(uint8_t(p >> 8));
    } else {
      w.I32(int32_t(p));
    }
  }
  return out;
}

TEST(CommentImages, MaskedPixelsBecome24BitRows) {
  struct TCase {
    int bpp;
    uint32_t header;
    std::array<uint32_t, 3> masks;
    std::array<uint32_t, 2> pixels;
    std::array<uint8_t, 6> bgr;
  };
  const TCase cases[] = {
      // 5-6-5: pure red, then white.
      {16, 40, {0xF800, 0x07E0, 0x001F}, {0xF800, 0xFFFF}, {0, 0, 255, 255, 255, 255}},
      // 5-5-5 with masks: green, blue.
      {16, 40, {0x7C00, 0x03E0, 0x001F}, {0x03E0, 0x001F}, {0, 255, 0, 255, 0, 0}},
      // 32 bits, red in the low byte, masks inside a V4 header.
      {32,
       108,
       {0x000000FF, 0x0000FF00, 0x00FF0000},
       {0x000000FF, 0x00804020},
       {0, 0, 255, 0x80, 0x40, 0x20}},
  };
  for (const TCase& c : cases) {
    const auto bmp = MaskedBmp(c.bpp, c.header, c.masks, c.pixels);
    const auto img = BmpToRasterImage(bmp, 1000, 500);
    ASSERT_NE(img, nullptr) << c.bpp << " " << c.header;
    EXPECT_EQ(img->bitsPerPixel, 24);
    EXPECT_EQ(img->header.h.biBitCount, 24);
    ASSERT_EQ(img->bits.size(), 8u);  // one row of 6 bytes padded to 8
    EXPECT_EQ(std::vector<uint8_t>(img->bits.begin(), img->bits.begin() + 6),
              std::vector<uint8_t>(c.bgr.begin(), c.bgr.end()))
        << c.bpp << " " << c.header;
    // Written back as a plain 24-bit BMP that reads the same.
    const auto again = BmpToRasterImage(RasterImageToBmp(*img), 1000, 500);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->bits, img->bits);
  }
  // Masks cut off by the end of the file, and masks on 8 bits, are refused.
  auto cut = MaskedBmp(16, 40, {0xF800, 0x07E0, 0x001F}, {0, 0});
  cut.resize(14 + 40 + 6);
  EXPECT_EQ(BmpToRasterImage(cut, 10, 10), nullptr);
  auto eight = MaskedBmp(16, 40, {0xF800, 0x07E0, 0x001F}, {0, 0});
  eight[28] = 8;
  EXPECT_EQ(BmpToRasterImage(eight, 10, 10), nullptr);
}

}  // namespace
