// The EMF to HPGL/2 converter: the page set-up, the output layer, pens,
// the mapping records, the world transform of points, and the importer's
// files and codes. Metafiles are made with our writer; a test that needs
// other header values patches the header it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/open_drawing.h"
#include "hpgl/interpret.h"
#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "importers/importers.h"
#include "model/record_dump.h"
#include "platform/emf/emf_writer.h"
#include "program/program_context.h"
#include "program/settings.h"
#include "program/work_folder.h"
#include "tests/locale_helper.h"
#include "tests/platform/emf_test_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using kv::TEmfConverter;
using kv::TEmfConvertOptions;
using kv::TEmfHpglSink;

constexpr const char* kA4Start = "IN;PS8400,11880;";
constexpr const char* kA4Marks = "PUPA0,-11880PDPA0,-11880PUPA8400,0PDPA8400,0;PU;";

// The header of a finished metafile, changed by edit.
std::vector<uint8_t> Patched(std::vector<uint8_t> emf, const std::function<void(kv::TEmrHeader&)>& edit) {
  kv::TEmrHeader h;
  std::memcpy(&h, emf.data(), sizeof h);
  edit(h);
  std::memcpy(emf.data(), &h, sizeof h);
  return emf;
}

// An A4 page (frame 0,0 to 21000,29700) with a line from (0,0) to (w,h)
// and whatever more gives.
std::vector<uint8_t> A4Page(int32_t w, int32_t h, const std::function<void(kv::TEmfWriter&)>& more = {}) {
  kv::TEmfWriter emf(21001, 29701);
  if (more) more(emf);
  emf.MoveTo(0, 0);
  emf.LineTo(w, h);
  return emf.Finish();
}

// A page whose reference device has one pixel per millimetre, bounds
// 0,0 to w,h pixels.
std::vector<uint8_t> OnePixelPerMm(int32_t w, int32_t h,
                                   const std::function<void(kv::TEmfWriter&)>& more = {}) {
  return Patched(A4Page(w, h, more), [&](kv::TEmrHeader& hd) {
    hd.device = {1000, 1000};
    hd.millimeters = {1000, 1000};
    hd.bounds = {0, 0, w, h};
  });
}

// The pens of the context's start objects, the black pen and the white
// brush, defined after the first mapping (the brush's selection is written
// before whatever comes next).
constexpr const char* kStartPens = "PC1,0,0,0;PW0.00,1;SP1;PC2,255,255,255;PW0.00,2;SP2;";

// The line A4Page draws with the start's black pen.
std::string Line(int w, int h) {
  return "PUPA0,0SP1;PDPA" + std::to_string(w) + "," + std::to_string(h) + ";";
}

int Convert(const std::vector<uint8_t>& emf, std::string& hpgl, TEmfConvertOptions& o) {
  return kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o);
}

std::string Converted(const std::vector<uint8_t>& emf, TEmfConvertOptions o = {}) {
  std::string hpgl;
  EXPECT_EQ(Convert(emf, hpgl, o), 0);
  return hpgl;
}

// The converter's output layer without a metafile (identity transform,
// 0.025 mm per logical unit).
struct Layer {
  TEmfHpglSink sink;
  TEmfConvertOptions options;
  TEmfConverter c{sink, options};
  const std::string& text() const { return sink.Text(); }
};

TEST(EmfConvert, EmptyBoundsOrReferenceDeviceGiveInOnly) {
  const std::vector<uint8_t> empty = [] {
    kv::TEmfWriter emf(21001, 29701);
    return emf.Finish();
  }();
  const std::vector<std::vector<uint8_t>> cases = {
      empty,
      Patched(A4Page(100, 100), [](kv::TEmrHeader& h) { h.bounds.right = h.bounds.left; }),
      Patched(A4Page(100, 100), [](kv::TEmrHeader& h) { h.millimeters.cx = 0; }),
      Patched(A4Page(100, 100), [](kv::TEmrHeader& h) { h.device.cy = 0; }),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TEmfConvertOptions o;
    std::string hpgl;
    EXPECT_EQ(Convert(cases[i], hpgl, o), 1) << i;
    EXPECT_EQ(hpgl, "IN;") << i;
    EXPECT_EQ(o.EmfInfoText, "<<EMF information>>\r\n") << i;
  }
}

