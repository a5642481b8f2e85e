// Real plot files: the HPGL test plots that Debian's hp2xx package ships
// (scripts/install-deps installs it). Every file is read in single-page and
// multi-page mode; the page bookkeeping is checked against the records, and
// for files that only move and draw straight lines the page extents are
// checked against an independent scan of their PA/PR/PU/PD coordinates.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hpgl/interpret.h"
#include "model/record_dump.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const fs::path kPlotDir = "/usr/share/doc/hp2xx/hp-tests";

// Whole file; .gz files decompressed.
bool ReadPlot(const fs::path& path, std::string& out) {
  out.clear();
  if (path.extension() == ".gz") {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    const bool ok = n == 0;
    gzclose(f);
    return ok;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<fs::path> PlotFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kPlotDir, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One interpretation with its own settings. Plain files go through the
// file source, gzipped ones through the memory source.
struct TRead {
  TInterpretOptions options;
  std::unique_ptr<TDrawing> d;
  int rc = -1;
};

std::unique_ptr<TRead> Interpret(const fs::path& path, bool multiPage) {
  auto r = std::make_unique<TRead>();
  r->options.MultiPageMode = multiPage;
  r->d = std::make_unique<TDrawing>(r->options);
  if (path.extension() == ".gz") {
    std::string text;
    if (!ReadPlot(path, text)) {
      ADD_FAILURE() << "cannot decompress " << path;
      return r;
    }
    TMemorySource src{std::string_view(text)};
    r->rc = InterpretDrawing(*r->d, src);
  } else {
    r->rc = InterpretFile(*r->d, path.string());
  }
  return r;
}

// Pages that hold at least one drawing record, counted from the record
// stream: the pages the page table must hold (an empty page is not
// counted, and a drawing without any keeps one page).
int32_t PagesWithDrawing(const TDisplayList& dl) {
  TDisplayListReader r(dl, dl.DisplayListHead, 4);
  int32_t pages = 0;
  bool penDown = false, drawn = false;
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed()) return -1;
    switch (op) {
      case opPenUp: penDown = false; break;
      case opPenDown: penDown = true; break;
      case opPoint: drawn = drawn || penDown; break;
      case opCircle:
      case opArc:
      case opLabel:
      case opFilledRect:
      case opEdgedRect:
      case opFilledPolygon:
      case opEdgedPolygon:
      case opCircleAniso:
      case opArcAniso:
      case opRasterImage: drawn = true; break;
      default: break;
    }
    if (op == opEnd || op == opEndOfPage) {
      pages += drawn ? 1 : 0;
      drawn = false;
      if (op == opEnd) return std::max(pages, 1);
    }
    if (!SkipRecord(r, op)) return -1;
  }
}

TEST(RealFiles, PlotFilesArePresent) {
  ASSERT_TRUE(fs::is_directory(kPlotDir))
      << kPlotDir << " is missing: the hp2xx package is needed (scripts/install-deps installs it)";
  EXPECT_GE(PlotFiles().size(), 30u) << "fewer plot files than hp2xx ships under " << kPlotDir;
}

