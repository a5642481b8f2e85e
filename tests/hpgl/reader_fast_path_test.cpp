// The fast paths of the reader: ReadHpglParameter copies runs of parameter
// bytes straight from the input chunk, and ParseHpglReal reads short
// numbers without from_chars. Both must give exactly what the general path
// gives: the same parameters across chunk boundaries and dropped bytes, and
// bit for bit the values of std::from_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hpgl/hpgl_reader.h"
#include "model/numeric.h"

namespace kv {
namespace {

// The reference: optional sign, digits with at most one point, at least one
// digit; the value as std::from_chars reads it.
bool ReferenceReal(const std::string& s, double& out) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool digit = false, point = false;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (s[k] >= '0' && s[k] <= '9')
      digit = true;
    else if (s[k] == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digit) return false;
  const char* b = s.data() + (s[0] == '+' ? 1 : 0);
  const char* e = s.data() + s.size();
  double v = 0;
  const auto [p, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
  if (ec != std::errc() || p != e) return false;
  out = v;
  return true;
}

void ExpectSameAsReference(const std::string& s) {
  double want = 7, got = 7;
  const bool wantOk = ReferenceReal(s, want);
  const bool gotOk = ParseHpglReal(s, got);
  ASSERT_EQ(gotOk, wantOk) << '"' << s << '"';
  if (wantOk) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << s << "\": " << got << " instead of " << want;
  }
}

TEST(RealNumberParser, EdgeFormsMatchFromChars) {
  for (const char* s : {"0",
                        "-0",
                        "+0",
                        "-0.0",
                        ".5",
                        "-.5",
                        "5.",
                        "+5.",
                        ".",
                        "-",
                        "+",
                        "",
                        "1.2.3",
                        "--1",
                        "0.1",
                        "0.3",
                        "123456789012345",
                        "1234567890123456",
                        "999999999999999.9",
                        "0.000000000000001",
                        "0.0000000000000001",
                        "9007199254740993",
                        "2147483647.5",
                        "-2147483648.49",
                        "00000000000000000001",
                        "1e3",
                        " 1",
                        "1 "}) {
    ExpectSameAsReference(s);
  }
}

TEST(RealNumberParser, GeneratedFormsMatchFromChars) {
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&](uint32_t range) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t((state >> 33) % range);
  };
  for (int n = 0; n < 200000; ++n) {
    std::string s;
    const uint32_t sign = next(3);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';
    const uint32_t intDigits = next(19), fracDigits = next(19);
    for (uint32_t i = 0; i < intDigits; ++i) s += char('0' + next(10));
    if (next(2)) {
      s += '.';
      for (uint32_t i = 0; i < fracDigits; ++i) s += char('0' + next(10));
    }
    ExpectSameAsReference(s);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

struct TParamRead {
  std::string text;
  uint8_t last;
  uint8_t ended;
};

std::vector<TParamRead> ReadAll(THpglReader& r) {
  std::vector<TParamRead> out;
  do {
    const uint8_t last = r.ReadHpglParameter();
    out.push_back({std::string(r.Parameter()), last, r.EndOfParameters});
  } while (!r.EndOfParameters);
  return out;
}

TEST(ReaderFastPath, ParametersAcrossChunkBoundaries) {
  // Dropped bytes inside numbers: a control byte and a byte above 127.
  const std::string params = "12345,-6\n78.5 ,9\xC8 10;X";
  const std::vector<TParamRead> want = {{"12345", ',', 0}, {"-678.5", ' ', 0}, {"9", ' ', 0}, {"10", ';', 1}};
  // Every split of the parameters by the 8,192-byte chunk boundary.
  for (std::size_t pad = kChunkSize - params.size() - 1; pad <= kChunkSize + 1; ++pad) {
    SCOPED_TRACE(pad);
    const std::string text = std::string(pad, '\r') + params;
    TMemorySource src{std::string_view(text)};
    THpglReader r;
    r.Start(&src);
    const std::vector<TParamRead> got = ReadAll(r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text) << i;
      EXPECT_EQ(got[i].last, want[i].last) << i;
      EXPECT_EQ(got[i].ended, want[i].ended) << i;
    }
    EXPECT_EQ(r.ReadHpglChar(false), 'X');
  }
}

TEST(ReaderFastPath, LongParameterKeepsItsFirst255Bytes) {
  const std::string digits(300, '7');
  const std::string text = digits + ",1;";
  TMemorySource src{std::string_view(text)};
  THpglReader r;
  r.Start(&src);
  EXPECT_EQ(r.ReadHpglParameter(), ',');
  EXPECT_EQ(r.Parameter(), digits.substr(0, kMaxParameter));
  EXPECT_EQ(r.ReadHpglParameter(), ';');
  EXPECT_EQ(r.Parameter(), "1");
}

}  // namespace
}  // namespace kv
