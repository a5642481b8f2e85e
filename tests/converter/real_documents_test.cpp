// Documents made by other programs: a manual page set by groff and turned
// into PDF by Ghostscript, and a Ghostscript PDF with images. Their EMF
// pages must pass printemf and carry their words in EXTTEXTOUTW; the
// PostScript of -psmode 1 must have the pages Ghostscript counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emf/emf_reader.h"
#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"

namespace {

namespace fs = std::filesystem;

class RealDocuments : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tracemill-real-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs a program; its status, stdout kept in Path(name + ".out").
  int Run(const std::vector<std::string>& args, const std::string& name) {
    kvtest::TChild c = kvtest::Start(args, Path(name), {"XDG_RUNTIME_DIR=" + Path("run")});
    return c.Wait();
  }

  // The text of every EXTTEXTOUTW record of a page file without blanks (a
  // word space may be a character of a run or a gap between runs, and runs
  // also end at kerning).
  static std::string Words(const std::string& file) {
    const std::string bytes = kvtest::ReadBytes(file);
    kv::TEmfReader reader{
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())};
    std::string text;
    kv::TEmfRecordView r;
    while (reader.Next(r)) {
      kv::TEmfTextView t;
      if (r.type != kv::emrExtTextOutW || !kv::TEmfReader::Text(r, t)) continue;
      for (uint32_t i = 0; i < t.chars && 2 * i + 1 < t.string.size(); ++i) {
        const char16_t c = char16_t(t.string[2 * i] | t.string[2 * i + 1] << 8);
        if (c == u' ') continue;
        if (c < 0x80) {
          text.push_back(char(c));
        } else if (c < 0x800) {
          text.push_back(char(0xC0 | c >> 6));
          text.push_back(char(0x80 | (c & 0x3F)));
        } else {
          text.push_back(char(0xE0 | c >> 12));
          text.push_back(char(0x80 | (c >> 6 & 0x3F)));
          text.push_back(char(0x80 | (c & 0x3F)));
        }
      }
    }
    return text;
  }
  static int Count(const std::string& file, uint32_t type) {
    const std::string bytes = kvtest::ReadBytes(file);
    kv::TEmfReader reader{
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())};
    int n = 0;
    kv::TEmfRecordView r;
    while (reader.Next(r)) n += r.type == type;
    return n;
  }

  fs::path dir_;
};

TEST_F(RealDocuments, AManualPageSetByGroff) {
  std::string man =
      ".TH DEMO 1 \"December 2026\"\n.SH NAME\ndemo \\- shows how a manual page converts\n"
      ".SH DESCRIPTION\n";
  for (int i = 0; i < 120; ++i)
    man += ".TP\n.B \\-\\-option" + std::to_string(i) + "\nexplains the option number " + std::to_string(i) +
           " in plain words.\n";
  kvtest::WriteBytes(Path("demo.1"), man);
  ASSERT_EQ(Run({"/usr/bin/groff", "-man", "-Tps", Path("demo.1")}, "groff"), 0);
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("groff.out"), Path("demo.pdf")}, "ps2pdf"), 0);
  const int pages = Run({KORVANE_TRACEMILL, Path("demo.pdf"), Path("demo.emf")}, "tracemill");
  ASSERT_GE(pages, 3);
  for (int p = 1; p <= pages; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "demo%03d.emf", p);
    EXPECT_EQ(Run({"/usr/bin/printemf", Path(name)}, "printemf"), 0) << name;
    const std::string words = Words(Path(name));
    EXPECT_NE(words.find("explainstheoptionnumber"), std::string::npos) << name;
  }
  EXPECT_NE(Words(Path("demo001.emf")).find("showshowamanualpageconverts"), std::string::npos);

  // The whole document as PostScript: the pages Ghostscript and pdfinfo count.
  ASSERT_EQ(Run({KORVANE_TRACEMILL, "-psmode", "1", Path("demo.pdf"), Path("demo.ps")}, "ps"), 0);
  ASSERT_EQ(Run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox",
                 "-sOutputFile=" + Path("bbox"), Path("demo.ps")},
                "gs"),
            0);
  const std::string bbox = kvtest::ReadBytes(Path("gs.err"));  // the bbox device reports on stderr
  int boxes = 0;
  for (size_t at = bbox.find("%%BoundingBox"); at != std::string::npos;
       at = bbox.find("%%BoundingBox", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, pages);
  ASSERT_EQ(Run({"/usr/bin/pdfinfo", Path("demo.pdf")}, "pdfinfo"), 0);
  EXPECT_NE(kvtest::ReadBytes(Path("pdfinfo.out")).find("Pages:           " + std::to_string(pages)),
            std::string::npos);
}

