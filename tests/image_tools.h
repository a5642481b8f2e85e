// Test helpers that read image files with programs that are not ours
// (netpbm, emf2svg): each tool runs from an argument vector with its
// standard output sent to a file, and the portable any-map it writes is
// parsed into RGB pixels.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

// Runs a program found on PATH with its standard output in outPath (and
// its standard error in errPath); returns its exit status or -1.
inline int RunTool(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool ToolExists(const std::string& name) {
  return RunTool({"sh", "-c", "command -v " + name}, "/dev/null") == 0;
}

struct TPnm {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel
  uint32_t At(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

// Parses P4, P5 or P6 (maxval 255).
inline bool ReadPnm(const std::string& path, TPnm& out) {
  std::ifstream f(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), {});
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < data.size() && !isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  const std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return false;
  out.width = std::stoi(token());
  out.height = std::stoi(token());
  if (magic != "P4") token();  // maxval
  ++pos;                       // one whitespace before the raster
  out.rgb.assign(size_t(out.width) * out.height, 0);
  const size_t rowBytes = magic == "P4"   ? size_t(out.width + 7) / 8
                          : magic == "P5" ? out.width
                                          : 3 * size_t(out.width);
  if (data.size() < pos + rowBytes * out.height) return false;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(data.data() + pos + rowBytes * y);
    for (int x = 0; x < out.width; ++x) {
      uint32_t c;
      if (magic == "P4")
        c = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 0xFFFFFF;
      else if (magic == "P5")
        c = row[x] * 0x010101u;
      else
        c = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      out.rgb[size_t(y) * out.width + x] = c;
    }
  }
  return true;
}

// Reads an image file with the netpbm converter of its kind.
inline bool ReadImageWithNetpbm(const std::string& path, const std::string& scratch, TPnm& out) {
  const std::string ext = path.substr(path.find_last_of('.') + 1);
  const std::string tool = ext == "png"   ? "pngtopnm"
                           : ext == "bmp" ? "bmptoppm"
                           : ext == "pcx" ? "pcxtoppm"
                           : ext == "gif" ? "giftopnm"
                           : ext == "jpg" ? "jpegtopnm"
                                          : "tifftopnm";
  if (RunTool({tool, path}, scratch) != 0) return false;
  return ReadPnm(scratch, out);
}

// A GIF of two 8 x 8 frames over a four-colour table, each pixel coded
// after a clear code so that the codes stay three bits wide.
inline std::string TwoFrameGif() {
  auto put16 = [](std::string& b, int v) {
    b += char(v & 255);
    b += char(v >> 8 & 255);
  };
  std::string b = "GIF89a";
  put16(b, 8);
  put16(b, 8);
  b += std::string("\x91\0\0", 3);
  b += std::string("\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0\xFF", 12);
  for (int frame = 0; frame < 2; ++frame) {
    b += ',';
    put16(b, 0);
    put16(b, 0);
    put16(b, 8);
    put16(b, 8);
    b += '\0';
    b += '\2';
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](uint32_t c) {
      acc |= c << bits;
      bits += 3;
      while (bits >= 8) {
        data += char(acc & 255);
        acc >>= 8;
        bits -= 8;
      }
    };
    for (int i = 0; i < 64; ++i) {
      code(4);
      code(uint32_t((i / 8 + i % 8 + frame) % 2 == 0 ? 0 : 2 + frame));
    }
    code(5);
    if (bits > 0) data += char(acc & 255);
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      b += char(block.size());
      b += block;
    }
    b += '\0';
  }
  b += ';';
  return b;
}

}  // namespace kvtest
