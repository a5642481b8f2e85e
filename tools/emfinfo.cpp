// emfinfo: lists the records of an enhanced metafile, one line each: the
// index, the type name, the size and the fields the importers read.
//
//   emfinfo FILE
//
// Exit status 0 for a whole metafile, 1 when the file cannot be read, is no
// metafile or ends in a damaged record (the records before it are listed).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/emf/emf_reader.h"
#include "platform/file_util.h"

namespace {

using namespace kv;

void Rect(const char* name, const TEmfRectL& r) {
  std::printf(" %s=%d,%d,%d,%d", name, r.left, r.top, r.right, r.bottom);
}

// Lines, curves, rectangles and arcs: their bounds, counts and corners. False for another record.
bool ShapeFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrPolyBezier:
    case emrPolygon:
    case emrPolyline:
    case emrPolyBezierTo:
    case emrPolylineTo:
    case emrPolyBezier16:
    case emrPolygon16:
    case emrPolyline16:
    case emrPolyBezierTo16:
    case emrPolylineTo16: {
      TEmfPolyView v;
      if (!TEmfReader::Poly(r, v)) return true;
      Rect("bounds", v.bounds);
      std::printf(" count=%u", v.declared);
      if (v.points.size() != v.declared) std::printf(" present=%u", v.points.size());
      return true;
    }
    case emrPolyPolyline:
    case emrPolyPolygon:
    case emrPolyPolyline16:
    case emrPolyPolygon16: {
      TEmfPolyPolyView v;
      if (!TEmfReader::PolyPoly(r, v)) return true;
      Rect("bounds", v.bounds);
      std::printf(" polys=%u count=%u", v.declaredPolys, v.declaredPoints);
      return true;
    }
    case emrPolyDraw:
    case emrPolyDraw16: {
      TEmfPolyDrawView v;
      if (!TEmfReader::PolyDraw(r, v)) return true;
      Rect("bounds", v.bounds);
      std::printf(" count=%u", v.declared);
      return true;
    }
    case emrRectangle:
    case emrEllipse:
    case emrIntersectClipRect:
    case emrExcludeClipRect:
    case emrFillPath:
    case emrStrokePath:
    case emrStrokeAndFillPath: {
      TEmrRect v;
      if (r.Fixed(v)) Rect("box", v.box);
      return true;
    }
    case emrRoundRect: {
      TEmrRoundRect v;
      if (!r.Fixed(v)) return true;
      Rect("box", v.box);
      std::printf(" corner=%d,%d", v.corner.cx, v.corner.cy);
      return true;
    }
    case emrArc:
    case emrArcTo:
    case emrChord:
    case emrPie: {
      TEmrArc v;
      if (!r.Fixed(v)) return true;
      Rect("box", v.box);
      std::printf(" start=%d,%d end=%d,%d", v.start.x, v.start.y, v.end.x, v.end.y);
      return true;
    }
    case emrAngleArc: {
      TEmrAngleArc v;
      if (r.Fixed(v))
        std::printf(" center=%d,%d radius=%u start=%g sweep=%g", v.center.x, v.center.y, v.radius,
                    double(v.startAngle), double(v.sweepAngle));
      return true;
    }
    default: return false;
  }
}