TEST_F(RealDocuments, AGhostscriptPdfWithImages) {
  // A colour picture, a stencil mask and a caption.
  kvtest::WriteBytes(Path("pictures.ps"),
                     "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                     "72 720 moveto (Pictures from Ghostscript) show\n"
                     "gsave 72 400 translate 300 200 scale 4 2 8 [4 0 0 -2 0 2]\n"
                     "<ff0000 00ff00 0000ff ffff00 00ffff ff00ff 000000 808080> false 3 colorimage grestore\n"
                     "gsave 0 0.5 0 setrgbcolor 72 150 translate 200 100 scale 16 2 true [16 0 0 -2 0 2]\n"
                     "<f0f00f0f> imagemask grestore\nshowpage\n");
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("pictures.ps"), Path("pictures.pdf")}, "ps2pdf"), 0);
  ASSERT_EQ(Run({KORVANE_TRACEMILL, Path("pictures.pdf"), Path("pic.emf")}, "tracemill"), 1);
  EXPECT_EQ(Run({"/usr/bin/printemf", Path("pic001.emf")}, "printemf"), 0);
  EXPECT_NE(Words(Path("pic001.emf")).find("PicturesfromGhostscript"), std::string::npos);
  EXPECT_GE(Count(Path("pic001.emf"), kv::emrStretchDiBits), 2);
}

// Ink of one picture that has no ink of the other within reach (pixels).
int InkApart(const kvtest::TPnm& a, const kvtest::TPnm& b, int reach) {
  auto ink = [](const kvtest::TPnm& p, int x, int y) {
    const uint32_t c = p.At(x, y);
    return (c >> 16 & 0xFF) < 128 || (c >> 8 & 0xFF) < 128 || (c & 0xFF) < 128;
  };
  int apart = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!ink(a, x, y)) continue;
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) {
          const int u = x + dx, v = y + dy;
          near = u >= 0 && v >= 0 && u < b.width && v < b.height && ink(b, u, v);
        }
      apart += !near;
    }
  return apart;
}

// Filled shapes (polygons, curves, a turned page) drawn from the EMF page by
// emf2svg and rsvg-convert lie where pdftoppm draws them. (emf2svg draws
// neither the even-odd rule nor clip paths, and takes pen widths and
// bitmap heights as they stand in the records, so only fills that need
// none of these are compared.)
TEST_F(RealDocuments, FilledShapesMatchPdftoppmThroughEmf2svg) {
  kvtest::TPdfPage page;
  page.content =
      "0 0 0.6 rg 72 600 m 272 600 l 122 740 l 172 560 l 222 740 l h f "
      "0.6 0 0 rg 320 600 m 420 780 520 400 560 640 c 480 700 l h f "
      "0 0.5 0 rg 100 100 150 150 re f "
      "0.5 0 0.5 rg 400 100 m 550 100 l 475 250 l h 430 130 m 475 220 l 520 130 l h f";
  std::vector<kvtest::TPdfPage> pages = {page, page};
  pages[1].rotate = 90;
  kvtest::WriteBytes(Path("shapes.pdf"), kvtest::MakePdf(pages));
  ASSERT_EQ(Run({KORVANE_TRACEMILL, Path("shapes.pdf"), Path("shapes.emf")}, "tracemill"), 2);
  for (int p = 1; p <= 2; ++p) {
    const std::string n = std::to_string(p);
    ASSERT_EQ(
        Run({"/usr/bin/emf2svg-conv", "-i", Path("shapes00" + n + ".emf"), "-o", Path(n + ".svg")}, "svg"),
        0);
    ASSERT_EQ(Run({"/usr/bin/rsvg-convert", "-b", "white", Path(n + ".svg"), "-o", Path(n + ".png")}, "rsvg"),
              0);
    ASSERT_EQ(Run({"/usr/bin/pdftoppm", "-r", "96", "-f", n, "-l", n, "-singlefile", "-png",
                   Path("shapes.pdf"), Path("ref" + n)},
                  "pdftoppm"),
              0);
    kvtest::TPnm ours, ref;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path(n + ".png"), Path("ours.pnm"), ours));
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("ref" + n + ".png"), Path("ref.pnm"), ref));
    EXPECT_NEAR(ours.width, ref.width, 2) << n;
    EXPECT_NEAR(ours.height, ref.height, 2) << n;
    EXPECT_EQ(InkApart(ours, ref, 2), 0) << "page " << n;
    EXPECT_EQ(InkApart(ref, ours, 2), 0) << "page " << n;
  }
}

