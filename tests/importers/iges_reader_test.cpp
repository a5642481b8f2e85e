// The IGES reader: records and sections, the parameter tokens, the walk,
// the drawing entity's views and annotations, seen through a dispatch
// table whose handlers record what they are called with.
#include "importers/iges/iges_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "importers/iges/iges_import.h"
#include "tests/importers/iges_test_file.h"
#include "tests/test_support.h"

namespace {

using kvtest::TIgesEntity;
using kvtest::TIgesFile;

// The handler set with TIgesHooks::Set gets no context pointer from the test, so Record needs one
// log that it can reach by itself. The log is shared by all tests in this program: Read empties it
// before a run, and a test that runs a TIgesReader directly with Recording() has to empty it too.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// "DE: image of (1, 0, 0) under the placement's transform, scale, angle";
// an unapplied transform shows as "-".
void Record(kv::TIgesReader&, int32_t de, const kv::TIgesPlacement& p, bool) {
  // One point, (1, 0, 0), shows turn and shift together: a quarter turn about Z followed by a
  // shift of (40, 80, 0) gives (40,81,0). Scale and angle are printed apart, since the placement
  // carries them beside the transform.
  char buf[160];
  if (p.applied) {
    const kv::TPoint3 q = kv::Apply(p.transform, {1, 0, 0});
    // Adding 0.0 turns a negative zero into a positive one. Without it a rotated coordinate could
    // print as "-0" and the string comparisons would fail.
    std::snprintf(buf, sizeof buf, "%d: (%.6g,%.6g,%.6g) s%.6g a%.6g", de, q.x + 0.0, q.y + 0.0, q.z + 0.0,
                  p.scale, p.angle);
  } else {
    std::snprintf(buf, sizeof buf, "%d: - s%.6g a%.6g", de, p.scale, p.angle);
  }
  Calls().push_back(buf);
}

// The table is filled once, on first use, with the same handler for every type in kDrawnTypes. A
// type outside that list leaves no trace in the log, so a missing call can also mean that the type
// has no handler.
const kv::TIgesHooks& Recording() {
  static const kv::TIgesHooks hooks = [] {
    kv::TIgesHooks h;
    for (const int32_t t : kv::TIgesHooks::kDrawnTypes) h.Set(t, &Record);
    return h;
  }();
  return hooks;
}

// What one read produced. The calls are a copy of the log, so a result kept from one Read stays
// valid when the next Read empties the log.
struct TRun {
  int code = 0;
  std::string hpgl, info, message;
  std::vector<std::string> calls;
};

// Reads from memory with the recording table in place of the real drawing, so hpgl holds what the
// reader itself writes, not the curves of the entities.
TRun Read(const std::string& text) {
  Calls().clear();
  TRun r;
  r.code = kv::ReadIgesMemory(text, true, r.hpgl, r.info, r.message, Recording());
  r.calls = Calls();
  return r;
}

// The status is four pairs of digits: blanked, subordinate, use, hierarchy. "01020304" reads as 1,
// 2, 3 and 4, and the default of zeros is a visible, independent entity that the walk draws.
TIgesEntity Line(std::string status = "00000000") {
  TIgesEntity e;
  e.type = 110;
  e.params = "110,0.,0.,0.,10.,0.,0.;";
  e.status = std::move(status);
  return e;
}

// A line whose parameters say it is an arc.
TIgesEntity Mismatched() {
  // Only the parameters change. The directory entry still says 110, and that disagreement is what
  // ends a walk.
  TIgesEntity e = Line();
  e.params = "100,0.,0.,0.,1.,0.,1.,0.;";
  return e;
}

// A view entity (410) with its matrix pointer and scale.
TIgesEntity View(int matrix, const std::string& scale) {
  // The scale is passed as text so that a test can also give one that is not a number. The matrix
  // goes into the directory entry, not into the parameters.
  TIgesEntity e;
  e.type = 410;
  e.params = "410,1," + scale + ";";
  e.matrix = matrix;
  e.status = "00000100";
  return e;
}

// The parameters are the count of views, then for each view its pointer and origin x, y, then the
// count of annotations and their pointers. Form 1 adds an angle in radians after each origin, so
// the same text means something else under form 0.
TIgesEntity Drawing(const std::string& params, int form = 0) {
  TIgesEntity e;
  e.type = 404;
  e.params = params;
  e.form = form;
  e.status = "00000100";
  return e;
}

}  // namespace

// ---- numbers ----------------------------------------------------------------------------

