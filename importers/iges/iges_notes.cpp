// IGES general notes (212) as HPGL/2 labels and leaders (214) with their
// arrowheads.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "importers/iges/iges_annotations.h"
#include "importers/iges/iges_draw.h"
#include "importers/label_text.h"
#include "model/numeric.h"
#include "program/number_text.h"
#include "text/charset.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kCmPerUnit = 0.0025;  // centimetres per plotter unit
constexpr double kUnitsPerCm = 400.0;  // plotter units per centimetre
// The least flag box in plotter units, 1.524 by 0.762 cm at 400 units per centimetre. DrawIgesNote
// applies it to the box after scaling, so a small placement does not shrink a flag below it.
constexpr double kFlagMinWidth = 609.6;
constexpr double kFlagMinHeight = 304.8;

// ---- symbol fonts ---------------------------------------------------------------------------

struct TSymbol {
  char ch;
  uint16_t jis;
};

// A character missing from its table gives 0 in FindSymbol, and ApplySymbolFont then keeps its
// plain full-width form. The search is linear, so the entries need no order.
constexpr TSymbol kFont1001[] = {{'a', 0x225C}, {'b', 0x2635}, {'e', 0x217B}, {'f', 0x2142}, {'h', 0x222C},
                                 {'i', 0x2160}, {'k', 0x2241}, {'l', 0x225D}, {'n', 0x2635}, {'o', 0x217B},
                                 {'q', 0x2171}, {'r', 0x217D}, {'t', 0x2222}, {'u', 0x217B}, {'v', 0x2224},
                                 {'w', 0x217E}, {'x', 0x222C}, {'z', 0x2359}};
constexpr TSymbol kFont1002[] = {{'b', 0x2160}, {'c', 0x2165}, {'d', 0x2166}, {'e', 0x2224}, {'f', 0x224B},
                                 {'g', 0x215F}, {'h', 0x2261}, {'i', 0x2162}, {'j', 0x2269}, {'k', 0x223F},
                                 {'l', 0x224B}, {'m', 0x224A}, {'o', 0x2632}, {'p', 0x222C}, {'q', 0x222D},
                                 {'r', 0x222A}, {'s', 0x222B}, {'t', 0x2635}, {'u', 0x2628}, {'v', 0x2643},
                                 {'w', 0x2657}, {'x', 0x2658}, {'y', 0x264B}, {'z', 0x2641}, {'{', 0x2644},
                                 {'|', 0x264C}, {'}', 0x2650}, {'#', 0x215E}, {'$', 0x216B}};
constexpr TSymbol kFont1003[] = {{'`', 0x215E}, {'a', 0x225C}, {'b', 0x225D}, {'e', 0x217B}, {'f', 0x2142},
                                 {'h', 0x222C}, {'i', 0x2160}, {'k', 0x2241}, {'n', 0x2635}, {'o', 0x2222},
                                 {'q', 0x2171}, {'r', 0x217D}, {'u', 0x213D}, {'v', 0x2132}, {'w', 0x224B},
                                 {'x', 0x222D}, {'y', 0x222A}, {'z', 0x2224}, {'~', 0x216B}};

// The code of a character in a symbol font; 0 when the font has none.
template <std::size_t N>
uint16_t FindSymbol(const TSymbol (&table)[N], char ch) {
  for (const TSymbol& s : table)
    if (s.ch == ch) return s.jis;
  return 0;
}

uint16_t SymbolCode(int32_t font, char ch) {
  if (ch == '\\') return 0x2140;
  switch (font) {
    case 1001: return FindSymbol(kFont1001, ch);
    case 1002: return FindSymbol(kFont1002, ch);
    default: return FindSymbol(kFont1003, ch);
  }
}

// The text in full-width JIS X 0208 with the font's symbols; false (text
// untouched) when no character is a symbol of the font.
bool ApplySymbolFont(int32_t font, std::string& text) {
  std::string full = AsciiToJisFullWidth(text);
  bool changed = false;
  // Character i of the text is bytes 2i and 2i+1 of the full-width string, high byte first: a
  // backslash, 0x2140, is stored as 0x21 and then 0x40. The second bound keeps the writes inside
  // the string if the conversion gives fewer bytes.
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < full.size(); ++i) {
    const uint16_t code = SymbolCode(font, text[i]);
    if (code == 0) continue;
    full[2 * i] = char(code >> 8);
    full[2 * i + 1] = char(code & 0xFF);
    changed = true;
  }
  // DrawIgesNote picks the alternate character set from this result, so the text may change only
  // when true is returned.
  if (changed) text = std::move(full);
  return changed;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

