#include "exporters/fpx_writer.h"

// The casts of the compound-file objects are plain: libgsf's type
// functions are not called (the library is loaded when first needed).
#define G_DISABLE_CAST_CHECKS
#include <dlfcn.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/file_util.h"

namespace kv {
namespace {

// libgsf, loaded when the first FPX file is written: a run that writes none
// maps neither it nor what it brings (glib's object system, gio, libxml2),
// which would be a tenth of every batch run's start-up.
struct TGsfLibrary {
  decltype(&gsf_init) init = nullptr;
  decltype(&gsf_output_write) output_write = nullptr;
  decltype(&gsf_output_close) output_close = nullptr;
  decltype(&gsf_output_is_closed) output_is_closed = nullptr;
  decltype(&gsf_outfile_new_child) outfile_new_child = nullptr;
  decltype(&gsf_outfile_msole_new) outfile_msole_new = nullptr;
  decltype(&gsf_outfile_msole_set_class_id) outfile_msole_set_class_id = nullptr;
  decltype(&gsf_output_stdio_new_FILE) output_stdio_new_FILE = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  bool loaded = false;
};

TGsfLibrary LoadGsf() {
  TGsfLibrary g;
  void* lib = dlopen(KORVANE_GSF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return g;
  bool all = true;
  auto take = [&](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(lib, name));
    all = all && call;
  };
  take(g.init, "gsf_init");
  take(g.output_write, "gsf_output_write");
  take(g.output_close, "gsf_output_close");
  take(g.output_is_closed, "gsf_output_is_closed");
  take(g.outfile_new_child, "gsf_outfile_new_child");
  take(g.outfile_msole_new, "gsf_outfile_msole_new");
  take(g.outfile_msole_set_class_id, "gsf_outfile_msole_set_class_id");
  take(g.output_stdio_new_FILE, "gsf_output_stdio_new_FILE");
  // Found among the library's own dependencies.
  take(g.object_unref, "g_object_unref");
  if (!all) return TGsfLibrary{};
  g.init();
  g.loaded = true;
  return g;
}

const TGsfLibrary& Gsf() {
  static const TGsfLibrary gsf = LoadGsf();
  return gsf;
}

bool GsfLoaded() { return Gsf().loaded; }

}  // namespace

namespace {

constexpr int kTile = kFpxTileSide;

// ---- property sets ---------------------------------------------------------------

struct TGuid {
  uint32_t d1;
  uint16_t d2, d3;
  uint8_t d4[8];
};
constexpr TGuid kSummaryInfoId = {
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
// The FlashPix identifiers differ in their first word only.
constexpr TGuid FlashPixId(uint32_t d1) {
  return {d1, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}};
}
constexpr TGuid kGlobalInfoId = FlashPixId(0x56616F00);
constexpr TGuid kImageContentsId = FlashPixId(0x56616400);
constexpr TGuid kImageInfoId = FlashPixId(0x56616500);
// The classes of the root storage (an image view) and of the image object
// it shows ("Data Object Store 000001").
constexpr TGuid kImageViewClass = FlashPixId(0x56616700);
constexpr TGuid kImageObjectClass = FlashPixId(0x56616000);

enum : uint32_t { vtI2 = 2, vtI4 = 3, vtR4 = 4, vtUi4 = 19, vtLpstr = 30, vtBlob = 65, vtUi1 = 17 };

// Appends the `bytes` low bytes of v, lowest first.
void PutLE(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint32_t v) { PutLE(b, v, 2); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { PutLE(b, v, 4); }
void PutGuid(std::vector<uint8_t>& b, const TGuid& g) {
  Put32(b, g.d1);
  Put16(b, g.d2);
  Put16(b, g.d3);
  b.insert(b.end(), g.d4, g.d4 + 8);
}
std::vector<uint8_t> GuidBytes(const TGuid& g) {
  std::vector<uint8_t> b;
  PutGuid(b, g);
  return b;
}
void Pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// One section of properties, serialised as a property set stream.
class TPropertySet {
 public:
  TPropertySet() { I2(1, 1252); }  // code page
  void I2(uint32_t id, int16_t v) {
    Begin(id, vtI2);
    Put16(values_, uint16_t(v));
  }
  void I4(uint32_t id, int32_t v) {
    Begin(id, vtI4);
    Put32(values_, uint32_t(v));
  }
  void Ui4(uint32_t id, uint32_t v) {
    Begin(id, vtUi4);
    Put32(values_, v);
  }
  void R4(uint32_t id, float v) {
    Begin(id, vtR4);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(values_, bits);
  }
  void Text(uint32_t id, const std::string& s) {
    Begin(id, vtLpstr);
    Put32(values_, uint32_t(s.size() + 1));
    values_.insert(values_.end(), s.begin(), s.end());
    values_.push_back(0);
  }
  void Blob(uint32_t id, const std::vector<uint8_t>& data) {
    Begin(id, vtBlob);
    Put32(values_, uint32_t(data.size()));
    values_.insert(values_.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> Stream(const TGuid& fmtid) {
    Pad4(values_);
    std::vector<uint8_t> b;
    Put16(b, 0xFFFE);      // byte order
    Put16(b, 0);           // format
    Put32(b, 0x00020006);  // system version
    b.insert(b.end(), 16, 0);
    Put32(b, 1);  // one section
    PutGuid(b, fmtid);
    Put32(b, 48);
    const uint32_t table = 8 + 8 * uint32_t(ids_.size());
    Put32(b, table + uint32_t(values_.size()));
    Put32(b, uint32_t(ids_.size()));
    for (size_t i = 0; i < ids_.size(); ++i) {
      Put32(b, ids_[i]);
      Put32(b, table + offsets_[i]);
    }
    b.insert(b.end(), values_.begin(), values_.end());
    return b;
  }

 private:
  void Begin(uint32_t id, uint32_t type) {
    Pad4(values_);
    ids_.push_back(id);
    offsets_.push_back(uint32_t(values_.size()));
    Put32(values_, type);
  }
  std::vector<uint32_t> ids_, offsets_;
  std::vector<uint8_t> values_;
};

// The 28 bytes that open the subimage header and data streams: byte order,
// format, system version, a class id (none) and a reserved word. Offsets
// inside these streams count from the end of it.
constexpr uint32_t kStreamHeaderSize = 28;
std::vector<uint8_t> StreamHeader() {
  std::vector<uint8_t> b;
  Put16(b, 0xFFFE);
  Put16(b, 0);
  Put32(b, 0x00020006);
  b.insert(b.end(), 16 + 4, 0);
  return b;
}

// The compound-object stream of a storage: its class and user type name,
// no clipboard format.
std::vector<uint8_t> CompObj(const TGuid& cls, const std::string& userType) {
  std::vector<uint8_t> b;
  Put32(b, 0xFFFE0001);  // version 1, byte order
  Put32(b, 0x00000A03);  // system version
  Put32(b, 0xFFFFFFFF);
  PutGuid(b, cls);
  Put32(b, uint32_t(userType.size() + 1));
  b.insert(b.end(), userType.begin(), userType.end());
  b.push_back(0);
  Put32(b, 0);  // no clipboard format
  Put32(b, 0);  // no program name
  return b;
}

// ---- tiles -----------------------------------------------------------------------

struct TTileEntry {
  uint32_t offset, size, compression, subtype;
};

// A growing byte vector as a libjpeg destination.
struct TVectorDest {
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
};
void VectorInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<TVectorDest*>(c->dest);
  d->out->resize(4096);
  d->mgr.next_output_byte = d->out->data();
  d->mgr.free_in_buffer = d->out->size();
}
boolean VectorGrow(j_compress_ptr c) {
  auto* d = reinterpret_cast<TVectorDest*>(c->dest);
  const size_t old = d->out->size();
  d->out->resize(old * 2);
  d->mgr.next_output_byte = d->out->data() + old;
  d->mgr.free_in_buffer = old;
  return TRUE;
}
void VectorTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<TVectorDest*>(c->dest);
  d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1); }
void JpegSilence(j_common_ptr, int) {}

// One compressor for every tile of a file: each tile a complete JPEG
// stream with its own tables, all components at full resolution.
class TTileEncoder {
 public:
  TTileEncoder(int channels, int quality) : channels_(channels) {
    cinfo_.err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = JpegErrorExit;
    err_.mgr.emit_message = JpegSilence;
    jpeg_create_compress(&cinfo_);
    dest_.mgr.init_destination = VectorInit;
    dest_.mgr.empty_output_buffer = VectorGrow;
    dest_.mgr.term_destination = VectorTerm;
    cinfo_.dest = &dest_.mgr;
    cinfo_.image_width = kTile;
    cinfo_.image_height = kTile;
    cinfo_.input_components = channels;
    cinfo_.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, std::clamp(quality, 1, 100), TRUE);
    for (int i = 0; i < cinfo_.num_components; ++i)
      cinfo_.comp_info[i].h_samp_factor = cinfo_.comp_info[i].v_samp_factor = 1;
    cinfo_.write_JFIF_header = FALSE;
  }
  ~TTileEncoder() { jpeg_destroy_compress(&cinfo_); }
  TTileEncoder(const TTileEncoder&) = delete;
  TTileEncoder& operator=(const TTileEncoder&) = delete;

