#include "platform/image_files.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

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

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

uint64_t StrideOf(int64_t width, int bpp) { return uint64_t((width * bpp + 31) / 32) * 4; }

// Marks why the page is not made; false.
bool Refuse(TImagePage& p, TPageRefusal why) {
  p.refusal = why;
  return false;
}

// Notes the size a page's header declares.
void Declare(TImagePage& p, int64_t w, int64_t h) {
  p.declaredWidth = int32_t(std::clamp<int64_t>(w, 0, INT32_MAX));
  p.declaredHeight = int32_t(std::clamp<int64_t>(h, 0, INT32_MAX));
}

// Hands a page to the sink, or nullptr and the page's refusal to `refused`.
struct TPageOut {
  const TImagePageSink& sink;
  const TImageRefusalSink& refused;
  void operator()(int32_t index, bool ok, TImagePage& p) const {
    sink(index, ok ? &p : nullptr);
    if ((!ok || !p.damage.empty()) && refused) refused(index, p);
  }
};

// Sizes the page's rows; false when the size is out of range.
bool AllocatePage(TImagePage& p, int64_t w, int64_t h, int bpp) {
  Declare(p, w, h);
  if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  const uint64_t stride = StrideOf(w, bpp);
  if (stride > kMaxImagePageBytes / uint64_t(h)) return Refuse(p, TPageRefusal::TooLarge);
  try {
    p.bits.assign(stride * uint64_t(h), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  p.width = int32_t(w);
  p.height = int32_t(h);
  p.bitsPerPixel = bpp;
  return true;
}

// Slack added to every bound of what data can expand to, so that tiny
// files with their fixed overheads are never refused.
constexpr uint64_t kExpansionMargin = 65536;

// Whether rows of w x h at bpp fit what a file of fileBytes can give when
// its data expands at most `ratio` times (with a margin for tiny files).
bool WithinExpansion(int64_t w, int64_t h, int bpp, std::size_t fileBytes, uint64_t ratio) {
  if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  const uint64_t stride = StrideOf(w, bpp);
  uint64_t limit = 0;
  if (!CheckedMultiply(fileBytes, ratio, limit)) return true;
  return stride <= (limit + kExpansionMargin) / uint64_t(h);
}

// The most bytes LZW data of `bytes` bytes can decode to when its codes
// take at least `codeBits` bits: the k-th code gives at most k bytes, and
// no code more than the 4,096 entries of the table.
uint64_t LzwBound(uint64_t bytes, unsigned codeBits) {
  const uint64_t codes = bytes * 8 / codeBits + 1;
  return std::min(codes * (codes + 1) / 2, codes * 4096);
}

uint64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  const uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

uint8_t* Row(TImagePage& p, int32_t bottomUpRow) {
  return p.bits.data() + StrideOf(p.width, p.bitsPerPixel) * uint64_t(bottomUpRow);
}

std::vector<uint32_t> GreyPalette() {
  std::vector<uint32_t> pal(256);
  for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010101;
  return pal;
}

int32_t DpiFromPerMetre(double perMetre) {
  if (!(perMetre > 0) || perMetre > 1e7) return 0;
  return int32_t(std::lround(perMetre * 0.0254));
}

bool ReadHead(const std::string& path, uint8_t* buf, std::size_t cap, std::size_t& n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  n = std::fread(buf, 1, cap, f);
  std::fclose(f);
  return true;
}

// ---- TIFF --------------------------------------------------------------------

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Keeps libtiff's first error text in the string its user data points to.
int TiffReason(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* reason = static_cast<std::string*>(user);
  if (reason && reason->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *reason = std::string(module && *module ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// maxAlloc (when not 0) caps every single allocation of the library.
TiffPtr OpenTiff(const std::string& path, uint64_t maxAlloc = 0, std::string* reason = nullptr) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffReason, reason);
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

bool TiffInfo(const std::string& path, TImageFileInfo& info, std::string* reason) {
  TiffPtr t = OpenTiff(path, 0, reason);
  if (!t) return false;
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
    p.palette = photo == PHOTOMETRIC_MINISBLACK && hasPhoto ? std::vector<uint32_t>{kBlack, kWhite}
                                                            : std::vector<uint32_t>{kWhite, kBlack};
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(t, Row(p, int32_t(h - 1 - y)), y, 0) < 0) {
        p.damage = "row " + std::to_string(y + 1) + " of " + std::to_string(h) + " cannot be decoded";
        break;  // the rest stays paper
      }
    return true;
  }
  if (uint64_t(w) * h > kMaxImagePageBytes / 4) return Refuse(p, TPageRefusal::TooLarge);
  // The page, the RGBA copy the library fills and its strip or tile buffer.
  const uint64_t piece = std::min(TiffPieceBytes(t), uint64_t(UINT32_MAX) << 16);
  if (!hold.Take(StrideOf(w, 24) * h + uint64_t(w) * h * 4 + piece))
    return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, w, h, 24)) return false;
  std::vector<uint32_t> rgba;
  try {
    rgba.resize(std::size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_BOTLEFT, 0)) return false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* src = rgba.data() + std::size_t(y) * w;
    uint8_t* dst = Row(p, int32_t(y));
    for (uint32_t x = 0; x < w; ++x, dst += 3) {
      dst[0] = uint8_t(TIFFGetB(src[x]));
      dst[1] = uint8_t(TIFFGetG(src[x]));
      dst[2] = uint8_t(TIFFGetR(src[x]));
    }
  }
  return true;
}

