// The metafile reader: its record list beside printemf's for metafiles of
// other writers, our own export read back, header checks, views cut to
// their records, and damaged copies of the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/emf_touch.h"
#include "platform/emf/emf_playback.h"
#include "platform/emf/emf_writer.h"
#include "platform/file_util.h"
#include "tests/image_tools.h"
#include "tests/platform/emf_test_support.h"
#include "tests/test_support.h"

using namespace kv;
using kvtest::TEmfBuilder;
using kvtest::W;

namespace {

// A name added here must fit both tests that walk the list: the file has to read and play to its
// end without failure, and at least one of its records must carry a count that emfinfo and
// printemf both print.
const char* const kFixtures[] = {"pstoedit-true.emf", "inkscape-tiger.emf", "inkscape-markers.emf",
                                 "inkscape-data_uri.emf", "uemf-records.emf"};

// EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. After a
// failed read the caller goes on with whatever data holds.
std::vector<uint8_t> Load(const std::string& name) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(ReadWholeFile(kvtest::EmfFixture(name), data)) << name;
  return data;
}

// ---- beside printemf ---------------------------------------------------------------

struct TListed {
  // Both parsers fill this type, but size is set by ParseEmfinfo alone. For a record from
  // ParsePrintemf it stays 0, so a size from there has to be taken from fields, as the header's
  // nSize is.
  uint32_t type = 0, size = 0;
  std::map<std::string, std::string> fields;
};

// Searches the reader's own name table backwards, from name to type. The search starts at 1, which
// leaves 0 free to mean a name the table does not have.
uint32_t TypeOfName(const std::string& name) {
  for (uint32_t t = 1; t <= kEmfLastRecordType; ++t)
    if (EmfRecordName(t) == name) return t;
  return 0;
}

// emfinfo: "index NAME size=S key=value ..."
std::vector<TListed> ParseEmfinfo(const std::string& text) {
  std::vector<TListed> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string index, name, word;
    words >> index >> name;
    TListed r;
    r.type = TypeOfName(name);
    while (words >> word) {
      const std::size_t eq = word.find('=');
      // Splits at the first '=': "size=96" becomes fields["size"] = "96", and a value may itself
      // hold a '='. Words without one are passed over.
      if (eq == std::string::npos) continue;
      r.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // A line without a size word makes operator[] insert an empty string, on which std::stoul
    // throws. The test then stops here instead of comparing a size of 0.
    r.size = uint32_t(std::stoul(r.fields["size"]));
    out.push_back(r);
  }
  return out;
}

// printemf: "*NAME*" heads each record it knows, with "\tfield\t: value"
// lines below; the records it does not know are only named on its standard
// error ("read unknown record type T of size S").
struct TPrintemf {
  std::vector<TListed> known;
  // A multimap, because one type can turn up many times with equal or different sizes. The
  // comparison strikes off one entry for each record it matches, so repeats must stay separate.
  std::multimap<uint32_t, uint32_t> unknown;  // type, size
};

// The two streams are parsed apart, so the place of an unknown record among the known ones is
// lost. That is why known records can be compared in order, but unknown ones just by type and
// size.
TPrintemf ParsePrintemf(const std::string& out, const std::string& err) {
  TPrintemf p;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The length test keeps a bare "**" from counting as a record with an empty name. For
    // "*NAME*", six characters, substr(1, 4) gives NAME.
    if (line.size() > 2 && line.front() == '*' && line.back() == '*') {
      TListed r;
      r.type = TypeOfName(line.substr(1, line.size() - 2));
      p.known.push_back(r);
    } else if (!p.known.empty() && line.size() > 1 && line[0] == '\t' && line[1] != '\t') {
      // Fields indented by one tab get here. Lines with a second tab are passed over, and so is
      // whatever comes before the first record's head, as there is no record yet to hold it.
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(1, colon - 1);
      // Trims the padding before the colon. For a key of blanks alone find_last_not_of gives npos,
      // and npos + 1 wraps to 0, so the whole key is erased.
      key.erase(key.find_last_not_of(" \t") + 1);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // emplace keeps the first value when a name repeats within a record; later ones are dropped.
      p.known.back().fields.emplace(key, value);
    }
  }
  std::istringstream errs(err);
  while (std::getline(errs, line)) {
    unsigned type = 0, size = 0;
    // The phrase may stand anywhere in the line, so text before it does no harm. Both numbers must
    // parse, or the line adds nothing.
    const std::size_t at = line.find("unknown record type ");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "unknown record type %u of size %u", &type, &size) == 2)
      p.unknown.emplace(type, size);
  }
  return p;
}

