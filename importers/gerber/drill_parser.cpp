#include "importers/gerber/drill_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace kv {

namespace {

constexpr int32_t kFirstTool = 1, kLastTool = 98;

// Motion modes; kModeAfterT0 is stored after T0 until the next coordinate.
enum : int32_t {
  kModeRoutNothing = 7,
  kModeDrill = 8,
  kModeMove = 9,
  kModeLine = 10,
  kModeClockwise = 11,
  kModeCounterClockwise = 12,
  kModeAfterT0 = 13,
};

enum : int32_t { kSectionNone = 0, kSectionHeader = 1, kSectionData = 2 };
enum : int32_t { kUnitInch = 0, kUnitMm = 1, kUnitUnspecified = 2 };

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

class TDrillReader {
 public:
  TDrillReader(TGerberBuffer& buffer, TGerberImage& image, TGerberReadContext& ctx)
      : b_(buffer), image_(image), ctx_(ctx), s_(image.drill) {
    toolIndex_.fill(-1);
  }

  void Run() {
    for (;;) {
      const int c = b_.Read();
      if (c == kGerberEnd) return;
      switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ': break;
        case '%': section_ = kSectionData; break;
        case ';':
        case 'D':
        case 'F':
        case 'V':
        case 'S': b_.SkipLine(); break;
        case 'G': GCode(); break;
        case 'M':
          if (!MCode()) return;
          break;
        case 'I':
          if (section_ == kSectionHeader) {
            HeaderCommand();
            b_.SkipLine();
          }
          break;
        case 'T': Tool(); break;
        case 'R': Repeat(); break;
        case 'X':
        case 'Y':
          ReadCoordinate(c);
          if (mode_ == kModeClockwise || mode_ == kModeCounterClockwise) ReadCentre();
          storedMode_ = mode_;
          MakeNet(storedMode_);
          break;
        default: b_.SkipLine(); break;
      }
    }
  }

 private:
  // Reads `text` when the buffer holds it next; else leaves the position.
  bool Accept(std::string_view text) {
    const std::size_t at = b_.position();
    for (const char ch : text) {
      if (b_.Read() != static_cast<unsigned char>(ch)) {
        b_.setPosition(at);
        return false;
      }
    }
    return true;
  }

  // Two characters form the number; -1 when the first is no digit.
  int TwoDigitCode() {
    const int c1 = b_.Read();
    if (!IsDigit(c1)) {
      if (c1 != kGerberEnd) b_.Unread();  // the end mark did not advance
      return -1;
    }
    const int c2 = b_.Read();
    if (!IsDigit(c2)) {
      if (c2 != kGerberEnd) b_.Unread();
      return c1 - '0';
    }
    return (c1 - '0') * 10 + (c2 - '0');
  }

  double Number(int32_t format, int32_t zero) { return ReadDrillNumber(b_, format, zero, decimals_); }
  double Coordinate() { return Number(coordFormat_, image_.format->zeroOmission); }

  void HeaderCommand() {
    if (Accept("NCH")) {
      unit_ = kUnitInch;
      if (Accept(",")) {
        if (Accept("LZ")) {
          SetZeroAndFormats(1, dfTwoFour, 4);
        } else if (Accept("TZ")) {
          SetZeroAndFormats(0, dfTwoFour, 4);
        }
      }
    } else if (Accept("CI,ON")) {
      incremental_ = true;
    } else if (Accept("CI,OFF")) {
      incremental_ = false;
    }
  }

  void SetZeroAndFormats(int32_t zero, int32_t format, int32_t decimals) {
    image_.format->zeroOmission = zero;
    coordFormat_ = format;
    headerFormat_ = format;
    decimals_ = decimals;
  }

  void GCode() {
    switch (TwoDigitCode()) {
      case 0:
        mode_ = kModeRoutNothing;
        ++s_.g00;
        break;
      case 1:
        mode_ = storedMode_ == kModeAfterT0 ? kModeMove : kModeLine;
        ++s_.g01;
        break;
      case 2:
        mode_ = kModeClockwise;
        ++s_.g02;
        break;
      case 3:
        mode_ = kModeCounterClockwise;
        ++s_.g03;
        break;
      case 5:
      case 81:
        mode_ = kModeDrill;
        ++s_.g05;
        break;
      case 85: {
        // A slot from the hole just drilled to the point that follows: a
        // cut as wide as the tool. The mode stays that of the holes.
        const int c = b_.Read();
        if (c == 'X' || c == 'Y') {
          ReadCoordinate(c);
          MakeNet(kModeLine);
        } else if (c != kGerberEnd) {
          b_.Unread();
        }
        break;
      }
      case 90:
        incremental_ = false;
        ++s_.g90;
        break;
      case 91:
        incremental_ = true;
        ++s_.g91;
        break;
      case 93: {
        ++s_.g93;
        const int c = b_.Read();
        if (c == 'X' || c == 'Y') {
          ReadCoordinate(c);
          originX_ = x_;
          originY_ = y_;
        } else if (c != kGerberEnd) {
          b_.Unread();
        }
        break;
      }
      default:
        ++s_.unknownG;
        b_.SkipLine();
        break;
    }
  }

