// hpglrender: interprets an HPGL/2 file and renders one page into a PNG.
//
//   hpglrender [--page N] [--dpi D] [--multipage] [--fonts DIR] FILE OUT.png
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "hpgl/interpret.h"
#include "model/plotter_units.h"
#include "render/drawing_window.h"
#include "render/text_renderer.h"

// Arguments fill the settings, which steer both the interpreter and the form. The interpreter
// fills the drawing, the chosen page's extents and the dpi fix the bitmap size, and the form draws
// into a back buffer that is saved as the image. Bad usage exits with 2, a failed step with 1.
int main(int argc, char** argv) {
  // Fonts need the GUI application; no window is shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plugin in this constructor, so the variable must be set before it.
  QGuiApplication app(argc, argv);
  kv::TSettings settings;
  int page = 1;
  double dpi = 100;
  const char* in = nullptr;
  const char* out = nullptr;
  // A developer tool runs from the build tree: the fonts the build made.
  const char* fontFolder = KORVANE_FONT_BUILD_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
      page = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc)
      dpi = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--multipage") == 0)
      settings.MultiPageMode = true;
    else if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc)
      fontFolder = argv[++i];
    else if (!in)
      in = argv[i];
    else
      out = argv[i];
  }
  // Written as !(dpi > 0) to reject NaN too; atof gives 0 for text that is not a number.
  if (!in || !out || !(dpi > 0) || dpi > 2400) {
    std::cerr << "usage: hpglrender [--page N] [--dpi D] [--multipage] [--fonts DIR] FILE OUT.png\n";
    return 2;
  }
  // Declared before the drawing that gets its address, so it is destroyed after it.
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  if (kv::InterpretFile(drawing, in) != kv::irOk) {
    std::cerr << "hpglrender: cannot read " << in << '\n';
    return 1;
  }
  kv::SelectPage(drawing, page);
  const kv::TExtents e = drawing.dl.DrawingExtents;
  const double wmm = (double(e.xmax) - e.xmin) * kv::kMmPerPlotterUnit,
               hmm = (double(e.ymax) - e.ymin) * kv::kMmPerPlotterUnit;
  // Rounding up keeps a partial last pixel: 100 mm at 100 dpi is 393.7, so 394.
  const int w = int(std::ceil(wmm / 25.4 * dpi)), h = int(std::ceil(hmm / 25.4 * dpi));
  // The product is taken in double because an int could overflow; 20000 by 20000 just passes.
  // Empty extents also stop here.
  if (w <= 0 || h <= 0 || double(w) * h > 400e6) {
    std::cerr << "hpglrender: page too large at " << dpi << " dpi\n";
    return 1;
  }
  kv::TKorvane2Form form(drawing, settings, pens, w, h);
  form.textState().Fonts.Folder = fontFolder;
  // Same extents as the bitmap size came from, so proportions match to within the rounding.
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  form.Redraw();
  if (!kv::SaveImageDeviceContext(form.BackBuffer(), out)) {
    std::cerr << "hpglrender: cannot write " << out << '\n';
    return 1;
  }
  return 0;
}
