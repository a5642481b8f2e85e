// libFuzzer target for the IGES importer: the whole importer from memory,
// then the HPGL/2 it wrote through the interpreter. The last byte of the
// input chooses (it is read as part of the file as well):
//   bit 0  numbers with decimals (a temporary output)
//   bit 1  every drawn type reads all its parameters, its matrix and its
//          texts through the handler table (else the reader's own table)
// A broken invariant aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "hpgl/interpret.h"
#include "importers/iges/iges_import.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz_iges: %s\n", what);
  std::abort();
}

// Reads what a handler reads: every parameter as a number (a bounded
// count), the texts raw, the entity's own matrix.
void ReadEverything(kv::TIgesReader& r, int32_t de, const kv::TIgesPlacement& p, bool) {
  const kv::TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(de);
  if (d == nullptr) return;
  if (p.scale != p.scale) Broken("a placement scale that is not a number");
  kv::TIgesParameterCursor c;
  c.record = d->parameterIndex;
  for (int i = 0; i < 4096 && !c.ended; ++i) {
    double v;
    if (!r.ReadIgesReal(c, v)) r.IgesStatus = 0;
  }
  kv::TIgesParameterCursor raw;
  raw.record = d->parameterIndex;
  for (int i = 0; i < 64; ++i) r.NextRawIgesParameter(raw);
  bool flag;
  kv::TAffine3 m;
  double angle;
  r.ReadIgesTransform(d->matrix, flag, m, angle);
  r.IgesStatus = 0;
}

kv::TIgesHooks Readers() {
  kv::TIgesHooks h;
  for (const int32_t type : kv::TIgesHooks::kDrawnTypes) h.Set(type, &ReadEverything);
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const kv::TIgesHooks readers = Readers();
  const uint8_t bits = size > 0 ? data[size - 1] : 0;
  std::string hpgl, info, message;
  const int code =
      kv::ReadIgesMemory(std::string_view(reinterpret_cast<const char*>(data), size), (bits & 1) != 0, hpgl,
                         info, message, (bits & 2) != 0 ? readers : kv::IgesHandlers());
  if (!hpgl.starts_with(kv::TIgesReader::kHeader)) Broken("the output does not start with the header");
  if (!info.starts_with("<<IGES information>>\r\n  Start Section information = \r\n"))
    Broken("no information text");
  if (code == -1 && message.empty()) Broken("a format error without its message");

  kv::TDrawing d{kv::TInterpretOptions{}};
  kv::TMemorySource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hpgl.data()), hpgl.size()));
  kv::InterpretDrawing(d, src);
  return 0;
}
