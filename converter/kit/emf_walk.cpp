/*
 * Turns the records of an enhanced metafile into calls on a sink. WalkEmf reads them in file order
 * and plays each into one TEmfPlayback, so that a sink finds the pen, brush, transform and clip of
 * that moment in the playback. Shapes borrow the playback's path machinery; region fills, the
 * rarer blits and the made pictures go through helpers that build paths or DIBs in shared scratch
 * buffers. Those buffers are overwritten by later records, so a path or image is valid only during
 * the sink call that receives it. The remaining functions measure the transform and picture and
 * flatten curves for sinks.
 */
#include "converter/kit/emf_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/emf/emf_dib.h"
#include "platform/emf/emf_gradient.h"
#include "platform/rop3.h"

namespace kv {

namespace {

// A record of only its type, for driving the playback's path.
struct TBareRecord {
  TEmr emr;
  // The view points into this object, so the object must outlive its use, and a second call
  // changes the type seen through an earlier view's bytes.
  TEmfRecordView View(uint32_t type) {
    emr.type = type;
    emr.size = sizeof emr;
    TEmfRecordView v;
    v.type = type;
    v.size = sizeof emr;
    v.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&emr), sizeof emr);
    return v;
  }
};

// Shapes that are outlined and filled, and shapes that are only outlined.
bool ClosedShape(uint32_t t) {
  // The answer also serves as the fill argument of DrawPath in WalkEmf, so a type listed here is
  // filled as well as outlined.
  switch (t) {
    case emrPolygon:
    case emrPolygon16:
    case emrPolyPolygon:
    case emrPolyPolygon16:
    case emrRectangle:
    case emrRoundRect:
    case emrEllipse:
    case emrChord:
    case emrPie: return true;
    default: return false;
  }
}
bool OpenShape(uint32_t t) {
  switch (t) {
    case emrPolyline:
    case emrPolyline16:
    case emrPolylineTo:
    case emrPolylineTo16:
    case emrPolyPolyline:
    case emrPolyPolyline16:
    case emrPolyBezier:
    case emrPolyBezier16:
    case emrPolyBezierTo:
    case emrPolyBezierTo16:
    case emrLineTo:
    case emrArc:
    case emrArcTo:
    case emrAngleArc:
    case emrPolyDraw:
    case emrPolyDraw16: return true;
    default: return false;
  }
}
bool ClipRecord(uint32_t t) {
  // SELECTCLIPPATH is left out because WalkEmf hands its path to the sink as a path, while these
  // records only report the playback's resulting clip.
  return t == emrExtSelectClipRgn || t == emrIntersectClipRect || t == emrExcludeClipRect ||
         t == emrOffsetClipRgn || t == emrSetMetaRgn;
}

// Buffers of the bitmaps the walk makes, kept from record to record.
struct TWalkScratch {
  // Three separate buffers, because a DIB being copied into edited may itself be a view of
  // expanded.
  std::vector<uint8_t> made, expanded, edited;
  // References to WalkEmf's own vectors: whatever is appended here shows in the path object that
  // WalkEmf holds.
  std::vector<TEmfPointL>& pts;
  std::vector<uint8_t>& types;
};

// The DIB as the sinks read it: run lengths expanded, JPEG and PNG bits
// decoded (into s.expanded).
TEmfDib Readable(const TEmfDib& dib, TWalkScratch& s) { return PlayableDib(dib, s.expanded); }

// The rectangle (logical units) appended to the device path as a figure.
void AddBox(const TEmfPlayback& pb, TWalkScratch& s, double x0, double y0, double x1, double y1) {
  // Each corner is transformed by itself, so under a rotation the box becomes a parallelogram and
  // not its bounding rectangle.
  for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    const TEmfPointD d = pb.LogicalToDevice(x, y);
    s.pts.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
    // The point is already pushed, so a size of 1 means the very first one, and types.back() is
    // not reached while types is empty. A closed last point means that the previous box is
    // complete and a new figure starts.
    s.types.push_back(s.pts.size() == 1 || (s.types.back() & kPtCloseFigure) ? kPtMoveTo : kPtLineTo);
  }
  s.types.back() |= kPtCloseFigure;
}

