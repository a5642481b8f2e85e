#include "converter/kit/emf_cairo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "converter/kit/emf_walk.h"
#include "platform/rop3.h"

namespace kv {

namespace {

void SetColor(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | c >> 6);
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | c >> 12);
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | c >> 18);
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

// An uncompressed DIB as a cairo image (nullptr when it cannot be read);
// mono, when given, colours the two values of a 1-bit picture (0x00RRGGBB).
cairo_surface_t* DibSurface(const TEmfDib& dib, const uint32_t* mono = nullptr) {
  const TEmfBitmapInfoHeader& h = dib.header;
  if (!dib.HoldsAllRows()) return nullptr;
  const int bpp = h.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  const int w = std::abs(h.width), ht = std::abs(h.height);
  if (w == 0 || ht == 0 || w > 32767 || ht > 32767) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, ht);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint64_t rowBytes = dib.RowBytes();
  const uint32_t palette = uint32_t(dib.ColorCount());
  auto color = [&](uint32_t i) -> uint32_t {
    if (mono) return mono[i & 1];
    if (i >= palette) return 0;
    return dib.ColorQuad(i);
  };
  for (int y = 0; y < ht; ++y) {
    const uint8_t* row = dib.bits.data() + rowBytes * uint64_t(h.height < 0 ? y : ht - 1 - y);
    auto* px = reinterpret_cast<uint32_t*>(out + size_t(stride) * y);
    for (int x = 0; x < w; ++x) {
      uint32_t v = 0;
      switch (bpp) {
        case 1: v = color((row[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: v = color((row[x >> 1] >> (x & 1 ? 0 : 4)) & 15); break;
        case 8: v = color(row[x]); break;
        case 16: {
          const uint16_t p = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
          v = uint32_t((p >> 10 & 31) * 255 / 31) << 16 | uint32_t((p >> 5 & 31) * 255 / 31) << 8 |
              uint32_t((p & 31) * 255 / 31);
          break;
        }
        case 24: v = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]; break;
        default: v = uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x]; break;
      }
      px[x] = 0xFF000000u | v;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// PSDPxax: the brush where the source is black.
constexpr uint32_t kRopBrushWhereBlack = 0x00B8074A;

// An alpha mask of the black (or the non-black) pixels of an image.
cairo_surface_t* StencilOf(cairo_surface_t* rgb, bool black) {
  const int w = cairo_image_surface_get_width(rgb), h = cairo_image_surface_get_height(rgb);
  cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(m) != CAIRO_STATUS_SUCCESS) return m;
  cairo_surface_flush(m);
  const uint8_t* in = cairo_image_surface_get_data(rgb);
  uint8_t* out = cairo_image_surface_get_data(m);
  const int inStride = cairo_image_surface_get_stride(rgb), outStride = cairo_image_surface_get_stride(m);
  for (int y = 0; y < h; ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(in + size_t(inStride) * y);
    for (int x = 0; x < w; ++x) out[size_t(outStride) * y + x] = ((px[x] & 0xFFFFFF) == 0) == black ? 255 : 0;
  }
  cairo_surface_mark_dirty(m);
  return m;
}

class TCairoSink final : public TEmfSink {
 public:
  TCairoSink(cairo_t* cr, const double picture[4]) : cr_(cr) { std::copy(picture, picture + 4, picture_); }

  void DrawPath(const TEmfPlayback& pb, const TEmfDevicePath& path, bool fill, bool stroke) override {
    const TEmfDcState& st = pb.State();
    const bool brushNull = st.brush.brushStyle == kBsNull;
    const bool penNull = (st.pen.penStyle & 0xFF) == kPsNull;
    if ((!fill || brushNull) && (!stroke || penNull)) return;
    AddPath(path);
    if (fill && !brushNull) {
      SetBrush(pb);
      cairo_set_fill_rule(cr_, st.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      if (stroke && !penNull)
        cairo_fill_preserve(cr_);
      else
        cairo_fill(cr_);
    }
    if (stroke && !penNull) {
      SetPen(pb, st.pen, st.miterLimit);
      cairo_stroke(cr_);
    }
    cairo_new_path(cr_);
  }

  void InvertPath(const TEmfPlayback&, const TEmfDevicePath& path) override {
    cairo_save(cr_);
    AddPath(path);
    // White less the colour below is its inverse.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  void ClipPath(const TEmfPlayback& pb, const TEmfDevicePath& path, uint32_t mode) override {
    if (mode == kRgnAnd || mode == kRgnCopy) {
      if (mode == kRgnCopy) BaseClip();
      AddPath(path);
      cairo_set_fill_rule(cr_,
                          pb.State().polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr_);
    } else {
      ClipChanged(pb);
    }
  }
  void ClipChanged(const TEmfPlayback& pb) override {
    BaseClip();
    const TEmfRegion* region = pb.ClipRegion();
    if (!region) return;
    region->Rects(rects_);
    for (const TEmfRectL& r : rects_) cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
  }
  void SaveDc() override {
    cairo_save(cr_);
    ++depth_;
  }
  void RestoreDc(int levels) override {
    for (; levels > 0 && depth_ > 0; --levels, --depth_) cairo_restore(cr_);
  }
  void Finish() { RestoreDc(depth_); }

  void Text(TEmfPlayback& pb, const TEmfTextView& v) override {
    if (v.chars == 0) return;
    const TEmfDcState& st = pb.State();
    const TEmfLogFontW& f = st.font.font;
    const TEmfMatrix m = EmfLogicalToDevice(pb);
    cairo_save(cr_);
    if ((v.text.options & 2) && !(v.text.options & kEtoNoRect)) {  // ETO_OPAQUE
      const TEmfRectL& r = v.text.rectangle;
      cairo_matrix_t lm{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
      cairo_save(cr_);
      cairo_transform(cr_, &lm);
      cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_restore(cr_);
      SetColor(cr_, st.bkColor);
      cairo_fill(cr_);
    }
    // The text's frame: logical units along the baseline, device units
    // across it.
    const TEmfPointD o = m.Apply(v.text.reference.x, v.text.reference.y);
    const double ux = std::hypot(m.m11, m.m12), uy = std::hypot(m.m21, m.m22);
    const double angle = std::atan2(m.m12, m.m11) - f.escapement * M_PI / 1800;
    cairo_translate(cr_, o.x, o.y);
    cairo_rotate(cr_, angle);
    face_.clear();
    for (int i = 0; i < 32 && f.faceName[i]; ++i) AppendUtf8(face_, f.faceName[i]);
    cairo_select_font_face(cr_, face_.empty() ? "sans-serif" : face_.c_str(),
                           f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           f.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    double size = std::fabs(double(f.height)) * uy;
    if (size <= 0) size = 12 * uy;
    cairo_set_font_size(cr_, size);
    cairo_font_extents_t fe;
    if (f.height > 0) {  // a cell height: ascent and descent together
      cairo_font_extents(cr_, &fe);
      if (fe.ascent + fe.descent > 0) size *= size / (fe.ascent + fe.descent);
      cairo_set_font_size(cr_, size);
    }
    cairo_font_extents(cr_, &fe);
    // Characters and the advances (device units along the baseline).
    text_.clear();
    starts_.clear();
    double total = 0;
    advances_.clear();
    for (uint32_t i = 0; i < v.chars; ++i) {
      uint32_t c;
      double adv = i < v.dx.size() ? int32_t(v.dx[i]) * ux : 0;
      if (v.wide) {
        c = uint32_t(v.string[2 * i] | v.string[2 * i + 1] << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < v.chars) {
          const uint32_t lo = uint32_t(v.string[2 * i + 2] | v.string[2 * i + 3] << 8);
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          ++i;
          if (i < v.dx.size()) adv += int32_t(v.dx[i]) * ux;
        }
      } else {
        c = v.string[i];
      }
      starts_.push_back(text_.size());
      AppendUtf8(text_, c);
      if (v.dx.size() == 0) {
        cairo_text_extents_t te;
        cairo_text_extents(cr_, text_.c_str() + starts_.back(), &te);
        adv = te.x_advance;
      }
      advances_.push_back(adv);
      total += adv;
    }
    double x = 0, y = 0;
    const uint32_t align = st.textAlign;
    if ((align & 6) == 6)
      x = -total / 2;
    else if (align & 2)
      x = -total;
    if ((align & 24) == 24)
      y = 0;
    else if (align & 8)
      y = -fe.descent;
    else
      y = fe.ascent;
    SetColor(cr_, st.textColor);
    starts_.push_back(text_.size());
    for (size_t i = 0; i + 1 < starts_.size(); ++i) {
      const std::string one = text_.substr(starts_[i], starts_[i + 1] - starts_[i]);
      if (one != " ") {
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, one.c_str());
      }
      x += advances_[i];
    }
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }

  void Image(const TEmfPlayback& pb, const TImage& im) override {
    if (im.cxSrc == 0 || im.cySrc == 0) return;
    cairo_surface_t* s = DibSurface(im.dib);
    if (!s) return;
    const TEmfMatrix m = EmfLogicalToDevice(pb);
    cairo_matrix_t lm{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
    cairo_save(cr_);
    cairo_transform(cr_, &lm);
    cairo_translate(cr_, im.xDest, im.yDest);
    cairo_scale(cr_, double(im.cxDest) / im.cxSrc, double(im.cyDest) / im.cySrc);
    // Source rows count from the top of the picture as it shows.
    const int ht = std::abs(im.dib.header.height);
    const double ySrc = im.dib.header.height < 0 ? im.ySrc : ht - im.ySrc - im.cySrc;
    if (im.rop == kRopBrushWhereBlack || im.rop == kRop3BrushWhereSource) {
      // A stencil: the brush where the source is black (or set), the
      // destination elsewhere.
      cairo_surface_t* mask = StencilOf(s, im.rop == kRopBrushWhereBlack);
      SetColor(cr_, pb.State().brush.color);
      cairo_rectangle(cr_, 0, 0, im.cxSrc, im.cySrc);
      cairo_clip(cr_);
      cairo_mask_surface(cr_, mask, -im.xSrc, -ySrc);
      cairo_surface_destroy(mask);
    } else {
      cairo_set_source_surface(cr_, s, -im.xSrc, -ySrc);
      cairo_rectangle(cr_, 0, 0, im.cxSrc, im.cySrc);
      if (im.rop == kRop3SrcAnd)
        cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY);
      else if (im.rop == kRop3SrcPaint)
        cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN);
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
    cairo_surface_destroy(s);
  }

 private:
  void BaseClip() {
    cairo_reset_clip(cr_);
    cairo_rectangle(cr_, picture_[0], picture_[1], picture_[2] - picture_[0], picture_[3] - picture_[1]);
    cairo_clip(cr_);
  }

  void AddPath(const TEmfDevicePath& path) {
    cairo_new_path(cr_);
    const size_t n = std::min(path.points.size(), path.types.size());
    for (size_t i = 0; i < n; ++i) {
      const uint8_t t = path.types[i] & ~kPtCloseFigure;
      const TEmfPointL& p = path.points[i];
      if (t == kPtBezierTo && i + 2 < n) {
        const TEmfPointL &b = path.points[i + 1], &c = path.points[i + 2];
        cairo_curve_to(cr_, p.x, p.y, b.x, b.y, c.x, c.y);
        i += 2;
      } else if (t == kPtMoveTo) {
        cairo_move_to(cr_, p.x, p.y);
      } else {
        cairo_line_to(cr_, p.x, p.y);
      }
      if (path.types[i] & kPtCloseFigure) cairo_close_path(cr_);
    }
  }

  // The brush as the source: a colour, a hatch of 8 x 8 reference pixels
  // (on the background colour when the background mode is opaque) or a
  // pattern bitmap repeated from the device origin.
  void SetBrush(const TEmfPlayback& pb) {
    const TEmfDcState& st = pb.State();
    const TEmfObject& b = st.brush;
    cairo_surface_t* tile = nullptr;
    if (b.brushStyle == kBsHatched && b.hatch <= 5) {
      tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      cairo_t* t = cairo_create(tile);
      if (st.bkMode == 2) {
        SetColor(t, st.bkColor);
        cairo_paint(t);
      }
      SetColor(t, b.color);
      for (int i = 0; i < 8; ++i) {
        const bool h = b.hatch == 0 || b.hatch == 4, v = b.hatch == 1 || b.hatch == 4;
        const bool f = b.hatch == 2 || b.hatch == 5, k = b.hatch == 3 || b.hatch == 5;
        if (h) cairo_rectangle(t, i, 4, 1, 1);
        if (v) cairo_rectangle(t, 4, i, 1, 1);
        if (f) cairo_rectangle(t, i, i, 1, 1);
        if (k) cairo_rectangle(t, 7 - i, i, 1, 1);
      }
      cairo_fill(t);
      cairo_destroy(t);
    } else if ((b.brushStyle == kBsPattern || b.brushStyle == kBsDibPatternPt ||
                b.brushStyle == kBsDibPattern) &&
               b.pattern.valid) {
      // A monochrome brush: clear bits in the text colour, set bits in the
      // background colour.
      auto rgb = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
      const uint32_t mono[2] = {rgb(st.textColor), rgb(st.bkColor)};
      tile = DibSurface(b.pattern,
                        b.brushStyle == kBsPattern && b.pattern.header.bitCount == 1 ? mono : nullptr);
    }
    if (!tile) {
      SetColor(cr_, b.color);
      return;
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1 / pb.DeviceScaleX(), 1 / pb.DeviceScaleY());
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(tile);
  }

  void SetPen(const TEmfPlayback& pb, const TEmfObject& pen, double miter) {
    SetColor(cr_, pen.color);
    const bool geometric = (pen.penStyle & kPsGeometric) != 0;
    const double pixel = pb.DeviceScaleX();
    double width = pen.penWidth * EmfLogicalScale(pb);
    if (!geometric || width < pixel) width = pixel;  // cosmetic pens: a pixel
    cairo_set_line_width(cr_, width);
    const uint32_t cap = pen.penStyle & 0xF00, join = pen.penStyle & 0xF000;
    cairo_set_line_cap(cr_, !geometric || cap == kPsEndCapFlat ? CAIRO_LINE_CAP_BUTT
                            : cap == kPsEndCapSquare           ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, !geometric || join == kPsJoinMiter ? CAIRO_LINE_JOIN_MITER
                             : join == kPsJoinBevel             ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr_, std::max(1.0, miter));
    dashes_.clear();
    const uint32_t style = pen.penStyle & 0xFF;
    const double unit = geometric ? width : pixel;
    if (style == kPsUserStyle) {
      const double k = geometric ? EmfLogicalScale(pb) : pixel;
      for (uint32_t i = 0; i < pen.styleEntries.size(); ++i) dashes_.push_back(pen.styleEntries[i] * k);
    } else if (style >= 1 && style <= 4) {
      static const double kPatterns[4][6] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
      static const int kLengths[4] = {2, 2, 4, 6};
      for (int i = 0; i < kLengths[style - 1]; ++i) dashes_.push_back(kPatterns[style - 1][i] * unit / 3);
    }
    bool any = false;
    for (double d : dashes_) any = any || d > 0;
    cairo_set_dash(cr_, any ? dashes_.data() : nullptr, any ? int(dashes_.size()) : 0, 0);
  }

  cairo_t* cr_;
  double picture_[4];
  int depth_ = 0;
  std::vector<TEmfRectL> rects_;
  std::vector<double> dashes_, advances_;
  std::vector<size_t> starts_;
  std::string face_, text_;
};

}  // namespace

bool PlayEmfOnCairo(std::span<const uint8_t> emf, cairo_t* cr, double x, double y, double width,
                    double height) {
  TEmfReader reader(emf);
  if (!reader.IsEmf() || !(width > 0 && height > 0)) return false;
  TEmfPlayback probe(reader);
  double pic[4];
  if (!EmfPictureInDevice(probe, reader.Header(), pic)) return false;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, width / (pic[2] - pic[0]), height / (pic[3] - pic[1]));
  cairo_translate(cr, -pic[0], -pic[1]);
  cairo_save(cr);
  TCairoSink sink(cr, pic);
  WalkEmf(emf, sink);
  sink.Finish();
  cairo_restore(cr);
  cairo_restore(cr);
  return true;
}

}  // namespace kv
