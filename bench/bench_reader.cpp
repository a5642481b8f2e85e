// Kernels of the interpreter's per-byte path: the parameter tokenizer, the
// number parser and a whole interpretation from memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hpgl/hpgl_reader.h"
#include "hpgl/interpret.h"
#include "model/numeric.h"

namespace {

// "PD" followed by n comma-separated coordinate pairs, like a plotted polyline.
std::string Polyline(int pairs, bool decimals) {
  std::string s = "PD";
  uint32_t v = 12345;
  for (int i = 0; i < pairs; ++i) {
    v = v * 1103515245u + 12345u;
    if (i) s += ',';
    s += std::to_string(int((v >> 8) % 40000) - 2000);
    if (decimals) s += ".25";
    s += ',';
    s += std::to_string(int((v >> 4) % 30000));
  }
  s += ';';
  return s;
}

void BM_ReadHpglParameter(benchmark::State& state) {
  const std::string text = Polyline(8192, state.range(0) != 0);
  kv::THpglReader reader;
  int64_t params = 0;
  for (auto _ : state) {
    kv::TMemorySource src{std::string_view(text).substr(2)};
    reader.Start(&src);
    do {
      reader.ReadHpglParameter();
      benchmark::DoNotOptimize(reader.Parameter().data());
      ++params;
    } while (!reader.EndOfParameters);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.SetItemsProcessed(params);
}
BENCHMARK(BM_ReadHpglParameter)->Arg(0)->Arg(1);

void BM_ParseHpglReal(benchmark::State& state) {
  const std::vector<std::string> texts = {"1234",  "-567", "+0.5",   "39999.75",
                                          "-2000", "7",    "12.125", "30000"};
  double sum = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      double v;
      if (kv::ParseHpglReal(t, v)) sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_ParseHpglReal);

void BM_InterpretMemory(benchmark::State& state) {
  std::string text = "IN;SP1;";
  while (text.size() < (1u << 20)) {
    text += "PU1000,1000;";
    text += Polyline(64, false);
  }
  kv::TDrawing drawing;
  for (auto _ : state) {
    kv::TMemorySource src{std::string_view(text)};
    kv::InterpretDrawing(drawing, src);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_InterpretMemory);

}  // namespace