TEST(IgesNumbers, IntegersAndReals) {
  struct TCase {
    const char* text;
    // A nonzero position counts from 1 and tells where reading failed: "1x" gives 2. Text that
    // ends too soon gives the place after its last character, as "1E" gives 3, while empty or
    // all-blank text gives 1.
    int32_t position;  // 0 readable
    double value;
  };
  // "$" starts a hexadecimal number that fills all 32 bits, so "$ffffffff" is -1. A decimal one
  // must fit the range: 2147483648 fails at its tenth digit, the one that overflows, while
  // -2147483648 is still accepted. Blanks may surround a number but not split it.
  static const TCase kIntegers[] = {
      {"42", 0, 42},
      {"  -7", 0, -7},
      {"+3", 0, 3},
      {"$1F", 0, 31},
      {"$ffffffff", 0, -1},
      {"12  ", 0, 12},
      {"", 1, 0},
      {"   ", 1, 0},
      {"1x", 2, 0},
      {"1.0", 2, 0},
      {"2147483647", 0, 2147483647.0},
      {"2147483648", 10, 0},
      {"-2147483648", 0, -2147483648.0},
      {"1 2", 2, 0},
  };
  for (const TCase& c : kIntegers) {
    // The start value is one that no case expects, so the check below proves that the parser
    // stores a value even when it fails, namely 0.
    int32_t v = -99;
    EXPECT_EQ(kv::ParseIgesInteger(c.text, v), c.position) << '"' << c.text << '"';
    EXPECT_EQ(v, c.position == 0 ? c.value : 0) << c.text;
  }
  // An upper-case "D" marks an exponent as "E" does, but a lower-case "d" is refused where a
  // lower-case "e" is accepted. Too large a value is an error, and one too small to represent
  // becomes 0 without an error.
  static const TCase kReals[] = {
      {"1.5D2", 0, 150}, {"1.5d2", 4, 0}, {"-.5E-1", 0, -0.05}, {"1.", 0, 1},  {".5", 0, 0.5},
      {"  +2 ", 0, 2},   {"3.0D0", 0, 3}, {"", 1, 0},           {"1E", 3, 0},  {"1.0 x", 4, 0},
      {"1D5D5", 4, 0},   {"1e999", 5, 0}, {"1e-999", 0, 0},     {"- 1", 2, 0}, {".", 2, 0},
  };
  for (const TCase& c : kReals) {
    double v = -99;
    EXPECT_EQ(kv::ParseIgesReal(c.text, v), c.position) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(v, c.position == 0 ? c.value : 0) << c.text;
  }
}

// ---- records and the Global section ----------------------------------------------------------

// Lines ended by CR LF, LF or CR read alike; so do records of 81
// characters without line ends (the 81st a blank or any other byte, which
// is dropped), with or without a line end after the last one.
TEST(IgesReader, LineEndsOfEveryKindReadAlike) {
  TIgesFile f;
  f.start = {"first start line   ", "second"};
  f.Add(Line());
  f.Add(Line());
  const TRun crlf = Read(f.Text("\r\n"));
  ASSERT_EQ(crlf.code, 0) << crlf.message;
  // Both lines must have reached the handler here. Otherwise the comparisons below could pass on
  // empty logs.
  ASSERT_EQ(crlf.calls.size(), 2u);
  for (const std::string& text :
       {f.Text("\n"), f.Text("\r"), f.Text(" "), f.Text("\x1a"), f.Text(" ") + "\r\n"}) {
    const TRun other = Read(text);
    EXPECT_EQ(other.code, 0) << other.message;
    EXPECT_EQ(other.info, crlf.info);
    EXPECT_EQ(other.calls, crlf.calls);
    EXPECT_EQ(other.hpgl, crlf.hpgl);
  }
  // Without the Start letter in column 73 the first line is one record,
  // too long for the Global section.
  std::string noStart = f.Text(" ");
  // Index 72 is column 73, the section letter of the first record.
  noStart[72] = 'X';
  EXPECT_NE(Read(noStart).code, 0);
}

