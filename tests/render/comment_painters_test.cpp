// The comment painters on a recording device and on the backing image.
#include "render/comment_painters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comments/comment_store.h"
#include "hpgl/interpret.h"
#include "hpgl/rtl/raster_images.h"
#include "model/raster_store.h"
#include "program/color_index.h"
#include "render/plot_command.h"
#include "tests/render/peer_support.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace kv {
namespace {

using test::TRenderFixture;
using TLog = std::vector<std::string>;

// Logs pens (number and slot colour), moves and lines (centred units: one
// plotter unit each, world (500, 500) at the centre), arcs, fills and
// raster blocks.
class TCommentRecorder final : public TDevice {
 public:
  TCommentRecorder(const TDeviceCaps& caps, TLog& log) : TDevice(odScreen, caps), log_(log) {}
  void CentredToDevice(const TRenderContext&, double cx, double cy, double& X, double& Y) const override {
    X = cx;
    Y = cy;
  }
  void SelectPen(TRenderContext& rc, int n, double w) override {
    char s[64];
    std::snprintf(s, sizeof s, "pen %d %06X w%g", n, unsigned(rc.job().PenColors[std::size_t(n)]), w);
    log_.push_back(s);
  }
  void DrawArc(TRenderContext& rc, bool, bool ccw, double, double, double cx, double cy, double r, double a0,
               double a1) override {
    char s[96];
    std::snprintf(s, sizeof s, "arc %s %.0f,%.0f r%.0f %.0f..%.0f n%d", ccw ? "ccw" : "cw", cx, cy, r, a0, a1,
                  rc.arcResolution);
    log_.push_back(s);
  }
  void FillPolygon(TRenderContext& rc, uint32_t, bool) override {
    log_.push_back("fill " + std::to_string(rc.player.fillType));
  }
  void DrawRasterBlock(TRenderContext&, const TRasterImage& n) override {
    char s[96];
    std::snprintf(s, sizeof s, "raster %d,%d %d,%d %dx%d", n.left, n.bottom, n.right, n.top,
                  int(n.header.h.biWidth), int(n.header.h.biHeight));
    log_.push_back(s);
  }
  void MoveTo(TRenderContext&, int32_t cx, int32_t cy) override { Add('M', cx, cy); }
  void LineTo(TRenderContext&, int32_t cx, int32_t cy) override { Add('L', cx, cy); }
  void SetDrawingLevel(uint8_t level) override { log_.push_back("level " + std::to_string(level)); }

