// The QPainter back end of the device context on a 32-bit image. Lines and
// fills use the raster engine's raster-op composition modes, which exist
// for all sixteen binary operations and work exactly on 32-bit images
// without antialiasing.
#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QRawFont>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/device_context.h"
#include "platform/qt/font_application.h"
#include "platform/qt/image_access.h"

namespace kv {

namespace {

QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

uint32_t FromQRgb(QRgb q) { return uint32_t(qRed(q)) | uint32_t(qGreen(q)) << 8 | uint32_t(qBlue(q)) << 16; }

QPainter::CompositionMode ModeOf(TRop2 rop) {
  switch (rop) {
    case TRop2::Black: return QPainter::RasterOp_ClearDestination;
    case TRop2::NotMergePen: return QPainter::RasterOp_NotSourceAndNotDestination;
    case TRop2::MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case TRop2::NotCopyPen: return QPainter::RasterOp_NotSource;
    case TRop2::MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case TRop2::Not: return QPainter::RasterOp_NotDestination;
    case TRop2::XorPen: return QPainter::RasterOp_SourceXorDestination;
    case TRop2::NotMaskPen: return QPainter::RasterOp_NotSourceOrNotDestination;
    case TRop2::MaskPen: return QPainter::RasterOp_SourceAndDestination;
    case TRop2::NotXorPen: return QPainter::RasterOp_NotSourceXorDestination;
    case TRop2::Nop: return QPainter::CompositionMode_Destination;
    case TRop2::MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case TRop2::MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case TRop2::MergePen: return QPainter::RasterOp_SourceOrDestination;
    case TRop2::White: return QPainter::RasterOp_SetDestination;
    case TRop2::CopyPen:
    default: return QPainter::CompositionMode_Source;
  }
}

QString FromUcs4(std::u32string_view text) { return QString::fromUcs4(text.data(), qsizetype(text.size())); }

// A QFont of the family at the em size in pixels; hinting and antialiasing
// off so that glyph shapes do not depend on the screen.
QFont MakeQFont(const TDcFont& f) {
  EnsureFontApplication();
  QFont q(QString::fromStdString(f.face));
  q.setPixelSize(std::max(1, std::abs(f.height)));
  q.setWeight(QFont::Weight(std::clamp(f.weight, 1, 1000)));
  q.setItalic(f.italic);
  q.setHintingPreference(QFont::PreferNoHinting);
  q.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferOutline));
  q.setKerning(false);
  return q;
}

// The end of the run of pixels of colour v (alpha ignored) that starts at
// x: the first e > x whose colour differs, or w. Four pixels at a time
// where SSE2 is there: most of a stamp's image is one long blank run.
int RunEnd(const uint32_t* row, int x, int w, uint32_t v) {
  int e = x + 1;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0xFFFFFF), want = _mm_set1_epi32(int(v));
  for (; e + 4 <= w; e += 4) {
    const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + e)), mask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, want)) != 0xFFFF) break;
  }
#endif
  while (e < w && (row[e] & 0xFFFFFF) == v) ++e;
  return e;
}

// Shapes a band draws again and again at other places: a board's pads and
// holes, the equal pieces of its tracks and arcs. Moved by whole pixels, a
// shape's pixels move with it, so the pixels the raster engine sets for a
// shape (its points relative to its first one, the fill rule, the pen's
// width and whether there is a brush) are kept as runs of one row and
// later drawings of it copy them in the current colours. A shape is kept
// when it is drawn the second time, so shapes drawn once cost only a look-up.
// The entries are shared by the bands of one thread and dropped all at once
// when the bound is reached.
class TStampCache {
 public:
  // A run of `length` pixels at (x, y) from the shape's first point, in the
  // pen's colour or the brush's.
  struct TRun {
    int16_t y, x;
    uint16_t length;
    bool pen;
  };
  enum TState : uint8_t { kSeen, kReady, kNever };
  struct TStamp {
    uint64_t hash = 0;
    uint32_t keyBegin = 0, keyLength = 0;
    uint32_t runsBegin = 0, runsEnd = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // the runs' box, inclusive
    TState state = kSeen;
  };

