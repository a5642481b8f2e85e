// Program-wide settings that survive a run. Every field has its default
// here; the settings file "Korvane.PAR" in the work folder stores them one
// value per line, the meaning of a line being its position (settings.cpp
// lists the lines in order). Fields marked "in force" are companions that
// hold the value used by the current run; the file stores the setting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/interpret_options.h"
#include "program/importer_interface.h"
#include "program/input_extensions.h"

namespace kv {

struct TPenTables;
struct TRunState;

// The first line of the settings file; any other first line is a different
// version whose file is not read.
inline constexpr const char* kSettingsVersion = "Version 10.06";
inline constexpr const char* kSettingsFileName = "Korvane.PAR";

// Three text sizes of a row of the comment text size table, in tenths of a
// millimetre: width, height and spacing.
struct TTextSize {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Space = 0;
};

struct TFontChoice {
  std::string Name;
  uint8_t Charset = 0;
};

// Size and position of the main window (pixels), stored at the file's end.
struct TWindowPlacement {
  int32_t Width = 800;
  int32_t Height = 600;
  int32_t Top = 0;
  int32_t Left = 0;
};

// The lists a first start has, from kExtensionRows.
inline std::array<std::string, kExtensionListCount> DefaultExtensionLists() {
  std::array<std::string, kExtensionListCount> lists;
  for (int i = 0; i < kExtensionListCount; ++i) lists[std::size_t(i)] = kExtensionRows[i].defaults;
  return lists;
}

struct TSettings {
  // Recent files, most recent first.
  std::array<std::string, 5> RecentFiles;
  // Paper standards: 0 ISO A, 1 ISO B, 2 JIS B, 3 ANSI, 4 ARCH.
  uint8_t PaperStandard = 0;        // plot settings
  uint8_t ExportPaperStandard = 0;  // TIFF, PDF and converter exports
  bool ShowCommentPropsOnInput = false;
  std::string DwgConverterPath;
  uint8_t DxfOutputFileType = 0;
  float ArcJudgeAngle = 0.001f;  // degrees
  // The drawing-to-comment conversion: the layer of the new comments (0 by
  // the comment property settings, 1 to 20 that layer, 255 by page number)
  // and the area (0 the whole drawing, 1 the upper window's zoom area).
  uint8_t ViewToCommentLayer = 1;

  // Dimension comments.
  bool DimMacroize = true;
  uint8_t DimLayer = 1;
  bool DimIsoStandard = true;
  uint8_t DimTextPen = 2;
  int32_t DimTextLineWidth = 10;  // mm x 100
  double DimSpareReal = 0;
  int32_t DimTextHeight = 3000;  // mm x 1000
  int32_t DimTextWidth = 2000;
  int32_t DimTextSpacing = 500;
  double DimTextSlant = 0;  // degrees
  uint8_t DimFontCharset = 128;
  std::string DimFontName = "HG丸ｺﾞｼｯｸM-PRO";
  uint8_t DimAutomatic = 1;
  int8_t DimDecimals = 0;
  std::array<std::string, 3> DimTexts = {"100", "", ""};
  double DimScale = 1.0;
  uint8_t DimLinePen = 2;
  int32_t DimLineWidth = 10;  // mm x 100
  std::array<uint8_t, 4> DimArrows = {1, 1, 1, 1};
  uint8_t DimArrowsOutside = 0;
  int32_t DimArrowLength = 2500;  // mm x 1000
  int32_t DimArrowAspect = 1000;

  // Comment properties dialog: bitmaps and macros.
  uint8_t BitmapCommentLayer = 1;
  uint8_t BitmapCommentLayerInForce = 1;
  uint8_t BitmapRotation = 1;
  std::string BitmapFileName;
  double MacroAngle = 0;
  double MacroScale = 1.0;
  std::string MacroFileName;
  std::array<TTextSize, 5> TextSizeTable{};

  // Reading of DXF, Gerber and drill files.
  double DxfScale = 1.0;
  bool DxfUseDimScale = true;
  uint8_t BmpExportFileType = 3;
  uint8_t DxfExportVersion = 1;
  uint8_t DxfExportCharset = 0;
  uint8_t GerberParamFileNumber = 0;
  bool GerberQuadrantG74 = false;
  uint8_t DrillParamFileNumber = 0;
  // The extension list of each row of kExtensionRows, in its order.
  std::array<std::string, kExtensionListCount> ExtensionLists = DefaultExtensionLists();

