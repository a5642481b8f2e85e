/*
 * Encodes bytes as Base64 text, three bytes to four characters, with a padded group for what is
 * left over. The output is not bounded here: the caller must provide Base64EncodedLength(n)
 * characters.
 */
#include "converter/svg/base64.h"

#include <stdexcept>

namespace kv {

std::size_t EncodeBase64(char* out, const uint8_t* in, std::size_t n) {
  if (!out || !in) throw std::invalid_argument("Invalid parameter");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char* o = out;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[v >> 12 & 63];
    o[2] = kAlphabet[v >> 6 & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  // One or two bytes are left: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < n) {
    const bool two = n - i == 2;
    const uint32_t v = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[v >> 12 & 63];
    o[2] = two ? kAlphabet[v >> 6 & 63] : '=';
    o[3] = '=';
    o += 4;
  }
  return std::size_t(o - out);
}

}  // namespace kv
