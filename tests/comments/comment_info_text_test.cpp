// The property information text: the text of each kind of comment and the
// polyline lengths and areas (against GEOS, tests/fixtures/comments/
// make_measure_cases.py).
#include "comments/comment_info_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <numbers>
#include <sstream>

#include "comments/comment_store.h"
#include "program/color_index.h"

namespace {

using kv::ComFLinDataTyp;
using kv::ComPntDataTyp;

// Coordinates are in micrometres, so 1000 is printed as 1.000 in millimetres. The code defaults to
// 0, which lets a plain vertex be written with its two coordinates alone.
struct TPt {
  int32_t x, y, code = 0;
};

// A polyline over points kept by the fixture.
struct TPolyline {
  // A deque keeps its elements in place when it grows at the end, so the prev and next pointers
  // taken while filling it stay valid; a vector could move its points and leave the links
  // dangling. A copied TPolyline would still point into the points of the original.
  std::deque<ComPntDataTyp> points;
  ComFLinDataTyp line;
  explicit TPolyline(const std::vector<TPt>& pts) {
    for (const TPt& p : pts) {
      ComPntDataTyp& q = points.emplace_back();
      q.x = p.x;
      q.y = p.y;
      q.code = p.code;
      if (points.size() > 1) {
        q.prev = &points[points.size() - 2];
        q.prev->next = &q;
      }
    }
    // front() and back() must not be called on an empty deque, so a polyline without points gets
    // null for both ends.
    line.firstPoint = points.empty() ? nullptr : &points.front();
    line.lastPoint = points.empty() ? nullptr : &points.back();
  }
};

// Square of side s at (x, y), closed, counter-clockwise unless cw.
std::vector<TPt> Square(int32_t x, int32_t y, int32_t s, int32_t firstCode = 0, bool cw = false) {
  // The fifth point repeats the first to close the square, but with code 0: a section code belongs
  // to the start of the section alone.
  std::vector<TPt> p{{x, y, firstCode}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
  // Exchanging the second and fourth corner reverses the direction, while the start and the
  // closing point stay where they are.
  if (cw) std::swap(p[1], p[3]);
  return p;
}

// Without further arguments the entity is printed as number 1 in unit 0, which is millimetres with
// three decimals.
std::vector<std::string> Lines(uint8_t kind, const kv::TComEntityHeader& e, uint8_t unit = 0, int n = 1) {
  return kv::ComInfoLines(kind, e, n, kv::TComInfoCaptions{}, unit);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used for comparing whole blocks and as the failure message, so that a mismatch shows the lines
// in their context.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(PropertyInformation, RectangleAndLongCircleBlocks) {
  kv::ComRecDataTyp r;
  r.xmin = 1000;
  r.ymin = 2000;
  r.xmax = 11000;
  r.ymax = 22000;
  r.layer = 3;
  r.lineColor = 1;
  r.lineWidth = 25;
  r.paintOn = 1;
  // The red part is read from the low byte, green from the next and blue from the third. Taking
  // the expected numbers from the palette keeps the test independent of the colour behind index 1.
  const uint32_t c = kv::ColorIndexToRgb(1);
  const std::string red = std::to_string(c & 0xFF), green = std::to_string((c >> 8) & 0xFF),
                    blue = std::to_string((c >> 16) & 0xFF);
  const std::vector<std::string> expected{"*4 <Rectangle>",
                                          "Layer3",
                                          "Line Color1 Red=" + red + " Green=" + green + " Blue=" + blue,
                                          "Line Width  0.250",
                                          "Paint Color0 Red=0 Green=0 Blue=0",
                                          "PaintON",
                                          "Total line length: 60.000",
                                          "Area:  200.000",
                                          "           X            Y",
                                          "Min        1.000        2.000",
                                          "Max       11.000       22.000"};
  EXPECT_EQ(Joined(Lines(kv::ckRectangle, r, 0, 4)), Joined(expected));

  // The same 10 by 20 mm box read as a long circle: the 10 mm side becomes the diameter of two
  // half-circle ends. The straight parts keep 2 * (20 - 10) = 20 mm and the ends add 10 pi; the
  // area is a 10 by 10 middle plus a circle of radius 5.
  const std::vector<std::string> ellipse = Lines(kv::ckEllipse, r);
  EXPECT_EQ(ellipse[0], "*1 <Long Circle>");
  EXPECT_EQ(ellipse[6], "Total line length:" + kv::PadFixed(7, 3, 60 - 40 + 10 * std::numbers::pi));
  EXPECT_EQ(ellipse[7], "Area:" + kv::PadFixed(9, 3, 200 - 100 + 25 * std::numbers::pi));
}

TEST(PropertyInformation, SquareWithWindowShowsOuterAndInnerParts) {
  // The window runs clockwise: its area still counts positive.
  std::vector<TPt> pts = Square(0, 0, 10000);
  // The window goes into the same point list, and its first code is what separates it from the
  // outline. The lengths add up, 4 * 10 + 4 * 2 = 48, while the areas subtract, 100 - 4 = 96.
  for (const TPt& p : Square(4000, 4000, 2000, kv::kSectionStartCode, true)) pts.push_back(p);
  TPolyline p(pts);
  const std::vector<std::string> lines = Lines(kv::ckPolyline, p.line);
  EXPECT_TRUE(Has(lines, "Total line length: 48.000= 40.000(Out)+  8.000(In)")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Area: 96.000=100.000(Out)-  4.000(In)")) << Joined(lines);
  // The window's first point is announced and listed as a line point.
  const auto at = std::find(lines.begin(), lines.end(), "Window start");
  // The next checks read the neighbours of this line, so the test has to end here when it is not
  // found.
  ASSERT_NE(at, lines.end());
  // The window code itself is shown as a length, as every line point code.
  EXPECT_EQ(*(at + 1), " 6        4.000        4.000       -0.010 Line");
  // The announcement stands between the outline's closing point, number 5, and the window's first
  // point, number 6: the numbering runs on across sections.
  EXPECT_EQ(*(at - 1), " 5        0.000        0.000        0.000 Line");
}

TEST(PropertyInformation, OpenPolylineHasLengthAndNoArea) {
  // A 3-4-5 triangle gives 5 mm for the first segment, and the second adds 6 mm. The end differs
  // from the start, so no area is enclosed.
  TPolyline p({{0, 0}, {3000, 4000}, {3000, 10000}});
  const std::vector<std::string> lines = Lines(kv::ckPolyline, p.line);
  EXPECT_TRUE(Has(lines, "Total line length: 11.000")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Area:  0.000")) << Joined(lines);
}

TEST(PropertyInformation, CentimetresUseTheUnitsDecimals) {
  kv::ComLinDataTyp l;
  l.x2 = 10000;
  // In unit 1, 10000 micrometres are 1 cm. Lengths and coordinates then carry four decimals and
  // areas five, so the 100 square millimetres of the square below read 1.00000.
  const std::vector<std::string> line = Lines(kv::ckLine, l, 1);
  EXPECT_TRUE(Has(line, "Total line length: 1.0000")) << Joined(line);
  EXPECT_TRUE(Has(line, " 2       1.0000       0.0000"));
  TPolyline p(Square(0, 0, 10000));
  const std::vector<std::string> square = Lines(kv::ckPolyline, p.line, 1);
  EXPECT_TRUE(Has(square, "Area:1.00000")) << Joined(square);
}

TEST(PropertyInformation, ArcAndCornerNotesOfPolylinePoints) {
  // A half circle of radius 5 mm (counter-clockwise), then a line with a
  // rounded corner of 1 mm, and an arc start with too few points after it.
  TPolyline p({{0, 0, kv::kArcStartCode},
               {5000, -5000, kv::kArcThroughCode},
               {10000, 0},
               {10000, 10000, 1000},
               {0, 10000},
               {0, 5000, kv::kArcStartCode},
               {0, 6000}});
  const std::vector<std::string> lines = Lines(kv::ckPolyline, p.line);
  EXPECT_TRUE(Has(lines, " 1        0.000        0.000        5.000 Arc start CCW")) << Joined(lines);
  // The radius stands on the line of the arc start, and the column stays blank for the
  // through-point.
  EXPECT_TRUE(Has(lines, " 2        5.000       -5.000              Arc midle"));
  EXPECT_TRUE(Has(lines, " 4       10.000       10.000        1.000 Line"));
  // An arc needs a through-point and an end after its start, and here a single point follows. The
  // measuring below takes that stretch as straight.
  EXPECT_TRUE(Has(lines, " 6        0.000        5.000Abnormal Arc start"));
  // Half circle 5 pi, 10 to the corner less 1, a quarter arc of radius 1,
  // 10 less 1 to the next point, 5 and 1 more.
  double outer, inner;
  kv::ReqLinLeng(p.line, outer, inner);
  EXPECT_NEAR(outer, 5000 * std::numbers::pi + 9000 + 500 * std::numbers::pi + 9000 + 5000 + 1000, 1.0);
  EXPECT_EQ(inner, 0);
}

TEST(PropertyInformation, ClosedArcsAndRoundedCornersMeasure) {
  // A full circle drawn as one arc back to its start: radius 5 mm.
  TPolyline circle({{0, 0, kv::kArcStartCode}, {10000, 0, kv::kArcThroughCode}, {0, 0}});
  double lo, li, ao, ai;
  kv::ReqLinLeng(circle.line, lo, li);
  kv::ReqLinArea(circle.line, ao, ai);
  EXPECT_NEAR(lo, 10000 * std::numbers::pi, 1e-6);
  EXPECT_NEAR(ao, 25e6 * std::numbers::pi, 1);
  // A 10 mm square with all three inner corners rounded by 2 mm, clockwise.
  TPolyline rounded({{0, 0}, {0, 10000, 2000}, {10000, 10000, 2000}, {10000, 0, 2000}, {0, 0}});
  kv::ReqLinLeng(rounded.line, lo, li);
  kv::ReqLinArea(rounded.line, ao, ai);
  // At a right angle a radius of 2000 takes 2000 from both sides and puts back a quarter arc of
  // 1000 pi. The corner at the start and end has no radius and stays sharp.
  EXPECT_NEAR(lo, 40000 - 3 * 4000 + 3 * 1000 * std::numbers::pi, 2);
  // A rounded corner loses the square of the radius less a quarter circle: 4e6 - pi * 1e6.
  EXPECT_NEAR(ao, 100e6 - 3 * (4e6 - std::numbers::pi * 1e6), 100);
}

TEST(PropertyInformation, TextBlockWithLargeControlPoint) {
  kv::ComTxtDatatyp t;
  t.controlPoint = 11;
  // The charset decides how the text bytes are decoded: with 128 the four bytes after the line
  // break become two characters, and the output is compared as Unicode text.
  t.charset = 128;
  t.height = 3500;
  t.width = 2000;
  t.lineSpacing = 1.5f;
  t.text =
      std::make_shared<const std::string>("ab\r\n\x93\xfa\x96\x7b");  // "ab", then two Shift-JIS characters
  t.fontName = std::make_shared<const std::string>("Gothic");
  const std::vector<std::string> lines = Lines(kv::ckText, t);
  EXPECT_TRUE(Has(lines, "TextControlPoint11:Large,Left   Lower")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Charset:128 SHIFTJIS_CHARSET"));
  EXPECT_TRUE(Has(lines, "Hight  3.500"));
  // The line spacing is stored as a factor and shown in percent, 1.5 as 150.00.
  EXPECT_TRUE(Has(lines, "Line Spacing Rate(%) 150.00"));
  const auto at = std::find(lines.begin(), lines.end(), "String:");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "ab");
  EXPECT_EQ(*(at + 2), "\u65e5\u672c");
}

TEST(PropertyInformation, DashedLineShowsTheFieldsTheDialogShows) {
  kv::ComLinDataTyp l;
  l.lineKind = 7;
  // Elements 1 to 3 hold the long dash, the short dash and the space between them, here 60, 10 and
  // 20 percent.
  l.gaps = {0, 60, 10, 20};
  l.cloud = 1;
  kv::TComInfoCaptions cap;
  cap.showShortDash = true;
  const std::vector<std::string> lines = kv::ComInfoLines(kv::ckLine, l, 2, cap, 0);
  EXPECT_EQ(lines[0], "*2 <Line1>");
  // The cloud mark is what gets named as the line kind, although lineKind is set as well.
  EXPECT_TRUE(Has(lines, "Line KindCloud Mark"));
  EXPECT_FALSE(Has(lines, "Long Down Length(%)60"));
  EXPECT_TRUE(Has(lines, "Up Length(%)20"));
  EXPECT_TRUE(Has(lines, "Short Down Length(%)10"));
  // No total length is given for this line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& s) { return s.starts_with("Total"); }), 0);
}

// The cases GEOS measured: lengths within half a micrometre per rounded
// piece, areas within a millionth.
TEST(PropertyInformation, LengthsAndAreasAgreeWithGeos) {
  std::ifstream in(KORVANE_FIXTURES "/comments/measure_cases.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string row;
  int cases = 0;
  while (std::getline(in, row)) {
    std::istringstream s(row);
    std::string tag;
    int n;
    s >> tag >> n;
    // A row holds a tag, the number of points, then x, y and code of each point, and last the
    // length, the area and the number of rounded pieces.
    std::vector<TPt> pts(static_cast<std::size_t>(n));
    for (TPt& p : pts) s >> p.x >> p.y >> p.code;
    double length, area;
    int steps;
    s >> length >> area >> steps;
    TPolyline p(pts);
    double lo, li, ao, ai;
    kv::ReqLinLeng(p.line, lo, li);
    kv::ReqLinArea(p.line, ao, ai);
    // The fixture has one length and one net area per case, so the outer and inner parts are added
    // for the length and subtracted for the area.
    EXPECT_NEAR(lo + li, length, 0.5 * steps + 1e-6) << row;
    // The relative tolerance takes over above an area of 1e6; below that, one square micrometre is
    // allowed.
    EXPECT_NEAR(ao - ai, area, std::max(1.0, area * 1e-6)) << row;
    ++cases;
  }
  // Without this count an empty or shortened fixture would pass, as the loop would have nothing to
  // compare.
  EXPECT_EQ(cases, 40);
}

}  // namespace