 private:
  void Add(char c, int32_t x, int32_t y) {
    log_.push_back(std::string(1, c) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  TLog& log_;
};

struct TPainterFixture : TRenderFixture {
  TCommentStore store;
  TLog log;
  TDeviceCaps caps;
  std::unique_ptr<TOutputJob> job;
  std::unique_ptr<TKorvane2Form::TUseJob> use;

  TPainterFixture() {
    caps.fillsPolygons = true;
    Load("IN;", 1001, 1001, {0, 0, 1000, 1000});
    form->SetCommentStore(&store);
    store.InitCommentStore();
  }
  TCommentPainters& P() { return *form->CommentPainters(); }
  // Starts recording (the pens reset as a page would).
  void Record() {
    use.reset();
    job = std::make_unique<TOutputJob>(std::make_unique<TCommentRecorder>(caps, log));
    job->PenColors = pens.PenTableColors;
    use = std::make_unique<TKorvane2Form::TUseJob>(*form, *job);
    form->Context().ResetDevicePen();
    log.clear();
  }
  TLog Only(char c) const {
    TLog out;
    for (const std::string& s : log)
      if (s[0] == c) out.push_back(s);
    return out;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& s : log) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  ComFLinDataTyp* Polyline(std::initializer_list<ComPntDataTyp> pts, const ComFLinDataTyp& tmpl = {});
};

// A polyline of the root made point by point from the template.
ComFLinDataTyp* AddPolyline(TCommentStore& store, std::initializer_list<ComPntDataTyp> pts,
                            const ComFLinDataTyp& tmpl) {
  ComFLinDataTyp t = tmpl;
  ComFLinDataTyp* p = nullptr;
  for (const ComPntDataTyp& q : pts) {
    ComPntDataTyp* point = nullptr;
    store.AddPolylinePoint(nullptr, false, point, t, p, q);
  }
  return p;
}

ComFLinDataTyp* TPainterFixture::Polyline(std::initializer_list<ComPntDataTyp> pts,
                                          const ComFLinDataTyp& tmpl) {
  return AddPolyline(store, pts, tmpl);
}

ComPntDataTyp Pt(int32_t x, int32_t y, int32_t code = 0) {
  ComPntDataTyp p;
  p.x = x;
  p.y = y;
  p.code = code;
  return p;
}

// The point of a "M x,y" or "L x,y" entry.
void PointOf(const std::string& s, double& x, double& y) {
  int ix = 0, iy = 0;
  std::sscanf(s.c_str() + 2, "%d,%d", &ix, &iy);
  x = ix;
  y = iy;
}

TEST(CommentPainters, PagesDrawTheLowerLayersBeforeAndTheUpperAfterTheDrawing) {
  TPainterFixture f;
  f.Load("IN;SP2;PU0,0;PD1000,1000;", 1001, 1001, {0, 0, 1000, 1000});
  f.form->SetCommentStore(&f.store);
  ComLinDataTyp l;
  l.x1 = 2500, l.y1 = 2500, l.x2 = 5000, l.y2 = 2500;
  ComLinDataTyp* e = nullptr;
  l.layer = 4, l.lineColor = 44;
  f.store.AddLineComment(nullptr, false, e, l);
  l.layer = 15, l.lineColor = 55;
  f.store.AddLineComment(nullptr, false, e, l);
  f.Record();
  f.form->RenderPage();
  TLog order;
  for (const std::string& s : f.log)
    if (s.rfind("level", 0) == 0 || s.rfind("pen 44 ", 0) == 0 || s.rfind("pen 55 ", 0) == 0 ||
        s.rfind("pen 2 ", 0) == 0)
      order.push_back(s.rfind("level", 0) == 0 ? s : s.substr(0, s.find(' ', 4)));
  const TLog want = {"level 0", "pen 55", "level 1", "pen 2", "level 2", "pen 44"};
  EXPECT_EQ(order, want) << ::testing::PrintToString(f.log);
}

TEST(CommentPainters, ArrowHeadsAreFiveMillimetreStrokesAtFifteenDegrees) {
  TPainterFixture f;
  ComLinDataTyp l;
  l.x1 = 2500, l.y1 = 12500, l.x2 = 22500, l.y2 = 12500;  // world 100..900 at 500
  l.startArrow = l.endArrow = 1;
  l.pitch = 5000;
  l.lineColor = 5;
  f.Record();
  f.P().DrawLineComment(l, cpmCopy);
  const TLog lines = f.log;
  // Start head (3 points), shaft (2), end head (3).
  TLog ml;
  for (const std::string& s : lines)
    if (s[0] == 'M' || s[0] == 'L') ml.push_back(s);
  ASSERT_EQ(ml.size(), 8u) << ::testing::PrintToString(lines);
  double tx, ty;
  for (int head : {0, 5}) {
    PointOf(ml[std::size_t(head + 1)], tx, ty);
    for (int side : {0, 2}) {
      double x, y;
      PointOf(ml[std::size_t(head + side)], x, y);
      EXPECT_NEAR(std::hypot(x - tx, y - ty), 200, 1);  // 5 mm
      EXPECT_NEAR(std::fabs(std::atan2(y - ty, std::fabs(x - tx))) * 180 / M_PI, 15, 0.5);
    }
  }
  EXPECT_EQ(ml[3], "M -400,0");
  EXPECT_EQ(ml[4], "L 400,0");
  // Equal ends draw nothing, not even a head.
  l.x2 = l.x1, l.y2 = l.y1;
  f.Record();
  f.P().DrawLineComment(l, cpmCopy);
  EXPECT_TRUE(f.Only('L').empty());
}

TEST(CommentPainters, CloudsOfFiveMillimetreBumpsEndInALineOrASmallerBump) {
  // length, pitch, bumps, closing line drawn
  const struct {
    int32_t length, pitch;
    int arcs;
    bool line;
  } cases[] = {
      {21000, 5000, 4, true},                         // a remainder of 1 mm: a line
      {21250, 5000, 4, true},                         // 1.25 mm, a quarter of the pitch: still a line
      {22000, 5000, 5, false},                        // 2 mm: one bump of 2 mm
      {20000, 5000, 4, true},                         // nothing left: a line of no length
      {20000, 0, 0, true},                            // no pitch: the straight line, no endless loop
      {20000, -5, 0, true},    {20000, 10, 0, true},  // bumps below a device unit
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.length << " / " << c.pitch);
    TPainterFixture f;
    f.Record();
    f.P().DrawCloudLine(c.pitch, 2500, 12500, 2500 + c.length, 12500);
    EXPECT_EQ(f.Count("arc "), c.arcs);
    EXPECT_EQ(f.Count("L "), c.line ? 1 : 0);
    if (c.arcs > 0) {
      // Semicircles of the pitch's diameter, clockwise from a - 180 to a, six chords.
      EXPECT_EQ(f.Only('a')[0], "arc cw 200,500 r100 -180..-360 n6");
    }
    if (!c.line && c.arcs > 0) {
      EXPECT_EQ(f.Only('a').back(), "arc cw 940,500 r40 -180..-360 n6");
    }
  }
}

TEST(CommentPainters, LongCloudsDrawOnlyTheBumpsNearTheView) {
  // 4,000 bumps of which a handful meet the view: those are drawn as a
  // whole cloud draws them, the others not at all.
  TPainterFixture f;
  f.Record();
  f.P().DrawCloudLine(5000, -10000000, 12500, 10000000, 12500);
  EXPECT_LT(f.Count("arc "), 20);
  EXPECT_GT(f.Count("arc "), 5);
  EXPECT_EQ(f.Count("arc cw 100,500 r100 -180..-360 n6"), 1);
  EXPECT_EQ(f.Count("arc cw 900,500 r100 -180..-360 n6"), 1);
}

TEST(CommentPainters, SurfaceFillAndOutlineFollowLineColourAndSettings) {
  // surface, line colour, ignore fills, cloud, spline, arrow -> fills, outline lines
  const struct {
    const char* name;
    uint8_t lineColor;
    bool ignoreFills;
    uint8_t cloud, spline, arrow;
    int fills;
    bool outline;
    double outlineWidth;
  } cases[] = {
      {"colour 0: fill, no outline", 0, false, 0, 0, 0, 1, false, 0},
      {"colour 0, fills ignored: hairline, no fill", 0, true, 0, 0, 0, 0, true, 0},
      {"outlined surface", 3, false, 0, 0, 0, 1, true, 0.5},
      {"cloud never filled", 3, false, 1, 0, 0, 0, true, 0.5},
      {"spline never filled", 3, false, 0, 1, 0, 0, true, 0.5},
      {"arrow never filled", 3, false, 0, 0, 1, 0, true, 0.5},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.name);
    TPainterFixture f;
    f.settings.IgnoreFills = c.ignoreFills;
    ComFLinDataTyp t;
    t.surface = 1;
    t.surfaceColor = 9;
    t.lineColor = c.lineColor;
    t.lineWidth = 50;
    t.cloud = c.cloud;
    t.bspline = c.spline;
    t.startArrow = c.arrow;
    t.pitch = 2000;
    ComFLinDataTyp* p = f.Polyline({Pt(2500, 2500), Pt(20000, 2500), Pt(20000, 20000), Pt(2500, 2500)}, t);
    f.Record();
    f.P().DrawPolylineComment(*p, cpmCopy);
    EXPECT_EQ(f.Count("fill "), c.fills);
    if (c.fills) {
      EXPECT_EQ(f.Count("pen 9 "), 1);
    }
    EXPECT_EQ(!f.Only('L').empty(), c.outline) << ::testing::PrintToString(f.log);
    if (c.outline) {
      char pen[64];
      std::snprintf(pen, sizeof pen, "pen %d %06X w%g", c.lineColor, unsigned(ColorIndexToRgb(c.lineColor)),
                    c.outlineWidth);
      EXPECT_EQ(f.Count(pen), 1) << ::testing::PrintToString(f.log);
    }
  }
}

TEST(CommentPainters, SectionCodedMinusElevenStartsANewRunWithAnArc) {
  TPainterFixture f;
  ComFLinDataTyp* p = f.Polyline({Pt(2500, 2500), Pt(7500, 2500), Pt(7500, 7500), Pt(12500, 2500, -11),
                                  Pt(15000, 5000, -2), Pt(17500, 2500)});
  f.Record();
  f.P().DrawPolylineComment(*p, cpmCopy);
  TLog want = {"M -400,-400", "L -200,-400", "L -200,-200",
               "M 0,-400",  // no line to the section start
               "arc cw 600,100 r100 180..0 n36"};
  TLog got;
  for (const std::string& s : f.log)
    if (s[0] != 'p') got.push_back(s);
  ASSERT_GE(got.size(), want.size()) << ::testing::PrintToString(f.log);
  got.resize(want.size());
  EXPECT_EQ(got, want);
}

TEST(CommentPainters, LineKindsElevenToThirteenShareRowSixAndFiveIsSolid) {
  TPainterFixture f;
  f.Record();
  const std::array<uint8_t, 4> gaps{0, 60, 20, 10};  // long, short, gap
  f.P().SetCommentPen(1, 0, cpmCopy, gaps, 2500, 11);
  EXPECT_EQ(f.form->Context().currentLineType, 6);
  EXPECT_EQ(f.form->Context().patternLength, 100);
  const TLineTypeEntry six = f.form->Context().LineTypePatterns[6];
  f.P().SetCommentPen(1, 0, cpmCopy, gaps, 2500, 12);
  f.P().SetCommentPen(1, 0, cpmCopy, gaps, 2500, 13);
  EXPECT_EQ(f.form->Context().currentLineType, 8);
  // The three kinds took one row: the long dash, gap and short dash
  // percentages of 60, 10 and 20 in patterns of three, three and four
  // short dashes.
  TLineTypeLengths row6 = f.settings.LineKindPatternLengths;
  row6[12] = 10, row6[13] = 60, row6[14] = 20;
  TLineTypePatterns want{};
  for (int k = 6; k <= 8; ++k) InitLineTypePattern(want, k, true, row6);
  EXPECT_EQ(six, want[6]);
  EXPECT_EQ(f.form->Context().LineTypePatterns[7], want[7]);
  EXPECT_EQ(f.form->Context().LineTypePatterns[8], want[8]);
  EXPECT_EQ(six[1], 46);  // 60 of 130
  // Kind 5, like every kind outside 6..13, is solid.
  for (uint8_t kind : {0, 5, 14, 200}) {
    f.P().SetCommentPen(1, 0, cpmCopy, gaps, 2500, kind);
    EXPECT_EQ(f.form->Context().currentLineType, 255) << int(kind);
  }
  // The pen marks its slot.
  EXPECT_EQ(f.store.CommentPenUsed[1], 1);
  EXPECT_EQ(f.store.CommentPenUsed[2], 0);
  f.store.ClearComments();
  EXPECT_EQ(f.store.CommentPenUsed[1], 0);
  f.store.InitCommentStore();
}

TEST(CommentPainters, XorRectanglesArePaintedOnlyThroughTheLayersWithMergeTwo) {
  ComRecDataTyp r;
  r.xmin = 2500, r.ymin = 2500, r.xmax = 12500, r.ymax = 7500;
  r.paintOn = 1;
  r.paintColor = 4;
  r.lineColor = 1;
  r.layer = 1;
  {
    TPainterFixture f;
    ComRecDataTyp* e = nullptr;
    f.store.AddRectangleComment(nullptr, false, e, r);
    f.Record();
    f.P().DrawComment(cpmXor, ckRectangle, e);
    EXPECT_EQ(f.Count("fill "), 0);
    EXPECT_GT(f.Only('L').size(), 3u);
    // The stored entity keeps its paint.
    EXPECT_EQ(e->paintOn, 1);
  }
  {
    TPainterFixture f;
    f.settings.PenMergeMode = 2;
    ComRecDataTyp* e = nullptr;
    f.store.AddRectangleComment(nullptr, false, e, r);
    f.Record();
    f.P().DrawCommentLayers(kUpperCommentLayers);
    EXPECT_EQ(f.Count("fill "), 1);
  }
}

TEST(CommentPainters, EraseModeTakesTheBackgroundColourUnswapped) {
  // On black paper a white background pen would be swapped for black by
  // the pen rule; erasing must still paint white.
  TRenderFixture f;
  f.Load("IN;", 201, 201, {0, 0, 200, 200});
  f.pens.PenTableColors[0] = 0xFFFFFF;
  f.settings.BackgroundColor = 0;
  f.settings.ChangePenLikeBackground = 1;
  TCommentStore store;
  store.InitCommentStore();
  f.form->SetCommentStore(&store);
  f.dc->SetBrush(TDcBrush{});
  for (int y = 0; y < 201; ++y)
    for (int x = 0; x < 201; ++x) f.dc->SetPixel(x, y, 0x000000);
  test::TDirectDraw draw(f);
  ComTxtDatatyp t;
  t.refX = 500, t.refY = 2000;
  t.height = 2500, t.width = 2000, t.spacing = 500;
  t.text = std::make_shared<const std::string>("HIT");
  t.color = 7;
  t.textLineWidth = 30;
  f.form->CommentPainters()->DrawTextComment(t, cpmErase);
  int white = 0;
  for (int y = 0; y < 201; ++y)
    for (int x = 0; x < 201; ++x) white += f.dc->GetPixel(x, y) == 0xFFFFFF;
  EXPECT_GT(white, 50);
}

TEST(CommentPainters, TextCommentsTakeTheirOwnFontFirst) {
  // In system-font mode a text comment draws in the font it names, even
  // with "Priority is given" off, and the drawing's font table is left as
  // it was.
  auto picture = [](const char* font) {
    TRenderFixture f;
    f.settings.TextFontKind = 1;
    f.settings.PreferFileFonts = false;
    f.Load("IN;", 301, 201, {0, 0, 300, 200});
    TCommentStore store;
    store.InitCommentStore();
    f.form->SetCommentStore(&store);
    test::TDirectDraw draw(f);
    ComTxtDatatyp t;
    t.refX = 500, t.refY = 1000;
    t.height = 3000, t.width = 2000, t.spacing = 200;
    t.text = std::make_shared<const std::string>("Hgw1");
    t.color = 1;
    if (font) t.fontName = std::make_shared<const std::string>(font);
    f.form->CommentPainters()->DrawTextComment(t, cpmCopy);
    EXPECT_EQ(f.drawing->label.FontNameTable.back(), "");
    std::vector<uint32_t> px;
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 301; ++x) px.push_back(f.dc->GetPixel(x, y));
    EXPECT_GT(std::count_if(px.begin(), px.end(), [](uint32_t c) { return c != 0xFFFFFF; }), 50);
    return px;
  };
  const auto serif = picture("Times New Roman"), mono = picture("Courier New");
  EXPECT_NE(serif, mono);
  EXPECT_EQ(serif, picture("Times New Roman"));
}

