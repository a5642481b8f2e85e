/*
 * Checks how the program's settings become text, one value per numbered line, and how that text is
 * read back. Most tests take the text of some settings, change a line, the line count or single
 * bytes, load the result into fresh settings and write those out again. Comparing the two texts
 * covers every stored value at once, so few fields need checks of their own. The later tests work
 * with real files in a temporary home: saving, refusing what is not a regular file, and loading
 * the pen tables that the settings name by number.
 */
#include "program/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/file_util.h"
#include "program/error_report.h"
#include "program/pen_tables.h"
#include "tests/test_support.h"

namespace {

using kv::TSettings;
using kv::TWindowPlacement;

// Expects each line, the last one included, to end in CR LF, as SettingsText writes them. The line
// ends are dropped, and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Puts the line end after every line, the last one too, so SplitLines followed by JoinLines gives
// back the same bytes.
std::string JoinLines(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + eol;
  return s;
}

// The default file with line `line` (1-based) replaced.
std::string DefaultsWithLine(int line, const std::string& value) {
  std::vector<std::string> lines = SplitLines(kv::SettingsText(TSettings{}, TWindowPlacement{}));
  // at() throws for a line number outside the file, so a wrong row in a test table fails loudly
  // instead of changing nothing.
  lines.at(std::size_t(line - 1)) = value;
  return JoinLines(lines);
}

// Each call starts from fresh settings, so nothing carries over from an earlier load. The window
// placement is dropped; tests that need it call LoadSettingsFromText themselves.
TSettings Load(const std::string& text, int* rc = nullptr) {
  TSettings s;
  TWindowPlacement w;
  const int r = kv::LoadSettingsFromText(s, text, w);
  if (rc) *rc = r;
  return s;
}

// Every setting changed from its default, one per value code.
TSettings ChangedSettings() {
  TSettings s;
  // The empty entry between two names must keep its own line, or the names after it would move up.
  // The last name checks that UTF-8 bytes pass through unchanged.
  s.RecentFiles = {"/d/a.hgl", "/d/b c.plt", "", "x", "日本.hgl"};
  s.PaperStandard = 3;
  s.ExportPaperStandard = 2;
  s.ShowCommentPropsOnInput = true;
  s.DxfOutputFileType = 1;
  s.ArcJudgeAngle = 0.25f;
  s.DimSpareReal = -12.5;
  s.DimTextSlant = 0.1;
  s.DimDecimals = -2;
  s.DimScale = 2.5;
  s.DimArrows = {0, 1, 0, 1};
  // The three parts are packed into one number: 2047 * 2^20 + 1023 * 2^10 + 1023 = 2147483647, the
  // largest value a signed 32-bit integer holds.
  s.TextSizeTable[0] = {2047, 1023, 1023};
  s.TextSizeTable[4] = {35, 25, 5};
  s.DxfExportVersion = 4;
  s.DxfExportCharset = 3;
  s.ExtensionLists[5] = "dwg";
  s.ExtensionLists[0] = "hgl;plt;hp2";
  s.DefaultPlotAreaWidth = 47520;
  // Five decimals, as many as the line is written with; a sixth would be lost and the text would
  // still compare equal.
  s.PdfScaleX = 1.00123;
  s.PdfScaleY = 0.99876;
  s.PdfScaleThird = 0.5;
  s.ToolbarsShown[1] = false;
  s.ToolbarsShown[11] = false;
  s.LengthUnitIndex = 5;
  s.PenRemapTableNumber = 7;
  s.IgesPenColors = {8, 1, 0, 9, 5, 6, 7, 2};
  s.ZoomIconMode = 0;
  s.WheelDirection = 1;
  s.OpenAsCommentsSetting = true;
  s.MultiPageSetting = true;
  s.CommentLayerShown = 0xFFFFF;
  s.LineCommentWidth = 0.55;
  s.CommentLineTypeLengths[13] = 1;
  s.ReqLinEndOnLine = true;
  s.ReqLinAnyPen = true;
  s.PenTableNumber = 20;
  // X and Y share one line as tens and units, here 21. X must not be 9, which stands for a
  // position that was not given.
  s.PlotPositionX = 2;
  s.PlotPositionY = 1;
  // This value and the next two share one line as units, tens and hundreds: 7 + 10 * 4 + 100 * 1 =
  // 147. Only the low byte is kept on reading, so the sum has to stay below 256.
  s.PlotInterface = 7;
  s.MaxAutoPaper = 4;
  s.AutoSelectPaperSetting = 1;
  s.PlotScale = 0.125;
  s.ExportScales[6] = 100;
  s.PlotDivideIndex = 4;
  s.LineKindPatternLengths[14] = -3;
  s.ExportAutoScales[4] = true;
  s.PaperMarginTop = 20;
  s.PaperMarginLeft = 5;
  s.TextFontNames[3] = {"IPAGothic", 128};
  s.RequestedRotation = 4;
  s.KanjiFontLevel = 2;
  s.GridPitchX = 12.345;
  s.GridOriginY = -4;
  s.FineGridColor = 0x123456;
  s.DisplayProcedure = 1;
  return s;
}

// Compares the first text with the text written after reading it. A field that is written but not
// read, or read from another line, shows up as a difference as soon as its value is not the
// default, hence the second start value.
TEST(SettingsFile, WriteReadWriteGivesTheSameBytes) {
  for (const TSettings& start : {TSettings{}, ChangedSettings()}) {
    // The order is width, height, top, left. The negative top checks that a window partly above
    // the screen keeps its sign.
    TWindowPlacement w{1024, 700, -5, 30};
    const std::string first = kv::SettingsText(start, w);
    TSettings s;  // the command line gave nothing
    TWindowPlacement w2;
    ASSERT_EQ(kv::LoadSettingsFromText(s, first, w2), kv::stOk);
    EXPECT_EQ(kv::SettingsText(s, w2), first);
    EXPECT_EQ(w2.Width, 1024);
    EXPECT_EQ(w2.Top, -5);
  }
}

TEST(SettingsFile, HasAllLinesWithCrLfAndTheVersionFirst) {
  const std::string text = kv::SettingsText(TSettings{}, TWindowPlacement{});
  const auto lines = SplitLines(text);
  // ASSERT rather than EXPECT, because the checks below index far into the vector and must not run
  // on a shorter one. Index n holds line n + 1 of the file.
  ASSERT_EQ(lines.size(), 261u);
  EXPECT_EQ(lines[0], "Version 10.06");
  EXPECT_EQ(lines[9], "0 0.001000");  // line 10: B, blank, R 8:6
  EXPECT_EQ(lines[16], "  0.000");    // line 17: R 7:3
  EXPECT_EQ(lines[28], "1.000");      // line 29: R 5:3
  EXPECT_EQ(lines[69], "1.00000 1.00000 1.00000");
  // One digit for each of the twelve toolbars, 1 meaning shown.
  EXPECT_EQ(lines[75], "111111111111");
  // One digit for each of the eight IGES pens, so by default pen n has colour n.
  EXPECT_EQ(lines[83], "12345678");
  EXPECT_EQ(lines[103], "0.30");  // line 104: R 4:2
  EXPECT_EQ(lines[251], "255");   // clRed
  EXPECT_EQ(lines[256], "800");
}

// Each stored extension list sits on the line its row names, and the
// fixed lists are not written.
TEST(SettingsFile, EachExtensionRowIsStoredOnItsLine) {
  // Built piece by piece: g++ 12 warns falsely on "x" + std::string.
  const auto mark = [](int i) {
    std::string m = "x";
    m += std::to_string(i);
    return m;
  };
  TSettings s;
  // Every list gets a text of its own, so a list stored on another's line cannot pass unnoticed.
  for (int i = 0; i < kv::kExtensionListCount; ++i) s.ExtensionLists[std::size_t(i)] = mark(i);
  const std::string text = kv::SettingsText(s, TWindowPlacement{});
  const auto lines = SplitLines(text);
  for (const kv::TExtensionRow& row : kv::kExtensionRows) {
    // Row types count from 1 while the lists count from 0.
    const std::string list = mark(row.type - 1);
    if (row.settingsLine == 0)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), list), 0) << row.caption;
    else
      EXPECT_EQ(lines[std::size_t(row.settingsLine - 1)], list) << row.caption;
  }
}

