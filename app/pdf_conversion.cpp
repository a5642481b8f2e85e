/*
 * Builds the names and the argument list for one run of the PDF converter, without starting it or
 * touching the disk. The format index is the common key: it picks the extension of the output
 * name, the options put before the two files, and whether the result is one file or one per page.
 */
#include "app/pdf_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/process.h"
#include "program/file_names.h"

namespace kv {

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The rows stand in the order of the pfWmf to pfPcl enumeration, which indexes this table;
// reordering one without the other gives outputs the wrong extension.
const TPdfOutputFormat kPdfOutputFormats[8] = {
    {"WMF:Windows Metafile", ".wmf"},
    {"EMF:Microsoft Enhanced Metafile", ".emf"},
    {"PS :Postscript", ".ps"},
    {"EPS:Adobe Encapsulated PostScript", ".eps"},
    {"SVG:Scalable Vector Graphics", ".svg"},
    {"XPS:Microsoft XPS Document Writer", ".xps"},
    {"HGL:HP-GL plotter language", ".hgl"},
    {"PCL:HP Page Control Language, Printer Command Language Format", ".pcl"},
};

std::string PdfConversionOutputName(const std::string& pdf, int format, int folderChoice,
                                    const std::string& lastOutput) {
  // An index outside the table is brought to its nearest end, so 9 gives ".pcl".
  const int f = std::clamp(format, 0, 7);
  const std::string name = ReplaceFileExtension(FileNameOf(pdf), kPdfOutputFormats[f].extension);
  const std::string folder = folderChoice == 1 ? FolderOfPath(pdf) : FolderOfPath(lastOutput);
  // The root folder already ends in its slash and gets no second one; an empty folder leaves the
  // bare name.
  return folder.empty() ? name : (folder == "/" ? "/" : folder + "/") + name;
}

bool PdfFormatTakesScale(int format) {
  return format == pfPs || format == pfEps || format == pfXps || format == pfPcl;
}

std::vector<std::string> PdfConverterArguments(int format, double scale, const std::string& pdf,
                                               const std::string& output) {
  std::vector<std::string> args;
  // Rounding comes before the comparison, so a scale of 1.004 counts as 100 percent and passes no
  // "-scale".
  const long percent = std::lround(scale * 100);
  if (percent != 100 && PdfFormatTakesScale(format)) {
    args.push_back("-scale");
    args.push_back(std::to_string(percent));
  }
  if (format == pfPs || format == pfEps) {
    args.push_back("-psmode");
    args.push_back("2");
  }
  args.push_back(FileArgument(pdf));
  args.push_back(FileArgument(output));
  return args;
}

std::string PdfConverterResultFile(int format, const std::string& output) {
  return PdfConverterPageFile(format, output, 1);
}

std::string PdfConverterPageFile(int format, const std::string& output, int page) {
  if (format != pfWmf && format != pfEmf && format != pfSvg) return output;
  char number[16];
  std::snprintf(number, sizeof number, "%03d", page);
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  // A dot before the last slash belongs to a folder, so page 1 of "/a.b/out" is "/a.b/out001",
  // while page 12 of "/out/x.svg" is "/out/x012.svg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + number;
  return output.substr(0, dot) + number + output.substr(dot);
}

}  // namespace kv
