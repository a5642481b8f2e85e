// The "%" parameter blocks of RS-274X: format, units, image and layer
// parameters, aperture definitions and macros, and include files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string_view>

#include "importers/gerber/gerber_macro.h"
#include "importers/gerber/gerber_parser.h"

namespace kv {

namespace {

// A message with numbers in it (printf's form: GCC 12's optimiser warns
// falsely of an overlapping copy where a literal is joined to a number's
// text).
template <class... T>
std::string Formatted(const char* form, T... values) {
  // snprintf cuts a longer message to 159 characters and still ends it with a NUL, so a long text
  // loses its tail but never overruns the array.
  char text[160];
  std::snprintf(text, sizeof text, form, values...);
  return text;
}

}  // namespace

double GerberUnitFactor(const TGerberNetState& ns) { return ns.unit == guMm ? 25.4 : 1.0; }

// Earlier nets refer to their state by index, so a change of state appends a copy and leaves the
// old one as it was. The copy keeps unit, mirror, axes and offsets but starts again at scale 1, so
// a scale lasts only until the next call. Growing the list may move it: take references to a state
// after this call.
void NewGerberNetState(TGerberImage& image, TGerberParseState& state) {
  TGerberNetState ns = image.netStates[state.netState];
  ns.scaleA = ns.scaleB = 1.0;
  image.netStates.push_back(ns);
  state.netState = int32_t(image.netStates.size() - 1);
}

// The new layer inherits everything from the current one, knockout included, but is not the
// knockout's first instance. As with net states, the list may move, so callers index it afresh
// afterwards.
void NewGerberLayer(TGerberImage& image, TGerberParseState& state) {
  TGerberLayer layer = image.layers[state.layer];
  layer.knockout.firstInstance = false;
  image.layers.push_back(std::move(layer));
  state.layer = int32_t(image.layers.size() - 1);
}

// Replaces the rectangle of a measured knockout by the extents of what was drawn since its block.
// It runs at the next KO block and once more when the whole input is parsed; clearing the flag
// first makes a call without a pending measure do nothing.
void FinishKnockoutMeasure(TGerberImage& image, TGerberReadContext& ctx) {
  if (!ctx.measuring) return;
  ctx.measuring = false;
  // Nothing drawn while measuring leaves the knockout as the block gave it.
  if (ctx.measureMinX > ctx.measureMaxX || ctx.measureMinY > ctx.measureMaxY) return;
  TGerberKnockout& ko = image.layers[ctx.measuredLayer].knockout;
  ko.lowerLeftX = ctx.measureMinX;
  ko.lowerLeftY = ctx.measureMinY;
  // Each bound is itself clamped to plus or minus kGerberBoundsStart, so a difference could reach
  // twice that; the size is capped to stay in the same range.
  ko.width = std::min(ctx.measureMaxX - ctx.measureMinX, kGerberBoundsStart);
  ko.height = std::min(ctx.measureMaxY - ctx.measureMinY, kGerberBoundsStart);
}

namespace {

// Packs two characters into one constant usable as a case label: 'A', 'D' is 65 * 256 + 68 =
// 16708.
constexpr int Pair(int a, int b) { return a * 256 + b; }

// Repeat counts are read as 64-bit numbers; a plain cast would wrap, while this turns 3000000000
// into 2147483647.
int32_t ClampInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// strtok over the definition's text from `pos`: leading delimiters are
// passed over, the token ends at the next delimiter, which is used up.
bool NextToken(const std::string& text, std::size_t& pos, char delimiter, std::string& token) {
  // Empty tokens are never returned: "1XX2" split at 'X' gives "1" and "2". The delimiter may
  // change between calls, as `pos` alone carries the progress.
  const std::size_t start = text.find_first_not_of(delimiter, pos);
  if (start == std::string::npos) {
    pos = text.size();
    return false;
  }
  const std::size_t end = text.find(delimiter, start);
  token.assign(text, start, end == std::string::npos ? std::string::npos : end - start);
  pos = end == std::string::npos ? text.size() : end + 1;
  return true;
}

// A parameter token: an optional sign, digits and one "."; anything else
// ends the number.
double TokenDecimal(std::string_view t) {
  // Only the numeric head is passed on: "-0.5mm" is read as -0.5, and "1.2.3" as 1.2 because a
  // second point ends the number.
  std::size_t n = 0;
  if (n < t.size() && (t[n] == '-' || t[n] == '+')) ++n;
  bool point = false;
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || (t[n] == '.' && !point))) {
    if (t[n] == '.') point = true;
    ++n;
  }
  return GerberDecimalFromText(t.substr(0, n));
}

