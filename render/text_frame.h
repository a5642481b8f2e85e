// The per-label state of the text renderer, shared by the routines that
// place and draw one label (text_renderer.cpp) and by the device text
// routines (device_text.cpp). Internal to render/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/devices.h"
#include "render/render_view.h"
#include "render/text_renderer.h"

namespace kv {

class TTextFrame {
 public:
  TTextFrame(TRenderView& form, const txtdatatyp& label);
  void Run();

 private:
  // ---- geometry (text_renderer.cpp) ----
  void SetAngle(double a);
  // Offset (dx, dy) in text coordinates turned by the angle, added to the
  // current text point.
  void RotateTextOffset(double dx, double dy, int32_t& x, int32_t& y) const;
  void TextAdvanceVector(double a, int32_t& dx, int32_t& dy) const;
  void Advance(double a);
  void RotateAboutCentre(double& x, double& y) const;
  void TransformStrokePoint(double x, double y, int32_t& wx, int32_t& wy) const;
  void StrokeTo(double gx, double gy, bool move);
  void ApplyTextSizeCorrection();
  void DrawPiece();
  void DrawStrokeText();
  void DrawSpecialStrokeText();
  void DrawDoubleByteStrokeText(uint8_t charset);
  int32_t ProportionalTextWidth() const;
  void MoveToLineEnd();
  void WidenPen(double factor);
  void RestorePen();

  // ---- device text (device_text.cpp) ----
  bool DoubleByteMethod() const { return method == tmSystemFontDouble; }
  // Face name and charset of the system font for this label.
  void ChooseFont(std::string& face, uint8_t& charset, bool& namedFont) const;
  // The same face as a system font (substituted face name).
  TDcFont ChooseSystemFont(uint8_t& charset) const;
  // The piece as characters: one code point per character.
  void DecodePiece(std::string_view text, uint8_t charset);
  void DrawWindowsFontText();
  void DrawGdiVerticalText(TDeviceContext& dc, TDcFont font, bool mirrored);
  void DrawFontRun(TDeviceContext& dc, TDcFont& font, int32_t x, int32_t y, std::u32string_view chars,
                   int32_t length, bool mirrored, bool fitWidth);
  void DrawOutlineText();
  // The text placements of the PDF and CAD writers: each character of a
  // vertical line at its own offset, else the whole line (turned round for
  // text path 2, lifted unless it is single-byte system-font text).
  template <class Put>
  void PlaceWriterText(std::string_view text, bool pairs, Put&& put);
  // The piece with the bar of vertical Japanese writing stood upright, in
  // the scratch text (reversed first for text path 2 when reverse is set).
  std::string_view PrepareText(uint8_t charset, bool reverse);

 public:
  // One line of system-font text on the device's canvas, or written by the
  // PDF or CAD device (TDevice::DrawFontText chooses).
  void DrawCanvasFontText();
  void DrawPdfText(TPdfDevice& w);
  void DrawCadText(TCadDevice& w);
  // One line of a label as HPGL label commands on plot output
  // (render/plot_labels.cpp), and a line that the device's writer keeps
  // for itself: the text point moves to its end.
  void EmitHpglLabel(TPlotterDevice& w);
  void SkipLine() { MoveToLineEnd(); }

  TRenderView& f;
  const TSettings& s;
  TTextRenderState& st;
  txtdatatyp& rec;
  uint8_t method = 0;
  uint8_t set = 0;
  TDevice& device;
  const TDeviceCaps& caps;
  int32_t spacing = 0;
  int32_t lineFeed = 0;
  double angle = 0, sinA = 0, cosA = 1;
  int quarter = -1;              // 0, 1, 2, 3 for 0, 90, 180, -90 degrees; -1 otherwise
  int32_t tx = 0, ty = 0;        // current text point
  int32_t lineX = 0, lineY = 0;  // start of the current line
  double alongScale = 1, acrossScale = 1;
  double tanSlant = 0;
  double centreX = 0, centreY = 0;  // vertical-writing centre
  bool vectorRates = true;
  bool outside = false;
  bool singleByteOnly = true;
  double widthFactor = 1, heightFactor = 1, spaceFactor = 1;
  // The current piece.
  std::string_view piece;
  int32_t n = 0;       // characters
  int32_t length = 0;  // line length L
  // Pen widening of stroke text.
  bool penWidened = false;
  TDcPen savedPen;
  std::u32string& chars;
  std::vector<int>& advances;
};

}  // namespace kv