int32_t TiffPages(const std::string& path, const TPageOut& out, TMemoryBudget& budget) {
  // No single allocation of the library passes what the drawing has left
  // (or 16 MiB, enough to read any directory).
  std::string error;  // the library's first complaint while a page is read
  TiffPtr t = OpenTiff(path, std::max<uint64_t>(budget.Left(), uint64_t(16) << 20), &error);
  if (!t) return 0;
  const uint64_t fileSize = FileSizeOf(path);
  int32_t n = 0;
  std::set<uint64_t> strips;  // offsets of the strips and tiles pages have used
  do {
    TImagePage p;
    error.clear();
    const bool ok = TiffPage(t.get(), fileSize, strips, budget, p);
    // The decoder goes on past data it cannot read (the rows stay paper)
    // and says so: the page is drawn and its damage named.
    if (ok && !error.empty()) p.damage = p.damage.empty() ? error : error + " (" + p.damage + ")";
    out(n++, ok, p);
  } while (TIFFReadDirectory(t.get()));
  return n;
}

// ---- PNG ----------------------------------------------------------------------

bool PngInfo(const std::string& path, TImageFileInfo& info, std::string* reason = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (reason) *reason = std::strerror(errno);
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
  if (ok) {
    TBudgetHold hold(budget);
    img.format = PNG_FORMAT_BGR;
    // The filtered rows (a filter byte each) come out of deflate data,
    // which expands at most 1,032 times. The library reads row by row.
    const uint64_t rowBytes = (uint64_t(img.width) * uint64_t(std::max(info.bitsPerPixel, 1)) + 7) / 8 + 1;
    Declare(p, img.width, img.height);
    ok = img.width > 0 && img.height > 0;
    if (ok && StrideOf(img.width, 24) > kMaxImagePageBytes / img.height)
      ok = Refuse(p, TPageRefusal::TooLarge);
    if (ok && rowBytes * img.height > fileSize * 1032 + kExpansionMargin)
      ok = Refuse(p, TPageRefusal::DataShort);
    if (ok && !hold.Take(StrideOf(img.width, 24) * img.height + 4 * rowBytes))
      ok = Refuse(p, TPageRefusal::OverBudget);
    ok = ok && AllocatePage(p, img.width, img.height, 24) &&
         StrideOf(img.width, 24) <= uint64_t(std::numeric_limits<png_int_32>::max());
    if (ok) {
      png_color white{255, 255, 255};
      // A negative stride asks for the last row first: DIB order.
      const png_int_32 stride = -png_int_32(StrideOf(img.width, 24));
      ok = png_image_finish_read(&img, &white, p.bits.data(), stride, nullptr) != 0;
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
  if (level < 0 && e->warning[0] == 0) (*c->err->format_message)(c, e->warning);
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
    if (ok) {
      jpeg_start_decompress(&c);
      ok = AllocatePage(*page, c.output_width, c.output_height, grey ? 8 : 24);
    }
    if (ok && cmyk) scratch->resize(std::size_t(c.output_width) * 4);
    if (ok) {
      if (grey) page->palette = GreyPalette();
      std::vector<uint8_t>& line = *scratch;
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
      jpeg_finish_decompress(&c);
      if (err.warning[0]) page->damage = err.warning;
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

// Decodes the frame whose descriptor was just read. `data` is the number
// of bytes of its LZW data: codes of at least 2 bits can give only so many
// pixels, and a frame that declares more is not decoded.
// `complete` is false when the data broke off inside the frame (the rows
// not reached stay at index 0).
bool GifFrame(GifFileType* g, uint64_t data, TMemoryBudget& budget, TImagePage& p, bool& complete) {
  complete = false;
  const GifImageDesc& d = g->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
  const int32_t w = d.Width, h = d.Height;
  Declare(p, w, h);
  if (w <= 0 || h <= 0) return false;
  if (uint64_t(w) * uint64_t(h) > LzwBound(data, 2) + kExpansionMargin)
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
  // Interlaced frames come in four passes over the rows.
  static constexpr int32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int32_t step = d.Interlace ? kStep[pass] : 1;
    for (int32_t y = d.Interlace ? kStart[pass] : 0; y < h; y += step)
      if (DGifGetLine(g, Row(p, h - 1 - y), w) == GIF_ERROR) {
        const char* text = GifErrorString(g->Error);
        p.damage = std::string(text ? text : "the image data is damaged") + " before the frame's last row";
        return true;
      }
  }
  complete = true;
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
  // A damaged file keeps the frames read before the damage.
  while (DGifGetRecordType(g.get(), &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(g.get()) == GIF_ERROR) break;
      TImagePage p;
      bool complete = false;
      const bool ok = GifFrame(g.get(), GifFrameDataBytes(in), budget, p, complete);
      out(n++, ok, p);
      if (ok ? !complete : !SkipGifFrame(g.get())) break;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      bool broken = DGifGetExtension(g.get(), &code, &block) == GIF_ERROR;
      while (!broken && block) broken = DGifGetExtensionNext(g.get(), &block) == GIF_ERROR;
      if (broken) break;
    }
  }
  return n;
}

// ---- BMP (our own reader) -----------------------------------------------------------

struct BmpHeader {
  uint32_t offBits = 0, headerSize = 0, compression = 0, colours = 0;
  int32_t width = 0, height = 0;
  int bpp = 0;
  int32_t xDpi = 0, yDpi = 0;
  uint32_t masks[3] = {0, 0, 0};
};

bool ParseBmp(const std::vector<uint8_t>& f, BmpHeader& b) {
  TByteReader r(f.data(), f.size());
  if (f.size() < 26 || r.U8() != 'B' || r.U8() != 'M') return false;
  r.Skip(8);
  b.offBits = r.Le32();
  b.headerSize = r.Le32();
  if (b.headerSize == 12) {  // the old core header
    b.width = r.Le16();
    b.height = r.LeI16();
    r.Skip(2);  // planes
    b.bpp = r.Le16();
    return r.Ok();
  }
  if (b.headerSize < 40 || f.size() < 14 + std::size_t(40)) return false;
  b.width = r.LeI32();
  b.height = r.LeI32();
  r.Skip(2);  // planes
  b.bpp = r.Le16();
  b.compression = r.Le32();
  r.Skip(4);  // image size
  b.xDpi = DpiFromPerMetre(r.LeI32());
  b.yDpi = DpiFromPerMetre(r.LeI32());
  b.colours = r.Le32();
  if (!r.Ok()) return false;
  // Masks follow a 40-byte header, or sit inside a longer one.
  TByteReader masks = r.At(14 + 40, 12);
  if (b.compression == 3 && f.size() >= 14 + std::size_t(b.headerSize) + (b.headerSize == 40 ? 12 : 0))
    for (uint32_t& m : b.masks) m = masks.Le32();
  return true;
}

int BmpKind(const BmpHeader& b) {
  return b.compression == 1 ? ikBmpRle8 : b.compression == 2 ? ikBmpRle4 : ikBmp;
}

// A value scaled from a masked field to 8 bits.
uint8_t MaskedChannel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255 / max);
}

