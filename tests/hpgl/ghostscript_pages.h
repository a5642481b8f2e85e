// Ghostscript at test time: the reference pages, running gs with an
// argument vector into a temporary folder, and reading its raw RGB and PBM
// renders back as pictures.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/hpgl/rtl_test_util.h"

extern char** environ;

namespace kv::test {

namespace fs = std::filesystem;

inline constexpr const char* kGs = "/usr/bin/gs";

// Solid primaries and black rectangles on white, on whole pixels at the
// resolutions used: the drivers print them without halftoning, so every
// pixel can be compared. (Strokes and glyphs are left out: a colour driver
// rasterizes them per colorant, a pixel or so apart from the reference.)
// The ink stays an inch inside the edges, clear of every driver's margins.
// A fill adjustment of 0 makes every device fill a rectangle's own pixels
// (the printer drivers otherwise grow fills by a pixel).
inline constexpr const char* kColourPage = R"(%!PS
<< /PageSize [288 216] >> setpagedevice
0 0 .setfilladjust2 72 72 translate
1 0 0 setrgbcolor 10 10 40 30 rectfill
0 1 0 setrgbcolor 60 20 30 50 rectfill
0 0 1 setrgbcolor 100 40 30 30 rectfill
0 0 0 setrgbcolor 5 50 60 15 rectfill
0 1 1 setrgbcolor 20 40 20 20 rectfill
1 0 1 setrgbcolor 110 10 20 20 rectfill
1 1 0 setrgbcolor 70 60 30 10 rectfill
0 0 0 setrgbcolor 0 4 136 { /x exch def x 0 1 2 rectfill } for
showpage
)";

// A staircase of black steps and a checkerboard: runs, repeats and rows
// that differ from their neighbours by a few bytes.
inline constexpr const char* kBlackPage = R"(%!PS
<< /PageSize [216 288] >> setpagedevice
0 0 .setfilladjust2 72 72 translate
0 setgray
0 1 60 { /i exch def 0 i 2 mul i 1 add 2 rectfill } for
0 4 64 { /x exch def 124 4 140 { /y exch def x y add 8 mod 0 eq { x y 4 4 rectfill } if } for } for
showpage
)";

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kv-rtl-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a program with an argument vector, its standard output into a file
// when one is named; true when it exits with 0.
inline bool RunProgram(const char* path, std::vector<std::string> args, const fs::path& out = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const bool spawned = posix_spawn(&pid, path, &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool RunGs(const std::vector<std::string>& args) { return RunProgram(kGs, args); }

inline std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline bool GsRender(const fs::path& dir, const char* page, int res, const std::string& device,
                     const std::vector<std::string>& extra, std::string& out) {
  const fs::path ps = dir / "page.ps", file = dir / (device + ".out");
  std::ofstream(ps) << page;
  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-r" + std::to_string(res),
                                   "-sDEVICE=" + device,
                                   "-sOutputFile=" + file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(ps.string());
  if (!RunGs(args)) return false;
  out = ReadAll(file);
  return !out.empty();
}

inline TGrid RgbGrid(const std::string& raw, int w, int h) {
  TGrid g{w, h, {}};
  if (raw.size() < std::size_t(w) * h * 3) return {};
  for (int i = 0; i < w * h; ++i)
    g.px.push_back(PackRgb(uint8_t(raw[3 * i]), uint8_t(raw[3 * i + 1]), uint8_t(raw[3 * i + 2])));
  return g;
}

// The header of a raw netpbm file: the magic and n numbers (comments
// allowed); at is left on the first data byte. False when the magic differs.
inline bool NetpbmHeader(const std::string& f, const char* magic, int n, std::vector<int>& v,
                         std::size_t& at) {
  std::size_t i = 0;
  auto token = [&]() {
    std::string t;
    while (i < f.size()) {
      if (f[i] == '#') {
        while (i < f.size() && f[i] != '\n') ++i;
      } else if (isspace(uint8_t(f[i]))) {
        if (!t.empty()) break;
        ++i;
      } else {
        t += f[i++];
      }
    }
    return t;
  };
  if (token() != magic) return false;
  v.clear();
  for (int k = 0; k < n; ++k) v.push_back(std::atoi(token().c_str()));
  at = i + 1;
  return true;
}

// A raw PBM ("P4"): 1 is black.
inline TGrid PbmGrid(const std::string& pbm) {
  std::vector<int> v;
  std::size_t i;
  if (!NetpbmHeader(pbm, "P4", 2, v, i)) return {};
  const int w = v[0], h = v[1];
  const int row = (w + 7) / 8;
  if (pbm.size() < i + std::size_t(row) * h) return {};
  TGrid g{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t b = uint8_t(pbm[i + std::size_t(y) * row + std::size_t(x / 8)]);
      g.px.push_back((b >> (7 - x % 8)) & 1 ? 0x000000 : 0xFFFFFF);
    }
  return g;
}

// A raw PPM ("P6" with 255 levels) as a picture.
inline TGrid PpmGrid(const std::string& ppm) {
  std::vector<int> v;
  std::size_t i;
  if (!NetpbmHeader(ppm, "P6", 3, v, i) || v[2] != 255) return {};
  return RgbGrid(ppm.substr(i), v[0], v[1]);
}

// Ghostscript's own render of a page at res dpi: a PBM when mono, else
// 8-bit RGB (the pages are 288 x 216 points); empty on failure.
inline TGrid ReferencePage(const fs::path& dir, const char* page, int res, bool mono) {
  std::string ref;
  if (mono) return GsRender(dir, page, res, "pbmraw", {}, ref) ? PbmGrid(ref) : TGrid{};
  if (!GsRender(dir, page, res, "bitrgb", {"-dRedValues=256", "-dGreenValues=256", "-dBlueValues=256"}, ref))
    return {};
  return RgbGrid(ref, 288 * res / 72, 216 * res / 72);
}

inline int NonWhite(const TGrid& g) {
  return int(std::count_if(g.px.begin(), g.px.end(), [](uint32_t c) { return c != 0xFFFFFF; }));
}

// The page as the plot shows it: turned a quarter to the left at raster
// orientation 90 (its top on the left), a half turn at 180. A turn, never a
// mirror image.
inline TGrid Turned(const TGrid& page, int orientation) {
  TGrid g;
  if (orientation == 180) {
    g = {page.width, page.height, {}};
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) g.px.push_back(page.At(page.width - 1 - x, page.height - 1 - y));
  } else {
    g = {page.height, page.width, {}};
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) g.px.push_back(page.At(page.width - 1 - y, x));
  }
  return g;
}

struct TBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

inline TBox InkBox(const TGrid& g) {
  TBox b;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.At(x, y) != 0xFFFFFF) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

}  // namespace kv::test
