// PostScript and EPS through the PDF library's PostScript device ("-psmode
// 2"): the route's results for its arguments and documents, the pages and
// papers it writes, and real documents rendered by Ghostscript beside the
// library's own pdftops.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "converter/pdftops.h"
#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Exists;

// Tests the conversion of PDF to PostScript in two ways: by calling kv::PdftopsMain in the test
// process, and by starting tracemill as a child with "-psmode 2". The fixture gives each test its
// own temporary folder, where sample PDFs, outputs and captures are kept, and removes it
// afterwards. Pdftops and Run leave what was printed in shared members that the next call
// replaces, so a test must read them before it runs anything else. Outputs are checked as text
// and, where Ghostscript is installed, by the ink boxes and picture sizes it reports. The derived
// fixture applies the same measurements to a reference made by pdftops.
class PsRoute : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("tracemill-ps-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have been stopped before TearDown, so leftovers are
    // cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    // Run passes this folder as XDG_RUNTIME_DIR, which by the XDG specification must be accessible
    // to its owner alone (mode 0700).
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Pdf(const std::string& name, const std::vector<kvtest::TPdfPage>& pages) {
    kvtest::WriteBytes(Path(name), kvtest::MakePdf(pages));
    return Path(name);
  }
  // The route in this process; its standard output kept in out_.
  int Pdftops(std::vector<std::string> args) {
    args.insert(args.begin(), "tracemill");
    // The pointers lead into the strings of args, so they are taken only after the insert above,
    // which can move those strings, and args must not change until the call returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends with a null pointer as in a real main; the count passed below leaves it out.
    argv.push_back(nullptr);
    // GoogleTest allows one capture of stdout at a time, so a test must not hold its own around
    // this call.
    testing::internal::CaptureStdout();
    const int result = kv::PdftopsMain(int(args.size()), argv.data());
    out_ = testing::internal::GetCapturedStdout();
    return result;
  }
  // A program as a child; its status, with stdout and stderr kept.
  int Run(const std::vector<std::string>& args) {
    kvtest::TChild c = kvtest::Start(args, Path("capture"), {"XDG_RUNTIME_DIR=" + Path("run")});
    // The captures are read only after the child has ended, when its output is complete.
    const int status = c.Wait();
    out_ = c.Stdout();
    err_ = c.Stderr();
    return status;
  }
  // The page boxes Ghostscript's bbox device finds, one line per page.
  std::vector<std::string> GhostscriptBoxes(const std::string& ps) {
    EXPECT_EQ(Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", ps}), 0) << err_;
    std::vector<std::string> boxes;
    // The bbox device reports on stderr, hence err_. Its "%%HiResBoundingBox" lines do not match,
    // because "%%" must stand directly before "BoundingBox", so a page counts once.
    const std::regex line("%%BoundingBox: ([-0-9 ]+)");
    for (auto it = std::sregex_iterator(err_.begin(), err_.end(), line); it != std::sregex_iterator(); ++it)
      boxes.push_back((*it)[1]);
    return boxes;
  }
  // Each page of a PostScript file rendered by Ghostscript at 9 dpi: the
  // pictures' sizes, which follow each page's paper. Fails on any error.
  std::vector<std::pair<int, int>> RenderedSizes(const std::string& ps, const std::string& tag) {
    // Ghostscript replaces %03d with the page number, counted from 1; the loop below has to build
    // the same names.
    const std::string pattern = Path(tag + "-%03d.pgm");
    EXPECT_EQ(Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r9",
                   "-sOutputFile=" + pattern, ps}),
              0)
        << err_;
    EXPECT_EQ(err_.find("Error"), std::string::npos) << err_;
    std::vector<std::pair<int, int>> sizes;
    // The number of pages is not known here: the first missing number ends the loop. Pictures left
    // by a longer document under the same tag would be counted too, so a tag is used once or its
    // pictures are removed.
    for (int page = 1;; ++page) {
      // Holds a tag of up to 55 characters with a three-digit page: 55 + 8 for "-001.pgm" + the
      // closing null = 64.
      char name[64];
      std::snprintf(name, sizeof name, "%s-%03d.pgm", tag.c_str(), page);
      if (!Exists(Path(name))) break;
      kvtest::TPnm g;
      EXPECT_TRUE(kvtest::ReadPnm(Path(name), g)) << name;
      sizes.push_back({g.width, g.height});
    }
    return sizes;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping occurrences would count
    // separately.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  fs::path dir_;
  // Both Pdftops and Run set out_, but only Run sets err_; after Pdftops, err_ still holds the
  // text of an earlier child.
  std::string out_, err_;
};

