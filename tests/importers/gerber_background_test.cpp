// The clear background a Gerber image is drawn on lies under the image:
// its rectangle is the extents of what is drawn, whatever the image's
// rotation, justification, offset, mirror and scale, for a flash of every
// aperture kind and of the macro primitives; and a rectangle aperture
// turned by a layer rotation that is no quarter turn is drawn turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "importers/gerber/gerber_draw.h"
#include "tests/importers/gerber_test_support.h"
#include "tests/importers/hpgl_commands.h"

namespace {

struct TBox {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void Add(double x, double y) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

// The background's rectangle (the first "PA" and "RA" in the clear pen) and
// the extents of every point and arc drawn after it.
struct TDrawnImage {
  TBox background, drawn;
  bool ok = false;
};

TDrawnImage Drawn(const std::string& gerber) {
  TDrawnImage d;
  kvtest::TGerberRead r = kvtest::ReadGerber(gerber);
  if (!r.image) return d;
  kv::TGerberOutput out;
  kv::DrawGerberImage(*r.image, 1, out, {});
  const std::string s = out.Text();
  // The background in the clear pen: 0, or the pen of a negative image.
  if (!s.starts_with("SP0;PA") && !s.starts_with("SP1;PA")) return d;
  // The background: the first point and the rectangle to the second.
  int seen = 0;
  double px = 0, py = 0;
  kvtest::ForEachHpglCommand(s, [&](const std::string& cmd, const std::vector<double>& v) {
    if (seen < 2) {
      if ((cmd == "PA" || cmd == "RA") && v.size() == 2) {
        d.background.Add(v[0], v[1]);
        ++seen;
      }
      return;
    }
    if (cmd == "PA") {
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        px = v[k], py = v[k + 1];
        d.drawn.Add(px, py);
      }
    } else if (cmd == "AA" && v.size() >= 3) {
      const double r0 = std::hypot(px - v[0], py - v[1]), a0 = std::atan2(py - v[1], px - v[0]);
      const int n = 3600;
      for (int k = 0; k <= n; ++k) {
        const double t = a0 + v[2] * std::numbers::pi / 180 * k / n;
        d.drawn.Add(v[0] + r0 * std::cos(t), v[1] + r0 * std::sin(t));
      }
      const double t = a0 + v[2] * std::numbers::pi / 180;
      px = v[0] + r0 * std::cos(t), py = v[1] + r0 * std::sin(t);
    }
  });
  if (seen < 2) return d;
  d.ok = true;
  return d;
}

struct TAperture {
  const char* what;
  std::string definition;  // "%AM...%" (if any) and "%ADD10...*%"
  bool exact;              // the bounds are the shape's own, not a larger box around it
};

// The background of the image lies under everything drawn, within a
// plotter unit, and is the drawn extents themselves for an exact aperture
// (a polygon is bounded by its circle).
void ExpectBackgroundUnderImage(const TAperture& ap, const std::string& gerber) {
  const TDrawnImage d = Drawn(gerber);
  ASSERT_TRUE(d.ok) << gerber;
  const double tolerance = 1.0;
  const TBox& b = d.background;
  const TBox& e = d.drawn;
  EXPECT_LE(b.x0, e.x0 + tolerance) << ap.what << ": " << gerber;
  EXPECT_LE(b.y0, e.y0 + tolerance) << ap.what << ": " << gerber;
  EXPECT_GE(b.x1, e.x1 - tolerance) << ap.what << ": " << gerber;
  EXPECT_GE(b.y1, e.y1 - tolerance) << ap.what << ": " << gerber;
  if (ap.exact) {
    EXPECT_NEAR(b.x0, e.x0, tolerance) << ap.what << ": " << gerber;
    EXPECT_NEAR(b.y0, e.y0, tolerance) << ap.what << ": " << gerber;
    EXPECT_NEAR(b.x1, e.x1, tolerance) << ap.what << ": " << gerber;
    EXPECT_NEAR(b.y1, e.y1, tolerance) << ap.what << ": " << gerber;
  }
}

}  // namespace

