// Test helpers: interpret HPGL/2 text from memory and show the records (as
// record_list.h reads them) as compact text, one record per word:
//   "4(10,20) 3 4(30,40)"
// Operands are written in record order in the shortest form that reads back
// exactly (locale-independent).
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/commands.h"
#include "hpgl/interpret.h"
#include "model/display_list.h"
#include "record_list.h"

namespace kvtest {

inline std::string Num(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

// Records as text: "op(operand,...)" per record, a label's text quoted
// after its operands; " !" at the end of a damaged stream.
inline std::string RecordText(const std::vector<kv::test::TRecord>& recs, bool damaged) {
  std::string out;
  for (const kv::test::TRecord& rec : recs) {
    if (rec.op == kv::opEnd) break;
    if (!out.empty()) out += ' ';
    out += std::to_string(rec.op);
    std::string ops;
    for (double v : rec.v) ops.append(1, ops.empty() ? '(' : ',').append(Num(v));
    if (rec.op == kv::opLabel || rec.op == kv::opDownloadChar) ops += ",\"" + rec.text + "\"";
    if (!ops.empty()) out += ops + ")";
  }
  return damaged ? out + " !" : out;
}

// Every record from (block, offset) up to op 0 (or up to op 254 when
// pageOnly is set), without that last record.
inline std::string RecordsFrom(const kv::TDisplayList& dl, uint32_t block, int32_t offset,
                               bool pageOnly = false) {
  bool damaged = false;
  const auto recs = kv::test::ReadRecordsFrom(kv::TDisplayListReader(dl, block, offset), &damaged, pageOnly);
  return RecordText(recs, damaged);
}

inline std::string AllRecords(const kv::TDisplayList& dl) { return RecordsFrom(dl, 0, 4); }

// The records of page n, as the player reads them.
inline std::string PageRecords(const kv::TDisplayList& dl, int32_t page) {
  uint32_t block;
  int32_t offset;
  dl.PageStart(page, block, offset);
  return RecordsFrom(dl, block, offset, true);
}

// One drawing interpreted from memory.
struct TRun {
  kv::TInterpretOptions options;
  std::unique_ptr<kv::TDrawing> d;
  int rc = 0;

  explicit TRun(std::string_view hpgl, bool multiPage = false) {
    options.MultiPageMode = multiPage;
    d = std::make_unique<kv::TDrawing>(options);
    kv::TMemorySource src(hpgl);
    rc = kv::InterpretDrawing(*d, src);
  }
  std::string Records() const { return AllRecords(d->dl); }
  int Errors() const { return d->HpglErrorCount; }
  kv::TDrawing& operator*() { return *d; }
  kv::TDrawing* operator->() { return d.get(); }
};

// Records of an input, and its error count as " E<n>" when not 0.
inline std::string Interpret(std::string_view hpgl, bool multiPage = false) {
  TRun run(hpgl, multiPage);
  std::string s = run.Records();
  if (run.Errors() != 0) s += " E" + std::to_string(run.Errors());
  return s;
}

}  // namespace kvtest