TEST(IgesReader, InformationTextAndHeader) {
  TIgesFile f;
  f.start = {"first start line   ", "  second"};
  const TRun r = Read(f.Text());
  ASSERT_EQ(r.code, 0) << r.message;
  // With no entities the output is exactly the header: nothing is written before, between or after
  // its commands.
  EXPECT_EQ(
      r.hpgl,
      "IN;PW;PU;AD1,1611;PC1,0,0,0PC2,255,0,0PC3,0,255,0PC4,0,0,255PC5,255,255,0PC6,255,0,255PC7,0,255,255"
      "PC8,255,255,255;");
  // Each Start line gets three blanks in front, loses its trailing blanks and keeps its own
  // leading ones, so "  second" appears after five blanks. The lines of this text end with CR LF
  // whatever the file used.
  EXPECT_EQ(r.info,
            "<<IGES information>>\r\n"
            "  Start Section information = \r\n"
            "   first start line\r\n"
            "     second\r\n"
            "  Creation date of model = 200101.120000\r\n"
            "  Name of author = Author\r\n"
            "  Author\u2019s organization = Company\r\n"
            "  Version of IGES specification = 5.3\r\n"
            "  Drafting standard = No standard specified\r\n"
            "  Updated date of model = 200101.120000\r\n");
}

TEST(IgesReader, GlobalDelimitersScaleAndHollerithAcrossRecords) {
  // "/" and "#" as delimiters; an entity written with them reads too.
  {
    // The first two Global parameters set the delimiters for all that follows, the entity's
    // parameters included. The first one, "1H/", is itself closed by the "/" that it defines.
    TIgesFile f;
    f.global = "1H//1H#/4HPART/8Htest.igs/1HS/1HV/32/38/6/308/15/4HPART/2.0/1/4HINCH/1/0.5#";
    TIgesEntity e = Line();
    e.params = "110/0./0./0./1./0./0.#";
    f.Add(e);
    const std::string text = f.Text();
    kv::TIgesReader r(text, Recording());
    // The reader is used without Read here, so the log still holds the calls of an earlier run and
    // must be emptied by hand.
    Calls().clear();
    ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
    EXPECT_EQ(r.IgesParameterDelimiter, '/');
    EXPECT_EQ(r.IgesRecordDelimiter, '#');
    // Plotter units for one model unit: model scale 2.0 times 25.4 mm to the inch times 40 units
    // to the millimetre is 2032.
    EXPECT_DOUBLE_EQ(r.IgesUnitScale, 2032.0);
    EXPECT_EQ(Calls().size(), 1u);
  }
  // Empty parameters 13 and 14: scale 1.0, millimetres.
  {
    TIgesFile f;
    f.global = "1H,,1H;,,,,,32,38,6,308,15,,,,,;";
    const std::string text = f.Text();
    kv::TIgesReader r(text);
    ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
    EXPECT_DOUBLE_EQ(r.IgesUnitScale, 40.0);
  }
  // An author's name holding both delimiters, crossing the end of a record.
  {
    TIgesFile f;
    const std::string head =
        "1H,,1H;,4HPART,8Htest.igs,6HSYSTEM,3H1.0,32,38,6,308,15,4HPART,1.0,2,2HMM,1,0.5,";
    const std::string date = "13H200101.120000,0.01,1000.,";
    // Head and date take 108 characters, 36 past a multiple of 72, so the pad is 72 - 36 - 6 = 30
    // blanks and the name starts at column 67. "24HSmi" ends the record and "th, Jones" opens the
    // next. The remainder must stay at or below 66, or the unsigned pad length wraps round; mind
    // this when changing head or date.
    std::string pad(72 - (head.size() + date.size()) % 72 - 6,
                    ' ');  // the name starts 6 columns before the end
    f.global = head + date + pad + "24HSmith, Jones; and others,7HCompany,11,0,13H200101.120000;";
    const TRun r = Read(f.Text());
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_NE(r.info.find("  Name of author = Smith, Jones; and others\r\n"), std::string::npos) << r.info;
    EXPECT_NE(r.info.find("  Author\u2019s organization = Company\r\n"), std::string::npos) << r.info;
  }
}