// Runs both tools on each fixture and compares what they print. The totals are checked first; then
// our list is walked in file order, and each record is either struck off the unknown entries or
// matched with the next known one.
TEST(EmfPeers, RecordListsMatchPrintemf) {
  if (!kvtest::ToolExists("printemf")) GTEST_SKIP() << "printemf is not installed";
  kvtest::TTempHome home;
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string path = kvtest::EmfFixture(name);
    const std::string ours = home.root() + "/emfinfo.txt", theirs = home.root() + "/printemf.txt",
                      errors = home.root() + "/printemf.err";
    ASSERT_EQ(kvtest::RunTool({KORVANE_EMFINFO, path}, ours), 0);
    ASSERT_EQ(kvtest::RunTool({"printemf", path}, theirs, errors), 0);
    const std::vector<TListed> list = ParseEmfinfo(kvtest::ReadText(ours));
    TPrintemf peer = ParsePrintemf(kvtest::ReadText(theirs), kvtest::ReadText(errors));
    ASSERT_FALSE(list.empty());
    ASSERT_FALSE(peer.known.empty());

    // The header's totals; printemf counts only the records it knows.
    const TListed& header = peer.known.front();
    EXPECT_EQ(list[0].type, uint32_t(emrHeader));
    // Numbers are compared as text, which works as long as both tools print plain decimals. at()
    // throws when a field is absent, so a renamed field cannot slip by as an empty value.
    EXPECT_EQ(std::to_string(list[0].size), header.fields.at("nSize"));
    EXPECT_EQ(list[0].fields.at("handles"), header.fields.at("nHandles"));
    EXPECT_EQ(list[0].fields.at("records"), std::to_string(list.size())) << "every record is listed";
    EXPECT_EQ(header.fields.at("nRecords"), std::to_string(peer.known.size()));
    EXPECT_EQ(list.size(), peer.known.size() + peer.unknown.size());

    // next is the place in printemf's known list and moves on just for records that are not among
    // the unknown ones. It must end at the list's size, or printemf named records that we did not.
    std::size_t next = 0, compared = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TListed& r = list[i];
      SCOPED_TRACE("record " + std::to_string(i) + " " + std::string(EmfRecordName(r.type)));
      const auto unknown = peer.unknown.find(r.type);
      if (unknown != peer.unknown.end()) {
        // A type printemf does not know: the same size must be named.
        bool found = false;
        for (auto it = unknown; it != peer.unknown.end() && it->first == r.type; ++it)
          if (it->second == r.size) {
            // Erasing makes the iterator invalid, so the loop has to be left at once. Removing the
            // entry also keeps a second record of the same type and size from matching it again.
            peer.unknown.erase(it);
            found = true;
            break;
          }
        EXPECT_TRUE(found) << "size " << r.size;
        continue;
      }
      ASSERT_LT(next, peer.known.size());
      const TListed& p = peer.known[next++];
      ASSERT_EQ(r.type, p.type);
      // Counts under printemf's names.
      for (const auto& [ourKey, theirKey] : std::vector<std::pair<std::string, std::string>>{
               {"count", "cptl"}, {"count", "cpts"}, {"polys", "nPolys"}, {"chars", "nChars"}}) {
        // Our key count is tried against two printemf names, cptl and cpts. A pair is compared
        // when both records have their key, and skipped otherwise.
        const auto ours = r.fields.find(ourKey);
        const auto its = p.fields.find(theirKey);
        if (ours != r.fields.end() && its != p.fields.end()) {
          EXPECT_EQ(ours->second, its->second) << ourKey;
          // This tally guards the check itself. If a key were renamed in either tool, the lookups
          // would miss without a failure, and the test for more than 0 after the loop would be
          // what shows it.
          ++compared;
        }
      }
    }
    EXPECT_EQ(next, peer.known.size());
    EXPECT_TRUE(peer.unknown.empty());
    EXPECT_GT(compared, 0u) << "some counts were compared";
  }
}

