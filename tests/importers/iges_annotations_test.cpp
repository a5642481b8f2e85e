// IGES notes, leaders and dimensions as HPGL/2: the exact text of small
// hand-written files. Each expected text is worked out beside its fixture:
// millimetre files (40 plotter units per unit), label sizes in
// centimetres (1 cm = 400 units).
#include "importers/iges/iges_annotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "importers/iges/iges_import.h"
#include "tests/importers/iges_test_file.h"

namespace {

using kvtest::TIgesEntity;
using kvtest::TIgesFile;

constexpr const char* kDependent = "00010000";  // visible, physically dependent
constexpr const char* kBlanked = "01010000";

using TOut = kvtest::TIgesOut;
using kvtest::E;

TOut Read(const TIgesFile& f, bool decimals = false) { return kvtest::ReadIges(f, decimals); }

std::string Hollerith(const std::string& text) { return std::to_string(text.size()) + "H" + text; }

// One string of a note: NC, WT, HT, FC, SL, A, M, VH, XS, YS, ZS, text.
std::string NoteString(const std::string& text, const std::string& sizes = "10.,3.",
                       const std::string& font = "1", const std::string& rest = "1.5707963,0.,0,0,0.,0.,0.") {
  return std::to_string(text.size()) + "," + sizes + "," + font + "," + rest + "," + Hollerith(text);
}

std::string Note(const std::vector<std::string>& strings) {
  std::string p = "212," + std::to_string(strings.size());
  for (const std::string& s : strings) p += "," + s;
  return p + ";";
}

// The pen of an entity of colour 0 and weight 0 at the start of a read.
constexpr std::string_view kPen = "SP1;PW0,1;";

}  // namespace

// ---- notes ---------------------------------------------------------------------------------

