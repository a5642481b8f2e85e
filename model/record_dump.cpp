/*
 * Turns a display list into text, either as totals or record by record. Both walks read an opcode,
 * then consume its operands with typed reads or SkipRecord, until opEnd. The stream is read
 * strictly in sequence, so each case must take exactly the operands its opcode carries, or the
 * next opcode is read from the wrong place. CountRecords reports a broken stream through a flag
 * and DumpRecords through its last line of text, while PrintSummary builds on CountRecords.
 */
#include "model/record_dump.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace kv {

namespace {

// Single values are widened to double before they get here, so a stored single 0.1 prints as
// 0.10000000149011612.
std::string Num(double v) {
  char buf[64];
  // Shortest form that reads back exactly; independent of the locale.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

const char* OpName(uint8_t op) {
  switch (op) {
    case opEnd: return "end";
    case opSelectPen: return "pen";
    case opPenUp: return "pen-up";
    case opPenDown: return "pen-down";
    case opPoint: return "point";
    case opCircle: return "circle";
    case opArc: return "arc";
    case opPenWidth: return "pen-width";
    case opLabel: return "label";
    case opCharSize: return "char-size";
    case opLabelDirection: return "direction";
    case opCharSlant: return "slant";
    case opLabelOrigin: return "label-origin";
    case opExtraSpace: return "extra-space";
    case opCharPlot: return "char-plot";
    case opFillType: return "fill-type";
    case opFilledRect: return "filled-rect";
    case opEdgedRect: return "edged-rect";
    case opFilledPolygon: return "filled-polygon";
    case opEdgedPolygon: return "edged-polygon";
    case opLineType: return "line-type";
    case opCharRotation: return "char-rotation";
    case opColorRange: return "color-range";
    case opPenColor: return "pen-color";
    case opStrokeWeight: return "stroke-weight";
    case opInputWindow: return "input-window";
    case opFontSet: return "font-set";
    case opLineAttributes: return "line-attributes";
    case opCircleAniso: return "circle-aniso";
    case opArcAniso: return "arc-aniso";
    case opRasterImage: return "raster";
    case opFillPattern: return "fill-pattern";
    case opRtlUserPattern: return "rtl-pattern";
    case opTransparency: return "transparency";
    case opMergeControl: return "merge-control";
    case opUserLineType: return "user-line-type";
    case opDownloadChar: return "download-char";
    case opAnchorCorner: return "anchor-corner";
    case opEndOfPage: return "end-of-page";
    default: return "?";
  }
}

}  // namespace

// A record is counted before its operands are skipped, so the totals include opEnd and also an
// opcode that SkipRecord refuses. Two drawing records and the end give records = 3.
TRecordStats CountRecords(const TDisplayList& dl) {
  TRecordStats st;
  TDisplayListReader r(dl, dl.DisplayListHead, 4);
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed()) {
      st.damaged = true;
      break;
    }
    st.opcodes[op] += 1;
    st.records += 1;
    if (op == opEnd) break;
    if (!SkipRecord(r, op)) {
      st.damaged = true;
      break;
    }
  }
  return st;
}