TEST(IgesReader, UnitsFlagsAndNames) {
  struct TCase {
    const char* params;  // Global parameters 13 to 15
    double scale;
  };
  // Flag 3 leaves the unit to the name in parameter 15, which may be in lower case or lack its
  // Hollerith count; an unknown name such as YARD means millimetres. So do flags outside 1 to 11
  // and an unreadable flag: "0.5,y," gives 0.5 * 40 = 20. An unreadable model scale counts as 1.0:
  // "x,1," gives 25.4 * 40 = 1016.
  static const TCase kCases[] = {
      {"1.0,1,4HINCH", 1016}, {"2.0,2,2HMM", 80},       {"1.0,3,4HINCH", 1016}, {"1.0,3,2HIN", 1016},
      {"1.0,3,2HFT", 12192},  {"1.0,3,2HMI", 64373760}, {"1.0,3,1HM", 40000},   {"1.0,3,2HKM", 4e7},
      {"1.0,3,3HMIL", 1.016}, {"1.0,3,2HUM", 0.04},     {"1.0,3,2HCM", 400},    {"1.0,3,3HUIN", 0.001016},
      {"1.0,3,4HYARD", 40},   {"1.0,3,INCH", 1016},     {"1.0,3,2Hcm", 400},    {"1.0,3,", 40},
      {"1.0,4,2HFT", 12192},  {"1.0,5,2HMI", 64373760}, {"1.0,6,1HM", 40000},   {"1.0,7,2HKM", 4e7},
      {"1.0,8,3HMIL", 1.016}, {"1.0,9,2HUM", 0.04},     {"1.0,10,2HCM", 400},   {"1.0,11,3HUIN", 0.001016},
      {"1.0,0,", 40},         {"1.0,-1,", 40},          {"1.0,12,", 40},        {"x,1,", 1016},
      {"0.5,y,", 20},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    f.global = std::string("1H,,1H;,,,,,32,38,6,308,15,,") + c.params + ",1,0.;";
    const std::string text = f.Text();
    kv::TIgesReader r(text);
    ASSERT_EQ(r.Run(), 0) << c.params << ": " << r.IgesMessage;
    // The tolerance is relative because the expected scales run from about 0.001 to 64 million; a
    // fixed one would be too loose for the first or too tight for the last.
    EXPECT_NEAR(r.IgesUnitScale, c.scale, c.scale * 1e-12) << c.params;
  }
}

TEST(IgesReader, DirectoryFields) {
  TIgesFile f;
  // Parameters 16 and 17, here 4 and 2.0, are the number of line weight gradations and the
  // greatest line weight. They turn the weight number of a directory entry into a width.
  f.global = "1H,,1H;,,,,,32,38,6,308,15,,1.0,2,2HMM,4,2.0;";
  TIgesEntity e = Line("01020304");
  e.font = 3;
  e.weight = 2;
  e.colour = 9;
  e.form = 7;
  e.matrix = 13;
  e.label = "LABEL";
  f.Add(e);
  e.font = 5;
  e.colour = 4;
  f.Add(e);
  e.font = -9;
  e.colour = -3;
  f.Add(e);
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
  ASSERT_EQ(r.Directory.size(), 3u);
  const kv::TIgesDirectoryRecord& d = r.Directory[0];
  EXPECT_EQ(d.entityType, 110);
  // Counted from 0 among the Parameter records, not the value in the file, which counts from 1.
  // Each entity here takes one record, so the second entity has index 1.
  EXPECT_EQ(d.parameterIndex, 0);
  // Line fonts are translated, not copied: 3 becomes 6 and 5 becomes 1, while the negative -9 is
  // kept as it is.
  EXPECT_EQ(d.lineFont, 6);
  EXPECT_EQ(d.level, 1);  // 0 in the file
  // The matrix pointer is stored as read. The file has no entry 13, and the run still succeeds.
  EXPECT_EQ(d.matrix, 13);
  EXPECT_EQ(d.blankStatus, 1);
  EXPECT_EQ(d.subordinate, 2);
  EXPECT_EQ(d.entityUse, 3);
  EXPECT_EQ(d.hierarchy, 4);
  EXPECT_DOUBLE_EQ(d.lineWidth, 2 * 2.0 / 4 * 40 * 0.025);  // 1 mm
  // Colours 9 and -3 both become 0, while 4 is kept.
  EXPECT_EQ(d.colour, 0);
  EXPECT_EQ(d.form, 7);
  EXPECT_EQ(d.parameterLineCount, 1);
  // The label keeps all eight columns of its field, leading blanks included.
  EXPECT_EQ(d.label, "   LABEL");
  EXPECT_EQ(r.Directory[1].lineFont, 1);
  EXPECT_EQ(r.Directory[1].colour, 4);
  EXPECT_EQ(r.Directory[1].parameterIndex, 1);
  EXPECT_EQ(r.Directory[2].lineFont, -9);
  EXPECT_EQ(r.Directory[2].colour, 0);

  // No gradations: width 0, not a division by zero.
  f.global = "1H,,1H;,,,,,32,38,6,308,15,,1.0,2,2HMM,0,2.0;";
  const std::string zero = f.Text();
  kv::TIgesReader z(zero);
  ASSERT_EQ(z.Run(), 0);
  EXPECT_EQ(z.Directory[0].lineWidth, 0.0);
}

