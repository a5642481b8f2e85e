// Our SXF library for the feature-comment form, loaded as the reader and
// the writer load it (through the binding), and its parser on its own for
// malformed files.
#include "importers/sxf_common/sfc_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/sxf_records.h"
#include "formats/sxf_binding.h"
#include "importers/sxf_common/sfc_fields.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

using namespace sxf;
namespace fs = std::filesystem;

// Checks the feature-comment SXF library in two ways: through SxfSession, which loads it as a
// shared object, and by calling SfcLibrary directly on text in memory. For reads, ReadAll pulls
// tables, assemblies and features into a Model. For round trips, FillRecord generates values from
// the field maps, WriteEverything writes them and SameRecord compares what comes back. Assembly
// and feature pointers in a Model belong to the open file, so they must be used or copied before
// SxfClose. Further tests cover damaged input, refused writes, the AP202 library and the exported
// names.
const std::string kLibraries = fs::path(KORVANE_QUILLET).parent_path().string();
const std::string kFixture = std::string(KORVANE_FIXTURES) + "/sxf/all_features.sfc";

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons depend on.
// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the libraries bound for the length of a scope, so a test that returns early from a failed
// ASSERT still unbinds them. Passing 1 works with the feature-comment library and 0 with the AP202
// one.
struct Bound {
  explicit Bound(int sfc) : s(kLibraries) {
    // Set before the bind, so that the session knows which form it is for when it loads the
    // library.
    s.SxfFileIsSfc = sfc;
    // Starts as a failure value, so a bind that never writes its status cannot pass for success.
    // The check is an EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    int status = -1;
    s.BindSxfLibraries(status);
    EXPECT_EQ(status, 0);
  }
  ~Bound() { s.UnbindSxfLibraries(); }
  SxfSession s;
};