  // The key being looked up: filled by the caller, then passed to Find.
  std::vector<int32_t>& Key() {
    key_.clear();
    return key_;
  }
  // The stamp of the key, made (as seen once) when it is new; nullptr when
  // the key is not kept.
  TStamp* Find() {
    if (key_.size() > kKeyLimit) return nullptr;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key_.size();
    for (int32_t v : key_) h = (h ^ uint32_t(v)) * 0x100000001B3ull + (h >> 29);
    if (stamps_.size() >= kStampLimit || keys_.size() + key_.size() > kKeysLimit || runs_.size() > kRunsLimit)
      Clear();
    if (slots_.empty()) slots_.assign(kSlots, 0);
    for (std::size_t i = h & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = uint32_t(stamps_.size() + 1);
        TStamp& st = stamps_.emplace_back();
        st.hash = h;
        st.keyBegin = uint32_t(keys_.size());
        st.keyLength = uint32_t(key_.size());
        keys_.insert(keys_.end(), key_.begin(), key_.end());
        return &st;
      }
      TStamp& st = stamps_[slot - 1];
      if (st.hash == h && st.keyLength == key_.size() &&
          std::equal(key_.begin(), key_.end(), keys_.begin() + st.keyBegin))
        return &st;
    }
  }
  // Keeps the pixels of `image` that are not 0 as the stamp's runs, the
  // shape's first point at (x0, y0) there; value 2 is the pen's colour.
  // A shape whose pixels reach the image's edge may be larger than the
  // image and is never kept.
  void Keep(TStamp& st, const QImage& image, int x0, int y0) {
    st.state = kNever;
    const int w = image.width(), h = image.height();
    const std::size_t begin = runs_.size();
    bool any = false;
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < w;) {
        const uint32_t v = row[x] & 0xFFFFFF;
        const int e = RunEnd(row, x, w, v);
        if (v != 0) {
          if (y == 0 || y == h - 1 || x == 0 || e == w) {
            runs_.resize(begin);
            return;
          }
          runs_.push_back({int16_t(y - y0), int16_t(x - x0), uint16_t(e - x), v == 2});
          st.left = any ? std::min(st.left, x - x0) : x - x0;
          st.right = any ? std::max(st.right, e - 1 - x0) : e - 1 - x0;
          st.top = any ? st.top : y - y0;
          st.bottom = y - y0;
          any = true;
        }
        x = e;
      }
    }
    st.runsBegin = uint32_t(begin);
    st.runsEnd = uint32_t(runs_.size());
    st.state = kReady;
  }
  const TRun* Runs(const TStamp& st) const { return runs_.data() + st.runsBegin; }
  // A blank w x h image on memory kept from shape to shape (fresh memory
  // for every shape costs more to map and clear than to draw on).
  QImage Scratch(int w, int h) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (scratch_.size() < n) scratch_.resize(n);
    std::fill_n(scratch_.begin(), n, 0u);
    return QImage(reinterpret_cast<uchar*>(scratch_.data()), w, h, qsizetype(w) * 4, QImage::Format_RGB32);
  }

  // Shapes larger than this are drawn by the raster engine every time.
  static constexpr int kBoxLimit = 128;

 private:
  static constexpr std::size_t kKeyLimit = 2048;
  static constexpr std::size_t kStampLimit = 1 << 14, kSlots = 1 << 15;
  static constexpr std::size_t kKeysLimit = std::size_t(1) << 21, kRunsLimit = std::size_t(1) << 21;
  void Clear() {
    stamps_.clear();
    keys_.clear();
    runs_.clear();
    slots_.assign(kSlots, 0);
  }
  std::vector<int32_t> key_, keys_;
  std::vector<TStamp> stamps_;
  std::vector<uint32_t> slots_;  // index + 1 into stamps_, 0 for none
  std::vector<TRun> runs_;
  std::vector<uint32_t> scratch_;
};

thread_local TStampCache stampCache;

