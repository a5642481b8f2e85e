// Labels and the label state: LB, PB and BL write label records (op 10),
// the size, direction, slant, origin, font and character-set commands change
// the label state and write their own records, DL writes downloaded
// characters (op 39), SM draws a symbol at every plotted point.
//
// Label texts are read raw, byte for byte, and stored in the drawing's own
// character set.
#include "hpgl/labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "hpgl/commands.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "text/charset.h"

namespace kv {

namespace {

constexpr double kRadToDeg = 57.2957795130823;
constexpr uint8_t kSO = 14, kSI = 15, kBS = 8, kCR = 13, kLF = 10;

// The lower limit is -2147483647 rather than the int32 minimum, so a clamped value can be negated
// without overflow.
int32_t Clamp32(double v) { return RoundClamp(v, -2147483647, 2147483647); }
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -2147483647, 2147483647)); }
int16_t Clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// CmdLB uses this to decide whether control bytes belong to the text.
bool IsJisSet(uint8_t set) { return set == 80 || set == 152 || set == 153; }

void EmitDirection(TDrawing& d, double a) {
  d.dl.EmitOpcode(opLabelDirection);
  // Angles go into the stream in thousandths of a degree: 45.5 is written as 45500.
  d.dl.EmitInt32(Clamp32(a * 1000));
}

void EmitCharSize(TDrawing& d, int32_t w, int32_t h) {
  d.dl.EmitOpcode(opCharSize);
  d.dl.EmitInt32(w);
  d.dl.EmitInt32(h);
}

// A character size for both fonts and the current label, with its record.
void SetCharacterSize(TDrawing& d, int32_t w, int32_t h) {
  TLabelState& L = d.label;
  // Both fonts take the size, so a later SelectFont finds no size difference and writes no second
  // size record.
  for (TFontDefinition& f : L.fonts) {
    f.width = w;
    f.height = h;
  }
  L.cur.width = w;
  L.cur.height = h;
  EmitCharSize(d, w, h);
}

// The correction rates that apply to the current font kind.
void CorrectionRates(const TDrawing& d, double& wc, double& hc, double& sc) {
  const auto& r = d.options.TextCorrectionRates;
  // The rates lie in groups of three percentages (width, height, spacing). Font kind 0 uses
  // entries 0 to 2, other kinds 3 to 5.
  const int base = d.options.TextFontKind == 0 ? 0 : 3;
  wc = r[base];
  hc = r[base + 1];
  sc = r[base + 2];
}

// Moves (x, y) by (along, -across) in the direction angle.
void MoveAlong(double& x, double& y, double along, double across, double angle) {
  const double c = CosDeg(angle), s = SinDeg(angle);
  // At angle 0, along 10 and across 4 give x + 10 and y - 4, so a positive across means down the
  // page, as for a line feed.
  x += along * c + across * s;
  y += along * s - across * c;
}

// Longest line and last line length of a text, in bytes (LF not counted).
void CountLines(const std::string& t, int32_t& longest, int32_t& last) {
  longest = last = 0;
  for (const char ch : t) {
    if (ch == char(kCR)) {
      longest = std::max(longest, last);
      last = 0;
    } else if (ch != char(kLF)) {
      ++last;
    }
  }
  longest = std::max(longest, last);
}

// Appends a byte to a label text; texts longer than a record can hold are
// marked and refused when the record is written.
void AddTextByte(std::string& t, uint8_t c) {
  // The test lets one byte more than the limit in. That surplus byte is the mark: it makes the
  // length check in EmitLabelRecord fail, while further bytes are dropped.
  if (t.size() <= std::size_t(kMaxTextLength)) t.push_back(char(c));
}

// Label origin remapped for the text path.
uint8_t EffectiveOrigin(uint8_t path, uint8_t o) {
  // Rows stand for paths 1 to 3, columns for origin positions 1 to 9. Origins 11 to 19 use the
  // same columns and get their 10 back: path 1 with origin 11 gives 7 + 10 = 17.
  static constexpr uint8_t kMap[3][9] = {
      {7, 4, 1, 8, 5, 2, 9, 6, 3}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {3, 6, 9, 2, 5, 8, 1, 4, 7}};
  if (path == 0 || path > 3) return o;
  const int col = o % 10;
  if (col < 1) return o;
  return uint8_t(kMap[path - 1][col - 1] + (o > 10 ? 10 : 0));
}

}  // namespace

// Direction normalised to (-180, 180].
double NormalizeDirection(double a) {
  // fmod of an infinity is NaN, which would pass through both comparisons below, so non-finite
  // angles become 0 first.
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, 360.0);
  // For example, 270 becomes -90, and -180 becomes 180.
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

// ---- raw label input --------------------------------------------------------

uint8_t ReadLabelChar(TDrawing& d) {
  bool end;
  const uint8_t c = d.reader->ReadRawByte(&end);
  // The end record is written here, at the moment the input runs out. Callers must take a result
  // of 0 as end of input and stop.
  if (end) {
    d.dl.EmitOpcode(opEnd);
    d.reader->endOfInput = true;
    return 0;
  }
  // A real zero byte is returned as 1, which keeps 0 free to mean end of input. CmdLB skips the 1.
  return c == 0 ? 1 : c;
}

// ---- shared routines --------------------------------------------------------

void SetLabelOrigin(TDrawing& d, uint8_t path, uint8_t origin) {
  TLabelState& L = d.label;
  const uint8_t e = EffectiveOrigin(path, origin);
  // Path and origin share one byte: path 2 with origin 3 maps to 7 and is written as 7 + 40 = 47.
  EmitOpcodeByte(d, opLabelOrigin, uint8_t(e + 20 * path));
  L.textPath = path;
  L.cur.textPath = path;
  // The origin is kept as given as well as remapped. CmdDV needs the given one to remap for a new
  // path; remapping the effective one would apply the table twice.
  L.originGiven = origin;
  L.cur.labelOrigin = origin;
  L.effectiveOrigin = e;
}

