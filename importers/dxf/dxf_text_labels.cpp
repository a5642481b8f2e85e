// TEXT, ATTRIB and MTEXT written as HPGL/2 labels: a text's font, size,
// angle and place and the label state commands, and the reader's handlers
// of the three entities. The character-set preparation of a text is in
// dxf_text.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "importers/dxf/dxf_text.h"
#include "importers/label_text.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "program/number_text.h"
#include "text/charset.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180.0 / kPi;

// Zero counts as set here, so callers for which 0 means "not given" test for it separately.
bool Set(double v) { return !IsDxfUnset(v); }

using dxf_text::DefaultFamily;
using dxf_text::IsSjisRules;
using dxf_text::TypefaceNumber;

}  // namespace

// ---- the writers -------------------------------------------------------------------------------

namespace {

// A text as read: UTF-8 of newer files in the set's code page, control
// bytes (the label's end among them) removed.
std::string CleanText(TDxfTextContext& c, std::string_view raw, uint8_t charset) {
  // Cleaning runs on the converted bytes and before PrepareDxfTextKind, whose own markers are
  // control bytes too and have to survive until the label is written.
  std::string t = c.utf8Texts ? c.converter.FromUtf8(raw, charset) : std::string(raw);
  RemoveLabelControls(t);
  return t;
}
std::string CleanText(TDxfReader& r, std::string_view raw) {
  return CleanText(r.Text, raw, r.DxfTextCharset);
}

// An entity that names no style gets STANDARD. The result may be null, so the callers test it
// before reading a field.
const TStyleType* StyleOf(const TDxfReader& r, const std::string& name) {
  return FindStyle(r, name.empty() ? std::string_view("STANDARD") : std::string_view(name));
}

// The family of an entity's font; fontCode: an MTEXT's "\f" name.
std::string EntityFontName(TDxfReader& r, const TStyleType* style, int32_t kind, const std::string& fontCode,
                           bool vertical) {
  const uint8_t cs = r.DxfTextCharset;
  std::string name;
  // Without a style the name stays empty, even if an inline font code was given, and FontText then
  // selects font 0. With one, the inline name wins over the style's, and a double-byte text takes
  // the big font before the default family.
  if (style) {
    if (!fontCode.empty()) {
      name = fontCode;
    } else {
      name = kind != kTextKindSingle
                 ? (style->bigFontFile.empty() ? DefaultFamily(cs) + ".ttf" : style->bigFontFile)
                 : style->fontFile;
      // A style's name is still UTF-8 here, while an inline name was cut from text that CleanText
      // had already converted. Converting that one again would garble it.
      if (r.Text.utf8Texts) name = r.Text.converter.FromUtf8(name, cs);
    }
    if (!name.empty()) name = MapDxfFontName(name, cs);
  }
  if (vertical) {
    // A vertical text needs a named font to carry the "@" of the vertical face, so the stroke font
    // (empty name) is replaced by the set's default family.
    if (name.empty()) name = DefaultFamily(cs);
    if (name.front() != '@') name.insert(name.begin(), '@');
  }
  RemoveFontNameControls(name);
  return name;
}

// The number before the name follows the kind: 1 for single-byte, 128 for JIS pairs, the charset
// itself for wide pairs. A Hangeul label gives "FntNam=129," and the name. An empty name gives 0
// whatever the kind.
std::string FontText(int32_t kind, uint8_t charset, const std::string& name) {
  if (name.empty()) return "FntNam=0";
  if (kind == kTextKindJis) return "FntNam=128," + name;
  if (kind == kTextKindWide) return "FntNam=" + std::to_string(charset) + "," + name;
  return "FntNam=1," + name;
}

void WriteFontCommand(TDxfOutput& o, const std::string& fontText) { o.Write("CO\"" + fontText + "\";"); }

// A vertical style: the text in full width, its start 0.35 H to the left,
// width and height exchanged, the angle a quarter turn less.
void MakeVertical(TDxfReader& r, std::string& text, int32_t& kind, double& x, double& y, double& width,
                  double& height, double& angle) {
  const uint8_t cs = r.DxfTextCharset;
  if (kind == kTextKindSingle) {
    // Upright full-width letters take no marks: the base letters stay.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only the marker is replaced here. The letter after it is copied by the next pass, so
      // marker and "d" come out as "%%d", which ExpandFullWidthPercentCodes can read later.
      if (text[i] == kSymbolMarker && i + 1 < text.size()) {
        plain += "%%";  // the full-width "%%" codes give the signs
        continue;
      }
      // A marker without its two following bytes is copied as it is, which keeps the reads below
      // inside the string.
      if (text[i] != kAccentMarker || i + 2 >= text.size()) {
        plain += text[i];
        continue;
      }
      // Keeps the base letter and skips the mark: marker, "E" and its mark leave a plain "E".
      plain += text[i + 1];
      i += 2;
    }
    text = std::move(plain);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 128; });
    // Charset 128 is converted in any case, another set under the Shift-JIS rules only when the
    // text is pure ASCII. Otherwise text and kind stay single-byte, yet the move, swap and turn
    // below still apply.
    if (IsSjisRules(cs) && (cs == kCharsetShiftJis || ascii)) {
      text = SjisToJisFullWidth(text);
      kind = kTextKindJis;
    } else if (!IsSjisRules(cs)) {
      text = ToFullWidthText(text, cs);
      kind = kTextKindWide;
    }
  }
  // The shift uses the letter height, so it has to come before the swap. It is turned about the
  // old start so that "left" follows the text's direction: at angle 0 and height 10, x drops by
  // 3.5. px and py keep the centre unchanged during the rotation.
  double px = x - 0.35 * height, py = y;
  RotatePoint(px, py, x, y, angle);
  x = px;
  y = py;
  std::swap(width, height);
  angle -= 90;
}