TEST(RealFiles, EveryFileReadsInBothPageModes) {
  const std::vector<fs::path> files = PlotFiles();
  ASSERT_FALSE(files.empty()) << "no plot files under " << kPlotDir
                              << ": the hp2xx package is needed (scripts/install-deps installs it)";
  for (const fs::path& path : files) {
    for (const bool multi : {false, true}) {
      SCOPED_TRACE(path.filename().string() + (multi ? " (multi-page)" : " (single page)"));
      const auto r = Interpret(path, multi);
      ASSERT_EQ(r->rc, irOk);
      const TDisplayList& dl = r->d->dl;
      const TRecordStats st = CountRecords(dl);
      EXPECT_FALSE(st.damaged);
      EXPECT_EQ(st.opcodes[opEnd], 1u);
      if (!multi) {
        EXPECT_EQ(dl.PageCount, 1);
        EXPECT_EQ(st.opcodes[opEndOfPage], 0u);
      }
      EXPECT_EQ(dl.PageCount, PagesWithDrawing(dl));
      for (int32_t p = 1; p <= dl.PageCount; ++p) {
        const TExtents e = dl.PageExtents(p);
        EXPECT_LE(e.xmin, e.xmax) << "page " << p;
        EXPECT_LE(e.ymin, e.ymax) << "page " << p;
        // Each page's stored start leads through whole records to its end.
        TDisplayListReader pr = TDisplayListReader::AtPage(dl, p);
        for (uint8_t op = pr.NextOpcode(); !pr.Failed() && op != opEnd && op != opEndOfPage;
             op = pr.NextOpcode()) {
          ASSERT_TRUE(SkipRecord(pr, op)) << "page " << p << " op " << int(op);
        }
        EXPECT_FALSE(pr.Failed()) << "page " << p;
      }
    }
  }
}

// pages.hp holds three pages separated by PG. In multi-page mode both PGs
// break the page (the display list is not empty there); a page is counted
// only when something was drawn on it.
TEST(RealFiles, PagesFileBreaksAtEachPageAdvance) {
  const fs::path path = kPlotDir / "pages.hp";
  ASSERT_TRUE(fs::exists(path)) << path << " is missing: install hp2xx (scripts/install-deps)";
  const auto single = Interpret(path, false);
  ASSERT_EQ(single->rc, irOk);
  EXPECT_EQ(single->d->dl.PageCount, 1);
  EXPECT_EQ(CountRecords(single->d->dl).opcodes[opEndOfPage], 0u);

  const auto multi = Interpret(path, true);
  ASSERT_EQ(multi->rc, irOk);
  EXPECT_EQ(CountRecords(multi->d->dl).opcodes[opEndOfPage], 2u);
  EXPECT_EQ(multi->d->dl.PageCount, PagesWithDrawing(multi->d->dl));
}

// ---- an independent scan of simple files ------------------------------------

// Pages and extents of a file that uses only IN, PG/AF/AH/FR/NR, SP, PA, PR,
// PU and PD for its geometry (no scaling, rotation, input window, arcs or
// labels), following the plotter's rules: a pen-up move counts only when a
// drawn point follows it, an empty page is not counted, and a page break
// needs something in the display list before it.
struct TScan {
  std::vector<TExtents> pages;
};

