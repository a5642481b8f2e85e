// Small boards through the whole Gerber and drill import and the renderer,
// with the import colours (pen 0 white, the background-colour pen change
// off), against pictures the test computes itself from the boards' shapes:
// a negative image, a thermal flashed over a pad and routed slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "importers/gerber_import.h"
#include "tests/render/gerber_pictures.h"

namespace {

using kvtest::TMask;

constexpr double kDpi = 200;
// Pixels whose centre lies this close (inches) to an edge of a shape are
// not compared: the renderer's rounding decides them.
constexpr double kEdge = 1.5 / kDpi;

// The expected ink at a point (inches), and the distance from the point
// to the nearest edge of the shapes.
struct TExpected {
  std::function<bool(double, double)> ink;
  std::function<double(double, double)> edge;
};

// Imports `text`, renders it over the window x0..x1, y0..y1 (inches) and
// counts the pixels that differ from the expected picture.
int WrongPixels(const std::string& text, const std::string& name, double x0, double y0, double x1, double y1,
                const TExpected& want, std::string& message, int* compared = nullptr) {
  std::string hpgl, info;
  const int code = kv::ReadGerberMemory(text, name, std::string(), {}, hpgl, info, message);
  EXPECT_EQ(code, 0) << message;
  // (The windows are whole plotter units: 0.025 mm.)
  auto units = [](double inches) { return int32_t(std::lround(inches * 1016)); };
  const TMask got = kvtest::RenderHpglView(hpgl, kDpi, {units(x0), units(y0), units(x1), units(y1)});
  int wrong = 0, n = 0;
  for (int py = 0; py < got.h; ++py) {
    for (int px = 0; px < got.w; ++px) {
      const double x = x0 + (px + 0.5) / kDpi, y = y1 - (py + 0.5) / kDpi;
      if (want.edge(x, y) < kEdge) continue;
      ++n;
      const bool ink = got.ink[std::size_t(py) * std::size_t(got.w) + std::size_t(px)] != 0;
      if (ink != want.ink(x, y)) ++wrong;
    }
  }
  if (compared) *compared = n;
  return wrong;
}

double Box(double x, double y, double x0, double y0, double x1, double y1) {
  return std::min({std::fabs(x - x0), std::fabs(x - x1), std::fabs(y - y0), std::fabs(y - y1)});
}

// In a negative image the flashes are clear: with the import colours they
// show the paper inside the dark rectangle of the image's bounds.
TEST(GerberBoardPixels, NegativeImageShowsClearAreasAsPaper) {
  const std::string board =
      "%FSLAX24Y24*%%MOIN*%%IPNEG*%\n"
      "%ADD10C,0.200*%%ADD11R,0.300X0.100*%\n"
      "D10*X2000Y2000D03*X8000Y5000D03*D11*X5000Y6000D03*M02*\n";
  // The image's bounds: x 0.1 to 0.9, y 0.1 to 0.65.
  auto inCircle = [](double x, double y, double cx, double cy) { return std::hypot(x - cx, y - cy) < 0.1; };
  auto inBar = [](double x, double y) { return std::fabs(x - 0.5) < 0.15 && std::fabs(y - 0.6) < 0.05; };
  TExpected want;
  want.ink = [&](double x, double y) {
    const bool inside = x > 0.1 && x < 0.9 && y > 0.1 && y < 0.65;
    return inside && !inCircle(x, y, 0.2, 0.2) && !inCircle(x, y, 0.8, 0.5) && !inBar(x, y);
  };
  want.edge = [](double x, double y) {
    return std::min({Box(x, y, 0.1, 0.1, 0.9, 0.65), std::fabs(std::hypot(x - 0.2, y - 0.2) - 0.1),
                     std::fabs(std::hypot(x - 0.8, y - 0.5) - 0.1), Box(x, y, 0.35, 0.55, 0.65, 0.65)});
  };
  std::string message;
  int compared = 0;
  EXPECT_EQ(WrongPixels(board, "negative.gbr", 0, 0, 1, 0.75, want, message, &compared), 0);
  EXPECT_GT(compared, 20000);
}

// A thermal macro (dark ring, clear centre and clear cross) flashed over a
// square pad: the cuts belong to the thermal alone, the pad stays whole.
// Flashed alone, the thermal keeps its cuts.
TEST(GerberBoardPixels, ThermalOverPadLeavesThePadWhole) {
  const std::string board =
      "%FSLAX24Y24*%%MOIN*%\n"
      "%AMTHERM*1,1,0.25,0,0*1,0,0.15,0,0*21,0,0.3,0.04,0,0,0*21,0,0.04,0.3,0,0,0*%\n"
      "%ADD10R,0.300X0.300*%%ADD11THERM*%\n"
      "D10*X0Y0D03*D11*X0Y0D03*X5000Y0D03*M02*\n";
  auto thermal = [](double x, double y) {
    const double r = std::hypot(x, y);
    return r < 0.125 && r > 0.075 && std::fabs(x) > 0.02 && std::fabs(y) > 0.02;
  };
  TExpected want;
  want.ink = [&](double x, double y) {
    return (std::fabs(x) < 0.15 && std::fabs(y) < 0.15) || thermal(x - 0.5, y);
  };
  want.edge = [](double x, double y) {
    const double u = x - 0.5, r = std::hypot(u, y);
    return std::min({Box(x, y, -0.15, -0.15, 0.15, 0.15), std::fabs(r - 0.125), std::fabs(r - 0.075),
                     std::fabs(std::fabs(u) - 0.02), std::fabs(std::fabs(y) - 0.02)});
  };
  std::string message;
  EXPECT_EQ(WrongPixels(board, "thermal.gbr", -0.25, -0.25, 0.75, 0.25, want, message), 0);
}

// Small round flashes (a silk layer's 0.35 mm dots, a few pixels across)
// stay round and keep their area: each covers pi r^2 pixels within a band
// of half a pixel about its edge, its box is as wide as high (within the
// rounding of a pixel), and no corner pixel of its box is ink, as it would
// be for a square of the diameter's width.
TEST(GerberBoardPixels, SmallFlashesKeepTheirArea) {
  constexpr double kDotsPerInch = 400;
  for (const double d : {0.35, 0.5, 0.8}) {
    SCOPED_TRACE(d);
    char board[160];
    std::snprintf(board, sizeof board, "%%FSLAX46Y46*%%%%MOMM*%%\n%%ADD10C,%.3f*%%\nD10*X0Y0D03*M02*\n", d);
    std::string hpgl, info, message;
    ASSERT_EQ(kv::ReadGerberMemory(board, "dot.gbr", std::string(), {}, hpgl, info, message), 0) << message;
    const int32_t span = 40;  // plotter units: 1 mm
    const TMask got = kvtest::RenderHpglView(hpgl, kDotsPerInch, {-span, -span, span, span});
    int count = 0, x0 = got.w, x1 = -1, y0 = got.h, y1 = -1;
    for (int y = 0; y < got.h; ++y)
      for (int x = 0; x < got.w; ++x)
        if (got.ink[std::size_t(y) * std::size_t(got.w) + std::size_t(x)]) {
          ++count;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    const double r = d / 2 / 25.4 * kDotsPerInch;
    EXPECT_NEAR(count, M_PI * r * r, M_PI * r);
    ASSERT_GE(x1, x0);
    EXPECT_LE(std::abs((x1 - x0) - (y1 - y0)), 1);
    for (const int y : {y0, y1})
      for (const int x : {x0, x1})
        EXPECT_FALSE(got.ink[std::size_t(y) * std::size_t(got.w) + std::size_t(x)]);
  }
}

// Rounded-rectangle pads as KiCad writes them (an outline, a circle on each
// corner and a line along each edge, all as wide as the rounding), one
// upright and one turned by 30 degrees, in a plain and a mirrored image:
// each pad is its rectangle grown by the radius, corners round.
TEST(GerberBoardPixels, RoundedRectanglePadsHaveRoundCorners) {
  const double hw = 0.15, hh = 0.1, r = 0.05, turn = 30 * M_PI / 180;
  std::string board =
      "%FSLAX26Y26*%%MOIN*%%MIRROR%\n"
      "%AMRR*4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*1,1,$1+$1,$2,$3*1,1,$1+$1,$4,$5*1,1,$1+$1,$6,$7*"
      "1,1,$1+$1,$8,$9*20,1,$1+$1,$2,$3,$4,$5,0*20,1,$1+$1,$4,$5,$6,$7,0*20,1,$1+$1,$6,$7,$8,$9,0*"
      "20,1,$1+$1,$8,$9,$2,$3,0*%\n";
  for (const double a : {0.0, turn}) {
    board += a == 0 ? "%ADD10RR," : "%ADD11RR,";
    char corner[64];
    std::snprintf(corner, sizeof corner, "%.6f", r);
    board += corner;
    for (const auto& [u, v] : {std::pair{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}) {
      std::snprintf(corner, sizeof corner, "X%.6fX%.6f", u * std::cos(a) - v * std::sin(a),
                    u * std::sin(a) + v * std::cos(a));
      board += corner;
    }
    board += "*%\n";
  }
  board += "D10*X0Y0D03*D11*X600000Y0D03*M02*\n";
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    std::string text = board;
    text.replace(text.find("%MIRROR%"), 8, mirrored ? "%MIA1*%" : "");
    const double side = mirrored ? -1 : 1;
    // The distance from a point to the pad at (cx, 0) turned by angle a.
    auto pad = [&](double x, double y, double cx, double a) {
      const double dx = x - cx, u = dx * std::cos(a) + y * std::sin(a),
                   v = -dx * std::sin(a) + y * std::cos(a);
      return std::hypot(std::max(std::fabs(u) - hw, 0.0), std::max(std::fabs(v) - hh, 0.0));
    };
    auto distance = [&](double x, double y) {
      return std::min(pad(x, y, 0, 0), pad(x, y, side * 0.6, side * turn));
    };
    TExpected want;
    want.ink = [&](double x, double y) { return distance(x, y) < r; };
    want.edge = [&](double x, double y) { return std::fabs(distance(x, y) - r); };
    std::string message;
    int compared = 0;
    const double x0 = mirrored ? -0.85 : -0.25;
    EXPECT_EQ(WrongPixels(text, "pads.gbr", x0, -0.25, x0 + 1.1, 0.25, want, message, &compared), 0);
    EXPECT_GT(compared, 20000);
  }
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Routed slots as KiCad writes oval holes: G00 to the start draws nothing,
// the G01 line is as wide as the tool, and nothing joins the slots to each
// other or to the hole before them. A G85 slot is cut the same way from its
// first point to its second, and the hole after it is a hole again.
TEST(GerberBoardPixels, RoutedSlotsAreAsWideAsTheirTool) {
  const std::string drill =
      "M48\nMETRIC\nT1C1.000\n%\nG90\nG05\nT1\nX5.0Y5.0\n"
      "G00X10.0Y5.0\nM15\nG01X20.0Y5.0\nM16\nG05\n"
      "G00X10.0Y15.0\nM15\nG01X10.0Y25.0\nM16\nG05\n"
      "X18.0Y12.0G85X26.0Y20.0\nX22.0Y27.0\nM30\n";
  const double mm = 1 / 25.4, r = 0.5 * mm;
  struct TSeg {
    double ax, ay, bx, by;
  };
  const TSeg segs[] = {{5, 5, 5, 5}, {10, 5, 20, 5}, {10, 15, 10, 25}, {18, 12, 26, 20}, {22, 27, 22, 27}};
  auto distance = [&](double x, double y) {
    double d = 1e9;
    for (const TSeg& s : segs) {
      const double sx = s.bx == s.ax && s.by == s.ay
                            ? std::hypot(x - s.ax * mm, y - s.ay * mm)
                            : SegmentDistance(x, y, s.ax * mm, s.ay * mm, s.bx * mm, s.by * mm);
      d = std::min(d, sx);
    }
    return d;
  };
  TExpected want;
  want.ink = [&](double x, double y) { return distance(x, y) < r; };
  want.edge = [&](double x, double y) { return std::fabs(distance(x, y) - r); };
  std::string message;
  int compared = 0;
  EXPECT_EQ(WrongPixels(drill, "slots.drl", 0, 0, 30 * mm, 30 * mm, want, message, &compared), 0);
  EXPECT_GT(compared, 40000);
}

}  // namespace
