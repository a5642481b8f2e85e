// The pair reader and the group dispatcher, seen through a table of
// recording handlers: each handler writes a line of what its item held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "program/settings.h"
#include "tests/locale_helper.h"
#include "tests/test_support.h"

namespace {

// Feeds small DXF texts through the line source and the parser and checks which handlers ran, in
// what order and with which values. The handlers are plain functions in a hook table and carry no
// state of their own, so they all write to the one static list returned here. Read() clears that
// list, parses one text and copies the list out, so two runs must not overlap. The later tests go
// below the dispatcher, to number parsing and line splitting, where AllLines() drains a source
// directly.
std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// Values come out in the order of the code list, not of the file: a LAYER sent as 67 then 2 shows
// as "10 2=L 67=1". A code missing from the list, such as 8, leaves no mark in the trace, so a new
// case that needs one must add it here.
std::string Show(const kv::TDxfReader& r, int state) {
  std::string s = std::to_string(state);
  for (int code : {1, 2, 10, 40, 67, 1000, 1071, 1099})
    if (r.Has(code)) s += " " + std::to_string(code) + "=" + std::string(r.Value(code));
  // Group 9 is not in the list above, so the variable's name is added separately, after the
  // values.
  if (state == kv::dsHeaderVariable) s += " " + r.HeaderVariable;
  return s;
}

// The state is fixed when the template is instantiated, so the number in the trace tells which
// slot of the table was called, not what the reader believes its state to be.
template <int S>
void Item(kv::TDxfReader& r) {
  Trace().push_back(Show(r, S));
}

// The LWPOLYLINE reader takes group 10 (its repeating vertices).
bool TakeTen(kv::TDxfReader&, int32_t code, std::string_view value) {
  // Returning false leaves the pair to the reader, which stores it for the item's end; a taken
  // pair is not stored. That is why the LWPOLYLINE case ends in "103 40=2" with no group 10.
  if (code != 10) return false;
  Trace().push_back("pair 10=" + std::string(value));
  return true;
}

// Unlike Item, this records the reader's own state at the time of the call. The group 0 that ends
// an entry arrives here too, still under the old state: "entry 2001 0=LAYER".
void Entry(kv::TDxfReader& r, int32_t code, std::string_view value) {
  Trace().push_back("entry " + std::to_string(r.DxfState) + " " + std::to_string(code) + "=" +
                    std::string(value));
}

void MTextStart(kv::TDxfReader&) { Trace().push_back("mtext start"); }

// Slot S gets a handler that reports 100 + S, so LINE in slot 1 traces as 101 and SEQEND in slot
// 23 as 123.
template <int... S>
void SetEntities(kv::TDxfHooks& h, std::integer_sequence<int, S...>) {
  ((h.entities[S] = &Item<100 + S>), ...);
}

kv::TDxfHooks RecordingHooks() {
  kv::TDxfHooks h;
  h.headerVariable = &Item<kv::dsHeaderVariable>;
  h.layer = &Item<kv::dsLayer>;
  h.block = &Item<kv::dsBlock>;
  h.endBlock = &Item<kv::dsEndBlock>;
  SetEntities(h, std::make_integer_sequence<int, 24>());
  h.lwPolylinePair = &TakeTen;
  h.tableEntryPair = &Entry;
  h.mtextStart = &MTextStart;
  return h;
}

struct TRun {
  std::vector<std::string> trace;
  std::string info;
  int32_t writerVersion = 0;
  // The attributes left in the reader when parsing stops; the test that checks them uses a text
  // with a single entity.
  kv::TDL_Attributes last;
};

// Reads the text (lines ended by LF unless the text says otherwise),
// expecting that many read errors.
TRun Read(const std::string& text, const kv::TSettings& s = kv::TSettings(), int32_t errors = 0) {
  Trace().clear();
  // Building the table once is enough, since it holds only function pointers and every run records
  // in Trace().
  static const kv::TDxfHooks hooks = RecordingHooks();
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, hooks);
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  TRun run;
  // A wrong error count is reported without ending the run, so the caller still gets the trace to
  // compare.
  EXPECT_EQ(kv::RunDxfParser(src, r, run.info), errors);
  run.trace = Trace();
  run.writerVersion = r.WriterVersion;
  run.last = r.Attributes;
  return run;
}