class TImageDeviceContext final : public TDeviceContext {
 public:
  TImageDeviceContext(int w, int h) : image_(w > 0 ? w : 1, h > 0 ? h : 1, QImage::Format_RGB32) {
    image_.fill(Qt::white);
    band_ = image_.rect();
    Begin();
  }
  // A band of rows [top, top + rows) of a w x h surface: the image has the
  // whole surface's size and coordinates, but memory only for the band's
  // rows, and every drawing is clipped to them (the image's bits start
  // where row 0 would be). Nothing outside the band is ever touched, and
  // within it only the rectangle that drawing reaches is cleared (the ink
  // rows and columns): blank paper costs neither clearing nor memory.
  TImageDeviceContext(int w, int h, int top, int rows, uint32_t* memory) {
    if (w <= 0 || h <= 0 || top < 0 || rows <= 0 || top + rows > h) return;
    const qsizetype stride = qsizetype(w) * 4;
    if (!memory) {
      rows_.reset(new (std::nothrow) uint32_t[size_t(w) * size_t(rows)]);
      memory = rows_.get();
    }
    if (!memory) return;
    rowsMemory_ = memory;
    inkTop_ = inkEnd_ = top;
    inkLeft_ = inkRight_ = 0;
    const auto origin = reinterpret_cast<uintptr_t>(memory) - uintptr_t(top) * uintptr_t(stride);
    image_ = QImage(reinterpret_cast<uchar*>(origin), w, h, stride, QImage::Format_RGB32);
    band_ = QRect(0, top, w, rows);
    Begin();
  }
  // A w x h surface that only measures: every drawing is told whether it
  // reaches the surface, the rectangle it reaches is kept (InkRows,
  // InkColumns) and nothing is drawn. One row of memory of its own stands
  // for the surface's pixels, which no drawing touches.
  struct TMeasureOnly {};
  TImageDeviceContext(int w, int h, TMeasureOnly) : TImageDeviceContext(w, h, 0, std::min(h, 1), nullptr) {
    measure_ = true;
  }
  ~TImageDeviceContext() override {
    if (painter_.isActive()) painter_.end();
  }