// FILLRGN, PAINTRGN, FRAMERGN, INVERTRGN: the region's rectangles (a frame
// of the stroke's size inside each for FRAMERGN) filled with the record's
// brush, the selected one for PAINTRGN, or inverted.
void WalkRegion(TEmfPlayback& pb, const TEmfRecordView& r, TEmfSink& sink, TWalkScratch& s) {
  TEmfRegionView rgn;
  if (!TEmfReader::Region(r, rgn) || !rgn.valid) return;
  s.pts.clear();
  s.types.clear();
  // Zero means no frame: the rectangles are then filled whole.
  int64_t sw = 0, sh = 0;
  if (r.type == emrFrameRgn) {
    TEmrFrameRgn f;
    r.Fixed(f);
    // Widened to 64 bits before abs, since the smallest int32_t has no positive counterpart; a
    // zero stroke still gives a frame of one unit.
    sw = std::max<int64_t>(1, std::abs(int64_t(f.stroke.cx)));
    sh = std::max<int64_t>(1, std::abs(int64_t(f.stroke.cy)));
  }
  for (uint32_t i = 0; i < rgn.rects.size(); ++i) {
    const TEmfRectL b = rgn.rects[i];
    const double l = std::min(b.left, b.right), rt = std::max(b.left, b.right);
    const double t = std::min(b.top, b.bottom), bt = std::max(b.top, b.bottom);
    // A frame whose two sides meet covers the whole rectangle: with a stroke of 3 in a box 6 wide,
    // 2 * 3 >= 6 and one box is enough.
    if (sw == 0 || 2 * sw >= rt - l || 2 * sh >= bt - t) {
      AddBox(pb, s, l, t, rt, bt);
      continue;
    }
    // The side strips run only between the top and bottom ones, since doubly covered corners would
    // become holes under the alternate fill mode. A box 0,0 to 10,8 with a stroke of 2 by 1 gives
    // rows 0 to 1 and 7 to 8 in full width, then columns 0 to 2 and 8 to 10 over rows 1 to 7.
    AddBox(pb, s, l, t, rt, t + sh);
    AddBox(pb, s, l, bt - sh, rt, bt);
    AddBox(pb, s, l, t + sh, l + sw, bt - sh);
    AddBox(pb, s, rt - sw, t + sh, rt, bt - sh);
  }
  if (s.pts.empty()) return;
  const TEmfDevicePath path{s.pts, s.types};
  if (r.type == emrInvertRgn) {
    sink.InvertPath(pb, path);
    return;
  }
  // FILLRGN and FRAMERGN name their brush; the selected one comes back after.
  TEmfObject saved;
  const bool own = r.type != emrPaintRgn;
  if (own) {
    const uint32_t handle = r.U32(28);
    // Handle 0 is not looked up in the object table; what the table does not supply is taken as a
    // stock object below.
    const TEmfObject* o = handle >= 1 && handle < pb.HandleCount() ? pb.Object(handle) : nullptr;
    const TEmfObject stock = TEmfPlayback::StockObject(handle | kStockObject);
    if (!o) o = &stock;
    // Leaving here is possible without a restore because the brush has not been swapped yet.
    if (o->kind != TEmfObjectKind::Brush) return;
    // The sink takes its brush from the playback's state, so the record's brush has to sit there
    // during DrawPath; the former one is kept for the swap back.
    saved = pb.SwapBrush(*o);
  }
  sink.DrawPath(pb, path, true, false);
  if (own) pb.SwapBrush(saved);
}

