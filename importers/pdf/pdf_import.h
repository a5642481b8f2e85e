// The PDF importer: the converter program tracemill writes one enhanced
// metafile per page, and the page converter turns every page into HPGL/2
// text, all pages one after another in one output file (each page starts
// with its own "IN;").
//
// Every conversion works in a folder of its own (made under the work
// folder's "Temp"), which holds the page files and the retry copy and is
// removed afterwards whatever happened; two conversions of PDFs of the same
// name never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "importers/emf/emf_import.h"
#include "program/importer_interface.h"

namespace kv {

// A page the converter program cannot read: no first page file.
constexpr int kPdfNoPages = 10000;

// Where the conversion finds its converter and keeps its files.
struct TPdfConvertEnv {
  std::string workFolder;  // its "Temp" holds the work folder of a conversion
  // The converter program: a bare name is looked for beside this program,
  // then along PATH. It runs in programFolder (empty: this program's).
  std::string converter = "tracemill";
  std::string programFolder;
  uint8_t lengthUnitIndex = 0;     // the unit of the information lines
  std::size_t undrawnRecords = 0;  // out: drawing records of all pages no handler converts
  // out: why the conversion failed (the system's text of an errno, the
  // converter that could not be started and where it was looked for, the
  // page that could not be converted); empty on success.
  std::string reason;
  // out: the drawing records not drawn by type, and the characters of text
  // not converted.
  TEmfUndrawnTally undrawn;
  std::size_t unconvertedChars = 0;
  // out: what the converter left out at its work limits (only those
  // counts of the options are used)
  TEmfConvertOptions leftOut;
};

// The PDF at input into output. An empty output, or one whose folder does
// not exist, becomes a new file "<name>-XXXXXX.hgl" in the work folder's
// "Temp"; an output in an existing folder is used as it stands. Both scales
// are applied × 1.0007 to every page. Returns 0, the errno of a file that
// cannot be opened or copied, 10000 when the converter left no first page
// (also after the retry on a copy marked version 1.5, made only for
// versions 1.3 and 1.4), or the page converter's code of the page that
// failed (the pages before it stay in the output). info is the "<<PDF
// information>>" text with the version and three lines per page.
int ConvertPdfToHpgl(const std::string& input, std::string& output, std::string& info, double scaleX,
                     double scaleY, bool deleteWhiteFills, TPdfConvertEnv& env);

// The same into exactly `output` (the "HGL" of a PDF conversion), with the
// reading settings' scales and "Delete painting out of white": 0, or the
// code with env.reason set. An output whose folder is missing is ENOENT,
// named by that folder, and leaves no file behind.
int ConvertPdfToHpglFile(const std::string& input, const std::string& output, const TSettings& s,
                         TPdfConvertEnv& env);

// Copies source to destination with the first "%PDF-1." (at offsets 0 to
// 119) made "%PDF-1.5"; result 0 or the errno. A copy that failed is
// deleted.
void CopyPdfAsVersion15(const std::string& source, const std::string& destination, int& result);

// The version text of a PDF's first line (at most 15 characters): after
// "%PDF-" the leading digits and dots; may be empty.
std::string PdfVersionOfFirstLine(std::string_view line);

// The importer of input type PDF: the settings' reading scale corrections
// and "Delete painting out of white"; the output as ConvertPdfToHpgl.
int ReadPdfFile(const TImportRequest& request, TImportResult& result);

}  // namespace kv