TEST(IgesReader, ValuesOfOneFileDoNotLeakIntoTheNext) {
  TIgesFile inches;
  inches.global = "1H,,1H;,,,,,32,38,6,308,15,,1.0,1,4HINCH,4,2.0;";
  TIgesFile short14;
  // The Global section ends after parameter 13, so unit, gradations and greatest weight must come
  // from the defaults: 40 units, 1.0 and 0.0. A value kept from the first reader would show up as
  // 1016, 4 or 2.
  short14.global = "1H,,1H;,,,,,32,38,6,308,15,,1.0;";
  short14.Add(Line());
  const std::string a = inches.Text(), b = short14.Text();
  kv::TIgesReader first(a);
  ASSERT_EQ(first.Run(), 0);
  EXPECT_DOUBLE_EQ(first.IgesUnitScale, 1016.0);
  kv::TIgesReader second(b);
  ASSERT_EQ(second.Run(), 0);
  EXPECT_DOUBLE_EQ(second.IgesUnitScale, 40.0);
  EXPECT_DOUBLE_EQ(second.IgesLineWeightGradations, 1.0);
  EXPECT_DOUBLE_EQ(second.IgesMaxLineWeight, 0.0);
}

// ---- format errors ---------------------------------------------------------------------------

TEST(IgesReader, FormatMessages) {
  TIgesFile f;
  f.Add(Line());
  f.Add(Line());
  const std::string good = f.Text("\n");
  std::vector<std::string> lines;
  // The split relies on every line, the last one included, ending in "\n". If find returned npos,
  // adding 1 would set i back to 0 and the loop would not end.
  for (std::size_t i = 0; i < good.size();) {
    const std::size_t e = good.find('\n', i);
    lines.push_back(good.substr(i, e - i));
    i = e + 1;
  }
  // Lines: S1, G1..G3, D1..D4, P1, P2, T1.
  ASSERT_EQ(lines.size(), 11u);
  auto join = [](const std::vector<std::string>& ls) {
    std::string s;
    for (const std::string& l : ls) s += l + "\n";
    return s;
  };
  auto with = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> ls = lines;
    ls[index] = line;
    return join(ls);
  };
  // The lines after the removed one keep their sequence numbers, so the reader meets a gap.
  auto without = [&](std::size_t index) {
    std::vector<std::string> ls = lines;
    ls.erase(ls.begin() + std::ptrdiff_t(index));
    return join(ls);
  };
  std::string p2 = lines[9];
  // Columns 74 to 80, from index 73, hold the sequence number. The section letter at index 72 has
  // to stay, so that only the order is wrong.
  p2.replace(73, 7, "      5");
  std::string wrongType = lines[8];
  wrongType.replace(0, 3, "116");
  // The message, then where the read stopped: the section and the line
  // of the file, or the entity being drawn.
  struct TCase {
    const char* name;
    std::string text;
    int code;
    const char* message;
    const char* where;
  };
  // Most cases damage one line, so that one check fails. An unreadable sequence number is reported
  // by the parser's position instead of -1: the "x" of "     x1" is its sixth character, hence
  // code 6, and the message then has only the place.
  const TCase kCases[] = {
      {"empty file", "", -1, "GLOVAL section length <>80", "Global section, line 1 (the end of the file)."},
      {"short Global record", with(1, lines[1].substr(0, 79)), -1, "GLOVAL section length <>80",
       "Global section, line 2."},
      {"Global letter", with(1, lines[1].substr(0, 72) + "X" + lines[1].substr(73)), -1,
       "GLOVAL section identification character<>\"G\"", "Global section, line 2."},
      {"long Directory record", with(4, lines[4] + " "), -1, "Error ! Directory length <> 80",
       "Directory section, line 5."},
      {"long second Directory record", with(5, lines[5] + " "), -1, "Directory sequence abnormal :2",
       "Directory section, line 6."},
      {"second D record missing", without(7), -1, "Directory sequence abnormal :4",
       "Directory section, line 8."},
      {"D record out of order", with(6, lines[6].substr(0, 73) + "      9"), -1,
       "Directory sequence abnormal :9", "Directory section, line 7."},
      {"unreadable D sequence", with(4, lines[4].substr(0, 73) + "     x1"), 6, "",
       "Directory section, line 5."},
      {"short Parameter record", with(8, lines[8].substr(0, 78)), -1, "Error ! Parameter length <> 80",
       "Parameter section, line 9."},
      {"P record out of order", with(9, p2), -1, "Parameter sequence abnormal :5",
       "Parameter section, line 10."},
      {"entity type mismatch", with(8, wrongType), -1, "directory <-> parameter entity type unmatch Error !",
       "Drawing the entities: entity 110 (form 0) of directory entry 1, its parameters at line 9: its "
       "parameters begin with \"116\"."},
  };
  for (const TCase& c : kCases) {
    const TRun r = Read(c.text);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.message, std::string(c.message) + (*c.message ? "\r\n" : "") + c.where) << c.name;
  }
  // The undamaged text must read, which ties the failures above to the changes made to it.
  EXPECT_EQ(Read(good).code, 0);
}

