// TEXT, ATTRIB and MTEXT of the DXF reader as HPGL/2 labels.
//
// A text is taken to be written in the reader's DxfTextCharset: single-byte
// (0), Shift-JIS (128), Hangeul (129), GB2312 (134) or Big5 (136). Before a
// label is written its text is prepared for that set: a text of single-byte
// characters stays as it is (kind 48, the standard font, "SS"); a Japanese
// text becomes JIS X 0208 code pairs (kind 80) and a Korean or Chinese text
// full-width pairs of its set (kind 255), both drawn with the alternate
// font ("SA"). MTEXT's inline codes are read first (ParseMTextFormatting),
// and its paragraphs are wrapped to the reference width.
//
// The label state commands (direction, font, size, slant, spacing) are
// written only when they change (DxfTextState, one per read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dxf_records.h"

namespace kv {

class TDxfReader;

// Kinds of a prepared text.
inline constexpr int32_t kTextKindSingle = 48;  // single-byte, standard font
inline constexpr int32_t kTextKindJis = 80;     // JIS X 0208 pairs, alternate font
inline constexpr int32_t kTextKindWide = 255;   // full-width pairs of the charset, alternate font

// Converts UTF-8 into the code page of a character set (iconv), a
// character the code page lacks becoming "?". Keeps its converter open
// between calls.
class TDxfTextConverter {
 public:
  TDxfTextConverter() = default;
  ~TDxfTextConverter();
  TDxfTextConverter(const TDxfTextConverter&) = delete;
  TDxfTextConverter& operator=(const TDxfTextConverter&) = delete;

  std::string FromUtf8(std::string_view text, uint8_t charset);
  // One character by its code point.
  std::string FromCodePoint(uint32_t code, uint8_t charset);

