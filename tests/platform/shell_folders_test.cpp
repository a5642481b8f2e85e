/*
 * Exercises the folder services: finding special folders by index, copying and deleting trees,
 * choosing a folder through a dialog hook, and setting up the work folder. The tests run against
 * real files below a temporary home, and most of them build a tree, make one call and then look at
 * what is left on disk. Several place links that lead to a folder named outside and check
 * afterwards that its contents are unchanged, because a copy or delete that followed a link would
 * do its damage there.
 */
#include "platform/shell_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "program/work_folder.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ShellFolders, SpecialFoldersMapToXdgFolders) {
  kvtest::TTempHome home;
  const std::string h = home.root() + "/home";
  fs::create_directories(home.root() + "/config");
  // Only the desktop and the templates are named here, so indexes 4 and 12 show the fallback to
  // Documents and Public in the home folder. The slash that ends /srv/templates/ must be gone from
  // the result.
  kvtest::WriteText(home.root() + "/config/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                    "XDG_TEMPLATES_DIR=\"/srv/templates/\"\n");
  const std::pair<int, std::string> cases[] = {
      {0, home.data() + "/applications"},
      {1, home.data() + "/applications"},
      {2, "/"},
      {3, h + "/Schreibtisch"},
      {4, h + "/Documents"},
      {5, home.root() + "/config"},
      {6, ""},
      {7, "/srv/templates"},
      {8, h + "/Schreibtisch"},
      {9, "/opt"},
      {10, "/usr/local/share"},
      {11, home.data()},
      {12, h + "/Public"},
  };
  for (const auto& [index, expected] : cases) {
    std::string path = "untouched";
    kv::GetSpecialFolderPath(index, path);
    EXPECT_EQ(path, expected) << index;
  }
  // An index outside 0 to 12 leaves the caller's string as it was, whereas index 6 empties it; the
  // starting text tells the two apart.
  for (int index : {-1, 13, 46}) {
    std::string path = "untouched";
    kv::GetSpecialFolderPath(index, path);
    EXPECT_EQ(path, "untouched") << index;
  }
  // Relative XDG values do not count; a trailing slash is dropped.
  ::setenv("XDG_DATA_HOME", "relative/share", 1);
  ::setenv("XDG_DATA_DIRS", "/usr/share/:/usr/local/share", 1);
  std::string path;
  // The environment is read again on a later call: index 11 gave home.data() above and now gives
  // the default below the home folder.
  kv::GetSpecialFolderPath(11, path);
  EXPECT_EQ(path, h + "/.local/share");
  // Index 10 takes the first folder of the list, here /usr/share.
  kv::GetSpecialFolderPath(10, path);
  EXPECT_EQ(path, "/usr/share");
}

TEST(ShellFolders, ShortcutsAreTheirOwnTargets) {
  // A name ending in .lnk comes back unchanged in either case of letters, and an empty path stays
  // empty.
  for (const char* p : {"", "/d/plan.LNK", "/d/plan.lnk", "/d/plan.hgl"})
    EXPECT_EQ(kv::ResolveShortcut(p), p);
}

TEST(ShellFolders, CopyFolderMergesTrees) {
  kvtest::TTempHome home;
  const std::string src = home.root() + "/src", dst = home.root() + "/dst";
  fs::create_directories(src + "/sub/deeper");
  fs::create_directories(src + "/empty");
  kvtest::WriteText(src + "/a.par", "new a");
  kvtest::WriteText(src + "/sub/deeper/b.par", "new b");
  fs::create_directory_symlink(src, src + "/loop");  // never entered
  fs::create_directories(dst + "/sub");
  // The old text is longer than the new one, so a copy that overwrote it without cutting the file
  // to length would leave a tail behind.
  kvtest::WriteText(dst + "/a.par", "old a, longer than the new one");
  kvtest::WriteText(dst + "/keep.par", "mine");
  ASSERT_EQ(kv::CopyFolder(src, dst), 0);
  EXPECT_EQ(kvtest::ReadText(dst + "/a.par"), "new a");
  EXPECT_EQ(kvtest::ReadText(dst + "/keep.par"), "mine");
  EXPECT_EQ(kvtest::ReadText(dst + "/sub/deeper/b.par"), "new b");
  EXPECT_TRUE(fs::is_directory(dst + "/empty"));
  EXPECT_FALSE(fs::exists(dst + "/loop"));

  // A file where a destination folder must go: code 1.
  fs::remove_all(dst + "/sub");
  kvtest::WriteText(dst + "/sub", "in the way");
  EXPECT_EQ(kv::CopyFolder(src, dst), 1);
  // A missing source is an I/O code other than 0 and 1.
  const int rc = kv::CopyFolder(home.root() + "/none", dst);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 1);
}