// Each case writes the first bytes of the fixture to the same path and counts newlines, one for
// each record listed. Damage does not hide the sound records before it: with 200 bytes kept,
// records 0 to 3 are still printed, and the exit status turns to 1. A call without a file name
// gives 2.
TEST(EmfInfo, ListsWhatItCanAndFailsOnDamage) {
  kvtest::TTempHome home;
  const std::vector<uint8_t> whole = Load("uemf-records.emf");
  const std::string out = home.root() + "/out.txt";
  struct TCase {
    const char* name;
    std::size_t keep;  // bytes of the fixture kept
    int status;
    std::size_t lines;
  };
  // The fixture's records 0 to 3 end at byte 196 (a header of 152 bytes,
  // then records of 12, 16 and 16 bytes).
  const TCase cases[] = {{"whole", whole.size(), 0, 96},
                         {"cut inside record 4", 200, 1, 4},
                         {"cut inside the header", 100, 1, 0},
                         {"empty", 0, 1, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home.root() + "/in.emf";
    // The string is built from an iterator range, so its length does not depend on the zero bytes
    // of which a metafile is full.
    kvtest::WriteText(path, std::string(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep)));
    EXPECT_EQ(kvtest::RunTool({KORVANE_EMFINFO, path}, out), c.status);
    const std::string text = kvtest::ReadText(out);
    EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), c.lines);
  }
  EXPECT_EQ(kvtest::RunTool({KORVANE_EMFINFO, home.root() + "/missing.emf"}, out), 1);
  EXPECT_EQ(kvtest::RunTool({KORVANE_EMFINFO}, out), 2);
}

// ---- our own export ------------------------------------------------------------------

