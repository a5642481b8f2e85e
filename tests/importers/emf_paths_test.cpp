// Paths and clipping in the EMF to HPGL/2 converter: recorded paths and
// their fills and strokes, input windows of simple clips and the mend that
// drops them with the clip, the clipped walk under complex clips, and the
// point walks. The recorded text is written through the output layer as the
// poly-line handler writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "tests/importers/emf_session.h"
#include "tests/platform/emf_test_support.h"

namespace {

using kv::TEmfPointL;
using kv::TEmfRectL;
using kvtest::W;

// The session of the drawing tests with a poly-line written as its
// handler records it.
struct Session : kvtest::TEmfSession<Session> {
  // What a poly-line handler records: a pen selection, the move, the lines.
  Session& Polyline(std::vector<TEmfPointL> p) {
    c.EmitHpgl("SP2;");
    c.FigureStart = p[0];
    c.EmitHpgl("PUPA" + c.FormatHpglPoint(p[0].x, p[0].y));
    std::string lines = "PDPA";
    for (std::size_t i = 1; i < p.size(); ++i)
      lines += c.FormatHpglPoint(p[i].x, p[i].y) + (i + 1 < p.size() ? "," : ";");
    c.EmitHpgl(lines);
    return *this;
  }
};

constexpr const char* kSquare = "PUPA0,0PM0PDPA100,0,100,100,0,100;PM2;";

}  // namespace

TEST(EmfPaths, FillOfARecordedPolyline) {
  for (const auto& [fillMode, ending] : {std::pair{1, "SP3;FP;"}, std::pair{2, "SP3;FP1;"}}) {
    Session s;
    s.c.PolyFillMode = fillMode;
    s.Rec(kv::emrBeginPath).Polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}).Rec(kv::emrEndPath);
    EXPECT_EQ(s.text(), "");
    s.Rec(kv::emrFillPath, {0, 0, 100, 100});
    EXPECT_EQ(s.text(), std::string(kSquare) + ending);
  }
}

TEST(EmfPaths, StrokeAndFillAndAStrokeAfterTheFill) {
  Session s;
  s.Rec(kv::emrBeginPath).Polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}).Rec(kv::emrEndPath);
  s.Rec(kv::emrStrokeAndFillPath, {0, 0, 100, 100});
  EXPECT_EQ(s.text(), std::string(kSquare) + "SP3;FP;SP2;EP;");
  // The path stays recorded: a stroke writes it again as recorded, its pen
  // selection with it.
  s.Rec(kv::emrStrokePath, {0, 0, 100, 100});
  EXPECT_EQ(s.text(), std::string(kSquare) + "SP3;FP;SP2;EP;SP2;PUPA0,0PDPA100,0,100,100,0,100;");
  // ABORTPATH drops it: nothing more.
  s.Rec(kv::emrAbortPath).Rec(kv::emrStrokePath, {0, 0, 100, 100}).Rec(kv::emrFillPath, {0, 0, 100, 100});
  EXPECT_EQ(s.text(), std::string(kSquare) + "SP3;FP;SP2;EP;SP2;PUPA0,0PDPA100,0,100,100,0,100;");
}

TEST(EmfPaths, TwoClosedFiguresFillAsOnePolygon) {
  Session s;
  s.Rec(kv::emrBeginPath).Polyline({{0, 0}, {100, 0}, {100, 100}}).Rec(kv::emrCloseFigure);
  s.Polyline({{200, 0}, {300, 0}, {300, 100}}).Rec(kv::emrCloseFigure).Rec(kv::emrEndPath);
  EXPECT_EQ(s.c.PathBuffer,
            "SP2;PUPA0,0PDPA100,0,100,100;PD0,0    SP2;PUPA200,0PDPA300,0,300,100;PD200,0    ");
  s.Rec(kv::emrFillPath);
  EXPECT_EQ(s.text(), "PUPA0,0PM0PDPA100,0,100,100;PD0,0PM1;PUPA200,0PDPA300,0,300,100;PD200,0PM2;SP3;FP;");
}

