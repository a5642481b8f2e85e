// Quarter turns of the drawing data and the query overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render_support.h"

namespace kv {
namespace {

using test::TRenderFixture;

// Every record kind that carries coordinates, angles or factors, on two
// pages' worth of blocks.
std::string RichPlot() {
  // The \x03 after each LB text is the default label terminator; without it the label would
  // swallow the commands that follow. The second line of commands works in user units between SC
  // with values and the bare SC, which turns scaling off again.
  std::string s =
      "IN;SP1;PU100,200;PD300,400;CI50;AA100,100,45;DI1,-1;LBab\x03;DI-1,-1;LBc\x03;"
      "IP0,0,4000,2000;SC0,100,0,300;CI20;AA0,0,30;PU10,10;RA50,50;ER5,5;SC;"
      "FT3,20,30;FT4,30,-45;FT10,50;PU500,500;WG100,0,90;EW50,10,60;IW0,0,500,500;IW;AC10,10;"
      "PM0;PD0,0,100,0,100,100;PM1;PU200,200;PD260,200,260,230,200,230,200,200;PM1;CI30;PM2;FP;EP;FT1;";
  // Enough points to fill several blocks.
  for (int i = 0; i < 1500; ++i)
    s += "PD" + std::to_string(i * 3 - 2000) + "," + std::to_string(i % 97 - 50) + ";";
  // The loop's points run from x = -2000 to 2497 and y = -50 to 46, so both signs occur on both
  // axes.
  return s;
}

// Holds copies, not references, because RotateDrawing changes the drawing in place and the earlier
// state must outlive it.
struct TSnapshot {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<TPolygonVertex> vertices;
  std::vector<TPolygonHeader> headers;
  TExtents extents, page1;
  std::vector<TRasterImage> rasters;
};

TSnapshot Take(const TDrawing& d) {
  TSnapshot s;
  // Handles start at 1 and run up to and including Mark(). Find gives null for a handle without an
  // entry, and such gaps are skipped here and in the two loops below.
  for (uint32_t h = 1; h <= d.dl.blocks.Mark(); ++h)
    if (const auto* b = d.dl.blocks.Find(h)) s.blocks.emplace_back((*b)->begin(), (*b)->end());
  for (uint32_t h = 1; h <= d.polygons.headers.Mark(); ++h) {
    const auto* header = d.polygons.headers.Find(h);
    if (!header) continue;
    s.headers.push_back(*header);
    TPolygonVertex v;
    // Passing 0 asks for the first vertex and a returned 0 ends the walk. Vertices of all polygons
    // go into one flat list in handle order.
    for (uint32_t c = d.polygons.NextPolygonVertex(h, 0, v); c; c = d.polygons.NextPolygonVertex(h, c, v))
      s.vertices.push_back(v);
  }
  for (uint32_t h = 1; h <= d.rasters.Mark(); ++h)
    if (const auto* v = d.rasters.Find(h)) s.rasters.push_back(*v);
  s.extents = d.dl.DrawingExtents;
  s.page1 = d.dl.PageExtents(1);
  return s;
}

void ExpectSame(const TSnapshot& a, const TSnapshot& b) {
  // The size checks are ASSERTs because the loops index b by a's size; a failure leaves this
  // helper at once, but not the test that called it.
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t i = 0; i < a.blocks.size(); ++i) EXPECT_TRUE(a.blocks[i] == b.blocks[i]) << "block " << i;
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    EXPECT_EQ(a.vertices[i].X, b.vertices[i].X);
    EXPECT_EQ(a.vertices[i].Y, b.vertices[i].Y);
  }
  ASSERT_EQ(a.headers.size(), b.headers.size());
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    // Of each header only XMin, YMax and HatchAngle are compared, so a new header field needs its
    // own line here.
    EXPECT_EQ(a.headers[i].XMin, b.headers[i].XMin);
    EXPECT_EQ(a.headers[i].YMax, b.headers[i].YMax);
    EXPECT_EQ(a.headers[i].HatchAngle, b.headers[i].HatchAngle);
  }
  ASSERT_EQ(a.rasters.size(), b.rasters.size());
  for (std::size_t i = 0; i < a.rasters.size(); ++i) {
    EXPECT_EQ(a.rasters[i].bits, b.rasters[i].bits);
    EXPECT_EQ(a.rasters[i].header.h.biWidth, b.rasters[i].header.h.biWidth);
    EXPECT_EQ(a.rasters[i].header.h.biHeight, b.rasters[i].header.h.biHeight);
    EXPECT_EQ(a.rasters[i].header.h.biXPelsPerMeter, b.rasters[i].header.h.biXPelsPerMeter);
    EXPECT_EQ(a.rasters[i].header.colors, b.rasters[i].header.colors);
    EXPECT_EQ(a.rasters[i].xExtent, b.rasters[i].xExtent);
    EXPECT_EQ(a.rasters[i].left, b.rasters[i].left);
    EXPECT_EQ(a.rasters[i].top, b.rasters[i].top);
  }
  EXPECT_EQ(a.extents, b.extents);
  EXPECT_EQ(a.page1, b.page1);
}

