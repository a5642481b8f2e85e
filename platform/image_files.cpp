#include "platform/image_files.h"

#include <gif_lib.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <set>

#include "platform/byte_reader.h"
#include "platform/file_util.h"
#include "platform/image_decode.h"
#include "platform/work_budget.h"

namespace kv {

const char* ImageKindText(int kind) {
  static const char* const kTexts[] = {"",
                                       "BMP/DIB",
                                       "BMP/DIB(RLE4)",
                                       "BMP/DIB(RLE8)",
                                       "JPEG(Base DCT)",
                                       "JPEG(Progressive DCT)",
                                       "GIF(87a)",
                                       "GIF(89a)",
                                       "TIFF(Non compression)",
                                       "TIFF(CCITTRLE)",
                                       "TIFF(GROUP3-1D)",
                                       "TIFF(GROUP3-2D)",
                                       "TIFF(GROUP4)",
                                       "TIFF(PACKBITS)",
                                       "TIFF(LZW)",
                                       "PNG",
                                       "FPX(Non compression)",
                                       "FPX(Single Color)",
                                       "FPX(JPEG)",
                                       "PCX",
                                       "WMF",
                                       "EMF",
                                       "DXF",
                                       "Exif(JPEG)",
                                       "SVG",
                                       "JPEG2000",
                                       "JPEG2000(Code Stream)"};
  if (kind < 0 || kind >= int(std::size(kTexts))) return "";
  return kTexts[kind];
}

namespace {

using namespace image_decode;

// ---- TIFF --------------------------------------------------------------------

// The library's complaints (errors and warnings) on this thread, counted:
// a row read while none came is whole. The last warning's text, for the
// rows it spoils (a fax decoder warns of a bad code word and goes on).
thread_local uint64_t tiffComplaints = 0;
thread_local std::string tiffWarning;

void NoteTiffWarning(const char* module, const char* fmt, va_list ap) {
  ++tiffComplaints;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  tiffWarning = std::string(module && *module ? std::string(module) + ": " : std::string()) + text;
}

int QuietTiff(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  NoteTiffWarning(module, fmt, ap);
  return 1;
}

// Keeps libtiff's first error text in the string its user data points to.

int TiffReason(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  ++tiffComplaints;
  auto* reason = static_cast<std::string*>(user);
  if (reason && reason->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *reason = std::string(module && *module ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;
}

// Whether a warning of the library names a tag that says what the pixels
// are or where they lie.
bool NamesPixelTag(const char* warning) {
  static constexpr const char* kPixelTags[] = {
      "\"ImageWidth\"",      "\"ImageLength\"",  "\"BitsPerSample\"",   "\"Compression\"",
      "\"Photometric",       "\"StripOffsets\"", "\"SamplesPerPixel\"", "\"RowsPerStrip\"",
      "\"StripByteCounts\"", "\"Planar",         "\"ColorMap\"",        "\"TileWidth\"",
      "\"TileLength\"",      "\"TileOffsets\"",  "\"TileByteCounts\"",  "\"ExtraSamples\"",
      "\"SampleFormat\"",    "\"Predictor\"",    "\"FillOrder\""};
  for (const char* tag : kPixelTags)
    if (std::strstr(warning, tag)) return true;
  return false;
}

// The warnings of a directory that a tag could not be read (a file cut
// short or damaged), which the library otherwise reads past: the first,
// and the first that loses a tag the pixels depend on.
struct TTiffTagLoss {
  std::string first, pixels;
  bool any() const { return !first.empty(); }
  void clear() { first.clear(), pixels.clear(); }
};

int TiffIoWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  NoteTiffWarning(module, fmt, copy);
  va_end(copy);
  auto* loss = static_cast<TTiffTagLoss*>(user);
  if (loss) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (std::strstr(text, "IO error") || std::strstr(text, "tag ignored")) {
      if (loss->first.empty()) loss->first = text;
      if (loss->pixels.empty() && NamesPixelTag(text)) loss->pixels = text;
    }
  }
  (void)module;
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// maxAlloc (when not 0) caps every single allocation of the library.
TiffPtr OpenTiff(const std::string& path, uint64_t maxAlloc = 0, std::string* reason = nullptr,
                 TTiffTagLoss* ioWarning = nullptr) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffReason, reason);
  if (ioWarning)
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffIoWarning, ioWarning);
  else
    TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiff, nullptr);
  if (maxAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<uint64_t>(maxAlloc, INT64_MAX)));
  TIFF* t = TIFFOpenExt(path.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

void TiffResolution(TIFF* t, int32_t& xDpi, int32_t& yDpi) {
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  const double f = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
  xDpi = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && xr > 0 && xr < 1e6 ? int32_t(std::lround(xr * f)) : 0;
  yDpi = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && yr > 0 && yr < 1e6 ? int32_t(std::lround(yr * f)) : 0;
}

int TiffKind(TIFF* t) {
  uint16_t c = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  switch (c) {
    case COMPRESSION_NONE: return ikTiffNone;
    case COMPRESSION_CCITTRLE: return ikTiffCcittRle;
    case COMPRESSION_CCITTFAX3: {
      uint32_t opts = 0;
      TIFFGetField(t, TIFFTAG_T4OPTIONS, &opts);
      return opts & GROUP3OPT_2DENCODING ? ikTiffGroup3_2D : ikTiffGroup3_1D;
    }
    case COMPRESSION_CCITTFAX4: return ikTiffGroup4;
    case COMPRESSION_PACKBITS: return ikTiffPackBits;
    case COMPRESSION_LZW: return ikTiffLzw;
    default: return ikTiffOther;
  }
}

int32_t TiffBitsPerPixel(TIFF* t) {
  uint16_t bps = 1, spp = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // Both are 16-bit: their product can pass the range of int32_t.
  return int32_t(std::min<int64_t>(int64_t(bps) * spp, INT32_MAX));
}

// Why a TIFF file that the library cannot open is unreadable, where its
// header tells: a file cut before its first directory says so.
std::string TiffOpenReason(const std::string& path, const std::string& library) {
  uint8_t h[16];
  std::size_t n = 0;
  const uint64_t size = FileSizeOf(path);
  if (ReadHead(path, h, sizeof h, n) && n >= 4 && (h[0] == 'I' || h[0] == 'M') && h[0] == h[1]) {
    TByteReader r(h, n);
    r.Seek(2);
    const bool little = h[0] == 'I';
    const uint16_t version = little ? r.Le16() : r.Be16();
    uint64_t first = 0;
    if (version == 42 && n >= 8) first = little ? r.Le32() : r.Be32();
    if (version == 43 && n >= 16) {
      r.Seek(8);
      const uint64_t a = little ? r.Le32() : r.Be32(), b = little ? r.Le32() : r.Be32();
      first = little ? a | b << 32 : a << 32 | b;
    }
    if ((version == 42 && n < 8) || (version == 43 && n < 16))
      return "it is cut short inside its header (" + std::to_string(size) + " bytes)";
    if (first >= size)
      return "it is cut short: its first directory, at byte " + std::to_string(first) +
             ", lies past the end of its " + std::to_string(size) + " bytes";
    // The directory's entries, counted at its start, past the end.
    uint8_t count[8];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t countBytes = version == 42 ? 2 : 8, entry = version == 42 ? 12 : 20;
    bool cut = false;
    uint64_t entries = 0;
    if (f && std::fseek(f, long(first), SEEK_SET) == 0 && std::fread(count, 1, countBytes, f) == countBytes) {
      TByteReader c(count, countBytes);
      entries = version == 42 ? (little ? c.Le16() : c.Be16()) : (little ? c.Le32() : c.Be32());
      cut = first + countBytes + entries * entry > size;
    } else {
      cut = true;
    }
    if (f) std::fclose(f);
    if (cut)
      return "it is cut short inside its first directory, at byte " + std::to_string(first) + " of its " +
             std::to_string(size) + " bytes";
  }
  return library.empty() ? std::string() : "it is damaged (" + library + ")";
}

bool TiffInfo(const std::string& path, TImageFileInfo& info, std::string* reason) {
  TiffPtr t = OpenTiff(path, 0, reason);
  if (!t) {
    if (reason) *reason = TiffOpenReason(path, *reason);
    return false;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  info.width = int32_t(std::min<uint32_t>(w, 0x7FFFFFFF));
  info.height = int32_t(std::min<uint32_t>(h, 0x7FFFFFFF));
  info.bitsPerPixel = TiffBitsPerPixel(t.get());
  TiffResolution(t.get(), info.xDpi, info.yDpi);
  info.kind = TiffKind(t.get());
  info.pages = int32_t(TIFFNumberOfDirectories(t.get()));
  return true;
}

// Whether the page's pixel data, as declared, can come out of the bytes of
// its strips or tiles: their byte counts (each cut at the end of the file,
// the sum at the file's size) times the most the compression can expand.
// A strip that an earlier page of the file used gives this page nothing,
// so pages that share one strip cannot each expand it again.
bool TiffDataCanFill(TIFF* t, uint32_t h, uint64_t fileSize, std::set<uint64_t>& strips) {
  const uint64_t rowBytes = uint64_t(std::max<tmsize_t>(TIFFRasterScanlineSize64(t), 0));
  uint64_t declared = 0;
  if (!CheckedMultiply(rowBytes, h, declared)) return false;
  const uint32_t pieces = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < pieces && bytes < fileSize; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &err);
    if (err) break;
    const uint64_t count = std::min<uint64_t>(TIFFGetStrileByteCountWithErr(t, i, &err), fileSize);
    if (err) break;
    if (count > 0 && strips.insert(offset).second) bytes += count;
  }
  bytes = std::min(bytes, fileSize);
  uint16_t c = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  uint64_t bound = 0;
  switch (c) {
    case COMPRESSION_NONE: bound = bytes * 2; break;       // a file cut short keeps its first half
    case COMPRESSION_PACKBITS: bound = bytes * 64; break;  // two bytes give at most 128
    case COMPRESSION_LZW: bound = LzwBound(bytes, 9); break;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: bound = bytes * 1032; break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // A blank row can take a single bit.
      bound = SaturatedProduct(bytes * 8, rowBytes);
      break;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: bound = bytes * 1536; break;  // a bit per 8 x 8 block of 3 bytes
    default: bound = bytes << 15; break;
  }
  return declared <= kExpansionMargin || declared - kExpansionMargin <= bound;
}

