// Display list and page tables: the 48-byte block rule, label texts across
// blocks, page breaks and page tables, the extents of pen-up moves and the
// circle writer in polygon mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hpgl/record_text.h"

namespace kv {
namespace {

using kvtest::AllRecords;
using kvtest::Interpret;
using kvtest::PageRecords;
using kvtest::TRun;

// Fills the current block with one-byte pen-up records up to offset (at
// most 8,145, where the next record closes the block).
void FillTo(TDisplayList& dl, int32_t offset) {
  ASSERT_LE(offset, kBlockSize - kBlockReserve + 1);
  while (dl.BlockOffset < offset) dl.EmitOpcode(opPenUp);
}

TEST(DisplayList, FortyEightByteRule) {
  struct Case {
    int32_t at;
    bool closes;
  };
  for (const Case c : {Case{8144, false}, Case{8145, true}, Case{8100, false}, Case{8191, true}}) {
    TDisplayList dl;
    const uint32_t head = dl.CurrentBlock;
    dl.SetCursor(head, c.at);
    dl.EmitOpcode(opPoint);
    if (c.closes) {
      EXPECT_EQ(dl.BlockData(head)[c.at], opEndOfBlock) << c.at;
      EXPECT_NE(dl.CurrentBlock, head);
      EXPECT_EQ(dl.NextBlock(head), dl.CurrentBlock);
      EXPECT_EQ(dl.NextBlock(dl.CurrentBlock), 0u);
      EXPECT_EQ(dl.BlockOffset, 5);
      EXPECT_EQ(dl.BlockData(dl.CurrentBlock)[4], opPoint);
    } else {
      EXPECT_EQ(dl.CurrentBlock, head) << c.at;
      EXPECT_EQ(dl.BlockOffset, c.at + 1);
      EXPECT_EQ(dl.NextBlock(head), 0u);
    }
  }
}

TEST(DisplayList, RecordsCrossBlocksThroughTheReader) {
  // 1,000 points (17 bytes each) span three blocks; the reader follows 255.
  std::string hpgl = "PD;";
  for (int i = 1; i <= 1000; ++i) hpgl += "PA" + std::to_string(i) + ",0;";
  TRun run(hpgl);
  TDisplayListReader r(run->dl, 0, 4);
  int points = 0;
  double lastX = 0;
  for (uint8_t op; (op = r.NextOpcode()) != opEnd;) {
    if (op == opPoint) {
      const double x = r.Double();
      r.Double();
      EXPECT_EQ(x, lastX + 1);
      lastX = x;
      ++points;
    } else {
      ASSERT_TRUE(SkipRecord(r, op));
    }
  }
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(points, 1000);
  EXPECT_EQ(run->dl.blocks.Count(), 3u);
}

// The fixed part of an op-10 record, as the label writer puts it down.
void EmitLabelFixed(TDrawing& d, int16_t n) {
  TDisplayList& dl = d.dl;
  dl.EmitOpcode(opLabel);
  dl.EmitDouble(1);
  dl.EmitDouble(2);
  dl.EmitByte(1);
  dl.EmitInt16(n);
  for (int i = 0; i < 4; ++i) dl.EmitInt16(0);
  dl.EmitByte(0);
  dl.EmitByte(0);
}

TEST(DisplayList, LabelTextPlacement) {
  struct Case {
    int32_t fixedAt;  // offset of the fixed part
    int n;
    bool nextBlock;  // the text moves to the next block
  };
  // The marker sits at fixedAt + 30; it stays while marker + n + 2 <= 8192.
  const Case cases[] = {
      {100, 8192 - 130 - 2, false},  // exact fit
      {100, 8192 - 130 - 1, true},
      {8000, 10, false},
      {8000, 200, true},
      {4, 8156, false},
      {4, 8186, true},  // the longest text: alone in a new block
  };
  for (const Case& c : cases) {
    TDrawing d;
    FillTo(d.dl, c.fixedAt);
    const uint32_t head = d.dl.CurrentBlock;
    EmitLabelFixed(d, int16_t(c.n));
    const std::string text(std::size_t(c.n), 'A');
    ASSERT_TRUE(EmitLabelText(d, reinterpret_cast<const uint8_t*>(text.data()), c.n)) << c.n;
    EXPECT_EQ(d.CommandError, 0);
    EXPECT_EQ(d.dl.CurrentBlock != head, c.nextBlock) << c.fixedAt << " " << c.n;
    d.dl.EmitOpcode(opEnd);
    // The reader finds the whole text behind the fixed part.
    const std::string all = AllRecords(d.dl);
    const std::string tail = "10(1,2,1," + std::to_string(c.n) + ",0,0,0,0,0,0,\"" + text + "\")";
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << c.fixedAt << " " << c.n;
  }
}

TEST(DisplayList, TooLongLabelTextIsRefusedWithoutBreakingTheStream) {
  for (const int n : {8187, 9000, 32000}) {
    for (const int32_t fill : {5, 8145}) {  // the fixed part in the head block or a new one
      TDrawing d;
      d.dl.EmitOpcode(opPenDown);
      FillTo(d.dl, fill);
      EmitLabelFixed(d, int16_t(n));
      const std::string text(std::size_t(n), 'B');
      EXPECT_FALSE(EmitLabelText(d, reinterpret_cast<const uint8_t*>(text.data()), n));
      EXPECT_EQ(d.CommandError, 1);
      // The record without its text is not left in the stream: what follows
      // is read as records again.
      d.dl.EmitOpcode(opPenUp);
      d.dl.EmitOpcode(opEnd);
      std::string want = "3";
      for (int32_t k = 5; k < fill; ++k) want += " 2";
      EXPECT_EQ(AllRecords(d.dl), want + " 2") << n;
    }
  }
}

TEST(DisplayList, PageStartOnTheEndOfBlockMarker) {
  // PD;PA10,10; ends at offset 22; 8,122 one-byte PU records bring the
  // cursor to 8,144, where PG's 254 still fits. The next page's first record
  // does not: the page starts on the 255 of the old block.
  std::string hpgl = "PD;PA10,10;";
  for (int i = 0; i < 8122; ++i) hpgl += "PU;";
  hpgl += "PG;PD;PA20,20;";
  TRun run(hpgl, true);
  TDisplayList& dl = run->dl;
  ASSERT_EQ(dl.PageCount, 2);
  uint32_t block;
  int32_t offset;
  dl.PageStart(2, block, offset);
  EXPECT_EQ(block, dl.DisplayListHead);
  EXPECT_EQ(offset, 8145);
  EXPECT_EQ(dl.BlockData(block)[8144], opEndOfPage);
  EXPECT_EQ(dl.BlockData(block)[8145], opEndOfBlock);
  const std::string page2 = PageRecords(dl, 2);
  EXPECT_EQ(page2.substr(0, 2), "2 ");
  EXPECT_NE(page2.find("3 4(20,20)"), std::string::npos) << page2;
  SelectPage(*run, 2);
  EXPECT_EQ(dl.RewindToCurrentPage(), opEndOfBlock);
}

TEST(DisplayList, PageStateAfterPageBreak) {
  // SP2 while the pen is down after a drawn segment lifts the pen around
  // the change; the page state repeats pen, label, fill, line and line
  // attribute state.
  TRun run("PD;PA10,10;SP2;PG;PD;PA20,20;", true);
  EXPECT_EQ(run.Records(),
            "3 4(10,10) 2 4(10,10) 1(2) 3 254 2 1(2) 11(114,150) 12(0) 13(0) 24(0) 14(1) 15(0,0) "
            "18(1,12,0) 23(255,742) 27(0) 29(0) 30(50011) 3 4(20,20)");
  EXPECT_EQ(run->dl.PageCount, 2);
  EXPECT_EQ(run->dl.PageExtents(1), (TExtents{-10, -10, 30, 30}));
  EXPECT_EQ(run->dl.PageExtents(2), (TExtents{0, 0, 40, 40}));
}

TEST(DisplayList, EmptyPagesAreNotCounted) {
  // The second PG closes an empty page: no page, the slot is reused.
  TRun run("PD;PA10,10;PG;PG;PD;PA20,20;", true);
  EXPECT_EQ(run->dl.PageCount, 2);
  EXPECT_NE(PageRecords(run->dl, 2).find("4(20,20)"), std::string::npos);
  EXPECT_EQ(PageRecords(run->dl, 2).find("254"), std::string::npos);
  // PG in front of any drawing writes nothing; a trailing PG leaves an
  // empty last page that is not counted either.
  TRun lead("PG;PD;PA10,10;PG;", true);
  EXPECT_EQ(lead->dl.PageCount, 1);
  EXPECT_EQ(lead->dl.PageExtents(1), (TExtents{-10, -10, 30, 30}));
}

TEST(DisplayList, TwentyFirstPageLivesInTheSecondTable) {
  std::string hpgl;
  for (int i = 1; i <= 21; ++i) hpgl += "PD;PA" + std::to_string(i) + "," + std::to_string(i) + ";PG;";
  TRun run(hpgl, true);
  TDisplayList& dl = run->dl;
  ASSERT_EQ(dl.PageCount, 21);
  const uint32_t second = dl.PageTableOf(21);
  EXPECT_NE(second, dl.FirstPageTable);
  EXPECT_EQ(uint32_t(dl.pageTables[dl.FirstPageTable][0]), second);
  EXPECT_EQ(dl.PageTableOf(20), dl.FirstPageTable);
  for (int p : {1, 20, 21}) {
    SelectPage(*run, p);
    EXPECT_EQ(dl.CurrentPage, p);
    EXPECT_EQ(dl.DrawingExtents, (TExtents{p - 20, p - 20, p + 20, p + 20})) << p;
    const std::string want = "4(" + std::to_string(p) + "," + std::to_string(p) + ")";
    EXPECT_NE(PageRecords(dl, p).find(want), std::string::npos) << p;
  }
  EXPECT_EQ(dl.CurrentPageTable, second);
  // Out-of-range page numbers select page 1.
  for (int p : {0, -5, 22, 1000}) {
    SelectPage(*run, 21);
    SelectPage(*run, p);
    EXPECT_EQ(dl.CurrentPage, 1) << p;
    EXPECT_EQ(dl.CurrentPageTable, dl.FirstPageTable);
    EXPECT_EQ(dl.DrawingExtents, (TExtents{-19, -19, 21, 21})) << p;
  }
}

struct ExtentsCase {
  const char* hpgl;
  TExtents page1;  // stored extents (widened by 20)
};

TEST(DisplayList, PenUpMovesCountOnlyBeforeADrawing) {
  const ExtentsCase cases[] = {
      // A single pen-up move: no valid extents, the fallback page.
      {"PU10000,10000;", {-20, -20, 1020, 1020}},
      // A pen-up move followed by a pen-down point counts both.
      {"PU10000,10000;PD20000,5000;", {9980, 4980, 20020, 10020}},
      // A trailing move to a far point does not enlarge the page.
      {"PD10,10;PU5000,5000;", {-10, -10, 30, 30}},
      // Only the last of several moves counts.
      {"PU-500,-500;PU100,100;PD200,200;", {80, 80, 220, 220}},
      // The extents are clamped to +-214,748,364.
      {"PD0,25;PD1000000000000,-1000000000000;", {-20, -214748384, 214748384, 45}},
      // An empty file.
      {"", {-20, -20, 1020, 1020}},
  };
  for (const ExtentsCase& c : cases) {
    TRun run(c.hpgl);
    EXPECT_EQ(run->dl.PageCount, 1) << c.hpgl;
    EXPECT_EQ(run->dl.PageExtents(1), c.page1) << c.hpgl;
    EXPECT_EQ(run->dl.DrawingExtents, c.page1) << c.hpgl;
  }
}

TEST(DisplayList, CircleRecordOutsidePolygonMode) {
  struct Case {
    uint8_t scaling;
    float fx, fy;
    double penX, penY;
    const char* record;
    TExtents extents;
  };
  const Case cases[] = {
      {0, 1, 1, 100, 50, "6(10,72)", {90, 40, 110, 60}},
      {1, 0.5f, 1, 0, 0, "31(0.5,1,10,72)", {-5, -10, 5, 10}},
  };
  for (const Case& c : cases) {
    TDrawing d;
    d.coord.scaling = c.scaling;
    d.coord.fx = c.fx;
    d.coord.fy = c.fy;
    d.coord.penX = c.penX;
    d.coord.penY = c.penY;
    d.dl.DrawingExtents = TExtents::Empty();
    EmitCircle(d, 10);
    d.dl.EmitOpcode(opEnd);
    EXPECT_EQ(AllRecords(d.dl), c.record);
    EXPECT_EQ(d.dl.DrawingExtents, c.extents) << c.record;
  }
}

TEST(DisplayList, CircleInPolygonModeAfterPM0AndAMove) {
  TDrawing d;
  TPolygonStore& P = d.polygons;
  // What PM0 does: polygon mode, an empty bounding box and a first vertex
  // at the pen position (0, 0).
  P.PolygonModeState = 0;
  P.HeaderTemplate = TPolygonHeader{};
  P.HeaderTemplate.XMin = P.HeaderTemplate.YMin = 2147483647;
  P.HeaderTemplate.XMax = P.HeaderTemplate.YMax = -2147483647;
  P.VertexTemplate = TPolygonVertex{};
  P.VertexTemplate.Phase = 0;
  P.VertexTemplate.PenUp = 1;
  P.AddPolygonVertex();
  // A pen-up move to (100, 100).
  d.dl.PenUpFlag = 1;
  d.coord.penX = d.coord.penY = 100;
  EmitPoint(d, opPoint, 100, 100);
  EXPECT_EQ(P.PolygonVertexCount, 2);
  EmitCircle(d, 50);
  // Nothing went into the display list.
  EXPECT_EQ(d.dl.BlockOffset, 4);
  EXPECT_EQ(d.dl.CircleInPolygon, 1);
  ASSERT_EQ(P.PolygonVertexCount, 3);
  struct V {
    double x, y;
    int phase, kind;
    double parameter;
  };
  const V want[] = {{150, 100, 0, 0, 50}, {100, 100, 1, 1, 72}, {150, 100, 2, 2, 0}};
  std::vector<TPolygonVertex> got;
  TPolygonVertex v;
  for (uint32_t cur = P.NextPolygonVertex(P.CurrentPolygon, 0, v); cur;
       cur = P.NextPolygonVertex(P.CurrentPolygon, cur, v))
    got.push_back(v);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].X, want[i].x) << i;
    EXPECT_EQ(got[i].Y, want[i].y) << i;
    EXPECT_EQ(got[i].Phase, want[i].phase) << i;
    EXPECT_EQ(got[i].Kind, want[i].kind) << i;
    EXPECT_EQ(got[i].Parameter, want[i].parameter) << i;
    EXPECT_EQ(got[i].PenUp, 0) << i;
  }
  EXPECT_EQ(got[0].Prev, 0u);
  EXPECT_EQ(P.vertices.Count(), 3u);  // PM0's vertex was freed
  EXPECT_EQ(P.HeaderTemplate.XMin, 50);
  EXPECT_EQ(P.HeaderTemplate.YMin, 50);
  EXPECT_EQ(P.HeaderTemplate.XMax, 150);
  EXPECT_EQ(P.HeaderTemplate.YMax, 150);
  EXPECT_EQ(P.VertexTemplate.Phase, 0);
  EXPECT_EQ(P.VertexTemplate.SubPolygon, 1);

  // A point after a circle starts a new sub-polygon; a circle right after
  // it rewrites that first vertex as its start vertex.
  d.dl.PenUpFlag = 0;
  EmitPoint(d, opPoint, 300, 300);
  d.coord.penX = d.coord.penY = 300;
  EmitCircle(d, 5);
  EXPECT_EQ(P.PolygonVertexCount, 3 + 3);
  // After two points the sub-polygon is closed before the circle starts.
  EmitPoint(d, opPoint, 400, 300);
  EmitPoint(d, opPoint, 400, 400);
  EmitCircle(d, 5);
  EXPECT_EQ(P.PolygonVertexCount, 6 + 2 + 1 + 3);
  TPolygonVertex closing;
  ASSERT_TRUE(P.GetVertex(P.CurrentVertex, closing));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(P.GetVertex(closing.Prev, closing));
  EXPECT_EQ(closing.X, 400);  // back to the sub-polygon's first vertex
  EXPECT_EQ(closing.Y, 300);
  EXPECT_EQ(closing.Phase, 2);
}

