// Every length, count, offset and size a reader takes from a file, set to
// values no writer would give it (0, the largest, 2^31, 2^32 - 1, and just
// past the end of the file): the open ends within 5 CPU seconds and 512
// MB, never by a signal, and an open that does not give the whole drawing
// says so. Each case opens the file in a child process (its time and peak
// memory are the kernel's figures), through the whole open a user makes.
//
// The files are real ones written by other programs where the project has
// them (libUEMF's metafile, ImageMagick's BMP, a PNG beside an SXF
// drawing), and files written here by libtiff and libjpeg and byte by byte
// (GIF, PCX, an HP RTL raster in a plot, whose sizes are numbers in its
// escape sequences, a DXF, a ZIP archive), jlha's LZH archive and the SXF
// feature file of every kind; the fields are found by walking each file's
// own structure: every record of the metafile, every directory entry of
// the TIFF, every chunk of the PNG, every marker segment of the JPEG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/batch_conversion.h"
#include "app/open_drawing.h"
#include "importers/importers.h"
#include "importers/sxf/sxf_reader.h"
#include "platform/archive_file.h"
#include "program/program_context.h"
#include "tests/image_bombs.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kCpuSeconds = 5;
constexpr long kPeakKiB = 512 * 1024;

// A field of the file: where it lies, its width in bytes and its order.
struct TField {
  std::string name;
  std::size_t at;
  int width;  // 1, 2 or 4; for a number written as text, its digits
  bool bigEndian = false;
  bool text = false;
};

struct TSample {
  std::string name;  // the file name (its extension picks the reader)
  std::string bytes;
  std::vector<TField> fields;
};

uint32_t Get(const std::string& b, std::size_t at, int width, bool big) {
  uint32_t v = 0;
  for (int k = 0; k < width; ++k) {
    const uint32_t byte = uint8_t(b[at + std::size_t(k)]);
    v |= big ? byte << (8 * (width - 1 - k)) : byte << (8 * k);
  }
  return v;
}

void Set(std::string& b, const TField& f, uint64_t value);

// A field set to `value`; a number written as text is replaced by the
// value's digits (-1 for all ones).
std::string Set(const std::string& b, const TField& f, uint64_t value) {
  if (f.text) {
    const std::string digits = value == 0xFFFFFFFFull ? "-1" : std::to_string(value);
    return b.substr(0, f.at) + digits + b.substr(f.at + std::size_t(f.width));
  }
  std::string out = b;
  Set(out, f, value);
  return out;
}

void Set(std::string& b, const TField& f, uint64_t value) {
  for (int k = 0; k < f.width; ++k) {
    const int shift = f.bigEndian ? 8 * (f.width - 1 - k) : 8 * k;
    b[f.at + std::size_t(k)] = char(value >> shift & 0xFF);
  }
}

// The values a field is set to: zero, all ones (-1), the top bit alone
// (2^31 for a 4-byte field), one less, and the file's length plus one
// (past its end), as far as the field's width holds them.
std::vector<std::pair<std::string, uint64_t>> Values(const TField& f, std::size_t fileSize) {
  const uint64_t ones = f.text || f.width == 4 ? 0xFFFFFFFFull : f.width == 2 ? 0xFFFFull : 0xFFull;
  const uint64_t top = (ones >> 1) + 1;
  std::vector<std::pair<std::string, uint64_t>> v = {
      {"0", 0}, {"-1", ones}, {"top bit", top}, {"largest positive", top - 1}};
  if (fileSize + 1 < ones) v.push_back({"past the end", fileSize + 1});
  return v;
}

// ---- the samples ------------------------------------------------------------------------------