TEST(EmfReader, OurOwnExportReadsBackRecordForRecord) {
  TEmfWriter w(21000, 29700);
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(8400, 11880);
  w.SetViewportExt(794, 1123);
  TDcPen pen;
  pen.color = 0x0000FF;
  pen.width = 5;
  w.SetPen(pen);
  const TDcPoint line[3] = {{0, 0}, {100, 50}, {200, 0}};
  w.Polyline(line, 3);
  TDcBrush brush;
  brush.style = TDcBrush::Solid;
  brush.color = 0x00FF00;
  w.SetBrush(brush);
  const int rings[2] = {3, 3};
  const TDcPoint poly[6] = {{0, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 20}, {30, 30}};
  // One call, two records: the list at the end of the test has emrSetPolyFillMode directly before
  // emrPolyPolygon. The two rings of three points make points[5] the last point of the second
  // ring.
  w.PolyPolygon(poly, rings, 2, TFillRule::Winding);
  TEmfFont font;
  font.height = -40;
  font.face = u"DejaVu Sans";
  w.SelectFont(font);
  const int32_t dx[3] = {10, 11, 12};
  w.ExtTextOutW(5, 6, u"abc", dx);
  const uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  w.StretchDiBits(0, 0, 20, 10, rgb, 2, 1);
  w.BeginPath();
  w.MoveTo(0, 0);
  w.LineTo(10, 0);
  w.EndPath();
  w.StrokePath();
  // Finish has to come after the last drawing call. It also accounts for the closing emrEof, which
  // no call above asks for but which the expected list ends with.
  const std::vector<uint8_t>& file = w.Finish();

  TEmfReader reader(file);
  ASSERT_TRUE(reader.IsEmf());
  EXPECT_EQ(reader.Header().bytes, file.size());
  EXPECT_EQ(reader.HeaderExt2().micrometers.cx, 508000);
  std::vector<uint32_t> types;
  TEmfRecordView r;
  // The first record handed out is the header itself, so types starts with emrHeader and its
  // length can be compared with the writer's own count.
  while (reader.Next(r)) {
    types.push_back(r.type);
    if (r.type == emrPolyline) {
      TEmfPolyView v;
      ASSERT_TRUE(TEmfReader::Poly(r, v));
      ASSERT_EQ(v.points.size(), 3u);
      EXPECT_EQ(v.points[1].x, 100);
      EXPECT_EQ(v.points[1].y, 50);
      EXPECT_EQ(v.bounds.right, 200);
    } else if (r.type == emrPolyPolygon) {
      TEmfPolyPolyView v;
      ASSERT_TRUE(TEmfReader::PolyPoly(r, v));
      ASSERT_EQ(v.counts.size(), 2u);
      EXPECT_EQ(v.points[5].y, 30);
    } else if (r.type == emrExtTextOutW) {
      TEmfTextView v;
      ASSERT_TRUE(TEmfReader::Text(r, v));
      ASSERT_EQ(v.chars, 3u);
      // string is a view of bytes, not of characters. In UTF-16, low byte first, "abc" is 61 00 62
      // 00 63 00, so index 2 is the 'b'.
      EXPECT_EQ(v.string[2], 'b');
      ASSERT_EQ(v.dx.size(), 3u);
      EXPECT_EQ(v.dx[2], 12u);
      EXPECT_EQ(v.text.reference.y, 6);
    } else if (r.type == emrStretchDiBits) {
      TEmfDib d;
      ASSERT_TRUE(TEmfReader::Dib(r, d));
      // Two colours: one bit a pixel through a table, red first.
      EXPECT_EQ(d.header.width, 2);
      EXPECT_EQ(d.header.bitCount, 1u);
      ASSERT_EQ(d.ColorCount(), 2u);
      EXPECT_EQ(d.ColorQuad(0), 0xFF0000u);
      EXPECT_EQ(d.ColorQuad(1), 0x0000FFu);
      // Two pixels of one bit need a single byte, but bitmap rows are padded to 4 bytes, and there
      // is one row.
      EXPECT_EQ(d.bits.size(), 4u);
      // The leftmost pixel is the highest bit. Red has index 0 and blue index 1, so the row begins
      // with the bits 01, and 0100 0000 is 0x40.
      EXPECT_EQ(d.bits[0], 0x40);
    } else if (r.type == emrExtCreateFontIndirectW) {
      TEmrExtCreateFontIndirectW f;
      ASSERT_TRUE(r.Fixed(f));
      EXPECT_EQ(f.font.height, -40);
      // The conversion reads the fixed array up to its first zero character, so it relies on the
      // writer having ended the name with one.
      EXPECT_EQ(std::u16string(f.font.faceName), u"DejaVu Sans");
    }
  }
  // Next returns false both at the proper end and at a bad record. Failed and SawEof are what tell
  // the two apart.
  EXPECT_FALSE(reader.Failed());
  EXPECT_TRUE(reader.SawEof());
  EXPECT_EQ(types.size(), w.records());
  EXPECT_EQ(reader.Header().records, w.records());
  // Twenty-one records from fifteen drawing calls: the header and emrEof add two, the pen, the
  // brush and the font add an emrSelectObject each, and the fill rule adds one. A change in how
  // the writer groups its records shows up here first.
  const std::vector<uint32_t> expected = {
      emrHeader,       emrSetMapMode,      emrSetWindowExtEx, emrSetViewportExtEx,
      emrCreatePen,    emrSelectObject,    emrPolyline,       emrCreateBrushIndirect,
      emrSelectObject, emrSetPolyFillMode, emrPolyPolygon,    emrExtCreateFontIndirectW,
      emrSelectObject, emrExtTextOutW,     emrStretchDiBits,  emrBeginPath,
      emrMoveToEx,     emrLineTo,          emrEndPath,        emrStrokePath,
      emrEof};
  EXPECT_EQ(types, expected);
}

// ---- header and records ------------------------------------------------------------