// Decodes RLE8 (bpp 8) or RLE4 (bpp 4) data into the page's rows.
void DecodeBmpRle(TByteReader in, int bpp, TImagePage& p) {
  int32_t x = 0, y = 0;
  auto set = [&](uint8_t v) {
    if (x < p.width && y < p.height) {
      uint8_t* r = Row(p, y);
      if (bpp == 8)
        r[x] = v;
      else
        r[x / 2] = uint8_t(x & 1 ? (r[x / 2] & 0xF0) | (v & 15) : (r[x / 2] & 0x0F) | (v << 4));
    }
    ++x;
  };
  while (in.Has(2) && y < p.height) {
    const uint8_t count = in.U8(), value = in.U8();
    if (count) {
      for (int k = 0; k < count; ++k) set(bpp == 8 ? value : (k & 1 ? value & 15 : value >> 4));
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      const uint8_t dx = in.U8(), dy = in.U8();
      if (!in.Ok()) break;
      x += dx;
      y += dy;
    } else {
      // Absolute run: `value` pixels, padded to an even number of bytes.
      const std::size_t bytes = bpp == 8 ? value : (value + 1u) / 2;
      const std::span<const uint8_t> s = in.Bytes(bytes);
      if (!in.Ok()) break;
      for (int k = 0; k < value; ++k) set(bpp == 8 ? s[k] : (k & 1 ? s[k / 2] & 15 : s[k / 2] >> 4));
      in.Skip(bytes & 1);
    }
  }
}

