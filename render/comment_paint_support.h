// What the comment painters' files share: the scale of comment
// coordinates, rounding, chord counts and the device state a shape painter
// changes for the life of a shape.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/geometry.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "render/render_view.h"

namespace kv::comment_paint {

inline constexpr double kWorld = 0.04;  // plotter units per micrometre

inline int32_t Round32(double v) { return RoundClamp(v, INT32_MIN, INT32_MAX); }

inline int32_t SweepChords(double sweep, double per) {
  return std::max<int32_t>(3, Round32(std::fabs(sweep) / per));
}

// Saves and restores the device state that the shape painters change:
// the LA line ends and joins (round while a comment draws, so that wide
// lines take the device's fast path), the scaled-arc switch and the fill
// state of the player.
class TShapeState {
 public:
  explicit TShapeState(TRenderView& f) : f_(f) {
    const TPlayerState& p = f.player;
    ends_ = p.lineEnds, joins_ = p.lineJoins, scaled_ = p.scaled, xf_ = p.xFactor, yf_ = p.yFactor;
    fillType_ = p.fillType, spacing_ = p.hatchSpacing, angle_ = p.hatchAngle;
    shadeLevel_ = p.shadeLevel, shading_ = p.shading;
    f.player.lineEnds = f.player.lineJoins = 4;
    f.player.scaled = false;
    f.player.xFactor = f.player.yFactor = 1;
  }
  ~TShapeState() {
    TPlayerState& p = f_.player;
    p.lineEnds = ends_, p.lineJoins = joins_, p.scaled = scaled_, p.xFactor = xf_, p.yFactor = yf_;
    p.fillType = fillType_, p.hatchSpacing = spacing_, p.hatchAngle = angle_;
    p.shadeLevel = shadeLevel_, p.shading = shading_;
  }
  TShapeState(const TShapeState&) = delete;
  TShapeState& operator=(const TShapeState&) = delete;

 private:
  TRenderView& f_;
  uint8_t ends_, joins_, fillType_;
  bool scaled_, shading_;
  double xf_, yf_, angle_;
  int32_t spacing_, shadeLevel_;
};

// The swap of a pen colour equal to the background switched off for the
// life of the scope when erasing.
class TSwapOff {
 public:
  TSwapOff(TRenderView& f, bool on) : f_(f), old_(f.Context().colorSwapOff) {
    if (on) f.Context().colorSwapOff = true;
  }
  ~TSwapOff() { f_.Context().colorSwapOff = old_; }
  TSwapOff(const TSwapOff&) = delete;
  TSwapOff& operator=(const TSwapOff&) = delete;

 private:
  TRenderView& f_;
  bool old_;
};

// An angle turned by the placement, normalised.
inline float PlacedAngle(float angle, float turn) {
  float a = angle + turn;
  NormalizeAngle(a);
  return a;
}

// The layer range of a selector.
inline void LayerRange(int selector, int& lo, int& hi) {
  if (selector == kUpperCommentLayers) {
    lo = 1, hi = 10;
  } else if (selector == kLowerCommentLayers) {
    lo = 11, hi = 20;
  } else if (selector > 10) {
    lo = hi = selector - 10;
  } else {
    lo = 1, hi = 20;
  }
}

}  // namespace kv::comment_paint