TEST(EmfReader, HeaderChecks) {
  const std::vector<uint8_t> good = TEmfBuilder().Rec(emrSaveDc).Done();
  struct TCase {
    const char* name;
    std::size_t offset;
    uint32_t value;
    std::size_t cut;  // bytes kept (0: all)
  };
  // Each case overwrites one 32-bit word of a sound file; the first writes back the 1 that is
  // already there. The sizes 84 and 100000 are both multiples of 4, so they have to be refused for
  // their range and not for their alignment.
  const TCase cases[] = {
      {"whole", 0, 1, 0},
      {"not type 1", 0, 2, 0},
      {"no signature", 40, 0x20464D45, 0},
      {"size below the fixed fields", 4, 84, 0},
      {"size past the file", 4, 100000, 0},
      {"shorter than a header", 0, 1, 60},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    std::memcpy(file.data() + c.offset, &c.value, 4);
    if (c.cut) file.resize(c.cut);
    TEmfReader reader(file);
    // The sound case is known by its name, so renaming "whole" would turn the expectation round.
    EXPECT_EQ(reader.IsEmf(), std::string(c.name) == "whole");
    TEmfRecordView r;
    if (!reader.IsEmf()) {
      // A caller may loop on Next without asking IsEmf first: on a file that was refused it
      // returns false at once.
      EXPECT_FALSE(reader.Next(r));
    }
  }
}

