#include "program/reference_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/numeric.h"
#include "platform/plot_output.h"

namespace kv {

const TPaperSizeTable PaperSizeTable = {{
    {{{8410, 11890, "A0"},
      {5940, 8410, "A1"},
      {4200, 5940, "A2"},
      {2970, 4200, "A3"},
      {2100, 2970, "A4"},
      {2100, 2970, "A4"}}},
    {{{10000, 14140, "ISO B0"},
      {7070, 10000, "ISO B1"},
      {5000, 7070, "ISO B2"},
      {3530, 5000, "ISO B3"},
      {2500, 3530, "ISO B4"},
      {1760, 2500, "ISO B5"}}},
    {{{10300, 14560, "JIS B0"},
      {7280, 10300, "JIS B1"},
      {5150, 7280, "JIS B2"},
      {3640, 5150, "JIS B3"},
      {2570, 3640, "JIS B4"},
      {1820, 2570, "JIS B5"}}},
    {{{8640, 11180, "ANSI E"},
      {5590, 8640, "ANSI D"},
      {4320, 5590, "ANSI C"},
      {2790, 4320, "ANSI B"},
      {2160, 2790, "ANSI A"},
      {2160, 2790, "ANSI A"}}},
    {{{9140, 12190, "ARCH E"},
      {7620, 10670, "ARCH E1"},
      {6100, 9140, "ARCH D"},
      {4570, 6100, "ARCH C"},
      {3050, 4570, "ARCH B"},
      {2290, 3050, "ARCH A"}}},
}};

const std::array<LengUnitType, kLengthUnitCount> LengthUnits = {{
    {1, 0, "mm"},
    {10, 1, "cm"},
    {1000, 3, "m "},
    {25.4, 2, "in"},
    {304.8, 3, "ft"},
    {914.4, 3, "yd"},
}};

const std::array<LengUnitType, kLengthUnitCount> AreaUnits = {{
    {1, 0, "mm2"},
    {100, 2, "cm2"},
    {1000000, 6, "m2 "},
    {645.16, 4, "in2"},
    {92903.04, 6, "ft2"},
    {836127.36, 6, "yd2"},
}};

namespace {

// The palette as written in RRGGBB form, indices 1..255.
constexpr uint32_t kPaletteRrggbb[255] = {
    0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x414141, 0x808080, 0xFF0000,
    0xFFAAAA, 0xBD0000, 0xBD7E7E, 0x810000, 0x815656, 0x680000, 0x684545, 0x4F0000, 0x4F3535, 0xFF3F00,
    0xFFBFAA, 0xBD2E00, 0xBD8D7E, 0x811F00, 0x816056, 0x681900, 0x684E45, 0x4F1300, 0x4F3B35, 0xFF7F00,
    0xFFD4AA, 0xBD5E00, 0xBD9D7E, 0x814000, 0x816B56, 0x683400, 0x685645, 0x4F2700, 0x4F4235, 0xFFBF00,
    0xFFEAAA, 0xBD8D00, 0xBDAD7E, 0x816000, 0x817656, 0x684E00, 0x685F45, 0x4F3B00, 0x4F4935, 0xFFFF00,
    0xFFFFAA, 0xBDBD00, 0xBDBD7E, 0x818100, 0x818156, 0x686800, 0x686845, 0x4F4F00, 0x4F4F35, 0xBFFF00,
    0xEAFFAA, 0x8DBD00, 0xADBD7E, 0x608100, 0x768156, 0x4E6800, 0x5F6845, 0x3B4F00, 0x494F35, 0x7FFF00,
    0xD4FFAA, 0x5EBD00, 0x9DBD7E, 0x408100, 0x6B8156, 0x346800, 0x566845, 0x274F00, 0x424F35, 0x3FFF00,
    0xBFFFAA, 0x2EBD00, 0x8DBD7E, 0x1F8100, 0x608156, 0x196800, 0x4E6845, 0x134F00, 0x3B4F35, 0x00FF00,
    0xAAFFAA, 0x00BD00, 0x7EBD7E, 0x008100, 0x568156, 0x006800, 0x456845, 0x004F00, 0x354F35, 0x00FF3F,
    0xAAFFBF, 0x00BD2E, 0x7EBD8D, 0x00811F, 0x568160, 0x006819, 0x45684E, 0x004F13, 0x354F3B, 0x00FF7F,
    0xAAFFD4, 0x00BD5E, 0x7EBD9D, 0x008140, 0x56816B, 0x006834, 0x456856, 0x004F27, 0x354F42, 0x00FFBF,
    0xAAFFEA, 0x00BD8D, 0x7EBDAD, 0x008160, 0x568176, 0x00684E, 0x45685F, 0x004F3B, 0x354F49, 0x00FFFF,
    0xAAFFFF, 0x00BDBD, 0x7EBDBD, 0x008181, 0x568181, 0x006868, 0x456868, 0x004F4F, 0x354F4F, 0x00BFFF,
    0xAAEAFF, 0x008DBD, 0x7EADBD, 0x006081, 0x567681, 0x004E68, 0x455F68, 0x003B4F, 0x35494F, 0x007FFF,
    0xAAD4FF, 0x005EBD, 0x7E9DBD, 0x004081, 0x566B81, 0x003468, 0x455668, 0x00274F, 0x35424F, 0x003FFF,
    0xAABFFF, 0x002EBD, 0x7E8DBD, 0x001F81, 0x566081, 0x001968, 0x454E68, 0x00134F, 0x353B4F, 0x0000FF,
    0xAAAAFF, 0x0000BD, 0x7E7EBD, 0x000081, 0x565681, 0x000068, 0x454568, 0x00004F, 0x35354F, 0x3F00FF,
    0xBFAAFF, 0x2E00BD, 0x8D7EBD, 0x1F0081, 0x605681, 0x190068, 0x4E4568, 0x13004F, 0x3B354F, 0x7F00FF,
    0xD4AAFF, 0x5E00BD, 0x9D7EBD, 0x400081, 0x6B5681, 0x340068, 0x564568, 0x27004F, 0x42354F, 0xBF00FF,
    0xEAAAFF, 0x8D00BD, 0xAD7EBD, 0x600081, 0x765681, 0x4E0068, 0x5F4568, 0x3B004F, 0x49354F, 0xFF00FF,
    0xFFAAFF, 0xBD00BD, 0xBD7EBD, 0x810081, 0x815681, 0x680068, 0x684568, 0x4F004F, 0x4F354F, 0xFF00BF,
    0xFFAAEA, 0xBD008D, 0xBD7EAD, 0x810060, 0x815676, 0x68004E, 0x68455F, 0x4F003B, 0x4F3549, 0xFF007F,
    0xFFAAD4, 0xBD005E, 0xBD7E9D, 0x810040, 0x81566B, 0x680034, 0x684556, 0x4F0027, 0x4F3542, 0xFF003F,
    0xFFAABF, 0xBD002E, 0xBD7E8D, 0x81001F, 0x815660, 0x680019, 0x68454E, 0x4F0013, 0x4F353B, 0x545454,
    0x767676, 0x989898, 0xBABABA, 0xDCDCDC, 0xF0F0F0,
};

TColorIndexPalette BuildPalette() {
  TColorIndexPalette p{};
  for (int i = 1; i <= 255; ++i) {
    const uint32_t v = kPaletteRrggbb[i - 1];
    p[i] = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
  }
  return p;
}

const LengUnitType& Unit(const std::array<LengUnitType, kLengthUnitCount>& table, uint8_t unit) {
  return table[unit < kLengthUnitCount ? unit : 0];
}

// Fixed-point text with `precision` decimals, "." as the decimal point.
std::string FixedText(double v, int precision) {
  precision = std::clamp(precision, 0, 30);
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string PadLeft(std::string s, int width) {
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

// Inserts "," between groups of three digits of the integer part.
std::string GroupThousands(const std::string& s) {
  const size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  for (size_t i = start; i < end; ++i)
    if (s[i] < '0' || s[i] > '9') return s;  // inf, nan
  std::string out(s, 0, start);
  out.reserve(s.size() + (end - start) / 3);
  for (size_t i = start; i < end; ++i) {
    out += s[i];
    const size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out.append(s, end, std::string::npos);
  return out;
}

std::string FormatWith(const LengUnitType& u, int extraDigits, double value, bool grouped) {
  const int precision = std::clamp(int(u.decimals) + extraDigits, 0, 30);
  std::string s = FixedText(value / u.factor, precision);
  if (grouped) s = GroupThousands(s);
  return PadLeft(std::move(s), precision + 2);
}

}  // namespace

const TColorIndexPalette ColorIndexPalette = BuildPalette();

// ---- paper sizes --------------------------------------------------------------

TPaperSizeResult GetPaperSize(uint8_t series, uint8_t index, const TPrinterPage* printer) {
  TPaperSizeResult r;
  if (series < kPaperSeriesCount && index < 6) {
    const TPaperSize& p = PaperSizeTable[series][index];
    r.name = p.name;
    r.longSide = p.longSide;
    r.shortSide = p.shortSide;
    return r;
  }
  r.name = "?????";
  if (series < kPaperSeriesCount && printer && printer->dpiX > 0 && printer->dpiY > 0) {
    const int32_t a = RoundSaturate((printer->pixelsX - 1) * 25.4 / printer->dpiX * 10);
    const int32_t b = RoundSaturate((printer->pixelsY - 1) * 25.4 / printer->dpiY * 10);
    r.longSide = std::max(a, b);
    r.shortSide = std::min(a, b);
  }
  return r;
}

std::string BuildPaperSizeList(uint8_t series, uint8_t unit) {
  std::string text;
  if (series >= kPaperSeriesCount) series = 0;
  for (int orientation = 0; orientation < 2; ++orientation) {
    for (const TPaperSize& p : PaperSizeTable[series]) {
      const std::string l = FormatFixed(unit, 0, RoundEven(p.longSide * 0.1));
      const std::string s = FormatFixed(unit, 0, RoundEven(p.shortSide * 0.1));
      text += p.name;
      if (orientation == 0) {
        text += "_Landscape_" + l + "*" + s + ",";
      } else {
        text += "_Portrait_" + s + "*" + l + ",";
      }
    }
  }
  text += "Atypical,Drawing_area+Margin,AutoPaperSelect";
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

TPaperChoice SelectPaperForSize(uint8_t series, int32_t width, int32_t height) {
  const int64_t a = int64_t(width) - 1, b = int64_t(height) - 1;
  TPaperChoice r;
  r.width = int32_t(std::max<int64_t>(a, std::numeric_limits<int32_t>::min()));
  r.height = int32_t(std::max<int64_t>(b, std::numeric_limits<int32_t>::min()));
  if (series >= kPaperSeriesCount) return r;
  for (int n = 5; n >= 0; --n) {
    const TPaperSize& p = PaperSizeTable[series][n];
    const int32_t s = int32_t(RoundEven(p.shortSide * 0.1));
    const int32_t l = int32_t(RoundEven(p.longSide * 0.1));
    const bool portrait = s >= a && l >= b;
    const bool landscape = l >= a && s >= b;
    const bool portraitFirst = n == 5 || (n == 4 && s < 230);
    if (portraitFirst ? portrait : !landscape && portrait) {
      return {n, s, l};
    }
    if (landscape) return {n, l, s};
  }
  return r;
}

// ---- display units --------------------------------------------------------------

std::string FormatFixed(uint8_t unit, int extraDigits, double mm) {
  return FormatWith(Unit(LengthUnits, unit), extraDigits, mm, false);
}

std::string FormatLength(uint8_t unit, int extraDigits, double mm) {
  return FormatWith(Unit(LengthUnits, unit), extraDigits, mm, true);
}

std::string FormatArea(uint8_t unit, int extraDigits, double mm2) {
  return FormatWith(Unit(AreaUnits, unit), extraDigits, mm2, true);
}

int32_t UnitToHundredthMm(uint8_t unit, double value) {
  return RoundSaturate(value * Unit(LengthUnits, unit).factor * 100);
}

std::string SetCaptionUnit(std::string_view caption, uint8_t unit) {
  std::string s(caption.substr(0, caption.size() >= 3 ? caption.size() - 3 : 0));
  s += Unit(LengthUnits, unit).name;
  s += ')';
  return s;
}

// ---- colours ------------------------------------------------------------------------

uint8_t NearestColorIndex(uint32_t colour) {
  const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
  int best = 1;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 1; i <= 255; ++i) {
    const uint32_t p = ColorIndexPalette[i];
    const int dr = int(p & 0xFF) - r, dg = int(p >> 8 & 0xFF) - g, db = int(p >> 16 & 0xFF) - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8_t(best);
}

uint32_t ColorIndexToRgb(uint8_t index) { return ColorIndexPalette[index]; }

uint8_t RgbToColorIndex(uint32_t colour) { return (colour & 0xFFFFFF) == 0 ? 0 : NearestColorIndex(colour); }

uint32_t ShadeColor(bool towardsBlack, uint32_t colour, double percent) {
  double p = percent / 100;
  p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double c = colour >> shift & 0xFF;
    const double v = towardsBlack ? RoundEven(p * c) : c + RoundEven((1 - p) * (255 - c));
    out |= uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

// ---- plot text output ---------------------------------------------------------------

int WritePlotText(TPlotOutput& out, std::string_view text) {
  constexpr size_t kPiece = 132;
  for (size_t i = 0; i < text.size(); i += kPiece) {
    const size_t n = std::min(kPiece, text.size() - i);
    if (int err = out.WritePlotBuffer(text.data() + i, n)) return err;
  }
  return 0;
}

// ---- HPGL numbers -------------------------------------------------------------------

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// The value in units of 10^-digits when one rounding of value * 10^digits
// gives what rounding to the significant digits and then to the decimals
// gives: the significant digits must reach below the last decimal, and the
// scaled value must lie clear of a half unit by more than the first
// rounding and the product's error can move it. False otherwise.
bool ScaledHpglUnits(int precision, int digits, double value, int64_t& units) {
  if (precision < 3 || precision > 15 || digits > 9) return false;
  const double y = value * kPowersOfTen[digits];
  const double size = std::fabs(y);
  if (!(size < kPowersOfTen[precision - 2])) return false;
  const double below = std::floor(y);
  const double fraction = y - below;
  const double margin = (1.0 / kPowersOfTen[precision - 1] + 1e-15) * (size + 1);
  if (std::fabs(fraction - 0.5) <= margin) return false;
  units = int64_t(below) + (fraction > 0.5 ? 1 : 0);
  return true;
}

// Two decimal digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of u, last first, ending at p; at least `count` of them
// (leading zeros); gives the first written.
char* PutDigits(char* p, uint64_t u, int count) {
  while (u >= 100 || count > 2) {
    const unsigned pair = unsigned(u % 100);
    u /= 100;
    p -= 2;
    p[0] = kDigitPairs[2 * pair];
    p[1] = kDigitPairs[2 * pair + 1];
    count -= 2;
  }
  if (u >= 10 || count == 2) {
    p -= 2;
    p[0] = kDigitPairs[2 * u];
    p[1] = kDigitPairs[2 * u + 1];
  } else {
    *--p = char('0' + u);
  }
  return p;
}

void AppendHpglUnits(std::string& out, int digits, int64_t units) {
  if (units == 0) {
    out += '0';
    return;
  }
  uint64_t u = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  // The decimals without their trailing zeros, then the whole part.
  int decimals = digits;
  while (decimals > 0 && u % 10 == 0) {
    u /= 10;
    --decimals;
  }
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  if (decimals > 0) {
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    p = PutDigits(p, u % scale, decimals);
    *--p = '.';
    u /= scale;
  }
  p = PutDigits(p, u, 1);
  if (units < 0) *--p = '-';
  out.append(p, std::size_t(end - p));
}

}  // namespace

void AppendHpglNumber(std::string& out, int precision, int digits, double value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  precision = std::clamp(precision, 1, 17);
  digits = std::clamp(digits, 0, 30);
  if (int64_t units; ScaledHpglUnits(precision, digits, value, units)) {
    AppendHpglUnits(out, digits, units);
    return;
  }
  // Round to the significant digits first, then lay the value out with the
  // decimals asked for.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  double rounded = value;
  if (r.ec == std::errc()) std::from_chars(buf, r.ptr, rounded);
  std::string s = FixedText(rounded, digits);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  out += s;
}

std::string FloatToHpglStr(int precision, int digits, double value) {
  std::string s;
  AppendHpglNumber(s, precision, digits, value);
  return s;
}

// ---- other helpers ---------------------------------------------------------------------

std::string ReplaceFileExtension(std::string_view name, std::string_view extension) {
  const size_t slash = name.find_last_of('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  std::string out(name.substr(0, dot != std::string_view::npos && dot >= base ? dot : name.size()));
  out += extension;
  return out;
}

std::string FolderOfPath(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return std::string(path.substr(0, end));
}

double SnapToGrid(double origin, double step, double value) {
  if (step == 0) return value;
  const double q = (value - origin) / step;
  double k = std::trunc(q);
  if (std::fabs(q - k) > 0.5) k += q > 0 ? 1 : -1;
  return origin + step * k;
}

int32_t IntAbs(int32_t v) {
  if (v == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  return v < 0 ? -v : v;
}

uint8_t AngleToQuarterCode(double angle) {
  if (std::fabs(angle) < 0.01) return 0;
  if (std::fabs(angle - 90) < 0.01) return 1;
  if (std::fabs(angle + 90) < 0.01) return 3;
  return 2;
}

double QuarterCodeToAngle(uint8_t code) {
  switch (code) {
    case 1: return 90;
    case 2: return 180;
    case 3: return -90;
    default: return 0;
  }
}

}  // namespace kv
