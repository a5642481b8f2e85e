// The SWF tool beside tracemill: its command line and page ranges, and the
// files it writes as an independent reader (yaswfp, with zlib and Pillow for
// the pictures) finds them: header, frames, page sizes, and each frame's
// picture against pdftoppm's page at the same size.
#include "converter/swf/swf_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The table fixes the rules for ranges. An empty range takes each page, a 0 at either end stands
// for that end of the document, and numbers past the count drop out. Overlaps come back sorted and
// once each, so "5,2,2-3" gives 2, 3, 5. "7" of 3 pages is still a success with an empty list, so
// a caller has to look for an empty selection itself.
TEST(SwfTool, PageRanges) {
  struct TCase {
    const char* range;
    int count;
    std::vector<int> pages;
  };
  const TCase cases[] = {
      {"", 3, {1, 2, 3}},
      {"2", 5, {2}},
      {"1-20", 5, {1, 2, 3, 4, 5}},
      {"1,4,6,9-11", 12, {1, 4, 6, 9, 10, 11}},
      {"3-5,10-12", 11, {3, 4, 5, 10, 11}},
      {"3-0", 6, {3, 4, 5, 6}},  // -firstpage alone: to the last page
      {"0-2", 6, {1, 2}},
      {"5,2,2-3", 6, {2, 3, 5}},
      {"7", 3, {}},
  };
  for (const TCase& c : cases) {
    std::vector<int> pages;
    std::string error;
    EXPECT_TRUE(kv::SelectSwfPages(c.range, c.count, pages, error)) << c.range;
    EXPECT_EQ(pages, c.pages) << c.range;
  }
  // An open end has to be written with a 0, so "1-" and "-3" are errors and not half ranges. The
  // message must quote the range as it was given.
  for (const char* bad : {"a", "1-", "-3", "1,,2", "2-x", "1 2"}) {
    std::vector<int> pages;
    std::string error;
    EXPECT_FALSE(kv::SelectSwfPages(bad, 9, pages, error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

TEST(SwfTool, CommandLines) {
  kv::TSwfToolArgs a;
  std::string error;
  ASSERT_TRUE(
      kv::ParseSwfToolArgs({"-z", "-i", "-j", "50", "-t", "-p", "2-3", "in.pdf", "-o", "out.swf"}, a, error))
      << error;
  EXPECT_TRUE(a.compress);
  EXPECT_TRUE(a.stopEachFrame);
  EXPECT_EQ(a.jpegQuality, 50);
  EXPECT_EQ(a.range, "2-3");
  EXPECT_EQ(a.input, "in.pdf");
  EXPECT_EQ(a.output, "out.swf");
  // The route's own "-p" comes after the option text's: the last one counts.
  ASSERT_TRUE(kv::ParseSwfToolArgs({"-p", "1", "-p", "4-0", "./-odd.pdf", "-o", "o.swf"}, a, error));
  // The same struct still held "2-3" and "in.pdf" from the first parse, so these two checks also
  // show that a second parse replaces them.
  EXPECT_EQ(a.range, "4-0");
  // The leading "./" keeps a file name that begins with a dash from being taken for an option.
  EXPECT_EQ(a.input, "./-odd.pdf");
  const std::pair<Words, const char*> rejected[] = {
      {{"in.pdf"}, "usage"},
      {{"in.pdf", "-o"}, "needs a value"},
      {{"-j", "101", "in.pdf", "-o", "o.swf"}, "0 to 100"},
      {{"-j", "high", "in.pdf", "-o", "o.swf"}, "0 to 100"},
      {{"-x", "in.pdf", "-o", "o.swf"}, "unknown option -x"},
      {{"a.pdf", "b.pdf", "-o", "o.swf"}, "usage"},
  };
  for (const auto& [words, reason] : rejected) {
    // A fresh struct for each rejected line, so nothing from an earlier parse can supply a missing
    // input or output.
    kv::TSwfToolArgs b;
    EXPECT_FALSE(kv::ParseSwfToolArgs(words, b, error)) << words[0];
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  // Two pixels a point, fewer where a player could not hold the picture.
  EXPECT_DOUBLE_EQ(kv::SwfPixelsPerPoint(595, 842), 2.0);
  // At two pixels a point this sheet would be 4768 by 6740, about 32.1 million pixels, so the area
  // limit decides and the scale has to fall to about 1.445.
  const double a0 = kv::SwfPixelsPerPoint(2384, 3370);
  EXPECT_LE(2384 * a0 * 3370 * a0, 16777215.0);
  // Here the long side decides: 20000 points at a scale of 2 would be 40000 pixels, so the scale
  // can be at most about 0.4096. The small allowance covers floating-point rounding.
  EXPECT_LE(kv::SwfPixelsPerPoint(100, 20000) * 20000, 8191.0 + 1e-6);
}

#ifdef KORVANE_SWF_TOOL

// What swf_frames.py reports of a file.
struct TSwfReport {
  // Kept as raw text. Count searches it for exact fragments, so the spacing in the searched text
  // must match what the script prints.
  std::string json;
  // Width and height are in twentieths of a point, the unit of the SWF header. All four stay 0
  // when the report does not have the expected form.
  int version = 0, frameCount = 0, width = 0, height = 0;
  std::string signature;
  int Count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1)) ++n;
    return n;
  }
};

// A test converts with Run, has Read unpack the file into one picture per frame, and passes each
// picture to InkOverlap. The process id and test name in the folder keep tests that run side by
// side apart.
class SwfFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!kvtest::ToolExists("ps2pdf") || !kvtest::ToolExists("pdftoppm"))
      GTEST_SKIP() << "ps2pdf or pdftoppm is not installed";
    // Importing both modules is the probe: Python exits with a failure if either is absent.
    if (kvtest::RunTool({"/usr/bin/python3", "-c", "import yaswfp, PIL"}, "/dev/null") != 0)
      GTEST_SKIP() << "python3-yaswfp or python3-pil is not installed";
    dir_ = fs::temp_directory_path() / ("swf-files-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    // This replaces the mode and leaves 0700, which the XDG base directory specification asks of a
    // runtime directory.
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  // This runs after a skipped SetUp too. dir_ is then still empty and there is nothing to remove.
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The name is more than a label: the child's output is found afterwards in name.out and
  // name.err. The groff step depends on this, as its PostScript is read back from groff.out.
  int Run(const std::vector<std::string>& args, const std::string& name) {
    kvtest::TChild c = kvtest::Start(args, Path(name), {"XDG_RUNTIME_DIR=" + Path("run")});
    return c.Wait();
  }

  // A PDF of PostScript made by Ghostscript.
  std::string FromPostScript(const std::string& name, const std::string& ps) {
    kvtest::WriteBytes(Path(name + ".ps"), ps);
    // An ASSERT cannot be used in a function that returns a value, so after a failure the path is
    // returned all the same and the later steps fail on it.
    EXPECT_EQ(Run({"/usr/bin/ps2pdf", Path(name + ".ps"), Path(name + ".pdf")}, "ps2pdf"), 0);
    return Path(name + ".pdf");
  }

  // The folder receives the pictures frame1.ppm, frame2.ppm and so on, and its name is also the
  // base of the script's captured output.
  TSwfReport Read(const std::string& swf, const std::string& folder) {
    fs::create_directories(Path(folder));
    TSwfReport r;
    const int status =
        Run({"/usr/bin/python3", std::string(KORVANE_SOURCE_DIR) + "/tests/converter/swf_frames.py", swf,
             Path(folder)},
            folder + "-read");
    EXPECT_EQ(status, 0) << kvtest::ReadBytes(Path(folder + "-read.err"));
    r.json = kvtest::ReadBytes(Path(folder + "-read.out"));
    std::smatch m;
    // The pattern demands a frame rectangle that starts at 0 on both axes. Without a match the
    // fields keep their defaults, and the callers' checks of signature and frame count fail.
    if (std::regex_search(
            r.json, m,
            std::regex(
                R"re("signature": "(\w+)", "version": (\d+), "frameSize": \[0, (\d+), 0, (\d+)\], "frameCount": (\d+))re"))) {
      r.signature = m[1];
      r.version = std::stoi(m[2]);
      r.width = std::stoi(m[3]);
      r.height = std::stoi(m[4]);
      r.frameCount = std::stoi(m[5]);
    }
    return r;
  }

  // How far a frame's picture and pdftoppm's page at the same pixel size
  // agree: the share of the ink (darker than mid-grey) of either that has
  // ink of the other within a pixel. Two renderers place a glyph's edge a
  // pixel apart (pdftocairo's and pdftoppm's pages of one text share 63%
  // of their ink pixel for pixel), so a pixel's reach is allowed.
  double InkOverlap(const std::string& frame, const std::string& pdf, int page) {
    kvtest::TPnm ours, theirs;
    // Failures are negative numbers, below any threshold the tests use, and the value printed
    // tells them apart: -1 for an unreadable frame, -2 for the peer page.
    if (!kvtest::ReadPnm(frame, ours)) return -1;
    const std::string base = Path("peer");
    // With -singlefile pdftoppm adds no page number, so the result is peer.ppm, overwritten by
    // each call. The two scale options force the frame's exact size. The size check must stay,
    // because the loops below use one set of coordinates for both pictures.
    if (Run({"/usr/bin/pdftoppm", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile",
             "-scale-to-x", std::to_string(ours.width), "-scale-to-y", std::to_string(ours.height), pdf,
             base},
            "pdftoppm") != 0 ||
        !kvtest::ReadPnm(base + ".ppm", theirs) || theirs.width != ours.width || theirs.height != ours.height)
      return -2;
    // The weights add up to 1000, so 128000 is grey level 128 without a division. Pure red gives
    // 76245 and counts as ink; the plot's 0.8 grey grid gives about 204000 and does not.
    auto ink = [](const kvtest::TPnm& p, int x, int y) {
      const uint32_t c = p.At(x, y);
      return ((c >> 16 & 255) * 299 + (c >> 8 & 255) * 587 + (c & 255) * 114) < 128000;
    };
    auto near = [&](const kvtest::TPnm& p, int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < p.width && yy < p.height && ink(p, xx, yy)) return true;
        }
      return false;
    };
    // Ink is counted from both sides, so missing and surplus ink both lower the share. With 100 of
    // our pixels all matched and 90 of their 120, the result is 190 / 220, about 0.86.
    long inked = 0, matched = 0;
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        if (ink(ours, x, y)) ++inked, matched += near(theirs, x, y);
        if (ink(theirs, x, y)) ++inked, matched += near(ours, x, y);
      }
    // Two blank pictures agree fully, which also avoids dividing by zero. A blank frame against an
    // inked page gives 0.
    return inked == 0 ? 1.0 : double(matched) / double(inked);
  }

  fs::path dir_;
};

