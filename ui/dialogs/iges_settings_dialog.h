// "Set IGES": the IGES export's settings form, a thin binding over its
// logic (exporters/iges_dialog.h) like the other export forms: the output
// area, folder and pages, the file name with "Reference", the output scale,
// and per HP-GL pen 1 to 8 its current colour beside a combo of the eight
// IGES colours (item index + 1 is the IGES colour number).
#pragma once

#include <array>

#include "exporters/iges_dialog.h"
#include "ui/dialogs/color_combo_box.h"
#include "ui/dialogs/export_settings_dialogs.h"

class QFrame;

namespace kv {

// The eight IGES colours in the order of their numbers 1 to 8.
extern const std::array<TColorEntry, 8> kIgesColorEntries;

class TSetIGESForm : public TExportDialog {
  Q_OBJECT
 public:
  TSetIGESForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TIgesExportForm& logic() { return logic_; }

  QGroupBox* GroupBox1 = nullptr;
  std::array<QFrame*, 8> PenColor{};            // Pen1Color .. Pen8Color
  std::array<TColorCBoxA*, 8> ColorCBoxIGES{};  // ColorCBoxIGES1 .. ColorCBoxIGES8
  QLineEdit* ScaleTxt = nullptr;
  QSpinBox* ScaleUpDown = nullptr;

 protected:
  void LogicInitSet(const TExportContext& c) override;
  void LogicOKExec() override { logic_.OKExec(); }
  void ShowValues() override;

 private:
  TProgramContext& program_;
  TIgesExportForm logic_;
};

}  // namespace kv
