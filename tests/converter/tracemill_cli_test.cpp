// tracemill as a program: exit statuses, the usage screen and the names of
// the page files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter/converter_support.h"
#include "tests/file_size_limit.h"
#include "tests/image_tools.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Exists;

class Tracemill : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tracemill-cli-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Pdf(const std::string& name, int pages) {
    kvtest::WriteBytes(Path(name), kvtest::MakePdf(kvtest::Pages(pages)));
    return Path(name);
  }
  // Runs tracemill; the status is the exit code's low 8 bits.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_TRACEMILL);
    kvtest::TChild c = kvtest::Start(args, Path("capture"), {"XDG_RUNTIME_DIR=" + Path("run")});
    const int status = c.Wait();
    out_ = c.Stdout();
    err_ = c.Stderr();
    return status;
  }
  std::vector<std::string> Files(const std::string& ext) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ext) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string out_, err_;
};

using Names = std::vector<std::string>;

TEST_F(Tracemill, ThreePagesToOutEmfGiveThreeNumberedFiles) {
  const std::string in = Pdf("in.pdf", 3);
  EXPECT_EQ(Run({in, Path("out.emf")}), 3);
  EXPECT_EQ(Files(".emf"), (Names{"out001.emf", "out002.emf", "out003.emf"}));
  EXPECT_EQ(out_, "Processing 1 page...\nProcessing 2 page...\nProcessing 3 page...\n");
}

// Every page name a route makes is checked before the first page is
// written: one that is the input, however spelled, writes no page at all
// and says so in words; the input keeps its bytes.
TEST_F(Tracemill, APageNameThatIsTheInputWritesNothing) {
  const struct {
    const char* output;
    const char* page;  // the name of page 2
    std::vector<std::string> options;
  } routes[] = {
      {"out.emf", "out002.emf", {}},
      {"out.svg", "out002.svg", {}},
      {"out.ps", "out002.ps", {"-psmode", "1", "-firstpage", "1", "-lastpage", "3"}},
      {"out.swf", "out0002.swf", {"-swfburst"}},
  };
  for (const auto& r : routes) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(r.output) +
                   (link ? ", page 2 a hard link to the input" : ", the input at page 2"));
      fs::remove_all(dir_);
      fs::create_directories(dir_ / "run");
      const std::string page = Path(r.page);
      const std::string in = link ? Pdf("in.pdf", 3) : Pdf(r.page, 3);
      if (link) fs::create_hard_link(in, page);
      const std::string bytes = kvtest::ReadBytes(in);
      std::vector<std::string> args = r.options;
      args.push_back(in);
      args.push_back(Path(r.output));
      EXPECT_EQ(Run(args), 254) << err_;
      EXPECT_EQ(kvtest::ReadBytes(in), bytes);
      EXPECT_EQ(Files(fs::path(r.output).extension().string()), (Names{r.page})) << "a page was written";
      const std::string said = link ? "\"" + page + "\" is the input \"" + in + "\"; nothing is written.\n"
                                    : "\"" + page + "\" is the input; nothing is written.\n";
      EXPECT_NE(err_.find(said), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Unknown error"), std::string::npos) << err_;
    }
  }
}

TEST_F(Tracemill, TheInputAlonePutsThePagesBesideIt) {
  const std::string in = Pdf("drawing.pdf", 2);
  EXPECT_EQ(Run({in}), 2);
  EXPECT_EQ(Files(".emf"), (Names{"drawing001.emf", "drawing002.emf"}));
}