// Everything a label is written from.
struct TLabel {
  // The position is the entity's own, before TransformPoint. Height and pitch are in millimetres
  // and may be negative for mirrored text; pitch is the advance from one character to the next,
  // gap included.
  double x = 0, y = 0, z = 0;
  double angle = 0;  // degrees
  double height = 0, pitch = 0, slant = 0;
  double lineFactor = 1;
  double tracking = kDxfUnset;
  int32_t kind = kTextKindSingle;
  std::string text, font;
  bool mtext = false, vertical = false;
  int32_t lines = 1;
  // Points at a local of WriteMTextLabel, so a label must not outlive that call. It is null for
  // TEXT.
  const MTextFormatting* format = nullptr;  // MTEXT
  std::string stacked;
  bool stackedHere = true;  // the stacked text follows this label
  LClrTypWdtType attributes;
};

std::string F(int precision, int decimals, double v) { return FloatToHpglStr(precision, decimals, v); }

void WriteSize(TDxfReader& r, double width, double height) {
  DxfTextState& st = r.Text.state;
  // The state holds the sizes before the output scale, so the comparison has to use the unscaled
  // values as well.
  if (width == st.width && height == st.height) return;
  const double s = r.out.OutputScale();
  r.out.Write("SI" + F(15, 4, width * s) + "," + F(15, 4, height * s) + ";");
  st.width = width;
  st.height = height;
}

// The font command of kind and name, then "SS" or "SA", when the kind
// differs from the one written; segments of single-byte TEXT switch with it.
void SwitchKind(TDxfReader& r, int32_t kind, const std::string& font, uint8_t cs) {
  DxfTextState& st = r.Text.state;
  // Returns on an equal kind even if the font differs. WriteLabel has therefore to put the label's
  // own font in force before the segments start; later changes of font come with a change of kind.
  if (st.kind == kind) return;
  if (font != st.font) {
    WriteFontCommand(r.out, FontText(kind, cs, font));
    st.font = font;
  }
  // The alternate font must read the pairs: until a double-byte label
  // selected it, it is the header's.
  if (kind != kTextKindSingle && st.alternate != TypefaceNumber(cs)) {
    st.alternate = TypefaceNumber(cs);
    r.out.Write("AD1,1643,7," + std::to_string(st.alternate) + ";");
  }
  r.out.Write(kind == kTextKindSingle ? "SS;" : "SA;");
  st.kind = kind;
}

