// The comment file: the exact bytes of the header and of every record kind,
// round trips of every kind with shared images and nested macros, the older
// versions and their conversion, damage of every sort, and saving: the
// backup, a failing disk, the turned drawing, the damaged file kept.
#include "comments/comment_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comments/comment_codec.h"
#include "comments/comment_images.h"
#include "comments/comment_store.h"
#include "model/raster_store.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "tests/file_size_limit.h"

namespace {

using namespace kv;
using Bytes = std::vector<uint8_t>;

// ---- building bytes by hand ----------------------------------------------------

struct TB {
  // Methods other than the raw buffer return the builder itself, so a record reads as one chain
  // that ends in .b. Nothing checks sizes here: padding has to be spelled out with Z, or the
  // fields after it land at wrong offsets.
  Bytes b;
  TB& U8(int v) { return b.push_back(uint8_t(v)), *this; }
  // Low byte first, whatever the host's byte order: 1000 gives E8 03 00 00. Going through uint32_t
  // keeps the shift of a negative value well defined.
  TB& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  // The bit pattern is copied, not the value converted; a plain cast would turn 30.5f into the
  // integer 30.
  TB& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return I32(int32_t(u));
  }
  // The low half goes out first and I32 is itself low byte first, so the eight bytes together are
  // one little-endian double.
  TB& F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    I32(int32_t(uint32_t(u)));
    return I32(int32_t(uint32_t(u >> 32)));
  }
  TB& Z(int n) { return b.insert(b.end(), std::size_t(n), 0), *this; }
  // The length counts the terminating zero: Str("x") gives 02 00 00 00, then 'x', then 0. An empty
  // string therefore has length 1, which is why a length of 0 counts as damage further down.
  TB& Str(const std::string& s) { return I32(int32_t(s.size() + 1)), Raw(s).U8(0); }
  TB& Raw(const std::string& s) { return b.insert(b.end(), s.begin(), s.end()), *this; }
  // next, prev, deleted, padding, box.
  TB& Head(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Z(12).I32(x0).I32(y0).I32(x1).I32(y1); }
};

