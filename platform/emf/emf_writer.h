// The enhanced metafile back end of the device context: every drawing call
// becomes an EMF record in memory; Finish() completes the header and Save()
// writes the file. Besides the device-context calls it records mapping
// modes, world transforms, paths, fonts and text, and StretchDIBits.
//
// The reference device is fixed (96 dots per inch on a 1920 x 1080 screen),
// so a metafile made on any machine holds the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/device_context.h"
#include "platform/emf/emf_records.h"

namespace kv {

// Reference device of every metafile.
constexpr int32_t kEmfRefDpi = 96;
constexpr int32_t kEmfRefWidthPx = 1920;
constexpr int32_t kEmfRefHeightPx = 1080;
constexpr double kEmfRefPixelsPerMm = kEmfRefDpi / 25.4;

struct TEmfFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  uint8_t charset = 1;  // default character set
  std::u16string face;  // at most 31 characters are kept
};

// A geometric pen: width in logical units, the end caps and joins of the
// kPsEndCap* and kPsJoin* styles, and the dash pattern (lengths of dash and
// gap in logical units, alternately; empty for a solid line).
struct TEmfGeometricPen {
  uint32_t color = 0;
  uint32_t width = 1;
  uint32_t cap = kPsEndCapFlat, join = kPsJoinMiter;
  std::vector<uint32_t> dashes;
};

class TEmfWriter final : public TDeviceContext {
 public:
  // frameWidth, frameHeight: the picture's physical size in 0.01 mm.
  TEmfWriter(int32_t frameWidth, int32_t frameHeight);

  // ---- mapping ----------------------------------------------------------------
  void SetMapMode(int32_t mode);
  void SetWindowExt(int32_t cx, int32_t cy);
  void SetWindowOrg(int32_t x, int32_t y);
  void SetViewportExt(int32_t cx, int32_t cy);
  void SetViewportOrg(int32_t x, int32_t y);
  void SetWorldTransform(const TEmfXform& x);
  // mode 1 identity, 2 left multiply, 3 right multiply
  void ModifyWorldTransform(const TEmfXform& x, uint32_t mode);
  void SaveDc();
  void RestoreDc(int32_t relative = -1);
  void SetBkMode(bool opaque);