TEST(EmfReader, BadRecordsEndTheReadingAsAFailure) {
  struct TCase {
    const char* name;
    uint32_t size;  // of the SAVEDC record (8 when sound)
    bool eof;       // whether EOF is read
  };
  // Size 0 would keep a careless reader on the same record for good. The last size is a multiple
  // of 4 that wraps in 32-bit arithmetic: added to the record's offset it gives a place 4 bytes
  // before the record, which looks as if it were inside the file.
  const TCase cases[] = {{"sound", 8, true},
                         {"size below 8", 4, false},
                         {"size 0", 0, false},
                         {"size no multiple of 4", 10, false},
                         {"size past the file", 4000, false},
                         {"size of 4 GiB less 4", 0xFFFFFFFC, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = TEmfBuilder().Rec(emrSetMapMode, {1}).Rec(emrSaveDc).Done();
    // Past the header lie the 12 bytes of emrSetMapMode (type, size and one word) and then the
    // 4-byte type of emrSaveDc. The word after that is the size to be changed.
    std::memcpy(file.data() + kEmfHeaderBaseSize + 12 + 4, &c.size, 4);
    TEmfReader reader(file);
    TEmfRecordView r;
    std::vector<uint32_t> types;
    while (reader.Next(r)) types.push_back(r.type);
    EXPECT_EQ(reader.Failed(), !c.eof);
    EXPECT_EQ(reader.SawEof(), c.eof);
    // The records before the bad one are read.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[1], uint32_t(emrSetMapMode));
  }
  // Records after EOF are not read; bytes ending without EOF are a failure.
  std::vector<uint8_t> file = TEmfBuilder().Done();
  const std::vector<uint8_t> sound = file;
  // An emrEof without palette entries takes 20 bytes, so the cut falls between two records. No
  // record is damaged here; the missing end alone has to count as a failure.
  file.resize(file.size() - 20);
  TEmfReader reader(file);
  TEmfRecordView r;
  while (reader.Next(r)) {
  }
  EXPECT_TRUE(reader.Failed());
}

// ---- views -----------------------------------------------------------------------------

TEST(EmfReader, CountsAreCutToTheRecord) {
  // bounds, count 1000, two points
  const std::vector<uint8_t> file =
      TEmfBuilder()
          .Rec(emrPolyline, {0, 0, 9, 9, 1000, 1, 2, 3, 4})
          .Rec(emrPolyline16, {0, 0, 9, 9, 0xFFFFFFFF, 0x00020001})
          .Rec(emrPolyPolygon, {0, 0, 9, 9, 0x40000000, 5, 3, 1, 2, 3, 4})
          .Rec(emrPolyDraw, {0, 0, 9, 9, 3, 1, 2, 3, 4, 0x0206})
          .Rec(emrExtSelectClipRgn, {72, 5, 32, 1, 9, 0, 0, 0, 9, 9, 0, 0, 9, 9})
          .Done();
  TEmfReader reader(file);
  TEmfRecordView r;
  std::vector<uint32_t> present;
  // Every view is tried on every record. The expected list has exactly five numbers, so a view
  // that accepted another record's type would add to it and be noticed.
  while (reader.Next(r)) {
    TEmfPolyView poly;
    TEmfPolyPolyView pp;
    TEmfPolyDrawView pd;
    TEmfRegionView rgn;
    if (TEmfReader::Poly(r, poly)) present.push_back(poly.points.size());
    if (TEmfReader::PolyPoly(r, pp)) {
      present.push_back(pp.counts.size());
      present.push_back(pp.points.size());
    }
    if (TEmfReader::PolyDraw(r, pd)) present.push_back(pd.points.size());
    // A region is refused and not shortened like the point lists. After the size and the mode the
    // record holds 12 words, 48 bytes, while cbRgnData declares 72.
    if (r.type == emrExtSelectClipRgn) {
      // cbRgnData 72 reaches past the record: no region.
      EXPECT_FALSE(TEmfReader::Region(r, rgn));
    }
  }
  // 2 points; 1 small point; 5 words hold five counts and no point; POLYDRAW
  // declares 3 points whose types would lie past the record: none.
  EXPECT_EQ(present, (std::vector<uint32_t>{2, 1, 5, 0, 0}));
}

TEST(EmfReader, OffsetsPastTheRecordReadAsAbsent) {
  // EXTTEXTOUTW: bounds, mode, scales, reference, chars, offString, options
  // (no rectangle), offDx, then two characters and two dx values.
  const auto text = [](uint32_t chars, uint32_t offString, uint32_t offDx) {
    // Offsets count from the start of the record. Type and size take 8 bytes and the 13 words
    // before the string 52, so the string lies at 60, the dx values at 64 and 68, and the record
    // ends at 72. That leaves 12 bytes from the string on, the 6 characters of the second case.
    return std::vector<uint32_t>{0, 0, 9, 9, 1, 0, 0, 1, 2, chars, offString, 0x100, offDx, 0x00620061, 7, 8};
  };
  struct TCase {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t chars, dx;
  };
  const TCase cases[] = {
      {"sound", text(2, 60, 64), 2, 2},
      {"too many characters", text(99, 60, 64), 6, 2},  // the string runs to the record's end
      {"string offset past the record", text(2, 5000, 64), 0, 0},
      {"string offset inside the type field", text(2, 2, 64), 0, 0},
      {"dx offset past the record", text(2, 60, 0xFFFFFFF0), 2, 0},
      {"dx offset at the last value", text(2, 60, 68), 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = TEmfBuilder().Rec(emrExtTextOutW, c.words).Done();
    TEmfReader reader(file);
    TEmfRecordView r;
    ASSERT_TRUE(reader.Next(r));
    ASSERT_TRUE(reader.Next(r));
    TEmfTextView v;
    // A bad offset does not make the view fail. Text still returns true, and just the part that
    // the offset leads to comes back empty.
    ASSERT_TRUE(TEmfReader::Text(r, v));
    EXPECT_EQ(v.chars, c.chars);
    EXPECT_EQ(v.string.size(), 2 * c.chars);
    EXPECT_EQ(v.dx.size(), c.dx);
  }
  // STRETCHDIBITS of a 2 x 2 24-bit bitmap: the fixed part, the header at
  // byte 80 and the bits at byte 120.
  const auto blit = [](uint32_t cbBits, std::size_t bitsWords) {
    std::vector<uint32_t> w(18, 0);
    w[10] = 80;      // offBmi
    w[11] = 40;      // cbBmi
    w[12] = 120;     // offBits
    w[13] = cbBits;  // cbBits
    // The 18 words of the fixed part and the 8 bytes of type and size put this header at byte 80.
    // Its fourth word packs two 16-bit fields, 1 plane in the low half and 24 bits a pixel in the
    // high half.
    w.insert(w.end(), {40, 2, 2, 1 | 24 << 16, 0, 16, 0, 0, 0, 0});
    w.resize(w.size() + bitsWords, 0x11223344);
    return TEmfBuilder().Rec(emrStretchDiBits, w).Done();
  };
  struct TDibCase {
    const char* name;
    uint32_t cbBits;
    std::size_t words;
    bool dib, whole;
  };
  // Bits declared past the record are cut to what it holds; the picture is
  // cut when the record holds fewer bytes than its header's image needs
  // (2 rows of 8 bytes), whatever it declares.
  const TDibCase dibs[] = {{"bits past the record", 400, 2, true, false},
                           {"fewer rows than the header says", 8, 2, true, false},
                           {"every row", 16, 4, true, true}};
  for (const TDibCase& c : dibs) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = blit(c.cbBits, c.words);
    TEmfReader reader(file);
    TEmfRecordView r;
    reader.Next(r);
    reader.Next(r);
    TEmfDib d;
    EXPECT_EQ(TEmfReader::Dib(r, d), c.dib);
    EXPECT_EQ(d.HoldsAllRows(), c.whole);
    // Compares bytes held with bytes needed: a row is 2 pixels of 3 bytes, 6 padded to 8, and two
    // rows make 16. Two words are 8 bytes and cut, four words are enough.
    EXPECT_EQ(d.cut, 4 * c.words < 16);
    if (c.dib) {
      EXPECT_EQ(d.RowBytes(), 8u);
    }
  }
  // The EOF palette is the metafile's own.
  const std::vector<uint8_t> records = Load("uemf-records.emf");
  // The reader is a temporary and gone after this statement, while the view is still used below.
  // Its entries must therefore not depend on the reader, and records has to stay alive and
  // unchanged.
  const TEmfPaletteView pal = TEmfReader(records).MetafilePalette();
  // The entries as stored: libUEMF puts the flags byte first, then red,
  // green and blue.
  ASSERT_EQ(pal.entries.size(), 3u);
  // Read from the low byte up, this is flags 00, red FF, green 00, blue 00. The last entry has its
  // FF in the top byte and so is blue.
  EXPECT_EQ(pal.entries[0], 0x0000FF00u);
  EXPECT_EQ(pal.entries[2], 0xFF000000u);
}

// ---- damaged copies ------------------------------------------------------------------

// Reads and plays a whole file; the number of records read.
uint32_t ReadAndPlay(const std::vector<uint8_t>& file, bool& failed) {
  TEmfReader reader(file);
  failed = !reader.IsEmf();
  if (failed) return 0;
  TEmfPlayback pb(reader);
  std::vector<TEmfPointL> pts;
  std::vector<uint8_t> types;
  TEmfRecordView r;
  uint32_t n = 0;
  // Writes to a volatile may not be dropped, so the compiler has to keep the reads that
  // TouchEmfRecord makes for the sum.
  volatile uint64_t sink = 0;
  while (reader.Next(r)) {
    ++n;
    sink = sink + TouchEmfRecord(r);
    pb.Play(r);
    // The path is fetched right after it was ended or flattened, before a later record can use it
    // up.
    if (r.type == emrEndPath || r.type == emrFlattenPath) pb.GetPath(pts, types);
  }
  failed = reader.Failed();
  return n;
}

// The offsets at which the records start.
std::vector<std::size_t> Boundaries(const std::vector<uint8_t>& file) {
  // The first offset is that of the header, which is why the damage tests start their loops at 1.
  std::vector<std::size_t> at;
  TEmfReader reader(file);
  TEmfRecordView r;
  while (reader.Next(r)) at.push_back(r.offset);
  return at;
}

// The records that end at or before a cut.
uint32_t WholeBefore(const std::vector<std::size_t>& at, std::size_t total, std::size_t cut) {
  // Records follow each other without gaps, so one ends where the next starts, and the last ends
  // at total. With starts 0, 152, 164, 180 and 196, a cut at 200 gives 4, for the ends 152, 164,
  // 180 and 196.
  uint32_t n = 0;
  for (std::size_t j = 0; j < at.size(); ++j)
    if ((j + 1 < at.size() ? at[j + 1] : total) <= cut) ++n;
  return n;
}

TEST(EmfDamage, TruncatedCopiesReadAsFarAsSound) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = Load(name);
    const std::vector<std::size_t> at = Boundaries(whole);
    // Every boundary of the small files, about 150 of the large ones.
    const std::size_t step = std::max<std::size_t>(1, at.size() / 150);
    for (std::size_t i = 1; i < at.size(); i += step) {
      // 0 cuts between two records, 4 leaves a type without its size, and 9 leaves type, size and
      // one byte. An 8-byte record is still whole with 9, so the expected number is worked out
      // from the offsets and not from i.
      for (const std::size_t extra : {std::size_t(0), std::size_t(4), std::size_t(9)}) {
        const std::size_t cut = at[i] + extra;
        if (cut >= whole.size()) continue;
        std::vector<uint8_t> file(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        // Asks for no spare capacity, so that a read past the cut also leaves the allocation,
        // where a memory checker such as AddressSanitizer can see it.
        file.shrink_to_fit();
        bool failed = false;
        const uint32_t read = ReadAndPlay(file, failed);
        EXPECT_TRUE(failed) << "cut at " << cut;
        EXPECT_EQ(read, WholeBefore(at, whole.size(), cut)) << "cut at " << cut;
      }
    }
    bool failed = true;
    EXPECT_EQ(ReadAndPlay(whole, failed), at.size());
    EXPECT_FALSE(failed);
  }
}

