// Pictures stand upright in every export that carries them, as readers
// other than the program draw them: each source of a raster (an image page
// in colour and in one bit, a one-bit and a colour raster block of a plot,
// a comment's bitmap) goes through each export letter that carries
// rasters, run as a user runs the program, and is read back by another
// program (netpbm, pdftoppm, libwmf, emf2svg with librsvg, ezdxf) and, for
// DXF and SXF, by the program's own import. Every picture shows a dark band
// along one edge and a dark column along another; each reading must show
// them where "/m" shows them, and an image page where its file has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/program_run.h"
#include "tests/ui/ui_support.h"
#include "ui/windows/main_window.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The picture of every source: kWidth x kHeight pixels, its first kBand
// rows dark (the band) and its first kColumn columns dark (the column).
constexpr int kWidth = 240, kHeight = 120, kBand = 20, kColumn = 40;

// Where a reading shows the band and the column.
struct TPose {
  bool found = false;
  bool wide = false;  // wider than high
  bool bandOnTop = false, columnOnLeft = false;
  std::string why;  // what was seen, for a failure's message
};

double Darkness(uint32_t rgb) {
  const double lum = 0.299 * (rgb >> 16 & 255) + 0.587 * (rgb >> 8 & 255) + 0.114 * (rgb & 255);
  return 1 - lum / 255;
}

// The picture is the box of the page's dark pixels; which of its edges
// are dark tells how it stands (a plot's raster block may lie turned by a
// quarter, as the plot places it).
TPose PoseOf(const kvtest::TPnm& img) {
  TPose p;
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (Darkness(img.At(x, y)) > 0.35) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  std::ostringstream why;
  why << "picture " << w << " x " << h << " at " << x0 << "," << y0 << " of " << img.width << " x "
      << img.height;
  if (x1 < 0 || std::min(w, h) < 8) {
    p.why = why.str() + ": no picture of its shape";
    return p;
  }
  const auto mean = [&](int ax, int ay, int bx, int by) {
    double sum = 0;
    for (int y = ay; y < by; ++y)
      for (int x = ax; x < bx; ++x) sum += Darkness(img.At(x0 + x, y0 + y));
    return sum / std::max(1, (bx - ax) * (by - ay));
  };
  const int sy = std::max(1, h / 10), sx = std::max(1, w / 10);
  const double top = mean(0, 0, w, sy), bottom = mean(0, h - sy, w, h);
  const double left = mean(0, 0, sx, h), right = mean(w - sx, 0, w, h);
  why << "; rows top " << top << " bottom " << bottom << ", columns left " << left << " right " << right;
  p.why = why.str();
  p.found = std::abs(top - bottom) > 0.3 && std::abs(left - right) > 0.3;
  p.wide = w > h;
  p.bandOnTop = top > bottom;
  p.columnOnLeft = left > right;
  return p;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The picture as RGB rows: the band navy, the column red, white elsewhere.
std::vector<uint8_t> PictureRgb() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3, 255);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
      if (x < kColumn)
        p[0] = 255, p[1] = 0, p[2] = 0;
      else if (y < kBand)
        p[0] = 0, p[1] = 0, p[2] = 128;
    }
  return rgb;
}