// The scratch memory the library takes to decode one strip or tile.
uint64_t TiffPieceBytes(TIFF* t) {
  uint16_t spp = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const int64_t piece = TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t);
  return SaturatedProduct(uint64_t(std::max<int64_t>(piece, 0)), planar == PLANARCONFIG_SEPARATE ? spp : 1);
}

// The rows of a strip of the page that decode before its damage: the
// strip is read again on a handle of its own, one row at a time.
uint32_t TiffStripRowsBeforeDamage(TIFF* t, uint32_t first, uint32_t rows) {
  uint16_t planar = PLANARCONFIG_CONTIG, c = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  if (planar != PLANARCONFIG_CONTIG || c == COMPRESSION_JPEG || c == COMPRESSION_OJPEG) return 0;
  TiffPtr again = OpenTiff(TIFFFileName(t), uint64_t(16) << 20);
  if (!again || !TIFFSetDirectory(again.get(), TIFFCurrentDirectory(t))) return 0;
  const tmsize_t line = TIFFScanlineSize(again.get());
  if (line <= 0) return 0;
  std::vector<uint8_t> row;
  try {
    row.resize(std::size_t(line));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // A row the library complained of, even one it went on past, is not
  // whole.
  uint32_t good = 0;
  for (; good < rows; ++good) {
    const uint64_t complaints = tiffComplaints;
    if (TIFFReadScanline(again.get(), row.data(), first + good, 0) < 0 || complaints != tiffComplaints) break;
  }
  return good;
}

// The size of the pieces a page is stored in: a tile, or a strip of the
// page's width (its rows no more than the page's).
void TiffPieceSize(TIFF* t, uint32_t w, uint32_t h, uint32_t& pw, uint32_t& ph) {
  pw = w;
  ph = 0;
  if (TIFFIsTiled(t)) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &pw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &ph);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &ph);
    ph = std::min(std::max(ph, 1u), h);
  }
}

// A pixel of the library's RGBA interface laid on white paper, as blue,
// green, red. The interface gives every layout's colour multiplied by its
// alpha (associated or not in the file), so what shows through is white
// times 255 - alpha; a page without alpha has 255 everywhere.
void PutOnPaper(uint32_t px, uint8_t* dst) {
  const uint32_t paper = 255 - TIFFGetA(px);
  dst[0] = uint8_t(std::min<uint32_t>(255, TIFFGetB(px) + paper));
  dst[1] = uint8_t(std::min<uint32_t>(255, TIFFGetG(px) + paper));
  dst[2] = uint8_t(std::min<uint32_t>(255, TIFFGetR(px) + paper));
}

// The bytes (or pixels) LZW codes give, counted without decoding them:
// codes from `read` (the next code of the width asked; false at the
// data's end) to the end code. Codes below `roots` stand for themselves,
// then come the clear and end codes; `early` widens the codes one code
// before the table needs it (TIFF's way). -1 for a code the table does not
// hold yet.
template <typename TReadCode>
int64_t LzwLength(uint32_t roots, uint32_t firstWidth, bool early, TReadCode read) {
  const uint32_t clear = roots, end = roots + 1;
  std::vector<uint32_t> length(4096, 1);
  uint32_t width = firstWidth, next = clear + 2, code = 0;
  int64_t previous = -1, out = 0;
  while (read(width, code)) {
    if (code == clear) {
      width = firstWidth, next = clear + 2, previous = -1;
      continue;
    }
    if (code == end) return out;
    if (previous < 0) {
      if (code > clear) return -1;
      out += 1, previous = code;
      continue;
    }
    if (code > next) return -1;
    out += code == next ? length[std::size_t(previous)] + 1 : length[code];
    if (next < 4096) {
      length[next] = length[std::size_t(previous)] + 1;
      if ((early ? ++next + 1 : ++next) >= (1u << width) && width < 12) ++width;
    }
    previous = code;
  }
  return out;
}

// The bytes a TIFF strip's LZW data decodes to (codes of 9 to 12 bits,
// most significant bit first). Old-style data (least significant bit
// first, which the library also reads) is not walked: 0.
int64_t TiffLzwLength(const uint8_t* d, std::size_t n) {
  if (n >= 2 && d[0] == 0 && (d[1] & 1)) return 0;
  std::size_t at = 0;
  uint32_t bits = 0, have = 0;
  return LzwLength(256, 9, true, [&](uint32_t width, uint32_t& code) {
    while (have < width && at < n) bits = bits << 8 | d[at++], have += 8;
    if (have < width) return false;
    code = bits >> (have - width) & ((1u << width) - 1);
    have -= width;
    bits &= (1u << have) - 1;
    return true;
  });
}

// Why a Deflate or LZW strip or tile (x0, y0 in it, `rows` rows of a strip)
// is damaged where the library does not look; empty when it is sound, or
// of another compression. The library stops decoding once it has the
// piece's bytes: a Deflate piece is inflated here to its end and its
// checksum; an LZW piece (which has none) is walked here to its end code,
// and the bytes its codes give must be those its rows take, as a changed
// byte's codes almost never give.
namespace {

// The damage of one plane's strip or tile (sample: its plane, 0 for pixels
// stored together).
std::string TiffPlanePieceDamage(TIFF* t, uint64_t fileSize, bool tiled, uint32_t x0, uint32_t y0,
                                 uint32_t rows, uint16_t sample) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  const bool deflate = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
  if (!deflate && compression != COMPRESSION_LZW) return {};
  const std::string damaged =
      deflate ? "its Deflate data is damaged or fails its checksum" : "its LZW data is damaged";
  const uint32_t piece = tiled ? TIFFComputeTile(t, x0, y0, 0, sample) : TIFFComputeStrip(t, y0, sample);
  int err = 0;
  const uint64_t offset = TIFFGetStrileOffsetWithErr(t, piece, &err);
  const uint64_t size = err ? 0 : TIFFGetStrileByteCountWithErr(t, piece, &err);
  // A piece the file holds only in part is not whole.
  if (err || size == 0 || !DeclaredSpanFits(offset, size, fileSize)) return damaged;
  std::vector<uint8_t> raw;
  try {
    raw.resize(std::size_t(size));
  } catch (const std::bad_alloc&) {
    return damaged;
  }
  const tmsize_t got = tiled ? TIFFReadRawTile(t, piece, raw.data(), tmsize_t(size))
                             : TIFFReadRawStrip(t, piece, raw.data(), tmsize_t(size));
  if (got <= 0) return damaged;
  if (!deflate) {
    const int64_t length = TiffLzwLength(raw.data(), std::size_t(got));
    if (length == 0) return {};
    // A strip's rows, or (as some writers fill the last strip) a whole
    // strip's; a tile is whole.
    uint32_t perStrip = rows;
    if (!tiled) TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &perStrip);
    const uint64_t want = tiled ? TIFFTileSize64(t) : TIFFVStripSize64(t, rows);
    const uint64_t full = tiled ? want : TIFFVStripSize64(t, std::max(perStrip, rows));
    if (length > 0 && (uint64_t(length) == want || uint64_t(length) == full)) return {};
    return length < 0 ? damaged + ": a code its table does not hold"
                      : damaged + ": its codes give " + std::to_string(length) +
                            " bytes where its rows take " + std::to_string(want);
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return damaged;
  z.next_in = raw.data();
  z.avail_in = uInt(got);
  uint8_t out[16384];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ends before the stream does
  }
  inflateEnd(&z);
  return r == Z_STREAM_END ? std::string() : damaged;
}

}  // namespace

std::string TiffPieceDamage(TIFF* t, uint64_t fileSize, bool tiled, uint32_t x0, uint32_t y0, uint32_t rows) {
  // Samples stored plane by plane have a piece in every plane: each is
  // walked, and the first damage names its plane.
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint16_t>(samples, 1) : 1;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    const std::string damage = TiffPlanePieceDamage(t, fileSize, tiled, x0, y0, rows, plane);
    if (damage.empty()) continue;
    return planes == 1 ? damage
                       : damage + " in plane " + std::to_string(plane + 1) + " of " + std::to_string(planes);
  }
  return {};
}

