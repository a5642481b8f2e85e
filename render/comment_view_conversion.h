// Converting the drawing window's page into comments: the size check, the
// settings that must not shape the result switched off for the run, the
// layer, and the output sequence on the comment-conversion device.
#pragma once

#include <cstdint>

namespace kv {

class TCommentStore;
class TRenderView;
struct TRunState;
struct TSettings;

// Drawings beyond this many plotter units from the origin are refused.
inline constexpr int32_t kMaxConvertibleDrawingUnits = 21474836;
inline constexpr char kDrawingTooLarge[] = "Error ! Drawing size is too large.";

// The comment layer of a conversion: 0 the line layer of the comment
// input defaults, 255 the current page (pages beyond 20 use 20), any other
// value itself.
uint8_t ConversionLayer(const TSettings& s, int32_t currentPage, int layer);

// Converts the current page of the form's drawing into comments of the
// store on `layer` (see ConversionLayer). `s` is the settings object the
// form reads: the text correction and the pen settings that would change
// the converted lines are switched off for the run and restored, and every
// pen is shown meanwhile. The form's view is restored afterwards.
// Returns 0; 1 when the drawing is too large (reported through run, nothing
// converted); 2 when an image could not be copied into a bitmap comment.
int ComViewDToComDOpen(TRenderView& f, TCommentStore& store, TSettings& s, const TRunState& run, int layer);

}  // namespace kv
