/*
 * Turns a parsed Gerber or drill image into plain text, one record a line. DumpGerberImage walks
 * the image in a fixed order: header, macros, apertures, layers, net states, nets, then the
 * counters. It sends each piece to a TDump, which appends it to one string that is moved out at
 * the end. Doubles sent there pass through GerberNumber, so the text does not depend on the
 * locale. Values are written as stored, with no unit conversion, and many fields are left out
 * while they hold zero or are empty.
 */
#include "importers/gerber/gerber_dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kv {

// Writes up to ten significant digits without trailing zeros, so noise in the last bits of a
// double disappears: 0.1 + 0.2 gives "0.3". From 1e10 up the exponent form is used ("1e+10"),
// while 1234567890 stays plain.
std::string GerberNumber(double v) {
  if (v == 0) return "0";  // no "-0"
  char buf[40];
  // The result's error code is not looked at because ten digits, a sign, a point, leading zeros
  // and an exponent fit well within 40 characters. to_chars adds no terminator, hence the string
  // is built from the two pointers.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
  return std::string(buf, r.ptr);
}

namespace {

// The value is the index into the table, so the names must stay in the order of the enumeration
// and reach up to giDeleted. A value outside that range gives "?" instead of reading past the
// table.
const char* InterpolationName(int32_t i) {
  static const char* const kNames[] = {"linear", "x10",          "x0.1",       "x0.01",  "cw",
                                       "ccw",    "region-start", "region-end", "deleted"};
  return i >= 0 && i <= giDeleted ? kNames[i] : "?";
}

// One field holds both the aperture states and the numbers of the rout nets. The named constants
// must therefore stay clear of 9 to 12, or the case labels would collide and not compile.
const char* StateName(int32_t s) {
  switch (s) {
    case gasOff: return "off";
    case gasOn: return "on";
    case gasFlash: return "flash";
    // The drill reader's rout nets.
    case 9: return "move";
    case 10: return "line";
    case 11: return "cw-arc";
    case 12: return "ccw-arc";
    default: return "?";
  }
}

// Collects the text. The argument's type picks the overload: a size_t matches none exactly and is
// ambiguous, so callers cast it to int64_t, and a lone char would be promoted to int and come out
// as its code number.
class TDump {
 public:
  TDump& operator<<(const char* s) {
    out_ += s;
    return *this;
  }
  TDump& operator<<(const std::string& s) {
    out_ += s;
    return *this;
  }
  TDump& operator<<(double v) {
    out_ += GerberNumber(v);
    return *this;
  }
  TDump& operator<<(int64_t v) {
    out_ += std::to_string(v);
    return *this;
  }
  // Without this overload a plain int would be ambiguous between the double and the int64_t
  // versions.
  TDump& operator<<(int32_t v) { return *this << int64_t(v); }
  TDump& Pair(double a, double b) { return *this << a << "," << b; }
  // Commas go only between the values, and nothing is written when n is 0. The caller must make
  // sure that p holds n values.
  TDump& List(const double* p, int n) {
    for (int i = 0; i < n; ++i) {
      if (i) out_ += ",";
      *this << p[i];
    }
    return *this;
  }
  // Writes the lower left corner, then the upper right: 0, 0, 2.5, 1 gives "0,0 2.5,1". Bounds
  // that are the wrong way round are shown as "empty" rather than as numbers.
  TDump& Box(double l, double b, double r, double t) {
    if (l > r || b > t) return *this << "empty";
    return Pair(l, b) << " " << r << "," << t;
  }
  // The reference is not const so that the finished text can be moved out.
  std::string& str() { return out_; }

 private:
  std::string out_;
};

// Zero counters are skipped, so a name missing from the line means a count of 0.
void Counter(TDump& d, const char* name, int64_t v) {
  if (v != 0) d << " " << name << "=" << v;
}

}  // namespace