// Makes font 0 or 1 current by copying its definition into the current label. Size, slant and
// stroke weight get a record just when they differ from the current values; the font-set record is
// written every time.
void SelectFont(TDrawing& d, uint8_t n) {
  TLabelState& L = d.label;
  const TFontDefinition& f = L.fonts[n & 1];
  txtdatatyp& t = L.cur;
  if (f.height != t.height || f.width != t.width) {
    t.width = f.width;
    t.height = f.height;
    EmitCharSize(d, t.width, t.height);
  }
  if (f.slant != t.slant) {
    t.slant = f.slant;
    d.dl.EmitOpcode(opCharSlant);
    d.dl.EmitInt32(Clamp32(t.slant * 1000));
  }
  t.charSet = f.charSet;
  t.fontNumber = f.fontNumber;
  if (f.strokeWeight != t.strokeWeight) {
    t.strokeWeight = f.strokeWeight;
    L.fontFlag = f.strokeWeight;
    d.dl.EmitOpcode(opStrokeWeight);
    d.dl.EmitByte(f.strokeWeight);
  }
  d.dl.EmitOpcode(opFontSet);
  d.dl.EmitByte(n & 1);
  L.selectedFont = n & 1;
}

// Returns what is added to the character width to reach the next character. With width 100, no
// extra space and a spacing rate of 100 this is 150 - 100 + 0 = 50.
int32_t ExtraAdvance(const TDrawing& d, int32_t width, double extraSpace) {
  double wc, hc, sc;
  CorrectionRates(d, wc, hc, sc);
  return Clamp32(RoundEven((extraSpace + 1) * width * 1.5) - width + RoundEven(width * (sc / 100 - 1)));
}

// Writes the label header and then its text, and returns false if either is refused. The drawing
// extents grow only after the text has been written, so a refused label doesn't enlarge them.
bool EmitLabelRecord(TDrawing& d, txtdatatyp& L, uint8_t effectiveOrigin, int32_t extra) {
  const int n = int(L.text.size());
  // Checked before the first byte is emitted, so an overlong text leaves nothing behind in the
  // stream.
  if (n > kMaxTextLength) {
    d.CommandError = 1;
    return false;
  }
  TDisplayList& dl = d.dl;
  dl.EmitOpcode(opLabel);
  const uint32_t startBlock = dl.CurrentBlock;
  // Taken after the opcode, hence the step back by one: a rewind to this offset removes the opcode
  // too.
  const int32_t startOffset = dl.BlockOffset - 1;
  dl.EmitDouble(L.x);
  dl.EmitDouble(L.y);
  dl.EmitByte(L.labelOrigin);
  dl.EmitInt16(int16_t(n));
  dl.EmitInt16(Clamp16(L.charsPerLine));
  dl.EmitInt16(Clamp16(L.lineFeeds));
  dl.EmitInt16(Clamp16(L.carriageReturns));
  int16_t set = L.charSet;
  // Set 8 needs no number of its own in the record, because WriteLabelPiece has already moved its
  // characters to the upper half. Set 255 is kept in label mode 1 and otherwise written as 48.
  if (set == 8 || (set == 255 && d.label.labelMode != 1)) set = 48;
  dl.EmitInt16(set);
  dl.EmitByte(L.fontNameIndex);
  dl.EmitByte(L.fontNumber);
  if (!EmitLabelText(d, reinterpret_cast<const uint8_t*>(L.text.data()), n)) {
    // Never leave a label without its text in the stream.
    if (dl.CurrentBlock == startBlock) dl.BlockOffset = startOffset;
    return false;
  }
  const TLabelCorners box = LabelCorners(L, effectiveOrigin, extra, L.x, L.y);
  // The label may be turned, so the smallest and largest corner coordinates are picked out instead
  // of relying on a fixed corner.
  const auto [x0, x1] = std::minmax_element(box.x.begin(), box.x.end());
  const auto [y0, y1] = std::minmax_element(box.y.begin(), box.y.end());
  ExtendDrawingExtents(d, *x0, *y0);
  ExtendDrawingExtents(d, *x1, *y1);
  return true;
}