// An include name taken inside the input's folder; false for an absolute
// name and for one that leads outside the folder (through ".." or a link).
bool ResolveInclude(const std::string& folder, std::string name, std::string& path) {
  namespace fs = std::filesystem;
  // Backslash separators become slashes before the test for a leading slash, so that a name
  // starting with either is refused as absolute.
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  if (folder.empty() || name.empty() || name[0] == '/') return false;
  std::error_code ec;
  // Both paths are made canonical, with links and ".." resolved, because the comparison below
  // works on the text of the paths alone. For a name that does not exist, canonical reports an
  // error and the include is refused.
  const fs::path base = fs::canonical(fs::path(folder), ec);
  if (ec) return false;
  const fs::path target = fs::canonical(base / fs::path(name), ec);
  if (ec) return false;
  // With the folder /a/b, the target /a/b/c/x gives "c/x" and is accepted, while /a/d/x gives
  // "../d/x" and is refused by its first component.
  const fs::path rel = target.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return false;
  // The name "." resolves to the folder itself and passes the test above; this one refuses it with
  // every other directory.
  if (!fs::is_regular_file(target, ec)) return false;
  path = target.string();
  return true;
}

// Anything but 0 to 6, the end of the input included, counts as 6. The decimals later index a
// table of powers of ten, so the result must stay within that range.
int DigitCount(int c) { return c >= '0' && c <= '6' ? c - '0' : 6; }

std::string EofMessage(const TGerberBuffer& buffer) {
  return "Unexpected nEOF found in file " + buffer.path();
}

// Reads two characters; false (with the message) when either is the end.
bool ReadTwo(TGerberBuffer& buffer, std::string& message, int& a, int& b) {
  a = buffer.Read();
  b = buffer.Read();
  if (a == kGerberEnd || b == kGerberEnd) {
    message = EofMessage(buffer);
    return false;
  }
  return true;
}

// Reads the characters of a block up to its "*" (used up) or the end.
template <typename F>
void ForEachUntilStar(TGerberBuffer& buffer, F&& f) {
  // The callback may read on from the same buffer, typically the number after its letter, and the
  // loop resumes with whatever it left. Letters the callback does not know are simply passed over.
  for (;;) {
    const int c = buffer.Read();
    if (c == kGerberEnd || c == '*') return;
    f(c);
  }
}

void ParseFormat(TGerberBuffer& buffer, TGerberImage& image) {
  // The format is built apart and assigned as a whole at the end, so a second FS block replaces
  // the first one and inherits none of its digits.
  TGerberFormat f;
  const int z = buffer.Peek();
  f.zeroOmission = 0;
  // The letter is taken only when it is one of these; otherwise it stays in the buffer to be read
  // as the coordinate mode. Value 1, for trailing zeros left out, is the one that makes the
  // coordinate reader pad short numbers.
  if (z == 'L' || z == 'T' || z == 'D') {
    buffer.Read();
    f.zeroOmission = z == 'T' ? 1 : z == 'D' ? 2 : 0;
  }
  f.coordinateMode = buffer.Read() == 'I' ? 1 : 0;
  ForEachUntilStar(buffer, [&](int c) {
    switch (c) {
      case 'N':
      case 'G':
      case 'D':
      case 'M': {
        // One digit belongs to each of these letters; a character that is no digit is used up too
        // and gives 0.
        const int d = buffer.Read();
        const int v = d >= '0' && d <= '9' ? d - '0' : 0;
        (c == 'N' ? f.sequenceLimit : c == 'G' ? f.gLimit : c == 'D' ? f.dLimit : f.mLimit) = v;
        break;
      }
      case 'X':
      case 'Y': {
        // Integer digits come first, then decimals: after X24 the coordinate 12345 is divided by
        // 10^4 and means 1.2345 file units.
        const int i = buffer.Read();
        const int d = buffer.Read();
        (c == 'X' ? f.xInteger : f.yInteger) = DigitCount(i);
        (c == 'X' ? f.xDecimal : f.yDecimal) = DigitCount(d);
        break;
      }
      default: break;
    }
  });
  image.format = f;
}