// MASKBLT (its source, the mask left out), PLGBLT (on the parallelogram's
// first corner and the ends of its two sides, turned sides taken along the
// axes), SETDIBITSTODEVICE, ALPHABLEND (alpha over white) and
// TRANSPARENTBLT (its colour made white); the last two are laid so that
// white leaves what lies below.
void WalkOtherBlit(const TEmfPlayback& pb, const TEmfRecordView& r, TEmfSink& sink, TWalkScratch& s) {
  int32_t x = 0, y = 0, cx = 0, cy = 0, xs = 0, ys = 0, cxs = 0, cys = 0;
  uint32_t rop = kRop3SrcCopy;
  TEmfDib dib;
  switch (r.type) {
    case emrMaskBlt:
      x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
      // The record gives no source size of its own: pixels are taken one to one, so the
      // destination size serves for both.
      xs = r.I32(44), ys = r.I32(48), cxs = cx, cys = cy;
      TEmfReader::Dib(r, dib);
      break;
    case emrPlgBlt:
      // Three corners are stored from offset 24 on. The width is the second corner's x less the
      // first's, the height the third's y less the first's: (10,20), (110,25), (5,80) gives 100 by
      // 60.
      x = r.I32(24), y = r.I32(28), cx = r.I32(32) - x, cy = r.I32(44) - y;
      xs = r.I32(48), ys = r.I32(52), cxs = r.I32(56), cys = r.I32(60);
      TEmfReader::Dib(r, dib);
      break;
    case emrSetDiBitsToDevice:
      x = r.I32(24), y = r.I32(28), xs = r.I32(32), ys = r.I32(36), cx = cxs = r.I32(40),
      cy = cys = r.I32(44);
      TEmfReader::Dib(r, dib);
      break;
    case emrAlphaBlend:
    case emrTransparentBlt:
      x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
      xs = r.I32(44), ys = r.I32(48), cxs = r.I32(100), cys = r.I32(104);
      dib = TEmfReader::DibAt(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96));
      // ANDing with white changes nothing, so pixels turned white below act as transparent ones.
      rop = kRop3SrcAnd;
      break;
    default: return;
  }
  if (!dib.valid || cx == 0 || cy == 0) return;
  // Must come before the header is looked at, as decoding may give the picture another bit depth.
  dib = Readable(dib, s);
  if (r.type == emrAlphaBlend || r.type == emrTransparentBlt) {
    const TEmfBitmapInfoHeader& h = dib.header;
    if (!dib.HoldsAllRows()) return;
    // The pixels are changed in a copy, info block first and bits right behind it; the colour
    // table lies inside the info block and is found again by its offset.
    s.edited.assign(dib.info.begin(), dib.info.end());
    const std::size_t infoBytes = s.edited.size(),
                      colorsAt = std::size_t(dib.colors.data() - dib.info.data());
    s.edited.insert(s.edited.end(), dib.bits.begin(), dib.bits.end());
    // Taken only after the insert, which may move the buffer.
    uint8_t* bits = s.edited.data() + infoBytes;
    const std::size_t n = dib.bits.size();
    if (r.type == emrAlphaBlend) {
      if (h.bitCount != 32) return;
      const uint32_t blend = r.U32(40), constant = blend >> 16 & 0xFF;
      const bool perPixel = (blend >> 24 & 0xFF) != 0;
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        // With per-pixel alpha the colours are premultiplied, so over white the result is colour +
        // 255 - alpha: 100 at alpha 128 and constant 255 gives 227. Without it a constant of 128
        // turns 100 into 50 + 255 - 128 = 177. The cap at 255 catches colours larger than their
        // alpha.
        const uint32_t a = perPixel ? bits[i + 3] : 255;
        for (int k = 0; k < 3; ++k) {
          const uint32_t v = perPixel ? bits[i + std::size_t(k)] : bits[i + std::size_t(k)] * a / 255;
          bits[i + std::size_t(k)] =
              uint8_t(std::min<uint32_t>(255, v * constant / 255 + 255 - a * constant / 255));
        }
      }
    } else {
      const uint32_t key = r.U32(40);  // red in the low byte
      // DIB pixels run blue, green, red, the reverse of the key: 0x00102030 asks for blue 0x10,
      // green 0x20, red 0x30.
      const uint8_t kb = uint8_t(key >> 16), kg = uint8_t(key >> 8), kr = uint8_t(key);
      auto whiten = [&](uint8_t* p) {
        if (p[0] == kb && p[1] == kg && p[2] == kr) p[0] = p[1] = p[2] = 0xFF;
      };
      // With a palette the pixel indexes stay as they are; whitening a table entry whitens every
      // pixel that uses it.
      if (h.bitCount <= 8 && dib.colorBytes == 4) {
        for (std::size_t i = 0; i + 3 < dib.colors.size(); i += 4) whiten(s.edited.data() + colorsAt + i);
      } else if (h.bitCount == 24 || h.bitCount == 32) {
        // Goes row by row because of the padding: three 24-bit pixels take 9 bytes of a 12-byte
        // row, and the width test stops before the last 3.
        const std::size_t step = h.bitCount / 8, row = std::size_t(dib.RowBytes());
        for (std::size_t at = 0; at + row <= n; at += row)
          for (std::size_t i = 0; i + step <= row && i / step < std::size_t(std::abs(h.width)); i += step)
            whiten(bits + at + i);
      } else {
        return;
      }
    }
    // The DIB's views are moved to the edited copy, which must not be resized until the sink has
    // returned.
    const std::span<const uint8_t> all(s.edited);
    dib.info = all.first(infoBytes);
    dib.colors = all.subspan(colorsAt, dib.colors.size());
    dib.bits = all.subspan(infoBytes, n);
  }
  sink.Image(pb, {dib, x, y, cx, cy, xs, ys, cxs, cys, rop});
}