TEST(EmfConvert, A4FrameMarksInformationAndFirstMapping) {
  kv::test::UnderEachLocale([] {
    const std::vector<uint8_t> emf = OnePixelPerMm(1000, 500);
    TEmfConvertOptions o;
    const std::string first = std::string(kA4Start) + kA4Marks + "PC1,255,255,255;";
    // 1000 x 500 pixels of one millimetre: a logical unit is a pixel, and
    // the window's top left lies on the page's (plotter y 0, y running
    // downwards to -20000); then the helper's line.
    EXPECT_EQ(Converted(emf, o),
              first + "IP0,0,40000,-20000;SC0.000,1000.000,0.000,500.000;" + kStartPens + Line(1000, 500));
    std::string hpgl;
    o.EmfInfoText = "<<EMF information>>\r\n";
    ASSERT_EQ(Convert(emf, hpgl, o), 0);
    EXPECT_EQ(o.EmfInfoText,
              "<<EMF information>>\r\n"
              "  Drawing lower left coordinates = 0.00mm,-297.00mm\r\n"
              "  Drawing upper right coordinates = 210.00mm,0.00mm\r\n"
              "  Paper size(width, height) = 210.00mm,297.00mm\r\n");

    // Inches, a second page appended to the same text; no marks.
    o.lengthUnitIndex = 3;
    o.NoFrameMarks = true;
    ASSERT_EQ(Convert(emf, hpgl, o), 0);
    EXPECT_EQ(hpgl, std::string(kA4Start) +
                        "PC1,255,255,255;IP0,0,40000,-20000;SC0.000,1000.000,0.000,500.000;" + kStartPens +
                        Line(1000, 500));
    EXPECT_TRUE(
        o.EmfInfoText.ends_with("297.00mm\r\n"
                                "  Drawing lower left coordinates = 0.0000in,-11.6929in\r\n"
                                "  Drawing upper right coordinates = 8.2677in,0.0000in\r\n"
                                "  Paper size(width, height) = 8.2677in,11.6929in\r\n"))
        << o.EmfInfoText;
  });
}

TEST(EmfConvert, ScaleStretchesTheFirstMapping) {
  TEmfConvertOptions o;
  o.scaleX = 2;
  o.scaleY = 0.5;
  const std::string hpgl = Converted(OnePixelPerMm(1000, 500), o);
  EXPECT_NE(hpgl.find("IP0,0,80000,-10000;SC0.000,1000.000,0.000,500.000;"), std::string::npos) << hpgl;
}

TEST(EmfConvert, MicrometresOfTheReferenceDeviceRefineItsMillimetres) {
  // 1000 pixels on 1000 mm, or on 999.75 mm where the micrometres say so
  // (our writer's screen is 285.75 mm high, 286 in millimetres).
  auto withMicrometres = [](int32_t cy) {
    std::vector<uint8_t> emf = OnePixelPerMm(2000, 1000);
    kv::TEmrHeaderExt2 ext2;
    ext2.micrometers = {1000000, cy};
    std::memcpy(emf.data() + kv::kEmfHeaderExt1Size, &ext2, sizeof ext2);
    return emf;
  };
  const std::string mapping = ";SC0.000,2000.000,0.000,1000.000;";
  EXPECT_NE(Converted(withMicrometres(999750)).find("IP0,0,80000,-39990" + mapping), std::string::npos);
  // Micrometres that disagree with the millimetres are not taken.
  EXPECT_NE(Converted(withMicrometres(500000)).find("IP0,0,80000,-40000" + mapping), std::string::npos);
}

TEST(EmfOutput, PenSelectionsCollapseAndRepeatsAreDropped) {
  Layer l;
  l.c.EmitHpgl("SP3;");
  l.c.EmitHpgl("SP5;");
  l.c.EmitHpgl("PD;");
  l.c.EmitHpgl("SP5;");  // the pen in use at the plotter
  l.c.EmitHpgl("PU;");
  l.c.EmitHpgl("SP12;");
  l.c.EmitHpgl("SP5;");  // back to the written one: nothing pending
  l.c.EmitHpgl("PD;");
  l.c.EmitHpgl("SP;");      // too short to be held
  l.c.EmitHpgl("SP255;");   // six characters: held
  l.c.EmitHpgl("SP1234;");  // seven: written as it is
  EXPECT_EQ(l.text(), "SP5;PD;PU;PD;SP;SP255;SP1234;");
}