std::string FixtureBytes(const std::string& relative) {
  return kvtest::ReadText(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/" + relative);
}

// libUEMF's metafile of every record kind: the header's sizes and counts,
// every record's size, and the first words after the size of the first
// record of each kind (bounds, counts, offsets and sizes of their data).
TSample EmfSample() {
  TSample s{"records.emf", FixtureBytes("emf/uemf-records.emf"), {}};
  const std::string& b = s.bytes;
  for (const auto& [name, at] : std::vector<std::pair<const char*, std::size_t>>{{"nSize", 4},
                                                                                 {"nBytes", 48},
                                                                                 {"nRecords", 52},
                                                                                 {"nDescription", 60},
                                                                                 {"offDescription", 64},
                                                                                 {"nPalEntries", 68}})
    s.fields.push_back({std::string("header ") + name, at, 4});
  s.fields.push_back({"header nHandles", 56, 2});
  std::vector<bool> seen(256, false);
  for (std::size_t at = 0; at + 8 <= b.size();) {
    const uint32_t type = Get(b, at, 4, false), size = Get(b, at + 4, 4, false);
    if (size < 8 || at + size > b.size()) break;
    const std::string record = "record " + std::to_string(type) + " at " + std::to_string(at);
    s.fields.push_back({record + " size", at + 4, 4});
    if (type < seen.size() && !seen[type] && at > 0) {
      seen[type] = true;
      for (std::size_t w = 8; w + 4 <= size && w <= 24; w += 4)
        s.fields.push_back({record + " word " + std::to_string(w / 4), at + w, 4});
    }
    at += size;
  }
  return s;
}

// A BMP written by ImageMagick: the file header's size and offset, every
// field of the information header that sizes something.
TSample BmpSample() {
  TSample s{"palette.bmp", FixtureBytes("comments/bmp/im_bmp3_palette.bmp"), {}};
  s.fields = {{"bfSize", 2, 4},      {"bfOffBits", 10, 4},     {"biSize", 14, 4},
              {"biWidth", 18, 4},    {"biHeight", 22, 4},      {"biPlanes", 26, 2},
              {"biBitCount", 28, 2}, {"biCompression", 30, 4}, {"biSizeImage", 34, 4},
              {"biClrUsed", 46, 4},  {"biClrImportant", 50, 4}};
  return s;
}

// A PNG written beside an SXF drawing: every chunk's length, and the
// header's width and height.
TSample PngSample() {
  TSample s{"colour.png", FixtureBytes("sxf/raster_colour.png"), {}};
  const std::string& b = s.bytes;
  s.fields.push_back({"IHDR width", 16, 4, true});
  s.fields.push_back({"IHDR height", 20, 4, true});
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = Get(b, at, 4, true);
    s.fields.push_back({b.substr(at + 4, 4) + " length at " + std::to_string(at), at, 4, true});
    if (length > b.size() - at - 12) break;
    at += 12 + length;
  }
  return s;
}

// A two-page TIFF written by libtiff (a G4 page and an LZW grey page):
// the first directory's offset, every entry's count and value (or the
// offset of its values) in every directory, and each next directory's
// offset.
TSample TiffSample(const std::string& folder) {
  const std::string path = folder + "/written.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < 2; ++page) {
    const uint32_t w = 64, h = 32;
    const bool grey = page == 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, grey ? 8 : 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, grey ? COMPRESSION_LZW : COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, grey ? 8 : h);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint8_t> row(grey ? w : w / 8);
    for (uint32_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = uint8_t((x + y) * 37);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  TSample s{"written.tif", kvtest::ReadText(path), {}};
  const std::string& b = s.bytes;
  s.fields.push_back({"first directory offset", 4, 4});
  std::size_t ifd = Get(b, 4, 4, false);
  for (int d = 0; d < 2 && ifd + 2 <= b.size(); ++d) {
    const uint32_t n = Get(b, ifd, 2, false);
    const std::string dir = "directory " + std::to_string(d + 1);
    s.fields.push_back({dir + " entry count", ifd, 2});
    for (uint32_t e = 0; e < n && ifd + 2 + 12 * (e + 1) <= b.size(); ++e) {
      const std::size_t at = ifd + 2 + 12 * e;
      const std::string tag = dir + " tag " + std::to_string(Get(b, at, 2, false));
      s.fields.push_back({tag + " count", at + 4, 4});
      s.fields.push_back({tag + " value", at + 8, 4});
    }
    const std::size_t next = ifd + 2 + 12 * n;
    if (next + 4 > b.size()) break;
    s.fields.push_back({dir + " next offset", next, 4});
    ifd = Get(b, next, 4, false);
  }
  return s;
}

