// The settings logic of the export dialogs without their forms: InitSet
// loads the settings into the dialog's control values, OKExec stores them
// back, the handlers keep scale, paper and overflow flags consistent as the
// user changes them. Batch runs call InitSet and OKExec without showing
// anything, so a conversion uses exactly the values the dialog would
// propose. The forms in ui/ are thin bindings over these objects.
//
// TExportFormBase holds what every member shares (output name, output
// folder, plot area, page range); TPaperExportForm adds the paper, margins,
// plot position and scale of the dialogs with paper settings (PDF, the
// converter formats and the raster formats). Lengths are millimetres in the
// settings and display-unit values in the edits: an edit's value v stores
// round(v x f) mm, f being the unit's millimetres.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exporters/format_families.h"
#include "exporters/sxf_settings.h"
#include "model/geometry.h"
#include "program/program_context.h"

namespace kv {

// What the dialogs read of the open drawing and the windows.
struct TExportContext {
  std::string CurrentFileName;
  bool OpenedFromArchive = false;
  std::string ArchiveMemberPath;
  int32_t PageCount = 1;
  int32_t CurrentPage = 1;
  TIntRect DrawingExtents;       // plotter units, widened by 20 on each side
  TIntRect UpperWindowZoomArea;  // the upper window's view rectangle
};

// Values of the output in progress that the settings file does not keep.
struct TExportSession {
  std::string OutputFileName;
  TPageRange Pages;
  bool PaperOverflowX = false, PaperOverflowY = false;
  int32_t PaperWidthMm = 298, PaperHeightMm = 210;  // the dialogs' working paper
  TSxfExportSettings Sxf;                           // what "Set SXF" stored
};

// Output extension of a Bitmap dialog kind (3 BMP, 4 GIF, 5 PNG, 6 PCX, 7
// FPX); the first one's for another number.
const char* BitmapKindExtension(uint8_t kind);
// Output extension of a converter format (0 WMF .. 5 PCL; the first one's
// otherwise).
const char* ConverterFormatExtension(uint8_t format);
// Colour depth in bits of a RasterPixelFormat value (1, 2, 3, 6).
int PixelFormatBits(uint8_t format);

// The output name a dialog proposes: the base path (the extracted member of
// an archive, else the input), in lastFolder when that is set, with the
// extension replaced.
std::string ProposeOutputName(const TExportContext& c, const std::string& lastFolder, const char* extension);
// The output-folder rule: the bare file name of `name`, put into the input's
// folder (choice 1) or the last folder (choice 0) when that folder is known.
std::string ApplyOutputFolderRule(const std::string& name, uint8_t choice, const TExportContext& c,
                                  const std::string& lastFolder);
// A scale with four decimals ("1.0000").
std::string ScaleText4(double scale);
// A scale typed into a scale edit: a number from 0.00001 to 100,000 with
// "." as the point (blanks before it allowed), else false.
bool ParseScaleText(const std::string& text, double& scale);
// The scale up-down's position of a scale: round(scale x 100).
int32_t ScaleUpDownPosition(double scale);

// A dialog applied unshown, as an unattended run takes an export's
// settings: the values it proposes for the context, stored as its OK stores
// them; an output name the session already holds stays.
template <class Form>
void ApplyUnshown(Form& dialog, TExportSession& session, const TExportContext& context) {
  const std::string kept = session.OutputFileName;
  dialog.InitSet(context);
  dialog.OKExec();
  if (!kept.empty()) session.OutputFileName = kept;
}

// What every dialog of the family has: the output name with its folder
// rule, the plot area and the page range.
class TExportFormBase {
 public:
  TExportFormBase(TSettings& settings, TExportSession& session) : s_(settings), session_(session) {}
  virtual ~TExportFormBase() = default;
  TExportFormBase(const TExportFormBase&) = delete;
  TExportFormBase& operator=(const TExportFormBase&) = delete;

  // Cancel: the page range is resolved; values the handlers stored stay.
  void ButtonCancelClick();