TEST(GerberBackground, LiesUnderTheImageAtEveryRotationJustificationOffsetMirrorAndScale) {
  const TAperture apertures[] = {
      {"circle", "%ADD10C,2.0*%", true},
      {"rectangle", "%ADD10R,4.0X1.0*%", true},
      {"obround", "%ADD10O,4.0X1.0*%", true},
      {"polygon", "%ADD10P,4.0X6*%", false},
      {"macro circle", "%AMM*1,1,2,1,0.5*%%ADD10M*%", true},
      {"macro outline, turned", "%AMM*4,1,3,0,0,3,0,3,2,0,0,30*%%ADD10M*%", true},
      {"macro polygon", "%AMM*5,1,6,1,1,3,0*%%ADD10M*%", false},
      // Unturned, its bounds reach half its width past its butt ends.
      {"macro line 20", "%AMM*20,1,0.5,0,0,4,1,0*%%ADD10M*%", false},
      {"macro line 20, turned", "%AMM*20,1,0.5,0,0,4,1,30*%%ADD10M*%", true},
      {"macro line 21, turned", "%AMM*21,1,4,2,1,1,30*%%ADD10M*%", true},
      {"macro line 22", "%AMM*22,1,4,2,0,0,0*%%ADD10M*%", true},
      {"macro line 22, turned", "%AMM*22,1,4,2,0,0,45*%%ADD10M*%", true},
  };
  const char* rotations[] = {"", "%IR90*%", "%IR180*%", "%IR270*%"};
  const char* justifications[] = {"", "%IJACBC*%", "%IJALBL*%", "%IJA1.5B-2.0*%"};
  const char* offsets[] = {"", "%IOA1.0B2.0*%"};
  const char* mirrors[] = {"", "%MIA1B0*%", "%MIA1B1*%"};
  const char* scales[] = {"", "%SFA2.0B2.0*%"};
  int cases = 0;
  for (const TAperture& ap : apertures)
    for (const char* rotation : rotations)
      for (const char* justification : justifications)
        for (const char* offset : offsets)
          for (const char* mirror : mirrors)
            for (const char* scale : scales) {
              const std::string gerber = std::string("%FSLAX24Y24*%%MOMM*%") + rotation + justification +
                                         offset + mirror + scale + ap.definition + "D10*X50000Y30000D03*M02*";
              ExpectBackgroundUnderImage(ap, gerber);
              ++cases;
            }
  EXPECT_EQ(cases, 12 * 4 * 4 * 2 * 3 * 2);
}

TEST(GerberBackground, ARectangleUnderALayerRotationIsDrawnTurned) {
  // 4 x 1 mm at 45 degrees reaches 2.5 / sqrt(2) mm each way from its
  // centre; drawn upright between two turned corners it reached less.
  const TDrawnImage d = Drawn("%FSLAX24Y24*%%MOMM*%%RO45*%%ADD10R,4.0X1.0*%D10*X0Y0D03*M02*");
  ASSERT_TRUE(d.ok);
  const double half = (4.0 + 1.0) / 2 / std::sqrt(2.0) * 40;  // plotter units
  EXPECT_NEAR(d.drawn.x0, -half, 1);
  EXPECT_NEAR(d.drawn.x1, half, 1);
  EXPECT_NEAR(d.drawn.y0, -half, 1);
  EXPECT_NEAR(d.drawn.y1, half, 1);
  EXPECT_NEAR(d.background.x0, -half, 1);
  EXPECT_NEAR(d.background.y1, half, 1);
}

// Every copy of a step and repeat block is drawn where the image and layer
// transforms put the block, and the background covers them all: the steps
// turn, mirror and scale with the image, whatever blocks come together
// (image rotation, mirror, scale, offset, layer rotation, image polarity),
// for flashes of several apertures and for a region.
TEST(GerberBackground, CoversEveryStepAndRepeatCopyUnderTheImageAndLayerBlocks) {
  const TAperture apertures[] = {
      {"circle", "%ADD10C,2.0*%D10*X50000Y30000D03*", true},
      {"rectangle", "%ADD10R,4.0X1.0*%D10*X50000Y30000D03*", true},
      {"obround", "%ADD10O,4.0X1.0*%D10*X50000Y30000D03*", true},
      {"polygon", "%ADD10P,4.0X6*%D10*X50000Y30000D03*", false},
      {"macro line 21, turned", "%AMM*21,1,4,2,1,1,30*%%ADD10M*%D10*X50000Y30000D03*", true},
      {"region", "G36*X10000Y10000D02*X40000Y10000D01*X40000Y30000D01*X10000Y10000D01*G37*", true},
  };
  const char* repeats[] = {"%SRX2Y2I30.0J20.0*%", "%SRX3Y1I-12.0J0*%", "%SRX1Y3I0J-7.5*%"};
  const char* rotations[] = {"", "%IR90*%", "%IR180*%", "%IR270*%"};
  const char* mirrors[] = {"", "%MIA1B0*%", "%MIA0B1*%"};
  const char* others[] = {"", "%SFA2.0B2.0*%", "%IOA1.0B-2.0*%", "%IPNEG*%"};
  const char* layers[] = {"", "%RO90*%", "%RO30*%"};
  int cases = 0;
  for (const TAperture& ap : apertures)
    for (const char* repeat : repeats)
      for (const char* rotation : rotations)
        for (const char* mirror : mirrors)
          for (const char* other : others)
            for (const char* layer : layers) {
              const std::string gerber = std::string("%FSLAX24Y24*%%MOMM*%") + rotation + mirror + other +
                                         layer + repeat + ap.definition + "%SRX1Y1I0J0*%M02*";
              ExpectBackgroundUnderImage(ap, gerber);
              ++cases;
            }
  EXPECT_EQ(cases, 6 * 3 * 4 * 3 * 4 * 3);
}