  const QImage& Image() const { return image_; }
  // The rows [top, end) and columns [left, right) that drawing reached;
  // the whole surface but in a band.
  void InkRows(int& top, int& end) const {
    top = lazy() ? inkTop_ : 0;
    end = lazy() ? inkEnd_ : image_.height();
  }
  // The shapes and points drawing gave the surface (a measure of the
  // play's work, whatever reached the surface).
  uint64_t Steps() const { return steps_; }
  void InkColumns(int& left, int& right) const {
    left = lazy() ? inkLeft_ : 0;
    right = lazy() ? inkRight_ : image_.width();
  }

  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }

  // pen_, brush_ and rop_ reach the painter only when it draws (Sync): a
  // fill selects its pen, brush and raster operation and then its drawing's
  // again, and shapes copied from a stamp never need them.
  void SetPen(const TDcPen& pen) override {
    if (pen.color == pen_.color && pen.width == pen_.width && pen.null == pen_.null) return;
    pen_ = pen;
    penDirty_ = true;
  }
  void SetBrush(const TDcBrush& brush) override {
    if (brush.style == brush_.style && brush.color == brush_.color && brush.pattern == brush_.pattern) return;
    brush_ = brush;
    brushDirty_ = true;
  }
  TDcBrush Brush() const override { return brush_; }
  TRop2 SetRop2(TRop2 rop) override {
    const TRop2 old = rop_;
    rop_ = rop;
    ropDirty_ = ropDirty_ || rop != old;
    return old;
  }
  TRop2 Rop2() const override { return rop_; }
  void SetTextColor(uint32_t color) override {
    textColor_ = color;
    if (brush_.style == TDcBrush::Pattern) brushDirty_ = true;
  }
  void SetBkColor(uint32_t color) override {
    bkColor_ = color;
    if (brush_.style == TDcBrush::Pattern) brushDirty_ = true;
  }

  void MoveTo(int32_t x, int32_t y) override { cur_ = QPoint(x, y); }
  void LineTo(int32_t x, int32_t y) override {
    const QPoint to(x, y);
    const TDcPoint ends[2] = {{cur_.x(), cur_.y()}, {x, y}};
    if (!pen_.null && Reach(ends, 2) && !Stamp(ends, 2, nullptr)) {
      Sync();
      painter_.drawLine(cur_, to);
    }
    cur_ = to;
  }
  void Polyline(const TDcPoint* pts, int n) override {
    if (n < 2 || pen_.null || !Reach(pts, n)) return;
    std::vector<QPoint> q(n);
    for (int i = 0; i < n; ++i) q[i] = QPoint(pts[i].x, pts[i].y);
    Sync();
    painter_.drawPolyline(q.data(), n);
  }
  void Polygon(const TDcPoint* pts, int n, TFillRule rule) override {
    if (n < 2 || !Reach(pts, n) || Stamp(pts, n, &rule)) return;
    std::vector<QPoint> q(n);
    for (int i = 0; i < n; ++i) q[i] = QPoint(pts[i].x, pts[i].y);
    Sync();
    painter_.drawPolygon(q.data(), n, rule == TFillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
  }
  void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) override {
    if (lazy()) {
      int total = 0;
      for (int r = 0; r < rings; ++r) total += std::max(counts[r], 0);
      if (!Reach(pts, total)) return;
    }
    QPainterPath path;
    path.setFillRule(rule == TFillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    const TDcPoint* p = pts;
    for (int r = 0; r < rings; ++r) {
      const int n = counts[r];
      if (n >= 2) {
        QPolygon poly(n);
        for (int i = 0; i < n; ++i) poly[i] = QPoint(p[i].x, p[i].y);
        path.addPolygon(poly);
        path.closeSubpath();
      }
      p += n;
    }
    Sync();
    painter_.drawPath(path);
  }
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    if (brush_.style == TDcBrush::Null || right <= left || bottom <= top) return;
    if (!ReachRect(left, top, int64_t(right) - 1, int64_t(bottom) - 1)) return;
    Sync();
    painter_.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), painter_.brush());
  }
  void SetPixel(int32_t x, int32_t y, uint32_t color) override {
    if (!(measure_ ? image_.rect() : band_).contains(x, y)) return;
    if (clipped_ && !clip_.contains(x, y)) return;
    if (!ReachRect(x, y, x, y)) return;
    image_.setPixel(x, y, ToQColor(color).rgb());
  }
  uint32_t GetPixel(int32_t x, int32_t y) const override {
    if (!band_.contains(x, y)) return 0;
    if (lazy() && (y < inkTop_ || y >= inkEnd_ || x < inkLeft_ || x >= inkRight_)) return 0xFFFFFF;
    return FromQRgb(image_.pixel(x, y));
  }
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    clip_ = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    clipped_ = true;
    painter_.setClipRect(banded() ? clip_ & band_ : clip_);
  }
  void ResetClip() override {
    clipped_ = false;
    if (banded()) {
      painter_.setClipRect(band_);
    } else {
      painter_.setClipping(false);
    }
  }

  void SetFont(const TDcFont& font) override {
    font_ = font;
    qfont_ = MakeQFont(font);
    if (font.width > 0 && font.height != 0) StretchToAverageWidth(qfont_, font.width);
  }
  void SetTextCharacterExtra(int extra) override { extra_ = extra; }
  int TextCharacterExtra() const override { return extra_; }
  void SetBkOpaque(bool opaque) override { opaque_ = opaque; }
  void CharAdvances(std::u32string_view text, int* out) override {
    const QFontMetricsF m(qfont_);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      out[i] = int(std::lround(m.horizontalAdvance(FromUcs4(std::u32string_view(&c, 1)))));
    }
  }
  void TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances, bool mirrored) override {
    if (text.empty() || font_.height == 0) return;
    const QFontMetricsF m(qfont_);
    QPainterPath path;
    double pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      const QString s = FromUcs4(std::u32string_view(&c, 1));
      path.addText(QPointF(pos, m.ascent()), qfont_, s);
      pos += advances ? advances[i] : m.horizontalAdvance(s) + extra_;
    }
    QTransform t;
    t.translate(x, y);
    t.rotate(-font_.angle);
    if (mirrored) t.scale(-1, 1);
    if (lazy()) {
      // The outlines lie within their control points.
      QRectF box = path.controlPointRect();
      if (opaque_) box |= QRectF(0, 0, pos, m.height());
      const QRectF rows = t.mapRect(box);
      if (!(rows.top() > -1e9 && rows.bottom() < 1e9 && rows.left() > -1e9 && rows.right() < 1e9)) return;
      if (!ReachRect(int64_t(std::floor(rows.left())) - 2, int64_t(std::floor(rows.top())) - 2,
                     int64_t(std::ceil(rows.right())) + 2, int64_t(std::ceil(rows.bottom())) + 2))
        return;
    }
    Sync();
    painter_.save();
    painter_.setTransform(t);
    painter_.setPen(Qt::NoPen);
    if (opaque_) {
      painter_.setBrush(ToQColor(bkColor_));
      painter_.drawRect(QRectF(0, 0, pos, m.height()));
    }
    path.setFillRule(Qt::WindingFill);
    painter_.setBrush(ToQColor(textColor_));
    painter_.drawPath(path);
    painter_.restore();
  }

  void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src, uint32_t rop,
                  TStretchMode mode) override {
    if (!ReachRect(std::min<int64_t>(x, int64_t(x) + cx) - 1, std::min<int64_t>(y, int64_t(y) + cy) - 1,
                   std::max<int64_t>(x, int64_t(x) + cx) + 1, std::max<int64_t>(y, int64_t(y) + cy) + 1))
      return;
    TBlitState st;
    st.textColor = textColor_;
    st.bkColor = bkColor_;
    st.brushIsPattern = brush_.style == TDcBrush::Pattern;
    st.brushColor = brush_.style == TDcBrush::Null ? 0 : brush_.color;
    st.brushPattern = brush_.pattern;
    const QRect clip = clipped_ ? clip_ & band_ : band_;
    if (clipped_ || banded()) {
      st.clipLeft = clip.left();
      st.clipTop = clip.top();
      st.clipRight = clip.right() + 1;
      st.clipBottom = clip.bottom() + 1;
    }
    TBlitTarget t;
    t.pixels = reinterpret_cast<uint32_t*>(image_.bits());
    t.width = image_.width();
    t.height = image_.height();
    t.strideWords = int32_t(image_.bytesPerLine() / 4);
    StretchBlitPixels(t, x, y, cx, cy, src, rop, mode, st);
  }

 private:
  bool banded() const { return band_ != image_.rect(); }
  // A band context (even one of the whole surface) clears the rows that
  // drawing reaches as it goes.
  bool lazy() const { return rowsMemory_ != nullptr; }
  // False when a drawing that can only change the pixels of columns
  // [x0, x1] of rows [y0, y1] misses the band, so that the band skips Qt's
  // work on what lies wholly beside it; otherwise the part of that
  // rectangle not cleared yet is cleared first and true is returned. The
  // cleared part (the ink rectangle) grows to hold every such rectangle.
  bool ReachRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (!lazy()) return true;
    ++steps_;
    const QRect rows = measure_ ? image_.rect() : band_;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, image_.width() - 1);
    y0 = std::max<int64_t>(y0, rows.top());
    y1 = std::min<int64_t>(y1, rows.bottom());
    if (x0 > x1 || y0 > y1) return false;
    // Whole groups of 8 columns, so that a packed row's bytes of the ink
    // columns are made from cleared pixels only.
    x0 &= ~int64_t(7);
    x1 = std::min<int64_t>(x1 | 7, image_.width() - 1);
    const int top = int(y0), end = int(y1) + 1, left = int(x0), right = int(x1) + 1;
    if (measure_) {
      if (inkTop_ == inkEnd_) {
        inkTop_ = top;
        inkEnd_ = end;
        inkLeft_ = left;
        inkRight_ = right;
      } else {
        inkTop_ = std::min(inkTop_, top);
        inkEnd_ = std::max(inkEnd_, end);
        inkLeft_ = std::min(inkLeft_, left);
        inkRight_ = std::max(inkRight_, right);
      }
      return false;
    }
    if (inkTop_ == inkEnd_) {
      Clear(top, end, left, right);
      inkTop_ = top;
      inkEnd_ = end;
      inkLeft_ = left;
      inkRight_ = right;
      return true;
    }
    const int newLeft = std::min(inkLeft_, left), newRight = std::max(inkRight_, right);
    // The rows cleared so far widen to the new columns, then the new rows
    // come in at the new width.
    Clear(inkTop_, inkEnd_, newLeft, inkLeft_);
    Clear(inkTop_, inkEnd_, inkRight_, newRight);
    Clear(top, inkTop_, newLeft, newRight);
    Clear(inkEnd_, end, newLeft, newRight);
    inkTop_ = std::min(inkTop_, top);
    inkEnd_ = std::max(inkEnd_, end);
    inkLeft_ = newLeft;
    inkRight_ = newRight;
    return true;
  }
  // The same for a shape with these points, drawn with the current pen (a
  // wide pen reaches half its width beyond the points; the margin is
  // larger still).
  bool Reach(const TDcPoint* pts, int n) {
    if (!lazy() || n <= 0) return true;
    steps_ += uint64_t(n);
    int32_t top = pts[0].y, bottom = pts[0].y, left = pts[0].x, right = pts[0].x;
    for (int i = 1; i < n; ++i) {
      top = std::min(top, pts[i].y);
      bottom = std::max(bottom, pts[i].y);
      left = std::min(left, pts[i].x);
      right = std::max(right, pts[i].x);
    }
    const int64_t margin = int64_t(pen_.null ? 0 : std::max(pen_.width, 1)) + 2;
    return ReachRect(left - margin, top - margin, right + margin, bottom + margin);
  }
  // Draws a line from pts[0] to pts[1] (`rule` nullptr) or a polygon from
  // its stamp, made on the shape's second drawing; false when the raster
  // engine must draw it: a raster operation other than copying, a pattern
  // brush, a shape too large or reaching beyond the band's clip, and every
  // shape on a plain surface (the window's, drawn by the raster engine
  // alone).
  bool Stamp(const TDcPoint* pts, int n, const TFillRule* rule) {
    if (!lazy() || rop_ != TRop2::CopyPen) return false;
    // A stamp's scratch image reaches a pen's width beyond the shape: a
    // pen wider than a stamp's box is drawn by the raster engine, which
    // keeps to the band.
    if (!pen_.null && pen_.width > TStampCache::kBoxLimit) return false;
    const bool fill = rule && brush_.style == TDcBrush::Solid;
    if (rule && !fill && brush_.style != TDcBrush::Null) return false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const int32_t x0 = pts[0].x, y0 = pts[0].y;
    std::vector<int32_t>& key = stampCache.Key();
    key.push_back(rule ? 1 + int32_t(*rule) : 0);
    key.push_back(pen_.null ? -1 : QPenWidth());
    key.push_back(fill);
    for (int i = 1; i < n; ++i) {
      const int64_t dx = int64_t(pts[i].x) - x0, dy = int64_t(pts[i].y) - y0;
      if (dx < -TStampCache::kBoxLimit || dx > TStampCache::kBoxLimit || dy < -TStampCache::kBoxLimit ||
          dy > TStampCache::kBoxLimit)
        return false;
      key.push_back(int32_t(dx));
      key.push_back(int32_t(dy));
      left = std::min(left, int32_t(dx));
      right = std::max(right, int32_t(dx));
      top = std::min(top, int32_t(dy));
      bottom = std::max(bottom, int32_t(dy));
    }
    TStampCache::TStamp* st = stampCache.Find();
    if (!st || st->state == TStampCache::kNever) return false;
    if (st->state == TStampCache::kSeen) {
      if (right - left > TStampCache::kBoxLimit || bottom - top > TStampCache::kBoxLimit) {
        st->state = TStampCache::kNever;
        return false;
      }
      // The shape alone on a blank image, its box a margin beyond the
      // pixels the pen can reach.
      const int margin = (pen_.null ? 0 : std::max(pen_.width, 1)) + 3;
      const int ox = margin - left, oy = margin - top;
      QImage scratch = stampCache.Scratch(right - left + 1 + 2 * margin, bottom - top + 1 + 2 * margin);
      QPainter p(&scratch);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.setPen(pen_.null ? QPen(Qt::NoPen) : MakeQPen(QColor(0, 0, 2)));
      p.setBrush(fill ? QBrush(QColor(0, 0, 1)) : QBrush(Qt::NoBrush));
      std::vector<QPoint>& q = stampPoints_;
      q.resize(std::size_t(n));
      for (int i = 0; i < n; ++i) q[std::size_t(i)] = QPoint(pts[i].x - x0 + ox, pts[i].y - y0 + oy);
      if (rule)
        p.drawPolygon(q.data(), n, *rule == TFillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
      else
        p.drawLine(q[0], q[1]);
      p.end();
      stampCache.Keep(*st, scratch, ox, oy);
      if (st->state != TStampCache::kReady) return false;
    }
    const QRect clip = clipped_ ? clip_ & band_ : band_;
    if (int64_t(x0) + st->left < clip.left() || int64_t(x0) + st->right > clip.right() ||
        int64_t(y0) + st->top < clip.top() || int64_t(y0) + st->bottom > clip.bottom())
      return false;
    const uint32_t penPixel = ToQColor(pen_.color).rgb(), brushPixel = ToQColor(brush_.color).rgb();
    const std::size_t w = std::size_t(image_.width());
    const TStampCache::TRun* run = stampCache.Runs(*st);
    for (uint32_t i = st->runsBegin; i < st->runsEnd; ++i, ++run) {
      uint32_t* row = rowsMemory_ + std::size_t(y0 + run->y - band_.top()) * w;
      std::fill_n(row + (x0 + run->x), run->length, run->pen ? penPixel : brushPixel);
    }
    return true;
  }
  // Paper white for columns [left, right) of the band's rows [top, end).
  void Clear(int top, int end, int left, int right) {
    if (top >= end || left >= right) return;
    const size_t w = size_t(image_.width());
    for (int y = top; y < end; ++y)
      std::fill_n(rowsMemory_ + size_t(y - band_.top()) * w + size_t(left), size_t(right - left),
                  0xFFFFFFFFu);
  }
  void Begin() {
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    if (banded()) painter_.setClipRect(band_);
    ApplyPen();
    ApplyBrush();
    painter_.setCompositionMode(ModeOf(rop_));
  }
  // Hands the painter the pen, brush and raster operation set since it
  // last drew.
  void Sync() {
    if (penDirty_) ApplyPen();
    if (brushDirty_) ApplyBrush();
    if (ropDirty_) painter_.setCompositionMode(ModeOf(rop_));
    penDirty_ = brushDirty_ = ropDirty_ = false;
  }
  // The width of the painter's pen: 0 (one pixel, square ends) for pens of
  // one pixel or less.
  int QPenWidth() const { return pen_.width <= 1 ? 0 : pen_.width; }
  QPen MakeQPen(const QColor& color) const {
    const int width = QPenWidth();
    return width == 0 ? QPen(color, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                      : QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  }
  void ApplyPen() {
    if (pen_.null) {
      painter_.setPen(Qt::NoPen);
      return;
    }
    // Fills switch between no pen and the drawing's pen: the last pen made
    // is kept rather than made again.
    if (!qpenValid_ || qpenColor_ != pen_.color || qpenWidth_ != QPenWidth()) {
      qpen_ = MakeQPen(ToQColor(pen_.color));
      qpenColor_ = pen_.color;
      qpenWidth_ = QPenWidth();
      qpenValid_ = true;
    }
    painter_.setPen(qpen_);
  }
  void ApplyBrush() {
    switch (brush_.style) {
      case TDcBrush::Null: painter_.setBrush(Qt::NoBrush); break;
      case TDcBrush::Solid: painter_.setBrush(QBrush(ToQColor(brush_.color))); break;
      case TDcBrush::Pattern: {
        // Fills select the same few patterns and colours again and again:
        // the last tile is kept.
        const QRgb fg = ToQColor(textColor_).rgb(), bg = ToQColor(bkColor_).rgb();
        if (!tileValid_ || tilePattern_ != brush_.pattern || tileFg_ != fg || tileBg_ != bg) {
          QImage tile(8, 8, QImage::Format_RGB32);
          for (int y = 0; y < 8; ++y) {
            auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
            for (int x = 0; x < 8; ++x) line[x] = (brush_.pattern[y] >> (7 - x)) & 1 ? bg : fg;
          }
          tileBrush_ = QBrush(tile);
          tilePattern_ = brush_.pattern;
          tileFg_ = fg;
          tileBg_ = bg;
          tileValid_ = true;
        }
        painter_.setBrush(tileBrush_);
        break;
      }
    }
  }

  std::unique_ptr<uint32_t[]> rows_;  // a band's rows when it has no memory given
  uint32_t* rowsMemory_ = nullptr;    // the band's first row
  int inkTop_ = 0, inkEnd_ = 0;       // the band's rows and columns
  int inkLeft_ = 0, inkRight_ = 0;    // cleared so far
  QImage image_;
  QRect band_;
  QPainter painter_;
  TDcPen pen_;
  TDcBrush brush_;
  TRop2 rop_ = TRop2::CopyPen;
  uint32_t textColor_ = 0;
  uint32_t bkColor_ = 0xFFFFFF;
  QPoint cur_;
  TDcFont font_;
  QFont qfont_;
  int extra_ = 0;
  bool opaque_ = false;
  QRect clip_;
  bool clipped_ = false;
  QBrush tileBrush_;
  std::array<uint8_t, 8> tilePattern_{};
  QRgb tileFg_ = 0, tileBg_ = 0;
  bool tileValid_ = false;
  QPen qpen_;
  uint32_t qpenColor_ = 0;
  int qpenWidth_ = 0;
  bool qpenValid_ = false;
  bool penDirty_ = false, brushDirty_ = false, ropDirty_ = false;
  bool measure_ = false;  // draws nothing, keeps what drawing would reach
  uint64_t steps_ = 0;    // shapes and points drawing gave a banded surface
  std::vector<QPoint> stampPoints_;
};

}  // namespace

