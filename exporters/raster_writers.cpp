#include "exporters/raster_writers.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_util.h"

namespace kv {

// ---- palettes ------------------------------------------------------------------

const std::array<TRgb, 16> kPalette16 = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

const std::array<TRgb, 256>& Palette256() {
  static const std::array<TRgb, 256> p = [] {
    std::array<TRgb, 256> t{};
    for (int i = 0; i < 16; ++i) t[i] = kPalette16[i];
    static constexpr uint8_t steps[6] = {0, 51, 102, 153, 204, 255};
    int n = 16;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) t[n++] = {steps[r], steps[g], steps[b]};
    for (int i = 0; i < 24; ++i) {
      const uint8_t v = uint8_t(8 + i * 10);
      t[n++] = {v, v, v};
    }
    return t;
  }();
  return p;
}

bool RasterSizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxRasterSide && h <= kMaxRasterSide && w * h <= kMaxRasterPixels;
}

// ---- colour reduction ----------------------------------------------------------

TColorReducer::TColorReducer(int depth) : depth_(depth) {}

uint8_t TColorReducer::Nearest(uint32_t rgb) const {
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  if (depth_ == 1) return r * 299 + g * 587 + b * 114 >= 128000 ? 1 : 0;
  const int n = depth_ == 4 ? 16 : 256;
  const TRgb* pal = depth_ == 4 ? kPalette16.data() : Palette256().data();
  int best = 0;
  int bestDist = 1 << 30;
  for (int i = 0; i < n; ++i) {
    const int dr = r - pal[i].r, dg = g - pal[i].g, db = b - pal[i].b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8_t(best);
}

uint8_t TColorReducer::Index(uint32_t rgb) {
  rgb &= 0xFFFFFF;
  Slot& s = cache_[(rgb ^ (rgb >> 12) ^ (rgb >> 7)) & 4095];
  if (s.key != rgb) {
    s.key = rgb;
    s.index = Nearest(rgb);
  }
  return s.index;
}

void TColorReducer::ReduceRow(const uint32_t* src, int width, uint8_t* out) {
  // Drawings are mostly long runs of one colour: one look-up per run.
  int x = 0;
  while (x < width) {
    const uint32_t c = src[x] & 0xFFFFFF;
    int end = x + 1;
    // Eight pixels at a time while they all match (a loop the compiler
    // turns into vector compares), then pixel by pixel.
    while (end + 8 <= width) {
      uint32_t diff = 0;
      for (int k = 0; k < 8; ++k) diff |= src[end + k] ^ c;
      if (diff & 0xFFFFFF) break;
      end += 8;
    }
    while (end < width && (src[end] & 0xFFFFFF) == c) ++end;
    std::memset(out + x, Index(c), size_t(end - x));
    x = end;
  }
}

namespace {

// Packs one byte per pixel into `bits` bits per pixel, leftmost pixel in the
// most significant bits; rows are padded with zero bits.
void PackRow(const uint8_t* idx, int width, int bits, uint8_t* out) {
  if (bits == 8) {
    std::memcpy(out, idx, size_t(width));
    return;
  }
  const int perByte = 8 / bits;
  const int whole = width / perByte;
  int x = 0;
  if (bits == 1) {
    for (int i = 0; i < whole; ++i, x += 8) {
      const uint8_t* p = idx + x;
      out[i] =
          uint8_t(p[0] << 7 | p[1] << 6 | p[2] << 5 | p[3] << 4 | p[4] << 3 | p[5] << 2 | p[6] << 1 | p[7]);
    }
  } else if (bits == 4) {
    for (int i = 0; i < whole; ++i, x += 2) out[i] = uint8_t(idx[x] << 4 | idx[x + 1]);
  } else {
    for (int i = 0; i < whole; ++i, x += perByte) {
      uint8_t v = 0;
      for (int k = 0; k < perByte; ++k) v = uint8_t(v << bits | idx[x + k]);
      out[i] = v;
    }
  }
  if (x < width) {
    uint8_t v = 0;
    for (int k = 0; k < perByte; ++k) v = uint8_t(v << bits | (x + k < width ? idx[x + k] : 0));
    out[whole] = v;
  }
}

// Reduces and packs one row at `depth` bits per pixel. One-bit rows are
// made eight pixels at a time: a group of one colour (most of a drawing)
// costs one comparison and gives its byte at once.
void ReduceAndPackRow(TColorReducer& reducer, const uint32_t* src, int width, int depth, uint8_t* idx,
                      uint8_t* out) {
  if (depth != 1) {
    reducer.ReduceRow(src, width, idx);
    PackRow(idx, width, depth, out);
    return;
  }
  const int whole = width / 8;
  uint32_t last = src[0] & 0xFFFFFF;
  uint8_t lastByte = reducer.Index(last) ? 0xFF : 0x00;
  for (int i = 0; i < whole; ++i) {
    const uint32_t* p = src + 8 * i;
    // Two pixels per 64-bit word; the top byte of each pixel is ignored.
    const uint64_t pair = uint64_t(last) << 32 | last;
    uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    const uint64_t diff = (w[0] ^ pair) | (w[1] ^ pair) | (w[2] ^ pair) | (w[3] ^ pair);
    if ((diff & 0x00FFFFFF00FFFFFFull) == 0) {
      out[i] = lastByte;
      continue;
    }
    uint8_t v = 0;
    for (int k = 0; k < 8; ++k) v = uint8_t(v << 1 | reducer.Index(p[k] & 0xFFFFFF));
    out[i] = v;
    last = p[7] & 0xFFFFFF;
    lastByte = reducer.Index(last) ? 0xFF : 0x00;
  }
  if (whole * 8 < width) {
    reducer.ReduceRow(src + whole * 8, width - whole * 8, idx);
    PackRow(idx, width - whole * 8, 1, out + whole);
  }
}

void RgbRow(const uint32_t* src, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint32_t c = src[x];
    out[3 * x] = uint8_t(c >> 16);
    out[3 * x + 1] = uint8_t(c >> 8);
    out[3 * x + 2] = uint8_t(c);
  }
}

int NormalDepth(int depth) { return depth == 1 || depth == 4 || depth == 8 ? depth : 24; }

const TRgb* PaletteOf(int depth) {
  static const TRgb bw[2] = {{0, 0, 0}, {255, 255, 255}};
  return depth == 1 ? bw : depth == 4 ? kPalette16.data() : Palette256().data();
}

// What a writer makes of row y, `size` bytes: `encode(src, x0, n, out)`
// writes the bytes of pixels [x0, x0 + n) of the row `src` at their place
// in `out`. A row the source knows to be blank is given from `blank`, the
// white row made once (rows of blank paper are most of a page); a row the
// source knows to be white outside some columns starts as a copy of it and
// only the bytes of those columns are made, from a pixel that starts a
// byte (`unit` pixels a byte, at most 8; 0 for a writer that makes whole
// rows, from whole rows).
struct TBlankRow {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> white;
  bool made = false;
};
template <class Encode>
const uint8_t* EncodedRow(const TRasterView& img, int y, uint8_t* row, size_t size, TBlankRow& blank,
                          int unit, Encode&& encode) {
  const uint32_t* src = unit ? img.SpanRow(y) : img.Row(y);
  int x0 = 0, x1 = img.width;
  if (!img.Span(y, x0, x1) || (unit == 0 && x0 < x1)) {
    encode(src, 0, img.width, row);
    return row;
  }
  if (!blank.made) {
    blank.white.assign(size_t(img.width), 0xFFFFFFFFu);
    blank.bytes.assign(size, 0);
    encode(blank.white.data(), 0, img.width, blank.bytes.data());
    blank.made = true;
  }
  if (x0 >= x1) return blank.bytes.data();
  x0 = std::max(x0, 0) / unit * unit;
  x1 = std::min(img.width, (std::min(x1, img.width) + unit - 1) / unit * unit);
  std::memcpy(row, blank.bytes.data(), size);
  if (x0 < x1) encode(src, x0, x1 - x0, row);
  return row;
}

// Pixels per byte of a packed row at a depth (a 24-bit row: 1).
int PixelsPerByte(int depth) { return depth < 8 ? 8 / depth : 1; }

// The bytes of pixels [x0, x0 + n) of a row packed at `depth` (24: RGB),
// written at their place in `out`; x0 starts a byte.
void PackSpan(TColorReducer& reducer, const uint32_t* src, int x0, int n, int depth, uint8_t* idx,
              uint8_t* out) {
  if (depth == 24) {
    RgbRow(src + x0, n, out + size_t(x0) * 3);
  } else {
    ReduceAndPackRow(reducer, src + x0, n, depth, idx, out + size_t(x0) * depth / 8);
  }
}

// The bytes of a row packed at `depth` (24: RGB).
size_t PackedRowBytes(int width, int depth) {
  return depth == 24 ? size_t(width) * 3 : (size_t(width) * depth + 7) / 8;
}

// The cause of the last failed write of this thread (see LastWriteError).
thread_local int tLastWriteError = 0;

// Records the system's error number of a failure (0 when a library failed
// without one) and passes the result code on.
int Failed(int rc, int err) {
  tLastWriteError = err;
  return rc;
}

// A writer's output: a temporary sibling renamed over the target on Commit
// and removed when not committed (TReplacingFile). Each writer starts with
// errno cleared, so that the errno seen at a failure is that failure's.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : file_(target) {
    tLastWriteError = 0;
    const int err = file_.Open();
    if (err) tLastWriteError = err;
    errno = 0;
  }
  // A descriptor for a library that closes it; -1 when the file could not
  // be made.
  int Release() { return file_.fd() >= 0 ? file_.DuplicateFd() : -1; }
  FILE* Stream() {
    const int fd = Release();
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0) close(fd);
    errno = 0;
    return f;
  }
  int Commit() {
    const int err = file_.Commit();
    return err ? Failed(rwCannotCreate, err) : rwOk;
  }

 private:
  TReplacingFile file_;
};

