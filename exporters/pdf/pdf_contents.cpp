// The operations of a page's content stream: paths, colours, clips, images
// and text, each one operator text through WriteOperator.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "exporters/pdf/pdf_maker.h"

namespace kv {

namespace {

// A value as a count of 10^-decimals units, written with that count's
// digits at out (at most 24 characters); returns the end.
char* FixedNumber(char* out, double v, int decimals, double scale) {
  // Rounding to a whole count first makes the digits exact integers; scale has to be 10 to the
  // power decimals. With two decimals 12.5 becomes 1250 and is written "12.5".
  double q = std::round(v * scale);
  if (!std::isfinite(q)) q = 0;
  // The bound keeps the conversion to long long defined and the count within 16 digits, which the
  // digit buffer holds.
  q = std::clamp(q, -9.0e15, 9.0e15);
  auto n = static_cast<long long>(q);
  // Tiny negatives end here too: -0.001 at two decimals gives "0", not "-0".
  if (n == 0) {
    *out++ = '0';
    return out;
  }
  if (n < 0) {
    *out++ = '-';
    n = -n;
  }
  char digits[24];
  // Digits are stored lowest first, then padded with zeros until one stands before the point. 0.05
  // gives the count 5, stored as 5, 0, 0 and written "0.05".
  int k = 0;
  for (; n > 0; n /= 10) digits[k++] = char('0' + n % 10);
  // digits[0 .. decimals) are the fraction, least significant first.
  while (k <= decimals) digits[k++] = '0';
  for (int i = k - 1; i >= decimals; --i) *out++ = digits[i];
  int last = 0;  // the lowest fraction digit that is not a trailing zero
  while (last < decimals && digits[last] == '0') ++last;
  if (last < decimals) {
    *out++ = '.';
    for (int i = decimals - 1; i >= last; --i) *out++ = digits[i];
  }
  return out;
}

std::string FixedNumber(double v, int decimals, double scale) {
  char buffer[32];
  return std::string(buffer, FixedNumber(buffer, v, decimals, scale));
}

// "x y <op>\r" with N2 values, without a heap string.
struct TPointText {
  char text[64];
  std::size_t size;
  TPointText(double x, double y, char op) {
    char* p = FixedNumber(text, x, 2, 100);
    *p++ = ' ';
    p = FixedNumber(p, y, 2, 100);
    *p++ = ' ';
    *p++ = op;
    *p++ = '\r';
    size = std::size_t(p - text);
  }
  std::string_view view() const { return {text, size}; }
};

// Red, green and blue of a colour value as fractions of 1.
void Components(uint32_t color, double& r, double& g, double& b) {
  // Red sits in the lowest byte, so 0x0000FF is pure red; the top byte is ignored.
  r = (color & 0xFF) / 255.0;
  g = ((color >> 8) & 0xFF) / 255.0;
  b = ((color >> 16) & 0xFF) / 255.0;
}

std::string RgbText(uint32_t color) {
  double r, g, b;
  Components(color, r, g, b);
  return PdfNumber2(r) + " " + PdfNumber2(g) + " " + PdfNumber2(b);
}

std::string CmykText(uint32_t color) {
  if ((color & 0xFFFFFF) == 0) return "0 0 0 1";
  double r, g, b;
  Components(color, r, g, b);
  const double k = std::min({1 - r, 1 - g, 1 - b});
  double c = 0, m = 0, y = 0;
  // Black has k = 1 and would divide by zero, so its inks stay 0. Pure red has k = 0 and comes out
  // as "0 1 1 0".
  if (k < 1) {
    c = (1 - r - k) / (1 - k);
    m = (1 - g - k) / (1 - k);
    y = (1 - b - k) / (1 - k);
  }
  return PdfNumber3(c) + " " + PdfNumber3(m) + " " + PdfNumber3(y) + " " + PdfNumber3(k);
}

}  // namespace

std::string PdfNumber2(double v) { return FixedNumber(v, 2, 100); }
std::string PdfNumber3(double v) { return FixedNumber(v, 3, 1000); }

// Tells whether c can open a two-byte character. Second bytes may lie in the same ranges, so a
// scan must step over the byte after a lead, as TextWidth does with its trail flag.
bool PdfIsLeadByte(uint8_t charset, uint8_t c) {
  switch (charset) {
    case 128: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
    case 134: return c >= 0x81 && c <= 0xFE;
    case 136: return (c >= 0xA1 && c <= 0xC6) || (c >= 0xC9 && c <= 0xF9);
    case 129: return c >= 0x81 && c <= 0xFD;
    default: return false;
  }
}

void TPDFContents::MoveTo(double x, double y) {
  WriteOperator(PdfNumber2(x) + " " + PdfNumber2(y) + " m\r", 'm');
}
void TPDFContents::LineTo(double x, double y) {
  WriteOperator(PdfNumber2(x) + " " + PdfNumber2(y) + " l\r", 'l');
}
void TPDFContents::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  WriteOperator(PdfNumber2(x1) + " " + PdfNumber2(y1) + " " + PdfNumber2(x2) + " " + PdfNumber2(y2) + " " +
                    PdfNumber2(x3) + " " + PdfNumber2(y3) + " c\r",
                'c');
}
void TPDFContents::ClosePath() { WriteOperator("h\r", 'h'); }
void TPDFContents::Stroke() { WriteOperator("S\r", 'S'); }
void TPDFContents::FillStroke() { WriteOperator("B\r", 'B'); }
void TPDFContents::EoFillStroke() { WriteOperator("B*\r", 'B'); }
void TPDFContents::SetLineWidth(double width) { WriteOperator(PdfNumber2(width) + " w\r", 'w'); }
void TPDFContents::SetLineJoin(uint8_t style) { WriteOperator(std::to_string(style) + " j\r", 'j'); }
void TPDFContents::SetLineCap(uint8_t style) { WriteOperator(std::to_string(style) + " J\r", 'J'); }
void TPDFContents::SetOverprint(bool on) { WriteOperator(on ? "/GS1 gs \r" : "/GS0 gs \r", 'g'); }

