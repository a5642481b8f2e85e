// The JPEG 2000 reader, on OpenJPEG: the size from the header first, then
// tiles only as many as the data can hold.
#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/byte_reader.h"
#include "platform/file_util.h"
#include "platform/image_decode.h"

namespace kv::image_decode {

uint64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  const uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

namespace {

void QuietOpj(const char*, void*) {}

// The library's first error and first warning, kept for the page's
// message (its texts end in a line break, dropped).
struct TOpjSaid {
  std::string error, warning;
};
void KeepOpjText(std::string& into, const char* text) {
  if (!into.empty() || !text) return;
  into = text;
  while (!into.empty() && (into.back() == '\n' || into.back() == '\r')) into.pop_back();
}
void OpjError(const char* text, void* said) { KeepOpjText(static_cast<TOpjSaid*>(said)->error, text); }
void OpjWarning(const char* text, void* said) { KeepOpjText(static_cast<TOpjSaid*>(said)->warning, text); }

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
  // With `said`, the library's messages are kept there; with `strict`
  // off, a stream cut short or damaged is decoded as far as it holds.
  bool Open(const std::string& path, bool codeStream, TOpjSaid* said = nullptr, bool strict = true) {
    stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    codec = opj_create_decompress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!stream || !codec) return false;
    opj_set_error_handler(codec, said ? OpjError : QuietOpj, said);
    opj_set_warning_handler(codec, said ? OpjWarning : QuietOpj, said);
    opj_set_info_handler(codec, QuietOpj, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    return opj_setup_decoder(codec, &params) &&
           opj_decoder_set_strict_mode(codec, strict ? OPJ_TRUE : OPJ_FALSE) &&
           opj_read_header(stream, codec, &image) && image && image->numcomps > 0 && image->x1 > image->x0 &&
           image->y1 > image->y0;
  }
};

}  // namespace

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
  const bool known = ReadJ2kSize(path, kind == ikJpeg2000CodeStream, z);
  if (known && !J2kTilesFit(z, FileSizeOf(path))) {
    Declare(p, z.width, z.height);
    return Refuse(p, TPageRefusal::ManyTiles);
  }
  TOpjSaid said;
  auto dec = std::make_unique<OpjDecoder>();
  if (!dec->Open(path, kind == ikJpeg2000CodeStream, &said)) {
    if (!said.error.empty()) p.damage = said.error;
    return false;
  }
  const OPJ_UINT32 w = dec->image->x1 - dec->image->x0, h = dec->image->y1 - dec->image->y0;
  Declare(p, w, h);
  // Check the size before the library allocates the decoded components.
  if (uint64_t(w) * h > kMaxImagePageBytes / (4 * uint64_t(std::min<OPJ_UINT32>(dec->image->numcomps, 4))))
    return Refuse(p, TPageRefusal::TooLarge);
  // The components' samples, 4 bytes each, held by the image and again by
  // the tile being decoded. Samples come from the file's bytes at most
  // 16,384 to a byte (a code block of no coding passes still takes a bit).
  uint64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < dec->image->numcomps; ++i) {
    const opj_image_comp_t& k = dec->image->comps[i];
    const uint64_t dx = std::max<OPJ_UINT32>(k.dx, 1), dy = std::max<OPJ_UINT32>(k.dy, 1);
    samples += ((uint64_t(w) + dx - 1) / dx) * ((uint64_t(h) + dy - 1) / dy);
  }
  TBudgetHold hold(budget);
  if (samples > FileSizeOf(path) * 16384 + kExpansionMargin) return Refuse(p, TPageRefusal::DataShort);
  if (!hold.Take(samples * 8 + StrideOf(w, dec->image->numcomps >= 3 ? 24 : 8) * h))
    return Refuse(p, TPageRefusal::OverBudget);
  if (!opj_decode(dec->codec, dec->stream, dec->image) || !opj_end_decompress(dec->codec, dec->stream)) {
    // A stream cut short or damaged: the library decodes it again as far
    // as it holds. Of one tile, that is the whole picture, coarser (each
    // resolution and quality layer adds to every pixel); of several, the
    // tiles it did not reach are not told apart from black, and the page
    // is not made.
    const std::string why = said.error.empty() ? "its code stream could not be decoded" : said.error;
    p.damage = why;
    if (!known || z.tiles != 1) return false;
    dec = std::make_unique<OpjDecoder>();
    TOpjSaid again;
    if (!dec->Open(path, kind == ikJpeg2000CodeStream, &again, false) ||
        !opj_decode(dec->codec, dec->stream, dec->image) || !opj_end_decompress(dec->codec, dec->stream))
      return false;
    p.damage =
        why +
        " (its code stream is cut short or damaged: the picture is drawn from the part it holds, coarser)";
  } else if (!said.warning.empty()) {
    p.damage = said.warning;
  }
  const opj_image_t* im = dec->image;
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

}  // namespace kv::image_decode