// One-bit rows, set where the picture is dark (RTL and PBM alike).
std::vector<uint8_t> PictureBits() {
  const int stride = (kWidth + 7) / 8;
  std::vector<uint8_t> bits(size_t(stride) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (x < kColumn || y < kBand) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  return bits;
}

// A plot of one HP RTL raster block of the picture at 150 dots per inch,
// one bit or 24-bit direct colour.
std::string RasterPlot(bool colour) {
  std::string rtl = "IN;SP1;PU1000,1000;\x1b%1A\x1b*t150R";
  rtl += "\x1b*r" + std::to_string(kWidth) + "S\x1b*r" + std::to_string(kHeight) + "T";
  if (colour) rtl += std::string("\x1b*v6W\0\x03\x08\x08\x08\x08", 12);
  rtl += "\x1b*r1A\x1b*b0M";
  const std::vector<uint8_t> rgb = PictureRgb(), bits = PictureBits();
  const size_t row = colour ? size_t(kWidth) * 3 : size_t(kWidth + 7) / 8;
  const std::vector<uint8_t>& data = colour ? rgb : bits;
  for (int y = 0; y < kHeight; ++y)
    rtl += "\x1b*b" + std::to_string(row) + "W" +
           std::string(reinterpret_cast<const char*>(data.data()) + row * y, row);
  return rtl + "\x1b*rC\x1b%0BPU;";
}

class RasterOrientation : public ::testing::TestWithParam<const char*> {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    // PNG pages open; raster outputs at 100 dots per inch, in colour.
    work = kvtest::ConfigureWorkFolder([](TSettings& s) {
      s.ExtensionLists[1] = "tif;png";
      s.SurfaceResolution = 100;
      s.RasterColorMode = 6;
    });
  }

  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
  int Korvane(const std::vector<std::string>& params) { return kvtest::RunProgramInHome(home, params); }
  std::string Scratch(const std::string& name) { return home.root() + "/" + name; }

  bool ReadPnmOf(const std::vector<std::string>& tool, kvtest::TPnm& img) {
    return kvtest::RunTool(tool, Scratch("read.pnm"), Scratch("read.err")) == 0 &&
           kvtest::ReadPnm(Scratch("read.pnm"), img);
  }
  bool ReadPng(const std::string& png, kvtest::TPnm& img) { return ReadPnmOf({"pngtopnm", png}, img); }

  // The inputs, each a file of the drawings folder.
  std::string MakeSource(const std::string& source) {
    const std::string stem = dir + "/" + source;
    if (source == "page-png") {
      const std::string ppm = Scratch("picture.ppm");
      kvtest::WriteText(ppm, "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" +
                                 Bytes(PictureRgb()));
      EXPECT_EQ(kvtest::RunTool({"pnmtopng", ppm}, stem + ".png"), 0);
      return stem + ".png";
    }
    if (source == "page-tif") {
      const std::string pbm = Scratch("picture.pbm");
      kvtest::WriteText(
          pbm, "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n" + Bytes(PictureBits()));
      EXPECT_EQ(kvtest::RunTool({"pamtotiff", "-g4", pbm}, stem + ".tif"), 0);
      return stem + ".tif";
    }
    if (source == "block-1bit" || source == "block-colour") {
      kvtest::WriteText(stem + ".hgl", RasterPlot(source == "block-colour"));
      return stem + ".hgl";
    }
    // A comment bitmap: the colour page turned into a comment file, beside a
    // plot whose two strokes lie on the picture's column and band.
    const std::string page = MakeSource("page-png");
    {
      kvtest::TStartedWindow w({"/!", page, stem + ".cmt"});
      EXPECT_EQ(w.window->ExitCode(), 0) << Errors();
    }
    kvtest::WriteText(stem + ".hgl", "IN;SP1;PU10,10;PD10,290;PU20,290;PD590,290;PU;");
    return stem + ".hgl";
  }

  // The ways a picture is read back: each gives the page or the picture
  // as pixels, or a failure's text.
  using TReader = std::function<std::string(const std::string& out, kvtest::TPnm& img)>;

  std::string ByNetpbm(const std::string& out, kvtest::TPnm& img) {
    return kvtest::ReadImageWithNetpbm(out, Scratch("read.pnm"), img) ? "" : "netpbm cannot read " + out;
  }
  std::string ByPdftoppm(const std::string& out, kvtest::TPnm& img) {
    if (kvtest::RunTool({"pdftoppm", "-r", "100", "-singlefile", out, Scratch("pdf")}, "/dev/null") != 0)
      return "pdftoppm cannot read " + out;
    return kvtest::ReadPnm(Scratch("pdf.ppm"), img) ? "" : "no page of " + out;
  }
  std::string ByLibwmf(const std::string& out, kvtest::TPnm& img) {
    const std::string png = Scratch("wmf.png");
    if (kvtest::RunTool(
            {"wmf2gd", "--maxwidth=1200", "--maxheight=1200", "--maxpect", "-t", "png", "-o", png, out},
            "/dev/null") != 0)
      return "wmf2gd cannot read " + out;
    return ReadPng(png, img) ? "" : "no picture from wmf2gd";
  }
  std::string ByEmf2svg(const std::string& out, kvtest::TPnm& img) {
    const std::string svg = Scratch("emf.svg"), png = Scratch("emf.png");
    if (kvtest::RunTool({"emf2svg-conv", "-i", out, "-o", svg}, "/dev/null") != 0)
      return "emf2svg cannot read " + out;
    if (kvtest::RunTool({"rsvg-convert", "-w", "1200", "-b", "white", "-o", png, svg}, "/dev/null") != 0)
      return "rsvg-convert cannot draw the SVG of " + out;
    return ReadPng(png, img) ? "" : "no picture from rsvg-convert";
  }
  // ezdxf: every IMAGE stands on its lower-left corner with u to the right
  // and v up, so its file's first row is its upper one; the file is read.
  std::string ByEzdxf(const std::string& out, kvtest::TPnm& img) {
    static const char kScript[] = R"(
import sys, os, ezdxf
doc = ezdxf.readfile(sys.argv[1])
for e in doc.modelspace().query('IMAGE'):
    u, v = e.dxf.u_pixel, e.dxf.v_pixel
    print(os.path.join(os.path.dirname(sys.argv[1]), e.image_def.dxf.filename), u.x > 0 and abs(u.y) < 1e-9 and abs(v.x) < 1e-9 and v.y > 0)
)";
    if (kvtest::RunTool({"/usr/bin/python3", "-c", kScript, out}, Scratch("ezdxf.txt"),
                        Scratch("ezdxf.err")) != 0)
      return "ezdxf cannot read " + out + ": " + kvtest::ReadText(Scratch("ezdxf.err"));
    std::istringstream lines(kvtest::ReadText(Scratch("ezdxf.txt")));
    std::string file, upright;
    if (!(lines >> file >> upright)) return "no IMAGE in " + out;
    if (upright != "True") return "the IMAGE of " + out + " is not placed with u right and v up";
    return ReadPng(file, img) ? "" : "cannot read " + file;
  }
  // The program's own import of what it wrote, drawn by "/m".
  std::string ByOwnImport(const std::string& out, kvtest::TPnm& img) {
    const std::string png = out + ".png";
    if (Korvane({"/m", out, png}) != 0) return "/m cannot draw " + out + ": " + Errors();
    return ReadPng(png, img) ? "" : "cannot read " + png;
  }
};

