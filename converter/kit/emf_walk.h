// Plays an enhanced metafile page through TEmfPlayback and hands every
// drawing to a sink in device units: shapes as paths (curves kept), clips,
// texts and images. The metafile writers and players of the converter sit
// on top of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/emf/emf_playback.h"
#include "platform/emf/emf_reader.h"

namespace kv {

// A path in device units; types as the playback gives them (6 move, 2 line,
// 4 Bezier, bit 0 closing the figure).
struct TEmfDevicePath {
  const std::vector<TEmfPointL>& points;
  const std::vector<uint8_t>& types;
};

class TEmfSink {
 public:
  virtual ~TEmfSink() = default;
  // A shape: filled with the selected brush and the fill mode and/or
  // stroked with the selected pen.
  virtual void DrawPath(const TEmfPlayback& pb, const TEmfDevicePath& path, bool fill, bool stroke) = 0;
  // INVERTRGN: the colours under the path's figures turned over (filled
  // with the winding rule, whatever the fill mode).
  virtual void InvertPath(const TEmfPlayback& pb, const TEmfDevicePath& path) = 0;
  // SELECTCLIPPATH with its mode (RGN_AND ... RGN_COPY).
  virtual void ClipPath(const TEmfPlayback& pb, const TEmfDevicePath& path, uint32_t mode) = 0;
  // Whether ClipPath clips to the path itself (not only to its box).
  virtual bool ClipsToPaths() const { return true; }
  // Any other clip record: the playback's clip as it now stands.
  virtual void ClipChanged(const TEmfPlayback& pb) = 0;
  virtual void SaveDc() = 0;
  // levels: how many saved states the record popped.
  virtual void RestoreDc(int levels) = 0;
  virtual void Text(TEmfPlayback& pb, const TEmfTextView& text) = 0;
  // A bitmap stretched into the destination (logical units) from the
  // source rectangle of its pixels.
  struct TImage {
    const TEmfDib& dib;
    int32_t xDest, yDest, cxDest, cyDest;
    int32_t xSrc, ySrc, cxSrc, cySrc;
    uint32_t rop;
  };
  virtual void Image(const TEmfPlayback& pb, const TImage& image) = 0;
};

// Plays every record of the metafile into the sink; false when the bytes
// are no metafile.
bool WalkEmf(std::span<const uint8_t> file, TEmfSink& sink);

// The logical-to-device transform as a matrix (logical x, y to device).
TEmfMatrix EmfLogicalToDevice(const TEmfPlayback& pb);
// Device units per logical unit (the root of the transform's determinant).
double EmfLogicalScale(const TEmfPlayback& pb);
// The header's frame (0.01 mm) in device units of the playback as left,
// top, right, bottom.
void EmfFrameInDevice(const TEmfPlayback& pb, const TEmrHeader& h, double out[4]);
// The picture's rectangle in device units: the frame, else the header's
// bounds (reference pixels); false when neither has an area.
bool EmfPictureInDevice(const TEmfPlayback& pb, const TEmrHeader& h, double out[4]);
// Cubic Bezier flattening of a device path into figures of points; closed
// tells which figures were closed.
void EmfFlattenPath(const TEmfDevicePath& path, std::vector<TEmfPointD>& points,
                    std::vector<uint32_t>& counts, std::vector<uint8_t>& closed);

}  // namespace kv
