// libFuzzer target for the DXF importer: the whole importer from memory,
// then the HPGL/2 it wrote through the interpreter. The last byte of the
// input chooses the settings (it is read as part of the file as well):
//   bit 0  reading scale from $DIMSCALE (else the specified scale)
//   bit 1  limit marks (DrawSize: the PS area)
//   bit 2  coordinates with decimals (a temporary output)
//   bit 3  specified scale 0.5 (else 2)
//   bits 4-5  charset 128, 129, 134, 136
// A broken invariant aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "hpgl/interpret.h"
#include "importers/dxf/dxf_import.h"
#include "program/settings.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz_dxf: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kv::TSettings settings;
  bool decimal = false;
  uint8_t charset = 128;
  if (size > 0) {
    const uint8_t bits = data[size - 1];
    settings.DxfUseDimScale = (bits & 1) != 0;
    settings.DrawSizeMode = (bits >> 1) & 1;
    decimal = (bits & 4) != 0;
    settings.DxfScale = (bits & 8) != 0 ? 0.5 : 2.0;
    constexpr uint8_t kCharsets[] = {128, 129, 134, 136};
    charset = kCharsets[(bits >> 4) & 3];
  }
  std::string hpgl, info;
  const int code =
      kv::ReadDxfMemory(std::span<const uint8_t>(data, size), settings, decimal, charset, hpgl, info);
  // From memory only a binary DXF fails (-1); damage is counted (a code
  // above 0) and the information text is built all the same.
  if (code < -1) Broken("a read from memory gave an unknown code");
  if (!hpgl.starts_with("IN;PW;PU;AD1,1611;PC1,255,0,0")) Broken("the output does not start with the header");
  if (code >= 0 && !info.starts_with("<<DXF,DWG information>>\r\n")) Broken("no information text");

  kv::TDrawing d{kv::TInterpretOptions{}};
  kv::TMemorySource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hpgl.data()), hpgl.size()));
  kv::InterpretDrawing(d, src);
  return 0;
}