TEST_P(RasterOrientation, EveryExportShowsThePictureAsTheProgramShowsIt) {
  const struct {
    char letter;
    const char* extension;  // the output's
    const char* read;       // the file read back, after the output's stem
    TReader reader;
    const char* by;
  } exports[] = {
      {'m', ".png", ".png", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'b', ".bmp", ".bmp", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'g', ".gif", ".gif", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'j', ".jpg", ".jpg", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'r', ".pcx", ".pcx", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'t', ".tif", ".tif", [this](auto& o, auto& i) { return ByNetpbm(o, i); }, "netpbm"},
      {'p', ".pdf", ".pdf", [this](auto& o, auto& i) { return ByPdftoppm(o, i); }, "pdftoppm"},
      {'e', ".emf", ".emf", [this](auto& o, auto& i) { return ByEmf2svg(o, i); }, "emf2svg"},
      {'e', ".emf", ".emf", [this](auto& o, auto& i) { return ByOwnImport(o, i); }, "the EMF import"},
      {'w', ".wmf", "001.wmf", [this](auto& o, auto& i) { return ByLibwmf(o, i); }, "libwmf"},
      {'d', ".dxf", ".dxf", [this](auto& o, auto& i) { return ByEzdxf(o, i); }, "ezdxf"},
      {'d', ".dxf", ".dxf", [this](auto& o, auto& i) { return ByOwnImport(o, i); }, "the DXF import"},
      {'y', ".sfc", ".sfc", [this](auto& o, auto& i) { return ByOwnImport(o, i); }, "the SXF import"},
  };
  const std::string source = GetParam();
  const std::string in = MakeSource(source);
  // The reference: "/m" of the source, which for an image page and the
  // comment made of one is the file's own picture.
  kvtest::TPnm shown;
  ASSERT_EQ(Korvane({"/m", in, dir + "/" + source + "-ref.png"}), 0) << Errors();
  ASSERT_EQ(ByNetpbm(dir + "/" + source + "-ref.png", shown), "");
  const TPose reference = PoseOf(shown);
  ASSERT_TRUE(reference.found) << reference.why;
  if (source.rfind("block", 0) != 0) {
    EXPECT_TRUE(reference.bandOnTop) << reference.why;
    EXPECT_TRUE(reference.columnOnLeft) << reference.why;
  }
  for (const auto& e : exports) {
    SCOPED_TRACE(std::string("/") + e.letter + " read by " + e.by);
    const std::string stem = dir + "/" + source + "-" + e.letter;
    if (!fs::exists(stem + e.read)) {
      ASSERT_EQ(Korvane({std::string("/") + e.letter, in, stem + e.extension}), 0) << Errors();
    }
    kvtest::TPnm img;
    ASSERT_EQ(e.reader(stem + e.read, img), "");
    const TPose pose = PoseOf(img);
    ASSERT_TRUE(pose.found) << pose.why;
    EXPECT_EQ(pose.wide, reference.wide) << pose.why;
    EXPECT_EQ(pose.bandOnTop, reference.bandOnTop) << pose.why;
    EXPECT_EQ(pose.columnOnLeft, reference.columnOnLeft) << pose.why;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, RasterOrientation,
                         ::testing::Values("page-png", "page-tif", "block-1bit", "block-colour", "comment"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace kv
