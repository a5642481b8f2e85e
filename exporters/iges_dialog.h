// The settings of the IGES export ("Set IGES"): the output file, area and
// pages, the output scale and the IGES colour of HP-GL pens 1 to 8. The
// logic only; the Qt form is not part of this build.
#pragma once

#include <array>
#include <string>

#include "exporters/export_dialogs.h"

namespace kv {

// The IGES entries of the per-format settings arrays.
inline constexpr int kScaleIges = 5;

class TIgesExportForm : public TExportFormBase {
 public:
  TIgesExportForm(TSettings& settings, TExportSession& session) : TExportFormBase(settings, session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  // A number from 0.00001 to 100000 sets the scale; other texts are kept
  // in the edit and ignored.
  void ScaleTxtChange(const std::string& text);
  void ScaleUpDownClick(int position);

  double& Scale();
  std::string& LastFolder() override;

  // Item indices of the eight colour combos (IGES colour number - 1).
  std::array<int, 8> ColorItems{};
  int ScaleUpDown = 100;
  std::string ScaleText = "1.0000";
};

}  // namespace kv
