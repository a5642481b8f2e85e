// The PNG writer: the rows of RGB pictures filtered by the smallest sum of
// magnitudes, one zlib stream in IDAT chunks, blank paper written from
// pieces compressed once.
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exporters/raster_write_support.h"
#include "exporters/raster_writers.h"

namespace kv {

using namespace raster_write;

namespace {

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The chunks of a PNG file, written to a stream; ok() turns false at the
// first write that fails.
class TPngChunks {
 public:
  explicit TPngChunks(FILE* f) : f_(f) {}
  void Signature() {
    static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    Write(kSignature, sizeof kSignature);
  }
  void Chunk(const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8];
    PutBigEndian32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n) crc = crc32(crc, data, uInt(n));
    uint8_t tail[4];
    PutBigEndian32(tail, uint32_t(crc));
    Write(head, 8);
    if (n) Write(data, n);
    Write(tail, 4);
  }
  bool ok() const { return ok_; }

 private:
  void Write(const uint8_t* p, size_t n) {
    if (ok_ && std::fwrite(p, 1, n, f_) != n) ok_ = false;
  }
  FILE* f_;
  bool ok_ = true;
};

// The image data of a PNG file: one zlib stream of the filtered rows, in
// IDAT chunks. Rows the source knows to be blank (most of a page) are all
// alike, and a run of them is written from pieces compressed once: a piece
// is a whole number of blank rows compressed on their own, and the stream
// is fully flushed before it (no match of the rows after it reaches back
// across it), so blank paper costs a copy of bytes, not compression.
class TPngImageData {
 public:
  TPngImageData(TPngChunks& chunks, size_t rowBytes) : chunks_(chunks), rowBytes_(rowBytes) {}
  ~TPngImageData() {
    if (open_) deflateEnd(&stream_);
  }
  bool Start() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK) return false;
    open_ = true;
    // The zlib header: deflate with a 32 KiB window, the fastest kind of
    // compressor (run lengths only).
    const uint8_t head[2] = {0x78, 0x01};
    Put(head, 2);
    return true;
  }
  // A row: its filter byte and its bytes.
  bool Row(uint8_t filter, const uint8_t* bytes) {
    adler_ = adler32(adler_, &filter, 1);
    adler_ = adler32(adler_, bytes, uInt(rowBytes_));
    pending_ = true;
    return Compress(stream_, &filter, 1, Z_NO_FLUSH) && Compress(stream_, bytes, rowBytes_, Z_NO_FLUSH);
  }
  // `count` blank rows, each the filter byte 0 and `bytes`.
  bool BlankRows(const uint8_t* bytes, int count) {
    if (count <= 0) return true;
    if (pending_ && !Compress(stream_, nullptr, 0, Z_FULL_FLUSH)) return false;
    pending_ = false;
    const int most = std::max(1, int(kPieceBytes / (rowBytes_ + 1)));
    for (int left = count; left > 0;) {
      const int n = std::min(left, most);
      const TPiece* piece = Piece(bytes, n);
      if (!piece) return false;
      Put(piece->bytes.data(), piece->bytes.size());
      adler_ = adler32_combine(adler_, piece->adler, z_off_t(size_t(n) * (rowBytes_ + 1)));
      left -= n;
    }
    return true;
  }
  bool Finish() {
    if (!Compress(stream_, nullptr, 0, Z_FINISH)) return false;
    uint8_t tail[4];
    PutBigEndian32(tail, uint32_t(adler_));
    Put(tail, 4);
    if (!idat_.empty()) chunks_.Chunk("IDAT", idat_.data(), idat_.size());
    idat_.clear();
    return chunks_.ok();
  }

 private:
  // Matches at distance one only (runs of one byte, which the row filters
  // make of line art): such rows compress about as well as with the
  // default match search, in a fraction of its time.
  static constexpr int kLevel = 6, kStrategy = Z_RLE;
  // The uncompressed size of the largest piece of blank rows.
  static constexpr size_t kPieceBytes = 256 * 1024;
  static constexpr size_t kChunkBytes = 64 * 1024;
  struct TPiece {
    std::vector<uint8_t> bytes;  // raw deflate blocks, ending on a byte
    uLong adler = 1;             // of the rows
  };

  void Put(const uint8_t* p, size_t n) {
    idat_.insert(idat_.end(), p, p + n);
    if (idat_.size() >= kChunkBytes) {
      chunks_.Chunk("IDAT", idat_.data(), idat_.size());
      idat_.clear();
    }
  }
  // Runs deflate over `n` bytes with `flush`, putting what it makes into
  // `to` (the file's data, or a piece).
  bool Compress(z_stream& s, const uint8_t* p, size_t n, int flush, std::vector<uint8_t>* to = nullptr) {
    s.next_in = const_cast<Bytef*>(p);
    s.avail_in = uInt(n);
    uint8_t buf[16384];
    for (;;) {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      const int rc = deflate(&s, flush);
      if (rc == Z_STREAM_ERROR) return false;
      const size_t made = sizeof buf - s.avail_out;
      if (to)
        to->insert(to->end(), buf, buf + made);
      else
        Put(buf, made);
      if (s.avail_out != 0 && s.avail_in == 0) return true;
      if (rc == Z_STREAM_END) return true;
    }
  }
  // The piece of `n` blank rows, made on first use. The rows are given to
  // the compressor one by one: what it makes does not depend on how its
  // input is cut, and a page of blank rows is never held in memory.
  const TPiece* Piece(const uint8_t* bytes, int n) {
    for (const auto& [rows, piece] : pieces_)
      if (rows == n) return &piece;
    z_stream s{};
    if (deflateInit2(&s, kLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK) return nullptr;
    TPiece piece;
    const uint8_t filter = 0;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      piece.adler = adler32(adler32(piece.adler, &filter, 1), bytes, uInt(rowBytes_));
      ok = Compress(s, &filter, 1, Z_NO_FLUSH, &piece.bytes) &&
           Compress(s, bytes, rowBytes_, Z_NO_FLUSH, &piece.bytes);
    }
    ok = ok && Compress(s, nullptr, 0, Z_SYNC_FLUSH, &piece.bytes);
    deflateEnd(&s);
    if (!ok) return nullptr;
    pieces_.emplace_back(n, std::move(piece));
    return &pieces_.back().second;
  }

  TPngChunks& chunks_;
  size_t rowBytes_;
  z_stream stream_{};
  bool open_ = false;
  bool pending_ = false;  // rows given to the stream since its last flush
  uLong adler_ = 1;
  std::vector<uint8_t> idat_;
  std::vector<std::pair<int, TPiece>> pieces_;
};

