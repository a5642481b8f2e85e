// The comment clipboard's stream: the records of the selection, the paste
// offset, pasting as undo steps and selection, groups only from this
// store, files reloaded, damaged and random data.
#include "comments/comment_clipboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_images.h"
#include "comments/comment_store.h"
#include "model/raster_store.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;

ComFLinDataTyp* Polyline(TCommentStore& s, int points) {
  ComFLinDataTyp t;
  t.lineColor = 5;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (int i = 0; i < points; ++i) {
    ComPntDataTyp q;
    q.x = 1000 * i, q.y = 500 * (i % 2);
    s.AddPolylinePoint(nullptr, true, point, t, p, q);
  }
  return p;
}

TEST(CommentClipboard, PolylineStreamIsWholeEvenForSections) {
  TCommentStore s;
  ComFLinDataTyp* p = Polyline(s, 5);
  s.AddToSelection(false, ckPolyline, p);
  // Only the section of points 2 to 3 selected: the whole polyline goes.
  std::vector<TComSelSection> sections(1);
  sections[0].firstIndex = 2, sections[0].lastIndex = 3;
  s.SetLastSelectionSections(sections);
  const std::vector<uint8_t> bytes = EncodeCommentStream(s);
  ASSERT_EQ(bytes.size(), 171u);
  EXPECT_EQ(bytes[0], 'f');
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes[std::size_t(65 + 21 * i)], 'n') << i;
  EXPECT_EQ(bytes.back(), 'e');
  EXPECT_EQ(s.SelectedCount(), 1u);
}

TEST(CommentClipboard, PasteOffsetByExtent) {
  struct TCase {
    int64_t width, height;
    int32_t d;
  };
  const TCase cases[] = {{297000, 210000, 2000},
                         {210000, 297000, 2000},
                         {90000, 60000, 1000},
                         {50000, 50000, 1000},
                         {1000000, 10, 10000}};
  for (const TCase& c : cases) {
    TCommentStore s;
    s.CommentExtent().width = c.width, s.CommentExtent().height = c.height;
    EXPECT_EQ(PasteOffset(s), c.d) << c.width << " x " << c.height;
  }
}

TEST(CommentClipboard, TwoPastesTwoOffsetSetsEachAnUndoStepAndSelected) {
  TCommentStore s;
  s.CommentExtent().width = 297000, s.CommentExtent().height = 210000;
  ComRecDataTyp r;
  r.xmin = 100, r.ymin = 200, r.xmax = 300, r.ymax = 400;
  ComRecDataTyp* rect = nullptr;
  s.AddRectangleComment(nullptr, true, rect, r);
  ComLinDataTyp l;
  l.x1 = 10, l.y1 = 20, l.x2 = 30, l.y2 = 40;
  ComLinDataTyp* line = nullptr;
  s.AddLineComment(nullptr, true, line, l);
  ComFLinDataTyp* poly = Polyline(s, 3);
  ComTxtDatatyp t;
  t.text = std::make_shared<const std::string>("AB");
  t.fontName = std::make_shared<const std::string>("Century");
  t.height = 5000, t.width = 4000, t.refX = 7000, t.refY = 8000;
  ComTxtDatatyp* text = nullptr;
  s.AddTextComment(nullptr, true, text, t);
  s.AddToSelection(false, ckText, text);
  s.AddToSelection(false, ckRectangle, rect);
  s.AddToSelection(false, ckLine, line);
  s.AddToSelection(false, ckPolyline, poly);
  const std::vector<uint8_t> bytes = EncodeCommentStream(s);
  EXPECT_EQ(bytes[0], 't');  // selection order

  const int32_t before = s.UndoRingCount();
  for (int round = 1; round <= 2; ++round) {
    s.ClearSelection();
    ASSERT_EQ(PasteCommentStream(s, bytes, true), 0);
    EXPECT_EQ(s.SelectedCount(), 4u);
    EXPECT_EQ(s.UndoRingCount(), before + 4 * round);
    // Each paste lies 2000 right and down of the originals.
    const ComRecDataTyp* pr = Live<ComRecDataTyp>(s, ckRectangle).back();
    EXPECT_EQ(pr->xmin, 2100);
    EXPECT_EQ(pr->ymax, -1600);
    const ComLinDataTyp* pl = Live<ComLinDataTyp>(s, ckLine).back();
    EXPECT_EQ(pl->x2, 2030);
    EXPECT_EQ(pl->y2, -1960);
    const ComFLinDataTyp* pp = Live<ComFLinDataTyp>(s, ckPolyline).back();
    EXPECT_EQ(pp->lastPoint->x, 4000);
    EXPECT_EQ(pp->firstPoint->y, -2000);
    EXPECT_EQ(pp->lineColor, 5);
    const ComTxtDatatyp* pt = Live<ComTxtDatatyp>(s, ckText).back();
    EXPECT_EQ(pt->refX, 9000);
    EXPECT_EQ(*pt->fontName, "Century");
    EXPECT_EQ(pt->xmin, text->xmin + 2000);  // box laid out again
  }
  EXPECT_EQ(Live<ComRecDataTyp>(s, ckRectangle).size(), 3u);
  EXPECT_EQ(s.CheckInvariants(), "");
}