TEST_F(Tracemill, PageRangesOnFivePages) {
  const struct {
    std::vector<std::string> options;
    Names files;
  } cases[] = {
      {{}, {"o001.emf", "o002.emf", "o003.emf", "o004.emf", "o005.emf"}},
      {{"-firstpage", "2", "-lastpage", "9"}, {"o002.emf", "o003.emf", "o004.emf", "o005.emf"}},
      {{"-firstpage", "7"}, {"o001.emf", "o002.emf", "o003.emf", "o004.emf", "o005.emf"}},
      {{"-firstpage", "4", "-lastpage", "2"}, {"o004.emf", "o005.emf"}},
      {{"-firstpage", "2", "-lastpage", "3"}, {"o002.emf", "o003.emf"}},
      {{"-lastpage", "1"}, {"o001.emf"}},
  };
  const std::string in = Pdf("five.pdf", 5);
  for (const auto& c : cases) {
    for (const std::string& f : Files(".emf")) fs::remove(Path(f));
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(Path("o.emf"));
    EXPECT_EQ(Run(args), int(c.files.size()));
    EXPECT_EQ(Files(".emf"), c.files);
  }
}

TEST_F(Tracemill, TheExtensionPicksTheRouteWithoutRegardToCase) {
  const std::string in = Pdf("in.pdf", 1);
  EXPECT_EQ(Run({in, Path("BIG.EMF")}), 1);
  EXPECT_TRUE(Exists(Path("BIG001.EMF")));
  // WMF pages keep the output's spelling: the name the caller looks for.
  EXPECT_EQ(Run({in, Path("BIG.WMF")}), 1);
  EXPECT_TRUE(Exists(Path("BIG001.WMF")));
  EXPECT_FALSE(Exists(Path("BIG001.emf")));
  EXPECT_EQ(Run({in, Path("notes.txt")}), 253);  // no route writes it
  EXPECT_TRUE(Files(".txt").empty());
  EXPECT_EQ(out_, "");
}

