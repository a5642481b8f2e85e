// The records of a metafile played on the state: each group of records
// (mapping, attributes, objects, drawing, paths) answers its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <optional>

#include "platform/emf/emf_playback.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// ---- records ---------------------------------------------------------------------

bool TEmfPlayback::Play(const TEmfRecordView& r) {
  // These three count as played whatever their length, since none of their fields is read here and
  // no state changes.
  switch (r.type) {
    case emrHeader:
    case emrEof:
    case emrGdiComment: return true;
    default: break;
  }
  // Each group answers the records it knows; the drawing records, the most
  // frequent, are asked first.
  for (const auto group : {&TEmfPlayback::PlayDrawing, &TEmfPlayback::PlayPath, &TEmfPlayback::PlayObject,
                           &TEmfPlayback::PlayAttribute, &TEmfPlayback::PlayMapping}) {
    // The test is on the optional, not on the bool inside it. An empty answer means the record
    // belongs to another group and the loop goes on; a refusal is an engaged false and ends the
    // search, so the name check below cannot turn it into a success.
    if (const std::optional<bool> played = (this->*group)(r)) return *played;
  }
  // Text, bitmaps, regions and clipping change no tracked state.
  return !EmfRecordName(r.type).empty();
}

// The mapping mode, window, viewport and world transform.
std::optional<bool> TEmfPlayback::PlayMapping(const TEmfRecordView& r) {
  TEmfDcState& s = dc_;
  switch (r.type) {
    case emrSetMapMode: {
      TEmr1 v;
      if (!r.Fixed(v)) return false;
      SetMapMode(int32_t(v.value));
      return true;
    }
    case emrSetWindowExtEx:
    case emrSetViewportExtEx: {
      TEmr2 v;
      if (!r.Fixed(v) || v.x == 0 || v.y == 0) return false;
      // Extents are taken from records in these two modes only; in any other mode the record is
      // refused and the stored extents stay as they are.
      if (s.mapMode != kMmIsotropic && s.mapMode != kMmAnisotropic) return false;
      (r.type == emrSetWindowExtEx ? s.windowExt : s.viewportExt) = {v.x, v.y};
      FixIsotropic();
      return true;
    }
    case emrSetWindowOrgEx:
    case emrSetViewportOrgEx: {
      TEmr2 v;
      if (!r.Fixed(v)) return false;
      (r.type == emrSetWindowOrgEx ? s.windowOrg : s.viewportOrg) = {v.x, v.y};
      return true;
    }
    case emrScaleViewportExtEx:
    case emrScaleWindowExtEx: {
      TEmrScaleExt v;
      if (!r.Fixed(v) || v.xDenom == 0 || v.yDenom == 0) return false;
      if (s.mapMode != kMmIsotropic && s.mapMode != kMmAnisotropic) return false;
      TEmfSizeL& ext = r.type == emrScaleViewportExtEx ? s.viewportExt : s.windowExt;
      // The product is formed in double before the division, so it cannot overflow 32 bits (100000
      // * 30000 is 3e9) and no fraction is lost early: an extent of 3 scaled by 1/2 gives 1.5,
      // which rounds to 2.
      const int32_t cx = EmfDeviceRound(double(ext.cx) * v.xNum / v.xDenom);
      const int32_t cy = EmfDeviceRound(double(ext.cy) * v.yNum / v.yDenom);
      // Valid factors can still round an extent away: 1 scaled by 1/4 is 0.25 and becomes 0. Both
      // axes are worked out before ext, a reference into the state, is written, so a refusal
      // leaves the two old values in place.
      if (cx == 0 || cy == 0) return false;
      ext = {cx, cy};
      FixIsotropic();
      return true;
    }
    case emrSetWorldTransform: {
      TEmrSetWorldTransform v;
      // A short record never reaches SetTransform, whose own refusal is passed on as the answer.
      return r.Fixed(v) && SetTransform(TEmfMatrix::Of(v.xform));
    }
    case emrModifyWorldTransform: {
      TEmrModifyWorldTransform v;
      if (!r.Fixed(v)) return false;
      const TEmfMatrix x = TEmfMatrix::Of(v.xform);
      switch (v.mode) {
        // The matrix in the record is ignored here, though the record must still be long enough to
        // hold one.
        case kMwtIdentity: return SetTransform(TEmfMatrix{});
        // The order decides the result. With a world that doubles and a record that shifts by 10,
        // the left product takes x = 1 to (1 + 10) * 2 = 22, while the right product below takes
        // it to 1 * 2 + 10 = 12.
        case kMwtLeftMultiply: return SetTransform(x.Then(s.world));
        case kMwtRightMultiply: return SetTransform(s.world.Then(x));
        case kMwtSet: return SetTransform(x);
        default: return false;
      }
    }
    default: return std::nullopt;
  }
}