TEST(EmfOutput, MeasuringKeepsPiecesInThePathBuffer) {
  Layer l;
  l.c.Measuring = true;
  l.c.EmitHpgl("PD");
  l.c.EmitHpgl(l.c.FormatHpglPoint(-5, 7));
  l.c.EmitHpglUnmeasured("SI0.2,0.3;");
  l.c.EmitHpgl(l.c.FormatHpglPoint(9, -2));
  EXPECT_EQ(l.c.PathBuffer, "PD-5,79,-2");
  EXPECT_EQ(l.text(), "SI0.2,0.3;");
  EXPECT_TRUE(l.c.Measuring);
  EXPECT_EQ(l.c.PathBox.left, -5);
  EXPECT_EQ(l.c.PathBox.top, -2);
  EXPECT_EQ(l.c.PathBox.right, 9);
  EXPECT_EQ(l.c.PathBox.bottom, 7);
  EXPECT_EQ(l.c.CurrentPoint.x, 9);
  EXPECT_EQ(l.c.CurrentPoint.y, -2);
}

TEST(EmfPens, TwoHundredFiftySixColoursRedefinePenOne) {
  Layer l;
  for (uint32_t i = 0; i < 256; ++i) l.c.AllocatePen(i << 8, -1);
  const std::string& t = l.text();
  EXPECT_EQ(t.rfind("PC1,0,0,0;PW0.00,1;SP1;PC2,0,1,0;PW0.00,2;SP2;", 0), 0u) << t.substr(0, 80);
  EXPECT_NE(t.find("SP254;PC255,0,254,0;PW0.00,255;SP255;PC1,0,255,0;PW0.00,1;"), std::string::npos);
  EXPECT_EQ(l.c.EmfCurrentPen, 1);
  EXPECT_EQ(l.c.EmfPenTable[1].color, 0xFF00u);
  // The first colour lost its pen: it takes pen 1 again, which is the
  // pen selected at the plotter already.
  l.c.AllocatePen(0, -1);
  l.c.EmitHpgl("PD;");
  EXPECT_TRUE(t.ends_with("SP1;PC1,0,0,0;PW0.00,1;PD;")) << t.substr(t.size() - 60);
}

TEST(EmfPens, MatchingByColourAloneOrWithWidth) {
  Layer l;
  const uint32_t red = 0x0000FF, blue = 0xFF0000;
  l.c.AllocatePen(red, 40);   // pen 1, 1 mm
  l.c.AllocatePen(blue, 40);  // pen 2
  l.c.AllocatePen(red, -1);   // the colour alone matches pen 1
  EXPECT_EQ(l.c.EmfCurrentPen, 1);
  l.c.AllocatePen(red, 80);         // another width: pen 3
  l.c.AllocatePen(blue, 40);        // pen 2 again
  l.c.AllocatePen(blue, 40);        // already current: nothing
  l.c.AllocatePen(0x00FF00, 5000);  // 125 mm
  l.c.EmitHpgl("PD;");
  // SP2 is overtaken by SP1, the pen the plotter holds; SP3 by SP2.
  EXPECT_EQ(l.text(),
            "PC1,255,0,0;PW1.00,1;SP1;PC2,0,0,255;PW1.00,2;PC3,255,0,0;PW2.00,3;SP2;"
            "PC4,0,255,0;PW0,4;SP4;PD;");
}

