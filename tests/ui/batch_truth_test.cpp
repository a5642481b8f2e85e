// The program's batch runs tell the truth: each case runs the built
// program as a script would (no XDG_RUNTIME_DIR, a PATH without the
// converter) and checks the exit status, the reason on standard error and
// in "Error.txt", that nothing else reaches standard output, and the
// output written or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/batch_conversion.h"
#include "program/program_context.h"
#include "program/start_up.h"
#include "tests/image_bombs.h"
#include "tests/test_support.h"
#include "tests/ui/program_run.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// An HP-GL plot with a closed 8000 by 6000 rectangle in pen 1 and a circle of radius 800 around
// 1000,1000 in pen 2. It is the good input, so a run that fails on it fails because of its output
// or the converter.
constexpr char kPlan[] = "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;SP2;PU1000,1000;CI800;";

// A disc of n vertices (every other one 3 units out), outlined, filled and
// hatched twice.
std::string DiscPlot(int n) {
  // The pen goes down at 9000,5000, which is vertex 0 (5000 + 4000 at angle 0), so the loop starts
  // at 1.
  std::string t = "IN;SP1;PU9000,5000;PM0;PD";
  t.reserve(std::size_t(n) * 11 + 64);
  for (int i = 1; i < n; ++i) {
    // Odd vertices lie at radius 4003 and even ones at 4000. With n = 100000 neighbours are only
    // about 0.25 units apart along the arc, so it is mostly this step that survives the rounding:
    // vertex 1 becomes 9003,5000 and vertex 2 becomes 9000,5001.
    const double a = i * 2 * M_PI / n, r = 4000 + (i % 2) * 3;
    t += std::to_string(std::lround(5000 + r * std::cos(a))) + "," +
         std::to_string(std::lround(5000 + r * std::sin(a)));
    // A comma keeps the pairs inside the one PD instruction; the semicolon after the last vertex,
    // i = n - 1, ends it.
    t += i + 1 < n ? ',' : ';';
  }
  // PM2 closes the polygon, which FP and EP then use again and again: a solid fill, the outline,
  // and in pen 2 parallel hatching and cross-hatching.
  return t + "PM2;FT1;FP;EP;SP2;FT3,150,45;FP;FT4,200,30;FP;";
}

// n vertices at random over the sheet: every edge spans most of it.
std::string ScribblePlot(int n) {
  std::string t = "IN;SP1;PU5000,5000;PM0;PD";
  t.reserve(std::size_t(n) * 11 + 64);
  uint32_t seed = 7;
  // The seed is fixed and wraps at 32 bits, so the sequence is the same in each run. The shift
  // drops the low bits, which repeat soonest, and the remainder gives 0 to 10000; the first value
  // is 1025555898 >> 8 = 4006077, which leaves 5677.
  auto next = [&seed] { return ((seed = seed * 1664525u + 1013904223u) >> 8) % 10001; };
  for (int i = 0; i < n; ++i) {
    t += std::to_string(next()) + "," + std::to_string(next());
    t += i + 1 < n ? ',' : ';';
  }
  // There is a fill but no outline, so the fill is the only thing this plot asks for.
  return t + "PM2;FT1;FP;";
}

// Repeatable noise: the seed starts again at 99 in each call, so calls with the same length return
// the same bytes. The top byte of the state is taken, and the first one is 111, the letter o,
// which begins neither a PDF, an EMF nor a TIFF.
std::string RandomBytes(std::size_t n) {
  std::string b(n, '\0');
  uint32_t seed = 99;
  for (char& c : b) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  return b;
}

