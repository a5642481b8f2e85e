// Metafiles through the EMF import and the renderer, against emf2svg-conv's
// picture of the same file (rasterised by rsvg-convert): the committed
// metafiles of other writers, libUEMF pages of shapes and of world
// transforms, and the round trip of hp2xx's test plots through our own
// metafile export. Pictures are aligned on their ink boxes; ink is what is
// not white on white paper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hpgl/interpret.h"
#include "importers/emf/emf_import.h"
#include "render/raster_export.h"
#include "tests/image_tools.h"
#include "tests/render/gerber_pictures.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::TMask;

const fs::path kFixtures = fs::path(KORVANE_FIXTURES) / "emf";
constexpr double kDpi = 100;
// Ink of either picture with ink of the other within two pixels (0.5 mm):
// line widths differ (emf2svg draws pens thinner), and so does the
// rounding of curves into segments.
constexpr int kNear = 2;

// Pictures that differ by what emf2svg-conv draws or what this build
// draws, with the reason; they are converted and rendered all the same,
// and their overlap is printed. KV_EMF_RENDER_DUMP=<folder> writes both
// pictures side by side (ours on the left).
const std::map<std::string, std::string> kOtherPicture = {
    {"pstoedit-true",
     "emf2svg-conv's picture is blank: it moves the page by the bounds' origin (1440, 980 pixels) but "
     "writes the texts in viewport units near 0, off its canvas"},
};

// The least overlap of each compared file, as measured (the pictures of
// emf2svg's wrong cases in uemf-shapes: see kShapesDifferences).
const std::map<std::string, double> kMinOverlap = {
    {"inkscape-tiger", 0.95},  {"inkscape-markers", 0.95},    {"uemf-shapes", 0.85},
    {"uemf-transforms", 0.95}, {"libreoffice-top-cop", 0.95}, {"inkscape-data_uri", 0.95}};

// Where emf2svg-conv 1.x is wrong on uemf-shapes.emf, so that the page
// overlaps less than the others:
// - CHORD is filled on the other side of its chord (the arc of the other
//   direction) in both arc directions; the platform draws the arc from
//   the start to the end point in the arc direction, as we do.
// - ARCTO lacks the line from the current position to the arc's start.
// - FILLRGN and PAINTRGN are not drawn at all.
const char* const kShapesDifferences = "chord side, ARCTO's first line, region fills";

struct TConverted {
  std::string hpgl;
  int code = -1;
  int32_t hpglErrors = -1;
};

TConverted Convert(const std::vector<uint8_t>& emf) {
  TConverted r;
  kv::TEmfConvertOptions o;
  o.NoFrameMarks = true;  // the SVG has no marks at the page corners
  r.code = kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), r.hpgl, o);
  kv::TProgramContext program;
  kv::TDrawing d(kv::InterpretOptionsOf(program.settings), &program.pens);
  kv::TMemorySource src(r.hpgl);
  kv::InterpretDrawing(d, src);
  r.hpglErrors = d.HpglErrorCount;
  return r;
}

// Reference pixels per millimetre of a metafile.
double PixelsPerMm(const std::vector<uint8_t>& bytes) {
  kv::TEmrHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  return double(h.device.cx) / double(h.millimeters.cx);
}

// emf2svg's picture at kDpi: its units are the reference device's pixels,
// its canvas the metafile's bounds.
TMask Reference(const fs::path& emf, const std::vector<uint8_t>& bytes, const fs::path& folder) {
  const fs::path svg = folder / (emf.stem().string() + ".svg");
  if (kv::RunProgramHiddenAndWait({"emf2svg-conv", "-i", emf.string(), "-o", svg.string()}) != 0) return {};
  return kvtest::RasteriseSvgOnWhite(svg, folder / "want.png", kDpi / 25.4 / PixelsPerMm(bytes));
}

// Our picture of the same page: the bounds lie at plotter x 0 to their
// width, y 0 down to minus their height.
TMask Ours(const std::string& hpgl, const std::vector<uint8_t>& bytes) {
  kv::TEmrHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  const double unitsPerPixel = 40.0 / PixelsPerMm(bytes);
  const int32_t w = int32_t(std::lround((double(h.bounds.right) - h.bounds.left) * unitsPerPixel));
  const int32_t hh = int32_t(std::lround((double(h.bounds.bottom) - h.bounds.top) * unitsPerPixel));
  return kvtest::RenderHpglView(hpgl, kDpi, {0, -hh, w, 0});
}

class EmfImportRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kvtest::kRsvg, X_OK) != 0)
      GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps)";
    if (!kvtest::ToolExists("emf2svg-conv")) GTEST_SKIP() << "emf2svg-conv is not installed";
    char folder[] = "/tmp/kv-emf-render-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  static void Dump(const TMask& got, const TMask& want, const std::string& name) {
    if (const char* dump = std::getenv("KV_EMF_RENDER_DUMP"))
      kvtest::SaveBoth(got, want, fs::path(dump) / (name + ".png"));
  }
  fs::path folder_;
};