// Reads a page of any layout through the library's RGBA interface, one
// strip or tile at a time, into the page's 24-bit rows. A strip or tile the
// library cannot decode is paper, never the zeroes of a buffer or rows
// decoded from the data it rejected; of a strip, the rows before its damage
// are kept. The first damaged piece is named in the page's damage.
bool TiffRgbaPieces(TIFF* t, uint64_t fileSize, uint32_t w, uint32_t h, TImagePage& p) {
  const bool tiled = TIFFIsTiled(t);
  uint32_t pw = 0, ph = 0;
  TiffPieceSize(t, w, h, pw, ph);
  if (pw == 0 || ph == 0) return false;
  std::vector<uint32_t> piece;
  try {
    piece.resize(std::size_t(pw) * ph);
  } catch (const std::bad_alloc&) {
    return Refuse(p, TPageRefusal::OutOfMemory);
  }
  BlankRows(p, 0, int32_t(h));
  // Copies rows [from, to) of the piece at (x0, y0), whose raster holds
  // `rows` rows bottom-up (its last row the piece's first).
  auto copy = [&](uint32_t x0, uint32_t y0, uint32_t rows, uint32_t from, uint32_t to) {
    const uint32_t cols = std::min(pw, w - x0);
    for (uint32_t k = from; k < to && y0 + k < h; ++k) {
      const uint32_t* src = piece.data() + std::size_t(rows - 1 - k) * pw;
      uint8_t* dst = Row(p, int32_t(h - 1 - (y0 + k))) + std::size_t(x0) * 3;
      for (uint32_t x = 0; x < cols; ++x, dst += 3) PutOnPaper(src[x], dst);
    }
  };
  uint32_t damaged = 0, count = 0;
  bool anyRow = false;
  std::string first;
  for (uint32_t y0 = 0; y0 < h; y0 += ph) {
    for (uint32_t x0 = 0; x0 < w; x0 += pw) {
      ++count;
      const uint32_t rows = tiled ? ph : std::min(ph, h - y0);
      const std::string pieceDamage = TiffPieceDamage(t, fileSize, tiled, x0, y0, rows);
      const bool whole = pieceDamage.empty();
      const uint64_t complaints = tiffComplaints;
      tiffWarning.clear();
      const bool read = whole && (tiled ? TIFFReadRGBATileExt(t, x0, y0, piece.data(), 1)
                                        : TIFFReadRGBAStripExt(t, y0, piece.data(), 1));
      if (read && complaints == tiffComplaints) {
        copy(x0, y0, rows, 0, rows);
        anyRow = true;
        continue;
      }
      // Read with a warning (the library went on past damage) or not read:
      // the rows before the damage, the rest paper.
      const std::string warning = read ? tiffWarning : std::string();
      uint32_t good = 0;
      if (whole && !tiled && (good = TiffStripRowsBeforeDamage(t, y0, rows)) > 0) {
        if (!read) {
          std::fill(piece.begin(), piece.end(), 0xFFFFFFFFu);
          TIFFReadRGBAStripExt(t, y0, piece.data(), 0);
        }
        copy(x0, y0, rows, 0, good);
        anyRow = true;
      }
      if (damaged++ == 0) {
        first = tiled ? "tile " + std::to_string(count) + " (rows " + std::to_string(y0 + 1) + " to " +
                            std::to_string(std::min(h, y0 + ph)) + ") cannot be decoded"
                      : "rows " + std::to_string(y0 + good + 1) + " to " + std::to_string(y0 + rows) +
                            " of " + std::to_string(h) + " cannot be decoded";
        if (!whole) first += " (" + pieceDamage + ")";
        if (!warning.empty()) first += " (" + warning + ")";
      }
    }
  }
  if (damaged)
    p.damage =
        first +
        (damaged > 1 ? " (and " + std::to_string(damaged - 1) + (tiled ? " tiles" : " strips") + " more)"
                     : std::string()) +
        "; they are left blank";
  // Not one row: nothing of the page can be drawn.
  return anyRow;
}

// The size of one strip or tile as RGBA pixels.
uint64_t TiffRgbaPieceBytes(TIFF* t, uint32_t w, uint32_t h) {
  uint32_t pw = 0, ph = 0;
  TiffPieceSize(t, w, h, pw, ph);
  return uint64_t(pw) * ph * 4;
}

// Whether an uncompressed page's strips or tiles declare fewer bytes than
// their rows take: the header contradicts its data (a width one changed
// byte made wider), which no row of it can be read past; `why` says so.
bool TiffHeaderContradictsData(TIFF* t, uint32_t w, uint32_t h, std::string& why) {
  uint16_t c = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
  if (c != COMPRESSION_NONE) return false;
  const bool tiled = TIFFIsTiled(t);
  const int64_t line = TIFFScanlineSize(t), tile = tiled ? int64_t(TIFFTileSize64(t)) : 0;
  uint32_t rows = h;
  if (!tiled) TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
  if (line <= 0 || rows == 0) return false;
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (uint32_t i = 0; i < pieces; ++i) {
    int err = 0;
    const uint64_t count = TIFFGetStrileByteCountWithErr(t, i, &err);
    if (err) return false;
    const uint64_t inStrip =
        tiled ? 0 : std::min<uint64_t>(rows, h - std::min<uint64_t>(h, uint64_t(i) * rows));
    const uint64_t need = tiled ? uint64_t(tile) : inStrip * uint64_t(line);
    if (count > 0 && count < need) {
      why = "its header is damaged: " + std::string(tiled ? "tile " : "strip ") + std::to_string(i + 1) +
            " holds " + std::to_string(count) + " bytes, and its " +
            (tiled ? std::string("pixels")
                   : std::to_string(inStrip) + " rows of " + std::to_string(w) + " pixels") +
            " take " + std::to_string(need);
      return true;
    }
  }
  return false;
}

bool TiffPage(TIFF* t, uint64_t fileSize, std::set<uint64_t>& strips, TMemoryBudget& budget, TImagePage& p) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) return false;
  Declare(p, w, h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  const bool hasPhoto = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
  p.fileBitsPerPixel = TiffBitsPerPixel(t);
  TiffResolution(t, p.xDpi, p.yDpi);
  if (w == 0 || h == 0) return false;
  if (TiffHeaderContradictsData(t, w, h, p.damage)) return false;
  if (!TiffDataCanFill(t, h, fileSize, strips)) return Refuse(p, TPageRefusal::DataShort);
  TBudgetHold hold(budget);
  if (bps == 1 && spp == 1 && !TIFFIsTiled(t) &&
      (!hasPhoto || photo == PHOTOMETRIC_MINISWHITE || photo == PHOTOMETRIC_MINISBLACK)) {
    // Rows are decoded one at a time, straight into the page.
    if (StrideOf(w, 1) > kMaxImagePageBytes / h) return Refuse(p, TPageRefusal::TooLarge);
    if (!hold.Take(StrideOf(w, 1) * h + StrideOf(w, 1))) return Refuse(p, TPageRefusal::OverBudget);
    if (!AllocatePage(p, w, h, 1)) return false;
    const tmsize_t line = TIFFScanlineSize(t);
    if (line <= 0 || uint64_t(line) > StrideOf(w, 1)) return false;
    const bool minIsBlack = photo == PHOTOMETRIC_MINISBLACK && hasPhoto;
    p.palette = minIsBlack ? std::vector<uint32_t>{kBlack, kWhite} : std::vector<uint32_t>{kWhite, kBlack};
    // The page starts as paper; a row is drawn only when the library
    // decoded it whole without a complaint. A row that fails leaves the rest
    // of its strip paper (a fax or LZW decoder cannot find its place again
    // inside a strip) and the next strip is read.
    const uint8_t paper = minIsBlack ? 0xFF : 0x00;
    for (uint32_t y = 0; y < h; ++y) std::memset(Row(p, int32_t(y)), paper, StrideOf(w, 1));
    uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
    std::vector<uint8_t> row(StrideOf(w, 1));
    uint32_t read = 0, firstBad = h, blank = 0;
    std::string why;  // the library's warning at the first row that failed
    bool stripWhole = true;
    std::string stripDamage;
    for (uint32_t y = 0; y < h; ++y) {
      if (y % rowsPerStrip == 0) {
        stripDamage = TiffPieceDamage(t, fileSize, false, 0, y, std::min(rowsPerStrip, h - y));
        stripWhole = stripDamage.empty();
      }
      const uint64_t complaints = tiffComplaints;
      tiffWarning.clear();
      if (stripWhole && TIFFReadScanline(t, row.data(), y, 0) >= 0 && complaints == tiffComplaints) {
        std::memcpy(Row(p, int32_t(h - 1 - y)), row.data(), std::size_t(line));
        ++read;
        continue;
      }
      if (firstBad == h) why = stripWhole ? tiffWarning : stripDamage;
      firstBad = std::min(firstBad, y);
      const uint32_t next = std::min<uint64_t>(h, (uint64_t(y) / rowsPerStrip + 1) * rowsPerStrip);
      blank += next - y;
      y = next - 1;
    }
    const std::string warned = why.empty() ? std::string() : " (" + why + ")";
    if (read == 0) {
      p.damage = "no row of it can be decoded" + warned;
      return false;
    }
    if (blank > 0)
      p.damage = "row " + std::to_string(firstBad + 1) + " of " + std::to_string(h) + " cannot be decoded" +
                 warned + "; " + std::to_string(blank) + " rows are left blank";
    return true;
  }
  if (uint64_t(w) * h > kMaxImagePageBytes / 4) return Refuse(p, TPageRefusal::TooLarge);
  // The page, the RGBA copy of one strip or tile and the library's buffer.
  const uint64_t piece = std::min(TiffPieceBytes(t), uint64_t(UINT32_MAX) << 16);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  const uint64_t rgbaBytes =
      orientation == ORIENTATION_TOPLEFT ? TiffRgbaPieceBytes(t, w, h) : uint64_t(w) * h * 4;
  if (!hold.Take(StrideOf(w, 24) * h + rgbaBytes + piece)) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, w, h, 24)) return false;
  if (orientation == ORIENTATION_TOPLEFT) return TiffRgbaPieces(t, fileSize, w, h, p);
  // Another orientation: the whole image at once, turned by the library;
  // what it cannot decode stays paper.
  std::vector<uint32_t> rgba;
  try {
    rgba.assign(std::size_t(w) * h, 0xFFFFFFFFu);
  } catch (const std::bad_alloc&) {
    return Refuse(p, TPageRefusal::OutOfMemory);
  }
  if (!TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_BOTLEFT, 1))
    p.damage = "its data cannot be decoded";
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* src = rgba.data() + std::size_t(y) * w;
    uint8_t* dst = Row(p, int32_t(y));
    for (uint32_t x = 0; x < w; ++x, dst += 3) PutOnPaper(src[x], dst);
  }
  return true;
}