// The inverse of TB::I32. There is no bounds check, so at + 3 must lie inside b.
int32_t I32At(const Bytes& b, std::size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

// Walks the list through next, so the result is in list order, which the tests rely on when they
// index it. The cast to T is unchecked: kind and T must belong together, for example ckText with
// ComTxtDatatyp.
template <class T = TComEntityHeader>
std::vector<T*> All(const ComFileDataTyp* f, uint8_t kind) {
  std::vector<T*> out;
  for (TComEntityHeader* e = f->List(kind).head; e; e = e->next) out.push_back(static_cast<T*>(e));
  return out;
}

ComPntDataTyp P(int32_t x, int32_t y, int32_t code = 0) {
  ComPntDataTyp p;
  p.x = x, p.y = y, p.code = code;
  return p;
}

// A small image of 1, 4, 8, 24 or 32 bits per pixel with a coloured palette
// and rows of varied bytes.
TRasterImage Image(int32_t w, int32_t h, int bpp) {
  TRasterImage img;
  img.header.h.biWidth = w;
  img.header.h.biHeight = h;
  img.header.h.biBitCount = uint16_t(bpp);
  img.bitsPerPixel = int16_t(bpp);
  // A palette is filled up to 8 bits, with one entry per possible index: 2, 16 or 256. The mask
  // keeps 24 bits, so entry 0 is 0x000010 and entry 1 is 0x3F1D17.
  if (bpp <= 8)
    for (uint32_t i = 0; i < (1u << bpp); ++i)
      img.header.colors.push_back((i * 0x3F1D07u + 0x10) & 0xFFFFFFu);
  // Rows are rounded up to whole 32-bit words. Three pixels of 8 bits are 24 bits, (24 + 31) / 32
  // * 4 = 4 bytes; five pixels of 24 bits are 120 bits and take 16 bytes.
  const std::size_t stride = (std::size_t(w) * std::size_t(bpp) + 31) / 32 * 4;
  // The row padding gets varied bytes too, so comparing bits as a whole also notices a codec that
  // drops or clears the padding. As 37 is odd, the values do not repeat within 256 bytes.
  for (std::size_t i = 0; i < stride * std::size_t(h); ++i) img.bits.push_back(uint8_t(i * 37 + 1));
  return img;
}

// EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The shared
// pointer lets two bitmap records hold the same bytes, which is what the sharing tests compare.
std::shared_ptr<const Bytes> Packed(const TRasterImage& img) {
  Bytes b;
  EXPECT_TRUE(PackRasterImage(img, b));
  return std::make_shared<const Bytes>(std::move(b));
}

// Every kind, two bitmaps of one name, one without an image, and two
// levels of group macros.
void Populate(TCommentStore& s) {
  // The values below are mostly distinct and non-zero, so that two swapped fields show up in the
  // byte tests. Changing one means changing the expected records in EveryFieldOfEveryKind as well.
  ComFileDataTyp* root = s.CommentRoot();
  root->name = "/d/plan.cmt";
  ComFileDataTyp* g1 = s.NewCommentFileRecord();
  g1->name = "*1";
  ComFileDataTyp* g2 = s.NewCommentFileRecord();
  g2->name = "*2";

  // The end point lies left of the start point, so the expected box (-300, 200, 100, 400) differs
  // from the stored ends and shows that the store sorts the corners.
  ComLinDataTyp l;
  l.x1 = 100, l.y1 = 200, l.x2 = -300, l.y2 = 400;
  l.layer = 4, l.lineWidth = 35, l.lineColor = 9, l.startArrow = 1, l.cloud = 1, l.pitch = 2500;
  l.lineKind = 7, l.gaps = {0, 60, 10, 15};
  ComLinDataTyp* le = nullptr;
  s.AddLineComment(nullptr, false, le, l);
  // The same line again in the inner sub-file, so that block *2 has something besides its name to
  // carry through a round trip.
  s.AddLineComment(g2, false, le, l);

  ComFLinDataTyp t;
  t.layer = 12, t.lineWidth = 50, t.lineColor = 3, t.endArrow = 1, t.pitch = 1000, t.bspline = 1,
  t.surface = 5;
  t.surfaceColor = 44, t.lineKind = 9, t.gaps = {0, 1, 2, 3}, t.hatchPitch = 777;
  // Both pointers start null and are passed on from call to call, which makes the five points one
  // polyline; the round trip below counts exactly one. The codes cover the negative markers, 0 and
  // a positive radius of 250.
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* q = nullptr;
  for (const ComPntDataTyp& pt :
       {P(0, 0, -1), P(500, 500, -2), P(1000, 0), P(1000, 800, 250), P(0, 900, -10)})
    s.AddPolylinePoint(nullptr, false, q, t, p, pt);

  ComRecDataTyp r;
  r.xmin = -50, r.ymin = -60, r.xmax = 70, r.ymax = 80, r.layer = 2, r.lineWidth = 13, r.lineColor = 200;
  r.paintOn = 1, r.paintColor = 201;
  ComRecDataTyp* re = nullptr;
  s.AddRectangleComment(nullptr, false, re, r);
  // No other record here is on layer 19 and this one sits in a sub-file, so the later check of
  // CommentLayerUsed[19 - 1] proves that layers inside sub-files are counted too.
  r.layer = 19;
  s.AddEllipseComment(g1, false, re, r);

  ComTxtDatatyp tx;
  tx.xmin = 10, tx.ymin = 20, tx.xmax = 3010, tx.ymax = 520;
  tx.layer = 5, tx.textLineWidth = 18, tx.color = 77, tx.refX = 10, tx.refY = 20, tx.angle = 30.5f;
  tx.height = 500, tx.width = 400, tx.spacing = 60, tx.charset = 128, tx.lineSpacing = 1.25f, tx.slant = 15;
  tx.direction = 1, tx.controlPoint = 13;
  // Bytes above 0x7F, a line break and a backslash in one text: the round trip expects them back
  // unchanged, so nothing on the way may convert or escape them.
  tx.text = std::make_shared<const std::string>("\x93\xfa\x96\x7b\r\nA\\B");
  tx.fontName = std::make_shared<const std::string>("\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");
  ComTxtDatatyp* te = nullptr;
  s.AppendTextRecord(nullptr, false, te, tx);

  ComBmpDatatyp b;
  b.xmin = 0, b.ymin = 0, b.xmax = 25400, b.ymax = 12700, b.layer = 7, b.rotation = 2;
  b.fileName = "C:\\img\\a.bmp";
  // b keeps this pointer for the next append as well, so the first two records have equal file
  // names and the same packed bytes.
  b.packedImage = Packed(Image(3, 2, 8));
  ComBmpDatatyp* be = nullptr;
  s.AppendBitmapRecord(nullptr, false, be, b);
  b.rotation = 3;
  s.AppendBitmapRecord(nullptr, false, be, b);  // shares the image: no second '#'
  b.fileName = "C:\\img\\gone.bmp";
  b.packedImage = nullptr;
  s.AppendBitmapRecord(nullptr, false, be, b);  // no image: written without '#'
  b.fileName = "C:\\img\\b.bmp";
  b.packedImage = Packed(Image(1, 1, 24));
  s.AppendBitmapRecord(nullptr, false, be, b);

  ComMacDatatyp m;
  m.xmin = 1, m.ymin = 2, m.xmax = 3, m.ymax = 4, m.insertX = -5, m.insertY = 6, m.angle = 90, m.scale = 0.5f;
  m.fileName = "*1", m.subFile = g1;
  ComMacDatatyp* me = nullptr;
  s.AppendMacroRecord(nullptr, false, me, m);
  // This macro goes into g1, not into the root, which makes *2 reachable just through *1. That
  // nesting is what the order of the blocks in the file depends on.
  m.fileName = "*2", m.subFile = g2;
  s.AppendMacroRecord(g1, false, me, m);
}

// A fixture that cannot be read fails the test here with its name, but the test goes on with
// whatever is in b, so the comparisons after it may fail as well.
Bytes Fixture(const std::string& name) {
  Bytes b;
  EXPECT_TRUE(ReadWholeFile(KORVANE_FIXTURES "/comments/" + name, b)) << name;
  return b;
}

// ---- exact bytes --------------------------------------------------------------------

TEST(CommentFileBytes, EmptyFileHeaderAndEmptyStore) {
  // Tag 'v', version 103, then width, height and the two offsets, then the end tag 'e': 1 + 4 + 16
  // + 1 = 22 bytes. The box is multiplied by 25, so 4000 becomes 100000 (A0 86 01 00) and 2000
  // becomes 50000 (50 C3 00 00).
  const Bytes want = {0x76, 0x67, 0, 0, 0, 0xA0, 0x86, 0x01, 0, 0x50, 0xC3,
                      0,    0,    0, 0, 0, 0,    0,    0,    0, 0,    0x65};
  EXPECT_EQ(EmptyCommentFileBytes(0, 0, 4000, 2000), want);
  // Offsets are minus the lower-left corner.
  const Bytes shifted = EmptyCommentFileBytes(-10, 20, 30, 40);
  // Width: (30 - -10) * 25 = 1000, at offset 5 behind the tag and the version.
  EXPECT_EQ(I32At(shifted, 5), 1000);
  // The x offset is -(-10) * 25 = 250, and the y offset behind it is -20 * 25 = -500.
  EXPECT_EQ(I32At(shifted, 13), 250);
  EXPECT_EQ(I32At(shifted, 17), -500);

  TCommentStore s;
  // The 22 bytes of header and end tag, plus 23 for the root's own block: "*u", a length of 1 with
  // the lone zero of an empty name (5 bytes), and a box of 16.
  EXPECT_EQ(EncodeCommentFile(s).size(), 45u);
  ComLinDataTyp l;
  ComLinDataTyp* e = nullptr;
  s.AddLineComment(nullptr, false, e, l);
  // One tag byte and the 68 bytes of a line record, the same 68 that the next test spells out
  // field by field.
  EXPECT_EQ(EncodeCommentFile(s).size(), 45u + 69u);
  s.DeleteLineComment(e);  // deleted entities are not written
  EXPECT_EQ(EncodeCommentFile(s).size(), 45u);
}

// Every field of every kind at its offset, from records built by hand.
TEST(CommentFileBytes, EveryFieldOfEveryKind) {
  TCommentStore s;
  Populate(s);
  ComFileDataTyp* root = s.CommentRoot();
  // want is the bare record: the tag byte, names and image bytes are written outside the functions
  // called here and are not part of it.
  struct TCase {
    uint8_t kind;
    Bytes want;
  };
  // The record sizes are 68 for a line, 40 for a rectangle, 80 for a text, 36 for a bitmap and 48
  // for a macro. Head starts with zeros although the first bitmap has a successor in its list:
  // links in memory must not reach the file, or equal drawings would give different bytes.
  const TCase cases[] = {
      {ckLine, TB().Head(-300, 200, 100, 400)
                   .U8(4)
                   .Z(3)
                   .I32(35)
                   .U8(9)
                   .U8(1)
                   .U8(0)
                   .U8(1)
                   .I32(2500)
                   .I32(100)
                   .I32(200)
                   .I32(-300)
                   .I32(400)
                   .U8(7)
                   .U8(0)
                   .U8(60)
                   .U8(10)
                   .U8(15)
                   .Z(3)
                   .b},
      {ckRectangle, TB().Head(-50, -60, 70, 80).U8(2).Z(3).I32(13).U8(200).U8(1).U8(201).U8(0).b},
      {ckText, TB().Head(10, 20, 3010, 520)
                   .U8(5)
                   .Z(3)
                   .I32(18)
                   .U8(77)
                   .Z(3)
                   .I32(10)
                   .I32(20)
                   .F32(30.5f)
                   .I32(500)
                   .I32(400)
                   .I32(60)
                   .U8(128)
                   .Z(3)
                   .F32(1.25f)
                   .F32(15)
                   .U8(1)
                   .U8(13)
                   .Z(2)
                   .b},
      {ckBitmap, TB().Head(0, 0, 25400, 12700).U8(7).U8(2).Z(2).Z(4).b},
      {ckMacro, TB().Head(1, 2, 3, 4).I32(-5).I32(6).F32(90).F32(0.5f).Z(4).b},
  };
  for (const TCase& c : cases) {
    Bytes got;
    TComByteWriter w(got);
    // The first record of the root's list, so for bitmaps this is the one with rotation 2 and not
    // one of those appended after it.
    TComEntityHeader* e = root->List(c.kind).head;
    // The encoders take their own record type, so the generic list entry is cast by kind. A case
    // added to the table without a branch here would leave got empty and fail the comparison.
    switch (c.kind) {
      case ckLine: EncodeLine(w, *static_cast<ComLinDataTyp*>(e)); break;
      case ckRectangle: EncodeRect(w, *static_cast<ComRecDataTyp*>(e)); break;
      case ckText: EncodeText(w, *static_cast<ComTxtDatatyp*>(e)); break;
      case ckBitmap: EncodeBitmap(w, *static_cast<ComBmpDatatyp*>(e)); break;
      case ckMacro: EncodeMacro(w, *static_cast<ComMacDatatyp*>(e)); break;
    }
    EXPECT_EQ(got, c.want) << "kind " << int(c.kind);
  }
  // The polyline and its points.
  auto* p = static_cast<ComFLinDataTyp*>(root->List(ckPolyline).head);
  Bytes got;
  TComByteWriter w(got);
  EncodePolyline(w, *p);
  // The box is taken from the record itself, since the store works it out from the points; this
  // comparison fixes where the box stands, not its values. The whole record is 64 bytes.
  const Bytes head = TB().Head(p->xmin, p->ymin, p->xmax, p->ymax)
                         .U8(12)
                         .Z(3)
                         .I32(50)
                         .U8(3)
                         .U8(0)
                         .U8(1)
                         .U8(0)
                         .I32(1000)
                         .Z(8)
                         .U8(1)
                         .U8(5)
                         .U8(44)
                         .U8(9)
                         .U8(0)
                         .U8(1)
                         .U8(2)
                         .U8(3)
                         .I32(777)
                         .b;
  EXPECT_EQ(got, head);
  // The writer appends to got, so it is emptied first; otherwise the point would follow the
  // polyline's 64 bytes.
  got.clear();
  // The last point added was (0, 900) with code -10. A point takes 20 bytes: eight zeros, x, y and
  // the code.
  EncodePoint(w, *p->lastPoint);
  EXPECT_EQ(got, TB().Z(8).I32(0).I32(900).I32(-10).b);
}

// The block layout: sub-files first (the nested one before the one that
// names it), one '#' per name, none for a bitmap without an image.
TEST(CommentFileBytes, BlockOrderAndImages) {
  TCommentStore s;
  Populate(s);
  const Bytes f = EncodeCommentFile(s);
  const std::string text(f.begin(), f.end());
  // The explicit length of 8 is needed because the pattern holds zero bytes; without it the string
  // would end after "*m\x03". The 3 is the length of "*2" with its terminating zero.
  const auto p2 = text.find(std::string("*m\x03\0\0\0*2", 8));
  const auto p1 = text.find(std::string("*m\x03\0\0\0*1", 8));
  const auto pu = text.find("*u");
  ASSERT_NE(p2, std::string::npos);
  ASSERT_NE(p1, std::string::npos);
  ASSERT_NE(pu, std::string::npos);
  EXPECT_LT(p2, p1);
  EXPECT_LT(p1, pu);
  // One '#' after the first a.bmp, none after gone.bmp, one after b.bmp.
  std::vector<std::string> imaged;
  // Starting at the root's block and moving past each hit finds the records one after another. A
  // search from the start would find the first a.bmp again for the second record of that name.
  std::size_t cursor = pu;
  const ComFileDataTyp* root = s.CommentRoot();
  for (const auto* b : All<ComBmpDatatyp>(root, ckBitmap)) {
    // The terminating zero belongs to the pattern, so the byte just behind a hit is either '#',
    // which opens the image, or the start of whatever follows the bitmap.
    const std::string name = b->fileName + '\0';
    const auto at = text.find(name, cursor);
    ASSERT_NE(at, std::string::npos);
    cursor = at + name.size();
    if (text[at + name.size()] == '#') imaged.push_back(b->fileName);
  }
  EXPECT_EQ(imaged, (std::vector<std::string>{"C:\\img\\a.bmp", "C:\\img\\b.bmp"}));
  EXPECT_EQ(f.back(), 'e');
}

// ---- round trips ----------------------------------------------------------------------

TEST(CommentFileRoundTrip, EveryKindSurvivesTwice) {
  TCommentStore a;
  Populate(a);
  // first and second may differ in the root's extent, so they are compared by size alone. From the
  // second encoding on the bytes have to be stable, which the comparison with the third store
  // checks.
  const Bytes first = EncodeCommentFile(a);
  TCommentStore b;
  // A null sub-file means that the records go into the store's root, and the name given here
  // becomes the root's name.
  ASSERT_EQ(ReadCommentMemory(b, nullptr, first, "/d/plan.cmt"), 0);
  const Bytes second = EncodeCommentFile(b);
  TCommentStore c;
  ASSERT_EQ(ReadCommentMemory(c, nullptr, second, "/d/plan.cmt"), 0);
  EXPECT_EQ(EncodeCommentFile(c), second);
  // Only the root's extent changes: it becomes the box of everything read.
  ASSERT_EQ(first.size(), second.size());

  const ComFileDataTyp* root = b.CommentRoot();
  EXPECT_EQ(root->name, "/d/plan.cmt");
  const auto bitmaps = All<ComBmpDatatyp>(root, ckBitmap);
  ASSERT_EQ(bitmaps.size(), 4u);
  // Pointers are compared, not contents: the file holds one '#' for this name, and the second
  // record has to pick up the image read for the first instead of a copy.
  EXPECT_EQ(bitmaps[0]->image, bitmaps[1]->image);  // one image shared
  EXPECT_EQ(bitmaps[0]->packedImage, bitmaps[1]->packedImage);
  ASSERT_NE(bitmaps[0]->image, nullptr);
  EXPECT_EQ(bitmaps[0]->image->bits, Image(3, 2, 8).bits);
  EXPECT_EQ(bitmaps[0]->image->header.colors, Image(3, 2, 8).header.colors);
  // The placed box gives the size.
  EXPECT_EQ(bitmaps[0]->image->xExtent, 25400);
  // The vertical extent has the opposite sign of the box height: a box 12700 high gives -12700.
  EXPECT_EQ(bitmaps[0]->image->yExtent, -12700);
  EXPECT_EQ(bitmaps[2]->packedImage, nullptr);
  EXPECT_EQ(bitmaps[2]->image, nullptr);
  EXPECT_EQ(bitmaps[1]->rotation, 3);
  const auto texts = All<ComTxtDatatyp>(root, ckText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(*texts[0]->text, "\x93\xfa\x96\x7b\r\nA\\B");
  EXPECT_EQ(texts[0]->angle, 30.5f);
  const auto polylines = All<ComFLinDataTyp>(root, ckPolyline);
  ASSERT_EQ(polylines.size(), 1u);
  std::vector<int32_t> codes;
  // The order matters as much as the values, because a code has its meaning from its place among
  // the points.
  for (const ComPntDataTyp* q = polylines[0]->firstPoint; q; q = q->next) codes.push_back(q->code);
  EXPECT_EQ(codes, (std::vector<int32_t>{-1, -2, 0, 250, -10}));
  // The macros find their blocks: *1 names *2.
  const auto macros = All<ComMacDatatyp>(root, ckMacro);
  ASSERT_EQ(macros.size(), 1u);
  ASSERT_NE(macros[0]->subFile, nullptr);
  EXPECT_EQ(macros[0]->subFile->name, "*1");
  const auto inner = All<ComMacDatatyp>(macros[0]->subFile, ckMacro);
  ASSERT_EQ(inner.size(), 1u);
  ASSERT_NE(inner[0]->subFile, nullptr);
  EXPECT_EQ(inner[0]->subFile->name, "*2");
  // The table is indexed by layer - 1. Layer 4 comes from the root's line, layer 19 from the
  // ellipse inside *1, and nothing uses layer 20.
  EXPECT_EQ(b.CommentLayerUsed[4 - 1], 1);
  EXPECT_EQ(b.CommentLayerUsed[19 - 1], 1);
  EXPECT_EQ(b.CommentLayerUsed[20 - 1], 0);
  // An empty string means a sound store; otherwise the text says what is wrong, and the failed
  // comparison prints it.
  EXPECT_EQ(b.CheckInvariants(), "");
}

// Macros that name each other are written once each and read back.
TEST(CommentFileRoundTrip, CyclicMacrosStop) {
  TCommentStore s;
  ComFileDataTyp* g1 = s.NewCommentFileRecord();
  g1->name = "*1";
  ComFileDataTyp* g2 = s.NewCommentFileRecord();
  g2->name = "*2";
  ComMacDatatyp m;
  ComMacDatatyp* e = nullptr;
  m.fileName = "*1", m.subFile = g1;
  s.AppendMacroRecord(nullptr, false, e, m);
  m.fileName = "*2", m.subFile = g2;
  s.AppendMacroRecord(g1, false, e, m);
  m.fileName = "*1", m.subFile = g1;
  // This closes the circle: the root names *1, *1 names *2 and *2 names *1 again. A walk that does
  // not remember visited files would not end.
  s.AppendMacroRecord(g2, false, e, m);
  // A null start means the root. From there g2 is reached through g1; from g2 it is reached by
  // going once round the circle; the root is named by no macro, so it is not found.
  EXPECT_TRUE(IsMacroFileReferenced(s, nullptr, g2));
  EXPECT_TRUE(IsMacroFileReferenced(s, g2, g2));
  EXPECT_FALSE(IsMacroFileReferenced(s, g2, s.CommentRoot()));
  const Bytes f = EncodeCommentFile(s);
  const std::string text(f.begin(), f.end());
  // Searches for a third "*m" behind the second. Finding one would mean that the writer followed
  // the circle and wrote a sub-file again.
  EXPECT_EQ(text.find("*m", text.find("*m", text.find("*m") + 1) + 1), std::string::npos);  // two blocks
  TCommentStore r;
  EXPECT_EQ(ReadCommentMemory(r, nullptr, f, ""), 0);
  // Sizes and not bytes, since reading replaces the root's extent by the box of what was read.
  EXPECT_EQ(EncodeCommentFile(r).size(), f.size());
  // A deleted macro no longer references its file.
  s.DeleteMacroComment(static_cast<ComMacDatatyp*>(s.CommentRoot()->List(ckMacro).head));
  // g2 still names g1, but with the root's macro deleted no path leads from the root to either of
  // them. What counts is being reachable, not being named somewhere.
  EXPECT_FALSE(IsMacroFileReferenced(s, nullptr, g1));
}

// ---- the generated files -----------------------------------------------------------------

// Files of every version from tests/fixtures/comments/make_comment_files.py:
// 103 comes back byte for byte, the older ones as the generator's 103
// form, and a second round trip changes nothing.
TEST(CommentFileFixtures, EveryVersionWritesAsTheGeneratorsForm) {
  for (const char* name : {"v103", "v102", "v101", "v100"}) {
    const Bytes in = Fixture(std::string(name) + ".cmt");
    // A version 103 file is its own expected result. The older files have a second fixture that
    // holds the same drawing in the 103 form.
    const Bytes want = std::string(name) == "v103" ? in : Fixture(std::string(name) + "_as103.cmt");
    TCommentStore s;
    ASSERT_EQ(ReadCommentMemory(s, nullptr, in, "/fixtures/plan.cmt"), 0) << name;
    const Bytes out = EncodeCommentFile(s);
    EXPECT_EQ(out, want) << name;
    TCommentStore again;
    ASSERT_EQ(ReadCommentMemory(again, nullptr, out, "/fixtures/plan.cmt"), 0) << name;
    EXPECT_EQ(EncodeCommentFile(again), out) << name;
    EXPECT_EQ(again.CheckInvariants(), "");
  }
}

// ---- older versions --------------------------------------------------------------------

TEST(CommentFileOld, Version101ScalesAndTakesTheBoxOfEverything) {
  TB f;
  // Version 101 has no extent behind the version number, so the first tag follows at once. That is
  // why the extent has to be worked out from the records.
  f.U8('v').I32(101);
  // The block's own name "x" and its empty box do not last: at the end the root has the name
  // passed to the reader and the box of its records.
  f.U8('*').U8('u').Str("x").I32(0).I32(0).I32(0).I32(0);
  // A 60-byte line in plotter units, pen 3, layer 0.
  f.U8('i')
      .Head(0, 0, 40, 80)
      .U8(0)
      .Z(3)
      .I32(10)
      .U8(3)
      .U8(0)
      .U8(0)
      .U8(0)
      .I32(4)
      .I32(0)
      .I32(0)
      .I32(40)
      .I32(80);
  // A 52-byte polyline and 16-byte points (code 0).
  f.U8('f').Head(-4, 0, 4, 8).U8(2).Z(3).I32(10).U8(5).U8(0).U8(0).U8(0).I32(2).Z(8);
  f.U8('n').Z(8).I32(-4).I32(0);
  f.U8('n').Z(8).I32(4).I32(8);
  // A 72-byte text with its charset, then the font.
  f.U8('t').I32(2).Head(1, 2, 3, 4).U8(6).Z(3).I32(7).U8(2).Z(3).I32(1).I32(2).F64(45).I32(10).I32(8).I32(1);
  f.U8(136).Z(3).Raw("A").U8(0).Str("Arial");
  f.U8('e');
  TCommentStore s;
  TComReadOptions o;
  // Old records store a pen, which the caller's function turns into a colour index. Adding 100
  // makes a converted pen easy to tell from a raw one: pen 3 must come out as 103.
  o.PenToColorIndex = [](uint8_t pen) { return uint8_t(pen + 100); };
  // A version 101 line has no gap bytes of its own, so it gets these. Unusual values show that
  // they came from the options and not from a built-in default.
  o.Gaps = {0, 11, 22, 33};
  ASSERT_EQ(ReadCommentMemory(s, nullptr, f.b, "/p/a.cmt", o), 0);
  const ComFileDataTyp* root = s.CommentRoot();
  const auto lines = All<ComLinDataTyp>(root, ckLine);
  ASSERT_EQ(lines.size(), 1u);
  // Old lengths are multiplied by 25: 40 becomes 1000, 80 becomes 2000 and the pitch of 4 becomes
  // 100.
  EXPECT_EQ(lines[0]->x2, 1000);
  EXPECT_EQ(lines[0]->y2, 2000);
  EXPECT_EQ(lines[0]->pitch, 100);
  EXPECT_EQ(lines[0]->lineColor, 103);
  // The record says layer 0, which lies below the first layer; the reader moves it to layer 20.
  // Kept as 0 it would index the layer table at -1.
  EXPECT_EQ(lines[0]->layer, 20);
  EXPECT_EQ(lines[0]->gaps, (std::array<uint8_t, 4>{0, 11, 22, 33}));
  const auto polys = All<ComFLinDataTyp>(root, ckPolyline);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0]->firstPoint->x, -100);
  EXPECT_EQ(polys[0]->lastPoint->y, 200);
  // The old polyline has no hatch pitch. It takes the converted pitch, 2 * 25 = 50.
  EXPECT_EQ(polys[0]->hatchPitch, 50);
  EXPECT_EQ(polys[0]->surfaceColor, 1);
  const auto texts = All<ComTxtDatatyp>(root, ckText);
  ASSERT_EQ(texts.size(), 1u);
  // In version 101 text sizes are scaled like coordinates, 10 * 25 = 250; version 102 differs in
  // this. The angle is a double in the old record and is not scaled.
  EXPECT_EQ(texts[0]->height, 250);
  EXPECT_EQ(texts[0]->angle, 45.0f);
  EXPECT_EQ(texts[0]->charset, 136);
  EXPECT_EQ(*texts[0]->fontName, "Arial");
  EXPECT_EQ(texts[0]->controlPoint, 1);
  // The extent is the box of everything read.
  EXPECT_EQ(root->xmin, -100);
  EXPECT_EQ(root->xmax, 1000);
  EXPECT_EQ(root->ymax, 2000);
  // From -100, the polyline's left end, to 1000, the line's right end, is 1100. The origin is
  // minus the lower-left corner, hence +100.
  EXPECT_EQ(s.CommentExtent().width, 1100);
  EXPECT_EQ(s.CommentExtent().originX, 100);
  EXPECT_EQ(root->name, "/p/a.cmt");
}

