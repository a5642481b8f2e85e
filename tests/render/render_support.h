// Helpers of the rendering tests: interpret HPGL text and render a page
// into an image of a chosen size on the bitmap device.
#pragma once

#include <memory>
#include <string>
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
  // The stroke font folder of the form's text renderer (empty: the
  // installed one).
#ifdef KORVANE_FONT_BUILD_DIR
  std::string fontFolder = KORVANE_FONT_BUILD_DIR;
#else
  std::string fontFolder;
#endif

  // Interprets hpgl and prepares a view of `view` on a w x h image.
  void Load(std::string_view hpgl, int w, int h, TExtents view) {
    drawing = std::make_unique<TDrawing>(InterpretOptionsOf(settings), &pens);
    TMemorySource src(hpgl);
    InterpretDrawing(*drawing, src);
    form = std::make_unique<TKorvane2Form>(*drawing, settings, pens, w, h);
    form->textState().Fonts.Folder = fontFolder;
    form->ZoomPnt(view.xmin, view.ymin, view.xmax, view.ymax);
    dc = CreateImageDeviceContext(w, h);
  }
  // Sets a job up for the bitmap device on the fixture's image (export
  // rules, no frame).
  void StartBitmapJob(TOutputJob& job) const {
    job.DeviceUnitsPerMm = 2.0 * form->view.HalfWidth / ((double(form->view.X1) - form->view.X0) * 0.025);
    job.Surface = dc.get();
    job.PenColors = pens.PenTableColors;
  }
  // Renders the current page on the bitmap device.
  void Render() {
    TOutputJob job(odBitmap);
    StartBitmapJob(job);
    TKorvane2Form::TUseJob use(*form, job);
    form->RenderPage();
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
  TOutputJob job{odBitmap};
  TKorvane2Form::TUseJob use;
  explicit TDirectDraw(TRenderFixture& f) : use(*f.form, (f.StartBitmapJob(job), job)) {
    f.form->Context().ResetDevicePen();
    f.form->Context().PenReselect = true;
    f.form->Context().SelectPen(1);
  }
};

}  // namespace kv::test