int32_t TiffPages(const std::string& path, const TPageOut& out, TMemoryBudget& budget) {
  // No single allocation of the library passes what the drawing has left
  // (or 16 MiB, enough to read any directory).
  std::string error;       // the library's first complaint while a page is read
  TTiffTagLoss ioWarning;  // tags of the page's directory that could not be read
  TiffPtr t = OpenTiff(path, std::max<uint64_t>(budget.Left(), uint64_t(16) << 20), &error, &ioWarning);
  if (!t) return 0;
  const uint64_t fileSize = FileSizeOf(path);
  int32_t n = 0;
  std::set<uint64_t> strips;  // offsets of the strips and tiles pages have used
  do {
    TImagePage p;
    error.clear();
    uint16_t photo = 0;
    bool ok;
    if (ioWarning.any() &&
        (!ioWarning.pixels.empty() ||
         (TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photo) && photo == PHOTOMETRIC_PALETTE))) {
      // The colours of its pixels, their depth or where they lie are lost
      // with the tag: not drawn as guesses (a directory cut short drew a
      // solid page from the library's defaults).
      uint32_t w = 0, h = 0;
      TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
      Declare(p, w, h);
      p.damage = "it is cut short or damaged (" +
                 (ioWarning.pixels.empty() ? ioWarning.first : ioWarning.pixels) +
                 "), so the colours of its pixels are not known";
      ok = false;
    } else {
      ok = TiffPage(t.get(), fileSize, strips, budget, p);
      if (ok && ioWarning.any())
        p.damage = p.damage.empty() ? ioWarning.first : ioWarning.first + " (" + p.damage + ")";
    }
    ioWarning.clear();
    // The decoder goes on past data it cannot read (the rows stay paper)
    // and says so: the page is drawn and its damage named.
    if ((ok || !p.damage.empty()) && !error.empty())
      p.damage = p.damage.empty() ? error : error + " (" + p.damage + ")";
    out(n++, ok, p);
    if (TIFFLastDirectory(t.get())) break;
    // A directory the last one points to that cannot be read is a page
    // lost, with every page after it: named, never dropped.
    error.clear();
    if (!TIFFReadDirectory(t.get())) {
      TImagePage lost;
      lost.damage = "its directory cannot be read" + (error.empty() ? std::string() : " (" + error + ")") +
                    ", nor any page after it";
      out(n++, false, lost);
      break;
    }
  } while (true);
  return n;
}

// ---- PNG ----------------------------------------------------------------------

bool PngInfo(const std::string& path, TImageFileInfo& info, std::string* reason = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (reason) *reason = ErrorText(errno);
    return false;
  }
  uint8_t head[33];
  bool ok = std::fread(head, 1, 33, f) == 33 && std::memcmp(head + 12, "IHDR", 4) == 0;
  if (ok) {
    TByteReader ihdr = TByteReader(head, sizeof head).At(16);
    info.width = int32_t(std::min<uint32_t>(ihdr.Be32(), 0x7FFFFFFF));
    info.height = int32_t(std::min<uint32_t>(ihdr.Be32(), 0x7FFFFFFF));
    const int depth = ihdr.U8(), type = ihdr.U8();
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    info.bitsPerPixel = depth * channels;
    info.kind = ikPng;
    info.pages = 1;
    // pHYs comes before the image data; walk the chunks up to IDAT.
    uint8_t chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      const uint32_t len = TByteReader(chunk, sizeof chunk).Be32();
      if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
      if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && len == 9) {
        uint8_t phys[9];
        if (std::fread(phys, 1, 9, f) == 9 && phys[8] == 1) {
          TByteReader r(phys, sizeof phys);
          info.xDpi = DpiFromPerMetre(r.Be32());
          info.yDpi = DpiFromPerMetre(r.Be32());
        }
        break;
      }
      if (len > 0x7FFFFFFF || std::fseek(f, long(len) + 4, SEEK_CUR) != 0) break;
    }
  }
  std::fclose(f);
  if (!ok && reason) *reason = "the PNG header is cut short or has no IHDR chunk";
  return ok;
}

// libpng's row reader for a file the one-call reader refused: the rows
// read before the damage, with the library's reason.
struct TPngRows {
  std::jmp_buf jump;
  char message[256] = {};
  char warning[256] = {};  // the first warning that names damage
  int32_t rowsRead = 0;    // complete rows of the last pass begun
  int passes = 1, pass = 0;
  bool anyRow = false;
  std::FILE* file = nullptr;
  uint64_t at = 0;                                        // bytes of the file read
  uint64_t limit = std::numeric_limits<uint64_t>::max();  // bytes that may be read
  bool count = false;                                     // the rows are only counted: the page has none yet
};

void PngRowsError(png_structp png, png_const_charp text) {
  auto* r = static_cast<TPngRows*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", text ? text : "the PNG data is damaged");
  std::longjmp(r->jump, 1);
}

// Whether a warning of the PNG library names damage: one about a colour
// profile the program does not use does not.
bool PngWarningIsDamage(const char* text) {
  return text && text[0] && !std::strstr(text, "profile") && std::strncmp(text, "iCCP", 4) != 0 &&
         std::strncmp(text, "sRGB", 4) != 0;
}

void PngRowsWarning(png_structp png, png_const_charp text) {
  auto* r = static_cast<TPngRows*>(png_get_error_ptr(png));
  if (!r->warning[0] && PngWarningIsDamage(text)) std::snprintf(r->warning, sizeof r->warning, "%s", text);
}

// Reads the file up to the limit, counting what was read.
void PngRowsRead(png_structp png, png_bytep data, png_size_t n) {
  auto* r = static_cast<TPngRows*>(png_get_io_ptr(png));
  if (r->at + n > r->limit) png_error(png, "the data after the damaged chunk is not read");
  if (std::fread(data, 1, n, r->file) != n) png_error(png, "Read Error");
  r->at += n;
}

// A walk over a PNG's chunks from its signature, checking each whole
// chunk's checksum: where it stopped and why.
struct TPngWalk {
  uint64_t damagedData = 0;  // the data of the first chunk whose checksum fails (0: none)
  std::string what;          // that chunk, named
  bool ended = false;        // its end chunk (IEND) was reached, sound
  uint64_t cutChunk = 0;     // the chunk the file ends inside (0: none)
  std::string cutType;
};

// Which checksums a walk takes: of the critical chunks only, looking for
// the damage the library stopped at (it drops an ancillary chunk that fails
// with a warning); or, after the library read the picture (whose chunks it
// checked), of every chunk but the image data.
enum class TPngSums { Critical, AllButImageData };

// Walks the chunks that start before byte `at` (to the end chunk).
TPngWalk PngWalkChunks(std::FILE* f, uint64_t at, TPngSums sums) {
  TPngWalk w;
  uint64_t off = 8;
  uint8_t head[8];
  uint8_t piece[1 << 16];
  while (off < at && std::fseek(f, long(off), SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
    const uint64_t len = TByteReader(head, sizeof head).Be32();
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (len > 0x7FFFFFFF) {
      w.damagedData = off + 8;
      w.what =
          "its chunk at byte " + std::to_string(off) + " declares a length past the format's limit (damaged)";
      return w;
    }
    // A chunk the file holds only in part is cut short, not damaged: its
    // declared length is checked against the bytes left before any is read.
    if (!DeclaredFitsInFile(f, off + 8, len + 4)) {
      w.cutChunk = off;
      w.cutType = type;
      return w;
    }
    if (sums == TPngSums::Critical ? (head[4] & 0x20) != 0 : type == "IDAT") {
      off += 12 + len;
      continue;
    }
    // The checksum is taken piece by piece: nothing is sized by the length.
    uLong crc = crc32(0L, head + 4, 4);
    for (uint64_t left = len; left > 0;) {
      const std::size_t n = std::size_t(std::min<uint64_t>(left, sizeof piece));
      if (std::fread(piece, 1, n, f) != n) return w;
      crc = crc32(crc, piece, uInt(n));
      left -= n;
    }
    uint8_t stored[4];
    if (std::fread(stored, 1, 4, f) != 4) return w;
    if (crc != TByteReader(stored, 4).Be32()) {
      w.damagedData = off + 8;
      w.what = "its " + type + " chunk at byte " + std::to_string(off) + " fails its checksum (damaged)";
      return w;
    }
    if (type == "IEND") {
      w.ended = true;
      return w;
    }
    off += 12 + len;
  }
  return w;
}

// The offset of the data of the first critical chunk before byte `at`
// whose checksum fails (0 when every whole one up to there is sound): the
// data a decoder read past before it found the damage, or found it by the
// checksum.
uint64_t PngDamagedChunkData(std::FILE* f, uint64_t at, std::string& what) {
  TPngWalk w = PngWalkChunks(f, at, TPngSums::Critical);
  if (w.damagedData) what = std::move(w.what);
  return w.damagedData;
}

// Of a PNG whose picture was read whole: damage in the chunks the library
// did not read (those after the image data, checked to the end chunk), or
// a file that ends before its end chunk. Empty when the file is sound.
std::string PngTailDamage(const std::string& path, uint64_t fileSize) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  const TPngWalk w = PngWalkChunks(f, UINT64_MAX, TPngSums::AllButImageData);
  std::fclose(f);
  if (w.ended) return {};
  if (w.damagedData) return w.what + "; the picture is whole";
  const std::string where =
      w.cutChunk ? ", inside its " + w.cutType + " chunk at byte " + std::to_string(w.cutChunk) : "";
  return "its data ends at byte " + std::to_string(fileSize) + where +
         ", before its end chunk (IEND): it is cut short; the picture is whole";
}