// A drawing sheet of A3 landscape: border, title block, thin construction
// lines, circles, a hatched section and labels.
std::string CadSheet() {
  std::string ps =
      "%!PS\n<< /PageSize [1191 842] >> setpagedevice\n"
      "2 setlinewidth 20 20 1151 802 rectstroke\n"
      "1 setlinewidth 800 20 371 120 rectstroke 800 80 moveto 1171 80 lineto stroke\n"
      "/Helvetica findfont 18 scalefont setfont 820 100 moveto (BRACKET, STEEL S275) show\n"
      "820 40 moveto (DRAWING 1042-7   SCALE 1:2) show\n"
      "0.7 setlinewidth 200 300 moveto 600 300 lineto 600 600 lineto 450 600 lineto 450 450 lineto 200 450 "
      "closepath stroke\n"
      "0.25 setlinewidth [12 3 2 3] 0 setdash 150 375 moveto 650 375 lineto stroke [] 0 setdash\n"
      "0.7 setlinewidth 525 525 40 0 360 arc stroke 300 375 25 0 360 arc stroke\n"
      "0.25 setlinewidth\n";
  // Hatching at 45 degrees, 10 points apart. The last line runs from x 990 to 1140, still inside
  // the border, which ends at 1171.
  for (int i = 0; i < 30; ++i)
    ps += std::to_string(700 + i * 10) + " 300 moveto " + std::to_string(700 + i * 10 + 150) +
          " 450 lineto stroke\n";
  ps +=
      "700 300 150 150 rectstroke\n"
      "/Helvetica findfont 12 scalefont setfont 380 270 moveto (400) show 610 440 moveto (300) show\n"
      "showpage\n";
  return ps;
}

