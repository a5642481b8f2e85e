// The text renderer: draws one label record on the current output device by
// the program's stroke fonts, the downloaded characters, system fonts or
// the outlines of system fonts; the devices that write text (PDF, DXF,
// IGES, SXF) take label lines through their own methods (render/devices.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/label_state.h"
#include "platform/device_context.h"
#include "program/settings.h"
#include "text/stroke_fonts.h"

namespace kv {

// State of a drawing window's text renderer: the stroke fonts (the
// single-byte font "font0" is loaded on first use; a failed load is kept
// and single-byte stroke text is skipped for the rest of the window's
// life) and the characters downloaded by DL records.
struct TTextRenderState {
  TStrokeFonts Fonts;
  // Standard (0) or alternate (1) font pair of the text settings.
  uint8_t FontPair = 0;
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

class TRenderView;
// The drawing method of a label on the form's current output device. May
// load the double-byte stroke font it asks about.
uint8_t TextDrawMethod(TRenderView& f, const txtdatatyp& L);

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

}  // namespace kv
