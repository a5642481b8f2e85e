/*
 * Walks an enhanced metafile in memory record by record and turns raw records into typed views.
 * Open must accept the bytes before Next yields anything; Next then moves one cursor, pos_, until
 * the EOF record or a malformed one stops it, and Rewind starts over. The view functions are
 * static and depend only on the record they are given, so they can be called in any order. They
 * point into the caller's bytes instead of copying, and sizes, counts and offsets read from the
 * file are compared with the bytes present before data is exposed.
 */
#include "platform/emf/emf_reader.h"

#include <algorithm>

#include "platform/byte_reader.h"
#include "platform/work_budget.h"

namespace kv {

namespace {

// Cuts a declared count to the whole items of each bytes that room holds. The helper takes the
// item size before the room, the reverse of the order here, so keep the swap when editing. Callers
// pass a room no larger than a 32-bit record size, so the cut count fits the cast.
uint32_t Fit(uint64_t declared, uint64_t room, uint64_t each) {
  return uint32_t(DeclaredCountIn(declared, each, room));
}

// Accepts only the single-list layouts; the PolyPoly and PolyDraw records carry more fields and
// have their own functions.
bool IsPolyType(uint32_t t) {
  return (t >= emrPolyBezier && t <= emrPolylineTo) || (t >= emrPolyBezier16 && t <= emrPolylineTo16);
}

}  // namespace

// State is cleared before the first check, so a refused file leaves zeroed headers and emf_ false,
// which makes Next return false at once. The cursor stays at 0 after success, because the header
// is itself handed out as the first record.
bool TEmfReader::Open(std::span<const uint8_t> file) {
  file_ = file;
  emf_ = false;
  header_ = TEmrHeader{};
  ext1_ = TEmrHeaderExt1{};
  ext2_ = TEmrHeaderExt2{};
  headerSize_ = 0;
  Rewind();
  if (file.size() < kEmfHeaderBaseSize) return false;
  std::memcpy(&header_, file.data(), sizeof header_);
  if (header_.emr.type != emrHeader || header_.signature != kEmfSignature ||
      header_.emr.size < kEmfHeaderBaseSize || header_.emr.size > file.size())
    return false;
  headerSize_ = header_.emr.size;
  // The extensions are present when the header holds them and no
  // description starts inside them.
  uint32_t room = headerSize_;
  // An offset below the fixed header size is ignored rather than allowed to shrink room. With a
  // 108-byte header and a description at 100, room becomes 100 and only what ends by byte 100 is
  // read as an extension.
  if (header_.descriptionChars && header_.offDescription >= kEmfHeaderBaseSize)
    room = std::min(room, header_.offDescription);
  if (room >= kEmfHeaderExt1Size) std::memcpy(&ext1_, file.data() + kEmfHeaderBaseSize, sizeof ext1_);
  if (room >= kEmfHeaderExt2Size) std::memcpy(&ext2_, file.data() + kEmfHeaderExt1Size, sizeof ext2_);
  emf_ = true;
  return true;
}

// Leaves the file and the parsed header alone, so the same bytes can be walked again without
// another Open.
void TEmfReader::Rewind() {
  pos_ = 0;
  index_ = 0;
  failed_ = false;
  sawEof_ = false;
  done_ = false;
}

// On failure pos_ and index_ stay at the bad record, which FailureText relies on. Once done_ is
// set, further calls return false until Rewind, and r is left untouched whenever the result is
// false.
bool TEmfReader::Next(TEmfRecordView& r) {
  if (!emf_ || done_) return false;
  // Cannot wrap: pos_ grows only by sizes already checked against the bytes left.
  const std::size_t left = file_.size() - pos_;
  if (left < 8) {
    // The bytes ended without EOF.
    done_ = true;
    failed_ = true;
    failType_ = failSize_ = 0;
    return false;
  }
  uint32_t head[2];
  std::memcpy(head, file_.data() + pos_, 8);
  // The lower bound also guarantees progress, since a size of 0 would return the same record
  // forever.
  if (head[1] < 8 || head[1] % 4 != 0 || head[1] > left) {
    done_ = true;
    failed_ = true;
    failType_ = head[0];
    failSize_ = head[1];
    return false;
  }
  r.type = head[0];
  r.size = head[1];
  r.index = index_++;
  r.offset = pos_;
  r.bytes = file_.subspan(pos_, head[1]);
  pos_ += head[1];
  // EOF is still delivered as a record; the next call is the one that returns false. Bytes after
  // it are not looked at.
  if (r.type == emrEof) {
    sawEof_ = true;
    done_ = true;
  }
  return true;
}

// Rebuilds the message from the cursor Next left in place. For example, a record of size 500 with
// 100 bytes left is reported as reaching past the end.
std::string TEmfReader::FailureText() const {
  if (!failed_) return {};
  const std::size_t left = file_.size() - pos_;
  std::string text = "record " + std::to_string(index_) + " at byte " + std::to_string(pos_);
  if (left == 0) return text + ": the file ends there without the end-of-file record";
  if (left < 8) return text + ": " + std::to_string(left) + " bytes are left, too few for a record";
  const std::string_view name = EmfRecordName(failType_);
  text += " (type " + std::to_string(failType_);
  if (!name.empty()) text += ", " + std::string(name);
  text += "): its size " + std::to_string(failSize_);
  // Tested before the last case, so a size that is both too large and not a multiple of 4 is
  // reported as too large.
  if (failSize_ > left)
    return text + " reaches past the end of the file (" + std::to_string(left) + " bytes left)";
  return text + " is not a whole record (below 8 or not a multiple of 4)";
}

// Repeats Open's tests in the same order and returns an empty text when they all pass. A change to
// the conditions in Open has to be made here too.
std::string TEmfReader::RefusalText(std::span<const uint8_t> file) {
  if (file.size() < kEmfHeaderBaseSize)
    return "the file holds " + std::to_string(file.size()) + " bytes, too few for a metafile header";
  TEmrHeader h;
  std::memcpy(&h, file.data(), sizeof h);
  if (h.emr.type != emrHeader || h.signature != kEmfSignature)
    return "the file does not begin with an enhanced-metafile header";
  if (h.emr.size < kEmfHeaderBaseSize)
    return "the header's size " + std::to_string(h.emr.size) + " is too small for a metafile header";
  if (h.emr.size > file.size())
    return "the header's size " + std::to_string(h.emr.size) + " reaches past the end of the file (" +
           std::to_string(file.size()) + " bytes)";
  return {};
}

// Fixed succeeding is what keeps r.size - sizeof p from wrapping. This holds because Next sets
// r.size to the length of r.bytes; a view built by hand must keep the two equal.
bool TEmfReader::Poly(const TEmfRecordView& r, TEmfPolyView& v) {
  TEmrPoly p;
  if (!IsPolyType(r.type) || !r.Fixed(p)) return false;
  const bool small = EmfHasSmallPoints(r.type);
  v.bounds = p.bounds;
  v.declared = p.count;
  v.points.small = small;
  v.points.count = Fit(p.count, r.size - sizeof p, small ? 4 : 8);
  v.points.data = r.bytes.data() + sizeof p;
  return true;
}

bool TEmfReader::PolyPoly(const TEmfRecordView& r, TEmfPolyPolyView& v) {
  const uint32_t t = r.type;
  if (t != emrPolyPolyline && t != emrPolyPolygon && t != emrPolyPolyline16 && t != emrPolyPolygon16)
    return false;
  TEmrPolyPoly p;
  if (!r.Fixed(p)) return false;
  const bool small = EmfHasSmallPoints(t);
  v.bounds = p.bounds;
  v.declaredPolys = p.polys;
  v.declaredPoints = p.count;
  const uint64_t room = r.size - sizeof p;
  v.counts.data = r.bytes.data() + sizeof p;
  v.counts.count = Fit(p.polys, room, 4);
  // Points follow the counts, so they get only what the counts leave. With 3 polygons, 10 small
  // points declared and 40 bytes of room, the counts take 12 bytes and the remaining 28 hold 7
  // points.
  const uint64_t pointsRoom = room - uint64_t(v.counts.count) * 4;
  v.points.small = small;
  v.points.data = v.counts.data + std::size_t(v.counts.count) * 4;
  v.points.count = Fit(p.count, pointsRoom, small ? 4 : 8);
  return true;
}

bool TEmfReader::PolyDraw(const TEmfRecordView& r, TEmfPolyDrawView& v) {
  if (r.type != emrPolyDraw && r.type != emrPolyDraw16) return false;
  TEmrPolyDraw p;
  if (!r.Fixed(p)) return false;
  const bool small = r.type == emrPolyDraw16;
  v.bounds = p.bounds;
  v.declared = p.count;
  // The declared points, then one type byte for each: when the record does
  // not hold both, as many points as have their type byte are used.
  const uint64_t each = small ? 4 : 8, room = r.size - sizeof p;
  // The type bytes are located by the declared count, not the cut one, since that is where the
  // record's layout puts them.
  const uint64_t typesAt = uint64_t(p.count) * each;
  v.points.small = small;
  v.points.data = r.bytes.data() + sizeof p;
  // With 10 small points declared and 45 bytes of room, the types start at 40 and 5 of them are
  // present, so 5 points are used. If the types would start past the record, no points are given.
  v.points.count = typesAt <= room ? uint32_t(std::min<uint64_t>(p.count, room - typesAt)) : 0;
  v.types = v.points.count ? v.points.data + typesAt : nullptr;
  return true;
}

namespace {

// An EMRTEXT at byte off of the record (its rectangle may be missing).
bool TextAt(const TEmfRecordView& r, std::size_t off, bool wide, TEmfTextView& v) {
  constexpr std::size_t kFull = sizeof(TEmfText), kShort = kFull - sizeof(TEmfRectL);
  // The first test keeps the subtraction from wrapping. Only the short form is required here; the
  // full one is demanded below, once the options show that a rectangle is present.
  if (off > r.size || r.size - off < kShort) return false;
  TEmfText t;
  t.reference = {r.I32(off), r.I32(off + 4)};
  t.chars = r.U32(off + 8);
  t.offString = r.U32(off + 12);
  t.options = r.U32(off + 16);
  if (t.options & kEtoNoRect) {
    t.rectangle = TEmfRectL{};
    // Without a rectangle the dx offset follows the options directly, so the structure cannot be
    // copied whole.
    t.offDx = r.U32(off + 20);
  } else {
    if (r.size - off < kFull) return false;
    std::memcpy(&t, r.bytes.data() + off, kFull);
  }
  v.text = t;
  v.wide = wide;
  const uint32_t unit = wide ? 2 : 1;
  v.chars = 0;
  v.string = {};
  // An offset below 8 would point into the record's own type and size. The string is then left
  // empty with no characters, which also brings the dx count to 0.
  if (t.offString >= 8 && t.offString <= r.size) {
    v.chars = Fit(t.chars, r.size - t.offString, unit);
    v.string = r.bytes.subspan(t.offString, std::size_t(v.chars) * unit);
  }
  v.dx = TEmfU32Array{};
  if (t.offDx >= 8 && t.offDx <= r.size) {
    // A dx array holds one value per character, two with ETO_PDY.
    const uint64_t want = uint64_t(v.chars) * ((t.options & 0x2000) ? 2 : 1);
    v.dx.data = r.bytes.data() + t.offDx;
    // Based on the characters present, not those declared. For 5 characters with two values each,
    // want is 10, but 24 bytes after offDx give only 6, so check dx.count before indexing by
    // character.
    v.dx.count = Fit(want, r.size - t.offDx, 4);
  }
  return true;
}

}  // namespace

bool TEmfReader::Text(const TEmfRecordView& r, TEmfTextView& v) {
  if (r.type != emrExtTextOutA && r.type != emrExtTextOutW) return false;
  return TextAt(r, offsetof(TEmrExtTextOut, text), r.type == emrExtTextOutW, v);
}

// Zero or negative string counts give 0; the sign is tested before the cast, which would turn -1
// into a huge count.
uint32_t TEmfReader::PolyTextCount(const TEmfRecordView& r) {
  TEmrPolyTextOut p;
  if ((r.type != emrPolyTextOutA && r.type != emrPolyTextOutW) || !r.Fixed(p) || p.strings <= 0) return 0;
  return Fit(uint32_t(p.strings), r.size - sizeof p, sizeof(TEmfText));
}

bool TEmfReader::PolyTextEntry(const TEmfRecordView& r, uint32_t i, TEmfTextView& v) {
  if (i >= PolyTextCount(r)) return false;
  // Entries lie one after another at the full structure size, even when an entry's options say it
  // has no rectangle. The string and dx offsets inside an entry count from the start of the
  // record, not of the entry.
  return TextAt(r, sizeof(TEmrPolyTextOut) + std::size_t(i) * sizeof(TEmfText), r.type == emrPolyTextOutW, v);
}

// Reads the header first, then sizes the colour table and the bits from it. A result with valid
// false may still carry the header and cut, so a caller can tell a truncated picture from an
// absent one.
TEmfDib TEmfReader::DibAt(const TEmfRecordView& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                          uint32_t cbBits) {
  TEmfDib d;
  if (offBmi < 8 || cbBmi < 12) return d;
  d.info = r.Part(offBmi, cbBmi);
  if (d.info.empty()) return d;
  uint32_t size = 0;
  std::memcpy(&size, d.info.data(), 4);
  // The upper bound keeps the colour table's room, cbBmi less the header size, from wrapping
  // further down.
  if (size < 12 || size > cbBmi) return TEmfDib{};
  if (size >= sizeof(TEmfBitmapInfoHeader)) {
    std::memcpy(&d.header, d.info.data(), sizeof d.header);
    const TEmfBitmapInfoHeader& h = d.header;
    // Colour table: clrUsed entries, or 2^bits for up to 8 bits; three masks
    // for bit fields.
    uint64_t entries = h.clrUsed;
    // An 8-bit image with clrUsed 0 gets 256 entries, or 1024 bytes, before the cut to the room.
    if (entries == 0 && h.bitCount <= 8) entries = uint64_t(1) << h.bitCount;
    uint64_t bytes = entries * 4;
    // Only the 40-byte header keeps its masks after itself; longer headers contain them. The masks
    // therefore come first in colors.
    if (h.compression == 3 && h.size == 40) bytes += 12;
    const uint64_t room = cbBmi - h.size;
    d.colors = d.info.subspan(h.size, std::size_t(std::min(bytes, room)));
  } else if (size == 12) {
    // The older header: 16-bit width and height (rows bottom up), planes
    // and depth, then a colour table of three bytes an entry.
    uint16_t w[4];
    std::memcpy(w, d.info.data() + 4, sizeof w);
    d.header = TEmfBitmapInfoHeader{};
    d.header.size = 12;
    d.header.width = w[0];
    d.header.height = w[1];
    d.header.planes = w[2];
    d.header.bitCount = w[3];
    d.colorBytes = 3;
    // A 4-bit image has 16 entries of 3 bytes, 48 in all; deeper images have no table.
    const uint64_t bytes = d.header.bitCount <= 8 ? (uint64_t(1) << d.header.bitCount) * 3 : 0;
    d.colors = d.info.subspan(12, std::size_t(std::min<uint64_t>(bytes, cbBmi - 12)));
  } else {
    return TEmfDib{};  // sizes between the two headers are no header
  }
  // The bytes the header's image needs: its rows when they are plain
  // pixels, else (run lengths, JPEG, PNG) what the record declares.
  const TEmfBitmapInfoHeader& h = d.header;
  uint64_t need = cbBits;
  if ((h.compression == 0 || h.compression == 3) && h.width > 0 && h.bitCount > 0 && h.bitCount <= 32) {
    // Rows are rounded up to 4 bytes: a width of 10 at 24 bits is 240 bits, which gives 32 bytes.
    const uint64_t stride = (uint64_t(h.width) * h.bitCount + 31) / 32 * 4;
    // A negative height marks rows stored top down. Widening before the negation matters because
    // the lowest 32-bit value has no positive counterpart.
    const uint64_t rows = h.height < 0 ? uint64_t(-int64_t(h.height)) : uint64_t(h.height);
    need = SaturatedProduct(stride, rows);
  }
  if (cbBits || need) {
    // Bits the record cannot hold: the picture is named (cut) and what the
    // record holds of them is drawn, or nothing when it holds none.
    if (offBits < 8 || offBits >= r.bytes.size()) {
      d.cut = need > 0;
      return d;  // not valid
    }
    const uint64_t room = r.bytes.size() - offBits;
    d.cut = need > room;
    // Takes the larger of the declared and the needed size, within the record. With 100 declared
    // and 160 needed, a room of 200 gives 160 bytes and a room of 120 gives 120 with cut set.
    d.bits = r.Part(offBits, std::min<uint64_t>(std::max<uint64_t>(cbBits, need), room));
    if (d.bits.empty()) return TEmfDib{};
  }
  // Also reached when no bits are declared or needed, so a valid result can have empty bits.
  d.valid = true;
  return d;
}

// When this returns false, dib.cut can still be set, meaning that a picture was there but its bits
// were not.
bool TEmfReader::Dib(const TEmfRecordView& r, TEmfDib& dib) {
  dib = TEmfDib{};
  switch (r.type) {
    case emrBitBlt:
    case emrStretchBlt: {
      TEmrBitBlt b;
      if (!r.Fixed(b)) return false;
      if (b.cbBmiSrc == 0) return false;  // no source: a pattern or colour blit
      dib = DibAt(r, b.offBmiSrc, b.cbBmiSrc, b.offBitsSrc, b.cbBitsSrc);
      break;
    }
    case emrStretchDiBits: {
      TEmrStretchDiBits b;
      if (!r.Fixed(b)) return false;
      dib = DibAt(r, b.offBmiSrc, b.cbBmiSrc, b.offBitsSrc, b.cbBitsSrc);
      break;
    }
    case emrSetDiBitsToDevice:
    case emrMaskBlt:
    case emrPlgBlt: {
      // xDest .. : the source's offsets lie at fixed places of each layout.
      const std::size_t at = r.type == emrSetDiBitsToDevice ? 48 : r.type == emrMaskBlt ? 84 : 96;
      // No length check is needed: U32 gives 0 past the end of a short record, and DibAt refuses a
      // header offset below 8.
      dib = DibAt(r, r.U32(at), r.U32(at + 4), r.U32(at + 8), r.U32(at + 12));
      break;
    }
    case emrCreateMonoBrush:
    case emrCreateDibPatternBrushPt: {
      TEmrCreateDibBrush b;
      if (!r.Fixed(b)) return false;
      dib = DibAt(r, b.offBmi, b.cbBmi, b.offBits, b.cbBits);
      break;
    }
    case emrExtCreatePen: {
      TEmrExtCreatePen b;
      if (!r.Fixed(b) || b.cbBmi == 0) return false;
      dib = DibAt(r, b.offBmi, b.cbBmi, b.offBits, b.cbBits);
      break;
    }
    default: return false;
  }
  return dib.valid;
}

bool TEmfReader::Gradient(const TEmfRecordView& r, TEmfGradientView& v) {
  v = TEmfGradientView{};
  if (r.bytes.size() < 36) return false;
  v.mode = r.U32(32);
  if (v.mode > 2) return false;
  // Counts as declared, cut to the bytes present.
  const uint64_t room = r.bytes.size() - 36;
  // Dividing and multiplying by 16 rounds down to whole vertices.
  const uint64_t vertexBytes = std::min<uint64_t>(uint64_t(r.U32(24)) * 16, room / 16 * 16);
  const uint64_t objectSize = 4 * uint64_t(v.Corners());
  // Objects share what the vertices leave. With 100 bytes of room, 4 vertices take 64; 5 declared
  // triangles would need 60 bytes, but the remaining 36 hold 3.
  const uint64_t objectBytes =
      std::min<uint64_t>(uint64_t(r.U32(28)) * objectSize, (room - vertexBytes) / objectSize * objectSize);
  v.vertices = r.Part(36, vertexBytes);
  v.objects = r.Part(36 + vertexBytes, objectBytes);
  return true;
}

// The record types differ only in where the byte count and the region data lie; the rest is
// common. A record with no region data returns false.
bool TEmfReader::Region(const TEmfRecordView& r, TEmfRegionView& v) {
  v = TEmfRegionView{};
  std::size_t off = 0;
  uint32_t cb = 0;
  switch (r.type) {
    case emrFillRgn:
      off = sizeof(TEmrFillRgn);
      cb = r.U32(24);
      break;
    case emrFrameRgn:
      off = sizeof(TEmrFrameRgn);
      cb = r.U32(24);
      break;
    case emrInvertRgn:
    case emrPaintRgn:
      off = sizeof(TEmrPaintRgn);
      cb = r.U32(24);
      break;
    case emrExtSelectClipRgn:
      off = sizeof(TEmrExtSelectClipRgn);
      cb = r.U32(8);
      break;
    default: return false;
  }
  const std::span<const uint8_t> data = r.Part(off, cb);
  if (data.size() < sizeof(TEmfRgnDataHeader)) return false;
  std::memcpy(&v.header, data.data(), sizeof v.header);
  if (v.header.size < sizeof(TEmfRgnDataHeader) || v.header.size > data.size()) return false;
  // Rectangles start after the size the header states, which may be larger than the structure
  // copied above.
  v.rects.data = data.data() + v.header.size;
  v.rects.count = Fit(v.header.count, data.size() - v.header.size, 16);
  v.valid = true;
  return true;
}

TEmfU32Array TEmfReader::PenStyleEntries(const TEmfRecordView& r) {
  TEmrExtCreatePen p;
  TEmfU32Array a;
  if (r.type != emrExtCreatePen || !r.Fixed(p)) return a;
  a.data = r.bytes.data() + sizeof p;
  a.count = Fit(p.numEntries, r.size - sizeof p, 4);
  return a;
}

// declared keeps the count the record states, so a caller can compare it with entries.count to
// notice a cut.
TEmfPaletteView TEmfReader::PaletteEntries(const TEmfRecordView& r) {
  TEmfPaletteView v;
  if (r.type == emrCreatePalette) {
    TEmrCreatePalette p;
    if (!r.Fixed(p)) return v;
    v.declared = p.numEntries;
    v.entries.data = r.bytes.data() + sizeof p;
    v.entries.count = Fit(p.numEntries, r.size - sizeof p, 4);
  } else if (r.type == emrSetPaletteEntries && r.size >= 20) {
    // handle, start, count, entries
    v.declared = r.U32(16);
    v.entries.data = r.bytes.data() + 20;
    v.entries.count = Fit(v.declared, r.size - 20, 4);
  }
  return v;
}

// An integer 10 is stored as 0x0000000A and is taken as 10, while the float 10.0 is 0x41200000 and
// is used as it stands.
double TEmfReader::MiterLimit(const TEmfRecordView& r) {
  TEmrSetMiterLimit v;
  if (r.type != emrSetMiterLimit || !r.Fixed(v)) return 0;
  uint32_t raw;
  std::memcpy(&raw, &v.limit, 4);
  // Below the smallest normal float the bits are an integer.
  return raw < 0x00800000u ? double(raw) : double(v.limit);
}

// Walks the file with a second reader, so this reader's position is not disturbed. Each call may
// pass over every record, and a file that fails before EOF gives an empty palette. The result
// points into the file's bytes, not into the local reader, so it stays usable after the return.
TEmfPaletteView TEmfReader::MetafilePalette() const {
  TEmfReader copy(file_);
  TEmfRecordView r;
  while (copy.Next(r))
    if (r.type == emrEof) return EofPalette(r);
  return {};
}

TEmfPaletteView TEmfReader::EofPalette(const TEmfRecordView& r) {
  TEmfPaletteView v;
  TEmrEof e;
  if (r.type != emrEof || !r.Fixed(e)) return v;
  v.declared = e.palEntries;
  // declared is already set here, so a palette whose offset does not fit shows a count but no
  // entries.
  if (e.palEntries == 0 || e.offPalEntries < sizeof e || e.offPalEntries > r.size) return v;
  v.entries.data = r.bytes.data() + e.offPalEntries;
  v.entries.count = Fit(e.palEntries, r.size - e.offPalEntries, 4);
  return v;
}

}  // namespace kv