  // ---- paths ------------------------------------------------------------------
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  // mode: 1 and, 2 or, 3 xor, 4 diff, 5 copy
  void SelectClipPath(uint32_t mode);
  // Cubic Bézier segments from the current point: three points each.
  void PolyBezierTo(const TDcPoint* pts, int n);
  void PolylineTo(const TDcPoint* pts, int n);
  // The fill rule of the next FillPath or StrokeAndFillPath.
  void SetPathFillRule(TFillRule rule) { SetFillRule(rule); }
  // Fills a rectangle whose edges run along the axes (its four corners,
  // the first repeated at the end or not) with the selected brush and no
  // outline, as a path. Such rectangles given one after another with no
  // other record between them share one path (BEGINPATH, each one's
  // MOVETOEX, POLYLINETO16 back to its first corner and CLOSEFIGURE,
  // ENDPATH, FILLPATH): each turned the same way and filled by the
  // winding rule, they paint their union as filling them one by one
  // would, pixel for pixel, in half the bytes. Any other record ends the
  // shared path first. False, writing nothing, for any other figure (a
  // slanted edge may round a corner pixel one way alone and the other way
  // in a shared path).
  bool FillRectangle(const TDcPoint* pts, int n);
  // The length of the metafile so far (a shared path is written first): a
  // mark for DropRepeat.
  std::size_t Mark();
  // Drops the records written since `mark` when they are byte for byte the
  // records between `previous` and `mark`: the same path drawn again with
  // the same pen and brush paints nothing new. True when dropped.
  bool DropRepeat(std::size_t previous, std::size_t mark);
  // An EXTCREATEPEN geometric pen, selected; SetPen replaces it.
  void SetGeometricPen(const TEmfGeometricPen& pen);
  void SetMiterLimit(float limit);
  // Makes the header's bounds cover this rectangle of logical units too (a
  // page that is to keep its margins).
  void ExtendBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Include(left, top);
    Include(right, bottom);
  }

  // ---- text records -----------------------------------------------------------
  void SelectFont(const TEmfFont& font);
  void SetTextAlign(uint32_t align);
  // An ExtTextOutW record at (x, y) with the selected font; dx gives the
  // advance of each UTF-16 unit in logical units (nullptr: the font's own).
  void ExtTextOutW(int32_t x, int32_t y, std::u16string_view text, const int32_t* dx = nullptr);
  // A metafile has no font metrics of its own: the natural advances come
  // from this context (an image context of the same fonts), else from the
  // font's width (or 0.6 of its height) per character.
  void SetMetricsSource(TDeviceContext* source) { metrics_ = source; }

  // ---- images -----------------------------------------------------------------
  // A top-down 24-bit picture (rows of r, g, b bytes, no padding) stretched
  // into the destination rectangle with a ternary raster operation (the
  // brush is the selected one). It is stored with 1 bit a pixel when it has
  // at most two colours, 8 when at most 256, else 24.
  void StretchDiBits(int32_t x, int32_t y, int32_t cx, int32_t cy, const uint8_t* rgb, int32_t width,
                     int32_t height, uint32_t rop = kRop3SrcCopy);

  // ---- the device context -----------------------------------------------------
  int Width() const override { return windowExtX_; }
  int Height() const override { return windowExtY_; }
  void SetPen(const TDcPen& pen) override;
  void SetBrush(const TDcBrush& brush) override;
  TDcBrush Brush() const override { return brush_; }
  TRop2 SetRop2(TRop2 rop) override;
  TRop2 Rop2() const override { return rop_; }
  void SetTextColor(uint32_t color) override;
  void SetBkColor(uint32_t color) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Polyline(const TDcPoint* pts, int n) override;
  void Polygon(const TDcPoint* pts, int n, TFillRule rule) override;
  void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void SetPixel(int32_t x, int32_t y, uint32_t color) override;
  uint32_t GetPixel(int32_t x, int32_t y) const override;  // a metafile has no pixels: white
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void ResetClip() override;
  // Text is recorded as ExtTextOutW with an explicit advance per character,
  // the top-left alignment and the font's angle as escapement; mirrored
  // text is drawn under a reflecting world transform. Readers draw text
  // records in the text colour without the raster operation.
  void SetFont(const TDcFont& font) override;
  void SetTextCharacterExtra(int extra) override { extra_ = extra; }
  int TextCharacterExtra() const override { return extra_; }
  void SetBkOpaque(bool opaque) override { SetBkMode(opaque); }
  void CharAdvances(std::u32string_view text, int* out) override;
  void TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances, bool mirrored) override;
  // One StretchDIBits record of the source as 24-bit rows (a monochrome
  // source takes the text and background colours); a negative extent is
  // written as the mirrored picture.
  void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src, uint32_t rop,
                  TStretchMode mode) override;

  // A GDICOMMENT record holding data (padded to whole words).
  void Comment(std::span<const uint8_t> data);

  // Ends the metafile (end record, header totals) and gives its bytes;
  // further calls give them again.
  const std::vector<uint8_t>& Finish();
  // Finishes and hands the metafile's bytes over without a copy; the writer
  // holds nothing after.
  void FinishInto(TByteBuffer& out);
  // Finishes and writes the file under a temporary name, then renames it;
  // 0 or the errno of the failing step.
  int Save(const std::string& path);
  uint32_t records() const { return records_; }

 private:
  // Appends a record's fixed part (its type and size set here) or any
  // other piece of it.
  template <class T>
  void Start(T& fixed, uint32_t type, uint32_t size) {
    if (runOpen_) CloseRun();
    fixed.emr.type = type;
    fixed.emr.size = size;
    Put(fixed);
    ++records_;
  }
  template <class T>
  void Put(const T& v) {
    buf_.append(&v, sizeof(T));
  }
  void PutPoints(const TDcPoint* pts, uint32_t n);
  void PointsRecord(uint32_t type, const TDcPoint* pts, int n);
  TEmfRectL Bounds(const TDcPoint* pts, int n);
  void Record0(uint32_t type);
  void Record1(uint32_t type, uint32_t a);
  void Record2(uint32_t type, int32_t a, int32_t b);
  void PathRecord(uint32_t type);
  void SelectObject(uint32_t handle);
  void SetFillRule(TFillRule rule);
  void Include(int32_t x, int32_t y);
  // Writes the shared path of the rectangles kept so far.
  void CloseRun();
  // Writes the end record and the header's totals, once.
  void Seal();

  // The metafile as it is written; Finish moves it into finishedBytes_.
  TByteBuffer buf_;
  std::vector<uint8_t> finishedBytes_;
  bool handedOver_ = false;
  uint32_t records_ = 0;
  // The corners of the rectangles of the path being shared
  // (FillRectangle), four each, kept until another record is written.
  std::vector<TEmfPointL> runPoints_;
  std::vector<TEmfPointL> figure_;
  bool runOpen_ = false;
  bool finished_ = false;
  int32_t frameW_, frameH_;
  int32_t windowExtX_ = 1, windowExtY_ = 1, viewportExtX_ = 0, viewportExtY_ = 0;
  int32_t minX_ = INT32_MAX, minY_ = INT32_MAX, maxX_ = INT32_MIN, maxY_ = INT32_MIN;
  int64_t widestPen_ = -1;  // the widest pen created (logical units), -1 for none
  TEmfPointL at_;           // the current position (MoveTo and the "to" records)
  TDcPen pen_;
  TDcBrush brush_;
  bool penSet_ = false, brushSet_ = false, fontSet_ = false;
  bool createdPen_ = false;
  bool geometricPen_ = false;  // the last pen created is a geometric one
  uint32_t createdColor_ = 0;
  int32_t createdWidth_ = 0;
  uint32_t penSlot_ = 1, brushSlot_ = 3, fontSlot_ = 5;
  TRop2 rop_ = TRop2::CopyPen;
  uint32_t textColor_ = 0x000000, bkColor_ = 0xFFFFFF;
  int fillMode_ = 0;
  TDcFont font_;
  bool fontChosen_ = false;
  int extra_ = 0;
  TDeviceContext* metrics_ = nullptr;
  std::vector<int32_t> dx_;
  std::u16string text16_;
};

}  // namespace kv