TEST(DisplayList, RotatePageExtents) {
  TRun run("PD;PA10,10;PA30,20;PG;PD;PA100,100;", true);
  ASSERT_EQ(run->dl.PageCount, 2);
  run->dl.RotatePageExtents(3);
  EXPECT_EQ(run->dl.PageExtents(1), (TExtents{-50, -40, 10, 10}));
  EXPECT_EQ(run->dl.PageExtents(2), (TExtents{-120, -120, -80, -80}));
  run->dl.RotatePageExtents(2);
  EXPECT_EQ(run->dl.PageExtents(1), (TExtents{-10, -50, 40, 10}));
}

TEST(DisplayList, ResetEmptiesBlocksAndPages) {
  std::string hpgl;
  for (int i = 1; i <= 25; ++i) hpgl += "PD;PA" + std::to_string(i) + ",1;PG;";
  TRun run(hpgl, true);
  ASSERT_EQ(run->dl.PageCount, 25);
  ResetDisplayList(*run, false);
  TDisplayList& dl = run->dl;
  EXPECT_EQ(dl.PageCount, 1);
  EXPECT_EQ(dl.blocks.Count(), 1u);
  EXPECT_EQ(dl.pageTables.Count(), 1u);
  EXPECT_TRUE(dl.IsEmpty());
  EXPECT_EQ(AllRecords(dl), "");
  // A second interpretation into the same drawing starts afresh.
  TMemorySource src(std::string_view("PD;PA5,5;"));
  ASSERT_EQ(InterpretDrawing(*run, src), 0);
  EXPECT_EQ(AllRecords(dl), "3 4(5,5)");
  EXPECT_EQ(dl.PageCount, 1);
}

}  // namespace
}  // namespace kv
