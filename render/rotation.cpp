// Turning the loaded drawing by quarter turns in place, and the overlay of
// the search results.
//
// Quarter-turn codes: 2 turns (x, y) into (-y, x) (+90 degrees), 3 into
// (-x, -y), 4 into (y, -x) (-90 degrees). Coordinates turn exactly, and
// angles move by whole quarters inside the full turn they lie in, so four
// turns by a quarter give back every byte of the display list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "model/numeric.h"
#include "render/devices.h"
#include "render/render_view.h"

namespace kv {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Adds (code - 1) quarters to an angle in units of `full` per turn, keeping
// it inside the turn [k full, (k + 1) full) it started in; for angles of
// 0 .. full - 1 that is "minus a full turn when it reaches one".
int32_t TurnAngle(int32_t v, int64_t full, uint8_t code) {
  const int64_t cell = FloorDiv(v, full);
  int64_t n = int64_t(v) + int64_t(code - 1) * (full / 4);
  if (FloorDiv(n, full) != cell) n -= full;
  return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

double TurnAngleDeg(double v, uint8_t code) {
  const double cell = std::floor(v / 360.0);
  double n = v + (code - 1) * 90.0;
  if (std::floor(n / 360.0) != cell) n -= 360.0;
  return n;
}

// In-place record editing: the operand at the reader's position is read,
// changed and written back into its block.
class TRecordEditor {
 public:
  TRecordEditor(TDisplayList& dl, TDisplayListReader& r) : dl_(dl), r_(r) {}

  uint8_t* Here() { return dl_.BlockData(r_.Block()) + r_.Offset(); }

  void TurnPoint(uint8_t code) {
    uint8_t* at = Here();
    double x = r_.Double(), y = r_.Double();
    if (r_.Failed()) return;
    RotateQuarter(code, x, y);
    std::memcpy(at, &x, 8);
    std::memcpy(at + 8, &y, 8);
  }
  void SwapFactors(uint8_t code) {
    uint8_t* at = Here();
    const float fx = r_.Single(), fy = r_.Single();
    if (r_.Failed() || (code != 2 && code != 4)) return;
    std::memcpy(at, &fy, 4);
    std::memcpy(at + 4, &fx, 4);
  }
  void TurnInt32Angle(int64_t full, uint8_t code) {
    uint8_t* at = Here();
    const int32_t v = r_.Int32();
    if (r_.Failed()) return;
    const int32_t n = TurnAngle(v, full, code);
    std::memcpy(at, &n, 4);
  }
  void TurnIntCorner(uint8_t code) {
    uint8_t* at = Here();
    int32_t x = r_.Int32(), y = r_.Int32();
    if (r_.Failed() || x == 2147483647) return;
    RotateQuarterInt(code, x, y);
    std::memcpy(at, &x, 4);
    std::memcpy(at + 4, &y, 4);
  }
  void Skip(int n) {
    for (int i = 0; i < n; ++i) r_.Byte();
  }

 private:
  TDisplayList& dl_;
  TDisplayListReader& r_;
};

void RotateDisplayListRecords(TDisplayList& dl, uint8_t code) {
  TDisplayListReader r(dl, dl.DisplayListHead, 4);
  TRecordEditor e(dl, r);
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed() || op == opEnd) break;
    switch (op) {
      case opEndOfPage: break;
      case opPoint:
      case opFilledRect:
      case opEdgedRect: e.TurnPoint(code); break;
      case opArc:
        e.TurnPoint(code);
        e.Skip(12);
        break;
      case opArcAniso:
        e.SwapFactors(code);
        e.TurnPoint(code);
        e.Skip(12);
        break;
      case opCircleAniso:
        e.SwapFactors(code);
        e.Skip(12);
        break;
      case opFilledPolygon:
        e.Skip(5);
        e.SwapFactors(code);
        break;
      case opEdgedPolygon:
        e.Skip(4);
        e.SwapFactors(code);
        break;
      case opLabel: {
        e.TurnPoint(code);
        r.Byte();
        const int n = r.Int16();
        e.Skip(10);
        const uint8_t* text;
        if (!r.Text(opLabel, n, text)) return;
        break;
      }
      case opLabelDirection: e.TurnInt32Angle(360000, code); break;
      case opFillType: {
        const uint8_t type = r.Byte();
        r.Int32();
        if (type == 10 || type == 11)
          r.Int32();
        else
          e.TurnInt32Angle(36000, code);
        break;
      }
      case opInputWindow:
        e.TurnIntCorner(code);
        e.TurnIntCorner(code);
        break;
      default:
        if (!SkipRecord(r, op)) return;
        break;
    }
    if (r.Failed()) break;
  }
}

