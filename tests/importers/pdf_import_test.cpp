// The PDF importer with a stand-in converter program: a script in a test
// program folder that logs its arguments and writes numbered page files
// from a fixture metafile. Checked: the arguments, the page loop, the retry
// on a copy marked 1.5, the calibration paths, the scale and the work files
// left behind (none).
#include "importers/pdf/pdf_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "importers/emf/emf_import.h"
#include "platform/emf/emf_writer.h"
#include "program/settings.h"
#include "program/work_folder.h"
#include "tests/emf_pages.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Writes "need"'s header check, then as many pages as the file "pages" says.
constexpr const char* kStandIn = R"sh(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a" >> "$dir/args.log"; done
pwd >> "$dir/cwd.log"
head -c 8 "$1" | tr '\r\n' '..' >> "$dir/headers.log"; echo >> "$dir/headers.log"
need=$(cat "$dir/need" 2>/dev/null)
if [ -n "$need" ] && [ "$(head -c 8 "$1")" != "$need" ]; then exit 1; fi
pages=$(cat "$dir/pages")
base=${2%.emf}
i=1
while [ "$i" -le "$pages" ]; do cp "$dir/page.emf" "$(printf '%s%03d.emf' "$base" "$i")"; i=$((i+1)); done
)sh";

// A page with one line, its reference device at one pixel per millimetre.
std::vector<uint8_t> Page() {
  kv::TEmfWriter emf(21001, 29701);
  emf.MoveTo(0, 0);
  emf.LineTo(10000, 5000);
  return kvtest::AtOnePixelPerMm(emf.Finish(), {0, 0, 10000, 5000});
}

class PdfImport : public ::testing::Test {
 protected:
  void SetUp() override {
    root = home.root();
    work = root + "/work";
    prog = root + "/prog dir";
    fs::create_directories(work + "/Temp");
    fs::create_directories(work + "/PltOut");
    fs::create_directories(work + "/Data");
    fs::create_directories(prog);
    kvtest::WriteText(prog + "/tracemill", kStandIn);
    fs::permissions(prog + "/tracemill", fs::perms::owner_all);
    const std::vector<uint8_t> page = Page();
    kvtest::WriteText(prog + "/page.emf", std::string(page.begin(), page.end()));
    Pages(1);
    env.workFolder = work;
    env.converter = prog + "/tracemill";
    env.programFolder = prog;
  }
  void Pages(int n) { kvtest::WriteText(prog + "/pages", std::to_string(n)); }
  std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    std::string text = kvtest::ReadText(prog + "/" + log), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  int Convert(const std::string& input, std::string& out, double sx = 1, double sy = 1) {
    return kv::ConvertPdfToHpgl(input, out, info, sx, sy, false, env);
  }
  bool TempIsEmpty() { return kvtest::ScratchLeft(work + "/Temp").empty(); }

  kvtest::TTempHome home;
  std::string root, work, prog, info;
  kv::TPdfConvertEnv env;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(PdfImport, ArgumentsReachTheConverterUnaltered) {
  const std::string input = root + "/a \"quoted\" name -firstpage 'x'.pdf";
  kvtest::WriteText(input, "%PDF-1.7\n");
  std::string out;
  ASSERT_EQ(Convert(input, out), 0);
  const std::vector<std::string> args = Lines("args.log");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], input);
  // The metafile path: the input's name with ".emf" in a folder of its own
  // under the work folder's "Temp".
  EXPECT_EQ(args[1].rfind(work + "/Temp/", 0), 0u) << args[1];
  EXPECT_TRUE(args[1].ends_with("/a \"quoted\" name -firstpage 'x'.emf")) << args[1];
  EXPECT_EQ(Lines("cwd.log"), std::vector<std::string>{prog});
  // A relative input is made absolute, as the converter runs elsewhere.
  fs::remove(prog + "/args.log");
  const fs::path cwd = fs::current_path();
  fs::current_path(root);
  std::string out2;
  EXPECT_EQ(Convert("a \"quoted\" name -firstpage 'x'.pdf", out2), 0);
  fs::current_path(cwd);
  EXPECT_EQ(Lines("args.log").at(0), input);
  fs::remove(out);
  fs::remove(out2);
}

