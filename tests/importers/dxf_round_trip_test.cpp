// The DXF export read back by the DXF reader: segment ends within a plotter
// unit, arcs and the pens named by the layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exporters/dxf/dxf_export.h"
#include "importers/dxf/dxf_import.h"
#include "program/settings.h"
#include "tests/test_support.h"

namespace kv {
namespace {

TEST(DxfRoundTrip, TheReaderGetsBackWhatTheExportWrote) {
  kvtest::TTempHome home;
  // Pen 1 red and pen 2 yellow: colour indexes 1 and 2.
  std::array<uint32_t, 256> colors{};
  colors[1] = 0x0000FF;
  colors[2] = 0x00FFFF;
  std::array<uint16_t, 256> widths{};
  std::array<uint8_t, 256> used{};
  widths.fill(35);
  used[1] = used[2] = 1;
  TDxfExport x;
  x.env.PenColors = x.env.PenTableColors = colors.data();
  x.env.PenWidths = widths.data();
  x.env.PenUsed = used.data();
  x.env.P2x = 10000;
  x.env.OutputFitFactor = 0.025;
  const std::string path = home.root() + "/trip.dxf";
  ASSERT_TRUE(x.BeginDxfFile(path, 0, 0, 0, 0, 1));
  // Pen 1: a polyline through odd points (millimetres, a quarter unit
  // off the grid of plotter units).
  x.env.CurrentPen = 1;
  x.PlotDxfPolyline(3, 1.0, 2.0);
  x.PlotDxfPolyline(2, 25.4, 2.0);
  x.PlotDxfPolyline(2, 25.4, 17.3);
  // Pen 2: a half circle of radius 10 mm about (50, 0) after a move.
  x.env.CurrentPen = 2;
  x.PlotDxfPolyline(3, 60, 0);
  x.WriteDxfArc(false, 1, 1, 2000, 0, 400, 0, 180, 1, 0, 0);
  ASSERT_EQ(x.EndDxfFile(), 0);

  const std::string text = kvtest::ReadText(path);
  TSettings s;
  std::string hpgl, info;
  ASSERT_EQ(
      ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), s,
                    false, 0, hpgl, info),
      0);
  const std::string body = hpgl.substr(std::min(hpgl.size(), hpgl.find("SP")));
  // Every absolute point the reader wrote, in order.
  std::vector<std::pair<double, double>> points;
  for (size_t at = body.find("PA"); at != std::string::npos; at = body.find("PA", at + 2)) {
    double x = 0, y = 0;
    if (std::sscanf(body.c_str() + at + 2, "%lf,%lf", &x, &y) == 2) points.emplace_back(x, y);
  }
  // Within one plotter unit of what was written (1 mm is 40 units).
  const auto has = [&](double x, double y) {
    return std::any_of(points.begin(), points.end(), [&](const auto& p) {
      return std::fabs(p.first - x) <= 1 && std::fabs(p.second - y) <= 1;
    });
  };
  for (const auto& [x, y] :
       std::initializer_list<std::pair<double, double>>{{40, 80}, {1016, 80}, {1016, 692}, {2400, 0}})
    EXPECT_TRUE(has(x, y)) << x << "," << y << " in " << body;
  // The pens come back from the layers' colours, in order; the half circle
  // as an arc about its centre.
  const size_t pen1 = body.find("SP1;"), pen2 = body.find("SP2;");
  ASSERT_NE(pen1, std::string::npos) << body;
  ASSERT_NE(pen2, std::string::npos) << body;
  EXPECT_LT(pen1, pen2);
  EXPECT_LT(pen1, body.find("PA1016,692"));
  EXPECT_NE(body.find("AA2000,0,180;", pen2), std::string::npos) << body;
}

}  // namespace
}  // namespace kv
