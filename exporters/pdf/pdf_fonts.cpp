#include "exporters/pdf/pdf_fonts.h"

#include <cmath>
#include <cstdio>

#include "text/charset.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr int32_t kFallbackSimpleWidth = 575;
constexpr int32_t kFallbackSimpleDescent = -305;
constexpr int32_t kFallbackCidWidth = 479;

// Each width right-aligned in three characters and followed by a blank,
// with CR LF after every sixteenth of the run.
void AppendWidthRun(std::string& out, const std::array<int32_t, 256>& widths, int first, int last) {
  char buffer[16];
  for (int code = first, n = 1; code <= last; ++code, ++n) {
    const int len = std::snprintf(buffer, sizeof buffer, "%3d ", int(widths[std::size_t(code)]));
    out.append(buffer, std::size_t(len));
    if (n % 16 == 0) out += "\r\n";
  }
}

// The descriptor of a definition; bold appends ",Bold" to the base name and
// sets the flag 262144. The descent is the bounding box's top value (its
// second), the ascent and cap height are the same value.
void MakeDescriptor(TPDFFontDef& def, int32_t flags, std::array<int32_t, 4> box, int32_t ascent) {
  def.DescriptorDef = std::make_unique<TPDFFontDescriptorDef>();
  TPDFFontDescriptorDef& d = *def.DescriptorDef;
  d.Flags = flags;
  if (def.Bold) {
    def.BaseFontName += ",Bold";
    d.Flags += 262144;
  }
  d.FontName = def.BaseFontName;
  d.Descent = box[1];
  d.FontBBox = box;
  d.StemV = 78;
  d.ItalicAngle = 0;
  d.CapHeight = ascent;
  d.Ascent = ascent;
}

void AppendHex(std::string& out, uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

bool IsComposite(uint8_t charset) { return IsDoubleByteCharset(charset); }

}  // namespace

int32_t RoundHalfEven(double v) {
  const double r = std::nearbyint(v);  // the default rounding mode: halves to even
  if (!(r > -2147483648.0 && r < 2147483647.0)) return r > 0 ? INT32_MAX : INT32_MIN;
  return int32_t(r);
}

bool IsCompositeFontCharset(uint8_t charset) { return IsComposite(charset); }

TPDFFontDef::TPDFFontDef(std::string_view faceName, uint8_t charset, bool bold)
    : FaceName(faceName), Charset(charset), Bold(bold ? 1 : 0) {}

int32_t TPDFFontDef::CharWidth(uint8_t code) const {
  return DescendantDef ? DescendantDef->CharWidth(code) : Widths[code];
}

std::string TPDFTrueTypeFontDef::GetFontDict() const {
  return "/Subtype /TrueType\r\n/BaseFont /" + BaseFontName + "\r\n/FirstChar " + std::to_string(FirstChar) +
         "\r\n/LastChar " + std::to_string(LastChar) + "\r\n/Widths " + WidthsText + "\r\n/Encoding /" +
         EncodingName + "\r\n";
}

std::string TPDFType0FontDef::GetFontDict() const {
  return "/Subtype /Type0\r\n/BaseFont /" + BaseFontName + "\r\n/Encoding /" + EncodingName + "\r\n";
}

std::string TPDFCID2FontDef::GetFontDict() const {
  return "/Subtype /CIDFontType2\r\n/BaseFont /" + BaseFontName + "\r\n/WinCharSet /" +
         std::to_string(WinCharSet) + "\r\n/CIDSystemInfo <<\r\n" + SystemInfoText + "\r\n>>\r\n/DW " +
         std::to_string(DefaultWidth) + "\r\n/W " + WidthsText + "\r\n";
}

TCenturyFontDef::TCenturyFontDef(std::string_view faceName, uint8_t charset, bool bold,
                                 TFontMetricsProvider& metrics)
    : TPDFTrueTypeFontDef(faceName, charset, bold) {
  SubtypeName = "TrueType";
  // Blanks are removed. A delimiter, "#" or a control byte would end the
  // name or break the file (face names come from drawings), so those are
  // written as "#" and two hexadecimal digits; every other byte stands.
  for (const char c : FaceName) {
    const auto b = uint8_t(c);
    if (c == ' ') continue;
    if (b < 0x20 || b == 0x7F || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) {
      BaseFontName += '#';
      AppendHex(BaseFontName, b);
    } else {
      BaseFontName += c;
    }
  }
  // A font without a face name (none chosen in the settings) is named by a
  // standard face: a nameless font lets each viewer draw what it likes.
  if (BaseFontName.empty()) BaseFontName = "Arial";
  FirstChar = 31;
  LastChar = 255;
  EncodingName = "WinAnsiEncoding";

  int32_t maxWidth = kFallbackSimpleWidth, descent = kFallbackSimpleDescent, pitch = 0;
  TFontMeasure m;
  if (metrics.Measure(FaceName, Charset, m)) {
    const int32_t em = m.ascent - m.internalLeading;
    const double scale = em > 0 ? 710.0 / em : 1000.0;
    maxWidth = 0;
    for (int code = 31; code <= 255; ++code) {
      const int32_t w = RoundHalfEven(m.advance[std::size_t(code)] * scale);
      Widths[std::size_t(code)] = w;
      if (w > maxWidth) maxWidth = w;
    }
    descent = -RoundHalfEven(m.descent * scale);
    pitch = m.variablePitch ? 1 : 0;
  } else {
    for (int code = 31; code <= 255; ++code) Widths[std::size_t(code)] = kFallbackSimpleWidth;
  }

  WidthsText = "[ ";
  AppendWidthRun(WidthsText, Widths, 31, 255);
  WidthsText += "]";

  MakeDescriptor(*this, 32 + pitch, {0, descent, maxWidth, 1000}, 1000);
}