  // False at the end of the program (M30).
  bool MCode() {
    if (section_ == kSectionHeader && Accept("ET")) {
      Metric();
      return true;
    }
    switch (TwoDigitCode()) {
      case 0:
        ++s_.m00;
        b_.SkipLine();
        break;
      case 1: ++s_.m01; break;
      case 18: ++s_.m18; break;
      case 25: ++s_.m25; break;
      case 31: ++s_.m31; break;
      case 30: ++s_.m30; return false;
      case 45:
        ++s_.m45;
        b_.SkipLine();
        break;
      case 47:
        ++s_.m47;
        b_.SkipLine();
        break;
      case 97:
        ++s_.m97;
        b_.SkipLine();
        break;
      case 98:
        ++s_.m98;
        b_.SkipLine();
        break;
      case 48:
        ++s_.m48;
        section_ = kSectionHeader;
        break;
      case 71:
        ++s_.m71;
        b_.SkipLine();
        if (unit_ == kUnitUnspecified && section_ != kSectionHeader) ToolsToMillimetres();
        break;
      case 72:
        ++s_.m72;
        b_.SkipLine();
        if (coordFormat_ != dfTwoFour) savedFormat_ = coordFormat_;
        coordFormat_ = dfTwoFour;
        decimals_ = 4;
        unit_ = kUnitInch;
        break;
      case 95:
        ++s_.m95;
        section_ = kSectionData;
        if (image_.format->zeroOmission == 3) image_.format->zeroOmission = 0;
        break;
      default: ++s_.unknownM; break;
    }
    return true;
  }

  void ToolsToMillimetres() {
    for (int32_t n = kFirstTool; n <= kLastTool; ++n) {
      TGerberAperture* a = image_.apertures[std::size_t(n)].get();
      if (!a) continue;
      if (toolIndex_[std::size_t(n)] >= 0) {
        TDrillListEntry& e = s_.tools[std::size_t(toolIndex_[std::size_t(n)])];
        e.diameter = readDiameter_[std::size_t(n)];
        e.unit = "MM";
      }
      a->p[0] /= 25.4;
    }
    coordFormat_ = savedFormat_;
    unit_ = kUnitMm;
  }

  void Metric() {
    if (!Accept("RIC")) return;
    unit_ = kUnitMm;
    for (;;) {
      if (!Accept(",")) break;
      if (Accept("TZ")) {
        SetZeroAndFormats(0, dfThreeThree, 3);
        continue;
      }
      if (Accept("LZ")) {
        SetZeroAndFormats(1, dfThreeThree, 3);
        continue;
      }
      if (Accept("000")) {
        if (Accept("0.") && Accept("00")) {
          coordFormat_ = dfFourTwo;
          decimals_ = 2;
        } else if (Accept(".0") && Accept("0")) {
          if (Accept("0")) {
            coordFormat_ = dfThreeThree;
            decimals_ = 3;
          } else {
            coordFormat_ = dfThreeTwo;
            decimals_ = 2;
          }
        }
      }
      break;
    }
    b_.SkipLine();
  }

  TDrillListEntry* Entry(int32_t tool) {
    const int32_t i = toolIndex_[std::size_t(tool)];
    return i >= 0 ? &s_.tools[std::size_t(i)] : nullptr;
  }

  void AddToDrillList(int32_t tool, double inches) {
    if (Entry(tool)) return;
    toolIndex_[std::size_t(tool)] = int32_t(s_.tools.size());
    if (unit_ == kUnitMm) {
      s_.tools.push_back({tool, inches * 25.4, "mm", 0});
    } else {
      s_.tools.push_back({tool, inches, "inch", 0});
    }
  }

  void DefineAperture(int32_t tool, double inches) {
    auto a = std::make_unique<TGerberAperture>();
    a->type = gatCircle;
    a->p[0] = inches;
    a->paramCount = 1;
    a->unit = guInch;
    image_.apertures[std::size_t(tool)] = std::move(a);
  }