// Pixel access of a DIB-style image: rows padded to 4 bytes.
struct TPixelRows {
  uint8_t* bits;
  int32_t width, height, bpp;
  std::size_t stride;
  uint32_t Get(int32_t x, int32_t y) const {
    const uint8_t* row = bits + stride * std::size_t(y);
    switch (bpp) {
      case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
      case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      case 8: return row[x];
      default: {
        const int n = bpp / 8;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(row[std::size_t(x) * n + i]) << (8 * i);
        return v;
      }
    }
  }
  void Set(int32_t x, int32_t y, uint32_t v) {
    uint8_t* row = bits + stride * std::size_t(y);
    switch (bpp) {
      case 1: {
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = uint8_t(v ? row[x >> 3] | m : row[x >> 3] & ~m);
        break;
      }
      case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | ((v & 15) << shift));
        break;
      }
      case 8: row[x] = uint8_t(v); break;
      default: {
        const int n = bpp / 8;
        for (int i = 0; i < n; ++i) row[std::size_t(x) * n + i] = uint8_t(v >> (8 * i));
      }
    }
  }
};

std::size_t DibStride(int32_t width, int32_t bpp) { return ((std::size_t(width) * bpp + 31) / 32) * 4; }

// Turns the pixels of a raster node (rows bottom-up unless its header says
// top-down); the header keeps everything but the width and height (and the
// image size when it was given), so that four quarter turns give back the
// node unchanged.
void RotateRasterBits(TRasterImage& img, uint8_t code) {
  TDibHeader& hd = img.header.h;
  const int32_t w = hd.biWidth, h = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight, bpp = hd.biBitCount;
  if (w <= 0 || h <= 0 || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) return;
  const std::size_t stride = DibStride(w, bpp);
  if (img.bits.size() < stride * std::size_t(h)) return;
  const bool topDown = hd.biHeight < 0;
  const int32_t nw = code == 3 ? w : h, nh = code == 3 ? h : w;
  const std::size_t nstride = DibStride(nw, bpp);
  std::vector<uint8_t> out(nstride * std::size_t(nh), 0);
  TPixelRows src{img.bits.data(), w, h, bpp, stride};
  TPixelRows dst{out.data(), nw, nh, bpp, nstride};
  for (int32_t row = 0; row < h; ++row) {
    const int32_t j = topDown ? h - 1 - row : row;  // distance from the bottom
    for (int32_t i = 0; i < w; ++i) {
      int32_t ni, nj;
      switch (code) {
        case 2: ni = h - 1 - j, nj = i; break;
        case 3: ni = w - 1 - i, nj = h - 1 - j; break;
        default: ni = j, nj = w - 1 - i; break;
      }
      dst.Set(ni, topDown ? nh - 1 - nj : nj, src.Get(i, row));
    }
  }
  img.bits.swap(out);
  hd.biWidth = nw;
  hd.biHeight = topDown ? -nh : nh;
  if (hd.biSizeImage != 0) hd.biSizeImage = uint32_t(img.bits.size());
  if (code != 3) std::swap(img.xExtent, img.yExtent);
}

}  // namespace