TEST(EmfPaths, CloseFigureDrawsTheClosingLineWhenItIsVisible) {
  // The start differs from the current point in x only: the box of the
  // two has no height and is still tested as the line it is.
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    Session s;
    if (complex) s.ClipRegion({{-10, 90, 50, 110}, {60, 80, 120, 120}});
    EXPECT_EQ(s.c.ComplexClip, complex);
    s.Rec(kv::emrBeginPath).Polyline({{0, 100}, {0, 0}, {100, 0}, {100, 100}}).Rec(kv::emrCloseFigure);
    EXPECT_TRUE(s.c.PathBuffer.ends_with("PD0,100    ")) << s.c.PathBuffer;
  }
  // Outside a complex clip: no line, the position moves to the start.
  Session s;
  s.ClipRegion({{500, 500, 600, 600}, {700, 500, 800, 600}});
  s.Rec(kv::emrBeginPath).Polyline({{0, 100}, {0, 0}, {100, 0}, {100, 100}}).Rec(kv::emrCloseFigure);
  EXPECT_TRUE(s.c.PathBuffer.ends_with("100,100;    ")) << s.c.PathBuffer;
  EXPECT_EQ(s.c.CurrentPoint.x, 0);
  EXPECT_EQ(s.c.CurrentPoint.y, 100);
}

TEST(EmfPaths, FillAssemblyOfRecordedTexts) {
  struct Case {
    const char* recorded;
    const char* written;  // before "PM2;" ... the pen and "FP;"
  };
  const Case cases[] = {
      // the opening after the first absolute move, by what follows its y
      {"PUPA5,-5PDPA9,9;", "PUPA5,-5PM0PDPA9,9;PM2;"},
      {"PUPA5,5,10,10,20,20;", "PUPA5,5;PM0;PA10,10,20,20;PM2;"},
      {"PUPA5,5,1", "PM0PUPA5,5;1PM2;"},  // the ";" second to last: PM0 first
      {"PUPA5,", "PM0PUPA5,PM2;"},        // the text ends within the y
      {"PUPA5", "PM0PUPA5PM2;"},          // and before the ","
      {"PUCI10;PA5,5PD;", "PM0PUCI10;PA5,5PD;PM2;"},
      {"PUAA5,5,90;", "PM0PUAA5,5,90;PM2;"},
      {"PD;", "PM0PD;PM2;"},
      // a move near the end goes after the polygon; not before the 8th
      // character, not at the last seven
      {"PUPA0,0PDPA100,0,100,100;PUPA7,7;", "PUPA0,0PM0PDPA100,0,100,100;PM2;PUPA7,7;"},
      {"PUPA0,0PDPA100,0,100,100;PU;", "PUPA0,0PM0PDPA100,0,100,100;PU;PM2;"},
      {"PUPA1,1;", "PUPA1,1PM0;PM2;"},
      // pen selections go, a separator at the end goes, others are PM1
      {"SP4;PUPA1,1PD2,2;SP5;    PUPA300,300PD400,400,500,500;    ",
       "PUPA1,1PM0PD2,2;PM1;PUPA300,300PD400,400,500,500;PM2;"},
      // (a short last figure is taken for the tail)
      {"PUPA1,1PD2,2;    PUPA3,3PD4,4;    ", "PUPA1,1PM0PD2,2;PM1;PM2;PUPA3,3PD4,4;"},
      {"PU;", ""},
      {"SP4;PU;", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.recorded);
    Session s;
    s.c.PathBuffer = k.recorded;
    s.Rec(kv::emrFillPath);
    EXPECT_EQ(s.text(), *k.written ? std::string(k.written) + "SP3;FP;" : "");
  }
}

TEST(EmfPaths, WhiteFillsAreDroppedOnlyWhenAsked) {
  for (uint32_t colour : {0xFFFFFFu, 0xFEFEFEu, 0xFDFDFDu}) {
    for (bool drop : {false, true}) {
      Session s;
      s.options.DropWhiteFills = drop;
      s.c.EmfPenTable[2] = {colour, 0};
      s.c.PathBuffer = "PUPA0,0PDPA100,0,100,100,0,100;";
      s.Rec(kv::emrFillPath);
      EXPECT_EQ(s.text().empty(), drop && colour != 0xFDFDFDu) << std::hex << colour << " " << drop;
    }
  }
}

TEST(EmfPaths, AlternativesAreClippedForStrokesAndWholeForFills) {
  Session s;
  s.c.PathBuffer = "PUPA0,0<PDPA100,0;|PD50,0;>    ";
  s.c.HasClippedParts = true;
  s.c.PathBox = {0, 0, 100, 0};
  s.Rec(kv::emrStrokePath);
  EXPECT_EQ(s.text(), "PUPA0,0PD50,0;    ");
  s.Rec(kv::emrFillPath);
  EXPECT_EQ(s.text(), "PUPA0,0PD50,0;    PUPA0,0PM0PDPA100,0;PM2;SP3;FP;");
  s.c.HasClippedParts = false;  // without it the text is used as recorded
  EXPECT_EQ(s.c.ChooseAlternatives("a<b|c>d", true), "a<b|c>d");
}

