// Test helper: interprets a text and lists the records it wrote, read back
// through TDisplayListReader, each with its operands as numbers and, for
// labels and downloaded characters, its text.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/interpret.h"
#include "model/display_list.h"

namespace kv::test {

struct TRecord {
  uint8_t op = 0;
  std::vector<double> v;  // operands in order
  std::string text;       // ops 10 and 39
};

// Reads records from the reader's position up to op 0 (included in the
// list), or up to op 254 (not included) when pageOnly is set. damaged is set
// when the stream ends otherwise.
inline std::vector<TRecord> ReadRecordsFrom(TDisplayListReader r, bool* damaged = nullptr,
                                            bool pageOnly = false) {
  std::vector<TRecord> out;
  if (damaged) *damaged = false;
  for (;;) {
    TRecord rec;
    rec.op = r.NextOpcode();
    if (r.Failed()) break;
    auto& v = rec.v;
    const uint8_t* text = nullptr;
    auto d = [&] { v.push_back(r.Double()); };
    auto f = [&] { v.push_back(r.Single()); };
    auto i = [&] { v.push_back(r.Int32()); };
    auto b = [&] { v.push_back(r.Byte()); };
    switch (rec.op) {
      case opEnd: out.push_back(rec); return out;
      case opEndOfPage:
        if (pageOnly) return out;
        break;
      case opCircle: d(), i(); break;
      case opArc: d(), d(), d(), i(); break;
      case opCircleAniso: f(), f(), d(), i(); break;
      case opArcAniso: f(), f(), d(), d(), d(), i(); break;
      case opFillType: b(), i(), i(); break;
      case opFilledPolygon: b(), i(), f(), f(); break;
      case opEdgedPolygon: i(), f(), f(); break;
      case opRasterImage: i(); break;
      case opFillPattern:
        for (int k = 0; k < 17; ++k) b();
        break;
      case opRtlUserPattern:
        i();
        for (int k = 0; k < 17; ++k) b();
        break;
      case opLabel: {
        v = {r.Double(), r.Double(), double(r.Byte())};
        const int n = r.Int16();
        v.push_back(n);
        for (int i = 0; i < 4; ++i) v.push_back(r.Int16());
        v.push_back(r.Byte());
        v.push_back(r.Byte());
        if (r.Text(opLabel, n, text)) rec.text.assign(reinterpret_cast<const char*>(text), std::size_t(n));
        break;
      }
      case opDownloadChar: {
        v.push_back(r.Byte());
        const int n = r.Int16();
        v.push_back(n);
        if (r.Text(opDownloadChar, n, text))
          rec.text.assign(reinterpret_cast<const char*>(text), std::size_t(n));
        break;
      }
      case opPoint:
      case opFilledRect:
      case opEdgedRect:
      case opAnchorCorner: v = {r.Double(), r.Double()}; break;
      case opSelectPen:
      case opLabelOrigin:
      case opStrokeWeight:
      case opFontSet:
      case opTransparency:
      case opMergeControl: v = {double(r.Byte())}; break;
      case opPenWidth:
      case opCharSize:
      case opExtraSpace:
      case opCharPlot:
      case opLineType: v = {double(r.Int32()), double(r.Int32())}; break;
      case opLabelDirection:
      case opCharSlant:
      case opCharRotation:
      case opLineAttributes: v = {double(r.Int32())}; break;
      case opInputWindow:
        for (int i = 0; i < 4; ++i) v.push_back(r.Int32());
        break;
      case opColorRange:
        for (int i = 0; i < 6; ++i) v.push_back(r.Int16());
        break;
      case opPenColor: {
        const int16_t pen = r.Int16();
        v.push_back(pen);
        if (pen < 256)
          for (int i = 0; i < 3; ++i) v.push_back(r.Int16());
        break;
      }
      case opUserLineType: {
        const uint8_t index = r.Byte();
        v.push_back(index);
        if (index != 0) {
          const uint8_t total = r.Byte();
          v.push_back(total);
          if (total != 0)
            for (int i = 0; i < 20; ++i) v.push_back(r.Byte());
        }
        break;
      }
      default:
        if (!SkipRecord(r, rec.op)) {
          if (damaged) *damaged = true;
          return out;
        }
        break;
    }
    if (r.Failed()) {
      if (damaged) *damaged = true;
      return out;
    }
    out.push_back(std::move(rec));
  }
  if (damaged) *damaged = true;
  return out;
}

// Every record of page 1 as the player reads it, up to op 0.
inline std::vector<TRecord> ReadRecords(const TDisplayList& dl, bool* damaged = nullptr) {
  return ReadRecordsFrom(TDisplayListReader::AtPage(dl, 1), damaged);
}

// The records after the last "IN;" start records: the text is interpreted
// after a leading IN, and the records from the first one written by the
// text under test are returned (up to, not including, op 0).
struct TRun {
  TDrawing d;
  std::vector<TRecord> all;
  std::vector<TRecord> recs;  // records of the text under test
  bool damaged = false;
};

// Interprets prefix + text; recs holds the records that text wrote.
inline void Run(TRun& run, std::string_view text, std::string_view prefix = "IN;SP1;") {
  const std::string head(prefix);
  TMemorySource s0{std::string_view(head)};
  InterpretDrawing(run.d, s0);
  const std::size_t before = ReadRecords(run.d.dl).size() - 1;  // without op 0
  std::string all(prefix);
  all.append(text);
  TMemorySource s{std::string_view(all)};
  InterpretDrawing(run.d, s);
  run.all = ReadRecords(run.d.dl, &run.damaged);
  run.recs.assign(run.all.begin() + std::min(before, run.all.size()), run.all.end());
  if (!run.recs.empty() && run.recs.back().op == opEnd) run.recs.pop_back();
}

inline std::vector<uint8_t> Ops(const std::vector<TRecord>& recs) {
  std::vector<uint8_t> ops;
  for (const TRecord& r : recs) ops.push_back(r.op);
  return ops;
}

}  // namespace kv::test
