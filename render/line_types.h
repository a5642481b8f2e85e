// The line-type pattern table: nine entries (0..8) of 21 bytes. Byte 0 is
// the total of the percentages; bytes 1..20 are dash and gap lengths in
// percent of the pattern length, dash first, 0 ends the list. Entries 1..8
// are also the user line types of UL.
#pragma once

#include <array>
#include <cstdint>

#include "program/settings.h"

namespace kv {

using TLineTypeEntry = std::array<uint8_t, 21>;
using TLineTypePatterns = std::array<TLineTypeEntry, 9>;

void InitLineTypePattern(TLineTypePatterns& t, int n, const TSettings& s);
// The same from the switch for the settings' lengths and the fifteen
// lengths themselves.
using TLineTypeLengths = std::array<int32_t, 15>;
void InitLineTypePattern(TLineTypePatterns& t, int n, bool userLengths, const TLineTypeLengths& lengths);
void InitLineTypePatterns(TLineTypePatterns& t, bool userLengths, const TLineTypeLengths& lengths);
void InitLineTypePatterns(TLineTypePatterns& t, const TSettings& s);
// Sum of the user lengths of line type |n| (UserLineTypes on).
int32_t UserPatternLength(int n, const TSettings& s);
int32_t UserPatternLength(int n, const std::array<int32_t, 15>& lengths);
// Round(fraction x 100) clamped to 1..99.
int LineTypePercent(double fraction);

}  // namespace kv
