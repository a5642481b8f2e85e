// The committed Gerber and drill files of other programs through the whole
// import: each is detected as what it is and drawn with its report, and the
// plated holes of a board lie on the centres of its copper flashes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../test_support.h"
#include "importers/gerber/drill_parser.h"
#include "importers/gerber_import.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(KORVANE_FIXTURES) / "gerber";

bool IsDrillName(const fs::path& p) {
  const std::string e = p.extension().string();
  return e == ".drl" || e == ".cnc" || e == ".txt";
}

bool IsInputName(const fs::path& p) {
  static const char* const kExtensions[] = {".gbr", ".gtl", ".gbl", ".gbo", ".gbs", ".gko",
                                            ".gto", ".gts", ".drl", ".cnc", ".txt"};
  for (const char* e : kExtensions) {
    if (p.extension() == e) return true;
  }
  return false;
}

// Files the detection does not take, and why: KiCad's drill files without
// holes have no coordinate.
struct TUndetected {
  const char* name;
  const char* reason;
};
const TUndetected kUndetected[] = {
    {"microwave-PTH.drl", "no holes"},
    {"microwave-NPTH.drl", "no holes"},
    {"ecc83-pp-NPTH.drl", "no holes"},
    {"custom_pads_test-NPTH.drl", "no holes"},
};

const char* UndetectedReason(const fs::path& p) {
  for (const TUndetected& u : kUndetected) {
    if (p.filename() == u.name) return u.reason;
  }
  return nullptr;
}

TEST(GerberFixtureImport, EveryFileIsDetectedAsItsKind) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(kRoot)) {
    if (!e.is_regular_file() || !IsInputName(e.path())) continue;
    ++files;
    const std::string path = e.path().string();
    std::string hpgl, info, message;
    const int code =
        kv::ReadGerberMemory(kvtest::ReadText(path), path, std::string(), {}, hpgl, info, message);
    if (const char* reason = UndetectedReason(e.path())) {
      EXPECT_EQ(code, -1) << path << " (" << reason << ")";
      EXPECT_EQ(message, "GERB_COMPILE_ERROR:" + path + ": Unknown file type.");
      continue;
    }
    EXPECT_EQ(code, 0) << path << ": " << message;
    const char* heading =
        IsDrillName(e.path()) ? "<<NC-Drill information>>\r\n" : "<<Gerber information>>\r\n";
    EXPECT_TRUE(info.starts_with(heading)) << path << "\n" << info.substr(0, 80);
    EXPECT_GT(hpgl.size(), 9u) << path;
  }
  EXPECT_GT(files, 100);
}

struct TPoint {
  double x, y;
};

std::unique_ptr<kv::TGerberImage> Parse(const fs::path& path, bool drill) {
  const std::string text = kvtest::ReadText(path.string());
  kv::TGerberBuffer b(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                      path.string());
  kv::TGerberReadContext ctx;
  std::string message;
  auto image =
      drill ? kv::ParseDrillFile(b, ctx, message) : kv::ParseGerberImage(b, std::string(), ctx, message);
  EXPECT_TRUE(image) << path << ": " << message;
  return image;
}

// The flash centres, and the centres of the regions' boxes (gEDA pcb
// writes square pads as regions).
std::vector<TPoint> Flashes(const kv::TGerberImage& image) {
  std::vector<TPoint> out;
  for (std::size_t i = 1; i < image.nets.size(); ++i) {
    const kv::TGerberNet& n = image.nets[i];
    if (n.interpolation == kv::giRegionStart) {
      out.push_back({(n.left + n.right) / 2, (n.bottom + n.top) / 2});
    } else if (n.state == kv::gasFlash) {
      out.push_back({n.stopX, n.stopY});
    }
  }
  return out;
}

// Every round hole of the drill file is within 0.0001 in of a flash of
// the copper layer.
void ExpectHolesOnFlashes(const fs::path& drill, const fs::path& copper, std::size_t minimumHoles) {
  const auto holes = Parse(drill, true);
  const auto pads = Parse(copper, false);
  ASSERT_TRUE(holes && pads);
  const std::vector<TPoint> h = Flashes(*holes), p = Flashes(*pads);
  EXPECT_GE(h.size(), minimumHoles) << drill;
  for (const TPoint& hole : h) {
    bool found = false;
    for (const TPoint& pad : p) found = found || std::hypot(hole.x - pad.x, hole.y - pad.y) < 1e-4;
    EXPECT_TRUE(found) << drill << ": hole at " << hole.x << "," << hole.y;
  }
}

TEST(GerberFixtureImport, KicadPlatedHolesLieOnCopperFlashes) {
  // (microwave has no plated holes.)
  for (const char* board : {"custom_pads_test", "ecc83-pp"}) {
    const fs::path folder = kRoot / "kicad" / board;
    const std::string name = board;
    ExpectHolesOnFlashes(folder / (name + "-PTH.drl"), folder / (name + "-F_Cu.gbr"), 4);
    ExpectHolesOnFlashes(folder / (name + "-PTH.drl"), folder / (name + "-B_Cu.gbr"), 4);
  }
}

// gEDA pcb writes INCH without LZ or TZ: X007050 is 0.705 in.
TEST(GerberFixtureImport, PcbLedHolesLieOnCopperFlashes) {
  const fs::path folder = kRoot / "pcb";
  const auto holes = Parse(folder / "LED.plated-drill.cnc", true);
  ASSERT_TRUE(holes);
  ASSERT_GT(holes->nets.size(), 1u);
  EXPECT_NEAR(holes->nets[1].stopX, 0.705, 1e-9);
  EXPECT_NEAR(holes->nets[1].stopY, 2.705, 1e-9);
  ExpectHolesOnFlashes(folder / "LED.plated-drill.cnc", folder / "LED.top.gbr", 10);
  ExpectHolesOnFlashes(folder / "LED.plated-drill.cnc", folder / "LED.bottom.gbr", 10);
}

}  // namespace
