// PDF pages opened through tracemill and the page converter: the text of
// embedded fonts (a TrueType subset and CFF subsets, both written by
// Ghostscript at test time) becomes labels with the page's words, where
// pdftotext finds them, as long as pdftotext measures them; a three-page
// document gives three pages in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "importers/pdf/pdf_import.h"
#include "tests/converter/converter_support.h"
#include "tests/importers/hpgl_labels.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMmPerPoint = 25.4 / 72;
constexpr double kPageScale = 1.0007;  // every PDF page is read this much larger

// A word's box as pdftotext -bbox gives it (points, y downwards).
struct TWord {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<TWord> WordsOf(const std::string& xhtml) {
  std::vector<TWord> words;
  for (std::size_t at = xhtml.find("<word "); at != std::string::npos; at = xhtml.find("<word ", at + 1)) {
    TWord w{};
    auto value = [&](const char* key) {
      const std::size_t k = xhtml.find(key, at);
      return std::atof(xhtml.c_str() + k + std::strlen(key));
    };
    w.xMin = value("xMin=\"");
    w.yMin = value("yMin=\"");
    w.xMax = value("xMax=\"");
    w.yMax = value("yMax=\"");
    const std::size_t open = xhtml.find('>', at) + 1;
    w.text = xhtml.substr(open, xhtml.find('<', open) - open);
    words.push_back(w);
  }
  return words;
}

// A label with the length it is drawn over: its characters at the pitch
// of its size and spacing ("SI" width x 1.5 x (1 + "ES")), the last one
// its width.
struct TDrawnLabel {
  kvtest::THpglLabel label;
  double lengthMm = 0;
};

std::vector<TDrawnLabel> DrawnLabels(const std::string& hpgl) {
  std::vector<TDrawnLabel> out;
  for (const kvtest::THpglLabel& l : kvtest::HpglLabels(hpgl)) out.push_back({l, 0});
  std::size_t k = 0;
  for (std::size_t at = hpgl.find("LB"); at != std::string::npos && k < out.size();
       at = hpgl.find("LB", at + 1)) {
    const std::size_t si = hpgl.rfind("SI", at), es = hpgl.rfind("ES", at);
    if (si == std::string::npos) continue;
    const double width = std::atof(hpgl.c_str() + si + 2) * 10;  // centimetres
    const double extra = es == std::string::npos ? 0 : std::atof(hpgl.c_str() + es + 2);
    const std::size_t chars = hpgl.find('\x03', at) - at - 2;
    out[k].lengthMm = double(chars - 1) * width * 1.5 * (1 + extra) + width;
    at = hpgl.find('\x03', at);
    ++k;
  }
  return out;
}

std::string WithoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

class PdfLabels : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/gs", "/usr/bin/pdftotext"})
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    fs::create_directories(home_.root() + "/work/Temp");
    env_.workFolder = home_.root() + "/work";
    env_.converter = KORVANE_TRACEMILL;
  }
  std::string Path(const std::string& name) const { return home_.root() + "/" + name; }
  int Run(const std::vector<std::string>& args, const std::string& name) {
    return kvtest::Start(args, Path(name)).Wait();
  }
  // The PostScript page description as a PDF by Ghostscript.
  void MakePdf(const std::string& ps, const std::string& pdf, const std::vector<std::string>& options = {}) {
    kvtest::WriteBytes(Path("in.ps"), ps);
    std::vector<std::string> args = {"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-sOutputFile=" + Path(pdf));
    args.push_back(Path("in.ps"));
    ASSERT_EQ(Run(args, "gs"), 0) << kvtest::ReadBytes(Path("gs.err"));
  }
  std::string Hpgl(const std::string& pdf, std::string* info = nullptr) {
    std::string out = Path("out.hgl"), text;
    EXPECT_EQ(kv::ConvertPdfToHpgl(Path(pdf), out, text, 1, 1, false, env_), 0);
    if (info) *info = text;
    return kvtest::ReadBytes(out);
  }
  std::vector<TWord> Words(const std::string& pdf) {
    EXPECT_EQ(Run({"/usr/bin/pdftotext", "-bbox", Path(pdf), Path("words.html")}, "pdftotext"), 0);
    return WordsOf(kvtest::ReadBytes(Path("words.html")));
  }

  kvtest::TTempHome home_;
  kv::TPdfConvertEnv env_;
};