  // Default plotting area in plotter units (length, width): IN and PS
  // without parameters.
  int32_t DefaultPlotAreaWidth = 15120;
  int32_t DefaultPlotAreaHeight = 10760;
  uint8_t ExportColorOperator = 0;
  bool DeleteWhiteFills = false;
  bool PdfHpglCache = false;
  double PdfScaleX = 1.0;
  double PdfScaleY = 1.0;
  double PdfScaleThird = 1.0;
  uint8_t PdfConvFormat = 0;
  uint8_t PdfConvFolderChoice = 0;
  std::array<std::string, 2> PdfConvFolders;
  bool PreferFileFonts = false;
  // ToolbarFile, ToolbarSetPen, ToolbarCopy, ToolbarDisRot, ToolbarReq,
  // ToolbarOutput, ToolbarComEdit, ToolbarComment, ToolbarDisp1,
  // ToolbarDispShift, ToolbarThumbnail, ToolbarZoomWinN.
  std::array<bool, 12> ToolbarsShown = {true, true, true, true, true, true,
                                        true, true, true, true, true, true};
  uint8_t KeepThumbnailFiles = 1;
  uint8_t ThumbnailSortOrder = 0;
  uint8_t ThumbnailMode = 0;
  uint8_t LengthUnitIndex = 0;  // index into the length unit table (0..5)
  uint8_t PenMergeMode = 0;     // screen mode + 4 x output mode
  bool ResetRemapAfterOpen = false;
  uint8_t PenRemapTableNumber = 0;  // 0: no remapping; else PenPenTable<n>.par
  std::array<uint8_t, 8> IgesPenColors = {1, 2, 3, 4, 5, 6, 7, 8};
  // 1: a PS size given by the plot replaces the page extents' maxima.
  uint8_t DrawSizeMode = 0;
  uint8_t ZoomIconMode = 1;
  uint8_t WheelDirection = 0;
  uint8_t RasterColorMode = 1;
  uint8_t TiffFileType = 4;
  uint8_t FullShading = 0;
  uint8_t ChangePenLikeBackground = 1;
  uint8_t PageRangeMode = 0;
  bool OpenAsCommentsSetting = false;
  bool OpenAsCommentsMode = false;  // in force
  bool MultiPageSetting = false;
  // Each PG starts a new page in the display list (in force).
  bool MultiPageMode = false;
  uint8_t BackgroundColor = 0;  // background pen number
  uint8_t TurnDownImage = 0;
  // "Shape of line end and joint": 0 round ends and joins, 1 obeys LA.
  uint8_t LineEndShape = 0;
  uint8_t MarkColor = 15;  // mark pen number
  uint8_t BackgroundForOutput = 0;
  uint8_t ExportFolderChoice = 0;
  uint8_t CommentDisplayOn = 1;
  int32_t CommentLayerShown = 0;  // bit n-1: layer n shown

  // Comment properties: lines.
  uint8_t AllLayersToLine = 1;
  uint8_t LineCommentLayer = 0;
  uint8_t LineCommentLayerInForce = 0;
  double LineCommentWidth = 0.3;  // mm
  uint8_t LineCommentPen = 15;
  uint8_t LineCommentShape = 0;
  int32_t LineCommentGaps = 0;
  std::array<uint8_t, 3> LineCommentSpare{};
  int32_t LineCommentArrowLength = 4000;  // mm x 1000
  std::array<int32_t, 14> CommentLineTypeLengths = {2000, 2500,  2500,  2500,  4000,  0,     3000,
                                                    7500, 10000, 18000, 25000, 22500, 30000, 23500};
  // Surfaces and rectangles.
  uint8_t HatchLineKind = 0;
  int32_t HatchPitch = 1000;  // mm x 1000
  uint8_t SurfaceCommentPen = 1;
  uint8_t RectCommentLayer = 0;
  uint8_t RectCommentLayerInForce = 0;
  double RectCommentWidth = 0.3;
  uint8_t RectCommentPen = 15;
  uint8_t RectCommentOption = 1;
  uint8_t RectCommentFillPen = 14;
  uint8_t RectCommentToLines = 0;
  uint8_t RectCommentClickMode = 0;
  // Texts.
  uint8_t TextCommentLayer = 0;
  uint8_t TextCommentLayerInForce = 0;
  double TextCommentWidth = 1.0;  // mm
  double TextCommentHeight = 1.5;
  double TextCommentSpacing = 0.2;
  uint8_t TextCommentPen = 13;
  double TextCommentAngle = 0;
  double TextCommentLineWidth = 0;
  double TextCommentHorizSpacing = 0;
  double TextCommentSlant = 0;
  uint8_t TextCommentDirection = 0;
  uint8_t TextCommentOrigin = 0;
  uint8_t TextCommentCharset = 0;
  std::string TextCommentFontName;
  uint8_t CommentInputOption = 0;