// A version 100 text stores neither charset nor font, so the reader chooses both from the first
// byte of the text. 0x82 and 0xE0 begin a two-byte character and select the Japanese font with
// charset 128. 'A' and 0xA0 do not, and 0xA0 is there to pin the gap between the two ranges of
// lead bytes.
TEST(CommentFileOld, Version100TextsGetTheirFontFromTheFirstByte) {
  struct TCase {
    std::string text;
    std::string font;
    uint8_t charset;
  };
  const TCase cases[] = {
      {"AB", "Century", 255},
      {"\x82\xa0", "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E", 128},
      {"\xe0\x40", "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E", 128},
      {"\xa0", "Century", 255},
  };
  for (const TCase& c : cases) {
    TB f;
    f.U8('v').I32(100);
    // The length comes before the record and counts the terminating zero. The record itself is 68
    // bytes, four less than in version 101, whose extra four hold the charset and its padding.
    f.U8('t').I32(int32_t(c.text.size() + 1)).Head(0, 0, 1, 1).U8(1).Z(3).I32(0).U8(0).Z(3).I32(0).I32(0);
    f.F64(0).I32(1).I32(1).I32(0).Raw(c.text).U8(0);
    f.U8('e');
    TCommentStore s;
    ASSERT_EQ(ReadCommentMemory(s, nullptr, f.b, ""), 0) << c.text;
    const auto texts = All<ComTxtDatatyp>(s.CommentRoot(), ckText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(*texts[0]->fontName, c.font);
    EXPECT_EQ(texts[0]->charset, c.charset);
  }
}

TEST(CommentFileOld, Version102KeepsItsExtentAndTextsAndScalesOnlyRadii) {
  TB g;
  // Version 102 does store the extent: width, height and the two offsets. The values are far from
  // the box of the records below, so the test can tell a kept extent from a recomputed one.
  g.U8('v').I32(102).I32(5000).I32(6000).I32(100).I32(200);
  g.U8('f').Head(0, 0, 10, 10).U8(1).Z(3).I32(0).U8(0).U8(0).U8(0).U8(0).I32(0).Z(8);
  // One code of each sort. Positive codes are radii and are scaled, 4 * 25 = 100; zero and the
  // negative codes are markers, and scaling -1 to -25 would change their meaning.
  for (int32_t code : {-1, -2, 0, 4, -10, -11}) g.U8('n').Z(8).I32(1).I32(2).I32(code);
  g.U8('t').I32(2).Head(1, 2, 3, 4).U8(6).Z(3).I32(7).U8(2).Z(3).I32(1).I32(2).F32(45).I32(10).I32(8).I32(1);
  g.U8(0).Z(3).F32(1.5f).F32(10).U8(2).U8(5).Z(2).Raw("A").U8(0).Str("F");
  g.U8('e');
  TCommentStore s;
  ASSERT_EQ(ReadCommentMemory(s, nullptr, g.b, ""), 0);
  EXPECT_EQ(s.CommentExtent().width, 5000);
  EXPECT_EQ(s.CommentExtent().originY, 200);
  std::vector<int32_t> codes;
  auto* p = static_cast<ComFLinDataTyp*>(s.CommentRoot()->List(ckPolyline).head);
  for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) codes.push_back(q->code);
  EXPECT_EQ(codes, (std::vector<int32_t>{-1, -2, 0, 100, -10, -11}));
  // The coordinates of the points are still in the old unit, 1 * 25 = 25, while the text of the
  // same file is not scaled. The conversion therefore depends on the record's kind as well as on
  // the version.
  EXPECT_EQ(p->firstPoint->x, 25);
  const auto* t = static_cast<ComTxtDatatyp*>(s.CommentRoot()->List(ckText).head);
  EXPECT_EQ(t->height, 10);  // taken as stored
  EXPECT_EQ(t->controlPoint, 5);
  EXPECT_EQ(t->lineSpacing, 1.5f);
}