// Byte 3 ends a label, so a control byte in the output could cut the text short and leave the rest
// to be read as commands. Carriage return and line feed pass.
bool IsLabelControl(unsigned char b) { return (b < 32 && b != '\r' && b != '\n') || b == 127; }

// Four hexadecimal digits per character become its two bytes; a pair that
// holds a control byte is left out whole, so the pairs stay aligned.
std::string HexPairs(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() / 2);
  // "30213022" gives the hexadecimal bytes 30 21 30 22; one to three digits left over at the end
  // are dropped.
  for (std::size_t i = 0; i + 4 <= digits.size(); i += 4) {
    const auto hi = static_cast<unsigned char>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1]));
    const auto lo = static_cast<unsigned char>(HexDigit(digits[i + 2]) * 16 + HexDigit(digits[i + 3]));
    if (IsLabelControl(hi) || IsLabelControl(lo)) continue;
    out += char(hi);
    out += char(lo);
  }
  return out;
}

// The text parameter of a string: a Hollerith string read raw, so that
// its blanks and delimiters are kept. The string never runs past the
// note's own parameter lines.
std::string TakeNoteText(TIgesReader& r, TIgesParameterCursor& c, int32_t lastRecord) {
  if (c.ended) return {};
  r.NextRawIgesParameter(c);
  std::string t = c.token;
  // The search starts at index 1 because a count must stand before the H. No H, an unreadable
  // count or a count below 1 gives an empty text.
  const std::size_t h = t.size() > 1 ? t.find('H', 1) : std::string::npos;
  int32_t count = 0;
  if (h == std::string::npos || ParseIgesInteger(std::string_view(t).substr(0, h), count) != 0 || count <= 0)
    return {};
  // A delimiter inside the text ended the raw token early, so the character under the cursor is
  // put back and the next raw token joined on. For "5HA,B;C" the token "5HA" grows by "," and "B",
  // then by ";" and "C", which gives the five characters "A,B;C".
  while (int64_t(t.size() - h - 1) < int64_t(count) && !c.line.empty() && c.column >= 1 &&
         c.record <= lastRecord) {
    t += c.line[std::size_t(c.column - 1)];
    r.NextRawIgesParameter(c);
    if (c.record > lastRecord) break;
    t += c.token;
  }
  // The raw reader sets ended at a record delimiter that may have been part of the text, so it is
  // worked out again from the character the cursor now rests on.
  c.ended = c.line.empty() || c.column < 1 || c.record > lastRecord ||
            c.line[std::size_t(c.column - 1)] == r.IgesRecordDelimiter;
  return t.substr(h + 1, std::size_t(count));
}

// The spacing of a 406 form 18 property (percent of the text height)
// named by the back-pointer list after the last string; false when there
// is none.
bool ReadCharacterSpacing(TIgesReader& r, TIgesParameterCursor& c, double& percent) {
  if (c.ended) return false;
  // The property is optional: each way out below leaves the status as it was here, so a missing or
  // unreadable one is no failure. Of the listed properties only the first is looked at.
  const int32_t before = r.IgesStatus;
  const int32_t associations = IgesIntOr(r, c, 0);
  for (int32_t i = 0; i < associations && !c.ended; ++i) r.NextIgesParameter(c);
  const int32_t properties = IgesIntOr(r, c, 0);
  if (properties <= 0) return false;
  const int32_t property = IgesIntOr(r, c, 0);
  const TIgesDirectoryRecord* d = property > 0 ? r.ReadIgesDirectoryEntry(property) : nullptr;
  r.IgesStatus = before;
  if (d == nullptr || d->entityType != 406 || d->form != 18) return false;
  TIgesParameterCursor p;
  p.Start(d->parameterIndex);
  r.NextIgesParameter(p);  // the type number
  r.NextIgesParameter(p);  // the number of values
  double v;
  const bool ok = r.ReadIgesReal(p, v);
  r.IgesStatus = before;
  if (!ok) return false;
  percent = v;
  return true;
}

}  // namespace

