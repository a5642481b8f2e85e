// The metafile of the EMF benchmarks: our EMF export of the generated plot
// (fills, hatches, wedges and wide lines), the 15,000-pixel copy of the
// whole view, grown to about 6 MB.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hpgl/interpret.h"
#include "render/drawing_window.h"
#include "render/raster_export.h"
#include "render/text_renderer.h"

namespace kvbench {

// The metafile copy of the whole plot of `rows` rows.
inline std::vector<uint8_t> ExportPlot(int rows) {
  char dir[] = "/tmp/kv-bench-emf-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string plain = std::string(dir) + "/plot.hp";
  std::ofstream(plain, std::ios::binary) << FillPlot(rows);
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::InterpretFile(drawing, plain);
  std::remove(plain.c_str());
  rmdir(dir);
  kv::TKorvane2Form form(drawing, settings, pens, 2000, 1400);
  if (kv::StrokeFontFolder().empty()) form.textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  const kv::TExtents e = drawing.dl.DrawingExtents;
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  return kv::CopyViewAsMetafile(form, 15000);
}

// Rows of 40 shapes until the metafile holds about 6 MB (empty when the
// export wrote nothing); rows is set to the rows taken.
inline std::vector<uint8_t> ExportedPlotOf6Mb(int& rows) {
  rows = 16;
  std::vector<uint8_t> emf = ExportPlot(rows);
  for (int tries = 0; !emf.empty() && tries < 4 && emf.size() < 6000000; ++tries) {
    rows = int(rows * 6.1e6 / double(emf.size())) + 1;
    emf = ExportPlot(rows);
  }
  return emf;
}

}  // namespace kvbench