void WriteLabel(TDxfReader& r, TLabel& l) {
  TDxfOutput& o = r.out;
  DxfTextState& st = r.Text.state;
  const uint8_t cs = r.DxfTextCharset;
  // The pitch is split into 90% letter and 10% gap, in centimetres: a pitch of 10 mm gives sw 0.9
  // and space 0.1.
  double sw = 0.09 * l.pitch, sh = 0.1 * l.height;
  // Tracking scales the whole advance, not just the gap. The letter width is subtracted again to
  // leave the gap, so a tracking of 1 gives the same 0.01 of the pitch as no tracking.
  double space = Set(l.tracking) ? 0.1 * l.pitch * l.tracking - sw : 0.01 * l.pitch;
  // Kept apart from sh, which an insert scales below; the line spacing needs both values.
  const double cmHeight = 0.1 * l.height;
  double x = l.x, y = l.y, z = l.z, angle = l.angle;
  TransformPoint(r, x, y, z);
  if (InInsert(r)) {
    AddInsertAngle(r, angle);
    ScaleInsertY(r, sh);
    ScaleInsertX(r, sw);
    ScaleInsertX(r, space);
  }
  // Leaves before the first command, so a broken number reaches neither the output nor the
  // remembered state.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(sw) ||
      !std::isfinite(sh) || !std::isfinite(space) || !std::isfinite(l.slant))
    return;

  // ES counts extra space as a fraction of the default cell, which is 1.5 letter widths across.
  // With sw 0.9 and space 0.1 that is 1.0 / 1.35 - 1, about -0.259.
  double ec = (std::fabs(sw) + std::fabs(space)) / (1.5 * std::fabs(sw)) - 1;
  // The default line is two letter heights and the wanted one 5/3 of a height times the factor. At
  // factor 1 outside an insert this is 1.667 / 2 - 1, about -0.167.
  double el = (5.0 / 3.0 * cmHeight * l.lineFactor) / (2 * sh) - 1;
  // A zero width or height divides by zero above; the label then falls back to the default
  // spacing.
  if (!std::isfinite(ec)) ec = 0;
  if (!std::isfinite(el)) el = 0;
  if (ec != st.extraChar || el != st.extraLine) {
    auto number = [&](double v) { return l.mtext ? F(5, 3, v) : o.FormatCoord(v); };
    // A parameter left out means 0, so "ES;" resets both spacings and a lone value resets the line
    // spacing.
    if (ec == 0 && el == 0)
      o.Write("ES;");
    else if (el == 0)
      o.Write("ES" + number(ec) + ";");
    else
      o.Write("ES" + number(ec) + "," + number(el) + ";");
    st.extraChar = ec;
    st.extraLine = el;
  }
  if (l.mtext && l.vertical) {
    // Moves the start across the writing direction by the height of all lines, in millimetres: 2
    // lines of height 3 at factor 1 give 10. At -90 degrees that is 10 mm to the right. The angle
    // used already includes the insert's.
    const double v = 5.0 / 3.0 * l.lines * cmHeight * l.lineFactor * 10;
    x -= v * SinDeg(angle);
    y += v * CosDeg(angle);
  }
  if (angle != st.angle) {
    o.Write("DI" + F(15, 5, CosDeg(angle)) + "," + F(15, 5, SinDeg(angle)) + ";");
    st.angle = angle;
  }
  // Defines the font before the "SS" or "SA" below selects it. st.kind must keep its old value
  // here, or the next test would find no change and leave out the selection.
  if (l.font != st.font || l.kind != st.kind) {
    WriteFontCommand(o, FontText(l.kind, cs, l.font));
    if (l.kind != kTextKindSingle) st.alternate = TypefaceNumber(cs);
    o.Write(l.kind == kTextKindSingle ? std::string("SD1,48;")
                                      : "AD1,1643,7," + std::to_string(st.alternate) + ";");
    st.font = l.font;
  }
  if (l.kind != st.kind) {
    o.Write(l.kind == kTextKindSingle ? "SS;" : "SA;");
    st.kind = l.kind;
  }
  if (l.slant != st.slant) {
    // SL takes the tangent of the slant: 15 degrees are written as 0.27.
    o.Write("SL" + F(10, 2, std::tan(l.slant)) + ";");
    st.slant = l.slant;
  }
  // One size serves all copies of a TEXT. An MTEXT sets it within each copy, since its stacked
  // text may have changed it.
  if (!l.mtext) WriteSize(r, sw, sh);

  l.attributes.lineTypeScale = 1;
  // The commands written so far match the remembered state, so leaving here without drawing keeps
  // the two in step.
  if (!ApplyAttributes(r, l.attributes)) return;
  // An inline colour comes after the entity's attributes so that it overrides their pen; 0 and the
  // unset -1 leave that pen alone.
  if (l.format && l.format->colour > 0) o.SelectPen(l.format->colour);

  const std::string expanded =
      !l.mtext && l.kind != kTextKindSingle ? ExpandFullWidthPercentCodes(l.text, cs) : std::string();
  // Runs the body for the offsets of the insert's copies, added in millimetres to the transformed
  // point. A return inside ends just the one copy.
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    if (l.mtext) WriteSize(r, sw, sh);
    o.PenUp();
    o.MoveAbs((x + dx) * kPlotterUnitsPerMm, (y + dy) * kPlotterUnitsPerMm);
    if (l.mtext) {
      o.Write("LB" + l.text + "\x03");
      if (!l.format || !l.format->hasStacked || !l.stackedHere) return;
      const MTextFormatting& f = *l.format;
      double stackedHeight = sh;
      if (Set(f.stackedHeight)) {
        stackedHeight = 0.1 * 1.05 * f.stackedHeight;
        if (InInsert(r)) ScaleInsertX(r, stackedHeight);
      }
      if (Set(f.stackedFactor)) stackedHeight *= f.stackedFactor;
      // The stacked letters keep the main text's proportions: sw 0.2 and sh 0.25 with a stacked
      // height of 0.125 give a width of 0.1.
      const double stackedWidth = sh != 0 ? sw * stackedHeight / sh : sw;
      if (std::isfinite(stackedWidth) && std::isfinite(stackedHeight))
        WriteSize(r, stackedWidth, stackedHeight);
      const int32_t align = f.alignment < 0 ? 0 : f.alignment;
      // Raises the stacked text by a whole line for alignment 0 (also when unset), by half a line
      // for 1, and not at all for 2. CP counts in cells of the current size, so the stacked size
      // is set first.
      if (align != 2) {
        o.Write(align == 1 ? "CP0,0.5;" : "CP0,1.0;");
        o.PenUp();
      }
      o.Write("LB" + l.stacked + "\x03;");
    } else if (l.kind != kTextKindSingle) {
      o.Write("LB" + expanded + "\x03;");
    } else {
      std::size_t pos = 0;
      // Each label leaves the pen at its end, where the next segment goes on; that is why there is
      // no new move between segments.
      while (pos < l.text.size()) {
        const TTextSegment seg = NextTextSegment(l.text, pos);
        if (!seg.plain.empty()) {
          SwitchKind(r, kTextKindSingle, l.font, cs);
          o.Write("LB" + seg.plain + "\x03");
        }
        if (seg.hasSymbol) {
          // The symbol is drawn in the set's default family. The next plain segment changes the
          // kind back, and SwitchKind then restores the label's font.
          SwitchKind(r, cs == kCharsetShiftJis ? kTextKindJis : kTextKindWide, DefaultFamily(cs), cs);
          o.Write("LB" + DxfSymbolForCharset(seg.symbol, cs) + "\x03");
        }
        if (seg.accentBase) {
          // The letter alone, then its mark one character cell back and
          // raised by part of a line (the tilde more: it sits at mid
          // height); the pen ends after the letter.
          SwitchKind(r, kTextKindSingle, l.font, cs);
          const std::string raise = seg.accentMark == ',' ? "" : seg.accentMark == '~' ? "0.4" : "0.25";
          // The literal is split after \x03 because a hex escape takes in every hex digit that
          // follows, and the "C" of "CP" is one.
          o.Write(std::string("LB") + seg.accentBase +
                  "\x03"
                  "CP-1," +
                  (raise.empty() ? "0" : raise) + ";LB" + seg.accentMark + "\x03");
          // Undoes the raise only: the mark has already advanced one cell, which puts the pen back
          // after the letter.
          if (!raise.empty()) o.Write("CP0,-" + raise + ";");
        }
      }
    }
  });
}

