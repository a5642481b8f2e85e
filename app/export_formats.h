// The export formats: one row per batch letter. The batch letters of the
// command line, the batch run's export and how it is judged, the default
// output names and the entries of the Output menu with their captions are
// all read from it; the menu entries' accelerators, buttons and dialogs are
// ui/'s, keyed by the row's menu entry. The formats of the raster dialogs
// and of the converter come from their families' rows
// (exporters/format_families.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv {

class TDrawing;
class TRenderView;
struct TExportJob;
struct TProgramContext;
struct TSxfExportSettings;

// What a letter does: an export of the drawing on its device, the PDF
// input converted directly ("f"), or printing with the plot settings ("h").
enum class TLetterKind : uint8_t { Export, PdfConversion, Plot };

// How an export is judged: by the pages it wrote (every page of the range,
// and the output exists), by its own success alone (the converter), or by
// its success and the output's existence (SXF).
enum class TJudge : uint8_t { Pages, Success, SuccessAndFile };

// The Output menu's entries, each with its settings dialog. The menu holds
// one entry per value the rows name, in the order of their first row.
enum class TExportMenu : uint8_t { None, Pdf, Tiff, Dxf, Jpeg, Bitmap, Iges, Emf, Converter, Sxf, Count };

// An export with its argument (the raster kind, the converter's format
// index): the pages written, or 1 for success.
using TLetterExport = int (*)(TRenderView& form, TExportJob& job, int argument);
// The settings an unattended run takes for the export: its dialog applied
// unshown (exporters/export_dialogs.h, ApplyUnshown).
using TLetterSettle = void (*)(TExportJob& job, int argument);

struct TExportFormat {
  char letter;
  TLetterKind kind;
  const char* extension;  // the default output's, nullptr: the letter makes no name
  const char* name;       // the menu entry's word for it ("PNG")
  int folder;             // kFolder... (exporters/export_dialogs.h)
  TLetterExport run;      // nullptr: the export is not built
  TLetterSettle settle;   // nullptr with run
  int argument;
  TJudge judge;
  TExportMenu menu;
};

// Every row, grouped by menu entry in the menu's order.
std::span<const TExportFormat> ExportFormats();
// The row of a batch letter (lower case), or nullptr.
const TExportFormat* FindExportFormat(char letter);
// The Output menu's entries in order.
std::vector<TExportMenu> ExportMenus();
// The names of a menu entry's formats: joined by "," for its caption
// ("DXF,DWG"), in a sentence for its hint ("DXF or DWG").
std::string ExportMenuNames(TExportMenu menu);
std::string ExportMenuNamesSaid(TExportMenu menu);

// Applies the settings an unattended run takes for the row's export, then
// runs it: the pages written, or 1 for success.
int RunUnattended(const TExportFormat& format, TRenderView& form, TExportJob& job);

// The extension of a row's output with its dot: the row's own, but SXF's
// by its settings (".sfc" or ".p21").
const char* OutputExtension(const TExportFormat& format, const TSxfExportSettings& sxf);

// The default output name of a format's row for an input: the input with
// the row's extension, in the format's last folder unless that is empty or
// the input's folder is chosen (what the format's dialog proposes).
std::string DefaultOutputName(const TProgramContext& program, const TExportFormat& format,
                              const std::string& input);
// Every name the export of a format may make for this drawing beside its
// output: the page files after the first ("<stem><page><ext>"), the
// converter's numbered pages, the DXF images of each page file
// ("<stem><n>.png"), the SXF raster files ("<stem><n>.tif" or ".jpg"). A
// superset bounded by the drawing's pages and images: checked against the
// files the run reads before anything is written.
std::vector<std::string> NamesMadeBeside(const TExportFormat& format, const TDrawing& drawing,
                                         const std::string& output);

// The file a batch run of a format writes for the output name given: the
// name itself, but for SXF, whose file is named by its kind (".sfc" or
// ".p21", see SxfBatchFileKind).
std::string BatchOutputName(const TProgramContext& program, const TExportFormat& format,
                            const std::string& output);

// One batch letter and its default output extension ("" when the letter
// makes no name: "f" needs one, "h" prints). "y" takes ".p21" instead by
// the SXF settings.
struct TBatchLetterRow {
  char letter;
  std::string extension;
};
// Every batch letter, in letter order.
std::vector<TBatchLetterRow> BatchLetterRows();

}  // namespace kv