// Moves (x, y) by character cells. If lines or spaces is nonzero, the move is by those amounts; if
// both are zero, it acts as carriage return plus line feed, going back over the last line of the
// current text and one line down.
void CharacterPlotMove(TDrawing& d, double& x, double& y, double lines, double spaces) {
  TLabelState& L = d.label;
  const txtdatatyp& t = L.cur;
  double wc, hc, sc;
  CorrectionRates(d, wc, hc, sc);
  const double cw = RoundEven(t.width * wc / 100), ch = RoundEven(t.height * hc / 100);
  // The cell advance, built like ExtraAdvance but on the corrected width: width 100 with all rates
  // at 100 and no extra space gives 100 + 0 + 150 - 100 = 150.
  const double h = cw + RoundEven(t.width * (sc / 100 - 1)) + (t.extraSpace + 1) * t.width * 1.5 - t.width;
  // A line is 1.8 corrected character heights, so height 100 without extra lines gives 180.
  const double lineAdvance = (t.extraLines + 1) * ch * 1.8;
  double along, across;
  if (spaces != 0 || lines != 0) {
    along = spaces * h;
    // MoveAlong counts across downwards, so the sign is turned: a positive line count moves up.
    across = -lines * lineAdvance;
    MoveAlong(x, y, along, across, t.direction);
  } else {
    int64_t n = 0;
    // Walks back from the end to the last CR, counting bytes other than LF, which gives the length
    // of the last line.
    for (auto it = t.text.rbegin(); it != t.text.rend() && *it != char(kCR); ++it) {
      if (*it != char(kLF)) ++n;
    }
    // These sets use two bytes per character, so 8 bytes count as 4 cells.
    if (t.charSet == 80 || t.charSet == 152 || t.charSet == 153) n /= 2;
    along = -double(n) * h;
    across = lineAdvance;
    MoveAlong(x, y, along, across, t.direction);
    if (L.crAlong == 0 && L.crAcross == 0) {
      L.cur.x = x;
      L.cur.y = y;
    }
    // The text has been used up by the move back. Without clearing it, a second return would go
    // back over the same characters again.
    L.cur.text.clear();
    L.cur.charsPerLine = L.cur.lineFeeds = L.cur.carriageReturns = 0;
  }
  // While an offset from the carriage-return point is pending, the move is added to it; otherwise
  // the new position itself becomes the carriage-return point. GetLabelOriginOffset later computes
  // the pen from the point plus the offset.
  if (L.crAlong != 0 || L.crAcross != 0) {
    L.crAlong = Clamp32(int64_t(L.crAlong) + Clamp32(along));
    L.crAcross = Clamp32(int64_t(L.crAcross) + Clamp32(across));
  } else {
    L.crX = x;
    L.crY = y;
  }
}

// Finds the pen position after a label whose last line has n characters. The incoming x and y are
// not used: the result is the carriage-return point plus the accumulated offsets, so those must be
// current.
void GetLabelOriginOffset(TDrawing& d, const txtdatatyp& t, int32_t extra, int32_t n, double& x, double& y) {
  TLabelState& L = d.label;
  const uint8_t path = t.textPath, o = t.labelOrigin;
  // On paths 1 and 3 the roles swap: characters advance by their height, and lines are spaced by
  // their width.
  const bool across = path == 1 || path == 3;
  const double size = across ? t.height : t.width;
  // r is the length of the last line and q a quarter-character gap. Size 100, extra 50 and 4
  // characters give r = 600 and q = 25.
  const int64_t r = Clamp32((size + extra) * double(n));
  const int64_t q = Clamp32(size * 0.25);
  int64_t a = r;
  // How far the pen advances depends on the origin as given, not the remapped one. With r = 600
  // and q = 25 on path 0, origin 2 gives 600, origin 5 gives 0, origin 12 gives 625 and origin 18
  // gives -25.
  switch (path) {
    case 0:
      if ((o >= 4 && o <= 9) || (o >= 14 && o <= 16))
        a = 0;
      else if (o >= 11 && o <= 13)
        a = r + q;
      else if (o >= 17 && o <= 19)
        a = -q;
      break;
    // Here the last digit of the origin decides, not its group of three; path 3 below mirrors this
    // case.
    case 1:
      if (o == 3 || o == 6 || o == 9 || o == 0 || o == 10 || o >= 20)
        a = r;
      else if (o == 11 || o == 14 || o == 17)
        a = -q;
      else if (o == 13 || o == 16 || o == 19)
        a = r + q;
      else
        a = 0;
      break;
    case 2:
      if ((o >= 1 && o <= 6) || (o >= 14 && o <= 16))
        a = 0;
      else if (o >= 11 && o <= 13)
        a = -q;
      else if (o >= 17 && o <= 19)
        a = r + q;
      break;
    case 3:
      if (o == 1 || o == 4 || o == 7 || o == 0 || o == 10 || o >= 20)
        a = r;
      else if (o == 11 || o == 14 || o == 17)
        a = r + q;
      else if (o == 13 || o == 16 || o == 19)
        a = -q;
      else
        a = 0;
      break;
    default: break;
  }
  L.crAlong = Clamp32(int64_t(L.crAlong) + a);
  if (path <= 3) {
    const double lineSize = across ? t.width : t.height;
    // Line feeds pile up across the text: two of them with line size 100 and no extra lines add
    // 360.
    L.crAcross = Clamp32(int64_t(L.crAcross) + Clamp32((t.extraLines + 1) * lineSize * 1.8 * t.lineFeeds));
  }
  x = L.crX;
  y = L.crY;
  MoveAlong(x, y, L.crAlong, L.crAcross, t.direction);
}

// Returns a one-based index into the font name table, reusing an equal entry or filling the first
// free one. 0 means the table is full.
uint8_t FontNameIndex(TDrawing& d, std::string_view name) {
  auto& table = d.label.FontNameTable;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Empty entries mark free slots and must not count as a match.
    if (!table[i].empty() && table[i] == name) return uint8_t(i + 1);
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].empty()) {
      table[i].assign(name);
      return uint8_t(i + 1);
    }
  }
  return 0;
}

// Recomputes a relative character size from the stored percentages and the present P1 and P2. It
// does nothing unless the last size set was relative.
void UpdateRelativeSize(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.sizeKind != 2) return;
  const TCoordinateState& c = d.coord;
  int32_t w, h;
  // Both sizes are converted before the state is touched, so an overflow leaves the old size
  // whole.
  if (!RoundToInt32(L.srWidth * (double(c.P2x) - c.P1x) * 0.01, w) ||
      !RoundToInt32(L.srHeight * (double(c.P2y) - c.P1y) * 0.01, h)) {
    d.CommandError = 1;
    return;
  }
  SetCharacterSize(d, w, h);
}