  void Tool() {
    if (Accept("CST")) {
      b_.SkipLine();
      return;
    }
    const int c = b_.Peek();
    if (!IsDigit(c) && c != '+' && c != '-') {
      b_.SkipLine();
      return;
    }
    int digits = 0;
    int64_t n = b_.ReadInteger(&digits);
    if (digits > 2) n = std::llround(double(n) * std::pow(10.0, 2 - digits));
    if (n == 0) {
      storedMode_ = kModeAfterT0;
      return;
    }
    if (n < kFirstTool || n > kLastTool) n = kFirstTool;
    const auto tool = int32_t(n);
    tool_ = tool;
    for (;;) {
      const int k = b_.Read();
      if (k == 'B' || k == 'F' || k == 'H' || k == 'S' || k == 'Z') {
        b_.ReadInteger();
      } else if (k == 'C') {
        const double read = Number(headerFormat_, 1);
        double d = read;
        if (unit_ == kUnitMm) {
          d /= 25.4;
        } else if (d >= 4) {
          d /= 1000;  // mils
        }
        if (d > 0 && d < 10000 && !image_.apertures[std::size_t(tool)]) {
          DefineAperture(tool, d);
          readDiameter_[std::size_t(tool)] = read;
        }
        AddToDrillList(tool, d);
      } else {
        if (k != kGerberEnd) b_.Unread();
        break;
      }
    }
    if (!image_.apertures[std::size_t(tool)]) {
      const double mm = 0.5 + 0.1 * tool;
      DefineAperture(tool, mm / 25.4);
      readDiameter_[std::size_t(tool)] = mm;
      ctx_.undefinedCodeBits.set(std::size_t(tool));
      ++ctx_.undefinedTools;
      AddToDrillList(tool, mm / 25.4);
    }
  }

  // X and/or Y after their letter `c`.
  void ReadCoordinate(int c) {
    if (c == 'X') {
      const double x = Coordinate();
      x_ = incremental_ ? x_ + x : x;
      if (b_.Read() != 'Y') return;  // another character is dropped
    }
    const double y = Coordinate();
    y_ = incremental_ ? y_ + y : y;
  }

  void ReadCentre() {
    int c = b_.Read();
    if (c == 'I') {
      i_ = Coordinate();
      c = b_.Read();
      if (c != 'J') {
        if (c != kGerberEnd) b_.Unread();
        return;
      }
    }
    if (c == 'J') j_ = Coordinate();
  }

  void Repeat() {
    if (section_ == kSectionHeader) return;
    ++s_.r;
    int64_t n = b_.ReadInteger();
    double stepX = 0, stepY = 0;
    int c = b_.Read();
    if (c == 'X') {
      stepX = Coordinate();
      c = b_.Read();
    }
    if (c == 'Y') {
      stepY = Coordinate();
    } else if (c != kGerberEnd) {
      b_.Unread();
    }
    if (n > kDrillRepeatLimit) {
      const int64_t lost = n - kDrillRepeatLimit;
      s_.repeatsNotMade = lost > INT64_MAX - s_.repeatsNotMade ? INT64_MAX : s_.repeatsNotMade + lost;
      n = kDrillRepeatLimit;
    }
    const double x0 = x_, y0 = y_;
    for (int64_t k = 1; k <= n; ++k) {
      x_ = x0 + double(k) * stepX;
      y_ = y0 + double(k) * stepY;
      MakeNet(storedMode_);
    }
  }

  void Grow(double l, double bottom, double r, double top) {
    TGerberImageInfo& in = image_.info;
    in.minX = std::min(in.minX, l);
    in.minY = std::min(in.minY, bottom);
    in.maxX = std::max(in.maxX, r);
    in.maxY = std::max(in.maxY, top);
  }