using Lines = std::vector<std::string>;

TEST(DxfDispatch, ItemsAreHandledWhenTheyEnd) {
  struct Case {
    const char* what;
    std::string text;
    Lines trace;
    int32_t errors = 0;  // pairs that cannot be read
  };
  // An item is handled only once a later pair ends it: the CIRCLE before a lone "0" never shows.
  // Group 9 ends a header variable just as group 0 does. In the "abc" case the unreadable code
  // acts like a group 0, so its value CIRCLE starts the next item, traced as 109. The lower-case
  // "line" starts nothing, and its 10=1 does not leak into the LINE after it.
  const Case cases[] = {
      {"names are exact", "0\nline\n10\n1\n0\nLINE\n10\n2\n0\nEOF\n", {"101 10=2"}},
      {"codes outside the table are dropped, extended data kept",
       "0\nLINE\n1100\nx\n-5\ny\n1000\nxd\n1071\n7\n1099\nz\n0\nEOF\n",
       {"101 1000=xd 1071=7 1099=z"}},
      {"a code that is no number ends the item, and is counted",
       "0\nLINE\n10\n1\nabc\nCIRCLE\n10\n2\n0\nEOF\n",
       {"101 10=1", "109 10=2"},
       1},
      {"a code line without its value is dropped", "0\nLINE\n10\n5\n0\nCIRCLE\n0", {"101 10=5"}},
      {"each item sees only its own values",
       "0\nARC\n40\n3\n0\nARC\n10\n4\n0\nEOF\n",
       {"108 40=3", "108 10=4"}},
      {"header variables",
       "0\nSECTION\n2\nHEADER\n9\n$LIMMIN\n10\n1\n9\n$EXTMAX\n0\nENDSEC\n",
       {"50 10=1 $LIMMIN", "50 $EXTMAX"}},
      {"the pair reader takes its groups first",
       "0\nLWPOLYLINE\n10\n1\n40\n2\n10\n3\n0\nEOF\n",
       {"pair 10=1", "pair 10=3", "103 40=2"}},
      {"table entries see every pair",
       "0\nLTYPE\n2\nDASH\n0\nLAYER\n2\nL1\n0\nENDTAB\n",
       {"entry 2001 2=DASH", "entry 2001 0=LAYER", "10 2=L1"}},
      {"an MTEXT starts", "0\nMTEXT\n1\nabc\n0\nEOF\n", {"mtext start", "113 1=abc"}},
      {"blanks before a code", "  0\nPOINT\n 10\n7\n  0\nEOF\n", {"100 10=7"}},
      {"unknown entities are read and dropped", "0\nXLINE\n10\n1\n0\nEOF\n", {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(kvtest::CaseName(i, cases[i].what));
    EXPECT_EQ(Read(cases[i].text, kv::TSettings(), cases[i].errors).trace, cases[i].trace);
  }
}

TEST(DxfDispatch, TheReadersTableHasNoHandlerForImageDefinitions) {
  // They are read by a scan of their own before the drawing.
  EXPECT_EQ(kv::DxfHandlers().entities[kv::dsImageDef - kv::dsPoint], nullptr);
  // The slot is the state less dsPoint. The recording table fills slots 0 to 23, so which slots
  // the importer leaves empty has to be checked on DxfHandlers() itself.
  EXPECT_NE(kv::DxfHandlers().entities[kv::dsSeqEnd - kv::dsPoint], nullptr);
}

TEST(DxfDispatch, PaperSpaceSkipsEntitiesOnly) {
  const std::string text =
      "0\nLINE\n67\n1\n0\nLAYER\n67\n1\n2\nL\n0\nBLOCK\n67\n1\n0\nENDBLK\n67\n1\n"
      "9\n$PDMODE\n67\n1\n0\nSEQEND\n67\n1\n0\nCIRCLE\n67\n0\n0\nEOF\n";
  // Only the LINE is missing. The layer, block, block end, header variable and SEQEND are handled
  // despite their 67=1, and the CIRCLE passes because its flag is 0.
  EXPECT_EQ(Read(text).trace,
            (Lines{"10 2=L 67=1", "11 67=1", "12 67=1", "50 67=1 $PDMODE", "123 67=1", "109 67=0"}));

  // A VERTEX keeps the flag of its POLYLINE.
  const std::string vertices =
      "0\nPOLYLINE\n67\n1\n0\nVERTEX\n10\n1\n0\nSEQEND\n0\nPOLYLINE\n0\nVERTEX\n67\n1\n10\n2\n0\nSEQEND\n0\nE"
      "OF\n";
  // The first VERTEX has no group 67 and is skipped with its POLYLINE; the second has 67=1 and is
  // still handled, because its POLYLINE has no flag. Both SEQENDs arrive.
  EXPECT_EQ(Read(vertices).trace, (Lines{"123", "102", "104 10=2 67=1", "123"}));
}

TEST(DxfDispatch, AttributesAreRefilledAtEveryItemEnd) {
  struct Case {
    std::string groups;
    std::string layer;
    int32_t colour, trueColour, lineWeight;
    std::string lineType;
  };
  // Layer and line type names lose their leading blanks and become upper case. Group 39 gives the
  // line weight only when 370 is absent: 370 of 13 with 39 of 35 yields 13, though 39 comes later.
  // Values that are no number fall back to the defaults, 256 for the colour and -1 for the weight.
  const Case cases[] = {
      {"", "0", 256, -1, -1, "BYLAYER"},
      {"8\n  wall 1\n62\n3\n420\n255\n370\n25\n6\n dashed\n", "WALL 1", 3, 255, 25, "DASHED"},
      {"39\n35\n", "0", 256, -1, 35, "BYLAYER"},
      {"370\n13\n39\n35\n", "0", 256, -1, 13, "BYLAYER"},
      {"370\nthick\n62\nred\n", "0", 256, -1, -1, "BYLAYER"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.groups));
    const kv::TDL_Attributes a = Read("0\nLINE\n" + c.groups + "0\nEOF\n").last;
    EXPECT_EQ(a.layer, c.layer);
    EXPECT_EQ(a.colour, c.colour);
    EXPECT_EQ(a.trueColour, c.trueColour);
    EXPECT_EQ(a.lineWeight, c.lineWeight);
    EXPECT_EQ(a.lineType, c.lineType);
  }
}

TEST(DxfDispatch, LineEndsOfEveryKindReadAlike) {
  const Lines lines = {"0",   "SECTION", "2",      "ENTITIES", "0", "LINE", "8",      "A", "10",
                       "1.5", "0",       "CIRCLE", "40",       "2", "0",    "ENDSEC", "0", "EOF"};
  std::string lf, cr, crlf;
  for (const std::string& l : lines) {
    lf += l + "\n";
    cr += l + "\r";
    crlf += l + "\r\n";
  }
  const TRun a = Read(lf);
  EXPECT_EQ(a.trace, (Lines{"101 10=1.5", "109 40=2"}));
  EXPECT_EQ(Read(cr).trace, a.trace);
  EXPECT_EQ(Read(crlf).trace, a.trace);
  EXPECT_EQ(Read(crlf).info, a.info);
}

TEST(DxfDispatch, DxflibCommentGivesTheWriterVersion) {
  EXPECT_EQ(Read("999\ndxflib 2.5.0.0\n0\nEOF\n").writerVersion, 0x02050000);
  EXPECT_EQ(Read("999\ndxflib 2.5.0\n0\nEOF\n").writerVersion, 0);
  EXPECT_EQ(Read("999\nwritten by hand 1.2.3.4\n0\nEOF\n").writerVersion, 0);
}

// ---- values and lines -------------------------------------------------------------

TEST(DxfValues, NumbersAreReadWithoutTheLocale) {
  kv::test::UnderEachLocale([] {
    struct F {
      const char* text;
      double value;
    };
    // The fallback 9 is no case's real value, so a 9 always means the text was refused. A comma
    // ends the number and keeps what came before, 1 for "1,5", while any other trailing character
    // refuses the whole text.
    for (const F c : {F{"1.5", 1.5}, F{"  -2.25  ", -2.25}, F{"+3", 3}, F{"1,5", 1}, F{"1e3", 1000},
                      F{".5", 0.5}, F{"", 9}, F{"1e999", 9}, F{"nan", 9}, F{"inf", 9}, F{"0x10", 9},
                      F{"1.5x", 9}, F{"--1", 9}, F{"+-1", 9}})
      EXPECT_EQ(kv::ParseFloatValue(c.text, 9), c.value) << c.text;
    struct I {
      const char* text;
      int32_t value;
    };
    // Blanks are allowed before an integer but not after it, unlike the floats above. A value past
    // the 32-bit range gives the fallback instead of wrapping, yet INT32_MIN itself is accepted.
    for (const I c : {I{"  62", 62}, I{"-7", -7}, I{"+7", 7}, I{"", 9}, I{"1.0", 9}, I{"7 ", 9},
                      I{"2147483648", 9}, I{"-2147483648", INT32_MIN}, I{"++1", 9}})
      EXPECT_EQ(kv::ParseIntValue(c.text, 9), c.value) << c.text;
  });
  EXPECT_EQ(kv::ParseDxflibVersion("1.2.3.4"), 0x01020304);
  EXPECT_EQ(kv::ParseDxflibVersion("1.2.3.4.5"), 0);
  EXPECT_EQ(kv::ParseDxflibVersion("1.2.3"), 0);
}

Lines AllLines(kv::TDxfLineSource& src) {
  Lines out;
  std::string line;
  while (src.ReadTextLine(line)) out.push_back(line);
  return out;
}

TEST(DxfLines, LineEndsAndLimits) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"a\rb\rc", {"a", "b", "c"}},            // CR only: no first byte lost
      {"a\r\nb\n\nc\n", {"a", "b", "", "c"}},  // the last line end makes no empty line
      {"a\n\rb", {"a", "", "b"}},              // LF CR is two line ends
      {"", {}},
  };
  for (const Case& c : cases) {
    kv::TDxfLineSource src(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    EXPECT_EQ(AllLines(src), c.lines);
  }

  // A line without an end is cut at the limit and the rest of it dropped.
  std::string big(kv::kMaxDxfLine + 100, 'x');
  // The short line after the long one shows that reading resumes at the next line end; if the 100
  // surplus bytes came out as a line of their own, there would be three lines.
  big += "\ny";
  kv::TDxfLineSource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  const Lines got = AllLines(src);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), kv::kMaxDxfLine);
  EXPECT_EQ(got[1], "y");
}

TEST(DxfLines, ACrLfSplitBetweenReadsIsOneLineEnd) {
  kvtest::TTempHome home;
  // The file is read 64 KiB at a time: the CR is the last byte of the first
  // read, the LF the first of the second.
  const std::string path = home.root() + "/split.dxf";
  std::string text(65535, 'a');
  // The text also ends in a lone CR, which must close "b" without adding an empty line.
  text += "\r\nb\r";
  kvtest::WriteText(path, text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The source reads from this descriptor while AllLines() runs, so the descriptor is closed only
  // afterwards.
  kv::TDxfLineSource src(fd);
  const Lines got = AllLines(src);
  ::close(fd);
  // Were the LF at the start of the second read taken as a line end of its own, an empty line
  // would stand between the two and the count would be 3.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 65535u);
  EXPECT_EQ(got[1], "b");
}

}  // namespace