// ---- 212 general note -----------------------------------------------------------------------

void DrawIgesNote(TIgesReader& r, int32_t de, const TIgesPlacement& placement, const TIgesFlagPlace* flag,
                  TIgesNoteBox* box) {
  // A flag, when given, supplies position and angle in place of the note's own, and box receives
  // the size its outline needs. An entity of another type draws nothing.
  const TIgesDirectoryRecord* own = r.ReadIgesDirectoryEntry(de);
  if (own == nullptr || own->entityType != 212) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  IgesSelectPen(r, f.d->colour);
  IgesSelectPenWidth(r, f.d->lineWidth);
  // The last parameter line of the note: index 10 with 3 lines gives 12. It stops TakeNoteText
  // from running into the next entity when a string's count is too large.
  const int32_t lastRecord = f.d->parameterIndex + std::max(f.d->parameterLineCount, 1) - 1;
  const double u = r.IgesUnitScale;
  const double scale = placement.scale;
  double largestWidth = 0;
  double largestHeight = 0;
  const int32_t strings = IgesIntOr(r, f.c, 0);
  auto giveBox = [&] {
    if (box == nullptr || flag == nullptr) return;
    box->width = std::max((largestWidth + 0.4 * largestHeight) * u * scale, kFlagMinWidth);
    box->height =
        std::max((double(std::max(strings, 1) - 1) * 1.5 + 2) * largestHeight * u * scale, kFlagMinHeight);
  };
  for (int32_t i = 1; i <= strings; ++i) {
    int32_t nc;
    double wt, ht;
    if (!r.ReadIgesInt(f.c, nc) || !r.ReadIgesReal(f.c, wt) || !r.ReadIgesReal(f.c, ht)) return giveBox();
    largestWidth = i == 1 ? wt : std::max(largestWidth, wt);
    largestHeight = i == 1 ? ht : std::max(largestHeight, ht);
    const double boxWidth = wt * u * kCmPerUnit * scale;
    double h = ht * u * kCmPerUnit * scale;
    const int32_t font = IgesIntOr(r, f.c, 1);
    const bool hex = font == 2001;
    const bool symbols = font >= 1001 && font <= 1003;
    const int32_t count = hex ? nc / 4 : nc;
    // Each character but the last is followed by a gap of half its width, so the box is count *
    // 1.5 - 0.5 widths: 10 characters in 2.9 cm give 2.9 / 14.5 = 0.2 cm.
    double w = count > 0 ? boxWidth / (count * 1.5 - 0.5) : 0;
    // The angle is measured from the baseline, so pi / 2 is upright. NaN tells a missing value
    // from a given 0 and also means upright.
    const double sl = IgesRealOr(r, f.c, std::nan(""));
    const double slant = std::isnan(sl) ? 0 : RoundTo01((kPi / 2 - sl) * 100) / 100;
    const double rotation = IgesRealOr(r, f.c, 0);
    const double angle = flag != nullptr ? flag->angle : rotation / kDeg + f.ownAngle + placement.angle;
    const double mirror = std::nearbyint(IgesRealOr(r, f.c, 0));
    // A negative SI width or height mirrors the characters. The sign stays in w, which is why the
    // spacing code below works with its absolute value.
    if (mirror == 1) w = -w;
    if (mirror == 2) h = -h;
    const bool vertical = std::nearbyint(IgesRealOr(r, f.c, 0)) != 0;
    double xs, ys;
    if (!r.ReadIgesReal(f.c, xs) || !r.ReadIgesReal(f.c, ys)) return giveBox();
    xs = RoundEven(xs * u);
    ys = RoundEven(ys * u);
    const double zs = IgesRealOr(r, f.c, 0) * u;
    TPoint3 start;
    if (flag != nullptr) {
      const double ax = 0.2 * h * kUnitsPerCm;
      // The last string sits half a height above the flag's position and each earlier one 1.5
      // heights higher: the first of three is at 0.5 + 2 * 1.5 = 3.5 heights. The offset is then
      // turned by the flag's angle.
      const double ay = (0.5 * h + double(strings - i) * 1.5 * h) * kUnitsPerCm;
      start = {flag->x + ax * CosDeg(angle) - ay * SinDeg(angle),
               flag->y + ax * SinDeg(angle) + ay * CosDeg(angle), 0};
    } else {
      start = f.Place({xs, ys, zs});
    }
    std::string text = TakeNoteText(r, f.c, lastRecord);
    RemoveLabelControls(text);
    if (hex) text = HexPairs(text);

    double extra = 0;
    // The property pointers follow the last string, so they can be read only then, with the cursor
    // just behind its text. A spacing of 50 percent on h = 0.4 is a gap of 0.2 cm; 10 characters
    // in 2.9 cm become (2.9 - 9 * 0.2) / 10 = 0.11 cm wide.
    if (double percent; i == strings && ReadCharacterSpacing(r, f.c, percent) && count > 0) {
      const double gap = h * percent / 100;
      const double spaced = (boxWidth - (count - 1) * gap) / count;
      w = w < 0 ? -spaced : spaced;
      // ES adds to the default pitch of 1.5 widths, hence the - 1: a width of 0.11 with a gap of
      // 0.2 gives 0.31 / 0.165 - 1 = 0.88, and a gap of half a width gives 0.
      if (w != 0) extra = (std::fabs(w) + gap) / (std::fabs(w) * 1.5) - 1;
    }
    // The skip waits until the string's parameters have been read, so that the cursor stands at
    // the next string.
    if (count <= 0) continue;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(extra) || !std::isfinite(start.x) ||
        !std::isfinite(start.y))
      continue;

    // This attribute and those below are written only when they differ from the value the reader
    // recorded last. Code that writes ES, SI, DI, DV, SA or SL elsewhere has to update the same
    // fields.
    if (extra != r.IgesLabelExtraSpace) {
      r.Write(extra != 0 ? "ES" + FloatToHpglStr(15, 4, extra) + ";" : std::string("ES;"));
      r.IgesLabelExtraSpace = extra;
    }
    if (vertical) {
      // Vertical text starts lower by 1.5 heights per character, less 2.25 heights: 3 characters
      // of 0.5 cm shift by -1.5 * 1.5 * 0.5 * 400 = -450 units at right angles to the text
      // direction.
      const double shift = -(count - 1.5) * 1.5 * h * kUnitsPerCm;
      start.x += shift * CosDeg(angle + 90);
      start.y += shift * SinDeg(angle + 90);
      if (angle != 0 && angle != 90 && angle != -90 && angle != 180) {
        start.x = RoundEven(start.x);
        start.y = RoundEven(start.y);
      }
    }
    const bool alternate = hex || (symbols && ApplySymbolFont(font, text));
    IgesPenUp(r);
    IgesMoveAbsolute(r, start.x, start.y);
    if (w != r.IgesLabelWidth || h != r.IgesLabelHeight) {
      r.Write("SI" + FloatToHpglStr(15, 4, w) + "," + FloatToHpglStr(15, 4, h) + ";");
      r.IgesLabelWidth = w;
      r.IgesLabelHeight = h;
    }
    if (angle != r.IgesLabelAngle) {
      r.Write("DI" + FloatToHpglStr(15, 5, CosDeg(angle)) + "," + FloatToHpglStr(15, 5, SinDeg(angle)) + ";");
      r.IgesLabelAngle = angle;
    }
    if (vertical != r.IgesLabelVertical) {
      r.Write(vertical ? "DV1;" : "DV0;");
      r.IgesLabelVertical = vertical;
    }
    if (alternate != r.IgesLabelAlternate) {
      r.Write(alternate ? "SA;" : "SS;");
      r.IgesLabelAlternate = alternate;
    }
    if (slant != r.IgesLabelSlant) {
      r.Write("SL" + FloatToHpglStr(10, 2, std::tan(slant)) + ";");
      r.IgesLabelSlant = slant;
    }
    r.Write("LB");
    r.Write(text);
    // ETX is the default label terminator of HPGL/2; without it the commands that follow would be
    // drawn as text.
    r.Write("\x03");
  }
  giveBox();
  r.IgesStatus = 0;
}

