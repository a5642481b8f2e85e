// Draws a parsed Gerber or drill image as HPGL/2 text: two pens carry the
// polarity (the dark pen draws, the clear pen paints over), apertures become
// lines as wide as the aperture and filled polygons ("PM0;" ... "PM2FP;"),
// holes are cut by the even-odd fill, and layers, net states, step and
// repeat, knockouts and aperture macros are applied.
//
//   TGerberOutput out(fd);          // fd < 0: the text stays in memory
//   // the caller writes "IN;PW;PU;" first
//   int ok = DrawGerberImage(image, 1, out, report);
//   out.Flush();
//
// Counts from the file are bounded: step-and-repeat copies of a net,
// vertices of a polygon, rings of a moire. An element past a bound, or one
// whose numbers are not finite or too large for the plot, is not written;
// NotDrawn() counts such elements for the import message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/gerber/gerber_image.h"

namespace kv {

// Step-and-repeat copies of one net (X count times Y count).
inline constexpr int64_t kGerberCopyLimit = 10000;
// Vertices of one polygon shape.
inline constexpr int64_t kGerberVertexLimit = 10000;
// Rings of one moire.
inline constexpr int64_t kGerberRingLimit = 1000;
// The largest coordinate or width written, in plotter units.
inline constexpr double kGerberPlotLimit = 1e9;
// The plot data the copies of step and repeat may write, in proportion to
// the input: kGerberOutputPerInputByte bytes a byte, at least
// kGerberOutputFloor, at most kGerberOutputCap. Copies past it (an aperture
// macro of many primitives flashed in a large array) are counted as not
// drawn before they are written.
inline constexpr uint64_t kGerberOutputPerInputByte = 512;
inline constexpr uint64_t kGerberOutputFloor = uint64_t(16) << 20;
inline constexpr uint64_t kGerberOutputCap = uint64_t(1) << 30;
uint64_t GerberOutputLimit(uint64_t inputBytes);
// The macro primitives all flashes may draw: one for every kGerberOutputPer
// MacroPrimitive bytes of the output's bound (a primitive writes about as
// much as a short polygon).
inline constexpr uint64_t kGerberOutputPerMacroPrimitive = 32;
uint64_t GerberMacroWorkLimit(uint64_t inputBytes);
// The work of joining the primitives of aperture macros into shapes, all
// macros together, in vertices and the steps of the sweeps over them:
// kGerberJoinWorkPerInputByte a byte of input, at least kGerberJoinWorkFloor,
// at most kGerberJoinWorkCap (a unit is about 20 to 40 ns: the cap is a
// few seconds).
inline constexpr uint64_t kGerberJoinWorkPerInputByte = 64;
inline constexpr uint64_t kGerberJoinWorkFloor = uint64_t(1) << 26;
inline constexpr uint64_t kGerberJoinWorkCap = uint64_t(1) << 27;
uint64_t GerberJoinWorkLimit(uint64_t inputBytes);

class TGerberOutput {
 public:
  explicit TGerberOutput(int fd = -1);
  TGerberOutput(const TGerberOutput&) = delete;
  TGerberOutput& operator=(const TGerberOutput&) = delete;

  // ---- the sink -------------------------------------------------------------------
  void Write(std::string_view s);
  // Writes what is buffered; 0 or the errno of the first failed write.
  int Flush();
  int Error() const { return error_; }
  // The text so far (all of it without a file).
  const std::string& Text() const { return buffer_; }
  // The bytes written so far (flushed or buffered).
  uint64_t Written() const { return flushed_ + buffer_.size(); }
  // The size the drawing may take the output to, charged as each byte is
  // written: an element whose text would pass it is dropped whole (counted
  // as not drawn, its pen state restored) and the output is full: no
  // element after it is written. Text outside elements (the pen and
  // transform state between them) is not refused.
  uint64_t outputLimit = UINT64_MAX;
  bool Full() const { return full_; }
  // Whether the open element was dropped for the bound.
  bool Refused() const { return refused_; }
  // The primitives the flashes of aperture macros may draw, all flashes
  // together (a macro of N primitives flashed F times costs N x F): a flash
  // past it is counted as not drawn. Charged before the flash.
  uint64_t macroWorkLimit = UINT64_MAX;
  bool ChargeMacroFlash(uint64_t primitives) {
    if (primitives > macroWorkLimit - std::min(macroWork_, macroWorkLimit)) return false;
    macroWork_ += primitives;
    return true;
  }
  // The work of joining macro primitives into shapes (see
  // GerberJoinWorkLimit) and the work done so far: a macro whose join would
  // pass the limit is drawn up to the primitive the join reached.
  uint64_t joinWorkLimit = UINT64_MAX;
  uint64_t joinWork = 0;
  // What a bound cut, a line each for the import's message (each once).
  std::vector<std::string> cuts;
  void NoteCut(const std::string& text) {
    if (std::find(cuts.begin(), cuts.end(), text) == cuts.end()) cuts.push_back(text);
  }

