// The table of arcs (tests/arc_table.h) through the SXF importer: ARC and
// a circular ELLIPSE_ARC, each in a compound figure that SFIG_LOCATE places
// turned, mirrored or stretched, every sweep in both senses, with the end
// angle written as start plus sweep (inside or outside 0 to 360).
#include <gtest/gtest.h>

#include <string>

#include "tests/arc_table.h"
#include "tests/sxf/sfc_files.h"

namespace {

using namespace kvtest::arcs;

class SxfArcTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SxfArcTable, ArcsAndEllipseArcsOfEveryPlacedFigure) {
  const TPlacement& p = Placements()[GetParam()];
  int checked = 0;
  // Coordinates of two decimals of a plotter unit.
  for (const TArc& a : Arcs()) {
    const bool clockwise = a.sweep < 0;
    const double end = a.Full() ? a.start + 360 : a.start + a.sweep;
    const std::string common = "1,1,1,1," + Num(a.centre.x) + "," + Num(a.centre.y) + ",";
    const std::string locate = "SFIG_LOCATE(1,'f'," + Num(p.tx) + "," + Num(p.ty) + "," + Num(p.rotation) +
                               "," + Num(p.sx) + "," + Num(p.sy) + ")";
    for (const bool ellipse : {false, true}) {
      const std::string feature = ellipse ? "ELLIPSE_ARC(" + common + Num(a.radius) + "," + Num(a.radius) +
                                                "," + (clockwise ? "1" : "0") + ",0.," + Num(a.start) + "," +
                                                Num(end) + ")"
                                          : "ARC(" + common + Num(a.radius) + "," + (clockwise ? "1" : "0") +
                                                "," + Num(a.start) + "," + Num(end) + ")";
      const kvtest::sfc::Read r = kvtest::sfc::ReadSfc(
          kvtest::sfc::Sfc("#1 = LAYER('l',1)\n#2 = COMPOUND_FIGURE('f',1)\n#3 = " + feature +
                           "\n#4 = SHEET('s',3,1,0,0)\n#5 = " + locate + "\n"));
      ASSERT_EQ(r.code, 0) << r.message;
      const std::string head = "IN;PU;AD1,1611;LT;PC1,0,0,0;PW0.13,1;SP1;";
      const std::string body = r.hpgl.substr(std::min(r.hpgl.size(), head.size()));
      TWant w{a, p};
      w.resolution = 0.01 / 40;
      ++checked;
      ExpectTheArc(Walk(body), w,
                   std::string(ellipse ? "ELLIPSE_ARC, " : "ARC, ") + Name(a) + ", placed " + p.name + ": " +
                       feature + ": " + body.substr(0, 200));
    }
  }
  EXPECT_GT(checked, 500);
}

INSTANTIATE_TEST_SUITE_P(Placements, SxfArcTable, ::testing::Range<std::size_t>(0, Placements().size()),
                         PlacementName);

}  // namespace