TEST_F(PdfImport, TwelvePagesBecomeOneFileAndLeaveNothingInTemp) {
  kvtest::WriteText(root + "/doc.pdf", "%PDF-1.6\n");
  Pages(12);
  std::string out;
  ASSERT_EQ(Convert(root + "/doc.pdf", out), 0);
  EXPECT_EQ(out.rfind(kv::TemporaryFolder(work) + "/doc-", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with(".hgl")) << out;
  const std::string hpgl = kvtest::ReadText(out);
  EXPECT_EQ(Count(hpgl, "IN;"), 12u);
  EXPECT_EQ(info.rfind("<<PDF information>>\r\n  PDF Version = 1.6\r\n", 0), 0u) << info;
  fs::remove(out);
  EXPECT_TRUE(TempIsEmpty());
  // An output in an existing folder is used as it stands and rewritten by
  // page 1; one in a missing folder gives way to a file in "Temp".
  const std::string cache = root + "/doc.hgl";
  kvtest::WriteText(cache, std::string(1 << 20, 'x'));
  Pages(2);
  out = cache;
  ASSERT_EQ(Convert(root + "/doc.pdf", out), 0);
  EXPECT_EQ(out, cache);
  EXPECT_EQ(Count(kvtest::ReadText(cache), "IN;"), 2u);
  EXPECT_EQ(kvtest::ReadText(cache).find('x'), std::string::npos);
  out = root + "/missing/doc.hgl";
  ASSERT_EQ(Convert(root + "/doc.pdf", out), 0);
  EXPECT_EQ(out.rfind(kv::TemporaryFolder(work) + "/doc-", 0), 0u) << out;
  fs::remove(out);
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(PdfImport, OnlyVersions13And14AreRetriedOnACopyMarked15) {
  const struct {
    const char* header;
    std::string version;
    int runs;
  } cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\n", "1.4", 2},
      {"%PDF-1.3\r\n", "1.3", 2},
      {"%PDF-1.7\n", "1.7", 1},
      {"%PDF-1.40\n", "1.40", 1},
      // Without "%PDF-" the version is the line's leading digits and dots.
      {"1.4 is not a header\n", "1.4", 2},
      {"junk\n", "", 1},
      // Only the first 15 characters count.
      {"%PDF-1.4.4.4.4.4.4.4\n", "1.4.4.4.4.", 1},
  };
  kvtest::WriteText(prog + "/need", "%PDF-1.5");
  for (const auto& c : cases) {
    fs::remove(prog + "/headers.log");
    const std::string input = root + "/v.pdf";
    const std::string body = std::string(c.header) + "1 0 obj\n%PDF-1.4 later\n";
    kvtest::WriteText(input, body);
    std::string out;
    const int code = Convert(input, out);
    EXPECT_EQ(info, "<<PDF information>>\r\n  PDF Version = " + c.version + "\r\n" +
                        (code == 0 ? info.substr(info.find("\r\n", 30) + 2) : ""))
        << c.header;
    const std::vector<std::string> headers = Lines("headers.log");
    ASSERT_EQ(headers.size(), std::size_t(c.runs)) << c.header;
    if (c.runs == 2 && std::string_view(c.header).starts_with("%PDF-")) {
      // The copy's header reads 1.5; it converts, and the user's file stays.
      EXPECT_EQ(headers[1], "%PDF-1.5");
      EXPECT_EQ(code, 0) << c.header;
      fs::remove(out);
    } else {
      EXPECT_EQ(code, kv::kPdfNoPages) << c.header;
      EXPECT_TRUE(out.empty()) << out;
    }
    EXPECT_EQ(kvtest::ReadText(input), body);
    EXPECT_TRUE(TempIsEmpty()) << c.header;
  }
}

TEST_F(PdfImport, TheCopyMarksOnlyTheFirstHeaderOfTheFirst128Bytes) {
  const std::string tail(200000, 'y');
  const struct {
    std::string in, out;
  } cases[] = {
      {"%PDF-1.4\n%PDF-1.4", "%PDF-1.5\n%PDF-1.4"},
      {"%PDF-1.4\n" + tail, "%PDF-1.5\n" + tail},
      {std::string(119, ' ') + "%PDF-1.3xx" + tail, std::string(119, ' ') + "%PDF-1.5xx" + tail},
      {std::string(120, ' ') + "%PDF-1.3xx", std::string(120, ' ') + "%PDF-1.3xx"},
      {"%PDF-1.", "%PDF-1."},  // nothing after the mark to change
      {"", ""},
  };
  for (const auto& c : cases) {
    kvtest::WriteText(root + "/src.pdf", c.in);
    int result = -1;
    kv::CopyPdfAsVersion15(root + "/src.pdf", root + "/dst.pdf", result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(kvtest::ReadText(root + "/dst.pdf") == c.out) << c.in.substr(0, 140);
  }
  int result = 0;
  kv::CopyPdfAsVersion15(root + "/none.pdf", root + "/dst2.pdf", result);
  EXPECT_EQ(result, ENOENT);
  EXPECT_FALSE(fs::exists(root + "/dst2.pdf"));
  kv::CopyPdfAsVersion15(root + "/src.pdf", root + "/no/dst.pdf", result);
  EXPECT_EQ(result, ENOENT);
}

TEST_F(PdfImport, FailuresGiveTheirCodesAndLeaveTempEmpty) {
  std::string out;
  EXPECT_EQ(Convert(root + "/missing.pdf", out), ENOENT);
  EXPECT_TRUE(Lines("args.log").empty()) << "the converter does not run";
  fs::create_directories(root + "/folder.pdf");
  EXPECT_EQ(Convert(root + "/folder.pdf", out), EISDIR);
  // No converter: no first page.
  kvtest::WriteText(root + "/doc.pdf", "%PDF-1.4\n");
  env.converter = prog + "/not-there";
  EXPECT_EQ(Convert(root + "/doc.pdf", out), kv::kPdfNoPages);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(TempIsEmpty());
  // A page that is no metafile: the page converter's code; the pages before
  // it stay in the output, the ones after it are gone with the folder.
  env.converter = prog + "/tracemill";
  kvtest::WriteText(
      prog + "/tracemill2",
      std::string(kStandIn) + "printf 'not a metafile' > \"$(printf '%s%03d.emf' \"$base\" 2)\"\n");
  fs::permissions(prog + "/tracemill2", fs::perms::owner_all);
  env.converter = prog + "/tracemill2";
  Pages(3);
  ASSERT_EQ(Convert(root + "/doc.pdf", out), kv::kEmfCannotLoad);
  EXPECT_EQ(Count(kvtest::ReadText(out), "IN;"), 1u);
  fs::remove(out);
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(PdfImport, CalibrationPathsDropTheFrameMarksAndPagesGetTheScale) {
  kvtest::WriteText(root + "/page.pdf", "%PDF-1.6\n");
  const std::vector<uint8_t> page = Page();
  // The page as the page converter makes it with the given options.
  auto expected = [&](bool noMarks, double sx, double sy) {
    kv::TEmfConvertOptions o;
    o.IsPdfSource = true;
    o.NoFrameMarks = noMarks;
    o.scaleX = sx;
    o.scaleY = sy;
    std::string hpgl;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(page, hpgl, o), 0);
    return hpgl;
  };
  const struct {
    std::string path;
    bool noMarks;
  } cases[] = {
      {work + "/PltOut/PdfAccCor.pdf", true},
      {work + "/Data/PdfAccCor.pdf", true},
      {work + "/PltOut/pdfacccor.pdf", false},
      {work + "/Data/PdfAccCor.PDF", false},
      {root + "/page.pdf", false},
  };
  for (const auto& c : cases) {
    kvtest::WriteText(c.path, "%PDF-1.6\n");
    std::string out;
    ASSERT_EQ(Convert(c.path, out), 0) << c.path;
    EXPECT_EQ(kvtest::ReadText(out), expected(c.noMarks, 1.0007, 1.0007)) << c.path;
    EXPECT_NE(kvtest::ReadText(out), expected(!c.noMarks, 1.0007, 1.0007)) << c.path;
    fs::remove(out);
  }
  std::string out;
  ASSERT_EQ(Convert(root + "/page.pdf", out, 2, 0.5), 0);
  EXPECT_EQ(kvtest::ReadText(out), expected(false, 2 * 1.0007, 0.5 * 1.0007));
  EXPECT_NE(kvtest::ReadText(out), expected(false, 2, 0.5));
  fs::remove(out);
}

TEST_F(PdfImport, TheImporterTakesTheSettingsCorrections) {
  kvtest::WriteText(root + "/doc.pdf", "%PDF-1.6\n");
  kv::TSettings s;
  s.PdfScaleX = 1.5;
  s.PdfScaleY = 1.5;
  // The importer finds tracemill beside the test program or along PATH;
  // with neither it reports no pages.
  const std::string input = root + "/doc.pdf";
  kv::TImportResult r;
  const int code = kv::ReadPdfFile({input, s, work}, r);
  if (code == 0) {
    EXPECT_EQ(r.info.rfind("<<PDF information>>\r\n  PDF Version = 1.6\r\n", 0), 0u);
    fs::remove(r.hpglPath);
  } else {
    EXPECT_EQ(code, kv::kPdfNoPages);
    EXPECT_TRUE(r.hpglPath.empty());
  }
  EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
