// The settings file: one value per line, lines ended by CR LF, the meaning
// of a line being its position. VisitSettingLines lists the 261 lines once;
// the writer and the reader walk the same list, so the two cannot drift.
//
// Value codes: I decimal int32; B byte (read: low byte kept); F flag "1"/"0"
// (read: any non-zero integer is true); T text; R a real right-aligned in a
// field with fixed decimals; E a real in the shortest form that reads back
// exactly; D2 two digits packed as units + 10 x tens.
#include "program/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "program/error_report.h"
#include "program/pen_tables.h"
#include "program/text_file.h"

namespace kv {

namespace {

// LoadSettings passes this bound, 1 048 576 bytes, to ReadFileBounded. SaveSettings uses a tighter
// one taken from the text it is about to write.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;
// A text longer than this is not a setting (paths included).
constexpr std::size_t kMaxTextLine = 4096;
// With kIntMax the default range of I, so a call without bounds accepts any int32 that parses.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
// As default bounds of R the infinities leave the range open, yet a NaN still fails, because it
// compares false with both ends.
constexpr double kInf = std::numeric_limits<double>::infinity();
// What AsWritten returns when its own text does not parse. Range tests against it come out false,
// so the value is refused.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Reals that must be positive (scales, pitches).
constexpr double kTiny = 1e-12;

// Has the same method names as TSettingsReader, so that VisitSettingLines compiles against either
// class. A value method must end exactly one line here and take exactly one line there; a method
// that emits two or none moves all the later values. Range arguments are accepted to match the
// reader's calls and have no effect on what is written.
class TSettingsWriter {
 public:
  std::string out;

  void EndLine() { out += "\r\n"; }
  // A text holding CR, LF or NUL would break the line structure, so it is replaced by an empty
  // line. The line count stays right and the setting reads back as an empty text.
  void T(const std::string& v) {
    if (IsSettingsText(v)) out += v;
    EndLine();
  }
  // Writes the value even when it lies outside the range given in VisitSettingLines. The reader
  // then refuses that line and the setting keeps the value it had before the load.
  void I(int32_t v, int32_t = kIntMin, int32_t = kIntMax) {
    AppendInt(out, v);
    EndLine();
  }
  void B(uint8_t v, int = 0, int = 255) {
    AppendInt(out, v);
    EndLine();
  }
  void SignedB(int8_t v) {
    AppendInt(out, v);
    EndLine();
  }
  void F(bool v) { out += v ? "1\r\n" : "0\r\n"; }
  void FlagLine8(bool v) { F(v); }
  void R(double v, int width, int decimals, double = -kInf, double = kInf) {
    AppendFixed(out, v, width, decimals);
    EndLine();
  }
  void E(double v) {
    AppendShortest(out, v);
    EndLine();
  }
  // Units 3 and tens 1 give "13". The units must stay within 0 to 9: a 12 with tens 0 would also
  // be written "12" and come back as units 2, tens 1.
  void D2(uint8_t units, uint8_t tens, int = 9, int = 255) {
    AppendInt(out, int(units) + 10 * int(tens));
    EndLine();
  }
  // Width 3, Height 5, Space 2 give 3 x 1048576 + 5 x 1024 + 2 = 3150850. The 11-bit mask on Width
  // keeps bit 31 clear, so the number is never negative, which the reader would refuse. A Height
  // or Space above 1023 loses its upper bits instead of spilling into its neighbour.
  void TextSize(const TTextSize& t) {
    // Width in the bits above 20, height in bits 10-19, space in bits 0-9.
    const uint32_t v =
        (uint32_t(t.Width) & 0x7FF) << 20 | (uint32_t(t.Height) & 1023) << 10 | (uint32_t(t.Space) & 1023);
    AppendInt(out, int32_t(v));
    EndLine();
  }
  // The type has to come first and the blank has to follow it, because the reader takes the type
  // from the first character and looks for the angle behind the first blank.
  void DxfTypeAndArcAngle(uint8_t type, float angle) {
    AppendInt(out, type);
    out += ' ';
    AppendFixed(out, angle, 8, 6);
    EndLine();
  }
  // Five decimals are also what the reader assumes when it tests whether a factor is still above
  // zero after being written. Change the two together.
  void PdfScales(double x, double y, double third) {
    AppendFixed(out, x, 6, 5);
    out += ' ';
    AppendFixed(out, y, 6, 5);
    out += ' ';
    AppendFixed(out, third, 6, 5);
    EndLine();
  }
  void Toolbars(const std::array<bool, 12>& shown) {
    for (bool b : shown) out += b ? '1' : '0';
    EndLine();
  }
  // The remainder keeps one character per pen, since the reader finds a pen by its column. A value
  // of 12 is stored as "2".
  void IgesColors(const std::array<uint8_t, 8>& c) {
    for (uint8_t v : c) out += char('0' + (v % 10));
    EndLine();
  }
  // The flags become the bits 8, 4, 2 and 1: true, false, true, true is written as 11.
  void Switches(bool a, bool b, bool c, bool d) {
    AppendInt(out, 8 * a + 4 * b + 2 * c + d);
    EndLine();
  }
  void PenTableLine(uint8_t n) { B(n); }
  // An X position of 3 or more means "not given": the file gets its default.
  void PlotPosition(uint8_t x, uint8_t y) {
    // Position 1, 2 is written as 12. A Y above 2 also turns the whole line into 0, so an X that
    // was in range is dropped with it.
    AppendInt(out, x > 2 || y > 2 ? 0 : 10 * int(x) + int(y));
    EndLine();
  }
  // Written like any other integer. It has a name of its own because the reader skips these lines
  // under a condition.
  void Margin(int32_t v) { I(v); }
  // Units 2, tens 5 and hundreds 1 give 152. The reader keeps the low byte, so sums up to 255 come
  // back unchanged.
  void PlotInterfaceLine(uint8_t u, uint8_t t, uint8_t h) {
    AppendInt(out, int(u) + 10 * int(t) + 100 * int(h));
    EndLine();
  }
};

// A value method takes its line from the input before it judges the content, so a refused value
// cannot shift the lines after it. A refused value normally leaves the setting as it was, which is
// how defaults survive a bad line; PlotPosition differs and falls back to 0, 0.
class TSettingsReader {
 public:
  TSettingsReader(std::string_view text, bool penTableGiven, bool plotGiven)
      : lines_(text), penTableGiven_(penTableGiven), plotGiven_(plotGiven) {}