TEST_F(PdfLabels, ATrueTypeSubsetBecomesLabelsWhereTheWordsStand) {
  const std::string face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (fonts-dejavu-core)";
  kvtest::WriteBytes(Path("Fontmap"), "/DejaVuSans (" + face + ") ;\n");
  MakePdf(
      "%!PS\n/DejaVuSans findfont 24 scalefont setfont\n"
      "72 700 moveto (Hello TrueType subset) show\n72 650 moveto (Korvane 123 \\(fi\\)) show\nshowpage\n",
      "tt.pdf", {"-sFONTMAP=" + Path("Fontmap")});
  ASSERT_EQ(Run({"/usr/bin/pdffonts", Path("tt.pdf")}, "pdffonts"), 0);
  ASSERT_NE(kvtest::ReadBytes(Path("pdffonts.out")).find("TrueType"), std::string::npos)
      << kvtest::ReadBytes(Path("pdffonts.out"));

  const std::vector<TWord> words = Words("tt.pdf");
  ASSERT_EQ(words.size(), 6u);
  const std::vector<TDrawnLabel> labels = DrawnLabels(Hpgl("tt.pdf"));
  ASSERT_FALSE(labels.empty());
  std::string all;
  for (const TDrawnLabel& l : labels) all += l.label.text;
  EXPECT_EQ(WithoutBlanks(all), "HelloTrueTypesubsetKorvane123(fi)");

  // Each line: where its first word starts, where its last one ends, and
  // its base line (the words' boxes are the font's ascent and descent,
  // measured from the page's top).
  struct TLine {
    std::size_t first, last;
  } const lines[] = {{0, 2}, {3, 5}};
  for (const TLine& line : lines) {
    const TWord &a = words[line.first], &b = words[line.last];
    SCOPED_TRACE(a.text);
    const double baseline = a.yMax - (a.yMax - a.yMin) * 0.24;  // descent of DejaVu Sans
    double startX = 1e9, endX = -1e9;
    int found = 0;
    for (const TDrawnLabel& l : labels) {
      const double y = -baseline * kMmPerPoint * kPageScale;  // from the page's top
      if (std::fabs(l.label.y - y) > 1.0) continue;
      ++found;
      startX = std::min(startX, l.label.x);
      endX = std::max(endX, l.label.x + l.lengthMm);
    }
    ASSERT_GT(found, 0);
    EXPECT_NEAR(startX, a.xMin * kMmPerPoint * kPageScale, 0.5);
    EXPECT_NEAR(endX, b.xMax * kMmPerPoint * kPageScale, 3.0);
  }
}

TEST_F(PdfLabels, ThreePagesOfCffSubsetsComeInOrder) {
  std::string ps = "%!PS\n/NimbusSans-Regular findfont 18 scalefont setfont\n";
  for (int p = 1; p <= 3; ++p)
    ps += "72 700 moveto (Page " + std::to_string(p) + " of three) show 72 " + std::to_string(100 + 100 * p) +
          " moveto " + std::to_string(100 * p) + " 0 rlineto stroke showpage\n";
  MakePdf(ps, "three.pdf");
  ASSERT_EQ(Run({"/usr/bin/pdffonts", Path("three.pdf")}, "pdffonts"), 0);
  ASSERT_NE(kvtest::ReadBytes(Path("pdffonts.out")).find("Type 1C"), std::string::npos)
      << kvtest::ReadBytes(Path("pdffonts.out"));

  std::string info;
  const std::string hpgl = Hpgl("three.pdf", &info);
  std::vector<std::size_t> pageStarts;
  for (std::size_t at = hpgl.find("IN;"); at != std::string::npos; at = hpgl.find("IN;", at + 1))
    pageStarts.push_back(at);
  ASSERT_EQ(pageStarts.size(), 3u);
  std::size_t from = 0;
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const std::size_t end = p < 3 ? pageStarts[std::size_t(p)] : hpgl.size();
    std::string text;
    for (const kvtest::THpglLabel& l : kvtest::HpglLabels(
             hpgl.substr(pageStarts[std::size_t(p - 1)], end - pageStarts[std::size_t(p - 1)])))
      text += l.text;
    EXPECT_EQ(WithoutBlanks(text), "Page" + std::to_string(p) + "ofthree");
    from = end;
  }
  EXPECT_EQ(from, hpgl.size());
  // Three lines of information per page.
  std::size_t lines = 0;
  for (std::size_t at = info.find("Paper size"); at != std::string::npos;
       at = info.find("Paper size", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);
  EXPECT_TRUE(kvtest::ScratchLeft(env_.workFolder + "/Temp").empty());
}

}  // namespace
