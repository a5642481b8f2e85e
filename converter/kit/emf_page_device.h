// The page device of the kit: the PDF library draws a page through it and
// every path, clip, glyph run and image becomes records of an enhanced
// metafile. Logical units are 1/20 point (MM_ANISOTROPIC); the frame is
// the page's size.
#pragma once

#include <OutputDev.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/emf/emf_writer.h"

namespace kv {

struct TPointD {
  double x = 0, y = 0;
};

class TEmfPageDevice final : public OutputDev {
 public:
  // width, height: the page in points.
  TEmfPageDevice(int width, int height, const struct TKitLimits& limits,
                 std::chrono::steady_clock::time_point deadline);

  TEmfWriter& writer() { return emf_; }
  // True when drawing stopped at the time limit.
  bool aborted() const { return aborted_; }
  // Why the page failed otherwise (a limit of the content), or empty.
  const std::string& failure() const { return failure_; }
  // The elements (paths stroked, filled or clipped, characters, images) the
  // page may draw; past it drawing stops, the page is kept with what was
  // drawn and leftOut() counts the elements met after the limit.
  void setElementLimit(uint64_t limit) { elementLimit_ = limit; }
  uint64_t elementLimit() const { return elementLimit_; }
  uint64_t leftOut() const { return leftOut_; }
  // The content operators the page may run (about: the library asks after
  // every eleven); past it the rest of the content is not read and
  // contentCut() is true.
  void setOperatorLimit(uint64_t limit) { operatorLimit_ = limit; }
  uint64_t operatorLimit() const { return operatorLimit_; }
  bool contentCut() const { return contentCut_; }
  // For the PDF library's abort check.
  static bool AbortCheck(void* device);

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool needNonText() override { return true; }

  void startPage(int pageNum, GfxState* state, XRef* xref) override;
  void saveState(GfxState* state) override;
  void restoreState(GfxState* state) override;

  void stroke(GfxState* state) override;
  void fill(GfxState* state) override;
  // A tiling pattern is drawn cell by cell by the library, each cell a run
  // of the pattern's content, and the library asks no abort check between
  // cells: a pattern of more cells than the page may run (kMaxTilingCells,
  // or the operators left) fails the page with its count, and a page
  // already stopped draws no cells.
  static constexpr uint64_t kMaxTilingCells = uint64_t(1) << 20;
  bool useTilingPatternFill() override { return true; }
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* cat, GfxTilingPattern* pattern,
                         const double* mat, int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override;
  void eoFill(GfxState* state) override;
  void clip(GfxState* state) override;
  void eoClip(GfxState* state) override;
  void clipToStrokePath(GfxState* state) override;

  void beginString(GfxState* state, const GooString* s) override;
  void endString(GfxState* state) override;
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode* u, int uLen) override;