bool BmpPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p) {
  BmpHeader b;
  if (!ParseBmp(f, b)) return false;
  const bool topDown = b.height < 0;
  const int64_t h = std::abs(int64_t(b.height)), w = b.width;
  const int bpp = b.bpp;
  p.fileBitsPerPixel = bpp;
  p.xDpi = b.xDpi;
  p.yDpi = b.yDpi;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (b.compression > 3) return false;  // embedded JPEG or PNG data
  const int outBpp = bpp <= 8 ? bpp : 24;
  // Stored rows expand at most twice (16 to 24 bits), run-length rows at
  // most 256 times: a header that promises more than the file can hold
  // sizes nothing.
  const bool rle = b.compression == 1 || b.compression == 2;
  TBudgetHold hold(budget);
  Declare(p, w, h);
  if (!WithinExpansion(w, h, outBpp, f.size(), rle ? 256 : 2)) return Refuse(p, TPageRefusal::DataShort);
  if (!hold.Take(StrideOf(w, outBpp) * uint64_t(h))) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, w, h, outBpp)) return false;
  if (bpp <= 8) {
    const std::size_t entry = b.headerSize == 12 ? 3 : 4;
    const uint32_t count = b.colours && b.colours <= (1u << bpp) ? b.colours : (1u << bpp);
    const std::size_t at =
        14 + std::size_t(b.headerSize) + (b.compression == 3 && b.headerSize == 40 ? 12 : 0);
    p.palette.assign(std::size_t(1) << bpp, kBlack);
    TByteReader table = TByteReader(f.data(), f.size()).At(at);
    for (uint32_t i = 0; i < count && table.Has(entry); ++i) {
      const std::span<const uint8_t> e = table.Bytes(entry);  // blue, green, red
      p.palette[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
  }
  if (b.offBits >= f.size()) return false;
  const uint8_t* data = f.data() + b.offBits;
  const std::size_t avail = f.size() - b.offBits;
  if (b.compression == 1 || b.compression == 2) {
    if ((b.compression == 1) != (bpp == 8) || (b.compression == 2) != (bpp == 4) || topDown) return false;
    DecodeBmpRle(TByteReader(data, avail), bpp, p);
    return true;
  }
  const uint64_t srcStride = StrideOf(w, bpp), dstStride = StrideOf(w, outBpp);
  uint32_t masks[3] = {b.masks[0], b.masks[1], b.masks[2]};
  if (b.compression != 3) {
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  for (int64_t y = 0; y < h; ++y) {
    const uint64_t off = uint64_t(y) * srcStride;
    if (off + srcStride > avail) break;  // a short file keeps its last rows blank
    const uint8_t* s = data + off;
    uint8_t* d = Row(p, int32_t(topDown ? h - 1 - y : y));
    if (bpp == outBpp) {
      std::memcpy(d, s, std::min(srcStride, dstStride));
      continue;
    }
    TByteReader pixels(s, srcStride);
    for (int64_t x = 0; x < w; ++x, d += 3) {
      const uint32_t v = bpp == 16 ? pixels.Le16() : pixels.Le32();
      d[0] = MaskedChannel(v, masks[2]);
      d[1] = MaskedChannel(v, masks[1]);
      d[2] = MaskedChannel(v, masks[0]);
    }
  }
  return true;
}

// ---- PCX (our own reader) -------------------------------------------------------------

struct PcxHeader {
  int bpp = 0, planes = 0;
  int32_t width = 0, height = 0, bytesPerLine = 0, xDpi = 0, yDpi = 0;
};

bool ParsePcx(const std::vector<uint8_t>& f, PcxHeader& h) {
  TByteReader r(f.data(), f.size());
  if (f.size() < 128 || r.U8() != 0x0A) return false;
  r.Skip(1);  // version
  if (r.U8() != 1) return false;
  h.bpp = r.U8();
  const int32_t xMin = r.Le16(), yMin = r.Le16(), xMax = r.Le16(), yMax = r.Le16();
  h.width = xMax - xMin + 1;
  h.height = yMax - yMin + 1;
  h.xDpi = r.Le16();
  h.yDpi = r.Le16();
  r.Seek(65);
  h.planes = r.U8();
  h.bytesPerLine = r.Le16();
  return r.Ok() && h.width > 0 && h.height > 0;
}

bool PcxPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p) {
  PcxHeader h;
  if (!ParsePcx(f, h)) return false;
  p.fileBitsPerPixel = h.bpp * h.planes;
  p.xDpi = h.xDpi;
  p.yDpi = h.yDpi;
  int outBpp = 0;
  if (h.bpp == 1 && h.planes == 1) outBpp = 1;
  if (h.bpp == 1 && h.planes == 4) outBpp = 4;
  if (h.bpp == 8 && h.planes == 1) outBpp = 8;
  if (h.bpp == 8 && h.planes == 3) outBpp = 24;
  if (!outBpp || int64_t(h.bytesPerLine) * 8 < int64_t(h.width) * h.bpp) return false;
  // A run of two bytes gives at most 63.
  TBudgetHold hold(budget);
  Declare(p, h.width, h.height);
  if (!WithinExpansion(h.width, h.height, outBpp, f.size(), 32)) return Refuse(p, TPageRefusal::DataShort);
  if (!hold.Take(StrideOf(h.width, outBpp) * uint64_t(h.height))) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, h.width, h.height, outBpp)) return false;
  if (outBpp == 1) p.palette = {kBlack, kWhite};
  // Palettes of red, green, blue triples.
  auto readPalette = [&p](TByteReader r, int n) {
    for (int i = 0; i < n && r.Has(3); ++i) {
      const uint32_t red = r.U8(), green = r.U8(), blue = r.U8();
      p.palette[std::size_t(i)] = blue | green << 8 | red << 16;
    }
  };
  const TByteReader file(f.data(), f.size());
  if (outBpp == 4) {
    p.palette.resize(16);
    readPalette(file.At(16, 48), 16);
  }
  if (outBpp == 8) {
    p.palette = GreyPalette();
    if (f.size() >= 128 + 769 && f[f.size() - 769] == 0x0C) readPalette(file.At(f.size() - 768), 256);
  }
  const std::size_t lineBytes = std::size_t(h.bytesPerLine) * h.planes;
  std::vector<uint8_t> line(lineBytes);
  TByteReader in = file.At(128);
  for (int32_t y = 0; y < h.height; ++y) {
    std::size_t k = 0;
    while (k < lineBytes && in.Has(1)) {
      uint8_t v = in.U8(), run = 1;
      if ((v & 0xC0) == 0xC0) {
        run = v & 0x3F;
        if (!in.Has(1)) break;
        v = in.U8();
      }
      for (; run && k < lineBytes; --run) line[k++] = v;
    }
    if (k < lineBytes) break;  // a short file keeps its last rows blank
    uint8_t* d = Row(p, h.height - 1 - y);
    const int32_t bpl = h.bytesPerLine;
    if (outBpp == 1 || outBpp == 8) {
      std::memcpy(d, line.data(), std::min<std::size_t>(std::size_t(bpl), StrideOf(h.width, outBpp)));
    } else if (outBpp == 24) {
      for (int32_t x = 0; x < h.width; ++x) {
        d[x * 3 + 0] = line[std::size_t(2 * bpl + x)];
        d[x * 3 + 1] = line[std::size_t(bpl + x)];
        d[x * 3 + 2] = line[std::size_t(x)];
      }
    } else {
      for (int32_t x = 0; x < h.width; ++x) {
        uint8_t v = 0;
        for (int pl = 0; pl < 4; ++pl)
          v |= uint8_t(((line[std::size_t(pl * bpl + x / 8)] >> (7 - x % 8)) & 1) << pl);
        d[x / 2] |= uint8_t(x & 1 ? v : v << 4);
      }
    }
  }
  return true;
}

