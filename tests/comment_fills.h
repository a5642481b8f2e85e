// A painted rectangle and a small bitmap made directly on the comment
// layer: the comments whose fill and image reach the drawing's stores when
// an export collects them. Boxes are in plotter units.
#pragma once

#include <cstdint>
#include <memory>

#include "comments/comment_store.h"
#include "hpgl/rtl/raster_images.h"

namespace kvtest {

struct TCommentBox {
  int32_t x0, y0, x1, y1;
};

inline void AddPaintedRectangleAndBitmap(kv::TCommentStore& store, uint8_t layer, TCommentBox rect,
                                         TCommentBox image) {
  constexpr int32_t k = 25;  // comment units (micrometres) per plotter unit
  kv::ComRecDataTyp r;
  r.xmin = k * rect.x0, r.ymin = k * rect.y0, r.xmax = k * rect.x1, r.ymax = k * rect.y1;
  r.paintOn = 1, r.paintColor = 9, r.lineColor = 9, r.layer = layer;
  kv::ComRecDataTyp* placedRect = nullptr;
  store.AddRectangleComment(nullptr, false, placedRect, r);
  kv::ComBmpDatatyp b;
  b.xmin = k * image.x0, b.ymin = k * image.y0, b.xmax = k * image.x1, b.ymax = k * image.y1;
  b.layer = layer;
  auto picture = std::make_shared<kv::TRasterImage>();
  kv::TBitmap bitmap;
  bitmap.Allocate(4, 2, 24);
  kv::BitmapToDib(bitmap, picture->header, picture->bits);
  picture->bitsPerPixel = 24;
  b.image = picture;
  kv::ComBmpDatatyp* placedBitmap = nullptr;
  store.AddBitmapComment(nullptr, false, placedBitmap, b);
}

}  // namespace kvtest
