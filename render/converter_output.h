// WMF, PS, EPS, SVG, XPS and PCL: the page range is written as a temporary
// PDF and converted by tracemill, which picks its route by the output's
// extension. Success is judged by the file tracemill leaves, never by its
// exit code.
#pragma once

#include <string>

#include "render/raster_export.h"

namespace kv {

// The file that shows the converter's output: for the extension of a format
// written a file per page (".wmf", ".svg", any case) the first page file,
// "001" before the extension; else the output.
std::string ConverterResultFile(const std::string& output);
// The file of page `page` (1 first) of the converter's output: "plan003.svg"
// for the kinds that write a file per page, the output itself otherwise.
std::string ConverterPageFile(const std::string& output, int page);
bool ConverterOutputExists(const std::string& output);

// The extension the converter's format index asks for (0 WMF ".wmf" .. 5
// PCL ".pcl"); "" for another index.
const char* ConverterFormatExtension(int format);
// Why the converter, having run with `status`, left no output for the
// format: an extension it does not write, a converter that could not be
// started, an output folder it cannot write or that is full, else its exit
// status; with what the converter said on its console (`said`), its last
// message after that.
std::string ConverterFailureReason(const std::string& converter, int status, const std::string& output,
                                   int format, const std::string& said = {});

// Where the export finds the converter.
struct TConverterProgram {
  // A bare name is looked for beside this program, then along PATH.
  std::string converter = "tracemill";
  // The child's working folder; empty: this program's folder.
  std::string folder;
};

// The converter's argument vector: "-psmode 2" for PostScript and EPS
// (the format, or the output's extension, is one of the postScript rows of
// kConverterFormats), then the PDF and the output.
std::vector<std::string> ConverterArguments(const TConverterProgram& program, int format,
                                            const std::string& pdf, const std::string& output);

// The converter export of the session's output name, in the format of the
// settings' ConverterExportFormat, with the settings in force (an
// unattended run applies the dialog first: app/export_formats.h), through
// the job's converter (the installed one when it names none). The
// temporary PDF is "<stem>.pdf" in a fresh folder under the work
// folder's "Temp", removed with its folder afterwards. The old output stands
// until the converter renames its complete file into place. Returns 1 when
// the converter's output was written anew, else 0 (reported: the PDF's path
// + " File Not Exits！", or the output + ": Can not create file !" and the
// reason in brackets).
int ExportThroughConverter(TRenderView& form, TExportJob& job);

}  // namespace kv