// Reads the rows of a PNG into the page (24-bit BGR, bottom-up, alpha laid
// over white) until the end or the first damage. `rgba` holds one row.
// Only plain data lives in this frame: the library leaves it by longjmp.
void ReadPngRows(std::FILE* f, TImagePage& p, uint8_t* rgba, TPngRows& r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngRowsError, PngRowsWarning);
  if (!png) return;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(r.jump)) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return;
  }
  r.file = f;
  r.at = 0;
  png_set_read_fn(png, &r, PngRowsRead);
  // The image data read in small pieces: a cut chunk still gives the rows
  // its first bytes hold.
  png_set_compression_buffer_size(png, 128);
  png_read_info(png, info);
  if (int32_t(png_get_image_width(png, info)) != p.width ||
      int32_t(png_get_image_height(png, info)) != p.height)
    png_error(png, "the header changed while it was read");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  r.passes = passes;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(p.width) * 4) png_error(png, "unexpected row layout");
  for (int pass = 0; pass < passes; ++pass) {
    r.rowsRead = 0;
    r.pass = pass;
    for (int32_t y = 0; y < p.height; ++y) {
      if (r.count) {
        png_read_row(png, rgba, nullptr);
        r.rowsRead = y + 1;
        r.anyRow = true;
        continue;
      }
      uint8_t* row = Row(p, p.height - 1 - y);
      // An interlaced pass adds to what the row holds: the row goes back to
      // RGBA first.
      if (passes > 1 && pass > 0)
        for (int32_t x = 0; x < p.width; ++x) {
          rgba[4 * x] = row[3 * x + 2];
          rgba[4 * x + 1] = row[3 * x + 1];
          rgba[4 * x + 2] = row[3 * x];
          rgba[4 * x + 3] = 0xFF;
        }
      png_read_row(png, rgba, nullptr);
      for (int32_t x = 0; x < p.width; ++x) {
        const uint32_t a = rgba[4 * x + 3];
        row[3 * x] = OverPaper(rgba[4 * x + 2], a);
        row[3 * x + 1] = OverPaper(rgba[4 * x + 1], a);
        row[3 * x + 2] = OverPaper(rgba[4 * x], a);
      }
      r.rowsRead = y + 1;
      r.anyRow = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

// The page of a PNG the one-call reader refused (`why`: its reason), as far
// as its rows can be read; false when not one row can.
bool PngPartPage(const std::string& path, const std::string& why, TImagePage& p) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  BlankRows(p, 0, p.height);
  std::vector<uint8_t> rgba;
  try {
    rgba.resize(std::size_t(p.width) * 4);
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return false;
  }
  TPngRows r;
  ReadPngRows(f, p, rgba.data(), r);
  std::string reason = r.message[0] ? r.message : why;
  // A chunk its checksum rejects gives nothing, whether the checksum or the
  // decoder found the damage first: the rows are read again up to the start
  // of its data.
  if (std::string damaged; const uint64_t start = PngDamagedChunkData(f, r.at, damaged)) {
    reason = damaged;
    BlankRows(p, 0, p.height);
    r = TPngRows();
    r.limit = start;
    if (std::fseek(f, 0, SEEK_SET) == 0) ReadPngRows(f, p, rgba.data(), r);
  }
  std::fclose(f);
  // A warning the library gave on the way (an ancillary chunk it dropped)
  // is named beside the damage that ended the rows.
  const std::string also = r.warning[0] && reason.find(r.warning) == std::string::npos
                               ? std::string("; ") + r.warning
                               : std::string();
  if (!r.anyRow) {
    if (!reason.empty()) p.damage = reason + " before its first row" + also;
    return false;
  }
  std::string where = RowsCutText(r.rowsRead, p.height);
  if (r.passes > 1)
    where = "in pass " + std::to_string(r.pass + 1) + " of " + std::to_string(r.passes) + ", " + where;
  p.damage = (reason.empty() ? where : reason + " (" + where + ")") + also;
  return true;
}

// The whole rows (of the first pass, when interlaced) that a PNG whose
// data cannot fill its page holds: a file cut short.
int64_t PngRowsHeld(const std::string& path, uint32_t w, uint32_t h) {
  if (uint64_t(w) * 4 > uint64_t(64) << 20) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<uint8_t> rgba;
  TPngRows r;
  r.count = true;
  try {
    rgba.resize(std::size_t(w) * 4);
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return 0;
  }
  TImagePage p;
  p.width = int32_t(w);
  p.height = int32_t(h);
  ReadPngRows(f, p, rgba.data(), r);
  std::fclose(f);
  return r.passes > 1 && r.pass == 0 ? r.rowsRead : r.passes > 1 ? h : r.rowsRead;
}

// A page of 32-bit BGRA pixels laid over white paper, in place, into the
// page's 24-bit rows: each colour is c * a + 255 * (1 - a) in the pixel's
// own values.
void ComposeOverPaper(TImagePage& p) {
  const uint64_t from = StrideOf(p.width, 32), to = StrideOf(p.width, 24);
  // A row's 24-bit bytes never lie past its 32-bit ones: the rows go first
  // to last, each left to right, over the bytes already read.
  for (int64_t y = 0; y < p.height; ++y) {
    const uint8_t* in = p.bits.data() + uint64_t(y) * from;
    uint8_t* out = p.bits.data() + uint64_t(y) * to;
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t a = in[4 * x + 3];
      const uint8_t b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2];
      out[3 * x] = OverPaper(b, a);
      out[3 * x + 1] = OverPaper(g, a);
      out[3 * x + 2] = OverPaper(r, a);
    }
    std::fill(out + 3 * uint64_t(p.width), out + to, uint8_t(0));
  }
  p.bits.resize(to * uint64_t(p.height));
  p.bitsPerPixel = 24;
}

int32_t PngPages(const std::string& path, const TPageOut& out, TMemoryBudget& budget) {
  TImageFileInfo info;
  if (!PngInfo(path, info)) return 0;
  const uint64_t fileSize = FileSizeOf(path);
  TImagePage p;
  p.fileBitsPerPixel = info.bitsPerPixel;
  p.xDpi = info.xDpi;
  p.yDpi = info.yDpi;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_file(&img, path.c_str()) != 0;
  if (!ok) {
    // Refused before any row: named, by the chunk whose checksum fails when
    // one does (a damaged header was "its data could not be decoded").
    Declare(p, info.width, info.height);
    std::string damaged;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      PngDamagedChunkData(f, fileSize, damaged);
      std::fclose(f);
    }
    p.damage = !damaged.empty() ? damaged : img.message[0] ? std::string(img.message) : std::string();
  } else {
    TBudgetHold hold(budget);
    // Pixels with alpha are read with it and laid over the white paper here,
    // in the file's own (sRGB) values as every other image kind and the
    // peers compose them; the library would compose in linear light.
    const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    const int readBits = alpha ? 32 : 24;
    // The filtered rows (a filter byte each) come out of deflate data,
    // which expands at most 1,032 times. The library reads row by row.
    const uint64_t rowBytes = (uint64_t(img.width) * uint64_t(std::max(info.bitsPerPixel, 1)) + 7) / 8 + 1;
    Declare(p, img.width, img.height);
    ok = img.width > 0 && img.height > 0;
    if (ok && StrideOf(img.width, readBits) > kMaxImagePageBytes / img.height)
      ok = Refuse(p, TPageRefusal::TooLarge);
    if (ok && rowBytes * img.height > fileSize * 1032 + kExpansionMargin &&
        !HoldsEnoughRows(PngRowsHeld(path, img.width, img.height), img.height))
      ok = Refuse(p, TPageRefusal::DataShort);
    if (ok && !hold.Take(StrideOf(img.width, readBits) * img.height + 4 * rowBytes))
      ok = Refuse(p, TPageRefusal::OverBudget);
    ok = ok && AllocatePage(p, img.width, img.height, readBits) &&
         StrideOf(img.width, readBits) <= uint64_t(std::numeric_limits<png_int_32>::max());
    if (ok) {
      png_color white{255, 255, 255};
      // A negative stride asks for the last row first: DIB order.
      const png_int_32 stride = -png_int_32(StrideOf(img.width, readBits));
      ok = png_image_finish_read(&img, &white, p.bits.data(), stride, nullptr) != 0;
      bool rowsAgain = !ok;
      if (alpha && ok) {
        ComposeOverPaper(p);
      } else if (alpha) {
        // The rows before the damage are read again below, in 24 bits.
        p.bits.clear();
        rowsAgain = AllocatePage(p, img.width, img.height, 24);
      }
      // Damaged or cut-short data: the rows before the damage, named.
      if (rowsAgain) ok = PngPartPage(path, img.message, p);
      // A warning of the library while the page was read (a chunk that
      // fails its checksum and is dropped, data past the image's end) is
      // named; one about a colour profile it does not use is not damage.
      else if ((img.warning_or_error & PNG_IMAGE_WARNING) && PngWarningIsDamage(img.message))
        p.damage = img.message;
      // The library reads no further than the picture: the chunks after it
      // and the end chunk are checked here.
      if (ok && p.damage.empty()) p.damage = PngTailDamage(path, fileSize);
    }
  }
  png_image_free(&img);
  out(0, ok, p);
  return 1;
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  char warning[JMSG_LENGTH_MAX] = {};  // the first warning: damaged data the library read past
  int32_t damageRow = -1;              // the rows output before it, met while scanning
  bool scanning = false;
  // Reading the scans of a multi-scan file: the scan being read (from 1),
  // and at the first warning, that scan, the iMCU row it reached (when the
  // warning came inside its data) and whether the file ended there.
  bool absorbing = false;
  int32_t scan = 0, warnedScan = 0;
  JDIMENSION warnedRow = 0;
  bool warnedInScan = false, cut = false;
  // Kept here, not in the reading functions' frames, which a jump out of
  // the library leaves: of each scan, the components it gave their base
  // (DC) colour to; and what a cut file's rows below its end hold.
  std::vector<uint32_t> bases;
  std::string where;
};