bool GetGlyphOutline(const TDcFont& font, char32_t ch, TGlyphOutline& out) {
  out.elements.clear();
  // The last raw font is kept: a label asks for one face many times.
  static TDcFont lastFont;
  static QRawFont raw;
  static bool haveRaw = false;
  if (!haveRaw || lastFont.face != font.face || lastFont.height != font.height ||
      lastFont.weight != font.weight) {
    raw = QRawFont::fromFont(MakeQFont(font));
    lastFont = font;
    haveRaw = true;
  }
  if (!raw.isValid()) return false;
  out.ascent = raw.ascent();
  out.descent = raw.descent();
  out.emSize = raw.pixelSize();
  const QVector<quint32> glyphs = raw.glyphIndexesForString(FromUcs4(std::u32string_view(&ch, 1)));
  if (glyphs.size() != 1 || glyphs[0] == 0) return false;
  const QVector<QPointF> adv = raw.advancesForGlyphIndexes(glyphs);
  out.advance = adv.isEmpty() ? 0 : adv[0].x();
  const QPainterPath path = raw.pathForGlyph(glyphs[0]);
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement: out.elements.push_back({TGlyphOutline::Move, {e.x}, {-e.y}}); break;
      case QPainterPath::LineToElement: out.elements.push_back({TGlyphOutline::Line, {e.x}, {-e.y}}); break;
      case QPainterPath::CurveToElement: {
        if (i + 2 >= path.elementCount()) return !out.elements.empty();
        const QPainterPath::Element& b = path.elementAt(i + 1);
        const QPainterPath::Element& c = path.elementAt(i + 2);
        out.elements.push_back({TGlyphOutline::Curve, {e.x, b.x, c.x}, {-e.y, -b.y, -c.y}});
        i += 2;
        break;
      }
      default: break;
    }
  }
  return !out.elements.empty();
}

