// Small hostile image files, made in memory: each declares pages far larger
// than its few hundred bytes of data can fill. Shared by the image reader
// tests and bench/bench_image_bombs (which measures peak memory).
#pragma once

#include <jpeglib.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvtest {

// Little-endian 16- and 32-bit fields.
inline void Put16(std::string& b, uint32_t v) {
  b += char(v & 255);
  b += char(v >> 8 & 255);
}
inline void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A GIF of one 46,000 x 46,000 frame (2.1 GB of pixels, under the per-page
// limit) with 32 bytes of LZW data: 59 bytes in all.
inline std::string GifBomb() {
  std::string b = "GIF89a";
  Put16(b, 46000);
  Put16(b, 46000);
  b += std::string("\0\0\0", 3);  // no global colour table
  b += ',';
  Put32(b, 0);  // left, top
  Put16(b, 46000);
  Put16(b, 46000);
  b += '\0';  // not interlaced, no local table
  b += '\2';  // LZW minimum code size
  b += char(32) + std::string(32, '\0');
  b += '\0';
  b += ';';
  return b;
}

// A GIF of 60 frames of 2,000 x 2,000 (4 MB each), each over a single byte
// of LZW data: 854 bytes.
inline std::string GifFramesBomb() {
  std::string b = "GIF89a";
  Put16(b, 2000);
  Put16(b, 2000);
  b += std::string("\0\0\0", 3);
  for (int i = 0; i < 60; ++i) {
    b += ',';
    Put32(b, 0);
    Put16(b, 2000);
    Put16(b, 2000);
    b += '\0';
    b += '\2';
    b += std::string("\1\0\0", 3);  // one block of one byte, then the end
  }
  b += ';';
  return b;
}

// A PNG chunk: length, type, data and the CRC-32 of type and data.
inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::string b;
  for (int s : {24, 16, 8, 0}) b += char(data.size() >> s & 255);
  const std::string body = type + data;
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : body) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  crc ^= 0xFFFFFFFF;
  b += body;
  for (int s : {24, 16, 8, 0}) b += char(crc >> s & 255);
  return b;
}

// A PNG declaring 20,000 x 20,000 RGB pixels (a page of 1.2 GB) whose image
// data is an empty zlib stream: 65 bytes.
inline std::string PngBomb() {
  std::string ihdr;
  for (int i = 0; i < 2; ++i) ihdr += std::string("\0\0\x4E\x20", 4);  // 20,000 wide and high
  ihdr += std::string("\x08\x02\0\0\0", 5);                            // 8-bit RGB, not interlaced
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
         PngChunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + PngChunk("IEND", "");
}

// A JPEG 2000 code stream of 8 x 8 grey pixels in one tile whose size
// marker is changed to declare side x side pixels in tiles of tile x tile.
inline std::string Jpeg2000Declaring(uint32_t side, uint32_t tile) {
  opj_image_cmptparm_t parm{};
  parm.dx = parm.dy = 1;
  parm.w = parm.h = 8;
  parm.prec = 8;
  opj_image_t* im = opj_image_create(1, &parm, OPJ_CLRSPC_GRAY);
  im->x1 = im->y1 = 8;
  for (int i = 0; i < 64; ++i) im->comps[0].data[i] = i * 4;
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.numresolution = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &cp, im);
  char path[] = "/tmp/korvane-j2k-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  opj_stream_t* st = opj_stream_create_default_file_stream(path, OPJ_FALSE);
  opj_start_compress(codec, im, st) && opj_encode(codec, st) && opj_end_compress(codec, st);
  opj_stream_destroy(st);
  opj_destroy_codec(codec);
  opj_image_destroy(im);
  std::string b;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.append(buf, n);
    std::fclose(f);
  }
  std::remove(path);
  // SIZ: FF 51, length, capabilities, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz
  // and YTsiz (big-endian).
  const std::size_t siz = b.find("\xFF\x51");
  auto put = [&](std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = char(v >> (24 - 8 * k));
  };
  if (siz != std::string::npos && siz + 30 <= b.size()) {
    put(siz + 6, side), put(siz + 10, side);
    put(siz + 22, tile), put(siz + 26, tile);
  }
  return b;
}

// 20,000 x 20,000 over 165 bytes.
inline std::string Jpeg2000Bomb() { return Jpeg2000Declaring(20000, 20000); }