// ---- JPEG 2000 ----------------------------------------------------------------

void QuietOpj(const char*, void*) {}

// The image and tile size (SIZ) of a code stream, read before the library
// sees the file: reading the header, the library makes a parameter block for
// every tile, and a few KiB for every tile and component, however few bytes
// the file holds (a 128-byte stream declaring 65,025 tiles takes 600 MiB).
struct TJ2kSize {
  uint32_t width = 0, height = 0;
  uint64_t tiles = 0;
  uint32_t components = 0;
  int32_t bits = 0;  // all components' precisions together
};

// False when no size marker is found where the code stream begins (the
// library then gives its own answer). A JP2 file's stream is its "jp2c" box.
bool ReadJ2kSize(const std::string& path, bool codeStream, TJ2kSize& z) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  uint8_t b[16];
  auto readAt = [&](uint64_t at, std::size_t n) {
    return at <= uint64_t(std::numeric_limits<long>::max()) && std::fseek(f, long(at), SEEK_SET) == 0 &&
           std::fread(b, 1, n, f) == n;
  };
  auto be = [&](std::size_t at, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b[at + std::size_t(k)];
    return v;
  };
  uint64_t at = 0;
  if (!codeStream) {
    // Boxes: length (1: a 64-bit length follows; 0: to the end) and type.
    const uint64_t size = FileSizeOf(path);
    for (;;) {
      if (!readAt(at, 16)) return false;
      uint64_t length = be(0, 4), header = 8;
      if (length == 1) length = be(8, 8), header = 16;
      if (std::memcmp(b + 4, "jp2c", 4) == 0) {
        at += header;
        break;
      }
      if (length < header || length > size - at) return false;
      at += length;
    }
  }
  // SOC, then SIZ: length, capabilities, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz,
  // YTsiz, XTOsiz, YTOsiz (32 bits each), Csiz, then 3 bytes a component.
  if (!readAt(at, 6) || be(0, 2) != 0xFF4F || be(2, 2) != 0xFF51) return false;
  uint32_t v[8];
  for (int k = 0; k < 8; ++k) {
    if (!readAt(at + 8 + 4 * uint64_t(k), 4)) return false;
    v[k] = uint32_t(be(0, 4));
  }
  if (!readAt(at + 40, 2)) return false;
  z.components = uint32_t(be(0, 2));
  const uint32_t xs = v[0], ys = v[1], xo = v[2], yo = v[3], xt = v[4], yt = v[5], xto = v[6], yto = v[7];
  if (xs <= xo || ys <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo) return false;
  z.width = xs - xo;
  z.height = ys - yo;
  z.tiles = (uint64_t(xs - xto) + xt - 1) / xt * ((uint64_t(ys - yto) + yt - 1) / yt);
  for (uint32_t c = 0; c < std::min<uint32_t>(z.components, 4); ++c)
    if (readAt(at + 42 + 3 * uint64_t(c), 1)) z.bits += (b[0] & 0x7F) + 1;
  return true;
}