// SETPIXELV and GRADIENTFILL: their pictures made as DIBs, those of
// triangles clipped to the triangles (or, where the sink cannot clip to
// them, laid so that white leaves what lies below).
void WalkMadePicture(const TEmfPlayback& pb, const TEmfRecordView& r, TEmfSink& sink, TWalkScratch& s) {
  if (r.type == emrSetPixelV) {
    TEmrSetPixelV v;
    if (!r.Fixed(v)) return;
    // Blue, green, red and one byte of padding, which make up the 4-byte row of a one-pixel DIB.
    const uint8_t px[4] = {uint8_t(v.color >> 16), uint8_t(v.color >> 8), uint8_t(v.color), 0};
    const TEmfDib dib = MakeDib24(1, 1, px, 4, s.made);
    sink.Image(pb, {dib, v.pixel.x, v.pixel.y, 1, 1, 0, 0, 1, 1, kRop3SrcCopy});
    return;
  }
  TEmfGradientView g;
  if (!TEmfReader::Gradient(r, g)) return;
  EmfGradientPictures(g, [&](const TEmfGradientPicture& p) {
    // All pictures of the record share s.made, so each has to be handed over before the next is
    // built.
    const TEmfDib dib = MakeDib24(p.width, p.height, p.bits.data(), p.Stride(), s.made);
    const TEmfSink::TImage image{dib, p.x, p.y, p.cx, p.cy, 0, 0, p.width, p.height, kRop3SrcCopy};
    if (p.covered) {
      sink.Image(pb, image);
      return;
    }
    if (!sink.ClipsToPaths()) {
      // Without a clip to the triangles white leaves what lies below.
      sink.Image(pb, {dib, p.x, p.y, p.cx, p.cy, 0, 0, p.width, p.height, kRop3SrcAnd});
      return;
    }
    // Triangles that leave part of their box: the picture is laid inside
    // them alone (each triangle a figure turning the same way).
    s.pts.clear();
    s.types.clear();
    TEmfGradientVertex v[3];
    for (uint32_t i = 0; i < g.ObjectCount(); ++i) {
      if (!g.Object(i, v)) continue;
      // A negative cross product means the triangle turns the other way, and swapping two corners
      // reverses it: (0,0), (0,10), (10,0) gives 0 < 100 and is swapped. The differences are taken
      // in double because those of 32-bit coordinates can overflow.
      if ((double(v[1].x) - v[0].x) * (double(v[2].y) - v[0].y) <
          (double(v[2].x) - v[0].x) * (double(v[1].y) - v[0].y))
        std::swap(v[1], v[2]);
      for (int k = 0; k < 3; ++k) {
        const TEmfPointD d = pb.LogicalToDevice(v[k].x, v[k].y);
        s.pts.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
        s.types.push_back(k == 0 ? kPtMoveTo : kPtLineTo);
      }
      s.types.back() |= kPtCloseFigure;
    }
    // The save and restore go to the sink alone and take the triangle clip away again; the
    // playback's own state and save depth are untouched.
    sink.SaveDc();
    sink.ClipPath(pb, TEmfDevicePath{s.pts, s.types}, kRgnAnd);
    sink.Image(pb, image);
    sink.RestoreDc(1);
  });
}

}  // namespace