TEST(EmfPens, FullTableRedefinesPenOneByItsOwnWidthRule) {
  struct Case {
    double width;
    const char* pw;
  };
  const Case cases[] = {{40, "PW1.00,1;"}, {1000, "PW25.00,1;"}, {1001, "PW0,1;"}, {-1, "PW0.00,1;"}};
  for (const Case& k : cases) {
    Layer l;
    for (uint32_t i = 0; i < 255; ++i) l.c.AllocatePen(i, -1);
    l.c.AllocatePen(0xABCDEF, k.width);
    l.c.EmitHpgl("PD;");
    EXPECT_TRUE(l.text().ends_with(std::string("PC1,239,205,171;") + k.pw + "SP1;PD;")) << k.width;
  }
}

TEST(EmfMapping, LowMetricOnATwoThousandByThousandWindow) {
  for (double scale : {1.0, 0.5}) {
    TEmfConvertOptions o;
    o.scaleX = o.scaleY = scale;
    const std::string hpgl =
        Converted(OnePixelPerMm(2000, 1000, [](kv::TEmfWriter& w) { w.SetMapMode(2); }), o);
    const std::string p2 = scale == 1.0 ? "8000,4000" : "4000,2000";
    EXPECT_TRUE(hpgl.ends_with("IP0,0," + p2 + ";SC0.000,2000.000,0.000,1000.000;" + Line(2000, 1000)))
        << hpgl;
  }
}

TEST(EmfMapping, IsotropicSequenceOfOurExport) {
  // The export's records: SETMAPMODE 7, SETWINDOWEXTEX, SETVIEWPORTEXTEX.
  const std::vector<uint8_t> emf = OnePixelPerMm(400, 200, [](kv::TEmfWriter& w) {
    w.SetMapMode(7);
    w.SetWindowExt(4001, 2001);
    w.SetViewportExt(400, 200);
  });
  const std::string hpgl = Converted(emf);
  const std::string start =
      std::string(kA4Start) + kA4Marks + "PC1,255,255,255;IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;";
  ASSERT_EQ(hpgl.rfind(start, 0), 0u) << hpgl;
  // Mode 7 keeps the first mapping's direction (y downwards on the
  // viewport); the window extent writes nothing; the viewport of
  // 400 x 200 mm gives P2.
  EXPECT_EQ(hpgl.substr(start.size()), std::string(kStartPens) +
                                           "IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;"
                                           "IP0,0,16000,-8000;SC0.000,4001.000,0.000,2001.000;" +
                                           Line(400, 200));
}

TEST(EmfMapping, WindowOfNoSizeKeepsTheMappingAndOtherModesOnlySetTheMode) {
  const std::vector<uint8_t> emf = OnePixelPerMm(400, 200, [](kv::TEmfWriter& w) {
    w.SetMapMode(8);
    w.SetWindowExt(0, 100);
    w.SetViewportExt(100, 100);
    w.SetMapMode(9);
    w.SetViewportOrg(10, 0);
  });
  // Mode 9 writes nothing; the viewport origin moves the mapping at once.
  const std::string hpgl = Converted(emf);
  EXPECT_TRUE(
      hpgl.ends_with("IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;"
                     "IP400,0,16400,-8000;SC0.000,400.000,0.000,200.000;" +
                     Line(400, 200)))
      << hpgl;
}

