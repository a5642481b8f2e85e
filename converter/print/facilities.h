// The print engine's facilities besides printing pages: paper bins, shell
// printing and rewriting a PDF through Ghostscript before it is printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "converter/print/print_engine.h"
#include "converter/print/printers.h"

namespace kv {

// Exit codes of ListPrinterBins.
constexpr int kBinsNoPrinter = -100;

// The bins of a printer: a test printer's own, a CUPS queue's media
// sources, else the one automatic bin.
std::vector<TPrinterBin> PrinterBins(const TPrinterInfo& printer);

// -listbins: the bins of -printer (else of the default printer) on
// stdout. 0 when listed, kBinsNoPrinter when there is no such printer.
int ListPrinterBins(const TPrintEngineOptions& options);

// -chgbin: when bin is one of the printer's bins, the jobs of this run take
// their paper from it (0); otherwise nothing changes (-1). The printer's
// stored settings never change.
int ChangePrinterBin(TPrintEngineOptions& options, const std::string& printerName, int bin);

// The media source keyword a CUPS queue knows for a bin number; empty when
// the queue has no such bin.
std::string CupsBinKeyword(const std::string& queue, int bin);

// -shell and -shell2: no registered PDF viewer offers a print action here,
// so both report that and print nothing. 1 printed, 0 otherwise.
int ShellPrintPdf(const TPrintEngineOptions& options, const std::string& file);
int ShellPrintPdfDirect(const TPrintEngineOptions& options, const std::string& file,
                        const std::string& printerName);

// -preproc's rewritten file: the input's name (with ".pdf" added when it
// has another extension, so the job keeps the document's name) in a new
// private temporary folder. The file and the folder are removed when this
// ends; path() is absolute, empty when no folder could be made.
struct TScratchFolder;
class TPreprocessFile {
 public:
  TPreprocessFile();
  TPreprocessFile(const TPreprocessFile&) = delete;
  TPreprocessFile& operator=(const TPreprocessFile&) = delete;
  ~TPreprocessFile();
  // Makes the folder for input's rewrite; false when it cannot.
  bool Make(const std::string& input);
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<TScratchFolder> folder_;
  std::string path_;
};
// Rewrites input into output with Ghostscript's pdfwrite device at PDF
// 1.3. Ghostscript is "gs" along PATH (absolute folders only); it reads
// and writes plain names in a scratch folder, whatever input and output
// are called. 1 when output holds the rewritten file; otherwise 0 and no
// output (no Ghostscript, "Error: " in its output, a failed exit or an
// empty file).
int PreprocessWithGhostscript(const TPrintEngineOptions& options, const std::string& input,
                              const std::string& output);

// Ghostscript's argument vector for the rewrite.
std::vector<std::string> GhostscriptArguments(const std::string& gs, const std::string& input,
                                              const std::string& output);

}  // namespace kv
