/*
 * Encodes a 32-bit picture as JPEG, BMP, PCX, GIF or multi-page TIFF, and holds the palettes,
 * colour reduction, bit packing and temporary-file helpers that work needs. The JPEG, BMP, PCX and
 * GIF writers settle the depth, refuse bad sizes, open a TTempFile, turn rows into file bytes one
 * at a time through TColorReducer or a plain RGB copy, close the output, and commit only when
 * img.ok() still holds. TIFF spreads the same path over Open, AddPage and Close. The cause of a
 * failure travels beside the return code in a per-thread variable, which constructing a TTempFile
 * resets.
 */
#include "exporters/raster_writers.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exporters/raster_write_support.h"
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

// The table is built on the first call and kept for the life of the program, so pointers into it
// stay valid. Entries 0-15 repeat kPalette16, 16-231 are the colour cube and 232-255 the greys.
const std::array<TRgb, 256>& Palette256() {
  static const std::array<TRgb, 256> p = [] {
    std::array<TRgb, 256> t{};
    for (int i = 0; i < 16; ++i) t[i] = kPalette16[i];
    static constexpr uint8_t steps[6] = {0, 51, 102, 153, 204, 255};
    int n = 16;
    // Blue varies fastest, so a cube colour sits at 16 + 36r + 6g + b in step numbers: steps (1,
    // 0, 2), the colour (51, 0, 102), land at 16 + 36 + 2 = 54.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) t[n++] = {steps[r], steps[g], steps[b]};
    // The greys run from 8 to 238 in steps of 10; black and white are already in the first 16
    // entries. This loop brings n to exactly 256.
    for (int i = 0; i < 24; ++i) {
      const uint8_t v = uint8_t(8 + i * 10);
      t[n++] = {v, v, v};
    }
    return t;
  }();
  return p;
}

bool RasterSizeAllowed(int64_t w, int64_t h) {
  // The sides are tested before the product, so w * h is at most 65500 squared and cannot overflow
  // int64_t, whatever the caller passes. Zero and negative sizes are refused here too, and the
  // writers rely on that for their buffer sizes and casts.
  return w > 0 && h > 0 && w <= kMaxRasterSide && h <= kMaxRasterSide && w * h <= kMaxRasterPixels;
}

// ---- colour reduction ----------------------------------------------------------

TColorReducer::TColorReducer(int depth) : depth_(depth) {}