// The copies stand where the format puts them: %IR90 with a 2 x 2 block of
// steps 30 and 20 turns the steps too, so the four flashes of a 2 mm circle
// at (5, 3) land at (-3, 5), (-23, 5), (-3, 35) and (-23, 35).
TEST(GerberBackground, StepsTurnWithTheImage) {
  const TDrawnImage d =
      Drawn("%FSLAX24Y24*%%MOMM*%%IR90*%%SRX2Y2I30.0J20.0*%%ADD10C,2.0*%D10*X50000Y30000D03*M02*");
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(d.drawn.x0, (-23 - 1) * 40.0, 1);
  EXPECT_NEAR(d.drawn.x1, (-3 + 1) * 40.0, 1);
  EXPECT_NEAR(d.drawn.y0, (5 - 1) * 40.0, 1);
  EXPECT_NEAR(d.drawn.y1, (35 + 1) * 40.0, 1);
  EXPECT_NEAR(d.background.x0, d.drawn.x0, 1);
  EXPECT_NEAR(d.background.y1, d.drawn.y1, 1);
}

// Every macro primitive turns about the macro's origin (its centre or
// corner moves with the rotation), drawn as one joined shape and drawn
// primitive by primitive (a hairline in the macro keeps it from being
// joined): the flash at the origin covers the box the format gives.
TEST(GerberBackground, MacroPrimitivesTurnAboutTheMacroOrigin) {
  const struct {
    const char* what;
    const char* primitive;  // turned by 90 degrees
    double x0, y0, x1, y1;  // its box on the plot, mm
    double ix, iy;          // a point inside it for the hairline, mm
    double tolerance;       // mm
  } cases[] = {
      {"centre line 21 at (1, 1)", "21,1,4,2,1,1,90", -2, -1, 0, 3, -1, 1, 0.03},
      {"corner line 22 at (1, 1)", "22,1,4,2,1,1,90", -3, 1, -1, 5, -2, 3, 0.03},
      {"polygon at (2, 0)", "5,1,4,2,0,2,90", -1, 1, 1, 3, 0, 2, 0.03},
      {"thermal at (2, 0)", "7,2,0,3,2,0.5,90", -1.5, 0.5, 1.5, 3.5, 0, 3, 0.05},
      {"moire at (2, 0)", "6,2,0,3,0.2,0.2,2,0.1,4,90", -2, 0, 2, 4, 0, 2, 0.05},
  };
  for (const auto& c : cases) {
    for (const bool joined : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (joined ? ", joined" : ", one by one"));
      std::string macro = std::string("%AMM*") + c.primitive + "*";
      if (!joined) {
        char hair[96];
        std::snprintf(hair, sizeof hair, "20,1,0,%g,%g,%g,%g,0*", c.ix, c.iy, c.ix, c.iy + 0.01);
        macro += hair;
      }
      const std::string gerber = "%FSLAX24Y24*%%MOMM*%" + macro + "%%ADD10M*%D10*X0Y0D03*M02*";
      const TDrawnImage d = Drawn(gerber);
      ASSERT_TRUE(d.ok) << gerber;
      const double t = c.tolerance * 40;
      EXPECT_NEAR(d.drawn.x0, c.x0 * 40, t) << gerber;
      EXPECT_NEAR(d.drawn.y0, c.y0 * 40, t) << gerber;
      EXPECT_NEAR(d.drawn.x1, c.x1 * 40, t) << gerber;
      EXPECT_NEAR(d.drawn.y1, c.y1 * 40, t) << gerber;
      EXPECT_NEAR(d.background.x0, d.drawn.x0, t) << gerber;
      EXPECT_NEAR(d.background.y1, d.drawn.y1, t) << gerber;
    }
  }
}