TEST(CommentClipboard, BitmapsReloadAndGroupsStayHome) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv_cclip_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "photo.bmp").string();
  TRasterImage img;
  img.header.h.biWidth = 4, img.header.h.biHeight = 2, img.header.h.biBitCount = 24, img.bitsPerPixel = 24;
  img.bits.assign(24, 0x11);
  const auto bmp = RasterImageToBmp(img);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));

  std::vector<uint8_t> bytes;
  {
    TCommentStore first;
    ComBmpDatatyp b;
    b.fileName = file;
    b.xmax = 254, b.ymin = -127;
    ComBmpDatatyp* e = nullptr;
    ASSERT_EQ(first.AddBitmapComment(nullptr, true, e, b), 0);
    first.AddToSelection(false, ckBitmap, e);
    bytes = EncodeCommentStream(first);
  }  // the first drawing is closed
  TCommentStore second;
  ASSERT_EQ(PasteCommentStream(second, bytes, false), 0);
  const auto pasted = Live<ComBmpDatatyp>(second, ckBitmap);
  ASSERT_EQ(pasted.size(), 1u);
  ASSERT_NE(pasted[0]->image, nullptr);
  EXPECT_EQ(pasted[0]->image->bits, img.bits);
  EXPECT_EQ(pasted[0]->xmin, 2000);  // the default extent is A4 upright
  // A missing file is left out without a selection entry.
  std::filesystem::remove(file);
  TCommentStore third;
  ASSERT_EQ(PasteCommentStream(third, bytes, false), 0);
  EXPECT_TRUE(Live<ComBmpDatatyp>(third, ckBitmap).empty());
  EXPECT_EQ(third.SelectedCount(), 0u);

  // A group macro: pasted from its own store's copy, left out elsewhere.
  TCommentStore s;
  ComFileDataTyp* group = s.NewCommentFileRecord();
  group->name = "*1";
  group->xmax = 100, group->ymax = 100;
  ComMacDatatyp m;
  m.fileName = "*1";
  m.subFile = group;
  ComMacDatatyp* me = nullptr;
  s.AppendMacroRecord(nullptr, true, me, m);
  s.AddToSelection(false, ckMacro, me);
  const auto groupBytes = EncodeCommentStream(s);
  CopiedCommentStream(s, groupBytes);
  EXPECT_TRUE(IsOwnCommentStream(s, groupBytes));
  ASSERT_EQ(PasteCommentStream(s, groupBytes, IsOwnCommentStream(s, groupBytes)), 0);
  EXPECT_EQ(Live<ComMacDatatyp>(s, ckMacro).size(), 2u);
  EXPECT_EQ(Live<ComMacDatatyp>(s, ckMacro).back()->subFile, group);
  s.ClearComments();
  s.InitCommentStore();
  EXPECT_FALSE(IsOwnCommentStream(s, groupBytes));
  ComFileDataTyp* other = s.NewCommentFileRecord();
  other->name = "*1";  // another drawing's group of the same name
  ASSERT_EQ(PasteCommentStream(s, groupBytes, IsOwnCommentStream(s, groupBytes)), 0);
  EXPECT_TRUE(Live<ComMacDatatyp>(s, ckMacro).empty());
  std::filesystem::remove_all(dir);
}

TEST(CommentClipboard, TruncatedAndRandomStreams) {
  TCommentStore s;
  ComRecDataTyp r;
  r.xmax = r.ymax = 100;
  ComRecDataTyp* rect = nullptr;
  s.AddRectangleComment(nullptr, true, rect, r);
  ComFLinDataTyp* poly = Polyline(s, 4);
  s.AddToSelection(false, ckRectangle, rect);
  s.AddToSelection(false, ckPolyline, poly);
  const auto bytes = EncodeCommentStream(s);
  // Cut anywhere before 'e': damage, and what came before stays pasted.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    TCommentStore t;
    EXPECT_EQ(PasteCommentStream(t, std::span(bytes.data(), n), false), kComFileDamaged) << n;
    EXPECT_EQ(Live<ComRecDataTyp>(t, ckRectangle).size(), n > 40 ? 1u : 0u) << n;
    EXPECT_EQ(t.SelectedCount(),
              Live<ComRecDataTyp>(t, ckRectangle).size() + Live<ComFLinDataTyp>(t, ckPolyline).size());
    EXPECT_EQ(t.CheckInvariants(), "");
  }
  // Stray bytes between records are skipped; an 'n' before any 'f' is damage.
  std::vector<uint8_t> stray = {'x', 0, 'Z'};
  stray.insert(stray.end(), bytes.begin(), bytes.end());
  TCommentStore t;
  EXPECT_EQ(PasteCommentStream(t, stray, false), 0);
  EXPECT_EQ(t.SelectedCount(), 2u);
  std::vector<uint8_t> lone(21, 0);
  lone[0] = 'n';
  lone.push_back('e');
  EXPECT_EQ(PasteCommentStream(t, lone, false), kComFileDamaged);
  // Random data and random mutations never crash.
  std::mt19937 rng(58);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> v = bytes;
    for (int k = 0; k < 6; ++k) v[rng() % v.size()] = uint8_t(rng());
    if (i % 2) v.assign(rng() % 300, 0), std::generate(v.begin(), v.end(), [&] { return uint8_t(rng()); });
    TCommentStore u;
    PasteCommentStream(u, v, true);
    EXPECT_EQ(u.CheckInvariants(), "");
  }
}

}  // namespace