TEmfMatrix EmfLogicalToDevice(const TEmfPlayback& pb) {
  // The transform is read off three probes: the origin gives the offset, the unit steps less the
  // origin give the axes. Images (5,7), (7,7) and (5,9) yield a scale of 2 with offset 5,7.
  const TEmfPointD o = pb.LogicalToDevice(0, 0), x = pb.LogicalToDevice(1, 0), y = pb.LogicalToDevice(0, 1);
  return {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

double EmfLogicalScale(const TEmfPlayback& pb) {
  // The absolute value allows for mirroring transforms. Unequal axes give their geometric mean: 2
  // across and 8 down make 4.
  return std::sqrt(std::fabs(EmfLogicalToDevice(pb).Determinant()));
}

void EmfFrameInDevice(const TEmfPlayback& pb, const TEmrHeader& h, double out[4]) {
  // Pixels per 0.01 mm: 1920 pixels over 508 mm put a frame edge at 2540 on pixel 96, before the
  // device scale. A missing millimetre size gives 0, hence an empty frame, which sends
  // EmfPictureInDevice to the bounds.
  const double sx = h.millimeters.cx > 0 ? h.device.cx / (h.millimeters.cx * 100.0) * pb.DeviceScaleX() : 0;
  const double sy = h.millimeters.cy > 0 ? h.device.cy / (h.millimeters.cy * 100.0) * pb.DeviceScaleY() : 0;
  out[0] = h.frame.left * sx;
  out[1] = h.frame.top * sy;
  out[2] = h.frame.right * sx;
  out[3] = h.frame.bottom * sy;
}

bool EmfPictureInDevice(const TEmfPlayback& pb, const TEmrHeader& h, double out[4]) {
  EmfFrameInDevice(pb, h, out);
  if (out[2] > out[0] && out[3] > out[1]) return true;
  out[0] = h.bounds.left * pb.DeviceScaleX();
  out[1] = h.bounds.top * pb.DeviceScaleY();
  // The bounds include their last pixel, so 0 to 99 is 100 wide.
  out[2] = (h.bounds.right + 1.0) * pb.DeviceScaleX();
  out[3] = (h.bounds.bottom + 1.0) * pb.DeviceScaleY();
  return out[2] > out[0] && out[3] > out[1];
}

void EmfFlattenPath(const TEmfDevicePath& path, std::vector<TEmfPointD>& points,
                    std::vector<uint32_t>& counts, std::vector<uint8_t>& closed) {
  points.clear();
  counts.clear();
  closed.clear();
  const auto& p = path.points;
  const auto& t = path.types;
  const size_t n = std::min(p.size(), t.size());
  size_t figureStart = 0;
  auto endFigure = [&](bool close) {
    // A figure without points leaves no entry, so the counts are never zero and add up to the
    // number of points.
    if (points.size() > figureStart) {
      counts.push_back(uint32_t(points.size() - figureStart));
      closed.push_back(close);
    }
    figureStart = points.size();
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = t[i] & ~kPtCloseFigure;
    // A point that comes while no figure is open starts one whatever its type; a move also ends
    // the figure before it as open.
    if (type == kPtMoveTo || points.size() == figureStart) {
      if (type == kPtMoveTo) endFigure(false);
      points.push_back({double(p[i].x), double(p[i].y)});
    } else if (type == kPtBezierTo && i + 2 < n) {
      const TEmfPointD a = points.back();
      const TEmfPointD b{double(p[i].x), double(p[i].y)}, c{double(p[i + 1].x), double(p[i + 1].y)},
          d{double(p[i + 2].x), double(p[i + 2].y)};
      // Steps by the control polygon's length: about one per 8 device units.
      const double len = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                         std::hypot(d.x - c.x, d.y - c.y);
      // A control polygon of 100 units gives 12 steps; one of 10 is raised to 2, and one of 1000
      // is held at 64.
      const int steps = std::clamp(int(len / 8), 2, 64);
      // Starts at 1 because the curve's start is already in the list; at the last step u is 1 and
      // the point is exactly the end point.
      for (int s = 1; s <= steps; ++s) {
        const double u = double(s) / steps, v = 1 - u;
        const double k0 = v * v * v, k1 = 3 * v * v * u, k2 = 3 * v * u * u, k3 = u * u * u;
        points.push_back(
            {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y});
      }
      i += 2;
      // After the skip i stands on the curve's end point, which carries the closing bit.
      if (t[i] & kPtCloseFigure) endFigure(true);
      continue;
    } else {
      // Also takes Bezier points at the end of the list that lack their full group of three, as
      // straight lines.
      points.push_back({double(p[i].x), double(p[i].y)});
    }
    if (t[i] & kPtCloseFigure) endFigure(true);
  }
  endFigure(false);
}

bool WalkEmf(std::span<const uint8_t> file, TEmfSink& sink) {
  TEmfReader reader(file);
  if (!reader.IsEmf()) return false;
  TEmfPlayback pb(reader);
  TBareRecord bare;
  std::vector<TEmfPointL> pts;
  std::vector<uint8_t> types;
  // Holds references, so refilling pts and types is enough to give the sink a new path.
  const TEmfDevicePath path{pts, types};
  TWalkScratch scratch{{}, {}, {}, pts, types};
  TEmfRecordView r;
  while (reader.Next(r)) {
    const uint32_t t = r.type;
    if (t == emrFillPath || t == emrStrokePath || t == emrStrokeAndFillPath || t == emrSelectClipPath) {
      // Copied before Play, because painting or selecting a path uses it up.
      pts = pb.DevicePath();
      types = pb.DevicePathTypes();
      if (!pb.Play(r)) continue;
      if (t == emrSelectClipPath)
        sink.ClipPath(pb, path, r.U32(8));
      else
        sink.DrawPath(pb, path, t != emrStrokePath, t != emrFillPath);
    } else if ((ClosedShape(t) || OpenShape(t)) && !pb.InPath()) {
      // The shape is made a path of its own to take the playback's
      // geometry (arcs, rectangles, the current position).
      pb.Play(bare.View(emrBeginPath));
      const bool played = pb.Play(r);
      // Played even if the shape failed, so that the playback does not stay inside a path.
      pb.Play(bare.View(emrEndPath));
      if (played) {
        pts = pb.DevicePath();
        types = pb.DevicePathTypes();
      }
      pb.Play(bare.View(emrAbortPath));
      if (played && !pts.empty()) sink.DrawPath(pb, path, ClosedShape(t), true);
    } else if (t == emrSaveDc) {
      if (pb.Play(r)) sink.SaveDc();
    } else if (t == emrRestoreDc) {
      const size_t before = pb.SaveDepth();
      // The levels are counted from the playback's depth and not read from the record: going from
      // depth 3 to 1 reports 2.
      if (pb.Play(r) && pb.SaveDepth() < before) sink.RestoreDc(int(before - pb.SaveDepth()));
    } else if (ClipRecord(t)) {
      if (pb.Play(r)) sink.ClipChanged(pb);
    } else if (t == emrExtTextOutW || t == emrExtTextOutA) {
      pb.Play(r);
      TEmfTextView v;
      if (TEmfReader::Text(r, v)) sink.Text(pb, v);
    } else if (t == emrPolyTextOutW || t == emrPolyTextOutA) {
      pb.Play(r);
      const uint32_t n = TEmfReader::PolyTextCount(r);
      for (uint32_t i = 0; i < n; ++i) {
        TEmfTextView v;
        if (TEmfReader::PolyTextEntry(r, i, v)) sink.Text(pb, v);
      }
    } else if (t == emrStretchDiBits) {
      pb.Play(r);
      TEmrStretchDiBits s;
      TEmfDib dib;
      if (r.Fixed(s) && TEmfReader::Dib(r, dib) && dib.valid)
        sink.Image(pb, {Readable(dib, scratch), s.xDest, s.yDest, s.cxDest, s.cyDest, s.xSrc, s.ySrc, s.cxSrc,
                        s.cySrc, s.rop});
    } else if (t == emrBitBlt || t == emrStretchBlt) {
      pb.Play(r);
      TEmrStretchBlt s;
      r.Fixed(s.blt);
      if (t == emrStretchBlt) {
        r.Fixed(s);
      } else {
        // BITBLT does not scale, so its source is as large as its destination.
        s.cxSrc = s.blt.cxDest;
        s.cySrc = s.blt.cyDest;
      }
      TEmfDib dib;
      if (s.blt.cbBmiSrc == 0 && s.blt.rop == kRop3PatCopy) {
        // No source: the rectangle filled with the brush.
        pts.clear();
        types.clear();
        const double x0 = s.blt.xDest, y0 = s.blt.yDest, x1 = x0 + s.blt.cxDest, y1 = y0 + s.blt.cyDest;
        for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
          const TEmfPointD d = pb.LogicalToDevice(x, y);
          pts.push_back({EmfDeviceRound(d.x), EmfDeviceRound(d.y)});
          types.push_back(types.empty() ? kPtMoveTo : kPtLineTo);
        }
        types.back() |= kPtCloseFigure;
        sink.DrawPath(pb, path, true, false);
      } else if (TEmfReader::Dib(r, dib) && dib.valid) {
        sink.Image(pb, {Readable(dib, scratch), s.blt.xDest, s.blt.yDest, s.blt.cxDest, s.blt.cyDest,
                        s.blt.xSrc, s.blt.ySrc, s.cxSrc, s.cySrc, s.blt.rop});
      }
    } else if (t == emrFillRgn || t == emrPaintRgn || t == emrFrameRgn || t == emrInvertRgn) {
      pb.Play(r);
      WalkRegion(pb, r, sink, scratch);
    } else if (t == emrMaskBlt || t == emrPlgBlt || t == emrSetDiBitsToDevice || t == emrAlphaBlend ||
               t == emrTransparentBlt) {
      pb.Play(r);
      WalkOtherBlit(pb, r, sink, scratch);
    } else if (t == emrSetPixelV || t == emrGradientFill) {
      pb.Play(r);
      WalkMadePicture(pb, r, sink, scratch);
    } else {
      // State and object records only change the playback. Shapes inside an open path bracket also
      // end here: they add to the path and are drawn once a path record paints it.
      pb.Play(r);
    }
  }
  return true;
}

}  // namespace kv
