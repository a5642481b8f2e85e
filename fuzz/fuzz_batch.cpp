// libFuzzer target for the batch run as a user meets it: the input is
// written as a file of one of the input types and converted by a raster
// batch letter with the settings as installed (the export page A0 at 200
// dpi, one bit a pixel), so that what grows with the page, the pen, a
// declared size or a count is drawn on the page a real run draws on.
//
// The first byte chooses the input type and the letter; the rest is the
// file. The image list also holds "png", added as README says.
//   bits 0-2  the type: HPGL/2 (with HP RTL), DXF, Gerber, EMF, IGES, TIFF,
//             PNG, HPGL/2 again
//   bit 3     /t (TIFF) instead of /m (PNG)
// Each run starts from the installed settings; its output and Error.txt
// are removed afterwards. A run that reports success without its output
// aborts, so that the fuzzer keeps the input.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/batch_conversion.h"
#include "importers/importers.h"
#include "program/start_up.h"

namespace fs = std::filesystem;

namespace {

// The extension of each input type, by the first byte's low bits.
constexpr const char* kExtensions[8] = {"hgl", "dxf", "gbr", "emf", "igs", "tif", "png", "hgl"};

// The process's home under TMPDIR with the work folder seeded from the
// build's Init folder, removed at exit.
class TFuzzHome {
 public:
  TFuzzHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fuzz-batch-XXXXXX";
    if (!::mkdtemp(t.data())) {
      std::perror("fuzz_batch: cannot make a scratch folder");
      std::abort();
    }
    root_ = t;
    for (const char* sub : {"/home", "/data", "/config", "/cache", "/runtime", "/in"})
      fs::create_directories(root_ + sub);
    ::chmod((root_ + "/runtime").c_str(), 0700);
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    program_.work.InitFolder = KORVANE_INIT_BUILD_DIR;
    kv::RegisterImporters(program_.importers);
    kv::TWindowPlacement window;
    if (kv::StartWorkFolderAndSettings(program_, window) != 0) {
      std::fprintf(stderr, "fuzz_batch: the work folder could not be started\n");
      std::abort();
    }
    // PNG drawings open once added to the image list.
    program_.settings.ExtensionLists[1] += ";png";
    installed_ = program_.settings;
  }
  ~TFuzzHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  kv::TProgramContext& program() { return program_; }
  void Reset() { program_.settings = installed_; }
  std::string Input(const char* extension) const { return root_ + "/in/drawing." + extension; }
  std::string Output() const { return root_ + "/in/out"; }
  void Empty() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ + "/in", ec)) fs::remove_all(e.path(), ec);
    fs::remove(program_.work.Folder + "/Error.txt", ec);
  }

 private:
  std::string root_;
  kv::TProgramContext program_;
  kv::TSettings installed_;
};

TFuzzHome& Home() {
  static TFuzzHome home;
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TFuzzHome& home = Home();
  home.Reset();
  const uint8_t choice = data[0];
  kv::TBatchRequest request;
  request.letter = (choice & 8) ? 't' : 'm';
  request.input = home.Input(kExtensions[choice & 7]);
  request.output = home.Output() + (request.letter == 't' ? ".tif" : ".png");
  {
    std::ofstream f(request.input, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  const int status = kv::RunBatchConversion(home.program(), request);
  // Exit 0 means the output was written.
  if (status == 0 && !fs::exists(request.output)) {
    std::fprintf(stderr, "fuzz_batch: the run succeeded without its output\n");
    std::abort();
  }
  home.Empty();
  return 0;
}
