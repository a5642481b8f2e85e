// Archive listing and extraction: the committed LZH files made by jlha,
// LZH files with hostile member names written by the test, ZIP files written
// by Python, and damaged archives.
#include "platform/archive_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/archive_builders.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// KORVANE_FIXTURES has to be a string literal from the build, because it is joined to "/archives/"
// at compile time. The slash at the end lets tests append a bare file name.
const std::string kFixtures = KORVANE_FIXTURES "/archives/";

// Gives the stored names in listing order, folders included, so a comparison with it checks the
// order of the listing as well as its content.
std::vector<std::string> Names(const std::vector<kv::TArchiveMember>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.name);
  return out;
}

// Every entry below a folder, relative to it.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out.push_back(fs::relative(e.path(), folder).string());
  // The directory iterator promises no order, so without the sort the comparisons would depend on
  // the file system. Folders count as entries too, which is why "Temp" itself turns up in an
  // expected list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ArchiveFile, JlhaArchivesListAndExtractUnderTheBareName) {
  kvtest::TTempHome home;
  // Debian's lha lists what jlha made.
  for (const char* f : {"one.lzh", "three.lzh"})
    EXPECT_EQ(kv::RunProgramHiddenAndWait({"lha", "l", kFixtures + f}), 0);
  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchive(kFixtures + "one.lzh", "*", members), kv::arOk);
  EXPECT_EQ(Names(members), std::vector<std::string>{"one.hgl"});

  ASSERT_EQ(kv::ListArchive(kFixtures + "three.lzh", "*", members), kv::arOk);
  // An ASSERT, because members[2] is used below and would be out of range if fewer members were
  // listed.
  ASSERT_EQ(Names(members), (std::vector<std::string>{"first.hgl", "second.hgl", "a/b/deep.hgl"}));
  EXPECT_EQ(members[2].baseName, "deep.hgl");

  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  std::string path;
  int err = 0;
  ASSERT_EQ(kv::ExtractArchiveMember(kFixtures + "three.lzh", members[2], temp, path, err), kv::arOk);
  // The member's own folders are dropped: "a/b/deep.hgl" goes straight into the target folder, and
  // the listing of that folder at the end shows that no "a" was made.
  EXPECT_EQ(path, temp + "/deep.hgl");
  EXPECT_EQ(kvtest::ReadText(path), "IN;SP1;CI200;\n");
  // The compressed member of the other archive.
  ASSERT_EQ(kv::ListArchive(kFixtures + "one.lzh", "*", members), kv::arOk);
  // members now holds the listing of one.lzh. The index has to come from a listing of the same
  // archive that is passed here.
  ASSERT_EQ(kv::ExtractArchiveMember(kFixtures + "one.lzh", members[0], temp, path, err), kv::arOk);
  EXPECT_EQ(kvtest::ReadText(path), "IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000,0,0;\n");
  EXPECT_EQ(Tree(temp), (std::vector<std::string>{"deep.hgl", "one.hgl"}));
}

TEST(ArchiveFile, HostileLzhNamesLandOnlyUnderTheirBareNames) {
  kvtest::TTempHome home;
  // The extra level "w" makes an escape visible: from home/w/Temp, "../../x" would lead to home/x,
  // which is still inside the temporary home and is looked for at the end.
  const std::string root = home.root() + "/w";
  const std::string temp = root + "/Temp";
  fs::create_directories(temp);
  const std::string archive = root + "/hostile.lzh";
  // "表" in Shift-JIS is 0x95 0x5C: its trail byte is a backslash.
  const std::string sjis = "\x95\x5C.hgl";
  kvtest::WriteLzh(archive, {{"../../x", "up"},
                             {"/etc/y", "absolute"},
                             {"..\\..\\z", "backslashes"},
                             {"dir\\" + sjis, "shift-jis"},
                             {"..", "dots"},
                             {"sub/", "empty name"}});
  // The archive is a real LZH file: Debian's lha lists it.
  EXPECT_EQ(kv::RunProgramHiddenAndWait({"lha", "l", archive}), 0);

  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchive(archive, "*", members), kv::arOk);
  std::vector<std::string> bases;
  for (const auto& m : members) bases.push_back(m.baseName);
  // Six members go in and four come out: ".." and "sub/" leave no usable bare name. The Shift-JIS
  // name has to be decoded before it is split at backslashes; split as raw bytes, 0x95 0x5C ".hgl"
  // would end up as just ".hgl".
  EXPECT_EQ(bases, (std::vector<std::string>{"x", "y", "z", "表.hgl"}));
  // The full name is converted as well: the backslash after "dir" becomes a slash and the rest
  // becomes UTF-8.
  EXPECT_EQ(members[3].name, "dir/表.hgl");
  for (const auto& m : members) {
    std::string path;
    int err = 0;
    ASSERT_EQ(kv::ExtractArchiveMember(archive, m, temp, path, err), kv::arOk) << m.name;
    EXPECT_EQ(path, temp + "/" + m.baseName);
  }
  EXPECT_EQ(kvtest::ReadText(temp + "/表.hgl"), "shift-jis");
  // Nothing was written outside "Temp".
  EXPECT_EQ(Tree(root),
            (std::vector<std::string>{"Temp", "Temp/x", "Temp/y", "Temp/z", "Temp/表.hgl", "hostile.lzh"}));
  // Tree(root) can't see above "w", so the place "../../x" points to is checked separately.
  EXPECT_FALSE(fs::exists(home.root() + "/x"));
}