TEST(EmfPaths, FillOutsideTheClipIsSkippedWhateverComplexClipSays) {
  Session s;
  s.ClipRegion({{500, 500, 600, 600}});
  s.c.ComplexClip = false;
  s.c.PathBuffer = "PUPA0,0PDPA100,0;";
  s.c.PathBox = {0, 0, 490, 495};  // with the margin up to the clip, which starts at 500
  s.Rec(kv::emrFillPath);
  EXPECT_EQ(s.text(), "IW489,490,600,600;");
  s.c.PathBox = {0, 0, 491, 495};
  s.Rec(kv::emrFillPath);
  EXPECT_EQ(s.text(), "IW489,490,600,600;PUPA0,0PM0PDPA100,0;PM2;SP3;FP;");
}

// ---- clipping ----------------------------------------------------------------------

TEST(EmfClip, OneRectangleWritesAWindowAndMoreAreTestedPerElement) {
  Session s;
  s.c.PathSavedPen = 7;
  s.ClipRegion({{100, 50, 900, 700}});
  EXPECT_EQ(s.text(), "IW89,40,900,700;");
  EXPECT_FALSE(s.c.ComplexClip);
  EXPECT_TRUE(s.c.IsRectVisible({0, 0, 10, 10}));  // no per-element tests
  EXPECT_EQ(s.c.EmfCurrentPen, 7);

  Session t;
  t.ClipRegion({{100, 50, 900, 700}, {100, 800, 900, 900}});
  EXPECT_EQ(t.text(), "");
  EXPECT_TRUE(t.c.ComplexClip);
  EXPECT_FALSE(t.c.IsRectVisible({0, 0, 10, 10}));
  EXPECT_TRUE(t.c.IsRectVisible({0, 0, 101, 51}));
  EXPECT_FALSE(t.c.IsRectVisible({0, 0, 100, 50}));  // right and bottom exclusive

  // The clip path of a rectangle gives the same window.
  Session p;
  p.Rec(kv::emrBeginPath).Rec(kv::emrRectangle, {100, 50, 900, 700}).Rec(kv::emrEndPath);
  p.Rec(kv::emrSelectClipPath, {kv::kRgnCopy});
  EXPECT_EQ(p.text(), "IW89,40,900,700;");
}

TEST(EmfClip, IntersectClipRectWritesItsRectangleMapped) {
  Session s;
  s.Rec(kv::emrIntersectClipRect, {10, 20, 300, 400});
  s.Rec(kv::emrSetWorldTransform,
        {kvtest::FloatWord(2), 0, 0, kvtest::FloatWord(-2), kvtest::FloatWord(5), 0});
  s.Rec(kv::emrIntersectClipRect, {10, 20, 30, 40});
  EXPECT_EQ(s.text(), "IW10,20,300,400;IW25,-80,65,-40;");
}

TEST(EmfClip, DroppedClipsDropTheirWindow) {
  // Our own export resets the clip by region data of nothing.
  Session s;
  s.ClipRegion({{100, 50, 900, 700}}).ClipRegion({});
  EXPECT_EQ(s.text(), "IW89,40,900,700;IW;");
  EXPECT_FALSE(s.c.ComplexClip);

  // Other writers restore the state saved before the clip.
  Session r;
  r.Rec(kv::emrSaveDc).ClipRegion({{100, 50, 900, 700}}).Rec(kv::emrRestoreDc, {W(-1)});
  EXPECT_EQ(r.text(), "IW89,40,900,700;IW;");
  // A restore that brings back the window in force writes nothing; one
  // that brings back an outer window writes it; a complex clip is "IW;"
  // with the per-element tests back on.
  r.ClipRegion({{0, 0, 50, 50}}).Rec(kv::emrSaveDc).Rec(kv::emrRestoreDc, {W(-1)});
  EXPECT_EQ(r.text(), "IW89,40,900,700;IW;IW-11,-10,50,50;");
  r.Rec(kv::emrSaveDc).ClipRegion({{10, 10, 20, 20}}).Rec(kv::emrRestoreDc, {W(-1)});
  EXPECT_EQ(r.text(), "IW89,40,900,700;IW;IW-11,-10,50,50;IW-1,0,20,20;IW-11,-10,50,50;");
  r.ClipRegion({{0, 0, 5, 5}, {10, 10, 20, 20}}).Rec(kv::emrSaveDc).ClipRegion({{0, 0, 5, 5}});
  r.Rec(kv::emrRestoreDc, {W(-1)});
  EXPECT_TRUE(r.text().ends_with("IW-11,-10,5,5;IW;")) << r.text();
  EXPECT_TRUE(r.c.ComplexClip);
}

