// A sheet of every terminator code, base point and dimension kind, written
// through our SXF library as tests/fixtures/sxf/annotations.sfc and drawn
// as the golden HPGL/2 annotations.hgl beside it. With
// KORVANE_WRITE_FIXTURES=1 the test writes both files anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/sxf_records.h"
#include "formats/sxf_binding.h"
#include "importers/sxf/sxf_reader.h"
#include "program/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace sxf;

// Writes one sheet of annotations through an SXF session, reads it back with the importer, and
// compares both the .sfc file and the HPGL/2 drawn from it byte for byte with kept files. Part and
// TextOf build the texts, WriteSheet sends them and the figures to a session that is already
// bound, and the test keeps the order bind, write, unbind, read. All output goes to a temporary
// folder; the fixture folder changes only when the environment asks for it.
const std::string kLibraries = fs::path(KORVANE_QUILLET).parent_path().string();
const std::string kFolder = std::string(KORVANE_FIXTURES) + "/sxf";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  TempDir() {
    // mkdtemp writes the name it chose into this buffer, so it has to be a writable array and not
    // a string constant.
    char t[] = "/tmp/kv-sxfa-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// The box follows from the byte count: "100" lying flat is 3 high and 7.5 wide, while a vertical
// text of three two-byte characters has 6 bytes and so is 9 high and 3 wide.
TextPart Part(const char* text, double x, double y, int base = 1, int direction = 1, double angle = 0) {
  TextPart t{};
  t.flag = 1;
  // The first byte alone picks the font, 2 from 0x80 up and otherwise 1, matching the order in
  // which WriteSheet writes the two font records. The mixed text that starts with "SXF" therefore
  // gets font 1.
  t.font = std::strlen(text) > 0 && uint8_t(text[0]) >= 0x80 ? 2 : 1;
  // The part starts zeroed and the copy leaves out the last byte, so the text stays terminated
  // even when it is cut.
  std::strncpy(t.text, text, sizeof t.text - 1);
  t.x = x;
  t.y = y;
  // Horizontal: a cell of 2.5 by 3 per byte; vertical: a column of 3 by 3 per character.
  t.height = direction == 1 ? 3 : 1.5 * double(std::strlen(text));
  t.width = direction == 1 ? 2.5 * double(std::strlen(text)) : 3;
  t.angle = angle;
  t.basePoint = base;
  t.direction = direction;
  return t;
}

// Turns a part, the form that labels and dimensions carry inside them, into a TEXT feature of its
// own on layer 1.
TextRecord TextOf(const TextPart& p, int colour) {
  TextRecord r{};
  r.layer = 1;
  r.colour = colour;
  r.font = p.font;
  std::memcpy(r.text, p.text, sizeof r.text);
  r.x = p.x;
  r.y = p.y;
  r.height = p.height;
  r.width = p.width;
  r.angle = p.angle;
  r.basePoint = p.basePoint;
  r.direction = p.direction;
  return r;
}

// Writes the sheet; false with the library's message on a refused call.
::testing::AssertionResult WriteSheet(SxfSession& s, const std::string& path) {
  if (s.SxfSetFileVersion("3.1") < 0) return ::testing::AssertionFailure() << "version";
  char creator[kSxfBufferSize] = "Korvane tests", affiliation[kSxfBufferSize] = "",
       translator[kSxfBufferSize] = "Korvane", none[kSxfBufferSize] = "";
  if (s.SxfOpen(path, 1, 1e-5, 1e-11, 0.0, 2, 2, creator, affiliation, translator, none) < 0)
    return ::testing::AssertionFailure() << "open";
  // Refused writes are counted instead of ending the sheet, so one run tells how many calls
  // failed; a result of 0 counts as refused too.
  int failures = 0;
  LayerRecord layer{"annotations", 1};
  failures += s.SxfWriteTable(1, &layer) <= 0;
  TextFontRecord latin{"Arial"}, japanese{"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"};
  failures += s.SxfWriteTable(7, &latin) <= 0;
  failures += s.SxfWriteTable(7, &japanese) <= 0;
  SheetRecord sheet{"annotations", 3, 1, 0, 0};
  failures += s.SxfWriteAssemblyName(1, &sheet) <= 0;
  auto text = [&](const TextPart& p, int colour = 1) {
    TextRecord r = TextOf(p, colour);
    failures += s.SxfWriteNextFeature("TEXT", &r) <= 0;
  };
  auto line = [&](double x1, double y1, double x2, double y2) {
    LineRecord r{{1, 2, 1, 1}, x1, y1, x2, y2};
    failures += s.SxfWriteNextFeature("LINE", &r) <= 0;
  };
  text(Part("Terminators 0-11 (labels), 0-11 (balloons)", 20, 280));
  // Terminator codes 0 to 11: a label each, aimed down-left, and a balloon.
  for (int code = 0; code <= 11; ++code) {
    // Code 0 stands at x 20 and code 11 at x 350, and the label and the balloon of one code share
    // a column.
    const double x = 20 + 30 * code;
    LabelRecord l{};
    l.head = {1, 1, 1, 1};
    l.count = 3;
    l.x = {x, x + 10, x + 18};
    l.y = {240, 255, 255};
    l.terminator = code;
    l.terminatorSize = 1;
    l.text = Part(std::to_string(code).c_str(), x + 12, 256);
    failures += s.SxfWriteNextFeature("LABEL", &l) <= 0;
    BalloonRecord b{};
    b.head = {1, 3, 1, 1};
    b.count = 2;
    b.x = {x, x + 10};
    b.y = {200, 212};
    b.centreX = x + 14;
    b.centreY = 216;
    b.radius = 4;
    b.terminator = code;
    b.terminatorSize = 1;
    b.text = Part(std::to_string(code).c_str(), x + 14, 216, 5);
    failures += s.SxfWriteNextFeature("BALLOON", &b) <= 0;
  }
  // Base points 1 to 9 of one text, each at a cross, at 0 and 30 degrees.
  for (int base = 1; base <= 9; ++base) {
    for (int turned = 0; turned <= 1; ++turned) {
      const double x = 30 + 40 * (base - 1), y = 170 - 30 * turned;
      line(x - 2, y, x + 2, y);
      line(x, y - 2, x, y + 2);
      text(Part(("BP" + std::to_string(base)).c_str(), x, y, base, 1, 30 * turned), 2);
    }
  }
  // Japanese labels, horizontal and vertical, and a mixed one.
  text(Part("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a", 20, 110));
  text(Part("\x8f\x63\x8f\x91\x82\xab", 120, 120, 7, 2));
  text(Part("SXF \x90\x7d\x96\xca No.1", 20, 100));
  // The dimensions.
  LinearDimensionRecord linear{};
  linear.head = {1, 4, 1, 1};
  linear.x1 = 150;
  linear.y1 = 60;
  linear.x2 = 250;
  linear.y2 = 60;
  // The extension lines run from y 50 to y 62, 2 past the dimension line at y 60; the text is the
  // distance from x 150 to x 250.
  linear.extension1 = {1, {0, 0}, 150, 50, 150, 62};
  linear.extension2 = {1, {0, 0}, 250, 50, 250, 62};
  linear.terminator1 = {6, 1, 150, 60, 1};
  linear.terminator2 = {6, 1, 250, 60, 1};
  linear.text = Part("100", 200, 61, 2);
  failures += s.SxfWriteNextFeature("LINEAR_DIMENSION", &linear) <= 0;
  // One record serves two features: CURVE_DIMENSION is written while the extension lines are still
  // zeroed, and ANGULAR_DIMENSION after they are filled in.
  AngularDimensionRecord curve{};
  curve.head = {1, 4, 1, 1};
  curve.centreX = 280;
  curve.centreY = 30;
  curve.radius = 30;
  curve.startAngle = 0;
  curve.endAngle = 90;
  // The terminators sit on the ends of the arc: centre (280, 30) and radius 30 give (310, 30) at 0
  // degrees and (280, 60) at 90. The text is the arc's length, 30 times half of pi.
  curve.terminator1 = {1, 1, 310, 30, 1};
  curve.terminator2 = {1, 1, 280, 60, 1};
  curve.text = Part("47.1", 305, 55, 1, 1, -45);
  failures += s.SxfWriteNextFeature("CURVE_DIMENSION", &curve) <= 0;
  // Centre y, radius and angles carry over from the curve dimension, so each point that depends on
  // the centre's x has to be set again.
  curve.centreX = 350;
  curve.extension1 = {1, {0, 0}, 350, 30, 385, 30};
  curve.extension2 = {1, {0, 0}, 350, 30, 350, 65};
  curve.terminator1 = {1, 1, 380, 30, 1};
  curve.terminator2 = {1, 1, 350, 60, 1};
  curve.text = Part("90", 375, 55, 1, 1, -45);
  failures += s.SxfWriteNextFeature("ANGULAR_DIMENSION", &curve) <= 0;
  CircleRecord circle{{1, 1, 1, 1}, 60, 40, 20};
  failures += s.SxfWriteNextFeature("CIRCLE", &circle) <= 0;
  RadiusDimensionRecord radius{};
  radius.head = {1, 4, 1, 1};
  radius.x1 = 60;
  radius.y1 = 40;
  // The point at 45 degrees on the circle of radius 20 around (60, 40): 14.142 is added to both
  // coordinates.
  radius.x2 = 74.142;
  radius.y2 = 54.142;
  radius.terminator = {1, 2, 74.142, 54.142, 1};
  radius.text = Part("R20", 62, 44, 1, 1, 45);
  failures += s.SxfWriteNextFeature("RADIUS_DIMENSION", &radius) <= 0;
  circle.centreX = 120;
  failures += s.SxfWriteNextFeature("CIRCLE", &circle) <= 0;
  DiameterDimensionRecord diameter{};
  diameter.head = {1, 4, 1, 1};
  diameter.x1 = 100;
  diameter.y1 = 40;
  diameter.x2 = 140;
  diameter.y2 = 40;
  diameter.terminator1 = {1, 1, 100, 40, 1};
  diameter.terminator2 = {1, 1, 140, 40, 1};
  diameter.text = Part("D40", 120, 41, 2);
  failures += s.SxfWriteNextFeature("DIAMETER_DIMENSION", &diameter) <= 0;
  if (failures > 0) return ::testing::AssertionFailure() << failures << " calls refused";
  if (s.SxfClose() < 0) return ::testing::AssertionFailure() << "close";
  return ::testing::AssertionSuccess();
}

TEST(SxfAnnotationSheet, WrittenAndDrawnAsItsGoldenFiles) {
  // The time is fixed before anything is written, because a changing time stamp in the .sfc file
  // would break the comparison with the kept one.
  setenv("SOURCE_DATE_EPOCH", "1110189600", 1);
  TempDir dir;
  const std::string sfc = dir.path + "/annotations.sfc";
  {
    // The scope ends the writing session before the reader is given the same library folder.
    SxfSession s(kLibraries);
    s.SxfFileIsSfc = 1;
    int status = -1;
    s.BindSxfLibraries(status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(WriteSheet(s, sfc));
    s.UnbindSxfLibraries();
  }
  kv::SetSxfReaderLibraryFolder(kLibraries);
  kv::TSettings settings;
  kv::TImportRequest request{sfc, settings, dir.path};
  kv::TImportResult result;
  ASSERT_EQ(kv::ReadSxfFile(request, result), 0) << result.message;
  EXPECT_EQ(result.message, "");
  const std::string hpgl = Slurp(result.hpglPath);
  // Reached only after the read returned 0, so a failed read leaves the kept files alone. In this
  // mode the comparisons below read back what was just written.
  if (const char* w = std::getenv("KORVANE_WRITE_FIXTURES"); w && std::string(w) == "1") {
    fs::copy_file(sfc, kFolder + "/annotations.sfc", fs::copy_options::overwrite_existing);
    std::ofstream(kFolder + "/annotations.hgl", std::ios::binary) << hpgl;
  }
  EXPECT_EQ(Slurp(sfc), Slurp(kFolder + "/annotations.sfc"));
  EXPECT_EQ(hpgl, Slurp(kFolder + "/annotations.hgl"));
}

}  // namespace