  // The subtype word of the tile table: channel-interleaved, no
  // subsampling, RGB converted to YCbCr inside the stream, tables in the
  // tile.
  uint32_t Subtype() const { return (channels_ == 3 ? 1u : 0u) << 16 | 0x11u << 8; }

  bool Encode(const uint8_t* tile, std::vector<uint8_t>& out) {
    dest_.out = &out;
    if (setjmp(err_.jump)) {
      jpeg_abort_compress(&cinfo_);
      return false;
    }
    jpeg_start_compress(&cinfo_, TRUE);
    for (int y = 0; y < kTile; ++y) {
      JSAMPROW r = const_cast<JSAMPROW>(tile + size_t(y) * kTile * channels_);
      jpeg_write_scanlines(&cinfo_, &r, 1);
    }
    jpeg_finish_compress(&cinfo_);
    return true;
  }

 private:
  int channels_;
  jpeg_compress_struct cinfo_{};
  TJpegError err_{};
  TVectorDest dest_{};
};

// ---- the pyramid -----------------------------------------------------------------

// A colour whose plain tile is already in a level's data stream.
struct TPlainTile {
  uint32_t color;
  TTileEntry entry;
};
constexpr size_t kPlainColors = 16;

struct TLevel {
  int width = 0, height = 0, tilesX = 0, tilesY = 0;
  std::vector<uint8_t> band;  // up to kTile rows of the level
  int bandRows = 0, rowsIn = 0;
  std::vector<uint8_t> pending, half;  // a row waiting for its pair; the halved row
  bool hasPending = false;
  std::vector<TTileEntry> table;
  std::vector<uint8_t> data;  // the tiles of every level but the first
  uint64_t dataSize = 0;
  std::vector<TPlainTile> plain;  // at most kPlainColors
};

// Takes the full-size rows top down, halves them level by level as they
// come, and cuts every level into tiles once a band of tile rows is full.
// The tiles of the first level go straight to its stream; the smaller
// levels (a third of the picture at most) are kept until the end.
class TPyramid {
 public:
  TPyramid(int width, int height, int channels, int quality, GsfOutput* firstData)
      : channels_(channels),
        encoder_(channels, quality),
        plainEncoder_(channels, 100),
        firstData_(firstData) {
    int w = width, h = height;
    for (;;) {
      TLevel l;
      l.width = w;
      l.height = h;
      l.tilesX = (w + kTile - 1) / kTile;
      l.tilesY = (h + kTile - 1) / kTile;
      l.table.reserve(size_t(l.tilesX) * l.tilesY);
      levels_.push_back(std::move(l));
      if (w <= kTile && h <= kTile) break;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    for (TLevel& l : levels_) {
      l.band.resize(size_t(l.width) * kTile * channels);
      l.pending.resize(size_t(l.width) * channels);
      l.half.resize(size_t((l.width + 1) / 2) * channels);
    }
    tile_.resize(size_t(kTile) * kTile * channels);
  }

  bool Push(const uint8_t* row) { return Push(0, row); }
  bool failed() const { return failed_; }
  int writeError() const { return writeError_; }
  const std::vector<TLevel>& levels() const { return levels_; }

 private:
  bool Push(size_t li, const uint8_t* row) {
    TLevel& l = levels_[li];
    const size_t rowBytes = size_t(l.width) * channels_;
    std::memcpy(l.band.data() + size_t(l.bandRows) * rowBytes, row, rowBytes);
    ++l.bandRows;
    ++l.rowsIn;
    const bool last = l.rowsIn == l.height;
    if ((l.bandRows == kTile || last) && !FlushBand(li)) return false;
    if (li + 1 == levels_.size()) return true;
    if (!l.hasPending) {
      std::memcpy(l.pending.data(), row, rowBytes);
      l.hasPending = true;
      if (!last) return true;
      row = l.pending.data();  // an odd last row pairs with itself
    }
    l.hasPending = false;
    Halve(l, l.pending.data(), row);
    return Push(li + 1, l.half.data());
  }

  // The mean of each 2 x 2 block; the last column of an odd width pairs
  // with itself.
  void Halve(TLevel& l, const uint8_t* a, const uint8_t* b) {
    const int ch = channels_;
    const int hw = (l.width + 1) / 2;
    for (int x = 0; x < hw; ++x) {
      const int x0 = 2 * x, x1 = std::min(2 * x + 1, l.width - 1);
      for (int c = 0; c < ch; ++c) {
        const int s = a[x0 * ch + c] + a[x1 * ch + c] + b[x0 * ch + c] + b[x1 * ch + c];
        l.half[size_t(x) * ch + c] = uint8_t((s + 2) >> 2);
      }
    }
  }

  // Cuts the band into tiles; a partial tile repeats its last column and
  // row up to the full tile.
  bool FlushBand(size_t li) {
    TLevel& l = levels_[li];
    const int ch = channels_;
    const size_t rowBytes = size_t(l.width) * ch;
    for (int tx = 0; tx < l.tilesX; ++tx) {
      const int x0 = tx * kTile;
      const int cols = std::min(kTile, l.width - x0);
      for (int y = 0; y < kTile; ++y) {
        const uint8_t* src = l.band.data() + size_t(std::min(y, l.bandRows - 1)) * rowBytes + size_t(x0) * ch;
        uint8_t* dst = tile_.data() + size_t(y) * kTile * ch;
        std::memcpy(dst, src, size_t(cols) * ch);
        for (int x = cols; x < kTile; ++x) std::memcpy(dst + size_t(x) * ch, src + size_t(cols - 1) * ch, ch);
      }
      // Every tile is JPEG. A tile of one colour is made at the highest
      // quality, so that its colour comes back within a unit, once per
      // level: the tiles of that colour point at the same bytes.
      const std::vector<uint8_t>* bytes = &jpeg_;
      uint32_t color = 0;
      const bool plain = SingleColor();
      if (plain) {
        for (int c = 0; c < ch; ++c) color |= uint32_t(tile_[c]) << (8 * c);
        const auto same = std::find_if(l.plain.begin(), l.plain.end(),
                                       [color](const TPlainTile& p) { return p.color == color; });
        if (same != l.plain.end()) {
          l.table.push_back(same->entry);
          continue;
        }
        if (!plainEncoder_.Encode(tile_.data(), plainJpeg_)) {
          failed_ = true;
          return false;
        }
        bytes = &plainJpeg_;
      } else if (!encoder_.Encode(tile_.data(), jpeg_)) {
        failed_ = true;
        return false;
      }
      TTileEntry e{};
      e.compression = fpxTileJpeg;
      e.subtype = encoder_.Subtype();
      e.offset = uint32_t(l.dataSize);
      e.size = uint32_t(bytes->size());
      if (l.dataSize + bytes->size() > 0xFFFFFFFFull - kStreamHeaderSize) {
        failed_ = true;
        return false;
      }
      if (li == 0) {
        if (!Gsf().output_write(firstData_, bytes->size(), bytes->data())) {
          writeError_ = errno;
          failed_ = true;
          return false;
        }
      } else {
        l.data.insert(l.data.end(), bytes->begin(), bytes->end());
      }
      l.dataSize += bytes->size();
      l.table.push_back(e);
      if (plain && l.plain.size() < kPlainColors) l.plain.push_back({color, e});
    }
    l.bandRows = 0;
    return true;
  }

  bool SingleColor() const {
    const size_t n = tile_.size();
    const int ch = channels_;
    for (size_t i = size_t(ch); i < n; i += size_t(ch))
      if (std::memcmp(tile_.data() + i, tile_.data(), size_t(ch)) != 0) return false;
    return true;
  }

  int channels_;
  TTileEncoder encoder_, plainEncoder_;
  GsfOutput* firstData_;
  std::vector<TLevel> levels_;
  std::vector<uint8_t> tile_, jpeg_, plainJpeg_;
  bool failed_ = false;
  int writeError_ = 0;
};

// The number of levels: full size, then halved until one tile holds it.
int LevelCount(int width, int height) {
  int n = 1;
  while (width > kTile || height > kTile) {
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    ++n;
  }
  return n;
}

std::vector<uint8_t> SubimageHeader(const TLevel& l, int channels) {
  std::vector<uint8_t> b = StreamHeader();
  b.reserve(kStreamHeaderSize + 36 + l.table.size() * 16);
  Put32(b, 36);  // length of this header before the table
  Put32(b, uint32_t(l.width));
  Put32(b, uint32_t(l.height));
  Put32(b, uint32_t(l.table.size()));
  Put32(b, kTile);
  Put32(b, kTile);
  Put32(b, uint32_t(channels));
  Put32(b, 36);  // offset of the tile table
  Put32(b, 16);  // length of a table entry
  for (const TTileEntry& e : l.table) {
    Put32(b, e.offset);
    Put32(b, e.size);
    Put32(b, e.compression);
    Put32(b, e.subtype);
  }
  return b;
}

// "Resolution 0000" is the smallest level, the highest number the full size.
std::string ResolutionName(size_t number) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Resolution %04u", unsigned(number));
  return buf;
}

// The colour of a level: one subimage, its channel count, then per channel
// its colour space (1 monochrome, 3 RGB) in the high word and its colour
// in the low word.
std::vector<uint8_t> SubimageColor(int channels) {
  std::vector<uint8_t> b;
  Put32(b, 1);
  Put32(b, uint32_t(channels));
  if (channels == 1) {
    Put32(b, 1u << 16);
  } else {
    for (uint32_t c = 0; c < 3; ++c) Put32(b, 3u << 16 | c);
  }
  return b;
}

// The image contents, the properties of a level numbered as its storage.
std::vector<uint8_t> ImageContents(const std::vector<TLevel>& levels, int channels, int dpi) {
  TPropertySet p;
  p.Ui4(0x01000000, uint32_t(levels.size()));
  p.Ui4(0x01000002, uint32_t(levels[0].width));
  p.Ui4(0x01000003, uint32_t(levels[0].height));
  const float d = float(dpi > 0 ? dpi : 96);
  p.R4(0x01000004, float(levels[0].height) / d);
  p.R4(0x01000005, float(levels[0].width) / d);
  p.Ui4(0x01000006, 0);  // inches
  const std::vector<uint8_t> color = SubimageColor(channels);
  for (size_t n = 0; n < levels.size(); ++n) {
    const TLevel& l = levels[levels.size() - 1 - n];
    const uint32_t base = 0x02000000u | uint32_t(n) << 16;
    p.Ui4(base | 0, uint32_t(l.width));
    p.Ui4(base | 1, uint32_t(l.height));
    p.Blob(base | 2, color);
    p.Ui4(base | 3, vtUi1);                          // one unsigned byte per channel
    p.I4(base | 4, n + 1 == levels.size() ? 0 : 1);  // decimation: none at full size, else 2 x 2 mean
  }
  p.Ui4(0x03000002, 0);  // no shared JPEG tables
  return p.Stream(kImageContentsId);
}

// ---- the compound file -----------------------------------------------------------

struct TUnref {
  void operator()(void* p) const { Gsf().object_unref(p); }
};
using TOutput = std::unique_ptr<GsfOutput, TUnref>;

// Writes `head` then `data` as the stream `name` of `dir`.
bool WriteStream(GsfOutfile* dir, const std::string& name, const std::vector<uint8_t>& head,
                 const std::vector<uint8_t>& data, int& err) {
  TOutput s(Gsf().outfile_new_child(dir, name.c_str(), FALSE));
  if (!s) return false;
  errno = 0;
  const bool ok = (head.empty() || Gsf().output_write(s.get(), head.size(), head.data())) &&
                  (data.empty() || Gsf().output_write(s.get(), data.size(), data.data())) &&
                  Gsf().output_close(s.get());
  if (!ok && !err) err = errno;
  return ok;
}
bool WriteStream(GsfOutfile* dir, const std::string& name, const std::vector<uint8_t>& data, int& err) {
  return WriteStream(dir, name, {}, data, err);
}

// A storage of `parent` with its class.
TOutput NewStorage(GsfOutfile* parent, const std::string& name, const TGuid* cls = nullptr) {
  TOutput dir(Gsf().outfile_new_child(parent, name.c_str(), TRUE));
  if (dir && cls) Gsf().outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dir.get()), GuidBytes(*cls).data());
  return dir;
}

