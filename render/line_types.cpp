/*
 * Builds the dash pattern table, either from fixed percentages or from fifteen user lengths, and
 * adds up how long one user pattern is. On the user path the sum of the lengths comes first, since
 * each entry holds only shares of it. Types 7 and 8 have no lengths of their own and borrow those
 * of type 6.
 */
#include "render/line_types.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kv {

namespace {

// Zeroing the entry first supplies the 0 that ends a short list; at most 20 values fit behind the
// total.
void Fill(TLineTypeEntry& e, uint8_t total, std::initializer_list<int> values) {
  e.fill(0);
  e[0] = total;
  int i = 1;
  for (int v : values) e[i++] = uint8_t(std::clamp(v, 0, 255));
}

// The user lengths of the line-type dialog in plotter units: LT1..LT3 have
// an "Up" gap and a "Dwn1" dash, LT4..LT6 also a "Dwn2" short dash. They are
// kept as fifteen values in that order.
struct TUserLengths {
  // Indexed by line type, then gap, dash, short dash; row 0 and the third place of types 1..3 stay
  // 0.
  std::array<std::array<int32_t, 3>, 7> v{};
  explicit TUserLengths(const TLineTypeLengths& a) {
    int k = 0;
    for (int t = 1; t <= 6; ++t)
      for (int j = 0; j < (t <= 3 ? 2 : 3); ++j) v[t][j] = a[k++];
  }
  const std::array<int32_t, 3>& operator[](int t) const { return v[t]; }
};

int Pct(double v, double sum) { return sum > 0 ? int(std::nearbyint(v / sum * 100)) : 0; }

}  // namespace

// The multipliers count how often each length occurs in the list InitLineTypePattern writes. Type
// 6 with gap 10, dash 60 and short dash 5 gives 30 + 60 + 10 = 100.
int32_t UserPatternLength(int n, const TLineTypeLengths& lengths) {
  n = std::abs(n);
  const TUserLengths L(lengths);
  switch (n) {
    case 0:
    case 1: return L[1][0] + L[1][1];
    case 2:
    case 3: return L[n][0] + L[n][1];
    case 4:
    case 5: return 2 * L[n][0] + L[n][1] + L[n][2];
    case 6:
    case 7: return 3 * L[6][0] + L[6][1] + 2 * L[6][2];
    case 8: return 4 * L[6][0] + L[6][1] + 3 * L[6][2];
    default: return 0;
  }
}

int32_t UserPatternLength(int n, const TSettings& s) {
  return UserPatternLength(n, s.LineKindPatternLengths);
}

void InitLineTypePattern(TLineTypePatterns& t, int n, const TSettings& s) {
  InitLineTypePattern(t, n, s.UserLineTypes, s.LineKindPatternLengths);
}

void InitLineTypePattern(TLineTypePatterns& t, int n, bool userLengths, const TLineTypeLengths& lengths) {
  if (n < 0 || n > 8) return;
  TLineTypeEntry& e = t[n];
  // Type 0 keeps its fixed pattern even when user lengths are on.
  if (!userLengths || n == 0) {
    switch (n) {
      case 0: Fill(e, 100, {1, 99}); break;
      case 1: Fill(e, 100, {10, 90}); break;
      case 2: Fill(e, 100, {50, 50}); break;
      case 3: Fill(e, 100, {70, 30}); break;
      case 4: Fill(e, 100, {78, 10, 2, 10}); break;
      case 5: Fill(e, 100, {70, 10, 10, 10}); break;
      case 6: Fill(e, 100, {50, 10, 10, 10, 10, 10}); break;
      case 7: Fill(e, 100, {68, 10, 1, 10, 1, 10}); break;
      case 8: Fill(e, 100, {48, 10, 1, 10, 10, 10, 1, 10}); break;
    }
    return;
  }
  const TUserLengths L(lengths);
  const double sum = UserPatternLength(n, lengths);
  if (n <= 3) {
    // The gap is the remainder, so rounding cannot move the total off 100.
    const int d = Pct(L[n][1], sum);
    Fill(e, 100, {d, 100 - d});
  } else if (n <= 5) {
    const int a = Pct(L[n][1], sum), g = Pct(L[n][0], sum), b = Pct(L[n][2], sum);
    // The total is summed from rounded shares and may miss 100: dash 4, gap 1, short dash 1 give
    // 57, 14, 14 and a total of 99.
    Fill(e, uint8_t(std::clamp(a + 2 * g + b, 0, 255)), {a, g, b, g});
  } else if (n <= 7) {
    const int a = Pct(L[6][1], sum), g = Pct(L[6][0], sum), b = Pct(L[6][2], sum);
    Fill(e, uint8_t(std::clamp(a + 3 * g + 2 * b, 0, 255)), {a, g, b, g, b, g});
  } else {
    const int a = Pct(L[6][1], sum), g = Pct(L[6][0], sum), b = Pct(L[6][2], sum);
    Fill(e, uint8_t(std::clamp(a + 4 * g + 3 * b, 0, 255)), {a, g, b, g, b, g, b, g});
  }
}

void InitLineTypePatterns(TLineTypePatterns& t, const TSettings& s) {
  InitLineTypePatterns(t, s.UserLineTypes, s.LineKindPatternLengths);
}

void InitLineTypePatterns(TLineTypePatterns& t, bool userLengths, const TLineTypeLengths& lengths) {
  for (int n = 0; n <= 8; ++n) InitLineTypePattern(t, n, userLengths, lengths);
}

// The clamp keeps both dash and gap present: 0.004 gives 1, 0.999 gives 99.
int LineTypePercent(double fraction) { return std::clamp(int(std::nearbyint(fraction * 100)), 1, 99); }

}  // namespace kv