// An old macro file read into a sub-file leaves the drawing's extent alone.
TEST(CommentFileOld, SubFileDoesNotSetTheDrawingExtent) {
  TB f;
  f.U8('v').I32(101);
  f.U8('r').Head(0, 0, 4, 4).U8(1).Z(3).I32(0).U8(0).U8(0).U8(0).U8(0);
  f.U8('e');
  TCommentStore s;
  // Values no reading would produce from this file, so any write to the drawing's extent is
  // noticed.
  s.CommentExtent() = {1, 2, 3, 4};
  ComFileDataTyp* sub = s.NewCommentFileRecord();
  ASSERT_EQ(ReadCommentMemory(s, sub, f.b, "m.cmt"), 0);
  EXPECT_EQ(s.CommentExtent().width, 1);
  EXPECT_EQ(s.CommentExtent().originY, 4);
  // The conversion itself still applies to the sub-file: its box is that of the rectangle, 4 * 25
  // = 100.
  EXPECT_EQ(sub->xmax, 100);
  EXPECT_EQ(sub->name, "m.cmt");
}

// ---- damage -----------------------------------------------------------------------------

TEST(CommentFileDamage, CodesAndWhatIsKept) {
  const Bytes rect = TB().U8('r').Head(0, 0, 4, 4).U8(1).Z(3).I32(0).U8(0).U8(0).U8(0).U8(0).b;
  // A valid 103 header, one good rectangle, then the damaged tail. The rectangle is there to show
  // that a later error does not undo what was read before it.
  auto with = [&](const Bytes& tail) {
    TB f;
    f.U8('v').I32(103).Z(16);
    f.b.insert(f.b.end(), rect.begin(), rect.end());
    f.b.insert(f.b.end(), tail.begin(), tail.end());
    return f.b;
  };
  struct TCase {
    const char* what;
    Bytes bytes;
    int code;
  };
  // The tails hold enough bytes for the fixed record wherever a length is being tested, such as 80
  // for a text or 36 for a bitmap. The failure then comes from the length and not from the file
  // ending too soon.
  const TCase cases[] = {
      {"unknown tag", with({'Z', 'e'}), kComFileUnknownTag},
      {"version 104", TB().U8('v').I32(104).Z(16).b, kComFileNewVersion},
      {"version 99", TB().U8('v').I32(99).b, kComFileNewVersion},
      {"point before a polyline", with(TB().U8('n').Z(20).b), kComFileDamaged},
      {"huge text length", with(TB().U8('t').I32(0x7FFFFFFF).Z(80).b), kComFileDamaged},
      {"negative name length", with(TB().U8('b').I32(-5).Z(36).b), kComFileDamaged},
      {"zero name length", with(TB().U8('m').I32(0).Z(48).b), kComFileDamaged},
      {"huge image", with(TB().U8('b').I32(1).Z(36).U8(0).U8('#').I32(1 << 30).Z(4).b), kComFileDamaged},
      {"negative image", with(TB().U8('b').I32(1).Z(36).U8(0).U8('#').I32(-1).b), kComFileDamaged},
      {"block name too long", with(TB().U8('*').U8('m').I32(99).Z(4).b), kComFileDamaged},
  };
  for (const TCase& c : cases) {
    TCommentStore s;
    EXPECT_EQ(ReadCommentMemory(s, nullptr, c.bytes, ""), c.code) << c.what;
    // The flag matters beyond the return code: saving looks at it to keep the damaged file, as
    // DamagedFileIsKeptAsBackup shows.
    EXPECT_TRUE(s.RootReadDamaged) << c.what;
    // Tells the two kinds of input apart by size: the version cases have 21 and 5 bytes and hold
    // no rectangle, while those built by with() have at least 62.
    if (c.bytes.size() > 30) {
      EXPECT_NE(s.CommentRoot()->List(ckRectangle).head, nullptr) << c.what << ": the record before stays";
    }
    EXPECT_EQ(s.CheckInvariants(), "") << c.what;
  }
}