// The channel bytes of one picture row.
class TRowConverter {
 public:
  explicit TRowConverter(int depth, int width)
      : depth_(depth), reducer_(depth == 24 ? 8 : depth), idx_(size_t(width)) {}
  int channels() const { return depth_ == 1 ? 1 : 3; }
  void Convert(const uint32_t* src, int width, uint8_t* out) {
    if (depth_ == 24) {
      for (int x = 0; x < width; ++x) {
        out[3 * x] = uint8_t(src[x] >> 16);
        out[3 * x + 1] = uint8_t(src[x] >> 8);
        out[3 * x + 2] = uint8_t(src[x]);
      }
      return;
    }
    reducer_.ReduceRow(src, width, idx_.data());
    if (depth_ == 1) {
      for (int x = 0; x < width; ++x) out[x] = idx_[x] ? 255 : 0;
      return;
    }
    const TRgb* pal = depth_ == 4 ? kPalette16.data() : Palette256().data();
    for (int x = 0; x < width; ++x) {
      const TRgb c = pal[idx_[x]];
      out[3 * x] = c.r;
      out[3 * x + 1] = c.g;
      out[3 * x + 2] = c.b;
    }
  }

 private:
  int depth_;
  TColorReducer reducer_;
  std::vector<uint8_t> idx_;
};

}  // namespace