namespace {
std::function<void()>& FontApplicationMaker() {
  static std::function<void()> make;
  return make;
}
}  // namespace

void SetFontApplicationMaker(std::function<void()> make) { FontApplicationMaker() = std::move(make); }

double TextAverageCharWidth(const QFont& font) {
  // The weights (per 1000 characters) of the classic average width of a
  // face: a to z, then the space.
  static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
  // Labels of one font follow each other: the last answer is kept.
  thread_local QString last;
  thread_local double lastWidth = -1;
  const QString key = font.key();
  if (lastWidth >= 0 && key == last) return lastWidth;
  const QFontMetricsF m(font);
  double sum = 0;
  for (int i = 0; i < 27 && sum >= 0; ++i) {
    const QChar c = i < 26 ? QChar(u'a' + i) : QChar(u' ');
    sum = m.inFont(c) ? sum + m.horizontalAdvance(c) * kWeights[i] : -1;
  }
  last = key;
  lastWidth = sum >= 0 ? sum / 1000 : m.averageCharWidth();
  return lastWidth;
}

void StretchToAverageWidth(QFont& font, double width) {
  const double avg = TextAverageCharWidth(font);
  if (avg > 0) font.setStretch(std::clamp(int(std::lround(width * 100.0 / avg)), 1, 4000));
}