void RotateDrawing(TDrawing& drawing, int32_t requested, int32_t& dataRotation) {
  const int32_t d = requested - dataRotation;
  if (d == 0) return;
  const uint8_t code = (d == 2 || d == -2) ? 3 : (d == 3 || d == -1) ? 4 : 2;

  for (uint32_t h = 1; h <= drawing.rasters.Mark(); ++h) {
    TRasterImage* img = drawing.rasters.Find(h);
    if (!img) continue;
    RotateRasterBits(*img, code);
    RotateQuarterInt(code, img->left, img->bottom);
    RotateQuarterInt(code, img->right, img->top);
    if (code == 2) std::swap(img->bottom, img->top);
    if (code == 3) {
      std::swap(img->bottom, img->top);
      std::swap(img->left, img->right);
    }
    if (code == 4) std::swap(img->left, img->right);
  }

  TPolygonStore& P = drawing.polygons;
  for (uint32_t h = 1; h <= P.headers.Mark(); ++h) {
    TPolygonHeader* ph = P.headers.Find(h);
    if (!ph) continue;
    RotateRectQuarter(code, ph->XMin, ph->YMin, ph->XMax, ph->YMax);
    ph->HatchAngle = TurnAngleDeg(ph->HatchAngle, code);
  }
  P.TransformVertexPoints([code](double& x, double& y) { RotateQuarter(code, x, y); });

  TDisplayList& dl = drawing.dl;
  dl.RotatePageExtents(code);
  TExtents& e = dl.DrawingExtents;
  RotateRectQuarter(code, e.xmin, e.ymin, e.xmax, e.ymax);
  RotateDisplayListRecords(dl, code);
  if (drawing.commentHooks.Rotated) drawing.commentHooks.Rotated(code);
  dataRotation = requested;
}

void RotateDrawing(TRenderView& form, int32_t& dataRotation) {
  if (form.settings().RequestedRotation == dataRotation) return;
  form.player.scaled = false;
  RotateDrawing(form.drawing(), form.settings().RequestedRotation, dataRotation);
}

// ---- query overlay --------------------------------------------------------------

void DrawQueryItem(TRenderView& form, bool mirror, const TChainSegment& s) {
  if (mirror) form.UseMirrorView();
  if (s.Kind == 2) {
    form.Lines().MoveToWorld(s.X1, s.Y1);
    form.Lines().LineToWorld(s.X2, s.Y2);
  } else {
    const double r = Distance(s.CX, s.CY, s.X1, s.Y1);
    double a0 = ArcTan2Deg(s.Y1 - s.CY, s.X1 - s.CX);
    double a1 = ArcTan2Deg(s.Y2 - s.CY, s.X2 - s.CX);
    // A tiny arc must not become a full circle.
    if (std::fabs(a0 - a1) < 0.01) {
      if (s.Direction == 1)
        a1 -= 0.01;
      else
        a0 -= 0.01;
    }
    form.Context().DrawArc(s.Scaled != 0, s.Direction == 1, s.ScaleX, s.ScaleY, s.CX, s.CY, r, a0, a1);
  }
  if (mirror) form.UsePlainView();
}

void DrawQueryOverlay(TRenderView& form) {
  TDevice& device = form.Device();
  if (!device.Caps().drawsQueryOverlay) return;
  form.Lines().SetLineType(255, 0);
  TDeviceContext* dc = form.Canvas();
  const TChainStore& C = form.drawing().chains;
  for (int i = 1; i <= C.ChainCount && i <= kMaxChains; ++i) {
    TChainSegment s;
    uint32_t cur = C.NextChainSegment(i, 0, s);
    const int n = cur ? s.Tag : 0;
    const uint32_t c = form.pens().PenTableColors[n];
    if (dc) {
      TDcPen pen;
      pen.color = c;
      pen.width = 1;
      device.QueryOverlayPen(form.Context(), pen);
      device.canvasPen = pen;
      dc->SetPen(pen);
      dc->SetRop2(TRop2::CopyPen);
    } else {
      form.Context().CurrentPen = uint16_t(n);
      // The plotter takes the list's pen.
      if (TPlotterDevice* w = device.PlotWriter(); w && cur) {
        std::string t("SP");
        t += std::to_string(n);
        t += ';';
        w->Write(t);
      }
    }
    device.DevicePenWidth = 1;
    for (; cur; cur = C.NextChainSegment(i, cur, s)) DrawQueryItem(form, true, s);
  }
}

}  // namespace kv
