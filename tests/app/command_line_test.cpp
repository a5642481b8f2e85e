// The command line as a table: plot option, batch letters, "/n", the comment
// conversion, re-joining of names split at blanks, absolute names.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kv::ParseCommandLine;
using kv::TCommandLine;

// One row of the table. noCheck comes last and has a default, so only the rows with "/n" need to
// give it.
struct TCase {
  const char* what;
  std::vector<std::string> params;
  // A blank stands for an interactive start; "/c" and "/!" both give '!'.
  char runMode;
  std::string input, output;
  bool noCheck = false;
};

// The only files that exist for the parser. Two names hold blanks, so a name split over several
// parameters can be found again by joining them; "/w/none.hgl" is left out on purpose.
const std::set<std::string> kFiles = {"/w/a.hgl", "/w/my plan.hgl", "/d/b.plt", "/w/x y z.hgl"};

// Relative names are resolved against "/w", and the lambda answers whether a file exists, so the
// cases do not depend on the disk.
TCommandLine Parse(const std::vector<std::string>& p) {
  return ParseCommandLine(p, "/w", [](const std::string& f) { return kFiles.count(f) > 0; });
}

TEST(CommandLine, Table) {
  // The existing files decide where an input ends: in "/d x y z.hgl o.dxf" the words up to "z.hgl"
  // form a known name, and the rest is the output. When no file matches, as with "none.hgl", the
  // first word is still the input.
  const std::vector<TCase> cases = {
      {"nothing", {}, ' ', "", ""},
      {"relative input made absolute", {"a.hgl"}, ' ', "/w/a.hgl", ""},
      {"absolute input", {"/d/b.plt"}, ' ', "/d/b.plt", ""},
      {"a missing input is still the input", {"none.hgl"}, ' ', "/w/none.hgl", ""},
      {"name split at a blank is re-joined", {"my", "plan.hgl"}, ' ', "/w/my plan.hgl", ""},
      {"/n then input", {"/n", "a.hgl"}, ' ', "/w/a.hgl", "", true},
      {"/n alone", {"/n"}, ' ', "", "", true},
      {"batch letter, input, output", {"/p", "a.hgl", "out.pdf"}, 'p', "/w/a.hgl", "/w/out.pdf"},
      {"batch output keeps its blanks", {"/t", "a.hgl", "my", "out.tif"}, 't', "/w/a.hgl", "/w/my out.tif"},
      {"batch input re-joined", {"/d", "x", "y", "z.hgl", "o.dxf"}, 'd', "/w/x y z.hgl", "/w/o.dxf"},
      {"batch without output", {"/j", "a.hgl"}, 'j', "/w/a.hgl", ""},
      {"batch letter alone is interactive", {"/p"}, ' ', "", ""},
      {"batch with a missing input stays a batch run",
       {"/p", "none.hgl", "o.pdf"},
       'p',
       "/w/none.hgl",
       "/w/o.pdf"},
      {"/n is no batch letter", {"/n", "/p"}, ' ', "/p", "", true},
      {"/c is no batch letter", {"/c", "a.hgl"}, '!', "/w/a.hgl", ""},
      {"/o is no batch letter", {"/o"}, ' ', "/o", ""},
      {"calibration", {"/#"}, '#', "", ""},
      {"comment conversion", {"/!", "a.hgl"}, '!', "/w/a.hgl", ""},
      {"comment conversion with a comment file", {"/c", "a.hgl", "n.cmt"}, '!', "/w/a.hgl", "/w/n.cmt"},
      {"/n then comment conversion", {"/n", "/!", "a.hgl", "c.cmt"}, '!', "/w/a.hgl", "/w/c.cmt", true},
      {"/! alone", {"/!"}, '!', "", ""},
      {"plot option then input", {"/a3", "a.hgl"}, ' ', "/w/a.hgl", ""},
      {"/a6 is no plot option: it is the input", {"/a6"}, ' ', "/a6", ""},
      {"plot option then batch", {"/a2", "/b", "a.hgl", "o.bmp"}, 'b', "/w/a.hgl", "/w/o.bmp"},
      {"plot option and a lone batch letter", {"/a2", "/b"}, ' ', "", ""},
  };
  for (const TCase& c : cases) {
    // Names the failing row, since all rows share the same four checks.
    SCOPED_TRACE(c.what);
    const TCommandLine r = Parse(c.params);
    EXPECT_EQ(r.RunMode, c.runMode);
    EXPECT_EQ(r.CurrentFileName, c.input);
    EXPECT_EQ(r.OutputFileName, c.output);
    EXPECT_EQ(r.NoInstanceCheck, c.noCheck);
  }
}

TEST(CommandLine, PlotOption) {
  TCommandLine r = Parse({"/a3", "a.hgl"});
  EXPECT_EQ(r.PenTableNumber, 3);
  EXPECT_EQ(r.PlotPositionX, 9);  // not given
  EXPECT_EQ(r.PlotPositionY, 2);

  // The adjacent literals form one parameter, "/a3010020003000400050": pen table 3, position 0 and
  // 1, then four digits for each margin in the order top, bottom, right, left.
  r =
      Parse({"/a301"
             "0020"
             "0030"
             "0040"
             "0050",
             "a.hgl"});
  EXPECT_EQ(r.PenTableNumber, 3);
  EXPECT_EQ(r.PlotPositionX, 0);
  EXPECT_EQ(r.PlotPositionY, 1);
  EXPECT_EQ(r.MarginTop, 20);
  EXPECT_EQ(r.MarginBottom, 30);
  EXPECT_EQ(r.MarginRight, 40);
  EXPECT_EQ(r.MarginLeft, 50);
  EXPECT_EQ(r.CurrentFileName, "/w/a.hgl");

  // 6 is not accepted as a pen table, so the number stays 0. Each Parse returns a new result, so
  // the 3 from before cannot linger.
  r = Parse({"/a6", "a.hgl"});
  EXPECT_EQ(r.PenTableNumber, 0);
}

// The check needs both a blank run mode and no "/n"; either a batch letter or a mode such as '!'
// or '#' turns it off.
TEST(CommandLine, OnlyInteractiveStartsCheckTheInstance) {
  EXPECT_TRUE(Parse({"a.hgl"}).ChecksInstance());
  EXPECT_FALSE(Parse({"/n", "a.hgl"}).ChecksInstance());
  // Unattended runs never hand over.
  EXPECT_FALSE(Parse({"/p", "a.hgl", "o.pdf"}).ChecksInstance());
  EXPECT_FALSE(Parse({"/!", "a.hgl"}).ChecksInstance());
  EXPECT_FALSE(Parse({"/#"}).ChecksInstance());
  // Counts the parameters as passed, so a name joined from two words still counts as 2.
  EXPECT_EQ(Parse({"my", "plan.hgl"}).ParameterCount, 2);
}

}  // namespace