TEST(ArchiveFile, ZipLinksAndFoldersAreSkippedAndNamesDecoded) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  const std::string archive = home.root() + "/mixed.zip";
  ASSERT_TRUE(kvtest::WriteZipWithPython(
      archive,
      {"drawings/", "drawings/plan.hgl=IN;", "link.hgl->/etc/passwd", "../../evil.hgl=up", "図面.hgl=jp"}));
  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchive(archive, "*", members), kv::arOk);
  // The full name stays as stored, "../../evil.hgl" included. Only the bare name decides where a
  // member is written, so code that builds a path must not use the full one.
  EXPECT_EQ(Names(members), (std::vector<std::string>{"drawings/plan.hgl", "../../evil.hgl", "図面.hgl"}));
  for (const auto& m : members) {
    std::string path;
    int err = 0;
    ASSERT_EQ(kv::ExtractArchiveMember(archive, m, temp, path, err), kv::arOk) << m.name;
  }
  EXPECT_EQ(Tree(temp), (std::vector<std::string>{"evil.hgl", "plan.hgl", "図面.hgl"}));
  EXPECT_EQ(kvtest::ReadText(temp + "/図面.hgl"), "jp");
  // The mask chooses among the bare names.
  ASSERT_EQ(kv::ListArchive(archive, "p*", members), kv::arOk);
  // "p*" finds "drawings/plan.hgl" although the full name begins with "d".
  EXPECT_EQ(Names(members), std::vector<std::string>{"drawings/plan.hgl"});
}

TEST(ArchiveFile, ExtractionReplacesALinkInsteadOfWritingThroughIt) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  const std::string victim = home.root() + "/victim.txt";
  kvtest::WriteText(victim, "keep");
  // The link bears the very name the member is extracted to. Opening that path for writing would
  // follow the link and overwrite victim.txt.
  fs::create_symlink(victim, temp + "/one.hgl");
  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchive(kFixtures + "one.lzh", "*", members), kv::arOk);
  std::string path;
  int err = 0;
  ASSERT_EQ(kv::ExtractArchiveMember(kFixtures + "one.lzh", members[0], temp, path, err), kv::arOk);
  EXPECT_EQ(kvtest::ReadText(victim), "keep");
  // The link must have given way to a file of its own; an unchanged victim alone would not show
  // that.
  EXPECT_FALSE(fs::is_symlink(path));
  // A folder that is a link is not written into.
  fs::create_symlink(temp, home.root() + "/TempLink");
  EXPECT_EQ(kv::ExtractArchiveMember(kFixtures + "one.lzh", members[0], home.root() + "/TempLink", path, err),
            kv::arWriteFailed);
}

TEST(ArchiveFile, ExtractionStopsBeforeTheDiskIsFull) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchive(kFixtures + "one.lzh", "*", members), kv::arOk);
  std::string path;
  int err = 0;
  // A reserve beyond the free space stands for a member larger than the disk.
  const uint64_t free = fs::space(temp).available;
  // The sixth argument is the space that must stay free. Asking for 1 MiB more than is available
  // fails even for a tiny member, and the margin absorbs small changes in free space between the
  // two calls.
  EXPECT_EQ(kv::ExtractArchiveMember(kFixtures + "one.lzh", members[0], temp, path, err, free + (1 << 20)),
            kv::arWriteFailed);
  // err carries the errno value, which tells a full disk from other write failures that share
  // arWriteFailed.
  EXPECT_EQ(err, ENOSPC);
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST(ArchiveFile, DamagedAndUnservedArchives) {
  kvtest::TTempHome home;
  const std::string dir = home.root();
  kvtest::WriteText(dir + "/noise.zip", std::string(300, '\x5A'));
  kvtest::WriteLzh(dir + "/badsum.lzh", {{"a.hgl", "IN;"}}, true);
  // A ZIP cut in the middle of its data.
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/full.zip", {"a.hgl=" + std::string(4000, 'x') + "y"}));
  const std::string full = kvtest::ReadText(dir + "/full.zip");
  // The central directory of a ZIP stands at its end, so the first 40 bytes hold the start of the
  // member but no directory.
  kvtest::WriteText(dir + "/cut.zip", full.substr(0, 40));
  kvtest::WriteText(dir + "/empty.lzh", "");
  const std::string three = kvtest::ReadText(kFixtures + "three.lzh");
  kvtest::WriteText(dir + "/cut.lzh", three.substr(0, 70));

  struct TCase {
    const char* file;
    int status;
  } cases[] = {{"noise.zip", kv::arAbnormal}, {"badsum.lzh", kv::arAbnormal}, {"cut.zip", kv::arAbnormal},
               {"empty.lzh", kv::arAbnormal}, {"cut.lzh", kv::arAbnormal},    {"missing.zip", kv::arAbnormal},
               {"full.rar", kv::arNotServed}};
  // Neither missing.zip nor full.rar is ever created. They still give different results, so the
  // refusal of ".rar" rests on the name and comes before any attempt to read the file.
  for (const TCase& c : cases) {
    std::vector<kv::TArchiveMember> members;
    EXPECT_EQ(kv::ListArchive(dir + "/" + c.file, "*", members), c.status) << c.file;
    EXPECT_TRUE(members.empty()) << c.file;
  }
}

}  // namespace

