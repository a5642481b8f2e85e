#include "exporters/iges_dialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "program/settings.h"

namespace kv {

namespace {

std::string FourPlaces(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

int Hundredths(double v) { return int(std::nearbyint(std::clamp(v * 100, -2147483648.0, 2147483647.0))); }

}  // namespace

double& TSetIgesForm::Scale() { return s_.ExportScales[kScaleIges]; }

std::string& TSetIgesForm::LastFolder() { return s_.ExportFolders[kFolderIges]; }

void TSetIgesForm::InitSet(const TExportContext& context) {
  context_ = context;
  InitFileName(".igs");
  OutAreaItem = s_.PlotAreaMode;
  InitPages();
  for (size_t k = 0; k < 8; ++k) ColorItems[k] = std::clamp(int(s_.IgesPenColors[k]), 1, 8) - 1;
  if (!(Scale() > 0)) Scale() = 1;
  ScaleUpDown = Hundredths(Scale());
  ScaleText = FourPlaces(Scale());
}

void TSetIgesForm::OKExec() {
  StoreNameAndPages();
  s_.PlotAreaMode = uint8_t(std::clamp(OutAreaItem, 0, 1));
  for (size_t k = 0; k < 8; ++k) s_.IgesPenColors[k] = uint8_t(std::clamp(ColorItems[k], 0, 7) + 1);
  s_.PlotScale = Scale();
}

void TSetIgesForm::ScaleTxtChange(const std::string& text) {
  ScaleText = text;
  const char* b = text.data();
  const char* end = b + text.size();
  while (b < end && *b == ' ') ++b;
  double v = 0;
  const auto r = std::from_chars(b, end, v);
  if (r.ec != std::errc() || r.ptr != end || !(v >= 0.00001 && v <= 100000)) return;
  Scale() = v;
  ScaleUpDown = Hundredths(v);
}

void TSetIgesForm::ScaleUpDownClick(int position) {
  ScaleUpDown = std::clamp(position, 1, 10000);
  Scale() = ScaleUpDown / 100.0;
  ScaleText = FourPlaces(Scale());
}

}  // namespace kv