// A folder for one test, removed with all its contents when the scope ends. mkdtemp writes the
// unique name over the X characters, so the template has to be a writable array and not a string
// literal.
struct TempDir {
  TempDir() {
    char t[] = "/tmp/kv-sfc-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// Everything a read hands out, in the order the reader asks for it.
struct Model {
  std::string header[4], version;
  struct Table {
    int kind, code;
    // A copy of the table record owned by the model. Unlike the record pointers below, it stays
    // valid after the file is closed.
    std::vector<unsigned char> bytes;
  };
  std::vector<Table> tables;
  struct Feature {
    std::string name;
    // Points into memory the library owns; it is good until the record is deleted or the file is
    // closed.
    void* record;
  };
  struct Assembly {
    int kind, number;
    void* record;
    std::vector<Feature> features;
  };
  std::vector<Assembly> assemblies;

  // A wrong index throws from at() and fails the test, but the cast is unchecked: R must be the
  // struct that belongs to the feature at that place. Get<ArcRecord>(0, 1) is the second feature
  // of the first assembly.
  template <class R>
  const R& Get(size_t assembly, size_t feature) const {
    return *static_cast<const R*>(assemblies.at(assembly).features.at(feature).record);
  }
};

// Opens path, reads it all as the reader does (tables 1 to 7, assemblies
// of kinds 3, 2, 1 each with its features) and leaves it open.
::testing::AssertionResult ReadAll(SxfSession& s, const std::string& path, Model& m) {
  char b[4][kSxfBufferSize] = {};
  // The second argument is the mode, 0 to read and 1 to write. When reading, the four buffers at
  // the end are filled from the file header; when writing, the same parameters carry the header
  // texts in.
  if (s.SxfOpen(path, 0, 1e-5, 1e-11, 0.0, 2, 2, b[0], b[1], b[2], b[3]) < 0) {
    char *msg = nullptr, *second = nullptr;
    int code = 0;
    s.SxfPopMsg(msg, code, second);
    return ::testing::AssertionFailure() << "open: " << msg;
  }
  for (int i = 0; i < 4; ++i) m.header[i] = b[i];
  char version[kSxfBufferSize] = {};
  if (s.SxfGetFileVersion(version) < 0) return ::testing::AssertionFailure() << "version";
  m.version = version;
  // Bytes for each table kind, indexed by the kind itself, so entry 0 is a filler. The library
  // writes straight into a buffer of this size, so a change to a table record needs the same
  // change here or the write runs past the end. Kind 6, for example, is a single double: 8 bytes.
  static const size_t kSizes[8] = {0, 264, 260, 12, 260, 328, 8, 260};
  for (int kind = 1; kind <= 7; ++kind) {
    int end = 0;
    while (!end) {
      // Filling with 0xAA instead of zeros exposes bytes the library leaves unset: a text without
      // its terminator would not look properly ended by luck.
      std::vector<unsigned char> rec(kSizes[kind], 0xAA);
      const int code = s.SxfReadTable(kind, rec.data(), end);
      // The last entry arrives in the same call that sets end, so it has to be stored before the
      // loop tests the flag. A kind without entries gives 0 and adds nothing.
      if (code > 0) m.tables.push_back({kind, code, rec});
    }
  }
  for (int kind : {3, 2, 1}) {
    int end = 0;
    while (!end) {
      void* record = nullptr;
      const int number = s.SxfReadAssemblyName(kind, record, end);
      // An empty kind answers below 0, and there is then no record to store.
      if (number < 0) break;
      Model::Assembly a{kind, number, record, {}};
      int fend = 0;
      // SxfReadNextFeature takes no assembly argument; it continues in the assembly named last.
      // All features must therefore be fetched before the next assembly name is asked for.
      while (!fend) {
        char name[kSxfTypeNameSize] = {};
        void* f = nullptr;
        // An assembly without features returns 0 with fend set, which leaves its feature list
        // empty.
        if (s.SxfReadNextFeature(name, f, fend) > 0) a.features.push_back({name, f});
      }
      m.assemblies.push_back(a);
    }
  }
  return ::testing::AssertionSuccess();
}

// Gives an empty string when there is no message text. A skipped feature does not make an open
// fail, so after a successful read this text is how a test learns that something was left out.
std::string LastMessage(SxfSession& s) {
  char *msg = nullptr, *second = nullptr;
  int code = 0;
  s.SxfPopMsg(msg, code, second);
  return msg ? msg : "";
}

// The expected values mirror the fixture file, so the two have to change together. In the Model,
// assembly 0 is the composite curve, 1 to 4 are the compound figures and 5 is the sheet; the first
// index of each Get below follows that.
TEST(SfcLibrary, TheHandWrittenFixtureReadsBackFieldByField) {
  Bound b(1);
  Model m;
  ASSERT_TRUE(ReadAll(b.s, kFixture, m));
  EXPECT_EQ(LastMessage(b.s), "");  // nothing skipped
  EXPECT_EQ(m.header[0], "Taro's office");
  EXPECT_EQ(m.header[1], "Survey \x91\xaa\x97\xca");  // 測量
  EXPECT_EQ(m.header[2], "by hand");
  EXPECT_EQ(m.header[3], "hand");
  EXPECT_EQ(m.version, "3.1");

  // Tables: layers numbered in order, predefined entries by name, user
  // entries after the predefined ones.
  struct Row {
    int kind, code;
    std::string name;
  } rows[] = {{1, 1, "base"},
              {1, 2, "hidden"},
              {2, 2, "red"},
              {2, 16, "darkgray"},
              {3, 17, ""},
              {4, 2, "dashed"},
              {5, 16, "$$SXF_dashed1_1"},
              {6, 4, ""},
              {6, 10, ""},
              {7, 1, "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"}};
  // An ASSERT, because the lines below index the table list directly, up to entry 8.
  ASSERT_EQ(m.tables.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& t = m.tables[i];
    EXPECT_EQ(t.kind, rows[i].kind) << i;
    EXPECT_EQ(t.code, rows[i].code) << i;
    // Rows with an empty name are kinds 3 and 6, whose records start with numbers and not with a
    // text, so there is no string to compare.
    if (!rows[i].name.empty()) {
      EXPECT_STREQ(reinterpret_cast<const char*>(t.bytes.data()), rows[i].name.c_str());
    }
  }
  EXPECT_EQ(reinterpret_cast<const LayerRecord*>(m.tables[0].bytes.data())->visible, 1);
  EXPECT_EQ(reinterpret_cast<const LayerRecord*>(m.tables[1].bytes.data())->visible, 0);
  const auto* uc = reinterpret_cast<const UserColourRecord*>(m.tables[4].bytes.data());
  // Packs three components into one check: 10, 20 and 30 give 10 * 10000 + 20 * 100 + 30 = 102030.
  EXPECT_EQ(uc->red * 10000 + uc->green * 100 + uc->blue, 102030);
  const auto* ulk = reinterpret_cast<const UserLineKindRecord*>(m.tables[6].bytes.data());
  EXPECT_EQ(ulk->segmentCount, 2);
  EXPECT_EQ(ulk->pitch[0], 3.0);
  EXPECT_EQ(ulk->pitch[1], 1.5);
  EXPECT_EQ(reinterpret_cast<const LineWidthRecord*>(m.tables[8].bytes.data())->width, 0.3);

  // Assemblies: the composite curve, four compound figures, the sheet.
  ASSERT_EQ(m.assemblies.size(), 6u);
  const auto& curve = m.assemblies[0];
  EXPECT_EQ(curve.kind, 3);
  // The hatch and the colour fill checked further down name this number as a boundary, in
  // outerBoundary and in the inner list.
  EXPECT_EQ(curve.number, 11);
  const auto* cc = static_cast<const CompositeCurveRecord*>(curve.record);
  // One decimal digit for each attribute: colour 2, line kind 1, line width 4 and visible 1 make
  // 2141.
  EXPECT_EQ(cc->colour * 1000 + cc->lineKind * 100 + cc->lineWidth * 10 + cc->visible, 2141);
  ASSERT_EQ(curve.features.size(), 2u);
  const auto& pl = m.Get<PolylineRecord>(0, 0);
  // A closed rectangle repeats its first point at the end, so four corners count as five points.
  EXPECT_EQ(pl.count, 5);
  EXPECT_EQ(pl.x, (std::vector<double>{0, 10, 10, 0, 0}));
  EXPECT_EQ(pl.y, (std::vector<double>{0, 0, 5, 5, 0}));
  const auto& arc = m.Get<ArcRecord>(0, 1);
  EXPECT_EQ(arc.direction, 1);
  EXPECT_EQ(arc.startAngle, 90.0);
  EXPECT_EQ(arc.endAngle, 0.0);

  const char* figures[4] = {"part", "geo", "group", "piece"};
  for (int i = 0; i < 4; ++i) {
    const auto& f = m.assemblies[1 + i];
    EXPECT_EQ(f.kind, 2);
    EXPECT_STREQ(static_cast<const CompoundFigureRecord*>(f.record)->name, figures[i]);
    // Figure kinds count from 1 in the order of the names above, so "part" at i = 0 has kind 1.
    EXPECT_EQ(static_cast<const CompoundFigureRecord*>(f.record)->figureKind, i + 1);
  }
  EXPECT_EQ(m.assemblies[1].features.size(), 1u);
  EXPECT_EQ(m.assemblies[2].features.size(), 0u);  // an assembly without features
  const auto& line = m.Get<LineRecord>(1, 0);
  EXPECT_EQ(line.endX, 10.0);
  EXPECT_EQ(line.endY, 5.0);

  const auto& sheet = m.assemblies[5];
  EXPECT_EQ(sheet.kind, 1);
  const auto* sr = static_cast<const SheetRecord*>(sheet.record);
  EXPECT_STREQ(sr->name, "sheet A3");
  EXPECT_EQ(sr->paper, 3);
  EXPECT_EQ(sr->orientation, 1);
  // Every type but LINE, ARC and POLYLINE (drawn in the other assemblies), in code order.
  std::vector<std::string> types;
  // Codes 0, 2 and 5 are left out. A position in this list is also the feature index used with
  // assembly 5 below: code 6 stands at position 3, so the text is Get<TextRecord>(5, 3), and code
  // 23 at position 20 is the title block.
  for (int code : {1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
    std::string name;
    SxfFeatureTypeName(code, name);
    types.push_back(name);
  }
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(sheet.features.size(), types.size());
  for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(sheet.features[i].name, types[i]);

  const auto& circle = m.Get<CircleRecord>(5, 0);
  EXPECT_EQ(circle.head.colour, 17);  // the user colour
  EXPECT_EQ(circle.head.lineKind, 16);
  EXPECT_EQ(circle.head.lineWidth, 10);
  EXPECT_EQ(circle.radius, 25.0);
  EXPECT_EQ(m.Get<EllipseRecord>(5, 1).rotation, 30.0);
  const auto& ea = m.Get<EllipseArcRecord>(5, 2);
  EXPECT_EQ(ea.direction, 0);
  EXPECT_EQ(ea.rotation, 30.0);
  EXPECT_EQ(ea.endAngle, 3.0);

  const auto& text = m.Get<TextRecord>(5, 3);
  EXPECT_STREQ(text.text, "\x90\x7d\x96\xca\x83\x5c A'1");  // 図面ソ, a trail byte 0x5C kept as it is
  EXPECT_EQ(text.font, 1);
  EXPECT_EQ(text.height, 5.0);
  EXPECT_EQ(text.spacing, 0.5);
  EXPECT_NEAR(text.slant, 15 * M_PI / 180, 1e-15);  // degrees in the file, radians in the record
  EXPECT_EQ(text.basePoint, 1);

  const auto& marker = m.Get<PointMarkerRecord>(5, 4);
  EXPECT_EQ(marker.marker, 3);
  EXPECT_EQ(marker.scale, 2.0);
  const auto& spline = m.Get<SplineRecord>(5, 5);
  EXPECT_EQ(spline.count, 5);
  EXPECT_EQ(spline.y, (std::vector<double>{0, 1, 0, 1, 0}));
  const auto& clothoid = m.Get<ClothoidRecord>(5, 6);
  EXPECT_EQ(clothoid.parameter, 50.0);
  EXPECT_EQ(clothoid.direction, 1);
  EXPECT_EQ(clothoid.endLength, 30.0);
  const auto& symbol = m.Get<ExternallyDefinedSymbolRecord>(5, 7);
  EXPECT_STREQ(symbol.name, "north");
  EXPECT_EQ(symbol.scale, 1.5);

  const auto& lin = m.Get<LinearDimensionRecord>(5, 8);
  EXPECT_EQ(lin.extension1.flag, 1);
  EXPECT_EQ(lin.extension2.y1, -5.0);
  EXPECT_EQ(lin.terminator2.flag, 2);
  EXPECT_EQ(lin.terminator2.x, 100.0);
  EXPECT_STREQ(lin.text.text, "100");
  EXPECT_EQ(lin.text.basePoint, 2);
  // Features 9 and 10 are different types that share one record struct, so both are read as
  // AngularDimensionRecord.
  const auto& curveDim = m.Get<AngularDimensionRecord>(5, 9);
  const auto& angular = m.Get<AngularDimensionRecord>(5, 10);
  EXPECT_EQ(curveDim.endAngle, 90.0);
  EXPECT_EQ(angular.terminator2.y, 10.0);
  // The text angle stays in degrees in the record, unlike the slant, which is converted to
  // radians. A tolerance of 0 makes this an exact comparison.
  EXPECT_NEAR(angular.text.angle, 45.0, 0);
  const auto& rad = m.Get<RadiusDimensionRecord>(5, 11);
  EXPECT_EQ(rad.terminator.flag, 2);
  EXPECT_STREQ(rad.text.text, "R10");
  const auto& dia = m.Get<DiameterDimensionRecord>(5, 12);
  // The literal is in two pieces because a hex escape takes in all the hex digits that follow it:
  // written together, the 2 and the 0 would become part of the escape after \x83.
  EXPECT_STREQ(dia.text.text,
               "\x83\xd3"
               "20");
  EXPECT_EQ(dia.terminator1.x, -10.0);

  const auto& label = m.Get<LabelRecord>(5, 13);
  EXPECT_EQ(label.count, 3);
  EXPECT_EQ(label.x, (std::vector<double>{0, 10, 20}));
  EXPECT_EQ(label.terminatorSize, 2.0);
  EXPECT_STREQ(label.text.text, "note");
  const auto& balloon = m.Get<BalloonRecord>(5, 14);
  EXPECT_EQ(balloon.radius, 5.0);
  EXPECT_EQ(balloon.terminator, 9);
  EXPECT_EQ(balloon.text.basePoint, 5);

  const auto& hatch = m.Get<FillAreaStyleHatchingRecord>(5, 15);
  EXPECT_EQ(hatch.lineCount, 2);
  // Index 1 is the second and last of the two hatch lines counted by lineCount.
  EXPECT_EQ(hatch.angle[1], 135.0);
  EXPECT_EQ(hatch.spacing[1], 3.0);
  EXPECT_EQ(hatch.outerBoundary, 11);
  EXPECT_EQ(hatch.innerCount, 0);
  const auto& ext = m.Get<ExternallyDefinedHatchRecord>(5, 16);
  EXPECT_STREQ(ext.name, "sxf_hatch_style_3");
  const auto& fill = m.Get<FillAreaStyleColourRecord>(5, 17);
  EXPECT_EQ(fill.colour, 4);
  EXPECT_EQ(fill.innerCount, 1);
  // The list length has to agree with innerCount above: one inner boundary, the composite curve
  // numbered 11.
  EXPECT_EQ(fill.inner, (std::vector<int32_t>{11}));
  const auto& tiles = m.Get<FillAreaStyleTilesRecord>(5, 18);
  EXPECT_EQ(tiles.size[0], 10.0);
  EXPECT_EQ(tiles.secondSize[0], 20.0);
  EXPECT_EQ(tiles.angle, 30.0);

  const auto& locate = m.Get<SfigLocateRecord>(5, 19);
  EXPECT_EQ(locate.layer, 2);
  EXPECT_STREQ(locate.name, "part");
  EXPECT_EQ(locate.angle, 90.0);
  EXPECT_EQ(locate.scaleX, 2.0);
  const auto& attr = m.Get<AttributeRecord>(5, 20);
  EXPECT_STREQ(attr.drawingNumber, "D-1");
  EXPECT_STREQ(attr.scale, "1:100");
  // The date packed into one number: year * 10000 + month * 100 + day, so month 3 and day 7
  // contribute 307.
  EXPECT_EQ(attr.year * 10000 + attr.month * 100 + attr.day, 20050307);
  EXPECT_STREQ(attr.entrepreneur, "\x8e\x7b\x8d\x48\x8e\xd2");  // 施工者

  // Arrays read through the array bridge, as the walker reads them.
  void* rec = m.assemblies[0].features[0].record;
  double *x = nullptr, *y = nullptr;
  // Indexes count from 0, so 2 is the third point of the rectangle, its far corner at (10, 5).
  b.s.XYArrayGetAt(rec, 2, x, y, "POLYLINE");
  ASSERT_TRUE(x && y);
  EXPECT_EQ(*x, 10.0);
  EXPECT_EQ(*y, 5.0);

  // Some records go back early; close frees the rest (LeakSanitizer).
  void* gone = m.assemblies[5].features[0].record;
  // The delete sets the pointer it is given to null. That pointer is a local copy, so the one kept
  // in the model still holds the old address and must not be used again.
  EXPECT_EQ(b.s.SxfDeleteFeature("CIRCLE", gone), 0);
  EXPECT_EQ(gone, nullptr);
  void* sheetRecord = m.assemblies[5].record;
  EXPECT_EQ(b.s.SxfDeleteAssembly(1, sheetRecord), 0);
  EXPECT_EQ(b.s.SxfClose(), 0);
}

TEST(SfcLibrary, EndFlagsAndEmptyKinds) {
  // The last entry comes with the end flag and is still valid; an empty kind
  // ends on the first call with 0 (tables, features) or below 0 (assemblies).
  TempDir dir;
  // One layer and one sheet: just enough that table kind 1 and assembly kind 1 each have a single
  // entry, while the other kinds and the sheet's feature list are empty.
  const std::string path = dir.path + "/one.sfc";
  std::ofstream(path) << "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');"
                         "FILE_NAME('one.sfc','',(''),(''),'x$$3.0','','');FILE_SCHEMA(('S'));ENDSEC;\n"
                         "DATA;\n/*SXF\n#1 = LAYER('a',1)\n#2 = SHEET('s',9,0,300,200)\nSXF*/\n"
                         "ENDSEC;END-ISO-10303-21;\n";
  Bound b(1);
  char h[4][kSxfBufferSize] = {};
  ASSERT_EQ(b.s.SxfOpen(path, 0, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]), 0) << LastMessage(b.s);
  LayerRecord layer{};
  int end = 0;
  // The return value is the layer's code, 1 for the first layer, and not a plain success flag.
  EXPECT_EQ(b.s.SxfReadTable(1, &layer, end), 1);
  EXPECT_EQ(end, 1);
  EXPECT_STREQ(layer.name, "a");
  LineWidthRecord width{};
  // end is reset before each call here, so a flag left over from the previous one cannot satisfy
  // the check.
  end = 0;
  EXPECT_EQ(b.s.SxfReadTable(6, &width, end), 0);
  EXPECT_EQ(end, 1);
  void* record = nullptr;
  end = 0;
  EXPECT_LT(b.s.SxfReadAssemblyName(3, record, end), 0);
  EXPECT_EQ(end, 1);
  end = 0;
  // The result is the number the line carries in the file, as in "#2 = SHEET".
  EXPECT_EQ(b.s.SxfReadAssemblyName(1, record, end), 2);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(static_cast<SheetRecord*>(record)->width, 300);
  char name[kSxfTypeNameSize] = {};
  void* feature = nullptr;
  end = 0;
  EXPECT_EQ(b.s.SxfReadNextFeature(name, feature, end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(b.s.SxfClose(), 0);
  EXPECT_EQ(b.s.SxfClose(), 0);  // nothing open: nothing to do
}

// ------------------------------------------------------------ round trips

// A record of every type with a distinct value in every field, made from
// the field maps: integers within their ranges, texts with a Shift-JIS
// pair, arrays of three points or two boundaries.
void FillRecord(const sfc::RecordType& t, void* r, int seed) {
  // n grows by one for each field, so neighbouring fields get different values and two swapped
  // fields are noticed. The record must come from the type's make(), because the array cases
  // assign to vectors that have to be constructed already.
  int n = seed;
  auto* base = static_cast<char*>(r);
  for (const sfc::Field& f : t.fields) {
    ++n;
    switch (f.type) {
      // With a range, the value wraps into it: for 1 to 4 and n = 9, 1 + 9 % 4 = 2. A lo above hi
      // means the field has no range; then n * 7 - 50 gives negative values as well, such as -29
      // for n = 3.
      case sfc::FieldType::Int:
        *reinterpret_cast<int32_t*>(base + f.offset) =
            f.lo <= f.hi ? f.lo + n % (f.hi - f.lo + 1) : n * 7 - 50;
        break;
      // Most of these have no exact binary form, 2.4 for n = 2 for example, so they come back
      // identical only if enough digits are written.
      case sfc::FieldType::Real: *reinterpret_cast<double*>(base + f.offset) = n * 1.25 - 0.1; break;
      case sfc::FieldType::Slant: *reinterpret_cast<double*>(base + f.offset) = 0.1 * n; break;
      // The apostrophe needs escaping inside a quoted text, and the two bytes before it are a
      // Shift-JIS pair. snprintf keeps within the field size and terminates the text.
      case sfc::FieldType::Text: std::snprintf(base + f.offset, f.size, "t%d \x90\x7d'x", n); break;
      case sfc::FieldType::Ints:
        // For number lists f.size counts elements, while for texts it counts bytes.
        for (int k = 0; k < f.size; ++k) reinterpret_cast<int32_t*>(base + f.offset)[k] = n + k;
        break;
      case sfc::FieldType::Reals:
        for (int k = 0; k < f.size; ++k) reinterpret_cast<double*>(base + f.offset)[k] = n + k / 3.0;
        break;
      // Has to equal the length of the arrays filled below, since a count that disagrees with its
      // list gets the feature skipped on reading.
      case sfc::FieldType::Count: *reinterpret_cast<int32_t*>(base + f.offset) = 3; break;
      case sfc::FieldType::XArray:
      // A plain fraction, a tiny negative number and a huge one, so that number formatting is
      // tried across a wide range of exponents.
      case sfc::FieldType::YArray:
        *reinterpret_cast<std::vector<double>*>(base + f.offset) = {n + 0.5, -n * 1e-7, 1e22 * n};
        break;
      case sfc::FieldType::IntArray:
        *reinterpret_cast<std::vector<int32_t>*>(base + f.offset) = {n, n + 1, n + 2};
        break;
    }
  }
}

// Field by field, as the map names them; the slant to 1e-12 (it goes
// through degrees), everything else exactly.
::testing::AssertionResult SameRecord(const sfc::RecordType& t, const void* a, const void* b) {
  auto* x = static_cast<const char*>(a);
  auto* y = static_cast<const char*>(b);
  // Stops at the first difference and reports the field's position counted from 1.
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const sfc::Field& f = t.fields[i];
    bool same = true;
    switch (f.type) {
      case sfc::FieldType::Int:
      case sfc::FieldType::Count: same = !std::memcmp(x + f.offset, y + f.offset, 4); break;
      // Compares bit patterns, so 0.0 and -0.0 count as different here.
      case sfc::FieldType::Real: same = !std::memcmp(x + f.offset, y + f.offset, 8); break;
      case sfc::FieldType::Slant:
        same = std::fabs(*reinterpret_cast<const double*>(x + f.offset) -
                         *reinterpret_cast<const double*>(y + f.offset)) < 1e-12;
        break;
      // strncmp stops at the terminator, so what lies behind it does not matter. That is needed
      // for table records, whose buffers were filled with 0xAA before the read.
      case sfc::FieldType::Text: same = !std::strncmp(x + f.offset, y + f.offset, f.size); break;
      case sfc::FieldType::Ints: same = !std::memcmp(x + f.offset, y + f.offset, 4u * f.size); break;
      case sfc::FieldType::Reals: same = !std::memcmp(x + f.offset, y + f.offset, 8u * f.size); break;
      case sfc::FieldType::XArray:
      case sfc::FieldType::YArray:
        same = *reinterpret_cast<const std::vector<double>*>(x + f.offset) ==
               *reinterpret_cast<const std::vector<double>*>(y + f.offset);
        break;
      case sfc::FieldType::IntArray:
        same = *reinterpret_cast<const std::vector<int32_t>*>(x + f.offset) ==
               *reinterpret_cast<const std::vector<int32_t>*>(y + f.offset);
        break;
    }
    if (!same) return ::testing::AssertionFailure() << t.keyword << " field " << i + 1 << " differs";
  }
  return ::testing::AssertionSuccess();
}

// A record made by the test, kept with its type because a bare void* does not say how to destroy
// it. These belong to the test, not to the library.
struct Owned {
  const sfc::RecordType* t;
  void* r;
};

// Writes tables of every kind, a composite curve, a compound figure and a
// sheet, each with features of every type; returns the records written.
::testing::AssertionResult WriteEverything(SxfSession& s, const std::string& path, const char* version,
                                           std::vector<Owned>& written) {
  if (s.SxfSetFileVersion(version) < 0) return ::testing::AssertionFailure() << "version";
  // Full-size buffers, because SxfOpen takes the same parameters for output when it reads a file.
  char creator[kSxfBufferSize] = "creator", affiliation[kSxfBufferSize] = "\x91\xaa\x97\xca",
       translator[kSxfBufferSize] = "Korvane", none[kSxfBufferSize] = "";
  if (s.SxfOpen(path, 1, 1e-5, 1e-11, 0.0, 2, 2, creator, affiliation, translator, none) < 0)
    return ::testing::AssertionFailure() << "open " << LastMessage(s);
  // Makes and fills a record and adds it to the list before it is written. The list is therefore
  // in writing order, which the reading test relies on when it walks both sides with one index.
  auto keep = [&](const sfc::RecordType* t, int seed) {
    void* r = t->make();
    FillRecord(*t, r, seed);
    written.push_back({t, r});
    return r;
  };
  for (int kind = 1; kind <= 7; ++kind) {
    void* r = keep(sfc::TableType(kind), kind);
    // Predefined colours and line kinds are known by name, and a generated text such as "t3 ..."
    // would be refused as unknown. The name sits at the start of the record, so it can be
    // overwritten through the record pointer.
    if (kind == 2) std::strcpy(static_cast<char*>(r), "lightblue");
    if (kind == 4) std::strcpy(static_cast<char*>(r), "chain");
    if (kind == 6) *static_cast<double*>(r) = 0.7;
    if (s.SxfWriteTable(kind, r) <= 0)
      return ::testing::AssertionFailure() << "table " << kind << LastMessage(s);
  }
  // The same order in which ReadAll asks for the assemblies, so what is read lines up with what
  // was written. The seeds 30, 20 and 10 keep the three records apart.
  for (int kind : {3, 2, 1}) {
    if (s.SxfWriteAssemblyName(kind, keep(sfc::AssemblyType(kind), 10 * kind)) <= 0)
      return ::testing::AssertionFailure() << "assembly " << kind << LastMessage(s);
    for (int code = 0; code <= 23; ++code) {
      const sfc::RecordType* t = sfc::FeatureTypeOfCode(code);
      // Code 23 is the title block, which version 2.0 does not have. It is skipped before keep
      // runs, so the list holds no record that was never written.
      if (code == 23 && std::string(version) == "2.0") continue;
      // The seed includes the assembly kind, so the same feature type carries different values in
      // each assembly and a feature read from the wrong one is noticed.
      if (s.SxfWriteNextFeature(t->keyword, keep(t, code + kind)) <= 0)
        return ::testing::AssertionFailure() << t->keyword << " " << LastMessage(s);
    }
  }
  // The result matters: a write that was refused earlier makes the close fail.
  if (s.SxfClose() < 0) return ::testing::AssertionFailure() << "close " << LastMessage(s);
  return ::testing::AssertionSuccess();
}

void Free(std::vector<Owned>& v) {
  // destroy has to come from the record's own type, because some records hold vectors that need
  // their destructors run.
  for (auto& o : v) o.t->destroy(o.r);
  v.clear();
}

TEST(SfcLibrary, RecordsWrittenReadBackIdentical) {
  setenv("SOURCE_DATE_EPOCH", "1110189600", 1);
  for (const char* version : {"2.0", "3.0", "3.1"}) {
    TempDir dir;
    const std::string path = dir.path + "/all.sfc";
    // A new session for each version, so nothing set for one file carries over to the next.
    Bound b(1);
    std::vector<Owned> written;
    ASSERT_TRUE(WriteEverything(b.s, path, version, written)) << version;
    Model m;
    ASSERT_TRUE(ReadAll(b.s, path, m)) << version;
    EXPECT_EQ(m.version, version);
    EXPECT_EQ(m.header[0], "creator");
    EXPECT_EQ(m.header[1], "\x91\xaa\x97\xca");
    EXPECT_EQ(m.header[2], "Korvane");
    // Tables in kind order, then the assemblies as read (3, 2, 1) each with
    // its features, in the order they were written.
    size_t w = 0;
    ASSERT_EQ(m.tables.size(), 7u);
    for (const auto& t : m.tables) {
      // Checked with ASSERT because SameRecord reads at the offsets of the expected type; on a
      // record of another type those offsets would be wrong.
      ASSERT_EQ(written[w].t, sfc::TableType(t.kind));
      EXPECT_TRUE(SameRecord(*written[w].t, written[w].r, t.bytes.data()));
      ++w;
    }
    ASSERT_EQ(m.assemblies.size(), 3u);
    for (const auto& a : m.assemblies) {
      ASSERT_EQ(written[w].t, sfc::AssemblyType(a.kind));
      EXPECT_TRUE(SameRecord(*written[w].t, written[w].r, a.record));
      ++w;
      for (const auto& f : a.features) {
        // The feature name guards the comparison in the same way, before any offset is used.
        ASSERT_STREQ(written[w].t->keyword, f.name.c_str());
        EXPECT_TRUE(SameRecord(*written[w].t, written[w].r, f.record)) << version;
        ++w;
      }
    }
    // Catches records that were written but not read back. For 3.1 that is 7 tables, 3 assemblies
    // and 3 * 24 features, 82 in all; for 2.0, without the title blocks, it is 79.
    EXPECT_EQ(w, written.size());
    EXPECT_EQ(b.s.SxfClose(), 0);
    Free(written);
  }
}

TEST(SfcLibrary, WriteReadWriteIsByteIdentical) {
  // Fixes the time stamp that goes into FILE_NAME. With the clock's own time, two writes could
  // differ in that line and the files would not be byte-identical.
  setenv("SOURCE_DATE_EPOCH", "1110189600", 1);
  // Two folders, so that both files can be called plan.sfc. The file name is part of the header,
  // and two different names would make the contents differ.
  TempDir one, two;
  Bound b(1);
  std::vector<Owned> written;
  ASSERT_TRUE(WriteEverything(b.s, one.path + "/plan.sfc", "3.1", written));
  Free(written);
  Model m;
  ASSERT_TRUE(ReadAll(b.s, one.path + "/plan.sfc", m));
  // Written again from what was read, in the order it was read.
  char h[4][kSxfBufferSize] = {};
  // The first three header texts are carried over. h[3] stays empty, as it was for the first
  // write.
  std::strcpy(h[0], m.header[0].c_str());
  std::strcpy(h[1], m.header[1].c_str());
  std::strcpy(h[2], m.header[2].c_str());
  SxfSession& s = b.s;
  // The model stays open for reading while it is written out: a second
  // session cannot share the library, so copy it first.
  struct Copy {
    int kind;
    std::vector<unsigned char> bytes;
  };
  std::vector<Copy> tables;
  for (const auto& t : m.tables) tables.push_back({t.kind, t.bytes});
  std::vector<std::pair<const sfc::RecordType*, void*>> items;
  // Copies a record field by field into one from make(). Array fields are assigned, not copied as
  // bytes: a byte copy would leave two vectors sharing one buffer, which would then be freed
  // twice.
  auto clone = [](const sfc::RecordType* t, const void* from) {
    void* r = t->make();
    for (const auto& f : t->fields) {
      auto* d = static_cast<char*>(r) + f.offset;
      auto* src = static_cast<const char*>(from) + f.offset;
      switch (f.type) {
        case sfc::FieldType::XArray:
        case sfc::FieldType::YArray:
          *reinterpret_cast<std::vector<double>*>(d) = *reinterpret_cast<const std::vector<double>*>(src);
          break;
        case sfc::FieldType::IntArray:
          *reinterpret_cast<std::vector<int32_t>*>(d) = *reinterpret_cast<const std::vector<int32_t>*>(src);
          break;
        case sfc::FieldType::Ints: std::memcpy(d, src, 4u * f.size); break;
        case sfc::FieldType::Reals: std::memcpy(d, src, 8u * f.size); break;
        case sfc::FieldType::Text: std::memcpy(d, src, f.size); break;
        default:
          // What is left is Int and Count with 4 bytes, and Real and Slant with 8.
          std::memcpy(d, src, f.type == sfc::FieldType::Int || f.type == sfc::FieldType::Count ? 4 : 8);
      }
    }
    return r;
  };
  for (const auto& a : m.assemblies) {
    // Each assembly goes in ahead of its features, because writing adds a feature to the assembly
    // named last.
    items.push_back({sfc::AssemblyType(a.kind), clone(sfc::AssemblyType(a.kind), a.record)});
    for (const auto& f : a.features) {
      const sfc::RecordType* t = sfc::FeatureType(f.name);
      items.push_back({t, clone(t, f.record)});
    }
  }
  // This ends the life of the record pointers in m. From here on the test uses the copies, and the
  // strings the model owns.
  ASSERT_EQ(s.SxfClose(), 0);
  ASSERT_EQ(s.SxfSetFileVersion(m.version), 0);
  ASSERT_EQ(s.SxfOpen(two.path + "/plan.sfc", 1, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]), 0);
  for (auto& t : tables) EXPECT_GT(s.SxfWriteTable(t.kind, t.bytes.data()), 0);
  for (auto& [t, r] : items) {
    if (t->cls == sfc::RecordClass::Assembly)
      EXPECT_GT(s.SxfWriteAssemblyName(t->kind, r), 0);
    else
      EXPECT_GT(s.SxfWriteNextFeature(t->keyword, r), 0);
    // Freed while the file is still open, so the write call must already have taken all it needs
    // from the record.
    t->destroy(r);
  }
  ASSERT_EQ(s.SxfClose(), 0);
  const std::string first = ReadBytes(one.path + "/plan.sfc");
  // The slants went to degrees, back to radians and to degrees again, so equality also shows that
  // this conversion settles on the same digits.
  EXPECT_EQ(first, ReadBytes(two.path + "/plan.sfc"));
  EXPECT_NE(first.find("FILE_NAME('plan.sfc','2005-03-07T10:00:00',('creator'),"), std::string::npos);
}

// ------------------------------------------------------------ failures

TEST(SfcLibrary, MalformedFilesFailOrSkipWithTheirLine) {
  const std::string head =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('x.sfc','',(''),(''),'x$$3.1','','');\nFILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n";  // 7 lines
  const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
  const std::string sheet = "/*SXF\n#1 = SHEET('s',3,1,0,0)\nSXF*/\n";              // lines 8 to 10
  auto feature = [](const std::string& f) { return "/*SXF\n" + f + "\nSXF*/\n"; };  // f on line 12
  // The cases show two levels of trouble. Damage to the envelope or an oversized text refuses the
  // whole file, while a bad feature line is skipped with a message and the file still opens.
  struct Case {
    const char* what;
    std::string text;
    bool opens;
    const char* message;  // in the last message
    // Features left in the sheet after skipping; 0 as well when the file has no sheet.
    size_t sheetFeatures;
  } cases[] = {
      {"a truncated envelope", head + sheet, false, "line 11: the file ends inside DATA", 0},
      {"no end line", head + sheet + "ENDSEC;\n", false, "the file ends where \"END-ISO-10303-21\" belongs",
       0},
      {"an unterminated comment", head + sheet + "/* open\n" + tail, false,
       "line 11: a comment is not closed", 0},
      {"an unterminated feature comment", head + "/*SXF\n#1 = SHEET('s',3,1,0,0)\n", false,
       "line 8: a feature comment is not closed", 0},
      {"no version",
       "ISO-10303-21;HEADER;FILE_NAME('x','',(''),(''),'x','','');ENDSEC;DATA;ENDSEC;"
       "END-ISO-10303-21;",
       false, "line 1: no SXF version 2.0, 3.0 or 3.1 in FILE_NAME", 0},
      {"a bad number", head + sheet + feature("#2 = LINE(1,1,1,1,0.,1.2.3,10.,5.)") + tail, true,
       "line 12: LINE skipped: argument 6 is not a number", 0},
      {"a code out of range", head + sheet + feature("#2 = LINE(1,300,1,1,0.,0.,10.,5.)") + tail, true,
       "line 12: LINE skipped: argument 2 (300) is outside 0 to 256", 0},
      {"a count that does not match",
       head + sheet + feature("#2 = POLYLINE(1,1,1,1,3,(0.,1.),(0.,1.))") + tail, true,
       "argument 6 holds 2 values, not 3", 0},
      {"too many arguments", head + sheet + feature("#2 = CIRCLE(1,1,1,1,0.,0.,1.,2.)") + tail, true,
       "8 arguments where 7 belong", 0},
      {"an unknown keyword, then a good line",
       head + sheet + feature("#2 = BLOB(1)\n#3 = LINE(1,1,1,1,0.,0.,1.,1.)") + tail, true,
       "line 12: BLOB skipped: unknown keyword", 1},
      {"a feature outside any assembly", head + feature("#2 = LINE(1,1,1,1,0.,0.,1.,1.)") + tail, true,
       "outside any assembly", 0},
      {"an unknown predefined colour", head + feature("#2 = PREDEFINED_COLOUR('puce')") + tail, true,
       "unknown predefined colour 'puce'", 0},
      {"a 10 MB string", head + feature("#2 = SHEET('" + std::string(10 << 20, 'a') + "',3,1,0,0)") + tail,
       false, "line 9: a text longer than 65536 bytes", 0},
      {"a title block in version 2.0",
       head.substr(0, head.find("$$3.1")) + "$$2.0" + head.substr(head.find("$$3.1") + 5) + sheet +
           feature("#2 = ATTRIBUTE('a','b','c','d','e','f','g',2005,3,7,'h','i')") + tail,
       true, "line 12: ATTRIBUTE skipped: not part of SXF version 2.0", 0},
      {"a text longer than its field is cut",
       head + sheet + feature("#2 = SFIG_LOCATE(1,'" + std::string(300, 'a') + "',0.,0.,0.,1.,1.)") + tail,
       true, "", 1},
  };
  for (const Case& c : cases) {
    // A new library object for each case, used without a session, so no message from an earlier
    // case can be mistaken for this one.
    sfc::SfcLibrary lib;
    char h[4][258];
    const int r = lib.OpenText(c.text, h[0], h[1], h[2], h[3]);
    char *msg = nullptr, *second = nullptr;
    int code = 0;
    lib.PopMsg(&msg, &code, &second);
    EXPECT_EQ(r == 0, c.opens) << c.what << ": " << msg;
    // An empty expected message is found in any string, so the case with the cut text leaves the
    // message unchecked.
    EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.what << ": " << msg;
    if (c.opens) {
      void* rec = nullptr;
      int end = 0;
      size_t features = 0;
      // Some of the cases that open have no sheet. The call then gives no positive number and the
      // count stays 0.
      if (lib.ReadAssembly(1, &rec, &end) > 0) {
        char name[64];
        int fend = 0;
        void* f = nullptr;
        while (!fend) {
          // continue goes back to the test of fend, so a sheet whose one feature was skipped ends
          // the loop without being counted.
          if (lib.ReadNextFeature(name, &f, &fend) <= 0) continue;
          ++features;
          if (std::strcmp(name, "SFIG_LOCATE") == 0) {
            // The 300 letters are cut to 256, and the terminator follows them.
            EXPECT_EQ(std::strlen(static_cast<SfigLocateRecord*>(f)->name), 256u);
          }
        }
      }
      EXPECT_EQ(features, c.sheetFeatures) << c.what;
    }
    // Closing is also accepted after an open that failed.
    EXPECT_EQ(lib.Close(), 0);
  }
}

TEST(SfcLibrary, TooManyTableEntriesRefuseTheFile) {
  std::string text = "ISO-10303-21;HEADER;FILE_NAME('x','',(''),(''),'x$$3.1','','');ENDSEC;DATA;\n/*SXF\n";
  for (int i = 1; i <= 257; ++i) {
    text += '#';
    text += std::to_string(i);
    text += " = LAYER('l',1)\n";
  }
  text += "SXF*/\nENDSEC;END-ISO-10303-21;";
  sfc::SfcLibrary lib;
  char h[4][258];
  EXPECT_LT(lib.OpenText(text, h[0], h[1], h[2], h[3]), 0);
  char *msg = nullptr, *second = nullptr;
  int code = 0;
  lib.PopMsg(&msg, &code, &second);
  EXPECT_STREQ(msg, "line 259: LAYER: more than 256 layers");
}

TEST(SfcLibrary, TextsAreCutBetweenShiftJisPairs) {
  // 255 ASCII bytes and a pair do not fit 256: the pair goes whole.
  const std::string t = std::string(255, 'a') + "\x90\x7d";
  // 255 + 2 is 257, one over the limit. Cutting at 256 would keep a lead byte without its trail
  // byte, so the result drops back to 255.
  EXPECT_EQ(sfc::SjisCut(t.data(), t.size(), 256), 255u);
  // One letter fewer makes 254 + 2 = 256, and the pair just fits.
  EXPECT_EQ(sfc::SjisCut(t.data() + 1, t.size() - 1, 256), 256u);
  const std::string ascii(300, 'b');
  // With single-byte text the cut falls exactly on the limit.
  EXPECT_EQ(sfc::SjisCut(ascii.data(), ascii.size(), 256), 256u);
}

TEST(SfcLibrary, ARefusedCallLeavesNoFileAndTheOldOneUnchanged) {
  TempDir dir;
  const std::string fresh = dir.path + "/fresh.sfc", old = dir.path + "/old.sfc";
  std::ofstream(old) << "the user's older file";
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything; all they get is the
    // session.
    void (*refuse)(SxfSession&);
  } cases[] = {
      {"an unknown colour name",
       [](SxfSession& s) {
         PredefinedColourRecord c{};
         std::strcpy(c.name, "puce");
         EXPECT_LT(s.SxfWriteTable(2, &c), 0);
       }},
      {"a feature before any assembly",
       [](SxfSession& s) {
         LineRecord l{};
         // No assembly has been named yet, so there is nowhere for the feature to go.
         EXPECT_LT(s.SxfWriteNextFeature("LINE", &l), 0);
       }},
      {"a colour code out of range",
       [](SxfSession& s) {
         SheetRecord sheet{};
         EXPECT_GT(s.SxfWriteAssemblyName(1, &sheet), 0);
         LineRecord l{};
         // Colour codes end at 256, so this is the first value past the range.
         l.head.colour = 257;
         EXPECT_LT(s.SxfWriteNextFeature("LINE", &l), 0);
         l.head.colour = 1;
         EXPECT_GT(s.SxfWriteNextFeature("LINE", &l), 0);  // later calls succeed; the write still fails
       }},
      {"a number that is not finite",
       [](SxfSession& s) {
         SheetRecord sheet{};
         EXPECT_GT(s.SxfWriteAssemblyName(1, &sheet), 0);
         CircleRecord c{};
         // NaN cannot be written as a number in the file, so it has to be caught before it reaches
         // the text.
         c.radius = NAN;
         EXPECT_LT(s.SxfWriteNextFeature("CIRCLE", &c), 0);
       }},
      {"an unknown type name",
       [](SxfSession& s) {
         LineRecord l{};
         // Type names are matched with their case, so "line" is not "LINE".
         EXPECT_LT(s.SxfWriteNextFeature("line", &l), 0);
       }},
  };
  for (const Case& c : cases) {
    // Each refusal is tried on a path with no file and on one with an older file. The session
    // lives inside this loop, so it is closed and unbound before the folder is examined.
    for (const std::string& path : {fresh, old}) {
      Bound b(1);
      char h[4][kSxfBufferSize] = {};
      ASSERT_EQ(b.s.SxfSetFileVersion("3.1"), 0);
      ASSERT_EQ(b.s.SxfOpen(path, 1, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]), 0);
      c.refuse(b.s);
      // The refusal is reported again at the close, so a writer that ignores single results still
      // learns that the file was not made.
      EXPECT_LT(b.s.SxfClose(), 0) << c.what;
      EXPECT_NE(LastMessage(b.s).find("refused"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(fs::exists(fresh)) << c.what;
    EXPECT_EQ(ReadBytes(old), "the user's older file") << c.what;
    // The older file must be the one entry in the folder, which also rules out a leftover
    // temporary file under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << c.what;
  }
  // Versions outside 2.0, 3.0 and 3.1, and an output that cannot be made.
  Bound b(1);
  EXPECT_LT(b.s.SxfSetFileVersion("4.0"), 0);
  char h[4][kSxfBufferSize] = {};
  // The parent folder does not exist, so the open itself fails and not a later write.
  EXPECT_LT(b.s.SxfOpen(dir.path + "/no/such/folder.sfc", 1, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]),
            0);
  EXPECT_NE(LastMessage(b.s).find("cannot be created"), std::string::npos);
  EXPECT_EQ(b.s.SxfClose(), 0);  // close after a failed open does nothing
}

TEST(SfcLibrary, TheAp202LibraryAcceptsVersionsAndRefusesTheOpen) {
  Bound b(0);
  for (const char* v : {"2.0", "3.0", "3.1"}) EXPECT_EQ(b.s.SxfSetFileVersion(v), 0) << v;
  EXPECT_LT(b.s.SxfSetFileVersion("1.0"), 0);
  char h[4][kSxfBufferSize] = {};
  // Mode 1 opens for writing and is pointed at the fixture itself, so the refusal has to come
  // before the file is touched.
  for (int mode : {0, 1}) {
    EXPECT_LT(b.s.SxfOpen(kFixture, mode, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]), 0);
    EXPECT_EQ(LastMessage(b.s),
              "SXF files in the AP202 instance form (.p21) are not supported by this build.");
  }
  EXPECT_EQ(b.s.SxfClose(), 0);
  // A refused write leaves nothing behind, and the calls a writer might
  // still make refuse too, with the same message for the export to show.
  TempDir dir;
  const std::string target = dir.path + "/plan.p21";
  ASSERT_EQ(b.s.SxfSetFileVersion("3.1"), 0);
  EXPECT_LT(b.s.SxfOpen(target, 1, 1e-5, 1e-11, 0.0, 2, 2, h[0], h[1], h[2], h[3]), 0);
  // Null is enough here because nothing is open and the call refuses without needing a record.
  EXPECT_LT(b.s.SxfWriteTable(1, nullptr), 0);
  EXPECT_LT(b.s.SxfWriteAssemblyName(1, nullptr), 0);
  EXPECT_EQ(b.s.SxfClose(), 0);
  // The later refusals and the close have not replaced the message, so an export that asks at the
  // very end still gets the real reason.
  EXPECT_EQ(LastMessage(b.s), "SXF files in the AP202 instance form (.p21) are not supported by this build.");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(SfcLibrary, ExactlyTheThirteenNamesAreExported) {
  for (const auto& [file, names] :
       {std::pair{kSfcLibraryFile, kSfcExports}, {kAp202LibraryFile, kAp202Exports}}) {
    const std::string cmd = "nm -D --defined-only " + kLibraries + "/" + file;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<std::string> got;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
      std::istringstream line(buf);
      std::string address, type, name;
      // nm prints address, type letter and name. T marks a global function in the code section;
      // symbols of other types are passed over and do not count as exports here.
      if (line >> address >> type >> name && type == "T") got.push_back(name);
    }
    pclose(p);
    // The count is fixed at 13, so both export arrays must hold at least that many names.
    std::vector<std::string> expected(names, names + 13);
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted because nm's order need not match the arrays. As vectors, unlike sets,
    // they would also show a name that appears twice.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << file;
  }
}

}  // namespace
