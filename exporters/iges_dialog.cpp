/*
 * Moves the IGES settings into the form's fields and back. The pen colours wait in the form until
 * OKExec, while Scale() refers straight into the settings, so a scale edit is stored at once. Both
 * scale handlers keep the number and its up-down position in step.
 */
#include "exporters/iges_dialog.h"

#include <algorithm>

#include "program/settings.h"

namespace kv {

double& TIgesExportForm::Scale() { return s_.ExportScales[kScaleIges]; }

std::string& TIgesExportForm::LastFolder() { return s_.ExportFolders[kFolderIges]; }

void TIgesExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  InitFileName(".igs");
  OutAreaItem = s_.PlotAreaMode;
  InitPages();
  for (size_t k = 0; k < 8; ++k) ColorItems[k] = std::clamp(int(s_.IgesPenColors[k]), 1, 8) - 1;
  // The negated test also replaces a NaN.
  if (!(Scale() > 0)) Scale() = 1;
  ScaleUpDown = ScaleUpDownPosition(Scale());
  ScaleText = ScaleText4(Scale());
}

void TIgesExportForm::OKExec() {
  StoreNameAndPages();
  s_.PlotAreaMode = uint8_t(std::clamp(OutAreaItem, 0, 1));
  for (size_t k = 0; k < 8; ++k) s_.IgesPenColors[k] = uint8_t(std::clamp(ColorItems[k], 0, 7) + 1);
  s_.PlotScale = Scale();
}

void TIgesExportForm::ScaleTxtChange(const std::string& text) {
  ScaleText = text;
  if (ParseScaleText(text, Scale())) ScaleUpDown = ScaleUpDownPosition(Scale());
}

void TIgesExportForm::ScaleUpDownClick(int position) {
  ScaleUpDown = std::clamp(position, 1, 10000);
  // Position 250 gives 2.5.
  Scale() = ScaleUpDown / 100.0;
  ScaleText = ScaleText4(Scale());
}

}  // namespace kv
