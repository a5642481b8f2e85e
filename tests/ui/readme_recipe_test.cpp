// README's recipes followed word for word: the settings lines and pen
// table a recipe names are read from README.md's own text, written into
// the work folder's files as a user edits them, and the batch run's
// picture is checked.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDoubleSpinBox>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/image_tools.h"
#include "tests/importers/iges_test_file.h"
#include "tests/ui/batch_support.h"
#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/text_input_dialogs.h"
#include "ui/program_state.h"

namespace {

// The README bullet that starts with `head`, up to the next bullet.
std::string ReadmeBullet(const std::string& head) {
  const std::string readme = kvtest::ReadText(std::string(KORVANE_SOURCE_DIR) + "/README.md");
  const std::size_t at = readme.find("\n- " + head);
  if (at == std::string::npos) return {};
  const std::size_t end = std::min(readme.find("\n- ", at + 3), readme.find("\n\n", at + 3));
  std::string text = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (char& c : text)
    if (c == '\n') c = ' ';
  return std::regex_replace(text, std::regex(" +"), " ");
}

// The README text that starts with `head`, up to the end of its paragraph.
std::string ReadmeSentences(const std::string& head) {
  const std::string readme = kvtest::ReadText(std::string(KORVANE_SOURCE_DIR) + "/README.md");
  std::string flat = std::regex_replace(readme, std::regex("\n\n"), "\x01");
  flat = std::regex_replace(flat, std::regex("\\s+"), " ");
  const std::size_t at = flat.find(head);
  if (at == std::string::npos) return {};
  return flat.substr(at, flat.find('\x01', at) - at);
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
  struct TBox {
    int x0, y0, x1, y1;
    std::size_t ink;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
  };
  // The box of every pixel not white, and how many they are.
  static TBox InkBox(const kvtest::TPnm& img) {
    TBox b{img.width, img.height, -1, -1, 0};
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.rgb[std::size_t(y) * img.width + x] != 0xFFFFFF) {
          ++b.ink;
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }
  // The share of the drawn box that is drawn: nearly all of it when the
  // board's background is a slab.
  static double InkShareOfBox(const kvtest::TPnm& img) {
    const TBox b = InkBox(img);
    if (b.x1 < 0) return 0;
    return double(b.ink) / (double(b.Width()) * double(b.Height()));
  }
  // The drawn box of a PNG batch output.
  TBox PngBox(const std::string& png) {
    kvtest::TPnm img;
    EXPECT_TRUE(kvtest::ReadImageWithNetpbm(png, png + ".pnm", img)) << png;
    return InkBox(img);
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

// The inch DXF recipe: the dialog choices README names, made in the
// dialog, store the lines README names, and a 4 x 2 inch rectangle is
// drawn 101.6 x 50.8 mm on the installed 200 dpi page.
TEST_F(ReadmeRecipe, AnInchDxfIsDrawnAtItsSize) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  const std::string bullet = ReadmeBullet("DXF drawings in inches:");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      bullet, m,
      std::regex(
          R"re("Set Input file" → "([^"]+)" → "([^"]+)", with ([\d.]+) typed in.*lines (\d+) = (\d+) and (\d+) = ([\d.]+))re")))
      << bullet;
  const QString group = QString::fromStdString(m[1]), choice = QString::fromStdString(m[2]);
  const double typed = std::stod(m[3]);
  const int choiceLine = std::stoi(m[4]), scaleLine = std::stoi(m[6]);
  const std::string choiceValue = m[5], scaleValue = m[7];