// A GIF of one 4 x 2 frame, byte by byte: the screen's and the frame's
// sizes, the code size and the first data block's length.
TSample GifSample() {
  const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9',  'a', 4,   0, 2, 0, 0x80, 0, 0,  // the screen
                                 0xFF, 0xFF, 0xFF, 0,    0,    0,                              // two colours
                                 0x2C, 0,    0,    0,    0,    4,   0,   2, 0, 0,              // the frame
                                 2,    3,    0x84, 0x6F, 0x05, 0,   0x3B};  // 8 pixels of 0
  TSample s{"frame.gif", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), {}};
  s.fields = {{"screen width", 6, 2}, {"screen height", 8, 2},     {"frame left", 20, 2},
              {"frame top", 22, 2},   {"frame width", 24, 2},      {"frame height", 26, 2},
              {"code size", 29, 1},   {"data block length", 30, 1}};
  return s;
}

// A 1-bit PCX of 16 x 2 pixels, byte by byte: its window, planes, bits and
// bytes a line.
TSample PcxSample() {
  std::string b(128, '\0');
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;   // run-length encoded
  b[3] = 1;   // bits a pixel
  b[8] = 15;  // xmax
  b[10] = 1;  // ymax
  b[12] = char(200);
  b[14] = char(200);
  for (int k = 19; k < 22; ++k) b[std::size_t(k)] = char(0xFF);  // colour 1 white
  b[65] = 1;                                                     // planes
  b[66] = 2;                                                     // bytes a line
  b[68] = 1;
  b += std::string("\xC1\xF0\x0F\x55\x2A", 5);  // two rows of two bytes; F0 as a run of one
  TSample s{"plate.pcx", b, {}};
  s.fields = {{"bits a pixel", 3, 1}, {"xmin", 4, 2},    {"ymin", 6, 2},         {"xmax", 8, 2},
              {"ymax", 10, 2},        {"planes", 65, 1}, {"bytes a line", 66, 2}};
  return s;
}

// A colour JPEG written by libjpeg: every marker segment's length up to
// the scan, the frame's height, width and component count, and the scan's
// component count.
TSample JpegSample() {
  TSample s{
      "photo.jpg",
      kvtest::JpegBytes(16, 16, 3, false, [](std::size_t x, unsigned y) { return (x * 16 + y * 9) & 255; }),
      {}};
  const std::string& b = s.bytes;
  for (std::size_t at = 2; at + 4 <= b.size() && uint8_t(b[at]) == 0xFF;) {
    const uint8_t marker = uint8_t(b[at + 1]);
    const std::string name = "marker " + std::to_string(marker) + " at " + std::to_string(at);
    s.fields.push_back({name + " length", at + 2, 2, true});
    if (marker == 0xC0) {
      s.fields.push_back({"frame height", at + 5, 2, true});
      s.fields.push_back({"frame width", at + 7, 2, true});
      s.fields.push_back({"frame components", at + 9, 1, true});
    }
    if (marker == 0xDA) {
      s.fields.push_back({"scan components", at + 4, 1, true});
      break;
    }
    at += 2 + Get(b, at + 2, 2, true);
  }
  return s;
}

// An HP RTL raster in a plot: the resolution, the raster's width and
// height, and each row's declared byte count, as the numbers they are
// written as.
TSample RtlSample() {
  TSample s{"raster.hgl",
            "IN;SP1;PA100,100;\x1b%1A\x1b*t300R\x1b*r16S\x1b*r2T\x1b*r1A\x1b*b0M"
            "\x1b*b2W\xff\x0f\x1b*b2W\xf0\xff\x1b*rC\x1b%0BPA500,500;",
            {}};
  const std::string& b = s.bytes;
  const auto number = [&](const std::string& name, const std::string& before) {
    const std::size_t at = b.find(before) + before.size();
    std::size_t end = at;
    while (end < b.size() && b[end] >= '0' && b[end] <= '9') ++end;
    s.fields.push_back({name, at, int(end - at), false, true});
  };
  number("resolution", "\x1b*t");
  number("width", "\x1b*r");
  number("height", "\x1b*r16S\x1b*r");
  number("compression", "\x1b*b");
  number("first row's bytes", "\x1b*b0M\x1b*b");
  number("second row's bytes", "\x0f\x1b*b");
  return s;
}