void ParseKnockout(TGerberBuffer& buffer, TGerberImage& image, TGerberParseState& state,
                   TGerberReadContext& ctx, double unitFactor) {
  // The measured layer is kept as an index, so a pending measure still reaches its own layer after
  // the list has grown. The reference to the new knockout is taken only after that growth.
  NewGerberLayer(image, state);
  FinishKnockoutMeasure(image, ctx);
  TGerberKnockout& ko = image.layers[state.layer].knockout;
  const int c = buffer.Read();
  if (c == '*') {
    ko.type = 0;
    return;
  }
  // Any other character is used up and leaves the polarity copied from the previous layer.
  if (c == 'C') ko.polarity = gpClear;
  if (c == 'D') ko.polarity = gpDark;
  ko.lowerLeftX = ko.lowerLeftY = ko.width = ko.height = ko.border = 0;
  ko.firstInstance = true;
  ForEachUntilStar(buffer, [&](int k) {
    switch (k) {
      case 'X':
      case 'Y':
      case 'I':
      case 'J': {
        const double v = buffer.ReadDecimal() / unitFactor;
        (k == 'X' ? ko.lowerLeftX : k == 'Y' ? ko.lowerLeftY : k == 'I' ? ko.width : ko.height) = v;
        ko.type = 1;
        break;
      }
      case 'K':
        ko.border = buffer.ReadDecimal() / unitFactor;
        ko.type = 2;
        // Starts a measure with an inverted box, minimum above maximum: the first net drawn sets
        // all four sides, and a box still inverted at the end tells that nothing was drawn.
        ctx.measuring = true;
        ctx.measuredLayer = state.layer;
        ctx.measureMinX = ctx.measureMinY = kGerberBoundsStart;
        ctx.measureMaxX = ctx.measureMaxY = -kGerberBoundsStart;
        break;
      default: break;
    }
  });
}

void ParseStepRepeat(TGerberBuffer& buffer, TGerberImage& image, TGerberParseState& state,
                     double unitFactor) {
  NewGerberLayer(image, state);
  TGerberLayer& l = image.layers[state.layer];
  // A bare SR ends the repeat. The star is only peeked at and is used up later by
  // ParseGerberParameter. In the other form, values the block does not give stay as copied from
  // the previous layer.
  if (buffer.Peek() == '*') {
    l.repeatX = l.repeatY = 1;
    l.stepX = l.stepY = 0;
    return;
  }
  ForEachUntilStar(buffer, [&](int c) {
    switch (c) {
      case 'X': l.repeatX = ClampInt32(buffer.ReadInteger()); break;
      case 'Y': l.repeatY = ClampInt32(buffer.ReadInteger()); break;
      case 'I': l.stepX = buffer.ReadDecimal() / unitFactor; break;
      case 'J': l.stepY = buffer.ReadDecimal() / unitFactor; break;
      default: break;
    }
  });
  // A count of zero is one copy. The bounds reach (repeat - 1) * step past the first copy, so a
  // zero with step 2 would stretch them by -2.
  if (l.repeatX == 0) l.repeatX = 1;
  if (l.repeatY == 0) l.repeatY = 1;
}

void ParseInclude(int level, TGerberBuffer& buffer, TGerberImage& image, std::string& message,
                  const std::string& folder, TGerberParseState& state, TGerberReadContext& ctx) {
  // The name is read before the depth is tested, so that a block nested too deep is still
  // consumed. Such a block is passed over without a message, while a file that cannot be loaded
  // sets one and ends the parse.
  const std::string name = buffer.ReadTextUntil('*');
  if (level >= kGerberIncludeDepth) return;
  std::string path;
  TGerberBuffer included;
  // Files that include each other several times would be read a number of
  // times that grows with the power of the depth: the loads per read are
  // bounded.
  if (++ctx.includeLoads > kGerberIncludeLoads || !ResolveInclude(folder, name, path) ||
      !TGerberBuffer::LoadFromFile(path, included)) {
    message = "LoadFromFile error";
    return;
  }
  included.setPath(std::string());  // an included file's messages name no path
  // The included file works on the same image, state and context, so its layers, apertures and
  // current point carry on into the including file. The folder stays the input's own, and nested
  // names are resolved against it too.
  ParseGerber(level + 1, image, state, ctx, message, folder, included);
}