  // Line connection and surface searches.
  uint8_t ReqLinColor = 0;
  int32_t ReqLinMaxSegments = 20;
  int32_t ChainCount = 2;
  bool ReqLinEndOnLine = false;
  bool ReqLinCrossing = false;
  bool ReqLinAnyPen = false;
  bool ReqLinFourthSwitch = false;
  uint8_t IgnorePenColor = 0;  // PC
  uint8_t IgnorePenWidth = 0;  // PW
  uint8_t IgnoreFills = 0;     // FP, RA, RR, WG

  // Plot and export settings. The pen table number, the plot position and
  // the margins may come from the command line; such values win over the
  // file (pen table 0 and X position 9 mean "not given").
  uint8_t PenTableNumber = 0;     // PenTable<n>.par, 1 to 20
  uint8_t PlotPositionX = 9;      // 0 left, 1 centre, 2 right
  uint8_t PlotPositionY = 2;      // 0 top, 1 centre, 2 bottom
  int32_t ExportPaperWidth = 0;   // 0.1 mm
  int32_t ExportPaperHeight = 0;  // 0.1 mm
  uint8_t ViewToCommentArea = 0;
  uint8_t ExportPaperSizeIndex = 0;
  // Output folders of the BMP, JPEG, DXF, PDF, TIFF, IGES and EMF exports.
  std::array<std::string, 7> ExportFolders;
  std::string ConverterExportFolder;  // WMF, PS, EPS, SVG, XPS, PCL
  uint8_t ConverterExportFormat = 0;
  uint8_t JpegQuality = 0;
  uint8_t OpenFilterIndex = 0;
  int32_t SurfaceResolution = 200;  // dots per inch
  uint8_t ScrollBarsShown = 0;
  uint8_t LeftClickAction = 0;
  uint8_t RightClickAction = 0;
  uint8_t LeftDragAction = 0;
  uint8_t RightDragAction = 0;
  uint8_t LeftDisplayDragAction = 0;
  uint8_t RightDisplayDragAction = 0;
  uint8_t SavedPlotDevice = 3;  // a TOutputDevice value, 3 to 6
  uint8_t PlotInterface = 1;    // 1 file, 2-5 COM1:-COM4:, 6-8 LPT1:-LPT3:
  uint8_t MaxAutoPaper = 0;
  uint8_t AutoSelectPaperSetting = 0;
  bool PenWidth16OnDisplay = false;
  // "Printer,PDF,TIFF,JPEG,Bitmap,DXF,IGES" of "all line width is 16th
  // pen": set by the pen settings, not kept in the settings file.
  bool PenWidth16OnOutput = false;
  bool AroundWidthsZero = false;
  uint8_t PlotAreaMode = 0;
  uint8_t PlotAngle = 1;  // 1: 0 degrees, 2: 90 degrees
  double PlotScale = 1.0;
  double PlotScaleSetting = 1.0;
  // Scales of the PDF, TIFF, JPEG, BMP, DXF, IGES and converter exports.
  std::array<double, 7> ExportScales = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  uint8_t PlotDivideIndex = 0;  // 1, 2, 4, 8 or 16 pieces
  int32_t DisplayMinDot = 0;
  int32_t PlotMinDot = 0;
  std::array<int32_t, 15> LineKindPatternLengths{};
  bool UserLineTypes = false;
  bool AutoScaleInUse = false;
  bool AutoScaleSetting = false;
  // Automatic scale of the PDF, TIFF, JPEG, BMP and converter exports.
  std::array<bool, 5> ExportAutoScales{};
  int32_t PaperMarginTop = 0;  // whole millimetres
  int32_t PaperMarginBottom = 0;
  int32_t PaperMarginRight = 0;
  int32_t PaperMarginLeft = 0;
  uint8_t MiddleDoubleClickState = 0;
  bool OpenPreviewMode = false;
  std::array<int32_t, 6> TextCorrectionRates = {100, 100, 100, 100, 100, 100};
  // Standard single-byte, standard double-byte, alternate single-byte and
  // alternate double-byte fonts.
  std::array<TFontChoice, 4> TextFontNames;
  int32_t RequestedRotation = 1;  // 1: 0, 2: 90, 3: 180, 4: 270 degrees
  uint8_t TextFontKind = 0;
  uint8_t KanjiFontLevel = 0;
  bool BlackPenDisplay = false;
  bool BlackPenOutput = false;
  double GridPitchX = 40.0;  // plotter units
  double GridPitchY = 40.0;
  double GridOriginX = 0;
  double GridOriginY = 0;
  int32_t RoughGridMultiple = 10;
  int32_t FineGridColor = 0x0000FF;   // red
  int32_t RoughGridColor = 0x00FFFF;  // yellow
  uint8_t GridAfterDraw = 0;
  uint8_t InsertGridMode = 0;
  uint8_t MirroredView = 0;
  uint8_t DisplayProcedure = 0;