// Covers the lines that pack several settings into one number. The values differ within each
// group, so swapped places would change the result.
TEST(SettingsFile, ValueCodes) {
  TSettings s;
  s.TextSizeTable[0] = {12, 3, 7};
  s.ReqLinCrossing = true;
  s.ReqLinFourthSwitch = true;
  s.PlotPositionX = 1;
  s.PlotPositionY = 2;
  s.PlotInterface = 6;
  s.MaxAutoPaper = 2;
  s.AutoSelectPaperSetting = 1;
  s.PaperStandard = 4;
  s.ExportPaperStandard = 1;
  s.DimDecimals = -1;
  const auto lines = SplitLines(kv::SettingsText(s, TWindowPlacement{}));
  EXPECT_EQ(lines[44], std::to_string(12 * 1048576 + 3 * 1024 + 7));  // P10
  // Crossing is worth 4 and the fourth switch 1, which makes 5; the two switches left off would
  // add 8 and 2.
  EXPECT_EQ(lines[152], "5");                                         // 8a + 4b + 2c + d
  EXPECT_EQ(lines[157], "12");                                        // tens X, units Y
  EXPECT_EQ(lines[182], "126");                                       // u + 10t + 100h
  // The export standard is the tens digit and the paper standard the units: 10 * 1 + 4 = 14.
  EXPECT_EQ(lines[6], "14");                                          // D2
  EXPECT_EQ(lines[24], "-1");                                         // signed byte
}

