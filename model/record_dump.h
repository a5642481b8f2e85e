// Text views of a display list for tools and tests: a summary of pages,
// extents and opcodes, and one line per record.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "model/drawing.h"

namespace kv {

struct TRecordStats {
  std::array<uint64_t, 256> opcodes{};
  uint64_t records = 0;
  bool damaged = false;  // the stream ended without op 0
};

// Walks the whole stream from the first record to op 0.
TRecordStats CountRecords(const TDisplayList& dl);
// Writes one line per record of the whole stream.
void DumpRecords(const TDrawing& d, std::ostream& out);
// Page count, each page's extents, the error count and the opcode histogram.
void PrintSummary(const TDrawing& d, std::ostream& out);

}  // namespace kv