// A sub-file with one bitmap of 2 x 1 pixels in a box of 4 x 2 mm.
struct TMacroBitmap : TPainterFixture {
  ComMacDatatyp* macro = nullptr;
  explicit TMacroBitmap(float angle) {
    ComFileDataTyp* sub = store.NewCommentFileRecord();
    ComBmpDatatyp b;
    b.xmin = -2000, b.ymin = -1000, b.xmax = 2000, b.ymax = 1000;
    b.rotation = 1;
    auto img = std::make_shared<TRasterImage>();
    TBitmap bm;
    bm.Allocate(2, 1, 24);
    BitmapToDib(bm, img->header, img->bits);
    img->bitsPerPixel = 24;
    b.image = img;
    ComBmpDatatyp* be = nullptr;
    store.AddBitmapComment(sub, false, be, b);
    sub->xmin = -2000, sub->ymin = -1000, sub->xmax = 2000, sub->ymax = 1000;
    ComMacDatatyp m;
    m.insertX = m.insertY = 12500;
    m.angle = angle;
    m.subFile = sub;
    m.fileName = "*1";
    store.AppendMacroRecord(nullptr, false, macro, m);
    macro->xmin = macro->ymin = 10000;
    macro->xmax = macro->ymax = 15000;
  }
};

TEST(CommentPainters, MacroBitmapsTurnByWholeQuartersOnly) {
  {
    TMacroBitmap f(100);
    f.Record();
    f.P().DrawComment(cpmCopy, ckMacro, f.macro);
    // A quarter turn: the picture 1 x 2, the box 2 x 4 mm about (500, 500).
    EXPECT_EQ(f.Only('r'), TLog{"raster 460,420 540,580 1x2"});
  }
  {
    TMacroBitmap f(30);
    f.Record();
    f.P().DrawComment(cpmCopy, ckMacro, f.macro);
    EXPECT_EQ(f.Only('r'), TLog{"raster 420,460 580,540 2x1"});
  }
}

