// The thumbnail cache: a folder of plots gets 100 x 70 TIFF thumbnails with
// the drawings' times, a drawing whose time moved gets only its own
// thumbnail remade, drawings that fail get none, and a link in place of the
// cache is refused. Thumbnail names lead back to the drawing and its page.
#include "app/thumbnail_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../test_support.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

struct TProgram {
  kv::TProgramContext program;
  kvtest::TRecordingSink sink;
  TProgram() { program.run.MessageSink = &sink; }
};

std::string Fixture(const std::string& name) { return std::string(KORVANE_SOURCE_DIR) + "/" + name; }

long long MTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
}

void SetMTime(const std::string& path, long long seconds) {
  const timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// tiffinfo's report of a file.
std::string TiffInfo(const kvtest::TTempHome& home, const std::string& path) {
  const std::string out = home.root() + "/tiffinfo.txt";
  kv::RunProgramAndWait({"sh", "-c", "tiffinfo \"$1\" > \"$2\" 2>&1", "sh", path, out});
  return kvtest::ReadText(out);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(ThumbnailCache, AFolderOfPlotsGetsSmallTiffsAndOnlyAMovedDrawingIsRemade) {
  kvtest::TTempHome home;
  TProgram t;
  const std::string dir = home.root() + "/plots";
  fs::create_directories(dir);
  fs::copy_file(Fixture("data/samples/plan.hgl"), dir + "/plan.hgl");
  fs::copy_file(Fixture("tests/fixtures/gnuplot/sine_hpgl.plt"), dir + "/sine.hgl");
  kvtest::WriteText(dir + "/pages.hgl", "IN;SP1;PA0,0;PD4000,2000;PG;PA0,0;PD4000,0;PG;PA0,0;PD0,2000;");
  kvtest::WriteText(dir + "/broken.hgl", "IN;LB" + std::string(9000, 'x') + "\x03");
  kvtest::WriteText(dir + "/notes.txt", "not a drawing");
  t.program.settings.MultiPageMode = true;
  const kv::TSettings before = t.program.settings;
  // The comment layer's extent belongs to the drawing on screen.
  t.program.comments.DrawingExtent = {1, 2, 3, 4};

  int steps = 0, total = 0;
  kv::TThumbnailProgress progress{[&](int n) { total = n; }, [&](int) { ++steps; }};
  const int rc = kv::UpdateThumbnailCache(t.program, dir + "/plan.hgl", progress);
  EXPECT_EQ(rc, kv::kThumbnailsMade);
  EXPECT_EQ(total, 4);
  EXPECT_EQ(steps, 4);
  const std::string cache = dir + "/KorvaneThumb";
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(cache)) made.push_back(e.path().filename());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"pages.hgl", "plan.hgl", "sine.hgl"}));
  for (const std::string& name : made) {
    const std::string info = TiffInfo(home, cache + "/" + name);
    EXPECT_NE(info.find("Image Width: 100 Image Length: 70"), std::string::npos) << name << "\n" << info;
    EXPECT_EQ(MTime(cache + "/" + name), MTime(dir + "/" + name)) << name;
  }
  // A page per drawing page.
  EXPECT_EQ(Count(TiffInfo(home, cache + "/pages.hgl"), "TIFF Directory"), 3);
  // The run was silent and left the settings as they were.
  EXPECT_TRUE(t.sink.messages.empty());
  EXPECT_EQ(t.program.run.RunMode, ' ');
  EXPECT_EQ(kv::SettingsText(t.program.settings, {}), kv::SettingsText(before, {}));
  const kv::TCommentExtent& ce = t.program.comments.DrawingExtent;
  EXPECT_EQ(std::vector<int64_t>({ce.width, ce.height, ce.originX, ce.originY}),
            std::vector<int64_t>({1, 2, 3, 4}));

  // A drawing that failed is tried again on every run; with it gone there
  // is nothing to do. Then one drawing's time moves.
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, dir + "/plan.hgl"), kv::kThumbnailsMade);
  EXPECT_FALSE(fs::exists(cache + "/broken.hgl"));
  fs::remove(dir + "/broken.hgl");
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, dir + "/plan.hgl"), 0);
  {
    std::ofstream mark(cache + "/sine.hgl", std::ios::app);
    mark << "MARK";
  }
  SetMTime(cache + "/sine.hgl", MTime(dir + "/sine.hgl"));
  SetMTime(dir + "/plan.hgl", MTime(dir + "/plan.hgl") + 3);
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, dir + "/sine.hgl"),
            kv::kThumbnailsMade | kv::kThumbnailsDeleted);
  EXPECT_EQ(MTime(cache + "/plan.hgl"), MTime(dir + "/plan.hgl"));
  const std::string sine = kvtest::ReadText(cache + "/sine.hgl");
  EXPECT_EQ(sine.substr(sine.size() - 4), "MARK");  // not made again

  // A thumbnail whose drawing is gone goes.
  fs::remove(dir + "/pages.hgl");
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, dir + "/plan.hgl"), kv::kThumbnailsDeleted);
  EXPECT_FALSE(fs::exists(cache + "/pages.hgl"));
  // A path inside the cache does nothing.
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, cache + "/plan.hgl"), 0);
}