  TTextLines& lines() { return lines_; }

  // An empty line is a valid value and clears the text. A line that is too long or holds control
  // characters leaves the old text in place.
  void T(std::string& v) {
    std::string_view l;
    if (!Next(l) || l.size() > kMaxTextLine) return;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters, and non-ASCII names would be refused.
    for (char c : l)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return;  // binary garbage
    v.assign(l);
  }
  void I(int32_t& v, int32_t lo = kIntMin, int32_t hi = kIntMax) {
    int32_t n;
    if (Int(n) && n >= lo && n <= hi) v = n;
  }
  // The low byte is taken first and the range is tested on that byte. With the range 0 to 20 a
  // line "259" is accepted as 3, while "300" becomes 44 and is refused.
  void B(uint8_t& v, int lo = 0, int hi = 255) {
    int32_t n;
    if (!Int(n)) return;
    const uint8_t b = uint8_t(uint32_t(n) & 0xFF);
    if (b >= lo && b <= hi) v = b;
  }
  // Both "-1" and "255" have the low byte 0xFF and give -1.
  void SignedB(int8_t& v) {
    int32_t n;
    if (Int(n)) v = int8_t(uint8_t(uint32_t(n) & 0xFF));
  }
  void F(bool& v) {
    int32_t n;
    if (Int(n)) v = n != 0;
  }
  // This one flag compares the whole line with "0".
  void FlagLine8(bool& v) {
    // No number is parsed here, so "00", a word or an empty line turns the flag on.
    std::string_view l;
    if (Next(l)) v = l != "0";
  }
  void R(double& v, int, int decimals, double lo = -kInf, double hi = kInf) {
    std::string_view l;
    double d;
    // Written as a negated "inside the range" test so that a NaN is refused as well; "d < lo || d
    // > hi" would let it through.
    if (!Next(l) || !ParseRealText(l, d) || !(d >= lo && d <= hi)) return;
    // The value as the writer keeps it must lie in the range too (a scale
    // of 0.0004 is written "0.000"), so that a save and a load give back
    // what was read.
    if (decimals > 0) {
      // With a lower bound of kTiny and three decimals, 0.0006 passes because it is written as
      // "0.001". The setting still receives 0.0006 itself, not the rounded value.
      const double back = AsWritten(d, decimals);
      if (!(back >= lo && back <= hi)) return;
    }
    v = d;
  }
  // d as it reads back after being written with so many decimals.
  static double AsWritten(double d, int decimals) {
    // The field width is 0, so the text carries no padding and what is tested is the effect of the
    // rounding alone.
    std::string written;
    AppendFixed(written, d, 0, decimals);
    double back;
    return ParseRealText(written, back) ? back : kNan;
  }
  // Zero decimals switch off the written-value test in R, which suits a real that is stored in its
  // exact shortest form.
  void E(double& v) { R(v, 0, 0); }
  // Both digits are accepted or neither is. With limits of 4 and 4, "23" gives units 3 and tens 2,
  // while "25" changes nothing. The tens part may have more than one digit, up to tensMax.
  void D2(uint8_t& units, uint8_t& tens, int unitsMax = 9, int tensMax = 255) {
    int32_t n;
    if (!Int(n) || n < 0) return;
    if (n % 10 <= unitsMax && n / 10 <= tensMax) {
      units = uint8_t(n % 10);
      tens = uint8_t(n / 10);
    }
  }
  // Undoes the packing of the writer: 3150850 gives 3 from the bits above 20, then 5, then 2. A
  // negative number is refused, since its shift would give a negative Width.
  void TextSize(TTextSize& t) {
    int32_t n;
    if (!Int(n) || n < 0) return;
    t.Width = n >> 20;
    t.Height = (n >> 10) & 1023;
    t.Space = n & 1023;
  }
  // The file type is the line's first character ('0' = 0, else 1); the arc
  // judging angle follows after a blank when the line goes on.
  void DxfTypeAndArcAngle(uint8_t& type, float& angle) {
    std::string_view l;
    if (!Next(l) || l.empty()) return;
    // Set before the angle is looked at, so a line with a bad or missing angle still changes the
    // type. The angle then keeps its old value.
    type = l[0] == '0' ? 0 : 1;
    const std::size_t sp = l.find(' ');
    double d;
    if (sp != std::string_view::npos && ParseRealText(l.substr(sp + 1), d) && std::fabs(d) <= 360)
      angle = float(d);
  }
  // One number sets x and y; two set x and y; the third factor is 1.0
  // unless given.
  void PdfScales(double& x, double& y, double& third) {
    std::string_view l;
    if (!Next(l)) return;
    // The factors are collected here and copied out after the whole line has passed, so a bad
    // second number cannot leave x changed and y not.
    double v[3];
    int n = 0;
    std::size_t pos = 0;
    while (n < 3) {
      while (pos < l.size() && l[pos] == ' ') ++pos;
      if (pos >= l.size()) break;
      std::size_t end = l.find(' ', pos);
      if (end == std::string_view::npos) end = l.size();
      // The test is on the five-decimal form: 0.000004 would be written "0.00000" and is refused.
      // The comparison is negated so that a NaN from AsWritten is refused too.
      if (!ParseRealText(l.substr(pos, end - pos), v[n]) || !(AsWritten(v[n], 5) > 0)) return;
      ++n;
      pos = end;
    }
    // A blank line holds no factor and leaves the three settings alone. Otherwise "2" gives 2, 2,
    // 1 and "2 3" gives 2, 3, 1; text after a third number is not looked at.
    if (n == 0) return;
    x = v[0];
    y = n >= 2 ? v[1] : v[0];
    third = n == 3 ? v[2] : 1.0;
  }
  // '0' hides a toolbar; a short line is padded with '1'.
  void Toolbars(std::array<bool, 12>& shown) {
    std::string_view l;
    if (!Next(l)) return;
    // The length test has to come first, because it guards the access to l[i] on a short line.
    // Characters other than '0' count as shown.
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = i >= l.size() || l[i] != '0';
  }
  // One digit per pen; missing characters keep their value.
  void IgesColors(std::array<uint8_t, 8>& c) {
    std::string_view l;
    if (!Next(l)) return;
    // A character that is not a digit still uses up its column: "1x3" sets entries 0 and 2 and
    // leaves entry 1.
    for (std::size_t i = 0; i < c.size() && i < l.size(); ++i)
      if (l[i] >= '0' && l[i] <= '9') c[i] = uint8_t(l[i] - '0');
  }
  // The reverse of the writer: 11 is 8 + 2 + 1 and sets a, c and d and clears b. Numbers outside 0
  // to 15 change none of the four.
  void Switches(bool& a, bool& b, bool& c, bool& d) {
    int32_t n;
    if (!Int(n) || n < 0 || n > 15) return;
    a = n & 8;
    b = n & 4;
    c = n & 2;
    d = n & 1;
  }
  // Skipped when the command line gave a pen table.
  void PenTableLine(uint8_t& n) {
    // The line must be consumed although its value is unwanted; without Skip the next setting
    // would read the pen table number.
    if (penTableGiven_) {
      Skip();
      return;
    }
    B(n, 0, 20);
  }
  // Skipped when the command line gave the plot position; an unusable line
  // gives the default position.
  void PlotPosition(uint8_t& x, uint8_t& y) {
    if (plotGiven_) {
      Skip();
      return;
    }
    // The reset comes before parsing because, with no position given, X arrives here as 3 or more.
    // After this method it is 0 to 2 whatever the line holds: "21" gives 2, 1, while "13" has a Y
    // out of range and gives 0, 0.
    x = 0;
    y = 0;
    int32_t n;
    if (Int(n) && n >= 0 && n / 10 <= 2 && n % 10 <= 2) {
      x = uint8_t(n / 10);
      y = uint8_t(n % 10);
    }
  }
  // Depends on the same flag as PlotPosition: a given plot position keeps the margins the caller
  // passed in as well.
  void Margin(int32_t& v) {
    if (plotGiven_)
      Skip();
    else
      I(v, 0, 10000);
  }
  // Read as the value modulo 256, then split into hundreds, tens and units.
  void PlotInterfaceLine(uint8_t& u, uint8_t& t, uint8_t& h) {
    int32_t n;
    if (!Int(n)) return;
    // The low byte is at most 255, so the hundreds come out as 0 to 2. 152 gives 2, 5 and 1; a
    // units digit of 0 or 9 refuses all three values.
    const int v = int(uint32_t(n) & 0xFF);
    if (v % 10 < 1 || v % 10 > 8) return;
    u = uint8_t(v % 10);
    t = uint8_t(v / 10 % 10);
    h = uint8_t(v / 100);
  }