// Upper-case operators set the stroking colour; their lower-case forms in SetFillColor set the
// filling one.
void TPDFContents::SetStrokeColor(uint32_t color) {
  if (maker_.CMYK)
    WriteOperator(CmykText(color) + " K \r", 'K');
  else
    WriteOperator(RgbText(color) + " RG \r", 'R');
}

void TPDFContents::SetFillColor(uint32_t color) {
  if (maker_.CMYK)
    WriteOperator(CmykText(color) + " k \r", 'k');
  else
    WriteOperator(RgbText(color) + " rg \r", 'r');
}

// A pattern the maker does not have falls back to a solid fill. Otherwise the colour precedes the
// pattern's name, so one pattern serves every colour.
void TPDFContents::SetPatternFill(int kind, uint32_t color) {
  if (!maker_.GetPattern(kind)) {
    SetFillColor(color);
    return;
  }
  WriteOperator("/Cs1 cs \r" + RgbText(color) + " /P" + std::to_string(kind) + " scn \r", 'c');
}

// With clip set, the rectangle becomes the clip region; without it, "s" closes and strokes the
// outline. The state is saved only for the first clip, so a further one before ResetClip narrows
// the region already in force.
void TPDFContents::ClipRect(bool clip, double x1, double y1, double x2, double y2) {
  if (clip && !ClipActive) {
    WriteOperator("q\r", 'q');
    ClipActive = 1;
  }
  MoveTo(x1, y1);
  LineTo(x1, y2);
  LineTo(x2, y2);
  LineTo(x2, y1);
  LastOperator = ' ';
  if (clip) {
    WriteOperator("W\r", 'W');
    // W takes effect with the next painting operator; "n" ends the path without drawing it.
    WriteOperator("n\r", 'n');
  } else {
    WriteOperator("s\r", 's');
  }
}

// Q brings back the whole graphics state saved at the first clip, so colours and line widths set
// since then are lost as well. The flag keeps q and Q paired.
void TPDFContents::ResetClip() {
  if (!ClipActive) return;
  WriteOperator("Q\r", 'Q');
  ClipActive = 0;
}

// The flag is ignored. The path is filled with the current fill colour and gets no outline.
void TPDFContents::FillRect(bool, double x1, double y1, double x2, double y2) {
  MoveTo(x1, y1);
  LineTo(x1, y2);
  LineTo(x2, y2);
  LineTo(x2, y1);
  LastOperator = ' ';
  WriteOperator("h\r", 'h');
  WriteOperator("f\r", 'f');
}

TPdfStatus TPDFContents::DrawImage(int32_t n, double x, double y, double width, double height) {
  if (n < 0 || n >= maker_.ImageCount()) return {kPdfInvalidXObject};
  // An open path ending in a line is painted first, because PDF allows no q or cm between building
  // a path and painting it.
  if (LastOperator == 'l') WriteOperator("S\r", 'S');
  WriteOperator("q\r", 'q');
  // An image occupies the unit square, so the matrix stretches it to width by height with its
  // lower left corner at x, y. The surrounding q and Q confine the matrix to this image.
  WriteOperator(
      PdfNumber2(width) + " 0 0 " + PdfNumber2(height) + " " + PdfNumber2(x) + " " + PdfNumber2(y) + " cm\r",
      'c');
  WriteOperator("/Im" + std::to_string(n) + " Do\r", 'D');
  WriteOperator("Q\r", 'Q');
  return {};
}