// Returns false when the block ended the parse or ends at once.
bool ParseBlock(int level, TGerberBuffer& buffer, TGerberImage& image, std::string& message,
                const std::string& folder, TGerberParseState& state, TGerberReadContext& ctx,
                double unitFactor, int a, int b) {
  TGerberImageInfo& info = image.info;
  switch (Pair(a, b)) {
    case Pair('A', 'D'): {
      auto ap = std::make_unique<TGerberAperture>();
      std::string why;
      const int32_t d = ParseApertureDefinition(buffer, *ap, image, ctx, unitFactor, why);
      if (d < 0) {
        message = "error at AD: " + why;
        return false;
      }
      // Numbers below 10 are not for apertures: ParseGerber's D codes 1 to 3 draw, move and flash.
      if (d < 10) {
        message = Formatted(
            "GERB_FATAL_ERROR:malloc D_list failed(D<10): D%d is below D10, the first aperture number",
            int(d));
        return false;
      }
      ap->unit = image.netStates[state.netState].unit;
      TGerberStats& st = image.stats;
      // Every entry has layer -1, so the number alone tells whether it is there.
      if (!st.apertureListed.test(std::size_t(d))) {
        st.apertureListed.set(std::size_t(d));
        TApertureListEntry e;
        e.number = d;
        e.layer = -1;
        e.type = ap->type;
        for (int i = 0; i < 5; ++i) e.p[i] = ap->p[i];
        st.apertureList.push_back(e);
      }
      // A negative index means the code is not listed yet. Drawing counts its uses through this
      // index, so a redefinition must keep the entry and its count.
      if (st.dCodeIndex[d] < 0) {
        TApertureListEntry e;
        e.number = d;
        st.dCodeIndex[d] = int32_t(st.dCodeList.size());
        st.dCodeList.push_back(e);
      }
      image.apertures[d] = std::move(ap);
      return true;
    }
    case Pair('A', 'M'): {
      std::unique_ptr<TApertureMacro> m = ParseApertureMacro(buffer);
      if (m) {
        // The list keeps every macro, older ones of the same name included, while the name leads
        // to the newest. The map entry is made first because the pointer is moved into the list.
        std::shared_ptr<const TApertureMacro> macro = std::move(m);
        image.macroByName[macro->name] = macro;
        image.macros.push_back(std::move(macro));
      } else {
        // A macro cut off by the end takes the list with it.
        image.macros.clear();
        image.macroByName.clear();
      }
      // False here is no error: it makes ParseGerberParameter leave out its skip to the next star,
      // and with the message empty the parse goes on.
      return false;
    }
    case Pair('A', 'S'): {
      NewGerberNetState(image, state);
      for (int i = 0; i < 2; ++i) {
        int x, y;
        if (!ReadTwo(buffer, message, x, y)) return false;
        // Each pair names a file axis and the output axis it goes to: AX and BY are the plain
        // order, AY and BX the swapped one. The second pair has the last word.
        const bool swapped = (x == 'A' && y == 'Y') || (x == 'B' && y == 'X');
        image.netStates[state.netState].axisSelect = swapped ? 1 : 0;
      }
      return true;
    }
    case Pair('F', 'S'): ParseFormat(buffer, image); return true;
    case Pair('I', 'C'): {
      int x, y;
      if (!ReadTwo(buffer, message, x, y)) return false;
      switch (Pair(x, y)) {
        case Pair('A', 'S'): info.encoding = 1; break;
        case Pair('E', 'B'): info.encoding = 2; break;
        case Pair('B', 'C'): info.encoding = 3; break;
        case Pair('I', 'S'): info.encoding = 4; break;
        case Pair('E', 'I'): info.encoding = 5; break;
        default: break;
      }
      return true;
    }
    case Pair('I', 'F'):
      ParseInclude(level, buffer, image, message, folder, state, ctx);
      // The message may come from the load or from anywhere inside the included file; either way
      // it ends the including file as well.
      return message.empty();
    case Pair('I', 'J'):
      info.justifyA = info.justifyB = 1;
      info.justifyOffsetA = info.justifyOffsetB = 0;
      ForEachUntilStar(buffer, [&](int c) {
        if (c != 'A' && c != 'B') return;
        int32_t& type = c == 'A' ? info.justifyA : info.justifyB;
        // After the axis comes either a letter or an offset, so the character is only peeked at: a
        // number must still be whole for ReadDecimal. An offset leaves the type at the 1 set
        // above.
        const int k = buffer.Peek();
        if (k == 'C' || k == 'L') {
          buffer.Read();
          type = k == 'C' ? 2 : 1;
        } else {
          (c == 'A' ? info.justifyOffsetA : info.justifyOffsetB) = buffer.ReadDecimal() / unitFactor;
        }
      });
      return true;
    case Pair('I', 'N'): info.name = buffer.ReadTextUntil('*'); return true;
    case Pair('I', 'O'):
      ForEachUntilStar(buffer, [&](int c) {
        if (c == 'A') info.offsetA = buffer.ReadDecimal() / unitFactor;
        if (c == 'B') info.offsetB = buffer.ReadDecimal() / unitFactor;
      });
      return true;
    case Pair('I', 'P'): {
      char text[3];
      for (char& t : text) {
        const int c = buffer.Read();
        if (c == kGerberEnd) {
          message = EofMessage(buffer);
          return false;
        }
        // Upper-casing lets "pos" match as "POS"; a word that is neither of the two leaves the
        // polarity alone.
        t = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      const std::string_view word(text, 3);
      if (word == "POS") info.polarity = 0;
      if (word == "NEG") info.polarity = 1;
      return true;
    }
    case Pair('I', 'R'):
      // Whole turns drop out, so 450 is taken as 90. An angle that is no multiple of 90 leaves the
      // rotation as it was.
      switch (buffer.ReadInteger() % 360) {
        case 0: info.rotation = 0; break;
        case 90: info.rotation = std::numbers::pi / 2; break;
        case 180: info.rotation = std::numbers::pi; break;
        case 270: info.rotation = 3 * std::numbers::pi / 2; break;
        default: break;
      }
      return true;
    case Pair('K', 'O'): ParseKnockout(buffer, image, state, ctx, unitFactor); return true;
    case Pair('L', 'N'):
      NewGerberLayer(image, state);
      image.layers[state.layer].name = buffer.ReadTextUntil('*');
      return true;
    case Pair('L', 'P'): {
      NewGerberLayer(image, state);
      const int c = buffer.Read();
      if (c == 'C') image.layers[state.layer].polarity = gpClear;
      if (c == 'D') image.layers[state.layer].polarity = gpDark;
      return true;
    }
    case Pair('M', 'I'): {
      NewGerberNetState(image, state);
      // The reference is taken after the new state is appended, which may move the list.
      int32_t& mirror = image.netStates[state.netState].mirror;
      ForEachUntilStar(buffer, [&](int c) {
        if (c != 'A' && c != 'B') return;
        if (buffer.ReadInteger() != 1) return;
        // The mirror is 1 for A, 2 for B and 3 for both. From 0, A1 computes 3 - 2 = 1; B1 then
        // finds the other axis set and gives 3.
        const int32_t other = c == 'A' ? 2 : 1;
        mirror = mirror == other || mirror == 3 ? 3 : 3 - other;
      });
      return true;
    }
    case Pair('M', 'O'): {
      int x, y;
      if (!ReadTwo(buffer, message, x, y)) return false;
      // An unknown word makes no new state, so the unit and the scale stay in force.
      if (Pair(x, y) == Pair('I', 'N') || Pair(x, y) == Pair('M', 'M')) {
        NewGerberNetState(image, state);
        image.netStates[state.netState].unit = x == 'M' ? guMm : guInch;
      }
      return true;
    }
    case Pair('O', 'F'): {
      TGerberNetState& ns = image.netStates[state.netState];
      ForEachUntilStar(buffer, [&](int c) {
        if (c == 'A') ns.offsetA = buffer.ReadDecimal() / unitFactor;
        if (c == 'B') ns.offsetB = buffer.ReadDecimal() / unitFactor;
      });
      return true;
    }
    case Pair('P', 'F'): info.plotterFilm = buffer.ReadTextUntil('*'); return true;
    case Pair('R', 'O'):
      NewGerberLayer(image, state);
      image.layers[state.layer].rotation = buffer.ReadDecimal() * std::numbers::pi / 180;
      buffer.Read();
      return true;
    case Pair('S', 'F'): {
      // The fresh state has both scales at 1, so "SFB2" leaves A unscaled. The factors are ratios,
      // not lengths, and are not divided by the unit factor.
      NewGerberNetState(image, state);
      TGerberNetState& ns = image.netStates[state.netState];
      if (buffer.Peek() == 'A') {
        buffer.Read();
        ns.scaleA = buffer.ReadDecimal();
      }
      if (buffer.Peek() == 'B') {
        buffer.Read();
        ns.scaleB = buffer.ReadDecimal();
      }
      return true;
    }
    case Pair('S', 'R'): ParseStepRepeat(buffer, image, state, unitFactor); return true;
    default: return true;  // X2 attributes and other blocks pass
  }
}

}  // namespace