// tracemill maps the PDF library's core, not cairo, glib or the print
// system; alone in a folder it still converts on the routes of the core and
// names the program it misses for every other route, writing nothing.
TEST_F(Tracemill, CoreRoutesLoadNoCairoOrPrintLibraryAndOthersNeedTheFullProgram) {
  kvtest::TChild traced = kvtest::Start({KORVANE_TRACEMILL}, Path("traced"), {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(traced.Wait(), 0);
  const std::string libraries = traced.Stdout();
  EXPECT_NE(libraries.find("libpoppler.so"), std::string::npos) << libraries;
  for (const char* lib : {"libcairo", "libpoppler-glib", "libcups", "libarchive", "libgobject"})
    EXPECT_EQ(libraries.find(lib), std::string::npos) << lib;
  EXPECT_TRUE(Exists((fs::path(KORVANE_TRACEMILL).parent_path() / "tracemill-full").string()));

  const fs::path bare = dir_ / "bare";
  fs::create_directories(bare);
  const std::string program = (bare / "tracemill").string();
  std::error_code ec;
  fs::create_hard_link(KORVANE_TRACEMILL, program, ec);
  if (ec) fs::copy_file(KORVANE_TRACEMILL, program);
  const std::string in = Pdf("in.pdf", 2);
  const struct {
    std::vector<std::string> options;
    const char* output;
    const char* written;  // the core's first file; nullptr: tracemill-full's route
  } cases[] = {
      {{}, "a.emf", "a001.emf"}, {{}, "b.svg", "b001.svg"},           {{"-psmode", "2"}, "c.ps", "c.ps"},
      {{}, "d.pdf", nullptr},    {{"-psmode", "1"}, "e.ps", nullptr}, {{}, "f.xps", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in, Path(c.output)});
    kvtest::TChild run = kvtest::Start(args, Path("capture"), {"XDG_RUNTIME_DIR=" + Path("run")});
    const int status = run.Wait();
    const std::string err = run.Stderr();
    if (c.written) {
      EXPECT_EQ(status, std::string(c.output) == "c.ps" ? 0 : 2) << c.output << err;
      EXPECT_TRUE(Exists(Path(c.written))) << c.output;
    } else {
      EXPECT_EQ(status, 255) << c.output;
      EXPECT_NE(err.find("tracemill-full could not be started: it was looked for in " + bare.string()),
                std::string::npos)
          << err;
      EXPECT_FALSE(Exists(Path(c.output))) << c.output;
    }
  }
}

TEST_F(Tracemill, AModeItDoesNotHaveWritesNothingAndFails) {
  const std::string in = Pdf("in.pdf", 1);
  EXPECT_EQ(Run({"-psmode", "3", in, Path("a.ps")}), 253);    // no such mode: nothing is done
  EXPECT_EQ(Files(".ps").size() + Files(".pdf").size(), 1u);  // the input alone
  EXPECT_NE(err_.find("tracemill: no route writes \".ps\" files with -psmode 3"), std::string::npos) << err_;
}

// README's table of exit statuses, row by row: each route run on a
// two-page PDF gives the status the table says for a written output, and
// on a file the PDF library cannot open the one it says for that.
// Every row of README's exit table, run as it says: an input that cannot
// be opened (junk and an empty file), a good PDF, PDFs without a page (one
// of none, and a linearized one cut in half, as a download cut short
// leaves it), and a good PDF to a folder that does not exist. No failure
// leaves a file; an output that cannot be created and the SWF tool's
// statuses are said on standard error.
TEST_F(Tracemill, EveryRouteExitsAsReadmeSays) {
  const std::string readme = kvtest::ReadBytes(KORVANE_SOURCE_DIR "/README.md");
  const std::size_t table = readme.find("| arguments | status when written |");
  ASSERT_NE(table, std::string::npos);
  const std::string good = Pdf("good.pdf", 2);
  kvtest::WriteBytes(Path("junk.pdf"), "%PDF-1.4 this is not a PDF file at all");
  kvtest::WriteBytes(Path("empty.pdf"), "");
  std::vector<std::string> pageless = {Pdf("none.pdf", 0)};
  if (kvtest::ToolExists("qpdf")) {
    // qpdf's 3 is a success with warnings.
    const int made = kvtest::RunTool({"qpdf", "--linearize", good, Path("linear.pdf")}, "/dev/null");
    ASSERT_TRUE(made == 0 || made == 3) << made;
    const std::string whole = kvtest::ReadBytes(Path("linear.pdf"));
    kvtest::WriteBytes(Path("cut.pdf"), whole.substr(0, whole.size() / 2));
    pageless.push_back(Path("cut.pdf"));
  }
  std::size_t rows = 0;
  std::istringstream lines(readme.substr(table));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);  // the rule under the heading
  while (std::getline(lines, line) && line.rfind("| `", 0) == 0) {
    std::vector<std::string> cells;
    for (std::size_t from = 1, bar; (bar = line.find(" |", from)) != std::string::npos; from = bar + 2)
      cells.push_back(line.substr(from + 1, bar - from - 1));
    ASSERT_EQ(cells.size(), 6u) << line;
    const std::string arguments = cells[0].substr(1, cells[0].size() - 2);
    std::vector<std::string> words;
    std::istringstream split(arguments);
    for (std::string w; split >> w;) words.push_back(w);
    const std::string output = words.back();
    words.pop_back();
    const bool swf = output.find(".swf") != std::string::npos;
    auto outputs = [&] {
      std::vector<fs::path> found;
      for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("out", 0) == 0) found.push_back(e.path());
      return found;
    };
    auto run = [&](const std::string& in, const std::string& out) {
      for (const fs::path& p : outputs()) fs::remove_all(p);
      std::vector<std::string> args = words;
      args.insert(args.end(), {in, out});
      return Run(args);
    };
    // A failure: its status, no file, and on standard error what the row
    // promises.
    auto fails = [&](const std::string& in, const std::string& out, int status, const char* what) {
      EXPECT_EQ(run(in, out), status) << arguments << ", " << what << ": " << out_ << err_;
      EXPECT_TRUE(outputs().empty()) << arguments << ", " << what;
      if (swf) {
        EXPECT_NE(err_, "") << arguments << ", " << what;
      }
    };
    const int unopened = std::stoi(cells[2]);
    fails(Path("junk.pdf"), Path(output), unopened, "junk");
    fails(Path("empty.pdf"), Path(output), unopened, "an empty file");
    for (const std::string& in : pageless) fails(in, Path(output), std::stoi(cells[3]), in.c_str());
    fails(good, Path("outside/" + output), std::stoi(cells[4]), "a missing folder");
    if (output != "out.xyz") {
      EXPECT_NE(err_.find("No such file or directory"), std::string::npos) << arguments;
    }
    const int written = cells[1].rfind("none", 0) == 0                  ? unopened
                        : cells[1].rfind("the number of pages", 0) == 0 ? 2
                                                                        : std::stoi(cells[1]);
    EXPECT_EQ(run(good, Path(output)), written) << arguments << ": " << out_ << err_;
    if (output != "out.xyz") {
      EXPECT_FALSE(outputs().empty()) << arguments;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 14u);
}

