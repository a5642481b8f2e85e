/*
 * Turns the choices made in the export dialogs into settings and session values: output name and
 * folder, page range, paper, margins, scale and format. InitSet copies the context first, because
 * the name, page and plot size steps read it, and then loads the controls from the settings. The
 * click and change handlers keep the controls consistent and write many values into the settings
 * or session at once; OKExec stores the rest. In the dialogs with paper, every change of paper,
 * margin, area or scale ends in RecalcPlotSize, which is held back by initializing_ while the
 * controls are being loaded.
 */
#include "exporters/export_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/paper_sizes.h"

namespace kv {

// Fails the build when the folder array and the count of folder indexes drift apart, since
// LastFolder indexes the array by those constants.
static_assert(std::tuple_size_v<decltype(TSettings::ExportFolders)> == kFolderCount,
              "a per-format folder has its settings line");

namespace {

// Nearest integer, halves to the even neighbour.
int32_t RoundEven(double v) {
  // NaN is the one value unequal to itself; it becomes 0 here because clamp would let it through
  // and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  // Clamping to the int32 range keeps the cast below defined for huge or infinite values.
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  // nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
  return int32_t(std::nearbyint(v));
}

// to_chars ignores the locale, so the point is "." as ReadScale needs it: 0.25 gives "0.2500".
std::string FourDecimals(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lower bound holds for all scale checks here. kMaxRasterScale bounds typed scales in the
// raster dialogs, kMaxScale those of the PDF, converter and DXF dialogs.
constexpr double kMinScale = 0.00001, kMaxRasterScale = 10000, kMaxScale = 100000;

// A scale text: a decimal number with "." as the point, nothing else (blanks before it allowed).
bool ReadScale(const std::string& text, double& v) {
  // from_chars does not skip blanks itself, so leading ones are stepped over first. Text that is
  // empty or only blanks then fails in from_chars.
  const char* end = text.data() + text.size();
  const char* b = text.data();
  while (b < end && *b == ' ') ++b;
  const auto r = std::from_chars(b, end, v);
  // The whole text must be used up: "1.5x" parses as 1.5 but stops before the end and is refused.
  // v may have been written by then, so callers pass a local variable and copy it only on success.
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

// A kind that is unknown, or that belongs to another raster dialog, gets the extension of the
// first bitmap format.
const char* BitmapKindExtension(uint8_t kind) {
  const TRasterFormat* f = FindRasterFormat(kind);
  return f && f->dialog == rdBitmap ? f->extension : RasterFormatsOf(rdBitmap).front().extension;
}

// Formats 1, 2 and 3 are the low depths; any other number, 0 included, counts as 24 bits.
int PixelFormatBits(uint8_t format) {
  switch (format) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    default: return 24;
  }
}

const char* ConverterFormatExtension(uint8_t format) {
  return kConverterFormats[format < kConverterFormatCount ? format : 0].extension;
}

std::string ScaleText4(double scale) { return FourDecimals(scale); }

// Leaves scale untouched on failure, so a caller can pass the stored setting directly.
bool ParseScaleText(const std::string& text, double& scale) {
  double v = 0;
  // The range test is written as a negated "inside", so a NaN, which from_chars accepts as text,
  // is refused as well.
  if (!ReadScale(text, v) || !(v >= kMinScale && v <= kMaxScale)) return false;
  scale = v;
  return true;
}

// The up-down control counts hundredths: scale 1.25 is position 125.
int32_t ScaleUpDownPosition(double scale) { return RoundEven(scale * 100); }

// For a file opened from an archive the name comes from the member's path, not the current file.
// With a last folder "/out" and a base "/plots/a.plt", the name before the extension is replaced
// is "/out/a.plt".
std::string ProposeOutputName(const TExportContext& c, const std::string& lastFolder, const char* extension) {
  const std::string base = c.OpenedFromArchive ? c.ArchiveMemberPath : c.CurrentFileName;
  const std::string name = lastFolder.empty() ? base : lastFolder + "/" + FileNamePart(base);
  return ReplaceFileExtension(name, extension);
}

// Drops whatever folder the name has and puts another before it: the current file's folder for
// choice 1, the last export folder for any other choice. With no folder known the bare name is
// returned.
std::string ApplyOutputFolderRule(const std::string& name, uint8_t choice, const TExportContext& c,
                                  const std::string& lastFolder) {
  const std::string bare = FileNamePart(name);
  const std::string folder = choice == 1 ? FolderOfPath(c.CurrentFileName) : lastFolder;
  if (folder.empty()) return bare;
  // The root folder already ends in a slash, so it is joined without a second one.
  return folder == "/" ? "/" + bare : folder + "/" + bare;
}

// ---- what every dialog shares --------------------------------------------------------

void TExportFormBase::InitFileName(const char* extension) {
  EditFileName = ProposeOutputName(context_, LastFolder(), extension);
  OutFolderItem = s_.ExportFolderChoice;
  EditFileName = ApplyOutputFolderRule(EditFileName, s_.ExportFolderChoice, context_, LastFolder());
}

// Switching back and forth loses no folder, since LastFolder changes only in StoreNameAndPages. A
// folder typed into the edit is replaced, however.
void TExportFormBase::OutFolderRadioGroupClick(int item) {
  OutFolderItem = item;
  s_.ExportFolderChoice = uint8_t(std::clamp(item, 0, 1));
  EditFileName = ApplyOutputFolderRule(EditFileName, s_.ExportFolderChoice, context_, LastFolder());
}

// The range starts as the whole document each time; only the range mode is remembered in the
// settings. A page count of 0 is treated as one page, and the page controls are usable only from
// two pages on.
void TExportFormBase::InitPages() {
  const int32_t pages = std::max(context_.PageCount, 1);
  PageItem = s_.PageRangeMode;
  StartPageMax = EndPageMax = pages;
  StartPage = 1;
  EndPage = pages;
  session_.Pages.PageRangeMode = s_.PageRangeMode;
  session_.Pages.FromPage = 1;
  session_.Pages.ToPage = pages;
  PageControlsEnabled = pages > 1;
}

void TExportFormBase::RadioGroupPageClick(int item) {
  PageItem = item;
  s_.PageRangeMode = session_.Pages.PageRangeMode = uint8_t(std::clamp(item, 0, 2));
}

void TExportFormBase::SpinEditStartPageChange(int page) { StartPage = session_.Pages.FromPage = page; }

void TExportFormBase::SpinEditEndPageChange(int page) { EndPage = session_.Pages.ToPage = page; }

// The range is resolved against the page count and current page before the export uses it. The
// folder of the accepted name becomes the proposal for this dialog's next use.
void TExportFormBase::StoreNameAndPages() {
  ResolvePageRange(session_.Pages, std::max(context_.PageCount, 1), context_.CurrentPage);
  session_.OutputFileName = EditFileName;
  LastFolder() = FolderOfPath(EditFileName);
}

// A cancelled dialog still leaves a resolved page range in the session, but neither the output
// name nor the last folder is stored.
void TExportFormBase::ButtonCancelClick() {
  ResolvePageRange(session_.Pages, std::max(context_.PageCount, 1), context_.CurrentPage);
}

// ---- the paper-and-scale core ------------------------------------------------------------

TPaperExportForm::TPaperExportForm(TPaperFormKind kind, TProgramContext& program, TExportSession& session)
    : TExportFormBase(program.settings, session), kind_(kind), program_(program) {}

// Returns a reference into the settings, so assigning to Scale() changes the stored scale of this
// format at once, before OK. AutoScale and LastFolder work the same way.
double& TPaperExportForm::Scale() {
  switch (kind_) {
    case pfPdf: return s_.ExportScales[kScalePdf];
    case pfConverter: return s_.ExportScales[kScaleConverter];
    case pfTiff: return s_.ExportScales[kScaleTiff];
    case pfJpeg: return s_.ExportScales[kScaleJpeg];
    default: return s_.ExportScales[kScaleBitmap];
  }
}

// The converter has its own index constant here; the other formats share theirs with the scale
// array.
bool& TPaperExportForm::AutoScale() {
  switch (kind_) {
    case pfPdf: return s_.ExportAutoScales[kScalePdf];
    case pfConverter: return s_.ExportAutoScales[kAutoScaleConverter];
    case pfTiff: return s_.ExportAutoScales[kScaleTiff];
    case pfJpeg: return s_.ExportAutoScales[kScaleJpeg];
    default: return s_.ExportAutoScales[kScaleBitmap];
  }
}

std::string& TPaperExportForm::LastFolder() {
  switch (kind_) {
    case pfPdf: return s_.ExportFolders[kFolderPdf];
    case pfConverter: return s_.ConverterExportFolder;
    case pfTiff: return s_.ExportFolders[kFolderTiff];
    case pfJpeg: return s_.ExportFolders[kFolderJpeg];
    default: return s_.ExportFolders[kFolderBitmap];
  }
}

double TPaperExportForm::ScaleUpperLimit() const {
  return kind_ == pfPdf || kind_ == pfConverter ? kMaxScale : kMaxRasterScale;
}

// Millimetres per display unit. The modulo keeps a bad stored unit index inside the table.
double TPaperExportForm::Factor() const { return LengthUnits[s_.LengthUnitIndex % kLengthUnitCount].factor; }

// Settings and session hold whole millimetres while the edits hold display units. With a factor of
// 25.4, an edit value of 11 is 279.4 and is stored as 279.
int32_t TPaperExportForm::ToMm(double value) const { return RoundEven(value * Factor()); }

// Splits the comma-separated list and skips empty entries, so a trailing or doubled comma adds no
// blank item.
void TPaperExportForm::FillPaperList() {
  PaperSizeItems.clear();
  const std::string list = BuildPaperSizeList(s_.ExportPaperStandard, s_.LengthUnitIndex);
  size_t from = 0;
  while (from < list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    if (comma > from) PaperSizeItems.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
}

// Must run before InitPaperAndScale, which ends the initializing state again. Until then the
// change handlers take over values without checking the plot area.
void TPaperExportForm::BeginInit() {
  initializing_ = true;
  const uint8_t unit = s_.LengthUnitIndex % kLengthUnitCount;
  const double f = LengthUnits[unit].factor;
  EditDecimals = LengthUnits[unit].decimals;
  // Limits and step are fixed in millimetres and divided by the factor for display: margins up to
  // 100 mm, paper from 10 to 10000 mm, steps of 1 mm. With a factor of 25.4 the largest margin
  // shows as about 3.94.
  MarginMax = 100 / f;
  PaperMin = 10 / f;
  PaperMax = 10000 / f;
  EditStep = 1 / f;
  FillPaperList();
  PaperSpaceCaption = SetCaptionUnit("PaperSpace(mm)", unit);
  PaperSizeCaption = SetCaptionUnit("Set Paper Size(mm)", unit);
  PlotSizeCaption = SetCaptionUnit("Output Plot Size(mm)", unit);
}

void TPaperExportForm::InitPaperAndScale() {
  OutAreaItem = s_.PlotAreaMode;
  HOutPosItem = s_.PlotPositionX;
  VOutPosItem = s_.PlotPositionY;
  ScaleUpDown = RoundEven(Scale() * 100);
  ScaleText = FourDecimals(Scale());
  const double f = Factor();
  MarginUp = s_.PaperMarginTop / f;
  MarginDown = s_.PaperMarginBottom / f;
  MarginRight = s_.PaperMarginRight / f;
  MarginLeft = s_.PaperMarginLeft / f;
  // The paper edits must be filled before ComboBoxPaperSizeChange runs below, because paper item
  // 12 reads its size back from them.
  PaperWidthEdit = session_.PaperWidthMm / f;
  PaperHeightEdit = session_.PaperHeightMm / f;
  AutoScaleChecked = AutoScale();
  PaperSizeItem = s_.ExportPaperSizeIndex;
  ComboBoxPaperSizeChange(s_.ExportPaperSizeIndex);
  // The handler above returns early while initializing, so the sizes and labels are worked out
  // here explicitly.
  RecalcPlotSize();
  initializing_ = false;
  PaperStandardItem = s_.ExportPaperStandard;
}

// The stored paper size is in tenths of a millimetre: 297 mm becomes 2970. A position outside 0 to
// 2 falls back to 0, while the area item is clamped to the nearer end.
void TPaperExportForm::StorePaper() {
  s_.ExportPaperWidth = session_.PaperWidthMm * 10;
  s_.ExportPaperHeight = session_.PaperHeightMm * 10;
  s_.PlotPositionX = uint8_t(HOutPosItem >= 0 && HOutPosItem <= 2 ? HOutPosItem : 0);
  s_.PlotPositionY = uint8_t(VOutPosItem >= 0 && VOutPosItem <= 2 ? VOutPosItem : 0);
  s_.PlotAreaMode = uint8_t(std::clamp(OutAreaItem, 0, 1));
  s_.PaperMarginTop = ToMm(MarginUp);
  s_.PaperMarginBottom = ToMm(MarginDown);
  s_.PaperMarginRight = ToMm(MarginRight);
  s_.PaperMarginLeft = ToMm(MarginLeft);
}

// Copies this format's scale and auto-scale flag to the common values that are not tied to a
// format.
void TPaperExportForm::StoreScale() {
  s_.PlotScale = Scale();
  s_.AutoScaleInUse = AutoScale();
}

// Requires at least 10 mm both ways between the margins: paper 210 mm wide with side margins of
// 100 mm each just passes. A failure is reported here, so callers only have to fall back.
bool TPaperExportForm::CheckPlotAreaSize() {
  // Items 13 and 14 derive the paper from the plot, margins included, so there is no fixed paper
  // to test.
  if (s_.ExportPaperSizeIndex >= 13) return true;
  const int32_t aw = session_.PaperWidthMm - s_.PaperMarginRight - s_.PaperMarginLeft;
  const int32_t ah = session_.PaperHeightMm - s_.PaperMarginTop - s_.PaperMarginBottom;
  if (aw >= 10 && ah >= 10) return true;
  ReportError(program_.run, "Plot Width & Height is below 10mm");
  return false;
}

// The choice is applied even while initializing, but then neither checked nor recalculated. Later,
// a paper too small for its margins sends the selection back to item 0.
void TPaperExportForm::ComboBoxPaperSizeChange(int item) {
  PaperSizeItem = item;
  ApplyPaperChoice(item);
  if (initializing_) return;
  if (CheckPlotAreaSize()) {
    RecalcPlotSize();
  } else {
    PaperSizeItem = 0;
    s_.ExportPaperSizeIndex = 0;
  }
}

// Items 0 to 5 are the six sizes of the standard in landscape and 6 to 11 the same sizes in
// portrait; 12 takes the edits, 13 the plot's own size and 14 a paper selected for the plot.
// Anything else counts as 0. Item 8, for example, is size 2 standing upright.
void TPaperExportForm::ApplyPaperChoice(int item) {
  if (item < 0 || item > 14) item = 0;
  s_.ExportPaperSizeIndex = uint8_t(item);
  AutoScaleEnabled = true;
  PaperEditsEnabled = item == 12;
  if (item == 12) {
    session_.PaperWidthMm = ToMm(PaperWidthEdit);
    session_.PaperHeightMm = ToMm(PaperHeightEdit);
  } else if (item <= 11) {
    const TPaperSizeResult p = GetPaperSize(s_.ExportPaperStandard, uint8_t(item % 6));
    // The table gives tenths of a millimetre: 2159 is 215.9 and becomes 216.
    const int32_t lng = RoundEven(p.longSide / 10.0), shrt = RoundEven(p.shortSide / 10.0);
    session_.PaperWidthMm = item < 6 ? lng : shrt;
    session_.PaperHeightMm = item < 6 ? shrt : lng;
  } else {
    // With 13 and 14 the paper follows from the scale, so a scale fitted to the paper would be
    // circular; auto scale is switched off and locked.
    AutoScaleEnabled = false;
    CheckAutoScaleClick(false);
    // CheckAutoScaleClick does not recalculate while initializing, so this call covers that case.
    RecalcPlotSize();
  }
}

// The size index is kept and applied again, so the same position in the list now takes its
// dimensions from the new standard.
void TPaperExportForm::ComboBoxPaperStandardChange(int item) {
  PaperStandardItem = item;
  s_.ExportPaperStandard = uint8_t(std::clamp(item, 0, 4));
  FillPaperList();
  PaperSizeItem = s_.ExportPaperSizeIndex;
  ComboBoxPaperSizeChange(s_.ExportPaperSizeIndex);
}

// While initializing only the edit value is taken; the session already holds the size the edit was
// loaded from.
void TPaperExportForm::FSpinEditPaperWidthChange(double value) {
  PaperWidthEdit = value;
  if (initializing_) return;
  session_.PaperWidthMm = ToMm(value);
  if (CheckPlotAreaSize()) {
    RecalcPlotSize();
  } else {
    PaperSizeItem = 0;
    s_.ExportPaperSizeIndex = 0;
  }
}

void TPaperExportForm::FSpinEditPaperHeightChange(double value) {
  PaperHeightEdit = value;
  if (initializing_) return;
  session_.PaperHeightMm = ToMm(value);
  if (CheckPlotAreaSize()) {
    RecalcPlotSize();
  } else {
    PaperSizeItem = 0;
    s_.ExportPaperSizeIndex = 0;
  }
}

// edit must be 0 to 3, in the order top, left, right, bottom. Both arrays rely on that order, and
// the index is not checked.
void TPaperExportForm::MarginChange(int edit, double value) {
  double* const edits[4] = {&MarginUp, &MarginLeft, &MarginRight, &MarginDown};
  int32_t* const margins[4] = {&s_.PaperMarginTop, &s_.PaperMarginLeft, &s_.PaperMarginRight,
                               &s_.PaperMarginBottom};
  *edits[edit] = value;
  if (initializing_) return;
  *margins[edit] = ToMm(value);
  // A margin that leaves too little room is retried as 0. A value of 0 is not retried, so the
  // recursion goes one level deep at most.
  if (CheckPlotAreaSize()) {
    RecalcPlotSize();
  } else if (value != 0) {
    MarginChange(edit, 0);  // the edit falls back to 0, which is checked again
  }
}

// Switching auto scale off keeps the last fitted scale as the starting point, because
// RecalcPlotSize wrote it into the settings.
void TPaperExportForm::CheckAutoScaleClick(bool checked) {
  AutoScaleChecked = checked;
  AutoScale() = checked;
  if (!initializing_) RecalcPlotSize();
}

void TPaperExportForm::OutAreaRadioGrpClick(int item) {
  OutAreaItem = item;
  s_.PlotAreaMode = uint8_t(std::clamp(item, 0, 1));
  if (!initializing_) RecalcPlotSize();
}

// Invalid or out-of-range text stays in the edit as typed but leaves the scale alone, so
// half-typed numbers do no harm. With auto scale on, a valid number moves the up-down position
// only, not the stored scale.
void TPaperExportForm::ScaleTxtChange(const std::string& text) {
  double v = 0;
  if (ReadScale(text, v) && v >= kMinScale && v <= ScaleUpperLimit()) {
    ScaleUpDown = RoundEven(v * 100);
    if (!AutoScale()) Scale() = v;
  }
  ScaleText = text;
  // The manual path of RecalcPlotSize does not rewrite ScaleText, so the text is not reformatted
  // under the user's typing.
  if (!initializing_ && !AutoScale()) RecalcPlotSize();
}

void TPaperExportForm::ScaleUpDownClick(int position) {
  Scale() = position / 100.0;
  ScaleUpDown = position;
  ScaleTxtChange(FourDecimals(Scale()));
}

// With auto scale the paper is given and the scale is computed from it. Otherwise the scale is
// given and the plot size follows, which then sets, selects or is compared with the paper. The
// overflow flags are cleared first, so only the comparison with a fixed paper can leave them set.
void TPaperExportForm::RecalcPlotSize() {
  session_.PaperOverflowX = session_.PaperOverflowY = false;
  const bool zoom = s_.PlotAreaMode == 1;
  const TIntRect& area = zoom ? context_.UpperWindowZoomArea : context_.DrawingExtents;
  const uint8_t unit = s_.LengthUnitIndex;
  if (AutoScale()) {
    const double aw = double(session_.PaperWidthMm) - s_.PaperMarginRight - s_.PaperMarginLeft;
    const double ah = double(session_.PaperHeightMm) - s_.PaperMarginTop - s_.PaperMarginBottom;
    // Subtracting as doubles avoids integer overflow for extreme coordinates. An empty or inverted
    // area counts as 1 unit, which keeps the divisions below from dividing by zero.
    double ew = double(area.x2) - area.x1, eh = double(area.y2) - area.y1;
    if (ew <= 0) ew = 1;
    if (eh <= 0) eh = 1;
    const double sx = aw / (ew * kMmPerPlotterUnit), sy = ah / (eh * kMmPerPlotterUnit);
    // The smaller ratio fits both directions. Paper 297 by 210 mm with 10 mm margins leaves 277 by
    // 190; a drawing of 200 by 100 mm gives 1.385 and 1.9, so 1.385 is used.
    double scale = sx > sy ? sy : sx;
    // Also catches a negative ratio, which arises when the margins exceed the paper.
    if (scale < kMinScale) scale = kMinScale;
    // The raster dialogs bring everything above 10,000 down to it; the others
    // keep scales up to 1,000,000.
    const bool raster = kind_ != pfPdf && kind_ != pfConverter;
    if (scale > (raster ? kMaxRasterScale : 1000000.0)) scale = kMaxRasterScale;
    Scale() = scale;
    ScaleUpDown = RoundEven(scale * 100);
    ScaleText = FourDecimals(scale);
    // In this mode the size shown is that of the paper, not of the scaled drawing.
    PlotWidthText = FormatLength(unit, 0, session_.PaperWidthMm);
    PlotHeightText = FormatLength(unit, 0, session_.PaperHeightMm);
    LabelSizeError.clear();
  } else {
    const double s = Scale();
    double ew = double(area.x2) - area.x1, eh = double(area.y2) - area.y1;
    // The full drawing extents are reduced by 40 plotter units each way before scaling; a zoom
    // window is used as it is.
    if (!zoom) {
      ew -= 40;
      eh -= 40;
    }
    // Adding 0.5 before rounding to the nearest makes the result no smaller than the scaled
    // drawing: 100.2 mm becomes 100.7 and then 101. The margins are added afterwards, so nw and nh
    // are paper sizes.
    const int32_t nw = RoundEven(ew * s * kMmPerPlotterUnit + 0.5) + s_.PaperMarginRight + s_.PaperMarginLeft;
    const int32_t nh = RoundEven(eh * s * kMmPerPlotterUnit + 0.5) + s_.PaperMarginTop + s_.PaperMarginBottom;
    const uint8_t kind = s_.ExportPaperSizeIndex;
    // For item 14 the texts are written further down, once the paper has been selected.
    if (kind != 14) {
      PlotWidthText = FormatLength(unit, 0, nw);
      PlotHeightText = FormatLength(unit, 0, nh);
    }
    if (kind == 13) {
      session_.PaperWidthMm = nw;
      session_.PaperHeightMm = nh;
      LabelSizeError.clear();
    } else if (kind == 14) {
      // A negative index means that no paper of the standard was found; the session then keeps its
      // size and the label reports the overflow with the name of size 0. The modulo maps both
      // orientations to one size name.
      const TPaperChoice p = SelectPaperForSize(s_.ExportPaperStandard, nw, nh);
      if (p.index >= 0) {
        session_.PaperWidthMm = p.width;
        session_.PaperHeightMm = p.height;
        LabelSizeError = GetPaperSize(s_.ExportPaperStandard, uint8_t(p.index % 6)).name;
      } else {
        LabelSizeError = GetPaperSize(s_.ExportPaperStandard, 0).name + " Over Size !";
      }
      PlotWidthText = FormatLength(unit, 0, session_.PaperWidthMm);
      // Only the direction that does not fit is flagged: a plot of 300 by 200 mm on paper of 297
      // by 210 sets X and leaves Y clear.
      PlotHeightText = FormatLength(unit, 0, session_.PaperHeightMm);
    } else if (session_.PaperWidthMm < nw || session_.PaperHeightMm < nh) {
      LabelSizeError = "* Over Size !";
      session_.PaperOverflowX = session_.PaperWidthMm < nw;
      session_.PaperOverflowY = session_.PaperHeightMm < nh;
    } else {
      LabelSizeError.clear();
    }
  }
  ScaleEnabled = !AutoScale();
}

// ---- PDF and converter dialogs -------------------------------------------------------------

void TPdfExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  BeginInit();
  InitFileName(".pdf");
  InitPaperAndScale();
  InitPages();
  ColorOperatorItem = s_.ExportColorOperator;
}

// StoreScale makes this dialog's scale the current one; the clamps keep an unselected item (-1)
// from wrapping round in the cast to uint8_t.
void TPdfExportForm::OKExec() {
  StoreNameAndPages();
  StorePaper();
  s_.ExportColorOperator = uint8_t(std::clamp(ColorOperatorItem, 0, 1));
  StoreScale();
  s_.ExportPaperStandard = uint8_t(std::clamp(PaperStandardItem, 0, 4));
}

void TConverterExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  initializing_ = true;
  // A stored format outside the table is reset before it selects the radio item and the file
  // extension.
  if (s_.ConverterExportFormat >= kConverterFormatCount) s_.ConverterExportFormat = 0;
  OutFormatItem = s_.ConverterExportFormat;
  BeginInit();
  InitFileName(ConverterFormatExtension(s_.ConverterExportFormat));
  InitPaperAndScale();
  InitPages();
  ColorOperatorItem = s_.ExportColorOperator;
}

void TConverterExportForm::OKExec() {
  s_.ConverterExportFormat = uint8_t(std::clamp(OutFormatItem, 0, kConverterFormatCount - 1));
  StoreNameAndPages();
  StorePaper();
  s_.ExportColorOperator = uint8_t(std::clamp(ColorOperatorItem, 0, 1));
  StoreScale();
  s_.ExportPaperStandard = uint8_t(std::clamp(PaperStandardItem, 0, 4));
}

// Only the extension of the name changes here; the format itself is stored at OK.
void TConverterExportForm::RadioGroupOutFormatClick(int item) {
  OutFormatItem = item;
  EditFileName = ReplaceFileExtension(
      EditFileName, ConverterFormatExtension(uint8_t(std::clamp(item, 0, kConverterFormatCount - 1))));
}

// ---- raster dialogs -------------------------------------------------------------------

TRasterExportForm::TRasterExportForm(TRasterDialogKind kind, TProgramContext& program,
                                     TExportSession& session)
    : TPaperExportForm(kind == rdTiff   ? pfTiff
                       : kind == rdJpeg ? pfJpeg
                                        : pfBitmap,
                       program, session),
      raster_(kind) {}

const char* TRasterExportForm::Extension() const {
  if (raster_ == rdBitmap) return BitmapKindExtension(s_.BmpExportFileType);
  return RasterFormatsOf(raster_).front().extension;
}

void TRasterExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  BeginInit();
  if (raster_ == rdTiff) {
    if (s_.TiffFileType > 6) s_.TiffFileType = 0;
    FileTypeItem = s_.TiffFileType;
    // TIFF types 1 to 4 go with colour mode 1 only, so a differing stored mode is overridden
    // before the colour item is chosen.
    if (s_.TiffFileType >= 1 && s_.TiffFileType <= 4) s_.RasterColorMode = 1;
  }
  switch (s_.RasterColorMode) {
    case 1: ColorItem = 0; break;
    case 2: ColorItem = 1; break;
    case 3: ColorItem = 2; break;
    case 6: ColorItem = 3; break;
    default: break;  // the selection stays
  }
  const int32_t dpi = s_.SurfaceResolution;
  // Four resolutions have list items; any other value selects item 4, which opens the spin edit. A
  // stored 300 thus shows as item 4 with 300 in the edit.
  ResolutionItem = dpi == 100 ? 0 : dpi == 200 ? 1 : dpi == 400 ? 2 : dpi == 1000 ? 3 : 4;
  ResolutionSpin = std::clamp(dpi, 20, 2000);
  ResolutionSpinEnabled = ResolutionItem == 4;
  // The stored bitmap type is range-checked only further down, but Extension already falls back to
  // the first bitmap format for an unknown one, so name and selection agree.
  InitFileName(Extension());
  InitPaperAndScale();
  InitPages();
  if (raster_ == rdJpeg) QualitySpin = std::clamp<int>(s_.JpegQuality, 1, 100);
  if (raster_ == rdBitmap) {
    const std::span<const TRasterFormat> kinds = RasterFormatsOf(rdBitmap);
    if (s_.BmpExportFileType < kinds.front().kind || s_.BmpExportFileType > kinds.back().kind)
      s_.BmpExportFileType = uint8_t(kinds.front().kind);
    // The item is the distance from the first kind's number, and OKExec adds it back. This relies
    // on the bitmap kinds being numbered without gaps in table order.
    FileTypeItem = s_.BmpExportFileType - kinds.front().kind;
  }
}

void TRasterExportForm::OKExec() {
  StoreNameAndPages();
  StorePaper();
  if (raster_ == rdJpeg) s_.JpegQuality = uint8_t(std::clamp(QualitySpin, 1, 100));
  // The spin value is right for the listed resolutions too, since choosing one copies its number
  // into the spin edit.
  s_.SurfaceResolution = ResolutionSpin;
  StoreScale();
  s_.ExportPaperStandard = uint8_t(std::clamp(PaperStandardItem, 0, 4));
  if (raster_ == rdBitmap) {
    const std::span<const TRasterFormat> kinds = RasterFormatsOf(rdBitmap);
    s_.BmpExportFileType = uint8_t(std::clamp(FileTypeItem, 0, int(kinds.size()) - 1) + kinds.front().kind);
  }
}

void TRasterExportForm::ComboBoxResolutionChange(int item) {
  static constexpr int dpis[4] = {100, 200, 400, 1000};
  ResolutionItem = item;
  ResolutionSpinEnabled = item == 4;
  if (item >= 0 && item < 4) ResolutionSpin = dpis[item];
}

// Item and stored mode differ: items 0 to 3 stand for modes 1, 2, 3 and 6. For TIFF types 1 to 4
// any choice is turned back to item 0.
void TRasterExportForm::ComboColorNChange(int item) {
  if (raster_ == rdTiff && s_.TiffFileType >= 1 && s_.TiffFileType <= 4) item = 0;
  static constexpr uint8_t formats[4] = {1, 2, 3, 6};
  ColorItem = std::clamp(item, 0, 3);
  s_.RasterColorMode = formats[ColorItem];
}

// The TIFF type is stored at once because ComboColorNChange reads it from the settings. A bitmap
// type changes only the name's extension until OK.
void TRasterExportForm::ComboBoxFileTypeChange(int item) {
  FileTypeItem = item;
  if (raster_ == rdTiff) {
    s_.TiffFileType = uint8_t(std::clamp(item, 0, 6));
    if (item >= 1 && item <= 4) {
      s_.RasterColorMode = 1;
      ColorItem = 0;
    }
  } else if (raster_ == rdBitmap) {
    const std::span<const TRasterFormat> kinds = RasterFormatsOf(rdBitmap);
    EditFileName = ReplaceFileExtension(
        EditFileName, kinds[item >= 0 && size_t(item) < kinds.size() ? size_t(item) : 0].extension);
  }
}

// ---- DXF and DWG dialog ------------------------------------------------------------------

double& TDxfExportForm::Scale() { return s_.ExportScales[kScaleDxf]; }

std::string& TDxfExportForm::LastFolder() { return s_.ExportFolders[kFolderDxf]; }

void TDxfExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  // DWG can be chosen only when a converter path is set; without one a stored DWG choice shows as
  // DXF, and OK then stores DXF. This is settled before InitFileName because it picks the
  // extension.
  FileTypeEnabled = !s_.DwgConverterPath.empty();
  FileTypeItem = FileTypeEnabled && s_.DxfOutputFileType == 1 ? 1 : 0;
  InitFileName(FileTypeItem == 1 ? ".dwg" : ".dxf");
  OutAreaItem = s_.PlotAreaMode;
  InitPages();
  ScaleUpDown = RoundEven(Scale() * 100);
  ScaleText = FourDecimals(Scale());
  AcadVersionItem = std::min<int>(s_.DxfExportVersion, 1);
  CharSetItem = std::min<int>(s_.DxfExportCharset, 4);
}