void UpdateRelativeDirection(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.directionKind != 2) return;
  const TCoordinateState& c = d.coord;
  // Run and rise are stretched by the P1-P2 spans before the angle is taken: run 1 and rise 1 over
  // a span of 10000 by 5000 give about 26.6 degrees, not 45.
  double a = std::atan2(L.drRise * (double(c.P2y) - c.P1y), L.drRun * (double(c.P2x) - c.P1x)) * kRadToDeg;
  RotateAngleByPlotRotation(d, a);
  a = NormalizeDirection(a);
  L.cur.direction = a;
  EmitDirection(d, a);
}

// ---- label pieces -------------------------------------------------------------

namespace {

// Writes one text piece held in the label state's text: the direction and
// rotation records, the label record and its text; then moves the pen to
// the end of the label.
void WriteLabelPiece(TDrawing& d, int32_t longest, int32_t last, int32_t lfs, int32_t crs, bool buffered) {
  TLabelState& L = d.label;
  TCoordinateState& c = d.coord;
  txtdatatyp& s = L.cur;
  // The steps below change character set, direction, path and origin for this one record. The
  // saved values go back at the end, so the next piece starts from the user's settings.
  const uint8_t savedSet = s.charSet;
  const double savedDirection = s.direction;
  const uint8_t savedPath = s.textPath, savedOrigin = s.labelOrigin;
  std::string& t = s.text;
  switch (s.charSet) {
    case 80:
    case 152:
    case 153:
      PrepareJisLabelText(t, longest);
      JisTextToSjis(t);
      // Counted again on the converted text, line by line.
      CountLines(t, longest, last);
      // Lengths were counted in bytes; double-byte text has half as many characters.
      longest /= 2;
      last /= 2;
      L.doubleByteSeen = true;
      break;
    case 8:
      for (char& ch : t) {
        // Moves the printable range to the upper half of the byte: 65 becomes 193.
        if (uint8_t(ch) >= 32 && uint8_t(ch) <= 127) ch = char(uint8_t(ch) + 128);
      }
      break;
    case 154:
    case 155:
    case 156:
      longest /= 2;
      last /= 2;
      break;
    case 48:
      // In set 48 the text itself decides. If it is found to be full-width, this piece is treated
      // as set 80, and the restore at the end undoes that.
      if (IsFullWidthSjisText(t, L.singleByteFontCharset[L.selectedFont])) {
        s.charSet = 80;
        longest /= 2;
        last /= 2;
        L.doubleByteSeen = true;
      } else {
        L.singleByteSeen = true;
      }
      break;
    default: break;
  }
  s.charsPerLine = longest;
  s.lineFeeds = lfs;
  s.carriageReturns = crs;

  const uint8_t path = buffered ? 0 : L.textPath;
  uint8_t effective = L.effectiveOrigin;
  // Text from the print buffer is written with path 0 and origin 1, whatever the state says. It
  // needs its own origin record here and another at the end to return the stream to the user's
  // origin.
  if (buffered) {
    s.textPath = 0;
    s.labelOrigin = 1;
    effective = 1;
    EmitOpcodeByte(d, opLabelOrigin, 1);
  }
  // The path turns the line of text, and the rotation turns the characters back by the same
  // amount. For path 1 the direction drops by 90 and the rotation is 90; for path 2 the two add up
  // to a full turn.
  switch (path) {
    case 1:
      s.direction -= 90;
      s.rotation = 90;
      break;
    case 2:
      s.direction += 180;
      s.rotation = 180;
      break;
    case 3:
      s.direction += 90;
      s.rotation = -90;
      break;
    default: s.rotation = 0; break;
  }
  s.direction = NormalizeDirection(s.direction);
  EmitDirection(d, s.direction);
  d.dl.EmitOpcode(opCharRotation);
  d.dl.EmitInt32(Clamp32(s.rotation * 1000));

  s.x = c.penX;
  s.y = c.penY;
  double wc, hc, sc;
  CorrectionRates(d, wc, hc, sc);
  txtdatatyp& copy = L.work;
  // The correction rates are applied to a working copy. Written into the current label, they would
  // be applied again with the next piece.
  copy = s;
  copy.width = Clamp32(s.width * wc / 100);
  copy.height = Clamp32(s.height * hc / 100);
  L.extraAdvance = ExtraAdvance(d, s.width, s.extraSpace);
  EmitLabelRecord(d, copy, effective, L.extraAdvance);

  // Only the length of the last line counts for the new pen position; the longest line went into
  // the record.
  GetLabelOriginOffset(d, copy, L.extraAdvance, last, c.penX, c.penY);
  if (c.scaling) {
    c.exactX = c.penX;
    c.exactY = c.penY;
  }
  s.charSet = savedSet;
  s.direction = savedDirection;
  if (buffered) {
    s.textPath = savedPath;
    s.labelOrigin = savedOrigin;
    EmitOpcodeByte(d, opLabelOrigin, uint8_t(L.effectiveOrigin + 20 * L.textPath));
  }
}

}  // namespace

// ---- LB, PB, BL, DT -----------------------------------------------------------

namespace {

// The text of one label piece as it is read, with its line counts.
struct TLabelPiece {
  // Refers to the current label's own text, so WriteLabelPiece finds the bytes there without being
  // handed them.
  std::string& text;
  int32_t longest = 0, line = 0, lineFeeds = 0, carriageReturns = 0;

