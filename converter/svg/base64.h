// Base64 of RFC 4648 for the data URIs of SVG images: the standard
// alphabet, "=" padding, no line breaks and no terminating NUL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Characters that n bytes encode to: (n + 2) / 3 * 4.
constexpr std::size_t Base64EncodedLength(std::size_t n) { return (n + 2) / 3 * 4; }

// Encodes n bytes of in into out (Base64EncodedLength(n) characters);
// returns the characters written. A null out or in throws
// std::invalid_argument("Invalid parameter").
std::size_t EncodeBase64(char* out, const uint8_t* in, std::size_t n);

}  // namespace kv
