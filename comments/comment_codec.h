// The byte images of the comment records, as comment files and the
// clipboard hold them: every field little-endian at its own offset, zeros
// in link, pointer and padding bytes. Reading takes the fields and ignores
// links, pointers and padding. The older layouts (plotter units, pen
// numbers) are read as they lie; converting them is the reader's work.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comments/comment_records.h"
#include "platform/byte_reader.h"

namespace kv {

// Record sizes of the current layout.
inline constexpr std::size_t kComRecBytes = 40;
inline constexpr std::size_t kComFLinBytes = 64;
inline constexpr std::size_t kComFLinOldBytes = 52;
inline constexpr std::size_t kComLinBytes = 68;
inline constexpr std::size_t kComLinOldBytes = 60;
inline constexpr std::size_t kComPntBytes = 20;
inline constexpr std::size_t kComPntOldBytes = 16;
inline constexpr std::size_t kComTxtBytes = 80;
inline constexpr std::size_t kComTxtBytesD = 68;
inline constexpr std::size_t kComTxtBytesE = 72;
inline constexpr std::size_t kComBmpBytes = 36;
inline constexpr std::size_t kComMacBytes = 48;

// Appends little-endian fields to a byte vector.
class TComByteWriter {
 public:
  explicit TComByteWriter(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void I32(int32_t v) {
    const auto u = uint32_t(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void F32(float v);
  void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  void Bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  // int32 L (length + 1), the bytes and a zero.
  void CountedString(const std::string& s);
  std::size_t Size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};

// The record images. Writers append exactly the record's size; readers
// take it (false, with the reader's error set, when fewer bytes are left).
void EncodeRect(TComByteWriter& w, const ComRecDataTyp& r);
bool DecodeRect(TByteReader& in, ComRecDataTyp& r);
void EncodePolyline(TComByteWriter& w, const ComFLinDataTyp& p);
// old: the 52-byte layout (no B-spline, surface, line kind, gaps, hatch pitch).
bool DecodePolyline(TByteReader& in, ComFLinDataTyp& p, bool old);
void EncodePoint(TComByteWriter& w, const ComPntDataTyp& p);
// old: the 16-byte layout without a code.
bool DecodePoint(TByteReader& in, ComPntDataTyp& p, bool old);
void EncodeLine(TComByteWriter& w, const ComLinDataTyp& l);
// old: the 60-byte layout (no line kind or gaps).
bool DecodeLine(TByteReader& in, ComLinDataTyp& l, bool old);
// The first 80 bytes of a text (strings not included).
void EncodeText(TComByteWriter& w, const ComTxtDatatyp& t);
// version: 'd' (68 bytes, angle a double), 'e' (72, plus the charset), or
// 'f'/'g' (80).
bool DecodeText(TByteReader& in, ComTxtDatatyp& t, char version);
void EncodeBitmap(TComByteWriter& w, const ComBmpDatatyp& b);
bool DecodeBitmap(TByteReader& in, ComBmpDatatyp& b);
void EncodeMacro(TComByteWriter& w, const ComMacDatatyp& m);
bool DecodeMacro(TByteReader& in, ComMacDatatyp& m);

// One entity as its tagged records: the tag, the record image with its
// counted strings (a text's L1 counts its zero), a polyline's points as 'n'
// records; no image. turn: the RotateComments code applied to a copy
// first (0 none).
void EncodeEntityRecord(TComByteWriter& w, uint8_t kind, const TComEntityHeader& e, uint8_t turn = 0);

// An int32 counted length checked against the bytes left: the L bytes
// (text and its zero) or false (reader failed) when L < 1 or L is more
// than what is left.
bool ReadCountedBytes(TByteReader& in, int32_t length, std::string& text);

}  // namespace kv
