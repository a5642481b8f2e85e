// The Qt image behind an image device context, for widgets that show it.
#pragma once

class QImage;

namespace kv {

class TDeviceContext;

// The image of a context made by CreateImageDeviceContext; nullptr for any
// other kind of context.
const QImage* DeviceContextImage(const TDeviceContext& dc);

// The columns [left, right) of a band context's ink rows that drawing
// reached (ImageBandInkRows), in whole groups of 8 (left a multiple of 8,
// right too or the width); outside them the rows stand for white paper.
// All columns for a whole surface; false for any other kind of context.
bool ImageBandInkColumns(const TDeviceContext& dc, int& left, int& right);

}  // namespace kv