void TDxfExportForm::OKExec() {
  StoreNameAndPages();
  s_.PlotAreaMode = uint8_t(std::clamp(OutAreaItem, 0, 1));
  s_.DxfExportVersion = uint8_t(std::clamp(AcadVersionItem, 0, 1));
  s_.DxfExportCharset = uint8_t(std::clamp(CharSetItem, 0, 4));
  s_.PlotScale = Scale();
  s_.DxfOutputFileType = uint8_t(FileTypeItem == 1 ? 1 : 0);
}

// An empty name stays empty, so it does not turn into a bare extension.
void TDxfExportForm::RadioGroupFileTypeClick(int item) {
  FileTypeItem = item;
  if (!EditFileName.empty()) EditFileName = ReplaceFileExtension(EditFileName, item == 1 ? ".dwg" : ".dxf");
}

// The extension follows the selected file type, whatever the chosen path ended in.
void TDxfExportForm::FileNameChosen(const std::string& path) {
  EditFileName = ReplaceFileExtension(path, FileTypeItem == 1 ? ".dwg" : ".dxf");
}

void TDxfExportForm::ScaleTxtChange(const std::string& text) {
  // ParseScaleText writes the setting only for a valid scale, so the position is then computed
  // from the new value; bad text changes neither.
  if (ParseScaleText(text, Scale())) ScaleUpDown = ScaleUpDownPosition(Scale());
  ScaleText = text;
}

void TDxfExportForm::ScaleUpDownClick(int position) {
  Scale() = position / 100.0;
  ScaleUpDown = position;
  ScaleTxtChange(FourDecimals(Scale()));
}

// ---- EMF dialog --------------------------------------------------------------------------

std::string& TEmfExportForm::LastFolder() { return s_.ExportFolders[kFolderEmf]; }

// This dialog has no paper or scale steps, so there is no initializing phase to open or close.
void TEmfExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  InitFileName(".emf");
  OutAreaItem = s_.PlotAreaMode;
  InitPages();
}

void TEmfExportForm::OKExec() {
  StoreNameAndPages();
  s_.PlotAreaMode = uint8_t(std::clamp(OutAreaItem, 0, 1));
}

}  // namespace kv
