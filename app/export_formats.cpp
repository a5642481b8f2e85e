#include "app/export_formats.h"

#include <algorithm>

#include "exporters/export_dialogs.h"
#include "exporters/sxf_settings.h"
#include "program/file_names.h"
#include "program/program_context.h"
#include "program/text_file.h"
#include "render/converter_output.h"
#include "render/dwg_output.h"
#include "render/dxf_output.h"
#include "render/iges_output.h"
#include "render/pdf_export.h"
#include "render/raster_export.h"
#include "render/sxf_output.h"

namespace kv {

namespace {

int RasterExport(TKorvane2Form& f, TExportJob& j, int kind) { return ExportRasterImage(f, kind, j); }
int EmfExport(TKorvane2Form& f, TExportJob& j, int) { return ExportEmf(f, j); }
int PdfExport(TKorvane2Form& f, TExportJob& j, int) { return ExportPdf(f, j); }
int DxfExport(TKorvane2Form& f, TExportJob& j, int) { return ExportDxf(f, j); }
int DwgExport(TKorvane2Form& f, TExportJob& j, int) { return ExportDwg(f, j); }
int IgesExport(TKorvane2Form& f, TExportJob& j, int) { return ExportIges(f, j); }
int SxfExport(TKorvane2Form& f, TExportJob& j, int) { return ExportSxf(f, j); }
// The converter formats by index: 0 WMF, 1 PS, 2 EPS, 3 SVG, 4 XPS, 5 PCL.
int ConverterExport(TKorvane2Form& f, TExportJob& j, int format) {
  j.program.settings.ConverterExportFormat = uint8_t(format);
  return ExportThroughConverter(f, j);
}

using K = TLetterKind;
using M = TExportMenu;
constexpr TLetterKind E = K::Export;

constexpr TExportFormat kFormats[] = {
    {'p', E, ".pdf", kFolderPdf, PdfExport, 0, TJudge::Pages, M::Pdf},
    {'t', E, ".tif", kFolderTiff, RasterExport, rkTiff, TJudge::Pages, M::Tiff},
    {'d', E, ".dxf", kFolderDxf, DxfExport, 0, TJudge::Pages, M::Dxf},
    {'u', E, ".dwg", kFolderDxf, DwgExport, 0, TJudge::Pages, M::Dxf},
    {'j', E, ".jpg", kFolderJpeg, RasterExport, rkJpeg, TJudge::Pages, M::Jpeg},
    {'b', E, ".bmp", kFolderBitmap, RasterExport, rkBmp, TJudge::Pages, M::Bitmap},
    {'g', E, ".gif", kFolderBitmap, RasterExport, rkGif, TJudge::Pages, M::Bitmap},
    {'m', E, ".png", kFolderBitmap, RasterExport, rkPng, TJudge::Pages, M::Bitmap},
    {'r', E, ".pcx", kFolderBitmap, RasterExport, rkPcx, TJudge::Pages, M::Bitmap},
    {'q', E, ".fpx", kFolderBitmap, RasterExport, rkFpx, TJudge::Pages, M::Bitmap},
    {'i', E, ".igs", kFolderIges, IgesExport, 0, TJudge::Pages, M::Iges},
    {'e', E, ".emf", kFolderEmf, EmfExport, 0, TJudge::Pages, M::Emf},
    {'w', E, ".wmf", kFolderConverter, ConverterExport, 0, TJudge::Success, M::Converter},
    {'s', E, ".ps", kFolderConverter, ConverterExport, 1, TJudge::Success, M::Converter},
    {'k', E, ".eps", kFolderConverter, ConverterExport, 2, TJudge::Success, M::Converter},
    {'v', E, ".svg", kFolderConverter, ConverterExport, 3, TJudge::Success, M::Converter},
    {'x', E, ".xps", kFolderConverter, ConverterExport, 4, TJudge::Success, M::Converter},
    {'l', E, ".pcl", kFolderConverter, ConverterExport, 5, TJudge::Success, M::Converter},
    {'y', E, ".sfc", kFolderSxfPar, SxfExport, 0, TJudge::SuccessAndFile, M::Sxf},
    // No drawing window and no export of their own.
    {'f', K::PdfConversion, nullptr, kFolderNone, nullptr, 0, TJudge::Pages, M::None},
    {'h', K::Plot, nullptr, kFolderNone, nullptr, 0, TJudge::Pages, M::None},
};

// The SXF export's settings: "SXF.par" of the work folder, else the Init
// folder's.
TSxfExportSettings ReadSxfPar(const TProgramContext& program) {
  for (const std::string& folder : {program.work.Folder, program.work.InitFolder}) {
    std::vector<uint8_t> bytes;
    if (!folder.empty() && ReadFileBounded(folder + "/" + kSxfParFileName, 1 << 20, bytes))
      return ParseSxfPar(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return {};
}

}  // namespace

// "SXF.par" keeps its own kind, last folder and folder choice.
std::string DefaultOutputName(const TProgramContext& program, const TExportFormat& format,
                              const std::string& input) {
  const TSettings& s = program.settings;
  const char* ext = format.extension;
  std::string folder;
  bool inputFolder = s.ExportFolderChoice == 1;
  if (format.folder == kFolderSxfPar) {
    const TSxfExportSettings v = ReadSxfPar(program);
    ext = v.SxfFileIsSfc == 1 ? ".sfc" : ".p21";
    folder = v.LastFolder;
    inputFolder = v.OutputFolderChoice == 1;
  } else if (format.folder == kFolderConverter) {
    folder = s.ConverterExportFolder;
  } else if (format.folder >= 0) {
    folder = s.ExportFolders[size_t(format.folder)];
  }
  if (folder.empty() || inputFolder) return ReplaceFileExtension(input, ext);
  const size_t slash = input.find_last_of('/');
  return ReplaceFileExtension(folder + "/" + (slash == std::string::npos ? input : input.substr(slash + 1)),
                              ext);
}

std::span<const TExportFormat> ExportFormats() { return kFormats; }

const TExportFormat* FindExportFormat(char letter) {
  for (const TExportFormat& f : kFormats)
    if (f.letter == letter) return &f;
  return nullptr;
}

std::vector<TExportMenu> ExportMenus() {
  std::vector<TExportMenu> menus;
  for (const TExportFormat& f : kFormats)
    if (f.menu != TExportMenu::None && std::find(menus.begin(), menus.end(), f.menu) == menus.end())
      menus.push_back(f.menu);
  return menus;
}

std::vector<TBatchLetterRow> BatchLetterRows() {
  std::vector<TBatchLetterRow> rows;
  for (const TExportFormat& f : kFormats) rows.push_back({f.letter, f.extension ? f.extension : ""});
  std::sort(rows.begin(), rows.end(),
            [](const TBatchLetterRow& a, const TBatchLetterRow& b) { return a.letter < b.letter; });
  return rows;
}

}  // namespace kv
