// Gerber images drawn as HPGL/2, interpreted and rendered, against the
// pictures the committed tracespace fixtures expect (their SVG files,
// rasterised by rsvg-convert). The two pictures are aligned on the boxes
// around their ink and compared pixel by pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "importers/gerber/gerber_draw.h"
#include "importers/gerber/gerber_parser.h"
#include "tests/render/gerber_pictures.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSpecs = fs::path(KORVANE_FIXTURES) / "gerber" / "tracespace" / "gerbers";
using kvtest::kRsvg;
using kvtest::Overlap;
using kvtest::RasteriseSvg;
using kvtest::SaveBoth;
using kvtest::TMask;
// The share of the ink of both pictures that must be common to them.
constexpr double kMinOverlap = 0.90;

// Files whose picture by these drawing rules differs from the expected one,
// with the reason. They are still drawn and rendered; KV_GERBER_RENDER_DUMP
// set to a folder writes every pair of pictures there for a look by eye.
const std::map<std::string, std::string> kOtherPicture = {
    {"arc-strokes/single-quadrant-I-to-II",
     "a single-quadrant arc across an axis gets another centre and sweep"},
    {"arc-strokes/single-quadrant-II-to-III",
     "a single-quadrant arc across an axis gets another centre and sweep"},
    {"arc-strokes/single-quadrant-III-to-IV",
     "a single-quadrant arc across an axis gets another centre and sweep"},
    {"arc-strokes/single-quadrant-IV-to-I",
     "a single-quadrant arc across an axis gets another centre and sweep"},
    {"step-repeats/multi-polarity-over-self", "every flash is repeated by itself, not the block as a whole"},
};

// The rendered HPGL/2 of a Gerber file; empty when it cannot be drawn.
TMask RenderGerber(const fs::path& file, std::string& why) {
  kv::TGerberBuffer buffer;
  if (!kv::TGerberBuffer::LoadFromFile(file.string(), buffer)) {
    why = "cannot read";
    return {};
  }
  kv::TGerberReadContext ctx;
  std::string message;
  auto image = kv::ParseGerberImage(buffer, file.parent_path().string(), ctx, message);
  if (!image) {
    why = message;
    return {};
  }
  if (kv::VerifyGerberImage(*image) == 3) kv::AddDefaultApertures(*image);
  kv::TGerberOutput out;
  out.Write("IN;PW;PU;");
  if (kv::DrawGerberImage(*image, 1, out, {}) != 1) {
    why = "the drawing stopped";
    return {};
  }
  return kvtest::RenderHpgl(out.Text());
}

TEST(GerberRender, TracespaceSpecsLookAsExpected) {
  if (access(kRsvg, X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps)";
  char folder[] = "/tmp/kv-gerber-render-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  int compared = 0;
  double worst = 1;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kSpecs)) {
    if (e.path().extension() == ".gbr") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& gbr : files) {
    const std::string name = gbr.parent_path().filename().string() + "/" + gbr.stem().string();
    SCOPED_TRACE(name);
    std::string why;
    const TMask got = RenderGerber(gbr, why);
    ASSERT_FALSE(got.ink.empty()) << why;
    const TMask want = RasteriseSvg(fs::path(gbr).replace_extension(".svg"), fs::path(folder) / "want.png");
    ASSERT_FALSE(want.ink.empty());
    const double overlap = Overlap(got, want);
    if (const char* dump = std::getenv("KV_GERBER_RENDER_DUMP"))
      SaveBoth(got, want,
               fs::path(dump) / (gbr.parent_path().filename().string() + "-" + gbr.stem().string() + ".png"));
    const auto other = kOtherPicture.find(name);
    if (other != kOtherPicture.end()) continue;
    worst = std::min(worst, overlap);
    EXPECT_GE(overlap, kMinOverlap) << "ink boxes " << got.x1 - got.x0 + 1 << "x" << got.y1 - got.y0 + 1
                                    << " and " << want.x1 - want.x0 + 1 << "x" << want.y1 - want.y0 + 1;
    ++compared;
  }
  fs::remove_all(folder);
  EXPECT_GT(compared, 50);
  RecordProperty("worst_overlap", std::to_string(worst));
  std::printf("worst overlap of %d pictures: %.3f\n", compared, worst);
}

}  // namespace
