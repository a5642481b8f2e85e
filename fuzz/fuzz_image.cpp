// Fuzz target: raster image files opened as drawings. The readers take a
// path (the libraries read files), so the input is written to one scratch
// file per process; then the file is probed, every page decoded and loaded
// into a fresh drawing as raster records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/image_files.h"
#include "program/open_dispatcher.h"

namespace {

// The scratch file lives as long as the process and is removed by its
// destructor at exit.
struct TScratchFile {
  std::string path;
  TScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-fuzz-image-XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd < 0) return;
    close(fd);
    path = p;
  }
  ~TScratchFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const std::string& ScratchFile() {
  static const TScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchFile();
  if (path.empty()) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  kv::CheckImageFile(path);
  kv::TDrawing d;
  // Some kinds can honestly encode huge blank pages in a few bytes (a
  // Group 4 row may take one bit); a smaller budget than the program's
  // keeps such pages inside the fuzzer's memory limit while every refusal
  // path stays the same.
  d.rasters.Budget() = kv::TMemoryBudget(uint64_t(512) << 20);
  std::string info;
  kv::LoadImageFile(d, path, &info);
  return 0;
}