// The sample pages of cups-filters: every word pdftotext finds on a page is
// in the page's text records.
TEST_F(RealDocuments, SamplePagesOfCupsFilters) {
  const fs::path folder = "/usr/share/cups/data";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "cups-filters is not installed";
  int documents = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".pdf") continue;
    ++documents;
    const std::string name = e.path().stem().string();
    const int pages = Run({KORVANE_TRACEMILL, e.path().string(), Path(name + ".emf")}, "tracemill");
    ASSERT_GE(pages, 1) << name;
    for (int p = 1; p <= pages; ++p) {
      char file[300];
      std::snprintf(file, sizeof file, "%s%03d.emf", name.c_str(), p);
      EXPECT_EQ(Run({"/usr/bin/printemf", Path(file)}, "printemf"), 0) << file;
      ASSERT_EQ(Run({"/usr/bin/pdftotext", "-f", std::to_string(p), "-l", std::to_string(p),
                     e.path().string(), "-"},
                    "pdftotext"),
                0);
      const std::string words = Words(Path(file));
      std::istringstream in(kvtest::ReadBytes(Path("pdftotext.out")));
      std::string word;
      while (in >> word) EXPECT_NE(words.find(word), std::string::npos) << file << ": " << word;
    }
  }
  EXPECT_GE(documents, 5);
}

}  // namespace

// ---- SVG pages ------------------------------------------------------------------

namespace svg {

// Pixels darker than 128 in a channel are ink; lighter marks down to 224
// count as a line that is there (a hairline that one renderer widens to a
// pixel and the other paints thin).
bool Darker(const kvtest::TPnm& p, int x, int y, uint32_t limit) {
  const uint32_t c = p.At(x, y);
  return (c >> 16 & 0xFF) < limit || (c >> 8 & 0xFF) < limit || (c & 0xFF) < limit;
}

// Ink of a that has no mark of b within 2 pixels.
int InkWithoutMarks(const kvtest::TPnm& a, const kvtest::TPnm& b) {
  int apart = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Darker(a, x, y, 128)) continue;
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; ++dy)
        for (int dx = -2; dx <= 2 && !near; ++dx) {
          const int u = x + dx, v = y + dy;
          near = u >= 0 && v >= 0 && u < b.width && v < b.height && Darker(b, u, v, 224);
        }
      apart += !near;
    }
  return apart;
}

