// The device objects: the registration, and the player's calls pinned on a
// recording device that writes one line per primitive. The player asks the
// device's capabilities, so the same page gives other calls when they
// change.
#include "render/devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exporters/sxf/sxf_writer.h"
#include "render_support.h"

namespace kv::test {
namespace {

// Centred view coordinates as they reach the device, the pens it is given
// with their colours, nothing drawn anywhere.
class TRecordingDevice final : public TDevice {
 public:
  TRecordingDevice(const TDeviceCaps& caps, std::vector<std::string>& log)
      : TDevice(odScreen, caps), log_(log) {}
  void CentredToDevice(const TRenderContext&, double cx, double cy, double& X, double& Y) const override {
    X = cx;
    Y = cy;
  }
  void SelectPen(TRenderContext& rc, int n, double) override {
    char s[32];
    std::snprintf(s, sizeof s, "pen %d %06X", n, unsigned(rc.job().PenColors[n]));
    log_.push_back(s);
  }
  // With arcs of its own, an arc record is one call.
  bool nativeArcs = false;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override {
    if (!nativeArcs) return TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    char s[80];
    std::snprintf(s, sizeof s, "arc %g,%g r%g %g..%g", cx, cy, r, a0, a1);
    log_.push_back(s);
  }
  void FillPolygon(TRenderContext&, uint32_t, bool nonzero) override {
    log_.push_back(nonzero ? "fill polygon nonzero" : "fill polygon even-odd");
  }
  void FillRectangle(TRenderContext&, double left, double bottom, double right, double top) override {
    char s[80];
    std::snprintf(s, sizeof s, "fill rect %g,%g %g,%g", left, bottom, right, top);
    log_.push_back(s);
  }
  void ResetClipWindow(TRenderContext&, const std::array<int32_t, 4>&) override {
    log_.push_back("clip view");
  }
  void ClipToWindow(TRenderContext&, const std::array<int32_t, 4>& w) override {
    char s[64];
    std::snprintf(s, sizeof s, "clip %d,%d %d,%d", w[0], w[1], w[2], w[3]);
    log_.push_back(s);
  }
  void MoveTo(TRenderContext&, int32_t cx, int32_t cy) override { Add('M', cx, cy); }
  void LineTo(TRenderContext&, int32_t cx, int32_t cy) override { Add('L', cx, cy); }

