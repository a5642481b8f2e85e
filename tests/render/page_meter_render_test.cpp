// The page meter on a drawn page: a page past its bound stops at the same
// record in every play and names itself once, and what is drawn after the
// page's play (the search results over it, a tool's marks) is never
// stopped by it.
#include <gtest/gtest.h>

#include <string>

#include "render/page_meter.h"
#include "tests/render/render_support.h"

namespace kv {
namespace {

using test::TRenderFixture;

// Page-covering rectangles of two sizes by turns: each paints the whole
// surface, so 40,000 of them pass any page's bound.
std::string CoveringRectangles(int n) {
  std::string hpgl = "IN;SP1;";
  for (int i = 0; i < n; ++i)
    hpgl += i % 2 ? "PA-20000,-20000;RA20000,20000;" : "PA-21000,-21000;RA21000,21000;";
  return hpgl + "SP2;PA0,0;PD100,100;";
}

TEST(PageMeterPlay, ACutPageStopsAtTheSameRecordEveryPlayAndLeavesLaterDrawingAlone) {
  TRenderFixture f;
  f.Load(CoveringRectangles(40000), 1201, 801, {0, 0, 3000, 2000});
  TPageMeter& meter = f.form->Context().meter();
  f.Render();
  ASSERT_EQ(meter.CutPages.size(), 1u) << meter.Used();
  const uint64_t leftOut = meter.CutPages.begin()->second;
  EXPECT_GT(leftOut, 0u);
  EXPECT_LT(leftOut, 120002u) << "three elements a rectangle";
  const uint64_t used = meter.Used();
  // A second play stops where the first did.
  f.Render();
  EXPECT_EQ(meter.CutPages.begin()->second, leftOut);
  EXPECT_EQ(meter.Used(), used);
  // After the play, a line over the page is drawn.
  f.dc = CreateImageDeviceContext(1201, 801);
  TOutputJob job(odBitmap);
  f.StartBitmapJob(job);
  TKorvane2Form::TUseJob use(*f.form, job);
  f.form->Context().SelectPen(1);
  f.form->Lines().MoveToWorld(0, 1000);
  f.form->Lines().LineToWorld(3000, 1000);
  EXPECT_GT(f.InkCount(), 1000);
}

}  // namespace
}  // namespace kv
