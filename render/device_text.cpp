// Label lines on a device's own text facility: system fonts on the canvas
// devices, system-font outlines drawn as lines, and the text of the PDF,
// DXF, IGES and SXF writers.
#include <algorithm>
#include <cmath>

#include "model/numeric.h"
#include "render/devices.h"
#include "render/text_frame.h"
#include "text/charset.h"
#include "text/face_match.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

// Draws one piece of a label line by choosing a face, preparing the piece's bytes and handing
// characters or byte runs to the device. DrawWindowsFontText gives control to the device, which
// calls back the routine that suits it. The canvas and outline routines decode the piece into
// chars, while the PDF and CAD routines keep bytes and place them through PlaceWriterText. The
// frame carries the shared state: the record, the angle, the spacing and buffers that are
// overwritten as they are reused. Position moves on even when nothing is drawn, through
// MoveToLineEnd or, for outlines, Advance.
int32_t R32(double v) { return RoundClamp(v, -2000000000, 2000000000); }

// Brings an angle in degrees into -180 to 180, both ends included: 270 gives -90, and -180 stays
// as it is.
double ReduceAngle(double a) {
  a = std::fmod(a, 360.0);
  if (a > 180) a -= 360;
  if (a < -180) a += 360;
  return a;
}

// Reverses the characters of a text in place: single bytes, or byte pairs
// (an odd last byte is dropped).
void ReverseTextCharacters(std::string& text, bool pairs) {
  if (!pairs) {
    std::reverse(text.begin(), text.end());
    return;
  }
  // The length must be even before pairs are swapped. Bytes keep their order inside a pair, so the
  // bytes ABCD become CDAB and the characters stay readable.
  text.resize(text.size() & ~std::size_t(1));
  const std::size_t n = text.size() / 2;
  for (std::size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    std::swap(text[2 * i], text[2 * (j - 1)]);
    std::swap(text[2 * i + 1], text[2 * (j - 1) + 1]);
  }
}

}  // namespace

// The label's own face wins only when label fonts come first, its index is within 1 to 64 and the
// table entry is not empty. Otherwise the settings decide.
void TTextFrame::ChooseFont(std::string& face, uint8_t& charset, bool& namedFont) const {
  namedFont = false;
  if (f.Context().LabelFontsFirst() && rec.fontNameIndex >= 1 && rec.fontNameIndex <= 64) {
    const std::string& name = f.drawing().label.FontNameTable[rec.fontNameIndex - 1];
    if (!name.empty()) {
      face = name;
      charset = rec.fontNumber;
      namedFont = true;
      return;
    }
  }
  // Choices are stored as two pairs, single-byte before double-byte: an odd FontPair with the
  // double-byte method takes entry 1 * 2 + 1 = 3.
  const TFontChoice& c = s.TextFontNames[(st.FontPair & 1) * 2 + (DoubleByteMethod() ? 1 : 0)];
  face = c.Name;
  charset = c.Charset;
}

// The caller gets the charset of the chosen font unchanged, even when it is 0; the charset of the
// text's set stands in for 0 only while the family is looked up.
TDcFont TTextFrame::ChooseSystemFont(uint8_t& charset) const {
  std::string face;
  bool named = false;
  ChooseFont(face, charset, named);
  TDcFont font;
  // A face that is not installed: fontconfig's match for it in the
  // language of the text, as the platform's font mapper would pick.
  font.face = DrawnFamily(face, charset != 0 ? charset : DoubleByteCharsetOfSet(set));
  return font;
}

void TTextFrame::DecodePiece(std::string_view text, uint8_t charset) {
  // Double-byte text is decoded by its own set, whatever charset the font has; the font's charset
  // counts only for single-byte text.
  const bool dbl = !singleByteOnly && IsDoubleByteLabelSet(set);
  DecodeLabelText(text, dbl ? DoubleByteCharsetOfSet(set) : charset, dbl, chars);
}

// In vertical Japanese writing the horizontal bar "―" stands upright as "｜".
std::string_view TTextFrame::PrepareText(uint8_t charset, bool reverse) {
  // The returned view points into st.Text, so it holds only until the next call or another change
  // of that string.
  std::string& t = st.Text;
  t.assign(piece);
  if ((rec.textPath == 1 || rec.textPath == 3) && charset == 128) {
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
      if (uint8_t(t[i]) == 0x81 && uint8_t(t[i + 1]) == 0x5C) t[i + 1] = char(0x62);
    }
  }
  if (reverse) ReverseTextCharacters(t, !singleByteOnly && IsDoubleByteLabelSet(set));
  return t;
}