TEST(EmfClip, ClippedWalkOfASegment) {
  struct Case {
    TEmfPointL a, b;
    std::vector<TEmfRectL> clip;
    const char* written;
  };
  const Case cases[] = {
      {{0, 0}, {100, 0}, {{-500, -500, 60, 500}, {80, -500, 500, 500}}, "PUPA0,0PD60,0;PUPA80,0PD100,0;"},
      {{0, 0}, {0, 100}, {{-500, -500, 500, 60}, {-500, 80, 500, 500}}, "PUPA0,0PD0,60;PUPA0,80PD0,100;"},
      {{0, 0}, {100, 0}, {{-500, -500, 500, 500}, {600, 0, 700, 10}}, "PUPA0,0PD100,0;"},
      {{0, 0}, {100, 0}, {{200, 0, 300, 10}, {400, 0, 500, 10}}, ""},
      {{100, 0}, {0, 0}, {{-500, -500, 60, 500}, {80, -500, 500, 500}}, "PUPA100,0PD79,0;PUPA59,0PD0,0;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session s;
    s.ClipRegion(k.clip);
    ASSERT_TRUE(s.c.ComplexClip);
    TEmfPointL last{-1, -1};
    s.c.ClipWalkSegment(last, k.a, k.b);
    EXPECT_EQ(s.text(), k.written);
  }
}

TEST(EmfClip, AWalkOfADamagedLongSegmentKeepsToTheClipsBox) {
  // A segment of 2^32 units across a complex clip: walked where it crosses
  // the clip's box only, it writes what the short one does.
  Session s;
  s.ClipRegion({{-500, -500, 60, 500}, {80, -500, 500, 500}});
  TEmfPointL last{-1, -1};
  s.c.ClipWalkSegment(last, {-2147483647, 0}, {2147483647, 0});
  EXPECT_EQ(s.text(), "PUPA-500,0PD60,0;PUPA80,0PD500,0;");
  // Outside the box nothing is walked or written.
  Session far;
  far.ClipRegion({{-500, -500, 60, 500}, {80, -500, 500, 500}});
  far.c.ClipWalkSegment(last, {-2147483647, 1000}, {2147483647, 1000});
  EXPECT_EQ(far.text(), "");
}

// ---- point walks -------------------------------------------------------------------

TEST(EmfWalks, FlattenedBezier) {
  Session s;
  const kv::TEmfPointD same[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  s.c.WriteFlattenedBezier(same, "PDPA", ";");
  EXPECT_EQ(s.text(), "PDPA5.00,5.00;");
  const kv::TEmfPointD line[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 3}};
  s.c.WriteFlattenedBezier(line, "", ",");
  EXPECT_EQ(s.text(),
            "PDPA5.00,5.00;3.00,0.00,6.00,0.02,9.00,0.08,12.00,0.19,15.00,0.38,18.00,0.65,21.00,1.03,"
            "24.00,1.54,27.00,2.19,30,3,");
}

TEST(EmfWalks, PointTypeWalk) {
  struct Case {
    std::vector<TEmfPointL> points;
    std::vector<uint8_t> types;
    const char* written;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}}, {6, 2, 3}, "PUPA0,0;PDPA10,0,10,10,0,0;    "},
      {{{0, 0}, {10, 0}, {0, 0}}, {6, 2, 3}, "PUPA0,0;PDPA10,0,0,0;    "},  // closed at its start
      {{{0, 0}, {10, 0}, {20, 0}, {30, 0}},
       {6, 4, 4, 4},
       "PUPA0,0;PDPA3.00,0.00,6.00,0.00,9.00,0.00,12.00,0.00,15.00,0.00,18.00,0.00,21.00,0.00,24.00,0.00,"
       "27.00,0.00,30,0;    "},
      {{{0, 0}, {5, 0}, {9, 9}, {20, 20}}, {6, 2, 6, 2}, "PUPA0,0;PDPA5,0;    PUPA9,9;PDPA20,20;    "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session s;
    s.c.WritePointTypeWalk(k.points, k.types);
    EXPECT_EQ(s.text(), k.written);
  }
}

