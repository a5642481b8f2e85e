// TEmfReader: reads an enhanced metafile held in memory (a file's bytes or
// a writer's buffer) record by record, with typed views of the records the
// importers read.
//
// Contract:
// - The reader looks at bytes it does not own; they must outlive it and
//   every view it hands out.
// - Open checks the header: record type 1, the " EMF" signature at byte 40
//   and a size that holds the fixed fields. A file that fails is not a
//   metafile (the importers' 10000).
// - Next gives the records in file order, the header first. A record whose
//   size is below 8, not a multiple of 4 or reaching past the file ends the
//   reading as a failure (Failed()); EOF ends it normally; so does the end
//   of the bytes right after a record (a file without EOF is read as far as
//   it goes and reported as failed).
// - Views never read outside their record. Counts (points, polygon counts,
//   rectangles, characters, spacing values, palette entries) are cut to
//   what the record holds. Offset/size pairs (strings, dx arrays, bitmap
//   header and bits, region data) are checked before use; a part that does
//   not fit reads as absent (an empty span).
// - Nothing allocates per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/emf/emf_records.h"

namespace kv {

// One record: its type, its size and its bytes (size bytes).
struct TEmfRecordView {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t index = 0;      // 0 for the header
  std::size_t offset = 0;  // from the start of the file
  std::span<const uint8_t> bytes;

  // A fixed part: false (out zeroed) when the record is shorter.
  template <class T>
  bool Fixed(T& out) const {
    if (bytes.size() < sizeof(T)) {
      out = T{};
      return false;
    }
    std::memcpy(&out, bytes.data(), sizeof(T));
    return true;
  }
  // The bytes at [off, off + n) of the record, or empty when they do not fit.
  std::span<const uint8_t> Part(uint64_t off, uint64_t n) const {
    if (off > bytes.size() || n > bytes.size() - off) return {};
    return bytes.subspan(std::size_t(off), std::size_t(n));
  }
  uint32_t U32(std::size_t off) const {
    uint32_t v = 0;
    if (off <= bytes.size() && bytes.size() - off >= 4) std::memcpy(&v, bytes.data() + off, 4);
    return v;
  }
  int32_t I32(std::size_t off) const { return int32_t(U32(off)); }
};

// Points of a record, 32-bit (POINTL) or 16-bit (POINTS).
struct TEmfPoints {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  bool small = false;  // 16-bit points
  TEmfPointL operator[](uint32_t i) const {
    TEmfPointL p;
    if (small) {
      int16_t xy[2];
      std::memcpy(xy, data + std::size_t(i) * 4, 4);
      p.x = xy[0];
      p.y = xy[1];
    } else {
      std::memcpy(&p, data + std::size_t(i) * 8, 8);
    }
    return p;
  }
  uint32_t size() const { return count; }
};

// 32-bit values lying in the file (counts, dx values, rectangles' fields).
struct TEmfU32Array {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  uint32_t operator[](uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, data + std::size_t(i) * 4, 4);
    return v;
  }
  uint32_t size() const { return count; }
};

struct TEmfRects {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  TEmfRectL operator[](uint32_t i) const {
    TEmfRectL r;
    std::memcpy(&r, data + std::size_t(i) * 16, 16);
    return r;
  }
  uint32_t size() const { return count; }
};

// POLYBEZIER ... POLYLINETO and the 16-bit forms.
struct TEmfPolyView {
  TEmfRectL bounds;
  uint32_t declared = 0;  // the count the record states
  TEmfPoints points;
};
// POLYPOLYLINE, POLYPOLYGON and the 16-bit forms. counts are the polygon
// counts the record holds; a polygon's count is cut so that the sum never
// passes the points present (PolyCount).
struct TEmfPolyPolyView {
  TEmfRectL bounds;
  uint32_t declaredPolys = 0, declaredPoints = 0;
  TEmfU32Array counts;
  TEmfPoints points;
};
// POLYDRAW, POLYDRAW16: as many points as types are present.
struct TEmfPolyDrawView {
  TEmfRectL bounds;
  uint32_t declared = 0;
  TEmfPoints points;
  const uint8_t* types = nullptr;
};