TEST(EmfDamage, EveryFieldOverwrittenStaysInsideTheBuffer) {
  // Each 32-bit word after a record's type and size is set to values that
  // break counts, offsets, sizes and handles, one at a time; reading and
  // playing must stay inside the file and end.
  for (const char* name : {"uemf-records.emf", "pstoedit-true.emf"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = Load(name);
    const std::vector<std::size_t> at = Boundaries(whole);
    for (std::size_t i = 1; i < at.size(); ++i) {
      const std::size_t end = i + 1 < at.size() ? at[i + 1] : whole.size();
      // The walk starts at the size field, 4 bytes in, and stops at the record's end or 256 bytes
      // in, whichever comes first. That is at most 63 words a record, which keeps the run time
      // bounded for long ones.
      for (std::size_t off = at[i] + 4; off + 4 <= end && off < at[i] + 256; off += 4) {
        for (const uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x40000001u, 0x10001u, 0u}) {
          // A fresh copy for each value, so that one change is in force at a time.
          std::vector<uint8_t> file = whole;
          std::memcpy(file.data() + off, &value, 4);
          bool failed = false;
          ReadAndPlay(file, failed);
          // As a size, each of the five values is impossible: 0xFFFFFFFF, 0x40000001 and 0x10001
          // are no multiples of 4, 0x7FFFFFF0 runs past the file and 0 is below 8. In other fields
          // a value may happen to be valid, so nothing is asserted about them except that reading
          // ends.
          if (off == at[i] + 4) {
            EXPECT_TRUE(failed) << "a size that cannot be";
          }
        }
      }
    }
  }
}