  void MakeNet(int32_t mode) {
    if (TDrillListEntry* e = tool_ > 0 ? Entry(tool_) : nullptr) ++e->count;
    const double f = unit_ == kUnitMm ? 25.4 : 1.0;
    const TGerberNet& previous = image_.nets.back();
    const double prevX = previous.stopX, prevY = previous.stopY;
    TGerberNet& net = image_.nets.emplace_back();
    const TGerberAperture* a = tool_ > 0 ? image_.apertures[std::size_t(tool_)].get() : nullptr;
    const double half = a ? a->p[0] / 2 : 0;
    switch (mode) {
      case kModeRoutNothing:
        // A move after G00 positions the tool without cutting: it is kept
        // as a move, so that the rout line after it starts there.
        mode = kModeMove;
        [[fallthrough]];
      case kModeDrill:
      case kModeMove:
      case kModeLine:
        net.startX = x_ / f;
        net.startY = y_ / f;
        net.stopX = net.startX - originX_ / f;
        net.stopY = net.startY - originY_ / f;
        net.aperture = tool_;
        net.state = mode == kModeDrill ? int32_t(gasFlash) : mode;
        if (a) {
          net.left = net.startX - half;
          net.right = net.startX + half;
          net.bottom = net.startY - half;
          net.top = net.startY + half;
          Grow(net.left, net.bottom, net.right, net.top);
        }
        break;
      case kModeClockwise:
      case kModeCounterClockwise: {
        net.startX = i_ / f;
        net.startY = j_ / f;
        net.stopX = (x_ - originX_) / f;
        net.stopY = (y_ - originY_) / f;
        net.aperture = tool_;
        net.state = mode;
        if (a) {
          // The whole circle of the arc, widened: it encloses the arc.
          const double cx = prevX + net.startX, cy = prevY + net.startY;
          const double r = std::hypot(net.startX, net.startY) + half;
          Grow(cx - r, cy - r, cx + r, cy + r);
        }
        break;
      }
      default:
        net.aperture = 0;
        net.state = gasOff;
        break;
    }
  }

  TGerberBuffer& b_;
  TGerberImage& image_;
  TGerberReadContext& ctx_;
  TDrillStats& s_;
  int32_t mode_ = kModeDrill;
  int32_t storedMode_ = kModeDrill;
  double x_ = 0, y_ = 0, i_ = 0, j_ = 0;
  int32_t tool_ = 0;
  int32_t section_ = kSectionNone;
  bool incremental_ = false;
  double originX_ = 0, originY_ = 0;
  int32_t unit_ = kUnitUnspecified;
  int32_t coordFormat_ = dfTwoFour, headerFormat_ = dfTwoFour, savedFormat_ = dfThreeThree;
  int32_t decimals_ = 4;
  // Each tool's position in the drill list (-1: none) and its diameter as
  // the file gave it (for M71).
  std::array<int32_t, kLastTool + 1> toolIndex_{};
  std::array<double, kLastTool + 1> readDiameter_{};
};

}  // namespace

double ReadDrillNumber(TGerberBuffer& buffer, int32_t format, int32_t zeroOmission, int32_t decimals) {
  char text[32];
  int length = 0;
  bool point = false, sign = false;
  for (;;) {
    int c = buffer.Read();
    const bool accepted = IsDigit(c) || c == '+' || c == '-' || c == ',' || c == '.';
    if (!accepted || length == 31) {
      if (c != kGerberEnd) buffer.Unread();
      break;
    }
    if (c == ',') c = '.';
    if (c == '.') point = true;
    if (c == '+' || c == '-') sign = true;
    text[length++] = char(c);
  }
  const std::string_view digits(text, std::size_t(length));
  if (point) return GerberDecimalFromText(digits);
  if (zeroOmission == 1) {
    int w = 0;
    switch (format) {
      case dfTwoFour: w = 2; break;
      case dfThreeThree:
      case dfThreeTwo: w = 3; break;
      case dfFourTwo: w = 4; break;
      case dfUser: w = decimals; break;
      default: return 0;
    }
    if (sign) ++w;
    if (w > 30 || w < 0) return 0;
    if (length <= w) return GerberDecimalFromText(digits);
    std::string withPoint(digits.substr(0, std::size_t(w)));
    withPoint += '.';
    withPoint += digits.substr(std::size_t(w));
    return GerberDecimalFromText(withPoint);
  }
  const double value = GerberDecimalFromText(digits);
  switch (format) {
    case dfTwoFour: return value * 0.0001;
    case dfThreeThree: return value * 0.001;
    case dfThreeTwo:
    case dfFourTwo: return value * 0.01;
    case dfUser: return decimals >= 0 && decimals <= 30 ? value * std::pow(10.0, -decimals) : 0;
    default: return 0;
  }
}

std::unique_ptr<TGerberImage> ParseDrillFile(TGerberBuffer& buffer, TGerberReadContext& ctx,
                                             std::string& message) {
  message.clear();
  auto image = NewGerberImage("Excellon Drill File");
  image->kind = 1;
  image->format.emplace();
  image->format->zeroOmission = 3;
  TDrillReader(buffer, *image, ctx).Run();
  return image;
}

}  // namespace kv