// The device state: extents, origins, modes, colours and the transform. False for another record.
bool StateFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrSetWindowExtEx:
    case emrSetWindowOrgEx:
    case emrSetViewportExtEx:
    case emrSetViewportOrgEx:
    case emrSetBrushOrgEx:
    case emrMoveToEx:
    case emrLineTo:
    case emrOffsetClipRgn: {
      TEmr2 v;
      if (r.Fixed(v)) std::printf(" x=%d y=%d", v.x, v.y);
      return true;
    }
    case emrSetMapMode:
    case emrSetBkMode:
    case emrSetPolyFillMode:
    case emrSetRop2:
    case emrSetStretchBltMode:
    case emrSetTextAlign:
    case emrSetArcDirection:
    case emrRestoreDc:
    case emrSelectObject:
    case emrDeleteObject:
    case emrSelectPalette:
    case emrSelectClipPath:
    case emrSetMapperFlags:
    case emrSetIcmMode:
    case emrSetLayout: {
      TEmr1 v;
      if (!r.Fixed(v)) return true;
      if (v.value & kStockObject)
        std::printf(" value=%08X", v.value);
      else
        std::printf(" value=%d", int32_t(v.value));
      return true;
    }
    case emrSetTextColor:
    case emrSetBkColor: {
      TEmr1 v;
      if (r.Fixed(v)) std::printf(" color=%06X", v.value);
      return true;
    }
    case emrSetMiterLimit: {
      std::printf(" limit=%g", TEmfReader::MiterLimit(r));
      return true;
    }
    case emrSetPixelV: {
      TEmrSetPixelV v;
      if (r.Fixed(v)) std::printf(" x=%d y=%d color=%06X", v.pixel.x, v.pixel.y, v.color);
      return true;
    }
    case emrScaleViewportExtEx:
    case emrScaleWindowExtEx: {
      TEmrScaleExt v;
      if (r.Fixed(v)) std::printf(" x=%d/%d y=%d/%d", v.xNum, v.xDenom, v.yNum, v.yDenom);
      return true;
    }
    case emrSetWorldTransform:
    case emrModifyWorldTransform: {
      TEmrModifyWorldTransform v;
      if (!r.Fixed(v) && r.type == emrModifyWorldTransform) return true;
      TEmrSetWorldTransform s;
      if (!r.Fixed(s)) return true;
      std::printf(" xform=%g,%g,%g,%g,%g,%g", double(s.xform.m11), double(s.xform.m12), double(s.xform.m21),
                  double(s.xform.m22), double(s.xform.dx), double(s.xform.dy));
      if (r.type == emrModifyWorldTransform) std::printf(" mode=%u", v.mode);
      return true;
    }
    default: return false;
  }
}

// The objects: pens, brushes, fonts and palettes. False for another record.
bool ObjectFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrCreatePen: {
      TEmrCreatePen v;
      if (r.Fixed(v))
        std::printf(" handle=%u style=%u width=%d color=%06X", v.handle, v.pen.style, v.pen.width.x,
                    v.pen.color);
      return true;
    }
    case emrExtCreatePen: {
      TEmrExtCreatePen v;
      if (r.Fixed(v))
        std::printf(" handle=%u style=%08X width=%u brush=%u color=%06X hatch=%u entries=%u", v.handle,
                    v.style, v.width, v.brushStyle, v.color, v.hatch, v.numEntries);
      return true;
    }
    case emrCreateBrushIndirect: {
      TEmrCreateBrushIndirect v;
      if (r.Fixed(v))
        std::printf(" handle=%u style=%u color=%06X hatch=%u", v.handle, v.brush.style, v.brush.color,
                    v.brush.hatch);
      return true;
    }
    case emrCreateMonoBrush:
    case emrCreateDibPatternBrushPt: {
      TEmrCreateDibBrush v;
      if (!r.Fixed(v)) return true;
      std::printf(" handle=%u usage=%u", v.handle, v.usage);
      TEmfDib d;
      if (TEmfReader::Dib(r, d))
        std::printf(" dib=%dx%dx%u", d.header.width, d.header.height, d.header.bitCount);
      return true;
    }
    case emrExtCreateFontIndirectW: {
      TEmrExtCreateFontIndirectW v;
      if (!r.Fixed(v)) return true;
      std::printf(" handle=%u height=%d width=%d escapement=%d weight=%d italic=%u charset=%u face=\"",
                  v.handle, v.font.height, v.font.width, v.font.escapement, v.font.weight, v.font.italic,
                  v.font.charSet);
      for (int i = 0; i < 32 && v.font.faceName[i]; ++i) {
        const char16_t c = v.font.faceName[i];
        if (c >= 0x20 && c < 0x7F && c != '"')
          std::putchar(int(c));
        else
          std::printf("\\u%04X", unsigned(c));
      }
      std::putchar('"');
      return true;
    }
    case emrCreatePalette: {
      TEmrCreatePalette v;
      if (r.Fixed(v)) std::printf(" handle=%u entries=%u", v.handle, v.numEntries);
      return true;
    }
    default: return false;
  }
}

// Text: the place, the characters and the options of each string. False for another record.
bool TextFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrExtTextOutA:
    case emrExtTextOutW: {
      TEmfTextView v;
      if (!TEmfReader::Text(r, v)) return true;
      TEmrExtTextOut f;
      r.Fixed(f);
      Rect("bounds", f.bounds);
      std::printf(" mode=%u at=%d,%d chars=%u options=%X dx=%u", f.graphicsMode, v.text.reference.x,
                  v.text.reference.y, v.text.chars, v.text.options, v.dx.size());
      return true;
    }
    case emrPolyTextOutA:
    case emrPolyTextOutW: {
      TEmrPolyTextOut f;
      if (!r.Fixed(f)) return true;
      Rect("bounds", f.bounds);
      std::printf(" strings=%d", f.strings);
      const uint32_t n = TEmfReader::PolyTextCount(r);
      for (uint32_t i = 0; i < n; ++i) {
        TEmfTextView v;
        if (TEmfReader::PolyTextEntry(r, i, v))
          std::printf(" [at=%d,%d chars=%u]", v.text.reference.x, v.text.reference.y, v.text.chars);
      }
      return true;
    }
    default: return false;
  }
}