TEST(CommentPainters, TurnedImagesKeepTheirLowerLeftCornerAtTheAnchorCorner) {
  // A 3 x 2 picture whose lower-left pixel is the only dark one: turned by
  // the rotation code (counter-clockwise quarters), that pixel lands on the
  // box corner the bitmap anchor table names for the code.
  TBitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, 24));
  std::fill(b.pixels.begin(), b.pixels.end(), 0xFF);
  uint8_t* lowerLeft = b.Row(1);  // rows run top-down
  lowerLeft[0] = lowerLeft[1] = lowerLeft[2] = 0;
  TRasterImage image;
  ASSERT_TRUE(BitmapToDib(b, image.header, image.bits));
  image.bitsPerPixel = 24;
  // rotation -> the dark pixel's column and row (from the top) in the turned picture
  const struct {
    uint8_t rotation;
    int x, y;
  } cases[] = {{2, 1, 2}, {3, 2, 0}, {4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.rotation));
    TRasterImage turned;
    ASSERT_TRUE(TCommentPainters::RotateCommentImage(c.rotation, image, turned));
    TBitmap t;
    ASSERT_TRUE(RasterImageToBitmap(turned, TBlackPenColours{}, t));
    ASSERT_EQ(t.width, c.rotation == 3 ? 3 : 2);
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x)
        EXPECT_EQ(GetPackedPixel(t.Row(y), x, 24) == 0, x == c.x && y == c.y) << x << "," << y;
  }
  TRasterImage unused;
  EXPECT_FALSE(TCommentPainters::RotateCommentImage(1, image, unused));
}