  // A soft mask's group says how much of what follows shows, it is no
  // ink of its own: nothing of it reaches the page. Its fills are kept
  // (their shapes and grey levels), and each element drawn under the mask
  // takes the mask's value at the middle of its box as an opacity (a
  // shading's strips, each of its own); where that is nil the element is
  // left out, as it shows nothing. The elements of another group take the
  // opacity and the soft mask the group is laid over the page with.
  void beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* blendingColorSpace,
                              bool isolated, bool knockout, bool forSoftMask) override;
  void endTransparencyGroup(GfxState* state) override;
  void setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                   GfxColor* backdropColor) override;
  void clearSoftMask(GfxState* state) override;

  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override;
  // Images with a mask or a soft mask: laid over white by their mask and
  // drawn with SRCAND, so that where they are clear the drawing below
  // stays (a metafile picture has no transparency of its own).
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override;
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                           int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override;

 private:
  struct TGlyph {
    double x, y;    // device origin, points
    double dx, dy;  // device advance, points
    char16_t units[2];
    int count;
    // Character or word spacing set a gap after it: the run ends here.
    bool gap;
    // A further character of the glyph before (a ligature's letters).
    bool joins;
  };

  TDcPoint Logical(double x, double y) const;
  // BEGINPATH, the figures of the state's path, ENDPATH; false when empty.
  bool EmitPath(GfxState* state);
  void FillWith(GfxState* state, TFillRule rule);
  // Fills the state's path when it is one rectangle along the axes (the
  // metafile shares one record among such fills in a row); false when it
  // is not.
  bool FillRectangle(GfxState* state);
  // Drops the path written since `mark` when it repeats the path written
  // just before it (a content stream that draws one thing a million times
  // makes a metafile of one).
  void DropRepeat(std::size_t mark);
  // The state's path flattened (curves in 16 steps), device points, one
  // polygon a subpath; the box of all its points in box.
  void Flatten(GfxState* state, std::vector<std::vector<TPointD>>& out, double box[4]) const;
  // Polygons written as a path (closed figures of lines; open polylines
  // when not closed): false when there are none of three points or more
  // (two for polylines).
  bool EmitPolygons(const std::vector<std::vector<TPointD>>& polygons, bool closed = true);
  // Fills the state's path cut to the known clip; false when it cannot be
  // cut (the caller fills it whole).
  bool FillClipped(GfxState* state, TFillRule rule);
  // The box of the state's path's points (a curve lies within its control
  // points), device points; false when it has none.
  bool PointsBox(GfxState* state, double box[4]) const;
  // Whether a box lies within the clip's other figures and its convex
  // polygon (each true when that part of the clip is empty).
  void BoxInClip(const double box[4], bool& inOther, bool& inConvex) const;
  // Strokes the state's path cut to the known clip, flattened; false when
  // it lies within the clip or cannot be cut (the caller strokes it whole).
  bool StrokeClipped(GfxState* state);
  void ClipWith(GfxState* state, TFillRule rule);
  void FlushText(GfxState* state);
  void EmitRun(size_t begin, size_t end, double ux, double uy);
  // Reads an image's rows (every step-th row and column) into rgb_, top
  // row first; false when stopped by the time limit.
  bool ReadImage(Stream* str, int width, int height, int comps, int bits, GfxImageColorMap* map, int step,
                 int outW, int outH, bool mask, bool invert);
  // Reads a mask's samples as the opacity (0 clear to 255 opaque) of each
  // pixel of rgb_'s outW x outH picture and lays the picture over white by
  // it: a stencil (map nullptr, clear where a sample is 1, or 0 when
  // invert) or a soft mask (its grey levels); false when stopped by the
  // time limit.
  bool LayOverWhite(Stream* str, int width, int height, GfxImageColorMap* map, bool invert, int outW,
                    int outH);
  // An image record's picture; with a mask (maskStr not nullptr), over
  // white by it and drawn with SRCAND.
  void DrawMaskedPicture(GfxState* state, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                         Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap* maskMap,
                         bool maskInvert);
  bool FitsLimit(int width, int height);
  // Keeps a fill of a soft mask's group (device points and its value).
  void KeepMaskFill(GfxState* state);
  // Drops the soft masks neither in force nor saved, and their fills.
  void DropDeadMasks();
  // The opacity the soft mask in force gives at a device point (1 when
  // there is none, or when its fills could not all be kept), times that of
  // the groups open.
  double MaskAt(double x, double y);
  // The soft mask's opacity at a point inside the state's path.
  double MaskOverPath(GfxState* state);
  // The fill opacity, masked, of an image drawn in the unit square: the
  // mask's value at the image's middle.
  double ImageOpacity(GfxState* state);
  void PlaceImage(GfxState* state, int outW, int outH, uint32_t rop);
  bool PastDeadline();
  // Counts one element against the limit; false when it is left out or
  // when it belongs to a soft mask's group.
  bool TakeElement();
  // Stops the page with a reason; false.
  bool Fail(std::string reason);

  // A metafile's clip does not reach its fills (readers clip only their
  // lines): fills that cross the clip are cut here while it is known. The
  // common part of the convex clips (empty: none), and the last clip of
  // another shape with its fill rule (no figures: none), in device points;
  // clipStack_ holds them for each saved state.
  struct TKnownClip {
    std::vector<TPointD> convex;
    std::vector<std::vector<TPointD>> other;
    TFillRule rule = TFillRule::Winding;
  };
  TKnownClip clip_;
  std::vector<TKnownClip> clipStack_;
  std::vector<std::vector<TPointD>> figures_;

  TEmfWriter emf_;
  // Where the last path written begins and ends (DropRepeat).
  std::size_t lastPathStart_ = 0, lastPathEnd_ = 0;
  int width_, height_;
  long long imageCap_, imageRefuse_;
  int maxDepth_;
  std::string failure_;
  std::chrono::steady_clock::time_point deadline_;
  bool aborted_ = false;
  uint64_t elementLimit_ = UINT64_MAX, elements_ = 0, leftOut_ = 0;
  uint64_t operatorLimit_ = UINT64_MAX, operators_ = 0;
  bool contentCut_ = false;
  int depth_ = 0;
  // The groups open, each marked when it is a soft mask's; masks_ counts
  // the marked ones.
  std::vector<bool> groups_;
  int masks_ = 0;
  // The soft masks of the page: each a run of kept fills, each fill a run
  // of figures, each figure a run of points. maskNow_ is the one in force
  // (-1: none), maskStack_ holds it for each saved state; maskCs_ is the
  // colour space of the mask group being drawn.
  struct TMaskFigure {
    uint32_t begin, end;
  };
  struct TMaskFill {
    uint32_t begin, end;  // figures
    float luminosity, alpha;
    double box[4];
  };
  struct TSoftMask {
    uint32_t begin, end;  // fills
    bool alpha = false, whole = true;
    double outside = 0, mean = 1;
  };
  std::vector<TPointD> maskPoints_;
  std::vector<TMaskFigure> maskFigures_;
  std::vector<TMaskFill> maskFills_;
  std::vector<TSoftMask> softMasks_;
  uint32_t maskFillsFrom_ = 0;
  bool maskOverflow_ = false;
  int maskNow_ = -1;
  std::vector<int> maskStack_;
  GfxColorSpace* maskCs_ = nullptr;
  double maskWork_ = 0;
  std::vector<double> spans_;
  // The opacity of the groups the elements lie in (the product of the
  // fill opacities in force where each group was saved), and its value
  // outside each open group; the fill opacity at each saved state.
  double groupAlpha_ = 1;
  std::vector<double> groupAlphas_;
  std::vector<double> savedFillOpacity_;
  std::vector<TDcPoint> points_;
  std::vector<TGlyph> glyphs_;
  std::vector<uint8_t> rgb_;
  std::vector<int32_t> dx_;
  std::u16string text_;
  // What the metafile has selected, to skip repeated records.
  bool fontKnown_ = false, textColorKnown_ = false, penKnown_ = false;
  TEmfGeometricPen pen_;
  TEmfFont font_;
  uint32_t textColor_ = 0;
};

}  // namespace kv