void ParseGerberParameter(int level, TGerberBuffer& buffer, TGerberImage& image, std::string& message,
                          const std::string& folder, TGerberParseState& state, TGerberReadContext& ctx) {
  // Taken anew for each block: an MO block changes the unit for the blocks after it, even within
  // the same pair of percent signs.
  const double unitFactor = GerberUnitFactor(image.netStates[state.netState]);
  int a, b;
  if (!ReadTwo(buffer, message, a, b)) return;
  if (!ParseBlock(level, buffer, image, message, folder, state, ctx, unitFactor, a, b)) return;
  // Blocks end either before their star or just past it. Going back one character covers both: a
  // used star is read again, and from an unused one the skip still stops at this block's star
  // rather than the next.
  buffer.Unread();
  buffer.SkipPast('*');
}

// Reads what follows AD and returns the number, or -1 with the reason in `why`. In a millimetre
// file "D12R,50.8X25.4" gives 12 and a rectangle of 2 by 1 inches. The lower limit of D10 is left
// to the caller.
int32_t ParseApertureDefinition(TGerberBuffer& buffer, TGerberAperture& aperture, TGerberImage& image,
                                TGerberReadContext& ctx, double unitFactor, std::string& why) {
  if (buffer.Read() != 'D') {
    why = "the aperture number does not start with D";
    return -1;
  }
  const int64_t number = buffer.ReadInteger();
  // The range is tested on the 64-bit value, before the cast that returns it, because the caller
  // indexes its tables with the result.
  if (number < 0 || number >= kGerberApertureCount) {
    why = Formatted("the aperture number D%lld is outside D10 to D%d", static_cast<long long>(number),
                    kGerberApertureCount - 1);
    return -1;
  }
  std::string text = buffer.ReadTextUntil('*');
  // The text ends at a NUL byte, as a C string would.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  ctx.tokenText = std::move(text);
  ctx.tokenPos = 0;
  std::string token;
  // The type ends at the first comma and only the rest is split at 'X', so a macro name may itself
  // contain an X.
  if (!NextToken(ctx.tokenText, ctx.tokenPos, ',', token)) {
    why = Formatted("D%lld names no aperture type", static_cast<long long>(number));
    return -1;
  }
  // The standard C, R, O and P; any other name, of one letter too
  // (RS-274X allows it), selects a macro, and one the file does not define
  // is named as undefined.
  const bool standard =
      token.size() == 1 && std::string_view("CROP").find(token[0]) != std::string_view::npos;
  if (standard) {
    switch (token[0]) {
      case 'C': aperture.type = gatCircle; break;
      case 'R': aperture.type = gatRectangle; break;
      case 'O': aperture.type = gatOval; break;
      default: aperture.type = gatPolygon; break;
    }
  } else {
    aperture.type = gatMacro;
    // The newest macro of that exact name.
    if (const auto it = image.macroByName.find(token); it != image.macroByName.end()) {
      aperture.macro = it->second;
    } else if (std::find(image.undefinedMacros.begin(), image.undefinedMacros.end(), token) ==
               image.undefinedMacros.end()) {
      image.undefinedMacros.push_back(token);
    }
  }
  int32_t count = 0;
  // The count is tested first, so parameters past the limit are neither read nor stored.
  while (count < kGerberParameterCount && NextToken(ctx.tokenText, ctx.tokenPos, 'X', token)) {
    double v = TokenDecimal(token);
    // A polygon's second and third parameters are a vertex count and an angle, so "P,25.4X6X30" in
    // millimetres is stored as 1, 6 and 30. Macro parameters stay as written, since only the macro
    // tells which of them are lengths.
    const bool keep =
        aperture.type == gatMacro || (aperture.type == gatPolygon && (count == 1 || count == 2));
    if (!keep) v /= unitFactor;
    aperture.p[count++] = v;
  }
  aperture.paramCount = count;
  buffer.Unread();
  // Comes last because it needs the macro and all its parameters in place; the unit factor goes
  // along as those values are still in file units.
  if (aperture.type == gatMacro) SimplifyApertureMacro(aperture, unitFactor);
  return int32_t(number);
}

}  // namespace kv