// The characters of every text element, character references decoded to
// UTF-8, blanks left out.
std::string TextOfElements(const std::string& doc) {
  std::string text;
  for (size_t at = doc.find("<text "); at != std::string::npos; at = doc.find("<text ", at + 1)) {
    const size_t begin = doc.find('>', at) + 1, end = doc.find("</text>", begin);
    for (size_t i = begin; i < end;) {
      if (doc.compare(i, 3, "&#x") != 0) {
        ++i;
        continue;
      }
      const size_t semi = doc.find(';', i);
      const uint32_t c = uint32_t(std::stoul(doc.substr(i + 3, semi - i - 3), nullptr, 16));
      i = semi + 1;
      if (c == ' ') continue;
      if (c < 0x80) {
        text.push_back(char(c));
      } else if (c < 0x800) {
        text.push_back(char(0xC0 | c >> 6));
        text.push_back(char(0x80 | (c & 0x3F)));
      } else {
        text.push_back(char(0xE0 | c >> 12));
        text.push_back(char(0x80 | (c >> 6 & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
      }
    }
  }
  return text;
}

}  // namespace svg

// The drawing of a page is compared without its text: a viewer sets the
// text elements in its own faces with its own kerning (rsvg-convert also
// leaves per-character positions aside), so the words are checked as text.
class SvgPages : public RealDocuments {
 protected:
  // Converts a PDF to SVG pages and checks each: well-formed, drawn by
  // rsvg-convert where pdftoppm draws the page, its words in text
  // elements, its page metafile gone.
  void Check(const std::string& pdf, const std::string& name, int minPages) {
    const int pages = Run({KORVANE_TRACEMILL, pdf, Path(name + ".svg")}, "tracemill");
    ASSERT_GE(pages, minPages) << name;
    // The document without its text, through Ghostscript.
    ASSERT_EQ(Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-dFILTERTEXT", "-sOutputFile=" + Path("notext.pdf"), pdf},
                  "gs"),
              0);
    for (int p = 1; p <= pages; ++p) {
      char file[300];
      std::snprintf(file, sizeof file, "%s%03d", name.c_str(), p);
      const std::string page = Path(std::string(file) + ".svg"), n = std::to_string(p);
      SCOPED_TRACE(file);
      EXPECT_FALSE(kvtest::Exists(Path(std::string(file) + ".emf")));
      ASSERT_EQ(Run({"/usr/bin/xmllint", "--noout", page}, "xmllint"), 0)
          << kvtest::ReadBytes(Path("xmllint.err"));

      ASSERT_EQ(Run({"/usr/bin/pdftoppm", "-r", "96", "-f", n, "-l", n, "-singlefile", "-png",
                     Path("notext.pdf"), Path("ref")},
                    "pdftoppm"),
                0);
      kvtest::TPnm ours, ref;
      ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("ref.png"), Path("ref.pnm"), ref));
      // The test gives the root the page's size in pixels of the reference
      // render, and leaves the text elements (one a line) out.
      const std::string doc = kvtest::WithoutRootSize(kvtest::ReadBytes(page));
      ASSERT_FALSE(doc.empty()) << "the root has no size";
      std::ostringstream head, sized;
      head << "<svg width=\"" << ref.width << "\" height=\"" << ref.height << "\" viewBox=\"0 0 "
           << ref.width * 0.75 << " " << ref.height * 0.75 << "\" ";
      std::istringstream lines(doc);
      std::string line;
      bool root = false;
      while (std::getline(lines, line)) {
        if (line.starts_with("<text ")) continue;
        if (!root && line.starts_with("<svg ")) {
          line.replace(0, 5, head.str());
          root = true;
        }
        sized << line << "\n";
      }
      kvtest::WriteBytes(Path("sized.svg"), sized.str());
      ASSERT_EQ(
          Run({"/usr/bin/rsvg-convert", "-b", "white", Path("sized.svg"), "-o", Path("ours.png")}, "rsvg"),
          0);
      ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("ours.png"), Path("ours.pnm"), ours));
      EXPECT_EQ(ours.width, ref.width);
      EXPECT_EQ(ours.height, ref.height);
      EXPECT_EQ(svg::InkWithoutMarks(ours, ref), 0);
      EXPECT_EQ(svg::InkWithoutMarks(ref, ours), 0);

      ASSERT_EQ(Run({"/usr/bin/pdftotext", "-f", n, "-l", n, pdf, "-"}, "pdftotext"), 0);
      const std::string words = svg::TextOfElements(doc);
      std::istringstream in(kvtest::ReadBytes(Path("pdftotext.out")));
      std::string word;
      while (in >> word) EXPECT_NE(words.find(word), std::string::npos) << word;
    }
  }
};

TEST_F(SvgPages, SamplePagesOfCupsFilters) {
  const fs::path folder = "/usr/share/cups/data";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "cups-filters is not installed";
  int documents = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".pdf") continue;
    ++documents;
    Check(e.path().string(), e.path().stem().string(), 1);
  }
  EXPECT_GE(documents, 5);
}

TEST_F(SvgPages, AManualPageSetByGroffAndAGhostscriptPdfWithImages) {
  std::string man =
      ".TH DEMO 1 \"December 2026\"\n.SH NAME\ndemo \\- shows how a manual page converts\n"
      ".SH DESCRIPTION\n";
  for (int i = 0; i < 120; ++i)
    man += ".TP\n.B \\-\\-option" + std::to_string(i) + "\nexplains the option number " + std::to_string(i) +
           " in \\fIplain\\fP words.\n";
  kvtest::WriteBytes(Path("demo.1"), man);
  ASSERT_EQ(Run({"/usr/bin/groff", "-man", "-Tps", Path("demo.1")}, "groff"), 0);
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("groff.out"), Path("demo.pdf")}, "ps2pdf"), 0);
  Check(Path("demo.pdf"), "demo", 3);

  // A colour picture, a stencil mask, a picture stretched out of its
  // proportions and turned, and a caption.
  kvtest::WriteBytes(Path("pictures.ps"),
                     "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                     "72 720 moveto (Pictures from Ghostscript) show\n"
                     "gsave 72 400 translate 300 200 scale 4 2 8 [4 0 0 -2 0 2]\n"
                     "<ff0000 00ff00 0000ff ffff00 00ffff ff00ff 000000 808080> false 3 colorimage grestore\n"
                     "gsave 0 0.5 0 setrgbcolor 72 150 translate 200 100 scale 16 2 true [16 0 0 -2 0 2]\n"
                     "<f0f00f0f> imagemask grestore\n"
                     "gsave 450 100 translate 30 rotate 100 250 scale 2 2 8 [2 0 0 -2 0 2]\n"
                     "<ff0000 0000ff 00ff00 000000> false 3 colorimage grestore\nshowpage\n");
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("pictures.ps"), Path("pictures.pdf")}, "ps2pdf"), 0);
  Check(Path("pictures.pdf"), "pic", 1);
}