  // SXF keeps these two choices in a parameter file of its own.
  virtual void OutFolderRadioGroupClick(int item);
  virtual void RadioGroupPageClick(int item);
  void SpinEditStartPageChange(int page);
  void SpinEditEndPageChange(int page);

  // The folder setting of the last output of this dialog's format.
  virtual std::string& LastFolder() = 0;

  // Control values.
  std::string EditFileName;
  int OutFolderItem = 0;
  int OutAreaItem = 0;
  int PageItem = 0;
  int StartPage = 1, EndPage = 1;
  int StartPageMax = 1, EndPageMax = 1;
  bool PageControlsEnabled = false;

  const TExportContext& context() const { return context_; }

 protected:
  // Proposes the name (extension given) and applies the folder rule.
  void InitFileName(const char* extension);
  // The page controls: 1..PageCount proposed, enabled with more than one page.
  void InitPages();
  // ResolvePageRange, then OutputFileName and the last folder.
  void StoreNameAndPages();

  TSettings& s_;
  TExportSession& session_;
  TExportContext context_;
};

// Which settings a dialog with paper settings works on.
enum TPaperFormKind : uint8_t { pfPdf, pfConverter, pfTiff, pfJpeg, pfBitmap };

// The shared paper-and-scale core.
class TPaperExportForm : public TExportFormBase {
 public:
  // The dialog applies to program.settings and reports through program.run.
  TPaperExportForm(TPaperFormKind kind, TProgramContext& program, TExportSession& session);

  void RecalcPlotSize();
  // False (after reporting) when paper less margins leave under 10 mm.
  bool CheckPlotAreaSize();

  // Handlers of the controls.
  void ComboBoxPaperSizeChange(int item);
  void ComboBoxPaperStandardChange(int item);
  void FSpinEditPaperWidthChange(double value);
  void FSpinEditPaperHeightChange(double value);
  void FEditPaperMergUpChange(double value) { MarginChange(0, value); }
  void FEditPaperMergLeftChange(double value) { MarginChange(1, value); }
  void FEditPaperMergRightChange(double value) { MarginChange(2, value); }
  void FEditPaperMergDownChange(double value) { MarginChange(3, value); }
  void CheckAutoScaleClick(bool checked);
  void OutAreaRadioGrpClick(int item);
  void ScaleTxtChange(const std::string& text);
  void ScaleUpDownClick(int position);

  double& Scale();
  bool& AutoScale();
  std::string& LastFolder() override;
  // The scale text's upper limit (100,000; 10,000 in the raster dialogs).
  double ScaleUpperLimit() const;
  bool Initializing() const { return initializing_; }

  // Control values (lengths in the display unit).
  double MarginUp = 0, MarginLeft = 0, MarginRight = 0, MarginDown = 0;
  double PaperWidthEdit = 0, PaperHeightEdit = 0;
  bool PaperEditsEnabled = false;
  int EditDecimals = 0;
  double MarginMax = 100, PaperMin = 10, PaperMax = 10000, EditStep = 1;
  std::vector<std::string> PaperSizeItems;
  int PaperSizeItem = 0;
  int PaperStandardItem = 0;
  std::string PaperSpaceCaption, PaperSizeCaption, PlotSizeCaption;
  int HOutPosItem = 0, VOutPosItem = 0;
  int ScaleUpDown = 100;
  std::string ScaleText = "1.0000";
  bool AutoScaleChecked = false, AutoScaleEnabled = true, ScaleEnabled = true;
  std::string PlotWidthText, PlotHeightText, LabelSizeError;

 protected:
  // InitSet's steps 1 to 4: Initializing, the edits for the display unit,
  // the paper list and the unit captions.
  void BeginInit();
  // The plot positions, the scale, margins and atypical paper, the fit
  // flag and the paper choice with its recalculation; then Initializing ends.
  void InitPaperAndScale();
  // OKExec's paper, positions, area and margins (steps 3 to 5).
  void StorePaper();
  // OutputScale and OutputAutoScale from the format's.
  void StoreScale();

  TPaperFormKind kind_;
  TProgramContext& program_;
  bool initializing_ = false;