// Selects the font, measures the run and writes it with justified advances. The caller's font is
// unchanged on return, though the context may be left with a fitted width.
void TTextFrame::DrawFontRun(TDeviceContext& dc, TDcFont& font, int32_t x, int32_t y, std::u32string_view run,
                             int32_t runLength, bool mirrored, bool fitWidth) {
  dc.SetFont(font);
  const int k = int(run.size());
  if (k == 0) return;
  advances.resize(std::size_t(k));
  dc.CharAdvances(run, advances.data());
  if (fitWidth && font.width > 0 && (k == 1 || !DoubleByteMethod())) {
    // The width is the average advance of the letters drawn, not of the
    // face: a line of capitals stretched to the face's (lowercase) average
    // would run over its length and its letters over each other. Lines of
    // double-byte text mix half and full widths and keep the face's.
    int64_t sum = 0;
    for (int i = 0; i < k; ++i) sum += advances[std::size_t(i)];
    if (sum > 0) {
      const int w = font.width;
      // Scales the requested width by requested over measured average. With width 10 and four
      // letters measuring 50 in total, the average is 12.5, so 10 * 10 * 4 / 50 = 8 is asked for.
      font.width = std::max(1, R32(double(w) * w * k / double(sum)));
      dc.SetFont(font);
      // Restoring the width lets a later run with this font start from the requested width and not
      // from this run's fitted one.
      font.width = w;
      // The first advances belong to the unfitted font and would justify the run wrongly. A single
      // character is written without advances and needs no second measurement.
      if (k > 1) dc.CharAdvances(run, advances.data());
    }
  }
  // On a printed page a negative width has already been turned into a half turn of the angle by
  // DrawCanvasFontText, so mirroring here would apply it twice.
  if (caps.pageText && !f.job().PreviewMode) mirrored = false;
  if (k == 1) {
    dc.TextOut(x, y, run, nullptr, mirrored);
    return;
  }
  const int extra = caps.noCharacterExtra ? 0 : dc.TextCharacterExtra();
  JustifyTextAdvances(advances.data(), k, runLength, extra);
  dc.TextOut(x, y, run, advances.data(), mirrored);
}

// The device picks the routine: by default it calls back DrawCanvasFontText, and the CAD devices
// call DrawCadText.
void TTextFrame::DrawWindowsFontText() { device.DrawFontText(*this); }

void TTextFrame::DrawCanvasFontText() {
  TDeviceContext* dc = f.Canvas();
  if (!dc) return MoveToLineEnd();
  dc->SetTextColor(f.Context().DevicePenColor(f.Context().CurrentPen));
  // Bit 128 of strokeWeight asks for an opaque background; the low seven bits hold the weight, so
  // they are masked off separately below.
  const bool opaque = (rec.strokeWeight & 128) != 0;
  dc->SetBkOpaque(opaque);
  if (opaque) dc->SetBkColor(f.Context().paperColor);
  dc->SetTextCharacterExtra(f.Context().WorldLengthToDevice(spacing));

  uint8_t charset = 0;
  TDcFont font = ChooseSystemFont(charset);
  const int32_t h = f.Context().WorldLengthToDevice(rec.height);
  int32_t w = f.Context().WorldLengthToDevice(rec.width);
  // Only the font's width is halved; the run length below is still computed from the full
  // rec.width.
  if (DoubleByteMethod()) w /= 2;
  const uint8_t path = rec.textPath;
  const bool vertical = path == 1 || path == 3;
  // The angle is kept in tenths of a degree until it is stored in the font. Path 2 turns the
  // letters by a half turn, and vertical text adds the record's rotation.
  double esc = path == 0 ? angle * 10 : path == 2 ? (angle - 180) * 10 : (angle + rec.rotation) * 10;
  esc = ReduceAngle(esc / 10) * 10;
  const TOutputJob& o = f.job();
  const bool printer = caps.pageText && !o.PreviewMode;
  const bool mirroredView = f.ViewMirrored();
  bool mirrored = false;
  if (w < 0) {
    w = -w;
    mirrored = true;
    // A negative width becomes a half turn on a printed page, but elsewhere a negated angle
    // together with the mirrored flag.
    esc = printer ? esc + 1800 : -esc;
  }
  if (caps.pageText && mirroredView) esc = 1800 - esc;
  if (printer) {
    if (o.PlotAngle == 2) esc += 900;
    // The printer's y axis runs upwards, so the sign is flipped after the page turn has been
    // added: 30 degrees on a turned page gives 300 + 900 = 1200, then -1200, which is -120
    // degrees.
    esc = -esc;
  } else if (o.PreviewMode && o.PlotAngle == 2) {
    // On a turned preview page the turn is 270 degrees when exactly one of the view and the text
    // is mirrored. Two mirrorings cancel out and leave 90.
    esc += mirroredView != mirrored ? 2700 : 900;
  }
  font.height = h;
  font.width = w;
  // Maps weight 0 to 400 and weight 7 to 800.
  font.weight = R32(RoundEven(((rec.strokeWeight & 127) + 7) / 14.0 * 800));
  font.italic = rec.slant != 0;
  font.angle = esc / 10;

  const bool japanese = charset == 128 || DoubleByteCharsetOfSet(set) == 128;
  DecodePiece(PrepareText(japanese ? 128 : 0, path == 2), charset);
  if (vertical) {
    DrawGdiVerticalText(*dc, font, mirrored);
    return MoveToLineEnd();
  }
  double dx = 0, dy = rec.height;
  if (path == 2) {
    // Path 2 starts at the far end with turned letters and reversed text: ABC is written as CBA
    // back towards the start, so A still lands first along the line.
    dx = length;
    dy = method == tmSystemFont ? -RoundEven(rec.height * 0.3) : 0;
  }
  int32_t wx, wy, X, Y;
  RotateTextOffset(dx, dy, wx, wy);
  f.Context().WorldToDevice(wx, wy, X, Y);
  if (h != 0 && w != 0 && f.player.penVisible) {
    // The run spans the widths and the gaps between them: for n = 5, width 10 and spacing 2 it is
    // 4 * 2 + 5 * 10 = 58 world units, converted to device units.
    const int32_t run =
        f.Context().WorldLengthToDevice(double(n - 1) * spacing + double(n) * std::abs(rec.width));
    DrawFontRun(*dc, font, X, Y, chars, run, mirrored, true);
  }
  MoveToLineEnd();
}

