// libFuzzer target for the HPGL/2 interpreter: interprets the input from
// memory, then walks every record of the display list, every page from its
// stored start, and the text dump. The last byte of the input chooses the
// settings (it is interpreted as well):
//   bit 0  multi-page mode
//   bit 1  plot size from PS replaces the page extents (DrawSizeMode 1)
//   bit 2  round line ends and joins
// A broken invariant aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <span>
#include <streambuf>

#include "hpgl/interpret.h"
#include "model/record_dump.h"

namespace {

class TNullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz_hpgl: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kv::TInterpretOptions options;
  if (size > 0) {
    const uint8_t bits = data[size - 1];
    options.MultiPageMode = (bits & 1) != 0;
    options.DrawSizeMode = (bits >> 1) & 1;
    options.LineEndShape = (bits >> 2) & 1;
  }
  kv::TDrawing d(options);
  kv::TMemorySource src(std::span<const uint8_t>(data, size));
  if (kv::InterpretDrawing(d, src) != kv::irOk) return 0;

  const kv::TDisplayList& dl = d.dl;
  const kv::TRecordStats st = kv::CountRecords(dl);
  if (st.damaged) Broken("the record stream is damaged");
  if (st.opcodes[kv::opEnd] != 1) Broken("the stream does not end with one op 0");
  if (dl.PageCount < 1) Broken("no page");
  if (uint64_t(dl.PageCount) > st.opcodes[kv::opEndOfPage] + 1) Broken("more pages than page breaks");

  for (int32_t p = 1; p <= dl.PageCount; ++p) {
    const kv::TExtents e = dl.PageExtents(p);
    if (e.xmin > e.xmax || e.ymin > e.ymax) Broken("page extents out of order");
    kv::TDisplayListReader r = kv::TDisplayListReader::AtPage(dl, p);
    for (;;) {
      const uint8_t op = r.NextOpcode();
      if (r.Failed()) Broken("a page start does not lead to a record");
      if (op == kv::opEnd || op == kv::opEndOfPage) break;
      if (!kv::SkipRecord(r, op)) Broken("a page holds an unknown record");
    }
  }

  TNullBuffer sink;
  std::ostream out(&sink);
  kv::DumpRecords(d, out);
  kv::PrintSummary(d, out);
  return 0;
}
