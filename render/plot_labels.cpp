// Labels on plot output whose labels the plotter draws: the label's font,
// slant, size, spacing and direction as HPGL commands where they changed
// since the last label, the pen moved to the line's start and the line's
// text in "LB".
#include <cmath>

#include "model/numeric.h"
#include "program/number_text.h"
#include "program/text_file.h"
#include "render/output_sequence.h"
#include "render/text_frame.h"
#include "text/charset.h"

namespace kv {

namespace {

std::string Fixed(double v, int width, int decimals) {
  std::string s;
  AppendFixed(s, v, width, decimals);
  return s;
}

}  // namespace

// Compares the label with labelWritten, the values last sent to this plotter, and collects
// commands for the differences in out. A branch that sends a value must also store it in last, or
// later labels would be compared with an outdated state. The commands go out before the pen move
// and the text.
void TTextFrame::EmitHpglLabel(TPlotterDevice& w) {
  TPlotterDevice::TLabelWritten& last = w.labelWritten;
  const TOutputJob& o = f.job();
  const bool doubleByte = IsDoubleByteLabelSet(rec.charSet);
  const bool alternate = f.player.fontSet == 1;
  std::string out;

  // The font's name, as a comment the plotter passes over.
  if (o.HpglLevel >= 2 && s.TextFontKind != 0 && s.PreferFileFonts &&
      rec.fontNameIndex != last.fontNameIndex) {
    std::string face;
    uint8_t charset = 0;
    bool named = false;
    ChooseFont(face, charset, named);
    out += "CO\"FntNam=";
    AppendInt(out, charset);
    out += ',';
    out += face;
    out += "\";";
    last.fontNameIndex = rec.fontNameIndex;
  }

  // Font.
  if (o.HpglLevel < 2) {
    if (rec.charSet != last.charSet) {
      out += alternate ? "CA" : "CS";
      out += doubleByte ? "101;" : "0;";
      out += alternate ? "SA" : "SS";
      last.charSet = rec.charSet;
    }
  } else {
    std::string attributes;
    // The slant flag travels with a weight change and does not cause one. Weights 0 and 128 give
    // "6,0", other weights "6,3"; weight 200 without slant and with an unchanged character set
    // writes "SD5,0,6,3;".
    if (rec.strokeWeight != last.strokeWeight) {
      attributes = rec.slant != 0 ? "5,1," : "5,0,";
      attributes += rec.strokeWeight != 0 && rec.strokeWeight != 128 ? "6,3" : "6,0";
      last.strokeWeight = rec.strokeWeight;
    }
    const char* command = alternate ? "AD" : "SD";
    if (rec.charSet == last.charSet) {
      if (!attributes.empty()) out += command + attributes + ";";
    } else {
      const uint8_t mode = doubleByte ? 1 : 0;
      // A single-byte set 5 with no attributes gives "SD1,0,7,5;". Set 255 is written without the
      // "7," field.
      std::string symbols = doubleByte ? (rec.charSet == 255 ? "1,609" : "1,1611") : "1,0";
      if (!attributes.empty()) {
        symbols += ',';
        symbols += attributes;
      }
      out += command + symbols;
      if (rec.charSet == 255) {
        out += ";";
      } else {
        out += ",7,";
        AppendInt(out, rec.charSet);
        out += ";";
      }
      // The mode depends on the character set alone, so it needs checking only when the set
      // changes.
      if (mode != last.labelMode) {
        out += "LM";
        AppendInt(out, mode);
        out += ";";
        last.labelMode = mode;
      }
      last.charSet = rec.charSet;
    }
  }
  // Slant.
  if (rec.slant != last.slant) {
    out += "SL";
    // The slant is held in degrees and SL takes its tangent: 20 degrees become 0.3640.
    out += Fixed(std::tan(rec.slant * 0.017453292519943295), 6, 4);
    out += ';';
    last.slant = rec.slant;
  }
  // Size in centimetres.
  const int32_t h = RoundClamp(RoundEven(rec.height * o.OutputScale), INT32_MIN, INT32_MAX);
  const int32_t wd = RoundClamp(RoundEven(rec.width * o.OutputScale), INT32_MIN, INT32_MAX);
  if (h != last.height || wd != last.width) {
    // A height of 400 at scale 1 gives 400 * 0.0025 = 1 cm. The negative width in a mirrored view
    // makes the plotter mirror the characters.
    const double cw = rec.width * o.OutputScale * 0.0025 * (f.ViewMirrored() ? -1 : 1);
    out += "SI";
    out += FloatToHpglStr(5, 3, cw);
    out += ',';
    out += FloatToHpglStr(5, 3, rec.height * o.OutputScale * 0.0025);
    out += ';';
    last.height = h;
    last.width = wd;
  }
  // Extra space.
  if (rec.extraSpace != last.extraSpace) {
    out += "ES";
    out += Fixed(rec.extraSpace, 5, 3);
    out += ';';
    last.extraSpace = rec.extraSpace;
  }
  // Direction.
  double a = rec.direction;
  const double rotation = rec.rotation;
  bool writeDirection = false;
  // Direction 0 with rotation 90 becomes 90 and is sent as DI 0.000,1.000. Rotations other than 0,
  // 90 and 180 share the last turned case.
  if (rotation == 90) {
    out += "DV1;LO3;";
    a += 90;
    writeDirection = true;
  } else if (rotation == 180) {
    out += "DV2;LO9;";
    a -= 180;
    writeDirection = true;
  } else if (rotation != 0) {
    out += "DV3;LO7;";
    a -= 90;
    writeDirection = true;
  } else if (last.rotation != 0) {
    out += "DV0;LO1;";
  }
  last.rotation = rotation;
  // Mirroring must come before the page turn: direction 30 gives -30 + 90 = 60, whereas the other
  // order would give -120.
  if (f.ViewMirrored()) a = -a;
  if (o.PlotAngle == 2) a += 90;
  if (writeDirection || !last.directionSet || a != last.direction) {
    out += "DI";
    out += Fixed(CosDeg(a), 5, 3);
    out += ',';
    out += Fixed(SinDeg(a), 5, 3);
    out += ';';
    last.directionSet = true;
    last.direction = a;
  }
  w.Write(out);

  // The pen to the line's start, wherever it lies.
  double cx, cy;
  f.Context().WorldToCentred(tx, ty, cx, cy);
  const double k = o.MmPerDeviceUnit;
  PlotPoint(f, 3, cx * k, cy * k);
  std::string text(piece);
  if (doubleByte && rec.charSet != 255) SjisToJisText(text);
  // The closing \x03 ends the label; without it the plotter would draw the commands that follow as
  // text.
  w.Write("LB" + text + "\x03");
  // The plotter's pen has moved along the label: the next point goes out
  // absolute.
  w.FirstPlotterPoint = true;
  if (rotation == 0) MoveToLineEnd();
}

}  // namespace kv
