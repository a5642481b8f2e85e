// README's recipes followed word for word: the settings lines and pen
// table a recipe names are read from README.md's own text, written into
// the work folder's files as a user edits them, and the batch run's
// picture is checked.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/image_tools.h"
#include "tests/ui/batch_support.h"

namespace {

// The README bullet that starts with `head`, up to the next bullet.
std::string ReadmeBullet(const std::string& head) {
  const std::string readme = kvtest::ReadText(std::string(KORVANE_SOURCE_DIR) + "/README.md");
  const std::size_t at = readme.find("\n- " + head);
  if (at == std::string::npos) return {};
  const std::size_t end = readme.find("\n- ", at + 3);
  std::string text = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (char& c : text)
    if (c == '\n') c = ' ';
  return std::regex_replace(text, std::regex(" +"), " ");
}

struct TRecipe {
  std::map<int, std::string> lines;  // settings line -> value
  int penTable = 0;                  // PenTable<n>.par whose pen 0 is set
  std::string pen0;
};

// "Set line 90 to 0, line 157 to 1 and pen 0 of `PenTable1.par` (its first
// line) to white, 16777215, and for raster output line 87 to 6".
TRecipe RecipeOf(const std::string& bullet) {
  TRecipe r;
  const std::size_t set = bullet.find("Set line");
  if (set == std::string::npos) return r;
  const std::string text = bullet.substr(set);
  const std::regex line(R"(line (\d+) to (\d+))");
  for (std::sregex_iterator i(text.begin(), text.end(), line), e; i != e; ++i)
    r.lines[std::stoi((*i)[1])] = (*i)[2];
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(pen 0 of `PenTable(\d+)\.par`[^,]*to white, (\d+))"))) {
    r.penTable = std::stoi(m[1]);
    r.pen0 = m[2];
  }
  return r;
}

// Replaces line n (1-based) of a CR LF text file.
void SetFileLine(const std::string& path, int n, const std::string& value) {
  std::vector<std::string> lines = kvtest::ReadLines(path);
  ASSERT_GE(int(lines.size()), n) << path;
  lines[std::size_t(n - 1)] = value + "\r";
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << '\n';
}

class ReadmeRecipe : public kvtest::TBatchFixture {
 protected:
  void Apply(const TRecipe& r) {
    Configure([](kv::TSettings&) {});  // the work folder, as a first start leaves it
    for (const auto& [n, value] : r.lines) SetFileLine(work + "/Korvane.PAR", n, value);
    if (r.penTable > 0) SetFileLine(work + "/PenTable" + std::to_string(r.penTable) + ".par", 1, r.pen0);
  }
  // The share of the drawn box (the box of every pixel not white) that is
  // drawn: nearly all of it when the board's background is a slab.
  static double InkShareOfBox(const kvtest::TPnm& img) {
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
    std::size_t ink = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.rgb[std::size_t(y) * img.width + x] != 0xFFFFFF) {
          ++ink;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return 0;
    return double(ink) / (double(x1 - x0 + 1) * double(y1 - y0 + 1));
  }
};

// The Gerber colour recipe: with exactly the lines it names the board
// shows its copper on the paper, not a black slab.
TEST_F(ReadmeRecipe, GerberColoursShowTheBoardAsItsMakerSeesIt) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  const TRecipe recipe = RecipeOf(ReadmeBullet("Gerber and drill:"));
  ASSERT_EQ(recipe.lines.count(90), 1u);
  ASSERT_EQ(recipe.lines.count(87), 1u);
  ASSERT_GT(recipe.penTable, 0) << "the recipe names the pen table file it edits";
  ASSERT_EQ(recipe.pen0, "16777215");
  // The recipe's table is the one the settings name.
  ASSERT_EQ(recipe.lines.count(157), 1u) << "the recipe sets the pen table number";
  EXPECT_EQ(std::stoi(recipe.lines.at(157)), recipe.penTable);

  const std::string board = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/gerber/pcb/LED.top.gbr";
  const std::string copy = dir + "/LED.top.gbr";
  std::filesystem::copy_file(board, copy);
  Apply(recipe);
  ASSERT_EQ(Run('m', copy, dir + "/board.png"), 0) << Errors();
  kvtest::TPnm img;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/board.png", home.root() + "/board.pnm", img));
  const double share = InkShareOfBox(img);
  EXPECT_GT(share, 0.02) << "the copper is drawn";
  EXPECT_LT(share, 0.8) << "the board is no slab";
}

// The PDF pages recipe: with the line README names for it, each page of a
// PDF is a page of its own in a TIFF; as installed they lie on one sheet.
TEST_F(ReadmeRecipe, PdfPagesEachOnAPageOfTheirOwn) {
  for (const char* tool : {"groff", "ps2pdf"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string bullet = ReadmeBullet("EMF and PDF:");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(bullet, m, std::regex(R"(line (\d+) = (\d+) shows each PDF page on its own page)")))
      << bullet;
  TRecipe recipe;
  recipe.lines[std::stoi(m[1])] = m[2];

  const kvtest::TEnvVar path{"PATH", kvtest::PathWithTracemill()};
  kvtest::WriteText(dir + "/doc.roff", "Page 1\n.bp\nPage 2\n.bp\nPage 3\n");
  ASSERT_EQ(kvtest::RunTool({"groff", "-Tps", dir + "/doc.roff"}, dir + "/doc.ps"), 0);
  ASSERT_EQ(kvtest::RunTool({"ps2pdf", dir + "/doc.ps", dir + "/doc.pdf"}, "/dev/null"), 0);
  const auto pages = [](const std::string& tif) {
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    if (!t) return 0;
    const int n = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return n;
  };
  Configure([](kv::TSettings&) {});
  ASSERT_EQ(Run('t', dir + "/doc.pdf", dir + "/installed.tif"), 0) << Errors();
  EXPECT_EQ(pages(dir + "/installed.tif"), 1);
  Apply(recipe);
  ASSERT_EQ(Run('t', dir + "/doc.pdf", dir + "/pages.tif"), 0) << Errors();
  EXPECT_EQ(pages(dir + "/pages.tif"), 3);
}

}  // namespace