  void Add(uint8_t ch) {
    // Bytes beyond the text limit are dropped but still counted below.
    AddTextByte(text, ch);
    if (ch == kCR) {
      ++carriageReturns;
      longest = std::max(longest, line);
      line = 0;
    } else if (ch == kLF) {
      ++lineFeeds;
    } else {
      ++line;
    }
  }
  // True when ch ends the piece: the terminator (added in terminator mode
  // 0), SO or SI.
  bool Ends(const TLabelState& L, uint8_t ch) {
    // The terminator is tested before SO and SI, so if one of those is the terminator it ends the
    // label instead of switching fonts.
    if (ch == L.terminator) {
      if (L.terminatorMode == 0) Add(ch);
      return true;
    }
    return ch == kSO || ch == kSI;
  }
  // Writes the piece and selects the font that SO or SI asks for; true when
  // the piece ended at the terminator (the label is complete).
  bool Finish(TDrawing& d, uint8_t ending, bool buffered) {
    TLabelState& L = d.label;
    longest = std::max(longest, line);
    const bool atTerminator = ending == L.terminator;
    // An empty piece writes no record, as when SO comes first in a label; the font change below
    // still takes place.
    if (!text.empty()) {
      WriteLabelPiece(d, longest, line, lineFeeds, carriageReturns, buffered);
    } else if (atTerminator && !buffered) {
      // A direct label that reaches its terminator with an empty piece also empties the print
      // buffer.
      L.printBuffer.clear();
    }
    // The font changes after the piece is written, so the piece keeps the font it was read under.
    if (!atTerminator) SelectFont(d, ending == kSO ? 1 : 0);
    return atTerminator;
  }
};

}  // namespace

// Reads a label and writes it in pieces, cut at SO and SI, because one label record holds a single
// font. Backspaces at the start of a piece become a pen move.
void CmdLB(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.terminator == 0) return;
  TCoordinateState& c = d.coord;
  for (;;) {
    L.cur.text.clear();
    TLabelPiece piece{L.cur.text};
    uint8_t ch = ReadLabelChar(d);
    int64_t k = 0;
    // Leading backspaces are gathered into one move: three of them write -300000 (100000 per
    // space) and move the pen back three cells.
    while (ch == kBS) {
      ++k;
      ch = ReadLabelChar(d);
    }
    if (k > 0) {
      d.dl.EmitOpcode(opCharPlot);
      d.dl.EmitInt32(Clamp32(-100000.0 * double(k)));
      d.dl.EmitInt32(0);
      CharacterPlotMove(d, c.penX, c.penY, 0, -double(k));
      if (c.scaling) {
        c.exactX = c.penX;
        c.exactY = c.penY;
      }
      // The move shifted the start of the label, so the carriage-return point is set anew before
      // any text is placed.
      ResetCarriageReturn(d);
    }
    const bool jis = IsJisSet(L.cur.charSet);
    // Starts with the byte that ended the backspace loop, so nothing is read at first.
    for (;; ch = ReadLabelChar(d)) {
      if (ch == 0) return;  // end of input ends the command
      // The terminator is tested before the substitutions and filters below, so any nonzero byte
      // can serve as one.
      if (piece.Ends(L, ch)) break;
      if (ch == 1) continue;
      if (L.csRaw == 3 && ch == '[')
        ch = '0';
      else if (L.csRaw == 4 && ch == '\\')
        ch = 'i';
      // Other control bytes are dropped, except in the JIS sets, where bytes below 32 are kept as
      // text.
      if (ch == kCR || ch == kLF || ch >= 32 || jis) piece.Add(ch);
    }
    if (piece.Finish(d, ch, false)) return;
  }
}

// Writes the text stored by CmdBL, cut at SO and SI as in CmdLB, but without its substitutions or
// filters.
void CmdPB(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.printBuffer.empty() || L.terminator == kSO) return;
  const std::string& buffer = L.printBuffer;
  std::size_t pos = 0;
  for (;;) {
    L.cur.text.clear();
    TLabelPiece piece{L.cur.text};
    uint8_t ch;
    for (;;) {
      // Past the end of the buffer the terminator is read.
      ch = pos < buffer.size() ? uint8_t(buffer[pos++]) : L.terminator;
      if (piece.Ends(L, ch)) break;
      piece.Add(ch);
    }
    if (piece.Finish(d, ch, true)) return;
  }
}

void CmdBL(TDrawing& d) {
  TLabelState& L = d.label;
  L.printBuffer.clear();
  for (;;) {
    const uint8_t ch = ReadLabelChar(d);
    if (ch == 0) return;
    const bool term = ch == L.terminator;
    // Keeps at most 150 bytes. Longer text is still read up to the terminator, so that the rest
    // isn't taken for commands.
    if ((!term || L.terminatorMode == 0) && L.printBuffer.size() < 150) L.printBuffer.push_back(char(ch));
    if (term) return;
  }
}

void CmdDT(TDrawing& d) {
  TLabelState& L = d.label;
  const uint8_t ch = ReadLabelChar(d);
  // End of input, a zero byte (read as 1) and byte 5 leave the terminator as it was.
  if (ch == 0 || ch == 1 || ch == 5) return;
  if (ch == 27) {
    d.reader->PutBack();  // the escape sequence is read next
    return;
  }
  if (ch == ';') {
    // Without a parameter the terminator returns to byte 3, which is not added to the text. The
    // semicolon is put back to end the command.
    L.terminator = 3;
    L.terminatorMode = 1;
    d.reader->PutBack();
    return;
  }
  L.terminator = ch;
  const uint8_t n = ReadLabelChar(d);
  if (n == 0) return;
  // Without a comma the byte belongs to what follows. The new terminator stands and the mode stays
  // unchanged.
  if (n != ',') {
    d.reader->PutBack();
    return;
  }
  int32_t mode;
  if (ReadRoundedInt(d, mode) == TParam::Ok && (mode == 0 || mode == 1)) L.terminatorMode = uint8_t(mode);
}

// ---- character size -------------------------------------------------------------