 private:
  double Factor() const;
  int32_t ToMm(double value) const;
  void FillPaperList();
  void ApplyPaperChoice(int item);
  // Margin edits 0 up, 1 left, 2 right, 3 down.
  void MarginChange(int edit, double value);
};

class TPdfExportForm : public TPaperExportForm {
 public:
  TPdfExportForm(TProgramContext& program, TExportSession& session)
      : TPaperExportForm(pfPdf, program, session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  int ColorOperatorItem = 0;
};

// WMF, PS, EPS, SVG, XPS and PCL: the PDF settings of the converter's input.
class TConverterExportForm : public TPaperExportForm {
 public:
  TConverterExportForm(TProgramContext& program, TExportSession& session)
      : TPaperExportForm(pfConverter, program, session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  // The format's click: the file name takes the format's extension.
  void RadioGroupOutFormatClick(int item);
  int OutFormatItem = 0;
  int ColorOperatorItem = 0;
};

class TRasterExportForm : public TPaperExportForm {
 public:
  TRasterExportForm(TRasterDialogKind kind, TProgramContext& program, TExportSession& session);

  void InitSet(const TExportContext& context);
  void OKExec();

  void ComboBoxResolutionChange(int item);
  void ComboColorNChange(int item);
  void ComboBoxFileTypeChange(int item);
  void SpinEditResolutionChange(int dpi) { ResolutionSpin = dpi; }

  const char* Extension() const;

  int ResolutionItem = 4;
  bool ResolutionSpinEnabled = true;
  int ResolutionSpin = 200;
  int ColorItem = 0;
  int FileTypeItem = 0;  // TIFF compression or bitmap kind - 3
  int QualitySpin = 75;

 private:
  TRasterDialogKind raster_;
};

// DXF and DWG: scale and file settings, no paper.
class TDxfExportForm : public TExportFormBase {
 public:
  TDxfExportForm(TSettings& settings, TExportSession& session) : TExportFormBase(settings, session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  // Swaps the extension of a non-empty file name to ".dwg" or ".dxf".
  void RadioGroupFileTypeClick(int item);
  void ScaleTxtChange(const std::string& text);
  void ScaleUpDownClick(int position);
  // "Reference": the save dialog's default extension and filter index, and
  // the name it returned with the file type's extension.
  const char* SaveDefaultExtension() const { return FileTypeItem == 1 ? "dwg" : "dxf"; }
  int SaveFilterIndex() const { return FileTypeItem == 1 ? 2 : 1; }
  void FileNameChosen(const std::string& path);

  double& Scale();
  std::string& LastFolder() override;

  int FileTypeItem = 0;
  bool FileTypeEnabled = false;
  int AcadVersionItem = 1;
  int CharSetItem = 0;
  int ScaleUpDown = 100;
  std::string ScaleText = "1.0000";
};

class TEmfExportForm : public TExportFormBase {
 public:
  TEmfExportForm(TSettings& settings, TExportSession& session) : TExportFormBase(settings, session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  std::string& LastFolder() override;
};

// Where a format keeps its last output folder: one of the settings'
// per-format folders (the index in TSettings::ExportFolders, below
// kFolderCount), the converter's folder of its own settings line,
// "SXF.par" (which also chooses the extension) or none. A new per-format
// folder goes before kFolderCount, with its line in the settings.
enum : int {
  kFolderNone = -1,
  kFolderBitmap = 0,
  kFolderJpeg = 1,
  kFolderDxf = 2,
  kFolderPdf = 3,
  kFolderTiff = 4,
  kFolderIges = 5,
  kFolderEmf = 6,
  kFolderCount,
  kFolderConverter = kFolderCount,
  kFolderSxfPar,
};
enum : int {
  kScalePdf = 0,
  kScaleTiff = 1,
  kScaleJpeg = 2,
  kScaleBitmap = 3,
  kScaleDxf = 4,
  kScaleConverter = 6
};
enum : int { kAutoScaleConverter = 4 };

}  // namespace kv