void JpegFail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
// Keeps the first warning (level -1: data the library found damaged and
// read past, such as a file that ends early); trace messages are dropped.
void JpegWarning(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  if (level < 0 && e->warning[0] == 0) {
    (*c->err->format_message)(c, e->warning);
    const auto* d = reinterpret_cast<j_decompress_ptr>(c);
    // The rows a sequential file gave before its damage; those after it
    // come of data the library made up or could not trust.
    if (e->scanning) e->damageRow = int32_t(d->output_scanline);
    e->cut = c->err->msg_code == JWRN_JPEG_EOF;
    if (e->absorbing) {
      e->warnedScan = e->scan;
      e->warnedRow = d->input_iMCU_row;
      e->warnedInScan = d->input_iMCU_row < d->total_iMCU_rows;
    }
  }
}

// XResolution, YResolution and ResolutionUnit from an Exif block (the bytes
// after "Exif\0\0": a TIFF header and its first directory).
void ExifResolution(const uint8_t* d, std::size_t n, int32_t& xDpi, int32_t& yDpi) {
  const TByteReader block(d, n);
  if (n < 8) return;
  const bool le = d[0] == 'I';
  auto u16 = [le](TByteReader& r) -> uint32_t { return le ? r.Le16() : r.Be16(); };
  auto u32 = [le](TByteReader& r) -> uint32_t { return le ? r.Le32() : r.Be32(); };
  TByteReader head = block.At(4);
  TByteReader dir = block.At(u32(head));
  const uint32_t count = u16(dir);
  double xr = 0, yr = 0;
  uint32_t unit = 2;
  for (uint32_t i = 0; i < count; ++i) {
    TByteReader e = dir.At(dir.Offset() + std::size_t(i) * 12, 12);
    if (!e.Ok()) break;
    const uint32_t tag = u16(e);
    e.Skip(6);
    TByteReader valueField = e.At(8, 4);
    const uint32_t value = u32(e);
    if (tag == 0x0128) unit = u16(valueField);
    if (tag == 0x011A || tag == 0x011B) {
      TByteReader rational = block.At(value, 8);
      const uint32_t num = u32(rational), den = u32(rational);
      if (rational.Ok()) (tag == 0x011A ? xr : yr) = den ? double(num) / den : 0;
    }
  }
  const double f = unit == 3 ? 2.54 : unit == 2 ? 1.0 : 0.0;
  if (xr > 0 && xr < 1e6) xDpi = int32_t(std::lround(xr * f));
  if (yr > 0 && yr < 1e6) yDpi = int32_t(std::lround(yr * f));
}

// Whether the declared image can come out of the file's bytes, and the
// page with the library's arrays fits the budget (taken into the hold).
// Every 8 x 8 block of a Huffman-coded image takes at least one bit;
// arithmetic coding is given 64 times that. The library is then kept to
// the memory taken: past it, it fails instead of growing.
bool JpegFitsBudget(jpeg_decompress_struct& c, uint64_t fileSize, TBudgetHold& hold, TImagePage& p) {
  const uint64_t w = c.image_width, h = c.image_height;
  const uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
  if (w == 0 || h == 0) return false;
  if (blocks > (fileSize * 8 << (c.arith_code ? 6 : 0)) + kExpansionMargin)
    return Refuse(p, TPageRefusal::DataShort);
  // Coefficient arrays of every component, kept whole for progressive and
  // multi-scan images: two bytes a coefficient.
  int maxH = 1, maxV = 1;
  for (int i = 0; i < c.num_components; ++i) {
    maxH = std::max(maxH, c.comp_info[i].h_samp_factor);
    maxV = std::max(maxV, c.comp_info[i].v_samp_factor);
  }
  uint64_t coefficients = 0;
  if (c.progressive_mode || c.comps_in_scan < c.num_components) {
    for (int i = 0; i < c.num_components; ++i) {
      const jpeg_component_info& k = c.comp_info[i];
      const uint64_t bw = (w * k.h_samp_factor / maxH + 7) / 8 + 1,
                     bh = (h * k.v_samp_factor / maxV + 7) / 8 + 1;
      coefficients += bw * bh * 128;
    }
  }
  // Rows of samples for the colour conversion and upsampling, and the
  // library's small tables.
  const uint64_t working =
      w * uint64_t(std::max(c.num_components, 1)) * 64 * uint64_t(maxV) + (uint64_t(16) << 20);
  const uint64_t library = coefficients + working;
  const uint64_t page = StrideOf(int64_t(w), 24) * h + w * 4;
  if (library > uint64_t(LONG_MAX) || !hold.Take(page + library)) return Refuse(p, TPageRefusal::OverBudget);
  c.mem->max_memory_to_use = long(library);
  return true;
}

// Reads every scan of a multi-scan file (in buffered-image mode) and gives
// the rows its pixels may be drawn from: those every component's first
// scan of its base (DC) colours reached, and of a file damaged inside a
// scan's data (not cut short), the rows before the damage. Rows without a
// base colour come of coefficients the file never gave (mid grey); rows a
// later scan did not reach for want of data are its earlier scans' picture,
// coarser, and `err.where` says so.
uint32_t JpegScansHeld(jpeg_decompress_struct& c, JpegError& err) {
  const int n = c.num_components;
  std::vector<uint32_t>& bases = err.bases;
  auto startScan = [&] {
    uint32_t mask = 0;
    if (c.Ss == 0 && c.Ah == 0)
      for (int i = 0; i < c.comps_in_scan; ++i)
        if (c.cur_comp_info[i]->component_index < 32) mask |= 1u << c.cur_comp_info[i]->component_index;
    bases.push_back(mask);
    err.scan = int32_t(bases.size());
  };
  // The first scan's header was read with the file's.
  startScan();
  err.absorbing = true;
  for (int r = jpeg_consume_input(&c); r != JPEG_REACHED_EOI && r != JPEG_SUSPENDED;
       r = jpeg_consume_input(&c))
    if (r == JPEG_REACHED_SOS) startScan();
  err.absorbing = false;
  const JDIMENSION total = c.total_iMCU_rows;
  std::vector<JDIMENSION> base(std::size_t(std::max(n, 0)), 0);
  for (std::size_t s = 0; s < bases.size(); ++s) {
    const bool damaged = err.warnedInScan && err.warnedScan == int32_t(s + 1);
    for (int i = 0; i < n && i < 32; ++i)
      if (bases[s] >> i & 1)
        base[std::size_t(i)] = std::max(base[std::size_t(i)], damaged ? err.warnedRow : total);
  }
  JDIMENSION rows = total;
  for (JDIMENSION b : base) rows = std::min(rows, b);
  if (err.warnedInScan && !err.cut) rows = std::min(rows, err.warnedRow);
  // The last row of blocks before those is drawn from them as well: the
  // library smooths a block with its neighbours' base colours (and
  // upsamples colour across the boundary). It is paper too.
  if (rows < total) rows = rows > 0 ? rows - 1 : 0;
  const uint64_t perRow = uint64_t(std::max(c.max_v_samp_factor, 1)) * DCTSIZE;
  const auto pixels = [&](JDIMENSION iMcuRows) {
    return uint32_t(std::min<uint64_t>(uint64_t(iMcuRows) * perRow, c.output_height));
  };
  if (err.cut && err.warnedInScan && err.warnedScan > 1 && err.warnedRow < total && rows == total) {
    err.where = "its data ends in scan " + std::to_string(err.warnedScan) + ", after row " +
                std::to_string(pixels(err.warnedRow)) + " of " + std::to_string(c.output_height) +
                "; the rows below are drawn from " +
                (err.warnedScan == 2 ? std::string("its first scan alone")
                                     : "scans 1 to " + std::to_string(err.warnedScan - 1) + " alone") +
                ", coarser";
  }
  return pixels(rows);
}