TPdfStatus TPDFContents::TextOut(std::string_view text, double x, double y) {
  TPdfStatus status;
  // The font is resolved before BT, so a failure leaves no half-written text object.
  TPDFFont* font = maker_.FindOrCreateFont(FontCharset, FontName, FontBold != 0, &status);
  if (!font) return status;
  WriteOperator("BT\r", 'B');
  WriteOperator("/F" + std::to_string(font->ResourceNumber) + " " + PdfNumber2(FontSize) + " Tf\r", 'T');
  // Glyphs are painted with the fill colour, which stays set after ET for later fills.
  SetFillColor(TextColor);
  WriteOperator(PdfNumber2(0.7 * CharSpacing) + " Tc\r", 'T');
  WriteOperator(std::to_string(HorzScale) + " Tz\r", 'T');
  constexpr double kRad = 0.0174532925199433;
  const double c = std::cos(TextAngle * kRad), s = std::sin(TextAngle * kRad);
  // A plain rotation: 90 degrees gives 0 1 -1 0, text running upwards. Mirroring negates the first
  // column, and a slant adds its tangent times the baseline direction to the second; at angle 0 a
  // slant of 45 degrees gives 1 0 1 1.
  double a = c, b = s, cc = -s, d = c;
  if (TextSlant == 0) {
    if (TextMirror) a = -c, b = s, cc = s, d = c;
  } else {
    double t = std::tan(TextSlant * kRad);
    // The tangent grows without bound near 90 degrees, so it is capped where 100 times its value
    // still fits a 32-bit integer. The negated test catches a NaN too.
    if (!(std::fabs(100 * t) <= 2147483647.0)) t = t > 0 ? 21474836 : -21474836;
    if (TextMirror)
      a = -c, b = s, cc = s - c * t, d = c + s * t;
    else
      cc = c * t - s, d = s * t + c;
  }
  WriteOperator(PdfNumber2(a) + " " + PdfNumber2(b) + " " + PdfNumber2(cc) + " " + PdfNumber2(d) + " " +
                    PdfNumber2(x) + " " + PdfNumber2(y) + " Tm\r",
                'T');
  auto show = [&](std::string_view line) {
    // One lead byte turns the whole line into a hexadecimal string, where second bytes equal to a
    // backslash or parenthesis need no escape. Bytes 82 A0 in charset 128 become "<82A0> Tj".
    bool lead = false;
    for (std::size_t i = 0; i < line.size() && !lead; ++i) {
      if (PdfIsLeadByte(FontCharset, uint8_t(line[i]))) lead = true;
    }
    std::string op;
    op.reserve(line.size() * 2 + 8);
    if (!lead) {
      op.push_back('(');
      for (const char ch : line) {
        // Unescaped, these characters would end the string early or alter it.
        if (ch == '(' || ch == ')' || ch == '\\') op += '\\';
        op += ch;
      }
      op += ") Tj\r";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      op.push_back('<');
      for (const char ch : line) {
        op += kHex[uint8_t(ch) >> 4];
        op += kHex[uint8_t(ch) & 15];
      }
      op += "> Tj\r";
    }
    WriteOperator(op, 'T');
  };
  // Lines end at CR (CR LF is one break); T* goes between two shown lines.
  bool first = true, leadingSet = false;
  auto line = [&](std::string_view l) {
    if (!first) {
      if (!leadingSet) {
        // Without a leading each T* would print over the line before.
        WriteOperator(PdfNumber2(FontSize) + " TL\r", 'T');
        leadingSet = true;
      }
      // T* moves in text space, so further lines follow the rotation and slant of the matrix.
      WriteOperator("T*\r", 'T');
    }
    first = false;
    show(l);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    line(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A CR at the very end opens no further line: "A\r" shows only A. An empty text still shows one
  // empty string.
  if (start < text.size() || text.empty()) line(text.substr(start));
  WriteOperator("ET\r", 'E');
  return status;
}

double TPDFContents::TextWidth(std::string_view text, TPdfStatus* status) {
  TPDFFont* font = maker_.FindOrCreateFont(FontCharset, FontName, FontBold != 0, status);
  if (!font) return 0;
  // Code 0 supplies the width of a full double-byte character, and each of its two bytes adds
  // half. With a width of 1000 and size 10 that is 5 + 5.
  const float w0 = float(font->CharWidth(0));
  float width = 0;
  bool trail = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t i = k + 1;
    const auto c = uint8_t(text[k]);
    if (trail) {
      // Spacing is counted before a character but not before the first: a leading double-byte
      // character finishes at i = 2 and adds none.
      width += i > 2 ? w0 / 2 * FontSize / 1000 + CharSpacing : w0 / 2 * FontSize / 1000;
      trail = false;
    } else if (PdfIsLeadByte(FontCharset, c)) {
      width += w0 / 2 * FontSize / 1000;
      trail = true;
    } else {
      if (i > 1) width += float(HorzScale) * CharSpacing / 100;
      // Widths are thousandths of the font size: 500 at size 10 and a horizontal scale of 100 adds
      // 5.
      width += float(font->CharWidth(c)) * FontSize / 1000 * float(HorzScale) / 100;
    }
  }
  return width;
}

}  // namespace kv
