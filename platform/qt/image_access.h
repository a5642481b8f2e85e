// The Qt image behind an image device context, for widgets that show it.
#pragma once

class QImage;

namespace kv {

class TDeviceContext;

// The image of a context made by CreateImageDeviceContext; nullptr for any
// other kind of context.
const QImage* DeviceContextImage(const TDeviceContext& dc);

}  // namespace kv
