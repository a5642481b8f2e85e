/*
 * Turns the page shown in the drawing window into comment entities on one layer. The drawing's
 * extents are checked first, so an oversized drawing is reported before any setting is touched. A
 * guard object then neutralises the settings and pen flags that would alter the result, and its
 * destructor puts them back on every way out. The conversion itself is done by
 * ConvertViewToComments over the full extents.
 */
#include "render/comment_view_conversion.h"

#include <algorithm>
#include <cstdlib>

#include "comments/comment_store.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/settings.h"
#include "render/comment_device.h"
#include "render/render_view.h"

namespace kv {

namespace {

// The value is widened to 64 bits first, because the lowest 32-bit integer has no positive
// counterpart. A coordinate exactly at the limit still passes.
bool TooLarge(const TExtents& e) {
  auto beyond = [](int32_t v) { return std::llabs(int64_t(v)) > kMaxConvertibleDrawingUnits; };
  return beyond(e.xmin) || beyond(e.ymin) || beyond(e.xmax) || beyond(e.ymax);
}

// The settings that would change what the drawing turns into, switched
// off for one conversion and restored when it ends, whatever happens.
class TConversionSettings {
 public:
  // The copies are taken in the initialiser list, before the body changes anything.
  TConversionSettings(TSettings& s, TPenTables& pens)
      : s_(s), pens_(pens), kept_(s), shown_(pens.PenDisplayFlags) {
    ResetTextCorrection(s);
    s.IgnorePenWidth = 0;
    s.IgnoreFills = 0;
    s.BlackPenOutput = false;
    s.PenWidth16OnOutput = false;
    s.ChangePenLikeBackground = 0;
    s.FullShading = 0;
    s.BackgroundForOutput = 0;
    pens.PenDisplayFlags.fill(1);
  }
  ~TConversionSettings() {
    // Only the fields changed above are restored, so other settings altered during the run keep
    // their new values. A field added to the constructor needs its line here.
    s_.TextCorrectionRates = kept_.TextCorrectionRates;
    s_.IgnorePenWidth = kept_.IgnorePenWidth;
    s_.IgnoreFills = kept_.IgnoreFills;
    s_.BlackPenOutput = kept_.BlackPenOutput;
    s_.PenWidth16OnOutput = kept_.PenWidth16OnOutput;
    s_.ChangePenLikeBackground = kept_.ChangePenLikeBackground;
    s_.FullShading = kept_.FullShading;
    s_.BackgroundForOutput = kept_.BackgroundForOutput;
    pens_.PenDisplayFlags = shown_;
  }
  TConversionSettings(const TConversionSettings&) = delete;
  TConversionSettings& operator=(const TConversionSettings&) = delete;

 private:
  TSettings& s_;
  TPenTables& pens_;
  const TSettings kept_;
  const std::array<uint8_t, 256> shown_;
};

}  // namespace

uint8_t ConversionLayer(const TSettings& s, int32_t currentPage, int layer) {
  int m = layer;
  if (layer == 0) m = s.LineCommentLayerInForce;
  if (layer == 255) m = currentPage;
  // Every source is clamped, explicit layers included: page 0 gives layer 1.
  return uint8_t(std::clamp(m, 1, kCommentLayers));
}

int ComViewDToComDOpen(TRenderView& f, TCommentStore& store, TSettings& s, const TRunState& run, int layer) {
  TDisplayList& dl = f.drawing().dl;
  if (TooLarge(dl.DrawingExtents)) {
    ReportError(run, kDrawingTooLarge);
    return 1;
  }
  const uint8_t m = ConversionLayer(s, dl.CurrentPage, layer);
  // Must stay a named object, so that it lives until the conversion has returned.
  TConversionSettings off(s, f.pens());
  const TExtents e = dl.DrawingExtents;
  return ConvertViewToComments(f, store, s, e.xmin, e.ymin, e.xmax, e.ymax, m) ? 0 : 2;
}

}  // namespace kv
