// The text renderer: draws one label record on the current output device by
// the program's stroke fonts, the downloaded characters, system fonts or
// the outlines of system fonts, and hands label lines to the PDF, DXF, IGES
// and SXF writers through hooks they install.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/label_state.h"
#include "program/settings.h"
#include "text/stroke_fonts.h"
#include "platform/device_context.h"

namespace kv {

// Program-wide state of the text renderer: the stroke fonts (the
// single-byte font "font0" is loaded on first use; a failed load is kept
// and single-byte stroke text is skipped for the rest of the run) and the
// characters downloaded by DL records.
struct TTextRenderState {
  TStrokeFonts Fonts;
  bool SingleFontTried = false;
  bool SingleFontFailed = false;
  // Scratch reused from label to label, so that drawing a label allocates
  // nothing once the buffers have grown: the record copy, the decoded
  // characters, their advances and a text buffer.
  txtdatatyp Record;
  std::u32string Chars;
  std::vector<int> Advances;
  std::string Text;
};
TTextRenderState& TextRenderState();

// Drawing methods of a label.
enum TTextMethod : uint8_t {
  tmStroke = 0,            // single-byte stroke font "font0"
  tmSystemFont = 1,        // system font, single-byte text
  tmDownload = 2,          // characters defined by DL (character set 231)
  tmDoubleByteStroke = 3,  // double-byte stroke font
  tmSystemFontDouble = 4,  // system font, double-byte text
};

// Character sets 80 and 152..156 (and 255, GB2312) hold double-byte text.
bool IsDoubleByteLabelSet(uint8_t set);
// The font charset (128, 129, 134, 136) of a double-byte label set; 0 for
// any other set.
uint8_t DoubleByteCharsetOfSet(uint8_t set);

// The drawing method of a label on the current output device. May load the
// double-byte stroke font it asks about.
uint8_t TextDrawMethod(const txtdatatyp& L, const TSettings& s);

// (a + b) reduced modulo 360 into -180..180.
double NormalizeAngleSum(double a, double b);

// The quadratic B-spline segment of three control points at t = 0.1, 0.2,
// ... 1.0, rounded; the last point is p2.
std::array<TDcPoint, 10> QuadSplinePoints(TDcPoint p0, TDcPoint p1, TDcPoint p2);
// A cubic segment at the same ten parameters (outlines of CFF faces).
std::array<TDcPoint, 10> CubicSplinePoints(TDcPoint p0, TDcPoint p1, TDcPoint p2, TDcPoint p3);

// Fits n characters into a total width: advances hold the natural widths
// and receive the steps to draw with (extra is added between characters).
// The remainder is spread one unit at a time over the characters.
void JustifyTextAdvances(int* advances, int n, int total, int extra);

// ---- hooks of the writers -------------------------------------------------
// The PDF writer's text operators. Coordinates are the writer's device
// units; sizes are points.
class TPdfTextWriter {
 public:
  virtual ~TPdfTextWriter() = default;
  virtual void SetFillColor(uint32_t color) = 0;
  virtual void SetFont(std::string_view face, uint8_t charset, double sizePt, bool bold) = 0;
  virtual void SetHorizontalScale(int percent) = 0;
  virtual void SetCharSpacing(double pt) = 0;
  virtual void SetTextAngle(double degrees) = 0;
  virtual void SetTextSlant(double degrees) = 0;
  virtual void SetTextMirror(bool mirrored) = 0;
  // Width of the text in points at the current font and scale.
  virtual double TextWidth(std::string_view text) = 0;
  virtual void TextOut(int32_t x, int32_t y, std::string_view text) = 0;
};

// The text entities of the CAD writers. rec holds the line's text, its
// start point (plotter units, or millimetres for DXF), its angle and the
// spacing in extraSpace's place (plotter units).
class TCadTextWriter {
 public:
  virtual ~TCadTextWriter() = default;
  virtual void WriteDxfText(int pen, const txtdatatyp& rec, uint8_t charset) = 0;
  virtual void WriteIgesText(int pen, const txtdatatyp& rec, uint8_t charset, double scale, double offsetX,
                             double offsetY, double lineLength) = 0;
  virtual void WriteSxfText(const txtdatatyp& rec, double scale, double offsetX, double offsetY,
                            double lineLength) = 0;
};

struct TTextWriters {
  TPdfTextWriter* Pdf = nullptr;
  TCadTextWriter* Cad = nullptr;
};
// Installed by the writers for the time of an export; labels on those
// devices draw nothing while none is installed.
TTextWriters& TextWriters();

}  // namespace kv