// The conversion multiplies by 25, and 25 * 0x7FFFFFF0 does not fit into 32 bits. The record has
// to be refused as a whole; stored with a wrapped xmax it would spoil the extent of the drawing.
TEST(CommentFileDamage, OverflowingOldValuesAreDamage) {
  TB f;
  f.U8('v').I32(101);
  f.U8('r').Head(0, 0, 0x7FFFFFF0, 4).U8(1).Z(3).I32(0).U8(0).U8(0).U8(0).U8(0);
  TCommentStore s;
  EXPECT_EQ(ReadCommentMemory(s, nullptr, f.b, ""), kComFileDamaged);
  EXPECT_EQ(s.CommentRoot()->List(ckRectangle).head, nullptr);
}

// Cut at every offset and with every tag byte flipped: a code, no crash,
// a sound store.
TEST(CommentFileDamage, TruncationAndFlippedTags) {
  TCommentStore a;
  Populate(a);
  const Bytes f = EncodeCommentFile(a);
  // Runs from the empty file up to all but the last byte. A cut may fall between two records, so 0
  // is as acceptable as kComFileDamaged; any other code would mean that the reader took missing
  // bytes for data.
  for (std::size_t n = 0; n < f.size(); ++n) {
    TCommentStore s;
    const int r = ReadCommentMemory(s, nullptr, std::span(f.data(), n), "");
    EXPECT_TRUE(r == 0 || r == kComFileDamaged) << "cut at " << n << ": " << r;
    ASSERT_EQ(s.CheckInvariants(), "") << n;
  }
  // Steps through the file seven bytes at a time, hitting tags, lengths and values alike. The
  // return code is left open because a changed coordinate is still a valid file; what must hold is
  // that the store is sound and can be encoded again.
  for (std::size_t at = 0; at < f.size(); at += 7) {
    Bytes g = f;
    g[at] ^= 0x5A;
    TCommentStore s;
    ReadCommentMemory(s, nullptr, g, "");
    ASSERT_EQ(s.CheckInvariants(), "") << at;
    EncodeCommentFile(s);
  }
}