// Runs the built program as a separate process against a temporary home. SetUp stores the settings
// on disk and prepares a second program folder, Run starts the program with a fixed environment,
// and the tests compare its status, its output streams and the files in the work and drawings
// folders.
class BatchTruth : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  // work is the folder where "Error.txt" is read, dir holds the inputs and most outputs, and bare
  // is the program folder without the converter. An empty bare means that folder could not be set
  // up.
  std::string work, dir, bare;

  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run, but TearDown still does,
    // with bare empty.
    if (!fs::exists(KORVANE_PROGRAM)) GTEST_SKIP() << "the program is not built";
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    TProgramContext p;
    p.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    TWindowPlacement window;
    // This has to come first: the work folder and the settings changed below are read from p after
    // it.
    ASSERT_EQ(StartWorkFolderAndSettings(p, window), 0);
    work = p.work.Folder;
    TSettings& s = p.settings;
    s.SurfaceResolution = 100;
    s.ExportPaperSizeIndex = 4;  // A4 landscape
    s.ExportPaperStandard = 0;
    s.RasterColorMode = 6;
    s.ExtensionLists[1] = "tif;gif;jpg;png;j2k;jp2";
    // The program under test is another process and sees nothing of p, so the changed settings
    // count only once they are on disk.
    ASSERT_EQ(SaveSettings(p.run, s, SettingsPath(p.work), window), 0);
    // The program without the converter beside it: a hard link in a folder
    // of its own (the program finds its folder through the link).
    bare = std::string(KORVANE_BINARY_DIR) + "/batch-truth-" + std::to_string(getpid());
    // A hard link cannot cross file systems, so this folder must be on the same one as the
    // program. The process id in its name keeps test processes running side by side apart.
    fs::create_directories(bare);
    const fs::path ui = fs::path(KORVANE_PROGRAM).parent_path();
    // Clearing bare marks the folder as unusable: the cases without the converter are then passed
    // over and TearDown removes nothing.
    if (link(KORVANE_PROGRAM, (bare + "/korvane").c_str()) != 0) bare.clear();
    if (!bare.empty()) {
      std::error_code ec;
      fs::create_directory_symlink(ui / "Init", bare + "/Init", ec);
      fs::create_directory_symlink(ui / "fonts", bare + "/fonts", ec);
    }
  }
  void TearDown() override {
    std::error_code ec;
    // remove_all deletes the symbolic links themselves and does not follow them, so the real Init
    // and fonts folders stay.
    if (!bare.empty()) fs::remove_all(bare, ec);
  }
  // Ask for withoutConverter only when bare is not empty; otherwise the path would be "/korvane"
  // at the root. The fixed locale matters because the tests compare the system's messages word for
  // word.
  kvtest::TRun Run(const std::vector<std::string>& args, bool withoutConverter = false) {
    const std::string program = withoutConverter ? bare + "/korvane" : std::string(KORVANE_PROGRAM);
    // As from cron or an ssh session: no runtime folder, a bare PATH.
    return kvtest::RunProgram(
        program, args,
        {"HOME=" + home.root() + "/home", "XDG_DATA_HOME=" + home.data(), "TMPDIR=" + home.root(),
         "PATH=/nonexistent", "LC_ALL=C.UTF-8", "TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"});
  }
};

