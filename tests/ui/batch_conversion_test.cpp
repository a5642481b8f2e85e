// The batch conversion end to end: every built letter writes a file that a
// reader not ours opens at the size the export settings give, default
// output names, multi-page outputs, the failures with their messages and
// exit status, the settings written at the end, and the real program run
// without a display.
#include "app/batch_conversion.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <set>

#include "exporters/export_dialogs.h"
#include "platform/memory_budget.h"
#include "program/error_report.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/fpx_reader.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kPlan[] = "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;SP2;PU500,500;CI400;";
constexpr char kThreePages[] =
    "IN;SP1;PU0,0;PD1000,0,1000,1000;PG;SP2;PU0,0;PD2000,500;PG;SP3;PU0,0;PD300,300;";

class Batch : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();  // the program's application object, as in the program
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", kPlan);
    kvtest::WriteText(dir + "/pages.hgl", kThreePages);
    // A4 landscape at 20 dpi keeps the pictures small: 234 x 165 pixels.
    Configure([](TSettings& s) {
      s.SurfaceResolution = 20;
      s.ExportPaperSizeIndex = 4;
      s.ExportPaperStandard = 0;
      s.RasterColorMode = 6;
      s.TiffFileType = tcLzwIndex;
      s.JpegQuality = 80;
    });
  }
  static constexpr uint8_t tcLzwIndex = 6;

  // Changes the stored settings as a user would have left them.
  void Configure(const std::function<void(TSettings&)>& change) {
    TProgramContext program;
    TWindowPlacement window;
    Start(program, window);
    work = program.work.Folder;
    change(program.settings);
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  // Starts a program context over the stored settings, as the program does.
  static void Start(TProgramContext& program, TWindowPlacement& window) {
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
  }
  TSettings Stored() {
    TProgramContext program;
    TWindowPlacement window;
    Start(program, window);
    return program.settings;
  }
  int Run(char letter, const std::string& in, const std::string& out = "") {
    TBatchRequest r;
    r.letter = letter;
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
};

TEST_F(Batch, EveryBuiltLetterWritesAFileThatOtherReadersOpen) {
  for (const char* tool : {"pngtopnm", "bmptoppm", "pcxtoppm", "giftopnm", "tifftopnm", "jpegtopnm"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  const struct {
    char letter;
    const char* ext;
  } cases[] = {{'m', "png"}, {'t', "tif"}, {'b', "bmp"}, {'j', "jpg"}, {'g', "gif"}, {'r', "pcx"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(c.letter, dir + "/plan.hgl"), 0) << c.letter << "\n" << Errors();
    const std::string out = dir + "/plan." + c.ext;
    kvtest::TPnm img;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(out, home.root() + "/x.pnm", img)) << out;
    EXPECT_EQ(img.width, 234) << out;
    EXPECT_EQ(img.height, 165) << out;
    int ink = 0;
    for (uint32_t p : img.rgb) ink += p != 0xFFFFFF;
    EXPECT_GT(ink, 100) << out << ": the drawing is on the page";
  }
  ASSERT_EQ(Run('e', dir + "/plan.hgl"), 0) << Errors();
  if (kvtest::ToolExists("emf2svg-conv")) {
    ASSERT_EQ(kvtest::RunTool({"emf2svg-conv", "-i", dir + "/plan.emf", "-o", home.root() + "/plan.svg"},
                              "/dev/null"),
              0);
    EXPECT_NE(kvtest::ReadText(home.root() + "/plan.svg").find("<path"), std::string::npos);
  }
  EXPECT_EQ(Errors(), "");
  // Nothing is left in the work folder's temporary folder.
  EXPECT_TRUE(kvtest::ScratchLeft(work + "/Temp").empty());
}

// A first start's JPEG quality is the one its settings file supplies
// (75), not the code's default of 0, which the exports take as the lowest
// quality, at which thin lines break into blocks. What /m draws is found
// in /j at the installed quality.
TEST_F(Batch, TheInstalledJpegQualityKeepsThinLines) {
  for (const char* tool : {"pngtopnm", "jpegtopnm"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::vector<std::string> init =
      kvtest::ReadLines(std::string(KORVANE_BINARY_DIR) + "/ui/Init/Korvane.PAR");
  ASSERT_GE(init.size(), 172u);
  std::string line = init[171];
  if (!line.empty() && line.back() == '\r') line.pop_back();
  EXPECT_EQ(line, "75");
  EXPECT_EQ(TSettings().JpegQuality, 0);

  // Lines of a pixel (0.1 mm at 100 dpi) in a grid and a fan.
  std::string plot = "IN;SP1;PW0.1;";
  for (int i = 0; i <= 20; ++i)
    plot += "PU" + std::to_string(i * 400) + ",0;PD" + std::to_string(i * 400) + ",6000;PU0," +
            std::to_string(i * 300) + ";PD8000," + std::to_string(i * 300) + ";";
  for (int i = 0; i < 40; ++i) plot += "PU4000,3000;PD" + std::to_string(i * 200) + ",6000;";
  kvtest::WriteText(dir + "/thin.hgl", plot);
  const int installed = std::stoi(line);
  Configure([installed](TSettings& s) {
    s.SurfaceResolution = 100;
    s.JpegQuality = uint8_t(installed);
  });
  ASSERT_EQ(Run('m', dir + "/thin.hgl"), 0) << Errors();
  ASSERT_EQ(Run('j', dir + "/thin.hgl"), 0) << Errors();
  kvtest::TPnm png, jpeg;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/thin.png", home.root() + "/m.pnm", png));
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/thin.jpg", home.root() + "/j.pnm", jpeg));
  ASSERT_EQ(png.rgb.size(), jpeg.rgb.size());
  const auto dark = [](uint32_t p) {
    return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255) < 3 * 160;
  };
  std::size_t ink = 0, found = 0;
  for (std::size_t i = 0; i < png.rgb.size(); ++i) {
    if (!dark(png.rgb[i])) continue;
    ++ink;
    found += dark(jpeg.rgb[i]);
  }
  ASSERT_GT(ink, 5000u);
  // At quality 1 about one ink pixel in twenty is lost here; at 75 none.
  EXPECT_GE(double(found) / double(ink), 0.99) << found << " of " << ink << " ink pixels";
}

TEST_F(Batch, FlashPixHoldsTheBitmapOfTheOtherRasterKindsPageByPage) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  ASSERT_EQ(Run('m', dir + "/plan.hgl"), 0) << Errors();
  ASSERT_EQ(Run('q', dir + "/plan.hgl"), 0) << Errors();
  kvtest::TPnm png;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/plan.png", home.root() + "/x.pnm", png));
  kvtest::TFpxFile fpx;
  ASSERT_TRUE(kvtest::ReadFpx(dir + "/plan.fpx", fpx));
  const kvtest::TLevelImage& full = fpx.levels[0];
  ASSERT_EQ(full.width, png.width);
  ASSERT_EQ(full.height, png.height);
  // The same picture within what JPEG changes.
  double diff = 0;
  for (size_t i = 0; i < png.rgb.size(); ++i) {
    const uint32_t c = png.rgb[i];
    const int rgb[3] = {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
    for (int k = 0; k < full.channels; ++k) diff += std::abs(rgb[k] - full.px[i * full.channels + k]);
  }
  EXPECT_LT(diff / double(png.rgb.size() * full.channels), 4.0);
  EXPECT_GT(fpx.levels.size(), 1u);
  EXPECT_EQ(Errors(), "");
  Configure([](TSettings& s) { s.MultiPageSetting = true; });
  ASSERT_EQ(Run('q', dir + "/pages.hgl", dir + "/name.fpx"), 0) << Errors();
  for (const char* n : {"name.fpx", "name2.fpx", "name3.fpx"}) {
    kvtest::TFpxFile page;
    EXPECT_TRUE(kvtest::ReadFpx(dir + "/" + n, page)) << n;
  }
}

TEST_F(Batch, DefaultNamesFollowTheExportFolderSetting) {
  const std::string last = home.root() + "/last";
  fs::create_directories(last);
  Configure([&](TSettings& s) { s.ExportFolders[kFolderBitmap] = last; });
  ASSERT_EQ(Run('m', dir + "/plan.hgl"), 0) << Errors();
  EXPECT_TRUE(fs::exists(last + "/plan.png"));
  EXPECT_FALSE(fs::exists(dir + "/plan.png"));
  Configure([&](TSettings& s) { s.ExportFolderChoice = 1; });
  ASSERT_EQ(Run('m', dir + "/plan.hgl"), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/plan.png"));
}

TEST_F(Batch, WithTheProgramsSettingsTheCallerKeepsThemAndTheUsersChoices) {
  TProgramContext program;
  TWindowPlacement window;
  Start(program, window);
  TSettings& s = program.settings;
  s.ThumbnailMode = 2;
  s.OpenAsCommentsMode = true;
  s.ExportFolderChoice = 1;
  TBatchRequest r;
  r.letter = 'm';
  r.input = dir + "/plan.hgl";
  ASSERT_EQ(RunBatchConversion(program, r), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/plan.png"));
  EXPECT_EQ(s.ExportFolders[kFolderBitmap], dir) << "the caller's settings hold the run's last folder";
  EXPECT_EQ(s.ThumbnailMode, 2);
  EXPECT_TRUE(s.OpenAsCommentsMode);
  EXPECT_EQ(program.run.RunMode, ' ') << "the run state comes back as it was";
}

TEST_F(Batch, SettingsAreWrittenWithTheLastFolderAndTheUsersOwnChoices) {
  const std::string outDir = home.root() + "/exports";
  fs::create_directories(outDir);
  Configure([](TSettings& s) {
    s.ThumbnailMode = 2;
    s.OpenAsCommentsSetting = true;
    s.ExportFolderChoice = 1;  // the dialog proposes the input's folder
  });
  ASSERT_EQ(Run('j', dir + "/plan.hgl", outDir + "/picture.jpg"), 0) << Errors();
  EXPECT_TRUE(fs::exists(outDir + "/picture.jpg"));
  const TSettings s = Stored();
  // The hidden dialog stored its proposal's folder, as a shown one would;
  // the command line's name only decides where this run writes.
  EXPECT_EQ(s.ExportFolders[kFolderJpeg], dir);
  EXPECT_EQ(s.ThumbnailMode, 2);
  EXPECT_TRUE(s.OpenAsCommentsSetting);
}

TEST_F(Batch, MultiPageDrawingsGiveNumberedFilesOrOneTiff) {
  Configure([](TSettings& s) { s.MultiPageSetting = true; });
  ASSERT_EQ(Run('m', dir + "/pages.hgl", dir + "/name.png"), 0) << Errors();
  for (const char* n : {"name.png", "name2.png", "name3.png"}) EXPECT_TRUE(fs::exists(dir + "/" + n)) << n;
  ASSERT_EQ(Run('t', dir + "/pages.hgl", dir + "/name.tif"), 0) << Errors();
  EXPECT_FALSE(fs::exists(dir + "/name2.tif"));
  TIFF* t = TIFFOpen((dir + "/name.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(t), 3);
  TIFFClose(t);
}

TEST_F(Batch, FailuresWriteNothingReportAndExitWithOne) {
  kvtest::WriteText(dir + "/odd.xyz", "IN;");
  kvtest::WriteText(dir + "/doc.pdf", "%PDF-1.4\n");
  const struct {
    char letter;
    std::string in, out, message;
  } cases[] = {
      {'m', dir + "/missing.hgl", dir + "/missing.png", " File Not Exits！"},
      {'m', dir + "/odd.xyz", dir + "/odd.png", " : which is non-registered file type !"},
      {'p', dir + "/plan.hgl", dir + "/no/such/plan.pdf", dir + "/no/such/plan.pdf: Can not create file !"},
      {'q', dir + "/plan.hgl", dir + "/no/such/plan.fpx",
       "FPX File Save Error ! (No such file or directory)"},
      {'f', dir + "/plan.hgl", dir + "/plan.wmf", "Input file is not PDF"},
      {'f', dir + "/doc.pdf", "", "Output file specified nothing"},
      {'f', dir + "/doc.pdf", dir + "/doc.dxf", "Abnormal output-file extension=.dxf"},
      // A PDF the converter cannot read gives no first page file.
      {'f', dir + "/doc.pdf", dir + "/doc.WMF", dir + "/doc.WMF: Can not create file !"},
      // A PDF the converter cannot read gives no first page.
      {'f', dir + "/doc.pdf", dir + "/doc.hgl", dir + "/doc.hgl: Can not create file ! code=10000"},
  };
  for (const auto& c : cases) {
    fs::remove(work + "/Error.txt");
    EXPECT_EQ(Run(c.letter, c.in, c.out), 1) << c.letter << " " << c.in;
    if (!c.out.empty()) {
      EXPECT_FALSE(fs::exists(c.out)) << c.out;
    }
    EXPECT_NE(Errors().find(c.message), std::string::npos) << Errors();
  }
}

TEST_F(Batch, TheStoredViewRotationTurnsTheDrawing) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  // An outline and a hook that tell every quarter turn apart, and the same
  // drawing written turned by a quarter, (x, y) -> (-y, x).
  kvtest::WriteText(dir + "/hook.hgl",
                    "IN;SP1;PU0,0;PD4000,0,4000,1500,0,1500,0,0;PU500,300;PD2500,300,500,1200;");
  kvtest::WriteText(dir + "/turned.hgl",
                    "IN;SP1;PU0,0;PD0,4000,-1500,4000,-1500,0,0,0;PU-300,500;PD-300,2500,-1200,500;");
  auto pixels = [&](const std::string& png) {
    kvtest::TPnm img;
    EXPECT_TRUE(kvtest::ReadImageWithNetpbm(png, home.root() + "/x.pnm", img)) << png;
    return img.rgb;
  };
  ASSERT_EQ(Run('m', dir + "/hook.hgl", dir + "/plain.png"), 0) << Errors();
  ASSERT_EQ(Run('m', dir + "/turned.hgl", dir + "/turned.png"), 0) << Errors();
  Configure([](TSettings& s) { s.RequestedRotation = 2; });
  ASSERT_EQ(Run('m', dir + "/hook.hgl", dir + "/rotated.png"), 0) << Errors();
  const std::vector<uint32_t> rotated = pixels(dir + "/rotated.png");
  EXPECT_EQ(rotated, pixels(dir + "/turned.png"));
  EXPECT_NE(rotated, pixels(dir + "/plain.png"));
  EXPECT_EQ(Stored().RequestedRotation, 2);
}

TEST_F(Batch, TheProgramConvertsWithoutADisplay) {
  const std::string program = KORVANE_PROGRAM;
  if (!fs::exists(program)) GTEST_SKIP();
  // A display platform that cannot start here: the batch letter must make
  // the program choose the off-screen one itself.
  std::vector<std::string> env = {"HOME=" + home.root() + "/home",
                                  "XDG_DATA_HOME=" + home.data(),
                                  "XDG_RUNTIME_DIR=" + home.root(),
                                  "QT_QPA_PLATFORM=xcb",
                                  "LC_ALL=C.UTF-8",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program, "/m", dir + "/plan.hgl", dir + "/run.png"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/run.png"));
  // A missing input ends the run with 1 instead of waiting in a window.
  args[2] = dir + "/nothing.hgl";
  argv[2] = args[2].data();
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The program makes Qt's application only when text first needs Qt's
// fonts: labels in the system font and as outlines come out of the real
// program as they do from a run that had its application from the start.
TEST_F(Batch, TheProgramDrawsFontTextAsARunWithItsApplication) {
  const std::string program = KORVANE_PROGRAM;
  if (!fs::exists(program) || !kvtest::ToolExists("pngtopnm")) GTEST_SKIP();
  kvtest::WriteText(dir + "/label.hgl",
                    "IN;SP1;PU400,400;PD3000,400;PU500,700;SI0.4,0.6;LBKorvane 1:50\x03;"
                    "DI0,1;PU3500,500;LBUp\x03;");
  const std::vector<std::string> env = {"HOME=" + home.root() + "/home", "XDG_DATA_HOME=" + home.data(),
                                        "XDG_RUNTIME_DIR=" + home.root(), "LC_ALL=C.UTF-8",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  auto pixels = [&](const std::string& png) {
    kvtest::TPnm img;
    EXPECT_TRUE(kvtest::ReadImageWithNetpbm(png, home.root() + "/x.pnm", img)) << png;
    return img.rgb;
  };
  for (const uint8_t kind : {1, 2}) {
    SCOPED_TRACE(int(kind));
    Configure([kind](TSettings& s) { s.TextFontKind = kind; });
    ASSERT_EQ(Run('m', dir + "/label.hgl", dir + "/here.png"), 0) << Errors();
    ASSERT_EQ(kvtest::WaitForExit(kvtest::SpawnProgram({program, "/m", dir + "/label.hgl", dir + "/run.png"},
                                                       env, false, true)),
              0)
        << Errors();
    const std::vector<uint32_t> here = pixels(dir + "/here.png");
    EXPECT_EQ(pixels(dir + "/run.png"), here);
    // The labels are there: more ink than the line alone.
    Configure([](TSettings& s) { s.TextFontKind = 0; });
    kvtest::WriteText(dir + "/line.hgl", "IN;SP1;PU400,400;PD3000,400;");
    ASSERT_EQ(Run('m', dir + "/line.hgl", dir + "/line.png"), 0) << Errors();
    const std::vector<uint32_t> line = pixels(dir + "/line.png");
    const auto ink = [](const std::vector<uint32_t>& px) {
      return std::count_if(px.begin(), px.end(), [](uint32_t p) { return p != 0xFFFFFFu; });
    };
    EXPECT_GT(ink(here), ink(line) + 10);
  }
}

// Runs of the real program at the same time share the work folder: each
// writes what a run alone writes, the settings file stays whole and every
// failure is one whole line of the error log.
TEST_F(Batch, ParallelRunsWriteWhatSerialRunsWrite) {
  const std::string program = KORVANE_PROGRAM;
  if (!fs::exists(program)) GTEST_SKIP();
  const std::string fx = KORVANE_FIXTURES;
  const std::vector<std::string> inputs = {
      dir + "/plan.hgl",
      dir + "/pages.hgl",
      fx + "/sxf/annotations.hgl",
      fx + "/dxf/entities-r2000.dxf",
      fx + "/dxf/hatches.dxf",
      fx + "/dxf/nested-inserts.dxf",
      fx + "/dxf/texts-r2000.dxf",
      fx + "/iges-occt/curves.igs",
      fx + "/emf/uemf-patterns.emf",
      fx + "/emf/inkscape-markers.emf",
      dir + "/missing.hgl",       // fails: no such file
      dir + "/unregistered.xyz",  // fails: not a registered kind
  };
  kvtest::WriteText(dir + "/unregistered.xyz", kPlan);
  const std::vector<std::string> env = {"HOME=" + home.root() + "/home",
                                        "XDG_DATA_HOME=" + home.data(),
                                        "XDG_RUNTIME_DIR=" + home.root(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "LC_ALL=C.UTF-8",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  auto start = [&](const std::string& in, const std::string& out) {
    return kvtest::SpawnProgram({program, "/m", in, out}, env, false, true);
  };
  auto exitCode = [](pid_t pid) { return kvtest::WaitForExit(pid); };
  auto outName = [](const std::string& folder, std::size_t i) {
    return folder + "/out" + std::to_string(i) + ".png";
  };
  const std::string serial = home.root() + "/serial", parallel = home.root() + "/parallel";
  fs::create_directories(serial);
  fs::create_directories(parallel);

  std::vector<int> serialCodes;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    serialCodes.push_back(exitCode(start(inputs[i], outName(serial, i))));
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(serialCodes[i], i + 2 < inputs.size() ? 0 : 1) << inputs[i] << "\n" << Errors();
  const std::string serialLog = Errors();
  // Every input three times over, all at once.
  std::vector<std::pair<pid_t, std::size_t>> running;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < inputs.size(); ++i)
      running.push_back({start(inputs[i], parallel + "/r" + std::to_string(round) + "-" +
                                              fs::path(outName(parallel, i)).filename().string()),
                         i});
  for (const auto& [pid, i] : running) EXPECT_EQ(exitCode(pid), serialCodes[i]) << inputs[i];

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string want = outName(serial, i);
    for (int round = 0; round < 3; ++round) {
      const std::string got =
          parallel + "/r" + std::to_string(round) + "-" + fs::path(want).filename().string();
      ASSERT_EQ(fs::exists(want), fs::exists(got)) << inputs[i];
      if (fs::exists(want)) {
        EXPECT_EQ(kvtest::ReadText(got), kvtest::ReadText(want)) << inputs[i];
      }
    }
  }
  // The settings file reads whole; the log holds the serial run's lines and
  // three more of each, every line whole.
  TSettings settings;
  TWindowPlacement window;
  EXPECT_EQ(LoadSettings(settings, work + "/" + kSettingsFileName, window), stOk);
  const std::string log = Errors();
  ASSERT_TRUE(log.starts_with(serialLog));
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  std::vector<std::string> before = lines(serialLog), after = lines(log.substr(serialLog.size()));
  ASSERT_FALSE(before.empty()) << "the failing inputs are logged";
  EXPECT_EQ(after.size(), 3 * before.size());
  // A line without its date and time: the same texts, in some order.
  const std::size_t stamp = FormatLogTime(0).size();
  auto text = [&](const std::string& line) {
    return line.size() > stamp && line[4] == '-' && line[stamp] == ' ' ? line.substr(stamp) : line;
  };
  std::multiset<std::string> want, got;
  for (const std::string& l : before)
    for (int k = 0; k < 3; ++k) want.insert(text(l));
  for (const std::string& l : after) got.insert(text(l));
  EXPECT_EQ(got, want);
}

// A0 at 600 dpi in one bit (558 million pixels, the resolution plotters
// use) is drawn in bands and written, and it shows what the 200 dpi page
// shows: the same ink box at three times the pixels.
TEST_F(Batch, AZeroAtSixHundredDpiIsDrawnAsAtTwoHundred) {
  for (const char* tool : {"pngtopnm", "pamscale"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  struct TBox {
    int width = 0, height = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  // The page reduced to A0 at 2 dpi, its size and ink box.
  auto page = [&](int dpi) {
    Configure([dpi](TSettings& s) {
      s.SurfaceResolution = dpi;
      s.ExportPaperSizeIndex = 0;  // A0 landscape
      s.RasterColorMode = 1;
      s.ExportAutoScales[3] = 1;  // PNG fitted to the paper
    });
    TBox b;
    const std::string out = dir + "/plan" + std::to_string(dpi) + ".png";
    EXPECT_EQ(Run('m', dir + "/plan.hgl", out), 0) << Errors();
    const std::string reduce = std::to_string(dpi / 2);
    kvtest::TPnm img;
    if (kvtest::RunTool({"sh", "-c", "pngtopnm \"$0\" | pamscale -reduce " + reduce, out},
                        home.root() + "/small.pnm") != 0 ||
        !kvtest::ReadPnm(home.root() + "/small.pnm", img))
      return b;
    b.width = img.width;
    b.height = img.height;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if ((img.At(x, y) & 0xFF) < 224) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  };
  const TBox at200 = page(200), at600 = page(600);
  EXPECT_EQ(at200.width, 94);  // 9,362 / 100
  EXPECT_EQ(at600.width, 94);  // 28,087 / 300
  EXPECT_EQ(at600.height, at200.height);
  ASSERT_GE(at200.x1, 0) << "the 200 dpi page has ink";
  EXPECT_NEAR(at600.x0, at200.x0, 1);
  EXPECT_NEAR(at600.y0, at200.y0, 1);
  EXPECT_NEAR(at600.x1, at200.x1, 1);
  EXPECT_NEAR(at600.y1, at200.y1, 1);
  EXPECT_EQ(Errors(), "");
}

// A batch run's drawing holds rasters in proportion to the page its
// export settings ask for: the floor for a small page, four bytes for every
// byte of a larger page's picture, never more than a drawing's budget.
TEST(PageRasterBudget, FollowsThePageTheSettingsAskFor) {
  auto budget = [](int32_t width, int32_t height, int32_t dpi, uint8_t colours) {
    TSettings s;
    s.ExportPaperWidth = width;
    s.ExportPaperHeight = height;
    s.SurfaceResolution = dpi;
    s.RasterColorMode = colours;
    return PageRasterBudget(s);
  };
  const uint64_t MiB = uint64_t(1) << 20;
  // A0 at 200 dpi in black and white, as installed: 9,362 x 6,622 pixels of a bit.
  const uint64_t installed = budget(11890, 8410, 200, 1);
  EXPECT_GT(installed, kPageRasterFloor + 28 * MiB);
  EXPECT_LT(installed, kPageRasterFloor + 32 * MiB);
  EXPECT_EQ(budget(0, 0, 200, 1), installed);                         // no paper stored: A0
  EXPECT_LT(budget(2970, 2100, 200, 1), kPageRasterFloor + 2 * MiB);  // A4
  // 24 bits a pixel: three bytes for every one of the page's pixels.
  EXPECT_GT(budget(11890, 8410, 200, 6), kPageRasterFloor + 700 * MiB);
  // A3 at 1200 dpi: 19,843 x 14,031 pixels, 35 MB of bits or 835 MB in 24
  // bits. A0 at 600 dpi (558 million pixels) in 24 bits reaches a drawing's
  // budget. A page that no raster export makes (A0 at 1200 or 2000 dpi)
  // earns nothing.
  EXPECT_GT(budget(4200, 2970, 1200, 1), kPageRasterFloor + 4 * 33 * MiB);
  EXPECT_GT(budget(4200, 2970, 1200, 6), kPageRasterFloor + 4 * 790 * MiB);
  EXPECT_LT(budget(4200, 2970, 1200, 6), kDrawingRasterBudget);
  EXPECT_EQ(budget(11890, 8410, 600, 6), kDrawingRasterBudget);
  EXPECT_EQ(budget(11890, 8410, 1200, 1), kPageRasterFloor);
  EXPECT_EQ(budget(11890, 8410, 2000, 1), kPageRasterFloor);
}

}  // namespace
}  // namespace kv