// ---- images --------------------------------------------------------------------------------

TEST(CommentFileImages, EveryDepthComesBackPixelForPixel) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    // Five pixels leave unused bits or bytes at the end of a row at 1, 4, 8 and 24 bits, so the
    // rounding of the row size is covered.
    const TRasterImage img = Image(5, 3, bpp);
    Bytes bmp;
    ASSERT_TRUE(InflateBmpStream(*Packed(img), bmp)) << bpp;
    // Unpacking must give the same bytes as building the BMP directly. This checks the packed form
    // apart from the parsing that follows.
    EXPECT_EQ(bmp, RasterImageToBmp(img)) << bpp;
    const auto back = BmpToRasterImage(bmp, 100, 50);
    ASSERT_NE(back, nullptr) << bpp;
    EXPECT_EQ(back->bits, img.bits) << bpp;
    EXPECT_EQ(back->header.colors, img.header.colors) << bpp;
    EXPECT_EQ(back->bitsPerPixel, bpp);
    EXPECT_EQ(back->header.h.biWidth, 5);
  }
}

TEST(CommentFileImages, DamagedStreamsAndHeaders) {
  const Bytes good = RasterImageToBmp(Image(4, 4, 8));
  // Overwrites a field of width bytes, low byte first as in a BMP header, and leaves the rest
  // valid, so a case fails for that field alone. Offsets are counted from the start of the file.
  auto patched = [&](std::size_t at, uint32_t v, int width) {
    Bytes b = good;
    for (int i = 0; i < width; ++i) b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    return b;
  };
  auto zip = [](const Bytes& b) {
    Bytes z;
    EXPECT_TRUE(CompressStream(b, z));
    return z;
  };
  struct TCase {
    const char* what;
    Bytes packed;
  };
  // Offset 2 of a BMP is its file size, which the unpacker takes as the expected length. A limit
  // on it must hold before memory is set aside for the output.
  Bytes bomb = patched(2, 0x7FFFFFFF, 4);  // declares 2 GB
  Bytes truncated = zip(good);
  truncated.resize(truncated.size() / 2);
  // These go through the unpacker and are compressed where the case is about the BMP inside. The
  // last one declares 20 bytes, less than the 54 that the two BMP headers take.
  const TCase streams[] = {
      {"not zlib", Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty", Bytes{}},
      {"not a BMP", zip(Bytes(64, 'x'))},
      {"declares more than the cap", zip(bomb)},
      {"ends early", truncated},
      {"declares less than its headers", zip(patched(2, 20, 4))},
  };
  for (const TCase& c : streams) {
    Bytes out;
    EXPECT_FALSE(InflateBmpStream(c.packed, out)) << c.what;
  }
  // A stream longer than its declared size stops there.
  Bytes longer = good;
  // Adds 8 MiB of zeros behind the image while the size field still has the old value. The output
  // must end at the declared size, so a small stream cannot grow the result at will.
  longer.resize(good.size() + (8u << 20), 0);
  Bytes out;
  EXPECT_TRUE(InflateBmpStream(zip(longer), out));
  EXPECT_EQ(out, good);

  // Here the field named packed holds a plain BMP, since these cases go straight to the parser.
  // The height of -2^31 is special: a negative height means top-down rows, and this one has no
  // positive counterpart in 32 bits.
  const TCase headers[] = {
      {"width 0", patched(18, 0, 4)},
      {"7 bits", patched(28, 7, 2)},
      {"run-length rows", patched(30, 1, 4)},
      {"rows past the end", patched(10, uint32_t(good.size()), 4)},
      {"palette of 300", patched(46, 300, 4)},
      {"info header past the end", patched(14, 4000, 4)},
      {"height of -2^31", patched(22, 0x80000000u, 4)},
  };
  for (const TCase& c : headers) EXPECT_EQ(BmpToRasterImage(c.packed, 1, 1), nullptr) << c.what;
  // Top-down rows are turned bottom-up.
  const TRasterImage img = Image(4, 2, 8);
  // Only the sign of the height changes, at offset 22; the rows stay where they are. The first
  // stored row is now the top one, so the reader has to put it last.
  Bytes down = RasterImageToBmp(img);
  const int32_t h = -2;
  std::memcpy(&down[22], &h, 4);
  const auto turned = BmpToRasterImage(down, 1, 1);
  ASSERT_NE(turned, nullptr);
  // Four pixels of 8 bits make a row of 4 bytes without padding, so the first row after turning
  // must equal bytes 4 to 7 of the source.
  EXPECT_EQ(Bytes(turned->bits.begin(), turned->bits.begin() + 4),
            Bytes(img.bits.begin() + 4, img.bits.end()));
  // The height must come back positive, or later code would turn the already turned rows once
  // more.
  EXPECT_EQ(turned->header.h.biHeight, 2);
}

// The colour of pixel (x, y) counted from the top, as 0xRRGGBB.
uint32_t PixelOf(const TRasterImage& img, int32_t x, int32_t y) {
  const int bpp = img.bitsPerPixel;
  const std::size_t stride = (std::size_t(img.header.h.biWidth) * std::size_t(bpp) + 31) / 32 * 4;
  // Rows are stored bottom-up, so y = 0 is the last row in memory. x and y have to lie inside the
  // image, as neither is checked.
  const uint8_t* row = img.bits.data() + std::size_t(img.header.h.biHeight - 1 - y) * stride;
  if (bpp >= 24) {
    const uint8_t* p = row + std::size_t(x) * std::size_t(bpp / 8);
    // The bytes of a pixel are blue, green, red; at 32 bits the fourth byte is ignored.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  const std::size_t bit = std::size_t(x) * std::size_t(bpp);
  // The leftmost pixel is in the high bits. With 4 bits, x = 0 shifts by 4 and x = 1 by 0; with 1
  // bit, x = 3 shifts by 4; with 8 bits the shift is 0.
  const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  // at() throws when an index lies beyond the palette, which makes a palette that is too short
  // fail the test instead of giving a random colour.
  return img.header.colors.at(index) & 0xFFFFFF;
}

// The pixels of a plain PBM, PGM or PPM file as 0xRRGGBB, row by row from
// the top.
std::vector<uint32_t> PlainPnm(const std::string& name, int32_t& w, int32_t& h) {
  // The numbers are read with >>, so the source files need their samples separated by blanks and
  // must be free of comment lines.
  std::ifstream in(KORVANE_FIXTURES "/comments/bmp/" + name);
  std::string magic;
  int maxval = 1;
  in >> magic >> w >> h;
  // A P1 file has no maximum value in its header; reading one would swallow the first pixel.
  if (magic != "P1") in >> maxval;
  // Scales to 0..255 with rounding. With a maximum of 15, a value of 7 gives (7 * 255 + 7) / 15 =
  // 119 and 15 gives 255.
  auto scale = [&](int v) { return uint32_t((v * 255 + maxval / 2) / maxval); };
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < w * h; ++i) {
    int r = 0, g = 0, b = 0;
    if (magic == "P3") {
      in >> r >> g >> b;
      out.push_back(scale(r) << 16 | scale(g) << 8 | scale(b));
    } else {
      in >> r;
      // In P1 a 1 is black and a 0 is white, the reverse of the grey levels in P2.
      const uint32_t v = magic == "P1" ? (r ? 0 : 255) : scale(r);
      // Repeats the grey level in the three colour bytes: 0x77 becomes 0x777777.
      out.push_back(v * 0x010101u);
    }
  }
  return out;
}

// BMP files written by other programs, stored as '#' images, give the
// pixels of their sources.
TEST(CommentFileImages, OtherProgramsBmpsReadIntoTheirSourcePixels) {
  struct TCase {
    const char* bmp;
    const char* source;
    int bpp;
  };
  const TCase cases[] = {
      {"mono1.bmp", "mono.pbm", 1},     {"grey4.bmp", "grey16.pgm", 4},
      {"colour8.bmp", "colour.ppm", 8}, {"colour24.bmp", "colour.ppm", 24},
      {"im_v5.bmp", "colour.ppm", 24},  {"im_bmp3_palette.bmp", "colour.ppm", 8},
  };
  for (const TCase& c : cases) {
    const Bytes file = Fixture(std::string("bmp/") + c.bmp);
    Bytes packed, bmp;
    // The file is compressed as it is, not rebuilt with PackRasterImage, so the reader meets the
    // header sizes and palettes that the other programs wrote.
    ASSERT_TRUE(CompressStream(file, packed));
    ASSERT_TRUE(InflateBmpStream(packed, bmp)) << c.bmp;
    const auto img = BmpToRasterImage(bmp, 100, 100);
    ASSERT_NE(img, nullptr) << c.bmp;
    EXPECT_EQ(img->bitsPerPixel, c.bpp) << c.bmp;
    int32_t w = 0, h = 0;
    // w and h are set by this call and must be compared with the image before the loop, since want
    // is indexed by them.
    const std::vector<uint32_t> want = PlainPnm(c.source, w, h);
    ASSERT_EQ(img->header.h.biWidth, w) << c.bmp;
    ASSERT_EQ(img->header.h.biHeight, h) << c.bmp;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(PixelOf(*img, x, y), want[std::size_t(y * w + x)]) << c.bmp << " at " << x << "," << y;
  }
}

// Pillow, an independent reader, decodes our packed images into the
// source pixels (skipped where python3 has no Pillow).
TEST(CommentFileImages, PillowReadsOurImages) {
  // The system's python3 first: a python3 of the user's own may lack Pillow.
  std::string python;
  // Takes the first interpreter in which importing PIL exits with 0. A python3 that is not
  // installed also fails this check and is passed over.
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (RunProgramHiddenAndWait({p, "-c", "import PIL"}) == 0) {
      python = p;
      break;
    }
  if (python.empty()) GTEST_SKIP() << "no python3 with Pillow";
  const std::string dir =
      std::filesystem::temp_directory_path() / ("kv_pillow_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Takes two arguments, the packed image and the output path. It writes the size on the first
  // line and then the rows from the top as six-digit hex colours, the order in which PixelOf
  // counts.
  const char* script =
      "import sys, zlib, io\n"
      "from PIL import Image\n"
      "im = Image.open(io.BytesIO(zlib.decompress(open(sys.argv[1], 'rb').read()))).convert('RGB')\n"
      "w, h = im.size\n"
      "out = open(sys.argv[2], 'w')\n"
      "out.write('%d %d\\n' % (w, h))\n"
      "for y in range(h):\n"
      "  out.write(' '.join('%06x' % ((r << 16) | (g << 8) | b) for r, g, b in (im.getpixel((x, y)) for x in "
      "range(w))) + '\\n')\n";
  for (int bpp : {1, 4, 8, 24}) {
    const TRasterImage img = Image(6, 3, bpp);
    const std::string packedPath = dir + "/img.z", pixelPath = dir + "/pixels.txt";
    {
      const auto packed = Packed(img);
      // The stream is a temporary that is closed at the end of this statement, so the file is
      // complete before the script opens it.
      std::ofstream(packedPath, std::ios::binary)
          .write(reinterpret_cast<const char*>(packed->data()), std::streamsize(packed->size()));
    }
    ASSERT_EQ(RunProgramAndWait({python, "-c", script, packedPath, pixelPath}), 0) << bpp;
    std::ifstream in(pixelPath);
    int32_t w = 0, h = 0;
    in >> w >> h;
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 3);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        std::string hex;
        in >> hex;
        // The text is parsed as base 16 to match the %06x of the script, and both sides are
        // 0xRRGGBB.
        EXPECT_EQ(std::stoul(hex, nullptr, 16), PixelOf(img, x, y)) << bpp << " at " << x << "," << y;
      }
  }
  std::filesystem::remove_all(dir);
}