TEST(EmfMapping, OriginAndScaleRecords) {
  using kvtest::W;
  kvtest::TEmfBuilder b({1000, 1000}, {1000, 1000});
  b.Rec(kv::emrSetMapMode, {8})
      .Rec(kv::emrScaleViewportExtEx, {1, 2, 1, 4})
      .Rec(kv::emrScaleViewportExtEx, {1, 0, 1, 1})  // no denominator: ignored
      .Rec(kv::emrScaleWindowExtEx, {2, 1, 3, 1})    // writes nothing
      .Rec(kv::emrSetWindowOrgEx, {10, 20})
      .Rec(kv::emrSetViewportOrgEx, {5, 5})  // moves P1 and P2 (down the page), at once
      .Rec(kv::emrSetMapMode, {7})
      .Rec(kv::emrScaleViewportExtEx, {1, 2, 1, 4})  // unequal in mode 7: ignored
      .Rec(kv::emrScaleViewportExtEx, {3, 2, 3, 2})
      .Rec(kv::emrSetMapMode, {W(-3)});
  const std::vector<uint8_t> emf = Patched(b.Done(), [](kv::TEmrHeader& h) { h.bounds = {0, 0, 400, 200}; });
  const std::string hpgl = Converted(emf);
  const std::string first = "IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;";
  ASSERT_NE(hpgl.find(first), std::string::npos) << hpgl;
  EXPECT_EQ(hpgl.substr(hpgl.find(first) + first.size()),
            std::string(kStartPens) +
                "IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;"
                "IP0,0,8000,-2000;SC0.000,400.000,0.000,200.000;"
                "IP0,0,8000,-2000;SC10.000,810.000,20.000,620.000;"
                "IP200,-200,8200,-2200;SC10.000,810.000,20.000,620.000;"
                "IP200,-200,8200,-2200;SC10.000,810.000,20.000,620.000;"
                "IP200,-200,12100,-3100;SC10.000,810.000,20.000,620.000;");
  // The origin records set the origins: the same values again move
  // nothing, 0 moves back.
  kvtest::TEmfBuilder again({1000, 1000}, {1000, 1000});
  again.Rec(kv::emrSetMapMode, {8})
      .Rec(kv::emrSetViewportOrgEx, {5, 5})
      .Rec(kv::emrSetViewportOrgEx, {5, 5})
      .Rec(kv::emrSetWindowOrgEx, {10, 20})
      .Rec(kv::emrSetWindowOrgEx, {10, 20})
      .Rec(kv::emrSetViewportOrgEx, {0, 0});
  const std::string twice = Converted(Patched(again.Done(), [](kv::TEmrHeader& h) {
    h.bounds = {0, 0, 400, 200};
  }));
  EXPECT_TRUE(
      twice.ends_with("IP0,0,16000,-8000;SC0.000,400.000,0.000,200.000;"
                      "IP200,-200,16200,-8200;SC0.000,400.000,0.000,200.000;"
                      "IP200,-200,16200,-8200;SC10.000,410.000,20.000,220.000;"
                      "IP200,-200,16200,-8200;SC10.000,410.000,20.000,220.000;"
                      "IP0,0,16000,-8000;SC10.000,410.000,20.000,220.000;"))
      << twice;
}

// ---- the world transform ------------------------------------------------------------

// A playback context with the records of a metafile played.
struct Played {
  std::vector<uint8_t> bytes;
  kv::TEmfReader reader{bytes};
  kv::TEmfPlayback playback{reader};
  explicit Played(const std::function<void(kv::TEmfWriter&)>& records)
      : bytes([&] {
          kv::TEmfWriter w(1000, 1000);
          records(w);
          return w.Finish();
        }()) {
    kv::TEmfRecordView r;
    while (reader.Next(r)) playback.Play(r);
  }
};

TEST(EmfWorldTransform, MapPointFollowsThePlayedTransform) {
  const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  struct Case {
    const char* name;
    std::function<void(kv::TEmfWriter&)> records;
    double x, y, ex, ey;
  };
  const Case cases[] = {
      {"identity", [](kv::TEmfWriter&) {}, 10, 20, 10, 20},
      {"translation with scale",
       [](kv::TEmfWriter& w) {
         w.SetWorldTransform({2, 0, 0, 2, 100, 50});
       },
       10, 20, 120, 90},
      {"30 degrees",
       [&](kv::TEmfWriter& w) {
         w.SetWorldTransform({float(c30), float(s30), float(-s30), float(c30), 0, 0});
       },
       100, 0, 100 * float(c30), 100 * float(s30)},
      {"mirror",
       [](kv::TEmfWriter& w) {
         w.SetWorldTransform({-1, 0, 0, 1, 0, 0});
       },
       10, 20, -10, 20},
      {"left multiplication",
       [](kv::TEmfWriter& w) {
         w.SetWorldTransform({1, 0, 0, 1, 100, 0});
         w.ModifyWorldTransform({2, 0, 0, 2, 0, 0}, kv::kMwtLeftMultiply);
       },
       10, 0, 120, 0},
      {"right multiplication",
       [](kv::TEmfWriter& w) {
         w.SetWorldTransform({1, 0, 0, 1, 100, 0});
         w.ModifyWorldTransform({2, 0, 0, 2, 0, 0}, kv::kMwtRightMultiply);
       },
       10, 0, 220, 0},
      {"undone by RESTOREDC",
       [](kv::TEmfWriter& w) {
         w.SaveDc();
         w.SetWorldTransform({3, 0, 0, 3, 7, 7});
         w.RestoreDc();
       },
       10, 20, 10, 20},
  };
  for (const Case& k : cases) {
    Played played(k.records);
    Layer l;
    l.c.SetPlayback(&played.playback);
    const kv::TEmfPointD p = l.c.MapPoint(k.x, k.y);
    EXPECT_NEAR(p.x, k.ex, 1e-3) << k.name;
    EXPECT_NEAR(p.y, k.ey, 1e-3) << k.name;
  }
}