// Values that SettingsText would not write itself but that are still accepted: short lines, odd
// spacing, numbers that wrap to a byte. Each case changes one line of the default file and checks
// only the settings on that line.
TEST(SettingsFile, LinesAsTheyAreRead) {
  struct Case {
    int line;
    const char* value;
    std::function<bool(const TSettings&)> check;
  };
  const std::vector<Case> cases = {
      {76, "101",
       [](const TSettings& s) {
         // Only three digits are given. They set the first three toolbars, and the others keep
         // their default, which is shown.
         return s.ToolbarsShown[0] && !s.ToolbarsShown[1] && s.ToolbarsShown[2] && s.ToolbarsShown[11];
       }},
      {84, "81",
       [](const TSettings& s) { return s.IgesPenColors == std::array<uint8_t, 8>{8, 1, 3, 4, 5, 6, 7, 8}; }},
      {101, "3", [](const TSettings& s) { return s.CommentLayerShown == 3; }},
      {70, "1.5",
       [](const TSettings& s) { return s.PdfScaleX == 1.5 && s.PdfScaleY == 1.5 && s.PdfScaleThird == 1.0; }},
      {70, "1.5 0.75",
       [](const TSettings& s) {
         // With two numbers the second is Y. With one number, as in the case before, Y takes the
         // value of X; the third scale stays at 1 until a third number is given.
         return s.PdfScaleX == 1.5 && s.PdfScaleY == 0.75 && s.PdfScaleThird == 1.0;
       }},
      {70, "1.5 0.75 2", [](const TSettings& s) { return s.PdfScaleThird == 2.0; }},
      {8, "abc", [](const TSettings& s) { return s.ShowCommentPropsOnInput; }},
      {8, "0", [](const TSettings& s) { return !s.ShowCommentPropsOnInput; }},
      {12, "0", [](const TSettings& s) { return !s.DimMacroize; }},
      {12, "7", [](const TSettings& s) { return s.DimMacroize; }},
      {10, "1", [](const TSettings& s) { return s.DxfOutputFileType == 1 && s.ArcJudgeAngle == 0.001f; }},
      {10, "x 0.5", [](const TSettings& s) { return s.DxfOutputFileType == 1 && s.ArcJudgeAngle == 0.5f; }},
      {10, "0   0.020000",
       [](const TSettings& s) { return s.DxfOutputFileType == 0 && s.ArcJudgeAngle == 0.02f; }},
      {15, "300", [](const TSettings& s) { return s.DimTextPen == 44; }},  // low byte kept
      {25, "255", [](const TSettings& s) { return s.DimDecimals == -1; }},
      {7, "21", [](const TSettings& s) { return s.PaperStandard == 1 && s.ExportPaperStandard == 2; }},
      {45, "13636615",
       [](const TSettings& s) {  // 13 * 2^20 + 5 * 2^10 + 7
         return s.TextSizeTable[0].Width == 13 && s.TextSizeTable[0].Height == 5 &&
                s.TextSizeTable[0].Space == 7;
       }},
      {153, "10",
       [](const TSettings& s) {
         // 10 = 8 + 2, so the first and third switches are on.
         return s.ReqLinEndOnLine && !s.ReqLinCrossing && s.ReqLinAnyPen && !s.ReqLinFourthSwitch;
       }},
      {183, "321",
       [](const TSettings& s) {  // 321 mod 256 = 65
         // 65 splits into units 5, tens 6 and hundreds 0, so the 3 of "321" has no effect on the
         // last setting.
         return s.PlotInterface == 5 && s.MaxAutoPaper == 6 && s.AutoSelectPaperSetting == 0;
       }},
      {158, "21", [](const TSettings& s) { return s.PlotPositionX == 2 && s.PlotPositionY == 1; }},
      {21, "-1.25e-3", [](const TSettings& s) { return s.DimTextSlant == -1.25e-3; }},
      {29, "  2.500", [](const TSettings& s) { return s.DimScale == 2.5; }},
      {93, "1", [](const TSettings& s) { return s.MultiPageSetting && s.MultiPageMode; }},
      {92, "1", [](const TSettings& s) { return s.OpenAsCommentsSetting && s.OpenAsCommentsMode; }},
      {136, "4",
       [](const TSettings& s) { return s.TextCommentLayer == 4 && s.TextCommentLayerInForce == 4; }},
      {23, "", [](const TSettings& s) { return s.DimFontName.empty(); }},
  };
  // The result must be stOk in each case: an unusual value is not a reason to refuse the file.
  for (const Case& c : cases) {
    int rc = -1;
    const TSettings s = Load(DefaultsWithLine(c.line, c.value), &rc);
    EXPECT_EQ(rc, kv::stOk);
    EXPECT_TRUE(c.check(s)) << "line " << c.line << " = \"" << c.value << "\"";
  }
}

