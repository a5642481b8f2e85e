/*
 * Expands a compile-time table of sources into one flat row per batch letter, then answers
 * lookups, menu captions and output names from those rows. Raster and converter sources are
 * templates whose letter, extension, name and argument are filled in from their family's table;
 * other sources are complete rows. An unattended export goes through its row's two function
 * pointers: the first applies the format's dialog settings without showing it, the second exports
 * with what was set. Output naming also reads the program settings and, for SXF, a settings file
 * from disk on each call.
 */
#include "app/export_formats.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "exporters/dxf/dxf_export.h"
#include "exporters/export_dialogs.h"
#include "exporters/format_families.h"
#include "exporters/iges_dialog.h"
#include "exporters/sxf_dialog.h"
#include "exporters/sxf_settings.h"
#include "model/drawing.h"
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

// These adapters give each export the one signature that the rows store. The argument matters to
// the raster and converter exports; the others ignore it.
int RasterExport(TRenderView& f, TExportJob& j, int kind) { return ExportRasterImage(f, kind, j); }
int EmfExport(TRenderView& f, TExportJob& j, int) { return ExportEmf(f, j); }
int PdfExport(TRenderView& f, TExportJob& j, int) { return ExportPdf(f, j); }
int DxfExport(TRenderView& f, TExportJob& j, int) { return ExportDxf(f, j); }
int DwgExport(TRenderView& f, TExportJob& j, int) { return ExportDwg(f, j); }
int IgesExport(TRenderView& f, TExportJob& j, int) { return ExportIges(f, j); }
int SxfExport(TRenderView& f, TExportJob& j, int) { return ExportSxf(f, j); }
// The converter formats by their index in kConverterFormats.
int ConverterExport(TRenderView& f, TExportJob& j, int format) {
  // ExportThroughConverter has no format parameter, so the index travels through the settings, and
  // it stays there after the export.
  j.program.settings.ConverterExportFormat = uint8_t(format);
  return ExportThroughConverter(f, j);
}

// Each export's dialog, applied unshown.
template <class Form>
void SettleBy(TExportJob& j, int) {
  // Dialogs are constructed either from the whole program context or from the settings alone; the
  // form's constructor decides at compile time, so a row names just the form type.
  if constexpr (std::is_constructible_v<Form, TProgramContext&, TExportSession&>) {
    Form dialog(j.program, j.session);
    ApplyUnshown(dialog, j.session, j.context);
  } else {
    Form dialog(j.program.settings, j.session);
    ApplyUnshown(dialog, j.session, j.context);
  }
}
void SettleRaster(TExportJob& j, int kind) {
  const TRasterFormat* format = FindRasterFormat(kind);
  // A kind without a row falls back to the dialog of the first raster format, so the form is
  // constructed in either case.
  TRasterExportForm dialog(format ? format->dialog : kRasterFormats[0].dialog, j.program, j.session);
  ApplyUnshown(dialog, j.session, j.context);
}
// The converter's dialog proposes the row's format.
void SettleConverter(TExportJob& j, int format) {
  j.program.settings.ConverterExportFormat = uint8_t(format);
  SettleBy<TConverterExportForm>(j, format);
}

using K = TLetterKind;
using M = TExportMenu;
constexpr TLetterKind E = K::Export;

// A format row of its own, or the formats of a family under one menu entry:
// every raster format of a dialog, or every converter format, each with the
// folder, export, judge and menu of the family's row.
struct TSource {
  // Tells ForEachFormat how to expand the source. The dialog field is read for Raster alone, so
  // its default means nothing for the other two.
  enum : uint8_t { Own, Raster, Converter } from;
  TExportFormat row;
  TRasterDialogKind dialog = rdTiff;
};

constexpr TSource Own(const TExportFormat& row) { return {TSource::Own, row}; }
constexpr TSource Raster(TRasterDialogKind dialog, int folder, TExportMenu menu) {
  // The zero letter, null extension, null name and zero argument are placeholders that
  // ForEachFormat overwrites in each copy of the row.
  return {TSource::Raster,
          {0, E, nullptr, nullptr, folder, RasterExport, SettleRaster, 0, TJudge::Pages, menu},
          dialog};
}
constexpr TSource Converters(int folder, TExportMenu menu) {
  return {TSource::Converter,
          {0, E, nullptr, nullptr, folder, ConverterExport, SettleConverter, 0, TJudge::Success, menu}};
}