// A device-independent bitmap of a record: header, colour table and bits;
// empty spans when the record's offsets do not hold them.
struct TEmfDib {
  TEmfBitmapInfoHeader header;
  bool valid = false;
  std::span<const uint8_t> info;    // the whole BITMAPINFO (header and colours)
  std::span<const uint8_t> colors;  // the colour table inside it
  std::span<const uint8_t> bits;
  // The header's image needs more bytes than the record holds after the
  // bits' offset (an offset at or past the record's end included): the
  // bits are what it holds, or none (valid false).
  bool cut = false;
  uint8_t colorBytes = 4;  // bytes of a colour entry: 3 after a 12-byte header

  std::size_t ColorCount() const { return colors.size() / colorBytes; }
  // Entry i as an RGBQUAD value (blue in the low byte).
  uint32_t ColorQuad(std::size_t i) const {
    const uint8_t* q = colors.data() + i * colorBytes;
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
  }

  // Bytes of one row (rows are padded to 4 bytes).
  uint64_t RowBytes() const {
    const uint64_t w = header.width < 0 ? uint64_t(-int64_t(header.width)) : uint64_t(header.width);
    return (w * header.bitCount + 31) / 32 * 4;
  }
  // Whether the bits hold every row of an uncompressed bitmap (RGB or bit
  // fields), so that rows can be read without further checks.
  bool HoldsAllRows() const {
    if (!valid || (header.compression != 0 && header.compression != 3) || header.bitCount == 0) return false;
    const uint64_t h = header.height < 0 ? uint64_t(-int64_t(header.height)) : uint64_t(header.height);
    uint64_t need = 0;
    return !__builtin_mul_overflow(RowBytes(), h, &need) && need <= bits.size();
  }
};

struct TEmfTextView {
  TEmfText text;
  bool wide = false;
  std::span<const uint8_t> string;  // chars (cut) bytes or UTF-16 units
  uint32_t chars = 0;               // characters present
  TEmfU32Array dx;                  // spacing values present (may be fewer than chars)
};

struct TEmfRegionView {
  TEmfRgnDataHeader header;
  bool valid = false;
  TEmfRects rects;  // cut to what the data holds
};

// GRADIENTFILL: the vertices and the rectangles or triangles that index
// them, cut to what the record holds.
struct TEmfGradientVertex {
  int32_t x = 0, y = 0;
  uint32_t color = 0;  // red in the low byte (the high bytes of the 16-bit channels)
};
struct TEmfGradientView {
  uint32_t mode = 0;                  // 0 rectangles left to right, 1 top to bottom, 2 triangles
  std::span<const uint8_t> vertices;  // 16 bytes each
  std::span<const uint8_t> objects;   // 8 bytes a rectangle, 12 a triangle

  uint32_t VertexCount() const { return uint32_t(vertices.size() / 16); }
  uint32_t Corners() const { return mode == 2 ? 3 : 2; }
  uint32_t ObjectCount() const { return uint32_t(objects.size() / (4 * Corners())); }
  // The corners of object i (as many as out holds: two for rectangles,
  // three for triangles); false when one indexes no vertex.
  template <std::size_t N>
  bool Object(uint32_t i, TEmfGradientVertex (&out)[N]) const {
    static_assert(N == 2 || N == 3);
    if (Corners() != N) return false;
    for (uint32_t k = 0; k < N; ++k) {
      uint32_t v = 0;
      std::memcpy(&v, objects.data() + 4 * (std::size_t(i) * Corners() + k), 4);
      if (v >= VertexCount()) return false;
      const uint8_t* p = vertices.data() + 16 * std::size_t(v);
      std::memcpy(&out[k].x, p, 4);
      std::memcpy(&out[k].y, p + 4, 4);
      out[k].color = uint32_t(p[9]) | uint32_t(p[11]) << 8 | uint32_t(p[13]) << 16;
    }
    return true;
  }
};

struct TEmfPaletteView {
  uint32_t declared = 0;
  TEmfU32Array entries;  // as stored; the platform's order is red, green, blue, flags from the low byte
};