// A link in the destination, where a folder or a file goes, never lets the
// copy write outside it; links and pipes of the source never block it.
TEST(ShellFolders, CopyFolderNeverWritesThroughLinks) {
  kvtest::TTempHome home;
  const std::string src = home.root() + "/src", outside = home.root() + "/outside";
  fs::create_directories(src + "/sub");
  kvtest::WriteText(src + "/a.par", "new a");
  kvtest::WriteText(src + "/sub/b.par", "new b");
  struct TCase {
    const char* what;
    const char* link;  // made in the destination, pointing outside
    int code;
  };
  for (const TCase c : {TCase{"the destination itself", "", 1}, TCase{"a destination folder", "/sub", 1},
                        TCase{"a destination file", "/a.par", 0}}) {
    SCOPED_TRACE(c.what);
    const std::string dst = home.root() + "/dst";
    // This removes a link left by the previous round without following it, and outside is then
    // built anew, so each case starts from the same two files.
    fs::remove_all(dst);
    fs::remove_all(outside);
    fs::create_directories(outside);
    kvtest::WriteText(outside + "/a.par", "outside a");
    kvtest::WriteText(outside + "/b.par", "outside b");
    // With an empty link name dst itself becomes the link, so it must not exist yet or making the
    // link would fail.
    if (*c.link) fs::create_directories(dst);
    if (std::string(c.link) == "/a.par")
      fs::create_symlink(outside + "/a.par", dst + c.link);
    else
      fs::create_directory_symlink(outside, dst + c.link);
    EXPECT_EQ(kv::CopyFolder(src, dst), c.code);
    EXPECT_EQ(kvtest::ReadText(outside + "/a.par"), "outside a");
    EXPECT_EQ(kvtest::ReadText(outside + "/b.par"), "outside b");
    // Two entries are the files written above; a third would be something the copy had added
    // through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    // A linked file does not stop the copy as a linked folder does: the link gives way to a file
    // of its own and the rest of the tree still arrives.
    if (c.code == 0) {
      EXPECT_FALSE(fs::is_symlink(dst + c.link));
      EXPECT_EQ(kvtest::ReadText(dst + "/a.par"), "new a");
      EXPECT_EQ(kvtest::ReadText(dst + "/sub/b.par"), "new b");
    }
  }

  // A pipe in the source, and a link to one, are passed over without
  // waiting for a writer.
  ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0600), 0);
  fs::create_symlink(src + "/pipe", src + "/pipe-link");
  const std::string dst = home.root() + "/dst2";
  // Entries passed over do not count as a failure, so the code is still 0.
  EXPECT_EQ(kv::CopyFolder(src, dst), 0);
  EXPECT_FALSE(fs::exists(dst + "/pipe"));
  EXPECT_FALSE(fs::exists(dst + "/pipe-link"));
  EXPECT_EQ(kvtest::ReadText(dst + "/sub/b.par"), "new b");
}

TEST(ShellFolders, DeleteFilesInFolderKeepsFolders) {
  kvtest::TTempHome home;
  const std::string f = home.root() + "/thumbs", outside = home.root() + "/outside";
  fs::create_directories(f + "/sub");
  fs::create_directories(outside);
  kvtest::WriteText(f + "/a.bmp", "a");
  kvtest::WriteText(f + "/sub/b.bmp", "b");
  kvtest::WriteText(outside + "/c.txt", "c");
  fs::create_symlink(outside + "/c.txt", f + "/link");
  kv::DeleteFilesInFolder(f);
  EXPECT_FALSE(fs::exists(f + "/a.bmp"));
  // This asks about the link itself, while exists would follow it to c.txt.
  EXPECT_FALSE(fs::is_symlink(f + "/link"));
  EXPECT_TRUE(fs::exists(f + "/sub/b.bmp"));
  EXPECT_TRUE(fs::exists(outside + "/c.txt"));
}

