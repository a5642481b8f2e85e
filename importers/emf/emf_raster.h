// Raster images and pattern brushes of a metafile: bitmaps become HP RTL
// raster blocks inside the HPGL/2 text, pattern brushes raster fill
// definitions ("RF") selected with "FT11".
//
// Contract:
// - A record's bitmap is read only inside the record: the header (40 bytes
//   or a longer version), its colour table and its bits at their offsets.
//   Rows missing at the end of the bits read as 0.
// - Sizes are checked before anything is allocated: a bitmap over the
//   raster cap (kMaxRasterImageBytes), or one that would take more than
//   kMaxUnbackedRasterBytes beyond the bits its record holds, or whose
//   missing rows take more than the bits present (and more than a small
//   blank picture, 64 KiB), is not made, and its record writes nothing.
// - Bitmaps are kept top row first (TBitmap); 1, 4 and 8 bits per pixel
//   keep their colour table, 15, 16, 24 and 32 bits become 24-bit rows.
#pragma once

#include <cstdint>

#include "hpgl/rtl/raster_images.h"
#include "importers/emf/emf_converter.h"

namespace kv {

// Bytes a bitmap may take beyond the bits its record holds (a blank source,
// rows missing at the end): a larger claim is a forged size.
constexpr uint64_t kMaxUnbackedRasterBytes = uint64_t(16) << 20;
// The largest pattern brush written as a raster fill, in pixels (each pixel
// becomes a number in the text; the interpreter keeps 8 x 8 of them).
constexpr uint64_t kMaxPatternPixels = uint64_t(1) << 20;

// The bitmap of a record's DIB. False when no bitmap can be made: a core
// header, compression other than none or bit fields (run lengths, JPEG,
// PNG), bit fields on a depth other than 16 or 32 bits, a width or height
// of 0 or a negative width, or a size refused as above. Any bit count but
// 1, 4, 8, 15, 16, 24 and 32 is read as 1 bit; so is every DIB when
// oneBit is set (monochrome brushes).
bool DecodeEmfDib(const TEmfDib& dib, TBitmap& out, bool oneBit = false);

// The HP RTL logical operation index of a ternary raster operation: its
// bits 16 to 23 for the codes the RTL block knows, 204 for any other code
// (source copy included).
int32_t RtlOperationIndex(uint32_t rop);

// One raster image placed on the destination rectangle (logical units) as
// an HP RTL block, with the position and merge control left as they were
// (the converter's state is not restored here). False when nothing was
// written (a mapping of no size, no memory for the turned picture).
bool WriteRtlImage(TEmfConverter& c, int32_t x, int32_t y, int32_t width, int32_t height, const TBitmap& b,
                   uint32_t rop);

// EMR_STRETCHDIBITS; EMR_BITBLT and EMR_STRETCHBLT; EMR_CREATEMONOBRUSH
// and EMR_CREATEDIBPATTERNBRUSHPT.
void HandleStretchDiBits(TEmfConverter& c, const TEmfRecordView& r);
void HandleBitBlt(TEmfConverter& c, const TEmfRecordView& r);
void HandleCreatePatternBrush(TEmfConverter& c, const TEmfRecordView& r);

}  // namespace kv