  // ---- elements -------------------------------------------------------------------
  // What is written between BeginElement and EndElement is dropped, with the
  // pen state it changed, when a number in it was unusable; EndElement then
  // counts it as not drawn and returns false.
  void BeginElement();
  bool EndElement();
  void CountNotDrawn(int64_t n) { notDrawn_ += n; }
  // Marks the open element as not drawable.
  void Reject() { bad_ = true; }
  int64_t NotDrawn() const { return notDrawn_; }

  // ---- the writer operations ---------------------------------------------------------
  void PenUp();
  void PenDown();
  void MoveTo(double x, double y);  // unmapped inches
  void LineTo(double x, double y);
  void SelectPen(int32_t n);
  void PenWidth(double w);  // inches, measured through the transform
  void LineEnds(int32_t k);
  void FillRectangleTo(double x, double y);
  // Angles in radians; m 0 outline, 1 open polygon, 2 filled polygon.
  void ArcCounterClockwise(double cx, double cy, double r, double a1, double a2, int m);
  void ArcClockwise(double cx, double cy, double r, double a1, double a2, int m);
  // The arc from angle a1 to a2 as given: a2 - a1 is the sweep, its sign
  // the sense (no turn added where they are equal).
  void Arc(double cx, double cy, double r, double a1, double a2, int m);

  // ---- shapes around the origin of the transform ---------------------------------------
  void Circle(double d, int m);
  void Rectangle(double w, double h, int m);
  void CornerRectangle(double x, double y, double w, double h, int m);
  void Oblong(double w, double h, int m);
  void Polygon(double d, double n, double degrees, int m);
  void Hole(double dx, double dy);

  // ---- the transform stack -----------------------------------------------------------
  void Push() { stack_.push_back(transform); }
  void Pop();
  bool StackEmpty() const { return stack_.empty(); }

  TGerberTransform transform;
  // Decimal coordinates (two decimals) or rounded integers.
  bool decimal = true;
  bool penUp = true;
  int32_t pen = -1;
  int32_t lineEnds = 3;
  // The cached widths while the current pen is 0 and while it is not.
  double widthClear = -1.0, widthDark = -1.0;

 private:
  struct TState {
    bool penUp;
    int32_t pen, lineEnds;
    double widthClear, widthDark;
  };
  // Appends the coordinate pair of the mapped point (x, y).
  void AppendPoint(double x, double y);
  void AppendNumber(double v);
  // Charges what the open element wrote against the output's bound.
  void Charge();

  int fd_;
  int error_ = 0;
  std::string buffer_;
  uint64_t flushed_ = 0;
  std::vector<TGerberTransform> stack_;
  // The open element: where its text starts and the state before it.
  bool inElement_ = false;
  bool bad_ = false;
  bool refused_ = false;
  bool full_ = false;
  std::size_t mark_ = 0;
  TState saved_{};
  uint64_t macroWork_ = 0;
  int64_t notDrawn_ = 0;
};

// Called after a successful drawing to write the information text.
using TGerberReport = std::function<void(const TGerberImage&, TGerberOutput&)>;

// The net after `net`, or after the end of the region that `net` starts;
// image.nets.size() when there is none.
std::size_t NextDrawableNet(const TGerberImage& image, std::size_t net);

void DrawRegion(const TGerberImage& image, std::size_t startNet, TGerberOutput& out, double rx, double ry);
void DrawApertureMacro(TGerberOutput& out, int32_t clearPen, int32_t darkPen,
                       const std::vector<TMacroPrimitive>& primitives);

// 1 when drawn (the report was called), 0 when an aperture type or state
// stopped the drawing (what was written before stays).
int DrawGerberImage(const TGerberImage& image, int32_t pen, TGerberOutput& out, const TGerberReport& report);

}  // namespace kv
