// The user's watermark, drawn with cairo over a printed page.
#pragma once

#include <cairo.h>

#include "converter/print/print_engine.h"

namespace kv {

// cr draws in device pixels on a page of width x height; dpiY converts the
// font height from points. The defaults are written into the record.
// 0 without text, else 1.
int DrawWatermark(cairo_t* cr, int width, int height, int dpiY, TWatermarkSpec& watermark);

}  // namespace kv