TEST(EmfPaths, WidenPathRecordsTheOutlineAfresh) {
  const auto widen = [](Session& s) {
    s.Rec(kv::emrExtCreatePen, {1, 0, 0, 0, 0, 0x10000 | 0x0200, 10, 0, 0, 0, 0})
        .Rec(kv::emrSelectObject, {1});
    // (the line records are recorded and then replaced by the outline)
    s.Rec(kv::emrBeginPath).Rec(kv::emrMoveToEx, {0, 0}).Rec(kv::emrLineTo, {100, 0}).Rec(kv::emrEndPath);
    s.c.CurrentPoint = {7, 7};
    s.Rec(kv::emrWidenPath);
  };
  Session s;
  widen(s);
  EXPECT_FALSE(s.c.Measuring);
  EXPECT_EQ(s.c.PathBuffer, "PUPA0,-5;PDPA100,-5,100,5,0,5,0,-5;    ");
  s.Rec(kv::emrFillPath);
  // The pen's selection: flat ends and round joins, pen 1 of 0.25 mm.
  EXPECT_EQ(s.text(),
            "LA1,1,2,6,3,10.00;PC1,0,0,0;PW0.25,1;SP1;PUPA0,-5PM0;PDPA100,-5,100,5,0,5,0,-5;PM2;SP3;FP;");

  // Outside a complex clip nothing is recorded; the position moves to the
  // outline's last point.
  Session t;
  t.ClipRegion({{500, 500, 600, 600}, {700, 500, 800, 600}});
  widen(t);
  EXPECT_EQ(t.c.PathBuffer, "");
  EXPECT_EQ(t.c.CurrentPoint.x, 0);
  EXPECT_EQ(t.c.CurrentPoint.y, 5);
}

TEST(EmfClip, WorldTransformsTestInWorldUnitsAndWriteMapped) {
  // Scale 2: the device rectangle (100, 50, 900, 700) is the world box
  // (50, 25, 450, 350); its window is that box widened, mapped.
  Session s;
  s.Rec(kv::emrSetWorldTransform, {kvtest::FloatWord(2), 0, 0, kvtest::FloatWord(2), 0, 0});
  s.ClipRegion({{100, 50, 900, 700}});
  EXPECT_EQ(s.text(), "IW78,30,900,700;");

  // Device x 60 to 79 hidden is world x 30 to 39: the walk samples world
  // units and writes mapped points.
  Session w;
  w.Rec(kv::emrSetWorldTransform, {kvtest::FloatWord(2), 0, 0, kvtest::FloatWord(2), 0, 0});
  w.ClipRegion({{-500, -500, 60, 500}, {80, -500, 500, 500}});
  TEmfPointL last{-1, -1};
  w.c.ClipWalkSegment(last, {0, 0}, {50, 0});
  EXPECT_EQ(w.text(), "PUPA0,0PD60,0;PUPA80,0PD100,0;");
  EXPECT_EQ(last.x, 30);  // world units
}

// A thick curve as a drawing program writes it (a pen of 138 units,
// geometric, with flat ends, mitred joins and dashes of 14 and 14 units,
// stroked along a path of three Bezier pieces): the whole curve is written,
// each piece to its end, with the pen's ends and dashes, and the path stays
// open (no line back to its start).
TEST(EmfPaths, AThickDashedCurveIsStrokedWholeAndOpen) {
  Session s;
  const uint32_t style = kv::kPsGeometric | 0x2000 | 0x200 | 7;  // miter joins, flat ends, user style
  s.Rec(kv::emrExtCreatePen, {1, 0, 0, 0, 0, style, 138, 0, 0, 6, 2, 14, 14});
  s.Rec(kv::emrSelectObject, {1});
  s.Rec(kv::emrBeginPath).Rec(kv::emrMoveToEx, {634, 3413});
  s.Rec(kv::emrPolyBezierTo, {0, 0, W(-1), W(-1), 3, 782, 3384, 935, 3434, 1056, 3518});
  s.Rec(kv::emrPolyBezierTo, {0, 0, W(-1), W(-1), 3, 1188, 3610, 1298, 3732, 1387, 3865});
  s.Rec(kv::emrPolyBezierTo, {0, 0, W(-1), W(-1), 3, 1467, 3987, 1524, 4122, 1581, 4256});
  s.Rec(kv::emrEndPath).Rec(kv::emrStrokePath, {0, 0, W(-1), W(-1)});
  const std::string t = s.text();
  EXPECT_NE(t.find("LA1,1,2,2,"), std::string::npos) << t;            // flat ends, mitred joins
  EXPECT_NE(t.find("UL8,50.00,50.00;LT8,"), std::string::npos) << t;  // the pen's dashes
  EXPECT_NE(t.find("BZ782,3384,935,3434,1056,3518;"), std::string::npos) << t;
  EXPECT_NE(t.find("BZ1188,3610,1298,3732,1387,3865;"), std::string::npos) << t;
  const std::size_t last = t.find("BZ1467,3987,1524,4122,1581,4256;");
  ASSERT_NE(last, std::string::npos) << t;
  EXPECT_EQ(t.find("PD", last), std::string::npos) << "the path is closed: " << t;
}