// Closes a stream of a TTempFile; false (with the cause kept) when data
// could not be written.
bool CloseStream(FILE* f, bool ok) {
  const int before = errno;
  if (std::fclose(f) != 0 && ok) {
    tLastWriteError = errno;
    return false;
  }
  if (!ok) tLastWriteError = before;
  return ok;
}

}  // namespace

int LastWriteError() { return tLastWriteError; }

int RecordWriteFailure(int rc, int err) { return Failed(rc, err); }

// ---- PNG -------------------------------------------------------------------------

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

// ---- JPEG ------------------------------------------------------------------------

namespace {
struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1); }
void JpegSilence(j_common_ptr, int) {}
}  // namespace

// The rows of a JPEG image; out of line, as the caller returns through
// longjmp on a failure.
[[gnu::noinline]] void WriteJpegRows(jpeg_compress_struct& cinfo, const TRasterView& img, int depth,
                                     TColorReducer& reducer, std::vector<uint8_t>& idx,
                                     std::vector<uint8_t>& row, TBlankRow& blank) {
  const TRgb* pal = PaletteOf(depth);
  const bool gray = depth == 1;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* line = EncodedRow(img, y, row.data(), row.size(), blank, 0,
                                     [&](const uint32_t* src, int, int, uint8_t* out) {
                                       if (depth == 24) {
                                         RgbRow(src, img.width, out);
                                         return;
                                       }
                                       reducer.ReduceRow(src, img.width, idx.data());
                                       for (int x = 0; x < img.width; ++x) {
                                         if (gray) {
                                           out[x] = idx[x] ? 255 : 0;
                                         } else {
                                           const TRgb c = pal[idx[x]];
                                           out[3 * x] = c.r;
                                           out[3 * x + 1] = c.g;
                                           out[3 * x + 2] = c.b;
                                         }
                                       }
                                     });
    // libjpeg only reads the samples.
    JSAMPROW r = const_cast<JSAMPROW>(line);
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
}