// Back ends that start and then fail never pass for a success: a stand-in
// Ghostscript that writes half a file and exits 0, a file-size limit, a
// missing TMPDIR. Each run exits with a failing status and its reason on
// standard error, writes nothing and keeps the old output's bytes; the merge
// never writes or deletes the user's page files beside its output.
TEST_F(Tracemill, BackEndsThatFailAfterStartingKeepTheOldOutput) {
  const std::string in = Pdf("in.pdf", 2);
  // Half a file of every kind, status 0.
  fs::create_directories(dir_ / "halfgs");
  kvtest::WriteBytes(
      Path("halfgs/gs"),
      "#!/bin/sh\n"
      "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
      "printf '%%!PS-Adobe-3.0\\nhalf' > \"$out\"\n"
      "exit 0\n");
  fs::permissions(Path("halfgs/gs"), fs::perms::owner_all);
  const char* old = "the user's old output";
  struct TCase {
    std::string what, output;
    std::vector<std::string> env;
    bool limited = false;
  };
  std::vector<TCase> cases;
  for (const char* out : {"out.ps", "out.xps", "out.pcl"})
    cases.push_back({"half a file", out, {"PATH=" + Path("halfgs") + ":/usr/bin:/bin"}});
  for (const char* out : {"out.ps", "out.pcl", "out.hpgl", "out.pdf"})
    cases.push_back({"TMPDIR missing", out, {"TMPDIR=" + Path("no-such-folder")}});
  for (const char* out : {"out.ps", "out.hpgl", "out.pdf", "out.emf", "out.svg"})
    cases.push_back({"a file-size limit", out, {}, true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.output);
    if ((c.output == "out.xps" || c.output == "out.pcl" || c.output == "out.ps") && c.what != "half a file" &&
        !kvtest::ToolExists("gs"))
      continue;
    // An old file of the page routes is the first page's.
    const std::string target = c.output == "out.emf"   ? "out001.emf"
                               : c.output == "out.svg" ? "out001.svg"
                                                       : c.output;
    kvtest::WriteBytes(Path(target), old);
    std::vector<std::string> args = {KORVANE_TRACEMILL, in, Path(c.output)};
    std::vector<std::string> env = c.env;
    env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
    int status = 0;
    {
      std::optional<kvtest::TFileSizeLimit> limit;
      if (c.limited) limit.emplace(400);
      kvtest::TChild child = kvtest::Start(args, Path("capture"), env);
      status = child.Wait();
      err_ = child.Stderr();
    }
    EXPECT_NE(status, 0);
    EXPECT_FALSE(err_.empty());
    // The page routes name the pages' own reason (on the first lines: the
    // captured standard error is under the same limit).
    if (c.limited && (c.output == "out.emf" || c.output == "out.svg")) {
      EXPECT_NE(err_.find("could not be written: File too large"), std::string::npos) << err_;
    }
    EXPECT_EQ(kvtest::ReadBytes(Path(target)), old);
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find(".kvtmp-"), std::string::npos) << e.path();
  }
  // The merge keeps its page files to itself.
  for (int i = 1; i <= 3; ++i) kvtest::WriteBytes(Path("plan00" + std::to_string(i) + ".emf"), old);
  EXPECT_EQ(Run({in, Path("plan.pdf")}), 0) << err_;
  EXPECT_TRUE(Exists(Path("plan.pdf")));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(kvtest::ReadBytes(Path("plan00" + std::to_string(i) + ".emf")), old);
}