// A value that cannot be used is dropped on its own, and the load still succeeds. Several cases
// sit just past a limit: 16 is one more than four switches can add up to (8 + 4 + 2 + 1), and
// 16777216 is 2^24, one past the largest 24-bit colour.
TEST(SettingsFile, UnusableValuesKeepTheirDefaults) {
  const TSettings def;
  struct Case {
    int line;
    std::string value;
  };
  // Every one of these leaves the whole file at its defaults.
  const std::vector<Case> cases = {
      {16, "abc"},
      {16, "99999999999"},
      {16, "12 34"},
      {16, ""},
      {29, "0"},
      {29, "nan"},
      {29, "inf"},
      {29, "-1"},
      {29, "0.0004"},  // written "0.000", which would not read back
      {194, "0.0004"},
      {70, "0.000001 1 1"},  // written "0.00000"
      {50, "1e999"},
      {65, "0"},
      {65, "-15120"},
      {80, "9"},
      {83, "21"},
      {157, "50"},
      {187, "3"},
      {197, "5"},
      {243, "0"},
      {7, "55"},
      {252, "16777216"},
      {70, "a b"},
      {70, "0"},
      {153, "16"},
      {183, "9"},
      {9, std::string(5000, 'x')},
      {41,
       "a\x01"
       "b"},
      {76, ""},
      {10, ""},
      {84, "x"},
  };
  for (const Case& c : cases) {
    int rc = -1;
    TSettings s = Load(DefaultsWithLine(c.line, c.value), &rc);
    EXPECT_EQ(rc, kv::stOk);
    // Comparing the whole text also proves that the bad line did not disturb its neighbours.
    EXPECT_EQ(kv::SettingsText(s, TWindowPlacement{}), kv::SettingsText(def, TWindowPlacement{}))
        << "line " << c.line << " = \"" << c.value.substr(0, 20) << "\"";
  }
}

// A refused file must leave the settings untouched, even though every line after the first is
// good.
TEST(SettingsFile, VersionMismatchAndMissingFileChangeNothing) {
  const std::string good = kv::SettingsText(ChangedSettings(), TWindowPlacement{});
  // The first line has to match byte for byte: a trailing space, a small letter or a byte order
  // mark in front is refused just like another version.
  for (const char* first :
       {"Version 10.05", "Version 10.06 ", "version 10.06", "", "\xEF\xBB\xBFVersion 10.06"}) {
    std::string text = good;
    // Replaces only the text before the first CR LF, so the line count stays right and the version
    // is the sole reason for refusal.
    text.replace(0, text.find("\r\n"), first);
    int rc = -1;
    const TSettings s = Load(text, &rc);
    EXPECT_EQ(rc, kv::stVersionMismatch) << first;
    EXPECT_EQ(kv::SettingsText(s, TWindowPlacement{}), kv::SettingsText(TSettings{}, TWindowPlacement{}));
  }
  EXPECT_EQ(Load("", nullptr).PenTableNumber, 0);
  kvtest::TTempHome home;
  TSettings s;
  TWindowPlacement w;
  EXPECT_EQ(kv::LoadSettings(s, home.root() + "/missing.PAR", w), kv::stCannotOpen);
}