TEST(CommentPainters, LayersMarkUsedLayersUnlessTheirRangeIsHidden) {
  TPainterFixture f;
  ComLinDataTyp l;
  l.x1 = 2500, l.y1 = 2500, l.x2 = 5000, l.y2 = 5000;
  ComLinDataTyp* e = nullptr;
  l.layer = 3;
  f.store.AddLineComment(nullptr, false, e, l);
  l.layer = 12;
  f.store.AddLineComment(nullptr, false, e, l);
  l.layer = 14;
  f.store.AddLineComment(nullptr, false, e, l);
  e->deleted = 1;
  l.layer = 5;
  l.x1 = l.x2 = 900000;  // outside the view
  f.store.AddLineComment(nullptr, false, e, l);
  f.Record();
  // Layers 1..10 hidden: nothing drawn, the flags left alone.
  f.store.CommentLayerShown() = 0xFFC00;
  f.store.CommentLayerUsed.fill(0);
  f.store.CommentLayerUsed[19] = 1;
  f.P().DrawCommentLayers(kUpperCommentLayers);
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.store.CommentLayerUsed[19], 1);
  // Layer 3 shown, 12 hidden: every live entity's layer is marked.
  f.store.CommentLayerShown() = 1 << 2;
  f.P().DrawCommentLayers(kAllCommentLayers);
  std::array<uint8_t, kCommentLayers> want{};
  want[2] = want[4] = want[11] = 1;
  EXPECT_EQ(f.store.CommentLayerUsed, want);
  EXPECT_EQ(f.Only('L').size(), 1u);
  // Display off: nothing at all.
  f.settings.CommentDisplayOn = 0;
  f.log.clear();
  f.P().DrawCommentLayers(kAllCommentLayers);
  EXPECT_TRUE(f.log.empty());
}

TEST(CommentPainters, PaintedRectangleRedrawsWhatLiesOnItFromItsLayerUp) {
  TPainterFixture f;
  ComLinDataTyp l;
  l.x1 = 5000, l.y1 = 5000, l.x2 = 10000, l.y2 = 5000;
  ComLinDataTyp* e = nullptr;
  l.layer = 7, l.lineColor = 7;
  f.store.AddLineComment(nullptr, false, e, l);
  l.layer = 3, l.lineColor = 3;
  f.store.AddLineComment(nullptr, false, e, l);
  // A macro whose sub-file holds a line of colour 9.
  ComFileDataTyp* sub = f.store.NewCommentFileRecord();
  l.layer = 1, l.lineColor = 9, l.x1 = 0, l.y1 = 0, l.x2 = 1000, l.y2 = 0;
  f.store.AddLineComment(sub, false, e, l);
  sub->xmax = 1000;
  ComMacDatatyp m;
  m.insertX = m.insertY = 6000;
  m.subFile = sub;
  ComMacDatatyp* me = nullptr;
  f.store.AppendMacroRecord(nullptr, false, me, m);
  me->xmin = me->ymin = 6000, me->xmax = 7000, me->ymax = 6000;
  ComRecDataTyp r;
  r.xmin = r.ymin = 2500, r.xmax = r.ymax = 12500;
  r.layer = 5, r.paintOn = 1, r.paintColor = 4, r.lineColor = 1;
  ComRecDataTyp* re = nullptr;
  f.store.AddRectangleComment(nullptr, false, re, r);
  f.Record();
  f.P().DrawRectangleAndOverlaps(cpmCopy, false, *re);
  EXPECT_EQ(f.Count("fill "), 1);
  EXPECT_EQ(f.Count("pen 7 "), 1);
  EXPECT_EQ(f.Count("pen 9 "), 1);
  EXPECT_EQ(f.Count("pen 3 "), 0);
}