 private:
  bool Next(std::string_view& l) { return lines_.Next(l); }
  void Skip() {
    std::string_view l;
    Next(l);
  }
  // Next runs before the parse, so the line is used up even when it holds no number. The integer
  // methods rely on this to stay in step.
  bool Int(int32_t& n) {
    std::string_view l;
    return Next(l) && ParseIntText(l, n);
  }

  TTextLines lines_;
  bool penTableGiven_;
  bool plotGiven_;
};

// Lines 2 to 261 in order (line 1, the version, is handled by the callers).
template <class IO, class S, class W>
void VisitSettingLines(IO& io, S& s, W& w) {
  // The order of these calls is the file format, and the sizes of the arrays walked here are part
  // of it: a longer array adds lines and moves the rest. Any such change also has to agree with
  // kSettingsLineCount, or the loader rejects the files the writer makes. The writer passes a
  // const S and W, the reader changeable ones.
  for (auto& f : s.RecentFiles) io.T(f);                                                   // 2-6
  io.D2(s.PaperStandard, s.ExportPaperStandard, 4, 4);                                     // 7
  io.FlagLine8(s.ShowCommentPropsOnInput);                                                 // 8
  io.T(s.DwgConverterPath);                                                                // 9
  io.DxfTypeAndArcAngle(s.DxfOutputFileType, s.ArcJudgeAngle);                             // 10
  io.B(s.ViewToCommentLayer);                                                              // 11
  io.F(s.DimMacroize);                                                                     // 12
  io.B(s.DimLayer);                                                                        // 13
  io.F(s.DimIsoStandard);                                                                  // 14
  io.B(s.DimTextPen);                                                                      // 15
  io.I(s.DimTextLineWidth);                                                                // 16
  io.R(s.DimSpareReal, 7, 3);                                                              // 17
  io.I(s.DimTextHeight);                                                                   // 18
  io.I(s.DimTextWidth);                                                                    // 19
  io.I(s.DimTextSpacing);                                                                  // 20
  io.E(s.DimTextSlant);                                                                    // 21
  io.B(s.DimFontCharset);                                                                  // 22
  io.T(s.DimFontName);                                                                     // 23
  io.B(s.DimAutomatic);                                                                    // 24
  io.SignedB(s.DimDecimals);                                                               // 25
  for (auto& t : s.DimTexts) io.T(t);                                                      // 26-28
  // The lower bound kTiny refuses zero and negative scales, and through the written-value test in
  // R also those that three decimals would turn into "0.000".
  io.R(s.DimScale, 5, 3, kTiny);                                                           // 29
  io.B(s.DimLinePen);                                                                      // 30
  io.I(s.DimLineWidth);                                                                    // 31
  for (auto& a : s.DimArrows) io.B(a);                                                     // 32-35
  io.B(s.DimArrowsOutside);                                                                // 36
  io.I(s.DimArrowLength);                                                                  // 37
  io.I(s.DimArrowAspect);                                                                  // 38
  io.B(s.BitmapCommentLayer, 0, 20);                                                       // 39
  io.B(s.BitmapRotation);                                                                  // 40
  io.T(s.BitmapFileName);                                                                  // 41
  io.R(s.MacroAngle, 7, 3);                                                                // 42
  io.R(s.MacroScale, 5, 3, kTiny);                                                         // 43
  io.T(s.MacroFileName);                                                                   // 44
  for (auto& t : s.TextSizeTable) io.TextSize(t);                                          // 45-49
  io.R(s.DxfScale, 5, 3, kTiny);                                                           // 50
  io.F(s.DxfUseDimScale);                                                                  // 51
  io.B(s.BmpExportFileType);                                                               // 52
  io.D2(s.DxfExportVersion, s.DxfExportCharset, 9, 4);                                     // 53
  io.B(s.GerberParamFileNumber);                                                           // 54
  io.F(s.GerberQuadrantG74);                                                               // 55
  io.B(s.DrillParamFileNumber);                                                            // 56
  // The file holds the first kStoredExtensionListCount lists. The filter functions further down
  // run to kExtensionListCount, so a list beyond the stored ones keeps the value it has in the
  // settings.
  for (int i = 0; i < kStoredExtensionListCount; ++i) io.T(s.ExtensionLists[i]);           // 57-64
  io.I(s.DefaultPlotAreaWidth, 1, kIntMax);                                                // 65
  io.I(s.DefaultPlotAreaHeight, 1, kIntMax);                                               // 66
  io.B(s.ExportColorOperator);                                                             // 67
  io.F(s.DeleteWhiteFills);                                                                // 68
  io.F(s.PdfHpglCache);                                                                    // 69
  io.PdfScales(s.PdfScaleX, s.PdfScaleY, s.PdfScaleThird);                                 // 70
  io.B(s.PdfConvFormat);                                                                   // 71
  io.B(s.PdfConvFolderChoice);                                                             // 72
  for (auto& f : s.PdfConvFolders) io.T(f);                                                // 73, 74
  io.F(s.PreferFileFonts);                                                                 // 75
  io.Toolbars(s.ToolbarsShown);                                                            // 76
  io.B(s.KeepThumbnailFiles);                                                              // 77
  io.B(s.ThumbnailSortOrder);                                                              // 78
  io.B(s.ThumbnailMode);                                                                   // 79
  // The range matches the display unit indexes 0 to 5 of the unit tables.
  io.B(s.LengthUnitIndex, 0, 5);                                                           // 80
  io.B(s.PenMergeMode);                                                                    // 81
  io.F(s.ResetRemapAfterOpen);                                                             // 82
  io.B(s.PenRemapTableNumber, 0, 20);                                                      // 83
  io.IgesColors(s.IgesPenColors);                                                          // 84
  io.B(s.DrawSizeMode);                                                                    // 85
  io.D2(s.ZoomIconMode, s.WheelDirection);                                                 // 86
  io.B(s.RasterColorMode);                                                                 // 87
  io.B(s.TiffFileType);                                                                    // 88
  io.B(s.FullShading);                                                                     // 89
  io.B(s.ChangePenLikeBackground);                                                         // 90
  io.B(s.PageRangeMode);                                                                   // 91
  io.F(s.OpenAsCommentsSetting);                                                           // 92
  io.F(s.MultiPageSetting);                                                                // 93
  io.B(s.BackgroundColor);                                                                 // 94
  io.B(s.TurnDownImage);                                                                   // 95
  io.B(s.LineEndShape);                                                                    // 96
  io.B(s.MarkColor);                                                                       // 97
  io.B(s.BackgroundForOutput);                                                             // 98
  io.B(s.ExportFolderChoice);                                                              // 99
  io.B(s.CommentDisplayOn);                                                                // 100
  io.I(s.CommentLayerShown);                                                               // 101
  io.B(s.AllLayersToLine);                                                                 // 102
  io.B(s.LineCommentLayer, 0, 20);                                                         // 103
  io.R(s.LineCommentWidth, 4, 2);                                                          // 104
  io.B(s.LineCommentPen);                                                                  // 105
  io.B(s.LineCommentShape);                                                                // 106
  io.I(s.LineCommentGaps);                                                                 // 107
  for (auto& b : s.LineCommentSpare) io.B(b);                                              // 108-110
  io.I(s.LineCommentArrowLength);                                                          // 111
  for (auto& n : s.CommentLineTypeLengths) io.I(n);                                        // 112-125
  io.B(s.HatchLineKind);                                                                   // 126
  io.I(s.HatchPitch);                                                                      // 127
  io.B(s.SurfaceCommentPen);                                                               // 128
  io.B(s.RectCommentLayer, 0, 20);                                                         // 129
  io.R(s.RectCommentWidth, 4, 2);                                                          // 130
  io.B(s.RectCommentPen);                                                                  // 131
  io.B(s.RectCommentOption);                                                               // 132
  io.B(s.RectCommentFillPen);                                                              // 133
  io.B(s.RectCommentToLines);                                                              // 134
  io.B(s.RectCommentClickMode);                                                            // 135
  io.B(s.TextCommentLayer, 0, 20);                                                         // 136
  io.R(s.TextCommentWidth, 4, 2);                                                          // 137
  io.R(s.TextCommentHeight, 4, 2);                                                         // 138
  io.R(s.TextCommentSpacing, 4, 2);                                                        // 139
  io.B(s.TextCommentPen);                                                                  // 140
  io.R(s.TextCommentAngle, 4, 2);                                                          // 141
  io.R(s.TextCommentLineWidth, 4, 2);                                                      // 142
  io.R(s.TextCommentHorizSpacing, 4, 2);                                                   // 143
  io.R(s.TextCommentSlant, 4, 2);                                                          // 144
  io.B(s.TextCommentDirection);                                                            // 145
  io.B(s.TextCommentOrigin);                                                               // 146
  io.B(s.TextCommentCharset);                                                              // 147
  io.T(s.TextCommentFontName);                                                             // 148
  io.B(s.CommentInputOption);                                                              // 149
  io.B(s.ReqLinColor);                                                                     // 150
  io.I(s.ReqLinMaxSegments, 1, kIntMax);                                                   // 151
  io.I(s.ChainCount, 1, kIntMax);                                                          // 152
  io.Switches(s.ReqLinEndOnLine, s.ReqLinCrossing, s.ReqLinAnyPen, s.ReqLinFourthSwitch);  // 153
  io.B(s.IgnorePenColor);                                                                  // 154
  io.B(s.IgnorePenWidth);                                                                  // 155
  io.B(s.IgnoreFills);                                                                     // 156
  io.PenTableLine(s.PenTableNumber);                                                       // 157
  // Must be visited before the margins only in the sense of the file order; the decision to skip
  // them was made when the reader was built.
  io.PlotPosition(s.PlotPositionX, s.PlotPositionY);                                       // 158
  io.I(s.ExportPaperWidth);                                                                // 159
  io.I(s.ExportPaperHeight);                                                               // 160
  io.B(s.ViewToCommentArea);                                                               // 161
  io.B(s.ExportPaperSizeIndex);                                                            // 162
  for (auto& f : s.ExportFolders) io.T(f);                                                 // 163-169
  io.T(s.ConverterExportFolder);                                                           // 170
  io.B(s.ConverterExportFormat);                                                           // 171
  io.B(s.JpegQuality);                                                                     // 172
  io.B(s.OpenFilterIndex);                                                                 // 173
  io.I(s.SurfaceResolution, 1, 100000);                                                    // 174
  io.B(s.ScrollBarsShown);                                                                 // 175
  io.B(s.LeftClickAction);                                                                 // 176
  io.B(s.RightClickAction);                                                                // 177
  io.B(s.LeftDragAction);                                                                  // 178
  io.B(s.RightDragAction);                                                                 // 179
  io.B(s.LeftDisplayDragAction);                                                           // 180
  io.B(s.RightDisplayDragAction);                                                          // 181
  io.B(s.SavedPlotDevice, 3, 6);                                                           // 182
  // Three settings share one decimal number here: the first argument is the units digit, the
  // second the tens, the third the hundreds.
  io.PlotInterfaceLine(s.PlotInterface, s.MaxAutoPaper, s.AutoSelectPaperSetting);         // 183
  io.F(s.PenWidth16OnDisplay);                                                             // 184
  io.F(s.AroundWidthsZero);                                                                // 185
  io.B(s.PlotAreaMode);                                                                    // 186
  io.B(s.PlotAngle, 1, 2);                                                                 // 187
  io.R(s.PlotScale, 5, 3, kTiny);                                                          // 188
  io.R(s.PlotScaleSetting, 5, 3, kTiny);                                                   // 189
  for (auto& v : s.ExportScales) io.R(v, 5, 3, kTiny);                                     // 190-196
  io.B(s.PlotDivideIndex, 0, 4);                                                           // 197
  io.I(s.DisplayMinDot);                                                                   // 198
  io.I(s.PlotMinDot);                                                                      // 199
  for (auto& n : s.LineKindPatternLengths) io.I(n);                                        // 200-214
  io.F(s.UserLineTypes);                                                                   // 215
  io.F(s.AutoScaleInUse);                                                                  // 216
  io.F(s.AutoScaleSetting);                                                                // 217
  for (auto& b : s.ExportAutoScales) io.F(b);                                              // 218-222
  io.Margin(s.PaperMarginTop);                                                             // 223
  io.Margin(s.PaperMarginBottom);                                                          // 224
  io.Margin(s.PaperMarginRight);                                                           // 225
  io.Margin(s.PaperMarginLeft);                                                            // 226
  io.B(s.MiddleDoubleClickState);                                                          // 227
  io.F(s.OpenPreviewMode);                                                                 // 228
  for (auto& n : s.TextCorrectionRates) io.I(n);                                           // 229-234
  // Each entry takes two consecutive lines, the name and then its charset, so the four entries
  // fill eight lines.
  for (auto& f : s.TextFontNames) {                                                        // 235-242
    io.T(f.Name);
    io.B(f.Charset);
  }
  io.I(s.RequestedRotation, 1, 4);          // 243
  io.D2(s.TextFontKind, s.KanjiFontLevel);  // 244
  io.F(s.BlackPenDisplay);                  // 245
  io.F(s.BlackPenOutput);                   // 246
  io.R(s.GridPitchX, 5, 3, kTiny);          // 247
  io.R(s.GridPitchY, 5, 3, kTiny);          // 248
  io.R(s.GridOriginX, 5, 3);                // 249
  io.R(s.GridOriginY, 5, 3);                // 250
  io.I(s.RoughGridMultiple, 1, kIntMax);    // 251
  io.I(s.FineGridColor, 0, 0xFFFFFF);       // 252
  io.I(s.RoughGridColor, 0, 0xFFFFFF);      // 253
  io.B(s.GridAfterDraw);                    // 254
  io.B(s.InsertGridMode);                   // 255
  io.B(s.MirroredView);                     // 256
  // These four come from the window placement and not from the settings. No range is given, so
  // negative positions are accepted.
  io.I(w.Width);                            // 257
  io.I(w.Height);                           // 258
  io.I(w.Top);                              // 259
  io.I(w.Left);                             // 260
  io.B(s.DisplayProcedure);                 // 261
}

}  // namespace

std::string SettingsText(const TSettings& s, const TWindowPlacement& window) {
  TSettingsWriter w;
  w.out.reserve(8192);
  w.T(kSettingsVersion);
  VisitSettingLines(w, s, window);
  // The explicit move is needed: a member of a local object is not moved on return by itself, and
  // the whole text would be copied.
  return std::move(w.out);
}

TInterpretOptions InterpretOptionsOf(const TSettings& s) {
  TInterpretOptions o;
  o.DefaultPlotAreaWidth = s.DefaultPlotAreaWidth;
  o.DefaultPlotAreaHeight = s.DefaultPlotAreaHeight;
  o.DrawSizeMode = s.DrawSizeMode;
  // Takes the mode in force, not MultiPageSetting. The two are equal right after a load but are
  // separate fields, and only the setting is stored.
  o.MultiPageMode = s.MultiPageMode;
  o.LineEndShape = s.LineEndShape;
  o.TextCorrectionRates = s.TextCorrectionRates;
  o.TextFontKind = s.TextFontKind;
  // The loop is bounded by the target array, so the settings must hold at least as many font
  // entries as the options do.
  for (std::size_t i = 0; i < o.TextFontNames.size(); ++i) o.TextFontNames[i] = s.TextFontNames[i].Name;
  return o;
}

int SaveSettings(const TRunState& run, const TSettings& s, const std::string& path,
                 const TWindowPlacement& window) {
  const std::string text = SettingsText(s, window);
  // Most runs change no setting: a file that already holds these lines is
  // left as it is, which spares the replace its flushes to the disk. A
  // folder that refuses the write still hears of it.
  std::vector<uint8_t> stored;
  const std::size_t slash = path.find_last_of('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".". The root needs its own case because
  // cutting at position 0 would leave an empty name.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // One byte more than the text is enough to tell a longer file from an equal one without reading
  // the rest. The folder needs write and search permission for a file in it to be replaced; if
  // that test fails, control goes on to WriteFileReported even though the contents match.
  if (ReadFileBounded(path, text.size() + 1, stored) && stored.size() == text.size() &&
      std::equal(stored.begin(), stored.end(), text.begin(), text.end(),
                 [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) &&
      ::access(folder.c_str(), W_OK | X_OK) == 0)
    return 0;
  return WriteFileReported(run, path, text);
}

bool IsSettingsText(std::string_view text) {
  // The explicit length 3 is required: built from the literal alone, the view would end before the
  // NUL and such texts would pass.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int LoadSettingsFromText(TSettings& s, std::string_view text, TWindowPlacement& window) {
  // The flags are taken from the settings as the caller hands them over: a pen table number other
  // than 0, or an X position below 3, counts as given and wins over the file. They must be read
  // before the visit overwrites both fields.
  TSettingsReader r(text, s.PenTableNumber != 0, s.PlotPositionX < 3);
  std::string_view first;
  // This test and the line count run before any value is stored, so a rejected text leaves the
  // settings and the window placement untouched.
  if (!r.lines().Next(first) || first.size() > 80 || first != kSettingsVersion) return stVersionMismatch;
  // Values are known by their line number only: a file with more or fewer
  // lines (empty lines at the end aside) is read as damaged, never shifted.
  {
    TTextLines count(text);
    std::string_view line;
    int lines = 0, trailingEmpty = 0;
    while (count.Next(line)) {
      ++lines;
      trailingEmpty = line.empty() ? trailingEmpty + 1 : 0;
    }
    // Empty lines at the end are forgiven only as far as they exceed the count. Against 261, a
    // text of 263 lines whose last two are empty passes, while one with a single empty line at the
    // end leaves 262 and is damaged. The first test keeps the second argument of min from being
    // negative.
    if (lines < kSettingsLineCount ||
        lines - std::min(trailingEmpty, lines - kSettingsLineCount) != kSettingsLineCount)
      return stDamaged;
  }
  VisitSettingLines(r, s, window);
  // The file stores the settings, while the InForce and Mode fields are separate working values.
  // They have to be copied after the visit, or they would still show the state before the load.
  s.BitmapCommentLayerInForce = s.BitmapCommentLayer;
  s.OpenAsCommentsMode = s.OpenAsCommentsSetting;
  s.MultiPageMode = s.MultiPageSetting;
  s.LineCommentLayerInForce = s.LineCommentLayer;
  s.RectCommentLayerInForce = s.RectCommentLayer;
  s.TextCommentLayerInForce = s.TextCommentLayer;
  // The filter texts are derived from the extension lists, so they are rebuilt once the lists have
  // been read.
  BuildOpenDialogFilters(s);
  return stOk;
}

int LoadSettings(TSettings& s, const std::string& path, TWindowPlacement& window) {
  std::vector<uint8_t> data;
  if (!ReadFileBounded(path, kMaxSettingsFileBytes, data)) return stCannotOpen;
  // The view points into data, which lives until the call has returned.
  return LoadSettingsFromText(s, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                              window);
}

int InitSettings(TSettings& s, TPenTables& pens, const std::string& settingsPath,
                 const std::string& workFolder, TWindowPlacement& window) {
  // Starts from default values and carries over the pen table number, the plot position and the
  // margins. LoadSettingsFromText decides from these same fields which lines to skip, so dropping
  // one of them here would let the file override it.
  TSettings fresh;
  fresh.PenTableNumber = s.PenTableNumber;
  fresh.PlotPositionX = s.PlotPositionX;
  fresh.PlotPositionY = s.PlotPositionY;
  fresh.PaperMarginTop = s.PaperMarginTop;
  fresh.PaperMarginBottom = s.PaperMarginBottom;
  fresh.PaperMarginRight = s.PaperMarginRight;
  fresh.PaperMarginLeft = s.PaperMarginLeft;
  s = std::move(fresh);
  // Built already from the default lists, so that the filters exist even when the load below
  // fails.
  BuildOpenDialogFilters(s);
  window = TWindowPlacement{};

  for (int i = 0; i < 256; ++i) pens.PenColors[i] = DefaultPenColor(i);
  // The interpreter starts every drawing from the table colours; without a
  // table file they are the default colours, not black.
  pens.PenTableColors = pens.PenColors;
  // Comes after the copy above, so PenTableColors keeps the plain default colours in these two
  // entries. If both indexes were equal, the mark colour would win because it is set last.
  pens.PenColors[s.BackgroundColor] = 0;
  pens.PenColors[s.MarkColor] = DefaultPenColor(14);
  pens.PenDisplayFlags.fill(1);

  const int rc = LoadSettings(s, settingsPath, window);
  // On failure the caller is left with defaults, the carried-over fields and the default pen
  // colours; neither pen table is read.
  if (rc != stOk) return rc;
  // Has to wait for the load, because the table number may have come from the file.
  LoadPenTable(pens, PenTablePath(workFolder, s.PenTableNumber));
  // Number 0 means no remapping, and in that case no remap table is loaded.
  pens.PenRemapOn = s.PenRemapTableNumber != 0;
  if (pens.PenRemapOn) LoadPenRemapTable(pens, PenRemapTablePath(workFolder, s.PenRemapTableNumber));
  return stOk;
}

// "dwg;dxf" gives "*.dwg;*.dxf" in star and ".dwg;.dxf" in dot. An empty list gives "*." and ".".
// Both outputs are overwritten, so the caller can reuse its strings.
void ExtensionPatterns(const std::string& list, std::string& star, std::string& dot) {
  star.assign(1, '*').push_back('.');
  dot.assign(1, '.');
  for (char c : list) {
    star += c;
    dot += c;
    if (c == ';') {
      star += "*.";
      dot += '.';
    }
  }
}

// Builds two texts of "caption(patterns)|patterns" pairs joined by "|". The part in brackets shows
// the star form in both; they differ in the pattern after it, ".dwg;.dxf" in one and "*.dwg;*.dxf"
// in the other.
void BuildOpenDialogFilters(TSettings& s) {
  std::string dotText, starText, star, dot;
  for (int i = 0; i < kExtensionListCount; ++i) {
    const TExtensionRow& row = kExtensionRows[i];
    const std::string& list = s.ExtensionLists[std::size_t(i)];
    // A row skipped here has no entry at all, so the entries after it move up one place in the
    // filter.
    if (row.offWhenEmpty && list.empty()) continue;
    ExtensionPatterns(list, star, dot);
    // One test serves both texts because they gain their entries together.
    if (!dotText.empty()) {
      dotText += '|';
      starText += '|';
    }
    for (std::string* text : {&dotText, &starText}) {
      *text += row.caption;
      *text += '(';
      *text += star;
      *text += ")|";
    }
    dotText += dot;
    starText += star;
  }
  // The leading "|" closes the last row's entry, which relies on at least one row having been
  // added before.
  dotText += "|COMMENT(*.cmt)|.cmt|All Files(*.*)|.*";
  starText += "|COMMENT(*.cmt)|*.cmt|All Files(*.*)|*.*";
  s.OpenFilterDot = std::move(dotText);
  s.OpenFilterStar = std::move(starText);
}

std::string AllInputExtensions(const TSettings& s) {
  // Every list that is always on, the comment file's, then the lists an
  // empty entry switches off, where they are on.
  std::string all;
  // The lists are joined as they stand, without "*." or ".": "dwg;dxf" and "plt" give
  // "dwg;dxf;plt", to which the comment file's extension is added below.
  for (int i = 0; i < kExtensionListCount; ++i) {
    if (kExtensionRows[i].offWhenEmpty) continue;
    if (!all.empty()) all += ';';
    all += s.ExtensionLists[std::size_t(i)];
  }
  all += ";cmt";
  for (int i = 0; i < kExtensionListCount; ++i)
    if (kExtensionRows[i].offWhenEmpty && !s.ExtensionLists[std::size_t(i)].empty())
      all += ";" + s.ExtensionLists[std::size_t(i)];
  return all;
}

std::string BuildImageFilter(const TSettings& s) {
  std::string star, dot;
  const TExtensionRow& row = ExtensionRowOf(ftRasterImage);
  // The lists are indexed by file type minus 1, so type 1 has entry 0.
  ExtensionPatterns(s.ExtensionLists[ftRasterImage - 1], star, dot);
  // Has the form of one entry of OpenFilterDot: star patterns in the brackets, dot patterns after
  // the "|".
  return std::string(row.caption) + "(" + star + ")|" + dot;
}

}  // namespace kv
