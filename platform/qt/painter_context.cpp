#include "platform/qt/painter_context.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/qt/font_application.h"
#include "platform/rop3.h"

namespace kv {

namespace {

QColor Colour(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QString Text(std::u32string_view t) { return QString::fromUcs4(t.data(), qsizetype(t.size())); }

// The source of a blit as an image; an ANDed two-colour source leaves its
// white out, so that it does not cover what is under it.
QImage SourceImage(const TBlitSource& s, uint32_t textColor, uint32_t bkColor, bool whiteTransparent) {
  QImage img(std::max(1, s.width), std::max(1, s.height), QImage::Format_ARGB32);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.pixels + std::size_t(s.stride) * std::size_t(y);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < s.width; ++x) {
      uint32_t c = 0xFFFFFF;
      int index = -1;
      switch (s.bitsPerPixel) {
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
        case 8: index = row[x]; break;
        case 24:
          c = uint32_t(row[3 * x + 2]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x]) << 16;
          break;
        case 32:
          c = uint32_t(row[4 * x + 2]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x]) << 16;
          break;
        default: break;
      }
      if (index >= 0) {
        if (s.monochrome && s.bitsPerPixel == 1)
          c = index ? bkColor : textColor;
        else if (s.palette && index < s.paletteSize)
          c = (s.palette[index] >> 16 & 0xFF) | (s.palette[index] & 0xFF00) | (s.palette[index] & 0xFF) << 16;
      }
      const QColor q = Colour(c);
      out[x] = whiteTransparent && (c & 0xFFFFFF) == 0xFFFFFF ? qRgba(255, 255, 255, 0) : q.rgb();
    }
  }
  return img;
}

class TPainterDeviceContext final : public TDeviceContext {
 public:
  TPainterDeviceContext(QPainter& p, int w, int h) : p_(p), w_(w), h_(h) {
    base_ = p_.transform();
    p_.setRenderHint(QPainter::Antialiasing, false);
    ApplyPen();
    ApplyBrush();
  }

  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void SetPen(const TDcPen& pen) override {
    pen_ = pen;
    ApplyPen();
  }
  void SetBrush(const TDcBrush& brush) override {
    brush_ = brush;
    ApplyBrush();
  }
  TDcBrush Brush() const override { return brush_; }
  TRop2 SetRop2(TRop2 rop) override {
    const TRop2 old = rop_;
    rop_ = rop;
    return old;
  }
  TRop2 Rop2() const override { return rop_; }
  void SetTextColor(uint32_t color) override {
    text_ = color;
    if (brush_.style == TDcBrush::Pattern) ApplyBrush();
  }
  void SetBkColor(uint32_t color) override {
    bk_ = color;
    if (brush_.style == TDcBrush::Pattern) ApplyBrush();
  }