LClrTypWdtType AttributesOf(const std::string& layer, int32_t colour, int32_t lineWeight,
                            const std::string& lineType, double lineTypeScale) {
  LClrTypWdtType a;
  a.layer = layer;
  a.colour = colour;
  a.lineWeight = lineWeight;
  a.lineType = lineType;
  a.lineTypeScale = lineTypeScale;
  return a;
}

// H of a TEXT, or of an MTEXT without a "\H" height.
double EntityHeight(const TStyleType* style, double height) {
  // Without a style a height of 0 is kept and just a missing one becomes 2.5. With a style, 0
  // counts as missing too: height 0 with a style height of 3.5 gives 3.5.
  if (!style) return Set(height) ? height : 2.5;
  if (Set(height) && height != 0) return height;
  if (Set(style->height) && style->height != 0) return style->height;
  return 2.5;
}

}  // namespace

void WriteTextLabel(TDxfReader& r, const DL_TextData& d) {
  // Stored as read, before any conversion or placement.
  if (r.Blocks.inBlockDefinition) {
    StoreBlockEntity(r, dsText, d);
    return;
  }
  r.EntityOcs = d.ocs;
  const uint8_t cs = r.DxfTextCharset;
  TLabel l;
  l.text = CleanText(r, d.text);
  if (l.text.empty()) return;
  l.kind = PrepareDxfTextKind(l.text, cs, r.Text.converter);
  if (l.text.empty()) return;
  const TStyleType* style = StyleOf(r, d.style);
  const bool vertical = style && (style->flags & 4) != 0;
  // The font is chosen by the kind the text has now; MakeVertical may change the kind afterwards.
  l.font = EntityFontName(r, style, l.kind, std::string(), vertical);

  double height = EntityHeight(style, d.height), width = height;
  // The entity's width factor wins over the style's, and 0 counts as none. Mirroring comes last
  // because width is derived from height: height 5 with factor 0.8 is 4, and flag 2 makes it -4.
  if (style) {
    if (Set(d.xScaleFactor) && d.xScaleFactor != 0)
      width = height * d.xScaleFactor;
    else if (Set(style->widthFactor) && style->widthFactor != 0)
      width = height * style->widthFactor;
    if (d.textGenerationFlags & 2) width = -width;
    if (d.textGenerationFlags & 4) height = -height;
  }
  l.angle = d.angle * kDegrees;
  l.slant = d.obliqueAngle;
  l.x = d.ipx;
  l.y = d.ipy;
  l.z = d.ipz;
  // Has to precede the count and the fitting below, as it may change text and kind and swaps width
  // with height.
  if (vertical) MakeVertical(r, l.text, l.kind, l.x, l.y, width, height, l.angle);

  const int32_t n = CountDxfTextCharacters(l.text, l.kind, cs);
  const double distance = std::hypot(d.apx - d.ipx, d.apy - d.ipy);
  // Fitting computes a plain length; the sign of a mirrored width is put back here.
  auto fitted = [&](double w) { return width < 0 ? -std::fabs(w) : std::fabs(w); };
  // Both alignment points at the anchor, as many writers put them, leave
  // no span to fill: the label keeps the size of a left-aligned one and is
  // placed by its own length (n characters of one pitch each) and height.
  const bool atAnchor = distance == 0 && !vertical;
  double along = 0, across = 0;
  switch (d.hJustification) {
    case 0:
      if (l.kind == kTextKindSingle) width *= 0.7;
      break;
    case 1:
    case 2:
    case 4: {
      // For 2 the text runs from one point to the other. For 1 and 4 the second point is the
      // text's middle, so the full length is twice the distance.
      const double span = d.hJustification == 2 ? distance : 2 * distance;
      if (span > 0 && n > 0) {
        // The span is shared among n pitches: 10 characters over 49.9 give 5.
        width = fitted(1.1 * (span + 0.1) / (1.1 * n));
      } else if (atAnchor) {
        // Centred on the anchor (1), ending there (2), centred both ways (4).
        if (l.kind == kTextKindSingle) width *= 0.7;
        along = -(d.hJustification == 2 ? 1.0 : 0.5) * n * width;
        if (d.hJustification == 4) across = -0.5 * height;
      }
      break;
    }
    case 3:
    case 5:
      if (distance > 0 && n > 0) {
        // A character is taken as 1 part letter and 0.1 part gap, and the last one has no gap. For
        // 10 characters over 109 the pitch is 11: ten letters of 10 and nine gaps of 1.
        width = fitted(1.1 * distance / (1.1 * n - 0.1));
        // Justification 3 lets the height follow the fitted width, while 5 keeps the height and
        // changes the width alone.
        if (d.hJustification == 3) height = std::fabs(width);
      }
      break;
    default: break;
  }
  // The vertical justification at the anchor: the bottom of the
  // descenders (1), the middle (2) or the top (3) of the capitals there.
  if (atAnchor && d.hJustification >= 0 && d.hJustification <= 2) {
    // These replace the offset set above. With a height of 4, top justification puts the baseline
    // 4 below the anchor. Justification 4 is left out and keeps its half height.
    if (d.vJustification == 1) across = 0.25 * height;
    if (d.vJustification == 2) across = -0.5 * height;
    if (d.vJustification == 3) across = -height;
  }
  // along follows the baseline and across points up from it; both are turned into the text's
  // direction. They are 0 unless both points coincide.
  l.x += along * CosDeg(l.angle) - across * SinDeg(l.angle);
  l.y += along * SinDeg(l.angle) + across * CosDeg(l.angle);
  l.height = height;
  l.pitch = width;
  l.attributes = AttributesOf(d.layer, d.colour, d.lineWeight, d.lineType, d.lineTypeScale);
  WriteLabel(r, l);
}