// A plot as a plotting program draws one: axes with ticks, a grid, two
// curves and a key.
std::string Plot() {
  std::string ps =
      "%!PS\n<< /PageSize [504 360] >> setpagedevice\n"
      "/Helvetica findfont 10 scalefont setfont 0.5 setlinewidth\n"
      "60 40 moveto 480 40 lineto 480 330 lineto 60 330 lineto closepath stroke\n";
  for (int i = 0; i <= 10; ++i) {
    // Eleven ticks 42 points apart, from 60 to 480, the two ends of the axis.
    const std::string x = std::to_string(60 + i * 42);
    ps += x + " 40 moveto " + x + " 46 lineto stroke " + x + " 28 moveto (" + std::to_string(i) + ") show\n";
    // Dash and grey are set back at the end of each grid line, or the next tick and label would be
    // drawn in them.
    ps += "0.8 setgray [1 3] 0 setdash " + x + " 46 moveto " + x +
          " 330 lineto stroke [] 0 setdash 0 setgray\n";
  }
  for (int k = 0; k < 2; ++k) {
    ps += k ? "1 0 0 setrgbcolor 1 setlinewidth\n" : "0 0 1 setrgbcolor 1 setlinewidth\n";
    for (int i = 0; i <= 420; i += 2) {
      // One unit of t is 42 points, so the curves fit the ticks from 0 to 10. The height stays
      // within 185 plus or minus 120, inside the frame from 40 to 330.
      const double t = i / 42.0, y = 185 + 120 * (k ? std::cos(t) * std::exp(-t / 8) : std::sin(t));
      ps += std::to_string(60 + i) + " " + std::to_string(y) + (i ? " lineto\n" : " moveto\n");
    }
    ps += "stroke 0 setgray\n";
  }
  ps += "380 310 moveto (sin\\(x\\)) show 380 296 moveto (damped cos\\(x\\)) show\nshowpage\n";
  return ps;
}