// The most memory the library's tile parameters may take (about 10 KiB a
// tile and 1.25 KiB a tile and component).
constexpr uint64_t kMaxJ2kTileHeaderBytes = uint64_t(128) << 20;

// Whether a code stream's tiles may be handed to the library: their
// parameters fit kMaxJ2kTileHeaderBytes, and the file holds a byte for each
// tile and component (as every whole stream does).
bool J2kTilesFit(const TJ2kSize& z, uint64_t fileSize) {
  const uint64_t perTile = 10240 + uint64_t(z.components) * 1280;
  return SaturatedProduct(z.tiles, perTile) <= kMaxJ2kTileHeaderBytes &&
         SaturatedProduct(z.tiles, std::max<uint32_t>(z.components, 1)) <= fileSize;
}

struct OpjDecoder {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~OpjDecoder() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
  bool Open(const std::string& path, bool codeStream) {
    stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    codec = opj_create_decompress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!stream || !codec) return false;
    opj_set_error_handler(codec, QuietOpj, nullptr);
    opj_set_warning_handler(codec, QuietOpj, nullptr);
    opj_set_info_handler(codec, QuietOpj, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    return opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image) && image &&
           image->numcomps > 0 && image->x1 > image->x0 && image->y1 > image->y0;
  }
};

bool Jp2Info(const std::string& path, int kind, TImageFileInfo& info) {
  // A stream whose tiles are refused is described from its size marker.
  TJ2kSize z;
  if (ReadJ2kSize(path, kind == ikJpeg2000CodeStream, z) && !J2kTilesFit(z, FileSizeOf(path))) {
    info.width = int32_t(std::min<uint32_t>(z.width, 0x7FFFFFFF));
    info.height = int32_t(std::min<uint32_t>(z.height, 0x7FFFFFFF));
    info.bitsPerPixel = z.bits;
    info.kind = kind;
    info.pages = 1;
    return true;
  }
  OpjDecoder dec;
  if (!dec.Open(path, kind == ikJpeg2000CodeStream)) return false;
  info.width = int32_t(std::min<OPJ_UINT32>(dec.image->x1 - dec.image->x0, 0x7FFFFFFF));
  info.height = int32_t(std::min<OPJ_UINT32>(dec.image->y1 - dec.image->y0, 0x7FFFFFFF));
  info.bitsPerPixel = 0;
  for (OPJ_UINT32 i = 0; i < dec.image->numcomps; ++i) info.bitsPerPixel += int32_t(dec.image->comps[i].prec);
  info.kind = kind;
  info.pages = 1;
  return true;
}