void WriteMTextLabel(TDxfReader& r, const DL_MTextData& d) {
  if (r.Blocks.inBlockDefinition) {
    StoreBlockEntity(r, dsMText, d);
    return;
  }
  r.EntityOcs = d.ocs;
  const uint8_t cs = r.DxfTextCharset;
  const std::string raw = CleanText(r, d.text);
  if (raw.empty()) return;
  MTextFormatting f;
  TLabel l;
  l.mtext = true;
  l.format = &f;
  l.text = ParseMTextFormatting(raw, cs, r.Text.converter, f);
  // The parser has used up the inline codes, so a backslash still present is a character; the last
  // argument keeps the scan from reading it as a code.
  l.kind = PrepareDxfTextKind(l.text, cs, r.Text.converter, true);
  if (f.hasStacked) PrepareDxfTextKind(f.stacked, cs, r.Text.converter, true);
  l.stacked = f.stacked;
  // A text made up of a stacked part alone is still drawn, with an empty main label before it.
  if (l.text.empty() && l.stacked.empty()) return;

  const TStyleType* style = StyleOf(r, d.style);
  if (!style) f.font.clear();
  RemoveLabelControls(f.font);
  l.vertical = style && (style->flags & 4) != 0;
  l.font = EntityFontName(r, style, l.kind, f.font, l.vertical);

  // An inline height replaces the entity's and the style's; an inline factor then multiplies
  // whichever was chosen.
  double height = Set(f.mainHeight) ? f.mainHeight : EntityHeight(style, d.height);
  if (Set(f.mainFactor)) height *= f.mainFactor;
  double width = height;
  if (Set(f.widthFactor))
    width = height * f.widthFactor;
  else if (style && Set(style->widthFactor) && style->widthFactor != 0)
    width = height * style->widthFactor;
  double radians = 0;
  if (Set(d.angle))
    radians = d.angle;
  else if (style && Set(style->obliqueAngle))
    radians = style->obliqueAngle;
  l.angle = radians * kDegrees;
  if (style) {
    if (style->generationFlags & 2) width = -width;
    if (style->generationFlags & 4) height = -height;
  }
  // Judged on the raw text, inline codes included. A width of 5 gives a pitch of 4.15 for
  // single-byte text and 5.5 otherwise.
  const double pitchFactor = IsSingleByteOnly(raw, cs) ? 0.83 : 1.1;
  l.slant = Set(f.oblique) ? f.oblique : 0;
  l.tracking = f.tracking;
  l.x = d.ipx;
  l.y = d.ipy;
  l.z = d.ipz;
  // Swaps width and height, so the pitch must be taken from the width afterwards.
  if (l.vertical) MakeVertical(r, l.text, l.kind, l.x, l.y, width, height, l.angle);
  const double pitch = width * pitchFactor;

  // A text without a wrapping width breaks only where it says: its width is
  // its longest line's.
  TWrappedText w = WrapMTextLines(l.text, l.kind, cs,
                                  d.widthGiven ? d.width : std::numeric_limits<double>::infinity(), pitch);
  const double refWidth = !d.widthGiven ? std::fabs(pitch) * w.longest : d.width == 0 ? w.width : d.width;
  const double lineFactor = d.lineSpacingFactor;
  // Each line takes 5/3 of the height, the last one just its letters: 3 lines of height 3 at
  // factor 1 make 13, not 15.
  const double block = (5.0 * w.lines - 2) / 3.0 * height * lineFactor;
  double dx = 0, dy = 0;
  OffsetForAttachment(d.attachmentPoint, refWidth, pitch * w.firstLength, block, height, dx, dy);
  l.height = height;
  l.pitch = pitch;
  l.lineFactor = lineFactor;
  l.attributes = AttributesOf(d.layer, d.colour, d.lineWeight, d.lineType, d.lineTypeScale);
  // A centred or right attachment aligns every line of its own: a right
  // line ends at the insertion point (the reference box's right edge), a
  // centred one is centred on it, whatever the box's width, which only
  // decides where the lines break. Each such line is a label of its own.
  const int32_t column = d.attachmentPoint >= 1 && d.attachmentPoint <= 9 ? (d.attachmentPoint - 1) % 3 : 0;
  // One label holds all lines here, their breaks included. A missing group 41 reads as 100, so a
  // width of 0 means the file gave it.
  if (column == 0 || l.vertical || d.width == 0) {
    l.x += dx * CosDeg(l.angle) - dy * SinDeg(l.angle);
    l.y += dx * SinDeg(l.angle) + dy * CosDeg(l.angle);
    l.text = std::move(w.text);
    l.lines = w.lines;
    WriteLabel(r, l);
    return;
  }
  const double x0 = l.x, y0 = l.y, linePitch = 5.0 / 3.0 * height * lineFactor;
  const double share = column == 1 ? 0.5 : 1.0;
  std::size_t start = 0;
  for (std::size_t k = 0; k < w.lineLengths.size(); ++k) {
    // The last line has no break after it; find then returns npos and the minimum takes the end of
    // the text.
    const std::size_t end = std::min(w.text.find("\r\n", start), w.text.size());
    TLabel line = l;
    line.text = w.text.substr(start, end - start);
    line.lines = 1;
    // The stacked text belongs after the whole text, so just the last line carries it. That line
    // is written even when empty.
    line.stackedHere = k + 1 == w.lineLengths.size();
    // Moves left by half or all of the line's own length: 10 characters at pitch 4 move 20 when
    // centred and 40 when right-aligned. dy places the first line, and each further one sits a
    // line pitch lower.
    const double ldx = -share * std::fabs(pitch) * w.lineLengths[k], ldy = dy - double(k) * linePitch;
    line.x = x0 + ldx * CosDeg(l.angle) - ldy * SinDeg(l.angle);
    line.y = y0 + ldx * SinDeg(l.angle) + ldy * CosDeg(l.angle);
    if (!line.text.empty() || line.stackedHere) WriteLabel(r, line);
    // Skips the two bytes of the break. After the last line start lies past the end, where substr
    // would throw, so lineLengths must have exactly one entry per line of the text.
    start = end + 2;
  }
}

