// The shape of an aperture macro joined from its primitives: the same
// picture as joining them one after another in order, at a cost about
// proportional to the primitives whatever their overlaps and order of
// exposures, and the bound on that work: a macro past it is drawn one
// primitive at a time and named, as a step and repeat cut by the output's
// bound is.
#include <gtest/gtest.h>

#include <clipper.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gerber_test_support.h"
#include "importers/gerber/gerber_draw.h"
#include "importers/gerber/gerber_macro_shape.h"
#include "importers/gerber_import.h"

namespace {

namespace cl = ClipperLib;
using kv::TMacroPrimitive;

constexpr double kScale = 1e7;  // integer units an inch

// The macros the tests generate: a kind of primitive placed on a grid of
// neighbours that overlap (0.03 inch apart, 0.05 inch wide), optionally a
// clear circle (a hole) after each, and the layouts that stress a join.
enum class TLayout { Dark, HoleAfterEach, HolesAfterAll, Mesh, Concentric, Crowd, CrowdInTurn, MeshInTurn };

TMacroPrimitive Primitive(int32_t type, std::vector<double> values) {
  TMacroPrimitive p;
  p.type = type;
  p.count = int32_t(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) p.p[i] = values[i];
  return p;
}

// Primitive i of a grid `columns` wide.
TMacroPrimitive KindAt(int32_t type, int i, int columns, double exposure = 1) {
  const double x = (i % columns) * 0.03, y = (i / columns) * 0.03;
  switch (type) {
    case kv::gatMacroCircle: return Primitive(type, {exposure, 0.05, x, y});
    case kv::gatMacroPolygon: return Primitive(type, {exposure, 6, x, y, 0.05, 10});
    case kv::gatMacroOutline:
      return Primitive(type, {exposure, 4, x - 0.025, y - 0.02, x + 0.025, y - 0.02, x + 0.03, y + 0.02,
                              x - 0.02, y + 0.025, x - 0.025, y - 0.02, 0});
    case kv::gatMacroMoire: return Primitive(type, {x, y, 0.05, 0.005, 0.005, 3, 0.003, 0.06, 0});
    case kv::gatMacroThermal: return Primitive(type, {x, y, 0.05, 0.035, 0.008, 0});
    case kv::gatMacroLine20: return Primitive(type, {exposure, 0.02, x, y, x + 0.04, y + 0.03, 0});
    case kv::gatMacroLine21: return Primitive(type, {exposure, 0.05, 0.04, x, y, 15});
    case kv::gatMacroLine22: return Primitive(type, {exposure, 0.05, 0.04, x, y, 0});
    default: return Primitive(type, {});
  }
}

TMacroPrimitive HoleAt(int i, int columns) {
  return Primitive(kv::gatMacroCircle, {0, 0.02, (i % columns) * 0.03, (i / columns) * 0.03});
}

struct TMacro {
  std::vector<TMacroPrimitive> primitives;
  std::vector<bool> dark;
};

void Add(TMacro& m, const TMacroPrimitive& p) {
  m.primitives.push_back(p);
  const bool exposed = p.type != kv::gatMacroMoire && p.type != kv::gatMacroThermal;
  m.dark.push_back(!exposed || p.p[0] != 0);
}

TMacro Generate(int32_t type, TLayout layout, int n, int columns) {
  TMacro m;
  switch (layout) {
    case TLayout::Dark:
      for (int i = 0; i < n; ++i) Add(m, KindAt(type, i, columns));
      break;
    case TLayout::HoleAfterEach:
      for (int i = 0; i < n; ++i) {
        Add(m, KindAt(type, i, columns));
        Add(m, HoleAt(i, columns));
      }
      break;
    case TLayout::HolesAfterAll:
      for (int i = 0; i < n; ++i) Add(m, KindAt(type, i, columns));
      for (int i = 0; i < n; ++i) Add(m, HoleAt(i, columns));
      break;
    case TLayout::Mesh:  // n thin lines each way, all crossing
      for (int i = 0; i < n; ++i) Add(m, Primitive(kv::gatMacroLine21, {1, 10, 0.002, 5, i * 10.0 / n, 0}));
      for (int i = 0; i < n; ++i) Add(m, Primitive(kv::gatMacroLine21, {1, 0.002, 10, i * 10.0 / n, 5, 0}));
      break;
    case TLayout::Concentric:  // discs, each smaller, dark and clear in turn
      for (int i = 0; i < n; ++i)
        Add(m, Primitive(kv::gatMacroCircle, {i % 2 == 0 ? 1.0 : 0.0, 1 - i * 1.0 / n, 0, 0}));
      break;
    case TLayout::Crowd:  // every primitive over one place, a hole after every third
      for (int i = 0; i < n; ++i) {
        Add(m, Primitive(kv::gatMacroCircle, {1, 0.05, (i % 7) * 0.001, (i % 11) * 0.001}));
        if (i % 3 == 2) Add(m, Primitive(kv::gatMacroCircle, {0, 0.01, (i % 5) * 0.002, 0}));
      }
      break;
    case TLayout::CrowdInTurn:  // octagons over one place, turned and moved a little, dark and clear in turn
      for (int i = 0; i < n; ++i)
        Add(m, Primitive(kv::gatMacroPolygon,
                         {i % 2 == 0 ? 1.0 : 0.0, 8, (i % 30) * 0.02, (i / 30) * 0.02, 0.8, double(i % 45)}));
      break;
    case TLayout::MeshInTurn:  // a dark line one way, a clear line the other, in turn
      for (int i = 0; i < n / 2; ++i) {
        const double at = i * 10.0 / n;
        Add(m, Primitive(kv::gatMacroLine21, {1, 10, 0.004, 5, at, 0}));
        Add(m, Primitive(kv::gatMacroLine21, {0, 0.004, 10, at, 5, 0}));
      }
      break;
  }
  return m;
}

cl::Paths ToPaths(const std::vector<kv::TShapeRing>& rings) {
  cl::Paths paths;
  for (const kv::TShapeRing& ring : rings) {
    cl::Path path;
    for (const kv::TShapePoint& p : ring)
      path.push_back(
          cl::IntPoint(cl::cInt(std::llround(p.x * kScale)), cl::cInt(std::llround(p.y * kScale))));
    paths.push_back(std::move(path));
  }
  return paths;
}

// The region of fills drawn one over another: each fill even-odd, the
// fills united.
cl::Paths Region(const kv::TShapeFills& fills) {
  cl::Paths region;
  for (const std::vector<kv::TShapeRing>& fill : fills) {
    cl::Clipper c;
    c.AddPaths(ToPaths(fill), cl::ptSubject, true);
    cl::Paths filled;
    c.Execute(cl::ctUnion, filled, cl::pftEvenOdd, cl::pftEvenOdd);
    cl::Clipper u;
    u.AddPaths(region, cl::ptSubject, true);
    u.AddPaths(filled, cl::ptClip, true);
    u.Execute(cl::ctUnion, region, cl::pftNonZero, cl::pftNonZero);
  }
  return region;
}

// The primitives joined one after another, in order: the picture the
// macro's shape must have.
cl::Paths OneByOne(const TMacro& m) {
  cl::Paths shape;
  for (std::size_t i = 0; i < m.primitives.size(); ++i) {
    const cl::Paths piece = Region(kv::PrimitiveFills(m.primitives[i]));
    cl::Clipper c;
    c.AddPaths(shape, cl::ptSubject, true);
    c.AddPaths(piece, cl::ptClip, true);
    c.Execute(m.dark[i] ? cl::ctUnion : cl::ctDifference, shape, cl::pftNonZero, cl::pftNonZero);
  }
  return shape;
}

double Area(const cl::Paths& paths) {
  double a = 0;
  for (const cl::Path& p : paths) a += cl::Area(p);
  return a / (kScale * kScale);
}

double XorArea(const cl::Paths& a, const cl::Paths& b) {
  cl::Clipper c;
  c.AddPaths(a, cl::ptSubject, true);
  c.AddPaths(b, cl::ptClip, true);
  cl::Paths x;
  c.Execute(cl::ctXor, x, cl::pftNonZero, cl::pftNonZero);
  return Area(x);
}

uint64_t ShapeVertices(const TMacro& m) {
  uint64_t n = 0;
  for (const TMacroPrimitive& p : m.primitives)
    for (const auto& fill : kv::PrimitiveFills(p))
      for (const auto& ring : fill) n += ring.size();
  return n;
}

const std::vector<std::pair<int32_t, const char*>> kKinds = {
    {kv::gatMacroCircle, "circle"},      {kv::gatMacroOutline, "outline"},
    {kv::gatMacroPolygon, "polygon"},    {kv::gatMacroMoire, "moire"},
    {kv::gatMacroThermal, "thermal"},    {kv::gatMacroLine20, "vector line"},
    {kv::gatMacroLine21, "centre line"}, {kv::gatMacroLine22, "lower-left line"}};

struct TCase {
  std::string name;
  TMacro macro;
};

// Every kind in every grid layout, and the layouts of their own.
std::vector<TCase> Cases(int n, int columns, bool concentric) {
  std::vector<TCase> cases;
  const std::pair<TLayout, const char*> layouts[] = {{TLayout::Dark, "dark"},
                                                     {TLayout::HoleAfterEach, "hole after each"},
                                                     {TLayout::HolesAfterAll, "holes after all"}};
  for (const auto& [type, kind] : kKinds)
    for (const auto& [layout, name] : layouts)
      cases.push_back({std::string(kind) + ", " + name, Generate(type, layout, n, columns)});
  cases.push_back({"mesh", Generate(0, TLayout::Mesh, n / 5, columns)});
  if (concentric) cases.push_back({"concentric", Generate(0, TLayout::Concentric, n / 2, columns)});
  cases.push_back({"crowd", Generate(0, TLayout::Crowd, n, columns)});
  cases.push_back({"crowd in turn", Generate(0, TLayout::CrowdInTurn, n, columns)});
  cases.push_back({"mesh in turn", Generate(0, TLayout::MeshInTurn, n / 5, columns)});
  return cases;
}

TEST(GerberMacroJoin, EveryLayoutHasThePictureOfThePrimitivesJoinedInOrder) {
  for (const TCase& c : Cases(60, 8, true)) {
    SCOPED_TRACE(c.name);
    kv::TShapeFills fills;
    kv::TMacroJoinWork work;
    ASSERT_TRUE(kv::MacroShapeFills(c.macro.primitives, c.macro.dark, fills, work));
    ASSERT_EQ(work.made, c.macro.primitives.size());
    const cl::Paths expected = OneByOne(c.macro);
    const double area = Area(expected);
    ASSERT_GT(area, 0.0);
    // The two differ by the rounding of the vertices only.
    EXPECT_LT(XorArea(Region(fills), expected), 1e-6 * area);
  }
}

// Crowds large enough that each dark primitive meets many clear ones after
// it are made from the last primitive back: the same picture.
TEST(GerberMacroJoin, ACrowdHasThePictureOfThePrimitivesJoinedInOrder) {
  const std::pair<TLayout, const char*> crowds[] = {{TLayout::Crowd, "crowd"},
                                                    {TLayout::CrowdInTurn, "crowd in turn"},
                                                    {TLayout::MeshInTurn, "mesh in turn"},
                                                    {TLayout::Concentric, "concentric"}};
  for (const auto& [layout, name] : crowds) {
    SCOPED_TRACE(name);
    const TMacro m = Generate(0, layout, 200, 8);
    kv::TShapeFills fills;
    kv::TMacroJoinWork work;
    ASSERT_TRUE(kv::MacroShapeFills(m.primitives, m.dark, fills, work));
    ASSERT_TRUE(work.exact);
    const cl::Paths expected = OneByOne(m);
    const double area = Area(expected);
    ASSERT_GT(area, 0.0);
    // Many more vertices where the outlines cross: more rounding.
    EXPECT_LT(XorArea(Region(fills), expected), 1e-5 * area);
  }
}

// The work of each layout at 1,000 primitives stays within a small
// multiple of the vertices it takes and gives (the one-after-another join
// of these grows with the square of the primitives) and within the bound
// of a file of its size. (Discs inside discs are cut by every disc inside
// them: their cost is the square of their count; the bound's test below
// takes them.)
TEST(GerberMacroJoin, WorkStaysNearTheVertices) {
  for (const TCase& c : Cases(1000, 100, false)) {
    SCOPED_TRACE(c.name);
    kv::TShapeFills fills;
    kv::TMacroJoinWork work;
    work.limit = kv::GerberJoinWorkLimit(c.macro.primitives.size() * 30);
    ASSERT_TRUE(kv::MacroShapeFills(c.macro.primitives, c.macro.dark, fills, work));
    EXPECT_EQ(work.made, c.macro.primitives.size());
    uint64_t out = 0;
    for (const auto& fill : fills)
      for (const auto& ring : fill) out += ring.size();
    EXPECT_GT(out, 0u);
    const uint64_t in = ShapeVertices(c.macro);
    EXPECT_LT(work.done, 128 * (in + out)) << in << " in, " << out << " out";
  }
}

std::string MacroFile(const std::string& macro, const std::string& body) {
  return "%FSLAX36Y36*%%MOIN*%%AMM*" + macro + "%%ADD10M*%D10*" + body + "M02*";
}

std::string ImportMessage(const std::string& gerber) {
  std::string hpgl, info, message;
  EXPECT_EQ(kv::ReadGerberMemory(gerber, "macro.gbr", std::string(), {}, hpgl, info, message), 0) << message;
  return message;
}

cl::Paths Difference(const cl::Paths& a, const cl::Paths& b) {
  cl::Clipper c;
  c.AddPaths(a, cl::ptSubject, true);
  c.AddPaths(b, cl::ptClip, true);
  cl::Paths d;
  c.Execute(cl::ctDifference, d, cl::pftNonZero, cl::pftNonZero);
  return d;
}

// A join stopped by its bound, in every layout and at every share of the
// work it needs: the pieces it made and the dark primitives it left whole
// cover the whole picture and nothing outside the dark primitives, and it
// says where it stopped. (Its clear primitives then clear nothing: the
// drawing's test below.)
TEST(GerberMacroJoin, AJoinStoppedByTheBoundLosesNothingOfThePicture) {
  for (const TCase& c : Cases(60, 8, true)) {
    kv::TShapeFills fills;
    kv::TMacroJoinWork full;
    ASSERT_TRUE(kv::MacroShapeFills(c.macro.primitives, c.macro.dark, fills, full));
    const cl::Paths expected = OneByOne(c.macro);
    cl::Paths darkPrimitives;
    for (std::size_t i = 0; i < c.macro.primitives.size(); ++i) {
      if (!c.macro.dark[i]) continue;
      cl::Clipper u;
      u.AddPaths(darkPrimitives, cl::ptSubject, true);
      u.AddPaths(Region(kv::PrimitiveFills(c.macro.primitives[i])), cl::ptClip, true);
      u.Execute(cl::ctUnion, darkPrimitives, cl::pftNonZero, cl::pftNonZero);
    }
    const double area = Area(expected);
    for (const double share : {0.0, 0.1, 0.5, 0.9}) {
      SCOPED_TRACE(c.name + " at " + std::to_string(share) + " of its work");
      kv::TMacroJoinWork work;
      work.limit = uint64_t(double(full.done) * share);
      ASSERT_TRUE(kv::MacroShapeFills(c.macro.primitives, c.macro.dark, fills, work));
      if (work.exact) continue;
      EXPECT_LT(work.stoppedAt, c.macro.primitives.size());
      kv::TShapeFills drawn = fills;
      for (std::size_t i : work.whole) {
        ASSERT_TRUE(c.macro.dark[i]);
        for (auto& fill : kv::PrimitiveFills(c.macro.primitives[i])) drawn.push_back(fill);
      }
      const cl::Paths region = Region(drawn);
      EXPECT_LT(Area(Difference(expected, region)), 1e-6 * area);
      EXPECT_LT(Area(Difference(region, darkPrimitives)), 1e-6 * area);
    }
  }
}

// A flash past the join's bound over a dark region: the region stays
// whole (the flash draws in the dark pen only) and the import names the
// macro, where its join stopped and what it left uncut.
TEST(GerberMacroJoin, AFlashPastTheBoundClearsNothingUnderIt) {
  std::string macro;
  for (int i = 0; i < 300; ++i) {
    const std::string at = std::to_string(i * 0.01);
    macro += "21,1,3,0.002,1.5," + at + ",0*21,0,0.002,3," + at + ",1.5,0*";
  }
  const std::string gerber = "%FSLAX36Y36*%%MOIN*%%AMM*" + macro +
                             "%%ADD10M*%%ADD11C,0.01*%D11*G36*X-1000000Y-1000000D02*X4000000Y-1000000D01*"
                             "X4000000Y4000000D01*X-1000000Y4000000D01*X-1000000Y-1000000D01*G37*"
                             "D10*X0Y0D03*M02*";
  kvtest::TGerberRead r = kvtest::ReadGerber(gerber);
  ASSERT_TRUE(r.image);
  kv::TGerberOutput out;
  out.joinWorkLimit = 20000;
  ASSERT_EQ(kv::DrawGerberImage(*r.image, 1, out, {}), 1);
  ASSERT_EQ(out.cuts.size(), 1u);
  EXPECT_NE(out.cuts[0].find("Aperture macro M (D10): joining its 600 primitives into one shape stopped at "
                             "primitive "),
            std::string::npos)
      << out.cuts[0];
  EXPECT_NE(out.cuts[0].find(" of its dark primitives are drawn whole, without the clear primitives"),
            std::string::npos)
      << out.cuts[0];
  const std::string& text = out.Text();
  const std::size_t flash = text.find("PM2FP;");  // the region's fill ends
  ASSERT_NE(flash, std::string::npos);
  EXPECT_EQ(text.find("SP0;", flash), std::string::npos) << "a clear pen after the region";
}

// A step and repeat cut by a bound says which block, how many of its
// copies were drawn whole and which bound was reached.
TEST(GerberMacroJoin, AStepAndRepeatCutByABoundIsNamed) {
  std::string macro;
  for (int i = 0; i < 100; ++i)
    macro += "1,1,0.02," + std::to_string((i % 10) * 0.03) + "," + std::to_string((i / 10) * 0.03) + "*";
  const std::string panel =
      "%FSLAX36Y36*%%MOIN*%%AMM*" + macro + "%%ADD10M*%%SRX50Y50I0.5J0.5*%D10*X0Y0D03*%SR*%M02*";
  const std::string message = ImportMessage(panel);
  const std::size_t at = message.find("Step and repeat X50 Y50 I0.5 J0.5 (layer 2): ");
  ASSERT_NE(at, std::string::npos) << message;
  EXPECT_NE(message.find(" of its 2500 copies are drawn whole; the copies would write more than 16 MB", at),
            std::string::npos)
      << message;

  const std::string many = "%FSLAX36Y36*%%MOIN*%%ADD10C,0.01*%%SRX200Y100I0.1J0.1*%D10*X0Y0D03*%SR*%M02*";
  const std::string countCut = ImportMessage(many);
  EXPECT_NE(
      countCut.find(": 10000 of its 20000 copies are drawn whole; a block is copied at most 10000 times."),
      std::string::npos)
      << countCut;
}

// Every byte the drawing writes counts against the output's bound as it is
// written: a joined macro of crossing lines flashed 1,000 times (written
// again at each flash) stops before the flash that would pass the bound,
// which is dropped whole, and the rest is named; a flash of many moires
// drawn one by one that passes the bound is dropped whole; the copies of a
// step and repeat stop at the same place. Nothing is written past the bound.
TEST(GerberMacroJoin, FlashesStopAtTheOutputBoundAndAreNamed) {
  std::string mesh;
  for (int i = 0; i < 60; ++i) {
    mesh += "21,1,2.0,0.002,0," + std::to_string(-1.0 + i / 30.0) + ",0*";
    mesh += "21,1,0.002,2.0," + std::to_string(-1.0 + i / 30.0) + ",0,0*";
  }
  std::string flashes;
  for (int k = 0; k < 1000; ++k)
    flashes += "X" + std::to_string(k % 40 * 30000) + "Y" + std::to_string(k / 40 * 30000) + "D03*";
  uint64_t one = 0;
  {
    kv::TGerberOutput single;
    kvtest::TGerberRead r1 = kvtest::ReadGerber(MacroFile(mesh, "X0Y0D03*"));
    ASSERT_TRUE(r1.image);
    ASSERT_EQ(kv::DrawGerberImage(*r1.image, 1, single, {}), 1);
    one = single.Written();
  }
  const struct {
    std::string name, body, cut;
  } kCases[] = {
      {"flashes", flashes, "the bound for a file of this size (1 MB): the last "},
      {"step and repeat", "%SRX40Y25I3.0J3.0*%X0Y0D03*%SR*%",
       "copies are drawn whole; the copies would write more than 1 MB of plot data"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    kvtest::TGerberRead r = kvtest::ReadGerber(MacroFile(mesh, c.body));
    ASSERT_TRUE(r.image);
    kv::TGerberOutput out;
    out.outputLimit = 1 << 20;
    ASSERT_EQ(kv::DrawGerberImage(*r.image, 1, out, {}), 1);
    EXPECT_LE(out.Written(), out.outputLimit);
    EXPECT_GT(out.Written() + one, out.outputLimit);
    ASSERT_EQ(out.cuts.size(), 1u);
    EXPECT_NE(out.cuts[0].find(c.cut), std::string::npos) << out.cuts[0];
    // The flashes not written are the ones the message names.
    const std::string& cut = out.cuts[0];
    const std::size_t last = cut.find("the last "), copies = cut.find(" of its 1000 copies");
    const int64_t notDrawn = last != std::string::npos
                                 ? std::stoll(cut.substr(last + 9))
                                 : 1000 - std::stoll(cut.substr(cut.rfind(' ', copies - 1) + 1));
    EXPECT_EQ(out.NotDrawn(), notDrawn);
    EXPECT_GT(notDrawn, 900);
  }

  std::string moires;
  for (int i = 0; i < 400; ++i) {
    const std::string d = std::to_string(1.0 - i * 0.002);
    moires += "6,0,0," + d + ",0.0005,0.0005,3,0.0001," + d + ",0*";
  }
  kvtest::TGerberRead m = kvtest::ReadGerber(MacroFile(moires, "X0Y0D03*X50000Y0D03*"));
  ASSERT_TRUE(m.image);
  kv::TGerberOutput moireOut;
  moireOut.outputLimit = 1 << 16;
  moireOut.joinWorkLimit = 1000;  // left uncut, drawn one by one
  ASSERT_EQ(kv::DrawGerberImage(*m.image, 1, moireOut, {}), 1);
  ASSERT_FALSE(moireOut.cuts.empty());
  EXPECT_NE(moireOut.cuts.back().find("the last 2 of its 2 draw commands are not drawn"), std::string::npos)
      << moireOut.cuts.back();
  EXPECT_LE(moireOut.Written(), 1u << 16);
  EXPECT_EQ(moireOut.Text().find("CI"), std::string::npos);
}

// An aperture whose macro the file does not define is named as an
// undefined macro whatever the length of its name: one letter (not C, R,
// O or P) as two.
TEST(GerberMacroJoin, AnUndefinedMacroOfOneLetterIsNamed) {
  for (const std::string name : {"Q", "QQ"}) {
    const std::string message = ImportMessage("%FSLAX24Y24*%%MOIN*%%ADD97" + name +
                                              "*%D97*X0Y0D03*%ADD10C,0.01*%D10*X1000Y0D03*M02*");
    EXPECT_NE(message.find(std::string(kv::kUndefinedMacroText) + name), std::string::npos) << message;
  }
}

}  // namespace