void EnsureFontApplication() {
  if (QCoreApplication::instance()) return;
  if (const std::function<void()>& make = FontApplicationMaker()) make();
}

std::unique_ptr<TDeviceContext> CreateImageDeviceContext(int width, int height) {
  return std::make_unique<TImageDeviceContext>(width, height);
}

std::unique_ptr<TDeviceContext> CreateImageBandDeviceContext(int width, int height, int top, int rows,
                                                             uint32_t* memory) {
  auto dc = std::make_unique<TImageDeviceContext>(width, height, top, rows, memory);
  if (dc->Image().isNull()) return nullptr;
  return dc;
}

std::unique_ptr<TDeviceContext> CreateImageMeasureDeviceContext(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto dc = std::make_unique<TImageDeviceContext>(width, height, TImageDeviceContext::TMeasureOnly{});
  if (dc->Image().isNull()) return nullptr;
  return dc;
}

bool SaveImageDeviceContext(const TDeviceContext& dc, const std::string& path) {
  const auto* img = dynamic_cast<const TImageDeviceContext*>(&dc);
  if (!img) return false;
  return img->Image().save(QString::fromStdString(path), "PNG");
}

bool ImageBandInkRows(const TDeviceContext& dc, int& top, int& end) {
  const auto* img = dynamic_cast<const TImageDeviceContext*>(&dc);
  if (!img) return false;
  img->InkRows(top, end);
  return true;
}

bool ImageBandInkColumns(const TDeviceContext& dc, int& left, int& right) {
  const auto* img = dynamic_cast<const TImageDeviceContext*>(&dc);
  if (!img) return false;
  img->InkColumns(left, right);
  return true;
}

uint64_t ImageBandDrawingSteps(const TDeviceContext& dc) {
  const auto* img = dynamic_cast<const TImageDeviceContext*>(&dc);
  return img ? img->Steps() : 0;
}

const QImage* DeviceContextImage(const TDeviceContext& dc) {
  const auto* img = dynamic_cast<const TImageDeviceContext*>(&dc);
  return img ? &img->Image() : nullptr;
}

}  // namespace kv