// The inputs are written first, then a table of cases is built and run in order, one process for
// each. The checks after the loop look at what those runs left behind.
TEST_F(BatchTruth, EveryCaseGivesItsStatusReasonAndOutput) {
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  kvtest::WriteText(dir + "/empty.hgl", "");
  kvtest::WriteText(dir + "/random.pdf", RandomBytes(4000));
  kvtest::WriteText(dir + "/random.emf", RandomBytes(4000));
  kvtest::WriteText(dir + "/random.tif", RandomBytes(4000));
  kvtest::WriteText(dir + "/disc.hgl", DiscPlot(100000));
  kvtest::WriteText(dir + "/scribble.hgl", ScribblePlot(400000));
  kvtest::WriteText(dir + "/wide.hgl",
                    "IN;SP1;AC537,211;FT3,21,45;PU0,0;PM0;PD100000000,0,100000000,100000000,0,100000000;"
                    "PM2;FP;");
  kvtest::WriteText(dir + "/file.txt", "a file, not a folder");
  // The first bytes of images of each kind, cut within their headers.
  auto bytes = []<std::size_t N>(const char(&text)[N]) { return std::string(text, N - 1); };
  // The lambda takes the literal as an array, so its length is known and zero bytes are kept;
  // built from a plain pointer, the TIFF string would end after three characters. N - 1 leaves out
  // the closing zero.
  const std::pair<const char*, std::string> cut[] = {
      {"cut.tif", bytes("II*\0\x08\0\0\0\x0e\0\0\x01\x03\0\x01\0\0\0\xc8\0\0\0\x01\x01\x03\0")},
      {"cut.png", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\xc8\0\0")},
      {"cut.gif", bytes("GIF89a\xc8\0d\0\x80\0\0\xff\0\0\0\0\0,\0\0\0\0")},
      {"cut.jpg", bytes("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xdb\0C\0")},
  };
  for (const auto& [name, bytes] : cut) kvtest::WriteText(dir + "/" + name, bytes);
  for (const kvtest::TImageBomb& b : kvtest::ImageBombs()) kvtest::WriteText(dir + "/" + b.name, b.bytes);
  // A temporary a killed run left beside the output.
  const std::string stale = dir + "/empty.png.kvtmp-AbCdEf";
  kvtest::WriteText(stale, "half");

  // The first reason must also appear in "Error.txt", not only on standard error. The output has
  // to exist exactly when status is 0, and an empty name turns that check off. Status 0 with
  // reasons describes a run that succeeds with a warning.
  struct TCase {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> reasons;  // on standard error, in order
    std::string output;                // the file the run writes, or must not
    bool withoutConverter = false;
  };
  const std::string D = dir + "/";
  // Order matters where cases share an output. The run without the converter expects plan001.svg
  // to be absent, so it must stay before the run that writes it. The name passed to /v is
  // plan.svg, but the file checked has 001 before the extension.
  std::vector<TCase> cases = {
      {"an empty plot is an empty drawing", {"/m", D + "empty.hgl", D + "empty.png"}, 0, {}, D + "empty.png"},
      {"random bytes as a PDF",
       {"/m", D + "random.pdf", D + "random.png"},
       1,
       {"random.pdf : Can not open file ! code=10000", "tracemill wrote no page"},
       D + "random.png"},
      {"random bytes as an EMF",
       {"/m", D + "random.emf", D + "random.png"},
       1,
       {"random.emf : Can not open file ! code=10000",
        "the file does not begin with an enhanced-metafile header"},
       D + "random.png"},
      {"random bytes as an image",
       {"/m", D + "random.tif", D + "random.png"},
       1,
       {"random.tif : Can not open file !"},
       D + "random.png"},
      {"no converter: opening a PDF",
       {"/m", D + "random.pdf", D + "random.png"},
       1,
       {"code=10000", "tracemill could not be started: it was looked for in " + bare + " and along PATH."},
       D + "random.png",
       true},
      {"no converter: a PDF converted directly",
       {"/f", D + "random.pdf", D + "random.wmf"},
       1,
       {"random.wmf: Can not create file ! (tracemill could not be started: it was looked for in " + bare},
       D + "random001.wmf",
       true},
      {"no converter: a converter letter",
       {"/v", D + "plan.hgl", D + "plan.svg"},
       1,
       {"plan.svg: Can not create file ! (tracemill could not be started"},
       D + "plan001.svg",
       true},
      {"an output folder that is a file, PDF",
       {"/p", D + "plan.hgl", D + "file.txt/out.pdf"},
       1,
       {"file.txt/out.pdf: Can not create file ! (Not a directory)"},
       D + "file.txt/out.pdf"},
      {"an output folder that is a file, through the converter",
       {"/v", D + "plan.hgl", D + "file.txt/out.svg"},
       1,
       {"file.txt/out.svg: Can not create file ! (" + D + "file.txt: Not a directory",
        "it said: No page of \"", "could be written: Not a directory)"},
       D + "file.txt/out001.svg"},
      {"an extension the converter does not write",
       {"/w", D + "plan.hgl", D + "x.out"},
       1,
       {"x.out: Can not create file ! (", "\".out\" is none of its; this output needs \".wmf\")"},
       D + "x.out"},
      {"the converter's own message is the reason (no Ghostscript on PATH)",
       {"/x", D + "plan.hgl", D + "plan.xps"},
       1,
       {"plan.xps: Can not create file ! (tracemill ended with status", "; it said: "},
       D + "plan.xps"},
      {"the converter's progress stays off standard output",
       {"/v", D + "plan.hgl", D + "plan.svg"},
       0,
       {},
       D + "plan001.svg"},
      {"a fill of 100,000 points with its outline and hatches",
       {"/m", D + "disc.hgl", D + "disc.png"},
       0,
       {},
       D + "disc.png"},
  };
  // Images the libraries refuse, and writers whose folder is missing: the
  // Part's text, then the library's or the system's reason.
  for (const char* name : {"cut.tif", "cut.png", "cut.gif", "cut.jpg"}) {
    // The four cases can share one output name because none of them may write it.
    cases.push_back({std::string("an image cut short, ") + name,
                     {"/m", D + name, D + "cut.png.out"},
                     1,
                     {std::string(name) + " : Can not open file ! ("},
                     D + "cut.png.out"});
  }
  for (const char* letter : {"d", "i"}) {
    const std::string out = D + "missing/plan." + (letter[0] == 'd' ? "dxf" : "igs");
    cases.push_back({std::string("a missing output folder, /") + letter,
                     {std::string("/") + letter, D + "plan.hgl", out},
                     1,
                     {out + " : Can not create file ! (No such file or directory)"},
                     out});
  }
  // A fill or hatch left out is a warning: the output stands, the run
  // succeeds and names what is missing.
  for (const char* letter : {"m", "b", "t"}) {
    const std::string out = D + "scribble-" + letter + ".out";
    cases.push_back({std::string("a scribble too costly to fill, /") + letter,
                     {std::string("/") + letter, D + "scribble.hgl", out},
                     0,
                     {"Can not paint at many data !", "is not drawn."},
                     out});
  }
  // RA fills the square from 0,0 to 1000000,1000000 with lines one unit apart; a picture of the
  // whole square would need about a million pixels across to keep them separate.
  kvtest::WriteText(dir + "/fine.hgl", "IN;SP1;FT3,1,45;PU0,0;RA1000000,1000000;");
  cases.push_back({"hatch lines closer than a pixel are a fill, and the run says so",
                   {"/m", D + "fine.hgl", D + "fine.png"},
                   0,
                   {"1 hatch fill(s) whose lines lie closer than a pixel of this output are drawn solid."},
                   D + "fine.png"});
  cases.push_back({"a hatch past the export's bound of hatch work",
                   {"/d", D + "wide.hgl", D + "wide.dxf"},
                   0,
                   {"Can not paint at many data !", "1 hatch(es) past the 500000 hatch line crossings"},
                   D + "wide.dxf"});
  // This relies on ImageBombs giving the same names as when the files were written above. For
  // several pages the expected text starts after the page count, so the count itself is not
  // checked.
  for (const kvtest::TImageBomb& b : kvtest::ImageBombs()) {
    const std::string png = D + b.name + ".png";
    cases.push_back({std::string("an image bomb, ") + b.name,
                     {"/m", D + b.name, png},
                     1,
                     {std::string(b.name) + " : Can not open file !",
                      b.pages == 1 ? std::string("Page 1 of ") + b.name + " is not loaded: it declares "
                                   : std::string(" of ") + b.name + " are not loaded: each declares "},
                     png});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withoutConverter && bare.empty()) continue;
    // Without this, a line left by an earlier case could satisfy the check of "Error.txt" below.
    // Removing a file that is not there is no error.
    fs::remove(work + "/Error.txt");
    const kvtest::TRun r = Run(c.args, c.withoutConverter);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
    std::size_t at = 0;
    for (const std::string& reason : c.reasons) {
      // Each search starts where the previous reason was found, not behind it, so reasons must
      // come in order but may overlap. After a miss the loop stops, since a search from npos could
      // not find the later ones.
      at = r.err.find(reason, at);
      EXPECT_NE(at, std::string::npos) << reason << "\n" << r.err;
      if (at == std::string::npos) break;
    }
    if (!c.reasons.empty()) {
      EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find(c.reasons[0]), std::string::npos);
    }
    if (!c.output.empty()) {
      // The comparison uses the expected status, so a failed run that leaves a partial output is
      // caught as well as a successful one that writes nothing.
      EXPECT_EQ(fs::exists(c.output), c.status == 0) << c.output;
    }
  }
  // The leftover bears the name of the first case's output, empty.png, so a run has to clear it
  // away for this to hold.
  EXPECT_FALSE(fs::exists(stale));
  // The big fill is drawn: the disc's centre is ink.
  QImage disc(QString::fromStdString(dir + "/disc.png"));
  ASSERT_FALSE(disc.isNull());
  const QRgb centre = disc.pixel(disc.width() / 2, disc.height() / 2);
  // qGray runs from 0 for black to 255 for white, so a centre left as blank white paper would
  // fail.
  EXPECT_LT(qGray(centre), 128) << disc.width() << " x " << disc.height();
}