namespace {

void CharacterSize(TDrawing& d, uint8_t kind) {
  TLabelState& L = d.label;
  const TCoordinateState& c = d.coord;
  double w, h;
  const TParam pw = ReadReal(d, w);
  if (pw == TParam::Bad) return;
  int32_t iw, ih;
  // Without parameters the default goes to the selected font alone, while an explicit size goes to
  // both fonts.
  if (pw == TParam::Empty) {
    if (kind == 1) {
      iw = 114;
      ih = 150;
    } else {
      // The absolute value keeps default sizes positive when P2 lies below or left of P1. A span
      // of 10000 gives width 75 and height 150, matching the percentages 0.75 and 1.5 stored for
      // later updates.
      iw = Clamp32(std::fabs(double(c.P2x) - c.P1x) * 0.0075);
      ih = Clamp32(std::fabs(double(c.P2y) - c.P1y) * 0.015);
      L.srWidth = 0.75;
      L.srHeight = 1.5;
    }
    L.sizeKind = kind;
    TFontDefinition& f = L.fonts[L.selectedFont];
    f.width = iw;
    f.height = ih;
    L.cur.width = iw;
    L.cur.height = ih;
    EmitCharSize(d, iw, ih);
    return;
  }
  // A missing height or a zero size leaves everything as it was.
  if (ReadReal(d, h) != TParam::Ok || w == 0 || h == 0) return;
  double fw, fh;
  switch (kind) {
    case 1:
      // Dividing by 0.0025 means 400 drawing units per unit given: 0.25 becomes 100.
      fw = w / 0.0025;
      fh = h / 0.0025;
      break;
    case 2:
      fw = w * (double(c.P2x) - c.P1x) * 0.01;
      fh = h * (double(c.P2y) - c.P1y) * 0.01;
      break;
    default:
      fw = c.scaling ? w * c.sx : w;
      fh = c.scaling ? h * c.sy : h;
      break;
  }
  if (!RoundToInt32(fw, iw) || !RoundToInt32(fh, ih)) {
    d.CommandError = 1;
    return;
  }
  if (kind == 2) {
    // The percentages are kept, not just the result, so UpdateRelativeSize can work the size out
    // again when P1 or P2 changes.
    L.srWidth = w;
    L.srHeight = h;
  }
  L.sizeKind = kind;
  SetCharacterSize(d, iw, ih);
}

void Direction(TDrawing& d, uint8_t kind) {
  TLabelState& L = d.label;
  const TCoordinateState& c = d.coord;
  // A direction in user units has no meaning without scaling and is ignored.
  if (kind == 3 && !c.scaling) return;
  double run = 1, rise = 0;
  const TParam pr = ReadReal(d, run);
  if (pr == TParam::Bad) return;
  double a;
  if (pr == TParam::Empty) {
    run = 1;
    rise = 0;
    // The default points along the user x axis: 0 degrees for a positive x scale, 180 for a
    // negative one.
    a = kind == 3 ? std::atan2(0.0, c.sx) * kRadToDeg : 0;
  } else {
    if (ReadReal(d, rise) != TParam::Ok) return;
    switch (kind) {
      case 1: a = std::atan2(rise, run); break;
      case 2: a = std::atan2(rise * (double(c.P2y) - c.P1y), run * (double(c.P2x) - c.P1x)); break;
      default: a = std::atan2(rise * c.sy, run * c.sx); break;
    }
    a *= kRadToDeg;
  }
  if (kind == 2) {
    L.drRun = run;
    L.drRise = rise;
  }
  L.directionKind = kind;
  // The plot rotation can push the angle out of range, so normalising comes after it.
  RotateAngleByPlotRotation(d, a);
  a = NormalizeDirection(a);
  L.cur.direction = a;
  EmitDirection(d, a);
  if (kind != 3) ResetCarriageReturn(d);
}

void CharacterSet(TDrawing& d, uint8_t font) {
  TLabelState& L = d.label;
  int32_t v;
  const TParam p = ReadRoundedInt(d, v);
  if (p == TParam::Bad) return;
  uint8_t set = 48;
  if (p == TParam::Empty) {
    L.csRaw = 0;
  } else {
    // The raw number is kept beside the mapped set because CmdLB picks its character substitutions
    // by it.
    L.csRaw = Clamp16(v);
    set = v == 101 ? 80 : v == 8 ? 8 : 48;
  }
  L.fonts[font].charSet = set;
  // If the other font is in use, the set waits in the definition until SelectFont copies it.
  if (L.selectedFont == font) L.cur.charSet = set;
}

// Reads pairs of kind and value until the parameters end or a pair is unusable; pairs already read
// stay in force. Without any parameter the font returns to its defaults.
void FontDefinition(TDrawing& d, uint8_t font) {
  TLabelState& L = d.label;
  TFontDefinition& f = L.fonts[font];
  bool first = true, none = false;
  while (!ParamsEnded(d)) {
    int32_t kind;
    const TParam pk = ReadRoundedInt(d, kind);
    none = first && pk == TParam::Empty;
    first = false;
    if (pk != TParam::Ok || kind < 1 || kind > 7) break;
    double v;
    if (ReadReal(d, v) != TParam::Ok) break;
    switch (kind) {
      case 1: {
        const double s = RoundEven(v);
        f.charSet = s == 43 ? 8 : s == 531 ? 231 : s == 609 ? 255 : (s == 1611 || s == 1643) ? 153 : 48;
        break;
      }
      case 3:
        if (v > 0) {
          // A value of 10 gives 101.6, rounded to a width of 102.
          const double w = RoundEven(1016 / v);
          if (w > 0 && w <= 2147483647) f.width = int32_t(w);
        }
        break;
      case 4:
        if (v > 0) {
          int32_t h;
          // A value of 11.5 gives a height of 150.
          if (RoundToInt32(v * 150 / 11.5, h)) f.height = h;
        }
        break;
      case 5:
        if (v == 0)
          f.slant = 0;
        else if (v == 1)
          f.slant = 15;
        break;
      case 6: {
        const double w = RoundEven(v);
        f.strokeWeight = (w >= 1 && w <= 7) ? uint8_t(w) : 0;
        break;
      }
      case 7: {
        const double tf = RoundEven(v);
        // Pairs work in the order given, so kind 7 sees the set chosen by an earlier kind 1. A
        // double-byte set yields only to another one: from 153, value 154 is taken and value 5
        // ignored. Sets 231 and 255 are kept.
        const bool dbcs = f.charSet == 80 || (f.charSet >= 152 && f.charSet <= 156);
        // Written as a negated range test so that a NaN also ends up here.
        if (!(tf >= 0 && tf <= 255)) {
          f.charSet = 48;
        } else if (dbcs) {
          if (tf == 80 || (tf >= 152 && tf <= 156)) f.charSet = uint8_t(tf);
        } else if (f.charSet != 231 && f.charSet != 255) {
          f.charSet = uint8_t(tf);
        }
        break;
      }
      default: break;
    }
  }
  if (first || none) f = TFontDefinition{};
  f.fontNumber = L.coFontNumber;
  // Selecting the font again brings the changes into the current label and writes the records for
  // them.
  if (L.selectedFont == font) SelectFont(d, font);
}

}  // namespace