// A DXF of a closed polyline, a hatch and a spline, written group by
// group: every count a reader sizes by (the polyline's vertices, the
// hatch's paths and edges, the spline's degree, knots and control points),
// as the numbers they are written as.
TSample DxfSample() {
  const char* groups[] = {
      "0",   "SECTION",    "2",  "ENTITIES",                         //
      "0",   "LWPOLYLINE", "8",  "0",        "90", "4",  "70", "1",  //
      "10",  "0",          "20", "0",        "10", "10", "20", "0", "10", "10", "20",  "10", "10",  "0",
      "20",  "10",  //
      "0",   "HATCH",      "8",  "0",        "10", "0",  "20", "0", "30", "0",  "210", "0",  "220", "0",
      "230", "1",                                                                                         //
      "2",   "SOLID",      "70", "1",        "71", "0",  "91", "1", "92", "1",  "93",  "4",               //
      "72",  "1",          "10", "0",        "20", "0",  "11", "5", "21", "0",                            //
      "72",  "1",          "10", "5",        "20", "0",  "11", "5", "21", "5",                            //
      "72",  "1",          "10", "5",        "20", "5",  "11", "0", "21", "5",                            //
      "72",  "1",          "10", "0",        "20", "5",  "11", "0", "21", "0",                            //
      "97",  "0",          "75", "0",        "76", "1",  "98", "0",                                       //
      "0",   "SPLINE",     "8",  "0",        "70", "8",  "71", "3", "72", "8",  "73",  "4",  "74",  "0",  //
      "40",  "0",          "40", "0",        "40", "0",  "40", "0", "40", "1",  "40",  "1",  "40",  "1",
      "40",  "1",                                                                            //
      "10",  "0",          "20", "0",        "30", "0",  "10", "1", "20", "2",  "30",  "0",  //
      "10",  "3",          "20", "2",        "30", "0",  "10", "4", "20", "0",  "30",  "0",  //
      "0",   "ENDSEC",     "0",  "EOF"};
  TSample s{"parts.dxf", "", {}};
  const std::vector<std::pair<std::string, std::string>> counted = {
      {"LWPOLYLINE", "90"}, {"HATCH", "91"},  {"HATCH", "92"}, {"HATCH", "93"},
      {"SPLINE", "71"},     {"SPLINE", "72"}, {"SPLINE", "73"}};
  std::string entity;
  bool code = true;
  std::string last;
  for (const char* g : groups) {
    if (!code) {
      if (last == "0") entity = g;
      for (const auto& [e, c] : counted)
        if (e == entity && c == last)
          s.fields.push_back({e + " group " + c, s.bytes.size(), int(std::strlen(g)), false, true});
    }
    s.bytes += std::string(g) + "\n";
    last = g;
    code = !code;
  }
  return s;
}

// The SXF feature file of every feature kind: every count a feature
// declares for the lists after it (a polyline's and a spline's points, a
// label's and a balloon's leader points, a line kind's segments, a
// hatching's lines), as the numbers they are written as.
TSample SxfSample() {
  TSample s{"features.sfc", FixtureBytes("sxf/all_features.sfc"), {}};
  const std::vector<std::pair<std::string, int>> counted = {{"POLYLINE", 4},
                                                            {"SPLINE", 5},
                                                            {"LABEL", 4},
                                                            {"BALLOON", 4},
                                                            {"USER_DEFINED_LINE_KIND", 1},
                                                            {"FILL_AREA_STYLE_HATCHING", 1}};
  for (const auto& [keyword, argument] : counted) {
    const std::size_t open = s.bytes.find("= " + keyword + "(");
    if (open == std::string::npos) continue;
    std::size_t at = open + keyword.size() + 3;
    for (int k = 0; k < argument; ++k) at = s.bytes.find(',', at) + 1;
    const std::size_t end = s.bytes.find_first_of(",)", at);
    s.fields.push_back(
        {keyword + " argument " + std::to_string(argument + 1), at, int(end - at), false, true});
  }
  return s;
}

