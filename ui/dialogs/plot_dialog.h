// The plot settings dialog (TSetPlotForm, "SetPlotter"): the output device
// of the print and plot command, the plot interface and file, margins,
// position, scale, angle, pieces, pages, copies and the automatic paper.
// The sizes it shows come from TSetPlotLogic (render/plot_settings.h).
// Modal results: 1 "SetEnd,OutPut", 2 "SetEnd" (and Escape), 4 "PreView".
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "program/program_context.h"
#include "render/plot_settings.h"
#include "render/plotter_params.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kv {

struct TPlotRadioField;

// What the dialog reads of the drawing and its window.
struct TPlotDialogContext {
  std::string CurrentFileName;
  int32_t PageCount = 1, CurrentPage = 1;
  TIntRect PageExtents{-20, -20, 1020, 1020};
  TIntRect ZoomArea{-20, -20, 1020, 1020};
};

class TSetPlotForm : public QDialog {
  Q_OBJECT
 public:
  TSetPlotForm(TProgramContext& program, TplSetPrinter& printer, QWidget* parent = nullptr);
  ~TSetPlotForm() override;

  // Loads the settings into the controls (also the hidden batch run).
  void InitSet(const TPlotDialogContext& context);
  // Stores the controls into the settings ("SetEnd,OutPut"); margins and
  // copies only when storeAll ("SetEnd" and "PreView" keep the margins the
  // edits stored, "SetEnd" no copies).
  void OKExec(bool storeMargins = true, bool storeCopies = true);

  // The command's values after the dialog.
  TOutputDevice Device() const { return device_; }
  TPlotterParams Params;  // of the chosen device's plotter file
  std::string PlotFileName;
  int32_t FromPage = 1, ToPage = 1;
  int PlotCopies = 1;
  TSetPlotLogic& logic() { return logic_; }

  // The controls, named as the form names them (tests drive them).
  QButtonGroup *DisplayDeviceRadioGrp, *OutDeviceRadioGrp, *OutRotRadioGrp, *PlotAreaRadioGrp,
      *OutDivCountRadioGrp, *HOutPosRadioGroup, *VOutPosRadioGroup, *RadioGroupPage;
  QLineEdit *ScaleTxt, *OutFileName;
  QSpinBox *ScaleUpDown, *SpinEditStartPage, *SpinEditEndPage, *Copies;
  QCheckBox *CheckAutoScale, *CheckAutoSelectPaper;
  QComboBox *ComboBoxPaperStandard, *ComboBoxMaxPaperSize;
  QDoubleSpinBox *FEditPaperMergUp, *FEditPaperMergDown, *FEditPaperMergRight, *FEditPaperMergLeft;
  QLabel *Plotter1Model, *Plotter2Model, *PaperName, *PaperWidth, *PaperHeight, *PlotWidth, *PlotHeight,
      *PrinterName, *CopiesLabel;
  QPushButton *ButtonSetPrinter, *ButtonPlotter1Edit, *ButtonPlotter2Edit, *ButtonOK, *ButtonCancel,
      *ButtonPreView, *ButtonHelp;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the group of a field row, its store on a click and what follows.
  void AddRadioField(const TPlotRadioField& field, QLayout* into);
  void ReadPlotter(int n);
  void UpdateDeviceControls();
  void UpdateAutoSelectControls();
  void RefreshSizes();
  void ShowSizes();
  void FillMaxPaperSizes();
  void EditPlotter(int n);
  void RebuildFileName();
  double UnitFactor() const;

  TProgramContext& program_;
  TSettings& s_;
  TplSetPrinter& printer_;
  TSetPlotLogic logic_;
  TOutputDevice device_ = odPrinterFine;
  TPlotDialogContext context_;
  std::string baseName_, extension_ = ".hgl";
  bool typedName_ = false;
  bool guard_ = false;
};

}  // namespace kv