void DumpRecords(const TDrawing& d, std::ostream& out) {
  TDisplayListReader r(d.dl, d.dl.DisplayListHead, 4);
  int page = 1;
  out << "page 1\n";
  for (;;) {
    const uint8_t op = r.NextOpcode();
    // Operand reads are not checked one by one; a failure is looked for only here, after the next
    // opcode. Values on the line just before "damaged stream" may therefore not be real.
    if (r.Failed()) {
      out << "damaged stream\n";
      return;
    }
    out << int(op) << ' ' << OpName(op);
    switch (op) {
      case opSelectPen:
      case opLabelOrigin:
      case opStrokeWeight:
      case opFontSet:
      case opTransparency:
      // The cast makes the stream print a number; a uint8_t would come out as a character.
      case opMergeControl: out << ' ' << int(r.Byte()); break;
      case opPoint:
      case opFilledRect:
      case opEdgedRect:
      case opAnchorCorner: {
        // Named variables fix the order of the reads, which must follow the order in the stream.
        const double x = r.Double(), y = r.Double();
        out << ' ' << Num(x) << ' ' << Num(y);
        break;
      }
      case opPenWidth:
      case opCharSize:
      case opExtraSpace:
      case opCharPlot:
      case opLineType: {
        const int32_t a = r.Int32(), b = r.Int32();
        out << ' ' << a << ' ' << b;
        break;
      }
      case opLabelDirection:
      case opCharSlant:
      case opCharRotation:
      case opLineAttributes:
      case opRasterImage: out << ' ' << r.Int32(); break;
      case opInputWindow:
        for (int i = 0; i < 4; ++i) out << ' ' << r.Int32();
        break;
      case opCircle:
      case opArc:
      case opCircleAniso:
      case opArcAniso: {
        // The two aniso opcodes carry a pair of singles ahead of the operands they share with the
        // plain circle and arc.
        if (op == opCircleAniso || op == opArcAniso) {
          const float fx = r.Single(), fy = r.Single();
          out << " f " << Num(fx) << ' ' << Num(fy);
        }
        // Arcs hold three doubles and circles one; the chord count follows in both.
        const int doubles = (op == opArc || op == opArcAniso) ? 3 : 1;
        for (int i = 0; i < doubles; ++i) out << ' ' << Num(r.Double());
        out << " chords " << r.Int32();
        break;
      }
      case opFillType: {
        const int type = r.Byte();
        const int32_t a = r.Int32(), b = r.Int32();
        out << ' ' << type << ' ' << a << ' ' << b;
        break;
      }
      case opFilledPolygon:
      case opEdgedPolygon: {
        // Only the filled form has the rule byte, and it comes before the handle. The polygon's
        // vertices live in the polygon store and are not listed.
        if (op == opFilledPolygon) out << " rule " << int(r.Byte());
        const int32_t h = r.Int32();
        const float fx = r.Single(), fy = r.Single();
        out << " polygon " << h << " f " << Num(fx) << ' ' << Num(fy);
        break;
      }
      case opFillPattern: {
        out << ' ' << int(r.Byte());
        for (int i = 0; i < 16; ++i) out << ' ' << int(r.Byte());
        break;
      }
      case opLabel: {
        const double x = r.Double(), y = r.Double();
        const int origin = r.Byte();
        const int n = r.Int16();
        // These four values and the two bytes after them are not shown, but have to be read
        // because the text starts behind them.
        for (int i = 0; i < 4; ++i) r.Int16();
        r.Byte();
        r.Byte();
        const uint8_t* text = nullptr;
        out << ' ' << Num(x) << ' ' << Num(y) << " origin " << origin << " \"";
        if (r.Text(opLabel, n, text)) {
          for (int i = 0; i < n; ++i) {
            const uint8_t c = text[i];
            // Bytes outside 32 to 126 are written as hex, as are the quote and the backslash, so
            // the text stays on one line and its closing quote is unambiguous. A line feed becomes
            // \x0A and a quote \x22.
            if (c >= 32 && c < 127 && c != '"' && c != '\\') {
              out << char(c);
            } else {
              char buf[8];
              std::snprintf(buf, sizeof buf, "\\x%02X", c);
              out << buf;
            }
          }
        }
        out << '"';
        break;
      }
      case opEnd: out << '\n'; return;
      // Ends the record's own line first, then puts the heading on the next one; the line break
      // after the switch finishes it. The heading appears even when opEnd follows directly.
      case opEndOfPage: out << "\npage " << ++page; break;
      default:
        // Opcodes without a case above show only their number and name. When SkipRecord cannot
        // pass the operands, the start of the next record is unknown and the dump has to stop.
        if (!SkipRecord(r, op)) {
          out << " (unknown)\n";
          return;
        }
        break;
    }
    out << '\n';
  }
}

void PrintSummary(const TDrawing& d, std::ostream& out) {
  const TDisplayList& dl = d.dl;
  out << "pages: " << dl.PageCount << '\n';
  for (int p = 1; p <= dl.PageCount; ++p) {
    const TExtents e = dl.PageExtents(p);
    out << "page " << p << " extents: " << e.xmin << ' ' << e.ymin << ' ' << e.xmax << ' ' << e.ymax << '\n';
  }
  out << "HPGL Data Error Count=" << d.HpglErrorCount << '\n';
  const TRecordStats st = CountRecords(dl);
  out << "records: " << st.records << (st.damaged ? " (damaged stream)" : "") << '\n';
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Opcodes without a name but with a count are listed too, as "?".
  for (int op = 0; op < 256; ++op) {
    if (st.opcodes[op]) out << "  " << op << ' ' << OpName(uint8_t(op)) << ": " << st.opcodes[op] << '\n';
  }
  out << "display list bytes: " << dl.MemoryBytes() << '\n';
}

}  // namespace kv