TScan ScanSimplePlot(std::string_view s, bool multi) {
  TScan out;
  TExtents cur = TExtents::Empty();
  bool written = false;  // the display list holds a record
  bool absolute = true, penUp = true, prevUp = false;
  double x = 0, y = 0, pendX = 0, pendY = 0;
  auto extend = [&](double px, double py) {
    const int32_t ix = int32_t(px), iy = int32_t(py);
    cur = {std::min(cur.xmin, ix), std::min(cur.ymin, iy), std::max(cur.xmax, ix), std::max(cur.ymax, iy)};
  };
  auto point = [&](double px, double py) {
    if (penUp) {
      pendX = px;
      pendY = py;
    } else {
      if (prevUp) extend(pendX, pendY);
      extend(px, py);
    }
    prevUp = penUp;
    written = true;
  };
  auto breakPage = [&] {
    if (cur.xmin <= cur.xmax) out.pages.push_back(cur);
    cur = TExtents::Empty();
  };
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };

  std::size_t i = 0;
  while (i + 1 < s.size()) {
    if (!isUpper(s[i]) || !isUpper(s[i + 1])) {
      ++i;
      continue;
    }
    const std::string_view cmd = s.substr(i, 2);
    i += 2;
    std::vector<double> v;
    while (i < s.size() && !isUpper(s[i]) && s[i] != ';' && s[i] != 27) {
      if (s[i] == '-' || s[i] == '+' || (s[i] >= '0' && s[i] <= '9') || s[i] == '.') {
        std::size_t j = i;
        if (s[j] == '+') ++i, ++j;
        while (j < s.size() && (s[j] == '-' || s[j] == '.' || (s[j] >= '0' && s[j] <= '9'))) ++j;
        double d = 0;
        std::from_chars(s.data() + i, s.data() + j, d);
        v.push_back(d);
        i = j;
      } else {
        ++i;
      }
    }
    if (cmd == "PA" || cmd == "PR" || cmd == "PU" || cmd == "PD") {
      if (cmd == "PA") absolute = true;
      if (cmd == "PR") absolute = false;
      if (cmd == "PU" || cmd == "PD") {
        penUp = cmd == "PU";
        written = true;
      }
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        x = absolute ? v[k] : x + v[k];
        y = absolute ? v[k + 1] : y + v[k + 1];
        point(x, y);
      }
    } else if (cmd == "SP") {
      if (!penUp) point(x, y);
      written = true;
    } else if (cmd == "PW") {
      written = true;
    } else if (cmd == "IN") {
      if (!written) continue;  // IN on an empty display list does nothing
      if (multi) breakPage();
      absolute = penUp = true;
      x = y = 0;
      point(0, 0);
    } else if (cmd == "PG" || cmd == "AF" || cmd == "AH" || cmd == "FR" || cmd == "NR") {
      if (written && multi) {
        breakPage();
        penUp = true;
      }
      if (cmd != "NR") {
        absolute = true;
        x = y = 0;
      }
    }
  }
  breakPage();
  if (out.pages.empty()) out.pages.push_back({0, 0, 1000, 1000});
  for (TExtents& e : out.pages) e = {e.xmin - 20, e.ymin - 20, e.xmax + 20, e.ymax + 20};
  return out;
}

struct TSimpleFile {
  const char* name;
  std::optional<TExtents> counted;  // page 1 extents counted by hand
};

TEST(RealFiles, SimpleFilesHaveTheExtentsOfTheirCoordinates) {
  const TSimpleFile files[] = {
      {"colors.hp", TExtents{-720, -720, 720, 720}},   // squares up to +-700
      {"miter.hp", TExtents{2480, 1880, 4020, 3020}},  // x 2500..4000, y 1900..3000
      {"mycolors.hp", std::nullopt},
      {"thick.hp", std::nullopt},
      {"la.hp", std::nullopt},
      {"inter.hp.gz", std::nullopt},
      {"acad.hp.gz", std::nullopt},
  };
  for (const TSimpleFile& f : files) {
    const fs::path path = kPlotDir / f.name;
    std::string text;
    ASSERT_TRUE(ReadPlot(path, text)) << path << " is missing: install hp2xx (scripts/install-deps)";
    for (const bool multi : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (multi ? " (multi-page)" : " (single page)"));
      const TScan scan = ScanSimplePlot(text, multi);
      if (f.counted) {
        ASSERT_EQ(scan.pages.size(), 1u);
        EXPECT_EQ(scan.pages[0], *f.counted);
      }
      const auto r = Interpret(path, multi);
      ASSERT_EQ(r->rc, irOk);
      const TDisplayList& dl = r->d->dl;
      ASSERT_EQ(std::size_t(dl.PageCount), scan.pages.size());
      for (int32_t p = 1; p <= dl.PageCount; ++p) {
        const TExtents e = dl.PageExtents(p), want = scan.pages[std::size_t(p - 1)];
        EXPECT_EQ(e, want) << "page " << p << ": " << e.xmin << ' ' << e.ymin << ' ' << e.xmax << ' '
                           << e.ymax << " instead of " << want.xmin << ' ' << want.ymin << ' ' << want.xmax
                           << ' ' << want.ymax;
      }
      EXPECT_EQ(r->d->HpglErrorCount, 0);
    }
  }
}

}  // namespace
}  // namespace kv