std::string DumpGerberImage(const TGerberImage& image) {
  TDump d;
  const TGerberImageInfo& in = image.info;
  d << "image " << (image.kind == 0 ? "gerber" : "drill") << " polarity " << (in.polarity ? "neg" : "pos")
    << " bounds ";
  d.Box(in.minX, in.minY, in.maxX, in.maxY);
  d << "\n";
  if (!in.name.empty()) d << "name \"" << in.name << "\"\n";
  if (in.offsetA != 0 || in.offsetB != 0 || in.rotation != 0) {
    d << "placement offset ";
    d.Pair(in.offsetA, in.offsetB) << " rotation " << in.rotation << "\n";
  }
  // The two offsets take no part in this test: they are shown only when one of the four justify
  // values is not zero.
  if (in.justifyA != 0 || in.justifyB != 0 || in.actualJustifyA != 0 || in.actualJustifyB != 0) {
    d << "justify " << in.justifyA << "," << in.justifyB << " offset ";
    d.Pair(in.justifyOffsetA, in.justifyOffsetB) << " actual ";
    d.Pair(in.actualJustifyA, in.actualJustifyB) << "\n";
  }
  if (in.encoding != 0) d << "encoding " << in.encoding << "\n";
  if (!in.plotterFilm.empty()) d << "film \"" << in.plotterFilm << "\"\n";
  if (image.format) {
    const TGerberFormat& f = *image.format;
    static const char kOmit[] = {'L', 'T', 'D', 'U'};
    // The mask keeps the index within the four letters whatever the field holds; 5, for instance,
    // gives 5 & 3 = 1, 'T'. The letter is wrapped in a string so that it is not printed as a
    // number.
    d << "format " << std::string(1, kOmit[f.zeroOmission & 3]) << (f.coordinateMode ? " inc" : " abs")
      << " X" << f.xInteger << "." << f.xDecimal << " Y" << f.yInteger << "." << f.yDecimal << "\n";
  }
  // Macros are listed from the last in the container to the first. The instruction count is one
  // less than the entries of the program.
  for (auto it = image.macros.rbegin(); it != image.macros.rend(); ++it) {
    d << "macro " << (*it)->name << " instructions " << int64_t((*it)->program.size() - 1) << "\n";
  }
  for (int n = 0; n < kGerberApertureCount; ++n) {
    // The slot's index is the D number; empty slots are passed over, so the numbers listed may
    // have gaps.
    const TGerberAperture* a = image.apertures[n].get();
    if (!a) continue;
    d << "aperture D" << int64_t(n) << " " << GerberApertureTypeName(a->type)
      << (a->unit == guMm ? " mm " : " in ");
    d.List(a->p.data(), a->paramCount);
    if (a->type == gatMacro) d << (a->macro ? " macro " + a->macro->name : std::string(" no macro"));
    d << "\n";
    for (const TMacroPrimitive& p : a->primitives) {
      d << "  primitive " << GerberApertureTypeName(p.type) << " ";
      d.List(p.p.data(), p.count) << "\n";
    }
  }
  // Entry 0 is not listed, here and in the loops over net states and nets; the number printed is
  // the index in the vector.
  for (std::size_t i = 1; i < image.layers.size(); ++i) {
    const TGerberLayer& l = image.layers[i];
    d << "layer " << int64_t(i) << (l.polarity == gpClear ? " clear" : " dark") << " repeat " << l.repeatX
      << "x" << l.repeatY << " step ";
    d.Pair(l.stepX, l.stepY) << " rotation " << l.rotation;
    if (!l.name.empty()) d << " name \"" << l.name << "\"";
    const TGerberKnockout& k = l.knockout;
    // A knockout of type 0 is still shown when its firstInstance flag is set.
    if (k.type != 0 || k.firstInstance) {
      d << " knockout " << k.type << (k.polarity == gpClear ? " clear " : " dark ");
      d.Pair(k.lowerLeftX, k.lowerLeftY) << " " << k.width << "x" << k.height << " border " << k.border;
    }
    d << "\n";
  }
  for (std::size_t i = 1; i < image.netStates.size(); ++i) {
    const TGerberNetState& s = image.netStates[i];
    d << "netstate " << int64_t(i) << (s.unit == guMm ? " mm" : " in") << " axis " << s.axisSelect
      << " mirror " << s.mirror << " offset ";
    d.Pair(s.offsetA, s.offsetB) << " scale ";
    d.Pair(s.scaleA, s.scaleB) << "\n";
  }
  for (std::size_t i = 1; i < image.nets.size(); ++i) {
    const TGerberNet& n = image.nets[i];
    d << "net " << int64_t(i) << " " << InterpolationName(n.interpolation) << " " << StateName(n.state)
      << " D" << n.aperture << " L" << n.layer << " S" << n.netState << " ";
    d.Pair(n.startX, n.startY) << " ";
    d.Pair(n.stopX, n.stopY);
    if (const TCircleSegment* arc = image.ArcOf(n)) {
      const TCircleSegment& c = *arc;
      d << " arc ";
      d.Pair(c.cx, c.cy) << " size ";
      d.Pair(c.width, c.height) << " angles ";
      d.Pair(c.startAngle, c.endAngle);
    }
    // The box is left out when it is inverted or when all four sides are 0. A box of no size
    // elsewhere, such as 1,1 1,1, is still written. After this test Box cannot answer "empty"
    // here.
    if (n.left <= n.right && n.bottom <= n.top &&
        !(n.left == 0 && n.right == 0 && n.bottom == 0 && n.top == 0)) {
      d << " box ";
      d.Box(n.left, n.bottom, n.right, n.top);
    }
    d << "\n";
  }
  const TGerberStats& s = image.stats;
  d << "stats";
  // The order of this table is the order in the output. The word "stats" is written even when all
  // the counters are zero.
  const std::pair<const char*, int64_t> counters[] = {{"G00", s.g00},
                                                      {"G01", s.g01},
                                                      {"G02", s.g02},
                                                      {"G03", s.g03},
                                                      {"G04", s.g04},
                                                      {"G10", s.g10},
                                                      {"G11", s.g11},
                                                      {"G12", s.g12},
                                                      {"G36", s.g36},
                                                      {"G37", s.g37},
                                                      {"G54", s.g54},
                                                      {"G55", s.g55},
                                                      {"G70", s.g70},
                                                      {"G71", s.g71},
                                                      {"G74", s.g74},
                                                      {"G75", s.g75},
                                                      {"G90", s.g90},
                                                      {"G91", s.g91},
                                                      {"G?", s.unknownG},
                                                      {"D01", s.d01},
                                                      {"D02", s.d02},
                                                      {"D03", s.d03},
                                                      {"Dundef", s.undefinedD},
                                                      {"Derr", s.dErrors},
                                                      {"M00", s.m00},
                                                      {"M01", s.m01},
                                                      {"M02", s.m02},
                                                      {"M?", s.unknownM},
                                                      {"X", s.x},
                                                      {"Y", s.y},
                                                      {"I", s.i},
                                                      {"J", s.j},
                                                      {"*", s.star},
                                                      {"chars?", s.unknownChars}};
  for (const auto& [name, v] : counters) Counter(d, name, v);
  d << "\n";
  if (!s.dCodeList.empty()) {
    d << "dcodes";
    for (const TApertureListEntry& e : s.dCodeList) d << " D" << e.number << "=" << e.count;
    d << "\n";
  }
  if (image.kind == 1) {
    const TDrillStats& r = image.drill;
    d << "drill";
    const std::pair<const char*, int64_t> drillCounters[] = {{"G00", r.g00},     {"G01", r.g01},
                                                             {"G02", r.g02},     {"G03", r.g03},
                                                             {"G05", r.g05},     {"G90", r.g90},
                                                             {"G91", r.g91},     {"G93", r.g93},
                                                             {"G?", r.unknownG}, {"M00", r.m00},
                                                             {"M01", r.m01},     {"M18", r.m18},
                                                             {"M25", r.m25},     {"M30", r.m30},
                                                             {"M31", r.m31},     {"M45", r.m45},
                                                             {"M47", r.m47},     {"M48", r.m48},
                                                             {"M71", r.m71},     {"M72", r.m72},
                                                             {"M95", r.m95},     {"M97", r.m97},
                                                             {"M98", r.m98},     {"M?", r.unknownM},
                                                             {"R", r.r},         {"Rlost", r.repeatsNotMade}};
    for (const auto& [name, v] : drillCounters) Counter(d, name, v);
    d << "\n";
    // Tools are not filtered by use: one with a count of 0 still gets its line.
    for (const TDrillListEntry& e : r.tools) {
      d << "tool T" << e.tool << " " << e.diameter << " " << e.unit << " used " << e.count << "\n";
    }
  }
  // str() returns a reference to a member, so without the move the whole text would be copied.
  return std::move(d.str());
}

}  // namespace kv