// A name with a line break once split a text line in two and shifted every
// later setting by one; the file must keep exactly one value per line.
TEST(SettingsFile, LineBreaksInTextsNeverShiftTheFile) {
  // The NUL case gives its length, 10, because a string built from a plain literal would stop at
  // the NUL and test only "/d/a".
  const struct {
    const char* what;
    std::string name;
  } names[] = {{"LF", "/d/two\nlines.hgl"},
               {"CR", "/d/a\rb.hgl"},
               {"CR LF", "/d/a\r\nb.hgl"},
               {"NUL", std::string("/d/a\0b.hgl", 10)}};
  for (const auto& n : names) {
    TSettings s = ChangedSettings();
    // The same name goes into a recent file and into an export folder, so two separate places in
    // the file are tried at once.
    s.RecentFiles[1] = n.name;
    s.ExportFolders[0] = n.name;
    const std::string text = kv::SettingsText(s, TWindowPlacement{});
    EXPECT_EQ(SplitLines(text).size(), std::size_t(kv::kSettingsLineCount)) << n.what;
    int rc = -1;
    const TSettings back = Load(text, &rc);
    ASSERT_EQ(rc, kv::stOk) << n.what;
    // A name that cannot be stored on one line is written as an empty line, not shortened or
    // altered. The checks after it look at the very next line and at settings further on, which
    // would be wrong if anything had shifted.
    EXPECT_EQ(back.RecentFiles[1], "") << n.what;
    EXPECT_EQ(back.RecentFiles[2], s.RecentFiles[2]) << n.what;
    EXPECT_EQ(back.LengthUnitIndex, s.LengthUnitIndex) << n.what;
    EXPECT_EQ(back.SurfaceResolution, s.SurfaceResolution) << n.what;
  }
  // A space is allowed in a stored text, a line break is not.
  EXPECT_TRUE(kv::IsSettingsText("/d/plan 1.hgl"));
  EXPECT_FALSE(kv::IsSettingsText("a\nb"));
}

// A file with the right version but a line too many or too few is damaged:
// nothing of it is taken, so no value lands on another's line.
TEST(SettingsFile, AWrongLineCountIsDamaged) {
  const TSettings changed = ChangedSettings();
  const std::vector<std::string> good = SplitLines(kv::SettingsText(changed, TWindowPlacement{}));
  // Applies an edit to a copy of the good lines, so the cases do not affect each other. An edit
  // that does nothing gives the file as written.
  auto with = [&](const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> l = good;
    edit(l);
    return JoinLines(l);
  };
  const struct {
    const char* what;
    std::string text;
    int rc;
  } cases[] = {
      {"as written", with([](auto&) {}), kv::stOk},
      {"an empty line at the end", with([](auto&) {}) + "\r\n", kv::stOk},
      {"no line end on the last line", with([](auto&) {}).substr(0, JoinLines(good).size() - 2), kv::stOk},
      {"a recent name broken in two", with([](auto& l) { l.insert(l.begin() + 3, "rest.hgl"); }),
       kv::stDamaged},
      {"an extra value at the end", with([](auto& l) { l.push_back("0"); }), kv::stDamaged},
      {"the last line missing", with([](auto& l) { l.pop_back(); }), kv::stDamaged},
      {"cut after line 100", with([](auto& l) { l.resize(100); }), kv::stDamaged},
  };
  for (const auto& c : cases) {
    int rc = -1;
    const TSettings s = Load(c.text, &rc);
    EXPECT_EQ(rc, c.rc) << c.what;
    // Both branches give a temporary copy, and binding it to the const reference keeps it alive
    // until the end of this pass.
    const TSettings& expected = c.rc == kv::stOk ? changed : TSettings{};
    EXPECT_EQ(kv::SettingsText(s, TWindowPlacement{}), kv::SettingsText(expected, TWindowPlacement{}))
        << c.what;
  }
}

