// A device context that draws on an image and records the primitives it
// was given, so that tests can check the order and shape of what the
// renderer sends.
#pragma once

#include <memory>
#include <vector>

#include "platform/device_context.h"

namespace kv::test {

// Tees drawing calls into an in-memory image while logging those whose order and shape matter.
// MoveTo, LineTo, Polygon and PolyPolygon append an entry with the brush and raster operation in
// force at that moment, then forward to the image. Settings, text, blits, FillRect, SetPixel and
// Polyline reach the image without an entry. Pixel reads come back from the same image, so one run
// can be checked by call and by colour. The log keeps call order, and nothing here clears it.
struct TRecordedCall {
  enum Kind { Move, Line, Polygon } kind;
  std::vector<TDcPoint> points;  // Move/Line: one point
  TDcBrush brush;
  TRop2 rop;
};

class TRecordingDc final : public TDeviceContext {
 public:
  TRecordingDc(int w, int h) : image_(CreateImageDeviceContext(w, h)) {}
  std::vector<TRecordedCall> calls;
  // Drawing through this reference bypasses the log, and a brush set through it leaves brush_
  // unchanged.
  TDeviceContext& Image() { return *image_; }

  int Width() const override { return image_->Width(); }
  int Height() const override { return image_->Height(); }
  void SetPen(const TDcPen& pen) override { image_->SetPen(pen); }
  TDcBrush Brush() const override { return brush_; }
  void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src, uint32_t rop,
                  TStretchMode mode) override {
    image_->StretchBlt(x, y, cx, cy, src, rop, mode);
  }
  void SetBrush(const TDcBrush& brush) override {
    // Kept here as well as in the image because Brush() and the log entries read this copy. Until
    // the first SetBrush it is a default-constructed TDcBrush.
    brush_ = brush;
    image_->SetBrush(brush);
  }
  TRop2 SetRop2(TRop2 rop) override { return image_->SetRop2(rop); }
  TRop2 Rop2() const override { return image_->Rop2(); }
  void SetTextColor(uint32_t c) override { image_->SetTextColor(c); }
  void SetBkColor(uint32_t c) override { image_->SetBkColor(c); }
  void MoveTo(int32_t x, int32_t y) override {
    calls.push_back({TRecordedCall::Move, {{x, y}}, brush_, Rop2()});
    image_->MoveTo(x, y);
  }
  void LineTo(int32_t x, int32_t y) override {
    calls.push_back({TRecordedCall::Line, {{x, y}}, brush_, Rop2()});
    image_->LineTo(x, y);
  }
  void Polyline(const TDcPoint* pts, int n) override { image_->Polyline(pts, n); }
  void Polygon(const TDcPoint* pts, int n, TFillRule rule) override {
    calls.push_back({TRecordedCall::Polygon, std::vector<TDcPoint>(pts, pts + n), brush_, Rop2()});
    image_->Polygon(pts, n, rule);
  }
  void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) override {
    // All rings are stored end to end as one Polygon entry: counts {4, 3} give total 7 and a
    // single entry with seven points. Where one ring stops and the next starts is not kept, nor is
    // the fill rule.
    int total = 0;
    for (int i = 0; i < rings; ++i) total += counts[i];
    calls.push_back({TRecordedCall::Polygon, std::vector<TDcPoint>(pts, pts + total), brush_, Rop2()});
    image_->PolyPolygon(pts, counts, rings, rule);
  }
  void FillRect(int32_t l, int32_t t, int32_t r, int32_t b) override { image_->FillRect(l, t, r, b); }
  void SetPixel(int32_t x, int32_t y, uint32_t c) override { image_->SetPixel(x, y, c); }
  uint32_t GetPixel(int32_t x, int32_t y) const override { return image_->GetPixel(x, y); }
  void SetClipRect(int32_t l, int32_t t, int32_t r, int32_t b) override { image_->SetClipRect(l, t, r, b); }
  void ResetClip() override { image_->ResetClip(); }
  void SetFont(const TDcFont& font) override { image_->SetFont(font); }
  void SetTextCharacterExtra(int extra) override { image_->SetTextCharacterExtra(extra); }
  int TextCharacterExtra() const override { return image_->TextCharacterExtra(); }
  void SetBkOpaque(bool opaque) override { image_->SetBkOpaque(opaque); }
  void CharAdvances(std::u32string_view text, int* out) override { image_->CharAdvances(text, out); }
  void TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances, bool mirrored) override {
    image_->TextOut(x, y, text, advances, mirrored);
  }

 private:
  std::unique_ptr<TDeviceContext> image_;
  TDcBrush brush_;
};

}  // namespace kv::test