void DrawIgesGeneralNote(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  DrawIgesNote(r, de, placement, nullptr, nullptr);
}

// ---- 214 leader -----------------------------------------------------------------------------

namespace {

// The drawn arrow kind of a leader's form number.
int32_t ArrowKind(int32_t form) {
  // Forms 13 to 16 share the drawings of 1, 2, 3 and 11; a form outside 1 to 16 is drawn as 1.
  switch (form) {
    case 13: return 1;
    case 14: return 2;
    case 15: return 3;
    case 16: return 11;
    default: return form >= 1 && form <= 12 ? form : 1;
  }
}

// Points of the arrowhead: (across, along) from the arrowhead point, along
// the axis u towards the tail.
struct TArrowFrame {
  double px, py;  // the arrowhead point
  double ux, uy;  // the axis

  // From a point at the origin with axis (1, 0), across 2 and along 5 give (5, 2). The axis must
  // have length 1, or the arrowhead is scaled with it.
  TPoint3 At(double across, double along) const {
    return {px + along * ux - across * uy, py + along * uy + across * ux, 0};
  }
};

void MoveTo(TIgesReader& r, const TPoint3& p) { IgesMoveAbsolute(r, p.x, p.y); }

void PointAfterComma(TIgesReader& r, const TPoint3& p) {
  r.Write(",");
  IgesPointText(r, p.x, p.y);
}

// Draws the arrowhead of a kind and gives back where the leader's line
// starts.
TPoint3 DrawArrowhead(TIgesReader& r, int32_t kind, const TArrowFrame& a, double height, double halfWidth) {
  const double ah = height;
  const double b = halfWidth;
  const TPoint3 point = a.At(0, 0);
  // Kinds 3, 6 and 8 record their outline as a polygon between PM0 and PM2, then fill and edge it.
  // For kinds 3, 5 to 8 and 11 the leader's line starts at the far side of the head, so it does
  // not cross it; the others start it at the arrowhead point.
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 11:
      IgesPenUp(r);
      MoveTo(r, a.At(b, ah));
      if (kind == 3) r.Write("FT1;PM0");
      IgesPenDown(r);
      MoveTo(r, point);
      PointAfterComma(r, a.At(-b, ah));
      if (kind != 1) {
        r.Write(",");
        MoveTo(r, a.At(b, ah));
      }
      if (kind == 3) r.Write("PM2FPEP");
      return kind == 1 || kind == 2 ? point : a.At(0, ah);
    case 5:
    case 6:
      IgesPenUp(r);
      MoveTo(r, a.At(0, b));
      if (kind == 6) r.Write("FT1;PM0");
      IgesPenDown(r);
      r.Write("CI");
      IgesNumberText(r, b);
      if (kind == 6) r.Write("PM2FPEP");
      return a.At(0, 2 * b);
    case 7:
    case 8:
      IgesPenUp(r);
      MoveTo(r, a.At(-b, 0));
      if (kind == 8) r.Write("FT1;PM0");
      IgesPenDown(r);
      MoveTo(r, a.At(b, 0));
      r.Write(",");
      MoveTo(r, a.At(b, ah));
      r.Write(",");
      MoveTo(r, a.At(-b, ah));
      r.Write(",");
      MoveTo(r, a.At(-b, 0));
      if (kind == 8) r.Write("PM2FPEP");
      return a.At(0, ah);
    case 9:
      IgesPenUp(r);
      MoveTo(r, a.At(-b, -ah / 2));
      IgesPenDown(r);
      MoveTo(r, a.At(b, ah / 2));
      return point;
    case 10: {
      // Two quarter circles of radius b form an S through the arrowhead point: from (-b, -b) about
      // (0, -b) to the point, then about (0, b) to (b, b), given as across and along.
      IgesPenUp(r);
      MoveTo(r, a.At(-b, -b));
      IgesPenDown(r);
      const TPoint3 c1 = a.At(0, -b);
      const TPoint3 c2 = a.At(0, b);
      r.Write("AA");
      IgesPointText(r, c1.x, c1.y);
      r.Write(",90;AA");
      IgesPointText(r, c2.x, c2.y);
      r.Write(",-90;");
      return point;
    }
    case 12:
      IgesPenUp(r);
      MoveTo(r, point);
      IgesPenDown(r);
      r.Write("CI");
      IgesNumberText(r, b);
      return point;
    default:  // 4: no arrowhead
      return point;
  }
}