TEST_F(PsRoute, ResultsOfArgumentsAndDocuments) {
  const std::string three = Pdf("three.pdf", kvtest::Pages(3));
  // Only the header is that of a PDF; there are no objects, page tree or trailer to open.
  kvtest::WriteBytes(Path("broken.pdf"), "%PDF-1.4\nthis is no PDF\n");
  const struct {
    std::vector<std::string> args;
    int result;
  } cases[] = {
      {{three, Path("out.ps")}, kv::kPsWritten},
      {{three}, kv::kPsWritten},  // three.ps
      {{}, kv::kPsBadArguments},
      {{three, Path("out.ps"), Path("extra")}, kv::kPsBadArguments},
      {{"-level2", "-level3", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-level1", "-level1sep", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-eps", "-form", "-f", "1", "-l", "1", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-form", "-level1", "-f", "1", "-l", "1", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-form", "-level1sep", "-f", "1", "-l", "1", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-form", "-f", "1", "-l", "2", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-v", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-h", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-?", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-f", "x", three, Path("out.ps")}, kv::kPsBadArguments},
      {{"-paper", "B5", three, Path("out.ps")}, kv::kPsBadArguments},
      // The first page after the last: nothing to write.
      {{"-f", "5", three, Path("out.ps")}, kv::kPsBadArguments},
      {{Path("missing.pdf"), Path("out.ps")}, kv::kPsCannotOpen},
      {{Path("broken.pdf"), Path("out.ps")}, kv::kPsCannotOpen},
      {{three, Path("no/such/folder/out.ps")}, kv::kPsCannotWrite},
      {{three, three + "/out.ps"}, kv::kPsCannotWrite},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& a : c.args) text += " " + a;
    // Both possible outputs go before each case, since a file from an earlier case would make the
    // existence check below meaningless. The second name is the one derived when only three.pdf is
    // given.
    fs::remove(Path("out.ps"));
    fs::remove(Path("three.ps"));
    const int want = c.result;
    EXPECT_EQ(Pdftops(c.args), want) << text;
    // An output must exist exactly when the result is kPsWritten: "-f 5" on three pages, for
    // example, must leave no empty file behind.
    EXPECT_EQ(Exists(Path("out.ps")) || Exists(Path("three.ps")), want == kv::kPsWritten) << text;
    EXPECT_EQ(out_, "") << text;
  }
  // Nothing is left beside an output that failed.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".kvtmp"), std::string::npos) << e.path();
}

TEST_F(PsRoute, QuietKeepsTheLibrarysMessagesBack) {
  kvtest::WriteBytes(Path("broken.pdf"), "%PDF-1.4\nthis is no PDF\n");
  for (const bool quiet : {true, false}) {
    std::vector<std::string> args = {Path("broken.pdf"), Path("out.ps")};
    if (quiet) args.insert(args.begin(), "-q");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pdftops(args), kv::kPsCannotOpen);
    // Checks both directions: with "-q" stderr must be empty, without it there must be some
    // message, which shows that the quiet case had something to hold back.
    EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), quiet);
  }
}