TEST(CommentPainters, ManySelectedRectanglesRedrawWhatTheOverlapIteratorGives) {
  // The selection of many painted rectangles looks up what lies on them
  // in an index; it must redraw the same entities in the same order as one
  // rectangle at a time does.
  TPainterFixture f;
  std::mt19937 rng(3);
  std::vector<ComRecDataTyp*> rects;
  for (int i = 0; i < 60; ++i) {
    const int32_t x = int32_t(rng() % 20000), y = int32_t(rng() % 20000);
    if (i % 3 == 0) {
      ComRecDataTyp r;
      r.xmin = x, r.ymin = y, r.xmax = x + 1000 + int32_t(rng() % 8000),
      r.ymax = y + 1000 + int32_t(rng() % 8000);
      r.paintOn = 1, r.paintColor = 2, r.lineColor = uint8_t(100 + i), r.layer = uint8_t(1 + rng() % 10);
      if (i == 30) r.xmin = -50000, r.ymin = -50000, r.xmax = r.ymax = 50000;  // over every cell
      ComRecDataTyp* e = nullptr;
      f.store.AddRectangleComment(nullptr, false, e, r);
      rects.push_back(e);
    } else {
      ComLinDataTyp l;
      l.x1 = x, l.y1 = y, l.x2 = x + int32_t(rng() % 3000), l.y2 = y + 500;
      l.lineColor = uint8_t(i), l.layer = uint8_t(1 + rng() % 10);
      ComLinDataTyp* e = nullptr;
      f.store.AddLineComment(nullptr, false, e, l);
      if (i % 7 == 0) e->deleted = 1;
    }
  }
  f.store.CommentLayerShown() = 0xFFFFF & ~(1 << 4);  // layer 5 hidden
  for (ComRecDataTyp* r : rects) f.store.AddToSelection(false, ckRectangle, r);
  ASSERT_GT(f.store.SelectedCount(), 16u);
  f.Record();
  f.P().DrawSelection(cpmCopy, false);
  const TLog indexed = f.log;
  f.Record();
  for (ComRecDataTyp* r : rects) f.P().DrawRectangleAndOverlaps(cpmCopy, false, *r);
  EXPECT_EQ(indexed, f.log);
  // Lines (colours below 60) lie on some of them.
  EXPECT_TRUE(std::any_of(f.log.begin(), f.log.end(), [](const std::string& s) {
    return s.rfind("pen ", 0) == 0 && std::atoi(s.c_str() + 4) < 60;
  }));
}

TEST(CommentPainters, GripFeedbackOfAPickedSegment) {
  // A picked segment (code 3) shows the whole polyline, or with the
  // "ControlPoint" method the segment ending at the picked point, or the
  // whole arc when that point belongs to one.
  const struct {
    const char* name;
    TLineSelectMethod method;
    ComPntDataTyp picked;
    int lines, arcs;
  } cases[] = {
      {"whole polyline", TLineSelectMethod::StartToEnd, Pt(7500, 2500), 2, 1},
      {"segment to the picked point", TLineSelectMethod::ControlPoint, Pt(7500, 2500), 1, 0},
      {"arc through the picked point", TLineSelectMethod::ControlPoint, Pt(10000, 5000), 0, 1},
      {"arc ending at the picked point", TLineSelectMethod::ControlPoint, Pt(12500, 2500), 0, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.name);
    TPainterFixture f;
    f.caps = TDeviceCaps{};
    f.store.LineSelectionMethod = c.method;
    ComFLinDataTyp* p = f.Polyline(
        {Pt(2500, 2500), Pt(7500, 2500, -1), Pt(10000, 5000, -2), Pt(12500, 2500), Pt(17500, 2500)});
    f.Record();
    f.P().DrawGrips(0, ckPolyline, nullptr, 3, c.picked, p);
    EXPECT_EQ(f.Count("arc "), c.arcs);
    // Crosses are two strokes each: at the through-point and the centre of an arc.
    EXPECT_EQ(int(f.Only('L').size()), c.lines + 4 * c.arcs) << ::testing::PrintToString(f.log);
  }
}

TEST(CommentPainters, AMacroOnItsOwnPathIsNotDrawnAgain) {
  TPainterFixture f;
  ComFileDataTyp* sub = f.store.NewCommentFileRecord();
  ComLinDataTyp l;
  l.x1 = 0, l.y1 = 0, l.x2 = 1000, l.y2 = 0;
  ComLinDataTyp* le = nullptr;
  f.store.AddLineComment(sub, false, le, l);
  ComMacDatatyp m;
  m.subFile = sub;
  m.insertX = m.insertY = 5000;
  ComMacDatatyp* inner = nullptr;
  f.store.AppendMacroRecord(sub, false, inner, m);  // the sub-file names itself
  inner->xmin = inner->ymin = -100000, inner->xmax = inner->ymax = 100000;
  sub->xmin = sub->ymin = -100000, sub->xmax = sub->ymax = 100000;
  ComMacDatatyp* outer = nullptr;
  f.store.AppendMacroRecord(nullptr, false, outer, m);
  f.Record();
  f.P().DrawComment(cpmCopy, ckMacro, outer);
  EXPECT_EQ(f.Only('L').size(), 1u);
}

// ---- pixels of the backing image ------------------------------------------------------