// The print routes write the job's file under TMPDIR before its back end
// runs: when that file cannot be written (here a file-size limit) the run
// ends with 23, "no print job could be made", names the job's file with
// the system's reason, and the old output keeps its bytes; one page or
// four alike.
TEST_F(Tracemill, APrintJobsFileThatCannotBeWrittenEndsWith23) {
  const char* old = "the user's old output";
  for (const int pages : {1, 4}) {
    const std::string in = Pdf("in" + std::to_string(pages) + ".pdf", pages);
    for (const char* out : {"out.ps", "out.xps", "out.pcl", "out.hpgl"}) {
      SCOPED_TRACE(std::string(out) + ", " + std::to_string(pages) + " page(s)");
      if (std::string(out) != "out.hpgl" && !kvtest::ToolExists("gs")) continue;
      kvtest::WriteBytes(Path(out), old);
      int status = 0;
      {
        kvtest::TFileSizeLimit limit(400);
        kvtest::TChild child = kvtest::Start({KORVANE_TRACEMILL, in, Path(out)}, Path("capture"),
                                             {"XDG_RUNTIME_DIR=" + Path("run")});
        status = child.Wait();
        err_ = child.Stderr();
      }
      EXPECT_EQ(status, 23) << err_;
      EXPECT_NE(err_.find("The print job's file"), std::string::npos) << err_;
      EXPECT_NE(err_.find("File too large"), std::string::npos) << err_;
      EXPECT_EQ(kvtest::ReadBytes(Path(out)), old);
    }
  }
}

// Ghostscript killed while it prints: the run fails naming the signal, the
// old output keeps its bytes, and the temporary files it made lie in a
// folder of the run, not in the user's TMPDIR.
TEST_F(Tracemill, AKilledGhostscriptLeavesNothingInTheUsersTmpdir) {
  const std::string in = Pdf("in.pdf", 2);
  fs::create_directories(dir_ / "killedgs");
  fs::create_directories(dir_ / "tmp");
  kvtest::WriteBytes(Path("killedgs/gs"), "#!/bin/sh\necho half > \"${TMPDIR:-/tmp}/gs_half\"\nkill -9 $$\n");
  fs::permissions(Path("killedgs/gs"), fs::perms::owner_all);
  for (const char* out : {"out.ps", "out.xps", "out.pcl"}) {
    SCOPED_TRACE(out);
    kvtest::WriteBytes(Path(out), "old");
    kvtest::TChild child = kvtest::Start({KORVANE_TRACEMILL, in, Path(out)}, Path("capture"),
                                         {"XDG_RUNTIME_DIR=" + Path("run"), "TMPDIR=" + Path("tmp"),
                                          "PATH=" + Path("killedgs") + ":/usr/bin:/bin"});
    const int status = child.Wait();
    err_ = child.Stderr();
    EXPECT_NE(status, 0);
    EXPECT_NE(err_.find("signal 9"), std::string::npos) << err_;
    EXPECT_EQ(kvtest::ReadBytes(Path(out)), "old");
    // Neither in TMPDIR nor in a folder left there.
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      EXPECT_EQ(e.path().filename().string().find("gs_"), std::string::npos) << e.path();
  }
}