namespace {

// A ZIP of one member of `size` zero bytes, written by Python as a stream
// (sizes in a trailing descriptor, none in the member's header) or seekable.
bool WriteZeroZip(const std::string& path, long size, bool stream) {
  // Arguments are the path, the size and the stream flag. Stream offers no seek or tell, so
  // zipfile can't go back to fill in the header and puts the sizes after the data. Zeros are
  // written at most 1 MiB at a time, which keeps the whole member out of memory.
  static const char kScript[] = R"(
import sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(sys.argv[1], 'wb') as f:
    target = Stream(f) if sys.argv[3] == '1' else f
    with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
        with z.open('big.hgl', 'w', force_zip64=False) as m:
            left = int(sys.argv[2])
            while left > 0:
                n = min(left, 1 << 20)
                m.write(bytes(n))
                left -= n
)";
  return kv::RunProgramHiddenAndWait(
             {"python3", "-c", kScript, path, std::to_string(size), stream ? "1" : "0"}) == 0;
}

}  // namespace

TEST(ArchiveFile, AMemberIsExtractedOnlyUpToItsArchivesBound) {
  // The bound: in proportion to the archive, with a floor and a cap.
  EXPECT_EQ(kv::ArchiveMemberLimit(1000), kv::kArchiveMemberFloor);
  // The factor is 100: 10 MiB allows 1000 MiB. By the same rule 1000 bytes would allow only
  // 100,000, so the floor applies above, and 1 TiB runs into the cap below.
  EXPECT_EQ(kv::ArchiveMemberLimit(uint64_t(10) << 20), uint64_t(1000) << 20);
  EXPECT_EQ(kv::ArchiveMemberLimit(uint64_t(1) << 40), kv::kArchiveMemberCap);

  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  // Both layouts must give the same result, whether or not the member's header states its size.
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "sizes after the data" : "sizes in the header");
    // 70 MB of zeros pack into well under a megabyte: past the floor of
    // 64 MiB, refused, and nothing is left behind.
    const std::string zip = home.root() + (stream ? "/stream.zip" : "/seek.zip");
    ASSERT_TRUE(WriteZeroZip(zip, 70L << 20, stream));
    ASSERT_LT(fs::file_size(zip), 1u << 20);
    std::vector<kv::TArchiveMember> members;
    ASSERT_EQ(kv::ListArchive(zip, "*", members), kv::arOk);
    ASSERT_EQ(members.size(), 1u);
    std::string path;
    int err = 0;
    // Works both ways: 0 asks for the archive's own bound, which is written back, while a nonzero
    // value, as further down, is used as the bound itself.
    uint64_t limit = 0;
    EXPECT_EQ(kv::ExtractArchiveMember(zip, members[0], temp, path, err, 0, &limit), kv::arTooLarge);
    EXPECT_EQ(limit, kv::kArchiveMemberFloor);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(fs::is_empty(temp));
    // A bound above the member lets it out whole.
    limit = uint64_t(80) << 20;
    ASSERT_EQ(kv::ExtractArchiveMember(zip, members[0], temp, path, err, 0, &limit), kv::arOk);
    EXPECT_EQ(fs::file_size(path), uint64_t(70) << 20);
    // The next pass expects an empty folder after its refused extraction, so the file from this
    // one has to go.
    fs::remove(path);
  }
}

TEST(ArchiveFile, ArchivesInMemoryListAndReadAsFilesDo) {
  const std::string bytes = kvtest::ReadText(kFixtures + "three.lzh");
  // The span only points into bytes, which must stay alive and unchanged while data is in use.
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<kv::TArchiveMember> members;
  ASSERT_EQ(kv::ListArchiveMemory(data, "*", members), kv::arOk);
  ASSERT_EQ(Names(members), (std::vector<std::string>{"first.hgl", "second.hgl", "a/b/deep.hgl"}));
  std::string member;
  ASSERT_EQ(kv::ReadArchiveMemberMemory(data, members[2], 1000, member), kv::arOk);
  EXPECT_EQ(member, "IN;SP1;CI200;\n");
  // The member has 14 bytes, so a bound of 5 refuses it. The string still held the text of the
  // previous read, so finding it empty shows that a refusal clears it.
  EXPECT_EQ(kv::ReadArchiveMemberMemory(data, members[2], 5, member), kv::arTooLarge);
  EXPECT_TRUE(member.empty());
  EXPECT_EQ(kv::ListArchiveMemory(data.first(40), "*", members), kv::arAbnormal);
}
