// The settings logic of the raster (TIFF, JPEG, bitmap) and EMF export
// dialogs without their forms: InitSet loads the settings into the
// dialog's control values, OKExec stores them back, RecalcPlotSize keeps
// the scale, paper and overflow flags consistent. Batch runs call InitSet
// and OKExec without showing anything, so a conversion uses exactly the
// values the dialog would propose.
#pragma once

#include <cstdint>
#include <string>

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
};

enum TRasterDialogKind : uint8_t { rdTiff, rdJpeg, rdBitmap };

// Output extension of a bitmap kind (3 BMP, 4 GIF, 5 PNG, 6 PCX, 7 FPX).
const char* BitmapKindExtension(uint8_t kind);
// Colour depth in bits of a RasterPixelFormat value (1, 2, 3, 6).
int PixelFormatBits(uint8_t format);

class TRasterExportForm {
 public:
  // The dialog applies to program.settings, reports through program.run and
  // keeps the windows alive through program.pumps.
  TRasterExportForm(TRasterDialogKind kind, TProgramContext& program, TExportSession& session);

  void InitSet(const TExportContext& context);
  void OKExec();
  void RecalcPlotSize();

  // Handlers of the controls.
  void ComboBoxResolutionChange(int item);
  void ComboColorNChange(int item);
  void ComboBoxFileTypeChange(int item);
  void ComboBoxPaperSizeChange(int item);
  void CheckAutoScaleClick(bool checked);
  void ScaleTxtChange(const std::string& text);

  // Control values.
  std::string EditFileName;
  int ResolutionItem = 4;
  bool ResolutionSpinEnabled = true;
  int ResolutionSpin = 200;
  int ColorItem = 0;
  int FileTypeItem = 0;  // TIFF compression or bitmap kind - 3
  int QualitySpin = 75;
  int ScaleUpDown = 100;
  std::string ScaleText = "1.0000";
  bool AutoScaleChecked = false, AutoScaleEnabled = true, ScaleEnabled = true;
  std::string PlotWidthText, PlotHeightText, LabelSizeError;
  int StartPageMax = 1, EndPageMax = 1;
  bool PageControlsEnabled = false;

  double& Scale();
  bool& AutoScale();
  std::string& LastFolder();
  const char* Extension() const;

 private:
  void ApplyPaperChoice(int item);
  TRasterDialogKind kind_;
  TProgramContext& program_;
  TSettings& s_;
  TExportSession& session_;
  TExportContext context_;
  bool initializing_ = false;
};

class TEmfExportForm {
 public:
  TEmfExportForm(TSettings& settings, TExportSession& session) : s_(settings), session_(session) {}
  void InitSet(const TExportContext& context);
  void OKExec();
  std::string EditFileName;

 private:
  TSettings& s_;
  TExportSession& session_;
  TExportContext context_;
};

// The output name a dialog proposes: the base path (the extracted member of
// an archive, else the input), in lastFolder when that is set, with the
// extension replaced.
std::string ProposeOutputName(const TExportContext& c, const std::string& lastFolder, const char* extension);
// The output-folder rule: the bare file name of `name`, put into the input's
// folder (choice 1) or the last folder (choice 0) when that folder is known.
std::string ApplyOutputFolderRule(const std::string& name, uint8_t choice, const TExportContext& c,
                                  const std::string& lastFolder);

// Indices of the per-format settings arrays.
enum : int {
  kFolderBitmap = 0,
  kFolderJpeg = 1,
  kFolderDxf = 2,
  kFolderPdf = 3,
  kFolderTiff = 4,
  kFolderIges = 5,
  kFolderEmf = 6,
};
enum : int { kScalePdf = 0, kScaleTiff = 1, kScaleJpeg = 2, kScaleBitmap = 3 };

}  // namespace kv