// Only a regular file is read: a FIFO in its place must not stop the start
// and a link to a device that never ends is refused.
TEST(SettingsFile, OnlyARegularFileIsRead) {
  kvtest::TTempHome home;
  // Opening a FIFO that has no writer would block, and /dev/zero never reaches an end, so both
  // must be turned away before any reading starts.
  const std::string fifo = home.root() + "/fifo.PAR", zero = home.root() + "/zero.PAR",
                    linked = home.root() + "/linked.PAR", real = home.root() + "/real.PAR";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  ASSERT_EQ(kv::SaveSettings(kv::TRunState{}, ChangedSettings(), real, TWindowPlacement{}), 0);
  std::filesystem::create_symlink(real, linked);
  TSettings s;
  TWindowPlacement w;
  EXPECT_EQ(kv::LoadSettings(s, fifo, w), kv::stCannotOpen);
  EXPECT_EQ(kv::LoadSettings(s, zero, w), kv::stCannotOpen);
  // After two refusals the settings and the window still hold their defaults. The same objects
  // then go into the load that succeeds.
  EXPECT_EQ(kv::SettingsText(s, w), kv::SettingsText(TSettings{}, TWindowPlacement{}));
  EXPECT_EQ(kv::LoadSettings(s, linked, w), kv::stOk);  // a link to a regular file is followed
  EXPECT_EQ(s.LengthUnitIndex, ChangedSettings().LengthUnitIndex);
}

TEST(SettingsFile, CommandLineValuesWinOverTheFile) {
  const std::string text =
      kv::SettingsText(ChangedSettings(), TWindowPlacement{});  // table 20, position 2/1, margins 20/0/0/5
  // Values set before the load stand for the command line. The loader knows them by their
  // difference from the default: table number not 0, X position not 9, a margin not 0.
  TSettings s;
  s.PenTableNumber = 3;
  s.PlotPositionX = 0;
  s.PlotPositionY = 1;
  s.PaperMarginTop = 7;
  TWindowPlacement w;
  ASSERT_EQ(kv::LoadSettingsFromText(s, text, w), kv::stOk);
  EXPECT_EQ(s.PenTableNumber, 3);
  EXPECT_EQ(s.PlotPositionX, 0);
  EXPECT_EQ(s.PlotPositionY, 1);
  EXPECT_EQ(s.PaperMarginTop, 7);
  // The file says 5 here. Giving one margin counts as giving all four, so the left margin keeps
  // its 0 instead of being mixed with the file's.
  EXPECT_EQ(s.PaperMarginLeft, 0);
  EXPECT_EQ(s.RequestedRotation, 4);  // the lines after them are read in place

  TSettings t;  // not given: X position 9
  ASSERT_EQ(kv::LoadSettingsFromText(t, text, w), kv::stOk);
  EXPECT_EQ(t.PenTableNumber, 20);
  EXPECT_EQ(t.PlotPositionX, 2);
  EXPECT_EQ(t.PaperMarginLeft, 5);
}