// The sum of the magnitudes of bytes read as signed numbers (the smaller
// of a byte and its negation; a row's sum fits 32 bits, rows being at most
// kMaxRasterSide pixels). Sixteen bytes at a time where SSE2 is there.
uint32_t SignedSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    total = _mm_add_epi64(total, _mm_sad_epu8(magnitude, _mm_setzero_si128()));
  }
  sum = uint32_t(_mm_cvtsi128_si32(total)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
#endif
  for (; i < n; ++i) {
    const uint8_t v = p[i], negated = uint8_t(-v);
    sum += v < negated ? v : negated;
  }
  return sum;
}

// The four predicting filters of an RGB row (three bytes a pixel), each
// its own loop so that the compiler can vectorise it; `prev` is the row
// above.
void FilterSub(const uint8_t* row, size_t n, uint8_t* out) {
  for (size_t i = 0; i < 3 && i < n; ++i) out[i] = row[i];
  for (size_t i = 3; i < n; ++i) out[i] = uint8_t(row[i] - row[i - 3]);
}
void FilterUp(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prev[i]);
}
void FilterAverage(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  for (size_t i = 0; i < 3 && i < n; ++i) out[i] = uint8_t(row[i] - (prev[i] >> 1));
  for (size_t i = 3; i < n; ++i) out[i] = uint8_t(row[i] - ((row[i - 3] + prev[i]) >> 1));
}
void FilterPaeth(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  for (size_t i = 0; i < 3 && i < n; ++i) out[i] = uint8_t(row[i] - prev[i]);
  for (size_t i = 3; i < n; ++i) {
    const int a = row[i - 3], b = prev[i], c = prev[i - 3];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    out[i] = uint8_t(row[i] - predicted);
  }
}