// 2,040 x 2,040 in 65,025 tiles of 8 x 8 over 128 bytes (the decoder's
// header alone took 600 MiB), as a JP2 file: signature, file type, header
// (image header, colour) and the code stream box.
inline std::string Jp2TileBomb() {
  auto box = [](const char* type, const std::string& body) {
    const uint32_t n = uint32_t(body.size() + 8);
    std::string b{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return b + type + body;
  };
  const std::string ihdr("\0\0\x07\xF8\0\0\x07\xF8\0\x01\x07\x07\0\0", 14);
  const std::string colr("\x01\0\0\0\0\0\x11", 7);
  return box("jP  ", "\r\n\x87\n") + box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
         box("jp2h", box("ihdr", ihdr) + box("colr", colr)) + box("jp2c", Jpeg2000Declaring(2040, 8));
}

// A JPEG written by libjpeg of width x height pixels of `components` (1:
// grey, 3: RGB) channels; sample(x, y) fills row y's samples, x counting
// samples.
template <class F>
std::string JpegBytes(int width, int height, int components, bool progressive, F sample) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
  while (c.next_scanline < c.image_height) {
    for (std::size_t x = 0; x < row.size(); ++x) row[x] = JSAMPLE(sample(x, c.next_scanline));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string b(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return b;
}

// A progressive JPEG of 8 x 8 grey pixels whose frame header is changed to
// declare 26,000 x 26,000: a page of 676 MB, under the per-page limit, and
// 1.35 GB of the library's coefficient arrays. About 300 bytes.
inline std::string JpegBomb() {
  std::string b = JpegBytes(8, 8, 1, true, [](std::size_t x, unsigned) { return x * 32; });
  // SOF2: FF C2, length, precision, height, width (big-endian).
  const std::size_t sof = b.find("\xFF\xC2");
  if (sof != std::string::npos && sof + 9 <= b.size()) {
    b[sof + 5] = b[sof + 7] = char(26000 >> 8);
    b[sof + 6] = b[sof + 8] = char(26000 & 255);
  }
  return b;
}

// A little-endian TIFF whose pages all share one strip of `dataBytes` zero
// bytes (black is zero).
struct TTiffBombPage {
  uint32_t size, bits, compression;  // a square page
};
inline std::string TiffSharingOneStrip(const std::vector<TTiffBombPage>& pages, uint32_t dataBytes) {
  constexpr uint32_t kEntries = 9, kIfdBytes = 2 + kEntries * 12 + 4;
  const uint32_t n = uint32_t(pages.size());
  const uint32_t data = 8 + n * kIfdBytes;
  std::string b = "II";
  Put16(b, 42);
  Put32(b, 8);
  for (uint32_t i = 0; i < n; ++i) {
    const TTiffBombPage& p = pages[i];
    Put16(b, kEntries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
      Put16(b, tag);
      Put16(b, type);
      Put32(b, 1);
      Put32(b, value);  // a SHORT sits in the low half (little-endian)
    };
    entry(256, 4, p.size);
    entry(257, 4, p.size);
    entry(258, 3, p.bits);
    entry(259, 3, p.compression);
    entry(262, 3, 1);
    entry(273, 4, data);
    entry(277, 3, 1);
    entry(278, 4, p.size);
    entry(279, 4, dataBytes);
    Put32(b, i + 1 < n ? 8 + (i + 1) * kIfdBytes : 0);
  }
  b += std::string(dataBytes, '\0');
  return b;
}

// Eight pages over one strip of 16 bytes, each declaring a size that the
// per-page limit allows but the data cannot fill: 1-bit pages of 46,000 x
// 46,000 (264 MB each) stored raw, with PackBits, LZW, Deflate and Group 4,
// and 8-bit grey pages of 11,500 x 11,500 (an RGBA copy of 529 MB each
// while decoding). Under 1 KB.
inline std::string TiffBomb() {
  return TiffSharingOneStrip({{46000, 1, 1},
                              {46000, 1, 32773},
                              {46000, 1, 5},
                              {46000, 1, 8},
                              {46000, 1, 4},
                              {11500, 8, 1},
                              {11500, 8, 5},
                              {11500, 8, 8}},
                             16);
}

// Every bomb above with a file name and the number of pages it declares
// (each of them refused).
struct TImageBomb {
  const char* name;
  std::string bytes;
  int32_t pages;
};
inline std::vector<TImageBomb> ImageBombs() {
  return {{"bomb.gif", GifBomb(), 1},
          {"frames.gif", GifFramesBomb(), 60},
          {"bomb.png", PngBomb(), 1},
          {"bomb.jpg", JpegBomb(), 1},
          {"bomb.j2k", Jpeg2000Bomb(), 1},
          {"bomb.tif", TiffBomb(), 8},
          {"tiles.j2k", Jpeg2000Declaring(2040, 8), 1},
          {"tiles.jp2", Jp2TileBomb(), 1}};
}

}  // namespace kvtest
