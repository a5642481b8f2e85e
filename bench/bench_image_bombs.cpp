// Peak memory of opening small hostile image files (tests/image_bombs.h):
// each is written to a scratch folder and loaded as a drawing, then the
// refused pages (counted as errors) and the process's peak resident size
// are printed. Run it under a virtual memory limit so that a regression
// fails instead of taking the machine (scripts/image-bombs does).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/drawing.h"
#include "platform/file_util.h"
#include "program/open_dispatcher.h"
#include "tests/image_bombs.h"

namespace {

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-bombs-XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  int rc = 0;
  for (const kvtest::TImageBomb& b : kvtest::ImageBombs()) {
    const std::string path = dir + "/" + b.name;
    if (kv::WriteFileAtomic(path, b.bytes.data(), b.bytes.size()) != 0) return 1;
    kv::TDrawing d;
    const bool ok = kv::LoadImageFile(d, path, nullptr);
    std::printf("%-10s %4zu bytes  loaded=%d  errors=%d  rasters=%zu  peak=%ld KiB\n", b.name, b.bytes.size(),
                int(ok), d.HpglErrorCount, d.rasters.Count(), PeakKiB());
    std::remove(path.c_str());
    if (!ok) rc = 1;
  }
  rmdir(dir.c_str());
  const long peak = PeakKiB();
  std::printf("peak resident size: %ld KiB (%s 512 MiB)\n", peak, peak < 512 * 1024 ? "under" : "OVER");
  return peak < 512 * 1024 ? rc : 1;
}
