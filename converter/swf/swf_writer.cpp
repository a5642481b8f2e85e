#include "converter/swf/swf_writer.h"

#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_util.h"

namespace kv {

namespace {

// Tag codes.
constexpr int kTagEnd = 0;
constexpr int kTagShowFrame = 1;
constexpr int kTagDefineShape = 2;
constexpr int kTagSetBackgroundColor = 9;
constexpr int kTagDoAction = 12;
constexpr int kTagDefineBitsLossless = 20;
constexpr int kTagDefineBitsJpeg2 = 21;
constexpr int kTagPlaceObject2 = 26;
constexpr int kTagRemoveObject2 = 28;

constexpr int kVersion = 6;
constexpr int kDepth = 1;

// Bit fields, most significant bit first, as SWF's records pack them.
class TBits {
 public:
  explicit TBits(std::vector<uint8_t>& out) : out_(out) {}
  ~TBits() { Align(); }
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++used_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  void PutSigned(int32_t value, int bits) { Put(uint32_t(value), bits); }
  void Align() {
    if (used_ == 0) return;
    out_.push_back(uint8_t(acc_ << (8 - used_)));
    acc_ = 0;
    used_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// Bits a signed field needs for v (at least 2, the sign included).
int SignedBits(int64_t v) {
  int bits = 2;
  while (bits < 32 && (v < -(int64_t(1) << (bits - 1)) || v >= (int64_t(1) << (bits - 1)))) ++bits;
  return bits;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutRect(std::vector<uint8_t>& out, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  int bits = 2;
  for (int32_t v : {x1, x2, y1, y2})
    if (SignedBits(v) > bits) bits = SignedBits(v);
  TBits b(out);
  b.Put(uint32_t(bits), 5);
  for (int32_t v : {x1, x2, y1, y2}) b.PutSigned(v, bits);
}

// A matrix with a scale (16.16 fixed point) and no translation.
void PutScaleMatrix(std::vector<uint8_t>& out, int32_t sx, int32_t sy) {
  TBits b(out);
  b.Put(1, 1);  // HasScale
  const int bits = std::max(SignedBits(sx), SignedBits(sy));
  b.Put(uint32_t(bits), 5);
  b.PutSigned(sx, bits);
  b.PutSigned(sy, bits);
  b.Put(0, 1);  // HasRotate
  b.Put(0, 5);  // NTranslateBits: no translation
}

// Runs deflate on what z holds until it has taken all of it (and, with
// Z_FINISH, ended the stream), handing each piece of output to emit.
template <typename TEmit>
bool Drain(z_stream& z, int flush, TEmit&& emit) {
  uint8_t chunk[1 << 16];
  int r;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) return false;
    emit(chunk, sizeof chunk - z.avail_out);
  } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
  return true;
}

// The pixels as DefineBitsLossless wants them (format 5: a zero byte, red,
// green, blue per pixel), zlib-compressed row by row.
bool PackLossless(const TSwfPicture& p, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  std::vector<uint8_t> row(std::size_t(p.width) * 4);
  bool ok = true;
  for (int y = 0; y < p.height && ok; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(p.data + std::size_t(y) * std::size_t(p.stride));
    for (int x = 0; x < p.width; ++x) {
      const uint32_t px = src[x];
      row[std::size_t(x) * 4 + 0] = 0;
      row[std::size_t(x) * 4 + 1] = uint8_t(px >> 16);
      row[std::size_t(x) * 4 + 2] = uint8_t(px >> 8);
      row[std::size_t(x) * 4 + 3] = uint8_t(px);
    }
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    ok = Drain(z, y + 1 == p.height ? Z_FINISH : Z_NO_FLUSH,
               [&](const uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); });
  }
  deflateEnd(&z);
  return ok;
}

// libjpeg's errors end the encoding through this jump.
struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// The picture as a complete JPEG stream (tables included).
bool PackJpeg(const TSwfPicture& p, int quality, std::vector<uint8_t>& out) {
  jpeg_compress_struct c{};
  TJpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegSilence;
  // libjpeg grows the buffer through its address, so the error path sees
  // where it is.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(std::size_t(p.width) * 3);
  if (setjmp(err.jump)) {
    std::fprintf(stderr, "flarnet: JPEG: %s\n", err.message);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(p.width);
  c.image_height = JDIMENSION(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint32_t* src =
        reinterpret_cast<const uint32_t*>(p.data + std::size_t(c.next_scanline) * std::size_t(p.stride));
    for (int x = 0; x < p.width; ++x) {
      row[std::size_t(x) * 3 + 0] = uint8_t(src[x] >> 16);
      row[std::size_t(x) * 3 + 1] = uint8_t(src[x] >> 8);
      row[std::size_t(x) * 3 + 2] = uint8_t(src[x]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return true;
}

}  // namespace

struct TSwfWriter::TDeflate {
  z_stream z{};
};

TSwfWriter::TSwfWriter(int fd, const TSwfFileOptions& options) : fd_(fd), options_(options) {
  // Signature, version and a file length that Finish fills in.
  const uint8_t head[8] = {uint8_t(options.compress ? 'C' : 'F'), 'W', 'S', kVersion, 0, 0, 0, 0};
  WriteOut(head, sizeof head);
  if (options.compress) {
    deflate_ = new TDeflate;
    if (deflateInit(&deflate_->z, Z_DEFAULT_COMPRESSION) != Z_OK && error_ == 0) error_ = ENOMEM;
  }
  std::vector<uint8_t> h;
  PutRect(h, 0, options.widthTwips, 0, options.heightTwips);
  Put16(h, 1 << 8);  // one frame a second (8.8 fixed point)
  Put16(h, uint32_t(options.frameCount));
  Body(h.data(), h.size());
  Tag(kTagSetBackgroundColor, {255, 255, 255});
}

TSwfWriter::~TSwfWriter() {
  if (deflate_) {
    deflateEnd(&deflate_->z);
    delete deflate_;
  }
}

void TSwfWriter::WriteOut(const void* bytes, std::size_t size) {
  if (error_ == 0) error_ = WriteAll(fd_, bytes, size);
}

void TSwfWriter::Body(const void* bytes, std::size_t size) {
  bodyBytes_ += size;
  if (!deflate_) {
    WriteOut(bytes, size);
    return;
  }
  z_stream& z = deflate_->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  z.avail_in = uInt(size);
  Drain(z, Z_NO_FLUSH, [&](const uint8_t* b, std::size_t n) { WriteOut(b, n); });
}

void TSwfWriter::Tag(int code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> head;
  if (payload.size() < 63 && code != kTagDefineBitsLossless && code != kTagDefineBitsJpeg2) {
    Put16(head, uint32_t(code) << 6 | uint32_t(payload.size()));
  } else {
    Put16(head, uint32_t(code) << 6 | 63);
    const uint32_t n = uint32_t(payload.size());
    for (int i = 0; i < 4; ++i) head.push_back(uint8_t(n >> (8 * i)));
  }
  Body(head.data(), head.size());
  if (!payload.empty()) Body(payload.data(), payload.size());
}

bool TSwfWriter::AddFrame(const TSwfPicture& picture, int pageWidthTwips, int pageHeightTwips) {
  if (frames_ >= options_.frameCount) return false;
  if (frames_ > 0) {
    std::vector<uint8_t> remove;
    Put16(remove, kDepth);
    Tag(kTagRemoveObject2, remove);
  }
  if (picture.width > 0 && picture.height > 0 && picture.width <= 65535 && picture.height <= 65535) {
    const uint16_t bitmapId = nextId_++, shapeId = nextId_++;
    std::vector<uint8_t> bits;
    Put16(bits, bitmapId);
    bool packed;
    if (options_.jpegQuality >= 0) {
      std::vector<uint8_t> jpeg;
      packed = PackJpeg(picture, options_.jpegQuality, jpeg);
      bits.insert(bits.end(), jpeg.begin(), jpeg.end());
    } else {
      bits.push_back(5);  // 32-bit pixels
      Put16(bits, uint32_t(picture.width));
      Put16(bits, uint32_t(picture.height));
      packed = PackLossless(picture, bits);
    }
    if (!packed) return false;
    Tag(options_.jpegQuality >= 0 ? kTagDefineBitsJpeg2 : kTagDefineBitsLossless, bits);

    // The page: a rectangle filled with the picture, clipped, scaled from
    // pixels to twips.
    std::vector<uint8_t> shape;
    Put16(shape, shapeId);
    PutRect(shape, 0, pageWidthTwips, 0, pageHeightTwips);
    shape.push_back(1);     // one fill style
    shape.push_back(0x41);  // clipped bitmap
    Put16(shape, bitmapId);
    PutScaleMatrix(shape, int32_t(double(pageWidthTwips) / picture.width * 65536.0 + 0.5),
                   int32_t(double(pageHeightTwips) / picture.height * 65536.0 + 0.5));
    shape.push_back(0);     // no line styles
    shape.push_back(0x10);  // fill index bits 1, line index bits 0
    {
      TBits b(shape);
      // Style change: move to the origin, fill style 1 on the right of the
      // edges, which run clockwise on the screen.
      b.Put(0, 1);
      b.Put(0b00101, 5);  // new styles 0, line 0, fill1 1, fill0 0, move 1
      b.Put(2, 5);
      b.PutSigned(0, 2);
      b.PutSigned(0, 2);
      b.Put(1, 1);  // fill style 1
      const int32_t edges[4][2] = {
          {pageWidthTwips, 0}, {0, pageHeightTwips}, {-pageWidthTwips, 0}, {0, -pageHeightTwips}};
      for (const auto& e : edges) {
        const bool vertical = e[0] == 0;
        const int32_t d = vertical ? e[1] : e[0];
        const int bits = SignedBits(d);
        b.Put(1, 1);  // edge
        b.Put(1, 1);  // straight
        b.Put(uint32_t(bits - 2), 4);
        b.Put(0, 1);  // not a general line
        b.Put(vertical ? 1 : 0, 1);
        b.PutSigned(d, bits);
      }
      b.Put(0, 6);  // end of shape
    }
    Tag(kTagDefineShape, shape);

    std::vector<uint8_t> place;
    place.push_back(0x02);  // has a character
    Put16(place, kDepth);
    Put16(place, shapeId);
    Tag(kTagPlaceObject2, place);
  }
  if (options_.stopEachFrame) Tag(kTagDoAction, {0x07, 0x00});  // stop, end of actions
  Tag(kTagShowFrame, {});
  ++frames_;
  return error_ == 0;
}

bool TSwfWriter::Finish() {
  Tag(kTagEnd, {});
  if (deflate_) {
    deflate_->z.next_in = nullptr;
    deflate_->z.avail_in = 0;
    Drain(deflate_->z, Z_FINISH, [&](const uint8_t* b, std::size_t n) { WriteOut(b, n); });
  }
  const uint64_t length = bodyBytes_ + 8;
  if (length > 0xffffffffu && error_ == 0) error_ = EFBIG;
  const uint8_t field[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                            uint8_t(length >> 24)};
  if (error_ == 0 && ::pwrite(fd_, field, 4, 4) != 4) error_ = errno ? errno : EIO;
  return error_ == 0 && frames_ == options_.frameCount;
}

}  // namespace kv
