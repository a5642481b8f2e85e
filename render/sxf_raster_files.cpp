// The raster files of the SXF export: one raster node drawn with its
// raster operation onto a picture of the page's paper colour and saved as
// a Group 4 TIFF (1 bit) or a JPEG.
#include <cmath>
#include <vector>

#include "exporters/raster_writers.h"
#include "hpgl/rtl/raster_images.h"
#include "model/plotter_units.h"
#include "model/raster_store.h"
#include "platform/rop3.h"
#include "render/render_view.h"
#include "render/sxf_output.h"

namespace kv {

namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020, kSrcPaint = 0x00EE0086, kSrcAnd = 0x008800C6;

}  // namespace

std::string SaveSxfRasterImage(TRenderView& f, const TRasterImage& image, int32_t width, int32_t height,
                               bool mirrorX, bool mirrorY, const std::string& path) {
  const TSettings& s = f.settings();
  TBitmap b;
  if (!RasterImageToBitmap(image, TBlackPenColours{}, b) || b.width <= 0 || b.height <= 0 ||
      !RasterSizeAllowed(b.width, b.height))
    return "Out of resources. Get down Resolution !";
  const bool oneBit = image.bitsPerPixel == 1;
  // The resolution of the picture on its rectangle, per axis.
  const double dpiX = std::nearbyint(b.width / (width * kMmPerPlotterUnit / 25.4));
  const double dpiY = std::nearbyint(b.height / (height * kMmPerPlotterUnit / 25.4));
  if (oneBit && (!(dpiX >= 1 && dpiX <= 65535) || !(dpiY >= 1 && dpiY <= 65535))) return "SetDpi Error !";

  // The paper an output page draws the image on: white, or black when the
  // back pen is black and the background is output. A raster operation
  // that keeps what lies below (168 of the reader's blocks ANDs the image
  // onto it) gives the image's own colours, as the page shows them.
  const uint32_t back = f.pens().PenTableColors[s.BackgroundColor & 255];
  const uint32_t paper = back == 0 && s.BackgroundForOutput ? 0 : 0xFFFFFFu;
  std::vector<uint32_t> pixels(size_t(b.width) * size_t(b.height), paper | 0xFF000000u);
  TBlitTarget target{pixels.data(), b.width, b.height, b.width};
  TBlitSource source;
  source.width = b.width;
  source.height = b.height;
  source.bitsPerPixel = b.bitsPerPixel;
  source.stride = b.Stride();
  source.pixels = b.pixels.data();
  source.palette = b.palette.data();
  source.paletteSize = int32_t(b.palette.size());
  uint32_t rop = image.rop;
  if (oneBit && rop == kSrcPaint && s.BlackPenOutput && f.Context().paperColor == 0) rop = kSrcAnd;
  TBlitState state;
  if (rop != kSrcCopy) {
    // The image's texture, as the window draws it: the raster foreground
    // colour when one was set, else a two-colour image's own colour unless
    // that is white, else black.
    uint32_t texture = 0;
    if (image.foreground >= 0 && image.rop != kSrcAnd)
      texture = uint32_t(image.foreground);
    else if (oneBit && image.colour <= 0xFFFFFF && (image.colour != 0xFFFFFF || image.rop == kSrcAnd))
      texture = image.colour;
    state.brushColor = s.BlackPenOutput ? f.Context().inkColor : texture & 0xFFFFFF;
  }
  StretchBlitPixels(target, mirrorX ? b.width - 1 : 0, mirrorY ? b.height - 1 : 0,
                    mirrorX ? -b.width : b.width, mirrorY ? -b.height : b.height, source, rop,
                    TStretchMode::Delete, state);
  if (s.BlackPenOutput && !oneBit)
    for (uint32_t& p : pixels) {
      const uint32_t grey = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
      p = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  TRasterView view;
  view.bits = reinterpret_cast<const uint8_t*>(pixels.data());
  view.width = b.width;
  view.height = b.height;
  view.stride = ptrdiff_t(b.width) * 4;
  if (oneBit) {
    TTiffWriter tiff;
    if (tiff.Open(path) != rwOk || tiff.AddPage(view, 1, tcGroup4, int(dpiX)) != rwOk || tiff.Close() != rwOk)
      return "Tiff File Save Error !";
    return {};
  }
  if (WriteJpeg(path, view, 24, 75, int(std::nearbyint(dpiX))) != rwOk) return "Jpeg File Save Error !";
  return {};
}

}  // namespace kv