class TEmfReader {
 public:
  TEmfReader() = default;
  explicit TEmfReader(std::span<const uint8_t> file) { Open(file); }

  // Checks the header and rewinds; false when the bytes are no metafile.
  bool Open(std::span<const uint8_t> file);
  bool IsEmf() const { return emf_; }
  const TEmrHeader& Header() const { return header_; }
  uint32_t HeaderSize() const { return headerSize_; }
  // The extensions, zero when the header is too short for them.
  const TEmrHeaderExt1& HeaderExt1() const { return ext1_; }
  const TEmrHeaderExt2& HeaderExt2() const { return ext2_; }
  std::span<const uint8_t> File() const { return file_; }

  // The next record, the header first; false at the end (EOF read, or a
  // bad record: see Failed).
  bool Next(TEmfRecordView& r);
  void Rewind();
  bool Failed() const { return failed_; }
  bool SawEof() const { return sawEof_; }
  // Where and why the reading failed, for the user: the record's number
  // and byte offset and what was wrong with it (empty while nothing failed).
  std::string FailureText() const;
  // Why bytes that Open refused are no metafile.
  static std::string RefusalText(std::span<const uint8_t> file);

  // ---- typed views (each false when the record is too short or of another
  // type; the views are cut to the record) ----
  static bool Poly(const TEmfRecordView& r, TEmfPolyView& v);
  static bool PolyPoly(const TEmfRecordView& r, TEmfPolyPolyView& v);
  static bool PolyDraw(const TEmfRecordView& r, TEmfPolyDrawView& v);
  static bool Text(const TEmfRecordView& r, TEmfTextView& v);  // EXTTEXTOUTA/W
  // POLYTEXTOUTA/W: the number of entries present and entry i.
  static uint32_t PolyTextCount(const TEmfRecordView& r);
  static bool PolyTextEntry(const TEmfRecordView& r, uint32_t i, TEmfTextView& v);
  // BITBLT, STRETCHBLT, STRETCHDIBITS, SETDIBITSTODEVICE, CREATEMONOBRUSH,
  // CREATEDIBPATTERNBRUSHPT, EXTCREATEPEN (its brush bitmap), MASKBLT and
  // PLGBLT (their source).
  static bool Dib(const TEmfRecordView& r, TEmfDib& dib);
  // FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN, EXTSELECTCLIPRGN.
  static bool Region(const TEmfRecordView& r, TEmfRegionView& v);
  // GRADIENTFILL; false for a mode other than rectangles or triangles.
  static bool Gradient(const TEmfRecordView& r, TEmfGradientView& v);
  // EXTCREATEPEN: the style entries present.
  static TEmfU32Array PenStyleEntries(const TEmfRecordView& r);
  // CREATEPALETTE, SETPALETTEENTRIES: the entries present.
  static TEmfPaletteView PaletteEntries(const TEmfRecordView& r);
  // SETMITERLIMIT: a float as the platform writes it; some writers put an
  // integer there, which is taken as such (0 when the record is short).
  static double MiterLimit(const TEmfRecordView& r);
  // The metafile's own palette, from its EOF record (empty without one).
  TEmfPaletteView MetafilePalette() const;
  // EOF: the metafile's own palette.
  static TEmfPaletteView EofPalette(const TEmfRecordView& r);
  // A DIB described by a header and bits at offsets of a record.
  static TEmfDib DibAt(const TEmfRecordView& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                       uint32_t cbBits);

 private:
  std::span<const uint8_t> file_;
  TEmrHeader header_;
  TEmrHeaderExt1 ext1_;
  TEmrHeaderExt2 ext2_;
  uint32_t headerSize_ = 0;
  bool emf_ = false;
  std::size_t pos_ = 0;
  uint32_t index_ = 0;
  bool failed_ = false, sawEof_ = false, done_ = false;
  // The record head met at the failure (its size 0 when fewer than 8
  // bytes were left).
  uint32_t failType_ = 0, failSize_ = 0;
};

// Whether a record type carries 16-bit points.
inline bool EmfHasSmallPoints(uint32_t type) { return type >= emrPolyBezier16 && type <= emrPolyDraw16; }

}  // namespace kv