// The SVG route: a page file "<name>NNN.svg" per page of the range, the page
// metafiles gone, the exit code the number of pages.
TEST_F(Tracemill, SvgPagesReplaceTheirMetafiles) {
  const std::string in = Pdf("in.pdf", 3);
  EXPECT_EQ(Run({in, Path("out.svg")}), 3);
  EXPECT_EQ(Files(".svg"), (Names{"out001.svg", "out002.svg", "out003.svg"}));
  EXPECT_TRUE(Files(".emf").empty());
  EXPECT_NE(kvtest::ReadBytes(Path("out002.svg")).find("&#x0050;&#x0061;&#x0067;&#x0065;"),
            std::string::npos);
  // The root holds the page's size and its box in points: a reader needs
  // nothing else to place the drawing.
  EXPECT_NE(kvtest::ReadBytes(Path("out001.svg"))
                .find(" width=\"215.9mm\" height=\"279.4mm\" viewBox=\"0 0 612 792\">"),
            std::string::npos)
      << kvtest::ReadBytes(Path("out001.svg")).substr(0, 300);
  // A page range and an extension in capitals; an SVG of an earlier run
  // is replaced.
  kvtest::WriteBytes(Path("B002.SVG"), "old");
  EXPECT_EQ(Run({"-firstpage", "2", "-lastpage", "2", in, Path("B.SVG")}), 1);
  EXPECT_TRUE(Exists(Path("B002.SVG")));
  EXPECT_NE(kvtest::ReadBytes(Path("B002.SVG")).find("</svg>"), std::string::npos);
  EXPECT_FALSE(Exists(Path("B001.SVG")) || Exists(Path("B002.emf")));
}

TEST_F(Tracemill, ARejectedCommandLineGivesTheUsageAnd245) {
  const std::string in = Pdf("in.pdf", 1);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in, Path("a.emf"), Path("b.emf"), Path("c.emf")},
      {"-firstpage", "x", in},
      {in, "-firstpage"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), 245);
    EXPECT_EQ(out_.rfind("Vectrane v2.0\n", 0), 0u);
    EXPECT_NE(err_.find("Usage: tracemill [options] [Options] <PDF Files>\n"), std::string::npos);
  }
  EXPECT_TRUE(Files(".emf").empty());
}

TEST_F(Tracemill, AMissingInputIsNamedWithoutTheUsage) {
  const std::string missing = Path("missing.pdf");
  EXPECT_EQ(Run({missing, Path("a.emf")}), 245);
  EXPECT_EQ(out_, "Can't open \"" + missing + "\" file.\n");
  EXPECT_EQ(err_, "");
  // A path longer than the system takes is refused the same way, not cut.
  const std::string longPath = Path(std::string(5000, 'a') + ".pdf");
  EXPECT_EQ(Run({longPath}), 245);
  EXPECT_EQ(out_, "Can't open \"" + longPath + "\" file.\n");
}

TEST_F(Tracemill, AFileThatIsNoPdfGivesTwoHundredFiftyFourAndNoPage) {
  kvtest::WriteBytes(Path("junk.pdf"), "this is not a PDF file at all");
  EXPECT_EQ(Run({Path("junk.pdf"), Path("j.emf")}), 254);
  EXPECT_NE(out_.find("Can't open \"" + Path("junk.pdf") + "\" file.\n"), std::string::npos);
  EXPECT_TRUE(Files(".emf").empty());
}

TEST_F(Tracemill, HostileFilesEndWithAMessageAFailureAndNoPage) {
  const std::string good = kvtest::MakePdf(kvtest::Pages(2));
  std::string random(8192, '\0');
  uint32_t s = 99;
  for (char& c : random) c = char((s = s * 1103515245 + 12345) >> 16);
  kvtest::TPdfPage nested;
  for (int i = 0; i < 1000000; ++i) nested.content += "q ";
  nested.content += "0 0 1 rg 0 0 10 10 re f";
  kvtest::TPdfPage huge;
  huge.content = "q 500 0 0 500 50 50 cm BI /W 100000 /H 100000 /CS /RGB /BPC 8 ID 0123456789 EI Q";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"random", random},
      {"truncated", good.substr(0, good.size() / 3)},
      {"loop",
       "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
       "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
      {"nested", kvtest::MakePdf({nested})},
      {"huge", kvtest::MakePdf({huge})},
  };
  for (const auto& c : cases) {
    const std::string in = Path(std::string(c.name) + ".pdf");
    kvtest::WriteBytes(in, c.bytes);
    EXPECT_EQ(Run({in, Path("h.emf")}), 254) << c.name;
    EXPECT_NE(err_.find("tracemill: "), std::string::npos) << c.name << ": " << err_;
    EXPECT_TRUE(Files(".emf").empty()) << c.name;
  }
}

