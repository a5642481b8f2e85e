// The EMF to HPGL/2 converter: one enhanced metafile page becomes HPGL/2
// text. Every record is first played into the playback context, which
// keeps the drawing state (objects, mapping, world transform, path), then
// converted by the handler of its type (EmfHandlerTable). Handlers write
// logical coordinates; the "IP" and "SC" that the mapping keeps take the
// metafile's page units to plotter units (0.025 mm), and MapPoint takes a
// world point to page units by the context's world transform.
//
// Contract:
// - One TEmfConverter per page conversion; Run resets it to the start
//   values, so a converter can also be reused page after page.
// - Every handler writes through EmitHpgl (or EmitHpglUnmeasured) and
//   formats points with FormatHpglPoint / FormatHpglDecimalPoint, which
//   map them; queries (visibility, clip, path box) and CurrentPoint stay in
//   world units.
// - Numbers: rnd is halves to even, every double to integer conversion is
//   clamped (RndInt); decimals ignore the locale.
// - Output goes to a buffer that is written to the file in large pieces
//   (the bytes are those of writing piece by piece); the first failed write
//   is kept as the errno the conversion returns.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "importers/emf/emf_text.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/emf/emf_playback.h"
#include "platform/emf/emf_reader.h"
#include "program/system_helpers.h"

namespace kv {

// Results of a conversion besides 0 and a file error code.
constexpr int kEmfEmptyOrFailed = 1;   // empty bounds or header, or a record list that turns bad
constexpr int kEmfCannotLoad = 10000;  // not an enhanced metafile
constexpr uint32_t kEmfPenFree = 0xFFFFFFFFu;
constexpr int kEmfPenCount = 255;

// Halves to even; NaN gives 0 and values beyond the 32-bit range are
// clamped to it.
int64_t RndInt(double v);

// What the callers set for one page (the open dispatcher and the PDF
// import page by page).
struct TEmfConvertOptions {
  double scaleX = 1.0, scaleY = 1.0;
  bool IsPdfSource = false;
  bool NoFrameMarks = false;
  bool DropWhiteFills = false;
  uint8_t lengthUnitIndex = 0;  // the display unit of the information lines
  uint8_t osVersionCode = GetWindowsVersionCode();
  // The fonts text is measured with (nullptr: the installed faces).
  TFontMetricsProvider* fontMetrics = nullptr;
  // out: characters of text (all pages) that the label's character set
  // does not hold; they are written as "?".
  std::size_t unconvertedChars = 0;
  // out: pictures whose bits were declared past their record; the rows the
  // record holds are drawn, the rest blank.
  std::size_t cutPictures = 0;
  // The information text; each page appends its three lines.
  std::string EmfInfoText = "<<EMF information>>\r\n";
  // What the page writer left out at its work limit (its left-out comments,
  // summed over the pages read from files) and the largest such limit.
  uint64_t LeftOutElements = 0, ElementLimit = 0;
  // The largest operator limit a page's content was cut at (0: none was).
  uint64_t OperatorLimit = 0;
};

// The output file, buffered. fd -1 keeps everything in memory (Text()).
class TEmfHpglSink {
 public:
  explicit TEmfHpglSink(int fd = -1) : fd_(fd) {}
  void Write(std::string_view s) {
    buf_.append(s);
    if (fd_ >= 0 && buf_.size() >= kChunk) Flush();
  }
  // Writes what is buffered; the errno of the first failure (0 when none).
  int Flush();
  int Error() const { return error_; }
  const std::string& Text() const { return buf_; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  int fd_;
  int error_ = 0;
  std::string buf_;
};

struct TEmfPen {
  uint32_t color = kEmfPenFree;
  double width = 0;  // page units (the world transform's scale applied)
};

class TEmfConverter;
using TEmfHandler = void (*)(TEmfConverter& c, const TEmfRecordView& r);

class TEmfConverter {
 public:
  TEmfConverter(TEmfHpglSink& sink, TEmfConvertOptions& options) : out_(sink), options_(options) {}

  // The driver: "IN;", the page, the frame marks, the information lines,
  // the first mapping, then every record. Returns 0, 1 (see above) or the
  // errno of a failed write.
  int Run(TEmfReader& reader);
  // The enumeration callback: plays the record, then converts it.
  void RecordProc(const TEmfRecordView& r);