uint8_t TColorReducer::Nearest(uint32_t rgb) const {
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  // The weights add up to 1000, so the threshold is a grey level of 128: grey 128 gives 1 (white)
  // and grey 127 gives 0. Pure red gives 255 * 299 = 76245 and becomes black.
  if (depth_ == 1) return r * 299 + g * 587 + b * 114 >= 128000 ? 1 : 0;
  const int n = depth_ == 4 ? 16 : 256;
  const TRgb* pal = depth_ == 4 ? kPalette16.data() : Palette256().data();
  int best = 0;
  int bestDist = 1 << 30;
  for (int i = 0; i < n; ++i) {
    const int dr = r - pal[i].r, dg = g - pal[i].g, db = b - pal[i].b;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equal distances. Colours that appear
    // twice in the 256-colour table therefore resolve to their entry in the first 16: pure red
    // gives 9, not its cube entry 196.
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
  // The cache is direct-mapped: the colour's bits are folded into one of 4096 slots. Two colours
  // that share a slot replace each other, which costs time but not correctness, as the whole key
  // is compared. An empty slot holds 0xFFFFFFFF, which a masked 24-bit colour can never equal.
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
      // The top byte is masked out only here, after the eight differences are merged, so pixels
      // that differ just in that ignored byte still count as one run.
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
    // Each index must be 0 or 1 here; a larger value would spill into the neighbouring pixels'
    // bits.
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
  // A last, partly filled byte keeps its pixels at the top. With width 10 at 1 bit, whole is 1 and
  // x is 8, so pixels 8 and 9 become bits 7 and 6 of out[1] and the other six bits are 0.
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
  // Reads the first pixel before any loop, so width must be at least 1. From here on lastByte is
  // the packed byte for eight pixels of the colour last, and the two must change together.
  uint32_t last = src[0] & 0xFFFFFF;
  uint8_t lastByte = reducer.Index(last) ? 0xFF : 0x00;
  for (int i = 0; i < whole; ++i) {
    const uint32_t* p = src + 8 * i;
    // Two pixels per 64-bit word; the top byte of each pixel is ignored.
    const uint64_t pair = uint64_t(last) << 32 | last;
    uint64_t w[4];
    // Copying into 64-bit words avoids assumptions about the alignment of the row, which is only
    // that of a uint32_t.
    std::memcpy(w, p, sizeof w);
    const uint64_t diff = (w[0] ^ pair) | (w[1] ^ pair) | (w[2] ^ pair) | (w[3] ^ pair);
    // Both halves of pair hold the same colour, so the test does not depend on which pixel lands
    // in which half of the word.
    if ((diff & 0x00FFFFFF00FFFFFFull) == 0) {
      out[i] = lastByte;
      continue;
    }
    // A mixed group is looked up pixel by pixel. Three white pixels followed by five black ones
    // give 0xE0, and black becomes the colour the next group is compared with, since a run most
    // likely continues from the last pixel.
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

// The cause of the last failed write of this thread (see LastWriteError).
thread_local int tLastWriteError = 0;

}  // namespace

namespace raster_write {

void RgbRow(const uint32_t* src, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint32_t c = src[x];
    out[3 * x] = uint8_t(c >> 16);
    out[3 * x + 1] = uint8_t(c >> 8);
    out[3 * x + 2] = uint8_t(c);
  }
}

// Any depth other than 1, 4 or 8 becomes 24, so the code after this call has just four cases to
// handle.
int NormalDepth(int depth) { return depth == 1 || depth == 4 || depth == 8 ? depth : 24; }

// The tables are static, so the pointer may be kept. The two-colour table matches the reducer's
// one-bit indices, 0 for black and 1 for white. Depth 24 also yields the 256-colour table, though
// pixels at that depth are not indexed.
const TRgb* PaletteOf(int depth) {
  static const TRgb bw[2] = {{0, 0, 0}, {255, 255, 255}};
  return depth == 1 ? bw : depth == 4 ? kPalette16.data() : Palette256().data();
}

int PixelsPerByte(int depth) { return depth < 8 ? 8 / depth : 1; }

// Encodes pixels x0 to x0 + n - 1 into their place in a whole packed row: src and out both point
// to the start of the row, while idx is scratch for n indices. Below 8 bits x0 must fall on a byte
// boundary, a multiple of PixelsPerByte(depth): at 4 bits, x0 = 6 starts at byte 3.
void PackSpan(TColorReducer& reducer, const uint32_t* src, int x0, int n, int depth, uint8_t* idx,
              uint8_t* out) {
  if (depth == 24) {
    RgbRow(src + x0, n, out + size_t(x0) * 3);
  } else {
    ReduceAndPackRow(reducer, src + x0, n, depth, idx, out + size_t(x0) * depth / 8);
  }
}

size_t PackedRowBytes(int width, int depth) {
  // Rounds up to whole bytes without any further alignment: 10 pixels take 2 bytes at 1 bit, 5 at
  // 4 bits and 30 at 24 bits.
  return depth == 24 ? size_t(width) * 3 : (size_t(width) * depth + 7) / 8;
}

// Stores the cause and hands back rc, so a failure can be recorded and returned in one statement.
// The writers return rwTooLarge without it, which leaves the previously stored cause in place.
int Failed(int rc, int err) {
  tLastWriteError = err;
  return rc;
}

TTempFile::TTempFile(const std::string& target) : file_(target) {
  tLastWriteError = 0;
  const int err = file_.Open();
  if (err) tLastWriteError = err;
  // Starts from a clean errno, so that a value found after a later failure does not stem from work
  // done before the file was opened.
  errno = 0;
}

// On success the descriptor belongs to the returned stream and fclose closes it. If fdopen fails,
// the descriptor is closed here and the caller gets null.
FILE* TTempFile::Stream() {
  const int fd = Release();
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f && fd >= 0) close(fd);
  errno = 0;
  return f;
}

int TTempFile::Commit() {
  const int err = file_.Commit();
  return err ? Failed(rwCannotCreate, err) : rwOk;
}

// Closes f in every case and returns whether everything, including the final flush, succeeded.
// Buffered data may reach the disk only in fclose, so a full disk can first show here. When ok is
// already false, the earlier errno is the one reported, and it is saved first because fclose may
// overwrite it.
bool CloseStream(FILE* f, bool ok) {
  const int before = errno;
  if (std::fclose(f) != 0 && ok) {
    tLastWriteError = errno;
    return false;
  }
  if (!ok) tLastWriteError = before;
  return ok;
}

}  // namespace raster_write