  Configure([](kv::TSettings&) {});
  {
    kv::TProgramState program;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(kv::StartWorkFolderAndSettings(program, program.window), 0);
    program.drawing = std::make_unique<kv::TDrawing>(kv::InterpretOptionsOf(program.settings), &program.pens);
    kv::TSetinputFileDlg dlg(program, kv::TDialogHooks{});
    dlg.FormShow();
    QRadioButton* chosen = nullptr;
    for (kv::TRadioGroup* g : dlg.findChildren<kv::TRadioGroup*>())
      if (g->title() == group)
        for (int i = 0; i < g->Count(); ++i)
          if (g->Button(i)->text() == choice) chosen = g->Button(i);
    ASSERT_NE(chosen, nullptr) << "no choice \"" << m[2] << "\" under \"" << m[1] << "\"";
    chosen->click();
    ASSERT_TRUE(dlg.SpinFloatEditDXFScale->isEnabled());
    dlg.SpinFloatEditDXFScale->setValue(typed);
    dlg.OKBtnClick();
    ASSERT_EQ(kv::SaveSettings(program.run, program.settings, kv::SettingsPath(program.work), program.window),
              0);
  }
  const std::vector<std::string> stored = kvtest::ReadLines(work + "/Korvane.PAR");
  ASSERT_GE(stored.size(), std::size_t(std::max(choiceLine, scaleLine)));
  EXPECT_EQ(stored[std::size_t(choiceLine - 1)], choiceValue + "\r");
  EXPECT_EQ(std::stod(stored[std::size_t(scaleLine - 1)]), std::stod(scaleValue));

  kvtest::WriteText(dir + "/inch.dxf",
                    "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                    "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n4\n21\n0\n0\nLINE\n8\n0\n10\n4\n20\n0\n11\n4\n21\n2\n"
                    "0\nLINE\n8\n0\n10\n4\n20\n2\n11\n0\n21\n2\n0\nLINE\n8\n0\n10\n0\n20\n2\n11\n0\n21\n0\n"
                    "0\nENDSEC\n0\nEOF\n");
  ASSERT_EQ(Run('m', dir + "/inch.dxf", dir + "/inch.png"), 0) << Errors();
  const TBox box = PngBox(dir + "/inch.png");
  // 200 dots per inch: 800 x 400 dots, and the pen's width.
  EXPECT_NEAR(box.Width(), 800, 4);
  EXPECT_NEAR(box.Height(), 400, 4);
}

// The small-part recipe: a 0.12 mm IGES part, with the lines README names
// and its factor of 1000, is drawn 120 mm wide in the middle of the paper.
TEST_F(ReadmeRecipe, ASmallIgesPartIsDrawnAtTheGivenScaleInTheMiddle) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  const std::string text = ReadmeSentences("For such a drawing give the export a scale of its own");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(
          R"(for PNG, [^:;]*set line (\d+) to (\d+)[^,]*, line (\d+) to the factor and line (\d+) to (\d+))")))
      << text;
  TRecipe recipe;
  recipe.lines[std::stoi(m[1])] = m[2];
  recipe.lines[std::stoi(m[4])] = m[5];
  const int factorLine = std::stoi(m[3]);
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(R"((\d+) draws a ([\d.]+) mm part (\d+) mm wide, centred .* within [^,]*, ([\d.]+) mm at)")))
      << text;
  recipe.lines[factorLine] = m[1];
  const double part = std::stod(m[2]), drawn = std::stod(m[3]), offCentre = std::stod(m[4]);

  // A part `part` mm wide and half as high, in a file that says millimetres.
  kvtest::TIgesFile f;
  const double w = part, h = part / 2;
  const double corners[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
  for (int i = 0; i < 4; ++i)
    f.Add(kvtest::E(110, "110," + std::to_string(corners[i][0]) + "," + std::to_string(corners[i][1]) +
                             ",0.," + std::to_string(corners[i + 1][0]) + "," +
                             std::to_string(corners[i + 1][1]) + ",0.;"));
  kvtest::WriteText(dir + "/part.igs", f.Text());

  Apply(recipe);
  ASSERT_EQ(Run('m', dir + "/part.igs", dir + "/part.png"), 0) << Errors();
  kvtest::TPnm img;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/part.png", dir + "/part.pnm", img));
  const TBox box = InkBox(img);
  const double dots = drawn / 25.4 * 200;
  EXPECT_NEAR(box.Width(), dots, 6);
  EXPECT_NEAR(box.Height(), dots / 2, 6);
  // The page's extents are whole plotter units: the part's 4.8 x 2.4
  // units are centred as 5 x 2.
  const double slack = offCentre / 25.4 * 200;
  EXPECT_NEAR((box.x0 + box.x1) / 2.0, img.width / 2.0, slack) << "centred across";
  EXPECT_NEAR((box.y0 + box.y1) / 2.0, img.height / 2.0, slack) << "centred up and down";
}

}  // namespace
