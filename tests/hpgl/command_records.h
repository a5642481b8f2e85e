// Test helpers for command handlers: interpret HPGL/2 text from memory and
// read the records that follow a marker back through TDisplayListReader as
// numbers, so that tests compare each record's operands with a tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/interpret.h"
#include "model/display_list.h"

namespace kvtest {

// A record: its opcode and its operands in order, every operand as a double.
struct TRec {
  uint8_t op;
  std::vector<double> v;
};

// Put in front of the commands under test: it writes record 9 (7, 255),
// after which RecordsAfterMark starts.
inline constexpr std::string_view kMark = "PW0.007,255;";

inline bool ReadOperands(kv::TDisplayListReader& r, uint8_t op, std::vector<double>& v) {
  auto d = [&] { v.push_back(r.Double()); };
  auto f = [&] { v.push_back(r.Single()); };
  auto i = [&] { v.push_back(r.Int32()); };
  auto b = [&] { v.push_back(r.Byte()); };
  switch (op) {
    case kv::opPenUp:
    case kv::opPenDown:
    case kv::opEndOfPage:
    case kv::opEnd: break;
    case kv::opSelectPen: b(); break;
    case kv::opPoint:
    case kv::opFilledRect:
    case kv::opAnchorCorner:
      d();
      d();
      break;
    case kv::opCircle:
      d();
      i();
      break;
    case kv::opArc:
      d();
      d();
      d();
      i();
      break;
    case kv::opCircleAniso:
      f();
      f();
      d();
      i();
      break;
    case kv::opArcAniso:
      f();
      f();
      d();
      d();
      d();
      i();
      break;
    case kv::opPenWidth:
    case kv::opLineType:
      i();
      i();
      break;
    case kv::opFillType:
      b();
      i();
      i();
      break;
    case kv::opFilledPolygon:
      b();
      i();
      f();
      f();
      break;
    case kv::opEdgedPolygon:
      i();
      f();
      f();
      break;
    case kv::opFillPattern:
      for (int k = 0; k < 17; ++k) b();
      break;
    default: return kv::SkipRecord(r, op);
  }
  return !r.Failed();
}

// Every record of the stream up to (not including) the end record.
inline std::vector<TRec> ReadAllRecords(const kv::TDisplayList& dl) {
  std::vector<TRec> out;
  kv::TDisplayListReader r(dl, dl.DisplayListHead, 4);
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed() || op == kv::opEnd) break;
    TRec rec{op, {}};
    if (!ReadOperands(r, op, rec.v)) break;
    out.push_back(std::move(rec));
  }
  return out;
}

// Interprets the text and returns the records after the last marker.
inline std::vector<TRec> RecordsAfterMark(kv::TDrawing& d, std::string_view hpgl) {
  kv::TMemorySource src(hpgl);
  kv::InterpretDrawing(d, src);
  std::vector<TRec> all = ReadAllRecords(d.dl);
  std::size_t start = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const TRec& r = all[k];
    if (r.op == kv::opPenWidth && r.v.size() == 2 && r.v[0] == 7 && r.v[1] == 255) start = k + 1;
  }
  return {all.begin() + std::ptrdiff_t(start), all.end()};
}

// Opcodes of a record list, for a quick shape check.
inline std::vector<int> Ops(const std::vector<TRec>& recs) {
  std::vector<int> ops;
  for (const TRec& r : recs) ops.push_back(r.op);
  return ops;
}

}  // namespace kvtest