// A text page set by groff, three pages.
std::string Manual() {
  std::string man = ".TH DEMO 1 \"December 2026\"\n.SH NAME\ndemo \\- a page of words\n.SH DESCRIPTION\n";
  for (int i = 0; i < 120; ++i)
    man += ".TP\n.B \\-\\-option" + std::to_string(i) + "\nexplains the option number " + std::to_string(i) +
           " in plain words.\n";
  return man;
}

TEST_F(SwfFiles, EveryPageAFrameOfItsSizeAndPicture) {
  if (!kvtest::ToolExists("groff")) GTEST_SKIP() << "groff is not installed";
  kvtest::WriteBytes(Path("demo.1"), Manual());
  ASSERT_EQ(Run({"/usr/bin/groff", "-man", "-Tps", Path("demo.1")}, "groff"), 0);
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("groff.out"), Path("text.pdf")}, "ps2pdf"), 0);
  struct TDoc {
    std::string name, pdf;
    // A page count of -1 or a width of 0 means that the value is not known beforehand and is not
    // checked.
    int pages, widthPt, heightPt;
  };
  const TDoc docs[] = {
      {"cad", FromPostScript("cad", CadSheet()), 1, 1191, 842},
      {"plot", FromPostScript("plot", Plot()), 1, 504, 360},
      {"text", Path("text.pdf"), -1, 0, 0},  // on the paper groff is set up for
  };
  for (const TDoc& d : docs) {
    SCOPED_TRACE(d.name);
    const std::string swf = Path(d.name + ".swf");
    const int status = Run({KORVANE_TRACEMILL, d.pdf, swf}, d.name + "-tracemill");
    ASSERT_EQ(status, 0) << kvtest::ReadBytes(Path(d.name + "-tracemill.err"));
    const TSwfReport r = Read(swf, d.name);
    // "FWS" marks an uncompressed file and "CWS" one compressed with zlib, so this shows that
    // compression is off unless asked for.
    EXPECT_EQ(r.signature, "FWS");
    EXPECT_GE(r.version, 6);
    if (d.widthPt > 0) {
      EXPECT_EQ(r.width, d.widthPt * 20);
      EXPECT_EQ(r.height, d.heightPt * 20);
    }
    if (d.pages > 0) {
      EXPECT_EQ(r.frameCount, d.pages);
    }
    // Without this, a file of no frames would pass the counts below and skip the picture loop.
    EXPECT_GE(r.frameCount, 1);
    EXPECT_EQ(r.Count("\"kind\": \"lossless\""), r.frameCount);
    EXPECT_EQ(r.Count("\"stops\": true"), 0);
    for (int f = 1; f <= r.frameCount; ++f) {
      const double overlap = InkOverlap(Path(d.name + "/frame" + std::to_string(f) + ".ppm"), d.pdf, f);
      EXPECT_GE(overlap, 0.95) << "frame " << f;
    }
  }
}

