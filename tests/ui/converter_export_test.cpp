// The WMF, PS, EPS, SVG, XPS and PCL exports through the converter program:
// the batch letters end to end with the real tracemill (outputs read by
// other programs), the converter's argument vector and working folder seen
// by a stand-in, stale results, and two runs of the program at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "app/batch_conversion.h"
#include "platform/process.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "render/converter_output.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/batch_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using kvtest::TEnvVar;

constexpr char kPlan[] = "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;SP2;PU500,500;CI400;";
constexpr char kHp2xxPages[] = "/usr/share/doc/hp2xx/hp-tests/pages.hp";

class ConverterExport : public kvtest::TBatchFixture {
 protected:
  void SetUp() override {
    TBatchFixture::SetUp();
    kvtest::WriteText(dir + "/plan.hgl", kPlan);
    // A4 landscape keeps the temporary PDFs small.
    Configure([](TSettings& s) {
      s.ExportPaperSizeIndex = 4;
      s.ExportPaperStandard = 0;
      s.MultiPageSetting = true;
    });
  }
  bool TempIsEmpty() { return kvtest::ScratchLeft(work + "/Temp").empty(); }
  // The numbered page files name001.ext, name002.ext, ... that exist.
  static std::vector<std::string> PageFiles(const std::string& folder, const std::string& name,
                                            const std::string& ext) {
    std::vector<std::string> files;
    for (int page = 1;; ++page) {
      char num[16];
      std::snprintf(num, sizeof num, "%03d", page);
      const std::string f = folder + "/" + name + num + ext;
      if (!fs::exists(f)) break;
      files.push_back(f);
    }
    return files;
  }
  // Pages of a PostScript file that Ghostscript's bbox device counts.
  static int GhostscriptPages(const std::string& ps, const std::string& scratch) {
    if (kvtest::RunTool({"sh", "-c", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$0\" 2>&1", ps},
                        scratch) != 0)
      return -1;
    const std::string text = kvtest::ReadText(scratch);
    int n = 0;
    for (size_t at = text.find("%%BoundingBox:"); at != std::string::npos;
         at = text.find("%%BoundingBox:", at + 1))
      ++n;
    return n;
  }
  static int PdfPages(const std::string& pdf, const std::string& scratch) {
    if (kvtest::RunTool({"pdfinfo", pdf}, scratch) != 0) return -1;
    std::smatch m;
    const std::string text = kvtest::ReadText(scratch);
    return std::regex_search(text, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
};

#ifdef KORVANE_TRACEMILL
TEST_F(ConverterExport, LettersWriteWhatOtherReadersTake) {
  for (const char* tool : {"gs", "pdfinfo", "wmf2svg", "xmllint"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  TEnvVar path("PATH", kvtest::PathWithTracemill());
  std::vector<std::string> inputs = {dir + "/plan.hgl"};
  if (fs::exists(kHp2xxPages)) {
    fs::copy_file(kHp2xxPages, dir + "/pages.hgl");
    inputs.push_back(dir + "/pages.hgl");
  }
  const std::string scratch = home.root() + "/scratch.txt";
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    const std::string name = fs::path(in).stem().string();
    // The drawing's pages, as the PDF export writes them.
    ASSERT_EQ(Run('p', in, dir + "/" + name + ".pdf"), 0) << Errors();
    const int pages = PdfPages(dir + "/" + name + ".pdf", scratch);
    ASSERT_GE(pages, 1);

    ASSERT_EQ(Run('w', in, dir + "/" + name + ".wmf"), 0) << Errors();
    const auto wmfs = PageFiles(dir, name, ".wmf");
    EXPECT_EQ(int(wmfs.size()), pages);
    for (const std::string& wmf : wmfs) {
      EXPECT_EQ(kvtest::RunTool({"wmf2svg", wmf}, scratch), 0) << wmf;
      EXPECT_NE(kvtest::ReadText(scratch).find("<svg"), std::string::npos) << wmf;
    }

    ASSERT_EQ(Run('v', in, dir + "/" + name + ".svg"), 0) << Errors();
    const auto svgs = PageFiles(dir, name, ".svg");
    EXPECT_EQ(int(svgs.size()), pages);
    for (const std::string& svg : svgs)
      EXPECT_EQ(kvtest::RunTool({"xmllint", "--noout", svg}, scratch), 0) << svg;

    for (const char* ext : {".ps", ".eps"}) {
      const std::string out = dir + "/" + name + ext;
      ASSERT_EQ(Run(ext[1] == 'p' ? 's' : 'k', in, out), 0) << Errors();
      EXPECT_EQ(kvtest::ReadText(out).substr(0, 15), "%!PS-Adobe-3.0\n") << out;
      EXPECT_EQ(GhostscriptPages(out, scratch), pages) << out;
    }
    // "/k" writes the PostScript of "/s" under the ".eps" name.
    EXPECT_EQ(kvtest::ReadText(dir + "/" + name + ".eps"), kvtest::ReadText(dir + "/" + name + ".ps"));
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(TempIsEmpty());
  }
  // The letters' default output: the input's name with their extensions.
  fs::remove(dir + "/plan.ps");
  ASSERT_EQ(Run('s', dir + "/plan.hgl"), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/plan.ps"));
  EXPECT_EQ(Stored().ConverterExportFormat, 1);
}

// XPS and PCL come from the converter's printer-driver routes: whatever the
// converter of this build writes, the export reports success exactly when
// the file is there.
TEST_F(ConverterExport, XpsAndPclAreJudgedByTheirFile) {
  TEnvVar path("PATH", kvtest::PathWithTracemill());
  for (const auto& [letter, ext] : {std::pair{'x', ".xps"}, std::pair{'l', ".pcl"}}) {
    fs::remove(work + "/Error.txt");
    const std::string out = dir + "/plan" + ext;
    const int status = Run(letter, dir + "/plan.hgl", out);
    EXPECT_EQ(status == 0, fs::exists(out)) << letter;
    if (status != 0) {
      EXPECT_NE(Errors().find(out + ": Can not create file !"), std::string::npos) << Errors();
    }
    EXPECT_TRUE(TempIsEmpty());
  }
}
#endif

// A stand-in converter that records what it was given and writes the file
// it was asked for (or nothing).
class StandIn : public ConverterExport {
 protected:
  std::string bin = home.root() + "/bin", record = home.root() + "/record.txt";
  void SetUp() override {
    ConverterExport::SetUp();
    fs::create_directories(bin);
  }
  void Write(bool writes) {
    const std::string script =
        "#!/bin/sh\n"
        "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" +
        record +
        "'\n"
        "for a in \"$@\"; do pdf=\"$out\"; out=\"$a\"; done\n"
        "test -s \"$pdf\" && echo pdf-present >> '" +
        record + "'\n" +
        (writes ? "case \"$out\" in *.wmf|*.svg) out=\"${out%.*}001.${out##*.}\";; esac\n"
                  "echo written > \"$out\"\n"
                : "") +
        "exit 3\n";
    kvtest::WriteText(bin + "/tracemill", script);
    fs::permissions(bin + "/tracemill", fs::perms::owner_all);
  }
  std::vector<std::string> Recorded() {
    std::vector<std::string> lines;
    std::istringstream in(kvtest::ReadText(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(StandIn, TheConverterGetsItsArgumentVectorInTheProgramFolder) {
  TEnvVar path("PATH", bin + ":/usr/bin:/bin");
  Write(true);
  const struct {
    char letter;
    std::string output;  // relative to dir
    std::vector<std::string> options;
    std::string result;
  } cases[] = {
      {'w', "a b.wmf", {}, "a b001.wmf"},
      {'s', "$HOME;x.ps", {"-psmode", "2"}, "$HOME;x.ps"},
      {'k', "plan.eps", {"-psmode", "2"}, "plan.eps"},
      {'v', "-dash.svg", {}, "-dash001.svg"},
      {'x', "plan.xps", {}, "plan.xps"},
      {'l', "plan.PCL", {}, "plan.PCL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    fs::remove(record);
    ASSERT_EQ(Run(c.letter, dir + "/plan.hgl", dir + "/" + c.output), 0) << Errors();
    EXPECT_EQ(kvtest::ReadText(dir + "/" + c.result), "written\n");
    const std::vector<std::string> got = Recorded();
    ASSERT_EQ(got.size(), c.options.size() + 4) << kvtest::ReadText(record);
    EXPECT_EQ(got[0], ProgramFolder());
    for (size_t i = 0; i < c.options.size(); ++i) EXPECT_EQ(got[1 + i], c.options[i]);
    // The temporary PDF: "<stem>.pdf" in a folder of its own inside the
    // run's private folder under Temp.
    const std::string pdf = got[1 + c.options.size()];
    const fs::path pdfPath(pdf);
    EXPECT_EQ(pdfPath.filename().string(), fs::path(c.output).stem().string() + ".pdf");
    EXPECT_EQ(pdfPath.parent_path().parent_path().parent_path().string(), work + "/Temp");
    EXPECT_TRUE(pdfPath.parent_path().parent_path().filename().string().starts_with(
        "conv-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(got[2 + c.options.size()], dir + "/" + c.output);
    EXPECT_EQ(got.back(), "pdf-present");
    EXPECT_TRUE(TempIsEmpty());
  }
  EXPECT_EQ(Errors(), "");
  // A relative output name means the caller's folder, not the converter's.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(Run('s', "plan.hgl", "relative.ps"), 0) << Errors();
  fs::current_path(cwd);
  EXPECT_EQ(kvtest::ReadText(dir + "/relative.ps"), "written\n");
  EXPECT_FALSE(fs::exists(ProgramFolder() + "/relative.ps"));
}

TEST_F(StandIn, AStaleResultIsNoSuccess) {
  TEnvVar path("PATH", bin + ":/usr/bin:/bin");
  Write(false);
  for (const auto& [letter, name, result] :
       {std::tuple{'w', "old.wmf", "old001.wmf"}, std::tuple{'v', "old.svg", "old001.svg"},
        std::tuple{'s', "old.ps", "old.ps"}}) {
    kvtest::WriteText(dir + "/" + result, "from an earlier run");
    fs::remove(work + "/Error.txt");
    EXPECT_EQ(Run(letter, dir + "/plan.hgl", dir + "/" + name), 1) << name;
    // The earlier file is kept as it was, and does not pass for this run's.
    EXPECT_EQ(kvtest::ReadText(dir + "/" + result), "from an earlier run") << result;
    EXPECT_NE(Errors().find(dir + "/" + name + ": Can not create file !"), std::string::npos) << Errors();
    EXPECT_TRUE(TempIsEmpty());
  }
  // No converter at all: the same report.
  TEnvVar none("PATH", "/nonexistent");
  fs::remove(work + "/Error.txt");
  EXPECT_EQ(Run('w', dir + "/plan.hgl", dir + "/none.wmf"), 1);
  EXPECT_NE(Errors().find(dir + "/none.wmf: Can not create file !"), std::string::npos) << Errors();
}

#ifdef KORVANE_TRACEMILL
// Two programs converting at once: the converter's queue takes one after
// the other, and both outputs are written.
TEST_F(ConverterExport, TwoRunsAtOnceBothSucceed) {
  const std::string program = KORVANE_PROGRAM;
  if (!fs::exists(program) || !kvtest::ToolExists("gs")) GTEST_SKIP();
  std::vector<std::string> env = {"HOME=" + home.root() + "/home",
                                  "XDG_DATA_HOME=" + home.data(),
                                  "XDG_RUNTIME_DIR=" + home.root() + "/run",
                                  "PATH=" + kvtest::PathWithTracemill(),
                                  "TRACEMILL_POLL_MS=200",
                                  "LC_ALL=C.UTF-8",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> args = {program, "/s", dir + "/plan.hgl",
                                     dir + "/run" + std::to_string(i) + ".ps"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pids[i], program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Errors();
  }
  const std::string scratch = home.root() + "/scratch.txt";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(GhostscriptPages(dir + "/run" + std::to_string(i) + ".ps", scratch), 1) << i;
  EXPECT_TRUE(TempIsEmpty());
}
#endif

}  // namespace
}  // namespace kv