// Reads the header (and, with a page, the image). Every object that holds
// memory belongs to the caller (the page, the scratch line), so a jump out
// of the library skips no destructor and loses nothing.
bool JpegRead(const std::string& path, TImageFileInfo& info, TImagePage* page, std::vector<uint8_t>* scratch,
              TBudgetHold* hold, std::string* reason = nullptr) {
  const uint64_t fileSize = page ? FileSizeOf(path) : 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegWarning;
  if (setjmp(err.jump)) {
    if (reason) *reason = err.message;
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&c, TRUE);
  info.width = int32_t(c.image_width);
  info.height = int32_t(c.image_height);
  info.bitsPerPixel = 8 * c.num_components;
  info.pages = 1;
  info.kind = c.progressive_mode ? ikJpegProgressive : ikJpegBaseline;
  if (c.saw_JFIF_marker && (c.density_unit == 1 || c.density_unit == 2)) {
    const double f2 = c.density_unit == 2 ? 2.54 : 1.0;
    info.xDpi = int32_t(std::lround(c.X_density * f2));
    info.yDpi = int32_t(std::lround(c.Y_density * f2));
  }
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      info.kind = ikExifJpeg;
      if (info.xDpi <= 0) ExifResolution(m->data + 6, m->data_length - 6, info.xDpi, info.yDpi);
      break;
    }
  }
  bool ok = true;
  if (page) {
    page->fileBitsPerPixel = info.bitsPerPixel;
    page->xDpi = info.xDpi;
    page->yDpi = info.yDpi;
    const bool grey = c.num_components == 1;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    // The library's own buffers grow with the size: check it first.
    Declare(*page, c.image_width, c.image_height);
    ok = StrideOf(c.image_width, 24) <= kMaxImagePageBytes / std::max<JDIMENSION>(c.image_height, 1)
             ? JpegFitsBudget(c, fileSize, *hold, *page)
             : Refuse(*page, TPageRefusal::TooLarge);
    // A file of several scans (progressive, or one scan a component) is
    // read whole before its first row is given.
    const bool scans = jpeg_has_multiple_scans(&c);
    c.buffered_image = scans;
    if (ok) {
      jpeg_start_decompress(&c);
      ok = AllocatePage(*page, c.output_width, c.output_height, grey ? 8 : 24);
    }
    if (ok && cmyk) scratch->resize(std::size_t(c.output_width) * 4);
    // The rows drawn: of a multi-scan file, those its scans gave their
    // base colour to, undamaged.
    uint32_t held = c.output_height;
    if (ok && scans) {
      held = JpegScansHeld(c, err);
      jpeg_start_output(&c, c.input_scan_number);
    }
    if (ok) {
      if (grey) page->palette = GreyPalette();
      std::vector<uint8_t>& line = *scratch;
      err.scanning = !scans;
      while (c.output_scanline < c.output_height) {
        uint8_t* dst = Row(*page, int32_t(c.output_height - 1 - c.output_scanline));
        JSAMPROW row = cmyk ? line.data() : dst;
        jpeg_read_scanlines(&c, &row, 1);
        if (cmyk) {
          // Adobe writes the inks inverted: 255 is no ink.
          for (uint32_t x = 0; x < c.output_width; ++x) {
            const uint8_t* s = line.data() + std::size_t(x) * 4;
            dst[x * 3 + 0] = uint8_t(s[2] * s[3] / 255);
            dst[x * 3 + 1] = uint8_t(s[1] * s[3] / 255);
            dst[x * 3 + 2] = uint8_t(s[0] * s[3] / 255);
          }
        }
      }
      err.scanning = false;
      if (scans) jpeg_finish_output(&c);
      jpeg_finish_decompress(&c);
      // A sequential file: what was output after the damage is paper.
      if (!scans && err.warning[0] && err.damageRow >= 0) held = std::min(held, uint32_t(err.damageRow));
      // Arithmetic-coded data has no code a damaged byte breaks: the decoder
      // reads on, and the damage shows only where the data and the picture
      // part (at the end, often). Only a file cut short says where it ends.
      const bool unplaced = c.arith_code && err.warning[0] && !err.cut;
      if (err.warning[0] || held < c.output_height) {
        page->damage = err.warning[0] ? err.warning : "its scans do not cover the whole picture";
        if (unplaced) {
          page->damage +=
              "; its arithmetic-coded data does not show which rows the damage reached, so none is "
              "drawn";
          ok = false;
        } else if (held == 0) {
          // Not one row: the page is not made.
          page->damage += " before its first row";
          ok = false;
        } else if (held < c.output_height) {
          BlankRows(*page, 0, int32_t(c.output_height - held));
          page->damage += " (" + RowsCutText(held, c.output_height) + ")";
        } else if (!err.where.empty()) {
          page->damage += " (" + err.where + ")";
        }
      }
    }
  }
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return ok;
}

int32_t JpegPages(const std::string& path, const TPageOut& out, TMemoryBudget& budget) {
  TImageFileInfo info;
  TImagePage p;
  std::vector<uint8_t> scratch;
  bool ok;
  {
    TBudgetHold hold(budget);
    ok = JpegRead(path, info, &p, &scratch, &hold);
  }
  out(0, ok, p);
  return 1;
}

// ---- GIF ----------------------------------------------------------------------

struct GifCloser {
  void operator()(GifFileType* g) const {
    int e = 0;
    DGifCloseFile(g, &e);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

GifPtr OpenGif(const std::string& path, std::string* reason = nullptr) {
  int e = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &e);
  if (!g && reason) {
    const char* text = GifErrorString(e);
    *reason = text ? text : "not a GIF file";
  }
  return GifPtr(g);
}

// Counts the frames by walking the records, skipping the compressed data
// rather than decoding it.
bool GifInfo(const std::string& path, const uint8_t* head, TImageFileInfo& info, std::string* reason) {
  GifPtr g = OpenGif(path, reason);
  if (!g) return false;
  info.width = g->SWidth;
  info.height = g->SHeight;
  int32_t bits = g->SColorMap ? g->SColorMap->BitsPerPixel : 0;
  int32_t frames = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool broken = false;
  while (!broken && type != TERMINATE_RECORD_TYPE) {
    if (DGifGetRecordType(g.get(), &type) == GIF_ERROR) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(g.get()) == GIF_ERROR) break;
      if (frames == 0 && bits == 0 && g->Image.ColorMap) bits = g->Image.ColorMap->BitsPerPixel;
      ++frames;
      int size = 0;
      GifByteType* block = nullptr;
      broken = DGifGetCode(g.get(), &size, &block) == GIF_ERROR;
      while (!broken && block) broken = DGifGetCodeNext(g.get(), &block) == GIF_ERROR;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      broken = DGifGetExtension(g.get(), &code, &block) == GIF_ERROR;
      while (!broken && block) broken = DGifGetExtensionNext(g.get(), &block) == GIF_ERROR;
    }
  }
  info.bitsPerPixel = bits ? bits : 8;
  info.kind = head[4] == '7' ? ikGif87a : ikGif89a;
  info.pages = frames;
  if (frames == 0 && reason) {
    const char* text = GifErrorString(g->Error);
    *reason = text ? text : "the GIF file holds no image";
  }
  return frames > 0;
}

// Reads the GIF from memory, so that the bytes left after each record are
// known.
int GifRead(GifFileType* g, GifByteType* buf, int n) {
  auto* in = static_cast<TByteReader*>(g->UserData);
  const std::size_t k = std::min<std::size_t>(std::size_t(std::max(n, 0)), in->Left());
  const std::span<const uint8_t> bytes = in->Bytes(k);
  if (k) std::memcpy(buf, bytes.data(), k);
  return int(k);
}

// Skips the compressed data of a frame that is not decoded.
bool SkipGifFrame(GifFileType* g) {
  int size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(g, &size, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(g, &block) == GIF_ERROR) return false;
  return true;
}

// The bytes of LZW data in the sub-blocks of the frame that `r` is at (the
// code size byte read), up to their end or the end of the file.
uint64_t GifFrameDataBytes(TByteReader r) {
  uint64_t total = 0;
  for (;;) {
    const uint8_t n = r.U8();
    if (!r.Ok() || n == 0) return total;
    total += std::min<uint64_t>(n, r.Left());
    if (!r.Skip(n)) return total;
  }
}

// The pixels a frame's LZW data gives (`r` at its code size byte, which
// the library has read), walked to its end code or the end of its
// sub-blocks; -1 for a code the table does not hold yet, -2 for a code
// size no frame has (the library refuses it).
int64_t GifLzwLength(TByteReader r) {
  const uint32_t size = r.U8();
  if (!r.Ok() || size < 2 || size > 11) return -2;
  uint32_t bits = 0, have = 0, left = 0;
  // Codes of `size` + 1 to 12 bits, least significant bit first, across
  // the frame's sub-blocks.
  return LzwLength(1u << size, size + 1, false, [&](uint32_t width, uint32_t& code) {
    while (have < width) {
      if (left == 0 && ((left = r.U8()) == 0 || !r.Ok())) return false;
      const uint32_t byte = r.U8();
      if (!r.Ok()) return false;
      --left;
      bits |= byte << have, have += 8;
    }
    code = bits & ((1u << width) - 1);
    bits >>= width, have -= width;
    return true;
  });
}

// Decodes the frame whose descriptor was just read; `lzw` is at its code
// size byte (which the library has read). Codes of at least 2 bits can
// give only so many pixels: a frame that declares more than its LZW data's
// bytes hold is not decoded.
// `complete` is true when the frame's data was read to its end; false when
// it broke off inside the frame (the rows not decoded whole are paper, and
// the damage is named) or the frame was not decoded.
bool GifFrame(GifFileType* g, TByteReader lzw, int transparent, TMemoryBudget& budget, TImagePage& p,
              bool& complete) {
  complete = false;
  const GifImageDesc& d = g->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
  const int32_t w = d.Width, h = d.Height;
  Declare(p, w, h);
  if (w <= 0 || h <= 0) return false;
  if (uint64_t(w) * uint64_t(h) > LzwBound(GifFrameDataBytes(lzw.At(lzw.Offset() + 1)), 2) + kExpansionMargin)
    return Refuse(p, TPageRefusal::DataShort);
  TBudgetHold hold(budget);
  if (StrideOf(w, 8) > kMaxImagePageBytes / uint64_t(h)) return Refuse(p, TPageRefusal::TooLarge);
  if (!hold.Take(StrideOf(w, 8) * uint64_t(h))) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, w, h, 8)) return false;
  p.fileBitsPerPixel = map ? map->BitsPerPixel : 8;
  // Every index has an entry, so damaged pixels never index past the table.
  p.palette.assign(256, kBlack);
  if (map)
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      p.palette[std::size_t(i)] = uint32_t(c.Blue) | uint32_t(c.Green) << 8 | uint32_t(c.Red) << 16;
    }
  // The transparent index shows the paper.
  if (transparent >= 0 && transparent < 256) p.palette[std::size_t(transparent)] = kWhite;
  // Interlaced frames come in four passes over the rows.
  static constexpr int32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  std::vector<bool> decoded(std::size_t(h), false);
  for (int pass = 0; pass < passes; ++pass) {
    const int32_t step = d.Interlace ? kStep[pass] : 1;
    for (int32_t y = d.Interlace ? kStart[pass] : 0; y < h; y += step) {
      if (DGifGetLine(g, Row(p, h - 1 - y), w) == GIF_ERROR) {
        // The rows not decoded whole, the broken one among them, are
        // paper: never the first colour of the palette.
        int32_t whole = 0;
        for (int32_t k = 0; k < h; ++k) {
          if (decoded[std::size_t(k)])
            ++whole;
          else
            BlankRows(p, h - 1 - k, h - k);
        }
        const char* text = GifErrorString(g->Error);
        const std::string why = text ? text : "the image data is damaged";
        // Not one row: no page, as a PNG or a TIFF cut before its first row.
        if (whole == 0) {
          p.damage = why + " before its first row";
          return false;
        }
        std::string where = RowsCutText(whole, h);
        if (d.Interlace) where = "in pass " + std::to_string(pass + 1) + " of 4, " + where;
        p.damage = why + " (" + where + ")";
        return true;
      }
      decoded[std::size_t(y)] = true;
    }
  }
  // The library stops at the frame's last pixel. Codes that give more or
  // fewer pixels, or one the table does not hold, came of a changed byte
  // (LZW data has no checksum), and no row can be told right.
  complete = true;
  if (const int64_t codes = GifLzwLength(lzw); codes != -2 && codes != int64_t(w) * h) {
    p.damage = "its LZW data is damaged: " +
               (codes < 0 ? std::string("a code its table does not hold")
                          : "its codes give " + std::to_string(codes) + " pixels where its rows take " +
                                std::to_string(int64_t(w) * h));
    return false;
  }
  return true;
}