// A 1-bit image of 10 x 3 pixels, rows bottom-up padded to 4 bytes.
TRasterImage SmallImage() {
  TRasterImage img;
  img.bitsPerPixel = 1;
  img.header.h.biWidth = 10;
  img.header.h.biHeight = 3;
  img.header.h.biXPelsPerMeter = 11811;
  img.header.colors = {0xFFFFFF, 0};
  // The box is 250 x 75 units for 10 x 3 pixels, that is 25 units a pixel both ways, and agrees
  // with xExtent and yExtent.
  img.left = 100, img.bottom = 50, img.right = 350, img.top = 125;
  img.xExtent = 250, img.yExtent = 75;
  // Bottom row first, leftmost pixel in the top bit: row 0 sets pixels 0 and 9, row 1 pixels 4 to
  // 7, row 2 all ten. The uneven pattern lets a swapped or mirrored axis show.
  img.bits = {0x80, 0x40, 0, 0, 0x0F, 0x00, 0, 0, 0xFF, 0xC0, 0, 0};
  return img;
}

TEST(Rotation, FourQuarterTurnsGiveBackTheSameBytes) {
  for (const int step : {1, 2, 3}) {
    TRenderFixture f;
    f.Load(RichPlot(), 101, 101, {0, 0, 1000, 1000});
    // Must come before the snapshot, or the raster counts would differ at the end.
    f.drawing->rasters.Add(SmallImage());
    const TSnapshot before = Take(*f.drawing);
    int32_t data = 1;
    // Step 1: 0 -> 90 -> 180 -> 270 -> 0; step 2: half turns; step 3: -90.
    for (int i = 1; i <= 4; ++i) {
      // Rotation codes run 1 to 4. With step 3 the requests are 4, 3, 2, 1: from data = 1, (0 + 3)
      // % 4 + 1 = 4. Four equal steps always end at code 1 again, a whole number of full turns.
      f.settings.RequestedRotation = (data - 1 + step) % 4 + 1;
      // Updates data to the rotation now held by the drawing; the next pass computes its request
      // from it.
      RotateDrawing(*f.form, data);
      EXPECT_EQ(data, f.settings.RequestedRotation);
    }
    ExpectSame(before, Take(*f.drawing));
  }
}