void CmdSI(TDrawing& d) { CharacterSize(d, 1); }
void CmdSR(TDrawing& d) { CharacterSize(d, 2); }
void CmdSU(TDrawing& d) { CharacterSize(d, 3); }
void CmdDI(TDrawing& d) { Direction(d, 1); }
void CmdDR(TDrawing& d) { Direction(d, 2); }
void CmdDU(TDrawing& d) { Direction(d, 3); }
void CmdCS(TDrawing& d) { CharacterSet(d, 0); }
void CmdCA(TDrawing& d) { CharacterSet(d, 1); }
void CmdSD(TDrawing& d) { FontDefinition(d, 0); }
void CmdAD(TDrawing& d) { FontDefinition(d, 1); }
void CmdSS(TDrawing& d) { SelectFont(d, 0); }
void CmdSA(TDrawing& d) { SelectFont(d, 1); }

void CmdDV(TDrawing& d) {
  int32_t v = 0;
  const TParam p = ReadRoundedInt(d, v);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) v = 0;
  if (v < 0 || v > 3) return;
  SetLabelOrigin(d, uint8_t(v), d.label.originGiven);
  // Marks the direction as absolute, so UpdateRelativeDirection leaves it alone when P1 or P2
  // changes.
  d.label.directionKind = 1;
  ResetCarriageReturn(d);
}

void CmdLO(TDrawing& d) {
  int32_t o = 1;
  const TParam p = ReadRoundedInt(d, o);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) o = 1;
  // Valid origins are 1 to 9 and 11 to 19.
  if (o < 1 || o > 19 || o == 10) return;
  SetLabelOrigin(d, d.label.textPath, uint8_t(o));
}

void CmdSL(TDrawing& d) {
  double v = 0;
  if (ReadReal(d, v) == TParam::Bad) return;
  // The parameter is the tangent of the slant: 1 gives 45 degrees, written as 45000.
  const double a = std::atan(v) * kRadToDeg;
  // Set in the current label, not in a font, so the next SelectFont with a different slant
  // replaces it.
  d.label.cur.slant = a;
  d.dl.EmitOpcode(opCharSlant);
  d.dl.EmitInt32(Clamp32(a * 1000));
}

void CmdES(TDrawing& d) {
  double spaces = 0, lines = 0;
  if (ReadReal(d, spaces) == TParam::Bad) return;
  if (ReadReal(d, lines) == TParam::Bad) return;
  d.label.cur.extraSpace = spaces;
  d.label.cur.extraLines = lines;
  d.dl.EmitOpcode(opExtraSpace);
  // Stored in steps of 1/100000 of a character or line: 0.5 becomes 50000.
  d.dl.EmitInt32(Clamp32(spaces * 100000));
  d.dl.EmitInt32(Clamp32(lines * 100000));
}

void CmdCP(TDrawing& d) {
  double spaces = 0, lines = 0;
  const TParam p = ReadReal(d, spaces);
  if (p == TParam::Bad) return;
  if (ReadReal(d, lines) == TParam::Bad) return;
  TCoordinateState& c = d.coord;
  d.dl.EmitOpcode(opCharPlot);
  d.dl.EmitInt32(Clamp32(spaces * 100000));
  d.dl.EmitInt32(Clamp32(lines * 100000));
  // If both values are zero, this makes the carriage return and line feed described at
  // CharacterPlotMove.
  CharacterPlotMove(d, c.penX, c.penY, lines, spaces);
  if (c.scaling) {
    c.exactX = c.penX;
    c.exactY = c.penY;
  }
}

void CmdLM(TDrawing& d) {
  int32_t m = 0;
  const TParam p = ReadRoundedInt(d, m);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) m = 0;
  // Other values are ignored. The mode decides whether EmitLabelRecord keeps set 255.
  if (m == 0 || m == 1) d.label.labelMode = uint8_t(m);
}

void CmdSM(TDrawing& d) {
  const uint8_t ch = ReadLabelChar(d);
  if (ch == 0 || ch == ';') {
    d.label.symbolChar = 0;
    if (ch == ';') d.reader->PutBack();
    return;
  }
  // A P also turns symbol mode off and is put back, since it may be the first letter of the next
  // command.
  if (ch == 'P') {
    d.label.symbolChar = 0;
    d.reader->PutBack();
    return;
  }
  d.label.symbolChar = ch;
}

