// Test helpers: interpret HPGL/2 text from memory and read the records back
// through TDisplayListReader as compact text, one record per word:
//   "4(10,20) 3 4(30,40)"
// Operands are written in record order; doubles and singles in the shortest
// form that reads back exactly (locale-independent).
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "interpreter/commands.h"
#include "interpreter/display_list.h"
#include "interpreter/interpret.h"

namespace kvtest {

inline std::string Num(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}
inline std::string Num(float v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}
inline std::string Num(int64_t v) { return std::to_string(v); }

// Reads the operands of the record whose opcode was just read and appends
// them as "(a,b,...)". Returns false when the record is unknown or cut.
inline bool AppendOperands(kv::TDisplayListReader& r, uint8_t op, std::string& out) {
  std::string s;
  auto add = [&](const std::string& v) {
    s += s.empty() ? "(" : ",";
    s += v;
  };
  auto d = [&] { add(Num(r.Double())); };
  auto f = [&] { add(Num(r.Single())); };
  auto i = [&] { add(Num(int64_t(r.Int32()))); };
  auto h = [&] { add(Num(int64_t(r.Int16()))); };
  auto b = [&] { add(Num(int64_t(r.Byte()))); };
  switch (op) {
    case kv::opPenUp:
    case kv::opPenDown:
    case kv::opEndOfPage:
    case kv::opEnd: break;
    case kv::opSelectPen:
    case kv::opLabelOrigin:
    case kv::opStrokeWeight:
    case kv::opFontSet:
    case kv::opTransparency:
    case kv::opMergeControl: b(); break;
    case kv::opPoint:
    case kv::opFilledRect:
    case kv::opEdgedRect:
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
    case kv::opPenWidth:
    case kv::opCharSize:
    case kv::opExtraSpace:
    case kv::opCharPlot:
    case kv::opLineType:
      i();
      i();
      break;
    case kv::opLabelDirection:
    case kv::opCharSlant:
    case kv::opCharRotation:
    case kv::opLineAttributes:
    case kv::opRasterImage: i(); break;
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
    case kv::opColorRange:
      for (int k = 0; k < 6; ++k) h();
      break;
    case kv::opPenColor: {
      const int16_t pen = r.Int16();
      add(Num(int64_t(pen)));
      if (pen < 256) {
        h();
        h();
        h();
      }
      break;
    }
    case kv::opInputWindow:
      i();
      i();
      i();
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
    case kv::opLabel: {
      d();
      d();
      b();
      const int16_t n = r.Int16();
      add(Num(int64_t(n)));
      h();
      h();
      h();
      h();
      b();
      b();
      const uint8_t* text = nullptr;
      if (!r.Text(kv::opLabel, n, text)) return false;
      add("\"" + std::string(reinterpret_cast<const char*>(text), std::size_t(n)) + "\"");
      break;
    }
    default:
      if (!kv::SkipRecord(r, op)) return false;
      add("?");
      break;
  }
  if (r.Failed()) return false;
  if (!s.empty()) s += ")";
  out += s;
  return true;
}

// Every record from (block, offset) up to op 0 (or up to op 254 when
// pageOnly is set), without that last record. Appends " !" when the stream
// ends without op 0 (a damaged stream).
inline std::string RecordsFrom(const kv::TDisplayList& dl, uint32_t block, int32_t offset,
                               bool pageOnly = false) {
  kv::TDisplayListReader r(dl, block, offset);
  std::string out;
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed()) return out + " !";
    if (op == kv::opEnd || (pageOnly && op == kv::opEndOfPage)) return out;
    if (!out.empty()) out += ' ';
    out += std::to_string(op);
    if (!AppendOperands(r, op, out)) return out + " !";
  }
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
  kv::TSettings settings;
  std::unique_ptr<kv::TDrawing> d;
  int rc = 0;

  explicit TRun(std::string_view hpgl, bool multiPage = false) {
    settings.MultiPageMode = multiPage;
    d = std::make_unique<kv::TDrawing>(&settings);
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