TEST_F(PsRoute, ADocumentThatForbidsPrintingGivesThreeAndOneBlank) {
  if (!kvtest::ToolExists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string in = Pdf("open.pdf", kvtest::Pages(2));
  // qpdf expects the user password, the owner password and the key length in this order, then the
  // restrictions, closed by "--".
  ASSERT_EQ(
      Run({"/usr/bin/qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", in, Path("locked.pdf")}),
      0)
      << err_;
  EXPECT_EQ(Pdftops({Path("locked.pdf"), Path("out.ps")}), kv::kPsNotPermitted);
  // Standard output is part of the result here: exactly one blank, and no file.
  EXPECT_EQ(out_, " ");
  EXPECT_FALSE(Exists(Path("out.ps")));
  // The owner's password lifts the restriction.
  EXPECT_EQ(Pdftops({"-opw", "owner", Path("locked.pdf"), Path("out.ps")}), kv::kPsWritten);
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(Exists(Path("out.ps")));
}

TEST_F(PsRoute, ThreePagesToAnEpsNameGiveThreePagePostScript) {
  const std::string in = Pdf("in.pdf", kvtest::Pages(3));
  // Only the option "-eps" asks for EPS; the extension of the output name does not, so three pages
  // are accepted here.
  ASSERT_EQ(Pdftops({in, Path("x.eps")}), kv::kPsWritten);
  const std::string ps = kvtest::ReadBytes(Path("x.eps"));
  // The text before the line break has 14 characters, so comparing 15 proves that nothing follows
  // the version.
  EXPECT_EQ(ps.substr(0, 15), "%!PS-Adobe-3.0\n");  // plain PostScript, no EPSF line
  EXPECT_NE(ps.find("%%Pages: 3\n"), std::string::npos);
  EXPECT_NE(ps.find("%%LanguageLevel: 2\n"), std::string::npos);
  // The colon and blank keep the "%%Pages:" line out of this count.
  EXPECT_EQ(Count(ps, "%%Page: "), 3);
  // The skip comes after the text checks, so these run even without Ghostscript.
  if (!kvtest::ToolExists("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  EXPECT_EQ(GhostscriptBoxes(Path("x.eps")).size(), 3u);
}

TEST_F(PsRoute, EpsTakesExactlyOnePage) {
  const std::string in = Pdf("in.pdf", kvtest::Pages(3));
  EXPECT_EQ(Pdftops({"-eps", "-f", "1", "-l", "2", in, Path("a.eps")}), kv::kPsBadArguments);
  EXPECT_FALSE(Exists(Path("a.eps")));
  // Without a last page the range runs to the end: still more than one.
  EXPECT_EQ(Pdftops({"-eps", "-f", "2", in, Path("a.eps")}), kv::kPsBadArguments);
  ASSERT_EQ(Pdftops({"-eps", "-f", "2", "-l", "2", in, Path("b.eps")}), kv::kPsWritten);
  const std::string eps = kvtest::ReadBytes(Path("b.eps"));
  // The EPSF line takes 24 characters with its line break; the two more show that another comment
  // line follows at once.
  EXPECT_EQ(eps.substr(0, 26), "%!PS-Adobe-3.0 EPSF-3.0\n%P");
  // The page's text stands in the output as a PostScript string, which tells which page was
  // written.
  EXPECT_NE(eps.find("(Page 2 Hello)"), std::string::npos);
  EXPECT_EQ(eps.find("(Page 1 Hello)"), std::string::npos);
  // A last page past the end is the last page: a one-page document is fine.
  const std::string one = Pdf("one.pdf", kvtest::Pages(1));
  // The range 1 to 9 is cut to 1 to 1, which is the single page that "-eps" needs.
  EXPECT_EQ(Pdftops({"-eps", "-l", "9", one, Path("c.eps")}), kv::kPsWritten);
}

TEST_F(PsRoute, OutputNameFromTheInput) {
  const struct {
    const char* input;
    // The table shows the rule: ".pdf" and ".PDF" are replaced, while a mixed-case ".Pdf" or no
    // extension is kept and the new one appended. With "-eps" the new extension is ".eps".
    std::vector<std::string> options;
    const char* output;
  } cases[] = {
      {"a.pdf", {}, "a.ps"},     {"b.PDF", {}, "b.ps"},
      {"c.Pdf", {}, "c.Pdf.ps"}, {"d.pdf", {"-eps", "-l", "1"}, "d.eps"},
      {"e", {}, "e.ps"},
  };
  for (const auto& c : cases) {
    const std::string in = Pdf(c.input, kvtest::Pages(1));
    std::vector<std::string> args = c.options;
    // The input is the last argument, with no output name after it, so the route has to derive
    // one.
    args.push_back(in);
    EXPECT_EQ(Pdftops(args), kv::kPsWritten) << c.input;
    EXPECT_TRUE(Exists(Path(c.output))) << c.input;
  }
}

TEST_F(PsRoute, LevelsPaperAndPageRange) {
  const std::string in = Pdf("in.pdf", kvtest::Pages(4));
  const struct {
    std::vector<std::string> options;
    // Pieces of text that must occur somewhere in the output, in no particular order. Ranges
    // outside the document are cut to it: of four pages, "-f 3 -l 99" leaves pages 3 and 4, thus
    // "%%Pages: 2", and "-f 0 -l -4" gives all four.
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {"%%LanguageLevel: 2\n", "%%Pages: 4\n"}},
      {{"-level1"}, {"%%LanguageLevel: 1\n"}},
      {{"-level3"}, {"%%LanguageLevel: 3\n"}},
      {{"-paper", "A4"}, {"%%DocumentMedia: A4 595 842 "}},
      {{"-paperw", "500", "-paperh", "700"}, {" 500 700 0 () ()\n"}},
      {{"-f", "2", "-l", "3"}, {"%%Pages: 2\n", "(Page 2 Hello)", "(Page 3 Hello)"}},
      {{"-f", "0", "-l", "-4"}, {"%%Pages: 4\n"}},
      {{"-f", "3", "-l", "99"}, {"%%Pages: 2\n"}},
      {{"-form", "-f", "2", "-l", "2"}, {"%!PS-Adobe-3.0 Resource-Form\n", "/FormType 1 def"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(Path("out.ps"));
    std::string text;
    for (const std::string& a : c.options) text += " " + a;
    // Stops the test on failure, because out.ps from the previous case is still there and would be
    // read as this one's.
    ASSERT_EQ(Pdftops(args), kv::kPsWritten) << text;
    const std::string ps = kvtest::ReadBytes(Path("out.ps"));
    for (const std::string& line : c.lines)
      EXPECT_NE(ps.find(line), std::string::npos) << text << ": " << line;
  }
}

TEST_F(PsRoute, TheConverterWritesEveryPageOnItsOwnPaper) {
  if (!kvtest::ToolExists("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  kvtest::TPdfPage letter, landscape, small;
  // At 9 dpi a pixel is 8 points, so 842 x 595 points become 105 x 74 pixels and 300 x 400 become
  // 38 x 50, as expected below.
  landscape.width = 842;
  landscape.height = 595;
  small.width = 300;
  small.height = 400;
  small.content = "0 0 1 rg 20 20 100 100 re f";
  const std::string in = Pdf("in.pdf", {letter, landscape, small});
  // The route as tracemill reaches it, plain PostScript also for ".eps".
  ASSERT_EQ(Run({KORVANE_TRACEMILL, in, Path("out.eps"), "-psmode", "2"}), 0) << err_;
  EXPECT_EQ(kvtest::ReadBytes(Path("out.eps")).substr(0, 15), "%!PS-Adobe-3.0\n");
  // 9 dpi: 612 x 792 points are 76.5 x 99 pixels.
  EXPECT_EQ(RenderedSizes(Path("out.eps"), "page"),
            (std::vector<std::pair<int, int>>{{77, 99}, {105, 74}, {38, 50}}));
  const std::vector<std::string> boxes = GhostscriptBoxes(Path("out.eps"));
  ASSERT_EQ(boxes.size(), 3u);
  // The rectangle on the small page covers 20 to 120 in both directions; the expected box lies one
  // point outside it on each side.
  EXPECT_EQ(boxes[2], "19 19 121 121");
}

// The library's data folder is "Resource" beside the program when there is
// one: a CMap the system's data does not hold is found there.
TEST_F(PsRoute, ACMapInTheResourceFolderBesideTheProgramIsFound) {
  const fs::path toUnicode = "/usr/share/poppler/cidToUnicode/Adobe-Japan1";
  if (!fs::exists(toUnicode)) GTEST_SKIP() << "poppler-data is not installed";
  // The encoding names a CMap made up for this test, and no font file is embedded, so setting up
  // the font depends on finding that CMap.
  const std::string font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /KvGothic /Encoding /KvTest-H /DescendantFonts [ << /Type "
      "/Font /Subtype /CIDFontType0 /BaseFont /KvGothic /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Japan1) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /KvGothic /Flags 4 "
      "/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >> ] "
      ">>";
  kvtest::TPdfPage page;
  // Three one-byte codes, 0x41 to 0x43; the CMap written below maps code 0 to CID 0 and so on,
  // which makes them CIDs 65 to 67.
  page.content = "BT /F1 24 Tf 20 100 Td <414243> Tj ET";
  kvtest::WriteBytes(Path("cmap.pdf"), kvtest::MakePdf({page}, "", font));
  const fs::path program = dir_ / "program";
  fs::create_directories(program / "Resource" / "cMap" / "Adobe-Japan1");
  fs::create_directories(program / "Resource" / "cidToUnicode");
  // The folder is looked for beside the running program, so a copy is started from here, while the
  // built program serves as the run without this folder.
  fs::copy_file(KORVANE_TRACEMILL, program / "tracemill");
  fs::copy_file(toUnicode, program / "Resource" / "cidToUnicode" / "Adobe-Japan1");
  // The file name, the CMapName inside and the font's /Encoding must agree.
  kvtest::WriteBytes(
      (program / "Resource" / "cMap" / "Adobe-Japan1" / "KvTest-H").string(),
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\n"
      "begincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> def\n"
      "/CMapName /KvTest-H def\n/CMapType 1 def\n1 begincodespacerange\n<00> <FF>\n"
      "endcodespacerange\n1 begincidrange\n<00> <FF> 0\nendcidrange\nendcmap\n"
      "CMapName currentdict /CMap defineresource pop\nend\nend\n");
  // Without the folder the font cannot be set up: the text has no font.
  ASSERT_EQ(Run({KORVANE_TRACEMILL, Path("cmap.pdf"), Path("system.ps"), "-psmode", "2"}), 0) << err_;
  EXPECT_NE(err_.find("Unknown CMap 'KvTest-H'"), std::string::npos) << err_;
  EXPECT_EQ(kvtest::ReadBytes(Path("system.ps")).find("KvGothic"), std::string::npos);
  ASSERT_EQ(Run({(program / "tracemill").string(), Path("cmap.pdf"), Path("own.ps"), "-psmode", "2"}), 0)
      << err_;
  EXPECT_EQ(err_.find("Unknown CMap"), std::string::npos) << err_;
  EXPECT_NE(kvtest::ReadBytes(Path("own.ps")).find("/KvGothic"), std::string::npos);
}

// Documents made by other programs, beside the library's own pdftops with
// every page on paper of its own size.
class PsRealDocuments : public PsRoute {
 protected:
  // The ASSERT lines leave only this function, so a caller's loop goes on with its next document;
  // the trace names the PDF in each failure.
  void Compare(const std::string& pdf, const std::string& tag) {
    SCOPED_TRACE(pdf);
    ASSERT_EQ(Run({KORVANE_TRACEMILL, pdf, Path(tag + ".ps"), "-psmode", "2"}), 0) << err_;
    ASSERT_EQ(Run({"/usr/bin/pdftops", "-origpagesizes", pdf, Path(tag + "-ref.ps")}), 0) << err_;
    // pdfinfo has to be the last program started before out_ is searched.
    ASSERT_EQ(Run({"/usr/bin/pdfinfo", pdf}), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out_, m, std::regex("Pages: +([0-9]+)")));
    // The match points into out_, so the number is taken out before GhostscriptBoxes runs another
    // child and replaces that string.
    const size_t pages = std::stoul(m[1]);
    const std::vector<std::string> boxes = GhostscriptBoxes(Path(tag + ".ps"));
    EXPECT_EQ(boxes.size(), pages);
    EXPECT_EQ(boxes, GhostscriptBoxes(Path(tag + "-ref.ps")));
    const auto sizes = RenderedSizes(Path(tag + ".ps"), tag);
    EXPECT_EQ(sizes.size(), pages);
    // The "-ref" in the tag keeps the reference pictures apart from the route's own in the same
    // folder.
    EXPECT_EQ(sizes, RenderedSizes(Path(tag + "-ref.ps"), tag + "-ref"));
    for (const char* f : {".ps", "-ref.ps"}) fs::remove(Path(tag + f));
    // Removes the pictures of both renderings, so that they do not pile up over many documents.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".pgm") fs::remove(e.path());
  }
};

TEST_F(PsRealDocuments, SamplePagesOfCupsFilters) {
  const fs::path folder = "/usr/share/cups/data";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "cups-filters is not installed";
  if (!kvtest::ToolExists("gs") || !kvtest::ToolExists("pdftops")) GTEST_SKIP() << "gs or pdftops missing";
  // Numbers the documents for their tags, cups0, cups1 and so on, and shows at the end that the
  // folder held at least one PDF.
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".pdf") Compare(e.path().string(), "cups" + std::to_string(n++));
  EXPECT_GT(n, 0);
}

TEST_F(PsRealDocuments, TwentyPagesOfAManualPage) {
  for (const char* tool : {"groff", "ps2pdf", "qpdf", "gs", "pdftops"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!Exists("/usr/share/man/man1/bash.1.gz")) GTEST_SKIP() << "bash(1) is not installed";
  // The folder reaches the script as $1 instead of being pasted into its text, so its characters
  // need no quoting; the "sh" before it fills $0. The "&&" chain stops at the first failing step,
  // where the pipeline's status is that of groff. The range 1-20 needs a manual page of at least
  // twenty pages.
  ASSERT_EQ(Run({"/bin/sh", "-c",
                 "zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps > \"$1/man.ps\" 2>/dev/null && "
                 "ps2pdf \"$1/man.ps\" \"$1/all.pdf\" && "
                 "qpdf \"$1/all.pdf\" --pages \"$1/all.pdf\" 1-20 -- \"$1/man.pdf\"",
                 "sh", dir_.string()}),
            0)
      << err_;
  Compare(Path("man.pdf"), "man");
}

}  // namespace