// An LZH archive of one drawing written by jlha (level 2 headers): the
// header's size, the packed and original sizes and each extended header's
// size.
TSample LzhSample() {
  TSample s{"one.lzh", FixtureBytes("archives/one.lzh"), {}};
  s.fields = {{"header size", 0, 2},
              {"packed size", 7, 4},
              {"original size", 11, 4},
              {"first extended header size", 24, 2},
              {"second extended header size", 29, 2},
              {"last extended header size", 39, 2}};
  return s;
}

// A ZIP archive of one stored drawing, byte by byte: the member's sizes and
// name and extra lengths in its local header and in the central
// directory, its local header's offset, and the end record's counts, size,
// offset and comment length.
TSample ZipSample() {
  const std::string name = "plan.hgl", data = "IN;SP1;PA0,0;PD4000,4000,0,4000,0,0;PU;";
  const uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  std::string b;
  auto le = [&b](uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b += char(v >> (8 * k) & 0xFF);
  };
  const std::size_t local = b.size();
  le(0x04034b50, 4), le(20, 2), le(0, 2), le(0, 2), le(0, 2), le(0x21, 2);
  le(crc, 4), le(data.size(), 4), le(data.size(), 4), le(name.size(), 2), le(0, 2);
  b += name + data;
  const std::size_t central = b.size();
  le(0x02014b50, 4), le(20, 2), le(20, 2), le(0, 2), le(0, 2), le(0, 2), le(0x21, 2);
  le(crc, 4), le(data.size(), 4), le(data.size(), 4), le(name.size(), 2), le(0, 2), le(0, 2);
  le(0, 2), le(0, 2), le(0, 4), le(local, 4);
  b += name;
  const std::size_t end = b.size();
  le(0x06054b50, 4), le(0, 2), le(0, 2), le(1, 2), le(1, 2), le(end - central, 4), le(central, 4), le(0, 2);
  TSample s{"plan.zip", b, {}};
  s.fields = {{"local packed size", local + 18, 4},
              {"local original size", local + 22, 4},
              {"local name length", local + 26, 2},
              {"local extra length", local + 28, 2},
              {"central packed size", central + 20, 4},
              {"central original size", central + 24, 4},
              {"central name length", central + 28, 2},
              {"central extra length", central + 30, 2},
              {"central comment length", central + 32, 2},
              {"local header offset", central + 42, 4},
              {"entries on this disk", end + 8, 2},
              {"entries", end + 10, 2},
              {"directory size", end + 12, 4},
              {"directory offset", end + 16, 4},
              {"comment length", end + 20, 2}};
  return s;
}

// ---- the open in a child --------------------------------------------------------------------

struct TOutcome {
  bool exited = false;  // by returning, not by a signal
  int status = -1;      // the open's status (0 whole, 1 not opened, 2 in part)
  bool said = false;    // a message was shown
  double cpuSeconds = 0;
  long peakKiB = 0;
};

// A child opening `path`; its answer comes through `fd`.
struct TChild {
  pid_t pid = -1;
  int fd = -1;
};

