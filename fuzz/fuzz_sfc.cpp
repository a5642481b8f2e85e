// libFuzzer target for our SXF library's feature-comment reader: open from
// memory, then every read call to the end, as the SXF reader makes them,
// giving every second feature back early. A broken invariant aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "importers/sxf_common/sfc_library.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz_sfc: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  sxf::sfc::SfcLibrary lib;
  char h[4][258];
  if (lib.OpenText(std::string_view(reinterpret_cast<const char*>(data), size), h[0], h[1], h[2], h[3]) < 0) {
    char *msg = nullptr, *second = nullptr;
    int code = 0;
    lib.PopMsg(&msg, &code, &second);
    if (!msg || !*msg) Broken("a refused file without its message");
    if (lib.Close() != 0) Broken("close after a failed open");
    return 0;
  }
  char version[258];
  if (lib.GetVersion(version) < 0) Broken("an open file without its version");
  alignas(8) unsigned char record[400];
  for (int kind = 1; kind <= 7; ++kind) {
    int end = 0;
    for (int i = 0; !end; ++i) {
      if (i > 100000) Broken("a table without end");
      lib.ReadTable(kind, record, &end);
    }
  }
  int n = 0;
  for (int kind : {3, 2, 1}) {
    int end = 0;
    while (!end) {
      void* assembly = nullptr;
      if (lib.ReadAssembly(kind, &assembly, &end) < 0) break;
      int fend = 0;
      while (!fend) {
        char name[64];
        void* f = nullptr;
        if (lib.ReadNextFeature(name, &f, &fend) > 0 && ++n % 2 == 0 && lib.DeleteFeature(name, &f) != 0)
          Broken("a feature handed out cannot be given back");
      }
    }
  }
  if (lib.Close() != 0) Broken("close after a read");
  return 0;
}
