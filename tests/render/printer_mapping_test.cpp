// The printer's page as the print command sets it up, seen on the calls a
// printer document receives: the mapping (origin at the printable area's
// centre, 0.001 inch or 0.1 mm units, y upwards) and the points of a frame
// placed by the margins and the plot position.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "render/plot_command.h"
#include "render/printer_setup.h"
#include "tests/render/fake_printer.h"
#include "tests/render/recording_dc.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace kv {
namespace {

struct TMapping {
  double originX = 0, originY = 0, scaleX = 0, scaleY = 0;
};

class TRecordingDocument : public TPrintDocument {
 public:
  TRecordingDocument(TMapping& mapping, std::vector<test::TRecordedCall>& calls)
      : mapping_(mapping), calls_(calls) {}
  TDeviceContext& Canvas() override { return dc_; }
  void SetMapping(double originX, double originY, double scaleX, double scaleY) override {
    mapping_ = {originX, originY, scaleX, scaleY};
  }
  bool End() override {
    calls_ = dc_.calls;
    return true;
  }

 private:
  TMapping& mapping_;
  std::vector<test::TRecordedCall>& calls_;
  test::TRecordingDc dc_{8, 8};
};

class TRecordingPrinters : public test::TFakePrinters {
 public:
  TMapping mapping;
  std::vector<test::TRecordedCall> calls;
  std::unique_ptr<TPrintDocument> BeginDocument(int, const TPrinterSettings&, const std::string&,
                                                const std::string&) override {
    return std::make_unique<TRecordingDocument>(mapping, calls);
  }
};

TEST(PrinterMapping, OriginUnitsAndThePlacedFrame) {
  const struct {
    const char* what;
    TOutputDevice device;
    uint8_t x, y;  // plot position: 0 left / top, 1 centre, 2 right / bottom
  } cases[] = {
      {"0.001 inch, left and bottom", odPrinterFine, 0, 2},
      {"0.1 mm, right and top", odPrinterRough, 2, 0},
      {"0.001 inch, centred", odPrinterFine, 1, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.what));
    TRecordingPrinters printers;
    TplSetPrinter printer(printers);
    printer.GetPrinterInfo(true);
    test::TRenderFixture fx;
    fx.settings.PlotScale = fx.settings.PlotScaleSetting = 1;
    fx.settings.PaperMarginLeft = 10, fx.settings.PaperMarginBottom = 12;
    fx.settings.PaperMarginRight = 14, fx.settings.PaperMarginTop = 16;
    fx.settings.PlotPositionX = c.x;
    fx.settings.PlotPositionY = c.y;
    fx.settings.AutoSelectPaperSetting = 0;
    // A 100 x 50 mm frame.
    fx.Load("IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;", 200, 200, TExtents{0, 0, 1000, 1000});
    TPlotRequest r;
    r.Device = c.device;
    r.Printer = &printer;
    ASSERT_EQ(PlotOut(*fx.form, fx.program, r), 1);
    const TPrinterGeometry& g = printer.Page;
    const double k = c.device == odPrinterFine ? 1000 / 25.4 : 10;
    // The origin at the printable area's centre; units of the mode, y up.
    EXPECT_EQ(printers.mapping.originX, g.HorzRes / 2 + 1);
    EXPECT_EQ(printers.mapping.originY, g.VertRes / 2 - 1);
    EXPECT_NEAR(printers.mapping.scaleX, g.LogPixelsX / 25.4 / k, 1e-9);
    EXPECT_NEAR(printers.mapping.scaleY, -g.LogPixelsY / 25.4 / k, 1e-9);
    // The frame's box in millimetres from the printable area's lower left.
    ASSERT_FALSE(printers.calls.empty());
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    const double mmX = 25.4 / g.LogPixelsX, mmY = 25.4 / g.LogPixelsY;
    for (const test::TRecordedCall& call : printers.calls)
      for (const TDcPoint& p : call.points) {
        const double px = printers.mapping.originX + p.x * printers.mapping.scaleX;
        const double py = printers.mapping.originY + p.y * printers.mapping.scaleY;
        x0 = std::min(x0, px * mmX), x1 = std::max(x1, px * mmX);
        y0 = std::min(y0, (g.VertRes - py) * mmY), y1 = std::max(y1, (g.VertRes - py) * mmY);
      }
    const double width = g.HorzRes * mmX, height = g.VertRes * mmY;
    // The plotted size is 100 x 50 mm (the view less 40 units a side, and
    // 1 mm); the frame lies 0.5 mm inside the view.
    const double left = c.x == 0   ? 10 + 0.5
                        : c.x == 2 ? width - 14 - 100 + 0.5
                                   : width / 2 + (10 - 14) / 2.0 - 50 + 0.5;
    const double bottom = c.y == 2   ? 12 + 0.5
                          : c.y == 0 ? height - 16 - 50 + 0.5
                                     : height / 2 + (12 - 16) / 2.0 - 25 + 0.5;
    EXPECT_NEAR(x1 - x0, 100, 0.2);
    EXPECT_NEAR(y1 - y0, 50, 0.2);
    EXPECT_NEAR(x0, left, 0.3);
    EXPECT_NEAR(y0, bottom, 0.3);
  }
}

}  // namespace
}  // namespace kv