int WriteJpeg(const std::string& path, const TRasterView& img, int requestedDepth, int quality, int dpi) {
  // Kept in memory: the libjpeg error path returns through longjmp.
  const volatile int depth = NormalDepth(requestedDepth);
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  TTempFile tmp(path);
  FILE* f = tmp.Stream();
  if (!f) return Failed(rwCannotCreate, LastWriteError());
  jpeg_compress_struct cinfo;
  TJpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  std::vector<uint8_t> idx(size_t(img.width)), row(size_t(img.width) * 3);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  TBlankRow blank;
  if (setjmp(err.jump)) {
    const int e = errno;
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return Failed(rwEncodeError, e);
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(img.width);
  cinfo.image_height = JDIMENSION(img.height);
  const bool gray = depth == 1;
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  if (dpi > 0 && dpi <= 65535) {
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = UINT16(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  WriteJpegRows(cinfo, img, depth, reducer, idx, row, blank);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (!CloseStream(f, true)) return rwCannotCreate;
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  return tmp.Commit();
}

// ---- BMP -------------------------------------------------------------------------

namespace {
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

int WriteBmp(const std::string& path, const TRasterView& img, int depth, int dpi) {
  depth = NormalDepth(depth);
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  const uint32_t rowBytes = uint32_t((int64_t(img.width) * depth + 31) / 32 * 4);
  const uint64_t imageBytes = uint64_t(rowBytes) * uint32_t(img.height);
  if (imageBytes > 0xFFFFFFFFull - 2048) return rwTooLarge;
  const uint32_t colors = depth == 24 ? 0 : 1u << depth;
  const uint32_t offset = 14 + 40 + colors * 4;
  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  Put32(head, uint32_t(offset + imageBytes));
  Put32(head, 0);
  Put32(head, offset);
  Put32(head, 40);
  Put32(head, uint32_t(img.width));
  Put32(head, uint32_t(img.height));  // bottom-up rows
  Put16(head, 1);
  Put16(head, uint32_t(depth));
  Put32(head, 0);  // no compression
  Put32(head, uint32_t(imageBytes));
  const uint32_t ppm = dpi > 0 ? uint32_t(dpi / 0.0254 + 0.5) : 0;
  Put32(head, ppm);
  Put32(head, ppm);
  Put32(head, colors);
  Put32(head, 0);
  const TRgb* pal = PaletteOf(depth);
  for (uint32_t i = 0; i < colors; ++i) {
    head.push_back(pal[i].b);
    head.push_back(pal[i].g);
    head.push_back(pal[i].r);
    head.push_back(0);
  }
  TTempFile tmp(path);
  FILE* f = tmp.Stream();
  if (!f) return Failed(rwCannotCreate, LastWriteError());
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  std::vector<uint8_t> idx(size_t(img.width)), row(rowBytes, 0);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  TBlankRow blank;
  for (int y = img.height - 1; ok && y >= 0; --y) {
    const uint8_t* line = EncodedRow(img, y, row.data(), row.size(), blank, PixelsPerByte(depth),
                                     [&](const uint32_t* src, int x0, int n, uint8_t* out) {
                                       if (depth != 24)
                                         return PackSpan(reducer, src, x0, n, depth, idx.data(), out);
                                       for (int x = x0; x < x0 + n; ++x) {
                                         out[3 * x] = uint8_t(src[x]);
                                         out[3 * x + 1] = uint8_t(src[x] >> 8);
                                         out[3 * x + 2] = uint8_t(src[x] >> 16);
                                       }
                                     });
    ok = std::fwrite(line, 1, rowBytes, f) == rowBytes;
  }
  if (!CloseStream(f, ok)) return rwCannotCreate;
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  return tmp.Commit();
}

// ---- PCX -------------------------------------------------------------------------

namespace {
// Run-length encodes one plane line: runs of up to 63 bytes, and any byte
// with its two top bits set is written as a run of one.
void PcxEncode(const uint8_t* data, int n, std::vector<uint8_t>& out) {
  int i = 0;
  while (i < n) {
    const uint8_t v = data[i];
    int run = 1;
    while (i + run < n && run < 63 && data[i + run] == v) ++run;
    if (run > 1 || (v & 0xC0) == 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}
}  // namespace

int WritePcx(const std::string& path, const TRasterView& img, int depth, int dpi) {
  depth = NormalDepth(depth);
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  // Planes and bits per pixel of each plane.
  const int planes = depth == 4 ? 4 : depth == 24 ? 3 : 1;
  const int bpp = depth == 1 || depth == 4 ? 1 : 8;
  const int bytesPerLine = ((img.width * bpp + 7) / 8 + 1) & ~1;
  uint8_t head[128] = {};
  head[0] = 10;  // manufacturer
  head[1] = 5;   // version with a 256-colour palette
  head[2] = 1;   // run-length encoding
  head[3] = uint8_t(bpp);
  const int xmax = img.width - 1, ymax = img.height - 1;
  head[8] = uint8_t(xmax);
  head[9] = uint8_t(xmax >> 8);
  head[10] = uint8_t(ymax);
  head[11] = uint8_t(ymax >> 8);
  const int d = dpi > 0 && dpi <= 65535 ? dpi : 0;
  head[12] = uint8_t(d);
  head[13] = uint8_t(d >> 8);
  head[14] = uint8_t(d);
  head[15] = uint8_t(d >> 8);
  const TRgb* pal = PaletteOf(depth == 24 ? 8 : depth);
  if (depth == 1 || depth == 4) {
    for (int i = 0; i < (1 << depth); ++i) {
      head[16 + 3 * i] = pal[i].r;
      head[17 + 3 * i] = pal[i].g;
      head[18 + 3 * i] = pal[i].b;
    }
  }
  head[65] = uint8_t(planes);
  head[66] = uint8_t(bytesPerLine);
  head[67] = uint8_t(bytesPerLine >> 8);
  head[68] = 1;  // colour palette
  TTempFile tmp(path);
  FILE* f = tmp.Stream();
  if (!f) return Failed(rwCannotCreate, LastWriteError());
  bool ok = std::fwrite(head, 1, 128, f) == 128;
  std::vector<uint8_t> idx(size_t(img.width)), plane(static_cast<size_t>(bytesPerLine)), enc;
  enc.reserve(size_t(bytesPerLine) * 2 * planes);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  // The encoded line of blank paper, made from the first blank row.
  std::vector<uint8_t> blankEnc;
  for (int y = 0; ok && y < img.height; ++y) {
    const uint32_t* src = img.Row(y);
    const bool blank = img.Blank(y);
    if (blank && !blankEnc.empty()) {
      ok = std::fwrite(blankEnc.data(), 1, blankEnc.size(), f) == blankEnc.size();
      continue;
    }
    enc.clear();
    if (depth == 24) {
      for (int p = 0; p < 3; ++p) {
        const int shift = 16 - 8 * p;
        std::fill(plane.begin(), plane.end(), 0);
        for (int x = 0; x < img.width; ++x) plane[x] = uint8_t(src[x] >> shift);
        PcxEncode(plane.data(), bytesPerLine, enc);
      }
    } else {
      reducer.ReduceRow(src, img.width, idx.data());
      if (depth == 8) {
        std::fill(plane.begin(), plane.end(), 0);
        std::memcpy(plane.data(), idx.data(), idx.size());
        PcxEncode(plane.data(), bytesPerLine, enc);
      } else {
        for (int p = 0; p < planes; ++p) {
          std::fill(plane.begin(), plane.end(), 0);
          for (int x = 0; x < img.width; ++x)
            if (idx[x] >> p & 1) plane[x >> 3] |= uint8_t(0x80 >> (x & 7));
          PcxEncode(plane.data(), bytesPerLine, enc);
        }
      }
    }
    if (blank) blankEnc = enc;
    ok = std::fwrite(enc.data(), 1, enc.size(), f) == enc.size();
  }
  if (ok && depth == 8) {
    uint8_t tail[769];
    tail[0] = 12;
    for (int i = 0; i < 256; ++i) {
      tail[1 + 3 * i] = pal[i].r;
      tail[2 + 3 * i] = pal[i].g;
      tail[3 + 3 * i] = pal[i].b;
    }
    ok = std::fwrite(tail, 1, sizeof tail, f) == sizeof tail;
  }
  if (!CloseStream(f, ok)) return rwCannotCreate;
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  return tmp.Commit();
}

// ---- GIF -------------------------------------------------------------------------

int WriteGif(const std::string& path, const TRasterView& img, int depth) {
  depth = NormalDepth(depth);
  if (depth == 24) depth = 8;
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  TTempFile tmp(path);
  const int fd = tmp.Release();
  if (fd < 0) return Failed(rwCannotCreate, LastWriteError() ? LastWriteError() : errno);
  int error = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &error);
  if (!gif) {
    const int err = errno;
    close(fd);
    return Failed(rwCannotCreate, err);
  }
  const int n = 1 << depth;
  const TRgb* pal = PaletteOf(depth);
  GifColorType colors[256];
  for (int i = 0; i < n; ++i) colors[i] = {pal[i].r, pal[i].g, pal[i].b};
  ColorMapObject* map = GifMakeMapObject(n, colors);
  bool ok = map && EGifPutScreenDesc(gif, img.width, img.height, depth, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, img.width, img.height, false, nullptr) == GIF_OK;
  std::vector<uint8_t> idx(size_t(img.width));
  TColorReducer reducer(depth);
  TBlankRow blank;
  for (int y = 0; ok && y < img.height; ++y) {
    const uint8_t* made = EncodedRow(
        img, y, idx.data(), idx.size(), blank, 0,
        [&](const uint32_t* src, int, int, uint8_t* out) { reducer.ReduceRow(src, img.width, out); });
    // giflib masks the line it is given in place.
    if (made != idx.data()) std::memcpy(idx.data(), made, idx.size());
    ok = EGifPutLine(gif, idx.data(), img.width) == GIF_OK;
  }
  int err = ok ? 0 : errno;
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Failed(rwEncodeError, err);
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  return tmp.Commit();
}

// ---- TIFF ------------------------------------------------------------------------

struct TTiffWriter::Impl {
  std::unique_ptr<TTempFile> tmp;
  TIFF* tif = nullptr;
};

TTiffWriter::TTiffWriter() : impl_(std::make_unique<Impl>()) {}

TTiffWriter::~TTiffWriter() {
  if (impl_->tif) TIFFClose(impl_->tif);
}

namespace {
void TiffSilence(const char*, const char*, va_list) {}
}  // namespace

int TTiffWriter::Open(const std::string& path) {
  TIFFSetErrorHandler(TiffSilence);
  TIFFSetWarningHandler(TiffSilence);
  impl_->tmp = std::make_unique<TTempFile>(path);
  const int fd = impl_->tmp->Release();
  if (fd < 0) return Failed(rwCannotCreate, LastWriteError() ? LastWriteError() : errno);
  impl_->tif = TIFFFdOpen(fd, path.c_str(), "w");
  if (!impl_->tif) {
    const int err = errno;
    close(fd);
    return Failed(rwCannotCreate, err);
  }
  pages_ = 0;
  return rwOk;
}

int TTiffWriter::AddPage(const TRasterView& img, int depth, uint8_t compression, int dpi) {
  TIFF* t = impl_->tif;
  if (!t) return rwCannotCreate;
  errno = 0;
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  depth = NormalDepth(depth);
  const bool ccitt = compression >= tcCcittRle && compression <= tcGroup4;
  if (ccitt) depth = 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(img.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(img.height));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, float(dpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, float(dpi));
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, pages_ > 0 ? FILETYPE_PAGE : 0);
  TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(pages_), uint16_t(0));
  uint16_t comp = COMPRESSION_NONE;
  switch (compression) {
    case tcCcittRle: comp = COMPRESSION_CCITTRLE; break;
    case tcGroup3_1D:
    case tcGroup3_2D: comp = COMPRESSION_CCITTFAX3; break;
    case tcGroup4: comp = COMPRESSION_CCITTFAX4; break;
    case tcPackBits: comp = COMPRESSION_PACKBITS; break;
    case tcLzw: comp = COMPRESSION_LZW; break;
    default: break;
  }
  TIFFSetField(t, TIFFTAG_COMPRESSION, comp);
  if (compression == tcGroup3_2D) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_2DENCODING));
  if (compression == tcGroup3_1D) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, uint32_t(0));
  std::vector<uint16_t> map;
  if (depth == 24) {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
    if (depth == 1) {
      // Black ink on white paper: 0 is white, as fax readers expect.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      const int n = 1 << depth;
      map.assign(size_t(3 * n), 0);
      const TRgb* pal = PaletteOf(depth);
      for (int i = 0; i < n; ++i) {
        map[i] = uint16_t(pal[i].r * 257);
        map[n + i] = uint16_t(pal[i].g * 257);
        map[2 * n + i] = uint16_t(pal[i].b * 257);
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
  }
  // A fax coding starts again at each strip, so a page of short strips
  // packs poorly: one strip per page. Other codings keep strips of about
  // 8 KB, which any reader loads in small steps.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ccitt ? uint32_t(img.height) : TIFFDefaultStripSize(t, 0));
  std::vector<uint8_t> idx(size_t(img.width)), row(size_t(img.width) * 3 + 8);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  const size_t rowBytes = PackedRowBytes(img.width, depth);
  TBlankRow blank;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* made = EncodedRow(img, y, row.data(), rowBytes, blank, PixelsPerByte(depth),
                                     [&](const uint32_t* src, int x0, int n, uint8_t* out) {
                                       PackSpan(reducer, src, x0, n, depth, idx.data(), out);
                                       if (depth == 1) {
                                         // 1 = black; the padding bits stay 0.
                                         const int end = (x0 + n + 7) / 8;
                                         for (int i = x0 / 8; i < end; ++i) out[i] = uint8_t(~out[i]);
                                         if (x0 + n == img.width && img.width % 8)
                                           out[end - 1] &= uint8_t(0xFF << (8 - img.width % 8));
                                       }
                                     });
    // A codec may work in the row it is given.
    if (made != row.data()) std::memcpy(row.data(), made, rowBytes);
    if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) return Failed(rwEncodeError, errno);
  }
  if (!img.ok()) return Failed(rwEncodeError, ENOMEM);
  if (!TIFFWriteDirectory(t)) return Failed(rwEncodeError, errno);
  ++pages_;
  return rwOk;
}

int TTiffWriter::Close() {
  if (!impl_->tif) return rwCannotCreate;
  errno = 0;
  const bool flushed = pages_ == 0 || TIFFFlush(impl_->tif) != 0;
  const int err = errno ? errno : EIO;
  TIFFClose(impl_->tif);
  impl_->tif = nullptr;
  if (pages_ == 0 || !flushed) {
    impl_->tmp.reset();
    return pages_ == 0 ? rwEncodeError : Failed(rwCannotCreate, err);
  }
  const int rc = impl_->tmp->Commit();
  impl_->tmp.reset();
  return rc;
}

}  // namespace kv