  // ---- output layer ---------------------------------------------------------
  void EmitHpgl(std::string_view text);
  void EmitHpglUnmeasured(std::string_view text);
  // "<x>,<y>" of the world point mapped to page units, rounded; extends the
  // path box while measuring and sets CurrentPoint (world units).
  std::string FormatHpglPoint(int32_t x, int32_t y);
  // The same appended to out (no allocation once out has grown).
  void AppendHpglPoint(std::string& out, int32_t x, int32_t y);
  // "%4.2f,%4.2f" of the mapped point (curve points, centres); CurrentPoint
  // is not changed.
  void AppendHpglDecimalPoint(std::string& out, double x, double y) const;
  // World units to page units by the current world transform.
  TEmfPointD MapPoint(double x, double y) const;
  // The world transform's mean scale factor: sqrt(|determinant|).
  double MeanScale() const;
  // The most it stretches any direction (its larger singular value): a
  // curve's chords are counted at the size it is drawn in that direction.
  double LargestScale() const;
  bool IsRectVisible(const TEmfRectL& r) const;
  void FlushPendingLabel();

  // ---- paths and clipping (emf_paths.cpp) -----------------------------------
  // The visible parts of the segment a-b, sampled one per unit and tested
  // against the playback's clip region, as one piece of text; last is the
  // last point the pen left the region at.
  void ClipWalkSegment(TEmfPointL& last, TEmfPointL a, TEmfPointL b);
  // The recorded text with each "<unclipped|clipped>" alternative resolved:
  // strokes take the clipped form, fills the unclipped one.
  std::string ChooseAlternatives(std::string_view text, bool stroke) const;
  // Points with type bytes (6 move, 2 line, 4 Bezier, bit 0 closing).
  void WritePointTypeWalk(std::span<const TEmfPointL> points, std::span<const uint8_t> types);
  // The cubic through p[0..3] in ten steps: prefix, the points, ending.
  void WriteFlattenedBezier(const TEmfPointD (&p)[4], std::string_view prefix, std::string_view ending);
  // "IW" of the box of the rectangle's mapped corners; written, it becomes
  // LastWindow.
  std::string WindowText(const TEmfRectL& r) const;
  void WriteClipWindow(const TEmfRectL& r);
  // The "IW" of the playback's clip: one rectangle gives its box widened
  // by 11 to the left and 10 upwards, anything else "IW;".
  std::string ClipWindowText() const;

  // ---- pens -----------------------------------------------------------------
  // width in logical units; negative: the colour alone.
  void AllocatePen(uint32_t color, double width);
  void SelectHpglPen(int n);

  // ---- mapping --------------------------------------------------------------
  void EmitScaling();
  void SetMappingUnit(double mmPerUnit);
  void OrientScaling(double sx, double sy);
  // The text map mode: a logical unit is a pixel of the reference device,
  // y runs downwards, and the window's top left corner lies at the
  // viewport origin, the page's top left (the frame marks' box is the page
  // from plotter y -height up to 0).
  void MapDevicePixels();
  // P2 from the window and viewport extents (map modes 7 and 8).
  void PlaceP2FromExtents();

  // The playback context whose world transform MapPoint applies (Run sets
  // its own for the records it plays; tests hand one in).
  void SetPlayback(TEmfPlayback* playback) { playback_ = playback; }
  TEmfHpglSink& Sink() { return out_; }
  TEmfConvertOptions& Options() { return options_; }
  const TEmfPlayback& Playback() const { return *playback_; }
  const TEmfPlayback* PlaybackPtr() const { return playback_; }
  const TEmfReader& Reader() const { return *reader_; }
  const TEmfReader* ReaderPtr() const { return reader_; }