TEST(ShellFolders, DeleteFolderMovesItToTheTrash) {
  kvtest::TTempHome home;
  fs::create_directories(home.data());
  const std::string f = home.data() + "/old temp", outside = home.root() + "/outside";
  fs::create_directories(f + "/sub");
  fs::create_directories(outside);
  kvtest::WriteText(f + "/sub/a.txt", "a");
  kvtest::WriteText(outside + "/keep.txt", "k");
  fs::create_directory_symlink(outside, f + "/out");
  ASSERT_EQ(kv::DeleteFolder(f), 0);
  EXPECT_FALSE(fs::exists(f));
  const std::string trash = home.data() + "/Trash";
  EXPECT_EQ(kvtest::ReadText(trash + "/files/old temp/sub/a.txt"), "a");
  const std::string info = kvtest::ReadText(trash + "/info/old temp.trashinfo");
  // The record holds the old path percent-encoded, so the blank in "old temp" reads %20. The data
  // folder's path becomes part of the pattern, and its dots and plus signs are escaped to match
  // only themselves.
  const std::regex form(
      "\\[Trash Info\\]\nPath=" + std::regex_replace(home.data(), std::regex("[.+]"), "\\$&") +
      "/old%20temp\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(info, form)) << info;
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

  // A second folder of the same name gets a name of its own.
  fs::create_directories(f);
  ASSERT_EQ(kv::DeleteFolder(f), 0);
  // The folder and its record take the same suffix, so the two still belong together by name.
  EXPECT_TRUE(fs::exists(trash + "/files/old temp.2"));
  EXPECT_TRUE(fs::exists(trash + "/info/old temp.2.trashinfo"));
  // Nothing to delete.
  EXPECT_EQ(kv::DeleteFolder(f), 0);
}

TEST(ShellFolders, DeleteFolderWithoutATrashNeverFollowsLinks) {
  kvtest::TTempHome home;
  fs::create_directories(home.data());
  // A plain file where the trash folder would go leaves no trash to move into, so the tree is
  // deleted on the spot. Its links, one to a folder and one to a file, must go without their
  // targets.
  kvtest::WriteText(home.data() + "/Trash", "not a folder");
  const std::string f = home.data() + "/tree", outside = home.root() + "/outside";
  fs::create_directories(f + "/sub");
  fs::create_directories(outside + "/deep");
  kvtest::WriteText(outside + "/deep/keep.txt", "k");
  fs::create_directory_symlink(outside, f + "/sub/out");
  fs::create_symlink(outside + "/deep/keep.txt", f + "/file-link");
  ASSERT_EQ(kv::DeleteFolder(f), 0);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(kvtest::ReadText(outside + "/deep/keep.txt"), "k");
}

// A trash whose folders were replaced by links never moves anything
// outside: the folder is deleted instead.
TEST(ShellFolders, DeleteFolderNeverMovesThroughALinkedTrash) {
  kvtest::TTempHome home;
  for (const char* linked : {"/Trash", "/Trash/files", "/Trash/info"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(home.data());
    fs::create_directories(home.data() + "/Trash");
    const std::string f = home.data() + "/tree", outside = home.root() + "/outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(f + "/sub");
    kvtest::WriteText(f + "/sub/a.txt", "a");
    // The trash folder made above has to go before a link can take its name; for the two inner
    // names nothing is there yet and this does nothing.
    fs::remove_all(home.data() + linked);
    fs::create_directory_symlink(outside, home.data() + linked);
    ASSERT_EQ(kv::DeleteFolder(f), 0);
    EXPECT_FALSE(fs::exists(f));
    // Any entry here would be the folder or its record, moved through the link.
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// Takes the place of the folder dialog and joins its three arguments with bars, so a test can read
// from the result exactly what the hook was given.
std::string FakeDialog(const std::string& title, const std::string& root, const std::string& initial) {
  return title + "|" + root + "|" + initial;
}

TEST(ShellFolders, BrowseForFolderUsesTheWindowsHook) {
  kvtest::TTempHome home;
  EXPECT_EQ(kv::BrowseForFolder(nullptr, "Folder", 5, "/tmp"), "");
  // The root index is turned into a path before the hook sees it: 5 arrives as the config folder.
  // The fake's answer contains bars even for empty arguments, so the empty results below are not
  // its answer.
  EXPECT_EQ(kv::BrowseForFolder(&FakeDialog, "Folder", 5, "/tmp"), "Folder|" + home.root() + "/config|/tmp");
  EXPECT_EQ(kv::BrowseForFolder(&FakeDialog, "Folder", 11, "/tmp"), "");  // roots 0 to 10 only
  EXPECT_EQ(kv::BrowseForFolder(&FakeDialog, "Folder", 6, "/tmp"), "");   // no favourites folder
}

TEST(WorkFolder, CreatesAndSeedsOnce) {
  kvtest::TTempHome home;
  const std::string init = home.root() + "/Init";
  fs::create_directories(init + "/Temp");
  kvtest::WriteText(init + "/SXF.par", "x");
  // The same object goes through all three calls, which fill in its folders and update Seeded.
  kv::TWorkFolder wf;
  wf.InitFolder = init;
  std::string message;
  ASSERT_EQ(kv::SetUpWorkFolder(wf, message), 0);
  EXPECT_TRUE(wf.Seeded);
  EXPECT_EQ(wf.MakerFolder, home.data() + "/Tamberlyn");
  EXPECT_EQ(kvtest::ReadText(wf.Folder + "/SXF.par"), "x");
  // The folder is already there, so the second call succeeds without seeding. Seeded tells what
  // the latest call did, not whether the folder was ever seeded.
  ASSERT_EQ(kv::SetUpWorkFolder(wf, message), 0);
  EXPECT_FALSE(wf.Seeded);
  std::string backup;
  ASSERT_EQ(kv::ReseedWorkFolder(wf, "SXF.par", backup, message), 0);
  EXPECT_TRUE(wf.Seeded);
}

}  // namespace