// Writes one character at a time, stepping by height plus spacing. With path 3, height 100 and
// spacing 10, characters start at 120, 230 and 340 along the line.
void TTextFrame::DrawGdiVerticalText(TDeviceContext& dc, TDcFont font, bool mirrored) {
  const double h = rec.height;
  double along = method == tmSystemFont ? -RoundEven(h * 0.1) : 0, across = 0;
  if (rec.textPath == 3) {
    along = RoundEven(h * 1.2);
    across = std::abs(rec.width);
  }
  const int32_t cell = f.Context().WorldLengthToDevice(std::abs(rec.width));
  if (font.height == 0 || font.width == 0 || !f.player.penVisible) return;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    int32_t wx, wy, X, Y;
    RotateTextOffset(along, across, wx, wy);
    f.Context().WorldToDevice(wx, wy, X, Y);
    DrawFontRun(dc, font, X, Y, std::u32string_view(chars).substr(i, 1), cell, mirrored, false);
    along += h + spacing;
  }
}

void TTextFrame::DrawOutlineText() {
  uint8_t charset = 0;
  TDcFont font = ChooseSystemFont(charset);
  // Outlines are taken at a large fixed size so that rounding their points to whole units costs
  // little; the two scales below bring them to the record's size.
  font.height = 4096;
  font.weight = (rec.strokeWeight & 1) ? 700 : 400;
  DecodePiece(piece, charset);
  const bool vertical = rec.textPath == 1 || rec.textPath == 3;
  TGlyphOutline g;
  for (const char32_t c : chars) {
    const bool has = GetGlyphOutline(font, c, g) && g.advance > 0;
    if (has) {
      // Each glyph is stretched so that its own advance fills rec.width, which gives narrow and
      // wide letters equal cells. StrokeTo receives glyph units, so both scales are set before the
      // first stroke.
      alongScale = rec.width / g.advance;
      const double cell = g.ascent + g.descent;
      acrossScale = method == tmSystemFont && cell > 0 ? rec.height / cell * 1.1 : rec.height / 4096.0;
      // Contours: lines and curves (ten points a segment), each closed
      // back to its start.
      double sx = 0, sy = 0, px = 0, py = 0;
      bool open = false;
      for (const TGlyphOutline::Element& e : g.elements) {
        switch (e.kind) {
          case TGlyphOutline::Move:
            // A contour is closed only when the next one begins, so the last one needs the same
            // closing stroke after the loop.
            if (open) StrokeTo(sx, sy, false);
            sx = px = RoundEven(e.x[0]);
            sy = py = RoundEven(e.y[0]);
            StrokeTo(sx, sy, true);
            open = true;
            break;
          case TGlyphOutline::Line:
            px = RoundEven(e.x[0]);
            py = RoundEven(e.y[0]);
            StrokeTo(px, py, false);
            break;
          case TGlyphOutline::Curve: {
            // A curve element holds only its two control points and its end. Its start is the
            // current point, which is why px and py must be kept up to date by each kind of
            // element.
            const TDcPoint p0{R32(px), R32(py)};
            const TDcPoint p1{R32(e.x[0]), R32(e.y[0])}, p2{R32(e.x[1]), R32(e.y[1])},
                p3{R32(e.x[2]), R32(e.y[2])};
            for (const TDcPoint& q : CubicSplinePoints(p0, p1, p2, p3)) StrokeTo(q.x, q.y, false);
            px = p3.x;
            py = p3.y;
            break;
          }
        }
      }
      if (open) StrokeTo(sx, sy, false);
    }
    double step;
    // A character without a usable outline draws nothing but still takes up its cell, so the
    // following characters keep their places.
    if (rec.rotation == 90)
      step = double(vertical ? rec.height : rec.width) + spacing;
    else
      step = has ? RoundEven(g.advance * alongScale) + spacing : double(rec.width) + spacing;
    Advance(step);
  }
}

