// Number text that does not depend on the process locale: fixed-point text
// and the numbers of HPGL/2 text. "." is the decimal point in every locale.
#pragma once

#include <string>

namespace kv {

// Fixed-point text with `decimals` decimals (0..30), "." as the decimal point.
std::string FixedText(double v, int decimals);

// Fixed-point text of a value rounded to `precision` significant digits and
// `digits` decimals, "." as the decimal point, without trailing zeros (and
// without the point when nothing follows it). Never uses an exponent.
std::string FloatToHpglStr(int precision, int digits, double value);
// The same text appended to `out`.
void AppendHpglNumber(std::string& out, int precision, int digits, double value);

}  // namespace kv