TChild StartOpen(const std::string& path, const std::string& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    kvtest::TRecordingSink sink;
    kv::TProgramContext program;
    program.run.MessageSink = &sink;
    program.run.RunMode = ' ';
    program.run.WorkFolder = work;
    program.settings.ExtensionLists[1] = "tif;gif;png;bmp;pcx;jpg";
    kv::RegisterImporters(program.importers);
    kv::SetSxfReaderLibraryFolder(KORVANE_SXF_LIBRARIES);
    char answer[2];
    if (kv::IsArchiveFileName(path)) {
      // An archive is read by the batch run (its one file is the
      // drawing), in a work folder of its own, whose error log says what
      // the run named.
      const std::string own = work + "/" + std::to_string(getpid());
      fs::create_directories(own);
      program.run.WorkFolder = program.work.Folder = own;
      const int quiet = ::open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      const int rc = kv::RunBatchConversion(program, {'d', path, own + "/out.dxf"});
      std::error_code ec;
      const bool said = fs::file_size(own + "/Error.txt", ec) > 0 && !ec;
      answer[0] = char('0' + rc), answer[1] = said ? '1' : '0';
    } else {
      kv::TDrawing d;
      const kv::TOpenResult r = kv::OpenDrawingFile(program, d, path);
      answer[0] = char('0' + r.status), answer[1] = sink.messages.empty() ? '0' : '1';
    }
    [[maybe_unused]] const ssize_t n = write(pipeFds[1], answer, 2);
    _exit(0);  // no leak check of a child that copied the test's state
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

TOutcome FinishOpen(const TChild& c) {
  TOutcome o;
  char answer[2] = {0, 0};
  const ssize_t got = read(c.fd, answer, 2);
  close(c.fd);
  int wstatus = 0;
  rusage use{};
  wait4(c.pid, &wstatus, 0, &use);
  o.exited = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && got == 2;
  o.status = answer[0] - '0';
  o.said = answer[1] == '1';
  o.cpuSeconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                 double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  o.peakKiB = use.ru_maxrss;
  return o;
}

TOutcome OpenInChild(const std::string& path, const std::string& work) {
  return FinishOpen(StartOpen(path, work));
}

TEST(DeclaredFields, EveryFieldSetOutOfBoundsEndsTheOpenWithinItsBoundsAndIsNamed) {
  kvtest::TTempHome home;
  const std::string files = home.root() + "/files", work = home.root() + "/work";
  fs::create_directories(files);
  fs::create_directories(work);
  const std::vector<TSample> samples = {EmfSample(), BmpSample(), PngSample(),  TiffSample(files),
                                        GifSample(), PcxSample(), JpegSample(), RtlSample(),
                                        DxfSample(), SxfSample(), LzhSample(),  ZipSample()};
  struct TCase {
    std::string label, path;
  };
  std::vector<TCase> cases;
  for (const TSample& sample : samples) {
    ASSERT_FALSE(sample.fields.empty()) << sample.name;
    // The sample itself opens.
    const std::string whole = files + "/" + sample.name;
    kvtest::WriteText(whole, sample.bytes);
    const TOutcome base = OpenInChild(whole, work);
    ASSERT_TRUE(base.exited) << sample.name;
    ASSERT_EQ(base.status, 0) << sample.name << " does not open whole";
    for (const TField& f : sample.fields) {
      for (const auto& [valueName, value] : Values(f, sample.bytes.size())) {
        if (!f.text && value == Get(sample.bytes, f.at, f.width, f.bigEndian)) continue;
        const std::string bytes = Set(sample.bytes, f, value);
        const std::string folder = files + "/" + std::to_string(cases.size());
        fs::create_directories(folder);
        cases.push_back({sample.name + ": " + f.name + " = " + valueName, folder + "/" + sample.name});
        kvtest::WriteText(cases.back().path, bytes);
      }
    }
  }
  // The children run a few at a time; each is measured on its own.
  constexpr std::size_t kAtOnce = 4;
  for (std::size_t first = 0; first < cases.size(); first += kAtOnce) {
    std::vector<TChild> running;
    for (std::size_t k = first; k < std::min(cases.size(), first + kAtOnce); ++k)
      running.push_back(StartOpen(cases[k].path, work));
    for (std::size_t k = 0; k < running.size(); ++k) {
      SCOPED_TRACE(cases[first + k].label);
      const TOutcome o = FinishOpen(running[k]);
      EXPECT_TRUE(o.exited);
      EXPECT_LT(o.cpuSeconds, double(kCpuSeconds));
      EXPECT_LT(o.peakKiB, kPeakKiB);
      // What is not drawn whole is named.
      if (o.exited && o.status != 0) {
        EXPECT_TRUE(o.said) << "status " << o.status;
      }
    }
  }
  EXPECT_GT(cases.size(), 300u);
  std::printf("%zu cases\n", cases.size());
}

}  // namespace