int WriteFpx(const std::string& path, const TRasterView& img, int requestedDepth, int quality, int dpi) {
  const int depth = requestedDepth == 1 || requestedDepth == 4 || requestedDepth == 8 ? requestedDepth : 24;
  if (!RasterSizeAllowed(img.width, img.height)) return rwTooLarge;
  if (!GsfLoaded()) return RecordWriteFailure(rwEncodeError, ELIBACC);

  TReplacingFile file(path);
  if (const int err = file.Open()) return RecordWriteFailure(rwCannotCreate, err);
  const int fd = file.DuplicateFd();
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    const int err = errno;
    if (fd >= 0) close(fd);
    return RecordWriteFailure(rwCannotCreate, err);
  }
  TOutput sink(Gsf().output_stdio_new_FILE(file.temporaryPath().c_str(), f, FALSE));
  if (!sink) {
    std::fclose(f);
    return RecordWriteFailure(rwEncodeError, 0);
  }
  GsfOutfile* ole = Gsf().outfile_msole_new(sink.get());
  TOutput oleOut(GSF_OUTPUT(ole));
  Gsf().outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), GuidBytes(kImageViewClass).data());

  TRowConverter convert(depth, img.width);
  const int channels = convert.channels();
  const size_t levelCount = size_t(LevelCount(img.width, img.height));
  int err = 0;
  bool ok = true;

  // The full size is written first, its tiles as they are made.
  TOutput store(NewStorage(ole, "Data Object Store 000001", &kImageObjectClass));
  TOutput first(store ? NewStorage(GSF_OUTFILE(store.get()), ResolutionName(levelCount - 1)) : nullptr);
  TOutput firstData(first ? Gsf().outfile_new_child(GSF_OUTFILE(first.get()), "Subimage 0000 Data", FALSE)
                          : nullptr);
  const std::vector<uint8_t> streamHeader = StreamHeader();
  errno = 0;
  ok = firstData && Gsf().output_write(firstData.get(), streamHeader.size(), streamHeader.data());
  if (!ok && firstData) err = errno;
  std::unique_ptr<TPyramid> pyramid;
  if (ok) {
    pyramid = std::make_unique<TPyramid>(img.width, img.height, channels, quality, firstData.get());
    std::vector<uint8_t> row(size_t(img.width) * channels);
    for (int y = 0; y < img.height && ok; ++y) {
      convert.Convert(img.Row(y), img.width, row.data());
      ok = pyramid->Push(row.data());
    }
    if (!ok) err = pyramid->writeError();
    errno = 0;
    if (!Gsf().output_close(firstData.get()) && ok) {
      ok = false;
      err = errno;
    }
  }
  if (ok && !img.ok()) {
    ok = false;
    err = ENOMEM;
  }
  if (ok) {
    const std::vector<TLevel>& levels = pyramid->levels();
    GsfOutfile* image = GSF_OUTFILE(store.get());
    ok = WriteStream(GSF_OUTFILE(first.get()), "Subimage 0000 Header", SubimageHeader(levels[0], channels),
                     err);
    ok = Gsf().output_close(first.get()) && ok;
    for (size_t r = 1; ok && r < levels.size(); ++r) {
      TOutput dir(NewStorage(image, ResolutionName(levels.size() - 1 - r)));
      if (!dir) {
        ok = false;
        break;
      }
      ok = WriteStream(GSF_OUTFILE(dir.get()), "Subimage 0000 Header", SubimageHeader(levels[r], channels),
                       err);
      ok = ok && WriteStream(GSF_OUTFILE(dir.get()), "Subimage 0000 Data", streamHeader, levels[r].data, err);
      ok = Gsf().output_close(dir.get()) && ok;
    }
    ok = ok && WriteStream(image, "\001CompObj", CompObj(kImageObjectClass, "FlashPix Image"), err);
    ok = ok && WriteStream(image, "\005Image Contents", ImageContents(levels, channels, dpi), err);
    ok = ok && WriteStream(image, "\005Image Info", TPropertySet().Stream(kImageInfoId), err);
    ok = Gsf().output_close(store.get()) && ok;
    TPropertySet summary;
    summary.Text(0x12, "Korvane");  // the creating application
    ok = ok && WriteStream(ole, "\005SummaryInformation", summary.Stream(kSummaryInfoId), err);
    ok = ok && WriteStream(ole, "\001CompObj", CompObj(kImageViewClass, "FlashPix Image View"), err);
    ok = ok && WriteStream(ole, "\005Global Info", TPropertySet().Stream(kGlobalInfoId), err);
  }
  const bool failedEncoding = pyramid && pyramid->failed() && !err;
  for (GsfOutput* o : {first.get(), store.get()})
    if (o && !Gsf().output_is_closed(o) && !Gsf().output_close(o)) ok = false;
  errno = 0;
  if (!Gsf().output_close(oleOut.get()) && ok) {
    ok = false;
    err = errno;
  }
  // Closing the compound file closes its sink as well.
  errno = 0;
  if (!Gsf().output_is_closed(sink.get()) && !Gsf().output_close(sink.get()) && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    file.Abort();
    return RecordWriteFailure(failedEncoding || err == ENOMEM ? rwEncodeError : rwCannotCreate, err);
  }
  if (const int e = file.Commit()) return RecordWriteFailure(rwCannotCreate, e);
  return RecordWriteFailure(rwOk, 0);
}

}  // namespace kv