TEST(EmfWorldTransform, PointsAndPenWidthsAreWrittenMapped) {
  Played played([](kv::TEmfWriter& w) { w.SetWorldTransform({2, 0, 0, 2, 100, 50}); });
  Layer l;
  l.c.SetPlayback(&played.playback);
  l.c.Measuring = true;
  EXPECT_EQ(l.c.FormatHpglPoint(10, 21), "120,92");
  std::string s;
  l.c.AppendHpglDecimalPoint(s, 0.25, -0.5);
  EXPECT_EQ(s, "100.50,49.00");
  // Queries stay in world units.
  EXPECT_EQ(l.c.CurrentPoint.x, 10);
  EXPECT_EQ(l.c.PathBox.bottom, 21);
  l.c.Measuring = false;
  l.c.AllocatePen(0, 20);  // 20 logical units at scale 2: 1 mm
  EXPECT_EQ(l.text(), "PC1,0,0,0;PW1.00,1;");
}

TEST(EmfNumbers, RoundingIsHalvesToEvenAndClamped) {
  EXPECT_EQ(kv::RndInt(2.5), 2);
  EXPECT_EQ(kv::RndInt(3.5), 4);
  EXPECT_EQ(kv::RndInt(-2.5), -2);
  EXPECT_EQ(kv::RndInt(1e300), INT32_MAX);
  EXPECT_EQ(kv::RndInt(-1e300), INT32_MIN);
  EXPECT_EQ(kv::RndInt(std::nan("")), 0);
}

// Metafiles of other writers convert whole; those that set a map mode show
// it as a scaling after the first.
TEST(EmfConvert, FixturesOfOtherWritersConvert) {
  for (const char* name :
       {"pstoedit-true.emf", "inkscape-tiger.emf", "inkscape-markers.emf", "inkscape-data_uri.emf",
        "uemf-records.emf", "uemf-shapes.emf", "uemf-transforms.emf", "libreoffice-top-cop.emf"}) {
    TEmfConvertOptions o;
    const std::string path = kvtest::EmfFixture(name);
    const std::string out = ::testing::TempDir() + "/fixture." + std::to_string(getpid()) + ".hgl";
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(path, out, false, o), 0) << name;
    const std::string hpgl = kvtest::ReadText(out);
    EXPECT_EQ(hpgl.rfind("IN;PS", 0), 0u) << name;
    EXPECT_NE(hpgl.find("PC1,255,255,255;IP"), std::string::npos) << name;
    EXPECT_EQ(std::count(o.EmfInfoText.begin(), o.EmfInfoText.end(), '\n'), 4) << name;
    // The HPGL/2 written reads without a command error.
    kv::TDrawing d{kv::TInterpretOptions{}};
    EXPECT_EQ(kv::InterpretFile(d, out), kv::irOk) << name;
    EXPECT_EQ(d.HpglErrorCount, 0) << name;
    fs::remove(out);
  }
}

// ---- the importer -------------------------------------------------------------------

class EmfImport : public ::testing::Test {
 protected:
  kvtest::TTempHome home_;
  kv::TSettings settings_;
  std::string work_ = home_.root() + "/work";

  void SetUp() override { fs::create_directories(work_); }
  int Import(const std::string& input, kv::TImportResult& r) {
    kv::TImporterTable table{};
    kv::RegisterImporters(table);
    return table[kv::ftEmf]({input, settings_, work_}, r);
  }
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = home_.root() + "/" + name;
    kvtest::WriteText(p, std::string(bytes.begin(), bytes.end()));
    return p;
  }
};