// Calls put with an offset along and across the line and the bytes to write there: once per
// character for vertical text, otherwise once for the whole line.
template <class Put>
void TTextFrame::PlaceWriterText(std::string_view text, bool pairs, Put&& put) {
  if (rec.textPath == 1 || rec.textPath == 3) {
    double along = pairs ? RoundEven(rec.height * 0.85) : rec.height;
    const double across = rec.textPath == 3 ? std::abs(rec.width) : 0;
    const std::size_t step = pairs ? 2 : 1;
    // The bound keeps a lone last byte of paired text from being written. With pairs, height 200
    // and spacing 20, the offsets are 170, 390 and 610.
    for (std::size_t i = 0; i + step <= text.size(); i += step) {
      put(along, across, text.substr(i, step));
      along += double(rec.height) + spacing;
    }
    return;
  }
  double along = 0, across = 0;
  if (rec.textPath == 2) {
    along = length;
    across = RoundEven(rec.height * 0.8);
  }
  // This shift adds to the one for path 2: at height 100 the line lies 80 across with tmSystemFont
  // and 90 with another method.
  if (method != tmSystemFont) across += RoundEven(rec.height * 0.1);
  put(along, across, text);
}

void TTextFrame::DrawPdfText(TPdfDevice& w) {
  const uint32_t pen = f.job().PenColors[f.Context().CurrentPen];
  w.SetFillColor(s.BlackPenOutput ? f.Context().ColorRules().B(pen) : f.Context().ColorRules().O(pen));
  double spacingPt = f.Context().WorldLengthToDevice(spacing) * 0.001;
  const double sizePt = f.Context().WorldLengthToDevice(rec.height) * 0.001;
  double widthPt = f.Context().WorldLengthToDevice(std::abs(rec.width)) * 0.001;
  // These factors alter only the values used for the font; the fitting step below converts the
  // record's width and spacing afresh to get the true line length.
  if (method == tmSystemFontDouble) {
    spacingPt *= 1.45;
    widthPt *= 0.6;
  }
  const uint8_t path = rec.textPath;
  const bool vertical = path == 1 || path == 3;
  const double a = ReduceAngle(path == 0 ? angle : path == 2 ? angle - 180 : angle + rec.rotation);
  bool mirror = rec.width < 0;
  // A mirrored view and a negative width cancel each other.
  if (f.ViewMirrored()) mirror = !mirror;
  w.SetTextMirror(mirror);
  std::string face;
  uint8_t charset = 0;
  bool named = false;
  ChooseFont(face, charset, named);
  const bool pairs = !singleByteOnly && IsDoubleByteLabelSet(set);
  // Double-byte text in a font of another set (a single-byte choice, as
  // installed, or another double-byte set) takes a font of its own set, as
  // the canvas's font mapper does: a label's named face in that set, else
  // the double-byte choice when it is of that set, else the set's standard
  // face. Another set's font would write the byte pairs as its own
  // characters.
  if (pairs) {
    if (const uint8_t need = DoubleByteCharsetOfSet(set); need != 0 && need != charset) {
      // A label's named single-byte face keeps its name here, and only the charset is changed to
      // that of the text.
      if (!named || IsDoubleByteCharset(charset)) {
        const TFontChoice& c = s.TextFontNames[(st.FontPair & 1) * 2 + 1];
        face = c.Charset == need ? c.Name : std::string();
      }
      charset = need;
    }
  }
  // The width factors must be applied before the horizontal scale and the fit, which both use
  // widthPt. As the branches exclude each other, a face replaced here does not reach the last one,
  // so the first branch carries its own 0.9.
  if (named) {
    if (face == "Adobe Fangsong Std R" && charset == 128) {
      face = "ＭＳ ゴシック";
      widthPt *= method == tmSystemFont ? 0.42 * 0.9 : 0.42;
    } else if (face == "Times New Roman") {
      widthPt *= 1.25;
    } else if (face == "メイリオ") {
      face = "ＭＳ ゴシック";
      widthPt *= 0.6;
    } else if (face == "ＭＳ ゴシック" && method == tmSystemFont) {
      widthPt *= 0.9;
    }
  }
  w.SetFont(face, charset, sizePt, (rec.strokeWeight & 127) > 2);
  // Takes 0.6 of the size as the normal character width: width 6 at size 12 gives 6 / 7.2, or 83
  // percent. Vertical text keeps this scale, as the fit below is for horizontal lines.
  if (sizePt > 0.1) w.SetHorizontalScale(R32(RoundEven(widthPt / (sizePt * 0.6) * 100)));
  w.SetCharSpacing(spacingPt);
  w.SetTextAngle(a);
  w.SetTextSlant(rec.slant);
  const std::string_view text =
      PrepareText(charset == 128 || DoubleByteCharsetOfSet(set) == 128 ? 128 : 0, path == 2);
  // Invisible or tiny text is not written, but the font state is still set and the line end is
  // still reached.
  const bool drawable = sizePt > 0.1 && f.player.penVisible;
  auto put = [&](double along, double across, std::string_view t) {
    int32_t wx, wy, X, Y;
    RotateTextOffset(along, across, wx, wy);
    f.Context().WorldToDevice(wx, wy, X, Y);
    if (drawable && std::abs(X) < 3276700 && std::abs(Y) < 3276700) w.TextOut(X, Y, t);
  };
  if (!vertical && sizePt > 0.1 && n > 0) {
    // Fits the line to its width in the drawing.
    const double W = widthPt, S = spacingPt, hh = sizePt;
    const double wd = f.Context().WorldLengthToDevice(std::abs(rec.width)) * 0.001;
    const double sd = f.Context().WorldLengthToDevice(spacing) * 0.001;
    const double T = n * wd + (n - 1) * sd;
    w.SetHorizontalScale(R32(RoundEven(W / hh * 100)));
    // The text must be measured without character spacing, since the spacing is accounted for
    // separately in the fit.
    w.SetCharSpacing(0);
    const double avg = w.TextWidth(text) / n;
    if (avg != 0) {
      // With W 6, hh 12, n 10, S 1, T 69 and a measured average of 5, fit is 0.5 * (69 - 6.12) /
      // 50 = 0.629, a scale of 63 percent.
      const double fit = (W / hh) * (T - (n - 1) * S * 0.68) / (n * avg);
      if (fit != 0) {
        // PDF's horizontal scaling also stretches character spacing, so S is divided by the fit
        // beforehand to come out at its intended size.
        w.SetCharSpacing(S / fit);
        w.SetHorizontalScale(R32(RoundEven(fit * 100)));
      }
    }
  }
  PlaceWriterText(text, pairs, put);
  MoveToLineEnd();
}