struct TPixelFixture : TRenderFixture {
  TCommentStore store;
  TPixelFixture() {
    Load("IN;SP1;PU100,100;PD900,900;", 1001, 1001, {0, 0, 1000, 1000});
    store.InitCommentStore();
    form->SetCommentStore(&store);
    form->Redraw();
  }
  std::vector<uint32_t> Pixels() {
    TDeviceContext& b = form->BackBuffer();
    std::vector<uint32_t> v;
    v.reserve(std::size_t(b.Width()) * std::size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) v.push_back(b.GetPixel(x, y));
    return v;
  }
  // Draws on the backing image as the window's tools do.
  template <class F>
  void OnWindow(F draw) {
    TOutputJob job(odBitmap);
    job.DeviceUnitsPerMm = 2.0 * form->view.HalfWidth / ((double(form->view.X1) - form->view.X0) * 0.025);
    job.Surface = &form->BackBuffer();
    job.PenColors = pens.PenTableColors;
    job.BitmapIsWindowPicture = true;
    TKorvane2Form::TUseJob use(*form, job);
    form->Context().ResetDevicePen();
    draw(*form->CommentPainters());
  }
};

TEST(CommentPainters, XorDrawnTwiceAndEraseThenCopyRestoreTheImage) {
  TPixelFixture f;
  ComRecDataTyp r;
  r.xmin = r.ymin = 5000, r.xmax = 20000, r.ymax = 15000;
  r.paintOn = 1, r.paintColor = 4, r.lineColor = 2, r.lineWidth = 70;
  ComRecDataTyp* re = nullptr;
  f.store.AddRectangleComment(nullptr, false, re, r);
  ComFLinDataTyp t;
  t.lineColor = 3, t.lineWidth = 35, t.lineKind = 9, t.gaps = {0, 50, 10, 10}, t.pitch = 2500;
  ComFLinDataTyp* p = AddPolyline(
      f.store,
      {Pt(1000, 1000), Pt(10000, 3000, 2000), Pt(16000, 1000, -1), Pt(20000, 6000, -2), Pt(24000, 1000)}, t);
  f.store.AddToSelection(false, ckRectangle, re);
  f.store.AddToSelection(false, ckPolyline, p);
  const std::vector<uint32_t> before = f.Pixels();
  for (int pass = 0; pass < 2; ++pass) {
    f.OnWindow([&](TCommentPainters& c) {
      c.DrawComment(cpmXor, ckRectangle, re);
      c.DrawComment(cpmXor, ckPolyline, p);
      c.DrawSelectionGrips();
    });
    if (pass == 0) {
      EXPECT_NE(f.Pixels(), before);
    }
  }
  EXPECT_EQ(f.Pixels(), before);
  // Copy, erase, copy: the second copy gives the first picture again.
  f.OnWindow([&](TCommentPainters& c) { c.DrawComment(cpmCopy, ckPolyline, p); });
  const std::vector<uint32_t> drawn = f.Pixels();
  EXPECT_NE(drawn, before);
  f.OnWindow([&](TCommentPainters& c) {
    c.DrawComment(cpmErase, ckPolyline, p);
    c.DrawComment(cpmCopy, ckPolyline, p);
  });
  EXPECT_EQ(f.Pixels(), drawn);
}

// ---- beside hp2xx ----------------------------------------------------------------------

// Lines with arrows, a cloud, an arc and a polyline as comments (µm), and
// the same shapes written as HPGL/2 (plotter units) by hand.
struct TOracleShapes {
  std::string hpgl = "IN;SP1;PU0,0;PD0,0;PU8000,6000;PD8000,6000;";
  void Stroke(std::initializer_list<std::pair<double, double>> pts) {
    bool first = true;
    for (const auto& [x, y] : pts) {
      hpgl +=
          (first ? "PU" : "PD") + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) + ";";
      first = false;
    }
  }
  void Head(double tx, double ty, double a, double L) {
    const double r = M_PI / 180;
    Stroke({{tx + L * std::cos((a + 15) * r), ty + L * std::sin((a + 15) * r)},
            {tx, ty},
            {tx + L * std::cos((a - 15) * r), ty + L * std::sin((a - 15) * r)}});
  }
  void Fill(TCommentStore& store) {
    ComLinDataTyp l;
    l.lineColor = 1;
    // An arrowed line (400 units heads at both ends).
    l.x1 = 25 * 1000, l.y1 = 25 * 1000, l.x2 = 25 * 7000, l.y2 = 25 * 2000;
    l.startArrow = l.endArrow = 1, l.pitch = 25 * 400;
    ComLinDataTyp* e = nullptr;
    store.AddLineComment(nullptr, false, e, l);
    const double a = std::atan2(1000.0, 6000.0) * 180 / M_PI;
    Stroke({{1000, 1000}, {7000, 2000}});
    Head(1000, 1000, a, 400);
    Head(7000, 2000, a + 180, 400);
    // A cloud of 500-unit bumps on 2200 units: four bumps and a line.
    l = ComLinDataTyp{};
    l.lineColor = 1, l.cloud = 1, l.pitch = 25 * 500;
    l.x1 = 25 * 1000, l.y1 = 25 * 4000, l.x2 = 25 * 3200, l.y2 = 25 * 4000;
    store.AddLineComment(nullptr, false, e, l);
    hpgl += "PU1000,4000;PD;";
    for (int i = 0; i < 4; ++i) hpgl += "AA" + std::to_string(1250 + 500 * i) + ",4000,-180;";
    hpgl += "PD3200,4000;PU;";
    // A polyline with a half circle (through the top) and a corner.
    ComFLinDataTyp t;
    t.lineColor = 1;
    ComFLinDataTyp* p = nullptr;
    for (ComPntDataTyp q : {Pt(25 * 4000, 25 * 4000, -1), Pt(25 * 5000, 25 * 5000, -2),
                            Pt(25 * 6000, 25 * 4000), Pt(25 * 7000, 25 * 5500), Pt(25 * 7500, 25 * 3000)}) {
      ComPntDataTyp* point = nullptr;
      store.AddPolylinePoint(nullptr, false, point, t, p, q);
    }
    hpgl += "PU4000,4000;PD;AA5000,4000,-180;PD7000,5500,7500,3000;PU;";
  }
};