TEST(IgesReader, CompressedAndBinaryFilesFailTheGlobalChecks) {
  // Compressed ASCII: a flag record with "C" in column 73, then data.
  std::string compressed = std::string(72, ' ') + "C      1\n" + "S      1 a compressed file\n";
  const TRun c = Read(compressed);
  EXPECT_EQ(c.code, -1);
  EXPECT_EQ(c.message, "GLOVAL section identification character<>\"G\"\r\nGlobal section, line 1.");
  // Binary: a flag byte "B" and records of bytes.
  std::string binary = "B";
  // Steps of 7 taken modulo 256 reach every byte value within 256 rounds, so CR, LF and zero bytes
  // all occur.
  for (int i = 0; i < 300; ++i) binary += char(i * 7);
  const TRun b = Read(binary);
  EXPECT_EQ(b.code, -1);
  EXPECT_FALSE(b.message.empty());
}

// ---- parameters ----------------------------------------------------------------------------------

TEST(IgesParameters, TokensAcrossLinesStringsAndTheRecordEnd) {
  TIgesFile f;
  TIgesEntity e;
  e.type = 212;
  // Column 64 ends inside "1234.5"; a string holds both delimiters; a
  // number with trailing blanks; then the record delimiter.
  std::string lead(60, ' ');
  // Overwriting four of the 60 blanks keeps the length, so the number starts at column 61: "1234"
  // fills the line and ".5" continues on the next.
  lead.replace(0, 4, "212,");
  e.params = lead + "1234.5,11HA,B;C D,E;F,  7  ,;";
  f.Add(e);
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
  kv::TIgesParameterCursor c;
  c.record = r.Directory[0].parameterIndex;
  std::vector<std::string> tokens;
  for (int i = 0; i < 7; ++i) {
    r.NextIgesParameter(c);
    tokens.push_back(c.token);
  }
  // Leading blanks are dropped and trailing ones kept, as in "7  ". The count 11H, not the
  // delimiters, ends the string. Reading on after the record delimiter gives empty tokens, and the
  // status stays 0.
  EXPECT_EQ(tokens, (std::vector<std::string>{"212", "1234.5", "11HA,B;C D,E;F", "7  ", "", "", ""}));
  EXPECT_TRUE(c.ended);
  EXPECT_EQ(r.IgesStatus, 0);
  int32_t seven;
  double real;
  // A fresh cursor also clears the ended flag; setting the record alone would leave the old
  // position in place.
  c = {};
  c.record = 0;
  ASSERT_TRUE(r.ReadIgesInt(c, seven));
  ASSERT_TRUE(r.ReadIgesReal(c, real));
  EXPECT_EQ(real, 1234.5);
  r.NextIgesParameter(c);
  ASSERT_TRUE(r.ReadIgesInt(c, seven));
  EXPECT_EQ(seven, 7);
  EXPECT_FALSE(r.ReadIgesInt(c, seven));
  EXPECT_EQ(r.IgesStatus, 1);  // an empty token
  r.IgesStatus = 0;

  // Raw tokens keep their blanks and step over the record delimiter too.
  TIgesFile g;
  TIgesEntity t;
  t.type = 212;
  t.params = "212, A B ;  x;";
  g.Add(t);
  const std::string gt = g.Text();
  kv::TIgesReader rr(gt);
  ASSERT_EQ(rr.Run(), 0);
  kv::TIgesParameterCursor raw;
  raw.record = 0;
  std::vector<std::string> raws;
  for (int i = 0; i < 3; ++i) {
    rr.NextRawIgesParameter(raw);
    raws.push_back(raw.token);
  }
  EXPECT_EQ(raws, (std::vector<std::string>{"212", " A B ", "  x"}));
}

