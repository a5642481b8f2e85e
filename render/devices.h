// The output devices. Each device's behaviour (how a centred view point
// becomes a device coordinate, which colour rule a pen takes, how its width
// is set, what a line or a move does) lives in one class; the program-wide
// selector OutputState().Device picks the instance.
#pragma once

#include <cstdint>

#include "render/output_device.h"

namespace kv {

class TKorvane2Form;
class TDeviceContext;

class TDevice {
 public:
  virtual ~TDevice() = default;
  virtual TOutputDevice Kind() const = 0;
  // Centred view coordinates to device coordinates.
  virtual void CentredToDevice(const TKorvane2Form& f, double cx, double cy, double& X, double& Y) const = 0;
  // The colour of a pen colour c by the device's rule.
  virtual uint32_t PenColor(const TKorvane2Form& f, uint32_t c) const = 0;
  // Selects pen n (colour and width) on the device; w is the width in mm.
  virtual void SelectPen(TKorvane2Form& f, int n, double w) = 0;
  virtual void ResetPen(TKorvane2Form& f) = 0;
  // The device primitives with centred integer coordinates.
  virtual void LineTo(TKorvane2Form& f, int32_t cx, int32_t cy) = 0;
  virtual void MoveTo(TKorvane2Form& f, int32_t cx, int32_t cy) = 0;
  // The surface of a device that draws on a device context.
  virtual TDeviceContext* Canvas(TKorvane2Form& f) const { return nullptr; }
  // Background colour of FillBackground, or false when the device has none.
  virtual bool BackgroundColor(const TKorvane2Form& f, uint32_t& color) const { return false; }
};

// The device object for a selector value.
TDevice& DeviceFor(TOutputDevice d);

}  // namespace kv
