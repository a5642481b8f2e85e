// The printers the print engine can print on: the converter's four route
// printers (always present), the CUPS destinations when a scheduler
// answers, and printers that tests register. A job is drawn onto a cairo
// PDF surface of the paper; the printer's back end consumes that file.
#pragma once

#include <cairo.h>
#include <poppler.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/kit/cairo_file_sink.h"
#include "converter/print/print_engine.h"

namespace kv {

enum class TPrinterKind { Route, Cups, Test };

// What a back end is handed when a job ends.
struct TJobFile {
  std::string pdfPath;      // the job's pages, one PDF page per printer page
  std::string title;        // the document name
  std::string printToFile;  // -printtofile, empty when not given
  TJobSettings settings;    // the settings the job ran with
  int pages = 0;
  // The paper in tenths of a millimetre, portrait.
  int paperWidth = 0, paperLength = 0;
};

// The IPP job attributes of a job for a CUPS queue, as name and value.
std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TJobFile& job);

// A paper bin (tray) of a printer: its number and its name.
struct TPrinterBin {
  int number = 0;
  std::string name;
  bool operator==(const TPrinterBin&) const = default;
};

struct TPrinterInfo {
  std::string name;
  TPrinterKind kind = TPrinterKind::Route;
  int dpiX = 300, dpiY = 300;
  // The stored paper in tenths of a millimetre.
  int paperWidth = 2100, paperLength = 2970;
  // Returns 0 when the job was taken.
  std::function<int(const TJobFile&)> backEnd;
  // The bins of a test printer; empty: the one automatic bin (route
  // printers). A CUPS queue's bins are asked of the queue.
  std::vector<TPrinterBin> bins;
};

// Route printers, then the CUPS destinations (when a scheduler answers),
// then the test printers. defaultName gets CUPS's default ("" without one).
std::vector<TPrinterInfo> ListPrinterTable(std::string* defaultName);
// Exact name first, then any case; false when no such printer.
bool FindPrinter(const std::string& name, TPrinterInfo& out);
// True for the route and test printers, which need no scheduler.
bool IsLocalPrinter(const std::string& name);
bool CupsSchedulerAnswers();

// Test printers (kept until cleared); a printer of the same name is replaced.
// The one process-wide list of the print engine, for tests only: the
// program registers none, so a run sees the route and CUPS printers alone.
void RegisterTestPrinter(const TPrinterInfo& printer);
void ClearTestPrinters();

// nullptr when poppler cannot open the file.
PopplerDocument* OpenPdfDocument(const std::string& path);

// Settings applied to a printer for the rest of the run (the classic call
// that changed a printer's stored settings): the request's fields are
// merged into what the printer's later jobs in the run start from. 1
// applied; 0 without a name or request, or for an unknown printer. Nothing
// is written back to the printer.
int ApplyDevModeSettings(const TPrintEngineOptions& options, TRunPrinterSettings& run,
                         const std::string& printerName, const TJobSettings* request);

// One print job: the paper as a PDF surface, drawn in device pixels.
struct TPrintJob {
  TPrinterInfo printer;
  TJobSettings settings;
  std::string title, printToFile, pdfPath;
  cairo_surface_t* surface = nullptr;
  cairo_t* page = nullptr;            // the current page, in device pixels
  int pageWidth = 0, pageHeight = 0;  // physical page in device pixels
  int dpiX = 300, dpiY = 300;
  int pages = 0;
  int offsetX = 0, offsetY = 0;         // viewport origin
  int paperWidth = 0, paperLength = 0;  // tenths of a millimetre, portrait
  TCairoFileSink file;                  // the job's file the surface writes
  bool writeReported = false;
};

// Whether the job's file could not be written (a full TMPDIR, a file-size
// limit); said once on standard error with the system's reason.
bool PrintJobFileFailed(TPrintJob* job);

// The job starts from the printer's own settings, then what the run
// applied to the printer, then the job's request. nullptr when the printer
// cannot take a job (the paper is unusable or the job file cannot be made).
TPrintJob* StartPrintJob(const TPrinterInfo& printer, const TJobSettings& runSettings,
                         const TJobSettings& request, const std::string& title,
                         const std::string& printToFile);
cairo_t* StartJobPage(TPrintJob* job);
void EndJobPage(TPrintJob* job);
// Ends the document and hands it to the back end; the back end's result,
// or kPrintNoPrinterPage when the job's file could not be written.
int EndPrintJob(TPrintJob* job);

}  // namespace kv