TEST_F(Tracemill, UsageScreenAsItStands) {
  EXPECT_EQ(Run({}), 245);
  EXPECT_EQ(out_, kvtest::ReadBytes(KORVANE_FIXTURES "/converter/usage.stdout"));
  EXPECT_EQ(err_, kvtest::ReadBytes(KORVANE_FIXTURES "/converter/usage.stderr"));
}

TEST_F(Tracemill, PostScriptOfTheWholeDocumentOrOfEachPage) {
  const std::string in = Pdf("in.pdf", 3);
  EXPECT_EQ(Run({"-psmode", "1", in, Path("all.ps")}), 0);
  const std::string ps = kvtest::ReadBytes(Path("all.ps"));
  EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u);
  EXPECT_NE(ps.find("%%Pages: 3"), std::string::npos);
  EXPECT_EQ(Run({"-psmode", "1", "-firstpage", "1", "-lastpage", "2", in, Path("p.eps")}), 2);
  EXPECT_EQ(Files(".eps"), (Names{"p001.eps", "p002.eps"}));
  EXPECT_EQ(kvtest::ReadBytes(Path("p002.eps")).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
}

TEST_F(Tracemill, PdfModeOneWritesOneDocumentThatQpdfAccepts) {
  const std::string in = Pdf("in.pdf", 3);
  EXPECT_EQ(Run({"-pdfmode", "1", in, Path("vector.pdf")}), 0);
  ASSERT_TRUE(Exists(Path("vector.pdf")));
  kvtest::TChild q = kvtest::Start({"/usr/bin/qpdf", "--check", Path("vector.pdf")}, Path("qpdf"));
  EXPECT_EQ(q.Wait(), 0) << q.Stdout();
  kvtest::TChild info = kvtest::Start({"/usr/bin/pdfinfo", Path("vector.pdf")}, Path("pdfinfo"));
  EXPECT_EQ(info.Wait(), 0);
  EXPECT_TRUE(std::regex_search(info.Stdout(), std::regex("Pages: +3\n"))) << info.Stdout();
}

// A file that the disk cannot take names its cause as tracemill's last
// words, which the program repeats after "it said:". The writes are held
// to a few kilobytes (SIGXFSZ ignored, so a write past it fails with
// EFBIG), whichever route's file meets the limit first.
TEST_F(Tracemill, AFileTheDiskCannotTakeIsNamedWithItsCause) {
  const std::string in = Pdf("in.pdf", 1);
  for (const char* out : {"o.emf", "o.svg", "o.wmf", "o.ps"}) {
    std::vector<std::string> args = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$@\"", "limited",
                                     KORVANE_TRACEMILL};
    if (std::string(out) == "o.ps") args.insert(args.end(), {"-psmode", "2"});
    args.insert(args.end(), {in, Path(out)});
    kvtest::TChild c =
        kvtest::Start(args, Path("capture"), {"XDG_RUNTIME_DIR=" + Path("run"), "TMPDIR=" + Path("")});
    c.Wait();
    const std::string err = c.Stderr();
    EXPECT_NE(err.find("File too large"), std::string::npos) << out << ": " << err;
    std::string last = err.substr(0, err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_NE(last.find("File too large"), std::string::npos) << out << ": " << err;
  }
}

}  // namespace