// The attributes of the state: modes, colours, the brush origin, saved states.
std::optional<bool> TEmfPlayback::PlayAttribute(const TEmfRecordView& r) {
  TEmfDcState& s = dc_;
  switch (r.type) {
    case emrSetBkMode:
    case emrSetPolyFillMode:
    case emrSetRop2:
    case emrSetStretchBltMode:
    case emrSetTextAlign:
    case emrSetTextColor:
    case emrSetBkColor:
    case emrSetArcDirection:
    case emrSetMapperFlags: {
      TEmr1 v;
      // Nine record types share this one-value layout. A value out of range returns before its
      // assignment, so the old attribute stays.
      if (!r.Fixed(v)) return false;
      switch (r.type) {
        case emrSetBkMode:
          if (v.value != 1 && v.value != 2) return false;
          s.bkMode = v.value;
          break;
        case emrSetPolyFillMode:
          if (v.value != 1 && v.value != 2) return false;
          s.polyFillMode = v.value;
          break;
        case emrSetRop2:
          if (v.value < 1 || v.value > 16) return false;
          s.rop2 = v.value;
          break;
        case emrSetStretchBltMode: s.stretchBltMode = v.value; break;
        case emrSetTextAlign: s.textAlign = v.value; break;
        case emrSetTextColor: s.textColor = v.value; break;
        case emrSetBkColor: s.bkColor = v.value; break;
        case emrSetArcDirection:
          if (v.value != 1 && v.value != 2) return false;
          s.arcDirection = v.value;
          break;
        // Only emrSetMapperFlags gets here, as the outer case labels admit no other type without a
        // case above.
        default: s.mapperFlags = v.value; break;
      }
      return true;
    }
    case emrSetMiterLimit: {
      const double limit = TEmfReader::MiterLimit(r);
      // NaN needs the finite test, because NaN < 1 is false and the lower bound alone would let it
      // through.
      if (!std::isfinite(limit) || limit < 1) return false;
      s.miterLimit = limit;
      return true;
    }
    case emrSetBrushOrgEx: {
      TEmr2 v;
      if (!r.Fixed(v)) return false;
      s.brushOrg = {v.x, v.y};
      return true;
    }
    case emrSaveDc:
      if (saved_.size() >= kMaxSaveDepth) return false;
      // Copies the whole state, with the clip regions shared by pointer. The path and the object
      // table lie outside dc_, so saving and restoring the state does not bring them back.
      saved_.push_back(s);
      return true;
    case emrRestoreDc: {
      TEmr1 v;
      if (!r.Fixed(v)) return false;
      // The unsigned field is read as signed, because relative levels are negative: 0xFFFFFFFF
      // becomes -1, the state saved last.
      RestoreDc(int32_t(v.value));
      return true;
    }
    default: return std::nullopt;
  }
}