TEST_F(EmfImport, WritesAUniqueTemporaryFileOrTheGivenOne) {
  const std::string input = Save("plan.emf", OnePixelPerMm(1000, 500));
  kv::TImportResult a, b;
  ASSERT_EQ(Import(input, a), 0);
  ASSERT_EQ(Import(input, b), 0);
  EXPECT_NE(a.hpglPath, b.hpglPath);
  EXPECT_EQ(fs::path(a.hpglPath).parent_path(), fs::path(kv::TemporaryFolder(work_)));
  EXPECT_TRUE(fs::path(a.hpglPath).filename().string().starts_with("plan-"));
  EXPECT_EQ(kvtest::ReadText(a.hpglPath).rfind(kA4Start, 0), 0u);
  EXPECT_EQ(a.info.rfind("<<EMF information>>\r\n  Drawing lower left coordinates =", 0), 0u);

  kv::TImportResult c;
  c.hpglPath = home_.root();  // a folder: <name>.hgl in it
  ASSERT_EQ(Import(input, c), 0);
  EXPECT_EQ(c.hpglPath, home_.root() + "/plan.hgl");
  EXPECT_EQ(kvtest::ReadText(c.hpglPath), kvtest::ReadText(a.hpglPath));
}

TEST_F(EmfImport, FilesThatAreNoMetafileOrBreakOff) {
  const std::vector<uint8_t> good = OnePixelPerMm(1000, 500);
  // A placeable WMF header, garbage, and a metafile cut inside a record.
  const std::vector<uint8_t> wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x10, 0x27,
                                    0xE8, 0x03, 0,    0,    0, 0, 0, 0, 1, 0, 9,    0,    0,    3};
  const std::vector<uint8_t> garbage(300, 0x5A);
  const std::vector<uint8_t> cut(good.begin(), good.end() - 6);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Case cases[] = {{"wmf.emf", wmf, 10000}, {"garbage.emf", garbage, 10000}, {"cut.emf", cut, 1}};
  for (const Case& k : cases) {
    kv::TImportResult r;
    EXPECT_EQ(Import(Save(k.name, k.bytes), r), k.code) << k.name;
  }
  kv::TImportResult missing;
  EXPECT_EQ(Import(home_.root() + "/none.emf", missing), 10000);
  kv::TImportResult folder;
  EXPECT_EQ(Import(home_.root(), folder), 10000);
}

TEST_F(EmfImport, OutputThatCannotBeWrittenGivesItsErrorCode) {
  const std::string input = Save("plan.emf", OnePixelPerMm(1000, 500));
  kv::TImportResult noFolder;
  noFolder.hpglPath = home_.root() + "/missing/out.hgl";
  EXPECT_EQ(Import(input, noFolder), ENOENT);
  kv::TImportResult full;
  full.hpglPath = "/dev/full";
  EXPECT_EQ(Import(input, full), ENOSPC);
  TEmfConvertOptions o;
  EXPECT_EQ(kv::ConvertEmfPageToHpgl(input, home_.root() + "/missing/p.hgl", false, o), ENOENT);
}

TEST_F(EmfImport, PagesAppendToOneFile) {
  const std::string input = Save("page.emf", OnePixelPerMm(1000, 500));
  const std::string out = home_.root() + "/pages.hgl";
  TEmfConvertOptions o;
  o.IsPdfSource = true;
  o.NoFrameMarks = true;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(input, out, false, o), 0);
  const std::string one = kvtest::ReadText(out);
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(input, out, true, o), 0);
  EXPECT_EQ(kvtest::ReadText(out), one + one);
  EXPECT_EQ(std::count(o.EmfInfoText.begin(), o.EmfInfoText.end(), '\n'), 7);
}