// The filter of an RGB row, chosen as PNG writers commonly do: each of the
// five filters is tried on the row and the one whose bytes, read as signed
// numbers, have the smallest sum of magnitudes is kept (the first of
// equals). `prev` is the row above (zeros for the first row); `a` and `b`
// are two rows of scratch. The filter's number, and in `out` its bytes.
uint8_t FilterRgbRow(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* a, uint8_t* b,
                     const uint8_t*& out) {
  out = row;
  uint32_t best = SignedSum(row, n);
  uint8_t chosen = 0;
  // A row like the one above: "up" makes zeros, which only a row of zeros
  // (kept unfiltered, the first of equals) matches.
  if (best != 0 && std::memcmp(row, prev, n) == 0) {
    std::memset(a, 0, n);
    out = a;
    return 2;
  }
  uint8_t* scratch = a;
  for (uint8_t f = 1; f <= 4; ++f) {
    if (f == 1) FilterSub(row, n, scratch);
    if (f == 2) FilterUp(row, prev, n, scratch);
    if (f == 3) FilterAverage(row, prev, n, scratch);
    if (f == 4) FilterPaeth(row, prev, n, scratch);
    const uint32_t sum = SignedSum(scratch, n);
    if (sum < best) {
      best = sum;
      chosen = f;
      out = scratch;
      scratch = scratch == a ? b : a;
    }
  }
  return chosen;
}

// The rows of a PNG image.
bool WritePngRows(TPngImageData& data, const TRasterView& img, int depth) {
  const size_t bytes = PackedRowBytes(img.width, depth);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  std::vector<uint8_t> idx(size_t(img.width)), row(size_t(img.width) * 3 + 8);
  std::vector<uint8_t> prev(bytes, 0), scratch(depth == 24 ? 2 * bytes : 0);
  TBlankRow blank;
  int blankRun = 0;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* r = EncodedRow(img, y, row.data(), bytes, blank, PixelsPerByte(depth),
                                  [&](const uint32_t* src, int x0, int n, uint8_t* out) {
                                    PackSpan(reducer, src, x0, n, depth, idx.data(), out);
                                  });
    if (blank.made && r == blank.bytes.data()) {
      ++blankRun;
      continue;
    }
    if (blankRun) {
      if (!data.BlankRows(blank.bytes.data(), blankRun)) return false;
      if (depth == 24) std::memcpy(prev.data(), blank.bytes.data(), bytes);
      blankRun = 0;
    }
    if (depth == 24) {
      const uint8_t* filtered = nullptr;
      const uint8_t filter =
          FilterRgbRow(r, prev.data(), bytes, scratch.data(), scratch.data() + bytes, filtered);
      if (!data.Row(filter, filtered)) return false;
      std::memcpy(prev.data(), r, bytes);
    } else if (!data.Row(0, r)) {
      return false;
    }
  }
  return data.BlankRows(blank.bytes.data(), blankRun);
}

}  // namespace

int WritePng(const std::string& path, const TRasterView& img, int requestedDepth, int dpi) {
  const int depth = NormalDepth(requestedDepth);
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  TTempFile tmp(path);
  FILE* f = tmp.Stream();
  if (!f) return Failed(rwCannotCreate, LastWriteError());
  TPngChunks chunks(f);
  chunks.Signature();
  uint8_t head[13];
  PutBigEndian32(head, uint32_t(img.width));
  PutBigEndian32(head + 4, uint32_t(img.height));
  head[8] = uint8_t(depth == 24 ? 8 : depth);
  head[9] = depth == 24 ? 2 : 3;       // RGB, or palette indices
  head[10] = head[11] = head[12] = 0;  // deflate, adaptive filters, no interlace
  chunks.Chunk("IHDR", head, sizeof head);
  if (depth != 24) {
    const int n = 1 << depth;
    const TRgb* pal = PaletteOf(depth);
    uint8_t colors[256 * 3];
    for (int i = 0; i < n; ++i) {
      colors[3 * i] = pal[i].r;
      colors[3 * i + 1] = pal[i].g;
      colors[3 * i + 2] = pal[i].b;
    }
    chunks.Chunk("PLTE", colors, size_t(n) * 3);
  }
  if (dpi > 0) {
    uint8_t phys[9];
    const uint32_t ppm = uint32_t(dpi / 0.0254 + 0.5);
    PutBigEndian32(phys, ppm);
    PutBigEndian32(phys + 4, ppm);
    phys[8] = 1;  // per metre
    chunks.Chunk("pHYs", phys, sizeof phys);
  }
  bool ok = chunks.ok();
  {
    TPngImageData data(chunks, PackedRowBytes(img.width, depth));
    ok = ok && data.Start() && WritePngRows(data, img, depth) && data.Finish();
  }
  if (ok) chunks.Chunk("IEND", nullptr, 0);
  ok = ok && chunks.ok();
  const int err = errno;
  if (!ok) {
    std::fclose(f);
    return Failed(rwEncodeError, err);
  }
  if (!CloseStream(f, true)) return rwCannotCreate;
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  return tmp.Commit();
}

}  // namespace kv