  // ---- converter state (start values set by Reset) -----------------------
  // output
  std::string PathBuffer;
  bool Measuring = false;
  std::string PendingSelect, LastSelect = "a";
  // mapping
  int64_t P1x = 0, P1y = 0, P2x = 0, P2y = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  int64_t windowOrgX = 0, windowOrgY = 0, windowExtX = 0, windowExtY = 0;
  int64_t viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 0, viewportExtY = 0;
  double px = 1, py = 1;  // device pixels per millimetre
  double UnitMm = kMmPerPlotterUnit;
  // The chords arcs may take beyond one per 0.2 mm of their length (where
  // that would leave a large curve by more than a plotter unit), for the
  // whole metafile.
  TChordBudget Chords;
  bool XSameDirection = true, YSameDirection = true;
  int32_t MapMode = kMmText;
  bool MapModeSet = false;
  int64_t PageWidth = 0, PageHeight = 0;
  // pens
  std::array<TEmfPen, kEmfPenCount + 1> EmfPenTable{};  // [0] unused
  int EmfCurrentPen = kEmfPenCount;
  int StrokePen = 0, FillPen = 1, TextPen = 0, PathSavedPen = 0;
  // line attributes
  // Ends and joins as last written by "LA" (0: none yet on this page, so
  // the first geometric pen writes its own, whatever the plotter's start
  // values are).
  int LineType = 0, LineCap = 0, LineJoin = 0;
  // The user line type of a dashed pen while one is in force ("LT8,...;",
  // empty otherwise) and the last "UL" written on this page.
  std::string UserLineType, UserPattern;
  double MiterLimit = 10.0;
  int FillType = 0, PolyFillMode = 1, TransparencyMode = 0, MergeControl = 0;
  // pattern fills written on this page (the last one's number)
  int PatternNumber = 0;
  // position
  TEmfPointL CurrentPoint;
  TEmfPointL FigureStart{std::numeric_limits<int32_t>::max(), 0};
  TEmfRectL PathBox{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  bool HasClippedParts = false, ComplexClip = false, ArcCounterClockwise = true;
  // the input window last written ("IW;": none)
  std::string LastWindow = "IW;";
  // the text state (emf_text.cpp); LabelPending while it holds a label
  TEmfTextState Text;
  bool LabelPending = false;
  // The platform version code the text sizes depend on (tests set others).
  uint8_t OsVersionCode = 10;
  // A scratch line handlers build their pieces in.
  std::string Line;
  // The world-transform summary of SETWORLDTRANSFORM (angle and skew in
  // tenths of a degree), read by the text handlers.
  bool TransformActive = false;
  double TransformScale = 1.0;
  int TransformAngle = 0, TransformSkew = 0;
  // The colours of palette indexes: the system colours and the metafile's
  // own palette, made at first use.
  std::array<uint32_t, 256> Palette{};
  bool PaletteMade = false;
  // The selected brush is the hollow one: shapes and paths are edged only.
  bool BrushHollow = false;
  // The position moved where nothing was visible, the plotter's pen did
  // not: a line from the position first moves the pen there.
  bool PlotterAway = false;

 private:
  void Reset();
  void WriteOut(std::string_view text);
  void DefinePen(int n, uint32_t color, double width);

  std::string walk_;  // the pieces of ClipWalkSegment
  TEmfHpglSink& out_;
  TEmfConvertOptions& options_;
  const TEmfReader* reader_ = nullptr;
  TEmfPlayback* playback_ = nullptr;
  // the mapping last written, kept when a window of no size is met
  int64_t lastP1x_ = 0, lastP1y_ = 0, lastP2x_ = 0, lastP2y_ = 0;
  double lastX1_ = 0, lastX2_ = 0, lastY1_ = 0, lastY2_ = 0;
  bool haveLast_ = false;
};

// The one constant table from record type to handler (nullptr: played only).
constexpr std::size_t kEmfHandlerSlots = 128;
const std::array<TEmfHandler, kEmfHandlerSlots>& EmfHandlerTable();

// Mapping handlers.
void HandleSetMapMode(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetWindowExt(TEmfConverter& c, const TEmfRecordView& r);
void HandleScaleWindowExt(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetWindowOrg(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetViewportExt(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetViewportOrg(TEmfConverter& c, const TEmfRecordView& r);
void HandleScaleViewportExt(TEmfConverter& c, const TEmfRecordView& r);

// Path and clipping handlers (emf_paths.cpp).
void HandleBeginPath(TEmfConverter& c, const TEmfRecordView& r);
void HandleEndPath(TEmfConverter& c, const TEmfRecordView& r);
void HandleAbortPath(TEmfConverter& c, const TEmfRecordView& r);
void HandleCloseFigure(TEmfConverter& c, const TEmfRecordView& r);
void HandleStrokePath(TEmfConverter& c, const TEmfRecordView& r);
void HandleFillPath(TEmfConverter& c, const TEmfRecordView& r);  // and STROKEANDFILLPATH
void HandleWidenPath(TEmfConverter& c, const TEmfRecordView& r);
void HandleIntersectClipRect(TEmfConverter& c, const TEmfRecordView& r);
void HandleSelectClip(TEmfConverter& c, const TEmfRecordView& r);  // SELECTCLIPPATH, EXTSELECTCLIPRGN
void HandleRestoreDc(TEmfConverter& c, const TEmfRecordView& r);

// Text handlers (emf_text.cpp).
void HandleExtCreateFontIndirectW(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetTextColor(TEmfConverter& c, const TEmfRecordView& r);
void HandleExtTextOut(TEmfConverter& c, const TEmfRecordView& r);   // A and W
void HandlePolyTextOut(TEmfConverter& c, const TEmfRecordView& r);  // A and W

}  // namespace kv