TEST_F(EmfImport, PageFilesConvertAsTheirBytesInMemory) {
  // A page file is mapped rather than read: whole, cut and refused pages
  // give the code, the text and the reason of the same bytes in memory.
  const std::vector<uint8_t> good = OnePixelPerMm(1000, 500);
  const std::vector<uint8_t> cut(good.begin(), good.end() - 6);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {{"whole.emf", good, 0},
               {"cut.emf", cut, 1},
               {"header-only.emf", std::vector<uint8_t>(good.begin(), good.begin() + 100), 10000},
               {"empty.emf", {}, 10000},
               {"garbage.emf", std::vector<uint8_t>(300, 0x5A), 10000}};
  for (const auto& k : cases) {
    const std::string out = home_.root() + "/" + k.name + ".hgl";
    TEmfConvertOptions fromFile, inMemory;
    std::string reason, hpgl;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(Save(k.name, k.bytes), out, false, fromFile, nullptr, &reason), k.code)
        << k.name;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(k.bytes, hpgl, inMemory), k.code) << k.name;
    if (k.code == 10000) {
      EXPECT_EQ(reason, kv::TEmfReader::RefusalText(k.bytes)) << k.name;
      continue;
    }
    EXPECT_EQ(kvtest::ReadText(out), hpgl) << k.name;
    EXPECT_EQ(fromFile.EmfInfoText, inMemory.EmfInfoText) << k.name;
    EXPECT_EQ(reason.empty(), k.code == 0) << k.name << ": " << reason;
  }
}

TEST_F(EmfImport, AFailedOpenLeavesThePreviousDrawing) {
  kvtest::TRecordingSink sink;
  kv::TProgramContext program;
  program.run.MessageSink = &sink;
  program.run.RunMode = ' ';
  program.run.WorkFolder = work_;
  kv::RegisterImporters(program.importers);
  kv::TDrawing d;
  const std::string hgl = home_.root() + "/a.hgl";
  kvtest::WriteText(hgl, "IN;PU0,0;PD100,100;");
  ASSERT_EQ(kv::OpenDrawingFile(program, d, hgl).status, 0);
  auto records = [&] {
    std::ostringstream out;
    kv::DumpRecords(d, out);
    return out.str();
  };
  const std::string before = records();
  const std::string bad = Save("bad.emf", std::vector<uint8_t>(200, 1));
  EXPECT_EQ(kv::OpenDrawingFile(program, d, bad).status, 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  // The refusal keeps its code and says why on a line of its own.
  EXPECT_EQ(sink.messages[0], "File=" + bad +
                                  " : Can not open file ! code=10000\r\nthe file does not begin with an "
                                  "enhanced-metafile header");
  EXPECT_EQ(records(), before);

  // A metafile cut inside a record: the records before the cut are read,
  // and the message names the record, its byte offset and the fault.
  std::vector<uint8_t> whole = OnePixelPerMm(1000, 500);
  std::vector<kv::TEmfRecordView> list;
  kv::TEmfReader reader(whole);
  for (kv::TEmfRecordView r; reader.Next(r);) list.push_back(r);
  ASSERT_GT(list.size(), 2u);
  const kv::TEmfRecordView& victim = list[list.size() - 2];  // the one before EOF
  const std::size_t cutAt = victim.offset, cutIndex = victim.index;
  const uint32_t cutType = victim.type, cutSize = victim.size;
  ASSERT_GE(cutSize, 16u);
  whole.resize(cutAt + cutSize / 2);
  sink.messages.clear();
  const std::string cut = Save("cut.emf", whole);
  EXPECT_EQ(kv::OpenDrawingFile(program, d, cut).status, 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "File=" + cut + " : Can not open file ! code=1\r\nrecord " +
                                  std::to_string(cutIndex) + " at byte " + std::to_string(cutAt) + " (type " +
                                  std::to_string(cutType) + ", " + std::string(kv::EmfRecordName(cutType)) +
                                  "): its size " + std::to_string(cutSize) +
                                  " reaches past the end of the file (" +
                                  std::to_string(whole.size() - cutAt) + " bytes left)");
  EXPECT_EQ(records(), before);

  const std::string good = Save("good.emf", OnePixelPerMm(1000, 500));
  EXPECT_EQ(kv::OpenDrawingFile(program, d, good).status, 0);
  EXPECT_EQ(program.run.CurrentFileName, good);
  EXPECT_TRUE(kvtest::ScratchLeft(work_ + "/Temp").empty());
}

}  // namespace
