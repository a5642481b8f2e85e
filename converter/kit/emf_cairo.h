// An enhanced metafile page played onto a cairo context: paths with their
// fill rules, geometric and cosmetic pens with caps, joins and dashes,
// clips, images and texts (the face fontconfig finds for the record's face
// name, placed by the record's advances).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>

namespace kv {

// Draws the metafile's picture (its frame) into the rectangle x, y, width,
// height of the context's user space; false when the bytes are no
// metafile or the picture has no size.
bool PlayEmfOnCairo(std::span<const uint8_t> emf, cairo_t* cr, double x, double y, double width,
                    double height);

}  // namespace kv
