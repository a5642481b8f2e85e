/*
 * Combines a pen and a destination pixel bit by bit under one binary raster operation, keeping no
 * state.
 */
#include "platform/device_context.h"

namespace kv {

uint32_t ApplyRop2(TRop2 rop, uint32_t p, uint32_t d) {
  uint32_t r;
  switch (rop) {
    case TRop2::Black: r = 0; break;
    case TRop2::NotMergePen: r = ~(p | d); break;
    case TRop2::MaskNotPen: r = ~p & d; break;
    case TRop2::NotCopyPen: r = ~p; break;
    case TRop2::MaskPenNot: r = p & ~d; break;
    case TRop2::Not: r = ~d; break;
    case TRop2::XorPen: r = p ^ d; break;
    case TRop2::NotMaskPen: r = ~(p & d); break;
    case TRop2::MaskPen: r = p & d; break;
    case TRop2::NotXorPen: r = ~(p ^ d); break;
    case TRop2::Nop: r = d; break;
    case TRop2::MergeNotPen: r = ~p | d; break;
    case TRop2::CopyPen: r = p; break;
    case TRop2::MergePenNot: r = p | ~d; break;
    case TRop2::MergePen: r = p | d; break;
    case TRop2::White: r = 0xFFFFFF; break;
    // A value outside the enum, such as 0, acts as CopyPen.
    default: r = p; break;
  }
  // Complements also set bits 24 to 31: ~0 is 0xFFFFFFFF, cut here to 0xFFFFFF.
  return r & 0xFFFFFF;
}

}  // namespace kv