 private:
  void* cd_ = nullptr;
  int charset_ = -1;
};

// The label state last written to the output.
struct DxfTextState {
  double angle = 0;              // degrees
  double width = 0, height = 0;  // of the last SI, centimetres
  double slant = 0;              // radians
  int32_t kind = kTextKindSingle;
  double extraChar = 1, extraLine = 1;
  std::string font;
  int32_t alternate = 0;  // the typeface of the last "AD1,1643,7,..." (0: none yet)
};

// What the text writers keep for one read.
struct TDxfTextContext {
  DxfTextState state;
  // The group 3 chunks of the MTEXT being read.
  std::string pendingMText;
  // $ACADVER is AC1021 or later: texts are UTF-8.
  bool utf8Texts = false;
  TDxfTextConverter converter;
};

// The values MTEXT's inline codes give; kDxfUnset (or -1, or empty) until
// a code sets them.
struct MTextFormatting {
  std::string font;
  int32_t colour = -1;
  double mainHeight = kDxfUnset, stackedHeight = kDxfUnset;
  double mainFactor = kDxfUnset, stackedFactor = kDxfUnset;
  double widthFactor = kDxfUnset;
  double tracking = kDxfUnset;
  double oblique = kDxfUnset;  // radians
  int32_t alignment = -1;
  bool hasStacked = false;
  std::string stacked;
};

// ---- character sets --------------------------------------------------------------------

// Symbols of the "%%" and "\U+" codes.
enum class TDxfSymbol : uint8_t { Degree, Diameter, PlusMinus, Percent };

// The symbol as the MTEXT parser and the scan insert it: the pair of the
// set (Shift-JIS for charset 128 and the other Shift-JIS-rule sets), or
// the Windows-1252 byte for charset 0.
std::string DxfSymbolBytes(TDxfSymbol symbol, uint8_t charset);
// The symbol as a TEXT label of the alternate font draws it: the pair of
// the set, for Shift-JIS rules its JIS X 0208 code.
std::string DxfSymbolForCharset(TDxfSymbol symbol, uint8_t charset);

// Whether b starts a double-byte character of the set (none in charset 0;
// the Shift-JIS ranges for every set but 129, 134 and 136).
bool IsTextLeadByte(uint8_t charset, uint8_t b);
// The code point of a whole "\U+XXXX" code whose backslash is at text[i],
// or -1; SymbolCodeAt: whether it is one of the exact codes \U+00B0,
// \U+2205 and \U+00B1.
int32_t UnicodeCodeAt(std::string_view text, std::size_t i);
bool SymbolCodeAt(std::string_view text, std::size_t i, TDxfSymbol& symbol);
// The byte of a "%%nnn" code's three characters (32..255), or -1.
int PercentCodeValue(std::string_view three);

// One pass over a text: "\U+XXXX" codes become their characters, other
// backslashes with six bytes after them are dropped, double-byte pairs are
// kept whole, a byte the set cannot start a character with becomes "?".
// wide tells whether it holds double-byte characters or half-width
// katakana. Code page 1252 (charset 0) stays single-byte, and its
// characters the single-byte stroke font lacks take stand-ins (accented
// capitals their base letters). codesRead: the text is what the MTEXT
// parser left, whose backslashes are characters.
std::string ScanDxfTextBytes(std::string_view text, uint8_t charset, TDxfTextConverter& conv, bool& wide,
                             bool codesRead = false);
// Scans text (in place) and converts it for its kind; returns the kind.
int32_t PrepareDxfTextKind(std::string& text, uint8_t charset, TDxfTextConverter& conv,
                           bool codesRead = false);

// ---- MTEXT -------------------------------------------------------------------------------

// The main text of an MTEXT (still to be prepared) with its inline codes
// read into f.
std::string ParseMTextFormatting(std::string_view text, uint8_t charset, TDxfTextConverter& conv,
                                 MTextFormatting& f);

struct TWrappedText {
  std::string text;
  int32_t lines = 1;
  int32_t firstLength = 0;           // characters of the first line
  int32_t longest = 0;               // characters of the longest line
  std::vector<int32_t> lineLengths;  // characters of each line, in order
  double width = 0;                  // the reference width, set when it was 0
};
// Breaks a prepared text at its last space that fits the reference width
// (0: not at all) and turns non-breaking markers into spaces.
TWrappedText WrapMTextLines(std::string_view text, int32_t kind, uint8_t charset, double refWidth,
                            double pitch);
// The move of the insertion point for an attachment point (1..9).
void OffsetForAttachment(int32_t attachment, double refWidth, double firstLineWidth, double blockHeight,
                         double height, double& dx, double& dy);

// ---- fonts ---------------------------------------------------------------------------------

// The family of a font file name ("romans.shx", "Arial.ttf"); empty for the
// interpreter's stroke font. The name is in the charset's code page.
std::string MapDxfFontName(std::string_view file, uint8_t charset);

// ---- TEXT codes ------------------------------------------------------------------------------

// One piece of a single-byte TEXT: plain characters, then at most one
// symbol (hasSymbol). pos advances past both.
// A plain part, then at most one of: a symbol from the double-byte font,
// or an accented capital the single-byte font lacks (its base letter with
// an ASCII mark drawn over it, or under it for the cedilla).
struct TTextSegment {
  std::string plain;
  bool hasSymbol = false;
  TDxfSymbol symbol = TDxfSymbol::Degree;
  char accentBase = 0, accentMark = 0;
};
// A prepared single-byte TEXT holds an accented capital as this byte, the
// base letter and the mark, and a code page 1252 degree, plus-minus or
// diameter sign as the other byte and the letter of its "%%" code (so that
// a "%" before it cannot take it into another code).
inline constexpr char kAccentMarker = '\x02';
inline constexpr char kSymbolMarker = '\x04';
TTextSegment NextTextSegment(std::string_view text, std::size_t& pos);
// The "%%" codes of a converted (kind 80 or 255) text, written in
// full-width characters.
std::string ExpandFullWidthPercentCodes(std::string_view text, uint8_t charset);
int32_t CountDxfTextCharacters(std::string_view text, int32_t kind, uint8_t charset);

// The labels a TEXT (mtext false) or MTEXT text is drawn as, in order:
// their bytes and kinds as the writers give them, the MTEXT not wrapped.
struct TDxfLabelText {
  int32_t kind = kTextKindSingle;
  std::string text;
};
std::vector<TDxfLabelText> DxfLabelTexts(TDxfTextContext& context, std::string_view raw, bool mtext,
                                         uint8_t charset);

// ---- the reader's handlers -----------------------------------------------------------------

// The TEXT record of the open item's values (ATTRIB: its own defaults and
// its vertical justification group).
DL_TextData CollectTextRecord(const TDxfReader& r, double defaultHeight, double defaultWidth,
                              int32_t vJustificationCode);

// Font names lose '"' and control bytes (they go into a quoted command).
void RemoveFontNameControls(std::string& name);

// Shared by the text preparation and the label writers: whether a set
// follows the Shift-JIS rules (every set but Hangeul, GB2312 and Big5),
// and the family and typeface number of a double-byte set's default font.
namespace dxf_text {
bool IsSjisRules(uint8_t charset);
std::string DefaultFamily(uint8_t charset);
int TypefaceNumber(uint8_t charset);
}  // namespace dxf_text

}  // namespace kv