  void MoveTo(int32_t x, int32_t y) override { cur_ = QPointF(x, y); }
  void LineTo(int32_t x, int32_t y) override {
    const QPointF to(x, y);
    if (Draws() && !pen_.null) p_.drawLine(cur_, to);
    cur_ = to;
  }
  void Polyline(const TDcPoint* pts, int n) override {
    if (n < 2 || pen_.null || !Draws()) return;
    std::vector<QPointF> q(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) q[std::size_t(i)] = QPointF(pts[i].x, pts[i].y);
    p_.drawPolyline(q.data(), n);
  }
  void Polygon(const TDcPoint* pts, int n, TFillRule rule) override {
    const int counts[1] = {n};
    PolyPolygon(pts, counts, 1, rule);
  }
  void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) override {
    if (!Draws()) return;
    QPainterPath path;
    path.setFillRule(rule == TFillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    const TDcPoint* q = pts;
    for (int r = 0; r < rings; ++r) {
      const int n = counts[r];
      if (n >= 2) {
        QPolygonF poly(n);
        for (int i = 0; i < n; ++i) poly[i] = QPointF(q[i].x, q[i].y);
        path.addPolygon(poly);
        path.closeSubpath();
      }
      q += std::max(n, 0);
    }
    p_.drawPath(path);
  }
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    if (brush_.style == TDcBrush::Null || right <= left || bottom <= top || !Draws()) return;
    p_.fillRect(QRectF(left, top, double(right) - left, double(bottom) - top), p_.brush());
  }
  void SetPixel(int32_t x, int32_t y, uint32_t color) override {
    if (!Draws()) return;
    p_.fillRect(QRectF(x, y, 1, 1), Colour(color));
  }
  // A print page cannot be read back: it reads as paper.
  uint32_t GetPixel(int32_t, int32_t) const override { return 0xFFFFFF; }
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    p_.setClipRect(QRectF(left, top, double(right) - left, double(bottom) - top));
  }
  void ResetClip() override { p_.setClipping(false); }

  void SetFont(const TDcFont& font) override {
    font_ = font;
    EnsureFontApplication();
    qfont_ = QFont(QString::fromStdString(font.face));
    qfont_.setPixelSize(std::max(1, std::abs(font.height)));
    qfont_.setWeight(QFont::Weight(std::clamp(font.weight, 1, 1000)));
    qfont_.setItalic(font.italic);
    qfont_.setKerning(false);
    if (font.width > 0 && font.height != 0) StretchToAverageWidth(qfont_, font.width);
  }
  void SetTextCharacterExtra(int extra) override { extra_ = extra; }
  int TextCharacterExtra() const override { return extra_; }
  void SetBkOpaque(bool opaque) override { opaque_ = opaque; }
  void CharAdvances(std::u32string_view text, int* out) override {
    const QFontMetricsF m(qfont_);
    for (std::size_t i = 0; i < text.size(); ++i)
      out[i] = int(std::lround(m.horizontalAdvance(Text(text.substr(i, 1)))));
  }
  void TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances, bool mirrored) override {
    if (text.empty() || font_.height == 0 || !Draws()) return;
    const QFontMetricsF m(qfont_);
    QPainterPath path;
    double pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const QString s = Text(text.substr(i, 1));
      path.addText(QPointF(pos, m.ascent()), qfont_, s);
      pos += advances ? advances[i] : m.horizontalAdvance(s) + extra_;
    }
    p_.save();
    p_.translate(x, y);
    // Text stands upright on a page whose logical y grows upwards.
    const bool yUp = base_.m22() < 0;
    if (yUp) p_.scale(1, -1);
    p_.rotate(yUp ? font_.angle : -font_.angle);
    if (mirrored) p_.scale(-1, 1);
    p_.setPen(Qt::NoPen);
    if (opaque_) {
      p_.setBrush(Colour(bk_));
      p_.drawRect(QRectF(0, 0, pos, m.height()));
    }
    path.setFillRule(Qt::WindingFill);
    p_.setBrush(Colour(text_));
    p_.drawPath(path);
    p_.restore();
  }

  void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src, uint32_t rop,
                  TStretchMode) override {
    if (!src.pixels || src.width <= 0 || src.height <= 0 || cx == 0 || cy == 0) return;
    const bool andTwoColour = rop == kRop3SrcAnd && src.bitsPerPixel == 1;
    const QImage img = SourceImage(src, text_, bk_, andTwoColour);
    p_.save();
    p_.translate(x, y);
    p_.scale(cx < 0 ? -1 : 1, cy < 0 ? -1 : 1);
    p_.drawImage(QRectF(0, 0, std::abs(cx), std::abs(cy)), img);
    p_.restore();
  }

 private:
  // A pen or fill whose operation leaves the page as it is draws nothing;
  // every other one draws as a copy.
  bool Draws() const { return rop_ != TRop2::Nop; }
  void ApplyPen() {
    if (pen_.null) {
      p_.setPen(Qt::NoPen);
      return;
    }
    QPen q(Colour(pen_.color), std::max(1, pen_.width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p_.setPen(q);
  }
  void ApplyBrush() {
    switch (brush_.style) {
      case TDcBrush::Null: p_.setBrush(Qt::NoBrush); break;
      case TDcBrush::Solid: p_.setBrush(QBrush(Colour(brush_.color))); break;
      case TDcBrush::Pattern: {
        QImage tile(8, 8, QImage::Format_RGB32);
        const QRgb fg = Colour(text_).rgb(), bg = Colour(bk_).rgb();
        for (int y = 0; y < 8; ++y) {
          auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
          for (int x = 0; x < 8; ++x) line[x] = (brush_.pattern[std::size_t(y)] >> (7 - x)) & 1 ? bg : fg;
        }
        p_.setBrush(QBrush(tile));
        break;
      }
    }
  }

  QPainter& p_;
  int w_, h_;
  QTransform base_;
  TDcPen pen_;
  TDcBrush brush_;
  TRop2 rop_ = TRop2::CopyPen;
  uint32_t text_ = 0, bk_ = 0xFFFFFF;
  QPointF cur_;
  TDcFont font_;
  QFont qfont_;
  int extra_ = 0;
  bool opaque_ = false;
};

}  // namespace

std::unique_ptr<TDeviceContext> CreatePainterDeviceContext(QPainter& painter, int width, int height) {
  return std::make_unique<TPainterDeviceContext>(painter, width, height);
}

}  // namespace kv
