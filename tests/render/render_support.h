// Helpers of the rendering tests: interpret HPGL text and render a page
// into an image of a chosen size on the bitmap device.
#pragma once

#include <memory>
#include <string_view>

#include "hpgl/interpret.h"
#include "program/program_context.h"
#include "render/devices.h"
#include "render/drawing_window.h"

namespace kv::test {

struct TRenderFixture {
  TProgramContext program;
  TSettings& settings = program.settings;
  TPenTables& pens = program.pens;
  std::unique_ptr<TDrawing> drawing;
  std::unique_ptr<TKorvane2Form> form;
  std::unique_ptr<TDeviceContext> dc;

  // Interprets hpgl and prepares a view of `view` on a w x h image.
  void Load(std::string_view hpgl, int w, int h, TExtents view) {
    drawing = std::make_unique<TDrawing>(InterpretOptionsOf(settings), &pens);
    TMemorySource src(hpgl);
    InterpretDrawing(*drawing, src);
    form = std::make_unique<TKorvane2Form>(*drawing, settings, pens, w, h);
    form->ZoomPnt(view.xmin, view.ymin, view.xmax, view.ymax);
    dc = CreateImageDeviceContext(w, h);
  }
  // Renders the current page on the bitmap device (export rules, no frame).
  void Render() {
    TOutputState& o = OutputState();
    o = TOutputState{};
    o.Device = odBitmap;
    o.DeviceUnitsPerMm = 2.0 * form->view.HalfWidth / ((double(form->view.X1) - form->view.X0) * 0.025);
    form->renderBitmap = dc.get();
    form->RenderPage();
    form->renderBitmap = nullptr;
    o = TOutputState{};
  }
  bool Ink(int x, int y) const { return dc->GetPixel(x, y) != 0xFFFFFF; }
  int InkCount() const {
    int n = 0;
    for (int y = 0; y < dc->Height(); ++y)
      for (int x = 0; x < dc->Width(); ++x) n += Ink(x, y);
    return n;
  }
};

// Prepares the form for calling the device layer directly on the bitmap
// device with pen 1.
struct TDirectDraw {
  TRenderFixture& f;
  explicit TDirectDraw(TRenderFixture& fixture) : f(fixture) {
    TOutputState& o = OutputState();
    o = TOutputState{};
    o.Device = odBitmap;
    o.DeviceUnitsPerMm = 2.0 * f.form->view.HalfWidth / ((double(f.form->view.X1) - f.form->view.X0) * 0.025);
    f.form->renderBitmap = f.dc.get();
    f.form->ResetDevicePen();
    f.form->PenReselect = true;
    f.form->SelectPen(1);
  }
  ~TDirectDraw() {
    f.form->renderBitmap = nullptr;
    OutputState() = TOutputState{};
  }
};

}  // namespace kv::test