int32_t GifPages(const std::string& path, const TPageOut& out, TMemoryBudget& budget) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, file)) return 0;
  TByteReader in(file.data(), file.size());
  int e = 0;
  GifPtr g(DGifOpen(&in, GifRead, &e));
  if (!g) return 0;
  int32_t n = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  // The transparent index of the next frame, from the graphic control
  // extension before it (-1: none).
  int transparent = -1;
  // A damaged file keeps the frames read before the damage; a file that
  // breaks off after a whole frame, before its end, is named as a page
  // that cannot be read.
  bool broken = false;
  while (!(broken = DGifGetRecordType(g.get(), &type) == GIF_ERROR) && type != TERMINATE_RECORD_TYPE) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if ((broken = DGifGetImageDesc(g.get()) == GIF_ERROR)) break;
      TImagePage p;
      bool complete = false;
      const bool ok = GifFrame(g.get(), in.At(in.Offset() - 1), transparent, budget, p, complete);
      transparent = -1;
      out(n++, ok, p);
      // A frame read to its end (drawn, or refused for damage in its LZW
      // data) is passed; one broken off ends the file; one not decoded is
      // skipped.
      if (!complete && (ok || !SkipGifFrame(g.get()))) return n;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      broken = DGifGetExtension(g.get(), &code, &block) == GIF_ERROR;
      // Its block: size 4, flags (bit 0: a transparent index), delay, index.
      if (!broken && block && code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4)
        transparent = block[1] & 1 ? int(block[4]) : -1;
      while (!broken && block) broken = DGifGetExtensionNext(g.get(), &block) == GIF_ERROR;
      if (broken) break;
    }
  }
  if (broken && n > 0) {
    TImagePage lost;
    const char* text = GifErrorString(g->Error);
    lost.damage = "cannot be read: the file breaks off after page " + std::to_string(n) + " (" +
                  (text ? text : "its data is damaged") + ")";
    out(n++, false, lost);
  }
  return n;
}

}  // namespace

int SniffImageKind(const uint8_t* h, std::size_t n) {
  auto starts = [&](const char* s, std::size_t len) { return n >= len && std::memcmp(h, s, len) == 0; };
  const TByteReader head(h, n);
  if (starts("BM", 2) && n >= 34) {
    const uint32_t c = head.At(30).Le32();
    return c == 1 ? ikBmpRle8 : c == 2 ? ikBmpRle4 : ikBmp;
  }
  if (starts("\xFF\xD8\xFF", 3)) return ikJpegBaseline;
  if (starts("GIF87a", 6)) return ikGif87a;
  if (starts("GIF89a", 6)) return ikGif89a;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return ikTiffNone;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ikPng;
  if (starts("\0\0\0\x0CjP  ", 8)) return ikJpeg2000;
  if (starts("\xFF\x4F\xFF\x51", 4)) return ikJpeg2000CodeStream;
  if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return ikFpxNone;
  if (starts("\xD7\xCD\xC6\x9A", 4) || starts("\x01\0\x09\0", 4) || starts("\x02\0\x09\0", 4)) return ikWmf;
  if (n >= 44 && head.At(0).Le32() == 1 && std::memcmp(h + 40, " EMF", 4) == 0) return ikEmf;
  if (n >= 4 && h[0] == 0x0A && h[1] <= 5 && h[2] == 1 && (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
    return ikPcx;
  // Text kinds: look past leading blanks.
  std::size_t i = 0;
  while (i < n && (h[i] == ' ' || h[i] == '\t' || h[i] == '\r' || h[i] == '\n')) ++i;
  const std::string_view text(reinterpret_cast<const char*>(h) + i, n - i);
  if (text.starts_with("<svg") || (text.starts_with("<?xml") && text.find("<svg") != std::string_view::npos))
    return ikSvg;
  if (text.starts_with("AutoCAD Binary DXF")) return ikDxf;
  if (text.starts_with("0")) {
    std::size_t j = 1;
    while (j < text.size() && (text[j] == '\r' || text[j] == '\n' || text[j] == ' ')) ++j;
    if (text.substr(j).starts_with("SECTION")) return ikDxf;
  }
  return ikUnknown;
}

bool ReadImageFileInfo(const std::string& path, TImageFileInfo& info, std::string* reason) {
  info = TImageFileInfo();
  TRunFiles::NoteRead(path);
  uint8_t head[512];
  std::size_t n = 0;
  if (!ReadHead(path, head, sizeof head, n)) {
    if (reason) *reason = ErrorText(errno ? errno : EIO);
    return false;
  }
  const int kind = SniffImageKind(head, n);
  switch (kind) {
    case ikBmp:
    case ikBmpRle4:
    case ikBmpRle8: {
      std::vector<uint8_t> f(head, head + n);
      BmpHeader b;
      if (!ParseBmp(f, b)) return false;
      info = {b.bpp,
              b.xDpi,
              b.yDpi,
              b.width,
              int32_t(std::min<int64_t>(std::abs(int64_t(b.height)), 0x7FFFFFFF)),
              BmpKind(b),
              1};
      return true;
    }
    case ikJpegBaseline: return JpegRead(path, info, nullptr, nullptr, nullptr, reason);
    case ikGif87a:
    case ikGif89a: return GifInfo(path, head, info, reason);
    case ikTiffNone: return TiffInfo(path, info, reason);
    case ikPng: return PngInfo(path, info, reason);
    case ikJpeg2000:
    case ikJpeg2000CodeStream: return Jp2Info(path, kind, info);
    case ikPcx: {
      std::vector<uint8_t> f(head, head + n);
      PcxHeader h;
      if (!ParsePcx(f, h)) return false;
      info = {h.bpp * h.planes, h.xDpi, h.yDpi, h.width, h.height, ikPcx, 1};
      return true;
    }
    case ikWmf:
    case ikEmf:
    case ikDxf:
    case ikSvg:
      info.kind = kind;
      info.pages = 1;
      return true;
    default:  // unknown, or FPX: no reader here
      if (reason)
        *reason = kind == ikUnknown ? "no image of a kind read here" : "no reader of this image kind";
      return false;
  }
}

int32_t LoadImageFilePages(const std::string& path, const TImagePageSink& sink) {
  TMemoryBudget budget;
  return LoadImageFilePages(path, sink, budget);
}

int32_t LoadImageFilePages(const std::string& path, const TImagePageSink& sink, TMemoryBudget& budget,
                           const TImageRefusalSink& refused) {
  const TPageOut out{sink, refused};
  TRunFiles::NoteRead(path);
  uint8_t head[512];
  std::size_t n = 0;
  if (!ReadHead(path, head, sizeof head, n)) return 0;
  const int kind = SniffImageKind(head, n);
  switch (kind) {
    case ikBmp:
    case ikBmpRle4:
    case ikBmpRle8:
    case ikPcx: {
      std::vector<uint8_t> f;
      if (!ReadWholeFile(path, f)) return 0;
      TImagePage p;
      const bool ok = kind == ikPcx ? PcxPage(f, budget, p) : BmpPage(f, budget, p);
      out(0, ok, p);
      return 1;
    }
    case ikJpegBaseline: return JpegPages(path, out, budget);
    case ikGif87a:
    case ikGif89a: return GifPages(path, out, budget);
    case ikTiffNone: return TiffPages(path, out, budget);
    case ikPng: return PngPages(path, out, budget);
    case ikJpeg2000:
    case ikJpeg2000CodeStream: {
      TImagePage p;
      const bool ok = Jp2Page(path, kind, budget, p);
      out(0, ok, p);
      return 1;
    }
    default: return 0;
  }
}

std::string ImageRefusalText(const TImagePage& p, const TMemoryBudget& budget) {
  const std::string size =
      std::to_string(p.declaredWidth) + " x " + std::to_string(p.declaredHeight) + " pixels";
  const auto mib = [](uint64_t n) {
    return n < (uint64_t(1) << 20) ? std::to_string(n) + " bytes" : std::to_string(n >> 20) + " MiB";
  };
  switch (p.refusal) {
    case TPageRefusal::DataShort:
      return "declares " + size + ", more than its data can hold" +
             (p.damage.empty() ? std::string() : " (" + p.damage + ")");
    case TPageRefusal::TooLarge:
      return "declares " + size + ", more than the " + mib(kMaxImagePageBytes) + " one page may take";
    case TPageRefusal::OverBudget:
      return "declares " + size + ", which with the decoder's memory does not fit the " +
             mib(budget.Limit()) + " raster budget of a drawing (" + mib(budget.Left()) + " left)";
    case TPageRefusal::ManyTiles:
      return "declares " + size + " in more tiles than its data holds or the decoder may set up";
    case TPageRefusal::OutOfMemory:
      return "declares " + size + ", whose memory the system refused (out of memory)";
    case TPageRefusal::Damaged: break;
  }
  const std::string why = p.damage.empty() ? "its data could not be decoded" : p.damage;
  return p.declaredWidth > 0 ? "declares " + size + ", but " + why : why;
}

}  // namespace kv
