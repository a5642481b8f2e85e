// tracemill's print engine: prints PDF files on a printer with its own
// argument vector. The printer and its settings apply to the one job only;
// the user's default printer and a printer's stored settings never change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TPrintJob;

// The font of a watermark, laid out as the classic logical font record.
struct TWatermarkFont {
  int32_t height = 0;  // points; 0 = sized to the page
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;  // 1 (from -wb) becomes 700
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char faceName[32] = {};
};

struct TWatermarkSpec {
  char text[200] = {};
  int32_t placement = 0;  // 0 normal, 1 header, 2 footer
  TWatermarkFont font;
  int32_t opacity = 0;       // 0 to 100
  int32_t angle = 0;         // degrees, counter-clockwise
  int32_t color = 0;         // 0x00BBGGRR
  char colorText[100] = {};  // RRGGBB as typed
  int32_t autoSize = 0;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
};

// The job settings record: fields whose bit is set in `fields` are applied
// to the job (the bits and meanings of the classic device-mode record).
constexpr uint32_t kDmOrientation = 0x1;
constexpr uint32_t kDmPaperSize = 0x2;
constexpr uint32_t kDmPaperLength = 0x4;
constexpr uint32_t kDmPaperWidth = 0x8;
constexpr uint32_t kDmScale = 0x10;
constexpr uint32_t kDmCopies = 0x100;
constexpr uint32_t kDmDefaultSource = 0x200;
constexpr uint32_t kDmPrintQuality = 0x400;
constexpr uint32_t kDmColor = 0x800;
constexpr uint32_t kDmDuplex = 0x1000;
constexpr uint32_t kDmYResolution = 0x2000;
constexpr uint32_t kDmCollate = 0x8000;

struct TJobSettings {
  uint32_t fields = 0;
  int32_t orientation = 0;  // 1 portrait, 2 landscape
  int32_t paperSize = 0;    // paper number (9 = A4)
  int32_t paperLength = 0;  // tenths of a millimetre
  int32_t paperWidth = 0;
  int32_t scale = 0;  // percent
  int32_t copies = 0;
  int32_t defaultSource = 0;
  int32_t printQuality = 0;  // x resolution in dpi when positive
  int32_t color = 0;         // 1 monochrome, 2 colour
  int32_t duplex = 0;
  int32_t yResolution = 0;
  int32_t collate = 0;
};

// Settings applied to printers for the rest of one run (the classic call
// that changed a printer's stored settings): a printer's later jobs in the
// run start from them, before each job's own request. Nothing is written
// back to the printer, so no setting outlives the run.
struct TRunPrinterSettings {
  struct TEntry {
    std::string printer;
    TJobSettings settings;
  };
  std::vector<TEntry> entries;
  // The settings applied to the printer (no fields when none).
  TJobSettings For(const std::string& printerName) const;
};

struct TPrintEngineOptions {
  std::string InputPath;
  char PrinterName[200] = {};
  int32_t Copies = 0;
  int32_t SetCopiesOnPrinter = 0;
  char Paper[200] = {};
  char PrintToFile[4096] = {};  // an output path of any length the system takes
  int32_t Prompt = 0;
  int32_t FirstPage = 0, LastPage = 0;
  int32_t ScaleX = 0, ScaleY = 0;
  int32_t PaperOrientation = 0;
  int32_t PageOrientation = 0;
  int32_t Duplex = 0;
  int32_t ColorMode = 0;
  int32_t XResolution = 0, YResolution = 0;
  int32_t XOffset = 0, YOffset = 0;
  int32_t Collate = 0;
  int32_t PrinterScale = 0;
  int32_t Raster = 0;
  int32_t ShellPrint = 0, ShellPrint2 = 0;
  int32_t ShellTimeout = 0;
  int32_t Preprocess = 0;
  int32_t ListBins = 0;
  int32_t ChangeBin = 0;
  int32_t ListPrinters = 0;
  int32_t WindowsFonts = 0;
  int32_t MergeJobs = 0;
  TPrintJob* MergedJob = nullptr;  // the merged job once started
  int32_t Debug = 0;
  int32_t KeepDefaultPrinter = 0;
  int32_t RestorePrinter = 0;
  TWatermarkSpec Watermark;
  // The settings request of this run: every job applies it to the
  // printer's settings, which themselves never change.
  TJobSettings JobRequest;
  // What earlier steps of the run applied to printers.
  TRunPrinterSettings PrinterSettings;
};

// Exit codes of PrintEngineMain besides 0 and the page error.
constexpr int kPrintBadCommandLine = -11;
constexpr int kPrintNoScheduler = -101;
constexpr int kPrintNoSuchPrinter = -4;
constexpr int kPrintSaveSettings = -12;
constexpr int kPrintApplySettings = -13;
constexpr int kPrintNothingToPrint = -5;
constexpr int kPrintNoPrinterPage = -1001;
// A page that could not be drawn (a page number past the end among them).
constexpr int kPrintPageError = 1;

int PrintEngineMain(int argc, char** argv);
// The same within a run that applied printerSettings to printers before.
int PrintEngineMain(int argc, char** argv, const TRunPrinterSettings& printerSettings);
// 1 when printing can start; 0 after a message, a listing or the usage screen.
int ParsePrintOptions(TPrintEngineOptions& options, int* argc, char** argv);

// The width and height of the first page in tenths of a millimetre.
bool GetPdfPaperSize(const TPrintEngineOptions& options, const std::string& path, int& width, int& height);
void PaperFromPdf(const TPrintEngineOptions& options, const std::string& path, TJobSettings& request);
void OrientationFromPdf(const TPrintEngineOptions& options, const std::string& path, TJobSettings& request);
void ParsePaperText(const TPrintEngineOptions& options, const char* text, TJobSettings& request);
void DevModeFromOptions(TPrintEngineOptions& options, TJobSettings& request);
// Copies the fields whose bits the request sets onto settings; the paper
// number and the paper width and length exclude each other.
void MergeJobSettings(const TJobSettings& request, TJobSettings& settings);

// The file list of step 10: a ".txt" list file, a wildcard or the file.
std::vector<std::string> ReadFileList(const std::string& listFile);
std::vector<std::string> ExpandWildcard(const std::string& pattern);

// Prints one file Copies times; the error of the last copy, 0 when the file
// cannot be opened.
int PrintPdfFile(TPrintEngineOptions& options, const std::string& path);

// Debug output (only with -debug).
void PrintDebug(const TPrintEngineOptions& options, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace kv