TEST(SettingsFile, DamagedFilesLoadWithoutCrashing) {
  const std::string good = kv::SettingsText(ChangedSettings(), TWindowPlacement{});
  // Truncated: no line can be trusted, so nothing is taken (damaged).
  const std::size_t cut = good.find("\r\nhgl;plt;hp2");
  // The cut falls after a CR LF, so the text ends with a complete line and only the line count
  // tells that the rest is gone.
  TSettings t = Load(good.substr(0, cut + 2));
  EXPECT_EQ(t.DxfExportCharset, TSettings{}.DxfExportCharset);
  EXPECT_EQ(t.ExtensionLists[0], "hgl");
  EXPECT_EQ(t.PenTableNumber, 0);
  // LF line ends read like CR LF.
  std::string lf = good;
  // Erases just the CR of each pair and leaves the LF as the line end.
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  EXPECT_EQ(kv::SettingsText(Load(lf), TWindowPlacement{}), good);
  // Garbage after a good version line, and single damaged bytes anywhere.
  std::mt19937 rng(12345);
  // The seed is fixed, so a failing round comes back on the next run. The first 100 rounds replace
  // everything after the version line; the other 200 overwrite up to eight bytes of a good file.
  for (int round = 0; round < 300; ++round) {
    std::string text = good;
    if (round < 100) {
      // The version line is 13 characters plus CR LF, so random bytes start at index 15. The
      // shortest text, 14 bytes, ends in the middle of that line end.
      text.resize(14 + rng() % 3000);
      for (std::size_t i = 15; i < text.size(); ++i) text[i] = char(rng());
    } else {
      for (int k = 0; k < 8; ++k) text[15 + rng() % (text.size() - 15)] = char(rng());
    }
    TSettings s = Load(text);
    // These limits hold whether the file was taken or refused, since the defaults lie within them
    // too. X may be 9 because that is the default for a position not given.
    EXPECT_LE(s.LengthUnitIndex, 5);
    EXPECT_LE(s.PenTableNumber, 20);
    EXPECT_LE(s.PlotPositionX, 9);
    EXPECT_GT(s.DefaultPlotAreaWidth, 0);
    EXPECT_GE(s.RequestedRotation, 1);
    EXPECT_LE(s.RequestedRotation, 4);
    EXPECT_GT(s.PlotScale, 0);
    (void)kv::SettingsText(s, TWindowPlacement{});
  }
}

TEST(SettingsFile, OpenDialogFilters) {
  std::string star, dot;
  // One list gives two forms of pattern, "*.p21" and ".p21", with the separators kept.
  kv::ExtensionPatterns("p21;sfc", star, dot);
  EXPECT_EQ(star, "*.p21;*.sfc");
  EXPECT_EQ(dot, ".p21;.sfc");

  TSettings s;
  kv::BuildOpenDialogFilters(s);
  EXPECT_EQ(s.OpenFilterStar,
            "HPGL(*.hgl)|*.hgl|Image(*.tif)|*.tif|PDF(*.pdf)|*.pdf|EMF(*.emf)|*.emf|DXF(*.dxf)|*.dxf|"
            "IGES(*.igs)|*.igs|GERBER(*.gbr)|*.gbr|SXF(*.p21;*.sfc)|*.p21;*.sfc|COMMENT(*.cmt)|*.cmt|All "
            "Files(*.*)|*.*");
  // The DWG entry is missing above and appears once its list has an extension. The filters are
  // strings built on request, so they must be built again after a list changes.
  s.ExtensionLists[5] = "dwg";
  s.ExtensionLists[0] = "hgl;plt";
  kv::BuildOpenDialogFilters(s);
  // The label in brackets keeps the star form in both filters; only the part after the bar changes
  // to dots.
  EXPECT_EQ(
      s.OpenFilterDot,
      "HPGL(*.hgl;*.plt)|.hgl;.plt|Image(*.tif)|.tif|PDF(*.pdf)|.pdf|EMF(*.emf)|.emf|DXF(*.dxf)|.dxf|"
      "DWG(*.dwg)|.dwg|IGES(*.igs)|.igs|GERBER(*.gbr)|.gbr|SXF(*.p21;*.sfc)|.p21;.sfc|COMMENT(*.cmt)|.cmt|"
      "All Files(*.*)|.*");
  EXPECT_EQ(kv::BuildImageFilter(s), "Image(*.tif)|.tif");
}

using RecordingSink = kvtest::TRecordingSink;