TEST_F(SwfFiles, CompressedJpegStoppedFramesOfARange) {
  std::string ps = "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
  // The number and the rectangle's width, 100 to 400 points, differ from page to page, so that a
  // frame made from the wrong page shows up in the comparison.
  for (int p = 1; p <= 4; ++p)
    ps += "72 600 moveto (Page " + std::to_string(p) + ") show 4 setlinewidth 72 500 " +
          std::to_string(p * 100) + " 50 rectstroke showpage\n";
  const std::string pdf = FromPostScript("four", ps);
  // The options travel as one argument and each has its check below: -z the signature, -j the
  // picture kind, -t the stops and -p the number of frames.
  ASSERT_EQ(Run({KORVANE_TRACEMILL, "-swfopt", "-z -j 50 -t -p 2-3", pdf, Path("range.swf")}, "range"), 0);
  const TSwfReport r = Read(Path("range.swf"), "range");
  EXPECT_EQ(r.signature, "CWS");
  EXPECT_GE(r.version, 6);
  EXPECT_EQ(r.frameCount, 2);
  EXPECT_EQ(r.Count("\"kind\": \"jpeg\""), 2);
  EXPECT_EQ(r.Count("\"stops\": true"), 2);
  for (int f = 1; f <= 2; ++f)
    EXPECT_GE(InkOverlap(Path("range/frame" + std::to_string(f) + ".ppm"), pdf, f + 1), 0.95);

  // One file a page; -firstpage alone runs from that page to the end.
  ASSERT_EQ(Run({KORVANE_TRACEMILL, "-swfburst", pdf, Path("page.swf")}, "burst"), 0);
  for (int p = 1; p <= 4; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "page%04d.swf", p);
    const TSwfReport one = Read(Path(name), "burst" + std::to_string(p));
    EXPECT_EQ(one.frameCount, 1) << name;
    EXPECT_GE(InkOverlap(Path("burst" + std::to_string(p) + "/frame1.ppm"), pdf, p), 0.95) << name;
  }
  // Pages 3 and 4 of four remain, hence two frames.
  ASSERT_EQ(Run({KORVANE_TRACEMILL, "-firstpage", "3", pdf, Path("tail.swf")}, "tail"), 0);
  EXPECT_EQ(Read(Path("tail.swf"), "tail").frameCount, 2);
}

// The tool's refusals: a message, a status, and no output.
TEST_F(SwfFiles, RefusalsLeaveNoFile) {
  // The document has a single page, so the range "5" below is well formed but selects nothing.
  const std::string pdf = FromPostScript("one", "%!PS\n72 72 moveto 200 200 lineto stroke showpage\n");
  kvtest::WriteBytes(Path("text.pdf"), "not a PDF");
  struct TCase {
    Words args;
    int status;
    const char* says;
  };
  const TCase cases[] = {
      {{Path("text.pdf"), "-o", Path("x.swf")}, kv::kSwfToolNoInput, "text.pdf"},
      {{Path("missing.pdf"), "-o", Path("x.swf")}, kv::kSwfToolNoInput, "missing.pdf"},
      {{"-p", "5", pdf, "-o", Path("x.swf")}, kv::kSwfToolNoPages, "no page of the document is in the range"},
      {{"-p", "x", pdf, "-o", Path("x.swf")}, kv::kSwfToolUsage, "malformed page range"},
      {{pdf, "-o", Path("no/folder/x.swf")}, kv::kSwfToolWriteFailed, "No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.says);
    // The tool is started directly, not through tracemill, so the status compared is the tool's
    // own.
    Words args = {KORVANE_SWF_TOOL};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args, "tool"), c.status);
    EXPECT_NE(kvtest::ReadBytes(Path("tool.err")).find(c.says), std::string::npos)
        << kvtest::ReadBytes(Path("tool.err"));
    EXPECT_FALSE(fs::exists(Path("x.swf")));
  }
}

#endif  // KORVANE_SWF_TOOL

}  // namespace
