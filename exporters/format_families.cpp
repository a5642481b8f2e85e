/*
 * Answers questions about the format tables and writes single raster pages. The page writers share
 * one signature so that rows of kRasterFormats can point at them; each passes the page's fields to
 * its encoder, reports a failure through the page's run state and hands the code back. The lookups
 * and filter builders read the same tables, and two compile-time checks guard the row order they
 * rely on.
 */
#include "exporters/format_families.h"

#include <algorithm>

#include "exporters/fpx_writer.h"
#include "exporters/raster_writers.h"
#include "platform/file_util.h"
#include "program/error_report.h"
#include "program/settings.h"

namespace kv {

namespace {

// A row j that matches row i while row j - 1 does not means another dialog's row lies between
// them. RasterFormatsOf returns one contiguous span, so it would lose the rows after such a gap.
constexpr bool RowsOfEachDialogStandTogether() {
  for (size_t i = 0; i < std::size(kRasterFormats); ++i)
    for (size_t j = i + 2; j < std::size(kRasterFormats); ++j)
      if (kRasterFormats[i].dialog == kRasterFormats[j].dialog &&
          kRasterFormats[j - 1].dialog != kRasterFormats[i].dialog)
        return false;
  return true;
}
static_assert(RowsOfEachDialogStandTogether(), "the rows of a dialog stand together");

// The Bitmap dialog keeps its choice as the kind: its list's entry i is kind first + i.
constexpr bool BitmapKindsRunOn() {
  // 0 means no Bitmap row has been seen yet, so the first one may start at any kind.
  int next = 0;
  for (const TRasterFormat& f : kRasterFormats) {
    if (f.dialog != rdBitmap) continue;
    if (next != 0 && f.kind != next) return false;
    next = f.kind + 1;
  }
  return true;
}
static_assert(BitmapKindsRunOn(), "the Bitmap dialog's kinds run on without a gap");

int Reported(const TRasterPage& page, int rc, const std::string& message) {
  if (rc != rwOk) ReportError(page.run, WithWriteCause(message, rc));
  return rc;
}

}  // namespace

// A failure with a create error or a recorded system error names the file; what remains is
// reported as a lack of resources, advising a lower resolution.
int WriteJpegPage(const TRasterPage& p) {
  const int rc = WriteJpeg(p.file, p.view, p.depth, p.settings.JpegQuality, p.dpi);
  // A file that cannot be written is no matter of resolution.
  if (rc != rwOk)
    ReportError(p.run, rc == rwCannotCreate || LastWriteError()
                           ? WithWriteCause(p.file + ": Can not create file !", rc)
                           : std::string(kRasterOutOfResources));
  return rc;
}

int WriteBmpPage(const TRasterPage& p) {
  return Reported(p, WriteBmp(p.file, p.view, p.depth, p.dpi), p.file + ": Can not create file !");
}

int WriteGifPage(const TRasterPage& p) {
  return Reported(p, WriteGif(p.file, p.view, p.depth), "GIF File Save Error !");
}

int WritePngPage(const TRasterPage& p) {
  return Reported(p, WritePng(p.file, p.view, p.depth, p.dpi), "PNG File Save Error !");
}

int WritePcxPage(const TRasterPage& p) {
  return Reported(p, WritePcx(p.file, p.view, p.depth, p.dpi), "PCX File Save Error !");
}

int WriteFpxPage(const TRasterPage& p) {
  // Compression 2 (JPEG tiles) at quality 75.
  return Reported(p, WriteFpx(p.file, p.view, p.depth, 75, p.dpi), "FPX File Save Error !");
}

const TRasterFormat* FindRasterFormat(int kind) {
  for (const TRasterFormat& f : kRasterFormats)
    if (f.kind == kind) return &f;
  return nullptr;
}

// The span points into the static table, so it stays valid and nobody frees it. A dialog without
// rows would give an empty span.
std::span<const TRasterFormat> RasterFormatsOf(TRasterDialogKind dialog) {
  const TRasterFormat* b = std::begin(kRasterFormats);
  const TRasterFormat* e = std::end(kRasterFormats);
  const TRasterFormat* first =
      std::find_if(b, e, [dialog](const TRasterFormat& f) { return f.dialog == dialog; });
  const TRasterFormat* last =
      std::find_if(first, e, [dialog](const TRasterFormat& f) { return f.dialog != dialog; });
  return {first, last};
}

int ChosenRasterKind(TRasterDialogKind dialog, const TSettings& settings) {
  const std::span<const TRasterFormat> rows = RasterFormatsOf(dialog);
  if (dialog != rdBitmap) return rows.front().kind;
  // With kinds 3 to 7 in the table, a stored 0 becomes 3 and a stored 9 becomes 7.
  return std::clamp<int>(settings.BmpExportFileType, rows.front().kind, rows.back().kind);
}

std::string RasterDialogFilter(TRasterDialogKind dialog) {
  std::string filter;
  for (const TRasterFormat& f : RasterFormatsOf(dialog)) {
    // Each part is already a "label|pattern" pair, so the same separator yields one filter entry
    // per format, in table order.
    if (!filter.empty()) filter += '|';
    filter += f.filter;
  }
  return filter;
}

std::string WithWriteCause(std::string message, int rc) {
  // Other codes keep the plain message, even if an error number is still recorded.
  const int err = rc == rwCannotCreate || rc == rwEncodeError ? LastWriteError() : 0;
  if (err) message += " (" + ErrorText(err) + ")";
  return message;
}

std::string ConverterFormatNames() {
  std::string names;
  for (const TConverterFormat& f : kConverterFormats) {
    if (!names.empty()) names += ',';
    names += f.name;
  }
  return names;
}

std::string ConverterDialogFilter() {
  std::string patterns;
  for (const TConverterFormat& f : kConverterFormats) {
    // Extensions carry their dot, so the result is a single entry with the patterns
    // "*.wmf;*.ps;*.eps" and so on.
    patterns += patterns.empty() ? "*" : ";*";
    patterns += f.extension;
  }
  return ConverterFormatNames() + " file|" + patterns;
}

}  // namespace kv
