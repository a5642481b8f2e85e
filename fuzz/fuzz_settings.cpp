// libFuzzer target for the settings file: the text read into settings; a
// text that was read is written again, and what is written must read back
// to the same text (the writer and the reader walk one list of lines). A
// broken invariant aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kv::TSettings s;
  kv::TWindowPlacement window;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kv::LoadSettingsFromText(s, text, window) != kv::stOk) return 0;
  const std::string written = kv::SettingsText(s, window);
  kv::TSettings again;
  kv::TWindowPlacement againWindow;
  if (kv::LoadSettingsFromText(again, written, againWindow) != kv::stOk ||
      kv::SettingsText(again, againWindow) != written) {
    std::fputs("fuzz_settings: the written settings do not read back the same\n", stderr);
    std::abort();
  }
  return 0;
}