// Follows the preparation steps of the two writers without writing or touching the label state. A
// change to how they split a text or choose a kind has to be made here as well. Vertical styles
// are not considered.
std::vector<TDxfLabelText> DxfLabelTexts(TDxfTextContext& c, std::string_view raw, bool mtext, uint8_t cs) {
  std::vector<TDxfLabelText> out;
  std::string t = CleanText(c, raw, cs);
  if (mtext) {
    MTextFormatting f;
    std::string main = ParseMTextFormatting(t, cs, c.converter, f);
    const int32_t kind = PrepareDxfTextKind(main, cs, c.converter, true);
    // A reference width of 0 turns wrapping off, but non-breaking markers still become spaces.
    out.push_back({kind, WrapMTextLines(main, kind, cs, 0, 1).text});
    if (f.hasStacked) {
      const int32_t stackedKind = PrepareDxfTextKind(f.stacked, cs, c.converter, true);
      out.push_back({stackedKind, f.stacked});
    }
    return out;
  }
  const int32_t kind = PrepareDxfTextKind(t, cs, c.converter);
  if (kind != kTextKindSingle) {
    out.push_back({kind, ExpandFullWidthPercentCodes(t, cs)});
    return out;
  }
  std::size_t pos = 0;
  while (pos < t.size()) {
    const TTextSegment seg = NextTextSegment(t, pos);
    if (!seg.plain.empty()) out.push_back({kind, seg.plain});
    // An accented capital is reported as its base letter; the mark drawn over it is left out.
    if (seg.accentBase) out.push_back({kind, std::string(1, seg.accentBase)});
    if (seg.hasSymbol)
      out.push_back(
          {cs == kCharsetShiftJis ? kTextKindJis : kTextKindWide, DxfSymbolForCharset(seg.symbol, cs)});
  }
  return out;
}