TEST(PeerRender, CommentsMatchHp2xxOfTheSameShapes) {
  TOracleShapes shapes;
  TCommentStore store;
  store.InitCommentStore();
  shapes.Fill(store);
  char dir[] = "/tmp/kv-comment-peer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plot = std::string(dir) + "/shapes.hgl", pbm = std::string(dir) + "/shapes.pbm";
  {
    std::ofstream out(plot, std::ios::binary);
    out << shapes.hpgl;
  }
  ASSERT_EQ(test::RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", "75", "-f", pbm, plot}), 0);
  test::TBitImage peer;
  ASSERT_TRUE(test::ReadPbm(pbm, peer));

  // Our render: the two corner dots as the drawing, the shapes as comments.
  TRenderFixture f;
  f.pens.PenWidths.fill(0);
  f.Load("IN;SP1;PU0,0;PD0,0;PU8000,6000;PD8000,6000;", peer.w, peer.h, {0, 0, 1, 1});
  f.form->SetCommentStore(&store);
  const TExtents e = f.drawing->dl.DrawingExtents;
  f.form->ZoomPnt(e.xmin + 20, e.ymin + 20, e.xmax - 20, e.ymax - 20);
  f.Render();
  test::TBitImage ours;
  ours.w = peer.w;
  ours.h = peer.h;
  ours.ink.resize(std::size_t(ours.w) * std::size_t(ours.h));
  for (int y = 0; y < ours.h; ++y)
    for (int x = 0; x < ours.w; ++x) ours.ink[std::size_t(y * ours.w + x)] = f.Ink(x, y);
  EXPECT_GT(test::Covered(ours, peer, 2), 0.95);
  EXPECT_GT(test::Covered(peer, ours, 2), 0.95);
  std::remove(plot.c_str());
  std::remove(pbm.c_str());
  rmdir(dir);
}

TEST(PeerRender, CommentsPlottedAtLevelTwoCarryTheirColoursAndLineTypes) {
  kvtest::TTempHome home;
  TRenderFixture f;
  kvtest::TRecordingSink sink;
  f.program.run.MessageSink = &sink;
  f.settings.PlotInterface = 1;
  f.settings.PlotScale = 1;
  TCommentStore store;
  store.InitCommentStore();
  ComLinDataTyp l;
  l.lineColor = 12;  // pure red in the colour index palette
  l.x1 = 25 * 100, l.y1 = 25 * 100, l.x2 = 25 * 900, l.y2 = 25 * 900;
  l.lineKind = 9, l.gaps = {0, 60, 10, 15}, l.pitch = 25 * 200;
  ComLinDataTyp* e = nullptr;
  store.AddLineComment(nullptr, false, e, l);
  f.Load("IN;SP1;PU0,0;PD1000,0,1000,1000;", 200, 200, TExtents{0, 0, 1000, 1000});
  f.form->SetCommentStore(&store);
  TPlotRequest request;
  request.Params.StartString = "IN;\r";
  request.Params.EndString = "PU;SP0;\r";
  request.Params.HpglLevel = 2;
  request.PlotFileName = home.root() + "/a.hgl";
  ASSERT_EQ(PlotOut(*f.form, f.program, request), 1);
  const std::string plot = kvtest::ReadText(request.PlotFileName);
  const uint32_t red = ColorIndexToRgb(12);
  const std::string pc = "PC12," + std::to_string(red & 0xFF) + "," + std::to_string((red >> 8) & 0xFF) +
                         "," + std::to_string((red >> 16) & 0xFF) + ";";
  EXPECT_NE(plot.find(pc), std::string::npos) << plot;
  EXPECT_NE(plot.find("UL4,"), std::string::npos) << plot;
  EXPECT_NE(plot.find("LT4,"), std::string::npos) << plot;
  // hp2xx reads the plot and draws the comment's line (in colour: a PPM).
  const std::string ppm = home.root() + "/a.ppm";
  ASSERT_EQ(test::RunProgram({"hp2xx", "-q", "-m", "pbm", "-f", ppm, request.PlotFileName}), 0);
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, depth = 0;
  in >> magic >> w >> h >> depth;
  in.get();
  ASSERT_EQ(magic, "P6");
  std::vector<unsigned char> rgb(std::size_t(w) * std::size_t(h) * 3);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
  int reddish = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    reddish += rgb[i] > 100 && rgb[i + 1] < 80 && rgb[i + 2] < 80;
  EXPECT_GT(reddish, 50);
}

}  // namespace
}  // namespace kv
