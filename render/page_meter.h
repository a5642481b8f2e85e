// The page meter: the work one page costs its output, counted where it is
// done (pixels painted, edges scan-converted row by row, segments and
// moves, raster rows, elements written), against a bound in proportion to
// the page and to what the drawing stores. However a reader multiplies a
// small file into work (copies, patterns, chords, fills), the page ends at
// its bound: drawing stops, what was drawn is kept, and the records left
// out are counted for the page's message.
//
// Every charge depends on the page alone, never on the band of rows being
// drawn, so each play of a banded page stops at the same place and the
// bands make one picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "platform/work_budget.h"

namespace kv {

class TPageMeter {
 public:
  // The units of work: one pixel painted is one unit; a call to the
  // device (a segment, a move, a fill, a raster row, an element a writer
  // writes) costs kCall more, a segment walked in the world kWalk.
  static constexpr uint64_t kCall = 64;
  static constexpr uint64_t kWalk = 16;
  // The bound of a raster page (the window, the bitmaps): kPixelPasses
  // times its pixels, at least kRasterFloor.
  static constexpr uint64_t kPixelPasses = 32;
  static constexpr uint64_t kRasterFloor = uint64_t(1) << 30;
  // The bound of a vector page (PDF, metafiles, the drawing files, plot
  // output): its elements have no pixels, so it is that of the largest
  // paper, A0, as a raster at 300 dpi (14043 x 9933 pixels), one unit a
  // pixel: about two million elements.
  static constexpr uint64_t kVectorPage = uint64_t(14043) * 9933;
  // Every byte the drawing stores (display list, polygon vertices, raster
  // images) adds so much to the bound: a file of tens of megabytes earns
  // the work its records ask for.
  static constexpr uint64_t kPerStoredByte = 4 * kCall;

  // The bound of a page: a raster page of `pixels` (0: a vector page)
  // for a drawing that stores `storedBytes`.
  static uint64_t BoundFor(uint64_t pixels, uint64_t storedBytes) {
    const uint64_t page = pixels > 0 ? SaturatedProduct(pixels, kPixelPasses) : kVectorPage;
    const uint64_t floor = pixels > 0 ? kRasterFloor : kVectorPage;
    return SaturatedSum(page > floor ? page : floor, SaturatedProduct(storedBytes, kPerStoredByte));
  }

  // A new play of the page with its bound: nothing used yet. pixels: the
  // device paints pixels of its own (the window, the bitmaps), which are
  // charged.
  void StartPlay(uint64_t bound, bool pixels, int32_t surfaceWidth = 0, int32_t surfaceHeight = 0) {
    SurfaceWidth = surfaceWidth;
    SurfaceHeight = surfaceHeight;
    bound_ = bound;
    used_ = 0;
    stopped_ = false;
    pixels_ = pixels;
    painted_ = 0;
    ElementsPlayed = 0;
    ++play_;
  }
  // The play of the drawing has ended: what is drawn after it (the
  // comments over it, the search results, a tool's marks) is never
  // stopped. The counts of the play stay readable.
  void EndPlay() {
    bound_ = UINT64_MAX;
    stopped_ = false;
  }
  // Which play this is (each StartPlay a new one).
  uint64_t Play() const { return play_; }
  bool ChargesPixels() const { return pixels_; }
  // The elements (points, arcs, fills, labels, images) this play met.
  uint64_t ElementsPlayed = 0;
  // The size of the surface whose pixels are charged.
  int32_t SurfaceWidth = 0, SurfaceHeight = 0;
  // The part of [a, b) (either order) inside [0, size).
  static uint64_t Span(int64_t a, int64_t b, int64_t size) {
    const int64_t lo = std::clamp<int64_t>(std::min(a, b), 0, size),
                  hi = std::clamp<int64_t>(std::max(a, b), 0, size);
    return uint64_t(hi - lo);
  }
  // The pixels of the box [left, right) x [top, bottom) on the surface.
  uint64_t SurfacePixels(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
    return Span(left, right, SurfaceWidth) * Span(top, bottom, SurfaceHeight);
  }
  // Charges n units; false when the page has passed its bound (the caller
  // draws nothing more).
  bool Charge(uint64_t n) {
    if (stopped_) return false;
    used_ = SaturatedSum(used_, n);
    if (used_ > bound_) stopped_ = true;
    return !stopped_;
  }
  // Charges n units for something painted (or written); false as Charge.
  bool Paint(uint64_t n) {
    ++painted_;
    return Charge(n);
  }
  // How many things this play has painted so far: the same count again
  // means nothing was painted between.
  uint64_t Painted() const { return painted_; }
  bool Stopped() const { return stopped_; }
  uint64_t Used() const { return used_; }
  uint64_t Bound() const { return bound_; }

  // The pages that stopped at their bound and the records each left out
  // (the most any play of it counted); the callers name them.
  std::map<int32_t, uint64_t> CutPages;
  void NoteCut(int32_t page, uint64_t recordsLeftOut) {
    uint64_t& n = CutPages[page];
    if (recordsLeftOut > n) n = recordsLeftOut;
  }
  // Adds the cut pages another view counted (an export's, to the view it
  // was made from).
  void AddCutsOf(const TPageMeter& other) {
    for (const auto& [page, n] : other.CutPages) NoteCut(page, n);
  }

 private:
  uint64_t bound_ = UINT64_MAX;
  uint64_t used_ = 0;
  bool stopped_ = false;
  bool pixels_ = false;
  uint64_t play_ = 0;
  uint64_t painted_ = 0;
};

// What a page cut at its bound says: the page, the input and what was
// left out.
inline std::string PageCutMessage(int32_t page, const std::string& input, uint64_t leftOut) {
  return "Page " + std::to_string(page) + " of " + input +
         " is drawn only in part: its drawing asked for more work than a page of this size may take "
         "(pixels painted and elements written), and " +
         std::to_string(CountForMessage(leftOut)) +
         " of its elements (lines, arcs, fills, labels, images) from there on are not drawn.";
}

}  // namespace kv