TEST_F(EmfImportRender, FixturesMatchEmf2svg) {
  for (const char* name : {"inkscape-tiger", "inkscape-markers", "inkscape-data_uri", "pstoedit-true",
                           "uemf-records", "uemf-shapes", "uemf-transforms", "libreoffice-top-cop"}) {
    SCOPED_TRACE(name);
    const fs::path emf = kFixtures / (std::string(name) + ".emf");
    const std::string text = kvtest::ReadText(emf.string());
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const TConverted c = Convert(bytes);
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.hpglErrors, 0) << "HPGL/2 command errors in the import of " << name;
    const auto min = kMinOverlap.find(name);
    if (const auto other = kOtherPicture.find(name); other != kOtherPicture.end()) {
      std::printf("%s: not compared: %s\n", name, other->second.c_str());
      continue;
    }
    if (min == kMinOverlap.end()) continue;  // emf2svg-conv cannot read it (uemf-records)
    const TMask want = Reference(emf, bytes, folder_);
    ASSERT_FALSE(want.ink.empty()) << "emf2svg-conv made no picture";
    const TMask got = Ours(c.hpgl, bytes);
    Dump(got, want, name);
    const double overlap = got.ink.empty() ? 0.0 : kvtest::NearOverlap(got, want, kNear);
    std::printf("%s: overlap %.3f\n", name, overlap);
    EXPECT_GE(overlap, min->second) << (std::string(name) == "uemf-shapes" ? kShapesDifferences : "")
                                    << "; ink boxes " << got.x1 - got.x0 + 1 << "x" << got.y1 - got.y0 + 1
                                    << " and " << want.x1 - want.x0 + 1 << "x" << want.y1 - want.y0 + 1;
  }
}

// The same page before and after: hp2xx's test plots rendered, exported as
// a metafile the way the export writes it (the view's drawing), imported
// again and rendered.
TEST_F(EmfImportRender, ExportedPlotsOpenAgainAsTheyWere) {
  const fs::path plots = "/usr/share/doc/hp2xx/hp-tests";
  if (!fs::is_directory(plots)) GTEST_SKIP() << "hp2xx's test plots are not installed";
  // Lines, arcs, fills, line types and widths, windows, and labels (the
  // export draws them in the stroke font).
  for (const char* name : {"arcs.hp", "fill.plt", "ci.hp", "iw.hp", "lt.hp", "pw.hpg", "fwedges.plt",
                           "thick.hp", "miter.hp", "la.hp", "charsize.hp", "symbols.hp", "ul.hp"}) {
    SCOPED_TRACE(name);
    const std::string hpgl = kvtest::ReadText((plots / name).string());
    ASSERT_FALSE(hpgl.empty());
    const TMask before = kvtest::RenderHpgl(hpgl, kDpi);
    kv::test::TRenderFixture f;
    f.pens.PenTableColors[0] = 0xFFFFFF;
    f.settings.ChangePenLikeBackground = 0;
    f.Load(hpgl, 100, 100, kv::TExtents{0, 0, 1, 1});
    const kv::TExtents e = f.drawing->dl.DrawingExtents;
    f.Load(hpgl, 1000, 1000, e);
    const std::vector<uint8_t> emf = kv::CopyViewAsMetafile(*f.form, 10'000'000);
    const TConverted c = Convert(emf);
    ASSERT_EQ(c.code, 0);
    EXPECT_EQ(c.hpglErrors, 0);
    const TMask after = kvtest::RenderHpgl(c.hpgl, kDpi);
    Dump(after, before, std::string("roundtrip-") + name);
    const double overlap = kvtest::NearOverlap(after, before, kNear);
    std::printf("%s: round trip overlap %.3f\n", name, overlap);
    EXPECT_GE(overlap, 0.95);
  }
}

// A clipped group followed by unclipped drawing: the input window of the
// group is dropped with its clip, so the line after it is drawn whole.
TEST_F(EmfImportRender, DrawingAfterAClippedGroupIsNotClipped) {
  const std::string hpgl = "IN;SP1;PW0.5;IW0,0,4000,4000;PU0,0;PD8000,8000;IW;PU0,8000;PD8000,0;PU;";
  kv::test::TRenderFixture f;
  f.Load(hpgl, 100, 100, kv::TExtents{0, 0, 1, 1});
  f.Load(hpgl, 1000, 1000, kv::TExtents{0, 0, 8000, 8000});
  const TConverted c = Convert(kv::CopyViewAsMetafile(*f.form, 10'000'000));
  ASSERT_EQ(c.code, 0);
  const TMask after = kvtest::RenderHpgl(c.hpgl, kDpi);
  // Ink in all four corners: both ends of the unclipped line, the clipped
  // line's start and the middle where they cross; none at the clipped
  // line's far end.
  const int w = after.x1 - after.x0, h = after.y1 - after.y0;
  auto inkNear = [&](int x, int y) {
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx)
        if (after.At(x + dx, y + dy)) return true;
    return false;
  };
  EXPECT_TRUE(inkNear(0, 0));               // the unclipped line's start (top left)
  EXPECT_TRUE(inkNear(w, h));               // its end (bottom right)
  EXPECT_TRUE(inkNear(0, h));               // the clipped line's start (bottom left)
  EXPECT_TRUE(inkNear(w / 2, h / 2));       // the crossing
  EXPECT_FALSE(inkNear(w * 3 / 4, h / 4));  // the clipped line's far half
}

}  // namespace