TEST(IgesParameters, AMissingParameterLineIsAReadFailure) {
  TIgesFile f;
  f.Add(Line());
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  ASSERT_EQ(r.Run(), 0);
  kv::TIgesParameterCursor c;
  // The file has a single Parameter record, so index 5 is past the end.
  c.record = 5;
  r.NextIgesParameter(c);
  EXPECT_EQ(r.IgesStatus, kv::kIgesRecordMissing);
  EXPECT_TRUE(c.ended);
  // The status is reset by hand between the calls so that each check sees the result of its own
  // call and not what the last one left.
  r.IgesStatus = 0;
  EXPECT_EQ(r.ReadIgesDirectoryEntry(3), nullptr);
  EXPECT_EQ(r.IgesStatus, kv::kIgesRecordMissing);
  r.IgesStatus = 0;
  EXPECT_NE(r.ReadIgesDirectoryEntry(1), nullptr);
  EXPECT_NE(r.ReadIgesDirectoryEntry(2), nullptr);  // entry (2 + 1) div 2 - 1 = 0
  // Pointers of 0 and below come out as negative indexes by the same formula, -1 for 0 and -3 for
  // -5, and must give null instead of an access before the directory.
  EXPECT_EQ(r.ReadIgesDirectoryEntry(0), nullptr);
  EXPECT_EQ(r.ReadIgesDirectoryEntry(-5), nullptr);
}

TEST(IgesParameters, TransformMatrix) {
  TIgesFile f;
  TIgesEntity m;
  m.type = 124;
  m.params = "124,0.,-1.,0.,1.,1.,0.,0.,2.,0.,0.,1.,3.;";
  m.status = "00010000";
  const int de = f.Add(m);
  TIgesEntity bad = m;
  bad.params = "124,0.,-1.,0.,1.,x,0.,0.,2.,0.,0.,1.,3.;";
  const int badDe = f.Add(bad);
  TIgesEntity huge = m;
  huge.params = "124,0.,-1.,0.,1.7D308,1.,0.,0.,2.,0.,0.,1.,3.;";  // times 40: beyond doubles
  const int hugeDe = f.Add(huge);
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  ASSERT_EQ(r.Run(), 0);
  bool flag;
  kv::TAffine3 a;
  double angle;
  r.ReadIgesTransform(de, flag, a, angle);
  ASSERT_TRUE(flag);
  EXPECT_EQ(angle, 90.0);
  // Only the shift is scaled to plotter units: the turn takes (1, 0, 0) to (0, 1, 0), then (1, 2,
  // 3) * 40 is added.
  const kv::TPoint3 q = kv::Apply(a, {1, 0, 0});
  EXPECT_DOUBLE_EQ(q.x, 0 + 40);
  EXPECT_DOUBLE_EQ(q.y, 1 + 80);
  EXPECT_DOUBLE_EQ(q.z, 0 + 120);
  r.ReadIgesTransform(badDe, flag, a, angle);
  EXPECT_FALSE(flag);
  r.ReadIgesTransform(hugeDe, flag, a, angle);
  EXPECT_FALSE(flag);
  // A matrix that cannot be used clears the flag but is no failure of the read, so the status
  // stays 0. The same holds below for pointer 0, which means no matrix, and for 99, which is
  // outside the directory.
  EXPECT_EQ(r.IgesStatus, 0);
  r.ReadIgesTransform(0, flag, a, angle);
  EXPECT_FALSE(flag);
  r.ReadIgesTransform(99, flag, a, angle);
  EXPECT_FALSE(flag);
  EXPECT_EQ(r.IgesStatus, 0);
}

// ---- the walk and the drawing ----------------------------------------------------------------------

TEST(IgesWalk, VisibleIndependentEntitiesOnceEach) {
  TIgesFile f;
  f.Add(Line());            // 1
  f.Add(Line("01000000"));  // 3: blanked
  f.Add(Line("00010000"));  // 5: subordinate (physically dependent)
  f.Add(Line("00000100"));  // 7: used as 2-D parametric, still independent
  TIgesEntity matrix;
  matrix.type = 124;
  matrix.params = "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;";
  f.Add(matrix);  // 9: not drawn by itself
  f.Add(Line());  // 11
  const TRun r = Read(f.Text());
  ASSERT_EQ(r.code, 0) << r.message;
  // Entry numbers go up by two because each entity takes two directory lines. Without a drawing
  // entity the placement has no transform, scale 1 and angle 0.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1: - s1 a0", "7: - s1 a0", "11: - s1 a0"}));
}

TEST(IgesWalk, ATypeMismatchEndsTheWalk) {
  TIgesFile f;
  f.Add(Line());
  f.Add(Mismatched());
  f.Add(Line());
  const TRun r = Read(f.Text());
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(
      r.message,
      "directory <-> parameter entity type unmatch Error !\r\nDrawing the entities: entity 110 (form 0) of "
      "directory entry 3, its parameters at line 12: its parameters begin with \"100\".");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1: - s1 a0"}));
}