// A '#' that cannot be decoded stops the reading with 1; what came before
// stays, the bitmap is not made.
TEST(CommentFileImages, ReaderStopsAtABadImage) {
  TB f;
  f.U8('v').I32(103).Z(16);
  f.U8('r').Head(0, 0, 4, 4).U8(1).Z(3).I32(0).U8(0).U8(0).U8(0).U8(0);
  // The record and its name are valid, and so is the length of 3; the three bytes behind it are no
  // compressed stream. The error is thus the image's own code and not kComFileDamaged.
  f.U8('b').I32(2).Head(0, 0, 4, 4).U8(1).U8(1).Z(6).Raw("a").U8(0).U8('#').I32(3).U8(1).U8(2).U8(3);
  f.U8('e');
  TCommentStore s;
  EXPECT_EQ(ReadCommentMemory(s, nullptr, f.b, ""), kComFileBadImage);
  EXPECT_NE(s.CommentRoot()->List(ckRectangle).head, nullptr);
  EXPECT_EQ(s.CommentRoot()->List(ckBitmap).head, nullptr);
}

// ---- saving --------------------------------------------------------------------------------

class CommentFileSave : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run side by side in separate directories.
  // Removing the directory first clears what an interrupted run with the same id may have left.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_comment_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static Bytes Read(const std::string& p) {
    Bytes b;
    ReadWholeFile(p, b);
    return b;
  }
  std::filesystem::path dir_;
};

TEST_F(CommentFileSave, SavingTwiceKeepsTheFirstAsBackup) {
  const std::string p = Path("a.cmt");
  TCommentStore s;
  ASSERT_EQ(CreateEmptyCommentFile(p, 0, 0, 4000, 2000), 0);
  EXPECT_EQ(Read(p), EmptyCommentFileBytes(0, 0, 4000, 2000));
  Populate(s);
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  // The save moves the file it replaces to the backup, so this is still the empty file and not the
  // new content.
  EXPECT_EQ(Read(CommentBackupPath(p)), EmptyCommentFileBytes(0, 0, 4000, 2000));
  const Bytes first = Read(p);
  EXPECT_EQ(first, EncodeCommentFile(s));
  ComLinDataTyp l;
  ComLinDataTyp* e = nullptr;
  s.AddLineComment(nullptr, false, e, l);
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  // The backup moves on with every successful save: it now holds the file of the previous save,
  // and the empty file is gone.
  EXPECT_EQ(Read(CommentBackupPath(p)), first);
  EXPECT_EQ(CommentBackupPath("/x/b.cmt"), "/x/b.cmtb");
  TCommentStore r;
  EXPECT_EQ(ReadCommentFile(r, nullptr, Path("missing.cmt")), kComFileMissing);
  EXPECT_EQ(ReadCommentFile(r, nullptr, p), 0);
  EXPECT_EQ(r.CommentRoot()->name, p);
  // The directories on the way to a file are not created; the save reports -1.
  EXPECT_EQ(WriteCommentFile(s, Path("no/such/dir.cmt")), -1);
}

