// The table of arcs (tests/arc_table.h) through every importer here that
// draws them: DXF (ARC, ELLIPSE, bulges, blocks), IGES (100, 102, 104, 126,
// 308/408, under matrices with and without z terms), EMF (Arc, ArcTo,
// Chord, Pie, AngleArc, path arcs, under world transforms and mappings of
// either direction), Gerber (single- and multi-quadrant) and HPGL/2 (AA
// under SC). Each file holds one arc; its HPGL/2 is compared with the arc
// its record gives.
#include "tests/arc_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hpgl/hpgl_source.h"
#include "hpgl/interpret.h"
#include "importers/gerber/gerber_draw.h"
#include "model/display_list.h"
#include "tests/hpgl/command_records.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/importers/emf_session.h"
#include "tests/importers/gerber_test_support.h"
#include "tests/importers/iges_test_file.h"
#include "tests/platform/emf_test_support.h"

namespace {

using namespace kvtest::arcs;

// Counts the rows each importer checked, so that a table that checks
// nothing fails.
struct TRows {
  int checked = 0;
  void Check(const TDrawn& got, const TWant& w, const std::string& what) {
    ++checked;
    ExpectTheArc(got, w, what);
  }
};

std::string RowName(const char* kind, const TArc& a, const TPlacement& p) {
  return std::string(kind) + ", " + Name(a) + ", placed " + p.name;
}

// ---- DXF -------------------------------------------------------------

// A DXF file whose entity lies in a block inserted with the placement, or
// on its own when there is none.
std::string DxfPlaced(const std::string& entity, const TPlacement& p, bool inBlock) {
  if (!inBlock) return kvtest::Pairs("0 SECTION\n2 ENTITIES\n" + entity + "0 ENDSEC\n0 EOF\n");
  return kvtest::Pairs("0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 B\n70 0\n10 0\n20 0\n30 0\n3 B\n" + entity +
                       "0 ENDBLK\n8 0\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 B\n10 " + Num(p.tx) +
                       "\n20 " + Num(p.ty) + "\n30 0\n41 " + Num(p.sx) + "\n42 " + Num(p.sy) + "\n50 " +
                       Num(p.rotation) + "\n0 ENDSEC\n0 EOF\n");
}

// One instance a placement, so that the shards share the table.
class ArcTable : public ::testing::TestWithParam<std::size_t> {
 protected:
  const TPlacement& Placed() const { return Placements()[GetParam()]; }
};

TEST_P(ArcTable, DxfArcsEllipsesAndBulgesUnderEveryInsert) {
  TRows rows;
  {
    const TPlacement& p = Placed();
    const bool inBlock = std::string(p.name) != "none";
    for (const TArc& a : Arcs()) {
      // ARC and ELLIPSE run counter-clockwise: a clockwise arc is written
      // from its end, and either way round is its stroke.
      const double from = a.sweep < 0 ? a.start + a.sweep : a.start;
      const double sweep = std::fabs(a.sweep);
      TWant w{a, p};
      w.eitherWay = true;
      const std::string arc = "0 ARC\n8 0\n10 " + Num(a.centre.x) + "\n20 " + Num(a.centre.y) +
                              "\n30 0\n40 " + Num(a.radius) + "\n50 " + Num(from) + "\n51 " +
                              Num(from + sweep) + "\n";
      w.resolution = 1 / 40.0;  // whole plotter units
      const std::string arcText = kvtest::DxfHpglAfterHeader(DxfPlaced(arc, p, inBlock));
      rows.Check(Walk(arcText), w, RowName("DXF ARC", a, p) + ": " + arcText.substr(0, 300));
      const std::string ellipse = "0 ELLIPSE\n8 0\n10 " + Num(a.centre.x) + "\n20 " + Num(a.centre.y) +
                                  "\n30 0\n11 " + Num(a.radius) + "\n21 0\n31 0\n40 1\n41 " +
                                  Num(from * kRad) + "\n42 " + Num((from + sweep) * kRad) + "\n";
      const std::string ellipseText = kvtest::DxfHpglAfterHeader(DxfPlaced(ellipse, p, inBlock));
      rows.Check(Walk(ellipseText), w, RowName("DXF ELLIPSE", a, p) + ": " + ellipseText.substr(0, 300));
      // A bulge keeps the sense; a whole turn is not one.
      if (a.Full()) continue;
      const TXY s = a.Start(), e = a.End();
      const std::string bulge = "0 LWPOLYLINE\n8 0\n90 2\n70 0\n10 " + Num(s.x) + "\n20 " + Num(s.y) +
                                "\n42 " + Num(std::tan(a.sweep * kRad / 4)) + "\n10 " + Num(e.x) + "\n20 " +
                                Num(e.y) + "\n";
      TWant wb{a, p};
      wb.resolution = w.resolution;
      const std::string bulgeText = kvtest::DxfHpglAfterHeader(DxfPlaced(bulge, p, inBlock));
      rows.Check(Walk(bulgeText), wb, RowName("DXF bulge", a, p) + ": " + bulgeText.substr(0, 300));
    }
  }
  EXPECT_GT(rows.checked, 1000);
}

// ---- IGES ------------------------------------------------------------

constexpr const char* kDependent = "00010000";

// The 124 matrix of a placement, its z column holding `zTerm` (a term that
// leaves the plane's points where they are but takes the matrix's general
// path).
kvtest::TIgesEntity IgesMatrix(const TPlacement& p, double zTerm) {
  return kvtest::E(124,
                   "124," + Num(p.a()) + "," + Num(p.b()) + "," + Num(zTerm) + "," + Num(p.tx) + "," +
                       Num(p.c()) + "," + Num(p.d()) + ",0.," + Num(p.ty) + ",0.,0.,1.,0.;",
                   kDependent);
}

// A rational quadratic B-spline (126) of the arc, in spans of at most a
// quarter turn, in the arc's own sense.
std::string IgesSplineArc(const TArc& a) {
  const double sweep = a.Full() ? 360 : a.sweep;
  const int spans = std::max(1, int(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
  const double step = sweep / spans;
  const int points = 2 * spans + 1;
  std::string s = "126," + std::to_string(points - 1) + ",2,1,0,0,0";
  s += ",0.,0.,0.";
  for (int k = 1; k < spans; ++k) s += "," + Num(k) + "," + Num(k);
  s += "," + Num(spans) + "," + Num(spans) + "," + Num(spans);
  const double wMid = std::cos(step * kRad / 2);
  for (int k = 0; k < points; ++k) s += k % 2 ? "," + Num(wMid) : ",1.";
  for (int k = 0; k < points; ++k) {
    const double t = a.start + step * k / 2;
    const double r = k % 2 ? a.radius / wMid : a.radius;
    s += "," + Num(a.centre.x + r * std::cos(t * kRad)) + "," + Num(a.centre.y + r * std::sin(t * kRad)) +
         ",0.";
  }
  return s + ",0.," + Num(spans) + ",0.,0.,1.;";
}

TEST_P(ArcTable, IgesArcsConicsSplinesCompositesAndSubfiguresUnderEveryMatrix) {
  TRows rows;
  {
    const TPlacement& p = Placed();
    for (const double zTerm : {0.0, 0.5}) {
      const bool placed = std::string(p.name) != "none" || zTerm != 0;
      for (const TArc& given : Arcs()) {
        TWant w{given, p};
        const TArc& a = given;
        auto read = [&](kvtest::TIgesFile f, const char* kind) {
          const kvtest::TIgesOut o = kvtest::ReadIges(f, true);
          ASSERT_EQ(o.code, 0) << kind << ": " << o.message;
          rows.Check(Walk(o.body), w,
                     RowName(kind, a, p) + (zTerm ? " (z terms)" : "") + ": " + o.body.substr(0, 200));
        };
        // Entity 100 runs counter-clockwise: a clockwise arc is written
        // from its end.
        const TXY s = a.sweep < 0 ? a.End() : a.Start(), e = a.sweep < 0 ? a.Start() : a.End();
        const std::string circular = "100,0.," + Num(a.centre.x) + "," + Num(a.centre.y) + "," + Num(s.x) +
                                     "," + Num(s.y) + "," + Num(a.Full() ? s.x : e.x) + "," +
                                     Num(a.Full() ? s.y : e.y) + ";";
        w.eitherWay = a.sweep < 0;
        {
          kvtest::TIgesFile f;
          kvtest::TIgesEntity arc = kvtest::E(100, circular);
          if (placed) arc.matrix = 3;
          f.Add(arc);
          if (placed) f.Add(IgesMatrix(p, zTerm));
          read(f, "IGES 100");
        }
        // The same arc as two halves of a composite curve (102), each
        // half placed by its own matrix (the composite's is not applied),
        // and as the member of a subfigure (308) its instance (408)
        // places.
        if (!a.Full()) {
          kvtest::TIgesFile f;
          const TXY m = a.At(a.start + a.sweep / 2);
          const TXY h1 = a.sweep < 0 ? m : s, h2 = a.sweep < 0 ? e : m;
          const TXY g1 = a.sweep < 0 ? s : m, g2 = a.sweep < 0 ? m : e;
          const std::string c = Num(a.centre.x) + "," + Num(a.centre.y);
          kvtest::TIgesEntity first = kvtest::E(
              100,
              "100,0.," + c + "," + Num(h1.x) + "," + Num(h1.y) + "," + Num(h2.x) + "," + Num(h2.y) + ";",
              kDependent);
          kvtest::TIgesEntity second = kvtest::E(
              100,
              "100,0.," + c + "," + Num(g1.x) + "," + Num(g1.y) + "," + Num(g2.x) + "," + Num(g2.y) + ";",
              kDependent);
          if (placed) first.matrix = second.matrix = 7;
          f.Add(first);
          f.Add(second);
          f.Add(kvtest::E(102, a.sweep < 0 ? "102,2,3,1;" : "102,2,1,3;"));
          if (placed) f.Add(IgesMatrix(p, zTerm));
          read(f, "IGES 102");
        }
        {
          kvtest::TIgesFile f;
          f.Add(kvtest::E(100, circular, kDependent));             // 1
          f.Add(kvtest::E(308, "308,0,4HPART,1,1;", kDependent));  // 3
          kvtest::TIgesEntity instance = kvtest::E(408, "408,3,0.,0.,0.,1.;");
          if (placed) instance.matrix = 7;
          f.Add(instance);  // 5
          if (placed) f.Add(IgesMatrix(p, zTerm));
          read(f, "IGES 308/408");
        }
        // A conic arc (104) is a circle about the origin of its plane;
        // it runs counter-clockwise.
        {
          TArc c = a;
          c.centre = {};
          w.arc = c;
          const TXY cs = c.sweep < 0 ? c.End() : c.Start(), ce = c.sweep < 0 ? c.Start() : c.End();
          kvtest::TIgesFile f;
          kvtest::TIgesEntity conic = kvtest::E(
              104, "104,1.,0.,1.,0.,0.," + Num(-c.radius * c.radius) + ",0.," + Num(cs.x) + "," + Num(cs.y) +
                       "," + Num(c.Full() ? cs.x : ce.x) + "," + Num(c.Full() ? cs.y : ce.y) + ";");
          conic.form = 1;
          if (placed) conic.matrix = 3;
          f.Add(conic);
          if (placed) f.Add(IgesMatrix(p, zTerm));
          read(f, "IGES 104");
          w.arc = a;
        }
        // A rational spline (126) keeps the sense of its parameter.
        {
          w.eitherWay = false;
          kvtest::TIgesFile f;
          kvtest::TIgesEntity spline = kvtest::E(126, IgesSplineArc(a));
          if (placed) spline.matrix = 3;
          f.Add(spline);
          if (placed) f.Add(IgesMatrix(p, zTerm));
          read(f, "IGES 126");
        }
      }
    }
  }
  EXPECT_GT(rows.checked, 3000);
}

// ---- EMF -------------------------------------------------------------

struct Session : kvtest::TEmfSession<Session> {
  Session(bool xSame, bool ySame) {
    c.XSameDirection = xSame;
    c.YSameDirection = ySame;
    c.MapModeSet = true;
    c.CurrentPoint = {5, 6};
  }
};

constexpr double kEmfUnitsPerMm = 600 / 25.4;

double Float(double v) { return double(float(v)); }

// The text from the arc's start on: a line drawn to it first (ArcTo,
// AngleArc) is left out, as are the chord's and the pie's closing lines.
std::string ArcPart(const std::string& text, uint32_t type) {
  if (type == kv::emrArcTo || type == kv::emrAngleArc) {
    const std::size_t at = text.find("PUPA", 1);
    return at == std::string::npos ? text : text.substr(at);
  }
  return text;
}

TEST_P(ArcTable, EmfArcsChordsPiesAngleArcsAndPathArcsUnderEveryTransformAndMapping) {
  using kvtest::FloatWord;
  using kvtest::W;
  TRows rows;
  const double u = kEmfUnitsPerMm;
  for (const auto& [xSame, ySame] : {std::pair{true, false}, {true, true}, {false, false}}) {
    {
      const TPlacement& given = Placed();
      const bool transformed = std::string(given.name) != "none";
      const TPlacement p = given.Rounded(Float);
      for (const TArc& a : Arcs()) {
        // Logical units are whole: the radius and centre as the record
        // holds them.
        const double r = std::round(a.radius * u);
        if (r < 1) continue;
        const double cx = std::round(a.centre.x * u), cy = std::round(a.centre.y * u);
        // Radials far out, so that their directions are as exact as whole
        // units allow.
        const double far = 1e9;
        const double rsx = cx + std::round(far * std::cos(a.start * kRad)),
                     rsy = cy + std::round(far * std::sin(a.start * kRad));
        const double rex = cx + std::round(far * std::cos((a.start + a.sweep) * kRad)),
                     rey = cy + std::round(far * std::sin((a.start + a.sweep) * kRad));
        // The sense on the page: counter-clockwise runs up the angles of a
        // mapping whose axes agree, down them where one is reversed.
        const double agree = xSame == ySame ? 1 : -1;
        const bool counterClockwise = a.sweep * agree > 0;
        const double ts = std::atan2(rsy - cy, rsx - cx), te = std::atan2(rey - cy, rex - cx);
        double turn = (a.sweep > 0 ? te - ts : ts - te);
        turn = std::fmod(turn + 4 * kPi, 2 * kPi);
        if (turn == 0) turn = 2 * kPi;  // the whole ellipse
        TArc logical{r / u, ts / kRad, (a.sweep > 0 ? turn : -turn) / kRad, {cx / u, cy / u}};
        const TPlacement& placed = p;
        // The placement as the world transform (single precision, as the
        // record holds it).
        auto place = [&](Session& s) {
          if (transformed)
            s.Rec(kv::emrSetWorldTransform,
                  {FloatWord(float(p.a())), FloatWord(float(p.c())), FloatWord(float(p.b())),
                   FloatWord(float(p.d())), FloatWord(float(p.tx * u)), FloatWord(float(p.ty * u))});
        };
        const std::string mapping =
            std::string(" x ") + (xSame ? "same" : "reversed") + ", y " + (ySame ? "same" : "reversed");
        for (uint32_t type : {kv::emrArc, kv::emrArcTo, kv::emrChord, kv::emrPie}) {
          Session s(xSame, ySame);
          place(s);
          s.Rec(kv::emrSetArcDirection, {counterClockwise ? 1u : 2u});
          s.Rec(kv::emrMoveToEx, {W(5), W(6)});
          const std::size_t before = s.text().size();
          s.Rec(type, {W(int32_t(cx - r)), W(int32_t(cy - r)), W(int32_t(cx + r)), W(int32_t(cy + r)),
                       W(int32_t(rsx)), W(int32_t(rsy)), W(int32_t(rex)), W(int32_t(rey))});
          std::vector<TPiece> pieces = Pieces(ArcPart(s.text().substr(before), type));
          // A chord closes with one line, a pie with two.
          const std::size_t closing = type == kv::emrChord ? 1 : type == kv::emrPie ? 2 : 0;
          for (std::size_t k = 0; k < closing && !pieces.empty() && pieces.back().straight; ++k)
            pieces.pop_back();
          TWant w{logical, placed, u};
          rows.Check(Join(pieces), w,
                     RowName("EMF record", a, p) + mapping + ", record " + std::to_string(type) + ": " +
                         s.text().substr(before, 200));
        }
        // The same arc in a path, stroked.
        {
          Session s(xSame, ySame);
          place(s);
          s.Rec(kv::emrSetArcDirection, {counterClockwise ? 1u : 2u});
          const std::size_t before = s.text().size();
          s.Rec(kv::emrBeginPath);
          s.Rec(kv::emrMoveToEx, {W(5), W(6)});
          s.Rec(kv::emrArcTo, {W(int32_t(cx - r)), W(int32_t(cy - r)), W(int32_t(cx + r)), W(int32_t(cy + r)),
                               W(int32_t(rsx)), W(int32_t(rsy)), W(int32_t(rex)), W(int32_t(rey))});
          s.Rec(kv::emrEndPath);
          s.Rec(kv::emrStrokePath, {0, 0, 0, 0});
          std::vector<TPiece> pieces = Pieces(s.text().substr(before));
          // The line from (5, 6) to the arc's start.
          if (!pieces.empty() && pieces.front().straight) pieces.erase(pieces.begin());
          rows.Check(Join(pieces), TWant{logical, placed, u},
                     RowName("EMF path arc", a, p) + mapping + ": " + s.text().substr(before, 200));
        }
        // ANGLEARC: centre, radius, start and sweep in degrees; it turns
        // down the logical angles whatever the mapping.
        if (!a.Full() || a.start == 0) {
          Session s(xSame, ySame);
          place(s);
          s.Rec(kv::emrMoveToEx, {W(int32_t(cx)), W(int32_t(cy))});
          const std::size_t before = s.text().size();
          const float start = float(-a.start), sweep = float(-(a.Full() ? 360 : a.sweep));
          s.Rec(kv::emrAngleArc,
                {W(int32_t(cx)), W(int32_t(cy)), uint32_t(r), FloatWord(start), FloatWord(sweep)});
          std::vector<TPiece> pieces = Pieces(s.text().substr(before));
          if (!pieces.empty() && pieces.front().straight) pieces.erase(pieces.begin());
          TArc angle{r / u, -double(start), -double(sweep), {cx / u, cy / u}};
          // Its start is a whole logical unit, as the platform rounds it.
          TWant w{angle, placed, u};
          w.resolution = 1 / u;
          rows.Check(Join(pieces), w,
                     RowName("EMF AngleArc", a, p) + mapping + ": " + s.text().substr(before, 200));
        }
      }
    }
  }
  EXPECT_GT(rows.checked, 3000);
}

INSTANTIATE_TEST_SUITE_P(Placements, ArcTable, ::testing::Range<std::size_t>(0, Placements().size()),
                         PlacementName);

// ---- Gerber ----------------------------------------------------------

// Arcs of radii up to 10 m (the coordinate format's six whole digits), in
// millimetres with six decimals, single-quadrant arcs up to a quarter turn.
TEST(ArcTableUnplaced, GerberSingleAndMultiQuadrantArcs) {
  TRows rows;
  auto unit = [](double mm) { return std::llround(mm * 1e6); };
  for (const TArc& a : Arcs(1e4)) {
    for (const bool single : {false, true}) {
      if (single && (std::fabs(a.sweep) > 90)) continue;
      const TXY s = a.Start(), e = a.End();
      const long long sx = unit(s.x), sy = unit(s.y), ex = a.Full() ? sx : unit(e.x),
                      ey = a.Full() ? sy : unit(e.y);
      const long long cx = unit(a.centre.x), cy = unit(a.centre.y);
      const long long i = single ? std::llabs(cx - sx) : cx - sx, j = single ? std::llabs(cy - sy) : cy - sy;
      const std::string gerber = "%FSLAX66Y66*%%MOMM*%%ADD10C,0.01*%D10*" +
                                 std::string(single ? "G74*" : "G75*") + "X" + std::to_string(sx) + "Y" +
                                 std::to_string(sy) + "D02*" + (a.sweep < 0 ? "G02" : "G03") + "X" +
                                 std::to_string(ex) + "Y" + std::to_string(ey) + "I" + std::to_string(i) +
                                 "J" + std::to_string(j) + "D01*M02*";
      // The arc as the record gives it: its ends as rounded, about the
      // centre the offsets give; ends that are one point a whole turn in
      // multi-quadrant mode.
      TArc want = a;
      want.centre = {cx / 1e6, cy / 1e6};
      want.radius = std::hypot(sx / 1e6 - want.centre.x, sy / 1e6 - want.centre.y);
      want.start = std::atan2(sy / 1e6 - want.centre.y, sx / 1e6 - want.centre.x) / kRad;
      if (sx == ex && sy == ey) {
        if (single) continue;  // a dot of the aperture
        want.sweep = a.sweep < 0 ? -360 : 360;
      } else {
        double turn = std::atan2(ey / 1e6 - want.centre.y, ex / 1e6 - want.centre.x) / kRad - want.start;
        turn = std::fmod(a.sweep < 0 ? -turn : turn, 360.0);
        if (turn <= 0) turn += 360;
        want.sweep = a.sweep < 0 ? -turn : turn;
      }
      kvtest::TGerberRead read = kvtest::ReadGerber(gerber);
      ASSERT_TRUE(read.image) << read.message;
      kv::TGerberOutput out;
      kv::DrawGerberImage(*read.image, 1, out, [](const kv::TGerberImage&, kv::TGerberOutput&) {});
      TWant w{want, Placements()[0]};
      // The image's own pen (SP1) draws it, after the background.
      const std::size_t from = out.Text().find("SP1;");
      rows.Check(Walk(from == std::string::npos ? out.Text() : out.Text().substr(from)), w,
                 std::string(single ? "Gerber G74, " : "Gerber G75, ") + Name(a) + ": " + gerber + " gives " +
                     out.Text().substr(0, 200));
    }
  }
  EXPECT_GT(rows.checked, 300);
}

// ---- HPGL/2 ----------------------------------------------------------

// HPGL/2 numbers have no exponent.
std::string Fixed(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.12f", v);
  return b;
}

// The stroke of the page's arc records as the player draws them: an arc
// record turns the pen about its centre, scaled by its factors.
TDrawn HpglStroke(const std::vector<kvtest::TRec>& records) {
  std::vector<TPiece> pieces;
  TXY pos;
  bool down = false;
  for (const kvtest::TRec& rec : records) {
    if (rec.op == kv::opPoint && rec.v.size() == 2) {
      if (down)
        pieces.push_back({pos, {rec.v[0], rec.v[1]}, Gap(pos, {rec.v[0], rec.v[1]}), true, false, {}});
      pos = {rec.v[0], rec.v[1]};
    } else if (rec.op == kv::opPenDown) {
      down = true;
    } else if (rec.op == kv::opPenUp) {
      down = false;
    } else if ((rec.op == kv::opArc && rec.v.size() >= 3) ||
               (rec.op == kv::opArcAniso && rec.v.size() >= 5)) {
      const bool aniso = rec.op == kv::opArcAniso;
      const double fx = aniso ? rec.v[0] : 1, fy = aniso ? rec.v[1] : 1;
      const double cx = rec.v[aniso ? 2 : 0], cy = rec.v[aniso ? 3 : 1], sweep = rec.v[aniso ? 4 : 2];
      const double x = cx + (pos.x - cx) / fx, y = cy + (pos.y - cy) / fy;
      const double radius = std::hypot(x - cx, y - cy), a0 = std::atan2(y - cy, x - cx);
      TPiece piece{pos, pos, 0, false, false, {}};
      TXY prev = pos;
      const int n = 4096;
      for (int k = 1; k <= n; ++k) {
        const double t = a0 + sweep * kRad * k / n;
        const TXY q{cx + radius * fx * std::cos(t), cy + radius * fy * std::sin(t)};
        piece.length += Gap(prev, q);
        if (k % 64 == 0) piece.samples.push_back(q);
        prev = q;
      }
      piece.to = prev;
      if (down) pieces.push_back(piece);
      pos = prev;
    }
  }
  return Join(pieces);
}

TEST(ArcTableUnplaced, HpglArcsUnderScaling) {
  TRows rows;
  for (const TPlacement& p : Placements()) {
    // SC scales and mirrors; turns are RO's, which turns the whole page.
    if (p.rotation != 0) continue;
    const bool scaled = std::string(p.name) != "none";
    for (const TArc& a : Arcs()) {
      // User units of a millimetre under SC (40 plotter units), plotter
      // units without it.
      const double k = scaled ? 1 : 40;
      std::string hpgl = "IN;";
      if (scaled) {
        const double x1 = -p.tx / p.sx, y1 = -p.ty / p.sy;
        hpgl += "IP0,0,40000,40000;SC" + Fixed(x1) + "," + Fixed(x1 + 1000 / p.sx) + "," + Fixed(y1) + "," +
                Fixed(y1 + 1000 / p.sy) + ";";
      }
      const TXY s = a.Start();
      hpgl += std::string(kvtest::kMark) + "PA" + Fixed(s.x * k) + "," + Fixed(s.y * k) + ";PD;AA" +
              Fixed(a.centre.x * k) + "," + Fixed(a.centre.y * k) + "," + Fixed(a.Full() ? 360 : a.sweep) +
              ";PU;";
      kv::TDrawing d;
      const std::vector<kvtest::TRec> records = kvtest::RecordsAfterMark(d, hpgl);
      rows.Check(HpglStroke(records), TWant{a, p}, RowName("HPGL AA", a, p) + ": " + hpgl);
    }
  }
  EXPECT_GT(rows.checked, 1000);
}

}  // namespace
