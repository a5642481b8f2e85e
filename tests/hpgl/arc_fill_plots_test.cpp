// Real plot files that exercise arcs, circles, wedges, rectangles, polygons,
// fills and Bezier curves: Debian's hp2xx package ships them. Each is read
// without command errors where the file is valid, with the extents and the
// record counts its drawing implies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hpgl/interpret.h"
#include "model/record_dump.h"

namespace {

const std::filesystem::path kPlots = "/usr/share/doc/hp2xx/hp-tests";

struct TPlot {
  const char* file;
  int errors;
  kv::TExtents extents;
  std::vector<std::pair<int, uint64_t>> counts;  // opcode, records
};

TEST(ArcFillPlots, ReadWithExtents) {
  if (!std::filesystem::is_directory(kPlots)) GTEST_SKIP() << "hp2xx test plots are not installed";
  const TPlot plots[] = {
      // Three anisotropic arcs and three circles, SC 0..500 on the default area.
      {"arcs.hp", 0, {-21, -21, 12117, 10781}, {{32, 3}, {31, 3}}},
      {"at.hpg", 0, {630, 79, 3520, 1521}, {{7, 2}}},
      // "PD:" is not a valid parameter: the one error of the file.
      {"bz.hp", 1, {996, 2012, 7132, 7539}, {{4, 24}}},
      // Concentric circles up to radius 500 about (500, 500).
      {"ci.hp", 0, {-20, -20, 1020, 1020}, {{6, 4}}},
      {"ew.hpg", 0, {2243, 1313, 4687, 3815}, {{22, 3}}},
      // Sixteen hatched polygons inside the input window.
      {"fill.plt", 0, {1981, 1981, 17020, 16020}, {{21, 16}, {22, 16}, {18, 10}}},
      {"fwedges.plt", 0, {-20, -70, 4120, 4020}, {{21, 4}, {22, 4}}},
  };
  for (const TPlot& p : plots) {
    const std::filesystem::path path = kPlots / p.file;
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    kv::TDrawing d;
    ASSERT_EQ(kv::InterpretFile(d, path.string()), kv::irOk) << p.file;
    EXPECT_EQ(d.HpglErrorCount, p.errors) << p.file;
    EXPECT_EQ(d.dl.PageExtents(1), p.extents) << p.file;
    const kv::TRecordStats st = kv::CountRecords(d.dl);
    EXPECT_FALSE(st.damaged) << p.file;
    for (auto [op, n] : p.counts) EXPECT_EQ(st.opcodes[op], n) << p.file << " op " << op;
  }
}

}  // namespace