// Pictures: the destination, the raster operation and the bitmap. False for another record.
bool PictureFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrBitBlt:
    case emrStretchBlt: {
      TEmrBitBlt v;
      if (!r.Fixed(v)) return true;
      std::printf(" dest=%d,%d,%d,%d rop=%08X", v.xDest, v.yDest, v.cxDest, v.cyDest, v.rop);
      TEmfDib d;
      if (TEmfReader::Dib(r, d))
        std::printf(" dib=%dx%dx%u", d.header.width, d.header.height, d.header.bitCount);
      return true;
    }
    case emrStretchDiBits: {
      TEmrStretchDiBits v;
      if (!r.Fixed(v)) return true;
      std::printf(" dest=%d,%d,%d,%d rop=%08X", v.xDest, v.yDest, v.cxDest, v.cyDest, v.rop);
      TEmfDib d;
      if (TEmfReader::Dib(r, d))
        std::printf(" dib=%dx%dx%u", d.header.width, d.header.height, d.header.bitCount);
      return true;
    }
    default: return false;
  }
}

// Regions, comments and the end record. False for another record.
bool OtherFields(const TEmfRecordView& r) {
  switch (r.type) {
    case emrFillRgn:
    case emrFrameRgn:
    case emrInvertRgn:
    case emrPaintRgn:
    case emrExtSelectClipRgn: {
      if (r.type == emrExtSelectClipRgn) {
        TEmrExtSelectClipRgn v;
        if (r.Fixed(v)) std::printf(" mode=%u", v.mode);
      } else if (r.type == emrFillRgn || r.type == emrFrameRgn) {
        TEmrFillRgn v;
        if (r.Fixed(v)) std::printf(" brush=%u", v.brush);
      }
      TEmfRegionView v;
      if (TEmfReader::Region(r, v)) std::printf(" rects=%u", v.rects.size());
      return true;
    }
    case emrGdiComment: {
      TEmrGdiComment v;
      if (!r.Fixed(v)) return true;
      std::printf(" bytes=%u", v.cbData);
      // Comments of EMF+ records and the platform's public comments.
      if (v.cbData >= 4) {
        const uint32_t id = r.U32(sizeof v);
        if (id == 0x2B464D45) std::printf(" kind=EMF+");
        if (id == 0x43494447) std::printf(" kind=GDIC");
      }
      return true;
    }
    case emrEof: {
      const TEmfPaletteView p = TEmfReader::EofPalette(r);
      std::printf(" palette=%u", p.declared);
      return true;
    }
    default: return false;
  }
}

// The fields of a record the importers read, after its name and size.
void Fields(const TEmfRecordView& r) {
  [[maybe_unused]] const bool listed = ShapeFields(r) || StateFields(r) || ObjectFields(r) || TextFields(r) ||
                                       PictureFields(r) || OtherFields(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: emfinfo FILE\n");
    return 2;
  }
  std::vector<uint8_t> data;
  if (!kv::ReadWholeFile(argv[1], data)) {
    std::fprintf(stderr, "emfinfo: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  kv::TEmfReader reader(data);
  if (!reader.IsEmf()) {
    std::fprintf(stderr, "emfinfo: %s is not an enhanced metafile\n", argv[1]);
    return 1;
  }
  const kv::TEmrHeader& h = reader.Header();
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    std::printf("%u %s size=%u", r.index, std::string(kv::EmfRecordName(r.type)).c_str(), r.size);
    if (kv::EmfRecordName(r.type).empty()) std::printf(" type=%u", r.type);
    if (r.type == kv::emrHeader) {
      Rect("bounds", h.bounds);
      Rect("frame", h.frame);
      std::printf(" bytes=%u records=%u handles=%u palette=%u device=%d,%d mm=%d,%d", h.bytes, h.records,
                  h.handles, h.palEntries, h.device.cx, h.device.cy, h.millimeters.cx, h.millimeters.cy);
    } else {
      Fields(r);
    }
    std::putchar('\n');
  }
  if (reader.Failed()) {
    std::fprintf(stderr, "emfinfo: %s: damaged or missing record after record %u\n", argv[1], r.index);
    return 1;
  }
  return 0;
}
