// "Set SXF": the SXF export's settings form, a thin binding over its logic
// (exporters/sxf_dialog.h): output folder, version, file kind, file name
// with "Reference", pages, scale, the drawing title block and the two
// header texts. OK first checks the preparation date and stays open when
// a field is abnormal.
#pragma once

#include <array>

#include "exporters/sxf_dialog.h"
#include "ui/dialogs/export_settings_dialogs.h"

namespace kv {

class TSetSXFForm : public TExportDialog {
  Q_OBJECT
 public:
  TSetSXFForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TSxfExportForm& logic() { return logic_; }
  void ButtonOKClick() override;

  TRadioGroup *RadioGroupVer = nullptr, *RadioGroupFileType = nullptr;
  QLineEdit* ScaleTxt = nullptr;
  QSpinBox* ScaleUpDown = nullptr;
  QGroupBox* TitleBlockGroup = nullptr;
  std::array<QLineEdit*, 14> Edit{};  // Edit1 .. Edit14

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override { logic_.OKExec(); }
  void ShowValues() override;
  void FileNameChosen(const QString& path) override;

 private:
  TSxfExportForm logic_;
};

}  // namespace kv