TEST(Rotation, AQuarterTurnMovesEveryKindOfRecord) {
  TRenderFixture f;
  f.Load("IN;SP1;PU100,200;DI0,1;FT3,20,30;IW10,20,30,40;AC7,8;", 101, 101, {0, 0, 1000, 1000});
  f.drawing->rasters.Add(SmallImage());
  // A copy, since the extents themselves are changed by the turn.
  const TExtents e0 = f.drawing->dl.DrawingExtents;
  int32_t data = 1;
  f.settings.RequestedRotation = 2;  // +90 degrees: (x, y) -> (-y, x)
  RotateDrawing(*f.form, data);
  TDisplayListReader r(f.drawing->dl, f.drawing->dl.DisplayListHead, 4);
  bool point = false, direction = false, fill = false, window = false, anchor = false;
  // Each case has to read exactly the operands of its record, even unused ones, or the next opcode
  // would be taken from the middle of the data.
  for (uint8_t op = r.NextOpcode(); op != opEnd && !r.Failed(); op = r.NextOpcode()) {
    switch (op) {
      case opPoint: {
        // Declarators in one declaration are evaluated left to right, so x is read before y;
        // function arguments would not guarantee that. PU100,200 becomes (-200, 100).
        const double x = r.Double(), y = r.Double();
        if (x == -200 && y == 100) point = true;
        break;
      }
      case opLabelDirection:
        if (r.Int32() == 180000) direction = true;  // 90 + 90 degrees
        break;
      case opFillType: {
        const uint8_t t = r.Byte();
        r.Int32();
        const int32_t a = r.Int32();
        // Angles here are in hundredths of a degree: 30 + 90 = 120 gives 12000. The label
        // direction above uses thousandths.
        if (t == 3 && a == 12000) fill = true;
        break;
      }
      case opInputWindow: {
        const int32_t x1 = r.Int32(), y1 = r.Int32(), x2 = r.Int32(), y2 = r.Int32();
        // (10, 20) goes to (-20, 10) and (30, 40) to (-40, 30). The corners are turned one by one
        // and not sorted again, so x1 ends up greater than x2.
        window = x1 == -20 && y1 == 10 && x2 == -40 && y2 == 30;
        break;
      }
      case opAnchorCorner: {
        const double x = r.Double(), y = r.Double();
        anchor = x == 7 && y == 8;  // the anchor corner is not turned
        break;
      }
      default: SkipRecord(r, op);
    }
  }
  EXPECT_TRUE(point);
  EXPECT_TRUE(direction);
  EXPECT_TRUE(fill);
  EXPECT_TRUE(window);
  EXPECT_TRUE(anchor);
  const TExtents& e = f.drawing->dl.DrawingExtents;
  // New x is minus old y, so the old maximum becomes the new minimum; new y is old x and keeps its
  // order.
  EXPECT_EQ(e.xmin, -e0.ymax);
  EXPECT_EQ(e.xmax, -e0.ymin);
  EXPECT_EQ(e.ymin, e0.xmin);
  // The image is now 3 wide and 10 high; its first column from the bottom
  // is its old top row read right to left.
  const TRasterImage& img = f.drawing->rasters[1];
  EXPECT_EQ(img.header.h.biWidth, 3);
  EXPECT_EQ(img.header.h.biHeight, 10);
  EXPECT_EQ(img.xExtent, 75);
  // The edges follow the same mapping: left and right are minus the old bottom and top, bottom and
  // top are the old right and left.
  EXPECT_EQ(img.left, -50);
  EXPECT_EQ(img.right, -125);
  EXPECT_EQ(img.bottom, 350);
  EXPECT_EQ(img.top, 100);
  // Old pixel (i, j) lands at (h - 1 - j, i); old (0, 0) is set.
  EXPECT_TRUE((img.bits[0 * 4] >> 5) & 1);   // new (2, 0)
  // A row of 3 pixels still takes 4 bytes, so row 9 starts at byte 36; pixel x is bit 7 - x of its
  // first byte.
  EXPECT_TRUE((img.bits[9 * 4] >> 7) & 1);   // old (9, 2) -> new (0, 9)
  EXPECT_FALSE((img.bits[9 * 4] >> 6) & 1);  // old (9, 1) -> new (1, 9)
}

TEST(QueryOverlay, DrawsTheResultListsInTheirPenColours) {
  TRenderFixture f;
  f.pens.PenTableColors[3] = PackRgb(0, 200, 0);
  f.Load("IN;", 101, 101, {0, 0, 1000, 1000});
  TChainSegment line;
  line.Tag = 3;
  line.Kind = 2;
  line.X1 = 100, line.Y1 = 500, line.X2 = 900, line.Y2 = 500;
  TChainSegment arc;
  arc.Kind = 0;
  // Both ends lie 300 units from the centre (500, 200), one due east and one due north, which
  // makes a quarter circle.
  arc.X1 = 800, arc.Y1 = 200, arc.X2 = 500, arc.Y2 = 500, arc.CX = 500, arc.CY = 200, arc.Direction = 1;
  TChainStore& c = f.drawing->chains;
  c.PushEmptyChain();
  c.NewChainSegment(line);
  c.NewChainSegment(arc);
  c.ChainCount = 1;

  {
    TOutputJob comments(odComment);
    TKorvane2Form::TUseJob use(*f.form, comments);
    // An arbitrary value other than the segment's pen 3, so that a pen selection by the overlay
    // would show.
    f.form->Context().CurrentPen = 7;
    DrawQueryOverlay(*f.form);
    EXPECT_EQ(f.form->Context().CurrentPen, 7);  // nothing at all on the comment conversion
  }
  TOutputJob bitmap(odBitmap);
  // The view spans 1000 units of 0.025 mm, or 25 mm, over 100 pixels: 4 pixels per mm.
  bitmap.DeviceUnitsPerMm = 4;
  bitmap.Surface = f.dc.get();
  {
    TKorvane2Form::TUseJob use(*f.form, bitmap);
    DrawQueryOverlay(*f.form);
  }
  EXPECT_EQ(f.dc->GetPixel(50, 50), PackRgb(0, 200, 0));
  // The quarter arc from (800, 200) counter-clockwise to (500, 500).
  const double a = 45 * M_PI / 180;
  // The arc's midpoint is about (712, 412) in plotter units, which rounds to pixel (71, 59).
  EXPECT_EQ(f.dc->GetPixel(int(std::lround((500 + 300 * std::cos(a)) / 10)),
                           int(std::lround(100 - (200 + 300 * std::sin(a)) / 10))),
            PackRgb(0, 200, 0));
  // Pixel (30, 80) is (300, 200) in plotter units, off both the line and the arc, so it must keep
  // the background.
  EXPECT_EQ(f.dc->GetPixel(30, 80), kWhite);
}

}  // namespace
}  // namespace kv