bool Jp2Page(const std::string& path, int kind, TMemoryBudget& budget, TImagePage& p) {
  TJ2kSize z;
  if (ReadJ2kSize(path, kind == ikJpeg2000CodeStream, z) && !J2kTilesFit(z, FileSizeOf(path))) {
    Declare(p, z.width, z.height);
    return Refuse(p, TPageRefusal::ManyTiles);
  }
  OpjDecoder dec;
  if (!dec.Open(path, kind == ikJpeg2000CodeStream)) return false;
  const OPJ_UINT32 w = dec.image->x1 - dec.image->x0, h = dec.image->y1 - dec.image->y0;
  Declare(p, w, h);
  // Check the size before the library allocates the decoded components.
  if (uint64_t(w) * h > kMaxImagePageBytes / (4 * uint64_t(std::min<OPJ_UINT32>(dec.image->numcomps, 4))))
    return Refuse(p, TPageRefusal::TooLarge);
  // The components' samples, 4 bytes each, held by the image and again by
  // the tile being decoded. Samples come from the file's bytes at most
  // 16,384 to a byte (a code block of no coding passes still takes a bit).
  uint64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < dec.image->numcomps; ++i) {
    const opj_image_comp_t& k = dec.image->comps[i];
    const uint64_t dx = std::max<OPJ_UINT32>(k.dx, 1), dy = std::max<OPJ_UINT32>(k.dy, 1);
    samples += ((uint64_t(w) + dx - 1) / dx) * ((uint64_t(h) + dy - 1) / dy);
  }
  TBudgetHold hold(budget);
  if (samples > FileSizeOf(path) * 16384 + kExpansionMargin) return Refuse(p, TPageRefusal::DataShort);
  if (!hold.Take(samples * 8 + StrideOf(w, dec.image->numcomps >= 3 ? 24 : 8) * h))
    return Refuse(p, TPageRefusal::OverBudget);
  if (!opj_decode(dec.codec, dec.stream, dec.image) || !opj_end_decompress(dec.codec, dec.stream))
    return false;
  const opj_image_t* im = dec.image;
  const bool colour = im->numcomps >= 3;
  const int used = colour ? 3 : 1;
  for (int c = 0; c < used; ++c)
    if (!im->comps[c].data || im->comps[c].w != im->comps[0].w || im->comps[c].h != im->comps[0].h ||
        im->comps[c].prec == 0 || im->comps[c].prec > 31)
      return false;
  const int32_t cw = int32_t(im->comps[0].w), ch = int32_t(im->comps[0].h);
  p.fileBitsPerPixel = 0;
  for (OPJ_UINT32 i = 0; i < im->numcomps; ++i) p.fileBitsPerPixel += int32_t(im->comps[i].prec);
  if (!AllocatePage(p, cw, ch, colour ? 24 : 8)) return false;
  if (!colour) p.palette = GreyPalette();
  auto sample = [&](int c, std::size_t i) -> uint8_t {
    const opj_image_comp_t& k = im->comps[c];
    int64_t v = k.data[i];
    if (k.sgnd) v += int64_t(1) << (k.prec - 1);
    v = k.prec > 8 ? v >> (k.prec - 8) : v << (8 - k.prec);
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
  };
  for (int32_t y = 0; y < ch; ++y) {
    uint8_t* d = Row(p, ch - 1 - y);
    for (int32_t x = 0; x < cw; ++x) {
      const std::size_t i = std::size_t(y) * cw + x;
      if (colour) {
        d[x * 3 + 0] = sample(2, i);
        d[x * 3 + 1] = sample(1, i);
        d[x * 3 + 2] = sample(0, i);
      } else {
        d[x] = sample(0, i);
      }
    }
  }
  return true;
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
  uint8_t head[512];
  std::size_t n = 0;
  if (!ReadHead(path, head, sizeof head, n)) {
    if (reason) *reason = std::strerror(errno ? errno : EIO);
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
    case TPageRefusal::DataShort: return "declares " + size + ", more than its data can hold";
    case TPageRefusal::TooLarge:
      return "declares " + size + ", more than the " + mib(kMaxImagePageBytes) + " one page may take";
    case TPageRefusal::OverBudget:
      return "declares " + size + ", which with the decoder's memory does not fit the " +
             mib(budget.Limit()) + " raster budget of a drawing (" + mib(budget.Left()) + " left)";
    case TPageRefusal::ManyTiles:
      return "declares " + size + " in more tiles than its data holds or the decoder may set up";
    case TPageRefusal::Damaged: break;
  }
  return p.declaredWidth > 0 ? "declares " + size + ", but its data could not be decoded"
                             : "its data could not be decoded";
}

}  // namespace kv
