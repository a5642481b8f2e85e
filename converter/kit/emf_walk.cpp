#include "converter/kit/emf_walk.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/rop3.h"

namespace kv {

namespace {

// A record of only its type, for driving the playback's path.
struct TBareRecord {
  TEmr emr;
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
  return t == emrExtSelectClipRgn || t == emrIntersectClipRect || t == emrExcludeClipRect ||
         t == emrOffsetClipRgn || t == emrSetMetaRgn;
}

}  // namespace

TEmfMatrix EmfLogicalToDevice(const TEmfPlayback& pb) {
  const TEmfPointD o = pb.LogicalToDevice(0, 0), x = pb.LogicalToDevice(1, 0), y = pb.LogicalToDevice(0, 1);
  return {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

double EmfLogicalScale(const TEmfPlayback& pb) {
  return std::sqrt(std::fabs(EmfLogicalToDevice(pb).Determinant()));
}

void EmfFrameInDevice(const TEmfPlayback& pb, const TEmrHeader& h, double out[4]) {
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
    if (points.size() > figureStart) {
      counts.push_back(uint32_t(points.size() - figureStart));
      closed.push_back(close);
    }
    figureStart = points.size();
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = t[i] & ~kPtCloseFigure;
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
      const int steps = std::clamp(int(len / 8), 2, 64);
      for (int s = 1; s <= steps; ++s) {
        const double u = double(s) / steps, v = 1 - u;
        const double k0 = v * v * v, k1 = 3 * v * v * u, k2 = 3 * v * u * u, k3 = u * u * u;
        points.push_back(
            {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y});
      }
      i += 2;
      if (t[i] & kPtCloseFigure) endFigure(true);
      continue;
    } else {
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
  const TEmfDevicePath path{pts, types};
  TEmfRecordView r;
  while (reader.Next(r)) {
    const uint32_t t = r.type;
    if (t == emrFillPath || t == emrStrokePath || t == emrStrokeAndFillPath || t == emrSelectClipPath) {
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
        sink.Image(pb, {dib, s.xDest, s.yDest, s.cxDest, s.cyDest, s.xSrc, s.ySrc, s.cxSrc, s.cySrc, s.rop});
    } else if (t == emrBitBlt || t == emrStretchBlt) {
      pb.Play(r);
      TEmrStretchBlt s;
      r.Fixed(s.blt);
      if (t == emrStretchBlt) {
        r.Fixed(s);
      } else {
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
        sink.Image(pb, {dib, s.blt.xDest, s.blt.yDest, s.blt.cxDest, s.blt.cyDest, s.blt.xSrc, s.blt.ySrc,
                        s.cxSrc, s.cySrc, s.blt.rop});
      }
    } else {
      pb.Play(r);
    }
  }
  return true;
}

}  // namespace kv