// ---- the reader's handlers -------------------------------------------------------------------

namespace {

// Copies the common attributes and the extrusion matrix into a TEXT or MTEXT record, so that a
// record stored for a block keeps its own.
template <class T>
void TakeAttributes(const TDxfReader& r, T& t) {
  const LClrTypWdtType a = CollectAttributes(r);
  t.layer = a.layer;
  t.colour = a.colour;
  t.lineWeight = a.lineWeight;
  t.lineType = a.lineType;
  t.lineTypeScale = a.lineTypeScale;
  t.ocs = ExtrusionMatrix(r);
}

}  // namespace

DL_TextData CollectTextRecord(const TDxfReader& r, double defaultHeight, double defaultWidth,
                              int32_t vJustificationCode) {
  DL_TextData t;
  t.ipx = r.Float(10, 0);
  t.ipy = r.Float(20, 0);
  t.ipz = r.Float(30, 0);
  t.apx = r.Float(11, 0);
  t.apy = r.Float(21, 0);
  t.apz = r.Float(31, 0);
  t.height = r.Float(40, defaultHeight);
  t.xScaleFactor = r.Float(41, defaultWidth);
  t.textGenerationFlags = r.Int(71, 0);
  t.hJustification = r.Int(72, 0);
  t.vJustification = r.Int(vJustificationCode, 0);
  t.text.assign(r.Value(1));
  if (r.Has(7)) AssignUpperTrimmed(t.style, r.Value(7));
  t.angle = r.Float(50, 0) / kDegrees;
  double oblique = r.Float(51, 0);
  // Slants to the left may be stored as 275 to 360 degrees: 345 becomes -15. What is still beyond
  // 85 either way, such as 270, is drawn upright, since its tangent grows without bound.
  if (oblique >= 275 && oblique <= 360) oblique -= 360;
  t.obliqueAngle = std::fabs(oblique) > 85 ? 0 : oblique / kDegrees;
  TakeAttributes(r, t);
  return t;
}