// Most comments are just read past. One starting with FntNam= carries a font number and name:
// "FntNam=2,Sample" sets number 2 and enters Sample in the font name table.
void CmdCO(TDrawing& d) {
  uint8_t ch = ReadLabelChar(d);
  while (ch == ' ') ch = ReadLabelChar(d);
  if (ch != '"') {
    if (ch != 0) d.reader->PutBack();
    return;
  }
  char text[256];
  int n = 0;
  for (ch = ReadLabelChar(d); ch != 0 && ch != '"'; ch = ReadLabelChar(d)) {
    // Bytes beyond 255 are dropped, but reading goes on to the closing quote.
    if (n < 255) text[n++] = char(ch);
  }
  const std::string_view comment(text, std::size_t(n));
  constexpr std::string_view kKey = "FntNam=";
  if (comment.substr(0, kKey.size()) != kKey) return;
  const std::string_view rest = comment.substr(kKey.size());
  TLabelState& L = d.label;
  if (rest == "0") {
    L.cur.fontNameIndex = 0;
    L.cur.fontNumber = 0;
    L.coFontNumber = 0;
    return;
  }
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos || comma == 0) return;
  int32_t number;
  if (!ParseHpglInteger(rest.substr(0, comma), number)) return;
  // Kept apart from the current label because FontDefinition copies it into the fonts it defines
  // later.
  L.coFontNumber = uint8_t(number);
  L.cur.fontNumber = uint8_t(number);
  L.cur.fontNameIndex = FontNameIndex(d, rest.substr(comma + 1));
}

void CmdDL(TDrawing& d) {
  int32_t code;
  const TParam p = ReadRoundedInt(d, code);
  if (p == TParam::Bad) return;
  std::string& text = d.label.downloadText;
  text.clear();
  if (p == TParam::Empty) {
    code = 0;
  } else {
    // All values are checked before anything is emitted, so a bad parameter leaves no partial
    // record.
    if (code < 32 || code > 255) return;
    while (!ParamsEnded(d)) {
      int32_t v;
      const TParam q = ReadRoundedInt(d, v);
      if (q == TParam::Bad) return;
      if (q == TParam::Empty) continue;
      if (v < -128 || v > 128) return;
      char buf[8];
      // The values are rebuilt as comma-separated decimal text, for example "10,-5,3".
      if (!text.empty()) text.push_back(',');
      const auto res = std::to_chars(buf, buf + sizeof buf, v);
      text.append(buf, res.ptr);
      if (text.size() > std::size_t(kMaxTextLength)) {
        d.CommandError = 1;
        return;
      }
    }
  }
  TDisplayList& dl = d.dl;
  const int n = int(text.size());
  dl.EmitOpcode(opDownloadChar);
  dl.EmitByte(uint8_t(code));
  dl.EmitInt16(int16_t(n));
  // The text must lie in one piece, so a new block is started if the rest of this one can't hold
  // it along with the reserve.
  if (dl.BlockOffset + n + kBlockReserve > kBlockSize) dl.ChainNewBlock();
  dl.EmitByte(opDownloadChar);
  for (const char ch : text) dl.EmitByte(uint8_t(ch));
}

// ---- symbol mode --------------------------------------------------------------

void PlotSymbolAtPoint(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.symbolChar == 0) return;
  TCoordinateState& c = d.coord;
  TDisplayList& dl = d.dl;
  txtdatatyp& s = L.cur;
  // The symbol borrows the current label. Its position, counts and text are saved so that a later
  // CP without parameters still finds the last real label.
  const double savedX = s.x, savedY = s.y;
  const int32_t savedCpl = s.charsPerLine, savedLf = s.lineFeeds, savedCr = s.carriageReturns;
  const double penX = c.penX, penY = c.penY, exactX = c.exactX, exactY = c.exactY;
  L.symbolText.assign(1, char(L.symbolChar));
  // Swapping parks the label's text in symbolText; the second swap below brings it back.
  s.text.swap(L.symbolText);
  s.charsPerLine = 1;
  s.lineFeeds = s.carriageReturns = 0;
  // Places the symbol's lower left corner so that the symbol sits around the point: with width 100
  // and height 127 the offset is (-50, -45).
  double x = penX - s.width / 2.0, y = penY - s.height * 45.0 / 127.0;
  const double dx = x - penX, dy = y - penY;
  const double cs = CosDeg(s.direction), sn = SinDeg(s.direction);
  // The offset turns with the label direction: at 90 degrees, (-50, -45) becomes (45, -50).
  x = penX + dx * cs - dy * sn;
  y = penY + dy * cs + dx * sn;
  const uint8_t penUp = dl.PenUpFlag;
  // The move to the symbol's corner is made with the pen up, or it would draw a line there.
  if (!penUp) dl.EmitOpcode(opPenUp);
  dl.PenUpFlag = 1;
  EmitPoint(d, opPoint, x, y);
  s.x = x;
  s.y = y;
  EmitLabelRecord(d, s, L.effectiveOrigin, ExtraAdvance(d, s.width, s.extraSpace));
  s.text.swap(L.symbolText);
  s.x = savedX;
  s.y = savedY;
  s.charsPerLine = savedCpl;
  s.lineFeeds = savedLf;
  s.carriageReturns = savedCr;
  // The pen goes back to the plotted point, and the point record below does the same in the
  // stream, so the next line starts there and not at the symbol's corner.
  c.penX = penX;
  c.penY = penY;
  c.exactX = exactX;
  c.exactY = exactY;
  EmitPoint(d, opPoint, penX, penY);
  dl.PenUpFlag = penUp;
  if (!penUp) dl.EmitOpcode(opPenDown);
}

}  // namespace kv