  // Open-dialog filters built from ExtensionLists (BuildOpenDialogFilters):
  // the first continues each kind with ".ext" patterns, the second with
  // "*.ext" patterns.
  std::string OpenFilterDot;
  std::string OpenFilterStar;
};

// Result codes of LoadSettings and InitSettings.
// stDamaged: the version is right but the file does not hold exactly the
// 261 lines (a line broken in two, or a file cut short), so no line can be
// trusted to be at its place.
enum : int { stOk = 0, stCannotOpen = 1, stVersionMismatch = 2, stDamaged = 3 };
constexpr int kSettingsLineCount = 261;

// Sets every default (the command-line values PenTableNumber, the plot
// position and the margins are kept), resets the pen colours, reads the
// settings file and, when it was read, the pen table and the pen remap table
// of the work folder. Returns stOk, stCannotOpen, stVersionMismatch or
// stDamaged.
int InitSettings(TSettings& s, TPenTables& pens, const std::string& settingsPath,
                 const std::string& workFolder, TWindowPlacement& window);

// Reads the settings file, which must be a regular file (a FIFO or a device
// gives stCannotOpen without waiting). On stCannotOpen, stVersionMismatch and
// stDamaged nothing changes. Values that cannot be read keep what they held.
int LoadSettings(TSettings& s, const std::string& path, TWindowPlacement& window);
int LoadSettingsFromText(TSettings& s, std::string_view text, TWindowPlacement& window);

// Writes the whole file (to a temporary name, then renamed). A text value
// holding CR, LF or NUL is written as an empty line, so that every value
// stays on its own line. A failure is
// reported through ReportError; returns 0 or the errno of the failure.
int SaveSettings(const TRunState& run, const TSettings& s, const std::string& path,
                 const TWindowPlacement& window);
std::string SettingsText(const TSettings& s, const TWindowPlacement& window);
// Whether a text can be kept in a settings line: no CR, LF or NUL in it.
bool IsSettingsText(std::string_view text);

// What the interpreter reads of the settings.
TInterpretOptions InterpretOptionsOf(const TSettings& s);

// "*." and "." patterns of an extension list ("p21;sfc" gives
// "*.p21;*.sfc" and ".p21;.sfc").
void ExtensionPatterns(const std::string& list, std::string& star, std::string& dot);
void BuildOpenDialogFilters(TSettings& s);
// Every extension the program opens: the HPGL, image, PDF, EMF, DXF, IGES,
// Gerber and SXF lists joined by ";", then ";cmt", then ";" and the DWG list
// when that is not empty.
std::string AllInputExtensions(const TSettings& s);
std::string BuildImageFilter(const TSettings& s);

}  // namespace kv
