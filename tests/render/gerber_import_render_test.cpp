// Gerber and drill files through the whole import (detection, parser,
// drawing) and the renderer, against pictures other programs made of them:
// the tracespace drill specs' expected SVGs and KiCad's own SVG plot of each
// layer of its demo boards. The pictures are aligned on their ink boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "importers/gerber_import.h"
#include "tests/render/gerber_pictures.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::TMask;

const fs::path kGerber = fs::path(KORVANE_FIXTURES) / "gerber";

// The share of the ink of both pictures that must have ink of the other one
// within kNear pixels (0.13 mm at 400 dpi): KiCad's thin lines differ from
// ours by a pixel in width and place.
constexpr int kNear = 2;
constexpr double kMinOverlap = 0.95;

// Pictures that differ by the drawing rules, with the reason; they are
// still imported and rendered.
const std::map<std::string, std::string> kOtherPicture = {
    {"arc-route", "arcs given by their radius (A) are not read: only those with I and J centre offsets"},
    {"custom_pads_test-F_Mask", "two custom pads of FreePoly macros are missing from the drawing"},
};

TMask ImportAndRender(const fs::path& file, std::string& why) {
  std::string hpgl, info, message;
  const int code = kv::ReadGerberMemory(kvtest::ReadText(file.string()), file.string(), std::string(), {},
                                        hpgl, info, message);
  if (code != 0) {
    why = "import code " + std::to_string(code) + ": " + message;
    return {};
  }
  return kvtest::RenderHpgl(hpgl);
}

void Compare(const fs::path& file, const fs::path& svg, const fs::path& folder, double& worst) {
  const bool listed = kOtherPicture.count(file.stem().string()) != 0;
  SCOPED_TRACE(file.string());
  std::string why;
  const TMask got = ImportAndRender(file, why);
  ASSERT_FALSE(got.ink.empty()) << why;
  const TMask want = kvtest::RasteriseSvg(svg, folder / "want.png");
  ASSERT_FALSE(want.ink.empty()) << svg;
  const double overlap = kvtest::NearOverlap(got, want, kNear);
  if (const char* dump = std::getenv("KV_GERBER_RENDER_DUMP"))
    kvtest::SaveBoth(got, want, fs::path(dump) / (file.stem().string() + ".png"));
  std::printf("%s: overlap %.3f%s\n", file.filename().c_str(), overlap, listed ? " (listed)" : "");
  if (listed) return;
  worst = std::min(worst, overlap);
  EXPECT_GE(overlap, kMinOverlap) << "ink boxes " << got.x1 - got.x0 + 1 << "x" << got.y1 - got.y0 + 1
                                  << " and " << want.x1 - want.x0 + 1 << "x" << want.y1 - want.y0 + 1;
}

class GerberImportRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kvtest::kRsvg, X_OK) != 0)
      GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps)";
    char folder[] = "/tmp/kv-gerber-import-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(GerberImportRender, TracespaceDrillSpecs) {
  double worst = 1;
  for (const char* name : {"hit", "linear-route", "arc-route", "slot"}) {
    const fs::path drl = kGerber / "tracespace" / "gerbers" / "drill" / (std::string(name) + ".drl");
    Compare(drl, fs::path(drl).replace_extension(".svg"), folder_, worst);
  }
  RecordProperty("worst_overlap", std::to_string(worst));
}

TEST_F(GerberImportRender, KicadLayersMatchKicadPlots) {
  double worst = 1;
  int compared = 0;
  for (const char* board : {"custom_pads_test", "ecc83-pp", "microwave"}) {
    for (const char* layer : {"F_Cu", "B_Cu", "F_Mask", "B_Mask", "F_SilkS", "Edge_Cuts"}) {
      const fs::path gbr = kGerber / "kicad" / board / (std::string(board) + "-" + layer + ".gbr");
      Compare(gbr, fs::path(gbr).replace_extension(".svg"), folder_, worst);
      ++compared;
    }
  }
  RecordProperty("worst_overlap", std::to_string(worst));
  std::printf("worst overlap of %d KiCad layers: %.3f\n", compared, worst);
}

}  // namespace