TEST(EmfDamage, HandleIndexesOutOfRangeAndAHugeHandleCount) {
  std::vector<uint8_t> file = Load("uemf-records.emf");
  // Every SELECTOBJECT and DELETEOBJECT points past the table.
  TEmfReader reader(file);
  TEmfRecordView r;
  // Places of the first word after type and size, which in these four record types is the object's
  // index in the handle table.
  std::vector<std::size_t> handles;
  while (reader.Next(r))
    if (r.type == emrSelectObject || r.type == emrDeleteObject || r.type == emrCreatePen ||
        r.type == emrCreateBrushIndirect)
      handles.push_back(r.offset + 8);
  ASSERT_GT(handles.size(), 6u);
  for (const uint32_t value : {8u, 4096u, 0x7FFFFFFFu, 0x80000099u}) {
    std::vector<uint8_t> bad = file;
    for (std::size_t off : handles) std::memcpy(bad.data() + off, &value, 4);
    TEmfReader rd(bad);
    TEmfPlayback pb(rd);
    while (rd.Next(r)) pb.Play(r);
    // The records still have sound sizes, so the reader has nothing to report; a bad index is for
    // the playback to turn down. Creating and selecting use the same index here, so a pen wrongly
    // stored under it could also be selected and would show in the next check.
    EXPECT_FALSE(rd.Failed());
    EXPECT_EQ(pb.State().pen.stock, kStockObject | kBlackPen) << "only stock pens could be selected";
  }
  // The header's handle count at its largest.
  const uint16_t most = 65535;
  // The field has 16 bits, so 65535 is the most it can declare. The fixture has 96 records, and
  // playing must get through them with a table of that declared size.
  std::memcpy(file.data() + offsetof(TEmrHeader, handles), &most, 2);
  bool failed = true;
  EXPECT_GT(ReadAndPlay(file, failed), 90u);
  EXPECT_FALSE(failed);
}

}  // namespace