std::string CompositeBaseFontName(std::string_view faceName, uint8_t charset) {
  if (!faceName.empty() && faceName[0] == '@') faceName.remove_prefix(1);
  if (faceName.empty()) {
    // No face chosen: the standard face of the character set.
    switch (charset) {
      case 134: return "SimSun";
      case 129: return "Batang";
      case 136: return "MingLiU";
      default: return "MS-Mincho";
    }
  }
  std::string bytes(faceName);
  bool ascii = true;
  for (const char c : faceName) ascii = ascii && uint8_t(c) < 0x80;
  std::string converted;
  if (!ascii && IsUtf8Text(faceName) &&
      ConvertTextEncoding("UTF-8", CharsetCodePageName(charset), faceName, converted))
    bytes = converted;
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    out += '#';
    AppendHex(out, uint8_t(c));
  }
  return out;
}

TMSMincyoFontDef::TMSMincyoFontDef(std::string_view faceName, uint8_t charset, bool bold,
                                   TFontMetricsProvider& metrics)
    : TPDFType0FontDef(faceName, charset, bold) {
  SubtypeName = "Type0";
  const bool vertical = !FaceName.empty() && FaceName[0] == '@';
  BaseFontName = CompositeBaseFontName(FaceName, Charset);
  if (Bold) BaseFontName += ",Bold";
  switch (Charset) {
    case 134: EncodingName = "GBK-EUC"; break;
    case 129: EncodingName = "KSCms-UHC-HW"; break;
    case 136: EncodingName = "ETenms-B5"; break;
    default: EncodingName = "90msp-RKSJ"; break;
  }
  EncodingName += vertical ? "-V" : "-H";
  DescendantDef = std::make_unique<TMSMincyoDFontDef>(FaceName, Charset, Bold != 0, metrics);
}

TMSMincyoDFontDef::TMSMincyoDFontDef(std::string_view faceName, uint8_t charset, bool bold,
                                     TFontMetricsProvider& metrics)
    : TPDFCID2FontDef(faceName, charset, bold) {
  SubtypeName = "CIDFontType2";
  BaseFontName = CompositeBaseFontName(FaceName, Charset);
  WinCharSet = Charset;
  SystemInfoText = "/Registry(Adobe)\r\n";
  switch (Charset) {
    case 134: SystemInfoText += "/Ordering(GB1)\r\n/Supplement 2"; break;
    case 129: SystemInfoText += "/Ordering(Korea1)\r\n/Supplement 1"; break;
    case 136: SystemInfoText += "/Ordering(CNS1)\r\n/Supplement 0"; break;
    default: SystemInfoText += "/Ordering(Japan1)\r\n/Supplement 2"; break;
  }
  DefaultWidth = 1000;
  Widths[0] = 1000;

  int32_t pitch = 1;
  TFontMeasure m;
  const bool measured = metrics.Measure(FaceName, Charset, m);
  const int32_t em = m.ascent - m.internalLeading;
  const double scale = em > 0 ? 1000.0 / em : 1000.0;
  for (int code = 32; code <= 223; ++code) {
    if (code > 125 && code < 160) continue;
    Widths[std::size_t(code)] =
        measured ? RoundHalfEven(m.advance[std::size_t(code)] * scale) : kFallbackCidWidth;
  }
  if (measured) pitch = m.variablePitch ? 1 : 0;

  // The widths of the single-byte codes go to the CIDs the character set's
  // CMap gives them: 0x20-0x7E from CID 1 in Japan1 and CNS1, from 8094 in
  // Korea1; in GB1 the blank is CID 7716 and 0x21-0x7E start at 814. The
  // half-width katakana (CIDs 326-389) and the blank of CID 631 exist only
  // in Japan1.
  WidthsText = "[\r\n";
  switch (Charset) {
    case 134:
      WidthsText += "814 [ ";
      AppendWidthRun(WidthsText, Widths, 33, 125);
      WidthsText += "]\r\n7716 [ ";
      AppendWidthRun(WidthsText, Widths, 32, 32);
      WidthsText += "]\r\n";
      break;
    case 129:
    case 136:
      WidthsText += Charset == 129 ? "8094 [ " : "1 [ ";
      AppendWidthRun(WidthsText, Widths, 32, 125);
      WidthsText += "]\r\n";
      break;
    default:
      WidthsText += "1 [ ";
      AppendWidthRun(WidthsText, Widths, 32, 125);
      WidthsText += "]\r\n326 [";
      AppendWidthRun(WidthsText, Widths, 160, 223);
      WidthsText += "]\r\n631 631 " + std::to_string(Widths[32]) + "\r\n";
      break;
  }
  WidthsText += "]\r\n";

  MakeDescriptor(*this, 4 + pitch, {-143, -143, 1015, 872}, 872);
}

std::unique_ptr<TPDFFontDef> CreateFontDef(uint8_t charset, std::string_view faceName, bool bold,
                                           TFontMetricsProvider& metrics) {
  if (IsComposite(charset)) return std::make_unique<TMSMincyoFontDef>(faceName, charset, bold, metrics);
  return std::make_unique<TCenturyFontDef>(faceName, charset, bold, metrics);
}

}  // namespace kv