TEST(IgesNote, LabelCommandsAreWrittenOnlyWhenTheyChange) {
  struct TCase {
    const char* what;
    std::vector<std::string> notes;  // parameters of 212 entities
    std::string want;
  };
  // 10 mm wide, 3 mm high boxes: h = 3 × 40 × 0.0025 = 0.3 cm; five
  // characters at a pitch of 1.5 widths: w = 1 cm / 7.
  const std::vector<TCase> cases = {
      {"two strings at one size, angle 0: SI once, no DI",
       {Note({NoteString("HELLO"), NoteString("WORLD", "10.,3.", "1", "1.5707963,0.,0,0,0.,10.,0.")})},
       "PA0,0SI0.1429,0.3;LBHELLO\x03PA0,400LBWORLD\x03"},
      {"a second note at another angle and size",
       {Note({NoteString("HELLO")}),
        Note({NoteString("AB", "10.,3.", "1", "1.5707963,1.5707963,0,0,1.,2.,0.")})},
       // Two characters: w = 1 / 2.5 cm; 90° gives DI0,1.
       "PA0,0SI0.1429,0.3;LBHELLO\x03PA40,80SI0.4,0.3;DI0,1;LBAB\x03"},
      {"font 2001: four hexadecimal digits a character",
       {Note({"8,10.,3.,2001,1.5707963,0.,0,0,0.,0.,0.,8H2422242A"})},
       "PA0,0SI0.4,0.3;SA;LB$\"$*\x03"},
      {"font 1002: c is a symbol, AB keeps its text and the standard set",
       {Note({NoteString("c", "10.,3.", "1002")}), Note({NoteString("AB", "10.,3.", "1002")})},
       // One character: w = 1 cm; two: 0.4 cm.
       "PA0,0SI1,0.3;SA;LB\x21\x65\x03PA0,0SI0.4,0.3;SS;LBAB\x03"},
      {"fonts 1001 and 1003: symbols, the backslash and full-width letters",
       {Note({NoteString("aZ\\", "10.,3.", "1001")}), Note({NoteString("~", "10.,3.", "1003")})},
       // 1001 a is 225C; Z is not in the table and stays full width
       // (235A); the backslash is 2140 in every font; 1003 ~ is 216B.
       "PA0,0SI0.25,0.3;SA;LB\x22\x5C\x23\x5A\x21\x40\x03PA0,0SI1,0.3;LB\x21\x6B\x03"},
      {"a Hollerith text holding both delimiters is written whole",
       {Note({NoteString("A,B;C D,")})},
       // Eight characters: w = 1 / 11.5 cm.
       "PA0,0SI0.087,0.3;LBA,B;C D,\x03"},
      {"a text across a parameter line keeps its blanks",
       {Note({NoteString(std::string(40, 'x') + "  " + std::string(40, 'y'))})},
       "PA0,0SI0.0082,0.3;LB" + std::string(40, 'x') + "  " + std::string(40, 'y') + "\x03"},
      {"control bytes cannot end the label or run commands",
       {Note({NoteString("A\x03PU;\x01Z")})},
       // The count of 7 still sets the width: 1 / 10 cm.
       "PA0,0SI0.1,0.3;LBAPU;Z\x03"},
      {"a count of 0 draws nothing for its string",
       {Note({"0,10.,3.,1,1.5707963,0.,0,0,0.,0.,0.,0H", NoteString("AB")})},
       "PA0,0SI0.4,0.3;LBAB\x03"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    TIgesFile f;
    for (const std::string& n : cases[i].notes) f.Add(E(212, n));
    const TOut o = Read(f, true);
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(o.body, std::string(kPen) + cases[i].want);
  }
}

TEST(IgesNote, SlantMirrorVerticalAndSpacing) {
  struct TCase {
    const char* what;
    std::string note;
    std::string want;
  };
  const std::vector<TCase> cases = {
      // SL 1.3: s = round((π/2 - 1.3) × 100) / 100 = 0.27, tan 0.27 = 0.2768.
      {"slant", Note({NoteString("ABC", "10.,3.", "1", "1.3,0.,0,0,0.,0.,0.")}),
       "PA0,0SI0.25,0.3;SL0.28;LBABC\x03"},
      {"mirrored in width and in height",
       Note({NoteString("ABC", "10.,3.", "1", "1.5707963,0.,1,0,0.,0.,0."),
             NoteString("ABC", "10.,3.", "1", "1.5707963,0.,2,0,0.,0.,0.")}),
       "PA0,0SI-0.25,0.3;LBABC\x03PA0,0SI0.25,-0.3;LBABC\x03"},
      // Vertical at 90°: the start moves by -(3 - 1.5) × 1.5 × 0.3 cm =
      // -270 units along 180°.
      {"vertical text moves its start",
       Note({NoteString("ABC", "10.,3.", "1", "1.5707963,1.5707963,0,1,0.,0.,0.")}),
       "PA270,0SI0.25,0.3;DI0,1;DV1;LBABC\x03"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    TIgesFile f;
    f.Add(E(212, cases[i].note));
    const TOut o = Read(f, true);
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(o.body, std::string(kPen) + cases[i].want);
  }

  // A 406 form 18 spacing of 50 % after the last string: g = 0.15 cm, the
  // width (1 - 2 × 0.15) / 3 cm, extra space (w + g) / 1.5w - 1.
  TIgesFile f;
  f.Add(E(212, "212,1," + NoteString("ABC") + ",0,1,3;"));
  f.Add(E(406, "406,1,50.;", kDependent, 18));
  const TOut o = Read(f, true);
  ASSERT_EQ(o.code, 0) << o.message;
  const double w = (1 - 2 * 0.15) / 3;
  const double extra = (w + 0.15) / (w * 1.5) - 1;
  char want[160];
  std::snprintf(want, sizeof want, "ES%.4f;PA0,0SI%.4f,0.3;LBABC\x03", extra, w);
  EXPECT_EQ(o.body, std::string(kPen) + want);
}

TEST(IgesNote, OwnTransformAndPlacementTurnAndScaleTheText) {
  constexpr const char* kQuarterTurn = "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;";
  // The note's own matrix turns its start (1, 0) to (0, 1) and its text by
  // 90°.
  TIgesFile f;
  TIgesEntity n = E(212, Note({NoteString("AB", "10.,3.", "1", "1.5707963,0.,0,0,1.,0.,0.")}));
  n.matrix = 3;
  f.Add(n);
  f.Add(E(124, kQuarterTurn, kDependent));
  TOut o = Read(f, true);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,40SI0.4,0.3;DI0,1;LBAB\x03");

  // A subfigure instance at (10, 0), scale 2, turned by 90°: the sizes
  // double (h = 0.6 cm, w = 0.8 cm), the text turns with the instance, and
  // the leader from (0, 0) to (1, 0) runs from (0, 400) to (0, 480) with an
  // arrowhead a = 2 × 40 × 2, b = 1 × 40 × 2 / 2.
  TIgesFile g;
  const int note = g.Add(E(212, Note({NoteString("AB")}), kDependent));
  const int leader = g.Add(E(214, "214,1,2.,1.,0.,0.,0.,1.,0.;", kDependent, 1));
  const int def = g.Add(
      E(308, "308,0,4HTEXT,2," + std::to_string(note) + "," + std::to_string(leader) + ";", kDependent));
  TIgesEntity inst = E(408, "408," + std::to_string(def) + ",10.,0.,0.,2.;");
  inst.matrix = int(2 * g.entities.size() + 3);
  g.Add(inst);
  g.Add(E(124, kQuarterTurn, kDependent));
  o = Read(g);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,400SI0.8,0.6;DI0,1;LBAB\x03" +
                        "PA-40,560PD;PA0,400,40,560PU;PA0,400PD;PA0,480");
}

TEST(IgesNote, HostileCountsStayInsideTheNote) {
  TIgesFile f;
  // A Hollerith count far beyond the note, and more strings than it holds.
  f.Add(E(212, "212,3," + std::string("3,10.,3.,1,1.5707963,0.,0,0,0.,0.,0.,2147483647HABC;")));
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;"));
  const TOut o = Read(f, true);
  // The second string's count cannot be read: the walk ends there.
  EXPECT_NE(o.code, 0);
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,0SI0.25,0.3;LBABC;\x03");
}

TEST(IgesNote, APointerToAnotherTypeDrawsNothing) {
  TIgesFile f;
  const int line = f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));
  const int leader = f.Add(E(214, "214,1,2.,1.,0.,0.,0.,0.,10.;", kDependent, 4));
  // A label whose note is a line and whose leader is a note.
  const int note = f.Add(E(212, Note({NoteString("AB")}), kDependent));
  f.Add(E(210,
          "210," + std::to_string(line) + ",2," + std::to_string(note) + "," + std::to_string(leader) + ";"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,0PD;PA0,400");
}

// ---- leaders -------------------------------------------------------------------------------------

TEST(IgesLeader, EveryArrowKind) {
  // Arrowhead at the origin, the tail 10 mm up: the axis is (0, 1) and a
  // local point (across, along) is (-across, along). A = 2 mm (a = 80),
  // B = 1 mm (b = 20).
  const std::string line = "PU;PA0,0PD;PA0,400";
  const std::string wedge = "PA-20,80PD;PA0,0,20,80";
  const std::string triangle = wedge + ",PA-20,80";
  const std::string filled = "PA-20,80FT1;PM0PD;PA0,0,20,80,PA-20,80PM2FPEP";
  const std::string fromBase = "PU;PA0,80PD;PA0,400";
  struct TCase {
    int form;
    std::string want;
  };
  const std::vector<TCase> cases = {
      {1, wedge + line},
      {2, triangle + line},
      {3, filled + fromBase},
      {4, "PA0,0PD;PA0,400"},
      {5, "PA0,20PD;CI20PU;PA0,40PD;PA0,400"},
      {6, "PA0,20FT1;PM0PD;CI20PM2FPEPPU;PA0,40PD;PA0,400"},
      {7, "PA20,0PD;PA-20,0,PA-20,80,PA20,80,PA20,0" + fromBase},
      {8, "PA20,0FT1;PM0PD;PA-20,0,PA-20,80,PA20,80,PA20,0PM2FPEP" + fromBase},
      {9, "PA20,-40PD;PA-20,40" + line},
      {10, "PA20,-20PD;AA0,-20,90;AA0,20,-90;" + line},
      {11, triangle + fromBase},
      {12, "PA0,0PD;CI20" + line},
      {13, wedge + line},
      {14, triangle + line},
      {15, filled + fromBase},
      {16, triangle + fromBase},
      {17, wedge + line},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("form " + std::to_string(cases[i].form));
    TIgesFile f;
    f.Add(E(214, "214,1,2.,1.,0.,0.,0.,0.,10.;", "00000000", cases[i].form));
    const TOut o = Read(f);
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(o.body, std::string(kPen) + cases[i].want);
  }
}

TEST(IgesLeader, TailPointsContinueTheLineAndStopAtTheDelimiter) {
  TIgesFile f;
  // A count of 2^31 - 1 keeps its low byte (255); the points end at the
  // record delimiter.
  f.Add(E(214, "214,2147483647,2.,1.,0.,0.,0.,0.,10.,10.,10.,20.,10.;", "00000000", 4));
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,0PD;PA0,400,400,400,800,400PU;PA0,0PD;PA40,0");
}

TEST(IgesLeader, AnAngularDimensionsSecondLeaderIsClockwise) {
  // Vertex at the origin, radius 10 mm. The first leader runs
  // counter-clockwise from its head at 0° to its tail at 30°; the second
  // has its head at 90° and its tail at 60°: clockwise, so the arc starts
  // at the tail and sweeps 30° (not 330°).
  TIgesFile f;
  const double c30 = 10 * std::cos(std::acos(-1.0) / 6), s30 = 5;
  char p1[160], p2[160];
  std::snprintf(p1, sizeof p1, "214,1,2.,1.,0.,10.,0.,%.10f,%.10f;", c30, s30);
  std::snprintf(p2, sizeof p2, "214,1,2.,1.,0.,0.,10.,%.10f,%.10f;", s30, c30);
  const int l1 = f.Add(E(214, p1, kDependent, 4));
  const int l2 = f.Add(E(214, p2, kDependent, 4));
  // The dimension's own matrix (a move by 100 mm) does not move the vertex:
  // it goes through the placement only.
  TIgesEntity dimension =
      E(202, "202,0,0,0,0.,0.,10.," + std::to_string(l1) + "," + std::to_string(l2) + ";");
  dimension.matrix = int(2 * f.entities.size() + 3);
  f.Add(dimension);
  f.Add(E(124, "124,1.,0.,0.,100.,0.,1.,0.,0.,0.,0.,1.,0.;", kDependent));
  const TOut o = Read(f, true);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA400,0PD;AA0,0,30;PU;PA200,346.41PD;AA0,0,30;");
}

TEST(IgesLeader, AnArrowheadWiderThanItsArcStaysFinite) {
  // A = 30 mm on a 10 mm radius: the half arrowhead is held at the radius,
  // so the axis turns by 180° and points at the vertex.
  TIgesFile f;
  const int l1 = f.Add(E(214, "214,1,30.,2.,0.,10.,0.,0.,10.;", kDependent, 1));
  f.Add(E(202, "202,0,0,0,0.,0.,10.," + std::to_string(l1) + ",0;"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  // Axis (-1, 0), across (0, -1): (b, a) = (400 - 1200, -40).
  EXPECT_EQ(o.body, std::string(kPen) + "PA-800,-40PD;PA400,0,-800,40PU;PA400,0PD;AA0,0,90;");
}

// ---- dimensions ----------------------------------------------------------------------------------

namespace {

struct TDimensionFile {
  TIgesFile f;
  int note, leader1, leader2, witness, circle, line, hidden;
  TDimensionFile() {
    note = f.Add(E(212, Note({NoteString("AB")}), kDependent));
    leader1 = f.Add(E(214, "214,1,2.,1.,0.,0.,0.,0.,10.;", kDependent, 4));
    leader2 = f.Add(E(214, "214,1,2.,1.,0.,5.,0.,5.,10.;", kDependent, 4));
    // A witness line (106 form 40): the first point is skipped, then pen
    // up to the second and down to the third.
    witness = f.Add(E(106, "106,1,3,0.,0.,0.,1.,1.,1.,9.;", kDependent, 40));
    circle = f.Add(E(100, "100,0.,0.,0.,1.,0.,1.,0.;", kDependent));
    line = f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));
    hidden = f.Add(E(214, "214,1,2.,1.,0.,0.,0.,0.,10.;", kBlanked, 4));
  }
  std::string P(int de) const { return std::to_string(de); }
};

constexpr std::string_view kNote = "PA0,0SI0.4,0.3;LBAB\x03";
constexpr std::string_view kLeader1 = "PA0,0PD;PA0,400";
constexpr std::string_view kLeader2 = "PU;PA200,0PD;PA200,400";
constexpr std::string_view kWitness = "PU;PA40,40PD;PA40,360";

}  // namespace

TEST(IgesDimension, EachDrawsItsNoteLeadersAndWitnessLinesInOrder) {
  const std::string leaders = std::string(kLeader1) + std::string(kLeader2);
  struct TCase {
    const char* what;
    int type;
    int form;
    std::string params;  // N the note, a and b the leaders, W the witness line, C a circle, L a line
    std::string want;
  };
  const std::vector<TCase> cases = {
      {"206 diameter", 206, 0, "N,a,b", std::string(kNote) + leaders},
      {"216 linear", 216, 0, "N,a,b,W,0", std::string(kNote) + leaders + std::string(kWitness)},
      {"210 general label", 210, 0, "N,2,a,b", std::string(kNote) + leaders},
      {"218 form 0 with a leader", 218, 0, "N,a", std::string(kNote) + std::string(kLeader1)},
      {"218 form 0 with a blanked leader", 218, 0, "N,h", std::string(kNote)},
      {"218 form 0 with a witness line", 218, 0, "N,W", std::string(kNote) + std::string(kWitness).substr(3)},
      {"218 form 1: leader, then witness line", 218, 1, "N,W,a",
       std::string(kNote) + std::string(kLeader1) + std::string(kWitness)},
      {"220 with its circle", 220, 0, "N,a,C",
       std::string(kNote) + std::string(kLeader1) + "PU;PA0,0PD;CI40;"},
      {"220 with a line draws no geometry", 220, 0, "N,a,L", std::string(kNote) + std::string(kLeader1)},
      {"222 form 0", 222, 0, "N,a", std::string(kNote) + std::string(kLeader1)},
      {"222 form 1: the second leader", 222, 1, "N,a,0.,0.,b", std::string(kNote) + leaders},
      {"202 without its radius draws nothing", 202, 0, "N,0,0,0.,0.", ""},
      {"228 general symbol: geometry, then leaders", 228, 0, "N,2,L,C,1,a",
       std::string(kNote) + "PA0,0PD;PA40,0PU;PA0,0PD;CI40;PU;" + std::string(kLeader1)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    TDimensionFile d;
    std::string p;
    for (const char ch : cases[i].params) {
      switch (ch) {
        case 'N': p += d.P(d.note); break;
        case 'a': p += d.P(d.leader1); break;
        case 'b': p += d.P(d.leader2); break;
        case 'W': p += d.P(d.witness); break;
        case 'C': p += d.P(d.circle); break;
        case 'L': p += d.P(d.line); break;
        case 'h': p += d.P(d.hidden); break;
        default: p += ch;
      }
    }
    d.f.Add(E(cases[i].type, std::to_string(cases[i].type) + "," + p + ";", "00000000", cases[i].form));
    const TOut o = Read(d.f);
    EXPECT_EQ(o.body, std::string(kPen) + cases[i].want);
  }
}

TEST(IgesDimension, AFlagNoteWithAShortTextHasTheSmallestFrame) {
  TIgesFile f;
  const int note = f.Add(E(212, Note({NoteString("A", "2.,1.")}), kDependent));
  f.Add(E(208, "208,1.,2.,0.,0.," + std::to_string(note) + ",0;"));
  const TOut o = Read(f, true);
  ASSERT_EQ(o.code, 0) << o.message;
  // The text starts 0.2h and 0.5h (h = 0.1 cm) from the flag's corner at
  // (40, 80); the frame is 609.6 by 304.8 with its point 152.4 / tan 35°
  // beyond the width.
  const double tip = 609.6 + 152.4 / std::tan(35 * std::acos(-1.0) / 180);
  char frame[200];
  std::snprintf(frame, sizeof frame, "PA40,80PD;PA649.6,80PA%.2f,232.4PA649.6,384.8PA40,384.8PA40,80",
                40 + tip);
  EXPECT_EQ(o.body, std::string(kPen) + "PA48,100SI0.2,0.1;LBA\x03" + frame);
}

TEST(IgesDimension, AGeneralSymbolThatHoldsItselfEnds) {
  TIgesFile f;
  // The symbol is its own geometry: the cycle is cut, the line is drawn.
  const int line = f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));
  const int symbol = int(2 * f.entities.size() + 1);
  f.Add(E(228, "228,0,2," + std::to_string(symbol) + "," + std::to_string(line) + ",0;"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, std::string(kPen) + "PA0,0PD;PA40,0");
}

TEST(IgesDimension, AnnotationEntitiesAreNoLongerCountedAsUndrawn) {
  TIgesFile f;
  for (const int type : {202, 206, 208, 210, 212, 214, 216, 218, 220, 222, 228})
    f.Add(E(type, std::to_string(type) + ",0;"));
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  r.Run();
  EXPECT_EQ(r.UndrawnEntities, 0);
}