TEST(ThumbnailCache, ALinkInPlaceOfTheCacheIsRefused) {
  kvtest::TTempHome home;
  TProgram t;
  const std::string dir = home.root() + "/plots", elsewhere = home.root() + "/elsewhere";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  kvtest::WriteText(elsewhere + "/precious.hgl", "keep");
  fs::copy_file(Fixture("data/samples/plan.hgl"), dir + "/plan.hgl");
  fs::create_directory_symlink(elsewhere, dir + "/KorvaneThumb");
  EXPECT_EQ(kv::UpdateThumbnailCache(t.program, dir + "/plan.hgl"), 0);
  EXPECT_EQ(t.sink.messages,
            std::vector<std::string>{dir + "/KorvaneThumb: Can not create folder ! (something that "
                                           "is no folder has its name)"});
  EXPECT_TRUE(fs::exists(elsewhere + "/precious.hgl"));
  EXPECT_NE(kv::RemoveThumbnailFolder(dir + "/KorvaneThumb"), 0);
  EXPECT_TRUE(fs::exists(elsewhere + "/precious.hgl"));
}

TEST(ThumbnailCache, DrawingListsFollowTheFilter) {
  kvtest::TTempHome home;
  const std::string dir = home.root();
  for (const char* n : {"b.HGL", "a.plt", "c.zip", "d.Cmt", "e.pdf", "f.txt", "g.lzh", "noext"})
    kvtest::WriteText(dir + "/" + n, "x");
  fs::create_directories(dir + "/sub.hgl");
  auto names = [](const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.substr(0, e.find(',')));
    return out;
  };
  EXPECT_EQ(names(kv::ListDrawingEntries(dir, "*")), (std::vector<std::string>{"a.plt", "b.HGL", "noext"}));
  EXPECT_EQ(names(kv::ListDrawingEntries(dir, "hgl;.CMT")), (std::vector<std::string>{"b.HGL", "d.Cmt"}));
}

TEST(ThumbnailCache, ThumbnailNamesLeadToTheDrawingAndPage) {
  struct TCase {
    const char* path;
    bool ok;
    const char* drawing;
    int page;
  } cases[] = {
      {"/p/KorvaneThumb/plan.hgl", true, "/p/plan.hgl", 1},
      {"/p/KorvaneThumb/plan.hgl 2", true, "/p/plan.hgl", 3},
      {"/p/KorvaneThumb/plan.hgl 0", true, "/p/plan.hgl", 1},
      {"/p/KorvaneThumb/a b 123456", true, "/p/a b", 3457},  // the last four digits count
      {"/p/KorvaneThumb/plan2", true, "/p/plan2", 1},
      {"/p/plan.hgl", false, "", 0},
  };
  for (const TCase& c : cases) {
    kv::TThumbnailTarget t;
    ASSERT_EQ(kv::ThumbnailTargetOf(c.path, t), c.ok) << c.path;
    if (!c.ok) continue;
    EXPECT_EQ(t.drawing, c.drawing) << c.path;
    EXPECT_EQ(t.page, c.page) << c.path;
  }
}

TEST(ThumbnailCache, BrowserLayoutAndCacheDeletionByRecentEntries) {
  const kv::TThumbnailLayout one = kv::LayoutThumbnailBrowser(1, 760, 500);
  EXPECT_EQ(one.columns, 5);
  EXPECT_EQ(one.width, 730);
  EXPECT_EQ(one.rows, 6);
  const kv::TThumbnailLayout two = kv::LayoutThumbnailBrowser(2, 760, 40);
  EXPECT_EQ(two.columns, 1);
  EXPECT_EQ(two.width, 140);
  EXPECT_EQ(two.rows, 1);

  kvtest::TTempHome home;
  const std::string a = home.root() + "/a", b = home.root() + "/b";
  fs::create_directories(a + "/KorvaneThumb");
  fs::create_directories(b + "/KorvaneThumb");
  kvtest::WriteText(b + "/KorvaneThumb/x.hgl", "t");
  kv::TSettings s;
  s.RecentFiles = {a + "/1.hgl", a + "/2.hgl"};
  kv::DeleteThumbnailCache(s, 2);  // same folder: kept
  EXPECT_TRUE(fs::exists(a + "/KorvaneThumb"));
  s.RecentFiles = {a + "/1.hgl", b + "/2.hgl"};
  kv::DeleteThumbnailCache(s, 2);
  EXPECT_FALSE(fs::exists(b + "/KorvaneThumb"));
  kv::DeleteThumbnailCache(s, 1);
  EXPECT_FALSE(fs::exists(a + "/KorvaneThumb"));
}

}  // namespace