TEST(IgesDrawing, TheLastDrawingIsDrawnWithItsViewsAndAnnotations) {
  TIgesFile f;
  // A 90° turn about Z moved by (1, 2, 0) model units.
  TIgesEntity turn;
  turn.type = 124;
  turn.params = "124,0.,-1.,0.,1.,1.,0.,0.,2.,0.,0.,1.,0.;";
  turn.status = "00010000";
  const int turnDe = f.Add(turn);                // 1
  const int view1 = f.Add(View(turnDe, "2.0"));  // 3
  const int view2 = f.Add(View(0, "x"));         // 5
  const int line = f.Add(Line());                // 7
  TIgesEntity note;
  note.type = 212;
  note.params = "212,1;";
  note.status = "00010000";        // dependent: drawn only as an annotation
  const int noteDe = f.Add(note);  // 9
  TIgesEntity hidden = note;
  hidden.status = "01010000";
  const int hiddenDe = f.Add(hidden);  // 11
  // A first drawing that is not drawn.
  f.Add(Drawing("404,1," + std::to_string(view2) + ",5.,5.,0;"));  // 13
  // The last drawing: view 1 at (10, 20) turned by 90°, view 2 at (0, 0)
  // unturned; then the annotations (0 is skipped).
  const double quarter = std::numbers::pi / 2;
  char params[200];
  // Seventeen significant digits carry a double through text without loss, so the reader gets the
  // same quarter turn.
  std::snprintf(params, sizeof params, "404,2,%d,10.,20.,%.17g,%d,0.,0.,0.,3,%d,0,%d;", view1, quarter, view2,
                noteDe, hiddenDe);
  f.Add(Drawing(params, 1));  // 15
  const TRun r = Read(f.Text());
  ASSERT_EQ(r.code, 0) << r.message;
  // Model point (1, 0, 0): the view matrix gives (0, 1, 0) + (40, 80, 0);
  // turned by 90°: (-81, 40, 0); at the origin (400, 800): (319, 840, 0).
  char expected[80];
  // The angle is the sum of both turns, 90 from the view's matrix and 90 from the drawing. The
  // view's scale of 2 is passed on separately and does not change the point.
  std::snprintf(expected, sizeof expected, "%d: (319,840,0) s2 a180", line);
  // Each view walks the whole model, so the line appears twice. The second view has no matrix, no
  // shift and no turn, and its unreadable scale counts as 1, so its transform stays unapplied. The
  // note is dependent and comes only from the annotation list; the hidden one is left out there
  // too, as it is blanked.
  EXPECT_EQ(r.calls, (std::vector<std::string>{expected, std::to_string(line) + ": - s1 a0",
                                               std::to_string(noteDe) + ": - s1 a0"}));
}

TEST(IgesDrawing, FormsOtherThanZeroAndOneDrawNothing) {
  TIgesFile f;
  f.Add(Line());
  f.Add(Drawing("404,1,0,0.,0.,0;", 2));
  const TRun r = Read(f.Text());
  EXPECT_EQ(r.code, 0);
  // The line is not drawn either: a drawing of another form does not fall back to the plain walk
  // of the model.
  EXPECT_TRUE(r.calls.empty());
}

TEST(IgesDrawing, AFailedViewEndsOnlyItsOwnWalk) {
  TIgesFile f;
  f.Add(Line());
  f.Add(Mismatched());
  f.Add(Drawing("404,2,0,1.,0.,0,0.,0.,1,1;"));
  const TRun r = Read(f.Text());
  EXPECT_EQ(r.code, 0) << r.message;
  // Both views stop at the mismatched entry 3, after drawing entry 1, yet the second view and the
  // annotation still follow and the code is 0. In a walk without a drawing the same mismatch gives
  // -1. View pointer 0 means no view entity; the first origin (1, 0) shifts the point by 40 units
  // to 41.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1: (41,0,0) s1 a0", "1: - s1 a0", "1: - s1 a0"}));
}

TEST(IgesDrawing, HostileCountsStopAtTheRecordEnd) {
  TIgesFile f;
  f.Add(Line());
  // The count promises over two thousand million views, but the record holds one. The loop has to
  // stop when the parameters run out, not when the count is reached, and this is not reported as
  // an error.
  f.Add(Drawing("404,2147483647,0,0.,0.;"));
  const TRun r = Read(f.Text());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1: - s1 a0"}));
  // A view pointer outside the directory ends the drawing with a failure.
  TIgesFile g;
  g.Add(Line());
  g.Add(Drawing("404,1,77,0.,0.,0;"));
  EXPECT_EQ(Read(g.Text()).code, kv::kIgesRecordMissing);
}