// Pens, brushes, fonts and palettes: made, selected and deleted.
std::optional<bool> TEmfPlayback::PlayObject(const TEmfRecordView& r) {
  TEmfDcState& s = dc_;
  switch (r.type) {
    case emrCreatePen: {
      TEmrCreatePen v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::Pen;
      o.penStyle = v.pen.style;
      // The width is a point in the record, of which only x counts for a pen.
      o.penWidth = v.pen.width.x;
      o.color = v.pen.color;
      return CreateObject(v.handle, o);
    }
    case emrExtCreatePen: {
      TEmrExtCreatePen v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::ExtPen;
      o.penStyle = v.style;
      // Clamped before the cast so that a large unsigned width does not turn negative: 0x80000000
      // becomes 2147483647.
      o.penWidth = int32_t(std::min<uint32_t>(v.width, uint32_t(INT32_MAX)));
      o.color = v.color;
      o.brushStyle = v.brushStyle;
      o.hatch = v.hatch;
      o.styleEntries = TEmfReader::PenStyleEntries(r);
      if (v.cbBmi) TEmfReader::Dib(r, o.pattern);
      return CreateObject(v.handle, o);
    }
    case emrCreateBrushIndirect: {
      TEmrCreateBrushIndirect v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::Brush;
      o.brushStyle = v.brush.style;
      o.color = v.brush.color;
      o.hatch = v.brush.hatch;
      return CreateObject(v.handle, o);
    }
    case emrCreateMonoBrush:
    case emrCreateDibPatternBrushPt: {
      TEmrCreateDibBrush v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::Brush;
      // The two records share one layout, so the style comes from the record type and not from a
      // field.
      o.brushStyle = r.type == emrCreateMonoBrush ? kBsPattern : kBsDibPatternPt;
      o.usage = v.usage;
      TEmfReader::Dib(r, o.pattern);
      return CreateObject(v.handle, o);
    }
    case emrExtCreateFontIndirectW: {
      TEmrExtCreateFontIndirectW v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::Font;
      o.font = v.font;
      // A name that fills the whole array has no terminator of its own; this one guarantees that a
      // search for the first zero ends inside it.
      o.font.faceName[31] = 0;
      return CreateObject(v.handle, o);
    }
    case emrCreatePalette: {
      TEmrCreatePalette v;
      if (!r.Fixed(v)) return false;
      TEmfObject o;
      o.kind = TEmfObjectKind::Palette;
      o.paletteEntries = TEmfReader::PaletteEntries(r).entries;
      return CreateObject(v.handle, o);
    }
    case emrSelectObject: {
      TEmr1 v;
      if (!r.Fixed(v)) return false;
      SelectObject(v.value);
      return true;
    }
    case emrSelectPalette: {
      TEmr1 v;
      if (!r.Fixed(v)) return false;
      // The default palette is the only stock object accepted here. Any other index with the stock
      // bit set is refused without being looked up among the created objects.
      if (v.value == (kStockObject | kDefaultPalette)) {
        s.palette = StockObject(v.value);
      } else if (const TEmfObject* o = (v.value & kStockObject) ? nullptr : Object(v.value);
                 o && o->kind == TEmfObjectKind::Palette) {
        s.palette = *o;
      } else {
        return false;
      }
      return true;
    }
    case emrDeleteObject: {
      TEmr1 v;
      // Index 0 is never a deletable object. The table grows only as objects are created, so a
      // handle below HandleCount() can still lie past its end.
      if (!r.Fixed(v) || v.value == 0 || v.value >= objects_.size()) return false;
      // The slot is emptied, not erased, so the other handles keep their indices. The state holds
      // selected objects by value, so one that is still selected stays in force.
      objects_[v.value] = TEmfObject{};
      return true;
    }
    default: return std::nullopt;
  }
}