// The order here is the order of kFormats, and so of the menu entries and of the names in a
// caption: DXF stands before DWG, which gives "DXF,DWG".
constexpr TSource kSources[] = {
    Own({'p', E, ".pdf", "PDF", kFolderPdf, PdfExport, SettleBy<TPdfExportForm>, 0, TJudge::Pages, M::Pdf}),
    Raster(rdTiff, kFolderTiff, M::Tiff),
    Own({'d', E, ".dxf", "DXF", kFolderDxf, DxfExport, SettleBy<TDxfExportForm>, 0, TJudge::Pages, M::Dxf}),
    // DWG is DXF handed to the outside converter: the DXF dialog's settings.
    Own({'u', E, ".dwg", "DWG", kFolderDxf, DwgExport, SettleBy<TDxfExportForm>, 0, TJudge::Pages, M::Dxf}),
    Raster(rdJpeg, kFolderJpeg, M::Jpeg),
    Raster(rdBitmap, kFolderBitmap, M::Bitmap),
    Own({'i', E, ".igs", "IGES", kFolderIges, IgesExport, SettleBy<TIgesExportForm>, 0, TJudge::Pages,
         M::Iges}),
    Own({'e', E, ".emf", "EMF", kFolderEmf, EmfExport, SettleBy<TEmfExportForm>, 0, TJudge::Pages, M::Emf}),
    Converters(kFolderConverter, M::Converter),
    Own({'y', E, ".sfc", "SXF", kFolderSxfPar, SxfExport, SettleBy<TSxfExportForm>, 0, TJudge::SuccessAndFile,
         M::Sxf}),
    // No drawing window and no export of their own.
    Own({'f', K::PdfConversion, nullptr, nullptr, kFolderNone, nullptr, nullptr, 0, TJudge::Pages, M::None}),
    Own({'h', K::Plot, nullptr, nullptr, kFolderNone, nullptr, nullptr, 0, TJudge::Pages, M::None}),
};

// Calls add(row) for every format of the sources, in order.
template <typename Add>
constexpr void ForEachFormat(Add add) {
  for (const TSource& source : kSources) {
    if (source.from == TSource::Own) {
      add(source.row);
    } else if (source.from == TSource::Raster) {
      for (const TRasterFormat& f : kRasterFormats) {
        // Each raster source scans the whole family table and takes its own dialog's formats, so a
        // format whose dialog no source names gets no batch letter.
        if (f.dialog != source.dialog) continue;
        TExportFormat row = source.row;
        row.letter = f.letter;
        row.extension = f.extension;
        row.name = f.name;
        row.argument = f.kind;
        add(row);
      }
    } else {
      for (int i = 0; i < kConverterFormatCount; ++i) {
        TExportFormat row = source.row;
        row.letter = kConverterFormats[i].letter;
        row.extension = kConverterFormats[i].extension;
        row.name = kConverterFormats[i].name;
        // The index is what the settle and run functions later store as a uint8_t, so the
        // converter table must stay within 256 entries.
        row.argument = i;
        add(row);
      }
    }
  }
}

// The same walk runs twice, once to count and once to fill, so the array size cannot drift from
// the table.
constexpr size_t FormatCount() {
  size_t n = 0;
  ForEachFormat([&n](const TExportFormat&) { ++n; });
  return n;
}

constexpr std::array<TExportFormat, FormatCount()> MakeFormats() {
  std::array<TExportFormat, FormatCount()> rows{};
  size_t n = 0;
  ForEachFormat([&](const TExportFormat& row) { rows[n++] = row; });
  return rows;
}

constexpr std::array<TExportFormat, FormatCount()> kFormats = MakeFormats();

