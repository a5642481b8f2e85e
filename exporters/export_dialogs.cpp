#include "exporters/export_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "program/error_report.h"
#include "program/reference_tables.h"

namespace kv {

namespace {

// Nearest integer, halves to the even neighbour.
int32_t RoundEven(double v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return int32_t(std::nearbyint(v));
}

std::string FourDecimals(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr double kMinScale = 0.00001, kMaxRasterScale = 10000;

}  // namespace

const char* BitmapKindExtension(uint8_t kind) {
  switch (kind) {
    case 4: return ".gif";
    case 5: return ".png";
    case 6: return ".pcx";
    case 7: return ".fpx";
    default: return ".bmp";
  }
}

int PixelFormatBits(uint8_t format) {
  switch (format) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    default: return 24;
  }
}

std::string ProposeOutputName(const TExportContext& c, const std::string& lastFolder, const char* extension) {
  const std::string base = c.OpenedFromArchive ? c.ArchiveMemberPath : c.CurrentFileName;
  const std::string name = lastFolder.empty() ? base : lastFolder + "/" + FileNamePart(base);
  return ReplaceFileExtension(name, extension);
}

std::string ApplyOutputFolderRule(const std::string& name, uint8_t choice, const TExportContext& c,
                                  const std::string& lastFolder) {
  const std::string bare = FileNamePart(name);
  const std::string folder = choice == 1 ? FolderOfPath(c.CurrentFileName) : lastFolder;
  if (folder.empty()) return bare;
  return folder == "/" ? "/" + bare : folder + "/" + bare;
}

// ---- raster dialogs -------------------------------------------------------------------

TRasterExportForm::TRasterExportForm(TRasterDialogKind kind, TProgramContext& program,
                                     TExportSession& session)
    : kind_(kind), program_(program), s_(program.settings), session_(session) {}

double& TRasterExportForm::Scale() {
  return s_.ExportScales[kind_ == rdTiff ? kScaleTiff : kind_ == rdJpeg ? kScaleJpeg : kScaleBitmap];
}

bool& TRasterExportForm::AutoScale() {
  return s_.ExportAutoScales[kind_ == rdTiff ? kScaleTiff : kind_ == rdJpeg ? kScaleJpeg : kScaleBitmap];
}

std::string& TRasterExportForm::LastFolder() {
  return s_.ExportFolders[kind_ == rdTiff ? kFolderTiff : kind_ == rdJpeg ? kFolderJpeg : kFolderBitmap];
}

const char* TRasterExportForm::Extension() const {
  return kind_ == rdTiff ? ".tif" : kind_ == rdJpeg ? ".jpg" : BitmapKindExtension(s_.BmpExportFileType);
}

void TRasterExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  initializing_ = true;
  if (kind_ == rdTiff) {
    if (s_.TiffFileType > 6) s_.TiffFileType = 0;
    FileTypeItem = s_.TiffFileType;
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
  ResolutionItem = dpi == 100 ? 0 : dpi == 200 ? 1 : dpi == 400 ? 2 : dpi == 1000 ? 3 : 4;
  ResolutionSpin = std::clamp(dpi, 20, 2000);
  ResolutionSpinEnabled = ResolutionItem == 4;
  EditFileName = ProposeOutputName(context_, LastFolder(), Extension());
  EditFileName = ApplyOutputFolderRule(EditFileName, s_.ExportFolderChoice, context_, LastFolder());
  ScaleUpDown = RoundEven(Scale() * 100);
  ScaleText = FourDecimals(Scale());
  AutoScaleChecked = AutoScale();
  ComboBoxPaperSizeChange(s_.ExportPaperSizeIndex);
  RecalcPlotSize();
  ProcessPendingMessages(program_.pumps);
  initializing_ = false;
  const int32_t pages = std::max(context_.PageCount, 1);
  StartPageMax = EndPageMax = pages;
  session_.Pages.PageRangeMode = s_.PageRangeMode;
  session_.Pages.FromPage = 1;
  session_.Pages.ToPage = pages;
  PageControlsEnabled = pages > 1;
  if (kind_ == rdJpeg) QualitySpin = std::clamp<int>(s_.JpegQuality, 1, 100);
  if (kind_ == rdBitmap) {
    if (s_.BmpExportFileType < 3 || s_.BmpExportFileType > 7) s_.BmpExportFileType = 3;
    FileTypeItem = s_.BmpExportFileType - 3;
  }
}

void TRasterExportForm::OKExec() {
  ResolvePageRange(session_.Pages, std::max(context_.PageCount, 1), context_.CurrentPage);
  session_.OutputFileName = EditFileName;
  LastFolder() = FolderOfPath(EditFileName);
  s_.ExportPaperWidth = session_.PaperWidthMm * 10;
  s_.ExportPaperHeight = session_.PaperHeightMm * 10;
  if (s_.PlotPositionX > 2) s_.PlotPositionX = 0;
  if (s_.PlotPositionY > 2) s_.PlotPositionY = 0;
  if (kind_ == rdJpeg) s_.JpegQuality = uint8_t(std::clamp(QualitySpin, 1, 100));
  s_.SurfaceResolution = ResolutionSpin;
  s_.PlotScale = Scale();
  s_.AutoScaleInUse = AutoScale();
  if (kind_ == rdBitmap) s_.BmpExportFileType = uint8_t(FileTypeItem + 3);
}

void TRasterExportForm::ComboBoxResolutionChange(int item) {
  static constexpr int dpis[4] = {100, 200, 400, 1000};
  ResolutionItem = item;
  ResolutionSpinEnabled = item == 4;
  if (item >= 0 && item < 4) ResolutionSpin = dpis[item];
}

void TRasterExportForm::ComboColorNChange(int item) {
  if (kind_ == rdTiff && s_.TiffFileType >= 1 && s_.TiffFileType <= 4) item = 0;
  static constexpr uint8_t formats[4] = {1, 2, 3, 6};
  ColorItem = std::clamp(item, 0, 3);
  s_.RasterColorMode = formats[ColorItem];
}

void TRasterExportForm::ComboBoxFileTypeChange(int item) {
  FileTypeItem = item;
  if (kind_ == rdTiff) {
    s_.TiffFileType = uint8_t(std::clamp(item, 0, 6));
    if (item >= 1 && item <= 4) {
      s_.RasterColorMode = 1;
      ColorItem = 0;
    }
  } else if (kind_ == rdBitmap) {
    static constexpr uint8_t kinds[5] = {3, 4, 5, 6, 7};
    EditFileName =
        ReplaceFileExtension(EditFileName, BitmapKindExtension(item >= 0 && item < 5 ? kinds[item] : 3));
  }
}

void TRasterExportForm::ComboBoxPaperSizeChange(int item) {
  ApplyPaperChoice(item);
  if (initializing_) return;
  const int32_t aw = session_.PaperWidthMm - s_.PaperMarginRight - s_.PaperMarginLeft;
  const int32_t ah = session_.PaperHeightMm - s_.PaperMarginTop - s_.PaperMarginBottom;
  if (s_.ExportPaperSizeIndex >= 13 || (aw >= 10 && ah >= 10)) {
    RecalcPlotSize();
  } else {
    ReportError(program_.run, "Plot Width & Height is below 10mm");
    s_.ExportPaperSizeIndex = 0;
  }
}

void TRasterExportForm::ApplyPaperChoice(int item) {
  if (item < 0 || item > 14) item = 0;
  s_.ExportPaperSizeIndex = uint8_t(item);
  AutoScaleEnabled = true;
  if (item <= 11) {
    const TPaperSizeResult p = GetPaperSize(s_.ExportPaperStandard, uint8_t(item % 6));
    const int32_t lng = RoundEven(p.longSide / 10.0), shrt = RoundEven(p.shortSide / 10.0);
    session_.PaperWidthMm = item < 6 ? lng : shrt;
    session_.PaperHeightMm = item < 6 ? shrt : lng;
  } else if (item >= 13) {
    AutoScaleChecked = false;
    AutoScaleEnabled = false;
    CheckAutoScaleClick(false);
    RecalcPlotSize();
  }
}

void TRasterExportForm::CheckAutoScaleClick(bool checked) {
  AutoScaleChecked = checked;
  AutoScale() = checked;
  if (!initializing_) RecalcPlotSize();
}

void TRasterExportForm::ScaleTxtChange(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const char* b = text.data();
  while (b < end && *b == ' ') ++b;
  const auto r = std::from_chars(b, end, v);
  if (r.ec == std::errc() && r.ptr == end && v >= kMinScale && v <= kMaxRasterScale) {
    ScaleUpDown = RoundEven(v * 100);
    if (!AutoScale()) Scale() = v;
  }
  ScaleText = text;
  if (!initializing_ && !AutoScale()) RecalcPlotSize();
}

void TRasterExportForm::RecalcPlotSize() {
  session_.PaperOverflowX = session_.PaperOverflowY = false;
  const bool zoom = s_.PlotAreaMode == 1;
  const TIntRect& area = zoom ? context_.UpperWindowZoomArea : context_.DrawingExtents;
  const uint8_t unit = s_.LengthUnitIndex;
  if (AutoScale()) {
    const double aw = double(session_.PaperWidthMm) - s_.PaperMarginRight - s_.PaperMarginLeft;
    const double ah = double(session_.PaperHeightMm) - s_.PaperMarginTop - s_.PaperMarginBottom;
    double ew = double(area.x2) - area.x1, eh = double(area.y2) - area.y1;
    if (ew <= 0) ew = 1;
    if (eh <= 0) eh = 1;
    const double sx = aw / (ew * 0.025), sy = ah / (eh * 0.025);
    double scale = sx > sy ? sy : sx;
    if (scale < kMinScale) scale = kMinScale;
    if (scale > kMaxRasterScale) scale = kMaxRasterScale;
    Scale() = scale;
    ScaleUpDown = RoundEven(scale * 100);
    ScaleText = FourDecimals(scale);
    PlotWidthText = FormatLength(unit, 0, session_.PaperWidthMm);
    PlotHeightText = FormatLength(unit, 0, session_.PaperHeightMm);
    LabelSizeError.clear();
  } else {
    const double s = Scale();
    double ew = double(area.x2) - area.x1, eh = double(area.y2) - area.y1;
    if (!zoom) {
      ew -= 40;
      eh -= 40;
    }
    const int32_t nw = RoundEven(ew * s * 0.025 + 0.5) + s_.PaperMarginRight + s_.PaperMarginLeft;
    const int32_t nh = RoundEven(eh * s * 0.025 + 0.5) + s_.PaperMarginTop + s_.PaperMarginBottom;
    const uint8_t kind = s_.ExportPaperSizeIndex;
    if (kind != 14) {
      PlotWidthText = FormatLength(unit, 0, nw);
      PlotHeightText = FormatLength(unit, 0, nh);
    }
    if (kind == 13) {
      session_.PaperWidthMm = nw;
      session_.PaperHeightMm = nh;
      LabelSizeError.clear();
    } else if (kind == 14) {
      const TPaperChoice p = SelectPaperForSize(s_.ExportPaperStandard, nw, nh);
      if (p.index >= 0) {
        session_.PaperWidthMm = p.width;
        session_.PaperHeightMm = p.height;
        LabelSizeError = GetPaperSize(s_.ExportPaperStandard, uint8_t(p.index % 6)).name;
      } else {
        LabelSizeError = GetPaperSize(s_.ExportPaperStandard, 0).name + " Over Size !";
      }
      PlotWidthText = FormatLength(unit, 0, session_.PaperWidthMm);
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

// ---- EMF dialog --------------------------------------------------------------------------

void TEmfExportForm::InitSet(const TExportContext& context) {
  context_ = context;
  std::string& last = s_.ExportFolders[kFolderEmf];
  EditFileName = ProposeOutputName(context_, last, ".emf");
  EditFileName = ApplyOutputFolderRule(EditFileName, s_.ExportFolderChoice, context_, last);
  session_.Pages.PageRangeMode = s_.PageRangeMode;
  session_.Pages.FromPage = 1;
  session_.Pages.ToPage = std::max(context_.PageCount, 1);
}

void TEmfExportForm::OKExec() {
  ResolvePageRange(session_.Pages, std::max(context_.PageCount, 1), context_.CurrentPage);
  session_.OutputFileName = EditFileName;
  s_.ExportFolders[kFolderEmf] = FolderOfPath(EditFileName);
}

}  // namespace kv
