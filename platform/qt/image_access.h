// The Qt image behind an image device context, for widgets that show it.
#pragma once

#include <cstdint>
#include <memory>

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

// A width x height image surface that draws nothing and only measures the
// rectangle that drawing reaches (ImageBandInkRows, ImageBandInkColumns),
// the rectangle a band context of every row would clear; nullptr when it
// cannot be made.
std::unique_ptr<TDeviceContext> CreateImageMeasureDeviceContext(int width, int height);

// The drawing steps a band or measuring context was given: one for every
// shape and every point of a shape, whether or not it reached the
// surface. A play's time grows with it; 0 for any other kind of context.
uint64_t ImageBandDrawingSteps(const TDeviceContext& dc);

}  // namespace kv