 private:
  void Add(char c, int32_t x, int32_t y) {
    log_.push_back(std::string(1, c) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string>& log_;
};

// Plays the fixture's page on a recording device with the given
// capabilities.
std::vector<std::string> Play(TRenderFixture& f, const TDeviceCaps& caps = {}) {
  std::vector<std::string> log;
  TOutputJob job(std::make_unique<TRecordingDevice>(caps, log));
  TKorvane2Form::TUseJob use(*f.form, job);
  f.form->RenderPage();
  return log;
}

// Plays hpgl: one plotter unit is one device unit, world (50, 50) the
// centre, y upwards.
std::vector<std::string> Record(const std::string& hpgl, const TDeviceCaps& caps = {}) {
  TRenderFixture f;
  f.Load(hpgl, 101, 101, {0, 0, 100, 100});
  return Play(f, caps);
}

// Only the drawing calls, without the pens.
std::vector<std::string> Lines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& s : log)
    if (s[0] == 'M' || s[0] == 'L') out.push_back(s);
  return out;
}

using TLog = std::vector<std::string>;

TEST(Devices, EverySelectorMakesItsOwnDevice) {
  for (int k = odScreen; k < odCount; ++k) {
    const std::unique_ptr<TDevice> d = MakeDevice(TOutputDevice(k));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Kind(), k);
    TOutputJob job{TOutputDevice(k)};
    EXPECT_EQ(job.Device(), k);
  }
}

// The comment layers ask the device what their fills and images become:
// the conversion into comments draws no comment layers, and the SXF
// writer takes fills and images in its collection pass only.
TEST(Devices, CommentLayersFollowTheDevicesAnswers) {
  for (int k = odScreen; k < odCount; ++k) {
    const std::unique_ptr<TDevice> d = MakeDevice(TOutputDevice(k));
    EXPECT_EQ(d->Caps().drawsComments, k != odComment) << k;
    EXPECT_EQ(d->CommentFills(), k == odSxf ? TCommentFills::Skip : TCommentFills::Draw) << k;
  }
  TSxfDevice sxf;
  TSxfWriter writer("", [](const std::string&) {});
  sxf.Writer = &writer;
  const struct {
    int pass;
    TCommentFills fills;
  } cases[] = {{0, TCommentFills::Keep}, {1, TCommentFills::Skip}};
  for (const auto& c : cases) {
    writer.SxfPass = c.pass;
    EXPECT_EQ(sxf.CommentFills(), c.fills) << c.pass;
  }
}

TEST(Devices, PlayerCallsOnARecordingDevice) {
  // Pens with their table colours, lines and a pen-up move: the segments
  // of a polyline join on.
  TRenderFixture f;
  f.pens.PenTableColors[2] = 0x0000FF;
  f.pens.PenTableColors[3] = 0x00FF00;
  f.Load("IN;SP2;PU10,10;PD30,10,30,30;PU;SP3;PA60,60;PD70,60;", 101, 101, {0, 0, 100, 100});
  const TLog want = {"pen 2 0000FF", "M -40,-40", "L -20,-40", "L -20,-20",
                     "pen 3 00FF00", "M 10,10",   "L 20,10"};
  EXPECT_EQ(Play(f), want);
}

TEST(Devices, CapabilitiesChangeThePlayersCalls) {
  // An isolated zero-length segment: a dot one unit long from the right on
  // the devices that make dots, else the device pen's own zero-length line
  // lengthened by the line layer.
  TDeviceCaps dots;
  dots.zeroLengthDots = true;
  EXPECT_EQ(Lines(Record("IN;SP1;PU20,20;PD20,20;PU;", dots)), (TLog{"M -29,-30", "L -30,-30"}));
  EXPECT_EQ(Lines(Record("IN;SP1;PU20,20;PD20,20;PU;")), (TLog{"M -30,-30", "L -29,-30"}));

  // A dashed line (a 1 mm pattern over 2.5 mm): dashes from the player, or
  // one line for a device that draws line types itself.
  TDeviceCaps patterns;
  patterns.drawsLinePatterns = true;
  const std::string dashed = "IN;SP1;LT2,1,1;PU0,50;PD100,50;";
  EXPECT_EQ(Lines(Record(dashed, patterns)), (TLog{"M -50,0", "L 50,0"}));
  EXPECT_GE(Lines(Record(dashed)).size(), 6u);

  // A solid area and a solid rectangle record (PE's rectangle mode, corners
  // given the wrong way round): filled by the device that fills them, else
  // hatched with lines.
  TDeviceCaps fills;
  fills.fillsPolygons = fills.fillsRectangles = true;
  auto e8 = [](int v) { return std::string(1, char(191 + 2 * v)); };
  const std::string area = "IN;SP1;PU10,10;RA90,90;";
  const std::string rect = "IN;SP1;PE9=" + e8(30) + e8(30) + "=" + e8(10) + e8(10) + ";";
  TLog filled = Record(area, fills);
  EXPECT_NE(std::find(filled.begin(), filled.end(), "fill polygon even-odd"), filled.end());
  EXPECT_TRUE(Lines(filled).empty());
  filled = Record(rect, fills);
  EXPECT_NE(std::find(filled.begin(), filled.end(), "fill rect 10,10 30,30"), filled.end());
  EXPECT_GT(Lines(Record(area)).size(), 10u);
  const TLog hatched = Record(rect);
  EXPECT_FALSE(Lines(hatched).empty());
  EXPECT_EQ(std::find(hatched.begin(), hatched.end(), "fill rect 10,10 30,30"), hatched.end());
}

TEST(Devices, ArcsAreTheDevicesOwnWhenItDrawsThem) {
  // A quarter arc of radius 40 about (50, 50): chords through the line
  // layer, or the arc itself for a device that draws arcs.
  TRenderFixture f;
  f.Load("IN;SP1;PU90,50;PD;AA50,50,90;", 101, 101, {0, 0, 100, 100});
  const TLog chords = Lines(Play(f));
  ASSERT_GE(chords.size(), 3u);
  EXPECT_EQ(chords.front(), "M 40,0");
  EXPECT_EQ(chords.back(), "L 0,40");
  std::vector<std::string> log;
  auto device = std::make_unique<TRecordingDevice>(TDeviceCaps{}, log);
  device->nativeArcs = true;
  TOutputJob job(std::move(device));
  TKorvane2Form::TUseJob use(*f.form, job);
  f.form->RenderPage();
  const TLog want = {"arc 50,50 r40 0..90"};
  TLog arcs;
  for (const std::string& s : log)
    if (s.rfind("arc", 0) == 0 || s[0] == 'L') arcs.push_back(s);
  EXPECT_EQ(arcs, want);
}

struct TCadArcs : TCadDevice {
  using TCadDevice::DirectedArcEnd;
};

TEST(Devices, CadArcEndsLieWithinATurnOfTheStart) {
  // The end angle the CAD writers get: within one turn of the start in the
  // arc's direction, also for angles far apart or lost in their precision
  // (which used to step 360 degrees at a time for ever).
  const struct {
    bool ccw;
    double a0, a1, end;
  } cases[] = {
      {true, 0, 90, 90},     {true, 90, 0, 360},          {false, 90, 0, 0},           {false, 0, 90, -270},
      {true, 10, 10, 370},   {true, 0, 1080 + 45, 45},    {false, 0, -1e9 - 45, -325}, {true, 0, 1e30, 16},
      {true, 1e30, 0, 1e30}, {false, 5, -INFINITY, -355}, {true, 5, NAN, 365},
  };
  for (const auto& c : cases) {
    const double end = TCadArcs::DirectedArcEnd(c.ccw, c.a0, c.a1);
    EXPECT_NEAR(end, c.end, 1e-6) << (c.ccw ? "ccw " : "cw ") << c.a0 << " " << c.a1;
  }
}

TEST(Devices, InputWindowsClipOnTheDevicesThatClip) {
  // The page starts and ends on the view; IW gives the window one unit
  // wider on each side, in device coordinates.
  TDeviceCaps clips;
  clips.clips = true;
  TLog log;
  for (const std::string& s : Record("IN;IW10,10,30,30;SP1;PU0,0;PD50,50;", clips))
    if (s.rfind("clip", 0) == 0) log.push_back(s);
  EXPECT_EQ(log, (TLog{"clip view", "clip -41,-41 -19,-19", "clip view"}));
  for (const std::string& s : Record("IN;IW10,10,30,30;SP1;PU0,0;PD50,50;"))
    EXPECT_NE(s.rfind("clip", 0), 0u) << "a device that takes no clip: " << s;
}

TEST(Devices, InputWindowCutsTheBitmapsLines) {
  // A line across the page with IW on its left half: ink up to the
  // window's edge (pixel 50, one more for the widened window), none past it.
  TRenderFixture f;
  f.Load("IN;IW0,0,500,1000;SP1;PU0,500;PD1000,500;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  EXPECT_TRUE(f.Ink(20, 50));
  EXPECT_TRUE(f.Ink(50, 50));
  for (int x = 53; x < 101; ++x) EXPECT_FALSE(f.Ink(x, 50)) << x;
}

// The points of a shape mapped in a row land where WorldToDevice puts
// them, to the unit: on the bitmap device (its map inline) plain and
// mirrored, with and without a device offset, off-centre and at odd
// scales and halves, and on a device of its own map.
TEST(Devices, ShapePointsLandWhereSinglePointsDo) {
  const double points[][2] = {{0, 0},      {0.5, -0.5},    {33.25, 71.75}, {-1e6, 3e6},
                              {1e9, -1e9}, {123.5, 456.5}, {-0.49, 0.51},  {999.999, 0.001}};
  auto expectSame = [&](const TKorvane2Form& form) {
    const TRenderContext::TDevicePoints map(form.Context());
    for (const auto& p : points) {
      int32_t x, y, mx, my;
      form.Context().WorldToDevice(p[0], p[1], x, y);
      map.Map(p[0], p[1], mx, my);
      EXPECT_EQ(mx, x) << p[0] << "," << p[1];
      EXPECT_EQ(my, y) << p[0] << "," << p[1];
    }
  };
  for (const bool mirrored : {false, true}) {
    for (const int offset : {0, -37}) {
      SCOPED_TRACE(std::string(mirrored ? "mirrored" : "plain") + " offset " + std::to_string(offset));
      TRenderFixture f;
      f.settings.MirroredView = mirrored;
      f.Load("IN;SP1;PU0,0;PD10,10;", 317, 123, {-13, 7, 1013, 777});
      TOutputJob job(odBitmap);
      f.StartBitmapJob(job);
      job.DeviceOffsetX = offset;
      job.DeviceOffsetY = -offset / 2;
      TKorvane2Form::TUseJob use(*f.form, job);
      expectSame(*f.form);
    }
  }
  TRenderFixture f;
  f.Load("IN;SP1;PU0,0;PD10,10;", 101, 101, {0, 0, 100, 100});
  std::vector<std::string> log;
  TOutputJob job(std::make_unique<TRecordingDevice>(TDeviceCaps{}, log));
  TKorvane2Form::TUseJob use(*f.form, job);
  expectSame(*f.form);
}

TEST(Devices, PageColoursStayWithTheJob) {
  // A PC record colours the page's pen 1 on the device; the player leaves
  // the program's pen tables as they were, and every page starts from the
  // table's colours.
  TRenderFixture f;
  f.Load("IN;PC1,0,128,255;SP1;PU0,0;PD10,10;", 101, 101, {0, 0, 100, 100});
  f.pens.PenColors[1] = 0x123456;
  for (int page = 0; page < 2; ++page) {
    const TLog log = Play(f);
    EXPECT_NE(std::find(log.begin(), log.end(), "pen 1 FF8000"), log.end()) << page;
  }
  EXPECT_EQ(f.pens.PenColors[1], 0x123456u);
  EXPECT_EQ(f.form->job().PenColors[1], f.pens.PenTableColors[1]) << "the window's own job";
}

TEST(Devices, OutputSwitchKeepsPen16WidthOnTheExportDevices) {
  // "All line width is 16th pen" for output: a pen keeps the width the page
  // start gave (pen 16's); without it the pen's own width is taken.
  TRenderFixture f;
  f.Load("IN;", 101, 101, {0, 0, 100, 100});
  f.pens.PenWidths[16] = 50;  // 0.5 mm: 20 units of 0.025 mm
  for (const TOutputDevice kind : {odDxf, odIges, odPdf}) {
    for (const bool pen16 : {false, true}) {
      f.settings.PenWidth16OnOutput = pen16;
      TOutputJob job(kind);
      TKorvane2Form::TUseJob use(*f.form, job);
      f.form->Context().ResetDevicePen();
      f.form->Device().SelectPen(f.form->Context(), 1, 0.26);
      EXPECT_NEAR(f.form->Device().PenWidthUnits, pen16 ? 20 : 10.4, 1e-9) << int(kind) << pen16;
    }
  }
}

TEST(Devices, HiddenPensDrawNothing) {
  // The per-pen display flags of the pen tables hide pen 2's lines only.
  TRenderFixture f;
  f.pens.PenDisplayFlags[2] = 0;
  f.Load("IN;SP2;PU0,0;PD10,0;SP1;PD10,10;", 101, 101, {0, 0, 100, 100});
  EXPECT_EQ(Lines(Play(f)), (TLog{"M -40,-50", "L -40,-40"}));
}

}  // namespace
}  // namespace kv::test
