// The export formats that share a dialog, one row each: the raster formats
// (the TIFF dialog's, the JPEG dialog's and the Bitmap dialog's five) and
// the converter's formats. Everything that lists a family's formats reads
// these rows: the batch letters and default names (app/export_formats), the
// Output menu's captions, the dialogs' format choices, save filters and the
// clamps of their stored choice, and the writer each page goes to. A new
// format of a family is one row here and its writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

struct TRasterView;
struct TRunState;
struct TSettings;

// The three raster dialogs.
enum TRasterDialogKind : uint8_t { rdTiff, rdJpeg, rdBitmap };

// One page of a raster export, ready to be written.
struct TRasterPage {
  const std::string& file;
  const TRasterView& view;
  int depth;  // bits per pixel asked: 1, 4, 8 or 24
  int dpi;
  const TSettings& settings;
  const TRunState& run;
};

// Writes one page's file and reports a failure; returns the writer's code
// (rwOk when written).
using TRasterPageWriter = int (*)(const TRasterPage& page);

struct TRasterFormat {
  char letter;  // the batch letter
  // The kind number. The Bitmap dialog stores its choice as this number
  // (BmpExportFileType), so the numbers of its rows are kept and run on
  // from 3 without a gap, in the order of its "File type:" list.
  int kind;
  TRasterDialogKind dialog;
  const char* extension;
  const char* name;          // the menu entry's word for it
  const char* fileTypeItem;  // the Bitmap dialog's "File type:" entry
  const char* filter;        // its part of the save dialog's filter
  TRasterPageWriter write;   // nullptr: the pages go into one TIFF file
  bool bottomUp;             // the file's rows run bottom up
};

int WriteBmpPage(const TRasterPage& page);
int WriteJpegPage(const TRasterPage& page);
int WriteGifPage(const TRasterPage& page);
int WritePngPage(const TRasterPage& page);
int WritePcxPage(const TRasterPage& page);
int WriteFpxPage(const TRasterPage& page);

// Grouped by dialog; the Bitmap dialog's rows in the order of its list.
inline constexpr TRasterFormat kRasterFormats[] = {
    {'t', 1, rdTiff, ".tif", "TIFF", nullptr, "TIFF File|*.tif", nullptr, false},
    {'j', 2, rdJpeg, ".jpg", "JPEG", nullptr, "JPEG File|*.jpg", WriteJpegPage, false},
    {'b', 3, rdBitmap, ".bmp", "Bitmap", "BitMap", "Bitmap file|*.bmp", WriteBmpPage, true},
    {'g', 4, rdBitmap, ".gif", "GIF", "GIF", "GIF file|*.gif", WriteGifPage, false},
    {'m', 5, rdBitmap, ".png", "PNG", "PNG", "PNG file|*.png", WritePngPage, false},
    {'r', 6, rdBitmap, ".pcx", "PCX", "PCX", "PCX file|*.pcx", WritePcxPage, false},
    {'q', 7, rdBitmap, ".fpx", "FPX", "FPX", "FPX file|*.fpx", WriteFpxPage, false},
};

// The row of a kind, or nullptr.
const TRasterFormat* FindRasterFormat(int kind);
// The kind of a batch letter's raster format (0 for none).
constexpr int RasterKindOf(char letter) {
  for (const TRasterFormat& f : kRasterFormats)
    if (f.letter == letter) return f.kind;
  return 0;
}
// The rows of one dialog.
std::span<const TRasterFormat> RasterFormatsOf(TRasterDialogKind dialog);
// The kind a dialog exports: the Bitmap dialog's stored choice (brought
// into its range), else the dialog's own format.
int ChosenRasterKind(TRasterDialogKind dialog, const TSettings& settings);
// The save dialog's filter of a dialog: its rows' parts joined by "|".
std::string RasterDialogFilter(TRasterDialogKind dialog);
// A writer's failure message with the system's reason when there is one:
// "PNG File Save Error ! (No space left on device)".
std::string WithWriteCause(std::string message, int rc);
constexpr char kRasterOutOfResources[] = "Out of resources. Get down Resolution !";

// One format of the converter; its index in the table is the stored
// ConverterExportFormat.
struct TConverterFormat {
  char letter;
  const char* extension;
  const char* name;  // the menu entry's and the dialog's word for it
  const char* item;  // the dialog's "Output file format" entry
  bool postScript;   // asks the converter for PostScript level 2
  bool pagedFiles;   // the converter writes a file per page, "001" before the extension of the first
};

inline constexpr TConverterFormat kConverterFormats[] = {
    {'w', ".wmf", "WMF", "WMF: Windows Metafile", false, true},
    {'s', ".ps", "PS", "PS  : Postscript", true, false},
    {'k', ".eps", "EPS", "EPS: Adobe Encapsulated PostScript", true, false},
    {'v', ".svg", "SVG", "SVG: Scalable Vector Graphics", false, true},
    {'x', ".xps", "XPS", "XPS: Microsoft XPS Document Writer", false, false},
    {'l', ".pcl", "PCL", "PCL: HP Page Control Language, Printer Command Language Format", false, false},
};
constexpr int kConverterFormatCount = int(std::size(kConverterFormats));

// The converter's formats' names joined by "," ("WMF,PS,...").
std::string ConverterFormatNames();
// The save dialog's filter of the converter's formats.
std::string ConverterDialogFilter();

}  // namespace kv