using namespace raster_write;

int LastWriteError() { return tLastWriteError; }

int RecordWriteFailure(int rc, int err) { return Failed(rc, err); }

// ---- JPEG ------------------------------------------------------------------------

namespace {
// mgr must stay the first member: libjpeg hands back only a pointer to it, and JpegErrorExit casts
// that pointer to the whole struct to reach jump.
struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping back to the setjmp in WriteJpeg turns the error into a return code instead.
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
                                           // One-bit pictures are stored as 8-bit grey samples, so
                                           // index 1 must be stretched to 255 to be white.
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
  // The buffers, the reducer and the blank row are built before setjmp and only lent to
  // WriteJpegRows. A jump back therefore skips none of their destructors, and they are released
  // normally when this function returns.
  std::vector<uint8_t> idx(size_t(img.width)), row(size_t(img.width) * 3);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  TBlankRow blank;
  // Must be set before the first libjpeg call that can fail. Any later library error resumes here
  // with a nonzero value; errno is read first, because the clean-up below may change it.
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
  // The defaults depend on in_color_space, so that has to be set before this call, while quality
  // and density must follow it or they would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  // The density fields are 16 bits wide; a resolution outside that range is left out and the
  // library's default stays. Unit 1 means dots per inch.
  if (dpi > 0 && dpi <= 65535) {
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = UINT16(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  WriteJpegRows(cinfo, img, depth, reducer, idx, row, blank);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (!CloseStream(f, true)) return rwCannotCreate;
  // A row source reports trouble only through ok(), so the file may be complete in form but wrong
  // in content. Returning before Commit keeps it from replacing the target.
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
  // BMP rows are padded to a multiple of 4 bytes. Ten pixels at 24 bits are 240 bits: (240 + 31) /
  // 32 = 8 words, so 32 bytes, of which the last 2 are padding.
  const uint32_t rowBytes = uint32_t((int64_t(img.width) * depth + 31) / 32 * 4);
  const uint64_t imageBytes = uint64_t(rowBytes) * uint32_t(img.height);
  // The header stores the file size in 32 bits. The 2048 bytes kept free cover the largest header,
  // 14 + 40 + 256 * 4 = 1078 bytes.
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
  // The header wants pixels per metre, rounded to the nearest: 300 dpi is 300 / 0.0254 = 11811.02,
  // stored as 11811. Zero stands for an unknown resolution.
  const uint32_t ppm = dpi > 0 ? uint32_t(dpi / 0.0254 + 0.5) : 0;
  Put32(head, ppm);
  Put32(head, ppm);
  Put32(head, colors);
  Put32(head, 0);
  const TRgb* pal = PaletteOf(depth);
  // Palette entries are four bytes in the order blue, green, red, zero, the reverse of TRgb.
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
  // A positive height in the header means the bottom row comes first, so the rows are requested
  // from the last to the first.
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
    // The decoder takes a byte with both top bits set for a count, so such a value needs a count
    // of its own even when it stands alone: 0xC5 becomes C1 C5, while a single 0x05 stays one
    // byte. Seventy equal bytes are split into runs of 63 and 7.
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
  // The bytes of a plane line are rounded up to an even number: 17 one-bit pixels need 3 bytes and
  // get 4.
  const int bytesPerLine = ((img.width * bpp + 7) / 8 + 1) & ~1;
  uint8_t head[128] = {};
  head[0] = 10;  // manufacturer
  head[1] = 5;   // version with a 256-colour palette
  head[2] = 1;   // run-length encoding
  head[3] = uint8_t(bpp);
  // The header holds the last column and row, not the size, so a width of 100 is stored as 99. The
  // minimum coordinates in bytes 4 to 7 stay zero.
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
  // Twice the raw size is the worst case, when each byte needs its own count, so enc does not grow
  // while rows are encoded.
  enc.reserve(size_t(bytesPerLine) * 2 * planes);
  TColorReducer reducer(depth == 24 ? 8 : depth);
  // The encoded line of blank paper, made from the first blank row.
  std::vector<uint8_t> blankEnc;
  for (int y = 0; ok && y < img.height; ++y) {
    const uint32_t* src = img.Row(y);
    // Must follow the Row(y) call, because a source answers for the row it has just given.
    const bool blank = img.Blank(y);
    if (blank && !blankEnc.empty()) {
      ok = std::fwrite(blankEnc.data(), 1, blankEnc.size(), f) == blankEnc.size();
      continue;
    }
    // Each plane is encoded by its own PcxEncode call, so no run crosses from one plane into the
    // next, and the padding bytes are cleared before each.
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
        // Plane p collects bit p of every index: index 9, binary 1001, sets its pixel in planes 0
        // and 3. Pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1. One-bit pictures take the same path
        // with a single plane.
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
  // The 256-colour palette does not fit in the header and follows the picture as a marker byte and
  // 768 colour bytes. Readers look for it 769 bytes before the end, so nothing may be written
  // after it.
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
  // Once this succeeds, the descriptor belongs to giflib and EGifCloseFile closes it; until then
  // it has to be closed here.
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
  // Taken before the clean-up calls, which may change errno.
  int err = ok ? 0 : errno;
  if (map) GifFreeMapObject(map);
  // Called after a failure as well, since it frees the encoder and closes the descriptor. Its own
  // error counts only if nothing failed earlier, so the first cause is kept.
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

// A file abandoned before Close still has its library handle closed here, and is never committed.
// impl_, and with it the temporary file, is destroyed after this body has run.
TTiffWriter::~TTiffWriter() {
  if (impl_->tif) TIFFClose(impl_->tif);
}

namespace {
void TiffSilence(const char*, const char*, va_list) {}
}  // namespace

int TTiffWriter::Open(const std::string& path) {
  // These handlers are global to libtiff, so its messages go silent for the whole process, not
  // just for this file.
  TIFFSetErrorHandler(TiffSilence);
  TIFFSetWarningHandler(TiffSilence);
  impl_->tmp = std::make_unique<TTempFile>(path);
  const int fd = impl_->tmp->Release();
  if (fd < 0) return Failed(rwCannotCreate, LastWriteError() ? LastWriteError() : errno);
  // From here on the descriptor belongs to the TIFF handle, and TIFFClose closes it.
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
  // Cleared for each page, so that an error number reported below does not date from an earlier
  // one.
  errno = 0;
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  depth = NormalDepth(depth);
  // Relies on the four CCITT values of TTiffCompression being consecutive, 1 to 4.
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
  // Page numbers count from 0. The total is given as 0, meaning unknown, as later pages may still
  // be added.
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
  // Must come before the Group 3 options: libtiff knows that tag only once the codec it belongs to
  // has been selected.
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
      // libtiff takes the colour map as three separate arrays, so map holds n reds, then n greens,
      // then n blues. Samples are 16 bits wide, and multiplying by 257 stretches 0-255 exactly
      // over 0-65535: 128 becomes 32896.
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
                                         // The reducer gives 1 for white, the opposite of this
                                         // page's photometric setting, so the bytes just packed
                                         // are inverted. That also turns the zero padding into
                                         // ones, which the mask clears again: at width 10 the last
                                         // byte is ANDed with 0xFF << 6, that is 0xC0.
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
  // Counted only once the directory is written, so a page that failed does not let Close commit an
  // otherwise empty file.
  ++pages_;
  return rwOk;
}

int TTiffWriter::Close() {
  if (!impl_->tif) return rwCannotCreate;
  errno = 0;
  // TIFFClose returns nothing, so pending data is flushed first, while a write error can still be
  // seen. If the flush fails without an errno, EIO is reported in its place.
  const bool flushed = pages_ == 0 || TIFFFlush(impl_->tif) != 0;
  const int err = errno ? errno : EIO;
  TIFFClose(impl_->tif);
  impl_->tif = nullptr;
  if (pages_ == 0 || !flushed) {
    impl_->tmp.reset();
    return pages_ == 0 ? rwEncodeError : Failed(rwCannotCreate, err);
  }
  // Commit comes after TIFFClose, so everything is written and the descriptor closed before the
  // file takes the target's name.
  const int rc = impl_->tmp->Commit();
  impl_->tmp.reset();
  return rc;
}

}  // namespace kv