void TTextFrame::DrawCadText(TCadDevice& w) {
  std::string face;
  uint8_t charset = 0;
  bool named = false;
  ChooseFont(face, charset, named);
  const uint8_t path = rec.textPath;
  // The writer gets a changed copy, so the frame's own record keeps its text and values for later
  // use.
  txtdatatyp copy = rec;
  copy.extraSpace = spacing;
  copy.charSet = set;  // the label's selected character set
  copy.direction = ReduceAngle(path == 0 ? angle : path == 2 ? angle - 180 : angle + rec.rotation);
  const bool pairs = !singleByteOnly && IsDoubleByteLabelSet(set);
  const std::string_view text =
      PrepareText(charset == 128 || DoubleByteCharsetOfSet(set) == 128 ? 128 : 0, path == 2);
  // The position stays in world coordinates, unlike the PDF path, which converts to device units
  // first. Vertical text makes one call per character, each with the length of the whole line.
  auto write = [&](double along, double across, std::string_view t) {
    int32_t wx, wy;
    RotateTextOffset(along, across, wx, wy);
    copy.text.assign(t);
    w.WriteLabelLine(f.Context(), copy, wx, wy, charset, length);
  };
  PlaceWriterText(text, pairs, write);
  MoveToLineEnd();
}

}  // namespace kv