// The SXF export's settings: "SXF.par" of the work folder, else the Init
// folder's.
TSxfExportSettings ReadSxfPar(const TProgramContext& program) {
  // The first folder whose file can be read wins, and the two are not merged. An empty folder name
  // is skipped, and if neither file is read the result is a default-constructed settings value.
  for (const std::string& folder : {program.work.Folder, program.work.InitFolder}) {
    std::vector<uint8_t> bytes;
    if (!folder.empty() && ReadFileBounded(folder + "/" + kSxfParFileName, 1 << 20, bytes))
      return ParseSxfPar(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return {};
}

}  // namespace

const char* OutputExtension(const TExportFormat& format, const TSxfExportSettings& sxf) {
  if (format.folder != kFolderSxfPar) return format.extension;
  // Exactly 1 selects ".sfc"; every other value gives ".p21".
  return sxf.SxfFileIsSfc == 1 ? ".sfc" : ".p21";
}

// "SXF.par" keeps its own kind, last folder and folder choice.
std::string DefaultOutputName(const TProgramContext& program, const TExportFormat& format,
                              const std::string& input) {
  const TSettings& s = program.settings;
  const char* ext = format.extension;
  std::string folder;
  bool inputFolder = s.ExportFolderChoice == 1;
  if (format.folder == kFolderSxfPar) {
    const TSxfExportSettings v = ReadSxfPar(program);
    ext = OutputExtension(format, v);
    folder = v.LastFolder;
    inputFolder = v.OutputFolderChoice == 1;
  } else if (format.folder == kFolderConverter) {
    // The SXF and converter folders are tested before the general case because they do not come
    // from ExportFolders, which the folder number indexes below. A negative number leaves the
    // folder empty, which puts the output beside the input.
    folder = s.ConverterExportFolder;
  } else if (format.folder >= 0) {
    folder = s.ExportFolders[size_t(format.folder)];
  }
  if (folder.empty() || inputFolder) return ReplaceFileExtension(input, ext);
  const size_t slash = input.find_last_of('/');
  // Just the file name of the input is kept: folder "/out" with input "/in/a.plt" and ".pdf" gives
  // "/out/a.pdf".
  return ReplaceFileExtension(folder + "/" + (slash == std::string::npos ? input : input.substr(slash + 1)),
                              ext);
}

std::string BatchOutputName(const TProgramContext& program, const TExportFormat& format,
                            const std::string& output) {
  if (format.folder != kFolderSxfPar || output.empty()) return output;
  std::string name = output;
  SxfBatchFileKind(name, ReadSxfPar(program).SxfFileIsSfc);
  return name;
}

std::vector<std::string> NamesMadeBeside(const TExportFormat& letter, const TDrawing& drawing,
                                         const std::string& output) {
  std::vector<std::string> names;
  if (output.empty()) return names;
  // Both counts are capped to bound the list: DXF or DWG reaches at most 256 files times 4096
  // images, 1048576 image names. A page count below 1 is taken as one page.
  const int32_t pages = std::clamp<int32_t>(drawing.dl.PageCount, 1, 256);
  const int images = int(std::min<std::size_t>(drawing.rasters.Count(), 4096));
  const char c = letter.letter;
  const TRasterFormat* raster = FindRasterFormat(RasterKindOf(c));
  const bool perPage = (raster && raster->write) || c == 'd' || c == 'u' || c == 'i' || c == 'e';
  std::vector<std::string> files = {output};
  // Page numbering starts at 2 because the first page goes to the output name itself.
  for (int32_t page = 2; perPage && page <= pages; ++page) files.push_back(RasterFileName(page, 1, output));
  // Only the converter rows combine an export with TJudge::Success, so this test picks them out; a
  // new row judged that way would be treated as a converter format too. Their numbered pages start
  // at 1.
  if (letter.kind == TLetterKind::Export && letter.run && !raster && letter.judge == TJudge::Success)
    for (int32_t page = 1; page <= pages; ++page) names.push_back(ConverterPageFile(output, page));
  // The output itself is not listed, but its images are: a DXF of 3 pages with 2 images gives 2
  // page files and 6 images, 8 names.
  for (const std::string& file : files) {
    if (file != output) names.push_back(file);
    for (int n = 1; (c == 'd' || c == 'u') && n <= images; ++n)
      names.push_back(TDxfExport::ImageFileName(file, n));
  }
  if (c == 'y')
    for (int n = 1; n <= images; ++n) {
      // Both raster extensions are listed for each image, so the list covers whichever one is
      // written.
      names.push_back(ReplaceFileExtension(output, "") + std::to_string(n) + ".tif");
      names.push_back(ReplaceFileExtension(output, "") + std::to_string(n) + ".jpg");
    }
  return names;
}

std::span<const TExportFormat> ExportFormats() { return kFormats; }

int RunUnattended(const TExportFormat& format, TRenderView& form, TExportJob& job) {
  job.unattended = true;
  // The order matters: the unattended flag is set first, then the settings are settled, and only
  // then does the export run. The row must have both pointers, so the "f" and "h" rows may not be
  // passed here.
  format.settle(job, format.argument);
  return format.run(form, job, format.argument);
}

const TExportFormat* FindExportFormat(char letter) {
  // The comparison is case-sensitive. The pointer returned leads into the constant table, so it
  // stays valid for the whole run.
  for (const TExportFormat& f : kFormats)
    if (f.letter == letter) return &f;
  return nullptr;
}

std::vector<TExportMenu> ExportMenus() {
  std::vector<TExportMenu> menus;
  // Rows that share an entry, such as DXF and DWG, add it once, at the place of the first; rows
  // with None add nothing.
  for (const TExportFormat& f : kFormats)
    if (f.menu != TExportMenu::None && std::find(menus.begin(), menus.end(), f.menu) == menus.end())
      menus.push_back(f.menu);
  return menus;
}

std::string ExportMenuNames(TExportMenu menu) {
  std::string names;
  for (const TExportFormat& f : kFormats)
    if (f.menu == menu) {
      if (!names.empty()) names += ',';
      names += f.name;
    }
  return names;
}

std::string ExportMenuNamesSaid(TExportMenu menu) {
  std::vector<std::string> names;
  for (const TExportFormat& f : kFormats)
    if (f.menu == menu) names.emplace_back(f.name);
  std::string said;
  for (size_t i = 0; i < names.size(); ++i) {
    // With three names the separators are nothing, ", " and " or ", giving "A, B or C"; with two,
    // only " or " is used.
    said += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    said += names[i];
  }
  return said;
}

std::vector<TBatchLetterRow> BatchLetterRows() {
  std::vector<TBatchLetterRow> rows;
  // A null extension becomes an empty string here, since a std::string must not be built from a
  // null pointer.
  for (const TExportFormat& f : kFormats) rows.push_back({f.letter, f.extension ? f.extension : ""});
  std::sort(rows.begin(), rows.end(),
            [](const TBatchLetterRow& a, const TBatchLetterRow& b) { return a.letter < b.letter; });
  return rows;
}

}  // namespace kv