bool Finite(const TPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void DrawIgesLeaderArc(TIgesReader& r, int32_t de, const TIgesPlacement& placement, double cx, double cy,
                       double radius) {
  const TIgesDirectoryRecord* own = r.ReadIgesDirectoryEntry(de);
  if (own == nullptr || own->entityType != 214) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const double u = r.IgesUnitScale;
  int32_t n;
  double a, b;
  if (!r.ReadIgesInt(f.c, n) || !r.ReadIgesReal(f.c, a) || !r.ReadIgesReal(f.c, b)) return;
  // Only the low 8 bits of the count are kept, so it is at most 255.
  n &= 0xFF;
  const double zt = IgesRealOr(r, f.c, 0) * u;
  double x, y, x1, y1;
  if (!r.ReadIgesReal(f.c, x) || !r.ReadIgesReal(f.c, y) || !r.ReadIgesReal(f.c, x1) ||
      !r.ReadIgesReal(f.c, y1))
    return;
  a *= u * placement.scale;
  b *= u * placement.scale;
  const TPoint3 head = f.Place({x * u, y * u, zt});
  const TPoint3 tail = f.Place({x1 * u, y1 * u, zt});
  // Coordinates that left the range of doubles draw nothing, and the leader does not count as
  // failed.
  if (!Finite(head) || !Finite(tail) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(radius)) {
    r.IgesStatus = 0;
    return;
  }
  // The axis (0, 1) stays in use when head and tail coincide, where dividing by the length would
  // fail.
  TArrowFrame frame{head.x, head.y, 0, 1};
  if (radius == 0) {
    const double len = std::hypot(tail.x - head.x, tail.y - head.y);
    if (len > 0 && std::isfinite(len)) {
      frame.ux = (tail.x - head.x) / len;
      frame.uy = (tail.y - head.y) / len;
    }
  } else {
    // The half arrowhead may exceed the radius: the sine is held at 1.
    const double turn = std::asin(std::clamp((a / 2) / std::fabs(radius), -1.0, 1.0)) + kPi / 2;
    // The arrowhead is a chord of length a, so its axis leaves the tangent by asin((a / 2) / R).
    // With the centre at the origin, the head at (10, 0), R = 10 and a = 10 the turn is 30 + 90
    // degrees, and the base of the arrowhead falls on (5, 8.66), again on the circle. A negative
    // radius turns the other way.
    const double dir = std::atan2(head.y - cy, head.x - cx) + (radius > 0 ? turn : -turn);
    frame.ux = std::cos(dir);
    frame.uy = std::sin(dir);
  }
  TPoint3 start = DrawArrowhead(r, ArrowKind(f.d->form), frame, a, b / 2);
  TPoint3 end = tail;
  if (radius == 0) {
    IgesPenUp(r);
    MoveTo(r, start);
    IgesPenDown(r);
    MoveTo(r, end);
  } else {
    // IgesSweep measures counter-clockwise only, so for a negative radius the ends are exchanged
    // and the arc runs from the tail to the arrowhead.
    if (radius < 0) std::swap(start, end);
    const double sweep = IgesSweep(start.x - cx, start.y - cy, end.x - cx, end.y - cy);
    IgesPenUp(r);
    MoveTo(r, start);
    IgesPenDown(r);
    WriteIgesArcOrChord(r, {cx, cy, 0}, start, end, sweep);
  }
  // The further tail points continue the line; after an arc, which ends
  // its command, they start a new "PA".
  bool first = true;
  // The first tail point has been drawn, hence the start at 2. A list shorter than its count just
  // ends the line, as the status is cleared below.
  for (int32_t i = 2; i <= n && !f.c.ended; ++i) {
    double tx, ty;
    if (!r.ReadIgesReal(f.c, tx) || !r.ReadIgesReal(f.c, ty)) break;
    const TPoint3 p = f.Place({tx * u, ty * u, zt});
    if (!Finite(p)) break;
    if (radius != 0 && first) {
      IgesMoveAbsolute(r, p.x, p.y);
    } else {
      PointAfterComma(r, p);
    }
    first = false;
  }
  r.IgesStatus = 0;
}

void DrawIgesLeader(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  DrawIgesLeaderArc(r, de, placement, 0, 0, 0);
}

}  // namespace kv