TEST(SettingsFile, SaveIsAtomicAndReportsFailure) {
  kvtest::TTempHome home;
  RecordingSink sink;
  kv::TRunState run;
  run.MessageSink = &sink;
  const std::string path = home.root() + "/Korvane.PAR";
  ASSERT_EQ(kv::SaveSettings(run, ChangedSettings(), path, TWindowPlacement{}), 0);
  EXPECT_EQ(kvtest::ReadText(path), kv::SettingsText(ChangedSettings(), TWindowPlacement{}));
  EXPECT_NE(
      kv::SaveSettings(run, TSettings{}, home.root() + "/no/such/folder/Korvane.PAR", TWindowPlacement{}), 0);
  // Exactly one message: the failed save reported itself and the successful one before it stayed
  // silent.
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find("no/such/folder/Korvane.PAR : Can not write file !"), std::string::npos);
  // No temporary file is left beside the settings file.
  int files = 0;
  // Counts regular files only, so folders inside the temporary home do not matter.
  for (const auto& e : std::filesystem::directory_iterator(home.root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A file that holds exactly the settings to save is left as it was (the
// same file, not a new one renamed over it); any other content is replaced.
TEST(SettingsFile, SaveLeavesAFileThatHoldsTheSameSettings) {
  kvtest::TTempHome home;
  RecordingSink sink;
  kv::TRunState run;
  run.MessageSink = &sink;
  const std::string path = home.root() + "/Korvane.PAR";
  const std::string text = kv::SettingsText(ChangedSettings(), TWindowPlacement{});
  std::string oneByteOff = text;
  // Flips one bit in the middle and keeps the size, so a comparison by length alone would miss the
  // change.
  oneByteOff[text.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::string stored;
    bool replaced;
  } cases[] = {
      {"the same lines", text, false},
      {"one byte short", text.substr(0, text.size() - 1), true},
      {"one byte more", text + "0", true},
      {"one byte other", oneByteOff, true},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    kvtest::WriteText(path, c.stored);
    const kv::TFileStamp before = kv::StampOf(path);
    ASSERT_EQ(kv::SaveSettings(run, ChangedSettings(), path, TWindowPlacement{}), 0) << c.what;
    EXPECT_EQ(kvtest::ReadText(path), text) << c.what;
    // A replacement is written as a new file while the old one still exists, so the two cannot
    // share an inode. An unchanged inode therefore means that the file was left alone.
    EXPECT_EQ(kv::StampOf(path).inode != before.inode, c.replaced) << c.what;
  }
  EXPECT_TRUE(sink.messages.empty());
}

TEST(SettingsFile, InitSettingsLoadsPenTablesAndResetsPens) {
  kvtest::TTempHome home;
  const std::string folder = home.root();
  kv::TPenTables pens;
  // A colour that none of the checks below expects, so pens that were not reset would show.
  pens.PenColors.fill(0x123456);
  TSettings s;
  TWindowPlacement w{1, 2, 3, 4};
  // No file: result 1, defaults in force, pen colours reset.
  EXPECT_EQ(kv::InitSettings(s, pens, folder + "/Korvane.PAR", folder, w), kv::stCannotOpen);
  EXPECT_EQ(w.Width, 800);
  EXPECT_EQ(pens.PenColors[9], 0x0000FFu);
  EXPECT_EQ(pens.PenColors[0], 0u);          // background pen black
  EXPECT_EQ(pens.PenColors[15], 0xFFFF00u);  // mark pen: colour of pen 14
  EXPECT_EQ(pens.PenTableColors[15], 0xFFFFFFu);

  // The settings file holds only the table numbers. The tables are separate files in the same
  // folder and must be there before InitSettings looks for them.
  TSettings file;
  file.PenTableNumber = 4;
  file.PenRemapTableNumber = 2;
  ASSERT_EQ(kv::SaveSettings(kv::TRunState{}, file, folder + "/Korvane.PAR", TWindowPlacement{}), 0);
  std::array<uint32_t, 256> colors{};
  std::array<uint16_t, 256> widths{};
  colors[1] = 0xABCDEF;
  widths[1] = 70;
  ASSERT_EQ(kv::WritePenTable(kv::TRunState{}, kv::PenTablePath(folder, 4), colors, widths, "four"), 0);
  std::array<uint8_t, 256> remap{};
  remap[1] = 9;
  ASSERT_EQ(kv::WritePenRemapTable(kv::TRunState{}, kv::PenRemapTablePath(folder, 2), remap, "two"), 0);
  // The settings from the first call are used again. Their table number is still 0, which counts
  // as not given, so the file's 4 is taken.
  ASSERT_EQ(kv::InitSettings(s, pens, folder + "/Korvane.PAR", folder, w), kv::stOk);
  EXPECT_EQ(s.PenTableNumber, 4);
  EXPECT_EQ(pens.PenTableColors[1], 0xABCDEFu);
  EXPECT_EQ(pens.PenWidths[1], 70);
  EXPECT_EQ(pens.PenTableName, "four");
  EXPECT_TRUE(pens.PenRemapOn);
  // The remap table sends pen 1 to pen 9, and the lookup follows it because remapping is switched
  // on.
  EXPECT_EQ(kv::SelectPenNumber(1, pens), 9);
}

}  // namespace