// Missing height and width factor stay unset so that WriteTextLabel can fall back on the style. 73
// is the vertical justification group of TEXT.
void FinishTextRecord(TDxfReader& r) { WriteTextLabel(r, CollectTextRecord(r, kDxfUnset, kDxfUnset, 73)); }

void FinishMTextRecord(TDxfReader& r) {
  DL_MTextData m;
  m.ipx = r.Float(10, 0);
  m.ipy = r.Float(20, 0);
  m.ipz = r.Float(30, 0);
  m.height = r.Float(40, kDxfUnset);
  m.width = r.Float(41, 100);
  m.widthGiven = r.Has(41);
  m.attachmentPoint = r.Int(71, 1);
  m.drawingDirection = r.Int(72, 0);
  m.lineSpacingStyle = r.Int(73, 1);
  m.lineSpacingFactor = r.Float(44, 1);
  // The group 3 chunks hold the beginning of a long text and group 1 its end. The clear gives the
  // moved-from string a known value.
  m.text = std::move(r.Text.pendingMText);
  r.Text.pendingMText.clear();
  m.text.append(r.Value(1));
  if (r.Has(7)) AssignUpperTrimmed(m.style, r.Value(7));
  if (r.Has(50)) {
    // DXF angles are degrees; only a file whose "dxflib" comment names a
    // writer of 2.0.2.0 or before gives radians.
    const double v = r.Float(50, 0);
    const bool radians = r.WriterVersion > 0 && r.WriterVersion <= 0x02000200;
    m.angle = radians ? v : v / kDegrees;
  } else if (r.Has(11) && r.Has(21)) {
    const double x = r.Float(11, 0), y = r.Float(21, 0);
    // A vector with almost no x is taken as straight up for a positive y and straight down
    // otherwise.
    if (std::fabs(x) < 1e-6)
      m.angle = y > 0 ? kPi / 2 : 3 * kPi / 2;
    else
      m.angle = std::atan2(y, x);
  }
  TakeAttributes(r, m);
  WriteMTextLabel(r, m);
}

// Appends the chunks in the order they arrive. False tells the caller that the group was not
// taken.
bool TakeMTextGroup(TDxfReader& r, int32_t code, std::string_view value) {
  if (code != 3) return false;
  r.Text.pendingMText.append(value);
  return true;
}

// Drops chunks left from an MTEXT that was never finished, which would otherwise lead the next
// text.
void StartMText(TDxfReader& r) { r.Text.pendingMText.clear(); }

}  // namespace kv
