// Windows metafiles of enhanced metafile pages: a WMF record writer of our
// own fed by the page player (TEmfSink). WMF cannot say everything an EMF
// says: curves are flattened, clips become rectangles, images are opaque;
// the EMF itself can ride along in comment records for readers that take
// it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv {

// The first 108 bytes of the file hold an EMF header (record type 1, the
// " EMF" signature at byte 40).
bool EmfHeaderUsable(const std::string& path);

struct TWmfOptions {
  bool embedEmf = true;
  // The picture at the 96-dpi reference device's pixels; otherwise as fine
  // as 16-bit coordinates allow (at most the playback's device units).
  bool referencePixels = false;
};

// The WMF (without placeable header, MM_ANISOTROPIC) of an EMF held in
// memory; false when the bytes are no metafile or have no usable size.
bool EmfToWmfBytes(std::span<const uint8_t> emf, const TWmfOptions& options, std::vector<uint8_t>& out);

// 1 when the WMF was written, 0 otherwise (empty paths, no EMF header, a
// metafile that cannot be loaded or converted, a failed write).
int ConvertEmfToWmf(const std::string& emfPath, const std::string& wmfPath);
// The same without the embedded EMF, at the reference device's pixels;
// 1 when attempted, 0 when the input is not usable.
int ConvertEmfToWmfFallback(const std::string& emfPath, const std::string& wmfPath);

}  // namespace kv