// The README's table of batch letters is the code's.
// Every writing letter into a folder it cannot write: missing, read-only
// (as a user other than root: root writes there anyway) and full (a small
// tmpfs in a user namespace). Each run ends with 1, keeps the old output
// and names the system's reason after its message.
TEST_F(BatchTruth, AnOutputFolderThatCannotTakeTheFileSaysWhy) {
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  const std::string setpriv = "/usr/bin/setpriv", unshare = "/usr/bin/unshare";
  const bool root = ::geteuid() == 0;
  // Root's runs into the read-only folder go as "nobody", with a home and a
  // copy of the work folder of its own.
  const std::string other = home.root() + "/nobody";
  if (root) {
    fs::create_directories(other + "/tmp");
    fs::copy(home.data(), other + "/data", fs::copy_options::recursive);
    // The iterator visits what lies inside the folder but not the folder itself, which is why that
    // gets its own chown afterwards. lchown changes a symbolic link rather than its target.
    for (const auto& e : fs::recursive_directory_iterator(other))
      ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    ::chmod(home.root().c_str(), 0755);
  }
  // The full folder: mounted, filled and given the old outputs by a shell
  // inside the namespace, which then runs the program.
  const std::string full = home.root() + "/full";
  fs::create_directories(full);
  // The shell receives the folder twice, as $0 and $1. The shift drops $1, so "$@" is just the
  // program and its arguments while $0 still names the folder. The old outputs are written before
  // dd, which offers 400k to a 64k file system and so fills it. exec makes the program's exit
  // status that of the whole run; 99 means the mount failed.
  const std::string mountAndRun =
      "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; shift; "
      "for e in png pdf tif bmp jpg gif emf dxf igs svg ps; do echo old > \"$0/out.$e\"; done; "
      "dd if=/dev/zero of=\"$0/fill\" bs=4k count=100 2>/dev/null; exec \"$@\"";
  // The extensions are repeated in the shell loop above; a letter added here needs its extension
  // there too, or the full folder holds no old output for it.
  const struct {
    const char* letter;
    const char* ext;
  } letters[] = {{"/m", "png"}, {"/p", "pdf"}, {"/t", "tif"}, {"/b", "bmp"}, {"/j", "jpg"}, {"/g", "gif"},
                 {"/e", "emf"}, {"/d", "dxf"}, {"/i", "igs"}, {"/v", "svg"}, {"/s", "ps"}};
  const std::string ro = home.root() + "/readonly";
  fs::create_directories(ro);
  for (const auto& l : letters) kvtest::WriteText(ro + "/out." + l.ext, "old");
  if (root) {
    // The files go to the user who will run the program but the folder does not, so it is the
    // folder's mode, 0555, that forbids creating or renaming anything in it. The files must be in
    // place before that mode is set.
    for (const auto& e : fs::directory_iterator(ro)) ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
  }
  ::chmod(ro.c_str(), 0555);
  // Unlike in Run, PATH names the system folders, because the shell in the namespace has to find
  // mount and dd.
  const std::vector<std::string> env = {"HOME=" + home.root() + "/home",
                                        "XDG_DATA_HOME=" + home.data(),
                                        "TMPDIR=" + home.root(),
                                        "PATH=/usr/bin:/bin",
                                        "LC_ALL=C.UTF-8",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  bool fullTried = false;
  for (const auto& l : letters) {
    const std::string name = std::string("out.") + l.ext;
    // Missing.
    {
      SCOPED_TRACE(std::string(l.letter) + " into a missing folder");
      const kvtest::TRun r = Run({l.letter, dir + "/plan.hgl", dir + "/missing/" + name});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    }
    // Read-only.
    {
      SCOPED_TRACE(std::string(l.letter) + " into a read-only folder");
      // Permission bits do not stop root, so root starts the program through setpriv as user 65534
      // without root's groups. That user gets the copied home, data and temporary folders, which
      // it owns.
      const kvtest::TRun r =
          root ? kvtest::RunProgram(
                     setpriv,
                     {"--reuid=65534", "--regid=65534", "--clear-groups", KORVANE_PROGRAM, l.letter,
                      dir + "/plan.hgl", ro + "/" + name},
                     {"HOME=" + other, "XDG_DATA_HOME=" + other + "/data", "TMPDIR=" + other + "/tmp",
                      "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"})
               : Run({l.letter, dir + "/plan.hgl", ro + "/" + name});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
      EXPECT_EQ(kvtest::ReadText(ro + "/" + name), "old");
    }
    // Full.
    {
      SCOPED_TRACE(std::string(l.letter) + " into a full folder");
      // The options give a new user namespace in which the caller counts as root, and a mount
      // namespace of its own. An ordinary user can thus mount the tmpfs, and it vanishes when the
      // run ends.
      const kvtest::TRun r =
          kvtest::RunProgram(unshare,
                             {"-Urm", "/bin/sh", "-c", mountAndRun, full, full, KORVANE_PROGRAM, l.letter,
                              dir + "/plan.hgl", full + "/" + name},
                             env);
      if (r.status == 99) continue;  // no user namespaces here
      fullTried = true;
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
  }
  ::chmod(ro.c_str(), 0755);
  // The missing and read-only folders have been checked by now, and a failure recorded there still
  // fails the test despite the skip.
  if (!fullTried) GTEST_SKIP() << "no user namespace for a full tmpfs";
}

// Reads the table rows out of README.md and compares them with BatchLetterRows one by one, so the
// letters, their extensions and their order must all agree.
TEST(BatchLetters, TheReadmeTableIsTheCodes) {
  std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  // A row has the letter in its first cell, free text in the second, and in the third either the
  // word none or an extension in backquotes, which more text may follow. Headings and other lines
  // do not match and are passed over.
  const std::regex row(R"(^\| `/(.)` \| [^|]+ \| (none|`([^`]*)`[^|]*) \|$)");
  std::vector<TBatchLetterRow> readme;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // Group 3 takes no part in a match on none, and the extension is then the empty string.
    if (std::regex_match(line, m, row)) readme.push_back({m[1].str()[0], m[3].matched ? m[3].str() : ""});
  }
  const std::vector<TBatchLetterRow> code = BatchLetterRows();
  // The sizes must agree before the loop, which indexes both lists by the length of the code's.
  ASSERT_EQ(readme.size(), code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    EXPECT_EQ(readme[i].letter, code[i].letter) << i;
    EXPECT_EQ(readme[i].extension, code[i].extension) << code[i].letter;
  }
}

}  // namespace
}  // namespace kv