// The current position and the drawing records that move it.
std::optional<bool> TEmfPlayback::PlayDrawing(const TEmfRecordView& r) {
  TEmfDcState& s = dc_;
  switch (r.type) {
    case emrMoveToEx: {
      TEmr2 v;
      if (!r.Fixed(v)) return false;
      s.current = {v.x, v.y};
      // No path point is added here; the flag only records that the next figure has to start
      // afresh.
      newFigure_ = true;
      return true;
    }
    case emrLineTo: {
      TEmr2 v;
      if (!r.Fixed(v)) return false;
      if (Recording()) {
        // Must run before s.current is overwritten below, since the figure starts at the old
        // position and the line leads from there to the new one.
        StartFigureAtCurrent();
        PathLine({double(v.x), double(v.y)});
      }
      s.current = {v.x, v.y};
      return true;
    }
    case emrPolyBezier:
    case emrPolygon:
    case emrPolyline:
    case emrPolyBezierTo:
    case emrPolylineTo:
    case emrPolyBezier16:
    case emrPolygon16:
    case emrPolyline16:
    case emrPolyBezierTo16:
    case emrPolylineTo16:
      // Only the fixed head is checked here; the handler gets the whole record to read its points
      // from.
      if (r.size < sizeof(TEmrPoly)) return false;
      PolyRecord(r);
      return true;
    case emrPolyPolyline:
    case emrPolyPolygon:
    case emrPolyPolyline16:
    case emrPolyPolygon16:
      if (r.size < sizeof(TEmrPolyPoly)) return false;
      PolyPolyRecord(r);
      return true;
    case emrPolyDraw:
    case emrPolyDraw16:
      if (r.size < sizeof(TEmrPolyDraw)) return false;
      PolyDrawRecord(r);
      return true;
    case emrRectangle:
    case emrEllipse: {
      TEmrRect v;
      if (!r.Fixed(v)) return false;
      // Without an open path a box changes nothing tracked: neither the current position nor
      // newFigure_.
      if (!Recording()) return true;
      if (r.type == emrRectangle) {
        RectangleRecord(v.box);
      } else {
        // An ellipse goes through the arc code with only its box filled in; the type passed along
        // tells ArcRecord that no start or end point applies.
        TEmrArc a;
        a.box = v.box;
        ArcRecord(emrEllipse, a);
      }
      newFigure_ = true;
      return true;
    }
    case emrRoundRect: {
      TEmrRoundRect v;
      if (!r.Fixed(v)) return false;
      if (Recording()) RoundRectRecord(v.box, v.corner);
      newFigure_ = true;
      return true;
    }
    case emrArc:
    case emrArcTo:
    case emrChord:
    case emrPie: {
      TEmrArc v;
      if (!r.Fixed(v)) return false;
      // Called with or without an open path, because ARCTO moves the current position in either
      // case.
      ArcRecord(r.type, v);
      return true;
    }
    case emrAngleArc: {
      TEmrAngleArc v;
      if (!r.Fixed(v) || !std::isfinite(v.startAngle) || !std::isfinite(v.sweepAngle)) return false;
      // Angles count counter-clockwise from the x axis in logical units,
      // whatever the arc direction. A sweep of more than a turn keeps one
      // whole turn and the rest, so that it ends where the platform's does
      // and a huge value makes no more than eight Bezier pieces.
      const double rad = double(v.radius), a = v.startAngle * kPi / 180;
      double degrees = v.sweepAngle;
      // 1090 degrees becomes 360 + 10 = 370, and -800 becomes -(360 + 80) = -440: copysign puts
      // the direction back after the work on absolute values.
      if (std::abs(degrees) > 360)
        degrees = std::copysign(360 + std::fmod(std::abs(degrees), 360.0), degrees);
      const double sweep = degrees * kPi / 180;
      const double cx = v.center.x, cy = v.center.y;
      const TEmfPointD start = ArcPoint(cx, cy, rad, rad, a);
      if (Recording()) {
        StartFigureAtCurrent();
        PathLine(start);
        if (sweep != 0) ArcBeziers(cx, cy, rad, rad, a, sweep);
      }
      // Worked out even when no path is open, since the record moves the current position either
      // way. The position is a whole logical point, so the end is rounded, and clamped, before it
      // is stored.
      const TEmfPointD end = ArcPoint(cx, cy, rad, rad, a + sweep);
      s.current = {EmfDeviceRound(end.x), EmfDeviceRound(end.y)};
      return true;
    }
    default: return std::nullopt;
  }
}

// Paths, and the clipping records.
std::optional<bool> TEmfPlayback::PlayPath(const TEmfRecordView& r) {
  switch (r.type) {
    case emrBeginPath:
      // Starting a path drops the previous one, whether it was still open or closed and not yet
      // used.
      pathPts_.clear();
      pathTypes_.clear();
      inPath_ = true;
      pathClosed_ = false;
      newFigure_ = true;
      return true;
    case emrEndPath:
      // inPath_ and pathClosed_ are never both set by these records: a path is open, closed or
      // absent, and each step below checks for the stage it needs.
      if (!inPath_) return false;
      inPath_ = false;
      pathClosed_ = true;
      return true;
    case emrAbortPath:
      pathPts_.clear();
      pathTypes_.clear();
      inPath_ = false;
      pathClosed_ = false;
      return true;
    case emrCloseFigure:
      if (!inPath_) return false;
      PathClose();
      return true;
    case emrFlattenPath:
      // Flattening and widening need a closed path and leave it closed, so it can still be filled,
      // stroked or selected as a clip afterwards.
      if (inPath_ || !pathClosed_) return false;
      FlattenPath();
      return true;
    case emrWidenPath:
      if (inPath_ || !pathClosed_) return false;
      WidenPath();
      return true;
    case emrIntersectClipRect:
    case emrExcludeClipRect:
    case emrExtSelectClipRgn:
    case emrOffsetClipRgn:
    case emrSetMetaRgn: return ClipRecord(r);
    case emrSelectClipPath:
      // ClipRecord comes last in the test, so the clip is touched only when a closed path exists,
      // and it runs before the points are cleared below. If it refuses, the path is kept.
      if (inPath_ || !pathClosed_ || !ClipRecord(r)) return false;
      [[fallthrough]];
    case emrFillPath:
    case emrStrokePath:
    case emrStrokeAndFillPath:
      // Using the path uses it up.
      if (inPath_ || !pathClosed_) return false;
      pathPts_.clear();
      pathTypes_.clear();
      // From here on there is no path: a second FILLPATH without a new BEGINPATH and ENDPATH is
      // refused.
      pathClosed_ = false;
      return true;
    default: return std::nullopt;
  }
}

}  // namespace kv
