// The PDF conversion's names and arguments: the output formats, the output
// name made from the PDF's, the converter program's arguments and the file
// that tells the conversion worked. The conversion dialog and the batch
// letter "f" share them.
#pragma once

#include <string>
#include <vector>

namespace kv {

// The eight output formats, by index: caption and extension.
struct TPdfOutputFormat {
  const char* caption;
  const char* extension;
};
extern const TPdfOutputFormat kPdfOutputFormats[8];
enum : int { pfWmf, pfEmf, pfPs, pfEps, pfSvg, pfXps, pfHgl, pfPcl };

// The output name: the PDF's file name with the format's extension, in the
// PDF's folder (folder choice 1) or in the folder of the last output name.
std::string PdfConversionOutputName(const std::string& pdf, int format, int folderChoice,
                                    const std::string& lastOutput);
// Whether the output scale applies to the format (PS, EPS, XPS, PCL).
bool PdfFormatTakesScale(int format);
// The converter's arguments after the program name: "-scale" and the whole
// percentage when it is not 100 and the format takes a scale, "-psmode" "2"
// for PS and EPS, then the PDF and the output.
std::vector<std::string> PdfConverterArguments(int format, double scale, const std::string& pdf,
                                               const std::string& output);
// The file that tells the conversion worked: the output, for WMF, EMF and
// SVG the first page's file with "001" before the extension's dot.
std::string PdfConverterResultFile(int format, const std::string& output);
// The file of page `page` (1 first): for WMF, EMF and SVG the page's number
// in three digits before the extension's dot, else the output.
std::string PdfConverterPageFile(int format, const std::string& output, int page);

}  // namespace kv