// An image loaded from a file is encoded at the first save only; bitmaps
// sharing it share the bytes.
TEST_F(CommentFileSave, ASecondSaveEncodesNoImage) {
  TCommentStore s;
  ComBmpDatatyp b;
  b.xmax = b.ymax = 1000;
  b.fileName = "x.bmp";
  // The pixels are given without packed bytes, as for an image that did not come from a comment
  // file. The records therefore need encoding at the first save.
  b.image = std::make_shared<TRasterImage>(Image(2, 2, 4));
  ComBmpDatatyp *e1 = nullptr, *e2 = nullptr;
  s.AppendBitmapRecord(nullptr, false, e1, b);
  s.AppendBitmapRecord(nullptr, false, e2, b);
  ASSERT_EQ(WriteCommentFile(s, Path("a.cmt")), 0);
  // The save puts the packed bytes back into the records in the store. The pointer compared after
  // the second save shows that they were reused; equal contents alone would not show it.
  ASSERT_NE(e1->packedImage, nullptr);
  EXPECT_EQ(e1->packedImage, e2->packedImage);
  const auto kept = e1->packedImage;
  ASSERT_EQ(WriteCommentFile(s, Path("a.cmt")), 0);
  EXPECT_EQ(e1->packedImage, kept);
  TCommentStore r;
  ASSERT_EQ(ReadCommentFile(r, nullptr, Path("a.cmt")), 0);
  const auto* back = static_cast<ComBmpDatatyp*>(r.CommentRoot()->List(ckBitmap).head);
  ASSERT_NE(back->image, nullptr);
  EXPECT_EQ(back->image->bits, b.image->bits);
}

// Two comment files whose macros name each other load once each and save.
TEST_F(CommentFileSave, FilesNamingEachOtherLoadAndSave) {
  const std::string a = Path("a.cmt"), b = Path("b.cmt");
  // Both files are written with a macro whose subFile is null, so just the other file's name is
  // stored and no block for it. Resolving the name is left to the reading.
  for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
    TCommentStore s;
    ComRecDataTyp r;
    r.xmax = r.ymax = 100;
    ComRecDataTyp* re = nullptr;
    s.AddRectangleComment(nullptr, false, re, r);
    ComMacDatatyp m;
    m.fileName = other;
    ComMacDatatyp* me = nullptr;
    s.AppendMacroRecord(nullptr, false, me, m);
    ASSERT_EQ(WriteCommentFile(s, self), 0);
  }
  TCommentStore s;
  // Reading a loads b through the macro's name. The macro in b names a again, which must lead back
  // to the root already being read, or the loading would not end.
  ASSERT_EQ(ReadCommentFile(s, nullptr, a), 0);
  const auto* m = static_cast<ComMacDatatyp*>(s.CommentRoot()->List(ckMacro).head);
  ASSERT_NE(m->subFile, nullptr);
  EXPECT_EQ(m->subFile->name, b);
  EXPECT_NE(m->subFile->List(ckRectangle).head, nullptr);
  const auto* back = static_cast<ComMacDatatyp*>(m->subFile->List(ckMacro).head);
  EXPECT_EQ(back->subFile, s.CommentRoot());
  // The saved file now carries b as a block of its own, so reading it gives the macro its sub-file
  // back under the same name.
  ASSERT_EQ(WriteCommentFile(s, Path("c.cmt")), 0);
  TCommentStore again;
  EXPECT_EQ(ReadCommentFile(again, nullptr, Path("c.cmt")), 0);
  const auto* m2 = static_cast<ComMacDatatyp*>(again.CommentRoot()->List(ckMacro).head);
  ASSERT_NE(m2->subFile, nullptr);
  EXPECT_EQ(m2->subFile->name, b);
  EXPECT_EQ(again.CheckInvariants(), "");
  // A macro of a missing file keeps its record and is written back.
  std::filesystem::remove(b);
  TCommentStore lone;
  ASSERT_EQ(ReadCommentFile(lone, nullptr, a), 0);
  const auto* m3 = static_cast<ComMacDatatyp*>(lone.CommentRoot()->List(ckMacro).head);
  ASSERT_NE(m3, nullptr);
  EXPECT_EQ(m3->subFile, nullptr);
  const Bytes out = EncodeCommentFile(lone);
  // Looks for the macro tag followed by the low byte of the name's length, which counts the
  // terminating zero.
  EXPECT_NE(std::string(out.begin(), out.end()).find(std::string(1, 'm') + char(b.size() + 1)),
            std::string::npos);
  EXPECT_NE(std::string(out.begin(), out.end()).find(b), std::string::npos);
}

// Saved twice at first, so that both the file and its backup exist and either being touched would
// be noticed.
TEST_F(CommentFileSave, AFullDiskKeepsTheOldFileAndItsBackup) {
  const std::string p = Path("a.cmt");
  TCommentStore s;
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  const Bytes old = Read(p), backup = Read(CommentBackupPath(p));
  // 2000 lines of 69 bytes are about 138000 bytes, far beyond the limit of 4096 below, so the
  // write breaks off in the middle of the records.
  for (int i = 0; i < 2000; ++i) {
    ComLinDataTyp l;
    ComLinDataTyp* e = nullptr;
    s.AddLineComment(nullptr, false, e, l);
  }
  {
    // The limit lasts as long as this object; the block around it ends the limit before the files
    // are read back.
    kvtest::TFileSizeLimit limit(4096);
    EXPECT_EQ(WriteCommentFile(s, p), kComFileWriteFailed);
  }
  EXPECT_EQ(Read(p), old);
  EXPECT_EQ(Read(CommentBackupPath(p)), backup);
}

// Saving with the drawing turned stores the unturned comments and leaves
// the store bit for bit as it was.
TEST_F(CommentFileSave, TurnedDrawingSavesUnturned) {
  TCommentStore plain;
  Populate(plain);
  const Bytes want = EncodeCommentFile(plain);
  for (uint8_t code : {2, 3, 4}) {
    // A new store for each code, since turning changes the comments in place and the turns would
    // add up.
    TCommentStore s;
    Populate(s);
    s.RotateComments(code);
    // Code 1 means not turned, so this encodes the comments as they now lie. It is the reference
    // for the store being unchanged after the call below, which turns them back for the file.
    const Bytes before = EncodeCommentFile(s, 1);
    EXPECT_EQ(EncodeCommentFile(s, code), want) << int(code);
    EXPECT_EQ(EncodeCommentFile(s, 1), before) << "the store is unchanged";
  }
  // The turn that leads from the first code to the second. 2 and 4 undo each other, 3 undoes
  // itself, and 0 means that there is nothing to turn.
  EXPECT_EQ(RotationTurnCode(2, 1), 4);
  EXPECT_EQ(RotationTurnCode(4, 1), 2);
  EXPECT_EQ(RotationTurnCode(3, 1), 3);
  EXPECT_EQ(RotationTurnCode(1, 1), 0);
}

// A root read with an error: the damaged file becomes the backup, and later
// saves keep it until the store is set up for another drawing.
TEST_F(CommentFileSave, DamagedFileIsKeptAsBackup) {
  const std::string p = Path("a.cmt");
  // A complete header followed by a tag that no record has, so the reading ends with an error but
  // the file's bytes are all there to compare.
  const Bytes damaged = TB().U8('v').I32(103).Z(16).U8('Z').b;
  {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  }
  TCommentStore s;
  EXPECT_EQ(ReadCommentFile(s, nullptr, p), kComFileUnknownTag);
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  // The second save is the point of the test: normally it would replace the backup with the file
  // of the first save, and the damaged original would be lost.
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  EXPECT_EQ(Read(CommentBackupPath(p)), damaged);
  s.ClearComments();
  // Clearing and setting up the store ends the protection, so the next save makes an ordinary
  // backup of the file before it.
  s.InitCommentStore();
  ASSERT_EQ(WriteCommentFile(s, p), 0);
  EXPECT_NE(Read(CommentBackupPath(p)), damaged);
}

}  // namespace
